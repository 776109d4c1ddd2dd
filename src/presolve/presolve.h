// The presolve record of a problem: a working copy of the model that the reductions shrink in
// place, the stack of reductions from which postsolve rebuilds the caller's solution and
// basis, the maps between the original and the reduced problem, and the reduced problem.
//
// Presolve column space: the problem's internal columns (structural columns, then one range
// column per ranged row) followed by the columns presolve adds. Removed rows and columns keep
// their place: their live counts turn negative and the build compacts everything at once.
#pragma once
#include "env/error_codes.h"
#include "env/memory.h"

struct Environment;
struct Problem;
struct LpData;
struct QcConicRecord;
struct ConeSet;

// Values of PresolveData::keep_state.
enum PresolveKeepState : int {
    PRE_KEEP_PLAIN = 0,      // any change of the problem frees the record
    PRE_KEEP_LIVE = 1,       // some changes are applied to the reduced problem too
    PRE_KEEP_PROTECTED = 2,  // pre_free leaves the record alone
};

// Values of PresolveData::col_state besides the reduced index (>= 0).
enum PresolveColumnState : int {
    PCS_MIP_AT_LB = -1,      // MIP list: removed at its original lower bound
    PCS_MIP_AT_UB = -2,      // MIP list: removed at its original upper bound
    PCS_VALUE = -3,          // removed at another value; an entry holds it
    PCS_SUBSTITUTED = -4,    // substituted out
    PCS_MERGED = -5,         // merged, defined through a merged column, or removed with rows
    PCS_LP_AT_LB = -6,       // LP stack: removed at its original lower bound
    PCS_LP_AT_UB = -7,       // LP stack: removed at its original upper bound
};

// Kinds of PostsolveEntry; the payload of each is described where postsolve undoes it.
enum ReductionKind : int {
    RK_DOMINATED_MIN = 1,
    RK_DOMINATED_MAX = 2,
    RK_FIXED = 3,
    RK_AT_LOWER = 4,
    RK_AT_UPPER = 5,
    RK_SINGLETON_LB = 6,
    RK_SINGLETON_UB = 7,
    RK_SINGLETON_FIX = 8,
    RK_FORCING_LOW = 9,
    RK_FORCING_HIGH = 10,
    RK_SUBSTITUTED = 11,
    RK_FREE_ZERO = 12,
    RK_FREE_SINGLETON = 13,
    RK_IMPLIED_FREE_SINGLETON = 14,
    RK_AGG_SUBSTITUTION = 15,
    RK_AGG_LOWER = 16,
    RK_AGG_UPPER = 17,
    RK_AGG_BOTH = 18,
    RK_DUPLICATE = 19,
    RK_DUAL_PRICED = 20,
    RK_DUPLICATE_SPLIT = 21,
    RK_PARALLEL_ROW = 22,
    RK_QUADRATIC = 23,
    RK_QUADRATIC_ROW = 24,
    RK_RANGED_PAIR = 25,
    RK_CONE_SHIFT = 26,
};

// The payloads of a PostsolveEntry, by what its reduction removed. Each is three doubles, so
// the entry stays 64 bytes whichever it holds; a value a kind does not use is 0.0.
//
// A removed column: RK_FIXED, RK_AT_LOWER, RK_AT_UPPER, RK_FREE_ZERO, RK_DUAL_PRICED,
// RK_DOMINATED_MIN, RK_DOMINATED_MAX, and the substituted column of RK_SUBSTITUTED,
// RK_FREE_SINGLETON and RK_IMPLIED_FREE_SINGLETON.
struct RemovedColumn {
    double cost;    // objective coefficient: with a quadratic objective a column removed at a
                    // value adds its diagonal term there; a substituted column's is multiplied
                    // by the objective sense; 0.0 for a dominated column
    double lower;   // the column's bounds when removed; a dominated column's infinite bounds
    double upper;   // as -1e75 and 1e75
};
// A removed row: RK_SINGLETON_LB, RK_SINGLETON_UB, RK_SINGLETON_FIX, RK_FORCING_LOW,
// RK_FORCING_HIGH, RK_AGG_LOWER, RK_AGG_UPPER, RK_AGG_BOTH, RK_AGG_SUBSTITUTION and the row of
// RK_RANGED_PAIR.
struct RemovedRow {
    double rhs;         // right-hand side
    double col_lower;   // singleton rows: the bounds the row implies on its column; bound
    double col_upper;   // transfers (RK_AGG_*): the kept column's bounds after the transfer
};
// RK_QUADRATIC: a column of a quadratic objective removed at a value.
struct QuadraticColumn {
    double cost;    // objective coefficient
    double value;   // the column's value
    double unused;
};
// RK_CONE_SHIFT: a cone column shifted by a constant.
struct ConeShift {
    double shift;   // added to the column (index >= 0) or subtracted from (index < 0)
    double unused[2];
};

// One reduction of the LP stack. RK_DUPLICATE, RK_DUPLICATE_SPLIT and RK_PARALLEL_ROW keep
// everything in their pairs; their payload is cleared.
struct PostsolveEntry {
    int kind;                // ReductionKind
    int index;               // the row or column the entry is about (kind-specific)
    int count;               // number of (ind, val) pairs
    union {                  // the payload of the kind, above
        RemovedColumn col;
        RemovedRow row;
        QuadraticColumn quad;
        ConeShift cone;
    };
    PostsolveEntry *prev;    // next older entry; NULL for the oldest
    int *ind;                // count indices; pool memory
    double *val;             // count values; pool memory
};
static_assert(sizeof(PostsolveEntry) == 64, "a postsolve entry fills one cache line");

// One entry of the MIP list of fixed values and substitutions.
struct MipPostsolveEntry {
    int col;                 // the column whose value the entry restores
    int count;               // below 1: value is the column's value; else number of pairs
    double value;            // fixed value, or constant term
    MipPostsolveEntry *prev; // next older entry
    int *ind;                // indices (the first may be a negative marker); pool memory
    double *val;             // values; pool memory
};

// Link of one pool block; every block is owned through its link.
struct PoolBlockLink {
    void *block;             // the block
    PoolBlockLink *next;     // the link of the block taken before
};

// Block allocator of stack entries and their arrays; entries are never freed one by one.
struct PostsolvePool {
    int entry_cap;           // entries per entry block
    int val_cap;             // doubles per value block (a larger request gets its own block)
    int ind_cap;             // ints per index block
    int entries_used;        // entries taken from entry_block
    int vals_used;           // doubles taken from val_block
    int inds_used;           // ints taken from ind_block
    void *entry_block;       // current blocks; owned through PresolveData::pool_blocks
    double *val_block;
    int *ind_block;
};

struct PresolveData {
    int mode;                // caller mode: 1 primal, 2 dual, 4 barrier, -1 none, 2100000000
                             // sifting
    int preind;              // parameter copies taken at creation
    int prepass;
    int reduce;              // 0 none, 1 primal, 2 dual, 3 both
    int prelinear;
    int keep_state;          // PresolveKeepState
    int knapsack_on;         // kHiddenKnapsack: knapsack strengthening at exactly 1
    int singleton_prices_on; // kHiddenSingletonPrices: bounds from singleton prices
    int load_bounds;         // kHiddenLoadBounds: tighten bounds and drop redundant rows at load
    int agg_all_rows;
    int coef_strengthen_on;
    int clique_rows_on;
    int row_cancel_on;
    int ranged_row_pairs_on;
    double agg_pivot_tol;    // kHiddenAggPivotTol
    double agg_growth_limit; // kHiddenAggGrowthLimit
    int aggind;
    int depind;
    int dual_form;           // -1 not formed, 0 undecided, 1 the reduced problem is the dual
    int predual;
    int coredind;            // MIP only
    int effslackind;         // MIP only
    int bndstrenind;
    int symmetry;            // MIP only
    int aggfill;
    int force_reduced;       // build a reduced problem even when nothing was reduced
    int qpmakepsdind;
    int rows_removed;        // progress counters
    int cols_removed;
    int coefs_changed;
    int agg_substitutions;
    int bounds_improved;
    int sweep_limit;         // sweeps of the change lists allowed
    int sweep_count;         // sweeps done
    Problem *reduced;        // the reduced problem; owned; NULL until built or when empty
    double obj_offset;       // constant term of the objective
    double obj_sense;        // 1.0 minimise, -1.0 maximise
    int *col_beg;            // per column (+1): start of its segment in row_ind/col_val
    int *col_len;            // per column: segment length
    int *row_ind;            // per nonzero: row of a column-wise entry
    double *col_val;         // per nonzero: value of a column-wise entry
    double *lb;              // per column: working bounds
    double *ub;
    const double *orig_lb;   // the problem's own bound arrays; not owned
    const double *orig_ub;
    double *rhs;             // per row: working right-hand sides
    double *obj;             // per column: working objective
    int q_nz;                // Q copy (quadratic presolve); NULL/0 here
    int *q_beg, *q_len, *q_ind;
    double *q_val;
    double *q_diag;          // per column: Q diagonal; non-NULL exactly for a QP
    char *sense;             // per row: 'L', 'E' or 'G' ('R' loads as 'E')
    char *ctype;             // per column: MIP column types; NULL for an LP
    char **col_names;        // per column: into col_name_store, or the problem's pointers
    char *col_name_store;    // own copy of the column names, with room for added columns
    int col_name_store_size;
    char **row_names;        // likewise for rows
    char *row_name_store;
    int row_name_store_size;
    int *row_map;            // per row: 0 live / negative code; after the build reduced index
    int *col_state;          // per column: PresolveColumnState; after the build reduced index
    MipPostsolveEntry *mip_list; // newest entry of the MIP list
    PostsolveEntry *stack;   // newest entry of the LP stack
    void *agg_work;          // aggregator work record while it runs
    double *agg_growth;      // per column: aggregator growth factors
    int crush_list_len;      // crush workspace: -1 until built
    void *crush_list;
    int merge_list_len;      // -1 until built
    void *merge_list;
    int *status_map;         // per column: crush status map, built on demand
    int *origin_map;         // per column: original column of each reduced column
    double *bound_values;    // per column: values of columns removed at a bound
    int threads;             // threads the record was built for
    double **thread_work;    // per thread: crush arrays
    int nrows;               // rows of the working model
    int ncols_lp;            // structural columns at creation
    int user_cols_known;     // structural columns of the user problem at creation; columns
                             // added to both problems later lie at and beyond it
    int ncols;               // columns of the working model
    int ncols_orig;          // internal columns at creation; later columns presolve added
    int nnz;                 // nonzeros loaded
    int row_cap, col_cap, nz_cap; // capacities of the per-row, per-column, per-nonzero arrays
    int is_mip;              // 1 for a MIP: MIP entry forms
    int n_nonc;              // non-continuous columns at creation
    double eprhs;            // feasibility tolerance of the reductions
    double epint;            // MIP integrality tolerance
    double epopt;            // dual tolerance of the reductions
    double bs_tol;           // bound-strengthening tolerance
    int q_added_cols;        // columns added by the separation of Q
    int *col_end;            // per column: end of its live entries
    int *row_beg;            // per row (+1): start of its row-wise segment
    int *row_end;            // per row: end of its segment
    int *row_col;            // per nonzero: column of a row-wise entry
    double *row_val;         // per nonzero: value of a row-wise entry
    int *row_count;          // per row: live entries; -1 once removed
    int *col_count;          // per column: live entries; negative once removed
    double *max_act;         // per row: finite part of the maximum activity
    int *max_inf;            // per row: infinite contributions to the maximum
    double *min_act;         // per row: finite part of the minimum activity
    int *min_inf;            // per row: infinite contributions to the minimum
    int *row_int_count;      // per row, MIP only: live entries in non-continuous columns (types
                             // other than 'C' and 'c'); filled by pre_row_int_counts, lowered as
                             // such columns leave their rows; NULL for an LP
    double *dual_lb;         // per row: dual bounds of the dual reductions; NULL when unused
    double *dual_ub;
    unsigned char *bs_flags; // per column: bound-strengthening marks; NULL when unused
    double *work_upper;      // per column (work_cap): the implied bounds of the bound
    double *work_lower;      // reductions and the parallel-line search's keys, made at first
    int work_cap;            // use and kept until an aggregator run or the build, which may
                             // hand them on
    unsigned char *protect;  // per column: 1 user-protected, +2 kept by quadratic/extension
    double *ref_point;       // per column: reference point
    PostsolvePool *pool;     // entry pool
    PoolBlockLink *pool_blocks; // every pool block
    // The conic reformulation of a problem with quadratic constraints (presolve/qc_conic.h).
    QcConicRecord *qc_record; // the reformulation made at creation; owned; NULL without one
    ConeSet *qcp_rec;        // the cones of the working model, made at load; owned
    int *qcp_map;            // per record constraint: its cone, -1 for none; owned
    // Change lists: the rows and columns touched since they were last visited. A line is on a
    // sweep list at most once (its sweep flag is not SWEEP_OFF exactly then) and on a pass list
    // at most once (its pass state is PASS_LISTED or PASS_TOUCHED exactly then). Reductions read
    // a list up to its start count; lines marked while they run are appended behind it.
    int change_mode;         // ChangeMode: off, or where marks go
    int sweep_col_start;     // columns on the sweep list when the present sweep began
    int sweep_col_count;     // present length of the column sweep list
    int sweep_row_start;     // likewise for rows
    int sweep_row_count;
    int pass_col_start;      // columns on the pass list when the present pass phase began
    int pass_col_count;      // present length of the column pass list
    int pass_row_start;      // likewise for rows
    int pass_row_count;
    unsigned char *sweep_col_flag; // per column: SweepFlag
    unsigned char *sweep_row_flag; // per row: SweepFlag
    unsigned char *pass_col_state; // per column: PassState
    unsigned char *pass_row_state; // per row: PassState
    int *sweep_col_list;     // column indices on the sweep list (col_cap)
    int *sweep_row_list;     // row indices on the sweep list (row_cap)
    int *pass_col_list;      // column indices on the pass list (col_cap)
    int *pass_row_list;      // row indices on the pass list (row_cap)
    int *change_scratch;     // output of the candidate routines (larger capacity)
    // Pairs of opposite parallel inequalities that become ranged rows; they exist only while
    // the parallel-row search runs with ranged_row_pairs_on. Pair k: row range_first[k] equals
    // range_ratio[k] times row range_second[k], the two bounding the form from both sides.
    int range_pairs;         // pairs recorded, at most nrows
    int *range_first;        // nrows slots
    int *range_second;       // nrows slots
    double *range_ratio;     // nrows slots
    // What the MIP steps on cliques, probing and row containment did, summed over the call
    // (the benchmark reads them).
    int cliques_found;       // clique rows the clique step put in its table
    int coefs_strengthened;  // coefficients the probes moved
    int rows_contained;      // rows the containment reductions removed
    double clique_seconds;   // time in the clique step
    double strengthen_seconds;   // time in the coefficient strengthening
    double containment_seconds;  // time in the two containment reductions
};

// Where a line stands on its sweep list (sweep_col_flag, sweep_row_flag).
enum SweepFlag : unsigned char {
    SWEEP_OFF = 0,           // not on the list
    SWEEP_LISTED = 1,        // on the list, untouched since the present sweep began
    SWEEP_TOUCHED = 2,       // on the list and touched
};

// Where a line stands on its pass list (pass_col_state, pass_row_state).
enum PassState : unsigned char {
    PASS_NEVER = 0,          // never listed
    PASS_DROPPED = 1,        // listed once, dropped at the end of a pass
    PASS_LISTED = 2,         // on the list
    PASS_TOUCHED = 3,        // on the list and touched since the present pass phase began
};

// Values of PresolveData::change_mode.
enum ChangeMode : int {
    CHANGE_OFF = 0,          // no lists: every reduction scans everything
    CHANGE_SWEEP = 1,        // marks go to the sweep lists
    CHANGE_PASS = 2,         // marks go to the pass lists
};

// Rewrites a linear form over the original columns (count pairs) as a form over the reduced columns
// plus *constant: output indices are reduced columns (reduced_index 1) or the original columns they
// come from (0). 0 or the code, unreported except a bad index (-QVRERR_COL_INDEX_RANGE, printed);
// Err::CrushForm when a coefficient lands on a merged column. The wrapper keeps original indices.
int crush_form_core(Environment *env, Problem *lp, int len, const int *ind, const double *val,
                    int *plen, double *poffset, int *oind, double *oval, int reduced_index);
int crush_form_wrapper(Environment *env, Problem *lp, int count, const int *cols,
                       const double *vals, int *outcount, double *constant, int *outcols,
                       double *outvals);
// Rewrites a form over the reduced columns as a form over the presolve column space plus
// *constant, splitting merged and added columns. Codes as the crush, without Err::CrushForm.
int uncrush_form(Environment *env, Problem *lp, int len, const int *ind, const double *val,
                 int *plen, double *poffset, int *oind, double *oval);
// The crush workspace: prepares n threads' scatter arrays and every shared map and list so that n
// threads can crush forms at once. 0, QVRERR_TOO_MANY_THREADS (n above the record's threads) or
// QVRERR_NO_MEMORY.
int crush_thread_workspace(Environment *env, Problem *lp, int n);
// Builders of the entry lists of the form walks, and both on demand (crush and/or merge).
int crush_list_build_lp(PresolveData *p);
int crush_list_build_mip(PresolveData *p);
int merge_list_build_lp(PresolveData *p);
int merge_list_build_mip(PresolveData *p);
int crush_lists_ready(PresolveData *p, bool crush, bool merge);
// Thread t's scatter array (col_cap zeros), made on first use; NULL when memory runs out.
double *crush_scatter_array(PresolveData *p, int t);
// Presolve status codes.
enum PresolveStatus : int {
    PRE_INFEASIBLE_OR_UNBOUNDED = Err::PresolveInfOrUnbd,
    PRE_NO_PROBLEM = Err::NotPresolved,
    PRE_ABORTED = Err::PresolveAborted,
    PRE_INFEASIBLE = Err::PresolveInfeasible,
    PRE_UNBOUNDED = Err::PresolveUnbounded,
    PRE_DUAL_NOT_AVAILABLE = Err::NotForDualForm,
    PRE_BAD_PARAM = Err::BadPresolveSetting,
};

constexpr double kPreInf = 1e20;        // a bound of this magnitude or more is infinite
constexpr double kPreAtBound = 1e-10;   // a value this close to a bound is at that bound

// ---- Record, pool and stack -------------------------------------------------------------

// An array of n items that is about to be written whole (zeroed too with the second form):
// its pages are backed by one call up front instead of one fault each as the writes reach
// them, which on a large model costs more than the writes themselves; a large one is backed
// by large pages where the kernel has them, which also spares the address translation misses
// of scattered writes.
template <class T> T *pre_alloc_written(size_t n) {
    T *block = alloc_array<T>(n);
    if (block) {
        mem_advise_large(block, sizeof(T) * n);
        mem_prefault(block, sizeof(T) * n);
    }
    return block;
}
template <class T> T *pre_alloc_zeroed_written(size_t n) {
    T *block = alloc_zeroed<T>(n);
    if (block) {
        mem_advise_large(block, sizeof(T) * n);
        mem_prefault(block, sizeof(T) * n);
    }
    return block;
}

int pre_create(Environment *env, Problem *lp, int mode, int force_reduced, int extra_rows,
               int extra_cols, int extra_nz);
// Frees the problem's presolve record; 2 without freeing when it is protected. The problem
// lets go of the reduced problem (lp_release_problem): one that holds records of the
// optimisers run on it waits on the retired list for the solve layer.
int pre_free(Environment *env, Problem *lp);
void pre_release_work(Problem *lp, int keep_row_copy);
void pre_release_arrays(Problem *lp);
int pre_pool_init(PresolveData *p, int rows, int cols, int nnz, double fraction);
void *pre_pool_block(PresolveData *p, long bytes);
PostsolveEntry *pre_pool_take(PresolveData *p, int n);
void pre_pool_free(PresolveData *p);
// Frees the current blocks from which nothing was taken; a later take makes a new one.
void pre_pool_trim(PresolveData *p);
// Pushes the live entries of one line: begin/end/ind/val of the line's orientation, other_count
// the live counts of the other dimension. A column (which 0: removed at lower, 1: at upper,
// 2: at 0) records its cost and bounds, a row (which -1, no column state changes) its
// right-hand side and the bounds it implies on its column.
int pre_push_removal(PresolveData *p, int index, int kind, int n, const int *other_count,
                     const int *beg, const int *end, const int *ind, const double *val,
                     double cost_or_rhs, double lower, double upper, int which);
int pre_record_fixed_value(PresolveData *p, int col, double value);
int pre_push_triple(PresolveData *p, int kind, int index, int i1, double c1, int i2, double c2,
                    int i3, double c3);
int pre_push_created(PresolveData *p, int index, double value);
void pre_row_activity_bounds(PresolveData *p);
void pre_transpose_filtered(int target_lines, int source_lines, const int *target_count,
                            const int *src_beg, const int *src_end, const int *src_ind,
                            const double *src_val, int *dst_beg, int *dst_end, int *dst_ind,
                            double *dst_val, double tol);

// ---- Change lists -----------------------------------------------------------------------

// Switches the lists on (every line listed) when kHiddenTrackChanges allows and the working
// model has at least 10 rows and 10 columns; 0 or QVRERR_NO_MEMORY with tracking off.
int pre_sweep_setup(Environment *env, PresolveData *p);
// Marks the lines of column (is_col 1) or row index, and the line itself unless skip_self,
// on the sweep lists (mode 1) or the pass lists (mode 2).
void pre_mark_changed(int mode, int index, int is_col, int skip_self, PresolveData *p);
// Largest violation by the reference point of the bounds and rows of the live working model.
double pre_reference_violation(const PresolveData *p);
// Installs the problem's start as the reference point when it fits the working model (its integer
// columns within epint, its bounds and rows within eprhs); else none. 0 or QVRERR_NO_MEMORY.
int pre_check_mip_start(Environment *env, Problem *lp);
// Marks the one line, as pre_mark_changed marks each line it reaches.
void pre_mark_line(PresolveData *p, int mode, int index, int is_col);
// The list updates after a sweep, after the end-of-pass reductions and after an aggregator run: 0,
// Err::PresolveInfOrUnbd (the reference point is cut off) or -1 (sweep limit reached, lists freed).
int pre_sweep_next(PresolveData *p);
int pre_sweep_pass_end(PresolveData *p);
int pre_sweep_rebuild(PresolveData *p);
void pre_sweep_free(PresolveData *p);
// Candidate column singletons near the changes, in change_scratch when *use_list is 1.
void pre_singleton_candidates(PresolveData *p, int *use_list, int *count);
// The columns of the changed rows (and the changed columns with include_listed), in
// change_scratch when *use_list is 1; the live counts are left as they were.
void pre_changed_columns(PresolveData *p, int include_listed, int *use_list, int *count);
// The lines that can be parallel to one of the changed lines, in out when *use_list is 1.
// 0 or QVRERR_NO_MEMORY.
int pre_parallel_candidates(int *use_list, int *count, int *out, int nlines, int nitems,
                            int nchanged, const int *changed, const int *beg, const int *end,
                            const int *ind, const int *item_beg, const int *item_end,
                            const int *item_ind, int *line_count, int *item_count, int strict);
// 1 when an entry in [first, end) of a live column is below max(threshold, 1e-6) in magnitude.
int pre_row_has_tiny_entry(int first, int end, const int *col, const double *val,
                           const int *col_count, double threshold);

// ---- Row and column checks --------------------------------------------------------------

int pre_remove_row(Environment *env, PresolveData *p, const int *row_beg, const int *row_end,
                   const int *row_col, int *row_count, int *col_count, int row, int check_empty);
int pre_fix_column(Environment *env, PresolveData *p, int col, int which);
int pre_check_column(Environment *env, PresolveData *p, double l, double u, double c, int n,
                     int col);
int pre_check_columns(Environment *env, PresolveData *p);
int pre_remove_empty_rows(Environment *env, Problem *lp);
int pre_check_empty_row(Environment *env, Problem *lp, const char *sense, const double *rhs,
                        int row, double tol);
int pre_dependent_rows(Environment *env, Problem *lp, int early);

// ---- Row reductions ---------------------------------------------------------------------

int pre_singleton_rows(Environment *env, Problem *lp);
int pre_forcing_rows(Environment *env, Problem *lp);
// Rows that are multiples of each other: one removed, or both made one equality or, with
// ranged_row_pairs_on, one ranged row.
int pre_parallel_rows(Environment *env, Problem *lp);
// Columns that are multiples of each other: one fixed, both merged, or the problem unbounded.
int pre_parallel_columns(Environment *env, Problem *lp);
// The search shared by both: lines (rows when rows is 1) grouped by live count and by a hash
// of their pattern; candidate pairs go to the handler of their kind. key is the objective for
// columns, the right-hand sides for rows; nlisted/listed the changed lines of the pass (0 and
// NULL without change lists). 0 or the first non-zero status of a handler.
int pre_find_parallel(Environment *env, Problem *lp, int rows, int nitems, int nlines,
                      const int *beg, const int *end, const int *ind, const double *val,
                      int *line_count, int *item_count, const double *key, int nlisted,
                      const int *listed);
// The handlers: line l1 against line l2; 0, QVRERR_NO_MEMORY or Err::PresolveInfOrUnbd.
int pre_parallel_rows_cb(Environment *env, Problem *lp, int i1, int i2);
int pre_parallel_columns_cb(Environment *env, Problem *lp, int j1, int j2);
// Folds the recorded pairs of opposite rows into ranged rows: the first row of a pair becomes an
// equality with a new range column, the second leaves. 0, QVRERR_NO_MEMORY or a removal's status.
int pre_make_ranged_rows(Environment *env, Problem *lp);
// The postsolve record of the range column c added for row i.
int pre_push_ranged_row(PresolveData *p, int i, int c);
// Makes the upper (upper 1) or lower bound of column j infinite, with the activity limits.
void pre_drop_column_bound(PresolveData *p, int j, int upper);
// Grow a per-column array from old_cap to new_cap slots, clearing the slots from first on; a
// NULL array stays NULL. 0 or QVRERR_NO_MEMORY (the array is then as it was).
int pre_grow_int_array(int **a, int first, int old_cap, int new_cap);
int pre_grow_double_array(double **a, int first, int old_cap, int new_cap);
int pre_grow_byte_array(unsigned char **a, int first, int old_cap, int new_cap);
// Records column col removed at its lower (which 0), upper (1) bound or at 0 (2) with an entry
// of kind (LP) or its fixed value (MIP), then removes it.
int pre_record_and_fix(Environment *env, PresolveData *p, int col, int kind, int which);
// 1 when line l1 = ratio * line l2 over the items with a positive count.
int pre_lines_parallel(const int *beg, const int *end, const int *ind, const double *val,
                       const int *item_count, int l1, int l2, double *ratio);
// Bounds of column j implied by its rows, with the direction its cost favours when cost is 1.
void pre_implied_column_bounds(const PresolveData *p, int j, char type, double *lo, double *hi,
                               int cost);
// Records column col substituted out through row (its coefficient a, right-hand side b):
// the column's cost and bounds, and the row's live entries.
int pre_push_substitution(PresolveData *p, int col, int kind, int row, double a, double b,
                          double cost, int n, const int *col_count, const int *beg,
                          const int *end, const int *ind, const double *val, double lower,
                          double upper);
int pre_free_column_singletons(Environment *env, PresolveData *p);
int pre_column_reductions(Environment *env, PresolveData *p, int prelinear);
// Records a column removed with all its rows (kind 1: its value the smallest its rows and
// bounds allow, kind 2: the largest); the column's state becomes merged.
int pre_push_dominated_column(PresolveData *p, int j, int kind);
int pre_substitute_columns(Environment *env, PresolveData *p);
// Installs new bounds nl, nu of column j and moves the activity limits of its live rows by the
// lower change dl (from infinity when lflag) and the upper change du (from infinity when uflag).
void pre_apply_column_bounds(PresolveData *p, int j, double dl, int lflag, double du, int uflag,
                             const int *beg, const int *end, const int *ind, const double *val,
                             double nl, double nu);

// ---- Implied bounds ---------------------------------------------------------------------

// Implied upper and lower bounds of the presolve-owned columns from all live rows, each no
// looser than the column's bounds. With *use_list 1 (turned 0 when the changes are too many)
// only the rows the pass changed and the rows of their columns whose bounds the rows tighten
// are to be judged: they go to rows (*nrows of them), and only their columns get bounds.
void pre_implied_bounds_all(PresolveData *p, double *iub, double *ilb, int *use_list, int *rows,
                            int *nrows);
// Judges every inequality row of two or more live entries over the implied bounds: a row that can
// never bind leaves, one that can never hold gives Err::PresolveInfOrUnbd. 0 without work space.
int pre_implied_row_bounds(Environment *env, Problem *lp);
// Gives columns the finite bounds their rows imply and tightens the others, loosened by bs_tol;
// bs_flags marks the moved bounds (1 upper, 2 lower), NULL when none moved. 0, QVRERR_NO_MEMORY or
// Err::PresolveInfOrUnbd.
int pre_bound_strengthening(Environment *env, PresolveData *p);
// Implied bounds after propagating finite bounds into infinite ones through the rows, then one
// tightening round; the activity limits are left as the propagation moved them. 0 or
// QVRERR_NO_MEMORY.
int pre_propagate_bounds(PresolveData *p, double *iub, double *ilb);
// One propagation step: bound[j] = value (ignored at magnitude 1e10 or more) with the activity
// limits of its rows, which join the queue.
void pre_propagate_set_bound(PresolveData *p, void *queue, int j, double value, double *bound,
                             int upper);
// The record's pair of per-column work arrays, made (or enlarged) to hold every column of
// the working model when first asked for: one pair serves every pass of the implied-bound
// reductions, bound strengthening and the parallel-line search, so that their pages come from
// the kernel once. 0 or QVRERR_NO_MEMORY.
int pre_bound_work(PresolveData *p, double **upper, double **lower);
// Installs in the reduced problem its bounds with every bound a row implies made infinite.
// With a record p whose work pair holds the reduced problem's columns, the reduced problem
// takes that pair for the arrays. 0 or QVRERR_NO_MEMORY.
int pre_implied_free_bounds(Problem *red, PresolveData *p = nullptr);

// ---- Dual reductions ---------------------------------------------------------------------

// Non-zero when QVR_PARAM_REDUCE allows dual reductions (2 or 3).
int pre_dual_reductions_on(const Environment *env);
// Fixes columns whose reduced cost has a fixed sign at every optimum and makes rows with a signed
// dual equalities, from dual boxes given by the row senses and column singletons. 0,
// QVRERR_NO_MEMORY, Err::PresolveInfOrUnbd (no dual solution: a column or row named under PREDISP)
// or a removal's status.
int pre_dual_reductions(Environment *env, Problem *lp);
// Sets the dual box [P, Q] of one row from its sense and its continuous column singletons;
// Err::PresolveInfOrUnbd when the box crosses by more than tol.
int pre_row_dual_bounds(Environment *env, PresolveData *p, int row, double *P, double *Q,
                        double tol);
// Makes the row an equality when its dual is strictly signed (counted in *changes, marked on
// the pass list) and puts its live columns on the work list for the next iteration: appended
// when they carry neither work bit (4 listed, 8 touched), then all given bit 8.
void pre_row_to_equality(PresolveData *p, int row, int *len, const double *P, const double *Q,
                         unsigned char *bits, int *list, const int *rbeg, const int *rend,
                         const int *rcol, const int *col_count, char *sense, int *changes,
                         double tol);
// Fills dual_lb and dual_ub from the row senses (in the given objective's sense) and, with
// dual reductions allowed, prices column singletons of a zero bound into them (kind 20) or
// removes them at that bound. 0, QVRERR_NO_MEMORY or a push's or removal's status.
int pre_dual_singletons(Environment *env, Problem *lp);

// ---- Aggregator -------------------------------------------------------------------------

struct AggregatorWork;
// One aggregator run: substitutions through equality rows, then through the rows of implied-free
// columns of one to three entries; 0, QVRERR_NO_MEMORY or Err::PresolveAborted (stop asked).
int pre_aggregate(Environment *env, Problem *lp, double *clock);
int pre_agg_setup(PresolveData *p);
int pre_agg_eliminate(Environment *env, Problem *lp, double *clock);
// Substitutes column k out through row r with pivot a = a_rk.
int pre_agg_substitute(PresolveData *p, AggregatorWork *w, int r, int k, double a);
int pre_agg_rebuild_rows(PresolveData *p);
int pre_agg_push_substitution(PresolveData *p, AggregatorWork *w, int r, int k, double a);
int pre_agg_push_bound_transfer(PresolveData *p, int r, int j, double aj, int k, double a,
                                bool lower, bool upper);
// 1 when substituting a MIP column with pivot a through a row (len entries, rhs) keeps every
// coefficient and the constant integral: all columns integer, ratios integral within 1e-10.
int pre_integral_substitution_ok(int len, double pivot, const int *cols, const double *vals,
                                 const int *col_count, const char *ctype, double rhs);

// ---- Driver -----------------------------------------------------------------------------

// The method a presolved copy is made for; the record keeps it, and a later run reuses the copy
// only when made for its own method (or for any). The interface's presolve call passes the
// caller's method number through unchanged.
enum PresolveMode : int {
    PRESOLVE_FOR_SAV = -1,         // the reduced problem written as a file
    PRESOLVE_FOR_NETWORK = -1,     // the hybrid network optimiser: the same copy as for a file
    PRESOLVE_FOR_PRIMAL = 1,
    PRESOLVE_FOR_DUAL = 2,
    PRESOLVE_FOR_BARRIER = 4,
    PRESOLVE_FOR_ANY = 2100000000, // sifting's copy; matches a request of any mode
};

int pre_lp_presolve(Environment *env, Problem *lp, PresolveMode mode);

// The presolve calls of the interface, on a problem that passed the handle checks; none of them
// report. pre_presolve unscales and presolves an LP (QVRERR_NOT_FOR_MIP for a MIP); the reduced
// problem and the discard need a problem without a subproblem (QVRERR_NOT_ONE_PROBLEM); the crush
// maps need a reduced copy (Err::NotPresolved) and both vectors (QVRERR_NULL_POINTER), and the dual
// map refuses a MIP (QVRERR_NOT_FOR_MIP).
int pre_presolve(Environment *env, Problem *lp, int method);
int pre_get_red_lp(Problem *lp, Problem **redlp);
int pre_free_presolve(Environment *env, Problem *lp);
// What presolve did with each line: the presolve status (0 none, 1 reduced, 2 nothing left), the
// column status of the structural columns, the row status of the rows, and the original column and
// row of each reduced one; any output may be NULL (all five: QVRERR_NULL_POINTER). 0 with only the
// presolve status written when the problem was not presolved; QVRERR_NOT_FOR_QP for a QP presolved
// for another method, Err::NotForDualForm when the reduced problem is the dual, QVRERR_NO_MEMORY.
int pre_get_prestat(Problem *lp, int *prestat, int *pcstat, int *prstat, int *ocvars,
                    int *orows);
// The original column of reduced column k (a negative code for range and added columns), and
// the original row of reduced row r (-1 when none); k or r itself without a reduced problem.
int pre_orig_col_ind(Problem *lp, int k);
int pre_orig_row_ind(Problem *lp, int r);
// The protected-columns list read by the next presolve: replaced by count indices (every index
// checked; duplicates only under DATACHECK), or read back with the usual space and surplus.
int pre_copy_protected(Environment *env, Problem *lp, int count, const int *indices);
int pre_get_protected(Problem *lp, int *count, int *indices, int space, int *surplus);
// Column bounds implied by one round over the rows, and with rstat (-1 for a redundant row) and
// primal reductions on, Err::PresolveInfeasible for crossed bounds or a row that cannot hold.
// QVRERR_NO_PROBLEM, QVRERR_NOT_FOR_QP.
int pre_basic_bounds(Environment *env, Problem *lp, double *lb_out, double *ub_out, int *rstat);
// Rounds of bound tightening over the problem's own matrix, lb and ub over its internal
// columns; the activity arrays (one per row) are work space.
void pre_implied_bounds(Environment *env, Problem *lp, int rounds, double *lb, double *ub,
                        double *max_act, double *min_act, int *max_inf, int *min_inf);
// Activity limits of every row of a problem outside a presolve record; owned arrays.
struct RowActivity {
    double *max_act = nullptr, *min_act = nullptr;   // finite parts
    int *max_inf = nullptr, *min_inf = nullptr;      // infinite contributions
    bool alloc(int rows);                            // false when memory runs out
    void release();
};
// The four activity limits of one row side by side: a matrix entry's update then touches one
// cache line rather than four arrays.
struct RowLimits {
    double max_act, min_act;   // finite parts
    int max_inf, min_inf;      // infinite contributions
};
// One row's limits in four separate arrays, reached as a RowLimits is.
struct RowLimitsRef {
    double &max_act, &min_act;
    int &max_inf, &min_inf;
};
struct RowLimitArrays {
    double *max_act, *min_act;
    int *max_inf, *min_inf;
    RowLimitsRef operator[](int i) const {
        return {max_act[i], min_act[i], max_inf[i], min_inf[i]};
    }
};
// The activity limits of every row of the problem's matrix under the bounds lb and ub: the
// finite parts and the numbers of infinite contributions; into four arrays, or side by side.
void pre_problem_activity_bounds(const Problem *lp, const double *lb, const double *ub,
                                 double *max_act, double *min_act, int *max_inf, int *min_inf);
void pre_problem_activity_rows(const Problem *lp, const double *lb, const double *ub,
                               RowLimits *rows);

// ---- Crush and uncrush ------------------------------------------------------------------

// Primal values of the caller's structural columns onto the reduced problem's columns, and back
// with every removed column rebuilt (prex may be NULL when presolve left nothing). 0 or the code,
// unreported; -Err::CrushAddedColumns (silent) when presolve added columns the caller has no value
// for.
int crush_x(Problem *lp, const double *x, double *prex);
int uncrush_x(Problem *lp, double *x, const double *prex);
// The uncrush walk of a MIP list over the first n columns of the presolve space: x[j] is
// prex[col_state[j]] for a kept column (0 with prex NULL), the problem's own unscaled bound for
// one removed at it, else 0; then the list, newest entry first, gives each removed column its
// value (fixed values, substitutions, rounded extremes of dominated columns, duplicate splits).
void crush_uncrush_x_mip(const Problem *lp, int n, const int *col_state, double *x,
                         const double *prex);
// Duals of the original rows onto the reduced rows, and back (for a QP with the original
// primal values x, else x NULL). The uncrush exports return their three handle checks
// negated (they print nothing); everything else unreported.
int crush_pi(Problem *lp, const double *pi, double *prepi);
int crush_uncrush_pi_core(Environment *env, Problem *lp, double *pi, const double *prepi,
                          const double *x);
int uncrush_pi(Environment *env, Problem *lp, double *pi, const double *prepi);
int uncrush_pi_qp(Environment *env, Problem *lp, double *pi, const double *prepi,
                  const double *x);
// The problem's own bound of column j (upper 1), unscaled when the problem is held scaled.
double crush_own_bound(const Problem *lp, int j, int upper);

// ---- Crush maps -------------------------------------------------------------------------

// Column status over the column capacity from the LP stack or the MIP list: col_state, with
// -5 for added columns and for columns defined through a merged one. 0 or QVRERR_NO_MEMORY.
int crush_column_status_lp(Problem *lp, int *status);
int crush_column_status_mip(Problem *lp, int *status);
// The cached original-to-reduced and reduced-to-original maps, built when first asked; either
// output may be NULL. 0 or QVRERR_NO_MEMORY.
int crush_column_maps(Problem *lp, int **orig_to_red, int **red_to_orig);
// Caches in bound_values the value of each column removed at a bound (1e75 for none).
// 0, QVRERR_NO_MEMORY or Err::NotPresolved without a record.
int crush_fixed_values(Problem *lp);
// SOS index maps between the original and reduced problem; -1 when the set has no image.
void crush_sos_to_reduced(Problem *lp, int s, int *t);
void crush_sos_to_original(Problem *lp, int *s, int t);
int pre_progress(Environment *env, Problem *lp, double *last_time);
int pre_status_to_lp(Problem *lp, int status);
int pre_status_to_mip(Problem *lp, int status);

// ---- Reduced problem --------------------------------------------------------------------

int pre_form_dual(Environment *env, PresolveData *p);
int pre_finish(Environment *env, Problem *lp, PresolveData *p);
int pre_build_reduced(Environment *env, Problem *lp);
// Copies lp's extension constraints into its reduced problem red: their references and the
// linear rows they keep move to the reduced columns (map: reduced index of each structural
// column of lp, negative when presolve removed it), a removed column's entry holding its form
// over the reduced columns. Needs lp's presolve record for the crush. Nothing without a
// container; 0, QVRERR_NO_MEMORY or the crush's code.
int lin_transfer_to_presolved(Environment *env, Problem *lp, Problem *red, const int *map);
int pre_build_dual(Problem *lp, int *cols, int *rows, int *objsen);
int pre_resize_arrays(Problem *lp, int cols, int rows, int nnz);
// Name of a row or column of the caller's model for messages ("c%d"/"x%d" when unnamed).
const char *pre_row_name(const Problem *lp, int row, char *buf);
const char *pre_col_name(const PresolveData *p, int col, char *buf);

// ---- Postsolve --------------------------------------------------------------------------

// Modes of post_uncrush.
enum PostsolveMode : int {
    POST_BASIS = 0,          // a basis with values
    POST_VALUES = 1,         // primal and dual values without a basis
    POST_MIP = 2,            // a MIP incumbent
    POST_PRIMAL = 3,         // primal values only
};

// The postsolve of a MIP incumbent (POST_MIP), over the n columns of the presolve space and
// their column states. It needs the search's records, so the MIP optimiser hands it in.
typedef int (*MipIncumbentPostsolve)(Environment *env, Problem *lp, int n, const int *col_state);
// Carries the reduced problem's result back to the problem in the given PostsolveMode; POST_MIP
// runs mip_postsolve (QVRERR_NOT_FOR_MIP without it). 0 or the postsolve's status.
int post_uncrush(Environment *env, Problem *lp, int mode,
                 MipIncumbentPostsolve mip_postsolve = nullptr);
int post_lp_solution(Environment *env, Problem *lp, int mode, int *rstat, int *cstat, int m,
                     int n, const int *row_map, const int *col_state);
// The values of a reduced problem in arrays of its own sizes, freed with the holder.
struct PostReducedValues {
    double *x = nullptr, *dj = nullptr;      // per column, range columns included
    double *pi = nullptr, *slack = nullptr;  // per row
    // false when memory runs out (what was had is freed with the holder).
    bool alloc(const Problem *red);
    // The values as the reduced problem's solution query gives them; a failure is printed at
    // once and returned.
    int fetch(Environment *env, Problem *red);
    ~PostReducedValues();
};
// The postsolve of a QP whose Q the record separated: the values of the reduced problem carried
// over (rows and columns the separation added included), the stack replayed for values, the
// slacks and the objective of the original problem, and the reduced costs of its quadratic
// columns recomputed from its Q. Duals and reduced costs are stored in the convention of the
// solution state (that of a minimisation of sense * objective), with the feasibility flags of the
// reduced solve, when the problem holds a solution state. 0 or QVRERR_NO_MEMORY (its message
// printed, nothing stored).
int qp_postsolve(Environment *env, Problem *lp, int rows, int cols, const int *row_map,
                 const int *col_state);
void post_undo_stack(Environment *env, Problem *lp, int *rstat, int *cstat, double *x,
                     double *slack, double *pi, double *dj, int values_only);
void post_check_strengthened(Environment *env, Problem *lp, int *cstat, int *rstat,
                             const double *x, const double *slack, int *changes);
void post_dual_basis(const Problem *red, int n, int m, int *cstat, int *rstat,
                     const int *dual_cstat, const int *dual_rstat, const int *col_state,
                     const int *row_map);
void post_map_values(const int *col_state, const int *row_map, double sigma, int n, int m,
                     double *x, double *pi, double *slack, double *dj, const double *rx,
                     const double *rpi, const double *rslack, const double *rdj);
void post_map_dual_values(const Problem *red, const int *col_state, const int *row_map,
                          double sigma, int n, int m, double *x, double *pi, double *slack,
                          double *dj, const double *rx, const double *rpi, const double *rslack,
                          const double *rdj);
void post_fold_slack_columns(int values_only, const LpData *d, int *rstat, int *cstat,
                             double *x, double *slack, const int *col_state, int m);

// Dependent equality rows: row_flags (m ints) gets 1 for each, *count their number, and
// trhs (m doubles, written only when some row is dependent) the right-hand side carried
// through L, whose entries at dependent rows tell consistency (0.0: consistent).
// 0, QVRERR_NO_PROBLEM, QVRERR_NO_MEMORY or a factorisation failure code.
int lu_find_dependent_rows(Environment *env, Problem *lp, int *count, int *row_flags,
                           double *trhs, double tolerance);

// Whether a problem's presolved copy should be kept, and whether it was made with the
// presolve settings now in force (PRESOLVE_FOR_ANY matches any mode).
int lp_keep_presolved(const Problem *lp);
int lp_presolve_params_match(const Environment *env, const Problem *lp, PresolveMode mode);
