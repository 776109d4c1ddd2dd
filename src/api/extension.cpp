// Extension-constraint exports: adding a disjunctive constraint, the count of a problem's
// extension constraints and their deletion with what their linearisations added.
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "ext/disjunctive.h"
#include "ext/ext.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "solve/problem_changes.h"

extern "C" QVR_API int QVRgetnumlin(QVRCENVptr env, QVRCLPptr lp) {
    if (!env_valid(env) || !api_lp_valid(env, lp) || !lp->data) return 0;
    return lin_object_count(lp->data->lin);
}

// Prints nothing: the deletion's status goes back as it is.
extern "C" QVR_API int QVRdellin(QVRENVptr env, QVRLPptr lp, int index) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!api_lp_valid(env, lp)) return QVRERR_NO_PROBLEM;
    const int status = lin_delete_at(env, lp, index);
    solve_apply_effects(env, lp);
    return status;
}

extern "C" QVR_API int QVRdelsetlin(QVRENVptr env, QVRLPptr lp, int *delstat) {
    int status = api_frame_model(env, lp);
    if (!status) status = lin_delete_set(env, lp, delstat);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRadddisjcst(QVRENVptr env, QVRLPptr lp, int ndisj, int nrows, int nnz,
                                     const int *disjbeg, const int *rowbeg, const double *rowval,
                                     const int *rowind, const double *rhs, const char *sense,
                                     int nrequired, int level, double mlimit) {
    int status = api_frame_model(env, lp);
    if (!status)
        status = disj_add(env, lp, ndisj, nrows, nnz, disjbeg, rowbeg, rowval, rowind, rhs, sense,
                          nrequired, level, mlimit);
    return api_finish(env, lp, status);
}

// Called with the presolve's own records, not with handles: nothing is reported.
extern "C" QVR_API int QVRmiplin_pre_protect(void *container, void *record) {
    PresolveData *p = static_cast<PresolveData *>(record);
    if (!container) return 0;
    if (!p || !p->protect) return QVRERR_NULL_POINTER;
    return lin_protect_columns(static_cast<const LinContainer *>(container), p->protect,
                               p->col_cap);
}
