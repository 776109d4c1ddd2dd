// The crossover's forms of the QP simplex's pivot step and basis update: a superbasic entering
// column starts from its listed value (a primal one moving toward the bound it is nearer to),
// the crossover's ratio test decides between a push and an exchange, and every step is counted
// in the crossover counters.
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "linalg/indexed_list.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "model/svec_matrix.h"
#include "qp/qp_positions.h"
#include "qp/qp_simplex.h"
#include "simplex/lu_refactor.h"

namespace {

void count_step(const QpxCtx &c, int entering, bool exchange) {
    if (entering < c.offset)
        (exchange ? c.sol->xover_pexch : c.sol->xover_ppush) += 1;
    else
        (exchange ? c.sol->xover_dexch : c.sol->xover_dpush) += 1;
}

// Basic values after the entering column moved by delta along its FTRAN a.
void move_basics(double *xb, const IndexedVector *a, double delta) {
    if (delta == 0.0) return;
    if (a->nnz >= 0) {
        for (int t = 0; t < a->nnz; ++t) {
            const int i = a->indices[t];
            xb[i] -= delta * a->values[i];
        }
    } else {
        for (int i = 0; i < a->dim; ++i) xb[i] -= delta * a->values[i];
    }
}

// A value that reached bound b up to the rounding of the step that took it there.
bool at_bound(double x, double b) {
    return b > -kQpxInf && b < kQpxInf && std::fabs(x - b) <= kQpxFixedGap * std::fmax(1.0, std::fabs(b));
}

}  // namespace

int qpx_xover_update_basis(Environment *env, Problem *kkt, int l, int new_status, int k,
                           double change, const IndexedVector *col, double limit, char,
                           double val) {
    QpxCtx c(kkt);
    QpSimplexWork *w = c.qw;
    const QpRatioWork *rw = w->ratio;
    count_step(c, k, l >= 0);
    if (l < 0) {
        // A push: the column reaches the bound of its new status when the ratio test's bound
        // lies within the step limit, else it moves by the whole step. A bound that is not
        // finite is never a value: the column then stays superbasic where the step took it.
        const double step = rw->step;
        double moved = val + step;
        int status = new_status;
        if (rw->step_bound <= limit) {
            if (status == BS_LOWER && w->lower[k] > -kQpxInf)
                moved = w->lower[k];
            else if (status == BS_UPPER && w->upper[k] < kQpxInf)
                moved = w->upper[k];
            else if (status == BS_FREE)
                moved = 0.0;
            else
                status = BS_FREE;
        } else if ((status == BS_LOWER && !at_bound(moved, w->lower[k])) ||
                   (status == BS_UPPER && !at_bound(moved, w->upper[k]))) {
            status = BS_FREE;
        }
        // The basic values follow the move actually made.
        move_basics(c.sol->xb, col, moved - val);
        c.sol->cstat[k] = status;
        IndexedList *list = &c.sol->psb_list;
        if (status == BS_FREE && moved != 0.0) {
            const int st = svec_list_put(list, k, moved);
            if (st) return st;
        } else {
            const int p = svec_list_find(list, k);
            if (p >= 0) list->values[p] = 0.0;
        }
        c.work->last_enter = k;
        c.work->last_leave = -1;
        c.work->last_leave_slot = -1;
        w->lastLeaving = k;
        c.sol->objval += c.data->objsen * change;
        kkt->factor->spike.length = 0;
        return 0;
    }
    if (c.sol->method == SOLN_PRIMAL && w->perturbation.active) {
        msg_print(env->chan_results, "(mqpbaseupd) perturb!...\n");
        qpx_perturb_bound_one(&w->perturbation, env, kkt, k);
    }
    // The entering column's listed value goes before the pivot, so that a refactorisation
    // inside the update computes the basic values without it; the pivot's own update starts
    // from zero and the listed value is added after.
    const int p = svec_list_find(&c.sol->psb_list, k);
    if (p >= 0) c.sol->psb_list.values[p] = 0.0;
    const int updates = kkt->factor->update_count;
    const int st = qpx_pivot(env, kkt, l, new_status, k, change, col);
    if (st) return st;
    if (kkt->factor->update_count > updates && w->headPos[k] >= 0)
        c.sol->xb[w->headPos[k]] += val;
    return 0;
}

int qpx_xover_pivot_step(Environment *env, Problem *kkt, const QpxSteps *, int entering,
                         int accept, QpxTrial *out) {
    const QpxCtx c(kkt);
    QpSimplexWork *w = c.qw;
    out->row = -1;
    out->pivot = 0.0;
    out->change = 0.0;
    const bool broken = w->brokenPair >= 0;
    int direction = 0;
    const double v = qpx_infeasibility(kkt, entering, w->chosenRow, &direction);
    if (!broken && !w->reversed && v < w->feasTol) return SPX_UNSAFE_PIVOT;

    const IndexedVector *col = qpx_ftran_column(kkt, entering);

    // A listed superbasic column starts from its value; a primal one heads for the bound it is
    // nearer to (a free one for zero) and may go no farther.
    const int listed_at =
        c.status(entering) == BS_FREE ? svec_list_find(&c.sol->psb_list, entering) : -1;
    const double lb = w->lower[entering], ub = w->upper[entering];
    const bool lf = lb > -kQpxInf, uf = ub < kQpxInf;
    double val = 0.0, limit = kQpxNoStep;
    char dir = 'E';
    if (listed_at >= 0) {
        val = c.sol->psb_list.values[listed_at];
        if (c.is_primal(entering)) {
            if (lf || uf) {
                const bool up = val - lb >= ub - val;
                direction = up ? 1 : -1;
                limit = up ? ub - val : val - lb;
            } else {
                direction = val >= 0.0 ? -1 : 1;
                limit = std::fabs(val);
            }
        }
        if (direction != 0) dir = direction > 0 ? 'I' : 'D';
    } else if (lf && uf) {
        limit = ub - lb;
    }
    double driving = 0.0;
    if (broken)
        driving = c.value(w->brokenPair + c.offset);
    else if (qpx_cost_mode(kkt) && w->chosenRow >= 0)
        driving = c.sol->xb[w->chosenRow];

    QpRatioWork *rw = w->ratio;
    rw->tol = w->feasTol;
    int st = qpx_xover_ratio_test(env, rw, kkt, direction, driving, limit, col, entering);
    const int verdict = qpx_step_verdict(kkt, st, entering, accept, col, out);
    if (verdict >= 0) return verdict;
    const int l = rw->leaving_row;
    st = qpx_xover_update_basis(env, kkt, l, rw->new_status, entering, rw->obj_change, col,
                                limit, dir, val);
    if (st) qpx_step_failed(kkt->factor);
    return st;
}
