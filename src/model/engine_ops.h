// The functions through which the model frees the records that the engines derive from it and
// own, when it frees a whole problem, and asks whether a simplex state sits in phase 1. The
// model never includes an engine: the solve layer, which sees every engine, installs one table
// while the library loads, before any problem exists. The model calls an entry only when the
// problem holds the record, so a problem made and changed through the model alone never
// reaches the table. Model changes do not use it: they leave their effects on the engines'
// records in Problem::stale_records for the solve layer to apply.
#pragma once

struct Environment;
struct Problem;

struct EngineRecordOps {
    void (*rowcopy_free)(Problem *lp);
    void (*dual_free)(Problem *lp);
    void (*primal_free)(Problem *lp);
    void (*sift_free)(Problem *lp);
    bool (*simplex_in_phase1)(const Problem *lp);       // a simplex state sits in phase 1
    void (*qp_work_free)(Problem *lp);                  // QP simplex work record
    void (*work_free)(Problem *lp);                     // simplex work record
    void (*simplex_free)(Problem *lp);                  // the simplex's record of the problem
    int (*presolve_free)(Environment *env, Problem *lp);// leaves a protected record alone
    void (*barrier_free)(Problem *lp);
    void (*mip_context_free)(Environment *env, Problem *lp);   // MipData and its other slots stay
};

// Makes ops (static storage, every entry set) the table the model calls through.
void lp_install_engine_ops(const EngineRecordOps *ops);
const EngineRecordOps &lp_engine_ops();
