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

int lp_run_dual_simplex(Environment *env, Problem *lp, const SimplexRunArgs &args) {
    lp_apply_effects(env, lp);
    lp_drop_barrier_and_sifting(lp);
    return dual_simplex(env, lp, args);
}

int lp_run_primal_simplex(Environment *env, Problem *lp, const SimplexRunArgs &args,
                          PrimalZeroObjectiveFn zero_objective) {
    lp_apply_effects(env, lp);
    lp_drop_barrier_and_sifting(lp);
    return primal_simplex(env, lp, args, zero_objective);
}

int lp_pivot_out(Environment *env, Problem *lp, const int *clist, int clen) {
    bool pivoted = false;
    const int status = pivotout_api(env, lp, clist, clen, &pivoted);
    if (pivoted) lp_drop_barrier_and_sifting(lp);
    return status;
}
