// The simplex runs the drivers start, each after applying the effects of earlier model changes,
// dropping the records of the other methods that it makes wrong and with the restart file of
// the run; and the restart file loaded as a run's start.
#include "barrier/barrier.h"
#include "env/env.h"
#include "env/restart_hooks.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/model.h"
#include "model/start.h"
#include "simplex/adv_pivot.h"
#include "simplex/dual_simplex.h"
#include "simplex/primal_state.h"
#include "simplex/simplex_states.h"
#include "solve/problem_changes.h"
#include "solve/problem_life.h"
#include "solve/solve.h"

void solve_drop_barrier_and_sifting(Problem *lp) {
    bar_free_from_problem(lp);
    sift_free_record(lp);
    solve_free_retired(lp);   // the sifting work LP, with the records a run left on it
}

// The arguments of a run with the restart-file writer the export gave the run.
static SimplexRunArgs with_restart_file(const Environment *env, const SimplexRunArgs &args) {
    SimplexRunArgs a = args;
    a.restart = run_restart_files(env);
    return a;
}

int solve_run_dual_simplex(Environment *env, Problem *lp, const SimplexRunArgs &args) {
    solve_apply_effects(env, lp);
    solve_drop_barrier_and_sifting(lp);
    return dual_simplex(env, lp, with_restart_file(env, args));
}

int solve_run_primal_simplex(Environment *env, Problem *lp, const SimplexRunArgs &args,
                             PrimalZeroObjectiveFn zero_objective) {
    solve_apply_effects(env, lp);
    solve_drop_barrier_and_sifting(lp);
    return primal_simplex(env, lp, with_restart_file(env, args), zero_objective);
}

void solve_restart_as_start(Environment *env, Problem *lp, int mode, bool reduced,
                            RunOptions *run) {
    const LpSettings *ps = &run->lp;
    const RestartFileHooks *files = run_restart_files(env);
    if (!ps->xxxind || !files) return;
    const bool has_values =
        mode == RESTART_LOAD_DUAL ? lp_start_has_dual(lp) : lp_start_has_primal(lp);
    if (!reduced && ps->advind && (lp_start_has_basis(lp) || has_values)) return;
    if (files->load(files->context, env, lp, mode) == 0) run->lp.advind = 1;
}

int solve_pivot_out(Environment *env, Problem *lp, const int *clist, int clen) {
    bool pivoted = false;
    const int status = pivotout_api(env, lp, clist, clen, &pivoted);
    if (pivoted) solve_drop_barrier_and_sifting(lp);
    return status;
}
