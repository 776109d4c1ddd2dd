// Special ordered sets in the search: the violation measure that the candidate check, the
// node evaluation and the branching read.
#include "mip/sos_branching.h"

#include <cmath>

#include "model/mip_records.h"
#include "model/model.h"

namespace {

constexpr double kZeroBound = 1e-10;   // a bound this close to 0 counts as 0

bool column_fixed_at_zero(const Problem *lp, int j) {
    const LpData *d = lp->data;
    return std::fabs(d->lb[j]) < kZeroBound && std::fabs(d->ub[j]) < kZeroBound;
}

}  // namespace

int mip_sos_infeasibility(const Problem *lp, const SosData *sos, int s, const double *x,
                          double eps, int skip_fixed, double *infeasibility) {
    *infeasibility = 0.0;
    const int begin = sos->beg[s];
    const int end = sos->beg[s + 1];
    int active = 0;
    int first = -1;
    int last = -1;
    double largest = 0.0;
    double sum = 0.0;
    for (int p = begin; p < end; ++p) {
        const int j = sos->ind[p];
        const double v = std::fabs(x[j]);
        if (v <= eps) continue;
        if (skip_fixed && column_fixed_at_zero(lp, j)) continue;
        ++active;
        if (first < 0) first = p;
        last = p;
        sum += v;
        if (v > largest) largest = v;
    }
    bool violated;
    if (sos->type[s] == '1') violated = active > 1;
    else violated = active > 2 || (active == 2 && last != first + 1);
    if (!violated) return 0;
    *infeasibility = 1.0 - largest / sum;
    return active;
}

void mip_sos_infeasibility_total(const Problem *lp, const SosData *sos, const double *x,
                                 double eps, int skip_fixed, int *count, double *sum) {
    *count = 0;
    *sum = 0.0;
    if (!sos) return;
    for (int s = 0; s < sos->count; ++s) {
        double inf = 0.0;
        if (mip_sos_infeasibility(lp, sos, s, x, eps, skip_fixed, &inf) > 0) {
            ++*count;
            *sum += inf;
        }
    }
}

int br_sos_violation(const Problem *lp, const SosData *sos, int s, const double *x, double eps,
                     double *score, int *split) {
    *score = 0.0;
    *split = -1;
    const int begin = sos->beg[s];
    const int end = sos->beg[s + 1];
    int active = 0, first = -1, last = -1;
    double largest = 0.0, sum = 0.0, weighted = 0.0;
    for (int p = begin; p < end; ++p) {
        const int j = sos->ind[p];
        const double v = std::fabs(x[j]);
        if (v <= eps || column_fixed_at_zero(lp, j)) continue;
        ++active;
        if (first < 0) first = p;
        last = p;
        sum += v;
        weighted += v * sos->wt[p];
        if (v > largest) largest = v;
    }
    const bool violated = sos->type[s] == '1' ? active > 1
                                              : active > 2 || (active == 2 && last != first + 1);
    if (!violated) return 0;
    const double w = weighted / sum;
    int p = begin;
    while (p < end && !(sos->wt[p] > w)) ++p;
    if (p >= end || p > last) p = last;
    if (sos->type[s] == '2') {
        // The split needs an active member at or before p - 2.
        if (first > p - 2) ++p;
    }
    *score = 1.0 - largest / sum;
    *split = p;
    return active;
}
