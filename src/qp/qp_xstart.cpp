// The crossover start of the QP simplex: the barrier point in KKT terms, the scores of the
// QP's columns, the choice of the primal basis (through the columns with curvature, by the
// crash, or the slack basis), the KKT basis and its factor, and the driver that accepts the
// start or falls back.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/sort.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "model/problem_factor.h"
#include "qp/qp_factor.h"
#include "model/quadratic.h"
#include "qp/qp_positions.h"
#include "qp/qp_simplex.h"
#include "qp/qp_xstart.h"
#include "simplex/lu_refactor.h"
#include "simplex/run_setup.h"

namespace {

constexpr double kLeadingScore = 0.001;     // scores below it end the leading run
constexpr double kCurvatureShare = 1e-13;   // a pivot this small next to the largest is flat
constexpr double kQMarkowitz = 0.1;         // Markowitz threshold of the trial factors
constexpr double kQPivotTol = 1e-8;         // pivot tolerance of the trial factors of Q path
constexpr double kKktCondition = 1e17;      // largest condition estimate of a KKT basis
constexpr double kStatusTolScaled = 1e-10;  // finishing tolerance of the KKT infeasibilities

// Work arrays of one start; all freed on every exit.
struct XstartWork {
    double *score = nullptr;  // [N] score per augmented column
    int *order = nullptr;     // [N] augmented columns, best score first
    int *mark = nullptr;      // [marks] 1 for a column chosen basic
    int *sel = nullptr;       // [n] columns chosen through Q
    int *qflag = nullptr;     // [n] columns with significant curvature
    int *rowpiv = nullptr;    // [m] rows that received a pivot
    int *rowok = nullptr;     // [m] rows the trial factor may pivot in
    int *cand = nullptr;      // [m] columns of a crash basis
    int marks = 0;            // entries of mark: room for the appended artificial columns
    ~XstartWork() {
        mem_free(&score);
        mem_free(&order);
        mem_free(&mark);
        mem_free(&sel);
        mem_free(&qflag);
        mem_free(&rowpiv);
        mem_free(&rowok);
        mem_free(&cand);
    }
    bool alloc(const LpData *d) {
        const int n = d->cols, m = d->rows, N = n + m;
        marks = std::max(N, d->range_end + m);
        score = alloc_zeroed<double>(std::max(N, 1));
        order = alloc_array<int>(std::max(N, 1));
        mark = alloc_zeroed<int>(std::max(marks, 1));
        sel = alloc_array<int>(std::max(n, 1));
        qflag = alloc_zeroed<int>(std::max(n, 1));
        rowpiv = alloc_zeroed<int>(std::max(m, 1));
        rowok = alloc_array<int>(std::max(m, 1));
        cand = alloc_array<int>(std::max(m, 1));
        if (!score || !order || !mark || !sel || !qflag || !rowpiv || !rowok || !cand)
            return false;
        std::fill(rowok, rowok + std::max(m, 1), 1);
        return true;
    }
};

// Row of a range, slack or artificial column a of the QP.
int augmented_row(const LpData *d, int a) {
    return a < d->range_end ? d->matind[d->matbeg[a]] : d->slack_row[a - d->range_end];
}

// Curvature flags of the structural columns: diagonal entries (separable Q) or the pivots of
// the factor of sense times Q at least kCurvatureShare of the largest one; pivots is work
// space of one double per column taking part in Q. 0 or the factor's error.
int curvature_flags(Environment *env, Problem *qp, int *qflag, double *pivots) {
    const QMatrix *q = qp->qp->qmatrix;
    const int n = qp->data->cols;
    std::fill(qflag, qflag + n, 0);
    if (q->separable) {
        double big = 0.0;
        for (int t = 0; t < q->nqcols; ++t) big = std::max(big, std::fabs(q->qdiag[q->qcols[t]]));
        if (big == 0.0) return 0;
        for (int t = 0; t < q->nqcols; ++t) {
            const int j = q->qcols[t];
            if (std::fabs(q->qdiag[j]) >= kCurvatureShare * big) qflag[j] = 1;
        }
        return 0;
    }
    const int st = qp_factor(env, qp->qp, (double)qp->data->objsen);
    if (st) {
        qp_factor_free(&qp->qp->qfactor);
        return st;
    }
    // The pivot of factor position k is the square of the diagonal of the scaled factor's
    // column; an unusable pivot counts as none.
    const QFactor *f = qp->qp->qfactor;
    QFactorColumn col;
    if (!col.alloc(f->n)) {
        qp_factor_free(&qp->qp->qfactor);
        return QVRERR_NO_MEMORY;
    }
    double big = 0.0;
    for (int k = 0; k < f->n; ++k) {
        const int count = f->pivstat[k] == 0 ? qp_scaled_factor_column(f->chol, k, &col) : -1;
        pivots[k] = count > 0 ? col.vals[0] * col.vals[0] : 0.0;
        big = std::max(big, pivots[k]);
    }
    for (int k = 0; k < f->n; ++k)
        if (pivots[k] > kCurvatureShare * big) qflag[q->qcols[f->perm[k]]] = 1;
    qp_factor_free(&qp->qp->qfactor);
    return 0;
}

// One attempt of the Q path on the flagged structural columns among the first limit entries
// of order: they must span every row. Then they and the leading range and slack columns are
// marked. true when it succeeded; *status an error of the factorisation other than a refusal.
bool q_attempt(Environment *env, Problem *qp, XstartWork &wk, int limit, int *status) {
    const LpData *d = qp->data;
    const int n = d->cols, m = d->rows;
    int count = 0;
    for (int t = 0; t < limit; ++t) {
        const int a = wk.order[t];
        if (a < n && wk.qflag[a]) wk.sel[count++] = a;
    }
    if (count < m) return false;
    std::fill(wk.rowpiv, wk.rowpiv + m, 0);
    const int st = lu_factor_with_retry(env, qp, count, wk.sel, nullptr, wk.rowpiv, wk.rowok,
                                        kQMarkowitz, kQPivotTol);
    if (st == QVRERR_NO_MEMORY) *status = st;
    if (st) return false;
    for (int i = 0; i < m; ++i)
        if (!wk.rowpiv[i]) return false;
    for (int t = 0; t < count; ++t) wk.mark[wk.sel[t]] = 1;
    for (int t = 0; t < d->slack_end && wk.score[wk.order[t]] >= kLeadingScore; ++t)
        if (wk.order[t] >= n) wk.mark[wk.order[t]] = 1;
    return true;
}

// The Q path: true when the columns with curvature gave the primal basis.
bool q_path(Environment *env, Problem *qp, XstartWork &wk, int *status) {
    const LpData *d = qp->data;
    const int n = d->cols, N = n + d->rows;
    // One pivot of Q's factor per column that takes part in Q.
    double *pivots = alloc_array<double>(std::max(qp->qp->qmatrix->nqcols, 1));
    if (!pivots) {
        *status = QVRERR_NO_MEMORY;
        return false;
    }
    *status = curvature_flags(env, qp, wk.qflag, pivots);
    mem_free(&pivots);
    if (*status) return false;
    int c = 0;
    for (int t = 0; t < N; ++t) {
        const int a = wk.order[t];
        if (a >= n) continue;
        if (wk.score[a] < kLeadingScore) break;
        ++c;
    }
    if (q_attempt(env, qp, wk, c, status)) return true;
    if (*status) return false;
    if (c < N && N - c < (3 * c) / 2) return q_attempt(env, qp, wk, N, status);
    return false;
}

// Builds the KKT basis of mark and factors it. 0, SPX_REPAIRED (singular: the artificial
// columns of the repair are dropped again) or the factorisation's error.
int factor_kkt_basis(Environment *env, Problem *qp, Problem *kkt, const int *mark) {
    int st = qpx_xstart_kkt_basis(env, qp, kkt, mark);
    if (st) return st;
    double threshold = kkt->work->markowitz;
    lp_reset_factor(kkt);
    st = spx_refactor_basis(env, kkt, &threshold, kkt->work->pivot_tol, 0, nullptr);
    if (st == SPX_REPAIRED) spx_reset_slack_count(kkt);
    return st;
}

// The slack basis of the QP as the KKT basis, factored: 0, Err::BasisSingular or an error.
int slack_fallback(Environment *env, Problem *qp, Problem *kkt, XstartWork &wk) {
    std::fill(wk.mark, wk.mark + wk.marks, 0);
    int st = qpx_xstart_slack_basis(env, qp, kkt, wk.mark);
    if (!st) st = factor_kkt_basis(env, qp, kkt, wk.mark);
    return st == SPX_REPAIRED ? Err::BasisSingular : st;
}

// Row bounds of the basic positions, then the violations beyond the finishing tolerance
// shifted away.
void finish_start(Environment *env, Problem *kkt) {
    const LpSettings *s = run_lp(env);
    qpx_xover_basic_bounds(kkt, 0, kkt->data->rows - 1);
    double primal = 0.0, dual = 0.0;
    qpx_kkt_infeasibilities(env, kkt, &primal, &dual, kStatusTolScaled);
    if (primal > s->eprhs) qpx_shift_primal_bounds(env, kkt);
    if (dual > s->epopt) qpx_shift_costs(env, kkt);
}

// The QP's own factor and simplex work record, made for the start and freed after it.
struct QpOwnRecords {
    Problem *qp;
    ~QpOwnRecords() {
        lp_free_factor(qp);
        spx_work_free(qp);
    }
};

}  // namespace

void qpx_kkt_point_from_barrier(const Problem *qp, double *v) {
    const Problem *kkt = qp->qp->kkt;
    const QpKktInfo *info = kkt->kkt;
    const LpData *d = qp->data;
    const StartInfo *s = qp->start;
    const int n = info->n, m = info->m, K = info->partner_offset;
    for (int j = 0; j < n; ++j) {
        v[j] = s->x ? s->x[j] : 0.0;
        v[K + j] = s->dj ? s->dj[j] : 0.0;
    }
    for (int i = 0; i < m; ++i) {
        const double pi = s->pi ? s->pi[i] : 0.0;
        v[n + i] = s->slack ? s->slack[i] : 0.0;
        v[n + m + i] = pi;
        v[K + n + i] = d->sense[i] == 'R' || d->sense[i] == 'G' ? pi : -pi;
    }
    const int columns = kkt->data->cols;
    LpData *kd = nullptr;
    if (lp_is_scaled(kkt, &kd))
        for (int c = 0; c < columns; ++c) v[c] *= kd->col_scale[c];
    for (int j = 0; j < n; ++j)
        if (d->ub[j] - d->lb[j] < kQpxFixedGap) v[j] = 0.0;
}

int qpx_xstart_scores(const Problem *qp, double *score, int *order) {
    const Problem *kkt = qp->qp->kkt;
    const LpData *d = qp->data, *kd = kkt->data;
    const int n = d->cols, m = d->rows, N = n + m, K = kkt->kkt->partner_offset;
    double *v = alloc_array<double>(std::max(kd->cols, 1));
    if (!v) return QVRERR_NO_MEMORY;
    qpx_kkt_point_from_barrier(qp, v);
    const bool scaled = lp_is_scaled(kkt, nullptr);
    const int *flags = qp->work->col_flags;
    auto ratio = [](double dist, double w) { return dist == 0.0 ? 0.0 : w == 0.0 ? dist : dist / w; };
    std::fill(score, score + N, 0.0);
    for (int j = 0; j < n; ++j) {
        if (flags[j] == CF_EXCLUDED) continue;
        const double x = v[j], lb = kd->lb[j], ub = kd->ub[j];
        double dist = lb > -kQpxInf || ub < kQpxInf ? std::fabs(std::min(ub - x, x - lb))
                                                    : std::fabs(x);
        double w = std::fabs(v[K + j]);
        if (scaled) {
            dist /= kd->col_scale[j];
            w *= kd->col_scale[j];
        }
        score[j] = ratio(dist, w);
    }
    for (int a = n; a < d->slack_end; ++a) {
        if (flags[a] == CF_EXCLUDED) continue;
        const int i = augmented_row(d, a);
        double dist = std::fabs(v[n + i]), w = std::fabs(v[K + n + i]);
        if (scaled) {
            dist *= kd->row_scale[i];
            w /= kd->row_scale[i];
        }
        score[a] = ratio(dist, w);
    }
    mem_free(&v);
    for (int t = 0; t < N; ++t) order[t] = t;
    sort_idx_by_dbl_desc(d->slack_end, score, order);
    return 0;
}

int qpx_xstart_slack_basis(Environment *, Problem *qp, Problem *, int *mark) {
    LpData *d = qp->data;
    const int n = d->cols, N = n + d->rows;
    const int room = std::max(N, d->range_end + d->rows);
    spx_reset_slack_count(qp);
    for (int a = n; a < d->slack_end; ++a) mark[a] = 1;
    int next = n;
    for (int i = 0; i < d->rows; ++i) {
        if (d->sense[i] == 'L' || d->sense[i] == 'G') continue;
        if (d->sense[i] == 'R' && next < d->range_end && augmented_row(d, next) == i) {
            ++next;
            continue;
        }
        if (d->artificial_end >= room) return Err::NoBasis;
        mark[spx_append_slack(qp, i)] = 1;
    }
    return 0;
}

int qpx_xstart_kkt_basis(Environment *, Problem *qp, Problem *kkt, const int *mark) {
    const LpData *d = qp->data;
    const QpxCtx c(kkt);
    int *status = c.sol->cstat;
    const int n = c.n;
    std::fill(status, status + c.data->range_end, BS_FREE);
    for (int a = 0; a < d->artificial_end; ++a)
        if (mark[a]) status[a < n ? a : n + augmented_row(d, a)] = BS_BASIC;
    for (int p = 0; p < c.primal; ++p)
        if (status[p] != BS_BASIC) status[c.offset + p] = BS_BASIC;
    for (int i = 0; i < c.m; ++i) status[c.primal + i] = BS_BASIC;
    qpx_build_head(kkt, c.qw, status, c.sol->head, c.qw->headPos);
    return 0;
}

int qpx_basis_kappa(Environment *, Problem *lp, double *kappa) {
    return lp_basis_condition(lp, kappa);
}

int qpx_crossover_start(Environment *env, Problem *qp, Problem *kkt) {
    LpData *d = qp->data;
    const int m = d->rows;
    XstartWork wk;
    if (!wk.alloc(d)) return QVRERR_NO_MEMORY;
    QpOwnRecords own{qp};
    // Artificial columns of an earlier run on the QP mean nothing here.
    spx_reset_slack_count(qp);
    int st = lp_setup_factor(env, qp);
    if (!st) st = spx_work_alloc(qp, d->slack_end, 0.1);
    if (!st) st = spx_check_bounds(env, qp, qp->work->col_flags);
    if (!st) st = qpx_xstart_scores(qp, wk.score, wk.order);
    if (st) return st;

    bool chosen = false;
    if (qp->qp->qmatrix->nqcols >= m) {
        chosen = q_path(env, qp, wk, &st);
        if (st) return st;
    }
    if (!chosen) {
        int ncand = 0;
        while (ncand < m && ncand < d->slack_end && wk.score[wk.order[ncand]] >= 1.0) {
            wk.cand[ncand] = wk.order[ncand];
            ++ncand;
        }
        st = qpx_xstart_crash(env, qp, wk.order, &ncand, wk.cand, wk.mark);
        if (st == QVRERR_NO_MEMORY) return st;
        if (st) {
            std::fill(wk.mark, wk.mark + wk.marks, 0);
            st = qpx_xstart_slack_basis(env, qp, kkt, wk.mark);
            if (st) return st;
        }
    }
    lp_free_factor(qp);
    SolutionState *sol = kkt->solution;
    sol->xover_ppush = sol->xover_pexch = sol->xover_dpush = sol->xover_dexch = 0;

    st = factor_kkt_basis(env, qp, kkt, wk.mark);
    if (st == SPX_REPAIRED) st = slack_fallback(env, qp, kkt, wk);
    if (st) return st;
    double kappa = 0.0;
    st = qual_kappa_estimate(env, kkt, &kappa);
    if (!st && kappa > kKktCondition) st = slack_fallback(env, qp, kkt, wk);
    if (st) return st;

    st = qpx_xstart_statuses(env, qp, kkt);
    if (st == kQpxStartRejected) {
        st = slack_fallback(env, qp, kkt, wk);
        if (st) return st;
        st = qpx_xstart_statuses(env, qp, kkt);
        if (st) {
            if (qp->type == PROB_NODE_QP)
                finish_start(env, kkt);
            else
                msg_print(env->chan_warning,
                          "Warning: failed to build an initial basis for crossover...\n");
            return st;
        }
    }
    if (st) return st;
    finish_start(env, kkt);
    return 0;
}
