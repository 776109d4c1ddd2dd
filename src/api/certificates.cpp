// Certificate exports: pricing weights of given rows, the Farkas proof of infeasibility and
// the unbounded ray.
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/errors.h"
#include "solve/certificates.h"
#include "model/model.h"

// Three queries share one path: api_frame_query gets the address of lp and may replace it, the
// tab_ function works on the problem that results, and api_finish turns the status into the return
// value. The tab_ call is skipped when the frame fails, so the output arrays are not touched by it
// then.
extern "C" QVR_API int QVRgetweight(QVRENVptr env, QVRLPptr lp, int rcnt, const int *rmatbeg,
                                    const int *rmatind, const double *rmatval, double *weight,
                                    int dpriind) {
    int status = api_frame_query(env, &lp);
    if (!status)
        status = tab_get_weight(env, lp, rcnt, rmatbeg, rmatind, rmatval, weight, dpriind);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRdualfarkas(QVRENVptr env, QVRLPptr lp, double *y, double *proof) {
    int status = api_frame_query(env, &lp);
    if (!status) status = tab_dual_farkas(env, lp, y, proof);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRgetray(QVRENVptr env, QVRLPptr lp, double *z) {
    int status = api_frame_query(env, &lp);
    if (!status) status = tab_get_ray(env, lp, z);
    return api_finish(env, lp, status);
}
