// Exports that step through a problem's simplex basis: phase 2 from the present basis and the
// feasibility checks of it.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "model/model.h"
#include "simplex/adv_pivot.h"

extern "C" QVR_API int QVRsetphase2(QVRENVptr env, QVRLPptr lp) {
    int status = lp_frame_query(env, &lp);
    if (!status) status = spx_set_phase2(env, lp);
    return err_finish(env, status);
}

extern "C" QVR_API int QVRcheckpfeas(QVRENVptr env, QVRLPptr lp, int *infeasout) {
    int status = lp_frame_query(env, &lp);
    if (!status) status = spx_check_pfeas(env, lp, infeasout);
    return err_finish(env, status);
}

extern "C" QVR_API int QVRcheckdfeas(QVRENVptr env, QVRLPptr lp, int *infeasout) {
    int status = lp_frame_query(env, &lp);
    if (!status) status = spx_check_dfeas(env, lp, infeasout);
    return err_finish(env, status);
}

extern "C" QVR_API int QVRchecksoln(QVRENVptr env, QVRLPptr lp, int *lpstatus) {
    int status = lp_frame_query(env, &lp);
    if (!status) status = spx_check_soln(env, lp, lpstatus);
    return err_finish(env, status);
}
