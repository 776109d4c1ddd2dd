// Objective integrality: whether every integer solution's objective is a multiple of a step,
// found as the common divisor of the objective's coefficients in hundredths, so that an
// objective with two decimal places still has one.
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "mip/mip.h"
#include "model/model.h"
#include "model/quadratic.h"

namespace {

constexpr double kCoefZero = 1e-10;        // coefficients at or below this count as absent
constexpr double kIntegralTol = 1e-8;      // a value in hundredths within this is integral
constexpr double kGcdLimit = 2100000000.0; // hundredths at or beyond this have no int divisor

bool hundredths_integral(double v) { return v - std::floor(v + kIntegralTol) <= kIntegralTol; }

// The values whose divisor is sought, in hundredths; false when some term has no step (a
// continuous column with a coefficient, or a coefficient that is no whole number of hundredths).
struct KeptValues {
    double *v;
    int count;

    bool keep(double value) {
        if (!hundredths_integral(value)) return false;
        v[count++] = value;
        return true;
    }
};

bool linear_part(const Problem *lp, KeptValues *kept) {
    const LpData *d = lp->data;
    const double *cs = lp_is_scaled(lp, nullptr) ? d->col_scale : nullptr;
    for (int j = 0; j < d->cols; ++j) {
        const double c = cs ? d->obj[j] * cs[j] : d->obj[j];
        if (std::fabs(c) <= kCoefZero) continue;
        if (!d->ctype || d->ctype[j] == 'C') return false;
        if (!kept->keep(100.0 * std::fabs(c))) return false;
    }
    return true;
}

// Q's terms, read from the unscaled matrix: a diagonal entry counts half (the objective holds
// 0.5 x'Qx), and a term over a continuous column has no step.
bool quadratic_part(const Problem *lp, KeptValues *kept) {
    const LpData *d = lp->data;
    const QMatrix *q = lp->qp->qmatrix;
    auto continuous = [d](int j) { return !d->ctype || d->ctype[j] == 'C'; };
    if (q->separable) {
        for (int j = 0; j < d->cols; ++j) {
            const double v = q->qdiag[j];
            if (std::fabs(v) <= kCoefZero) continue;
            if (continuous(j) || !kept->keep(100.0 * std::fabs(v) * 0.5)) return false;
        }
        return true;
    }
    for (int j = 0; j < d->cols; ++j) {
        for (int k = q->qbeg[j]; k < q->qbeg[j] + q->qcnt[j]; ++k) {
            const int i = q->qind[k];
            const double v = q->qval[k];
            if (std::fabs(v) <= kCoefZero) continue;
            if (continuous(j) || continuous(i)) return false;
            if (!kept->keep(i == j ? 100.0 * std::fabs(v) * 0.5 : 100.0 * std::fabs(v)))
                return false;
        }
    }
    return true;
}

}  // namespace

int mip_objective_integrality(Environment *env, Problem *lp, int *integral, double *step) {
    if (integral) *integral = 0;
    if (step) *step = 0.0;
    if (lp_has_qconstrs(lp)) return 0;
    const double offset = std::fabs(lp->data->obj_offset);
    if (offset - std::floor(offset + kCoefZero) > kCoefZero) return 0;
    const bool quadratic = lp_has_qobj(lp) && lp->qp->qmatrix;
    if (quadratic && lp_is_scaled(lp, nullptr)) lp_unscale(env, lp);
    const LpData *d = lp->data;
    long room = d->cols;
    if (quadratic) {
        const QMatrix *q = lp->qp->qmatrix;
        room += q->separable ? d->cols : q->nzcap;
    }
    KeptValues kept{alloc_array<double>(room > 0 ? room : 1), 0};
    if (!kept.v) return QVRERR_NO_MEMORY;
    if (linear_part(lp, &kept) && (!quadratic || quadratic_part(lp, &kept))) {
        int g = 100;
        bool stopped = false;
        if (kept.count > 0) {
            g = kept.v[0] >= kGcdLimit ? 0 : static_cast<int>(std::floor(kept.v[0] + kIntegralTol));
            for (int k = 0; k < kept.count; ++k) {
                if (g <= 1) {
                    stopped = true;
                    break;
                }
                const double v = kept.v[k];
                g = v >= kGcdLimit ? 0 : mip_gcd(g, static_cast<int>(std::floor(v + kIntegralTol)));
            }
        }
        if (integral) *integral = g >= 100 && !stopped ? 1 : 0;
        if (step) *step = g * 0.01;
    }
    mem_free(&kept.v);
    return 0;
}
