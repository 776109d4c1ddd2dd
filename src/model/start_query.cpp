// Queries of the start a problem holds (basis and pricing norms), of the counters and
// indicators of its last optimisation, and of its matrix by marked rows.
#include "env/env.h"
#include "env/errors.h"
#include "env/memory.h"
#include "solve/tableau.h"
#include "model/model.h"

namespace {

// A value-returning query: 0 after reporting a failure.
int value_or_zero(Environment *env, int status, int value) {
    if (!status) return value;
    err_report(env, &status);
    return 0;
}

bool has_simplex_or_qp_basis(const Problem *lp) {
    return lp_has_simplex_basis(lp, nullptr) || lp_has_qp_simplex_basis(lp);
}

}  // namespace

extern "C" QVR_API int QVRgetbase(QVRENVptr env, QVRLPptr lp, int *cstat, int *rstat) {
    int status = lp_frame_query(env, &lp);
    if (!status && !lp_start_has_basis(lp)) status = 1262;
    if (!status && !cstat && !rstat) status = 1004;
    if (status) return err_finish(env, status);
    const LpData *d = lp->data;
    const StartInfo *s = lp->start;
    for (int j = 0; cstat && j < d->cols; ++j) cstat[j] = s->cstat[j];
    for (int i = 0; rstat && i < d->rows; ++i) rstat[i] = s->rstat[i];
    return 0;
}

// The dual norms in basis order: the d-th basic variable (columns ascending, then slacks
// ascending) receives the norm stored for its head.
extern "C" QVR_API int QVRgetbasednorms(QVRENVptr env, QVRLPptr lp, int *cstat, int *rstat,
                                        double *dnorm) {
    int status = lp_frame_query(env, &lp);
    if (!status && !lp_start_has_basis(lp)) status = 1262;
    if (!status && !cstat && !rstat && !dnorm) status = 1004;
    if (!status && dnorm && lp->start->dnorm_count != lp->data->rows) status = 1264;
    if (status) return err_finish(env, status);
    const LpData *d = lp->data;
    const StartInfo *s = lp->start;
    const int n = d->cols, m = d->rows;
    for (int j = 0; cstat && j < n; ++j) cstat[j] = s->cstat[j];
    for (int i = 0; rstat && i < m; ++i) rstat[i] = s->rstat[i];
    if (!dnorm) return 0;
    if (!s->dnorm || !s->dnorm_head) return err_finish(env, 1264);
    int *where = alloc_array<int>(n + m);   // column j at j, the slack of row r at n + r
    if (!where) return err_finish(env, 1001);
    for (int k = 0; k < n + m; ++k) where[k] = -1;
    for (int k = 0; k < s->dnorm_count; ++k) {
        int h = s->dnorm_head[k];
        int slot = h >= 0 ? h : n + (-h - 1);
        if (slot >= 0 && slot < n + m) where[slot] = k;
    }
    int count = 0;
    for (int v = 0; v < n + m && !status; ++v) {
        int st = v < n ? s->cstat[v] : s->rstat[v - n];
        if (st != 1) continue;
        if (count == m || where[v] < 0) status = 1262;
        else dnorm[count++] = s->dnorm[where[v]];
    }
    if (!status && count < m) status = 1262;
    mem_free(&where);
    return err_finish(env, status);
}

extern "C" QVR_API int QVRgetdnorms(QVRENVptr env, QVRLPptr lp, double *norm, int *head,
                                    int *len) {
    if (len) *len = 0;
    int status = lp_frame_query(env, &lp);
    if (!status && !len) status = 1004;
    if (!status && !lp_start_has_dnorms(lp)) status = 1264;
    if (status) return err_finish(env, status);
    const StartInfo *s = lp->start;
    *len = s->dnorm_count;
    for (int k = 0; k < s->dnorm_count; ++k) {
        if (norm) norm[k] = s->dnorm[k];
        if (head) head[k] = s->dnorm_head[k];
    }
    return 0;
}

extern "C" QVR_API int QVRgetpnorms(QVRENVptr env, QVRLPptr lp, double *cnorm, double *rnorm,
                                    int *len) {
    if (len) *len = 0;
    int status = lp_frame_query(env, &lp);
    if (!status && !len) status = 1004;
    if (!status && !lp_start_has_pnorms(lp)) status = 1264;
    if (status) return err_finish(env, status);
    const StartInfo *s = lp->start;
    *len = s->pnorm_count;
    for (int k = 0; cnorm && k < s->pnorm_count; ++k) cnorm[k] = s->pnorm_col[k];
    for (int i = 0; rnorm && i < lp->data->rows; ++i) rnorm[i] = s->pnorm_row[i];
    return 0;
}

// ---- Counters of the last optimisation --------------------------------------------------

extern "C" QVR_API int QVRgetitcnt(QVRENVptr env, QVRLPptr lp) {
    int status = lp_frame_query(env, &lp);
    if (!status && !has_simplex_or_qp_basis(lp) && !lp_has_barrier_state(lp)) status = 1217;
    return value_or_zero(env, status, status ? 0 : lp->solution->itcnt);
}

extern "C" QVR_API int QVRgetphase1cnt(QVRENVptr env, QVRLPptr lp) {
    int status = lp_frame_query(env, &lp);
    if (!status && !has_simplex_or_qp_basis(lp)) status = 1217;
    return value_or_zero(env, status, status ? 0 : lp->solution->phase1cnt);
}

extern "C" QVR_API int QVRgetbaritcnt(QVRENVptr env, QVRLPptr lp) {
    int status = lp_frame_query(env, &lp);
    if (!status && !has_simplex_or_qp_basis(lp) && !lp_has_barrier_state(lp)) status = 1217;
    return value_or_zero(env, status, status ? 0 : lp->solution->bar_itcnt);
}

namespace {

int crossover_count(Environment *env, Problem *lp, int SolutionState::*field) {
    int status = lp_frame_query(env, &lp);
    if (!status && !lp_has_simplex_basis(lp, nullptr) && !lp_has_barrier_state(lp))
        status = 1217;
    return value_or_zero(env, status, status ? 0 : lp->solution->*field);
}

}  // namespace

extern "C" QVR_API int QVRgetcrossppushcnt(QVRENVptr env, QVRLPptr lp) {
    return crossover_count(env, lp, &SolutionState::xover_ppush);
}
extern "C" QVR_API int QVRgetcrosspexchcnt(QVRENVptr env, QVRLPptr lp) {
    return crossover_count(env, lp, &SolutionState::xover_pexch);
}
extern "C" QVR_API int QVRgetcrossdpushcnt(QVRENVptr env, QVRLPptr lp) {
    return crossover_count(env, lp, &SolutionState::xover_dpush);
}
extern "C" QVR_API int QVRgetcrossdexchcnt(QVRENVptr env, QVRLPptr lp) {
    return crossover_count(env, lp, &SolutionState::xover_dexch);
}

extern "C" QVR_API int QVRgetpsbcnt(QVRENVptr env, QVRLPptr lp) {
    int status = lp_frame_query(env, &lp);
    if (!status && !lp_soln_has_psuperbasics(lp)) status = 1255;
    return value_or_zero(env, status, status ? 0 : lp->solution->psb_list.length);
}

extern "C" QVR_API int QVRgetdsbcnt(QVRENVptr env, QVRLPptr lp) {
    int status = lp_frame_query(env, &lp);
    if (!status && !lp_soln_has_dsuperbasics(lp)) status = 1255;
    return value_or_zero(env, status, status ? 0 : lp->solution->dsb_list.length);
}

// The variable that proved unboundedness (primal) or infeasibility (dual): a structural
// column as jdiv, a range or slack column as the row it belongs to.
extern "C" QVR_API int QVRgetijdiv(QVRENVptr env, QVRLPptr lp, int *idiv, int *jdiv) {
    if (idiv) *idiv = -1;
    if (jdiv) *jdiv = -1;
    int status = lp_frame_query(env, &lp);
    if (!status && !lp_has_basic_solution(lp)) status = 1217;
    if (!status && lp_soln_by_primal(lp) && lp->status != 2) status = 1254;
    if (!status && lp_soln_by_dual(lp) && lp->status != 3) status = 1265;
    if (!status && (!idiv || !jdiv)) status = 1004;
    if (status) return err_finish(env, status);
    const LpData *d = lp->data;
    int k = lp->solution->diverging;
    if (k >= 0 && k < d->cols) *jdiv = k;
    else if (k >= d->cols && k < d->range_end) *idiv = d->matind[d->matbeg[k]];
    else if (k >= d->range_end && k < d->slack_end) *idiv = d->slack_row[k - d->range_end];
    return 0;
}

extern "C" QVR_API int QVRgetgrad(QVRENVptr env, QVRLPptr lp, int j, int *head, double *y) {
    int status = lp_frame_query(env, &lp);
    if (status) return err_finish(env, status);
    if (y) {
        status = tab_binvacol_core(env, lp, j, y, "QVRgetgrad");
        if (status) return status;   // already reported
    }
    if (head) status = QVRgetbhead(env, lp, head, nullptr);
    return status;
}

extern "C" QVR_API int QVRcangetbase(QVRENVptr env, QVRLPptr lp) {
    if (!env_is_valid(env)) {
        int status = 1002;
        err_report(env, &status);
        return 0;
    }
    if (!lp_resolve_handle(&lp)) return 0;
    return lp_start_has_basis(lp) ? 1 : 0;
}
