// Exports of the pending-additions cache: applying it, and the batch adders of the Java binding.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/pending_cache.h"

extern "C" QVR_API int QVRcompletelp(QVRENVptr env, QVRLPptr lp) {
    int status = 0;
    if (!env_is_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else if (!lp_is_valid(lp)) status = QVRERR_NO_PROBLEM;
    else status = lp_make_current(env, lp);
    return err_finish(env, status);
}

extern "C" QVR_API void *QVREgetCache(QVRLPptr lp) {
    return lp_is_valid(lp) ? lp->data->cache : nullptr;
}

// The batch adders check the handles and report a bad one; the cache's own failures return
// unreported, as the binding reads the status itself. The arrays are the caller's.
static int cache_export_frame(Environment *env, Problem *lp) {
    int status = 0;
    if (!env_is_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else if (!lp_is_valid(lp)) status = QVRERR_NO_PROBLEM;
    return err_finish(env, status);
}

extern "C" QVR_API int QVREcacheNewCols(QVRENVptr env, QVRLPptr lp, int n, const double *obj,
                                        const double *lb, const double *ub, const char *type,
                                        char **names) {
    int status = cache_export_frame(env, lp);
    if (status) return status;
    return lp_cache_add_cols(env, lp, n, obj, lb, ub, type, names);
}

extern "C" QVR_API int QVREcacheNewRows(QVRENVptr env, QVRLPptr lp, int n, const double *rhs,
                                        const char *sense, const double *rngval, char **names) {
    int status = cache_export_frame(env, lp);
    if (status) return status;
    return lp_cache_add_rows(env, lp, n, rhs, sense, rngval, names);
}

extern "C" QVR_API int QVREcacheNewNZsByNZ(QVRENVptr env, QVRLPptr lp, int n, const int *rows,
                                           const int *cols, const double *vals) {
    int status = cache_export_frame(env, lp);
    if (status) return status;
    return lp_cache_add_triplets(env, lp, n, rows, cols, vals);
}
