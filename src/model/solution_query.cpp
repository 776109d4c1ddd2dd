// The solution queries: status, objective, primal values, duals, slacks, reduced costs and
// row activities of the stored solution, in the caller's terms.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_values.h"

namespace {

// Checks of the ranged queries: output pointer, current, range, solution, duals.
int ranged_frame(Environment *env, Problem *lp, const void *out, const char *name, int begin,
                 int end, bool over_rows, bool duals) {
    // The output pointer is tested before the problem is touched, so a NULL array is reported even
    // for a problem that would fail the later checks.
    if (!out) return QVRERR_NULL_POINTER;
    int status = lp_make_current(env, lp);
    if (status) return status;
    const LpData *d = lp->data;
    // The range is checked against the counts read after lp_make_current, so it refers to the
    // problem as it stands then. Passing columns as rows, or the reverse, would test against the
    // wrong count.
    if (!err_check_begin_end(env, name, begin, end, 0, over_rows ? d->rows : d->cols))
        return QVRERR_INDEX_RANGE;
    if (!lp_has_solution(lp)) return QVRERR_NO_SOLN;
    if (duals && !lp_soln_has_duals(lp)) return Err::NoDualSoln;
    return 0;
}

}  // namespace

int lp_solution(Environment *env, Problem *lp, int *lpstat, double *objval, double *x, double *pi,
                double *slack, double *dj) {
    int status = lp_make_current(env, lp);
    if (!status && !lp_has_solution(lp)) status = QVRERR_NO_SOLN;
    // Duals are demanded only when pi or dj is wanted, so a solution with primal values alone
    // still answers a call for x and slack.
    if (!status && (pi || dj) && !lp_soln_has_duals(lp)) status = Err::NoDualSoln;
    if (!status) {
        const LpData *d = lp->data;
        status = lp_get_solution_values(lp, lpstat, objval, x, pi, slack, dj, 0, d->rows, 0,
                                        d->cols);
    }
    return status;
}

// Having no solution is not an error here: the call returns 0 with method -1 and the other results
// 0. The outputs are written on failure too, with these same defaults, and a NULL output is
// skipped.
int lp_soln_info(Environment *env, Problem *lp, int *method, int *solntype, int *pfeasind,
                 int *dfeasind) {
    int m = -1, type = 0, pfeas = 0, dfeas = 0;
    int status = lp_make_current(env, lp);
    if (!status && lp_is_mip(lp)) status = QVRERR_NOT_FOR_MIP;
    if (!status && lp_has_solution(lp)) {
        const SolutionState *s = lp->solution;
        m = s->method;
        pfeas = s->primal_feasible;
        dfeas = s->dual_feasible;
        // Type 3 means a solution without duals. With duals, the type is 1 when the problem's
        // start holds a basis and 2 when it does not.
        if (!lp_soln_has_duals(lp))
            type = 3;
        else
            type = lp_start_has_basis(lp) ? 1 : 2;
    }
    if (method) *method = m;
    if (solntype) *solntype = type;
    if (pfeasind) *pfeasind = pfeas;
    if (dfeasind) *dfeasind = dfeas;
    return status;
}

// The objective needs no index range, so both ranges handed to the extractor are empty.
int lp_get_obj_val(Environment *env, Problem *lp, double *objval) {
    int status = lp_make_current(env, lp);
    if (!status && !lp_has_solution(lp)) status = QVRERR_NO_SOLN;
    if (!status)
        status = lp_get_solution_values(lp, nullptr, objval, nullptr, nullptr, nullptr, nullptr,
                                        0, 0, 0, 0);
    return status;
}

// The caller's end is inclusive and the extractor's exclusive, hence end + 1. For begin 2 and end
// 4, columns 2, 3 and 4 go to x[0], x[1] and x[2].
int lp_get_x(Environment *env, Problem *lp, double *x, int begin, int end) {
    int status = ranged_frame(env, lp, x, "QVRgetx", begin, end, false, false);
    if (!status)
        status = lp_get_solution_values(lp, nullptr, nullptr, x, nullptr, nullptr, nullptr, 0, 0,
                                        begin, end + 1);
    return status;
}

// Ranges over rows and needs duals: a solution without them gives Err::NoDualSoln before the
// extractor runs.
int lp_get_pi(Environment *env, Problem *lp, double *pi, int begin, int end) {
    int status = ranged_frame(env, lp, pi, "QVRgetpi", begin, end, true, true);
    if (!status)
        status = lp_get_solution_values(lp, nullptr, nullptr, nullptr, pi, nullptr, nullptr,
                                        begin, end + 1, 0, 0);
    return status;
}

// Slacks range over rows like duals but belong to the primal side, so the dual check is off.
int lp_get_slack(Environment *env, Problem *lp, double *slack, int begin, int end) {
    int status = ranged_frame(env, lp, slack, "QVRgetslack", begin, end, true, false);
    if (!status)
        status = lp_get_solution_values(lp, nullptr, nullptr, nullptr, nullptr, slack, nullptr,
                                        begin, end + 1, 0, 0);
    return status;
}

// Reduced costs range over columns and need duals, the opposite pairing to lp_get_slack.
int lp_get_dj(Environment *env, Problem *lp, double *dj, int begin, int end) {
    int status = ranged_frame(env, lp, dj, "QVRgetdj", begin, end, false, true);
    if (!status)
        status = lp_get_solution_values(lp, nullptr, nullptr, nullptr, nullptr, nullptr, dj, 0, 0,
                                        begin, end + 1);
    return status;
}

int lp_get_method(const Problem *lp, int *method) {
    // Reads the stored state directly, without making the problem current first.
    if (!lp_has_soln_state(lp)) return QVRERR_NO_SOLN;
    *method = lp->solution->method;
    return 0;
}
