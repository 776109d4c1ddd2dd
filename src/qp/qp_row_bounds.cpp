// Row bounds of the basic positions of the QP simplex, its breakpoint collection and choice,
// and the bound-change estimate of MIQP branching.
#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "model/model.h"
#include "model/svec_matrix.h"
#include "qp/qp_positions.h"
#include "qp/qp_simplex.h"

namespace {

constexpr double kTinyEntry = 1e-13;      // column entries this small give no breakpoint
constexpr double kLeastPivot = 1e-9;      // a smaller largest pivot gives no estimate
constexpr double kPreferredPivot = 1e-8;  // absolute and relative pivot of a preferred row
// Also the starting value of the minimum in qpx_ratio_choose and the step limit that does not
// bind.
constexpr double kNoEstimate = 1e75;

}  // namespace

// Sets the limits within which each basic value in rows first to last, both included, may move.
// Mostly these are the working bounds, in contrast to qpx_set_bound_range, where basic primal
// positions normally do not block.
void qpx_set_bound_range_cost(Problem *kkt, int first, int last) {
    const QpxCtx c(kkt);
    double *lo = sol_basic_lower(c.sol), *up = sol_basic_upper(c.sol);
    const int broken = c.qw->brokenPair;
    for (int r = first; r <= last; ++r) {
        const int h = c.sol->head[r];
        // A basic position whose partner was dropped must not block a step.
        if (c.is_primal(h) && c.flag(h + c.offset) == CF_DROPPED) {
            lo[r] = -kQpxInf;
            up[r] = kQpxInf;
        } else if (broken >= 0 && h == broken + c.offset) {
            // The broken pair's partner may move away from zero freely but is stopped at zero: a
            // value of -3 gets the range from minus infinity to 0.
            if (c.sol->xb[r] >= 0.0) {
                lo[r] = 0.0;
                up[r] = kQpxInf;
            } else {
                lo[r] = -kQpxInf;
                up[r] = 0.0;
            }
        } else {
            lo[r] = c.qw->lower[h];
            up[r] = c.qw->upper[h];
        }
    }
}

// Limits for steps that keep the sign conditions: partners stop at zero, while basic primal
// positions stay unlimited unless their pair is broken. Rows first to last are both included.
void qpx_set_bound_range(Problem *kkt, int first, int last) {
    const QpxCtx c(kkt);
    double *lo = sol_basic_lower(c.sol), *up = sol_basic_upper(c.sol);
    for (int r = first; r <= last; ++r) {
        const int h = c.sol->head[r];
        double l = -kQpxInf, u = kQpxInf;
        if (!c.is_partner(h)) {
            // The broken primal position (its partner basic too) goes to its nearer bound.
            if (c.is_primal(h) && c.status(h + c.offset) == BS_BASIC) {
                const double wl = c.qw->lower[h], wu = c.qw->upper[h];
                // Compares the value with the midpoint without halving. For bounds 2 and 10, a
                // value of 1 gives 12 > 2, so a rise stops at 2; a value of 12 gives 12 < 24, so a
                // fall stops at 10.
                if (wl + wu > 2.0 * c.sol->xb[r])
                    u = wl;
                else
                    l = wu;
            }
        } else {
            const int k = h - c.offset;
            const int f = c.flag(k);
            // Partners of excluded or dropped columns keep infinite limits and so give no
            // breakpoint.
            if (f != CF_EXCLUDED && f != CF_DROPPED) {
                switch (c.status(k)) {
                case BS_LOWER:
                    l = 0.0;
                    break;
                case BS_UPPER:
                    u = 0.0;
                    break;
                case BS_FREE:
                    l = u = 0.0;
                    break;
                default: {   // the broken pair: the sign that drives k toward its nearer bound
                    const double mid = 0.5 * (c.qw->lower[k] + c.qw->upper[k]);
                    if (c.value(k) >= mid)
                        u = 0.0;
                    else
                        l = 0.0;
                }
                }
            }
        }
        lo[r] = l;
        up[r] = u;
    }
}

// Lists the rows whose basic value meets a finite limit as the step grows, in three parallel
// arrays that need room for each entry scanned. It returns their number; *largest is the largest
// pivot among the listed rows only, 0 if there are none.
int qpx_ratio_collect(int direction, const IndexedVector *column, Problem *kkt, int *rows,
                      double *ratios, double *pivots, double *largest) {
    SolutionState *sol = kkt->solution;
    const double *lo = sol_basic_lower(sol), *up = sol_basic_upper(sol);
    const double *val = column->values;
    // A negative nnz means that the vector has no index list, so the whole dimension is scanned.
    const bool listed = column->nnz >= 0;
    const int count = listed ? column->nnz : column->dim;
    int found = 0;
    double best = 0.0;
    for (int t = 0; t < count; ++t) {
        const int r = listed ? column->indices[t] : t;
        const double a = val[r];
        if (std::fabs(a) <= kTinyEntry) continue;
        const double e = direction * a;   // the basic value falls when e > 0
        const double bound = e > 0.0 ? lo[r] : up[r];
        if (std::fabs(bound) >= kQpxInf) continue;
        rows[found] = r;
        // The step at which the limit is met: value 5, lower limit 2 and e = 1.5 give 2. It is
        // negative when the value is already past the limit.
        ratios[found] = (sol->xb[r] - bound) / e;
        pivots[found] = std::fabs(a);
        best = std::max(best, pivots[found]);
        ++found;
    }
    *largest = best;
    return found;
}

// A ratio test in two passes: the first finds the longest step that oversteps no limit by more
// than tol, the second takes the strongest pivot within it. With tol 1e-6, ratio 0 at pivot 1e-3
// and ratio 5e-4 at pivot 1 give a bound of 5.01e-4, and the second row wins. Returns -1 when
// nothing is in reach.
int qpx_ratio_choose(QpRatioWork *ratio, Problem *kkt, double max_step, double *bound,
                     int preferred_row) {
    const int count = ratio->count;
    const double tol = ratio->tol;
    double b = kNoEstimate;
    for (int k = 0; k < count; ++k) b = std::min(b, ratio->ratios[k] + tol / ratio->pivots[k]);
    // Values already past their limits can make the minimum negative; the step bound must not go
    // backwards.
    b = std::max(b, 0.0);
    const double reach = std::min(b, tol + max_step);
    const int *head = kkt->solution->head;
    const int *cnt = ratio->col_counts;
    int chosen = -1;
    double best = -1.0;
    for (int k = 0; k < count; ++k) {
        if (ratio->ratios[k] > reach) continue;
        const int r = ratio->positions[k];
        const double piv = ratio->pivots[k];
        // The preferred row wins without scoring, but only if its pivot is usable both in itself
        // and against the largest one.
        if (r == preferred_row && piv >= kPreferredPivot &&
            piv >= kPreferredPivot * ratio->max_pivot) {
            chosen = k;
            break;
        }
        const int h = head[r];
        // Pivots of structural or range columns are weighted by their counts when a count table is
        // given. The strict comparison below lets the first of equal scores win.
        const double score = piv * (cnt && h < kkt->data->range_end ? cnt[h] : 1);
        if (score > best) {
            best = score;
            chosen = k;
        }
    }
    ratio->chosen = chosen;
    ratio->step_bound = b;
    if (chosen >= 0) ratio->best_ratio = ratio->ratios[chosen];
    *bound = b;
    // The bound handed back is the relaxed one; the exact step is the ratio of the chosen entry.
    return chosen;
}

// Estimates the objective change up to the first breakpoint when the basic value of j is pushed
// toward the new bound. That bound stands in for j's limit only during the call, so each path must
// reach the restoring line at the end.
void qpx_branch_estimate(Environment *, QpRatioWork *ratio, Problem *kkt, int direction,
                         double bound, const IndexedVector *column, int position,
                         double *estimate) {
    const QpxCtx c(kkt);
    const int j = position - c.offset;
    const int r = c.row_of(j);
    // The entry of j's own row in the column, when the column has one.
    double a = 0.0;
    bool present = false;
    if (r >= 0) {
        if (column->nnz >= 0) {
            // With an index list, membership decides, even if the stored value is zero.
            for (int t = 0; t < column->nnz && !present; ++t) present = column->indices[t] == r;
        } else {
            present = column->values[r] != 0.0;
        }
        if (present) a = column->values[r];
    }
    double *side = nullptr, saved = 0.0;
    if (present) {
        side = direction > 0 ? sol_basic_upper(c.sol) + r : sol_basic_lower(c.sol) + r;
        saved = *side;
        *side = bound;
    }
    double largest = 0.0;
    ratio->count = qpx_ratio_collect(direction, column, kkt, ratio->positions, ratio->ratios,
                                     ratio->pivots, &largest);
    ratio->max_pivot = largest;
    double result = kNoEstimate;
    // Without a large enough pivot the estimate stays at kNoEstimate.
    if (largest >= kLeastPivot) {
        qpx_ratio_reset(ratio);
        double b = 0.0;
        const int k = qpx_ratio_choose(ratio, kkt, kNoEstimate, &b, present ? r : -1);
        if (k >= 0) {
            const double t = ratio->ratios[k];
            const double value = r >= 0 ? c.sol->xb[r] : 0.0;
            // Linear term plus half the curvature: t = 2, direction 1, bound 3, value 2.5 and a =
            // -0.25 give 2 * (0.5 - 0.25) = 0.5. A negative step counts as no change.
            result = t >= 0.0 ? t * direction * (bound - value + 0.5 * t * direction * a) : 0.0;
        }
    }
    if (side) *side = saved;
    *estimate = result;
}

// Solves for the column of position with the current factor and passes it to the estimate above.
// position must be a partner index, and the limits of the basic positions must already be set. If
// a needed record is absent it returns NoFactor and leaves *estimate untouched; row_vector is
// overwritten.
int qpx_branch_estimate(Environment *env, Problem *kkt, int position, int direction,
                        double bound, double *estimate) {
    if (!kkt || !kkt->kkt || !kkt->qp_work || !kkt->qp_work->ratio || !kkt->work ||
        !kkt->solution || !kkt->solution->basics || !lp_has_factor(kkt))
        return Err::NoFactor;
    IndexedVector *col = &kkt->work->row_vector;
    PackedVector view{};
    svec_column_view(kkt->data, position, &view);
    lu_ftran_sparse(kkt->factor, col, &view);
    QpRatioWork *ratio = kkt->qp_work->ratio;
    ratio->tol = run_lp(env)->eprhs;
    qpx_branch_estimate(env, ratio, kkt, direction, bound, col, position, estimate);
    return 0;
}
