// The finish of a simplex solve of a presolved problem: the reduced problem's optimal basis
// is uncrushed onto the original, and the simplex builds the original's solution from it.
#include "env/env.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "simplex/run_setup.h"
#include "solve/solve.h"

int solve_finish(Environment *env, Problem *lp, FinishKind kind) {
    const LpSettings *ps = run_lp(env);
    if (ps->finalfactor) return 1;
    const Problem *red = lp->presolve ? lp->presolve->reduced : nullptr;
    if (!red || red->status != SOLSTAT_OPTIMAL || !red->solution) return -1;
    lp_unscale(env, lp);
    int status = post_uncrush(env, lp, POST_BASIS);
    if (status) return status;
    // A solution built from the uncrushed start makes the barrier and sifting records wrong.
    if (lp_start_has_basis(lp) && lp_start_has_primal(lp) && lp_start_has_dual(lp))
        solve_drop_barrier_and_sifting(lp);
    return spx_finish_uncrushed(env, lp, red, kind);
}
