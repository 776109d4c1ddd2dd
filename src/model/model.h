// Internal interface of the problem object: the record and its data block, the handle and
// state tests every export runs, the internal column space, scaling, and the life of a
// problem. Later subsystems include this header.
#pragma once
#include "env/env.h"
#include "model/problem.h"
#include "model/pending_cache.h"
#include "model/sub_records.h"

// ---- Construction, growth, freeing, type ------------------------------------------------

// Hands a new problem to its environment, which frees it when it closes unless it is freed
// first, through destroy (the model's own free of a problem without engine records when
// NULL); 0 or QVRERR_NO_MEMORY.
int lp_register_owned(Environment *env, Problem *lp, OwnedDestroyFn destroy);
// Arguments are the addresses of the caller's copies of the block's array pointers; they
// must equal the block's and are updated with it.
int lp_grow_capacity(Environment *env, Problem *lp, double **obj, double **rhs, char **sense,
                     int **matbeg, int **matcnt, int **matind, double **matval, double **lb,
                     double **ub, double **rngval, char ***colnames, char **colname_store,
                     char ***rownames, char **rowname_store, char **ctype, int col_capacity,
                     int row_capacity, int nz_capacity, int colname_store_capacity,
                     int rowname_store_capacity, int qp_nz);
int lp_start_grow(StartInfo *start, int old_col_capacity, int old_row_capacity,
                  int new_col_capacity, int new_row_capacity);
// Frees the records the model owns (the model data, its pending cache and names, the solution,
// factor, simplex work record, start, the MIP data, the quadratic parts); with release 1 also
// the record itself (*lp = NULL). The engines' records and the whole problems the problem
// holds (sub, node, KKT and retired problems) are the solve layer's to free first.
void lp_destroy(Environment *env, Problem **lp, int release);
void lp_free_data(Environment *env, Problem *lp);
// Whether lp holds a record of an engine or a whole problem of its own: then only the solve
// layer can free it.
bool lp_holds_engine_records(const Problem *lp);
// Lets go of the whole problem *slot that holder holds (NULL is accepted) and clears *slot:
// one without engine records is freed at once; any other goes onto holder's retired list
// (FREE_RETIRED) for the solve layer, which frees it with its engines' records.
void lp_release_problem(Environment *env, Problem *holder, Problem **slot);
// The working problem of a relaxed or fixed kind let go (lp_release_problem); a basis found on
// it passes to the problem first unless the problem has a start or a MIP search owns it.
void lp_release_sub_problem(Environment *env, Problem *lp);
// The node problem of a MIP search let go (lp_release_problem).
void lp_release_node_problem(Environment *env, Problem *lp);
// Counts the non-continuous columns and sets the problem type from the data.
void lp_set_type_from_data(Problem *lp);
// The problem type from whether column types, a quadratic objective and quadratic
// constraints exist; the count of non-continuous columns is left as it is.
void lp_set_type_from_kinds(Problem *lp);
// Makes ctype the problem's column-type array (the block takes it), types every range column
// 'C', announces ColumnsMadeContinuous and sets the problem type from the data.
int mip_ctype_install_continuous(Environment *env, Problem *lp, char *ctype);
void lp_detect_unit_structure(Problem *lp);
void lp_reset_unit_structure(Problem *lp);

// ---- Handle tests -----------------------------------------------------------------------

int lp_is_valid(const Problem *lp);
// Replaces *lp by its working problem for kinds 2, 3, 8 and 13 (one level), then tests it.
int lp_resolve_handle(Problem **lp);
int lp_check_handle(Problem **lp);
int lp_is_single(const Problem *lp);
// Whether lp is a live problem made in an environment other than env. The exports refuse
// such a problem: what they build for it would be registered with, and freed by, the wrong
// environment.
int lp_of_other_env(const Environment *env, const Problem *lp);
// The same, except that a child of the problem's environment counts as its own: the workers
// of a parallel run, each on a child environment, copy the user's problem and crush and
// uncrush through its presolve maps.
int lp_of_other_family(const Environment *env, const Problem *lp);

// Frames of the exported functions: each returns 0 or the positive code, unreported.
// A query or solution function: environment, handle with redirection, make current.
int lp_frame_query(Environment *env, Problem **lp);
// A function that changes the model: environment, handle without redirection, single
// problem; lp_frame_change then makes it current.
int lp_frame_single(Environment *env, Problem *lp);
int lp_frame_change(Environment *env, Problem *lp);

// ---- State predicates (read only) -------------------------------------------------------

int lp_is_mip(const Problem *lp);
int lp_is_qp(const Problem *lp);
int lp_has_qobj(const Problem *lp);
int lp_qp_has_diag_flag(const Problem *lp);
int lp_is_qcp(const Problem *lp);
int lp_has_qconstrs(const Problem *lp);
int lp_is_milp_family(const Problem *lp);
int lp_is_qp_family(const Problem *lp);
int lp_is_miqp_family(const Problem *lp);
int lp_is_miqcp_family(const Problem *lp);
int lp_is_scaled(const Problem *lp, LpData **data);
int lp_has_start(const Problem *lp);
int lp_start_has_basis(const Problem *lp);
int lp_start_has_primal(const Problem *lp);
int lp_start_has_dual(const Problem *lp);
int lp_start_has_pnorms(const Problem *lp);
int lp_start_has_dnorms(const Problem *lp);
int lp_has_soln_state(const Problem *lp);
int lp_soln_is_simplex(const Problem *lp);
int lp_soln_is_qp_simplex(const Problem *lp);
int lp_soln_is_primal_only(const Problem *lp);
int lp_soln_is_barrier(const Problem *lp);
int lp_soln_by_primal(const Problem *lp);
int lp_soln_by_dual(const Problem *lp);
int lp_soln_primal_feasible(const Problem *lp);
int lp_soln_dual_feasible(const Problem *lp);
int lp_soln_has_duals(const Problem *lp);
int lp_soln_has_psuperbasics(const Problem *lp);
int lp_soln_has_dsuperbasics(const Problem *lp);
int lp_has_simplex_basis(const Problem *lp, int *basis_valid);
// A simplex basis is stored and the simplex state it came from sits in its phase 1 (as the
// simplex keeps Problem::simplex_phase1).
int lp_soln_in_phase1(const Problem *lp);
int lp_has_qp_simplex_basis(const Problem *lp);
int lp_has_barrier_state(const Problem *lp);
int lp_has_primal_only_state(const Problem *lp);
int lp_has_basic_solution(const Problem *lp);
int lp_has_qp_basic_solution(const Problem *lp);
int lp_has_barrier_solution(const Problem *lp);
int lp_has_solution(const Problem *lp);
int lp_status_optimal(const Problem *lp);
int lp_status_optimal_exact(const Problem *lp);
int lp_status_unbounded(const Problem *lp);
int lp_stat_infeasible(const Problem *lp);
int lp_status_objlimit(const Problem *lp);
int lp_status_aborted(const Problem *lp);
int lp_status_itlim(const Problem *lp);
int lp_status_timelim(const Problem *lp);
int lp_status_unfinished(const Problem *lp);
int lp_status_usable(const Problem *lp, int flag);
int lp_status_is_error(int code);
int lp_has_factor(const Problem *lp);
int lp_has_colnames(const Problem *lp);
int lp_has_rownames(const Problem *lp);
int lp_has_presolve(const Problem *lp);

// ---- Making a problem current -----------------------------------------------------------

// Applies everything pending in the problem's cache; 0 or a status. A live presolved copy is
// made current in turn by the solve layer's solve_problem_make_current.
int lp_make_current(Environment *env, Problem *lp);

// ---- Internal column space --------------------------------------------------------------

int lp_build_range_columns(Problem *lp);
// Appending structural columns without a pass over the rows: when range columns exist (each
// with its one entry) and every ranged row has one, lp_range_columns_movable; before the new
// columns are written, lp_move_range_columns_up moves their begins and counts up by k indices;
// once cols counts the new columns, lp_rebuild_moved_range_columns makes the count range
// columns behind them again, reading each one's row from its entry, and clamps the bounds of
// the internal columns from first on. The result equals lp_build_range_columns' for those
// columns.
bool lp_range_columns_movable(const LpData *d);
void lp_move_range_columns_up(LpData *d, int k);
int lp_rebuild_moved_range_columns(Problem *lp, int first, int count);
int lp_build_slack_columns(Problem *lp);
// The slack arrays over the row capacity, when missing; 0 or QVRERR_NO_MEMORY, the model untouched.
int lp_alloc_slack_columns(Problem *lp);
void lp_free_matend(Problem *lp);
void lp_free_slack_columns(Problem *lp);
// No artificial columns past the slacks: the internal column count ends at the slacks.
void spx_reset_slack_count(Problem *lp);

// ---- Scaling ----------------------------------------------------------------------------

void lp_apply_scaling_param(Environment *env, Problem *lp, int mode);
void lp_compute_scaling(Environment *env, Problem *lp, int mode);
int lp_scaling_needed(const LpData *data);
int lp_scale_equilibrate(Problem *lp);
int lp_scale_geometric(Problem *lp);
int lp_has_saved_scaling(const Problem *lp);
void lp_unscale(Environment *env, Problem *lp);
void lp_rescale(Environment *env, Problem *lp);
void lp_unscale_data(Problem *lp);
void lp_scale_data(Problem *lp);
void lp_unscale_start(Problem *lp);
void lp_scale_start(Problem *lp);
void lp_drop_scaling(Problem *lp);
// Whether the value v in user units, held as v x factor while the data are scaled, stays a
// finite value there (infinite values always fit).
bool lp_scaled_bound_fits(double v, double factor);
// Whether column j, as held, is within the fixing width of the optimisers only where it is so
// for the caller too (always true while the data are unscaled).
bool lp_scaled_width_fits(const LpData *d, int j);
// Brings the data back to user units and drops the factors: a change whose value would not
// fit the scaled problem is made on the unscaled one, and the next optimiser run computes
// factors that fit it.
void lp_give_up_scaling(Environment *env, Problem *lp);

// ---- Change bookkeeping -----------------------------------------------------------------

// What a change did, named by meaning. The values are the stored change codes and stay fixed;
// the codes no function announces keep their place so that the numbering holds.
enum class ChangeCode : int {
    CapacityGrown = 1,              // row, nonzero or name-store capacity grown
    ColumnCapacityGrown = 2,        // capacities grown, the column capacity included
    RangeCoefChanged = 3,           // range value of one ranged row changed in place
    ColumnBoundsChanged = 4,
    NodeBoundsReplaced = 5,         // all bounds of a node problem replaced
    NonbasicCoefChanged = 6,        // matrix entry changed in a column not basic in the factor
    ColumnTypesChanged = 7,
    RhsChanged = 8,
    ColumnsMadeContinuous = 9,
    RhsCoefChanged = 10,            // one right-hand side changed through the coefficient path
    SetsChanged = 11,               // special ordered sets or extension constraints changed
    ObjectiveSenseChanged = 12,
    ObjCoefChanged = 13,            // one objective coefficient changed
    ObjectiveChanged = 14,
    Unused15 = 15,
    ModelReplaced = 16,
    RowsAdded = 17,
    RowsUnannounced = 18,
    RowRangeDeleted = 19,
    RowSetDeleted = 20,
    Unused21 = 21,
    Unused22 = 22,
    NamesChanged = 23,
    QuadraticObjectiveInstalled = 24,
    QuadraticUnannounced = 25,
    QuadraticCoefsChanged = 26,
    QuadraticKindDropped = 27,      // a quadratic problem's type changed
    ColumnsAdded = 28,
    PendingColumnsApplied = 29,
    ColumnsUnannounced = 30,
    ColumnRangeDeleted = 31,
    ColumnSetDeleted = 32,
    RowSensesChanged = 33,
    MatrixCoefsChanged = 34,        // entries changed or added, basic columns affected
    PrimalRunUnannounced = 35,
    PrimalSimplexStarts = 36,
    DualPivotStep = 37,
    DualSimplexStarts = 38,
    BarrierRunStarts = 39,
    NetworkPhaseStarts = 40,
    NodeBasisInstalled = 41,
    StartInstalled = 42,
    PostsolveStartInstalled = 43,
    DualNormsInstalled = 44,
    StrongBranchingEnded = 45,
    PrimalOptimiserStarts = 46,
    DualOptimiserStarts = 47,
    Unused48 = 48,
    BarrierOptimiserStarts = 49,
    NetworkOptimiserStarts = 50,
    ScalingChanged = 51,            // data scaled or unscaled in place
    MipSearchRestarts = 52,
    StartingBasisBuilt = 53,
    PerturbationChanged = 54,       // costs perturbed or the perturbation removed
    SingularBasisRepaired = 55,
    RunFailed = 56,
    PresolvedRunFinished = 57,
    RangeValuesChanged = 58,
    Unused59 = 59,
    ProblemTypeChanged = 60,
    QpRunStarts = 61,
    QuadraticConstraintsChanged = 62,
};

// The records the engines derive from the model that a change can make wrong. The model
// frees or marks stale its own records at once and leaves these as bits in
// Problem::stale_records; the solve layer applies them through each engine's own function and
// clears the bits (right after the change, and at the start of every run).
enum EngineRecordEffect : unsigned {
    STALE_ROWCOPY = 1u << 0,           // row-wise copy out of date, kept
    FREE_ROWCOPY = 1u << 1,
    STALE_DUAL = 1u << 2,              // dual simplex state out of date, kept
    FREE_DUAL = 1u << 3,
    STALE_DUAL_NORMS = 1u << 4,        // dual steepest-edge norms invalid
    FREE_PRIMAL = 1u << 5,
    FREE_SIFT = 1u << 6,
    STALE_PRESOLVED = 1u << 7,         // a live presolved copy is no longer kept in step
    FLUSHED_PRESOLVE = 1u << 8,        // pending items flushed: a copy kept in step stays,
                                       // any other presolve record goes
    FREE_PRESOLVE = 1u << 9,
    FREE_BARRIER = 1u << 10,
    FREE_MIP_CONTEXT = 1u << 11,       // the search context; the rest of MipData stays
    FREE_MIP_DATA = 1u << 12,          // the whole MipData record
    FREE_RETIRED = 1u << 13,           // whole problems wait on Problem::retired
    FREE_SIMPLEX_WORK = 1u << 14,      // the simplex work record
    STALE_WORK_COUNTS = 1u << 15,      // its column classification is made afresh
    STALE_WORK_NNZ = 1u << 16,         // entries removed in place: its nonzero count is
                                       // counted again over the classification it holds
    STALE_FIXED_LIST = 1u << 17,       // its fixed-column list is made afresh
};

// Frees, empties or marks stale the model's derived records that the change invalidates, and
// records the engine records it invalidates in lp->stale_records.
void lp_note_change(Environment *env, Problem *lp, ChangeCode code);
// The same for a stored code; a value outside the known codes does nothing.
void lp_note_change(Environment *env, Problem *lp, int code);
void lp_drop_all_derived(Environment *env, Problem *lp);
