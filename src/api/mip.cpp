// MIP exports: slacks at the incumbent, and the early discard of the cut pools.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "mip/mip.h"
#include "model/model.h"

extern "C" QVR_API int QVRgetmipslack(QVRENVptr env, QVRLPptr lp, double *slack, int begin,
                                      int end) {
    int status = 0;
    if (!env_is_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else if (!lp_check_handle(&lp)) status = QVRERR_NO_PROBLEM;
    else status = mip_get_slack(env, lp, slack, begin, end);
    return err_finish(env, status);
}

extern "C" QVR_API int QVRfreeusercuts(QVRENVptr env, QVRLPptr lp) {
    if (!env_is_valid(env)) return err_finish(env, QVRERR_NO_ENVIRONMENT);
    mip_free_user_cuts(lp);
    return 0;
}

extern "C" QVR_API int QVRfreelazyconstraints(QVRENVptr env, QVRLPptr lp) {
    if (!env_is_valid(env)) return err_finish(env, QVRERR_NO_ENVIRONMENT);
    mip_free_lazy_constraints(env, lp);
    return 0;
}
