// The row activities Ax of the current solution, or of the incumbent of a MIP search, from
// the slacks and the right-hand sides.
#include "env/error_codes.h"
#include "env/errors.h"
#include "mip/mip.h"
#include "model/model.h"
#include "model/operations.h"
#include "solve/solve.h"
#include "solve/problem_changes.h"

int solve_get_ax(Environment *env, Problem *lp, double *x, int begin, int end) {
    int status = 0;
    if (!x) status = QVRERR_NULL_POINTER;
    else status = solve_problem_make_current(env, lp);
    if (!status && !err_check_begin_end(env, "QVRgetax", begin, end, 0, lp->data->rows))
        status = QVRERR_INDEX_RANGE;
    bool mip = !status && lp_is_mip(lp);
    if (!status && !lp_has_solution(lp) && !(mip && mip_incumbent_present(lp)))
        status = QVRERR_NO_SOLN;
    if (status) return status;
    // The slacks come through the slack queries, whose failures the export reports.
    status = mip ? mip_get_slack(env, lp, x, begin, end) : lp_get_slack(env, lp, x, begin, end);
    if (status) return status;
    const LpData *d = lp->data;
    const double *rs = lp_is_scaled(lp, nullptr) ? d->row_scale : nullptr;
    for (int i = begin; i <= end; ++i) {
        double rhs = rs ? d->rhs[i] * rs[i] : d->rhs[i];
        x[i - begin] = d->sense[i] == 'R' ? rhs + x[i - begin] : rhs - x[i - begin];
    }
    return 0;
}
