// The simplex runs the drivers start, each after applying the effects of earlier model changes
// and dropping the records of the other methods that it makes wrong.
#include "barrier/barrier.h"
#include "model/model.h"
#include "simplex/adv_pivot.h"
#include "simplex/dual_simplex.h"
#include "simplex/primal_state.h"
#include "simplex/simplex_states.h"
#include "solve/problem_changes.h"
#include "solve/solve.h"

void lp_drop_barrier_and_sifting(Problem *lp) {
    bar_free_from_problem(lp);
    sift_free_record(lp);
}

int lp_run_dual_simplex(Environment *env, Problem *lp, int iteration_base, int phase1_base,
                        double start_time, int pricing_kind, double *markowitz,
                        int abort_at_start, int *resolve_allowed) {
    lp_apply_effects(env, lp);
    lp_drop_barrier_and_sifting(lp);
    return dual_simplex(env, lp, iteration_base, phase1_base, start_time, pricing_kind,
                        markowitz, abort_at_start, resolve_allowed);
}

int lp_run_primal_simplex(Environment *env, Problem *lp, int iterations0,
                          int phase1_iterations0, double start_time, int kind,
                          double *markowitz, int stop, int *restart_allowed,
                          int (*zero_objective)(Environment *env, Problem *lp)) {
    lp_apply_effects(env, lp);
    lp_drop_barrier_and_sifting(lp);
    return primal_simplex(env, lp, iterations0, phase1_iterations0, start_time, kind,
                          markowitz, stop, restart_allowed, zero_objective);
}

int lp_pivot_out(Environment *env, Problem *lp, const int *clist, int clen) {
    bool pivoted = false;
    const int status = pivotout_api(env, lp, clist, clen, &pivoted);
    if (pivoted) lp_drop_barrier_and_sifting(lp);
    return status;
}
