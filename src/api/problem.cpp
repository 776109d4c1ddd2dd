// Exports of the problem's life: create, free, clone, copy the model in, its names, unscaling.
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "model/operations.h"
#include "solve/problem_life.h"

extern "C" QVR_API QVRLPptr QVRcreateprob(QVRENVptr env, int *status, const char *name) {
    int st = env_is_valid(env) ? 0 : QVRERR_NO_ENVIRONMENT;
    Problem *lp = st ? nullptr : solve_create_problem(env, &st, name);
    st = err_finish(env, st);
    if (status) *status = st;
    return lp;
}

extern "C" QVR_API int QVRfreeprob(QVRENVptr env, QVRLPptr *lp) {
    int status = 0;
    if (!env_is_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else if (!lp) status = QVRERR_NULL_POINTER;
    // Not a live problem record: freeing it would release memory the library does not own.
    else if (*lp && (*lp)->self != *lp) status = QVRERR_NO_PROBLEM;
    // A problem of another environment (or one presolve keeps) stays on its owner's list:
    // freeing it here would leave that owner a dangling entry to free again.
    else if (*lp && !env_owns_object(env, OWNED_PROBLEM, *lp)) status = QVRERR_NO_PROBLEM;
    else solve_free_problem(env, lp);
    return err_finish(env, status);
}

extern "C" QVR_API QVRLPptr QVRcloneprob(QVRENVptr env, QVRLPptr lp, int *status) {
    int st = 0;
    Problem *copy = nullptr;
    if (!env_is_valid(env)) st = QVRERR_NO_ENVIRONMENT;
    // A child of the owner may copy the problem too: that is how a parallel run gives each
    // worker environment a problem of its own. The copy belongs to env.
    else if (!lp_is_valid(lp) || lp_of_other_family(env, lp)) st = QVRERR_NO_PROBLEM;
    else copy = lp_clone(env, lp, &st);
    st = err_finish(env, st);
    if (status) *status = st;
    return copy;
}

extern "C" QVR_API int QVRcopylpwnames(QVRENVptr env, QVRLPptr lp, int numcols, int numrows,
                                       int objsen, const double *obj, const double *rhs,
                                       const char *sense, const int *matbeg, const int *matcnt,
                                       const int *matind, const double *matval, const double *lb,
                                       const double *ub, const double *rngval, char **colname,
                                       char **rowname) {
    int status = api_frame_whole(env, lp);
    if (!status)
        status = lp_copy_lp_with_names(env, lp, numcols, numrows, objsen, obj, rhs, sense,
                                       matbeg, matcnt, matind, matval, lb, ub, rngval, colname,
                                       rowname);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRcopylp(QVRENVptr env, QVRLPptr lp, int numcols, int numrows,
                                 int objsen, const double *obj, const double *rhs,
                                 const char *sense, const int *matbeg, const int *matcnt,
                                 const int *matind, const double *matval, const double *lb,
                                 const double *ub, const double *rngval) {
    int status = api_frame_whole(env, lp);
    if (!status)
        status = lp_copy_lp_with_names(env, lp, numcols, numrows, objsen, obj, rhs, sense,
                                       matbeg, matcnt, matind, matval, lb, ub, rngval, nullptr,
                                       nullptr);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRcopyobjname(QVRENVptr env, QVRLPptr lp, const char *objname) {
    int status = api_frame_name(env, lp);
    if (!status) status = lp_copy_obj_name(env, lp, objname);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRchgprobname(QVRENVptr env, QVRLPptr lp, const char *probname) {
    int status = api_frame_name(env, lp);
    if (!status) status = lp_chg_prob_name(env, lp, probname);
    return api_finish(env, lp, status);
}

// Reports nothing: the status alone tells the caller.
extern "C" QVR_API int QVRunscaleprob(QVRENVptr env, QVRLPptr lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (lp_of_other_env(env, lp)) return QVRERR_NO_PROBLEM;
    if (!lp_is_single(lp)) return QVRERR_NOT_ONE_PROBLEM;
    const int status = lp_unscale_prob(env, lp);
    solve_apply_effects(env, lp);
    return status;
}
