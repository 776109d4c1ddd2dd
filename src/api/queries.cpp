// Exports of the model queries: counts, vectors, the matrix by columns and rows, single
// coefficients, the problem type and the solution status.
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/operations.h"

namespace {

// A count-like query: fn(problem) after redirection, without making it current, or bad_value
// after reporting a bad environment or handle.
template <class Fn> int count_query(QVRCENVptr cenv, QVRCLPptr clp, int bad_value, Fn &&fn) {
    // The checks take non-const pointers, hence the casts. lp is a local copy, so a redirection by
    // api_check_handle does not change the caller's handle.
    Environment *env = const_cast<Environment *>(cenv);
    Problem *lp = const_cast<Problem *>(clp);
    int status = 0;
    if (!env_is_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else if (!api_check_handle(env, &lp)) status = QVRERR_NO_PROBLEM;
    // The error code ends here: it is reported, and the caller gets only bad_value. fn therefore
    // runs only on a problem that passed both tests, and its result is returned as it is.
    if (status) {
        err_report(env, &status);
        return bad_value;
    }
    return fn(lp);
}

}  // namespace

extern "C" QVR_API int QVRgetnumcols(QVRCENVptr cenv, QVRCLPptr clp) {
    // 0 is returned for a bad handle and also for a problem with no columns. A caller who must
    // tell them apart cannot do so from the value alone; the row and nonzero counts behave the
    // same way.
    return count_query(cenv, clp, 0, lp_get_num_cols);
}

extern "C" QVR_API int QVRgetnumrows(QVRCENVptr cenv, QVRCLPptr clp) {
    return count_query(cenv, clp, 0, lp_get_num_rows);
}

extern "C" QVR_API int QVRgetnumnz(QVRCENVptr cenv, QVRCLPptr clp) {
    return count_query(cenv, clp, 0, lp_get_num_nz);
}

extern "C" QVR_API int QVRgetobjsen(QVRCENVptr cenv, QVRCLPptr clp) {
    return count_query(cenv, clp, 0, lp_get_obj_sen);
}

// Uses the full query frame and not count_query. Failure gives -1, because 0 is a possible count
// when the marked rows hold no nonzeros.
extern "C" QVR_API int QVREgetnumrownz(QVRCENVptr cenv, QVRCLPptr clp, const int *rowmark) {
    Environment *env = const_cast<Environment *>(cenv);
    Problem *lp = const_cast<Problem *>(clp);
    int status = api_frame_query(env, &lp);
    // Tested after the frame, so a bad environment or handle takes precedence over a null rowmark.
    if (!status && !rowmark) status = QVRERR_NULL_POINTER;
    if (status) {
        err_report(env, &status);
        return -1;
    }
    return lp_get_num_row_nz(lp, rowmark);
}

extern "C" QVR_API int QVRgetprobtype(QVRCENVptr cenv, QVRCLPptr clp) {
    Environment *env = const_cast<Environment *>(cenv);
    int status = 0;
    if (!env_is_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else if (!api_lp_valid(env, clp)) status = QVRERR_NO_PROBLEM;
    if (status) {
        err_report(env, &status);
        return -1;
    }
    return lp_get_prob_type(clp);
}

extern "C" QVR_API int QVRgetstat(QVRCENVptr cenv, QVRCLPptr clp) {
    Environment *env = const_cast<Environment *>(cenv);
    Problem *lp = const_cast<Problem *>(clp);
    int status = api_frame_query(env, &lp);
    // The error code is reported and then dropped, so a failed call shows up as a status of 0.
    if (status) {
        err_report(env, &status);
        return 0;
    }
    return lp_get_stat(lp);
}

extern "C" QVR_API int QVRgetobj(QVRCENVptr cenv, QVRCLPptr clp, double *obj, int begin,
                                 int end) {
    // The vector getters below share this shape: api_query does the checks and supplies env and lp
    // to the lambda, while the range and the output pointer are left to the lp_get_ routine.
    return api_query(cenv, clp, [&](Environment *env, Problem *lp) {
        return lp_get_obj(env, lp, obj, begin, end);
    });
}

extern "C" QVR_API int QVRgetrhs(QVRCENVptr cenv, QVRCLPptr clp, double *rhs, int begin,
                                 int end) {
    return api_query(cenv, clp, [&](Environment *env, Problem *lp) {
        return lp_get_rhs(env, lp, rhs, begin, end);
    });
}

extern "C" QVR_API int QVRgetsense(QVRCENVptr cenv, QVRCLPptr clp, char *sense, int begin,
                                   int end) {
    return api_query(cenv, clp, [&](Environment *env, Problem *lp) {
        return lp_get_sense(env, lp, sense, begin, end);
    });
}

extern "C" QVR_API int QVRgetlb(QVRCENVptr cenv, QVRCLPptr clp, double *lb, int begin, int end) {
    return api_query(cenv, clp, [&](Environment *env, Problem *lp) {
        return lp_get_lb(env, lp, lb, begin, end);
    });
}

extern "C" QVR_API int QVRgetub(QVRCENVptr cenv, QVRCLPptr clp, double *ub, int begin, int end) {
    return api_query(cenv, clp, [&](Environment *env, Problem *lp) {
        return lp_get_ub(env, lp, ub, begin, end);
    });
}

extern "C" QVR_API int QVRgetrngval(QVRCENVptr cenv, QVRCLPptr clp, double *rngval, int begin,
                                    int end) {
    return api_query(cenv, clp, [&](Environment *env, Problem *lp) {
        return lp_get_rng_val(env, lp, rngval, begin, end);
    });
}

extern "C" QVR_API int QVRgetcols(QVRCENVptr cenv, QVRCLPptr clp, int *nzcnt, int *cmatbeg,
                                  int *cmatind, double *cmatval, int cmatspace, int *surplus,
                                  int begin, int end) {
    // Cleared before the handle is checked, so a caller who sizes arrays from nzcnt and surplus
    // finds 0 after a refused call and not leftovers from an earlier one.
    if (nzcnt) *nzcnt = 0;
    if (surplus) *surplus = 0;
    return api_query(cenv, clp, [&](Environment *env, Problem *lp) {
        return lp_get_cols(env, lp, nzcnt, cmatbeg, cmatind, cmatval, cmatspace, surplus, begin,
                           end);
    });
}

extern "C" QVR_API int QVRgetrows(QVRCENVptr cenv, QVRCLPptr clp, int *nzcnt, int *rmatbeg,
                                  int *rmatind, double *rmatval, int rmatspace, int *surplus,
                                  int begin, int end) {
    // The same early clearing as in QVRgetcols; it must stay ahead of api_query, which may return
    // without running the lambda.
    if (nzcnt) *nzcnt = 0;
    if (surplus) *surplus = 0;
    return api_query(cenv, clp, [&](Environment *env, Problem *lp) {
        return lp_get_rows(env, lp, nzcnt, rmatbeg, rmatind, rmatval, rmatspace, surplus, begin,
                           end);
    });
}

extern "C" QVR_API int QVRgetcoef(QVRCENVptr cenv, QVRCLPptr clp, int i, int j, double *coef) {
    return api_query(cenv, clp, [&](Environment *env, Problem *lp) {
        return lp_get_coef(env, lp, i, j, coef);
    });
}

// The environment parameter is unnamed and never read, so the call does not depend on a valid one.
// No status is produced either: the caller gets whatever pointer lp_get_stat_string returns.
extern "C" QVR_API char *QVRgetstatstring(QVRCENVptr, int statind, char *buffer) {
    return lp_get_stat_string(statind, buffer);
}
