// Exports of the sifting optimiser, of the sifting record a pricing routine works through,
// and of the concurrent optimiser. The record's functions report nothing: a pricing routine
// inside a run decides what to do with their codes.
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "model/model.h"
#include "simplex/sift_state.h"
#include "solve/sifting.h"

namespace {

// The frame of the record's functions that return a code: the handle checks, then the call.
template <class Call> int sift_frame(QVRENVptr env, QVRSIFTptr sift, Call call) {
    // The call runs only once the check has returned 0, so the lambdas below may use sift freely.
    // A failed check gives its own code back unchanged, and nothing is recorded in the
    // environment.
    const int status = sift_check_handle(env, sift);
    return status ? status : call();
}

}  // namespace

// This starts a whole optimisation on the problem and so goes through api_owner_call, unlike the
// functions on the sifting record, which use sift_frame.
extern "C" QVR_API int QVRsiftopt(QVRENVptr env, QVRLPptr lp) {
    return api_owner_call(env, lp, [&] { return sift_opt(env, lp); });
}

// A refused problem gives 0, the same value as a run without iterations, so the return value alone
// does not tell the two apart. The last argument is what separates this from QVRgetsiftphase1cnt:
// false here, true there.
extern "C" QVR_API int QVRgetsiftitcnt(QVRENVptr env, QVRLPptr lp) {
    if (api_refuse_other_env(env, lp)) return 0;
    return sift_get_it_cnt(env, lp, false);
}

extern "C" QVR_API int QVRgetsiftphase1cnt(QVRENVptr env, QVRLPptr lp) {
    if (api_refuse_other_env(env, lp)) return 0;
    return sift_get_it_cnt(env, lp, true);
}

// The arguments are unnamed and nothing is stored. QVRgetsiftcallbackfunc relies on this when it
// gives out nulls, so the two must change together.
extern "C" QVR_API int QVRsetsiftcallbackfunc(QVRENVptr, QVRSiftCallbackFn, void *) { return 0; }

extern "C" QVR_API int QVRgetsiftcallbackfunc(QVRENVptr, QVRSiftCallbackFn *callback,
                                              void **handle) {
    // Either output may be left out, and the call still returns 0.
    if (callback) *callback = nullptr;
    if (handle) *handle = nullptr;
    return 0;
}

// The result is a value and not a status, so a failed handle check has to show as -1. The check
// comes first because the other branch reads sift directly.
extern "C" QVR_API int QVRsiftgetphase(QVRENVptr env, QVRSIFTptr sift) {
    return sift_check_handle(env, sift) ? -1 : sift->phase;
}

// A refused handle gives -1, which no row count can be, so a caller can tell it from an empty
// problem's 0.
extern "C" QVR_API int QVRsiftgetnumrows(QVRENVptr env, QVRSIFTptr sift) {
    return sift_check_handle(env, sift) ? -1 : sift_num_rows(sift);
}

extern "C" QVR_API int QVRsiftgetnumcols(QVRENVptr env, QVRSIFTptr sift) {
    return sift_check_handle(env, sift) ? -1 : sift_num_cols(sift);
}

// Here the return value is a status and the result goes through objval, so the code of the handle
// check reaches the caller as it is, not as -1.
extern "C" QVR_API int QVRsiftgetobjval(QVRENVptr env, QVRSIFTptr sift, double *objval) {
    return sift_frame(env, sift, [&] { return sift_get_objval(sift, objval); });
}

// The range and the array are not tested here; both go to the record's own function once the
// handle has passed.
extern "C" QVR_API int QVRsiftgetdj(QVRENVptr env, QVRSIFTptr sift, double *dj, int begin,
                                    int end) {
    return sift_frame(env, sift, [&] { return sift_get_dj(sift, dj, begin, end); });
}

extern "C" QVR_API int QVRsiftgetx(QVRENVptr env, QVRSIFTptr sift, double *x, int begin,
                                   int end) {
    return sift_frame(env, sift, [&] { return sift_get_x(sift, x, begin, end); });
}

extern "C" QVR_API int QVRsiftgetpi(QVRENVptr env, QVRSIFTptr sift, double *pi, int begin,
                                    int end) {
    return sift_frame(env, sift, [&] { return sift_get_pi(sift, pi, begin, end); });
}

extern "C" QVR_API int QVRsiftgetslack(QVRENVptr env, QVRSIFTptr sift, double *slack, int begin,
                                       int end) {
    return sift_frame(env, sift, [&] { return sift_get_slack(sift, slack, begin, end); });
}

extern "C" QVR_API int QVRsiftdelcols(QVRENVptr env, QVRSIFTptr sift, const int *list, int cnt) {
    return sift_frame(env, sift, [&] { return sift_del_cols(sift, list, cnt); });
}

extern "C" QVR_API int QVRsiftaddcols(QVRENVptr env, QVRSIFTptr sift, const int *list, int cnt) {
    return sift_frame(env, sift, [&] { return sift_add_cols(sift, list, cnt); });
}

extern "C" QVR_API int QVRsiftsetmethod(QVRENVptr env, QVRSIFTptr sift, int method) {
    return sift_frame(env, sift, [&] { return sift_set_method(sift, method); });
}

// The problem is checked by the frame, while clones and n go on to conc_opt untested.
extern "C" QVR_API int QVRconcurrentopt(QVRENVptr env, QVRENVptr *clones, QVRLPptr lp, int n) {
    return api_owner_call(env, lp, [&] { return conc_opt(env, clones, lp, n); });
}
