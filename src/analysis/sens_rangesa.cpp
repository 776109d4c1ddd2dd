// The row-limit analysis: each row seen as lower limit <= activity <= upper limit, the
// intervals over which either limit may move while the basis stays primal feasible.
#include <algorithm>
#include <cmath>

#include "analysis/sens_common.h"
#include "analysis/sensitivity.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "linalg/basis_status.h"
#include "linalg/lu_solve.h"
#include "model/model.h"
#include "model/solution_values.h"
#include "model/sub_records.h"
#include "simplex/spx_columns.h"

namespace {

// The four results of one row, in held units until they are handed out.
struct LimitRanges {
    double lo_from, lo_to;   // the lower limit's interval
    double up_from, up_to;   // the upper limit's interval
};

// The ranges of a row whose logical is nonbasic, from the ratio test on B^-1 (+-e_i). A
// ranged row's range column (entry -1) holds a x - rhs within [lb_q, ub_q], so its limits are
// rhs + lb_q and rhs + ub_q; the side its range column rests on is the side that moves.
LimitRanges nonbasic_row(Problem *lp, SensWork *work, int i, int range_col) {
    const LpData *d = lp->data;
    const char sense = d->sense[i];
    const double rhs = d->rhs[i];
    int index = i;
    double unit = sense == 'L' ? -1.0 : 1.0;
    const PackedVector rhs_vec{1, &index, &unit};
    lu_ftran_sparse(lp->factor, &work->w, &rhs_vec);
    double lo, up;
    sens_ratio_rhs(&work->table, lp->solution->xb, &work->w, &lo, &up);
    // The present limit lies within its own interval, also where rounding on a degenerate
    // basis leaves a step of the wrong sign.
    lo = std::min(lo, 0.0);
    up = std::max(up, 0.0);
    auto low_end = [](double base, double step) {
        return step <= -kInfBound ? -kInfBound : base + step;
    };
    auto high_end = [](double base, double step) {
        return step >= kInfBound ? kInfBound : base + step;
    };
    LimitRanges r{-kInfBound, kInfBound, -kInfBound, kInfBound};
    if (sense == 'L') {
        r.lo_to = rhs;
        r.up_from = up >= kInfBound ? -kInfBound : rhs - up;
        r.up_to = lo <= -kInfBound ? kInfBound : rhs - lo;
    } else if (sense == 'E') {
        r.up_from = rhs;
        r.lo_from = low_end(rhs, lo);
        r.lo_to = rhs;
    } else if (sense == 'G' ||
               (range_col >= 0 && lp->solution->cstat[range_col] == BS_LOWER)) {
        // The row rests on its lower limit; the upper limit may come down to it.
        double limit = rhs;
        if (sense == 'R') {
            limit = rhs + d->lb[range_col];
            up = std::min(up, d->ub[range_col] - d->lb[range_col]);
        }
        r.up_from = limit;
        r.lo_from = low_end(limit, lo);
        r.lo_to = high_end(limit, up);
    } else {
        // A ranged row resting on its upper limit; the lower limit may come up to it.
        const double limit = range_col >= 0 ? rhs + d->ub[range_col] : rhs;
        const double width = range_col >= 0 ? d->ub[range_col] - d->lb[range_col] : 0.0;
        r.lo_to = limit;
        r.up_to = high_end(limit, up);
        lo = std::max(lo, -width);
        r.up_from = low_end(limit, lo);
    }
    return r;
}

// The user limits of row i: lower and upper, infinite as -+1e20.
void row_limits(const LpData *d, const SensScale &scale, int i, double *low, double *high) {
    const double rhs = d->rhs[i] * scale.row(i);
    *low = -kInfBound;
    *high = kInfBound;
    switch (d->sense[i]) {
        case 'L': *high = rhs; break;
        case 'G': *low = rhs; break;
        case 'E': *low = *high = rhs; break;
        default: {
            const double range = d->rngval ? d->rngval[i] : 0.0;
            *low = rhs + std::min(range, 0.0);
            *high = rhs + std::max(range, 0.0);
        }
    }
}

// The ranges of a row whose logical is basic, in user units, from its activity a: a
// satisfied row's lower limit may rise up to a and its upper limit fall down to a; a row
// violated below may have its lower limit anywhere from a up, a row violated above its upper
// limit anywhere up to a. Neither limit crosses the other.
LimitRanges basic_row(const LpData *d, const SensScale &scale, int i, double a, double tol) {
    double low, high;
    row_limits(d, scale, i, &low, &high);
    const double t = tol * scale.row(i);
    LimitRanges r;
    if (low > -kInfBound && a < low - t) {
        r.lo_from = a;
        r.lo_to = high;
    } else {
        r.lo_from = -kInfBound;
        r.lo_to = std::min(a, high);
    }
    if (high < kInfBound && a > high + t) {
        r.up_from = low;
        r.up_to = a;
    } else {
        r.up_from = std::max(a, low);
        r.up_to = kInfBound;
    }
    return r;
}

double held_to_user(double v, double factor) {
    return v <= -kInfBound || v >= kInfBound ? v : v * factor;
}

}  // namespace

int sens_rangesa(Environment *env, Problem *lp, int begin, int end, double *lolower,
                 double *loupper, double *uplower, double *upupper) {
    int status = sens_check_state(lp, SensStateOrder::Limits);
    if (!status) status = sens_check_range(begin, end, lp->data->rows);
    if (status) return status;
    const LpData *d = lp->data;
    const SolutionState *s = lp->solution;
    const int m = d->rows, count = end - begin + 1;
    // Per row: the position of its basic logical (-1: nonbasic) and its range column (-1:
    // none); per row of the range its user slack.
    int *basic_at = alloc_array<int>(m);
    int *range_col = alloc_array<int>(m);
    double *slack = alloc_array<double>(count);
    SensWork work;
    if (!basic_at || !range_col || !slack || sens_work_alloc(&work, m, true)) {
        mem_free(&basic_at);
        mem_free(&range_col);
        mem_free(&slack);
        return QVRERR_NO_MEMORY;
    }
    std::fill(basic_at, basic_at + m, -1);
    std::fill(range_col, range_col + m, -1);
    for (int p = 0; p < m; ++p) {
        const int j = s->head[p];
        if (j >= d->cols && j < d->artificial_end) basic_at[spx_logical_row(d, j)] = p;
    }
    for (int j = d->cols; j < d->range_end; ++j) range_col[spx_logical_row(d, j)] = j;
    sens_work_fill_table(&work, lp);
    status = lp_get_solution_values(lp, nullptr, nullptr, nullptr, nullptr, slack, nullptr,
                                    begin, end + 1, 0, 0);
    const SensScale scale(lp);
    const double tol = run_lp(env)->eprhs;
    for (int i = begin; i <= end && !status; ++i) {
        const int k = i - begin;
        const double f = scale.row(i);
        LimitRanges r;
        if (basic_at[i] >= 0) {
            // The user slack is rhs - a x, and a x - rhs on a ranged row.
            const double rhs = d->rhs[i] * f;
            const double a = d->sense[i] == 'R' ? rhs + slack[k] : rhs - slack[k];
            r = basic_row(d, scale, i, a, tol);
        } else {
            r = nonbasic_row(lp, &work, i, range_col[i]);
            r.lo_from = held_to_user(r.lo_from, f);
            r.lo_to = held_to_user(r.lo_to, f);
            r.up_from = held_to_user(r.up_from, f);
            r.up_to = held_to_user(r.up_to, f);
        }
        lolower[k] = r.lo_from;
        loupper[k] = r.lo_to;
        uplower[k] = r.up_from;
        upupper[k] = r.up_to;
    }
    mem_free(&basic_at);
    mem_free(&range_col);
    mem_free(&slack);
    sens_work_free(&work);
    return status;
}
