// The frame shared by the sensitivity analyses (state and range tests, work arrays, the basic
// limit table and the two ratio tests) and the right-hand-side and bound analyses.
#include "analysis/sensitivity.h"

#include <algorithm>
#include <cmath>

#include "analysis/sens_common.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "linalg/basis_status.h"
#include "linalg/lu_solve.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_status.h"
#include "model/sub_records.h"
#include "model/svec_matrix.h"

// ---- Frame ------------------------------------------------------------------------------

int sens_check_state(const Problem *lp, SensStateOrder order) {
    const SolutionState *s = lp->solution;
    // Every analysis reads head, xb and cstat without further tests, so a missing one is refused
    // here along with a missing basic solution.
    if (!lp_has_basic_solution(lp) || !s->head || !s->xb || !s->cstat) return QVRERR_NO_SOLN;
    const bool by_dual = s->method == SOLN_DUAL;
    const int st = lp->status;
    bool admitted = st == SOLSTAT_OPTIMAL || st == SOLSTAT_OPTIMAL_INFEAS ||
                    (st == SOLSTAT_UNBOUNDED && !by_dual);
    if (order == SensStateOrder::Limits) {
        // A problem that fails both tests gets Err::NoFactor in this order but Err::NoSensitivity
        // in the Objective order below, so the two branches can't be merged without changing the
        // code a caller sees.
        if (!lp_has_factor(lp)) return Err::NoFactor;
        admitted = admitted || (st == SOLSTAT_INFEASIBLE && !by_dual);
        return admitted ? 0 : Err::NoSensitivity;
    }
    if (!admitted) return Err::NoSensitivity;
    return lp_has_factor(lp) ? 0 : Err::NoFactor;
}

int sens_check_range(int begin, int end, int count) {
    // Both ends are inclusive, so an accepted range holds at least one index and end - begin + 1
    // is a valid array length. With count 0 no range passes.
    return begin < 0 || begin > end || end >= count ? QVRERR_INDEX_RANGE : 0;
}

SensScale::SensScale(const Problem *lp) : rs(nullptr), cs(nullptr) {
    // The pointers are borrowed from the problem's data, so a SensScale must not outlive them and
    // has nothing to free.
    if (lp_is_scaled(lp, nullptr)) {
        rs = lp->data->row_scale;
        cs = lp->data->col_scale;
    }
}

int sens_work_alloc(SensWork *work, int rows, bool with_table) {
    *work = SensWork{};
    // A problem without rows still asks for one element per array, so the request is never for
    // zero bytes.
    const size_t m = rows > 0 ? rows : 1;
    if (with_table) {
        // One block carries all four arrays, doubles first so that the ints behind them need no
        // padding. With 8-byte doubles and 4-byte ints, m = 3 takes 72 bytes: low at 0, high at
        // 24, low_kind at 48, high_kind at 60.
        work->block = mem_alloc_aligned(m * (2 * sizeof(double) + 2 * sizeof(int)));
        if (!work->block) return QVRERR_NO_MEMORY;
        SensLimitTable &t = work->table;
        t.low = static_cast<double *>(work->block);
        t.high = t.low + m;
        t.low_kind = reinterpret_cast<int *>(t.high + m);
        t.high_kind = t.low_kind + m;
    }
    if (svec_indexed_alloc(&work->w, rows)) {
        // Gives back the table block taken above, so a caller that sees the failure returns
        // without calling sens_work_free.
        sens_work_free(work);
        return QVRERR_NO_MEMORY;
    }
    return 0;
}

void sens_work_free(SensWork *work) {
    mem_free_and_null(&work->block);
    // The table's pointers lead into the block just freed, so they are cleared with it.
    work->table = SensLimitTable{};
    if (work->w.values) svec_indexed_free(&work->w);
}

void sens_work_fill_table(SensWork *work, const Problem *lp) {
    sens_limit_table_fill(lp->data, lp->solution->head, lp->solution->xb,
                          lp_soln_primal_feasible(lp) != 0, &work->table);
}

// ---- Basic limit table ------------------------------------------------------------------

namespace {

int feasible_low_kind(double v) {
    // A zero limit gets its own kind but still limits the step: ratio_interval skips only
    // SENS_LIMIT_ABSENT.
    if (v == 0.0) return SENS_LIMIT_ZERO;
    return v > -kInfBound ? SENS_LIMIT_FINITE : SENS_LIMIT_ABSENT;
}
int feasible_high_kind(double v) {
    if (v == 0.0) return SENS_LIMIT_ZERO;
    return v < kInfBound ? SENS_LIMIT_FINITE : SENS_LIMIT_ABSENT;
}

}  // namespace

void sens_limit_table_fill(const LpData *d, const int *head, const double *xb, bool feasible,
                           SensLimitTable *t) {
    // The basic column's index alone decides its class: matrix and range columns lie below
    // range_end, slacks from there to slack_end, and artificials from slack_end on.
    for (int p = 0; p < d->rows; ++p) {
        const int j = head[p];
        const double x = xb[p];
        double low, high;
        if (j < d->range_end) {
            // A matrix column: its bounds, or the side of the bound it violates.
            low = d->lb[j];
            high = d->ub[j];
            if (!feasible) {
                // A violated bound becomes the far end of the interval, so the variable may move
                // further out or back as far as that bound. With bounds [0, 5], x = -2 gets (-inf,
                // 0] and x = 7 gets [5, inf).
                if (x < low) {
                    high = low;
                    low = -kInfBound;
                } else if (x > high) {
                    low = high;
                    high = kInfBound;
                }
            }
        } else if (j < d->slack_end) {
            // A logical slack: at or above 0.
            low = 0.0;
            high = kInfBound;
            if (!feasible && x < 0.0) {
                low = -kInfBound;
                high = 0.0;
            }
        } else {
            // The artificial of an equality row: at 0.
            low = 0.0;
            high = 0.0;
            // An artificial within kSensZero of 0 stays fixed at 0. Beyond that it is held to the
            // side it has strayed to, so 0.5 gets [0, inf).
            if (!feasible && x < -kSensZero) low = -kInfBound;
            else if (!feasible && x > kSensZero) high = kInfBound;
        }
        t->low[p] = low;
        t->high[p] = high;
        if (feasible) {
            t->low_kind[p] = feasible_low_kind(low);
            t->high_kind[p] = feasible_high_kind(high);
        } else {
            t->low_kind[p] = low == 0.0             ? SENS_LIMIT_ZERO
                             : low > -kInfThreshold ? SENS_LIMIT_FINITE
                                                    : SENS_LIMIT_ABSENT;
            t->high_kind[p] = high == 0.0            ? SENS_LIMIT_ZERO
                              : high < kInfThreshold ? SENS_LIMIT_FINITE
                                                     : SENS_LIMIT_ABSENT;
        }
    }
}

// ---- Ratio tests ------------------------------------------------------------------------

namespace {

// The step interval over which xb + step * direction * w stays within the table's limits,
// where direction is +1 or -1.
void ratio_interval(const SensLimitTable *t, const double *xb, const IndexedVector *w,
                    double direction, double *lo, double *up) {
    // If no entry limits a side, that end stays at -+kInfBound, which the callers recognise as
    // unlimited.
    double l = -kInfBound, u = kInfBound;
    // The list holds the basis positions to visit, while the values are indexed by position and
    // not by list place.
    for (int k = 0; k < w->nnz; ++k) {
        const int p = w->indices[k];
        const double y = direction * w->values[p];
        // A listed entry may still be zero, and dividing by it below must be avoided.
        if (y == 0.0) continue;
        const bool has_low = t->low_kind[p] != SENS_LIMIT_ABSENT;
        const bool has_high = t->high_kind[p] != SENS_LIMIT_ABSENT;
        const double a = has_low ? (t->low[p] - xb[p]) / y : 0.0;
        const double b = has_high ? (t->high[p] - xb[p]) / y : 0.0;
        // The sign of y decides which limit stops which direction. With xb = 4, limits [0, 10] and
        // y = 2 the ratios are -2 and 3, giving steps [-2, 3]. With y = -2 they are 2 and -3, so
        // the limits swap roles and the steps are [-3, 2].
        if (y > 0.0) {
            if (has_low) l = std::max(l, a);
            if (has_high) u = std::min(u, b);
        } else {
            if (has_high) l = std::max(l, b);
            if (has_low) u = std::min(u, a);
        }
    }
    *lo = l;
    *up = u;
}

}  // namespace

void sens_ratio_rhs(const SensLimitTable *t, const double *xb, const IndexedVector *w,
                    double *lo, double *up) {
    ratio_interval(t, xb, w, 1.0, lo, up);
}

// A bound moves the basic variables against the solved column: xb - step * w.
void sens_ratio_bound(const SensLimitTable *t, const double *xb, const IndexedVector *w,
                      double *lo, double *up) {
    ratio_interval(t, xb, w, -1.0, lo, up);
}

// ---- Right-hand sides -------------------------------------------------------------------

int sens_rhssa(Environment *env, Problem *lp, int begin, int end, double *lower, double *upper) {
    (void)env;
    int status = sens_check_state(lp, SensStateOrder::Limits);
    if (!status) status = sens_check_range(begin, end, lp->data->rows);
    if (status) return status;
    const LpData *d = lp->data;
    SensWork work;
    // A failed allocation has already released its parts, so nothing needs freeing here.
    if (sens_work_alloc(&work, d->rows, true)) return QVRERR_NO_MEMORY;
    sens_work_fill_table(&work, lp);
    const SensScale scale(lp);
    const double *xb = lp->solution->xb;
    for (int i = begin; i <= end; ++i) {
        // The basic values move as xb + t B^-1 e_i when rhs_i moves by t.
        int index = i;
        double one = 1.0;
        const PackedVector unit{1, &index, &one};
        lu_ftran_sparse(lp->factor, &work.w, &unit);
        double lo, up;
        sens_ratio_rhs(&work.table, xb, &work.w, &lo, &up);
        // A basic value slightly outside its limit gives a step of the wrong sign. Clamping keeps
        // step 0, the present right-hand side, inside the interval.
        if (up < 0.0) up = 0.0;
        if (lo > 0.0) lo = 0.0;
        // The ends are formed in held units and scaled last. A held rhs of 6 with steps -2 and 3
        // gives [4, 9], which a row factor of 2 turns into [8, 18]. An infinite end is replaced
        // before the factor can touch it.
        double l = d->rhs[i] + lo, h = d->rhs[i] + up;
        if (std::fabs(l) < kSensZero) l = 0.0;
        if (std::fabs(h) < kSensZero) h = 0.0;
        lower[i - begin] = l < -kSensInfinite ? -kInfBound : l * scale.row(i);
        upper[i - begin] = h > kSensInfinite ? kInfBound : h * scale.row(i);
    }
    sens_work_free(&work);
    return 0;
}

// ---- Column bounds ----------------------------------------------------------------------

namespace {

// The interval (in held units) over which the value v of nonbasic column j may move: the
// basic values move as xb - t B^-1 a_j when x_j moves by t.
void range_nonbasic(Problem *lp, SensWork *work, int j, double v, double *from, double *to) {
    PackedVector col;
    svec_column_view(lp->data, j, &col);
    lu_ftran_sparse(lp->factor, &work->w, &col);
    double lo, up;
    sens_ratio_bound(&work->table, lp->solution->xb, &work->w, &lo, &up);
    // Steps below kSensZero are dropped as well, so an end that can't move comes out exactly as v.
    // The interval always contains v.
    if (up < 0.0 || std::fabs(up) < kSensZero) up = 0.0;
    if (lo > 0.0 || std::fabs(lo) < kSensZero) lo = 0.0;
    *from = lo < -kSensInfinite ? -kInfBound : v + lo;
    *to = up > kSensInfinite ? kInfBound : v + up;
}

// A held value in the caller's units: divided by the column factor when finite.
double to_user(double v, double factor) {
    // An infinite end passes undivided, since a factor of 4, say, would otherwise turn the
    // infinite mark into an ordinary number.
    return v <= -kInfBound || v >= kInfBound ? v : v / factor;
}

}  // namespace

int sens_boundsa(Environment *env, Problem *lp, int begin, int end, double *lblower,
                 double *lbupper, double *ublower, double *ubupper) {
    int status = sens_check_state(lp, SensStateOrder::Limits);
    if (!status) status = sens_check_range(begin, end, lp->data->cols);
    if (status) return status;
    // A pair of results is produced only when both of its arrays are given; with one NULL the
    // whole pair is skipped.
    const bool want_l = lblower && lbupper, want_u = ublower && ubupper;
    const LpData *d = lp->data;
    SensWork work;
    double *x = alloc_array<double>(end - begin + 1);
    // If x is missing the work is never allocated, and if the work fails it has cleaned up after
    // itself, so only x is freed.
    if (!x || sens_work_alloc(&work, d->rows, true)) {
        mem_free(&x);
        return QVRERR_NO_MEMORY;
    }
    status = lp_get_x(env, lp, x, begin, end);
    if (!status) sens_work_fill_table(&work, lp);
    const SensScale scale(lp);
    const bool feasible = lp_soln_primal_feasible(lp) != 0;
    const double tol = run_lp(env)->eprhs;
    const int *cstat = lp->solution->cstat;
    for (int j = begin; j <= end && !status; ++j) {
        const int k = j - begin;
        const double lb = d->lb[j], ub = d->ub[j], f = scale.col(j);
        // lp_get_x delivers user units, while the bounds and the tolerance it is compared with are
        // held ones.
        double xj = x[k] * f;
        // On a feasible solution, rounding must not show as a violation: with bounds [0, 5] a
        // value of 5.0000001 is taken as 5.
        if (feasible) xj = std::min(std::max(xj, lb), ub);
        // Held units until the division by the factor below.
        double l_from = -kInfBound, l_to = kInfBound, u_from = -kInfBound, u_to = kInfBound;
        switch (cstat[j]) {
            case BS_BASIC:
                // A basic variable needs no solve, because its bounds can move without moving it.
                // A satisfied lower bound may rise to xj; a violated one may lie anywhere from xj
                // up, which keeps the violation on the same side or removes it.
                if (xj < lb - tol) l_from = xj;
                else l_to = xj;
                // With bounds [0, 5], xj = 3 lets the upper bound range over [3, inf). With xj = 7
                // it ranges up to 7, and the clip after the switch raises the other end to the
                // lower bound 0.
                if (xj <= ub + tol) u_from = xj;
                else u_to = xj;
                break;
            case BS_LOWER:
                // The variable rests on this bound and moves with it, which shifts the basic
                // values, so a solve is needed. The upper bound is not in play and may come down
                // to lb.
                if (want_l) range_nonbasic(lp, &work, j, lb, &l_from, &l_to);
                u_from = lb;
                break;
            case BS_UPPER:
                // The mirror case: the lower bound may rise to ub, and only the upper bound needs
                // the solve.
                l_to = ub;
                if (want_u) range_nonbasic(lp, &work, j, ub, &u_from, &u_to);
                break;
            case BS_FREE: {
                double from, to;
                // A free column rests on neither bound, so one solve about its present value
                // serves both pairs: the upper end limits the lower bound, the lower end limits
                // the upper bound.
                range_nonbasic(lp, &work, j, xj, &from, &to);
                l_to = to;
                u_from = from;
                break;
            }
            default:
                // The continue leaves this column's results unwritten, and a nonzero status then
                // ends the loop. Results of earlier columns stay in the caller's arrays.
                status = err_print(env, Err::BadBasisStatus, j);
                continue;
        }
        // A lower bound never ranges above the upper bound, nor an upper bound below the
        // lower bound.
        if (ub < kInfBound && l_to > ub) l_to = ub;
        if (lb > -kInfBound && u_from < lb) u_from = lb;
        if (want_l) {
            lblower[k] = to_user(l_from, f);
            lbupper[k] = to_user(l_to, f);
        }
        if (want_u) {
            ublower[k] = to_user(u_from, f);
            ubupper[k] = to_user(u_to, f);
        }
    }
    // Failures after the allocation also arrive here, so both releases run whatever the status.
    mem_free(&x);
    sens_work_free(&work);
    return status;
}
