// The reduced problem of presolve written as a SAV file.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "io/sav_file.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "presolve/presolve_mip.h"
#include "solve/mip_presolve.h"
#include "solve/qp_opt.h"
#include "solve/qp_presolve.h"

int sav_write_presolved(Environment *env, Problem *lp, const char *filename, double *offset) {
    *offset = 0.0;
    PresolveData *p = lp->presolve;
    if (p && lp_presolve_params_match(env, lp, PRESOLVE_FOR_SAV)) {
        // The live reduced problem, both problems in user units.
        if (!p->reduced) return Err::NotPresolved;
        lp_unscale(env, lp);
        lp_unscale(env, p->reduced);
        int status = sav_write_core_problem(env, p->reduced, filename);
        if (!status) *offset = p->reduced->data->obj_offset;
        return status;
    }
    if (p) pre_free(env, lp);
    lp_unscale(env, lp);
    int status = 0;
    // A QP is presolved for the simplex method QPMETHOD names (its test of convexity first), or
    // else by the QP presolve, which makes Q separable.
    PresolveMode mode = PRESOLVE_FOR_SAV;
    const bool qp = lp_has_qobj(lp) && !lp_has_qconstrs(lp);
    if (qp) {
        const int qpmethod = run_lp(env)->qpmethod;
        if (qpmethod == 1 || qpmethod == 3) mode = PRESOLVE_FOR_PRIMAL;
        else if (qpmethod == 2) mode = PRESOLVE_FOR_DUAL;
    }
    if (lp_is_mip(lp)) {
        status = solve_mip_presolve(env, lp, MIP_PRESOLVE_CHANGES);
    } else if (qp && mode == PRESOLVE_FOR_SAV) {
        status = qp_presolve(env, lp);
    } else {
        if (mode != PRESOLVE_FOR_SAV) status = qpx_convexity_check(env, lp);
        if (!status) status = pre_lp_presolve(env, lp, mode);
    }
    if (!status) {
        Problem *reduced = lp->presolve ? lp->presolve->reduced : nullptr;
        if (!reduced) status = Err::NotPresolved;
        if (!status) status = sav_write_core_problem(env, reduced, filename);
        if (!status) *offset = reduced->data->obj_offset;
    }
    if (lp->presolve) pre_free(env, lp);
    lp_rescale(env, lp);
    return status;
}
