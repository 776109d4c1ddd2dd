// Bounds a problem's rows imply for its columns, computed over the problem's own matrix
// without a presolve record: the activity limits of every row, the rounds of bound
// tightening, and the analysis that reports rows that cannot bind or cannot hold.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/model.h"
#include "presolve/presolve.h"

namespace {

// Internal columns: the structural columns and one range column per ranged row.
int internal_columns(const LpData *d) { return std::max(d->cols, d->range_end); }

// A ranged row counts as an equality here, because its range column is one of the internal columns
// and takes up the slack between the two limits.
char row_sense(const LpData *d, int i) { return d->sense[i] == 'R' ? 'E' : d->sense[i]; }

// Never below 1e-5, even when epint is smaller, so that noise in a computed bound does not cost an
// integer: a lower bound of 2.000004 still rounds to 2, not to 3.
double int_tolerance(const Environment *env) {
    return std::max(env->mip_settings->epint, 1e-5);
}

// buf must hold 32 characters and is used only when there is no stored name, as for range columns;
// column 0 then reads x1.
const char *column_name(const LpData *d, int j, char *buf) {
    if (d->colnames && j < d->cols && d->colnames[j]) return d->colnames[j];
    std::snprintf(buf, 32, "x%d", j + 1);
    return buf;
}

}  // namespace

bool RowActivity::alloc(int rows) {
    const size_t m = std::max(rows, 1);
    max_act = alloc_array<double>(m);
    min_act = alloc_array<double>(m);
    max_inf = alloc_array<int>(m);
    min_inf = alloc_array<int>(m);
    // On failure the arrays already obtained stay in place, so the caller has to call release() in
    // either case.
    return max_act && min_act && max_inf && min_inf;
}

void RowActivity::release() {
    mem_free(&max_act);
    mem_free(&min_act);
    mem_free(&max_inf);
    mem_free(&min_inf);
}

namespace {

// The limits of the rows into rows[0..m) (zero on entry), column by column.
template <class Rows>
void problem_activity(const Problem *lp, const double *lb, const double *ub, Rows rows) {
    const LpData *d = lp->data;
    const int n = internal_columns(d);
    for (int j = 0; j < n; ++j) {
        const bool uinf = ub[j] >= kPreInf, linf = lb[j] <= -kPreInf;
        for (int q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
            // auto && binds both to an element of a RowLimits array and to a temporary returned by
            // value, so one loop serves both layouts.
            auto &&r = rows[d->matind[q]];
            const double a = d->matval[q];
            if (a > 0) {
                // Infinite terms are counted, not summed, so the finite part stays usable when a
                // single infinite term is set aside. With a = 2 and bounds [1, inf), min_act grows
                // by 2 and max_inf by 1.
                if (uinf) ++r.max_inf; else r.max_act += a * ub[j];
                if (linf) ++r.min_inf; else r.min_act += a * lb[j];
            } else if (a < 0) {
                // A negative entry swaps the roles of the bounds: a = -3 on [1, 4] adds -3 to the
                // maximum and -12 to the minimum.
                if (linf) ++r.max_inf; else r.max_act += a * lb[j];
                if (uinf) ++r.min_inf; else r.min_act += a * ub[j];
            }
        }
    }
}

}  // namespace

void pre_problem_activity_bounds(const Problem *lp, const double *lb, const double *ub,
                                 double *max_act, double *min_act, int *max_inf, int *min_inf) {
    const int m = lp->data->rows;
    std::fill(max_act, max_act + m, 0.0);
    std::fill(min_act, min_act + m, 0.0);
    std::fill(max_inf, max_inf + m, 0);
    std::fill(min_inf, min_inf + m, 0);
    problem_activity(lp, lb, ub, RowLimitArrays{max_act, min_act, max_inf, min_inf});
}

void pre_problem_activity_rows(const Problem *lp, const double *lb, const double *ub,
                               RowLimits *rows) {
    std::fill(rows, rows + lp->data->rows, RowLimits{0.0, 0.0, 0, 0});
    problem_activity(lp, lb, ub, rows);
}

// Tightens lb and ub in place. Crossed bounds are not reported, so the caller must test for them.
// On return the activity arrays describe the bounds at the start of the last round, not the final
// ones.
void pre_implied_bounds(Environment *env, Problem *lp, int rounds, double *lb, double *ub,
                        double *max_act, double *min_act, int *max_inf, int *min_inf) {
    const LpData *d = lp->data;
    const int n = internal_columns(d);
    constexpr double tiny = 1e-10;
    for (int round = 0; round < rounds; ++round) {
        // Computed once per round and not updated as bounds move. The older, wider bounds give
        // weaker limits, so every bound derived from them still holds; the next round picks up the
        // gains.
        pre_problem_activity_bounds(lp, lb, ub, max_act, min_act, max_inf, min_inf);
        for (int j = 0; j < n; ++j) {
            // Skips fixed columns and also those whose bounds have already crossed.
            if (ub[j] - lb[j] < tiny) continue;
            for (int q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
                const int i = d->matind[q];
                const double a = d->matval[q];
                if (std::fabs(a) <= tiny) continue;
                const char sense = row_sense(d, i);
                // activity <= rhs: the minimum of the other entries limits this one.
                if ((sense == 'L' || sense == 'E') && min_inf[i] <= 1) {
                    const double s = d->rhs[i] - min_act[i];
                    const bool none = min_inf[i] == 0;
                    // With one infinite term, only the column that causes it can be bounded, since
                    // for any other column the rest of the row is unlimited. min_act then already
                    // excludes this column: x + y <= 8 with x free and y >= 3 gives s = 5 and x <=
                    // 5.
                    if (a > 0 && (none || lb[j] <= -kPreInf)) {
                        // Without infinite terms min_act includes a * lb[j], so lb[j] is added
                        // back. For x + 2y <= 10 with x >= 2 and y >= 1, min_act is 4, s is 6 and
                        // y <= 1 + 6/2 = 4.
                        const double c = none ? lb[j] + s / a : s / a;
                        if (ub[j] - tiny > c) ub[j] = c;
                    } else if (a < 0 && (none || ub[j] >= kPreInf)) {
                        const double c = none ? ub[j] + s / a : s / a;
                        if (lb[j] + tiny < c) lb[j] = c;
                    }
                }
                // activity >= rhs: the maximum of the other entries limits this one.
                if ((sense == 'G' || sense == 'E') && max_inf[i] <= 1) {
                    const double s = d->rhs[i] - max_act[i];
                    const bool none = max_inf[i] == 0;
                    if (a > 0 && (none || ub[j] >= kPreInf)) {
                        // Here s is zero or negative when the row can hold: x + y >= 10 with upper
                        // bounds 4 and 8 has max_act 12, so s = -2 and x >= 4 - 2 = 2.
                        const double c = none ? ub[j] + s / a : s / a;
                        if (lb[j] + tiny < c) lb[j] = c;
                    } else if (a < 0 && (none || lb[j] <= -kPreInf)) {
                        const double c = none ? lb[j] + s / a : s / a;
                        if (ub[j] - tiny > c) ub[j] = c;
                    }
                }
            }
        }
        if (lp_is_mip(lp) && d->ctype) {
            const double s = int_tolerance(env);
            // Range columns lie beyond d->cols and have no type, so they are not rounded. The
            // rounded bounds feed the activities of the next round.
            for (int j = 0; j < d->cols; ++j) {
                const char t = d->ctype[j];
                if (t != 'B' && t != 'I' && t != 'N') continue;
                lb[j] = std::ceil(lb[j] - s);
                ub[j] = std::floor(ub[j] + s);
            }
        }
    }
}

namespace {

// Rows the tightened bounds settle: redundant rows get status -1; a column whose bounds
// crossed or a row that cannot hold gives Err::PresolveInfeasible.
int classify_rows(Environment *env, Problem *lp, double *lb, double *ub, RowActivity &act,
                  int *rstat) {
    const double *max_act = act.max_act, *min_act = act.min_act;
    const int *max_inf = act.max_inf, *min_inf = act.min_inf;
    const LpData *d = lp->data;
    const int n = internal_columns(d);
    const double t = run_lp(env)->eprhs;
    const bool disp = run_lp(env)->predisp != 0;
    char buf[32];
    for (int j = 0; j < n; ++j) {
        if (ub[j] + t < lb[j]) {
            if (disp)
                msg_print(env->chan_results, "Implied bound infeasibility column '%.255s'.\n",
                          column_name(d, j, buf));
            return Err::PresolveInfeasible;
        }
    }
    // The limits left by pre_implied_bounds predate its last tightening, so they are recomputed
    // from the final bounds before any row is judged.
    pre_problem_activity_bounds(lp, lb, ub, act.max_act, act.min_act, act.max_inf, act.min_inf);
    for (int i = 0; i < d->rows; ++i) {
        const char s = row_sense(d, i);
        const double rhs = d->rhs[i];
        // The row must be slack by more than t: with rhs 10, a maximum activity of exactly 10
        // keeps the row. Equalities, ranged rows among them, are never marked redundant.
        if ((s == 'L' && max_inf[i] == 0 && rhs - t > max_act[i]) ||
            (s == 'G' && min_inf[i] == 0 && rhs + t < min_act[i])) {
            rstat[i] = -1;
        } else if (((s == 'L' || s == 'E') && min_inf[i] == 0 && rhs + t < min_act[i]) ||
                   ((s == 'G' || s == 'E') && max_inf[i] == 0 && rhs - t > max_act[i])) {
            if (disp)
                msg_print(env->chan_results, "Implied bounds make row '%.255s' infeasible.\n",
                          pre_row_name(lp, i, buf));
            return Err::PresolveInfeasible;
        }
    }
    return 0;
}

}  // namespace

// Each output pointer may be null. lb_out and ub_out receive structural columns only and stay
// untouched on error, while rstat may already be partly filled when infeasibility is found.
int pre_basic_bounds(Environment *env, Problem *lp, double *lb_out, double *ub_out,
                     int *rstat) {
    if (!lp_is_valid(lp)) return QVRERR_NO_PROBLEM;
    if (lp_is_qp(lp)) return QVRERR_NOT_FOR_QP;
    int status = lp_make_current(env, lp);
    if (status) return status;
    const bool scaled = lp_is_scaled(lp, nullptr) != 0;
    // From here on every path must run to the end of the function, where the scaling is restored
    // and the work arrays are freed.
    if (scaled) lp_unscale(env, lp);
    const LpData *d = lp->data;
    const int m = d->rows, n = internal_columns(d);
    double *lb = alloc_array<double>(std::max(n, 1));
    double *ub = alloc_array<double>(std::max(n, 1));
    RowActivity act;
    if (!act.alloc(m) || !lb || !ub) {
        status = QVRERR_NO_MEMORY;
    } else {
        const bool mip = lp_is_mip(lp) && d->ctype;
        for (int j = 0; j < n; ++j) {
            // Work on copies, so the problem's own bounds stay as they are.
            lb[j] = d->lb[j];
            ub[j] = d->ub[j];
            // A semi-continuous column may also sit at 0.
            if (mip && j < d->cols && (d->ctype[j] == 'S' || d->ctype[j] == 'N')) lb[j] = 0.0;
        }
        pre_implied_bounds(env, lp, 1, lb, ub, act.max_act, act.min_act, act.max_inf,
                           act.min_inf);
        if (rstat) {
            std::fill(rstat, rstat + m, 0);
            if (run_lp(env)->reduce & 1)
                status = classify_rows(env, lp, lb, ub, act, rstat);
        }
        if (!status && mip) {
            const double s = int_tolerance(env);
            for (int j = 0; j < d->cols; ++j) {
                if (d->ctype[j] == 'N') {
                    // Replaces the working bound, which started from 0, by the column's given
                    // lower bound rounded up to an integer.
                    lb[j] = std::ceil(d->lb[j] - s);
                } else if (d->ctype[j] == 'S') {
                    // Given bounds [5, 20], an implied lower bound of 2 is reported as 5 and one
                    // of 7 stays 7.
                    lb[j] = std::max(lb[j], d->lb[j]);
                    // An implied upper bound below the given lower one, say 3 against 5, leaves
                    // only the value 0; the given upper bound is put back so that the reported
                    // pair does not cross.
                    if (d->lb[j] > ub[j]) ub[j] = d->ub[j];
                }
            }
        }
        if (!status) {
            if (lb_out) std::copy(lb, lb + d->cols, lb_out);
            if (ub_out) std::copy(ub, ub + d->cols, ub_out);
        }
    }
    mem_free(&lb);
    mem_free(&ub);
    act.release();
    if (scaled) lp_rescale(env, lp);
    return status;
}
