// Exports of starts and bases: a caller's start, basis and pricing norms handed to the
// library, and the basis and norms a problem holds.
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/operations.h"
#include "solve/presolved_changes.h"

// Passes starts, bases and pricing norms between a caller and a problem, in both directions. The
// exports hold no state of their own: each checks its handles through a shared frame and leaves
// the work, including any test of the arrays, to one library function. The copy functions take
// const arrays in, and the get functions fill arrays of the caller. Only QVRcangetbase answers
// with a yes or no and not a status.
extern "C" QVR_API int QVRcopystart(QVRENVptr env, QVRLPptr lp, const int *cstat,
                                    const int *rstat, const double *cprim, const double *rprim,
                                    const double *cdual, const double *rdual) {
    return api_query(env, lp, [&](Environment *env, Problem *lp) {
        return solve_copy_user_start(env, lp, cstat, rstat, cprim, rprim, cdual, rdual);
    });
}

extern "C" QVR_API int QVRcopybase(QVRENVptr env, QVRLPptr lp, const int *cstat,
                                   const int *rstat) {
    return api_query(env, lp, [&](Environment *env, Problem *lp) {
        return lp_copy_base(env, lp, cstat, rstat);
    });
}

// This one runs under api_handle_call, whereas QVRcopypnorms and the other copy functions use
// api_query. Keep the difference in mind when merging the two.
extern "C" QVR_API int QVRcopydnorms(QVRENVptr env, QVRLPptr lp, const double *norm,
                                     const int *head, int len) {
    return api_handle_call(env, lp, [&](Environment *env, Problem *lp) {
        return lp_copy_dnorms(env, lp, norm, head, len);
    });
}

extern "C" QVR_API int QVRcopypnorms(QVRENVptr env, QVRLPptr lp, const double *cnorm,
                                     const double *rnorm, int len) {
    return api_query(env, lp, [&](Environment *env, Problem *lp) {
        return lp_copy_pnorms(env, lp, cnorm, rnorm, len);
    });
}

// Basis and dual norms arrive in one call and go down together, so this frame is entered once for
// both.
extern "C" QVR_API int QVRcopybasednorms(QVRENVptr env, QVRLPptr lp, const int *cstat,
                                         const int *rstat, const double *dnorm) {
    return api_query(env, lp, [&](Environment *env, Problem *lp) {
        return lp_copy_base_dnorms(env, lp, cstat, rstat, dnorm);
    });
}

extern "C" QVR_API int QVRgetbase(QVRENVptr env, QVRLPptr lp, int *cstat, int *rstat) {
    return api_query(env, lp, [&](Environment *env, Problem *lp) {
        return lp_get_base(env, lp, cstat, rstat);
    });
}

extern "C" QVR_API int QVRgetbasednorms(QVRENVptr env, QVRLPptr lp, int *cstat, int *rstat,
                                        double *dnorm) {
    return api_query(env, lp, [&](Environment *env, Problem *lp) {
        return lp_get_base_dnorms(env, lp, cstat, rstat, dnorm);
    });
}

extern "C" QVR_API int QVRgetdnorms(QVRENVptr env, QVRLPptr lp, double *norm, int *head,
                                    int *len) {
    // The length is cleared before the frame runs, so a refused call reports no norms and the
    // caller does not loop over an old count. The norm and head arrays are not cleared.
    if (len) *len = 0;
    return api_query(env, lp, [&](Environment *env, Problem *lp) {
        return lp_get_dnorms(env, lp, norm, head, len);
    });
}

extern "C" QVR_API int QVRgetpnorms(QVRENVptr env, QVRLPptr lp, double *cnorm, double *rnorm,
                                    int *len) {
    // As in QVRgetdnorms, a length of 0 is in place before anything can fail, and a null len is
    // tolerated at this point.
    if (len) *len = 0;
    return api_query(env, lp, [&](Environment *env, Problem *lp) {
        return lp_get_pnorms(env, lp, cnorm, rnorm, len);
    });
}

// A bad problem handle gives 0 without a message.
extern "C" QVR_API int QVRcangetbase(QVRENVptr env, QVRLPptr lp) {
    // The return value is an answer, so the error code goes to err_finish and the caller sees only
    // 0, the same as for a problem without a basis to give.
    if (!env_is_valid(env)) {
        err_finish(env, QVRERR_NO_ENVIRONMENT);
        return 0;
    }
    // Here a nonzero result means a good handle, the reverse of the frame functions, where nonzero
    // is an error. The check takes the address of lp, so the call below uses the handle as it was
    // left.
    if (!api_check_handle(env, &lp)) return 0;
    return lp_can_get_base(lp);
}
