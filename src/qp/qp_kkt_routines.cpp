// Small routines on a KKT basis that the crossover start and the crossover share: the
// right-hand side less the nonbasic and listed columns, the row bounds of the basic
// positions, the KKT residual and infeasibilities, the shifts of violated bounds and costs,
// and the Euclidean norm.
#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "model/model.h"
#include "qp/qp_positions.h"
#include "qp/qp_simplex.h"
#include "qp/qp_xstart.h"

namespace {

// y -= the listed columns at their values, from the last entry of the list.
void subtract_listed(const QpxCtx &c, double *y) {
    const IndexedList &list = c.sol->psb_list;
    for (int t = list.length - 1; t >= 0; --t)
        spx_column_axpy(c.data, list.items[t], -list.values[t], y);
}

// Partner k of a basic complement is held at a bound that is not fixed.
bool partner_movable(const QpxCtx &c, int k) {
    return c.qw->upper[k] - c.qw->lower[k] >= kQpxFixedGap;
}

// The sign a complement must keep while its position sits at a bound: [0, inf) at the lower
// bound, (-inf, 0] at the upper one; other statuses leave l and u as they are.
void sign_bounds(int status, double *l, double *u) {
    if (status == BS_LOWER) {
        *l = 0.0;
        *u = kQpxInf;
    } else if (status == BS_UPPER) {
        *l = -kQpxInf;
        *u = 0.0;
    }
}

}  // namespace

void qpx_kkt_reduced_rhs(Problem *kkt, double *vector) {
    const QpxCtx c(kkt);
    for (int p = 0; p < c.primal; ++p) {
        const int s = c.status(p);
        if (s == BS_LOWER && c.data->lb[p] != 0.0)
            spx_column_axpy(c.data, p, -c.data->lb[p], vector);
        else if (s == BS_UPPER && c.data->ub[p] != 0.0)
            spx_column_axpy(c.data, p, -c.data->ub[p], vector);
    }
    subtract_listed(c, vector);
}

void qpx_xover_basic_bounds(Problem *kkt, int first, int last) {
    const QpxCtx c(kkt);
    double *lo = sol_basic_lower(c.sol), *up = sol_basic_upper(c.sol);
    const int pending = c.qw->brokenPair;
    const IndexedList &list = c.sol->psb_list;
    for (int r = first; r <= last; ++r) {
        const int h = c.sol->head[r];
        double l = c.qw->lower[h], u = c.qw->upper[h];
        if (c.is_primal(h) && c.flag(h + c.offset) == CF_DROPPED) {
            l = -kQpxInf;
            u = kQpxInf;
        } else if (pending >= 0 && h == pending + c.offset) {
            sign_bounds(c.status(pending), &l, &u);
        } else if (c.is_partner(h) && (!list.positions || list.positions[h] < 0) &&
                   partner_movable(c, h - c.offset)) {
            sign_bounds(c.status(h - c.offset), &l, &u);
        }
        lo[r] = l;
        up[r] = u;
    }
}

int qpx_kkt_residual(Environment *, Problem *kkt, double *residual) {
    const QpxCtx c(kkt);
    double *r = alloc_array<double>(std::max(c.rows, 1));
    if (!r) return QVRERR_NO_MEMORY;
    std::copy(c.qw->rhs, c.qw->rhs + c.rows, r);
    for (int j = 0, end = c.data->range_end; j < end; ++j) {
        const double x = c.value(j);
        if (x != 0.0) spx_column_axpy(c.data, j, -x, r);
    }
    subtract_listed(c, r);
    *residual = qpx_norm2(c.rows, r);
    const double b = qpx_norm2(c.rows, c.qw->rhs);
    if (b > 1.0) *residual /= b;
    mem_free(&r);
    return 0;
}

void qpx_kkt_infeasibilities(Environment *, Problem *kkt, double *primal, double *dual,
                             double tol) {
    const QpxCtx c(kkt);
    *primal = 0.0;
    *dual = 0.0;
    for (int r = 0; r < c.rows; ++r) {
        const int h = c.sol->head[r];
        const double x = c.sol->xb[r];
        if (c.is_primal(h)) {
            const double lb = c.qw->lower[h], ub = c.qw->upper[h];
            if (lb > -kQpxInf && lb - x > tol) *primal = std::max(*primal, lb - x);
            if (ub < kQpxInf && x - ub > tol) *primal = std::max(*primal, x - ub);
        } else if (c.is_partner(h)) {
            const int k = h - c.offset;
            if (!partner_movable(c, k)) continue;
            if ((c.status(k) == BS_LOWER && x < -tol) || (c.status(k) == BS_UPPER && x > tol))
                *dual = std::max(*dual, std::fabs(x));
        }
    }
}

void qpx_shift_primal_bounds(Environment *, Problem *kkt) {
    const QpxCtx c(kkt);
    double *lo = sol_basic_lower(c.sol), *up = sol_basic_upper(c.sol);
    for (int r = 0; r < c.rows; ++r) {
        const int h = c.sol->head[r];
        if (!c.is_primal(h)) continue;
        const double x = c.sol->xb[r];
        if (lo[r] > -kQpxInf && lo[r] > x) {
            lo[r] = x;
            c.qw->lower[h] = x;
        } else if (up[r] < kQpxInf && up[r] < x) {
            up[r] = x;
            c.qw->upper[h] = x;
        } else {
            continue;
        }
        c.qw->perturbation.shift_count += 1;
    }
}

void qpx_shift_costs(Environment *, Problem *kkt) {
    const QpxCtx c(kkt);
    const double tau = c.qw->feasTol;
    for (int r = 0; r < c.rows; ++r) {
        const int h = c.sol->head[r];
        if (!c.is_partner(h)) continue;
        const int k = h - c.offset;
        const double y = c.sol->xb[r];
        const double e = std::max(10.0 * tau, std::fabs(y));
        const int s = c.status(k);
        if ((s == BS_LOWER && y < -tau) || (s == BS_UPPER && y > tau)) {
            qpx_move_cost(kkt, k, r, e);
        } else if (s == BS_FREE && std::fabs(y) > tau) {
            c.qw->rhs[c.m + k] -= y;
            c.sol->xb[r] = 0.0;
        } else {
            continue;
        }
        c.qw->perturbation.shift_count += 1;
    }
}

double qpx_norm2(int count, const double *x) {
    if (count <= 0) return 0.0;
    if (count == 1) return std::fabs(x[0]);
    double scale = 0.0, sum = 1.0;
    for (int i = 0; i < count; ++i) {
        if (x[i] == 0.0) continue;
        const double a = std::fabs(x[i]);
        if (scale < a) {
            sum = 1.0 + sum * (scale / a) * (scale / a);
            scale = a;
        } else {
            sum += (a / scale) * (a / scale);
        }
    }
    return scale * std::sqrt(sum);
}
