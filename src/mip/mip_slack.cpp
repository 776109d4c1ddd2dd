// Row slacks at the incumbent of a MIP search, in the user convention of the solution
// queries: rhs - a x, and a x - rhs for ranged rows; and the slacks of the quadratic
// constraints there.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "model/model.h"
#include "model/qconstraint.h"
#include "model/vectors.h"

// The incumbent's values, when the search stored them for the present columns.
static const double *incumbent_values(const Problem *lp) {
    if (!mip_incumbent_present(lp)) return nullptr;
    const IncumbentRecord *inc = lp->mip->context->incumbent;
    return inc->cols == lp->data->cols ? inc_x(inc) : nullptr;
}

int mip_get_slack(Environment *env, Problem *lp, double *slack, int begin, int end) {
    int status = 0;
    double *all = nullptr;
    if (!slack) status = QVRERR_NULL_POINTER;
    else status = lp_make_current(env, lp);
    if (!status && !err_check_begin_end(env, "QVRgetmipslack", begin, end, 0, lp->data->rows))
        status = QVRERR_INDEX_RANGE;
    const double *x = status ? nullptr : incumbent_values(lp);
    if (!status && !x) status = QVRERR_NO_SOLN;
    if (!status && !(all = alloc_array<double>(lp->data->rows))) status = QVRERR_NO_MEMORY;
    if (!status) {
        pre_slacks_from_x(lp, x, all, 0);
        for (int i = begin; i <= end; ++i) slack[i - begin] = all[i];
    }
    mem_free(&all);
    return status;
}

int mip_get_qconstr_slack(Environment *env, Problem *lp, double *slack, int begin, int end) {
    if (!mip_incumbent_present(lp)) return Err::NoIntSoln;
    if (!slack) return QVRERR_NULL_POINTER;
    int status = lp_make_current(env, lp);
    if (status) return status;
    const int count = lp->qconstrs ? lp->qconstrs->count : 0;
    if (!err_check_begin_end(env, "QVRgetmipqconstrslack", begin, end, 0, count))
        return QVRERR_INDEX_RANGE;
    const double *x = incumbent_values(lp);
    if (!x) return Err::NoIntSoln;
    for (int k = begin; k <= end; ++k)
        qc_slack(lp, lp->qconstrs->constraints[k], x, &slack[k - begin]);
    return 0;
}
