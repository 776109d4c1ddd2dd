// Row reductions of the presolve sweeps: a row with one live entry becomes bounds on its
// column, a row that cannot bind leaves, a row that cannot be met proves infeasibility, and a
// forcing row (an activity limit equal to the right-hand side) fixes every column it holds.
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/model.h"
#include "presolve/presolve.h"

// Adds the effect of column j's new bounds nl and nu to the activity limits of its live rows. dl
// is the rise of the lower bound and du the drop of the upper one; with lflag or uflag set the old
// bound was infinite, so dl is nl itself and du is -nu, and the row's count of infinite terms
// falls by one.
void pre_apply_column_bounds(PresolveData *p, int j, double dl, int lflag, double du, int uflag,
                             const int *beg, const int *end, const int *ind, const double *val,
                             double nl, double nu) {
    // The limits move by a hair less than the change (more when it is tiny), so that they stay
    // on the safe side of the exact ones.
    if (p->change_mode) pre_mark_changed(CHANGE_SWEEP, j, 1, 0, p);
    // A side that moves by no more than kPreAtBound leaves the activity limits as they are, though
    // its new bound is still stored at the end.
    const bool lower = lflag || dl > kPreAtBound, upper = uflag || du > kPreAtBound;
    // A negative dl gets through only with lflag. The factor above one then moves the limits
    // further outwards: nl = -4 with a > 0 adds slightly less than -4a to min_act.
    const double fl = dl > kPreAtBound ? 1.0 - 3.0 * std::ldexp(1.0, -53) : 1.0 + std::ldexp(1.0, -52);
    const double fu = du > kPreAtBound ? 1.0 - 3.0 * std::ldexp(1.0, -53) : 1.0 + std::ldexp(1.0, -52);
    for (int q = beg[j]; q < end[j] && (lower || upper); ++q) {
        const int i = ind[q];
        if (p->row_count[i] < 1) continue;
        const double a = val[q];
        if (lower) {
            if (a <= 0) {
                p->max_act[i] += a * fl * dl;
                p->max_inf[i] -= lflag;
            } else {
                p->min_act[i] += a * fl * dl;
                p->min_inf[i] -= lflag;
            }
        }
        if (upper) {
            if (a <= 0) {
                p->min_act[i] += a * -fu * du;
                p->min_inf[i] -= uflag;
            } else {
                p->max_act[i] += a * -fu * du;
                p->max_inf[i] -= uflag;
            }
        }
    }
    p->lb[j] = nl;
    p->ub[j] = nu;
}

// The row reductions of a sweep visit the rows on the sweep list when it is short.
static bool sweep_rows_listed(const PresolveData *p) {
    // With 100 rows a list of 33 is used (99 < 100), while one of 34 gives way to the full scan.
    return p->change_mode && 3L * p->sweep_row_start < p->nrows;
}

int pre_singleton_rows(Environment *env, Problem *lp) {
    PresolveData *p = lp->presolve;
    const bool disp = run_lp(env)->predisp != 0;
    const double e = std::max(p->epint, 1e-5);
    const bool listed = sweep_rows_listed(p);
    const int nvisit = listed ? p->sweep_row_start : p->nrows;
    for (int at = 0; at < nvisit; ++at) {
        const int i = listed ? p->sweep_row_list[at] : at;
        // Counts are read as the pass goes, so a row that an earlier step reduced to one entry is
        // still taken if it comes later in the visit.
        if (p->row_count[i] != 1) continue;
        int j = -1;
        double a = 0.0;
        for (int q = p->row_beg[i]; q < p->row_end[i]; ++q) {
            // Entries of removed columns stay in the row's storage; a positive col_count
            // identifies the live one.
            if (p->col_count[p->row_col[q]] > 0) {
                j = p->row_col[q];
                a = p->row_val[q];
                break;
            }
        }
        if (j < 0 || std::fabs(a) < kPreAtBound) continue;
        const char t = p->ctype ? (char)(p->ctype[j] & ~0x20) : 'C';
        const double b = p->rhs[i], v = b / a, l = p->lb[j], u = p->ub[j];
        double nl = l, nu = u;
        const char s = p->sense[i];
        char buf[32];
        // Dividing by a negative entry turns the inequality round: -2x <= 6 gives x >= -3, a lower
        // bound.
        if (s == 'L') {
            if (a > 0) nu = std::min(u, v); else nl = std::max(l, v);
        } else if (s == 'G') {
            if (a > 0) nl = std::max(l, v); else nu = std::min(u, v);
        } else {
            // Values within e of an integer pass on either side: with e = 1e-5, 2.999999 gives
            // floor 3 and a negative difference, while 2.5 leaves 0.5 and fails.
            if (t != 'C' && v - std::floor(v + e) > e) {
                if (disp && j < p->ncols_orig)
                    msg_print(env->chan_results, "Integer infeasible column '%.255s'.\n",
                           pre_col_name(p, j, buf));
                return PRE_INFEASIBLE_OR_UNBOUNDED;
            }
            if (v <= l - p->eprhs || v >= u + p->eprhs) {
                if (disp && j < p->ncols_orig)
                    msg_print(env->chan_results, "Infeasible column '%.255s'.\n",
                           pre_col_name(p, j, buf));
                return PRE_INFEASIBLE_OR_UNBOUNDED;
            }
            nl = nu = v;
        }
        if (t != 'C') {
            // Rounds inwards, but forgives an error of e: a lower bound of 2.3 becomes 3, whereas
            // 3.000001 stays 3 rather than jumping to 4.
            nl = std::ceil(nl - e);
            nu = std::floor(nu + e);
        }
        int lflag = 0, uflag = 0;
        double dl, du;
        // A step from an infinite bound has no finite size, so the new bound itself is passed on
        // with its flag. For u infinite and nu = 5, du = -5 and the update adds 5a.
        if (l > -kPreInf || nl <= -kPreInf) dl = nl - l; else { dl = nl; lflag = 1; }
        if (u < kPreInf || nu >= kPreInf) du = u - nu; else { du = -nu; uflag = 1; }
        const bool lch = lflag || dl > kPreAtBound, uch = uflag || du > kPreAtBound;
        int status;
        if (lch || uch) {
            const int kind = lch && uch ? RK_SINGLETON_FIX : lch ? RK_SINGLETON_LB : RK_SINGLETON_UB;
            if (!p->is_mip) {
                // Pushed before col_count[j] drops, since a drop to zero would make the column
                // look removed.
                status = pre_push_removal(p, i, kind, 1, p->col_count, p->row_beg, p->row_end,
                                          p->row_col, p->row_val, b, nl, nu, -1);
                if (status) return status;
            }
            // Marked before the bounds are applied, so that pre_apply_column_bounds skips this
            // row.
            p->row_count[i] = -1;
            --p->col_count[j];
            ++p->rows_removed;
            pre_apply_column_bounds(p, j, dl, lflag, du, uflag, p->col_beg, p->col_end,
                                    p->row_ind, p->col_val, nl, nu);
        } else {
            // Neither bound tightens noticeably, so the row is redundant and the column keeps its
            // old bounds.
            status = pre_remove_row(env, p, p->row_beg, p->row_end, p->row_col, p->row_count,
                                    p->col_count, i, 0);
            if (status) return status;
        }
        status = pre_check_column(env, p, p->lb[j], p->ub[j], p->obj[j], p->col_count[j], j);
        if (status) return status;
    }
    return 0;
}

// Fixes every live column of row i at the bound giving its minimum (low) or maximum
// contribution, after the row's own entry.
static int force_row(Environment *env, PresolveData *p, int i, bool low) {
    int status = p->is_mip ? 0
                           : pre_push_removal(p, i, low ? RK_FORCING_LOW : RK_FORCING_HIGH,
                                              p->row_count[i], p->col_count, p->row_beg,
                                              p->row_end, p->row_col, p->row_val, p->rhs[i], 0,
                                              0, -1);
    if (status) return status;
    for (int q = p->row_beg[i]; q < p->row_end[i]; ++q) {
        const int j = p->row_col[q];
        if (p->col_count[j] <= 0) continue;
        // For the minimum of 2x - 3y, x goes to its lower bound and y to its upper; for the
        // maximum, the reverse.
        const bool at_lower = (p->row_val[q] > 0) == low;
        const int which = at_lower ? 0 : 1;
        if (p->is_mip) {
            status = pre_record_fixed_value(p, j, at_lower ? p->lb[j] : p->ub[j]);
        } else {
            status = pre_push_removal(p, j, at_lower ? RK_AT_LOWER : RK_AT_UPPER, p->col_count[j],
                                      p->row_count, p->col_beg, p->col_end, p->row_ind,
                                      p->col_val, p->obj[j], p->lb[j], p->ub[j], which);
        }
        if (!status) status = pre_fix_column(env, p, j, which);
        if (status) return status;
    }
    // Set after the loop, so the column entries pushed there are not built with row i already
    // marked as removed.
    p->row_count[i] = -1;
    ++p->rows_removed;
    return 0;
}

// A column with a tiny coefficient can move far while the activity hardly changes, so a row at its
// limit does not pin it; such rows are not used for forcing.
static bool has_tiny_entry(const PresolveData *p, int i) {
    return pre_row_has_tiny_entry(p->row_beg[i], p->row_end[i], p->row_col, p->row_val,
                                  p->col_count, p->eprhs) != 0;
}

// Tests each live row for redundancy, then infeasibility, then forcing. Take x + y <= b with both
// columns in [0, 2]: b = 5 removes the row, b = -1 is infeasible, and b = 0 fixes both at 0.
int pre_forcing_rows(Environment *env, Problem *lp) {
    PresolveData *p = lp->presolve;
    const bool listed = sweep_rows_listed(p);
    const int nvisit = listed ? p->sweep_row_start : p->nrows;
    for (int t = 0; t < nvisit; ++t) {
        const int i = listed ? p->sweep_row_list[t] : t;
        if (p->row_count[i] < 1) continue;
        const char s = p->sense[i];
        const double b = p->rhs[i];
        // dU is how far the largest activity lies below the right-hand side, dL how far the
        // smallest lies above it. Each means something only when its count of infinite terms is
        // zero.
        const double dU = b - p->max_act[i], dL = p->min_act[i] - b;
        const bool Ufin = p->max_inf[i] == 0, Lfin = p->min_inf[i] == 0;
        int status = 0;
        // The last case holds for any sense: both limits meet the right-hand side, so the activity
        // cannot differ from it.
        if ((s == 'L' && Ufin && dU > -kPreAtBound) || (s == 'G' && Lfin && dL > -kPreAtBound) ||
            (Ufin && Lfin && dU > -kPreAtBound && dL > -kPreAtBound)) {
            status = pre_remove_row(env, p, p->row_beg, p->row_end, p->row_col, p->row_count,
                                    p->col_count, i, 1);
            if (status) return status;
            continue;
        }
        // Infeasibility needs a clear violation; a smaller one falls through to the forcing test,
        // which puts the columns at the bounds that come closest to meeting the row.
        const double bad = 100 * p->eprhs;
        const bool low_bad = Lfin && dL > bad, high_bad = Ufin && dU > bad;
        if ((s == 'L' && low_bad) || (s == 'G' && high_bad) || (s == 'E' && (low_bad || high_bad))) {
            if (run_lp(env)->predisp && i < lp->data->rows) {
                char buf[32];
                msg_print(env->chan_results, "Row '%.255s' infeasible, all entries at implied bounds.\n",
                       pre_row_name(lp, i, buf));
            }
            return PRE_INFEASIBLE_OR_UNBOUNDED;
        }
        if ((s == 'L' || s == 'E') && Lfin && dL > -kPreAtBound && !has_tiny_entry(p, i))
            status = force_row(env, p, i, true);
        else if ((s == 'G' || s == 'E') && Ufin && dU > -kPreAtBound && !has_tiny_entry(p, i))
            status = force_row(env, p, i, false);
        if (status) return status;
    }
    return 0;
}
