// Exports of the in-place model changes: objective sense, bounds, objective, right-hand sides,
// ranges, senses, coefficients, and the changes rewritten through a kept presolved model.
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/operations.h"
#include "solve/presolved_changes.h"
#include "solve/problem_changes.h"

// Changes to an existing model pass through here in three steps: a frame checks the handles, one
// operation runs if the frame gave 0, and api_finish takes the status whether or not the operation
// ran. Sense, bound, objective and right-hand side changes go to solve_ functions, while ranges,
// row senses and single coefficients go straight to lp_ functions. The last two exports use
// api_frame_whole in place of api_frame_model. Index lists and values are passed on unread.
extern "C" QVR_API int QVRchgobjsen(QVRENVptr env, QVRLPptr lp, int maxormin) {
    int status = api_frame_model(env, lp);
    if (!status) status = solve_problem_chg_obj_sen(env, lp, maxormin);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRchgbds(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                                 const char *lu, const double *bd) {
    int status = api_frame_model(env, lp);
    if (!status) status = solve_problem_chg_bds(env, lp, cnt, indices, lu, bd);
    return api_finish(env, lp, status);
}

// Has the same arguments as QVRchgbds but its own operation, so the two must not be merged: the lu
// and bd arrays mean whatever solve_tighten_bds makes of them.
extern "C" QVR_API int QVRtightenbds(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                                     const char *lu, const double *bd) {
    int status = api_frame_model(env, lp);
    if (!status) status = solve_tighten_bds(env, lp, cnt, indices, lu, bd);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRchgobj(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                                 const double *values) {
    int status = api_frame_model(env, lp);
    if (!status) status = solve_problem_chg_obj(env, lp, cnt, indices, values);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRchgrhs(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                                 const double *values) {
    int status = api_frame_model(env, lp);
    if (!status) status = solve_problem_chg_rhs(env, lp, cnt, indices, values);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRchgrngval(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                                    const double *values) {
    int status = api_frame_model(env, lp);
    // Goes directly to the model layer, unlike the bound, objective and right-hand side changes
    // above, which pass through a solve_ function.
    if (!status) status = lp_chg_rng_val(env, lp, cnt, indices, values);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRchgsense(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                                   const char *sense) {
    int status = api_frame_model(env, lp);
    if (!status) status = lp_chg_sense(env, lp, cnt, indices, sense);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRchgcoef(QVRENVptr env, QVRLPptr lp, int i, int j, double newvalue) {
    int status = api_frame_model(env, lp);
    if (!status) status = lp_chg_coef(env, lp, i, j, newvalue);
    return api_finish(env, lp, status);
}

// The three lists run in parallel: entry k of rowlist, collist and vallist together describes one
// coefficient, where QVRchgcoef takes a single i, j and value.
extern "C" QVR_API int QVRchgcoeflist(QVRENVptr env, QVRLPptr lp, int numcoefs,
                                      const int *rowlist, const int *collist,
                                      const double *vallist) {
    int status = api_frame_model(env, lp);
    if (!status) status = lp_chg_coef_list(env, lp, numcoefs, rowlist, collist, vallist);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRpreaddrows(QVRENVptr env, QVRLPptr lp, int rcnt, int nzcnt,
                                     const double *rhs, const char *sense, const int *rmatbeg,
                                     const int *rmatind, const double *rmatval,
                                     char **rowname) {
    // The frame differs from the other changes because the work is done by solve_pre_add_rows and
    // not by a plain model edit; swapping in api_frame_model would change which handles are
    // accepted and what happens to them first.
    int status = api_frame_whole(env, lp);
    if (!status)
        status = solve_pre_add_rows(env, lp, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval,
                                    rowname);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRprechgobj(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                                    const double *values) {
    int status = api_frame_whole(env, lp);
    // Takes the same arguments as solve_problem_chg_obj, so only the function called here
    // separates this change from QVRchgobj.
    if (!status) status = solve_pre_chg_obj(env, lp, cnt, indices, values);
    return api_finish(env, lp, status);
}
