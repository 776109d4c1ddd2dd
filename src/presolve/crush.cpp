// Mapping primal and dual vectors of a problem onto its presolved copy through the column and
// row maps of the presolve record: a kept column or row passes its value to its reduced
// index; removed ones pass nothing.
#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "presolve/presolve.h"

namespace {

int crush_frame(Environment *env, Problem *lp, const void *in, const void *out) {
    if (!env_is_valid(env)) return 1002;
    if (!lp_is_single(lp)) return 1023;
    if (!lp->presolve || !lp->presolve->reduced) return 1103;
    if (!in || !out) return 1004;
    return 0;
}

}  // namespace

extern "C" QVR_API int QVRcrushx(QVRENVptr env, QVRLPptr lp, const double *x, double *prex) {
    int status = crush_frame(env, lp, x, prex);
    if (!status) {
        const PresolveData *p = lp->presolve;
        int n = p->col_state ? p->ncols_lp : 0;
        for (int j = 0; j < n; ++j)
            if (p->col_state[j] >= 0) prex[p->col_state[j]] = x[j];
    }
    if (status) err_report(env, &status);
    return status;
}

extern "C" QVR_API int QVRcrushpi(QVRENVptr env, QVRLPptr lp, const double *pi, double *prepi) {
    int status = crush_frame(env, lp, pi, prepi);
    if (!status && lp_is_mip(lp)) status = 1017;
    if (!status) {
        const PresolveData *p = lp->presolve;
        int m = p->row_map ? p->nrows : 0;
        for (int i = 0; i < m; ++i)
            if (p->row_map[i] >= 0) prepi[p->row_map[i]] = pi[i];
    }
    if (status) err_report(env, &status);
    return status;
}
