// Exports of the infeasibility finder: compute the irreducible infeasible subsystem of an
// infeasible LP, and copy the stored one out.
#include "analysis/iis_finder.h"
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "model/model.h"

extern "C" QVR_API int QVRfindiis(QVRENVptr env, QVRLPptr lp, int *iisnumrows,
                                  int *iisnumcols) {
    int status = (!iisnumrows || !iisnumcols) ? QVRERR_NULL_POINTER : 0;
    if (!status) status = api_frame_query(env, &lp);
    if (!status) status = iis_find(env, lp, iisnumrows, iisnumcols);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRgetiis(QVRCENVptr env, QVRCLPptr lp, int *iisstat, int *rowind,
                                 int *rowbdstat, int *iisnumrows, int *colind, int *colbdstat,
                                 int *iisnumcols) {
    return api_query(env, lp, [&](Environment *, Problem *lp) {
        if (lp_is_mip(lp)) return QVRERR_NOT_FOR_MIP;
        if (lp_is_qp(lp)) return QVRERR_NOT_FOR_QP;
        if (lp_is_qcp(lp)) return QVRERR_NOT_FOR_QCP;
        return iis_get(lp, iisstat, rowind, rowbdstat, iisnumrows, colind, colbdstat,
                       iisnumcols);
    });
}
