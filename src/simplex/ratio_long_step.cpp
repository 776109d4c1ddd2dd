// The long-step dual ratio test of phase 2 (bound flipping in its full form).
//
// Along the dual step theta the dual objective is concave and piecewise linear: it rises with
// the leaving variable's infeasibility as slope, and at every breakpoint of a candidate the
// slope falls by that candidate's decrease w_j = |alpha_j| (u_j - l_j) if the column is boxed
// (it can be flipped to its other bound), or drops below zero at once if it is not. The test
// finds the breakpoint where the slope turns without sorting: a quickselect-style partition
// on the breakpoint values splits the candidates, and a part whose total decrease leaves the
// slope negative (improving) is passed as a whole. The boxed columns passed before the turn
// are flipped; a Harris pass from the turning breakpoint then chooses a stable entering
// column among those near it. The longer steps pay off on models with many boxed columns
// (Fourer 1994; Maros 2003, "A generalized dual phase-2 simplex algorithm").
#include <cmath>
#include <limits>

#include "env/error_codes.h"
#include "linalg/simplex_code.h"
#include "linalg/sparse_vector.h"
#include "model/model.h"
#include "simplex/basis_change.h"
#include "simplex/dual_state.h"
#include "simplex/perturbation.h"
#include "simplex/ratio_test.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

namespace {

constexpr double kTiny = 1e-13;        // pivot-row entries at most this are ignored
constexpr double kNoCandidate = 1e-9;  // a largest |alpha| below this means no candidate
constexpr double kDoubleEps = std::numeric_limits<double>::epsilon();
constexpr double kSmallPivot = 1e-6;   // below this a larger pivot is looked for

// What a test reads of the problem, with the slot operations on the record.
struct LongStep {
    RatioTest *rt;
    const SimplexView *view;
    const IndexedVector *row;
    int direction;
    bool two_sided;   // free or superbasic columns count in both directions

    double entry(int j) const { return row->values[j]; }
    // |alpha| of column j as the entering choice sees it.
    double alpha(int j) const {
        const double a = entry(j);
        if (two_sided) return std::fabs(a);
        return direction == kDirIncrease ? a : -a;
    }
    double span(int j) const { return view->data->ub[j] - view->data->lb[j]; }
    void swap_slots(int a, int b) {
        std::swap(rt->cand_index[a], rt->cand_index[b]);
        std::swap(rt->cand_ratio[a], rt->cand_ratio[b]);
        std::swap(rt->cand_alpha[a], rt->cand_alpha[b]);
    }
};

void finish(RatioTest *rt, int col, double step, double bound, double change, double ref) {
    rt->result_index = col;
    rt->step = step;
    rt->bound = bound;
    rt->objective_change = change;
    rt->max_alpha = ref;
}

// Candidates of the pivot row with their breakpoints and slope decreases (in cand_alpha);
// returns the largest |alpha|. A column at status 3 has no other bound to flip to, so its
// breakpoint ends the slope like that of a column that is not boxed.
double dual_ratio_collect_long(LongStep &ls) {
    RatioTest *rt = ls.rt;
    const LpData *d = ls.view->data;
    const double *dj = ls.view->solution->dj;
    const int *status = ls.view->solution->cstat;
    const double sign = ls.direction == kDirIncrease ? 1.0 : -1.0;
    int n = 0;
    double amax = 0.0;
    for (int k = 0; k < ls.row->nnz; ++k) {
        const int j = ls.row->indices[k];
        const double x = ls.entry(j);
        double a = sign * x;   // positive: the usual direction
        bool boxed = status[j] != BS_FREE && j < d->range_end && d->lb[j] > -kInfBound &&
                     d->ub[j] < kInfBound;
        if (a < -kTiny && ls.two_sided && status[j] == BS_FREE) {
            a = -a;
            boxed = false;
        } else if (a <= kTiny) {
            continue;
        }
        rt->cand_index[n] = j;
        rt->cand_ratio[n] = sign * dj[j] / x;
        rt->cand_alpha[n] = boxed ? a * (d->ub[j] - d->lb[j]) : kSpxUnlimited;
        ++n;
        if (a > amax) amax = a;
    }
    rt->n_cand = n;
    return amax;
}

// Hoare partition of slots lo..hi around the breakpoint of slot lo; slots lo..(result) hold
// breakpoints no larger than any beyond. The result is below hi when lo < hi.
int partition(LongStep &ls, int lo, int hi) {
    const double *ratio = ls.rt->cand_ratio;
    const double v = ratio[lo];
    int i = lo - 1, j = hi + 1;
    for (;;) {
        do --j; while (ratio[j] > v);
        do ++i; while (ratio[i] < v);
        if (i >= j) return j;
        ls.swap_slots(i, j);
    }
}

// Slot of the breakpoint where the slope turns; *u is minus the slope left after the
// breakpoints in front of it. Every slot before the result holds a breakpoint no larger than
// any from the result on.
int turning_slot(LongStep &ls, double *u) {
    const RatioTest *rt = ls.rt;
    int lo = 0, hi = rt->n_cand - 1;
    while (lo < hi) {
        const int j = partition(ls, lo, hi);
        double f = 0.0;
        for (int p = lo; p <= j; ++p) f += rt->cand_alpha[p];
        if (*u + f < 0.0) {
            *u += f;
            lo = j + 1;
        } else {
            hi = j;
        }
    }
    return lo;
}

// Harris pass from slot lo: the breakpoints below the bound gather in slots lo..end-1 with
// their |alpha|; returns end and the final bound.
int dual_ratio_harris_from(LongStep &ls, int lo, double *bound) {
    RatioTest *rt = ls.rt;
    const double tol = rt->tol;
    rt->cand_alpha[lo] = ls.alpha(rt->cand_index[lo]);
    double b = rt->cand_ratio[lo] + tol / rt->cand_alpha[lo];
    int end = lo + 1;
    for (int p = lo + 1; p < rt->n_cand; ++p) {
        const double r = rt->cand_ratio[p];
        if (!(r < b)) continue;
        ls.swap_slots(end, p);
        const double a = ls.alpha(rt->cand_index[end]);
        rt->cand_alpha[end] = a;
        if (tol < a * (b - r)) b = r + tol / a;
        ++end;
    }
    *bound = b;
    return end;
}

// The flips in slots 0..count-1 go onto the list; returns the objective change at step
// theta, S - theta U' with U' minus the slope left after them and S their gain at zero.
double book_flips(LongStep &ls, int count, double slope, double theta) {
    RatioTest *rt = ls.rt;
    const double *dj = ls.view->solution->dj;
    double u = -slope, s = 0.0;
    for (int p = 0; p < count; ++p) {
        const int j = rt->cand_index[p];
        u += rt->cand_alpha[p];
        s += ls.span(j) * dj[j];
        rt->list[p] = j;
    }
    rt->list_start = rt->list_len = count;
    return s - theta * u;
}

// Keeps the slots p < count that pass keep(p) at the front, in order; returns their number.
template <class Keep>
int compact_flips(LongStep &ls, int count, Keep keep) {
    int kept = 0;
    for (int p = 0; p < count; ++p) {
        if (!keep(p)) continue;
        if (kept != p) ls.swap_slots(kept, p);
        ++kept;
    }
    return kept;
}

bool shifts_allowed(const SimplexView *view) {
    const Perturbation &p = view->dual->perturb;
    return p.shifting && p.shift_count < p.shift_limit;
}

}  // namespace

int dual_ratio_long_step(RatioTest *rt, const SimplexView *view, int direction, double limit,
                         double slope, const IndexedVector *row) {
    const SolutionState *sol = view->solution;
    LongStep ls{rt, view, row, direction,
                (view->work && view->work->free_count > 0) || sol->psb_list.length > 0 ||
                    sol->dsb_list.length > 0};
    const double tol = rt->tol;
    double *dj = view->solution->dj;
    const double amax = dual_ratio_collect_long(ls);
    if (amax < kNoCandidate) {
        finish(rt, -1, limit, kSpxUnlimited, slope * limit, amax);
        return limit >= kSpxUnlimited ? 2 : 0;
    }

    double u = -slope;
    int lo = turning_slot(ls, &u);
    double e = kSpxUnlimited;
    if (lo < rt->n_cand) {
        if (u < 0.0) u += rt->cand_alpha[lo];
        e = rt->cand_ratio[lo];
    }
    if (limit >= kSpxUnlimited && u < -view->dual->feas_tol) {
        // Flips across bounds of 1e16 lose the last digits of their decreases: a slope left
        // within that error has not shown that it never turns.
        const double err = 4.0 * kDoubleEps * (std::fabs(slope) + std::fabs(u + slope));
        if (u >= -view->dual->feas_tol - err) return kRatioUndecided;
        finish(rt, -1, kSpxUnlimited, kSpxUnlimited, kSpxUnlimited, amax);
        return 2;   // the slope never turns: the dual is unbounded
    }
    if (limit <= e) {
        // The limit comes first: flip what lies at or below it and stop there.
        const int n = compact_flips(ls, lo, [&](int p) { return rt->cand_ratio[p] <= limit; });
        const double change = book_flips(ls, n, slope, limit);
        finish(rt, -1, limit, kSpxUnlimited, change, amax);
        return 0;
    }

    double bound = kSpxUnlimited;
    const int end = dual_ratio_harris_from(ls, lo, &bound);
    int h_slot = lo;
    double best = dual_ratio_score(rt, rt->cand_index[lo], rt->cand_alpha[lo]);
    for (int p = lo + 1; p < end; ++p) {
        if (!(bound > rt->cand_ratio[p])) continue;
        const double sc = dual_ratio_score(rt, rt->cand_index[p], rt->cand_alpha[p]);
        if (sc > best) {
            best = sc;
            h_slot = p;
        }
    }
    int h = rt->cand_index[h_slot];
    double p_alpha = rt->cand_alpha[h_slot];
    double theta = rt->cand_ratio[h_slot];

    if (p_alpha < kSmallPivot) {
        // A tiny pivot: a larger one among the flips or the final group, giving up the
        // flips from its breakpoint on.
        int found = -1;
        double found_alpha = p_alpha;
        for (int p = 0; p < end; ++p) {
            if (p >= lo && !(bound > rt->cand_ratio[p])) continue;
            const double a = p < lo ? std::fabs(ls.entry(rt->cand_index[p])) : rt->cand_alpha[p];
            if (a > found_alpha) {
                found_alpha = a;
                found = p;
            }
        }
        if (found >= 0) {
            h = rt->cand_index[found];
            p_alpha = found_alpha;
            theta = rt->cand_ratio[found];
            lo = compact_flips(ls, lo, [&](int p) { return rt->cand_ratio[p] < theta; });
        }
    }
    double change = book_flips(ls, lo, slope, theta);

    if (shifts_allowed(view) && dj[h] > -1000.0 &&
        (theta < -10.0 * tol || change < -10.0 * tol || change < -1e-6)) {
        Perturbation *pert = &view->dual->perturb;
        if (dj[h] < 0.0 && spx_shift_dual_cost_to_zero(pert, view, h)) {
            primal_reset_price(view, h);
            change = book_flips(ls, lo, slope, 0.0);
            theta = 0.0;
        }
        if (change < -10.0 * tol || change < -1e-6) {
            // Shift the flips whose reduced costs went negative and keep those the step
            // still passes.
            lo = compact_flips(ls, lo, [&](int p) {
                const int j = rt->cand_index[p];
                if (dj[j] < 0.0) spx_shift_dual_cost(pert, view, j);
                return std::fabs(ls.entry(j)) * theta >= dj[j];
            });
            change = book_flips(ls, lo, slope, theta);
        }
    }

    int code = 0;
    double ref = amax;
    if (change < -100.0 || p_alpha < 0.1 || amax < 0.1) {
        const double row_max = svec_indexed_maxabs(row);
        ref = amax > row_max ? amax : row_max;
        if (amax < kTiny * ref) {
            finish(rt, h, theta, bound, change, ref);
            return 2;
        }
    }
    if (p_alpha / ref < rt->pivot_tol || p_alpha < rt->pivot_tol) code = SPX_UNSAFE_PIVOT;
    if (!rt->lenient && (change < -1e-6 || change < -10.0 * tol || theta < -10.0 * tol))
        code = SPX_UNSAFE_PIVOT;
    finish(rt, h, theta, bound, change, ref);
    return code;
}
