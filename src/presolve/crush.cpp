// Mapping primal and dual vectors of a problem onto its presolved copy through the column and
// row maps of the presolve record: a kept column or row passes its value to its reduced
// index; removed ones pass nothing.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "model/model.h"
#include "presolve/presolve.h"

namespace {

int crush_frame(Problem *lp, const void *in, const void *out) {
    if (!lp_is_single(lp)) return QVRERR_NOT_ONE_PROBLEM;
    if (!lp->presolve || !lp->presolve->reduced) return Err::NotPresolved;
    if (!in || !out) return QVRERR_NULL_POINTER;
    return 0;
}

// out[map[k]] = in[k] for the count entries the map keeps; a NULL map keeps none.
void scatter(const int *map, int count, const double *in, double *out) {
    if (!map) return;
    for (int k = 0; k < count; ++k)
        if (map[k] >= 0) out[map[k]] = in[k];
}

}  // namespace

int pre_crush_x(Problem *lp, const double *x, double *prex) {
    int status = crush_frame(lp, x, prex);
    if (!status) {
        const PresolveData *p = lp->presolve;
        scatter(p->col_state, p->ncols_lp, x, prex);
    }
    return status;
}

int pre_crush_pi(Problem *lp, const double *pi, double *prepi) {
    int status = crush_frame(lp, pi, prepi);
    if (!status && lp_is_mip(lp)) status = QVRERR_NOT_FOR_MIP;
    if (!status) {
        const PresolveData *p = lp->presolve;
        scatter(p->row_map, p->nrows, pi, prepi);
    }
    return status;
}
