// The scaling Theta, the right-hand sides and the direction of the normal equations, the
// homogeneous tau/kappa pieces, the centering target and the update of the point.
#include <cmath>
#include <cstring>

#include "barrier/bar_kernels.h"
#include "barrier/bar_qcp.h"
#include "linalg/chol_numeric.h"

namespace {

// The primal member of position j's lower pair in *p; false when j has no such pair.
bool lower_member(const BarrierProblem *bp, const BarrierIterate *it, int j, double *p) {
    double l;
    return bar_lower_pair(bp, it, j, p, &l);
}

// Regularises the free columns' zero Theta from the spread of the other weights.
void regularise_free(BarrierData *bd, bool quadratic) {
    const BarrierProblem *bp = bd->problem;
    const double *x = bd->iterate->x;
    double *theta = bd->work->theta;
    const int n = bp->nall, npos = n + bp->m;
    auto is_free = [&](int j) { return !bar_lower_finite(bp->lb[j]) && !bar_upper_finite(bp->ub[j]); };
    int t = 0;
    double sum = 0.0, v = 0.0;
    for (int j = 0; j < npos; ++j) {
        if (j < n ? is_free(j) : !bar_slack_row(bp->sense[j - n])) continue;
        v = std::fmax(v, theta[j]);
        if (theta[j] >= 1.0) {
            ++t;
            sum += 1.0 / theta[j];
        }
    }
    // The weight counted as large: 1e6 times the mean inverse of the bounded weights of 1 or
    // more, 1e8 when there are none.
    const double big = t == 0 ? 1e8 : 1e6 / (sum / t);
    if (t == 0)
        v = big;
    else if (v >= big)
        v = std::sqrt(v * big);
    double xmax = 0.0;
    for (int k = 0; k < bp->nfree; ++k) {
        const int j = bp->free_cols[k];
        if (!quadratic || bp->qdiag[j] == 0.0) xmax = std::fmax(xmax, std::fabs(x[j]));
    }
    if (xmax == 0.0) xmax = 1.0;
    // A free column never weighs less than a bounded column of the same value would at the
    // mean complementarity, x^2/mu, up to the large weight. Without this floor the weight
    // follows the bounded positions only: when they all head for their bounds while the free
    // columns carry the solution, the free columns' weight stays small, their dual rows are
    // never met and the run stalls far from the optimum. Beyond the large weight a free
    // column, which no ratio test holds back, takes steps that throw the point far off.
    const double mu = bp->ncomp > 0 ? bd->iterate->compl_total / bp->ncomp : 0.0;
    for (int k = 0; k < bp->nfree; ++k) {
        const int j = bp->free_cols[k];
        if (quadratic && bp->qdiag[j] != 0.0) continue;
        theta[j] = v * std::fmax(1e-6 * xmax, std::fabs(x[j])) / xmax;
        if (mu > 0.0) theta[j] = std::fmax(theta[j], std::fmin(x[j] * x[j] / mu, big));
    }
}

// How far beyond the column's own size, tau + |x_j|, a bound may lie before its weight is
// taken as that of a bound at this many times that size.
constexpr double kFarBound = 100.0;

void theta_common(BarrierData *bd, bool quadratic) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    double *theta = bd->work->theta;
    const int n = bp->nall, npos = n + bp->m;
    for (int j = 0; j < n; ++j) {
        double inv = 0.0, p, near = HUGE_VAL;
        if (lower_member(bp, it, j, &p)) {
            inv += it->z[j] / p;
            near = p;
        }
        if (bar_has_upper(bp, j)) {
            inv += it->w[j] / it->s[j];
            near = std::fmin(near, it->s[j]);
        }
        // A bound pair weighs d/v = d^2/(d v): its distance squared over its product. The
        // rows see the column as x_j, not as its distance d to the bound, so a bound far
        // beyond |x_j| (a loose capacity on a column that ends near 0, or the one bound left
        // on a column whose other one presolve dropped as implied by its rows) makes the
        // column weigh like a basic column of size d, d^2 apart from the other basic columns
        // of its rows. The direction's products with that weight then lose every digit the
        // rows need: the rows stay off and the gap with them, while the products vanish and
        // the weight grows past 1e30. Such a pair is weighed as if its bound lay kFarBound
        // times the column's size away, with the product it has: the column still weighs far
        // more than those at their bounds, and the change vanishes with the products.
        const double size = kFarBound * (it->tau + std::fabs(it->x[j]));
        if (inv > 0.0 && near > size) inv *= (near / size) * (near / size);
        if (quadratic) inv += bp->objsen * bp->qdiag[j];
        theta[j] = inv != 0.0 ? 1.0 / inv : 0.0;
    }
    for (int j = n; j < npos; ++j)
        theta[j] = !bar_slack_row(bp->sense[j - n]) ? 0.0 : it->x[j] / it->z[j];
    if (bp->nfree > 0) regularise_free(bd, quadratic);
}

}  // namespace

void bar_theta_lp(BarrierData *bd) { theta_common(bd, false); }

void bar_theta_qp(BarrierData *bd) { theta_common(bd, bd->problem->qdiag != nullptr); }

void bar_predictor_rhs(BarrierData *bd) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    BarrierWork *w = bd->work;
    const int n = bp->nall, npos = n + bp->m;
    for (int j = 0; j < npos; ++j) {
        double b = 0.0, p;
        if (j >= n || lower_member(bp, it, j, &p)) b = it->z[j];
        if (j < n && bar_has_upper(bp, j)) b -= it->w[j] + it->w[j] * w->ru[j] / it->s[j];
        w->rhs_ne[j] = (b + w->rd[j]) * w->theta[j];
    }
}

int bar_factor_normal(Environment *env, BarrierData *bd, const BarMatrix *a,
                      const BarDenseRows *d) {
    BarrierWork *w = bd->work;
    const int *marks = w->pos_mark_count > 0 ? w->pos_mark : nullptr;
    int status;
    if (bd->problem->cone_mode == 2) {
        // The conic barrier's A W^-2 A' with its cone blocks, straight from the record.
        CholLoader loader{bd->factor, bar_qcp_normal_column, bd, FactorMatrixKind('b'),
                          bd->stop};
        status = chol_factor_numeric(&loader, marks);
    } else {
        BarNormalLoader src{a, d && d->count > 0 ? d : nullptr, bd->problem->unit_col,
                            w->theta, marks};
        CholLoader loader{bd->factor, bar_normal_column, &src, FactorMatrixKind('b'),
                          bd->stop};
        status = chol_factor_numeric(&loader, marks);
    }
    return bar_stopped(status) ? bar_report_stop(env, status) : status;
}

int bar_solve_direction(BarrierData *bd, double target, int with_target, int clear_marked,
                        int corrector) {
    const BarrierProblem *bp = bd->problem;
    BarrierWork *w = bd->work;
    const int m = bp->m;
    double *v = w->scratch2;
    bar_mult_ax_sparse(bp, w->rhs_ne, v);
    for (int i = 0; i < m; ++i) v[i] += w->rp[i];
    if (clear_marked) bar_zero_marked(w, m, v);
    const DenseColumns *dc = bp->has_dense ? bd->dense : nullptr;
    const int nd = dc ? dc->count : 0;
    for (int t = 0; t < nd; ++t) {
        const int j = dc->cols[t];
        v[m + t] = w->rhs_ne[j] / w->theta[j];
    }
    const int status = chol_solve(bd->factor, v);
    if (status) return status;
    std::memcpy(w->dy, v, sizeof(double) * (size_t)m);
    bar_theta_product(bp, w, w->dx, w->dy);
    for (int t = 0; t < nd; ++t) w->dx[dc->cols[t]] = v[m + t];
    bar_complementarity_rhs(bp, bd->iterate, w, target, with_target);
    if (w->variant) {
        bar_tau_kappa_step(bd, target, corrector);
        bar_tau_adjust(bd, w->dtau);
    }
    bar_upper_direction(bp, w);
    return 0;
}

int bar_tau_column(BarrierData *bd) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    BarrierWork *w = bd->work;
    const int m = bp->m, n = bp->nall, npos = n + m;
    double *d = w->scratch1, *v = w->scratch2;
    for (int j = 0; j < npos; ++j) {
        double dj = 0.0, p;
        if (j < n) {
            dj = -bp->objsen * bp->obj[j];
            if (bar_has_upper(bp, j)) dj += bp->ub[j] * it->w[j] / it->s[j];
            if ((bp->bound_classes & 2) && lower_member(bp, it, j, &p))
                dj += bp->lb[j] * it->z[j] / p;
        }
        d[j] = dj * w->theta[j];
    }
    // The tau column solves A h = b with its dual rows balanced: A Theta A' g = b - A d.
    bar_mult_ax(bp, d, v);
    for (int i = 0; i < m; ++i) v[i] = bp->rhs[i] - v[i];
    bar_zero_marked(w, m, v);
    const int nd = bp->has_dense && bd->dense ? bd->dense->count : 0;
    for (int t = 0; t < nd; ++t) v[m + t] = 0.0;
    const int status = chol_solve(bd->factor, v);
    if (status) return status;
    double *h = w->tau_sol1, *g = w->tau_sol2;
    std::memcpy(g, v, sizeof(double) * (size_t)m);
    bar_mult_aty(bp, g, h);
    for (int j = 0; j < npos; ++j) h[j] = w->theta[j] * h[j] + d[j];
    for (int t = 0; t < nd; ++t) h[bd->dense->cols[t]] = v[m + t] + d[bd->dense->cols[t]];
    return 0;
}

void bar_tau_kappa_step(BarrierData *bd, double target, int corrector) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    BarrierWork *w = bd->work;
    const int m = bp->m, n = bp->nall;
    const double *h = w->tau_sol1, *g = w->tau_sol2, inv = 1.0 / it->tau;
    double c = it->kappa * inv, f = it->tau * it->gap_res;
    for (int j = 0; j < n; ++j) {
        const double sc = bp->objsen * bp->obj[j];
        c -= sc * h[j];
        f += sc * w->dx[j];
        double p;
        if (bar_has_upper(bp, j)) {
            c += bp->ub[j] * it->w[j] * (bp->ub[j] - h[j]) / it->s[j];
            f += bp->ub[j] * w->dw[j];
        }
        if ((bp->bound_classes & 2) && lower_member(bp, it, j, &p)) {
            c += bp->lb[j] * it->z[j] * (bp->lb[j] - h[j]) / p;
            f -= bp->lb[j] * w->dz[j];
        }
    }
    for (int i = 0; i < m; ++i) {
        c += bp->rhs[i] * g[i];
        f -= bp->rhs[i] * w->dy[i];
    }
    if (corrector) f += inv * target - inv * w->pred_dtau * w->pred_dkappa;
    w->dtau = f / c;
    w->dkappa = inv * (-(it->tau * it->kappa + it->kappa * w->dtau));
    if (corrector) w->dkappa += inv * (target - w->pred_dtau * w->pred_dkappa);
}

void bar_tau_adjust(BarrierData *bd, double dtau) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    BarrierWork *w = bd->work;
    const int m = bp->m, n = bp->nall, npos = n + m;
    const double *h = w->tau_sol1, *g = w->tau_sol2;
    for (int i = 0; i < m; ++i) w->dy[i] += dtau * g[i];
    for (int j = 0; j < npos; ++j) {
        w->dx[j] += dtau * h[j];
        double p;
        if (!lower_member(bp, it, j, &p)) continue;
        const double l = j < n && (bp->bound_classes & 2) ? bp->lb[j] : 0.0;
        w->dz[j] += dtau * it->z[j] * (l - h[j]) / p;
    }
    for (int j = 0; j < n; ++j)
        if (bar_has_upper(bp, j)) w->dw[j] -= dtau * it->w[j] * (bp->ub[j] - h[j]) / it->s[j];
}

void bar_second_order(BarrierData *bd) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    BarrierWork *w = bd->work;
    const int n = bp->nall, npos = n + bp->m;
    for (int j = 0; j < npos; ++j) {
        double p;
        if (!lower_member(bp, it, j, &p)) {
            w->corr_xz[j] = 0.0;
            continue;
        }
        const double l = j < n && (bp->bound_classes & 2) ? bp->lb[j] : 0.0;
        w->corr_xz[j] = -(w->dx[j] - w->dtau * l) * w->dz[j] / p;
    }
    if (bp->bound_classes & 1)
        for (int j = 0; j < n; ++j)
            w->corr_sw[j] = bar_has_upper(bp, j) ? -w->dw[j] *
                                                   (w->ru[j] - w->dx[j] + w->dtau * bp->ub[j]) /
                                                   it->s[j]
                                             : 0.0;
    if (w->variant) {
        w->pred_dtau = w->dtau;
        w->pred_dkappa = w->dkappa;
    }
}

double bar_centering_target(BarrierData *bd, double mu, double ap, double ad, int pairs) {
    const BarrierWork *w = bd->work;
    const double g = bar_complementarity_at(bd, ap, ad);
    if (w->variant) {
        const double ratio = mu > 0.0 ? g / mu : 0.0;
        double s0 = ratio * ratio;
        if (s0 > 0.01) {
            s0 = ratio * ratio * ratio;
            if (w->variant == 2) s0 = std::fmin(std::fmax(s0, 1e-4), 0.1);
        }
        return mu * s0 / (pairs + 1);
    }
    if (pairs < 1) return 0.0;
    const bool full = ap == 1.0 && ad == 1.0;
    if (full && !bd->problem->qdiag && w->pfeas_mark && w->dfeas_mark) return 0.0;
    if (mu / pairs >= 1.0 || full) {
        if (mu <= 0.0) return 0.0;
        const double r = g / mu;
        return r * r * r * mu / pairs;
    }
    // The fallback shrinks the mean complementarity mu/pairs by 1/pairs, but by no less than
    // half: with a single pair 1/pairs would aim at the current complementarity itself, a
    // pure centring step that leaves a point which is already centred (one pair always is)
    // where it is, iteration after iteration, until the run is ended as stalled.
    return pairs > 1 ? mu / ((double)pairs * pairs) : 0.5 * mu;
}

void bar_corrector_rhs(BarrierData *bd, double target) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    BarrierWork *w = bd->work;
    const int n = bp->nall, npos = n + bp->m;
    for (int j = 0; j < npos; ++j) {
        double c = 0.0, p;
        if (lower_member(bp, it, j, &p)) c = target / p + w->corr_xz[j];
        if (j < n && bar_has_upper(bp, j)) c -= target / it->s[j] + w->corr_sw[j];
        w->corrector[j] = c;
        w->rhs_ne[j] -= w->theta[j] * c;
    }
}

int bar_recenter_solve(BarrierData *bd, double ratio, double *target) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    BarrierWork *w = bd->work;
    const int n = bp->nall, npos = n + bp->m;
    const double lowered = ratio >= 10.0 ? *target * 0.1 : *target / ratio;
    const double change = lowered - *target;
    for (int j = 0; j < npos; ++j) {
        double k = 0.0, p;
        if (lower_member(bp, it, j, &p)) k = 1.0 / p;
        if (j < n && bar_has_upper(bp, j)) k -= 1.0 / it->s[j];
        w->rhs_ne[j] -= change * w->theta[j] * k;
    }
    *target = lowered;
    return bar_solve_direction(bd, lowered, 1, 1, 1);
}

void bar_update_iterate(BarrierData *bd, double ap, double ad) {
    const BarrierProblem *bp = bd->problem;
    BarrierIterate *it = bd->iterate;
    BarrierWork *w = bd->work;
    const int m = bp->m, n = bp->nall, npos = n + m;
    const bool upper = it->s != nullptr;
    svec_dense_axpy(it->x, ap, w->dx, npos);
    svec_dense_axpy(it->y, ad, w->dy, m);
    svec_dense_axpy(it->z, ad, w->dz, npos);
    if (upper) {
        svec_dense_axpy(it->s, ap, w->ds, n);
        svec_dense_axpy(it->w, ad, w->dw, n);
    }
    if (w->variant) {
        const double tnew = it->tau + w->dtau * w->tau_step;
        const double fp = tnew / (it->tau + ap * w->dtau), fd = tnew / (it->tau + ad * w->dtau);
        if (fp != 1.0) {
            bar_scale(npos, fp, it->x);
            if (upper) bar_scale(n, fp, it->s);
        }
        if (fd != 1.0) {
            bar_scale(m, fd, it->y);
            bar_scale(npos, fd, it->z);
            if (upper) bar_scale(n, fd, it->w);
        }
        it->tau = tnew;
        it->kappa += w->kappa_step * w->dkappa;
        if (it->tau < 1e-10 && it->kappa < 1e-10) {
            // Both homogeneous scalars vanish: renormalise the point to tau = 1.
            const double r = 1.0 / it->tau;
            bar_scale(npos, r, it->x);
            bar_scale(npos, r, it->z);
            bar_scale(m, r, it->y);
            if (upper) {
                bar_scale(n, r, it->s);
                bar_scale(n, r, it->w);
            }
            it->kappa *= r;
            it->tau = 1.0;
        }
        it->dual_divisor = it->tau;
    }
    if (bp->bound_classes & 2) {
        // The ratio test keeps x above its lower bound by a fraction of the distance, but a
        // distance below the rounding unit of a bound other than 0 is lost in x + ap*dx and x
        // lands on the bound, which the termination test takes for a point that broke down.
        // Such an x is kept one unit above the bound, where the pair stays interior. A fixed
        // column is left as it is: one unit off a bound that is also its upper bound, its
        // pairs give a dual direction of rounding noise.
        for (int j = 0; j < n; ++j) {
            if (!bar_lower_finite(bp->lb[j]) || bp->lb[j] == bp->ub[j]) continue;
            const double floor = w->variant ? it->tau * bp->lb[j] : bp->lb[j];
            if (it->x[j] <= floor && w->dx[j] < 0.0) it->x[j] = std::nextafter(floor, HUGE_VAL);
        }
    }
    bar_point_norms(bp, it);
}
