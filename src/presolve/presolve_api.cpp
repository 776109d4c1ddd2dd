// Presolve on its own, the reduced problem handed out, and the presolved copy discarded.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "model/model.h"
#include "presolve/presolve.h"

int pre_presolve(Environment *env, Problem *lp, int method) {
    int status = 0;
    lp_unscale(env, lp);
    if (lp_is_mip(lp)) {
        // The MIP presolve loop runs with the branch-and-cut code.
        status = QVRERR_NOT_FOR_MIP;
    } else {
        status = pre_lp_presolve(env, lp, static_cast<PresolveMode>(method));
    }
    return status;
}

int pre_get_red_lp(Problem *lp, Problem **redlp) {
    int status = 0;
    if (!lp_is_single(lp)) status = QVRERR_NOT_ONE_PROBLEM;
    else if (!redlp) status = QVRERR_NULL_POINTER;
    else *redlp = lp->presolve ? lp->presolve->reduced : nullptr;
    return status;
}

int pre_free_presolve(Environment *env, Problem *lp) {
    int status = 0;
    if (!lp_is_single(lp)) status = QVRERR_NOT_ONE_PROBLEM;
    else if (lp->presolve) {
        lp->presolve->keep_state = PRE_KEEP_PLAIN;
        pre_free(env, lp);
    }
    return status;
}
