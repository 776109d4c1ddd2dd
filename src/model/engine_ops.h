// The functions through which the model frees, empties or marks stale the records that the
// engines derive from it and own, asks the few questions it has about them, and keeps a live
// presolved copy in step with its changes. The model never includes an engine: the solve
// layer, which sees every engine, installs one table while the library loads, before any
// problem exists, and the change bookkeeping and the problem destructor call through it. Each
// function does nothing when its record is absent.
#pragma once

struct Environment;
struct PresolveData;
struct Problem;

struct EngineRecordOps {
    void (*rowcopy_invalidate)(Problem *lp);            // row-wise copy out of date, kept
    void (*rowcopy_free)(Problem *lp);
    int (*rowcopy_valid)(const Problem *lp);            // its valid flag, 0 when absent
    void (*rowcopy_set_valid)(Problem *lp, int valid);  // nothing when absent
    void (*dual_invalidate)(Problem *lp);               // dual simplex state out of date, kept
    void (*dual_free)(Problem *lp);
    void (*dual_norms_invalidate)(Problem *lp);         // dual steepest-edge norms invalid
    void (*primal_free)(Problem *lp);
    void (*sift_free)(Problem *lp);
    bool (*simplex_in_phase1)(const Problem *lp);       // a simplex state sits in phase 1
    void (*qp_work_free)(Problem *lp);                  // QP simplex work record
    int (*presolve_free)(Environment *env, Problem *lp);// leaves a protected record alone
    void (*barrier_free)(Problem *lp);
    void (*mip_context_free)(Environment *env, Problem *lp);   // MipData and its other slots stay
    bool (*mip_has_context)(const Problem *lp);         // a MIP search holds its context
    void (*mip_data_free)(Environment *env, Problem *lp);
    void (*mip_data_free_problem_part)(Environment *env, Problem *lp);
    void (*kkt_free)(Environment *env, Problem *lp);    // the auxiliary KKT problem of a QP
    void (*kkt_changed)(Environment *env, Problem *lp); // a start installed on the KKT problem
    void (*kkt_bounds_stale)(Problem *lp);
    void (*qfactor_free)(Problem *lp);                  // factor of the quadratic objective
    void (*qp_free_all)(Environment *env, Problem *lp); // quadratic objective with its records
    void (*kkt_info_free)(Problem *lp);
    void (*qconstrs_free)(Problem *lp);                 // quadratic constraints

    // A live presolved copy kept in step with the changes of its original: each change is
    // offered to it first (0 to go on, else the failed carry-over's status) and ended once.
    int (*presolved_offer_rows)(Environment *env, Problem *lp, int newcols, int newrows,
                                int newnz, const double *rhs, const char *senses,
                                const int *rowbeg, const int *colind, const double *values,
                                char **rownames);
    int (*presolved_offer_cols)(Environment *env, Problem *lp, int newcols, int newnz,
                                const double *obj, const int *colbeg, const int *rowind,
                                const double *values, const double *lb, const double *ub,
                                char **colnames);
    int (*presolved_offer_bds)(Environment *env, Problem *lp, int count, const int *cols,
                               const char *lu, const double *bd);
    int (*presolved_offer_obj)(Environment *env, Problem *lp, int count, const int *cols,
                               const double *values);
    int (*presolved_offer_rhs)(Environment *env, Problem *lp, int count, const int *rows,
                               const double *values);
    void (*presolved_objsen)(Environment *env, Problem *lp, int sense);
    void (*presolved_end)(Environment *env, Problem *lp, int status);
    void (*presolved_mark_stale)(Problem *lp);          // a live copy would be served stale
    // Around a flush: hold protects a live copy with a reduced problem and returns its keep
    // state (-1 none); restore gives it back and returns the reduced problem, NULL when
    // held is no longer the problem's record.
    int (*presolved_hold)(Problem *lp);
    Problem *(*presolved_restore)(Problem *lp, const PresolveData *held, int state);
};

// Makes ops (static storage, every entry set) the table the model calls through.
void lp_install_engine_ops(const EngineRecordOps *ops);
const EngineRecordOps &lp_engine_ops();
