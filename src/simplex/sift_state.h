// The sifting record of a problem and its work LP. Sifting solves an LP with far more columns
// than rows through small work LPs: every row, one artificial column per row and a subset of
// the structural columns. A column outside the work LP is held at a bound; its contribution
// sits in the work LP's right-hand sides and in an objective constant. The work LP is an
// ordinary problem in the same environment, changed only through the model operations.
#pragma once

struct Environment;
struct Problem;
struct RunOptions;
struct SiftState;

// How the run stands after its last work-LP solve.
enum SiftRunState : int {
    SIFT_OPTIMAL = 0,      // solved (in phase 1 also: stopped at its objective limit)
    SIFT_INFEASIBLE = 1,   // infeasible or only dual feasible
    SIFT_UNBOUNDED = 2,    // unbounded or only primal feasible
    SIFT_STOPPED = 3,      // initial, a failed or interrupted solve, the iteration limit
    SIFT_DIRECT = 4,       // finished without sifting: no crash basis, or solved directly
};

// Where a column of the sifted problem is.
enum SiftColumnState : int {
    SIFT_AT_LOWER = 0,     // outside, held at its lower bound
    SIFT_IN_WORK = 1,      // in the work LP
    SIFT_AT_UPPER = 2,     // outside, held at its upper bound
    SIFT_FREE = 3,         // outside and free, held at 0
};

// Perturbation of the work columns' bounds against iterations that make no progress.
struct SiftPerturbation {
    SiftState *owner;      // the record this control belongs to
    int stall_limit;       // stalls before a perturbation starts; 2, doubled at each start
    double magnitude;      // size of the shifts, also the least objective change that counts
    int stall_count;       // notes without progress
    int note_phase;        // phase of the last note; -1 none
    double note_objective; // objective of the last note; 1e75 after a reset
};

typedef int (*SiftPricingHook)(Environment *env, SiftState *sift, void *reserved, void *data);

// The data of the default pricing, sized for rows + columns of the sifted problem.
struct SiftPricingData {
    int capacity;          // entries of each array below
    double *work_x;        // values of the work columns, by work position
    double *dj;            // reduced costs of all columns of the sifted problem
    double *score;         // selection score per column
    double *weight;        // per column: how far it is from entering; never below 1e-10
    int *candidates;       // columns to add from the front, to remove from the back
    int last_phase;        // phase of the previous pricing; 0 after set-up or a method change
};

struct SiftState {
    Environment *env;      // environment of the run
    RunOptions *run;       // the loop's own options, installed while it runs; NULL outside it
    Problem *sifted;       // the problem whose columns are sifted (the reduced one after presolve)
    Problem *work;         // the work LP; NULL until built; owned
    int saved_scaind;      // caller's SCAIND at the start of the run (-1 unscaled)
    int first_removable;   // work positions below it are never removed by pricing
    int work_cols;         // columns of the work LP
    int map_capacity;      // entries of each of the three maps
    int *full_to_work;     // [map_capacity] per sifted column: its work position, -1 outside
    int *col_state;        // [map_capacity] per sifted column: a SiftColumnState
    int *work_to_full;     // [map_capacity] per work position: the sifted column, or -(r+1)
                           // for the artificial of row r; one allocation with the two above
    SiftPerturbation perturb;
    double *pert_lb;       // perturbed bounds per sifted column, pert_ub = pert_lb + columns;
    double *pert_ub;       // one allocation; NULL while no perturbation is active
    SiftPricingHook hook;  // pricing: once in phase 0, then once per sifting iteration
    void *hook_data;       // the default hook's SiftPricingData; owned when the hook is default
    double obj_constant;   // objective offset plus the cost of every column held at a bound
    int crossover;         // caller's BARCROSSALG when the record was reset
    int method;            // LpMethod of the work-LP solves; -1 none
    int phase;             // 0 set-up, 1 infeasibility, 2 optimality
    int phase1_iterations; // sifting iterations in phase 1
    int iterations;        // sifting iterations
    double start_time;     // timer_elapsed at the start of the run
    int changed;           // a pricing changed the work LP or its method
    int added, removed;    // columns added and removed by the current pricing
    int start_kind;        // what the sifted problem offers: 0 none, 1 values, 2 basis
    int run_state;         // SiftRunState
    int resumable;         // the last run stopped part way in phase 1 or 2, unperturbed, with
                           // a basis in its work LP: the next run carries that work LP on
};

// ---- Record and work LP ------------------------------------------------------------------

// A new record for lp with the default pricing; NULL with *status QVRERR_NO_MEMORY when memory runs
// out.
SiftState *sift_create(Environment *env, Problem *lp, int start_kind, int *status);
void sift_reset(SiftState *sift);
// Frees the record, its pricing data, perturbed bounds and maps; NULL is ignored. The sifted
// problem lets go of the work LP (lp_release_problem), so the sifted problem must still be
// alive; a driver holding a record whose sifted problem may be gone frees the work LP first.
void sift_destroy(SiftState **sift);
// Grows the three maps to rows + cols entries, keeping the present ones; 0 or QVRERR_NO_MEMORY.
int sift_grow_maps(SiftState *sift, int rows, int cols);
int sift_build_work_lp(SiftState *sift);
// list: sifted columns, or -(r+1) for the artificial of row r.
int sift_add_columns(SiftState *sift, const int *list, int cnt);
// list: sifted columns in the work LP, at or beyond the first removable position.
int sift_remove_columns(SiftState *sift, const int *list, int cnt);
int sift_shift_rhs(SiftState *sift, double sign, int cnt, const int *list);
int sift_reset_work_rhs(SiftState *sift);
int sift_reset_work_bounds(SiftState *sift);
int sift_reset_work_objective(SiftState *sift);
// Bounds with which the listed entries enter the work LP (perturbed while a perturbation is).
void sift_column_bounds(SiftPerturbation *control, int cnt, const int *list, double *lower,
                        double *upper);
// NULL installs the default hook with fresh data; 0 or QVRERR_NO_MEMORY (the record keeps its
// hook).
int sift_set_pricing_hook(SiftState *sift, SiftPricingHook hook, void *data);
int sift_default_pricing_hook(Environment *env, SiftState *sift, void *reserved, void *data);
// QVRERR_NO_ENVIRONMENT for an invalid environment, QVRERR_NULL_POINTER for a NULL record, else 0.
int sift_check_handle(Environment *env, const SiftState *sift);

// The operations behind the exported sifting functions, on a checked handle; none reports.
int sift_get_objval(SiftState *sift, double *objval);
int sift_get_dj(SiftState *sift, double *dj, int begin, int end);
int sift_get_x(SiftState *sift, double *x, int begin, int end);
int sift_get_pi(SiftState *sift, double *pi, int begin, int end);
int sift_get_slack(SiftState *sift, double *slack, int begin, int end);
// Refuses (QVRERR_INDEX_RANGE, nothing changed) an entry that is not a sifted column in the right
// place: outside the work LP for an addition, inside it at a removable position for a removal.
int sift_del_cols(SiftState *sift, const int *list, int cnt);
int sift_add_cols(SiftState *sift, const int *list, int cnt);
// -1 (stop) or an LpMethod; anything else QVRERR_BAD_ARGUMENT, nothing changed.
int sift_set_method(SiftState *sift, int method);
int sift_num_rows(const SiftState *sift);
int sift_num_cols(const SiftState *sift);

// ---- Default pricing ---------------------------------------------------------------------

int sift_pricing_data_create(SiftPricingData **out);
int sift_pricing_data_reserve(SiftPricingData *data, int n);
void sift_pricing_data_free(SiftPricingData **data);
int sift_default_pricing(SiftPricingData *data, Environment *env, SiftState *sift,
                         void *reserved);
// Rearranges list[0..n) so that the k entries of smallest keys[entry] come first; in place.
void sift_select_smallest(int *list, const double *keys, int n, int k);

// ---- Perturbation ------------------------------------------------------------------------

void sift_perturb_init(SiftPerturbation *control, SiftState *sift);
void sift_progress_note(SiftPerturbation *control, double objective, int reset);
int sift_perturb_active(const SiftPerturbation *control);
void sift_perturb_free(SiftPerturbation *control);
int sift_perturb_start(SiftState *sift);
