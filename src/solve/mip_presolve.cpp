// The MIP presolve of the presolve and presolved-write exports.
#include "solve/mip_presolve.h"

#include "mip/mip.h"
#include "mip/mip_qp_convexity.h"
#include "mip/semicont.h"
#include "model/model.h"
#include "model/problem.h"
#include "presolve/presolve.h"
#include "presolve/presolve_mip.h"

namespace {

bool has_semicontinuous(const Problem *lp) {
    const LpData *d = lp->data;
    for (int j = 0; d->ctype && j < d->cols; ++j)
        if (d->ctype[j] == 'S' || d->ctype[j] == 'N') return true;
    return false;
}

}  // namespace

int solve_mip_presolve(Environment *env, Problem *lp, int mode) {
    lp_unscale(env, lp);
    // The reformulation keeps its record with the problem's MIP records.
    int status = 0;
    if (!lp->mip && has_semicontinuous(lp)) status = mip_data_create(env, lp);
    if (!status) status = sc_reformulate(env, lp);
    if (status) return status;
    status = pre_main_loop(env, lp, mode, mip_qp_presolve_record);
    sc_undo(env, lp);
    return status;
}
