// Exports that add rows and columns to the model.
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/operations.h"
#include "solve/problem_changes.h"

// Each export here runs the same three steps: api_frame_model turns the two handles into a status,
// the operation runs only while that status is 0, and api_finish receives the status on both paths
// and supplies the return value. A refused handle therefore never reaches the model code, and a
// new early return would skip api_finish. Additions that carry coefficients go to the
// solve_problem_ functions, while the two without a matrix call the lp_ functions directly. Counts
// and arrays are passed on unread, so the called function decides what they may hold.
extern "C" QVR_API int QVRaddrows(QVRENVptr env, QVRLPptr lp, int ccnt, int rcnt, int nzcnt,
                                  const double *rhs, const char *sense, const int *rmatbeg,
                                  const int *rmatind, const double *rmatval, char **colname,
                                  char **rowname) {
    int status = api_frame_model(env, lp);
    if (!status)
        status = solve_problem_add_rows(env, lp, ccnt, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind,
                                        rmatval, colname, rowname);
    return api_finish(env, lp, status);
}

// Takes no row count and no row names, where QVRaddrows accepts counts and names for both rows and
// columns.
extern "C" QVR_API int QVRaddcols(QVRENVptr env, QVRLPptr lp, int ccnt, int nzcnt,
                                  const double *obj, const int *cmatbeg, const int *cmatind,
                                  const double *cmatval, const double *lb, const double *ub,
                                  char **colname) {
    int status = api_frame_model(env, lp);
    if (!status)
        status = solve_problem_add_cols(env, lp, ccnt, nzcnt, obj, cmatbeg, cmatind, cmatval, lb,
                                        ub, colname);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRnewrows(QVRENVptr env, QVRLPptr lp, int rcnt, const double *rhs,
                                  const char *sense, const double *rngval, char **rowname) {
    int status = api_frame_model(env, lp);
    if (!status) status = lp_new_rows(env, lp, rcnt, rhs, sense, rngval, rowname);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRnewcols(QVRENVptr env, QVRLPptr lp, int ccnt, const double *obj,
                                  const double *lb, const double *ub, const char *xctype,
                                  char **colname) {
    int status = api_frame_model(env, lp);
    if (!status) status = lp_new_cols(env, lp, ccnt, obj, lb, ub, xctype, colname);
    return api_finish(env, lp, status);
}
