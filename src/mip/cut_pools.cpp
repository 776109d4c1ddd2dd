// Freeing a problem's user-cut and lazy-constraint pools.
#include "env/env.h"
#include "env/errors.h"
#include "env/memory.h"
#include "model/model.h"

// Releases one problem's stored user cuts or lazy constraints: an invalid environment is reported
// and returned as 1002, while an invalid problem is passed over and still gives 0.
extern "C" QVR_API int QVRfreeusercuts(QVRENVptr env, QVRLPptr lp) {
    if (!env_is_valid(env)) {
        int status = 1002;
        err_report(env, &status);
        return status;
    }
    if (lp_is_valid(lp)) mem_free(&lp->data->user_cuts);
    return 0;
}

extern "C" QVR_API int QVRfreelazyconstraints(QVRENVptr env, QVRLPptr lp) {
    if (!env_is_valid(env)) {
        int status = 1002;
        err_report(env, &status);
        return status;
    }
    if (lp_is_valid(lp)) mem_free(&lp->data->lazy_constraints);
    return 0;
}
