// Exports of the infeasibility finder: compute the irreducible infeasible subsystem of an
// infeasible LP, copy the stored one out, list it or write it in LP-file syntax.
#include "analysis/iis_finder.h"
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "io/iis_write.h"
#include "model/model.h"
#include "model/problem.h"

namespace {

int refuse_other_types(const Problem *lp) {
    if (lp_is_mip(lp)) return QVRERR_NOT_FOR_MIP;
    if (lp_is_qp(lp)) return QVRERR_NOT_FOR_QP;
    if (lp_is_qcp(lp)) return QVRERR_NOT_FOR_QCP;
    return 0;
}

}  // namespace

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
        if (int status = refuse_other_types(lp)) return status;
        return iis_get(lp, iisstat, rowind, rowbdstat, iisnumrows, colind, colbdstat,
                       iisnumcols);
    });
}

// Mode 1 lists the stored subsystem, mode 2 writes it in LP-file syntax.
extern "C" QVR_API int QVRdisplayiis(QVRENVptr env, QVRLPptr lp, QVRCHANNELptr channel,
                                     int display) {
    return api_query(env, lp, [&](Environment *env, Problem *lp) -> int {
        if (int status = refuse_other_types(lp)) return status;
        if (!lp->iis) return Err::NoIis;
        if (display == 1) return iis_display_list(env, lp, channel);
        if (display == 2) return lpf_write_iis(env, lp, channel);
        return QVRERR_BAD_ARGUMENT;
    });
}

// The subsystem is computed unless one is stored for the current IISIND, then written.
extern "C" QVR_API int QVRiiswrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    return api_query(env, lp, [&](Environment *env, Problem *lp) {
        int rows = 0, cols = 0;
        int status = iis_find(env, lp, &rows, &cols);
        return status ? status : lpf_write_iis_file(env, lp, filename);
    });
}
