// The MIP optimiser's entry on the aggregate: the handle checks, the pending additions, the
// test for a MIP, and the restart of the run from scratch unless ADVIND asks to continue one,
// whose effects (node problem, solution status, presolve record, run context) are applied
// before the driver looks at what is left.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/run_options.h"
#include "mip/mip.h"
#include "model/model.h"
#include "solve/problem_changes.h"
#include "solve/solve.h"

namespace {

// A problem the search can work on: a MIP type with a column that is not continuous or with
// special ordered sets.
bool has_integer_part(const Problem *lp) {
    const LpData *d = lp->data;
    return lp_is_mip(lp) && (d->num_noncontinuous > 0 || (d->sos && d->sos->count > 0));
}

}  // namespace

int solve_mip_opt(Environment *env, Problem *lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = 0;
    if (!lp_resolve_handle(&lp)) status = QVRERR_NO_PROBLEM;
    if (!status) status = solve_problem_make_current(env, lp);
    if (!status && !has_integer_part(lp)) status = Err::NotMip;
    if (status) {
        err_report(env, &status);
        return status;
    }
    if (run_lp(env)->advind == 0) solve_note_change_now(env, lp, ChangeCode::MipSearchRestarts);
    return mip_optimize(env, lp, solve_node_lp_engines());
}
