// The optimiser entry points: the automatic method choice of the LP entry point and the
// hand-over of a problem to the worker that owns the chosen method. A method whose engine
// this build does not provide is refused with 1292.
#include "env/env.h"
#include "env/errors.h"
#include "env/settings.h"
#include "env/threads.h"
#include "model/model.h"
#include "network/network.h"
#include "qovra.h"
#include "simplex/dual_simplex.h"
#include "simplex/primal_state.h"

namespace {

// The handle checks of a worker, then the refusal of its missing engine, reported once.
int refuse_method(Environment *env, Problem *lp) {
    // The environment is tested first because the report below goes through it, so an invalid one
    // yields 1002 with nothing reported. A problem handle that does not resolve yields 1009
    // instead of 1292.
    if (!env_is_valid(env)) return 1002;
    int status = lp_resolve_handle(&lp) ? 1292 : 1009;
    // The code is passed by address and read back afterwards, so the caller gets whatever value
    // err_report leaves in it.
    err_report(env, &status);
    return status;
}

// 0 automatic (by threads), else LPMETHOD; 0 or the unreported code.
int spx_choose_lp_method(Environment *env, Problem *lp, int *method) {
    if (!env_is_valid(env)) return 1002;
    if (!lp_resolve_handle(&lp)) return 1009;
    // On a failure here or above, *method is not written and the code goes back unreported.
    const int status = lp_make_current(env, lp);
    if (status) return status;
    const LpSettings *ps = env->lp_settings;
    *method = ps->lpmethod;
    // A method set by the user wins. With 0, one thread gives 2, which QVRlpopt sends to the dual
    // simplex, and two or more give 6.
    if (*method != 0) return 0;
    *method = thr_threads_for(env, 1) <= 1 ? 2 : 6;
    return 0;
}

}   // namespace

extern "C" QVR_API int QVRdualopt(QVRENVptr env, QVRLPptr lp) {
    if (lp_is_qp(lp)) return refuse_method(env, lp);
    return dual_opt_worker(env, lp);
}

extern "C" QVR_API int QVRprimopt(QVRENVptr env, QVRLPptr lp) {
    if (lp_is_qp(lp)) return refuse_method(env, lp);
    return primal_opt_worker(env, lp);
}

extern "C" QVR_API int QVRhybbaropt(QVRENVptr env, QVRLPptr lp, int) {
    return refuse_method(env, lp);
}

extern "C" QVR_API int QVRbaropt(QVRENVptr env, QVRLPptr lp) { return refuse_method(env, lp); }

extern "C" QVR_API int QVRhybnetopt(QVRENVptr env, QVRLPptr lp, int method) {
    // The warning does not change the outcome, since refuse_method follows for every method value.
    // The environment is tested before its channel is read. QVRqpopt passes 'p' and stays quiet,
    // while QVRlpopt passes 'd', which warns for a QP.
    if (lp_is_qp(lp) && method != 1 && method != 'P' && method != 'p' && env_is_valid(env))
        QVRmsg(env->chan_warning, "The method should be primal simplex for QP in QVRhybnetopt.\n");
    return refuse_method(env, lp);
}

extern "C" QVR_API int QVRmipopt(QVRENVptr env, QVRLPptr lp) { return refuse_method(env, lp); }

extern "C" QVR_API int QVRpivotin(QVRENVptr env, QVRLPptr lp, const int *, int) {
    return refuse_method(env, lp);
}

extern "C" QVR_API int QVRpivotout(QVRENVptr env, QVRLPptr lp, const int *, int) {
    return refuse_method(env, lp);
}

extern "C" QVR_API int QVRstrongbranch(QVRENVptr env, QVRLPptr lp, const int *, int, double *,
                                       double *, int) {
    return refuse_method(env, lp);
}

extern "C" QVR_API int QVRNETprimopt(QVRENVptr env, QVRNETptr) {
    // There is no LP handle to resolve here, so the environment test and the report are done in
    // place and not through refuse_method.
    if (!env_is_valid(env)) return 1002;
    int status = 1292;
    err_report(env, &status);
    return status;
}

extern "C" QVR_API int QVRlpopt(QVRENVptr env, QVRLPptr lp) {
    int method = 0;
    const int status = spx_choose_lp_method(env, lp, &method);
    if (status) return status;
    // The choice is dispatched through the public entries, so their own QP test still applies: a
    // QP arriving with method 1 or 2 ends in refuse_method.
    switch (method) {
    case 2:
        return QVRdualopt(env, lp);
    case 1:
        return QVRprimopt(env, lp);
    case 3:
        return QVRhybnetopt(env, lp, 'd');
    case 4:
        return QVRhybbaropt(env, lp, 0);
    case 5:
    case 6:
        return refuse_method(env, lp);
    default:
        return 0;
    }
}

extern "C" QVR_API int QVRqpopt(QVRENVptr env, QVRLPptr lp) {
    // The settings are read through env, so it must be valid before the switch. Unlike in
    // QVRlpopt, 0 is not resolved by thread count but shares the path of 4.
    if (!env_is_valid(env)) return 1002;
    switch (env->lp_settings->qpmethod) {
    case 0:
    case 4:
        return QVRhybbaropt(env, lp, 0);
    case 1:
        return QVRprimopt(env, lp);
    case 2:
        return QVRdualopt(env, lp);
    case 3:
        return QVRhybnetopt(env, lp, 'p');
    case 5:
    case 6:
        return refuse_method(env, lp);
    default:
        return 0;
    }
}
