// Bound propagation over the rows of a MIP.
#include "mipcuts/propagate.h"

#include <algorithm>
#include <cmath>

namespace {

// Tightens column bounds by comparing a row's right-hand side with the least activity the current
// bounds allow; the difference is the slack its columns may use up. Rows wait in a queue with one
// item per reading, and a tightened bound pushes the items of rows whose least activity it raises,
// so effects travel until the queue runs dry, a row proves infeasibility or the work limit is hit.
// A >= row is handled by negating its coefficients and right-hand side, so one routine serves both
// readings. Bounds are changed in the caller's arrays and stay changed when a run ends early.
constexpr double kInf = 1e20;
constexpr double kNoCutoff = 1e75;
constexpr double kForcingSlack = 1e-10;   // a smaller slack fixes every column of the row
constexpr double kBinaryMargin = 1.00001; // relative margin of the binary fixing test
constexpr double kContinuousLimit = 1e10; // continuous bounds beyond it are not derived
constexpr double kIntegerLimit = 2.1e9;   // integer bounds beyond it are not rounded
constexpr double kIntegerStep = 1e-5;     // least move of an integer bound; rounding slack
constexpr double kSignificant = 0.01;     // share of the range a change needs to re-queue

// A type letter other than 'C' counts as integer here, so such a column takes the rounding
// branches unless the binary part has already dealt with it.
bool continuous(const char *ctype, int j) { return !ctype || ctype[j] == 'C'; }
bool binary(const char *ctype, int j) { return ctype && ctype[j] == 'B'; }

struct RowWork {
    const PropData *pd;
    IndexQueue *queue;
    double *changes;
    // Call after the bound has been stored: kind 'L' means the lower bound rose, 'U' that the
    // upper one fell. The counter goes up once per bound change, however many rows are pushed.
    void requeue(int j, char kind) {
        const int beg = pd->col_beg[j];
        prop_queue_column_rows(pd->rows, j, kind, pd->col_cnt[j], pd->col_ind + beg,
                               pd->col_val + beg, pd->sense, queue);
        *changes += 1.0;
    }
};

// Steps of one reading after the slack is known (the caller marks and unmarks the item).
int row_reading(const PropData *pd, int side, int n, const int *ind, const double *val,
                double range, char sense, double rhs, int *lower_flags, int *upper_flags,
                IndexQueue *queue, double *work, double *changes) {
    if (side == 0 ? (sense != 'L' && sense != 'E') : (sense != 'G' && sense != 'E')) return 0;
    *work += n;
    double *lb = pd->lb, *ub = pd->ub;
    const char *ctype = pd->ctype;
    const double s = side == 0 ? 1.0 : -1.0;
    double minact = 0.0;
    int infinite = 0;
    prop_min_activity(n, ind, val, lb, ub, side, &minact, &infinite);
    // One unbounded term already makes the minimum minus infinity, so the slack becomes 1e20 and
    // the infeasibility and forcing tests below cannot fire on a partial sum.
    const double slack = infinite > 0 ? kInf : s * rhs - minact;
    // The tolerance is wide: with feastol 1e-6 the row must be violated by more than 0.001 at its
    // minimum. A smaller violation falls through to the forcing case.
    if (slack < -1000.0 * pd->feastol) return 1;
    RowWork rw{pd, queue, changes};
    if (infinite == 0 && slack < kForcingSlack) {
        // Forcing row: every column sits at the bound that gave the minimum.
        for (int k = 0; k < n; ++k) {
            const int j = ind[k];
            const double t = s * val[k];
            if (t > 0.0 && ub[j] > lb[j]) {
                ub[j] = lb[j];
                rw.requeue(j, 'U');
            } else if (t < 0.0 && lb[j] < ub[j]) {
                lb[j] = ub[j];
                rw.requeue(j, 'L');
            }
        }
        return 0;
    }
    if (infinite == 1) {
        // The open term bounds its own column by the others' minimum; only a continuous
        // column can be that term.
        for (int k = 0; k < n; ++k) {
            const int j = ind[k];
            const double t = s * val[k];
            if (!continuous(ctype, j) || !((t > 0.0 && lb[j] <= -kInf) || (t < 0.0 && ub[j] >= kInf)))
                continue;
            // Example: x + y <= 10 with y in [2, 5] and x unbounded below has a finite minimum of
            // 2, so x <= (10 - 2) / 1 = 8. Dividing by a negative t turns the result into a lower
            // bound.
            const double b = (s * rhs - minact) / t;
            if (t > 0.0) {
                if (ub[j] - b >= 1e-10 * (1.0 + std::fabs(b)) && b <= kContinuousLimit) {
                    ub[j] = std::max(b, lb[j]);
                    rw.requeue(j, 'U');
                }
            } else if (b - lb[j] >= 1e-10 * (1.0 + std::fabs(b)) && b >= -kContinuousLimit) {
                lb[j] = std::min(b, ub[j]);
                rw.requeue(j, 'L');
            }
            return 0;
        }
        return 0;
    }
    // The range is the widest term at the root, so a slack at least that large lets every column
    // cross its whole interval and nothing can be tightened.
    if (slack >= range - 1e-10) return 0;
    int k = 0;
    // Leading binaries, by decreasing |a|: those whose term exceeds the slack are fixed; the
    // first one that fits ends the binary part, and the smaller ones cannot move either.
    for (; k < n && binary(ctype, ind[k]); ++k) {
        const int j = ind[k];
        const double t = s * val[k];
        // Example: 5x + 3y + 2z <= 4 over free binaries has slack 4, so x is fixed to 0 and y ends
        // the loop. The slack needs no update after a fixing, because the bound that moves is the
        // one the minimum did not use. The same holds for the general columns below.
        if (t > slack * kBinaryMargin) {
            if (lb[j] == 0.0 && ub[j] == 1.0) {
                ub[j] = 0.0;
                if (upper_flags) upper_flags[j] = 1;
                rw.requeue(j, 'U');
            }
        } else if (t < -slack * kBinaryMargin) {
            if (lb[j] == 0.0 && ub[j] == 1.0) {
                lb[j] = 1.0;
                if (lower_flags) lower_flags[j] = 1;
                rw.requeue(j, 'L');
            }
        } else {
            break;
        }
    }
    while (k < n && binary(ctype, ind[k])) ++k;
    for (; k < n; ++k) {
        const int j = ind[k];
        const double t = s * val[k];
        const double l = lb[j], u = ub[j];
        const bool cont = continuous(ctype, j);
        if (t > 0.0) {
            if (!(slack < (u - l) * t - 1e-10)) continue;
            // Since no term is infinite here, l is finite even when u is not. Example: 3x <= 10
            // with integer x in [0, 10] gives nu = 3.33, rounded down to 3.
            const double nu = l + slack / t;
            const double delta = u - nu;
            double c;
            bool flag = false;
            if (cont) {
                if (!(delta >= 1e-10 * (1.0 + slack / t) && nu <= kContinuousLimit)) continue;
                c = nu;
            } else {
                if (!(delta > kIntegerStep && nu <= kIntegerLimit)) continue;
                c = std::floor(nu + kIntegerStep);
                // Set when rounding cut off more than the tolerance, so the stored bound rests on
                // integrality and not on the row alone. A nu of 2.999995 becomes 3 without the
                // flag.
                flag = std::fabs(c - nu) > kIntegerStep;
            }
            if (!(c < u)) continue;
            // The clamp keeps the bounds from crossing when rounding lands below a fractional
            // lower bound.
            ub[j] = std::max(c, l);
            if (flag && upper_flags) upper_flags[j] = 1;
            // A small move is stored but wakes no rows, which stops long chains of tiny
            // tightenings. The move is measured before rounding, against the old interval.
            if (delta > kSignificant * (u - l)) rw.requeue(j, 'U');
        } else if (t < 0.0) {
            const double at = -t;
            if (!(slack < (u - l) * at - 1e-10)) continue;
            // Mirror case, moving down from u because t is negative. Example: -2x <= -5 with
            // integer x in [0, 4] has minimum -8 and slack 3, so nl = 4 - 1.5 = 2.5, rounded up to
            // 3.
            const double nl = u + slack / t;
            const double delta = nl - l;
            double c;
            bool flag = false;
            if (cont) {
                if (!(delta >= 1e-10 * (1.0 + slack / at) && nl >= -kContinuousLimit)) continue;
                c = nl;
            } else {
                if (!(delta > kIntegerStep && nl >= -kIntegerLimit)) continue;
                c = std::ceil(nl - kIntegerStep);
                flag = std::fabs(c - nl) > kIntegerStep;
            }
            if (!(c > l)) continue;
            lb[j] = std::min(c, u);
            if (flag && lower_flags) lower_flags[j] = 1;
            if (delta > kSignificant * (u - l)) rw.requeue(j, 'L');
        }
    }
    return 0;
}

}  // namespace

void prop_min_activity(int n, const int *ind, const double *val, const double *lb,
                       const double *ub, int negate, double *activity, int *infinite) {
    const double s = negate ? -1.0 : 1.0;
    double sum = 0.0;
    int open = 0;
    for (int k = 0; k < n; ++k) {
        const int j = ind[k];
        const double t = s * val[k];
        // Example: x - 2y with x in [1, 4] and y in [0, 3] has minimum 1 - 6 = -5.
        const double bound = t > 0.0 ? lb[j] : ub[j];
        if (bound > -kInf && bound < kInf) {
            sum += t * bound;
        } else if (++open == 2) {
            break;
        }
    }
    *activity = sum;
    *infinite = open;
}

void prop_queue_column_rows(int rows, int, char kind, int n, const int *row_ind,
                            const double *val, const char *sense, IndexQueue *queue) {
    // A row's minimum rises when a lower bound rises under a positive coefficient or an upper
    // bound falls under a negative one, which concerns the <= reading. The opposite signs lower
    // the maximum and concern the >= reading.
    const double s = kind == 'L' ? 1.0 : -1.0;
    for (int k = 0; k < n; ++k) {
        const int i = row_ind[k];
        if (i < 0 || i >= rows) continue;
        const char c = sense[i];
        if (s * val[k] > 0.0) {
            if (c == 'L' || c == 'E') iqueue_push(queue, i);
        } else if (c == 'G' || c == 'E') {
            iqueue_push(queue, rows + i);
        }
    }
}

int prop_row(const PropData *pd, int item, int side, int n, const int *ind, const double *val,
             double range, char sense, double rhs, int *lower_flags, int *upper_flags,
             IndexQueue *queue, double *work, double *changes) {
    // The row's own item stays out of the queue while its tightenings requeue its columns'
    // rows.
    if (item >= 0) iqueue_mark(queue, item);
    const int result = row_reading(pd, side, n, ind, val, range, sense, rhs, lower_flags,
                                   upper_flags, queue, work, changes);
    if (item >= 0) iqueue_unmark(queue, item);
    return result;
}

int prop_rows_until_quiet(const PropData *pd, int mode, const int *seed_cols,
                          const char *seed_letters, int seed_count, int *lower_flags,
                          int *upper_flags, int *queue_items, int *queue_flags, double *work,
                          double *changes, double *objective_bound) {
    const int rows = pd->rows;
    *changes = 0.0;
    *work = 0.0;
    IndexQueue queue;
    iqueue_init(&queue, 2 * rows, queue_items, queue_flags);
    for (int j = 0; j < pd->cols; ++j) {
        if (lower_flags) lower_flags[j] = 0;
        if (upper_flags) upper_flags[j] = 0;
    }
    for (int k = 0; k < seed_count; ++k) {
        const int j = seed_cols[k];
        if (j < 0 || j >= pd->cols) continue;
        const int beg = pd->col_beg[j];
        // The letters are swapped on purpose: a seed letter names the opposite bound to the one
        // that moved, while the queueing routine expects the one that moved.
        prop_queue_column_rows(rows, j, seed_letters[k] == 'U' ? 'L' : 'U', pd->col_cnt[j],
                               pd->col_ind + beg, pd->col_val + beg, pd->sense, &queue);
    }
    if (mode == 1)
        for (int i = 0; i < rows; ++i) {
            const char c = pd->sense[i];
            if (c == 'L' || c == 'E') iqueue_push(&queue, i);
            if (c == 'G' || c == 'E') iqueue_push(&queue, rows + i);
        }
    // Example: 100 rows and 300 columns give min(500, 300) = 300, hence 24000 entries in mode 1
    // and 6000 in mode 0. The limit is tested between rows, so the last one may overshoot it.
    const double limit =
        (mode == 1 ? 80.0 : 20.0) * std::min(5.0 * rows, static_cast<double>(pd->cols));
    int infeasible = 0;
    while (queue.count > 0 && *work < limit) {
        const int item = iqueue_pop(&queue);
        const int side = item >= rows ? 1 : 0;
        const int i = item - side * rows;
        const int beg = pd->row_beg[i];
        if (prop_row(pd, item, side, pd->row_end[i] - beg, pd->row_ind + beg,
                     pd->row_val + beg, pd->row_range[i], pd->sense[i], pd->rhs[i],
                     lower_flags, upper_flags, &queue, work, changes)) {
            infeasible = 1;
            break;
        }
        // Quiet rows: the cutoff read as a <= row over the objective may wake some again.
        if (queue.count == 0 && *work < limit && pd->cutoff < kNoCutoff && pd->obj_count > 0 &&
            prop_row(pd, -1, 0, pd->obj_count, pd->obj_ind, pd->obj_val, pd->obj_range, 'L',
                     pd->cutoff - pd->obj_constant, lower_flags, upper_flags, &queue, work,
                     changes)) {
            infeasible = 1;
            break;
        }
    }
    // Left unwritten on infeasibility. Otherwise it is the least objective value over the
    // tightened box, about -1e20 when a term is unbounded.
    if (objective_bound && !infeasible) {
        double act = 0.0;
        int open = 0;
        prop_min_activity(pd->obj_count, pd->obj_ind, pd->obj_val, pd->lb, pd->ub, 0, &act,
                          &open);
        *objective_bound = (open > 0 ? -kInf : act) + pd->obj_constant;
    }
    // Items can still be waiting after an infeasible row or at the work limit, so the queue is
    // cleared on every way out.
    iqueue_clear(&queue);
    return infeasible;
}
