// Degeneracy handling shared by the simplex methods: random cost or bound perturbation, small
// deterministic shifts, the progress monitor that detects stalling, and the adaptive
// tolerances a problem keeps across runs.
#pragma once

struct Environment;
struct Problem;
struct SimplexView;

// A cost (dual simplex) or bound (primal simplex) perturbation of one run.
struct Perturbation {
    int active;                    // 1 while a perturbation is in force
    int times;                     // perturbations started in this run
    int shifting;                  // shifts are allowed when nonzero
    int shift_count;               // shifts made since the last removal
    int shift_limit;               // shifts are allowed while shift_count < shift_limit
    double magnitude;              // perturbation size; EPPER at initialisation
    double saved_shift_objective;  // the run's constant objective term; the shift
                                   // objective returns to it on removal
};

// Watches the phase objective of a running method to detect stalling.
struct ProgressMonitor {
    double mark;          // phase objective at the last progress point (1e-10 margin)
    int rate_iteration;   // iteration at which the average rate was last measured
    int mark_iteration;   // iteration of the last progress point
    int mark_phase;       // phase at the last progress point
    int stall_limit;      // iterations without progress that count as a stall
    int check_interval;   // interval of the periodic progress measurement
    double rate;          // average change of the phase objective per iteration
};

void spx_perturb_init(Perturbation *p, Environment *env, Problem *lp);
void spx_perturb_set_shifting(Perturbation *p, int on);
// Counts a (re)perturbation and gives its magnitude: a repeat takes a tenth, at most 1e-6;
// none exceeds 1e20.
double spx_perturb_next_magnitude(Perturbation *p);
void spx_perturb_dual_costs(Perturbation *p, Environment *env, Problem *lp);
void spx_unperturb_dual(Perturbation *p, Environment *env, Problem *lp);
void spx_unperturb_state(Environment *env, Problem *lp);
// Shifts the working cost of column j so that its reduced cost becomes feasible; 1 when
// shifted, 0 when refused (a shift above 1000).
int spx_shift_dual_cost(Perturbation *p, const SimplexView *view, int j);
// Shifts the working cost of column j so that its reduced cost becomes exactly zero, with
// the same bookkeeping; 0 when refused (a shift above 1000).
int spx_shift_dual_cost_to_zero(Perturbation *p, const SimplexView *view, int j);
void spx_add_dual_cost_shift(Perturbation *p, Problem *lp, int j, double amount);
void spx_shift_dual_infeasible(Perturbation *p, Problem *lp);
void spx_perturb_leaving_cost(Perturbation *p, Environment *env, const SimplexView *view,
                              int j);

// Primal side: random widening of the working bounds of the basic variables, its removal, and
// the bound shifts of the ratio tests and the stall test.
void spx_perturb_primal_bounds(Perturbation *p, Environment *env, Problem *lp);
// Widens the bounds of column j as it enters the basis at row position r.
void spx_perturb_entering_bounds(Perturbation *p, Environment *env, Problem *lp, int j, int r);
void spx_unperturb_primal(Perturbation *p, Environment *env, Problem *lp);
// Moves the violated bound of basic row position i so that x_B[i] is feasible; 1 when
// shifted, 0 when refused (a shift above 1000).
int spx_shift_primal_bound(Perturbation *p, const SimplexView *view, int i);
void spx_shift_primal_infeasible(Perturbation *p, Problem *lp);
// Superbasic columns beyond a working bound move that bound to their value and become
// nonbasic at it; a negative superbasic slack moves its row's working right-hand side. Each
// counts as a shift.
void spx_shift_superbasics_to_bounds(Perturbation *p, Problem *lp);

void spx_progress_init(ProgressMonitor *m, Environment *env, Problem *lp);
void spx_progress_mark(ProgressMonitor *m, Problem *lp);
// Every iteration of a main loop: 0, or the status of the refactorisation it asked for.
int spx_progress_check(ProgressMonitor *m, Environment *env, Problem *lp);

// Adaptive tolerances (kHiddenAdaptiveOptTol and kHiddenAdaptiveFeasTol) kept on the problem across
// runs.
void spx_save_limits(int *first, Environment *env, Problem *lp);
void spx_note_first_iteration(int *first, int iteration);
void spx_restore_limits(int first, Environment *env, Problem *lp);
