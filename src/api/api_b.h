// Frames shared by the model exports: each returns 0 or the positive code, unreported.
#pragma once
#include "env/error_codes.h"
#include "env/errors.h"
#include "model/model.h"

// A whole-model replacement: environment, live handle, single problem.
inline int api_frame_whole(Environment *env, Problem *lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!lp_is_valid(lp)) return QVRERR_NO_PROBLEM;
    if (!lp_is_single(lp)) return QVRERR_NOT_ONE_PROBLEM;
    return 0;
}

// A problem name: environment and live handle (1023 for a bad handle).
inline int api_frame_name(Environment *env, Problem *lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return lp_is_valid(lp) ? 0 : QVRERR_NOT_ONE_PROBLEM;
}

// The frame of a query, then fn(env, lp) on the problem it resolved; reported once.
template <class Fn> int api_query(const Environment *cenv, const Problem *clp, Fn &&fn) {
    Environment *env = const_cast<Environment *>(cenv);
    Problem *lp = const_cast<Problem *>(clp);
    int status = lp_frame_query(env, &lp);
    if (!status) status = fn(env, lp);
    return err_finish(env, status);
}

// A handle: environment, then the problem the handle leads to, without making it current.
inline int api_frame_handle(Environment *env, Problem **lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return lp_check_handle(lp) ? 0 : QVRERR_NO_PROBLEM;
}

// A single problem (1023 for a bad handle too).
inline int api_frame_single(Environment *env, Problem *lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return lp_is_single(lp) ? 0 : QVRERR_NOT_ONE_PROBLEM;
}

// The handle frame, then fn(env, lp) on the problem it resolved; reported once.
template <class Fn> int api_handle_call(Environment *env, Problem *lp, Fn &&fn) {
    int status = api_frame_handle(env, &lp);
    if (!status) status = fn(env, lp);
    return err_finish(env, status);
}

// A value query: frame(env, &lp), then fn(lp, &value); the value, or 0 after reporting.
template <class Frame, class Fn>
int api_value(Environment *env, Problem *lp, Frame &&frame, Fn &&fn) {
    int value = 0;
    int status = frame(env, &lp);
    if (!status) status = fn(lp, &value);
    return err_finish(env, status) ? 0 : value;
}
