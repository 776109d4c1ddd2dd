// The exports that run presolve on its own, hand out the reduced problem and discard it.
#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "presolve/presolve.h"

extern "C" QVR_API int QVRpresolve(QVRENVptr env, QVRLPptr lp, int method) {
    int status = lp_frame_change(env, lp);
    if (status) goto done;
    lp_unscale(env, lp);
    if (lp_is_mip(lp)) {
        // The MIP presolve loop runs with the branch-and-cut code.
        status = 1017;
    } else {
        status = pre_lp_presolve(env, lp, method);
    }
done:
    if (status) err_report(env, &status);
    return status;
}

extern "C" QVR_API int QVRgetredlp(QVRENVptr env, QVRLPptr lp, QVRLPptr *redlp) {
    int status = 0;
    if (!env_is_valid(env)) status = 1002;
    else if (!lp_is_valid(lp)) status = 1009;
    else if (!lp_is_single(lp)) status = 1023;
    else if (!redlp) status = 1004;
    else *redlp = lp->presolve ? lp->presolve->reduced : nullptr;
    if (status) err_report(env, &status);
    return status;
}

extern "C" QVR_API int QVRfreepresolve(QVRENVptr env, QVRLPptr lp) {
    int status = 0;
    if (!env_is_valid(env)) status = 1002;
    else if (!lp_is_valid(lp)) status = 1009;
    else if (!lp_is_single(lp)) status = 1023;
    else if (lp->presolve) {
        lp->presolve->keep_state = PRE_KEEP_PLAIN;
        pre_free(env, lp);
    }
    if (status) err_report(env, &status);
    return status;
}
