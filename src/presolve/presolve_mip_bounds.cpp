// MIP bound strengthening of the presolve sweeps: every row with a finite activity limit on a
// side its sense uses gives each of its columns the bound that the row's slack allows,
// rounded inward for integer columns; columns whose bounds then meet are fixed and removed.
// Tiny improvements and bounds of magnitude 1e10 or more are not stored, so that the
// propagation through the sweeps stops.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "presolve/presolve_mip_rows.h"

namespace {

constexpr double kBigBound = 1e10;   // new bounds of this magnitude or more are not stored

// Whether the column counts as integer for the rounding of its new bounds.
bool integer_column(const PresolveData *p, int j) {
    return p->ctype && p->ctype[j] != 'C' && p->ctype[j] != 'c';
}

// Recomputes the finite parts of row r's activity limits from its live columns; the counts of
// infinite contributions stay. Returns the row's reach: a slack of at least the reach tightens
// none of its columns. A slack s moves column j's upper bound to l + s / |a| (its lower bound
// to u - s / |a|), which is an improvement only for s < |a| (u - l); for an integer column with
// integral bounds the rounding down of l + s / |a| + tol makes it s < |a| (u - l - tol), and
// with a fractional bound the rounding may win up to 1 more: s < |a| (u - l + 1).
double recompute_activity(PresolveData *p, int r, double tol) {
    double hi = 0.0, lo = 0.0, reach = 0.0;
    for (int q = p->row_beg[r]; q < p->row_end[r]; ++q) {
        const int j = p->row_col[q];
        if (p->col_count[j] <= 0) continue;
        const double a = p->row_val[q], l = p->lb[j], u = p->ub[j];
        double extra = 0.0;
        if (integer_column(p, j)) extra = l == std::floor(l) && u == std::floor(u) ? -tol : 1.0;
        reach = std::max(reach, std::fabs(a) * (u - l + extra));
        if (a > 0) {
            if (u < kPreInf) hi += a * u;
            if (l > -kPreInf) lo += a * l;
        } else {
            if (l > -kPreInf) hi += a * l;
            if (u < kPreInf) lo += a * u;
        }
    }
    p->max_act[r] = hi;
    p->min_act[r] = lo;
    return reach;
}

// Every live column of row r in the form g (row) <= g rhs, with slack u.
int row_bounds(Environment *env, Problem *lp, int r, double g, double u, int *count) {
    const PresolveData *p = lp->presolve;
    for (int q = p->row_beg[r]; q < p->row_end[r]; ++q) {
        const int j = p->row_col[q];
        if (p->col_count[j] <= 0) continue;
        const int status = pre_column_bound_from_row(env, lp, j, g * p->row_val[q], u, r, count);
        if (status) return status;
    }
    return 0;
}

// The row's bounds on its columns; 0 or the first failing status.
int strengthen_from_row(Environment *env, Problem *lp, int r, int *count) {
    PresolveData *p = lp->presolve;
    const char s = p->sense[r];
    const bool upper_side = p->max_inf[r] == 0 && s != 'L';
    const bool lower_side = p->min_inf[r] == 0 && s != 'G';
    if (!upper_side && !lower_side) return 0;
    // Bounds only shrink below, so the reach stays good for the whole row.
    const double reach = recompute_activity(p, r, std::max(p->epint, 1e-5));
    const double b = p->rhs[r];
    const double sl = b - p->min_act[r], su = p->max_act[r] - b;
    auto side = [&](double g, double u) {
        return u > kPreAtBound && u < reach ? row_bounds(env, lp, r, g, u, count) : 0;
    };
    if (s == 'L') return side(1.0, b >= kPreInf ? -1.0 : sl);
    if (s == 'G') return side(-1.0, b <= -kPreInf ? -1.0 : su);
    const bool lower = p->min_inf[r] == 0 && b > -kPreInf && sl > kPreAtBound;
    const bool upper = p->max_inf[r] == 0 && b < kPreInf && su > kPreAtBound;
    int status = lower ? side(1.0, sl) : 0;
    // The first pass may have lowered the maximum activity.
    if (!status && upper) status = side(-1.0, lower ? p->max_act[r] - b : su);
    return status;
}

// Row r's bound makes binary column j negative (upper 0) or greater than 1 (upper 1).
int binary_out_of_range(Environment *env, Problem *lp, int r, int j, bool upper) {
    const PresolveData *p = lp->presolve;
    if (run_lp(env)->predisp && r < lp->data->rows && j < p->ncols_orig) {
        char rb[32], cb[32];
        msg_print(env->chan_results, "Row '%.255s' implies binary variable '%.255s' is %s.\n",
                  pre_row_name(lp, r, rb), pre_col_name(p, j, cb),
                  upper ? "negative" : "greater than 1");
    }
    return PRE_INFEASIBLE_OR_UNBOUNDED;
}

}  // namespace

int pre_column_bound_from_row(Environment *env, Problem *lp, int j, double c, double u, int row,
                              int *count) {
    PresolveData *p = lp->presolve;
    if (std::fabs(c) <= kPreAtBound) return 0;
    const double tol = std::max(p->epint, 1e-5);
    const char raw = p->ctype ? p->ctype[j] : 'C';
    const char type = raw >= 'a' && raw <= 'z' ? (char)(raw - 'a' + 'A') : raw;
    const bool integer = integer_column(p, j);
    const double step = u / c, tiny = (std::fabs(step) + 1.0) * kPreAtBound;
    const double l = p->lb[j], h = p->ub[j];
    if (c > 0) {
        double U = l + step;
        if (integer) U = std::floor(U + tol);
        if (!(h - U > tiny && std::fabs(U) < kBigBound)) return 0;
        ++*count;
        const bool from_inf = h >= kPreInf;
        pre_apply_column_bounds(p, j, 0.0, 0, from_inf ? -U : h - U, from_inf ? 1 : 0, p->col_beg,
                                p->col_end, p->row_ind, p->col_val, l, U);
        if (type == 'B' && U < 0) return binary_out_of_range(env, lp, row, j, true);
        return 0;
    }
    double L = h + step;
    if (integer) L = std::ceil(L - tol);
    if (!(L - l > tiny && std::fabs(L) < kBigBound)) return 0;
    ++*count;
    const bool from_inf = l <= -kPreInf;
    pre_apply_column_bounds(p, j, from_inf ? L : L - l, from_inf ? 1 : 0, 0.0, 0, p->col_beg,
                            p->col_end, p->row_ind, p->col_val, L, h);
    if (type == 'B' && L > 1.0) return binary_out_of_range(env, lp, row, j, false);
    return 0;
}

int pre_bound_strengthening_mip(Environment *env, Problem *lp, double *clock) {
    PresolveData *p = lp->presolve;
    int count = 0;
    const PreLines rows = pre_sweep_rows(p);
    for (int k = 0; k < rows.n; ++k) {
        const int r = rows[k];
        if (p->row_count[r] <= 0) continue;
        const int status = strengthen_from_row(env, lp, r, &count);
        if (status) return status;
    }
    p->bounds_improved += count;
    const int status = pre_progress(env, lp, clock);
    if (status) return status;
    return count > 0 ? pre_fix_tight_columns(env, p) : 0;
}

int pre_fix_tight_columns(Environment *env, PresolveData *p) {
    const bool listed = p->change_mode && p->sweep_col_count < p->ncols;
    const int n = listed ? p->sweep_col_count : p->ncols;
    for (int t = 0; t < n; ++t) {
        const int j = listed ? p->sweep_col_list[t] : t;
        if (p->col_count[j] <= 0) continue;
        // The column checks report crossed bounds and remove the columns whose bounds meet.
        const int status = pre_check_column(env, p, p->lb[j], p->ub[j], p->obj[j],
                                            p->col_count[j], j);
        if (status) return status;
    }
    return 0;
}
