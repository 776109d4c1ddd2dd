// The problem record behind every problem handle and its LP data block.
//
// A Problem holds one model column-wise in its LpData, plus one slot for every record that
// optimisers and queries derive from the model. Every pointer owns the record it points to
// unless its comment says otherwise. The internal column space (structural columns, then one
// range column per ranged row, then one slack column per 'L' or 'G' row, then the columns the
// simplex appends) is the numbering of every basis, status and solution array.
#pragma once
#include <cstdint>

#include "env/default_names.h"
#include "linalg/factor_sizing.h"
#include "model/solution_status.h"
#include "qovra.h"

struct Environment;
struct StartInfo;
struct SolutionState;
struct LuFactor;
struct SimplexWork;
struct SimplexRecord;
struct PrimalSimplexState;
struct DualSimplexState;
struct SiftState;
struct QpSimplexWork;
struct IisRecord;
struct RowMatrix;
struct PresolveData;
struct MipData;
struct BarrierData;
struct QpData;
struct QpKktInfo;
struct QConstraintSet;
struct SosData;
struct UserRowPool;
struct LinContainer;
struct PendingCache;
struct CompressedArrays;
struct NameLookup;
struct RowLists;

// Values of Problem::type.
enum ProblemType : int {
    PROB_LP = 0,
    PROB_MILP = 1,
    PROB_RELAXED_MILP = 2,
    PROB_FIXED_MILP = 3,
    PROB_NODE_LP = 4,
    PROB_QP = 5,
    PROB_ZEROED_QP = 6,
    PROB_MIQP = 7,
    PROB_FIXED_MIQP = 8,
    PROB_NODE_QP = 9,
    PROB_QCP = 10,
    PROB_MIQCP = 11,
    PROB_NODE_QCP = 12,
    PROB_FIXED_MIQCP = 13,
};

// Bounds at or beyond this magnitude count as infinite and are held as +-kInfBound.
constexpr double kInfBound = 1e20;
constexpr double kInfThreshold = 1e17;

// The protected-columns list set by the presolve interface; freed with the problem.
struct ProtectedColumns {
    int count;   // entries of cols
    int *cols;   // protected column indices; owned
};

struct LpData {
    char *name;                      // problem name; owned
    int rows;                        // number of rows, <= row_capacity
    int cols;                        // number of structural columns
    int row_capacity;                // items every row array holds
    int col_capacity;                // items every column array holds (internal columns)
    int nz_capacity;                 // entries matind/matval hold
    int rowname_store_capacity;      // bytes of rowname_store; 0 = no row names kept
    int colname_store_capacity;      // bytes of colname_store; 0 = no column names kept
    int objsen;                      // 1 minimise, -1 maximise
    double *obj;                     // objective per column
    double *rhs;                     // right-hand side per row
    char *sense;                     // 'L', 'E', 'G' or 'R' per row
    char *objname;                   // objective name; NULL when none
    char **rownames;                 // per row a pointer into rowname_store; or NULL
    char **colnames;                 // per column a pointer into colname_store; or NULL
    char *rowname_store;             // row-name pool
    char *colname_store;             // column-name pool
    int *matbeg;                     // per matrix column: first entry
    int *matcnt;                     // per matrix column: number of entries
    int *matind;                     // per entry: row index
    double *matval;                  // per entry: coefficient
    double *lb;                      // lower bound per column (-1e20 = minus infinity)
    double *ub;                      // upper bound per column (+1e20 = infinity)
    double *rngval;                  // range value per row; NULL until range values are given
    char *ctype;                     // column type per column; NULL without integer columns
    UserRowPool *user_cuts;          // user-cut pool; NULL until rows are added
    UserRowPool *lazy_constraints;   // lazy-constraint pool; NULL until rows are added
    SosData *sos;                    // special ordered sets
    LinContainer *lin;               // extension constraints
    int range_end;                   // end of the range columns, cols <= range_end
    int slack_end;                   // end of the slack columns, range_end <= slack_end
    int artificial_end;              // end of the columns the simplex appends after the slacks
    int num_noncontinuous;           // structural columns whose ctype is not 'C'
    int unit_structure;              // -1 not tested, 0 no, 1 yes
    int col_default_counter;         // last default column number handed out; -1 unknown
    int row_default_counter;         // the same for rows
    DefaultNumberScan col_number_scan;  // the greatest default-form column name, kept while
    DefaultNumberScan row_number_scan;  // only appended to or renamed one at a time
    int *matend;                     // per matrix column: matbeg + matcnt (column capacity)
    double *implied_lb;              // bounds derived by presolve for its reduced problem
    double *implied_ub;
    int *slack_row;                  // per slack column: its row (row capacity)
    double *slack_sign;              // per slack column: +1.0 ('L') or -1.0 ('G')
    int scaling_mode;                // -1 none computed, -2 not needed, 0 equilibration,
                                     // 1 geometric, other values set for a KKT problem
    double *row_scale;               // active row factors (== saved_row_scale) or NULL
    double *col_scale;               // active column factors (== saved_col_scale) or NULL
    double *saved_row_scale;         // computed row factors (row capacity); owned
    double *saved_col_scale;         // computed column factors (column capacity); owned
    double obj_offset;               // constant term of the objective
    PendingCache *cache;             // pending additions
    NameLookup *row_lookup;          // row names by hash, built by a lookup by name and
                                     // dropped by every change; owned; NULL when not built
    NameLookup *col_lookup;          // the same for column names
    RowLists *row_lists;             // where each row's entries lie, built by a query of a
                                     // few rows and dropped like the name indexes; owned
};

// The records one simplex run works on, as the simplex components (pricers, ratio tests,
// basis change) take them: the model and the run's working records, without the problem
// around them. The problem's own (Problem::simplex_view) follows its records wherever one is
// made or freed (lp_sync_simplex_view in the model, spx_view_refresh in the simplex); a test
// hands a component one made of its own records. Pointers only: nothing here is owned.
struct SimplexView {
    LpData *data;                    // the model: sizes, bounds, costs, the matrix with its
                                     // logical columns
    SolutionState *solution;         // statuses, basis head, basic data and values, duals,
                                     // reduced costs, superbasic lists, counts, objective
    SimplexWork *work;               // column flags, the entering column, limits, error sums
    LuFactor *factor;                // factor of the basis
    FactorSizing *factor_sizing;     // the factor's room, which the factor update grows
    RowMatrix *rowmat;               // row-wise copy of the matrix; NULL when none is kept
    DualSimplexState *dual;          // the dual state; NULL when none
    PrimalSimplexState *primal;      // the primal state; NULL when none
    // The refactorisation a factor update decides on. It needs the whole problem (the repair
    // of a singular basis may append columns), so the view carries it as a hook on owner:
    // 0 or the status of the refactorisation.
    int (*refactor)(Environment *env, Problem *owner);
    Problem *owner;                  // the problem of the hook; no component reads it
};

struct Problem {
    Problem *self;                   // == this while the handle is valid; cleared at free
    Problem *owner;                  // the problem this one acts for (the user's handle)
    Environment *env;                // the environment the problem was made in, whose
                                     // owned list holds it (if any list does); fixed for
                                     // the problem's life
    int clone_count;                 // per-thread clones of a parallel MIP search
    Problem **clones;                // those clones; only the array is owned here
    int status;                      // SolutionStatus or MipStatus of the last run; -1 at creation
    int type;                        // ProblemType
    LpData *data;                    // the model; never NULL while the handle is valid
    StartInfo *start;                // starting point and basis
    ProtectedColumns *protected_cols;// protected-columns list
    SolutionState *solution;         // result of the last optimisation
    LuFactor *factor;                // factorisation of the current basis
    FactorSizing factor_sizing;      // room the factor is given; kept across factorisations
                                     // and while the factor is freed
    SimplexWork *work;               // simplex work record (the simplex's own, made and
                                     // freed by it: simplex/simplex_work.h)
    SimplexRecord *simplex;          // what the simplex keeps from run to run (its own:
                                     // simplex/simplex_record.h); NULL until its first need
    PrimalSimplexState *primal;      // primal simplex state
    QpSimplexWork *qp_work;          // QP simplex work record
    IisRecord *iis;                  // infeasibility-finder result
    DualSimplexState *dual;          // dual simplex state
    RowMatrix *rowmat;               // row-wise copy of the matrix
    PresolveData *presolve;          // presolve record
    MipData *mip;                    // MIP record
    Problem *sub;                    // working problem of a relaxed or fixed kind
    Problem *node;                   // node problem of a MIP search
    Problem *retired;                // whole problems that a change or an engine let go of
                                     // while they still held engine records, chained through
                                     // retired_next; the solve layer frees them (FREE_RETIRED)
    Problem *retired_next;           // the next problem on the retired list this one is on
    BarrierData *barrier;            // barrier record
    QpData *qp;                      // quadratic objective
    QpKktInfo *kkt;                  // present only in the KKT problem of a QP
    SiftState *sift;                 // sifting record
    QConstraintSet *qconstrs;        // quadratic constraints
    unsigned stale_records;          // EngineRecordEffect bits: the records of the engines
                                     // that model changes made wrong, left for the solve layer
                                     // to free or mark stale; 0 when none waits
    CompressedArrays *packed;        // arrays an optimiser run could not unpack for lack of
                                     // memory; owned; unpacked before the problem is used again
    int simplex_phase1;              // 1 while the dual or the primal simplex state sits in
                                     // its phase 1, else 0; kept by the simplex wherever a
                                     // state is made, freed, set aside or changes phase
    SimplexView simplex_view;        // the records above as the simplex components take them;
                                     // kept in step with them (see SimplexView)
};
