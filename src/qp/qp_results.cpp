// Results of the QP simplex: the KKT solution and basis copied back onto the QP, the closing of
// a broken pair, and the QP solution taken from primal and dual start values when QP
// crossover finished the job.
#include <algorithm>

#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/model.h"
#include "qp/qp_positions.h"
#include "qp/qp_simplex.h"

namespace {

// Puts the value of the slack of each 'R' row on the row's range column (the k-th such row
// owns column cols + k) and zeroes the slack.
void move_range_slacks(const LpData *d, double *x, double *slack) {
    int next = d->cols;
    for (int i = 0; i < d->rows; ++i) {
        if (d->sense[i] != 'R') continue;
        if (next < d->range_end) {
            x[next] = slack[i];
            slack[i] = 0.0;
        }
        ++next;
    }
}

// Makes sure start has an array of n values in *slot.
bool ensure_values(double **slot, int n) {
    if (!*slot) *slot = alloc_array<double>(size_t(std::max(n, 1)));
    return *slot != nullptr;
}

// The QP reports the crossover counters of its KKT program.
void copy_crossover_counts(const SolutionState *from, SolutionState *to) {
    to->xover_ppush = from->xover_ppush;
    to->xover_pexch = from->xover_pexch;
    to->xover_dpush = from->xover_dpush;
    to->xover_dexch = from->xover_dexch;
}

}  // namespace

int qpx_copy_solution_back(Environment *env, Problem *qp) {
    Problem *kkt = qp->qp->kkt;
    int st = lp_ensure_solution(qp, SOLN_BARRIER);
    if (st) return st;
    const QpxCtx c(kkt);
    const int columns = c.data->range_end;
    double *v = alloc_array<double>(size_t(std::max(columns, 1)));
    if (!v) return QVRERR_NO_MEMORY;
    const double *scale = lp_is_scaled(kkt, nullptr) ? c.data->col_scale : nullptr;
    for (int j = 0; j < columns; ++j) {
        v[j] = c.value(j);
        if (scale) v[j] /= scale[j];
    }
    if (lp_is_scaled(qp, nullptr)) lp_unscale(env, qp);
    SolutionState *s = qp->solution;
    std::copy(v, v + c.n, s->x);
    std::copy(v + c.n, v + c.primal, s->slack);
    std::copy(v + c.primal, v + c.offset, s->pi);
    std::copy(v + c.offset, v + c.offset + c.n, s->dj);
    mem_free(&v);
    move_range_slacks(qp->data, s->x, s->slack);
    if (run_lp(env)->presolve_retry == 2) {
        const LpData *d = qp->data;
        if (!qp->start && lp_new_start(qp)) return QVRERR_NO_MEMORY;
        StartInfo *start = qp->start;
        if (!ensure_values(&start->x, d->col_capacity) ||
            !ensure_values(&start->slack, d->row_capacity))
            return QVRERR_NO_MEMORY;
        std::copy(s->x, s->x + d->range_end, start->x);
        std::copy(s->slack, s->slack + d->rows, start->slack);
    }
    const SolutionState *k = c.sol;
    s->basis_valid = k->basis_valid;
    s->method = k->method;
    s->itcnt = k->itcnt;
    s->phase1cnt = k->phase1cnt;
    s->diverging = k->diverging;
    s->objval = k->objval;
    s->primal_feasible = k->primal_feasible;
    s->dual_feasible = k->dual_feasible;
    copy_crossover_counts(k, s);
    return 0;
}

int qpx_copy_basis_back(Problem *qp, int mode) {
    Problem *kkt = qp->qp->kkt;
    const QpxCtx c(kkt);
    if (mode == 0 || mode == 1) {
        const LpData *d = qp->data;
        if (!qp->start && lp_new_start(qp)) return QVRERR_NO_MEMORY;
        StartInfo *start = qp->start;
        mem_free(&start->x);
        mem_free(&start->slack);
        mem_free(&start->dj);
        mem_free(&start->pi);
        if (!start->cstat) start->cstat = alloc_array<int>(size_t(std::max(d->col_capacity, 1)));
        if (!start->rstat) start->rstat = alloc_array<int>(size_t(std::max(d->row_capacity, 1)));
        if (!start->cstat || !start->rstat) {
            lp_free_start(qp);
            return QVRERR_NO_MEMORY;
        }
        std::copy(c.sol->cstat, c.sol->cstat + c.n, start->cstat);
        for (int i = 0; i < c.m; ++i) {
            int s = c.sol->cstat[c.n + i];
            // An equality row has one bound: its slack at "upper" is at lower.
            if (s == BS_UPPER && d->sense[i] == 'E') s = BS_LOWER;
            start->rstat[i] = s;
        }
    }
    const int b = c.qw ? c.qw->brokenPair : -1;
    if ((mode == 1 || mode == 2) && b >= 0) {
        // Both sides of b's pair are basic, so some other pair has neither: its partner
        // replaces b's partner in the basis head.
        int k = -1;
        for (int p = 0; p < c.primal; ++p)
            if (c.status(p) != BS_BASIC && c.status(p + c.offset) != BS_BASIC) k = p;
        const int out = b + c.offset;
        if (k >= 0 && c.status(out) == BS_BASIC) {
            const int in = k + c.offset, r = c.row_of(out);
            c.sol->head[r] = in;
            c.qw->headPos[in] = r;
            c.qw->headPos[out] = -1;
            c.sol->cstat[out] = BS_FREE;
            c.sol->cstat[in] = BS_BASIC;
            c.qw->brokenPair = -1;
            lp_reset_factor(kkt);
        }
    }
    return 0;
}

int qpx_solution_from_crossover(Environment *, Problem *qp, Problem *kkt) {
    if (!lp_start_has_primal(qp) || !lp_start_has_dual(qp)) return 0;
    lp_free_solution(qp);
    lp_reset_factor(kkt);
    const int st = lp_ensure_solution(qp, SOLN_BARRIER);
    if (st) return st;
    const LpData *d = qp->data;
    const StartInfo *start = qp->start;
    SolutionState *s = qp->solution;
    const int n = d->cols, m = d->rows;
    std::copy(start->x, start->x + n, s->x);
    std::copy(start->dj, start->dj + n, s->dj);
    std::copy(start->slack, start->slack + m, s->slack);
    std::copy(start->pi, start->pi + m, s->pi);
    int next = n;
    for (int i = 0; i < m; ++i) {
        if (d->sense[i] != 'R' || next >= d->range_end) continue;
        const int j = next++;
        s->x[j] = s->slack[i];
        if (d->ub[j] - d->lb[j] < kQpxFixedGap) s->x[j] = s->slack[i] = d->lb[j];
    }
    for (int j = 0; j < n; ++j)
        if (d->ub[j] - d->lb[j] < kQpxFixedGap) s->x[j] = d->lb[j];
    // x'Qx over the stored entries (both triangles), or the diagonal.
    const QMatrix *q = qp->qp->qmatrix;
    double quad = 0.0, lin = 0.0;
    for (int j = 0; j < n; ++j) {
        lin += d->obj[j] * s->x[j];
        if (q->qbeg && q->qind && q->qcnt) {
            double qx = 0.0;
            for (int e = q->qbeg[j], end = e + q->qcnt[j]; e < end; ++e)
                qx += q->qval[e] * s->x[q->qind[e]];
            quad += s->x[j] * qx;
        } else {
            quad += s->x[j] * q->qdiag[j] * s->x[j];
        }
    }
    s->objval = d->obj_offset + 0.5 * quad + lin;
    s->basis_valid = 1;
    if (kkt->solution) copy_crossover_counts(kkt->solution, s);
    return 0;
}
