// Exports of the pending-additions cache: applying it, and the batch adders of the Java binding.
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/pending_cache.h"
#include "solve/problem_changes.h"

extern "C" QVR_API int QVRcompletelp(QVRENVptr env, QVRLPptr lp) {
    int status = 0;
    if (!env_is_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else if (!api_lp_valid(env, lp)) status = QVRERR_NO_PROBLEM;
    else status = solve_problem_make_current(env, lp);
    return api_finish(env, lp, status);
}

extern "C" QVR_API void *QVREgetCache(QVRLPptr lp) {
    return lp_is_valid(lp) ? lp->data->cache : nullptr;
}

// The batch adders check the handles and report a bad one; the cache's own failures return
// unreported, as the binding reads the status itself. The arrays are the caller's.
static int cache_export_frame(Environment *env, Problem *lp) {
    int status = 0;
    if (!env_is_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else if (!api_lp_valid(env, lp)) status = QVRERR_NO_PROBLEM;
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVREcacheNewCols(QVRENVptr env, QVRLPptr lp, int n, const double *obj,
                                        const double *lb, const double *ub, const char *type,
                                        char **names) {
    int status = cache_export_frame(env, lp);
    if (status) return status;
    const int added = lp_cache_add_cols(env, lp, n, obj, lb, ub, type, names);
    solve_apply_effects(env, lp);
    return added;
}

extern "C" QVR_API int QVREcacheNewRows(QVRENVptr env, QVRLPptr lp, int n, const double *rhs,
                                        const char *sense, const double *rngval, char **names) {
    int status = cache_export_frame(env, lp);
    if (status) return status;
    const int added = lp_cache_add_rows(env, lp, n, rhs, sense, rngval, names);
    solve_apply_effects(env, lp);
    return added;
}

// The flush addresses the matrix by these indices, so each must name a stored or pending row
// and column; a bad triplet is refused (unreported, like the cache's own failures) before
// any is queued.
static int check_triplets(const Problem *lp, int n, const int *rows, const int *cols,
                          const double *vals) {
    if (n <= 0) return 0;
    if (!rows || !cols || !vals) return QVRERR_NULL_POINTER;
    const int m = lp_get_num_rows(lp), nc = lp_get_num_cols(lp);
    for (int k = 0; k < n; ++k)
        if (rows[k] < 0 || rows[k] >= m || cols[k] < 0 || cols[k] >= nc)
            return QVRERR_INDEX_RANGE;
    return 0;
}

extern "C" QVR_API int QVREcacheNewNZsByNZ(QVRENVptr env, QVRLPptr lp, int n, const int *rows,
                                           const int *cols, const double *vals) {
    int status = cache_export_frame(env, lp);
    if (!status) status = check_triplets(lp, n, rows, cols, vals);
    if (status) return status;
    const int added = lp_cache_add_triplets(env, lp, n, rows, cols, vals);
    solve_apply_effects(env, lp);
    return added;
}
