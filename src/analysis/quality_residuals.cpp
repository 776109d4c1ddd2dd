// Residuals of a solution's own equations and the exact condition number of its basis. The
// held data are read as they are: with r_i the row factor and c_j the column factor, a held
// entry is a_ij / (r_i c_j), a held right-hand side b_i / r_i, a held cost c_j / c_j (the
// user's cost over the factor), a held Q entry q_kj / (c_k c_j). A residual computed in held
// units is brought to user units entry by entry; the data themselves are never rescaled.
#include <algorithm>
#include <cmath>

#include "analysis/quality.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/timer.h"
#include "linalg/lu_solve.h"
#include "linalg/sparse_vector.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/quadratic.h"
#include "model/svec_matrix.h"
#include "simplex/dual_state.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_view.h"

namespace {

// Adds one magnitude to a sum and a running maximum (replaced only when strictly greater).
void note(double v, int k, double *sum, double *max, int *index) {
    const double a = std::fabs(v);
    *sum += a;
    if (a > *max) {
        *max = a;
        *index = k;
    }
}

void copy_unscaled(ResidualMeasures *m) {
    m->scaled_sum = m->sum;
    m->scaled_max = m->max;
    m->scaled_index = m->index;
}

// The dual simplex stopped before dual feasibility works on a phase-1 system of its own;
// its residuals are checked there, when its state is still held.
bool ax_on_dual_system(const Problem *lp) {
    if (lp_is_mip(lp) || lp_is_qp(lp) || !lp_soln_by_dual(lp) || lp_soln_dual_feasible(lp))
        return false;
    const SolutionState *s = lp->solution;
    return lp->dual && lp->dual->phase1_value && s->head && s->xb &&
           lp->simplex_view.dual == lp->dual;
}

// t (held units) = b - s - A x over the rows (b + s - A x for a ranged row), from x and s in
// user units, which are scaled in place.
void ax_explicit(const LpData *d, const double *cs, const double *rs, double *x, double *s,
                 double *t) {
    const int n = d->cols, m = d->rows;
    if (cs) {
        for (int j = 0; j < n; ++j) x[j] *= cs[j];
        for (int i = 0; i < m; ++i) s[i] /= rs[i];
    }
    for (int i = 0; i < m; ++i) t[i] = d->sense[i] == 'R' ? d->rhs[i] + s[i] : d->rhs[i] - s[i];
    for (int j = 0; j < n; ++j) {
        const double xj = x[j];
        if (xj == 0.0) continue;
        for (int k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k)
            t[d->matind[k]] -= d->matval[k] * xj;
    }
}

// t (held units) = - (nonbasic columns at their phase-1 values) - B x_B.
void ax_dual_system(Problem *lp, double *t) {
    const LpData *d = lp->data;
    const SolutionState *s = lp->solution;
    spx_row_activity(spx_view(lp), t);
    for (int p = 0; p < d->rows; ++p) {
        PackedVector col;
        svec_column_view(d, s->head[p], &col);
        svec_packed_axpy(t, -s->xb[p], &col);
    }
}

}  // namespace

int qual_incumbent_x(const Problem *lp, double *x) {
    const IncumbentRecord *inc =
        mip_incumbent_present(lp) ? lp->mip->context->incumbent : nullptr;
    const double *v = inc && inc->cols == lp->data->cols ? inc_x(inc) : nullptr;
    if (!v) return QVRERR_NO_SOLN;
    std::copy_n(v, lp->data->cols, x);
    return 0;
}

int qual_residual_ax(Environment *env, Problem *lp, ResidualMeasures *out) {
    const LpData *d = lp->data;
    const int n = d->cols, m = d->rows;
    const bool scaled = lp_is_scaled(lp, nullptr) != 0;
    const double *cs = scaled ? d->col_scale : nullptr, *rs = scaled ? d->row_scale : nullptr;
    // x (n), s (m) and t (m) in one block.
    double *x = alloc_array<double>((size_t)n + 2 * (size_t)m + 1);
    if (!x) return QVRERR_NO_MEMORY;
    double *s = x + n, *t = s + m;
    int status = 0;
    if (ax_on_dual_system(lp)) {
        ax_dual_system(lp, t);
    } else {
        if (lp_is_mip(lp)) {
            status = qual_incumbent_x(lp, x);
            if (!status && m > 0) status = mip_get_slack(env, lp, s, 0, m - 1);
        } else {
            status = lp_solution(env, lp, nullptr, nullptr, x, nullptr, s, nullptr);
        }
        if (!status) ax_explicit(d, cs, rs, x, s, t);
    }
    if (!status) {
        ResidualMeasures r;
        for (int i = 0; i < m; ++i) {
            // The user's residual is the held one times the row factor.
            note(rs ? t[i] * rs[i] : t[i], i, &r.sum, &r.max, &r.index);
            if (rs) note(t[i], i, &r.scaled_sum, &r.scaled_max, &r.scaled_index);
        }
        if (!rs) copy_unscaled(&r);
        *out = r;
    }
    mem_free(&x);
    return status;
}

namespace {

// c_B - B^T pi by basis position, in held units with the simplex's costs and duals.
void pib_on_basis(const Problem *lp, ResidualMeasures *r) {
    const LpData *d = lp->data;
    const SolutionState *s = lp->solution;
    const double *cs = lp_is_scaled(lp, nullptr) ? d->col_scale : nullptr;
    const double *rs = cs ? d->row_scale : nullptr;
    const double *cost = s->basics->basic_cost, *pi = s->pi;
    for (int p = 0; p < d->rows; ++p) {
        const int k = s->head[p];
        double v = cost[p], user;
        int index;
        if (k < d->range_end) {
            for (int e = d->matbeg[k], end = d->matbeg[k] + d->matcnt[k]; e < end; ++e)
                v -= pi[d->matind[e]] * d->matval[e];
            user = cs ? v * cs[k] : v;
            index = k < d->cols ? k : -d->matind[d->matbeg[k]] - 1;
        } else {
            const int q = d->slack_row[k - d->range_end];
            v -= pi[q] * d->slack_sign[k - d->range_end];
            user = rs ? v / rs[q] : v;
            index = -q - 1;
        }
        note(user, index, &r->sum, &r->max, &r->index);
        note(v, index, &r->scaled_sum, &r->scaled_max, &r->scaled_index);
    }
    if (!cs) copy_unscaled(r);
}

// (Q x)_j in user units over the held Q: the column's entries times both columns' factors.
double q_times_x(const QMatrix *q, const double *cs, const double *x, int j) {
    if (q->separable) {
        const double f = cs ? cs[j] * cs[j] : 1.0;
        return q->qdiag[j] * f * x[j];
    }
    double sum = 0.0;
    for (int e = q->qbeg[j], end = q->qbeg[j] + q->qcnt[j]; e < end; ++e) {
        const int k = q->qind[e];
        sum += (cs ? q->qval[e] * cs[j] * cs[k] : q->qval[e]) * x[k];
    }
    return sum;
}

}  // namespace

int qual_residual_pib(Environment *env, Problem *lp, ResidualMeasures *out) {
    if (lp_is_mip(lp)) return QVRERR_NOT_FOR_MIP;
    if (!lp_soln_has_duals(lp)) return Err::NoDualSoln;
    const LpData *d = lp->data;
    const SolutionState *s = lp->solution;
    ResidualMeasures r;
    if (lp_has_simplex_basis(lp, nullptr) && s->head && s->basics && s->basics->basic_cost) {
        pib_on_basis(lp, &r);
        *out = r;
        return 0;
    }
    // Every other solution: e_j = K (c_j - d_j - sum_i pi_i a_ij + (Q x)_j), in user units.
    const int n = d->cols, m = d->rows;
    const double *cs = lp_is_scaled(lp, nullptr) ? d->col_scale : nullptr;
    const double *rs = cs ? d->row_scale : nullptr;
    double *x = alloc_array<double>(2 * (size_t)n + (size_t)m + 1);   // x, d, pi
    if (!x) return QVRERR_NO_MEMORY;
    double *dj = x + n, *pi = dj + n;
    int status = lp_solution(env, lp, nullptr, nullptr, x, pi, nullptr, dj);
    if (!status) {
        const double k = d->objsen == -1 ? -1.0 : 1.0;
        const QMatrix *q = lp_is_qp(lp) && lp->qp ? lp->qp->qmatrix : nullptr;
        for (int j = 0; j < n; ++j) {
            const double c = cs ? cs[j] : 1.0;
            double e = d->obj[j] * c - dj[j];
            for (int t = d->matbeg[j], end = d->matbeg[j] + d->matcnt[j]; t < end; ++t) {
                const int i = d->matind[t];
                e -= pi[i] * (rs ? d->matval[t] * rs[i] * c : d->matval[t]);
            }
            if (q && q->qcolpos[j] >= 0) e += q_times_x(q, cs, x, j);
            note(k * e, j, &r.sum, &r.max, &r.index);
        }
        copy_unscaled(&r);
        *out = r;
    }
    mem_free(&x);
    return status;
}

int qual_exact_kappa(Environment *env, Problem *lp, double start, double time_limit,
                     double *kappa) {
    *kappa = -1.0;
    const SolutionState *s = lp->solution;
    if (!lp_has_factor(lp) || !s || !s->head) return Err::NoFactor;
    const LpData *d = lp->data;
    const int m = d->rows;
    IndexedVector q{};
    PackedVector unit{};
    double *w = alloc_zeroed<double>(2 * (size_t)std::max(m, 1));   // row sums of |B|, |B^-1|
    int status = w ? svec_indexed_alloc(&q, std::max(m, 1)) : QVRERR_NO_MEMORY;
    if (!status) status = svec_packed_alloc(&unit, 1);
    if (!status) {
        double *o = w + std::max(m, 1);
        for (int p = 0; p < m; ++p) {
            PackedVector col;
            svec_column_view(d, s->head[p], &col);
            for (int e = 0; e < col.length; ++e) w[col.indices[e]] += std::fabs(col.values[e]);
        }
        double norm_b = 0.0;
        for (int i = 0; i < m; ++i) norm_b = std::max(norm_b, w[i]);
        svec_indexed_clear(&q);
        // Column j of B^-1 adds its magnitudes to the row sums of |B^-1|.
        for (int j = 0; j < m && !status; ++j) {
            svec_packed_unit(&unit, j);
            lu_ftran_sparse(lp->factor, &q, &unit);
            svec_indexed_add_abs(o, &q);
            if (timer_elapsed(env) - start >= time_limit) status = Err::CondTimeLimit;
        }
        if (!status) {
            double norm_inv = 0.0;
            for (int i = 0; i < m; ++i) norm_inv = std::max(norm_inv, o[i]);
            *kappa = norm_b * norm_inv;
        }
    }
    svec_packed_free(&unit);
    svec_indexed_free(&q);
    mem_free(&w);
    return status;
}
