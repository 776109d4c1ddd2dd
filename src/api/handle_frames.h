// Frames shared by the model exports: the checks of the environment, the problem handle, the
// handle's owner and a single problem. Each returns 0 or the positive code, unreported.
#pragma once
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/restart_hooks.h"
#include "env/run_options.h"
#include "io/basis_file.h"
#include "model/model.h"
#include "solve/problem_changes.h"

// Every export that takes a problem runs one of the handle tests below. Each refuses, with
// QVRERR_NO_PROBLEM like a bad handle, a problem made in another environment: the records an export
// builds for a problem are registered with the environment it is given, so a problem used
// through a foreign one would leave entries for the wrong environment to free at close.

// A live handle of env: not NULL, not freed, made in env.
inline int api_lp_valid(const Environment *env, const Problem *lp) {
    return lp_is_valid(lp) && !lp_of_other_env(env, lp);
}

// lp_check_handle for a handle of env; the owner is tested before the handle is redirected.
inline int api_check_handle(const Environment *env, Problem **lp) {
    if (lp && lp_of_other_env(env, *lp)) return 0;
    return lp_check_handle(lp);
}

// 0, QVRERR_NO_ENVIRONMENT for a bad environment, or QVRERR_NO_PROBLEM for a live problem of
// another environment; the handle's other tests are left to the caller.
inline int api_frame_owner(const Environment *env, const Problem *lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return lp_of_other_env(env, lp) ? QVRERR_NO_PROBLEM : 0;
}

// The owner test alone, for exports whose engine runs the other handle tests itself: 0, or
// QVRERR_NO_PROBLEM reported. An environment that is not valid is left to the engine.
inline int api_refuse_other_env(Environment *env, const Problem *lp) {
    if (!env_is_valid(env) || !lp_of_other_env(env, lp)) return 0;
    return err_finish(env, QVRERR_NO_PROBLEM);
}

// api_frame_owner for the exports a child of the problem's environment may use too.
inline int api_frame_family(const Environment *env, const Problem *lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return lp_of_other_family(env, lp) ? QVRERR_NO_PROBLEM : 0;
}

// fn() when env may use lp, then the effects its changes left applied; else QVRERR_NO_PROBLEM
// reported. fn starts a run: it reads the run's options, filled here from the caller's
// settings, and its restart files through the file layer.
template <class Fn> int api_owner_call(Environment *env, const Problem *lp, Fn &&fn) {
    int status = api_refuse_other_env(env, lp);
    if (status) return status;
    const RestartFileHooks files = bas_restart_file_hooks();
    RunStart run(env, &files);
    status = fn();
    if (lp_is_valid(lp)) solve_apply_effects(env, const_cast<Problem *>(lp));
    return status;
}

// err_finish for an export on lp, after the effects that its model changes left on the
// engines' records are applied.
inline int api_finish(Environment *env, const Problem *lp, int status) {
    if (lp_is_valid(lp)) solve_apply_effects(env, const_cast<Problem *>(lp));
    return err_finish(env, status);
}

// lp_frame_query, lp_frame_single and lp_frame_change for a handle of env; the query and
// change frames make a live presolved copy current with the problem.
inline int api_frame_query(Environment *env, Problem **lp) {
    int status = api_frame_owner(env, lp ? *lp : nullptr);
    if (!status) status = lp_frame_query(env, lp);
    return status ? status : solve_problem_make_current(env, *lp);
}
inline int api_frame_model(Environment *env, Problem *lp) {
    int status = api_frame_owner(env, lp);
    if (!status) status = lp_frame_single(env, lp);
    if (!status) solve_apply_effects(env, lp);
    return status;
}
inline int api_frame_change(Environment *env, Problem *lp) {
    int status = api_frame_owner(env, lp);
    if (!status) status = lp_frame_change(env, lp);
    return status ? status : solve_problem_make_current(env, lp);
}

// A whole-model replacement: environment, live handle, single problem.
inline int api_frame_whole(Environment *env, Problem *lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!api_lp_valid(env, lp)) return QVRERR_NO_PROBLEM;
    if (!lp_is_single(lp)) return QVRERR_NOT_ONE_PROBLEM;
    solve_apply_effects(env, lp);
    return 0;
}

// A problem name: environment and live handle (QVRERR_NOT_ONE_PROBLEM for a bad handle).
inline int api_frame_name(Environment *env, Problem *lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (lp_of_other_env(env, lp)) return QVRERR_NO_PROBLEM;
    if (!lp_is_valid(lp)) return QVRERR_NOT_ONE_PROBLEM;
    solve_apply_effects(env, lp);
    return 0;
}

// The frame of a query, then fn(env, lp) on the problem it resolved; reported once.
template <class Fn> int api_query(const Environment *cenv, const Problem *clp, Fn &&fn) {
    Environment *env = const_cast<Environment *>(cenv);
    Problem *lp = const_cast<Problem *>(clp);
    int status = api_frame_query(env, &lp);
    if (!status) status = fn(env, lp);
    return api_finish(env, lp, status);
}

// A handle: environment, then the problem the handle leads to, without making it current.
inline int api_frame_handle(Environment *env, Problem **lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!api_check_handle(env, lp)) return QVRERR_NO_PROBLEM;
    solve_apply_effects(env, *lp);
    return 0;
}

// A single problem (QVRERR_NOT_ONE_PROBLEM for a bad handle too).
inline int api_frame_single(Environment *env, Problem *lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (lp_of_other_env(env, lp)) return QVRERR_NO_PROBLEM;
    if (!lp_is_single(lp)) return QVRERR_NOT_ONE_PROBLEM;
    solve_apply_effects(env, lp);
    return 0;
}

// The handle frame, then fn(env, lp) on the problem it resolved; reported once.
template <class Fn> int api_handle_call(Environment *env, Problem *lp, Fn &&fn) {
    int status = api_frame_handle(env, &lp);
    if (!status) status = fn(env, lp);
    return api_finish(env, lp, status);
}

// A value query: frame(env, &lp), then fn(lp, &value); the value, or 0 after reporting.
template <class Frame, class Fn>
int api_value(Environment *env, Problem *lp, Frame &&frame, Fn &&fn) {
    int value = 0;
    int status = frame(env, &lp);
    if (!status) status = fn(lp, &value);
    return err_finish(env, status) ? 0 : value;
}
