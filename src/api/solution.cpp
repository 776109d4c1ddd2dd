// Exports of the solution queries: status, objective, values, counters of the last
// optimisation, the diverging variable, and slacks and reduced costs from caller vectors.
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/operations.h"
#include "solve/solve.h"
#include "solve/tableau.h"

// Answers questions about the last optimisation by putting a handle frame around functions that do
// the work elsewhere. Calls that return a status pass a lambda to api_query or api_handle_call,
// while those that return a number pass a frame and a getter to api_value. The lambda's own env
// and lp hide the outer ones, so its body works with the handles the frame passes in. The last
// three exports compute from vectors of the caller and spell their frame out, ending in api_finish
// on success and failure alike.
extern "C" QVR_API int QVRsolution(QVRENVptr env, QVRLPptr lp, int *lpstat, double *objval,
                                   double *x, double *pi, double *slack, double *dj) {
    return api_query(env, lp, [&](Environment *env, Problem *lp) {
        return lp_solution(env, lp, lpstat, objval, x, pi, slack, dj);
    });
}

extern "C" QVR_API int QVRsolninfo(QVRENVptr env, QVRLPptr lp, int *method, int *solntype,
                                   int *pfeasind, int *dfeasind) {
    // A failed frame still leaves the outputs of "no solution".
    if (method) *method = -1;
    // Like method above, these are written before the frame runs and only where a pointer was
    // given, so a caller may ask for some of the four and leave the others null.
    if (solntype) *solntype = 0;
    if (pfeasind) *pfeasind = 0;
    if (dfeasind) *dfeasind = 0;
    // The same pointers go on to lp_soln_info, which may replace the defaults once the frame has
    // accepted the handles.
    return api_query(env, lp, [&](Environment *env, Problem *lp) {
        return lp_soln_info(env, lp, method, solntype, pfeasind, dfeasind);
    });
}

extern "C" QVR_API int QVRgetobjval(QVRENVptr env, QVRLPptr lp, double *objval) {
    return api_query(env, lp, [&](Environment *env, Problem *lp) {
        return lp_get_obj_val(env, lp, objval);
    });
}

// The value getters from here to QVRgetax use api_handle_call where QVRsolution and QVRgetobjval
// use api_query. The range begin to end is not looked at here, so its tests rest with the function
// called.
extern "C" QVR_API int QVRgetx(QVRENVptr env, QVRLPptr lp, double *x, int begin, int end) {
    return api_handle_call(env, lp, [&](Environment *env, Problem *lp) {
        return lp_get_x(env, lp, x, begin, end);
    });
}

extern "C" QVR_API int QVRgetpi(QVRENVptr env, QVRLPptr lp, double *pi, int begin, int end) {
    return api_handle_call(env, lp, [&](Environment *env, Problem *lp) {
        return lp_get_pi(env, lp, pi, begin, end);
    });
}

extern "C" QVR_API int QVRgetslack(QVRENVptr env, QVRLPptr lp, double *slack, int begin,
                                   int end) {
    return api_handle_call(env, lp, [&](Environment *env, Problem *lp) {
        return lp_get_slack(env, lp, slack, begin, end);
    });
}

extern "C" QVR_API int QVRgetdj(QVRENVptr env, QVRLPptr lp, double *dj, int begin, int end) {
    return api_handle_call(env, lp, [&](Environment *env, Problem *lp) {
        return lp_get_dj(env, lp, dj, begin, end);
    });
}

// Shares the frame of QVRgetx, but the work is done by a solve function, not by one of the lp
// getters.
extern "C" QVR_API int QVRgetax(QVRENVptr env, QVRLPptr lp, double *x, int begin, int end) {
    return api_handle_call(env, lp, [&](Environment *env, Problem *lp) {
        return solve_get_ax(env, lp, x, begin, end);
    });
}

// The method is the one value here fetched under api_frame_handle; the counters below use
// api_frame_query. Check which frame a new getter needs before copying a neighbour.
extern "C" QVR_API int QVRgetmethod(QVRENVptr env, QVRLPptr lp) {
    return api_value(env, lp, api_frame_handle, lp_get_method);
}

// ---- Counters of the last optimisation --------------------------------------------------

extern "C" QVR_API int QVRgetitcnt(QVRENVptr env, QVRLPptr lp) {
    // api_value returns the number itself, so there is no separate status for the caller to test.
    // Frame and getter are passed as functions, and the counters below differ only in the getter.
    return api_value(env, lp, api_frame_query, lp_get_it_cnt);
}

extern "C" QVR_API int QVRgetphase1cnt(QVRENVptr env, QVRLPptr lp) {
    return api_value(env, lp, api_frame_query, lp_get_phase1_cnt);
}

extern "C" QVR_API int QVRgetbaritcnt(QVRENVptr env, QVRLPptr lp) {
    return api_value(env, lp, api_frame_query, lp_get_bar_it_cnt);
}

// The four crossover counters come in two pairs, primal and dual, each with a push and an exchange
// count. The names differ by one or two letters, so take care that an export and its getter stay
// matched.
extern "C" QVR_API int QVRgetcrossppushcnt(QVRENVptr env, QVRLPptr lp) {
    return api_value(env, lp, api_frame_query, lp_get_cross_ppush_cnt);
}
extern "C" QVR_API int QVRgetcrosspexchcnt(QVRENVptr env, QVRLPptr lp) {
    return api_value(env, lp, api_frame_query, lp_get_cross_pexch_cnt);
}
extern "C" QVR_API int QVRgetcrossdpushcnt(QVRENVptr env, QVRLPptr lp) {
    return api_value(env, lp, api_frame_query, lp_get_cross_dpush_cnt);
}
extern "C" QVR_API int QVRgetcrossdexchcnt(QVRENVptr env, QVRLPptr lp) {
    return api_value(env, lp, api_frame_query, lp_get_cross_dexch_cnt);
}

extern "C" QVR_API int QVRgetpsbcnt(QVRENVptr env, QVRLPptr lp) {
    return api_value(env, lp, api_frame_query, lp_get_psb_cnt);
}

extern "C" QVR_API int QVRgetdsbcnt(QVRENVptr env, QVRLPptr lp) {
    return api_value(env, lp, api_frame_query, lp_get_dsb_cnt);
}

extern "C" QVR_API int QVRgetijdiv(QVRENVptr env, QVRLPptr lp, int *idiv, int *jdiv) {
    // Both outputs are set before any test, so even a call with an invalid environment leaves -1,
    // which cannot be an index, and not an old value that might pass for one. Either pointer may
    // be null.
    if (idiv) *idiv = -1;
    if (jdiv) *jdiv = -1;
    return api_query(env, lp, [&](Environment *env, Problem *lp) {
        return lp_get_ijdiv(env, lp, idiv, jdiv);
    });
}

// Unlike QVRgetijdiv, this gives head and y no default first, so nothing in this function writes
// them if the frame fails.
extern "C" QVR_API int QVRgetgrad(QVRENVptr env, QVRLPptr lp, int j, int *head, double *y) {
    return api_query(env, lp, [&](Environment *env, Problem *lp) {
        return solve_get_grad(env, lp, j, head, y);
    });
}

// ---- Slacks and reduced costs from caller vectors -----------------------------------------

extern "C" QVR_API int QVRslackfromx(QVRENVptr env, QVRLPptr lp, const double *x,
                                     double *slack) {
    // The computing function is given no environment, so it can only return a code; api_finish
    // then receives that code together with env.
    int status = api_frame_single(env, lp);
    if (!status) status = lp_slack_from_x(lp, x, slack);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRdjfrompi(QVRENVptr env, QVRLPptr lp, const double *pi, double *dj) {
    int status = api_frame_single(env, lp);
    if (!status) status = lp_dj_from_pi(lp, pi, dj);
    return api_finish(env, lp, status);
}

// This takes x besides pi because the reduced cost of a quadratic objective depends on the point:
// its gradient changes with x, while that of a linear one is constant.
extern "C" QVR_API int QVRqpdjfrompi(QVRENVptr env, QVRLPptr lp, const double *pi,
                                     const double *x, double *dj) {
    int status = api_frame_single(env, lp);
    if (!status) status = lp_qpdj_from_pi(lp, pi, x, dj);
    return api_finish(env, lp, status);
}
