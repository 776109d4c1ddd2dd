// Step lengths, the complementarity parts of the direction and the central corrections.
#include <cmath>

#include "barrier/bar_kernels.h"

namespace {

// Lowers alpha so that value + alpha * dir stays non-negative.
inline void ratio_test(double value, double dir, double *alpha) {
    // Only ever shortens alpha, so one value can be carried through many calls. With value 2, dir
    // -4 and alpha 1.05 the trial is -2.2, and alpha becomes 0.5, where the value lands on 0.
    if (value + *alpha * dir < 0.0) *alpha = -value / dir;
}

}  // namespace

// Forms theta * (A'p) - rhs_ne over the columns and the m row positions. It overwrites scratch1,
// so nothing kept there survives the call.
void bar_theta_product(const BarrierProblem *bp, BarrierWork *w, double *out, const double *p) {
    const int npos = bp->nall + bp->m;
    bar_mult_aty(bp, p, w->scratch1);
    const double *theta = w->theta, *aty = w->scratch1, *rhs = w->rhs_ne;
    int j = 0;
    for (; j + 4 <= npos; j += 4) {
        out[j] = theta[j] * aty[j] - rhs[j];
        out[j + 1] = theta[j + 1] * aty[j + 1] - rhs[j + 1];
        out[j + 2] = theta[j + 2] * aty[j + 2] - rhs[j + 2];
        out[j + 3] = theta[j + 3] * aty[j + 3] - rhs[j + 3];
    }
    for (; j < npos; ++j) out[j] = theta[j] * aty[j] - rhs[j];
}

// Recovers dz and dw from the linearised products, so dx must be solved first. Without with_target
// both mu and the corrections drop out and the direction aims at zero products.
void bar_complementarity_rhs(const BarrierProblem *bp, const BarrierIterate *it, BarrierWork *w,
                             double mu, int with_target) {
    const int n = bp->nall, npos = n + bp->m;
    for (int j = 0; j < npos; ++j) {
        double p, l;
        if (!bar_lower_pair(bp, it, j, &p, &l)) {
            // The zero matters: bar_step_lengths sums x * dz over every position without asking
            // for a pair.
            w->dz[j] = 0.0;
            continue;
        }
        const double base = with_target ? mu / p + w->corr_xz[j] : 0.0;
        // Solves p * dz + z * dx = mu - p * z for dz, plus any correction. With mu 1, p 2, z 3, dx
        // 1 and no correction, dz = 0.5 - 3 - 1.5 = -4, and both sides give -5.
        w->dz[j] = base - it->z[j] - it->z[j] * w->dx[j] / p;
    }
    if (!w->dw) return;
    for (int j = 0; j < n; ++j) {
        if (!bar_has_upper(bp, j)) {
            w->dw[j] = 0.0;
            continue;
        }
        const double base = with_target ? mu / it->s[j] + w->corr_sw[j] : 0.0;
        w->dw[j] = base - it->w[j] + it->w[j] * (w->dx[j] - w->ru[j]) / it->s[j];
    }
}

// Needs the final dx and dtau, and must precede bar_step_lengths, which tests s against ds.
void bar_upper_direction(const BarrierProblem *bp, BarrierWork *w) {
    if (!w->ds) return;
    for (int j = 0; j < bp->nall; ++j)
        w->ds[j] = bar_has_upper(bp, j) ? w->ru[j] - w->dx[j] + bp->ub[j] * w->dtau : 0.0;
}

void bar_step_lengths(const BarrierProblem *bp, const BarrierIterate *it, BarrierWork *w,
                      double *alpha_p, double *alpha_d) {
    const int n = bp->nall, npos = n + bp->m;
    // A direction that nothing blocks returns 1.05, so callers must expect lengths above 1.
    double ap = 1.05, ad = 1.05;
    for (int j = 0; j < npos; ++j) {
        double p, l;
        if (!bar_lower_pair(bp, it, j, &p, &l)) continue;
        // The distance to the lower bound is x - tau * l, so a change in tau moves it as well.
        ratio_test(p, w->dx[j] - l * w->dtau, &ap);
        ratio_test(it->z[j], w->dz[j], &ad);
    }
    for (int j = 0; j < n; ++j)
        if (bar_has_upper(bp, j)) {
            ratio_test(it->s[j], w->ds[j], &ap);
            ratio_test(it->w[j], w->dw[j], &ad);
        }
    if (w->variant) {
        if (w->dtau < 0.0) {
            // tau and kappa belong to both sides, so each caps both steps: tau 1 with dtau -2
            // limits them to 0.5.
            const double cap = it->tau / -w->dtau;
            ap = std::fmin(ap, cap);
            ad = std::fmin(ad, cap);
        }
        if (w->dkappa < 0.0) {
            const double cap = it->kappa / -w->dkappa;
            ap = std::fmin(ap, cap);
            ad = std::fmin(ad, cap);
        }
        if (ad < ap || ad > ap) {
            // The cross terms tell whether the shorter step also suits the other side.
            double cross_p = 0.0, cross_d = 0.0, lz = 0.0, ldz = 0.0;
            for (int j = 0; j < npos; ++j) {
                cross_p += it->z[j] * w->dx[j];
                cross_d += it->x[j] * w->dz[j];
            }
            for (int j = 0; j < n; ++j) {
                if (bar_has_upper(bp, j)) {
                    cross_p += it->w[j] * w->ds[j];
                    cross_d += it->s[j] * w->dw[j];
                }
                if ((bp->bound_classes & 2) && bar_lower_finite(bp->lb[j])) {
                    lz += bp->lb[j] * it->z[j];
                    ldz += bp->lb[j] * w->dz[j];
                }
            }
            cross_p -= w->dtau * lz;
            cross_d -= it->tau * ldz;
            // cross_p is the first-order change of the summed products per unit of primal step,
            // cross_d the same for the dual. The longer step is cut back only when its own rate is
            // positive, that is, when going further would raise complementarity.
            if (ad < ap && cross_p > 0.0)
                ap = ad;
            else if (ad > ap && cross_d > 0.0)
                ad = ap;
        }
    }
    if (bp->qdiag) ap = ad = std::fmin(ap, ad);
    // bar_complementarity_at moves tau and kappa by these stored lengths, not by its arguments.
    w->last_pstep = ap;
    w->last_dstep = ad;
    *alpha_p = ap;
    *alpha_d = ad;
}

// Pulls outlying products back towards the mean, updating corr_xz, corr_sw and rhs_ne in place. A
// return of 0 means that none of them changed, so another solve would bring nothing new.
int bar_centrality_targets(const BarrierProblem *bp, const BarrierIterate *it, BarrierWork *w,
                           double a, double alpha_p, double alpha_d) {
    const int n = bp->nall, npos = n + bp->m;
    // Products are judged at a longer step than the current one: 0.5 becomes 0.7, and 0.75 or more
    // becomes 1.
    const double ap = std::fmin(1.2 * alpha_p + 0.1, 1.0), ad = std::fmin(1.2 * alpha_d + 0.1, 1.0);
    int pairs = 0;
    double total = 0.0;
    // Rebuilds the slack's direction from dx instead of reading ds, which may belong to an earlier
    // direction.
    auto upper_product = [&](int j) {
        return (it->s[j] + ap * (w->ru[j] - w->dx[j] + bp->ub[j] * w->dtau)) *
               (it->w[j] + ad * w->dw[j]);
    };
    for (int j = 0; j < npos; ++j) {
        double p, l;
        if (!bar_lower_pair(bp, it, j, &p, &l)) continue;
        total += (p + ap * w->dx[j]) * (it->z[j] + ad * w->dz[j]);
        ++pairs;
    }
    for (int j = 0; j < n; ++j)
        if (bar_has_upper(bp, j)) {
            total += upper_product(j);
            ++pairs;
        }
    if (pairs == 0) return 0;
    double mean = total / pairs;
    // Trial products can be negative, and a negative mean would put lo above hi.
    if (mean < 0.0) mean = a / pairs;
    const double lo = 0.1 * mean, hi = 10.0 * mean;
    // With mean 1 the band is 0.1 to 10: a product of 0.04 gives 0.06, 15 gives -5, and 50 gives
    // -10 because of the floor at -hi.
    auto correction = [&](double prod) {
        if (prod < lo) return lo - prod;
        if (prod > hi) return std::fmax(hi - prod, -hi);
        return 0.0;
    };
    int corrected = 0;
    for (int j = 0; j < npos; ++j) {
        double p, l;
        if (!bar_lower_pair(bp, it, j, &p, &l)) continue;
        double d = correction((p + ap * w->dx[j]) * (it->z[j] + ad * w->dz[j]));
        if (d == 0.0) continue;
        // The floor keeps the accumulated corr_xz at or above -(z + a / p), however many rounds
        // add to it.
        d = std::fmax(d / p, -(w->corr_xz[j] + it->z[j] + a / p));
        w->corr_xz[j] += d;
        w->rhs_ne[j] -= d * w->theta[j];
        ++corrected;
    }
    for (int j = 0; j < n; ++j) {
        if (!bar_has_upper(bp, j)) continue;
        double d = correction(upper_product(j));
        if (d == 0.0) continue;
        d = std::fmax(d / it->s[j], -(w->corr_sw[j] + it->w[j] + a / it->s[j]));
        w->corr_sw[j] += d;
        // The sign is opposite to the lower side's because the upper slack shrinks as x grows.
        w->rhs_ne[j] += d * w->theta[j];
        ++corrected;
    }
    return corrected;
}

double bar_complementarity_at(const BarrierData *bd, double alpha_p, double alpha_d) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    const BarrierWork *w = bd->work;
    const int n = bp->nall, npos = n + bp->m;
    const bool shifted = bp->bound_classes & 2;
    double sum = 0.0;
    // The zero-step branch reads no direction, so it works before one has been computed.
    if (alpha_p == 0.0 && alpha_d == 0.0) {
        for (int j = 0; j < npos; ++j) {
            if (j < n && shifted && !bar_lower_finite(bp->lb[j])) continue;
            const double l = j < n && shifted ? bp->lb[j] : 0.0;
            sum += (it->x[j] - it->tau * l) * it->z[j];
        }
        for (int j = 0; j < n; ++j)
            if (bar_has_upper(bp, j)) sum += it->s[j] * it->w[j];
        if (w->variant) sum += it->tau * it->kappa;
        return sum;
    }
    const double tau1 = w->variant ? it->tau + w->dtau * w->last_pstep : 1.0;
    for (int j = 0; j < npos; ++j) {
        if (j < n && shifted && !bar_lower_finite(bp->lb[j])) continue;
        const double l = j < n && shifted ? bp->lb[j] : 0.0;
        sum += (it->x[j] + alpha_p * w->dx[j] - tau1 * l) * (it->z[j] + alpha_d * w->dz[j]);
    }
    for (int j = 0; j < n; ++j)
        if (bar_has_upper(bp, j))
            sum += (it->s[j] + alpha_p * w->ds[j]) * (it->w[j] + alpha_d * w->dw[j]);
    if (w->variant) sum += tau1 * (it->kappa + w->last_dstep * w->dkappa);
    return sum;
}

double bar_step_merit(const BarrierData *bd, double ap, double ad) {
    const double cap = bd->problem->qdiag ? 1.0 / 0.995 : 1.0 / 0.99995;
    ap = std::fmin(ap, cap);
    ad = std::fmin(ad, cap);
    const BarrierIterate *it = bd->iterate;
    const double pm = it->rp_norm / (1.0 + it->xnorm) + it->ru_norm / (1.0 + it->xnorm_cols);
    const double dm = it->rd_norm / (1.0 + it->ynorm + it->znorm);
    // The side with the larger relative residual counts double: steps 0.5 and 1 score 2 when the
    // primal lags, 2.5 otherwise.
    return pm > dm ? 2.0 * ap + ad : ap + 2.0 * ad;
}
