// The objective of a KKT basis, the mode and feasibility tests of the QP simplex, and the keys
// of its candidate list.
#include <cmath>

#include "model/model.h"
#include "qp/qp_positions.h"
#include "qp/qp_simplex.h"
#include "simplex/price_list.h"

double qpx_objective(Problem *kkt) {
    const QpxCtx c(kkt);
    const double *rhs = c.qw->rhs, *xb = c.sol->xb;
    const int *head = c.sol->head;
    // With the stationarity rows, 1/2 x'Qx + c'x = 1/2 (c'x + b'y + z'x): every basic value
    // is paired with the right-hand side (or the bound of its complement) it multiplies.
    double g = 0.0;
    for (int r = 0; r < c.rows; ++r) {
        const int h = head[r];
        if (c.is_primal(h)) {
            g += xb[r] * rhs[c.m + h];
        } else if (h >= c.primal && h < c.offset) {
            g += xb[r] * rhs[h - c.primal];
        } else if (c.is_partner(h)) {
            const int k = h - c.offset;
            if (c.status(k) == BS_LOWER)
                g += xb[r] * c.qw->lower[k];
            else if (c.status(k) == BS_UPPER)
                g += xb[r] * c.qw->upper[k];
        }
    }
    for (int k = 0; k < c.primal; ++k) {
        if (c.status(k) == BS_LOWER)
            g += c.qw->lower[k] * rhs[c.m + k];
        else if (c.status(k) == BS_UPPER)
            g += c.qw->upper[k] * rhs[c.m + k];
    }
    const int broken = c.qw->brokenPair;
    if (broken >= 0) g += c.value(broken) * c.value(broken + c.offset);
    // Cost shifts still waiting on the removal list count twice their part of the sum above.
    const double *kkt_rhs = c.data->rhs;
    for (int t = 0; t < c.qw->costListCount; ++t) {
        const int r = c.qw->shiftList[t];
        const int h = head[r];
        if (c.is_primal(h) && c.qw->costMark[h])
            g += 2.0 * xb[r] * (kkt_rhs[c.m + h] - rhs[c.m + h]);
    }
    return (0.5 * c.data->objsen * g + c.work->obj_const) * kkt->kkt->obj_factor;
}

int qpx_cost_mode(const Problem *kkt) {
    const int method = kkt->solution->method, phase = kkt->qp_work->phase;
    return (method == SOLN_PRIMAL && phase == 2) || (method == SOLN_DUAL && phase == 1);
}

void qpx_set_feasible_flags(SolutionState *soln, int own_feasible, int other_feasible) {
    if (soln->method == SOLN_PRIMAL) {
        soln->primal_feasible = own_feasible;
        soln->dual_feasible = other_feasible;
    } else {
        soln->primal_feasible = other_feasible;
        soln->dual_feasible = own_feasible;
    }
}

namespace {

// How far value v of a partner lies on the wrong side for its complement's status; 0 when
// none (a basic complement sets no sign).
double sign_violation(int complement_status, double v) {
    switch (complement_status) {
    case BS_LOWER:
        return -v;
    case BS_UPPER:
        return v;
    case BS_FREE:
        return std::fabs(v);
    default:
        return 0.0;
    }
}

// Violation of working bounds l, u by v (infinite bounds never violated); 0 when none.
double bound_violation(double v, double l, double u) {
    if (l > -kQpxInf && v < l) return l - v;
    if (u < kQpxInf && v > u) return v - u;
    return 0.0;
}

}  // namespace

int qpx_bound_feasible(Problem *kkt, double tol) {
    const QpxCtx c(kkt);
    if (c.qw->boundListCount > 0) return 0;
    for (int r = 0; r < c.rows; ++r) {
        const int h = c.sol->head[r];
        if (!c.is_primal(h) || c.flag(h) > CF_EXCLUDED || c.flag(h + c.offset) != 0) continue;
        if (bound_violation(c.sol->xb[r], c.qw->lower[h], c.qw->upper[h]) > tol) return 0;
    }
    return 1;
}

int qpx_cost_feasible(Problem *kkt, double tol) {
    const QpxCtx c(kkt);
    if (c.qw->costListCount > 0) return 0;
    for (int r = 0; r < c.rows; ++r) {
        const int h = c.sol->head[r];
        if (!c.is_partner(h)) continue;
        const int k = h - c.offset;
        if (c.flag(k) != 0 || c.flag(h) != 0) continue;
        if (sign_violation(c.status(k), c.sol->xb[r]) > tol) return 0;
    }
    const int broken = c.qw->brokenPair;
    if (c.qw->phase == 1 && broken >= 0 && std::fabs(c.value(broken + c.offset)) > tol) return 0;
    return 1;
}

int qpx_feasible_for_method(Problem *kkt, double tol) {
    return kkt->solution->method == SOLN_DUAL ? qpx_cost_feasible(kkt, tol)
                                              : qpx_bound_feasible(kkt, tol);
}

namespace {

// The key of primal position i by the run's mode (negative: a candidate).
double position_key(const QpxCtx &c, bool cost_mode, int i) {
    // The entering position of either mode may carry the exclusion mark.
    if (c.flag(i) == CF_TEMP_EXCLUDED || c.flag(i + c.offset) == CF_TEMP_EXCLUDED) return kQpxNoKey;
    if (cost_mode) {
        const int z = i + c.offset;
        if (c.status(z) != BS_BASIC) return kQpxNoKey;
        const double d = c.sol->xb[c.row_of(z)];
        switch (c.status(i)) {
        case BS_LOWER:
            return d;
        case BS_UPPER:
            return -d;
        case BS_FREE:
            return std::fabs(d) > 10.0 * c.qw->feasTol ? -kQpxNoKey : -std::fabs(d);
        default:
            return kQpxNoKey;
        }
    }
    if (c.status(i) != BS_BASIC || i == c.qw->brokenPair) return kQpxNoKey;
    const double x = c.sol->xb[c.row_of(i)];
    const double l = c.qw->lower[i], u = c.qw->upper[i];
    if (l > -kQpxInf && x < l) return x - l;
    if (u < kQpxInf && x > u) return u - x;
    return kQpxNoKey;
}

// Recomputes the keys of the positions listed in keyWork[0..count) and passes them on.
void update_listed(Problem *kkt, int count) {
    const QpxCtx c(kkt);
    const bool cost_mode = qpx_cost_mode(kkt);
    for (int t = 0; t < count; ++t) {
        const int i = c.qw->keyWork[t];
        c.qw->keys[i] = position_key(c, cost_mode, i);
    }
    spx_pricelist_update(&c.qw->candidates, c.qw->keys, count, c.qw->keyWork);
}

}  // namespace

void qpx_pricelist_rebuild(Problem *kkt) {
    const QpxCtx c(kkt);
    const bool cost_mode = qpx_cost_mode(kkt);
    for (int i = 0; i < c.primal; ++i) c.qw->keys[i] = position_key(c, cost_mode, i);
    spx_pricelist_reset(&c.qw->candidates);
}

void qpx_pricelist_update_cols(Problem *kkt, int count, const int *columns) {
    const QpxCtx c(kkt);
    int k = 0;
    for (int t = 0; t < count && k < c.primal; ++t) {
        const int p = c.is_partner(columns[t]) ? columns[t] - c.offset : columns[t];
        if (c.is_primal(p)) c.qw->keyWork[k++] = p;
    }
    update_listed(kkt, k);
}

void qpx_pricelist_update_rows(Problem *kkt, int count, const int *rows) {
    const QpxCtx c(kkt);
    int k = 0;
    for (int t = 0; t < count && k < c.primal; ++t) {
        const int h = c.sol->head[rows[t]];
        const int p = c.is_partner(h) ? h - c.offset : h;
        if (c.is_primal(p)) c.qw->keyWork[k++] = p;
    }
    update_listed(kkt, k);
}
