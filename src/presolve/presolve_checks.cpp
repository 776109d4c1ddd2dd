// The elementary operations on the working model that every reduction shares: removing a row,
// fixing a column, checking a column's bounds, cost and emptiness, and removing empty rows.
#include <cmath>
#include <cstdio>

#include "env/channels.h"
#include "env/env.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "presolve/presolve_mip_rows.h"
#include "presolve/presolve_qp.h"
#include "presolve/qc_conic.h"

// The result may point into buf, so buf must hold 32 bytes and outlive the use of the name.
// Generated names count from one: row 0 without a stored name reads "c1".
const char *pre_row_name(const Problem *lp, int row, char *buf) {
    const LpData *d = lp->data;
    if (d->rownames && row < d->rows && d->rownames[row]) return d->rownames[row];
    std::snprintf(buf, 32, "c%d", row + 1);
    return buf;
}

const char *pre_col_name(const PresolveData *p, int col, char *buf) {
    if (p->col_names && p->col_names[col]) return p->col_names[col];
    std::snprintf(buf, 32, "x%d", col + 1);
    return buf;
}

// Diagnostics go to the results channel, only with PREDISP on.
static bool pre_disp(const Environment *env) { return run_lp(env)->predisp != 0; }

// Lowers the count of each live column in the row. A row with count 0 is left alone here, as is
// one already removed; pre_remove_empty_rows takes the empty ones, since their right-hand side
// still needs a check.
int pre_remove_row(Environment *env, PresolveData *p, const int *row_beg, const int *row_end,
                   const int *row_col, int *row_count, int *col_count, int row,
                   int check_empty) {
    if (row_count[row] < 1) return 0;
    ++p->rows_removed;
    row_count[row] = -1;
    for (int q = row_beg[row]; q < row_end[row]; ++q) {
        const int j = row_col[q];
        if (col_count[j] <= 0) continue;
        if (--col_count[j] == 0 && check_empty) {
            // The count of 0 passed here tells pre_check_column that no row holds the column any
            // more, so its cost and bounds alone may decide its value.
            int status = pre_check_column(env, p, p->lb[j], p->ub[j], p->obj[j], 0, j);
            if (status) return status;
        }
    }
    // The row itself is skipped because it is gone; columns fixed in the loop carry -1 and are
    // passed over too.
    if (p->change_mode) pre_mark_changed(p->change_mode, row, 0, 1, p);
    return 0;
}

// Substitutes the chosen value into every live row and the objective. With x fixed at 3, the row
// 2x + y <= 10 becomes y <= 4, and a cost of 2 adds 6 to the offset.
int pre_fix_column(Environment *env, PresolveData *p, int col, int which) {
    const double v = which == 0 ? p->lb[col] : which == 1 ? p->ub[col] : 0.0;
    // Tested before any row changes, as an infinite value would spoil the right-hand sides and the
    // offset.
    if (std::fabs(v) >= kPreInf) {
        if (col < p->ncols_orig && pre_disp(env)) {
            char buf[32];
            msg_print(env->chan_results, "Column '%.255s' set to infinite %s bound.\n",
                   pre_col_name(p, col, buf), which == 1 ? "upper" : "lower");
        }
        return PRE_INFEASIBLE_OR_UNBOUNDED;
    }
    if (p->col_count[col] > 0) {
        const bool uinf = p->ub[col] >= kPreInf, linf = p->lb[col] <= -kPreInf;
        for (int q = p->col_beg[col]; q < p->col_end[col]; ++q) {
            const int i = p->row_ind[q];
            if (p->row_count[i] < 1) continue;
            const double a = p->col_val[q];
            --p->row_count[i];
            p->rhs[i] -= a * v;
            // The column's old share of the activity bounds is taken out, not a * v, which the
            // right-hand side has absorbed. Infinite shares are only counted, in max_inf and
            // min_inf. For a = 2 and bounds [1, 4], max_act falls by 8 and min_act by 2; a
            // negative coefficient swaps the roles of the bounds.
            if (a > 0) {
                if (uinf) --p->max_inf[i]; else p->max_act[i] -= a * p->ub[col];
                if (linf) --p->min_inf[i]; else p->min_act[i] -= a * p->lb[col];
            } else {
                if (linf) --p->max_inf[i]; else p->max_act[i] -= a * p->lb[col];
                if (uinf) --p->min_inf[i]; else p->min_act[i] -= a * p->ub[col];
            }
        }
        pre_row_int_drop_column(p, col);
        // Rows whose count just fell to 0 are marked as well, so a later list-driven
        // pre_remove_empty_rows can find them.
        if (p->change_mode) pre_mark_changed(p->change_mode, col, 1, 1, p);
    }
    ++p->cols_removed;
    p->col_count[col] = -1;
    // The offset must take the cost before it is cleared.
    p->obj_offset += v * p->obj[col];
    p->obj[col] = 0.0;
    if (p->q_diag) pre_qp_fix_column(p, col, v);
    // A fixed cone column leaves its cones: v^2 moves into their constants.
    if (p->qcp_rec) qc_cone_fix_column(p->qcp_rec, col, v);
    return 0;
}

// Records the removal of column col at which (0 lower, 1 upper, 2 zero) and removes it.
static int record_and_fix(Environment *env, PresolveData *p, int col, int kind, double l,
                          double u, double c, int which) {
    int status;
    // A MIP records just the value, an LP also the column's entries, cost and bounds. l and u must
    // equal the bounds in p, because pre_fix_column reads its value from there.
    if (p->is_mip) {
        double v = which == 0 ? l : which == 1 ? u : 0.0;
        status = pre_record_fixed_value(p, col, v);
    } else {
        status = pre_push_removal(p, col, kind, p->col_count[col] > 0 ? p->col_count[col] : 0,
                                  p->row_count, p->col_beg, p->col_end, p->row_ind, p->col_val,
                                  c, l, u, which);
    }
    if (status) return status;
    // Fixing comes after recording, since it lowers the row counts and sets the column count to
    // -1, and the record is built from both.
    return pre_fix_column(env, p, col, which);
}

int pre_record_and_fix(Environment *env, PresolveData *p, int col, int kind, int which) {
    return record_and_fix(env, p, col, kind, p->lb[col], p->ub[col], p->obj[col], which);
}

// n is the column's live entry count: 0 means empty, negative means removed. Bit 0 of reduce
// enables the bound tests, and a value of 2 or more the cost tests, so 3 runs both.
int pre_check_column(Environment *env, PresolveData *p, double l, double u, double c, int n,
                     int col) {
    char buf[32];
    if (p->reduce & 1) {
        if (l - u > p->eprhs) {
            if (col < p->ncols_orig && pre_disp(env))
                msg_print(env->chan_results, "Bound infeasibility column '%.255s'.\n",
                       pre_col_name(p, col, buf));
            return PRE_INFEASIBLE_OR_UNBOUNDED;
        }
        if (u - l < kPreAtBound) {
            // A removed column must not be recorded and fixed a second time.
            if (n < 0) return 0;
            return record_and_fix(env, p, col, RK_FIXED, l, u, c, 0);
        }
    }
    if (p->reduce < 2 || n != 0) return 0;
    if (p->protect && p->protect[col] >= 2) return 0;
    // With this sign, a positive w favours the lower bound and a negative one the upper.
    const double w = p->obj_sense * c;
    const bool sos = p->ctype && p->ctype[col] >= 'a' && p->ctype[col] <= 'z';
    if (sos) {
        // A member goes only to a bound of 0, and only to one its cost favours: at any other
        // value its set may keep it, and its cost may want it away from 0.
        if (w >= -p->epopt && l == 0.0) return record_and_fix(env, p, col, RK_AT_LOWER, l, u, c, 0);
        if (w <= p->epopt && u == 0.0) return record_and_fix(env, p, col, RK_AT_UPPER, l, u, c, 1);
        return 0;
    }
    // The cost pushes towards an infinite bound, so the model is unbounded if the other rows can
    // be met at all; hence the joint status.
    if ((u >= kPreInf && w < -p->epopt) || (l <= -kPreInf && w > p->epopt)) {
        if (col < p->ncols_orig && pre_disp(env))
            msg_print(env->chan_results, "Dual infeasible due to empty column '%.255s'.\n",
                   pre_col_name(p, col, buf));
        return PRE_INFEASIBLE_OR_UNBOUNDED;
    }
    // A cost within epopt of zero takes the lower bound if finite, then the upper, then 0. With w
    // = 0, bounds (-inf, 5] give 5, and a free column gives 0.
    if (w >= -p->epopt && l > -kPreInf) return record_and_fix(env, p, col, RK_AT_LOWER, l, u, c, 0);
    if (w <= p->epopt && u < kPreInf) return record_and_fix(env, p, col, RK_AT_UPPER, l, u, c, 1);
    return record_and_fix(env, p, col, RK_FREE_ZERO, l, u, c, 2);
}

int pre_check_columns(Environment *env, PresolveData *p) {
    const int end = p->ncols - p->q_added_cols;
    const bool listed = p->change_mode && p->sweep_col_start < p->ncols;
    // Lines touched during a sweep are appended behind the start index, so they wait for the next
    // sweep.
    const int n = listed ? p->sweep_col_start : end;
    for (int t = 0; t < n; ++t) {
        const int j = listed ? p->sweep_col_list[t] : t;
        // The list can also hold the q_added_cols columns at the end, which the plain scan leaves
        // out.
        if (j >= end) continue;
        int status = pre_check_column(env, p, p->lb[j], p->ub[j], p->obj[j], p->col_count[j], j);
        if (status) return status;
    }
    return 0;
}

int pre_check_empty_row(Environment *env, Problem *lp, const char *sense, const double *rhs,
                        int row, double tol) {
    const char s = sense[row];
    const double b = rhs[row];
    // With no entries the row reads 0 against b: 'L' fails for b = -1, 'G' for b = 1, and any
    // other sense for both.
    bool infeasible = s == 'L' ? b < -tol : s == 'G' ? b > tol : std::fabs(b) > tol;
    if (!infeasible) return 0;
    if (row < lp->data->rows && pre_disp(env)) {
        char buf[32];
        msg_print(env->chan_results, "Infeasibility row '%.255s':  0 %c= %g.\n",
               pre_row_name(lp, row, buf), s == 'L' ? '<' : s == 'G' ? '>' : ' ', b);
    }
    return PRE_INFEASIBLE_OR_UNBOUNDED;
}

int pre_remove_empty_rows(Environment *env, Problem *lp) {
    PresolveData *p = lp->presolve;
    // The list is used only below a third of the rows: of 30 rows, 9 listed use it and 10 cause a
    // full scan.
    const bool listed = p->change_mode && 3L * p->sweep_row_start < p->nrows;
    const int n = listed ? p->sweep_row_start : p->nrows;
    for (int t = 0; t < n; ++t) {
        const int i = listed ? p->sweep_row_list[t] : t;
        // Zero means live but empty, while -1 means already removed. No column count changes here,
        // so nothing needs marking.
        if (p->row_count[i] != 0) continue;
        p->row_count[i] = -1;
        ++p->rows_removed;
        int status = pre_check_empty_row(env, lp, p->sense, p->rhs, i, p->eprhs);
        if (status) return status;
    }
    return 0;
}
