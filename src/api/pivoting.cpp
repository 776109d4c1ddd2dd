// Exports that step through a problem's simplex basis: phase 2 from the present basis, the
// feasibility checks of it, single ratio tests and single pivots, pivot-in and pivot-out, and
// strong branching.
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "model/model.h"
#include "simplex/adv_pivot.h"
#include "solve/solve.h"
#include "solve/strong_branch.h"

// Runs one simplex operation per call behind a shared pattern: a frame vets the environment and
// the handle, the solver routine runs only when that gave 0, and api_finish produces the return
// value. The handle goes in by address, so the problem that reaches the solver and api_finish can
// be another one than the caller passed. Index lists and output arrays are handed on as they came.
// Most exports use api_frame_query; the single leaving test, pivot-in and pivot-out make a lighter
// handle check and leave the rest to the routine they call.
extern "C" QVR_API int QVRsetphase2(QVRENVptr env, QVRLPptr lp) {
    int status = api_frame_query(env, &lp);
    if (!status) status = spx_set_phase2(env, lp);
    return api_finish(env, lp, status);
}

// The verdict travels through infeasout and the return value is the error status. When the frame
// fails, infeasout is not written, so the caller's old value stays in it.
extern "C" QVR_API int QVRcheckpfeas(QVRENVptr env, QVRLPptr lp, int *infeasout) {
    int status = api_frame_query(env, &lp);
    if (!status) status = spx_check_pfeas(env, lp, infeasout);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRcheckdfeas(QVRENVptr env, QVRLPptr lp, int *infeasout) {
    int status = api_frame_query(env, &lp);
    if (!status) status = spx_check_dfeas(env, lp, infeasout);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRchecksoln(QVRENVptr env, QVRLPptr lp, int *lpstatus) {
    int status = api_frame_query(env, &lp);
    if (!status) status = spx_check_soln(env, lp, lpstatus);
    return api_finish(env, lp, status);
}

// The last two outputs are upstatus, then downstatus, the reverse of the order in QVRdratio. Both
// are int pointers, so swapping them in a call still compiles.
extern "C" QVR_API int QVRpratio(QVRENVptr env, QVRLPptr lp, int *indices, int cnt,
                                 double *downratio, double *upratio, int *downleave,
                                 int *upleave, int *downleavestatus, int *upleavestatus,
                                 int *upstatus, int *downstatus) {
    int status = api_frame_query(env, &lp);
    if (!status)
        status = spx_pratio(env, lp, indices, cnt, downratio, upratio, downleave, upleave,
                            downleavestatus, upleavestatus, upstatus, downstatus);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRdratio(QVRENVptr env, QVRLPptr lp, int *indices, int cnt,
                                 double *downratio, double *upratio, int *downenter,
                                 int *upenter, int *downstatus, int *upstatus) {
    int status = api_frame_query(env, &lp);
    if (!status)
        status = spx_dratio(env, lp, indices, cnt, downratio, upratio, downenter, upenter,
                            downstatus, upstatus);
    return api_finish(env, lp, status);
}

// The count is checked before the problem is made current.
extern "C" QVR_API int QVRmdleave(QVRENVptr env, QVRLPptr lp, const int *indices, int cnt,
                                  double *downratio, double *upratio) {
    // A bad environment skips both later steps, so api_check_handle sees only an environment that
    // passed. It takes the address of lp because it may replace it.
    int status = env_is_valid(env) ? 0 : QVRERR_NO_ENVIRONMENT;
    if (!status && !api_check_handle(env, &lp)) status = QVRERR_NO_PROBLEM;
    if (!status) status = spx_mdleave(env, lp, indices, cnt, downratio, upratio);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRpivot(QVRENVptr env, QVRLPptr lp, int enter, int leave,
                                int leavestat) {
    int status = api_frame_query(env, &lp);
    if (!status) status = spx_pivot(env, lp, enter, leave, leavestat);
    return api_finish(env, lp, status);
}

namespace {

// The frame of pivot-in and pivot-out before their own checks: environment and handle.
int inout_handles(Environment *env, Problem **lp) {
    // Neither failure is reported here: the code goes back to the export, which must pass it to
    // api_finish.
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return api_check_handle(env, lp) ? 0 : QVRERR_NO_PROBLEM;
}

}  // namespace

extern "C" QVR_API int QVRpivotin(QVRENVptr env, QVRLPptr lp, const int *rlist, int rlen) {
    int status = inout_handles(env, &lp);
    if (!status) status = pivotin_api(env, lp, rlist, rlen);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRpivotout(QVRENVptr env, QVRLPptr lp, const int *clist, int clen) {
    int status = inout_handles(env, &lp);
    if (!status) status = solve_pivot_out(env, lp, clist, clen);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRstrongbranch(QVRENVptr env, QVRLPptr lp, const int *goodlist,
                                       int goodlen, double *downpen, double *uppen, int itlim) {
    int status = api_frame_query(env, &lp);
    if (!status) {
        // The hooks are declared before the run that takes their address, so they are destroyed
        // after it. Both live only inside this block: the run is over before api_finish is called,
        // and a failed frame never starts one.
        const RestartFileHooks files = bas_restart_file_hooks();
        RunStart run(env, &files);
        status = sb_strong_branch_api(env, lp, goodlist, goodlen, downpen, uppen, itlim);
    }
    return api_finish(env, lp, status);
}
