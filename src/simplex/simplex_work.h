// The simplex work record of a problem (Problem::work): the column classification, the
// fixed-column list, limits and run state of the simplex drivers. The simplex makes and frees
// it; the model holds only the pointer. Model changes reach it as named effects
// (EngineRecordEffect) that the solve layer applies through spx_apply_effects, and a bound
// change made in place follows each column through spx_column_bound_hooks.
#pragma once
#include "linalg/sparse_vector.h"
#include "model/problem.h"

struct ColumnBoundHooks;

// Classification counts, tolerance copies and work arrays of the simplex codes.
struct SimplexWork {
    int dim;                 // internal columns including slacks when made (slack_end)
    int *col_flags;          // per internal column: 2 fixed, 32 fixed for singularity, ...
    int counts_valid;        // active_nnz, free_count, fixed_count and flags 2 are current
    int active_nnz;          // nonzeros of the columns not fixed, plus one per slack
    int free_count;          // columns with both bounds infinite
    double *row_work;        // per row
    int fixed_list_valid;    // the fixed-column list is current
    int fixed_list_capacity; // entries of the list arrays
    int fixed_count;         // columns flagged 2
    int *fixed_cols;         // indices of the fixed columns
    double *fixed_lb;        // their saved lower bounds
    double *fixed_ub;        // their saved upper bounds
    double *fixed_row_work;  // per row: the right-hand side saved before the columns were fixed
    IndexedVector row_vector;// dimension rows
    int last_enter;          // -1 at every reuse: last entering index
    int last_leave;          // -1 at every reuse: last leaving index
    int last_leave_slot;     // -1 at every reuse
    int *row_counts;         // dim entries of scratch counts (the steepest-edge start counts
                             // the basic columns touching each row); contents undefined
    int refactor_count;      // refactorisations done; 0 at every reuse
    double markowitz;        // Markowitz threshold in use
    double feas_tol_used;    // feasibility tolerance the state was computed with
    double opt_tol_used;     // optimality tolerance the state was computed with
    double pivot_tol;        // absolute pivot tolerance; 1e-8 at every reuse
    int sing_limit;          // singularity repairs allowed in a run
    int sing_repairs;        // repairs done
    int sing_fix_threshold;  // repairs fix columns only below this count
    // Limits and run state of the simplex drivers, set at every run's parameter load.
    int itlim;               // iteration limit of the run
    double tilim;            // time limit of the run, seconds
    double objlim;           // objective limit, compared with objective x sense
    int size_class;          // 5..35 by structural plus range columns: pricing retry limit
    double singtol;          // singularity tolerance of the run's factorisations
    int batch_phase;         // phase of the last batch pass; -1 at every run's entry
    int batch_stopped;       // 1: the last batch stretch stopped on a limit or the callback
    double obj_const;        // the run's constant objective term plus cost shifts
    int flip_boxed;          // 1: flip dual-infeasible boxed columns at next preparation
    // Iteration-kernel bookkeeping: error estimates since the last refactorisation (grown by
    // every basis change) and the counters of the dual iteration's tolerance raises.
    double primal_error;     // accumulated |alpha_rq * theta_p| * 1e-13
    double dual_error;       // accumulated |theta_d * alpha_rq| * 1e-13
    int shift_removal_iter;  // iteration of the last removal of dual cost shifts
    int raise_count;         // tolerance raises in phase 2 and for reappearing candidates
    int phase1_raise_count;  // phase-1 raises in the infeasibility re-check
    int primal_loss_iter;    // iteration at which a primal pivot retry last went back to
                             // phase 1; -1 at every primal run's parameter load
    int phase2_rechecks;     // QP simplex: failed phase-2 feasibility re-checks since the last
                             // removal of its perturbation
};

// Makes lp->work a record for dim internal columns (reused when its dimension matches, with its
// per-run state reset); applies the work effects still waiting first. 0 or QVRERR_NO_MEMORY.
int spx_work_alloc(Problem *lp, int dim, double markowitz);
void spx_work_free(Problem *lp);
// The column classification (counts and flags) or the fixed-column list must be made afresh.
void spx_work_counts_stale(Problem *lp);
void spx_work_fixed_list_stale(Problem *lp);
// Applies the effects of model changes on the work record (FREE_SIMPLEX_WORK,
// STALE_WORK_COUNTS, STALE_WORK_NNZ, STALE_FIXED_LIST) and clears those bits; a run applies
// them before it reads the record.
void spx_apply_work_effects(Problem *lp);

// The hooks through which a bound change made in place keeps the classification counts in
// step, column by column.
const ColumnBoundHooks *spx_column_bound_hooks();
