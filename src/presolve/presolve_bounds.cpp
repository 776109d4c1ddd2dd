// Column bounds the rows imply, used three ways: rows that can never bind leave and rows that
// can never hold prove infeasibility; bounds are strengthened once after the passes; and the
// reduced problem gets a copy of its bounds without those the rows already imply.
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
#include "presolve/qc_conic.h"

namespace {

constexpr double kTinyCoef = 1e-10;   // a coefficient this small or smaller counts as zero
constexpr long kRowPassShare = 16;     // implied bounds by rows past 1/16 of the columns
constexpr int kImplyAhead = 4;         // columns between asking for rows and reading them

// The bounds row r implies for a column with coefficient a and bounds l, u: *upper and *lower
// are left alone when the row implies no such bound. (lmin, nmin) and (lmax, nmax) are the
// row's activity limits, finite part and infinite count.
void row_implied(char sense, double b, double a, double l, double u, double lmin, int nmin,
                 double lmax, int nmax, double *upper, double *lower) {
    if (sense == 'L' || sense == 'E') {
        const double s = b - lmin;
        if (a > 0) {
            if (nmin == 0) *upper = l + s / a;
            else if (nmin == 1 && l <= -kPreInf) *upper = s / a;
        } else {
            if (nmin == 0) *lower = u + s / a;
            else if (nmin == 1 && u >= kPreInf) *lower = s / a;
        }
    }
    if (sense == 'G' || sense == 'E') {
        const double s = b - lmax;
        if (a < 0) {
            if (nmax == 0) *upper = std::min(*upper, l + s / a);
            else if (nmax == 1 && l <= -kPreInf) *upper = std::min(*upper, s / a);
        } else {
            if (nmax == 0) *lower = std::max(*lower, u + s / a);
            else if (nmax == 1 && u >= kPreInf) *lower = std::max(*lower, s / a);
        }
    }
}

// The tightest bounds column j's live rows imply, from bounds l and u.
void column_implied(const PresolveData *p, int j, double l, double u, double *upper,
                    double *lower) {
    *upper = kPreInf;
    *lower = -kPreInf;
    for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
        const int i = p->row_ind[q];
        const double a = p->col_val[q];
        if (p->row_count[i] < 1 || std::fabs(a) <= kTinyCoef) continue;
        double up = kPreInf, lo = -kPreInf;
        row_implied(p->sense[i], p->rhs[i], a, l, u, p->min_act[i], p->min_inf[i],
                    p->max_act[i], p->max_inf[i], &up, &lo);
        *upper = std::min(*upper, up);
        *lower = std::max(*lower, lo);
    }
}

// Rows and columns presolve owns: those the separation of Q appended stay out.
int own_rows(const PresolveData *p) { return p->nrows - p->q_added_cols; }
int own_cols(const PresolveData *p) { return p->ncols - p->q_added_cols; }

// Implied bounds of column j: its own bounds tightened by every live row.
void implied_of_column(const PresolveData *p, int j, double *iub, double *ilb) {
    ilb[j] = p->lb[j];
    iub[j] = p->ub[j];
    if (p->col_count[j] < 1) return;
    double up, lo;
    column_implied(p, j, p->lb[j], p->ub[j], &up, &lo);
    iub[j] = std::min(iub[j], up);
    ilb[j] = std::max(ilb[j], lo);
}

// What a row gives the implied-bound rules, in one place: the column pass below reads one
// record per entry where the row arrays would cost one memory access each.
struct RowSides {
    double b, lmin, lmax;
    int nmin, nmax;
    char sense;   // 0: the row implies nothing (removed, empty, or both sides unlimited)
};

// The bounds the live rows imply for columns 0..n-1 with bounds l and u, folded into upper
// and lower (min and max, so that the order of the rows leaves the result the same as
// column_implied's). Rows whose sides imply no bound are passed over whole. Columns with l
// and u within kTinyCoef are left out when skip_narrow is set. Column by column over a copy
// of the rows' sides; row by row, reading the columns where they lie, when that copy cannot
// be had.
void rows_imply(const PresolveData *p, int n, const double *l, const double *u, bool skip_narrow,
                double *upper, double *lower) {
    const auto usable = [p](int i) {
        if (p->row_count[i] < 1) return false;
        const char s = p->sense[i];
        return ((s == 'L' || s == 'E') && p->min_inf[i] <= 1) ||
               ((s == 'G' || s == 'E') && p->max_inf[i] <= 1);
    };
    RowSides *rs = alloc_array<RowSides>(std::max(p->nrows, 1));
    if (rs) {
        for (int i = 0; i < p->nrows; ++i)
            rs[i] = {p->rhs[i],    p->min_act[i], p->max_act[i],
                     p->min_inf[i], p->max_inf[i], usable(i) ? p->sense[i] : '\0'};
        for (int j = 0; j < n; ++j) {
            // The rows of a column lie all over: those of the column a few ahead are asked
            // for first.
            if (j + kImplyAhead < n && p->col_count[j + kImplyAhead] > 0) {
                const int ja = j + kImplyAhead;
                for (int q = p->col_beg[ja]; q < p->col_end[ja]; ++q)
                    __builtin_prefetch(rs + p->row_ind[q]);
            }
            if (p->col_count[j] < 1) continue;
            if (skip_narrow && u[j] - l[j] <= kTinyCoef) continue;
            double up_j = upper[j], lo_j = lower[j];
            for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
                const RowSides &r = rs[p->row_ind[q]];
                const double a = p->col_val[q];
                if (!r.sense || std::fabs(a) <= kTinyCoef) continue;
                double up = kPreInf, lo = -kPreInf;
                row_implied(r.sense, r.b, a, l[j], u[j], r.lmin, r.nmin, r.lmax, r.nmax, &up,
                            &lo);
                up_j = std::min(up_j, up);
                lo_j = std::max(lo_j, lo);
            }
            upper[j] = up_j;
            lower[j] = lo_j;
        }
        mem_free(&rs);
        return;
    }
    for (int i = 0; i < p->nrows; ++i) {
        if (!usable(i)) continue;
        const char s = p->sense[i];
        const int nmin = p->min_inf[i], nmax = p->max_inf[i];
        const double b = p->rhs[i], lmin = p->min_act[i], lmax = p->max_act[i];
        for (int q = p->row_beg[i]; q < p->row_end[i]; ++q) {
            const int j = p->row_col[q];
            const double a = p->row_val[q];
            if (j >= n || p->col_count[j] < 1 || std::fabs(a) <= kTinyCoef) continue;
            if (skip_narrow && u[j] - l[j] <= kTinyCoef) continue;
            double up = kPreInf, lo = -kPreInf;
            row_implied(s, b, a, l[j], u[j], lmin, nmin, lmax, nmax, &up, &lo);
            upper[j] = std::min(upper[j], up);
            lower[j] = std::max(lower[j], lo);
        }
    }
}

// Implied bounds of every column at once, as implied_of_column gives them.
void implied_bounds_by_rows(const PresolveData *p, double *iub, double *ilb) {
    const int n = own_cols(p);
    std::copy(p->ub, p->ub + n, iub);
    std::copy(p->lb, p->lb + n, ilb);
    rows_imply(p, n, p->lb, p->ub, false, iub, ilb);
}

// List mode: the changed rows of the pass and the rows of every changed column whose implied
// bounds are tighter than its bounds, with implied bounds for every column of those rows.
// The columns of the changed rows are cols[0..ncols); the columns appended follow them.
int implied_bounds_listed(PresolveData *p, double *iub, double *ilb, int *cols, int ncols,
                          int *rows) {
    const int row_mark = p->ncols + 10, col_mark = p->nrows + 10;
    const int m = own_rows(p), n = own_cols(p);
    // Past a sixteenth of the columns, one pass over the rows costs less than reading each
    // column's rows where they lie. The cone step reads the other columns' bounds as they
    // stand, so it keeps the column form.
    const auto by_rows = [&](int count) { return !p->qcp_rec && kRowPassShare * count > n; };
    const bool all = by_rows(ncols);
    if (all) implied_bounds_by_rows(p, iub, ilb);
    else
        for (int t = 0; t < ncols; ++t)
            if (cols[t] < n) implied_of_column(p, cols[t], iub, ilb);
    // A listed line reads as negative until the counts are restored below; a live row or
    // column not yet listed has a count of at least 1.
    for (int t = 0; t < ncols; ++t) p->col_count[cols[t]] -= col_mark;
    int nrows = 0;
    for (int t = 0; t < p->pass_row_start; ++t) {
        const int i = p->pass_row_list[t];
        if (i >= m || p->row_count[i] < 1) continue;
        p->row_count[i] -= row_mark;
        rows[nrows++] = i;
    }
    int nlisted = ncols;
    for (int t = 0; t < ncols; ++t) {
        const int j = cols[t];
        if (j >= n || !(ilb[j] > p->lb[j] + kTinyCoef || iub[j] < p->ub[j] - kTinyCoef))
            continue;
        for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
            const int i = p->row_ind[q];
            if (i >= m || p->row_count[i] < 1) continue;
            p->row_count[i] -= row_mark;
            rows[nrows++] = i;
            for (int r = p->row_beg[i]; r < p->row_end[i]; ++r) {
                const int k = p->row_col[r];
                if (p->col_count[k] < 1) continue;
                p->col_count[k] -= col_mark;
                cols[nlisted++] = k;
            }
        }
    }
    for (int t = 0; t < nrows; ++t) p->row_count[rows[t]] += row_mark;
    for (int t = 0; t < nlisted; ++t) p->col_count[cols[t]] += col_mark;
    if (all) return nrows;
    if (by_rows(nlisted - ncols)) implied_bounds_by_rows(p, iub, ilb);
    else
        for (int t = ncols; t < nlisted; ++t)
            if (cols[t] < n) implied_of_column(p, cols[t], iub, ilb);
    return nrows;
}

}  // namespace

void pre_implied_bounds_all(PresolveData *p, double *iub, double *ilb, int *use_list, int *rows,
                            int *nrows) {
    *nrows = 0;
    int ncols = 0;
    if (*use_list) pre_changed_columns(p, 0, use_list, &ncols);
    if (*use_list) {
        // The cone step reads every column's implied bounds.
        if (p->qcp_rec)
            for (int j = 0; j < own_cols(p); ++j) {
                iub[j] = p->ub[j];
                ilb[j] = p->lb[j];
            }
        *nrows = implied_bounds_listed(p, iub, ilb, p->change_scratch, ncols, rows);
        return;
    }
    implied_bounds_by_rows(p, iub, ilb);
}

int pre_bound_work(PresolveData *p, double **upper, double **lower) {
    const int need = std::max(p->ncols, 1);
    if (!p->work_upper || p->work_cap < need) {
        mem_free(&p->work_upper);
        mem_free(&p->work_lower);
        p->work_cap = 0;
        const int cap = std::max(p->col_cap, need);
        p->work_upper = pre_alloc_written<double>(cap);
        p->work_lower = pre_alloc_written<double>(cap);
        if (!p->work_upper || !p->work_lower) {
            mem_free(&p->work_upper);
            mem_free(&p->work_lower);
            return QVRERR_NO_MEMORY;
        }
        p->work_cap = cap;
    }
    *upper = p->work_upper;
    *lower = p->work_lower;
    return 0;
}

int pre_implied_row_bounds(Environment *env, Problem *lp) {
    PresolveData *p = lp->presolve;
    const int m = own_rows(p), n = own_cols(p);
    int use_list = p->change_mode != CHANGE_OFF && 20L * p->pass_row_start < m;
    int *rows = use_list ? alloc_array<int>(std::max(m, 1)) : nullptr;
    if (!rows) use_list = 0;
    // Without work space the rows are left as they are.
    double *iub = nullptr, *ilb = nullptr;
    int status = 0;
    if (pre_bound_work(p, &iub, &ilb) == 0) {
        int nlisted = 0;
        pre_implied_bounds_all(p, iub, ilb, &use_list, rows, &nlisted);
        const double tol = p->eprhs;
        const int nscan = use_list ? nlisted : m;
        for (int t = 0; t < nscan && !status; ++t) {
            const int i = use_list ? rows[t] : t;
            if (p->row_count[i] <= 1 || p->sense[i] == 'E') continue;
            double hi = 0.0, lo = 0.0;
            bool hi_inf = false, lo_inf = false;
            for (int q = p->row_beg[i]; q < p->row_end[i] && !(hi_inf && lo_inf); ++q) {
                const int j = p->row_col[q];
                if (p->col_count[j] <= 0) continue;
                const double a = p->row_val[q];
                const double up = j < n ? iub[j] : p->ub[j], dn = j < n ? ilb[j] : p->lb[j];
                if (a > 0) {
                    if (up >= kPreInf) hi_inf = true; else hi += a * up;
                    if (dn <= -kPreInf) lo_inf = true; else lo += a * dn;
                } else {
                    if (dn <= -kPreInf) hi_inf = true; else hi += a * dn;
                    if (up >= kPreInf) lo_inf = true; else lo += a * up;
                }
            }
            const double b = p->rhs[i];
            bool redundant = false, infeasible = false;
            if (p->sense[i] == 'L') {
                redundant = !hi_inf && hi < b - tol;
                infeasible = !redundant && !lo_inf && lo > b + tol;
            } else {
                redundant = !lo_inf && lo > b + tol;
                infeasible = !redundant && !hi_inf && hi < b - tol;
            }
            if (redundant) {
                status = pre_remove_row(env, p, p->row_beg, p->row_end, p->row_col, p->row_count,
                                        p->col_count, i, 1);
            } else if (infeasible) {
                if (run_lp(env)->predisp && i < lp->data->rows) {
                    char buf[32];
                    msg_print(env->chan_results, "Implied bounds make row '%.255s' infeasible.\n",
                              pre_row_name(lp, i, buf));
                }
                status = PRE_INFEASIBLE_OR_UNBOUNDED;
            }
        }
    }
    mem_free(&rows);
    // The cones tighten the implied bounds further; what they settle is kept.
    if (!status && iub && p->qcp_rec && p->qcp_rec->ncones > 0)
        status = qc_presolve_cone_bounds(env, p, ilb, iub);
    return status;
}

namespace {

// How far ahead in a row the propagation asks for the data of the columns it will reach.
constexpr int kAheadFar = 8;
constexpr int kAheadNear = 4;

struct PropagationQueue {
    int *rows;              // queued rows
    int len;                // rows on the queue
    unsigned char *flag;    // per row: 0 off the queue, 1 on it, 2 on it and touched
};

}  // namespace

void pre_propagate_set_bound(PresolveData *p, void *queue, int j, double value, double *bound,
                             int upper) {
    if (std::fabs(value) >= 1e10) return;
    PropagationQueue *qu = static_cast<PropagationQueue *>(queue);
    bound[j] = value;
    for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
        const int i = p->row_ind[q];
        if (p->row_count[i] < 1) continue;
        const double a = p->col_val[q];
        // The bound was infinite: the side it feeds loses that infinite contribution.
        if ((upper && a > 0) || (!upper && a <= 0)) {
            --p->max_inf[i];
            p->max_act[i] += value * a;
        } else {
            --p->min_inf[i];
            p->min_act[i] += value * a;
        }
        if (qu->flag[i] == 0) qu->rows[qu->len++] = i;
        qu->flag[i] = 2;
    }
}

int pre_propagate_bounds(PresolveData *p, double *iub, double *ilb) {
    const int m = p->nrows, n = p->ncols;
    PropagationQueue qu{alloc_array<int>(std::max(m, 1)), 0,
                        alloc_zeroed<unsigned char>(std::max(m, 1))};
    if (!qu.rows || !qu.flag) {
        mem_free(&qu.rows);
        mem_free(&qu.flag);
        return QVRERR_NO_MEMORY;
    }
    for (int i = 0; i < m; ++i) {
        if (p->row_count[i] < 0) continue;
        qu.rows[qu.len++] = i;
        qu.flag[i] = 1;
    }
    std::copy(p->ub, p->ub + n, iub);
    std::copy(p->lb, p->lb + n, ilb);
    while (qu.len > 0) {
        const int cycle = qu.len;
        for (int k = 0; k < cycle; ++k) {
            const int i = qu.rows[k];
            const char s = p->sense[i];
            const bool le = (s == 'L' || s == 'E') && p->min_inf[i] <= 1;
            const bool ge = (s == 'G' || s == 'E') && p->max_inf[i] <= 1;
            if (!le && !ge) continue;
            // Every live column of the row feeds both sides with one of its bounds: a row
            // without an infinite contribution holds no column with an infinite bound, and
            // only such a column takes a bound here.
            if (p->min_inf[i] == 0 && p->max_inf[i] == 0) continue;
            const int qend = p->row_end[i];
            for (int q = p->row_beg[i]; q < qend; ++q) {
                // The columns ahead in the row: their bounds and counts first, then their
                // entries, which a new bound walks; the columns of a row lie all over.
                if (q + kAheadFar < qend) {
                    const int jf = p->row_col[q + kAheadFar];
                    __builtin_prefetch(p->col_count + jf);
                    __builtin_prefetch(p->col_beg + jf);
                    __builtin_prefetch(iub + jf);
                    __builtin_prefetch(ilb + jf);
                }
                if (q + kAheadNear < qend) {
                    const int qn = p->col_beg[p->row_col[q + kAheadNear]];
                    __builtin_prefetch(p->row_ind + qn);
                    __builtin_prefetch(p->col_val + qn);
                }
                const int j = p->row_col[q];
                const double a = p->row_val[q];
                if (p->col_count[j] <= 0 || std::fabs(a) <= kTinyCoef) continue;
                const bool free_col = ilb[j] <= -kPreInf && iub[j] >= kPreInf;
                if (iub[j] < kPreInf && ilb[j] > -kPreInf) continue;
                // Each side on its own: a count of 1 serves only a free column.
                for (int side = 0; side < 2; ++side) {
                    if (side == 0 ? !le : !ge) continue;
                    const int cnt = side == 0 ? p->min_inf[i] : p->max_inf[i];
                    if (cnt == 1 && !free_col) continue;
                    double up = kPreInf, lo = -kPreInf;
                    row_implied(side == 0 ? 'L' : 'G', p->rhs[i], a, ilb[j], iub[j],
                                p->min_act[i], p->min_inf[i], p->max_act[i], p->max_inf[i],
                                &up, &lo);
                    if (up < kPreInf && iub[j] >= kPreInf)
                        pre_propagate_set_bound(p, &qu, j, up, iub, 1);
                    else if (lo > -kPreInf && ilb[j] <= -kPreInf)
                        pre_propagate_set_bound(p, &qu, j, lo, ilb, 0);
                }
            }
        }
        // Rows touched during the cycle stay for the next one; the others leave.
        int kept = 0;
        for (int k = 0; k < qu.len; ++k) {
            const int i = qu.rows[k];
            if (qu.flag[i] == 2) {
                qu.flag[i] = 1;
                qu.rows[kept++] = i;
            } else {
                qu.flag[i] = 0;
            }
        }
        qu.len = kept;
    }
    mem_free(&qu.rows);
    mem_free(&qu.flag);
    // Tightening: every implied bound of the column's rows, from the bounds as they stand,
    // gathered over the rows first.
    double *imp_up = alloc_array<double>(std::max(n, 1));
    double *imp_lo = alloc_array<double>(std::max(n, 1));
    if (!imp_up || !imp_lo) {
        mem_free(&imp_up);
        mem_free(&imp_lo);
        return QVRERR_NO_MEMORY;
    }
    std::fill(imp_up, imp_up + n, kPreInf);
    std::fill(imp_lo, imp_lo + n, -kPreInf);
    rows_imply(p, n, ilb, iub, true, imp_up, imp_lo);
    for (int j = 0; j < n; ++j) {
        if (p->col_count[j] < 1 || iub[j] - ilb[j] <= kTinyCoef) continue;
        const double up = imp_up[j], lo = imp_lo[j];
        // A huge implied bound never replaces an infinite one, here as in the propagation.
        if (up < iub[j] - kTinyCoef && (iub[j] < kPreInf || std::fabs(up) < 1e10)) iub[j] = up;
        if (lo > ilb[j] + kTinyCoef && (ilb[j] > -kPreInf || std::fabs(lo) < 1e10)) ilb[j] = lo;
    }
    mem_free(&imp_up);
    mem_free(&imp_lo);
    return 0;
}

int pre_bound_strengthening(Environment *env, PresolveData *p) {
    const int n = p->ncols;
    double margin = 10000.0 * p->eprhs;
    if (p->mode == 4) margin *= 100.0;
    double *iub = nullptr, *ilb = nullptr;
    int status = pre_bound_work(p, &iub, &ilb);
    mem_free(&p->bs_flags);
    p->bs_flags = alloc_zeroed<unsigned char>(std::max(p->col_cap, 1));
    if (!status && !p->bs_flags) status = QVRERR_NO_MEMORY;
    p->bs_tol = margin;
    if (!status) status = pre_propagate_bounds(p, iub, ilb);
    bool moved = false;
    for (int j = 0; j < n && !status; ++j) {
        if (p->col_count[j] < 0) continue;
        if (ilb[j] - iub[j] > p->eprhs) {
            if (run_lp(env)->predisp && j < p->ncols_orig) {
                char buf[32];
                msg_print(env->chan_results, "Bound infeasibility column '%.255s'.\n",
                          pre_col_name(p, j, buf));
            }
            status = PRE_INFEASIBLE_OR_UNBOUNDED;
            break;
        }
        if (ilb[j] - margin > p->lb[j]) {
            p->lb[j] = ilb[j] - margin;
            p->bs_flags[j] |= 2;
            moved = true;
        }
        if (iub[j] + margin < p->ub[j]) {
            p->ub[j] = iub[j] + margin;
            p->bs_flags[j] |= 1;
            moved = true;
        }
    }
    if (status == QVRERR_NO_MEMORY || !moved) mem_free(&p->bs_flags);
    return status;
}

namespace {

constexpr int kDropAhead = 4;            // columns between the stages of asking ahead
constexpr int kDropAheadFrom = 1 << 18;  // entries of a matrix large enough to ask ahead

// Drops from flb and fub each bound of column j that one of its rows implies, and counts the
// dropped bound as one more infinite contribution to the row side it fed.
void drop_implied_bounds(const LpData *d, int j, RowLimits *act, double *flb, double *fub) {
    constexpr double slack = 1e-8;
    const double l = d->lb[j], u = d->ub[j];
    const int b0 = d->matbeg[j], b1 = b0 + d->matcnt[j];
    // Does a row imply u (upper 1) or l (upper 0)?
    for (int upper = 1; upper >= 0; --upper) {
        if (upper ? u >= kPreInf : l <= -kPreInf) continue;
        bool implied = false;
        for (int q = b0; q < b1 && !implied; ++q) {
            const int i = d->matind[q];
            const double a = d->matval[q];
            // The one row side that can bound the column from the side asked: 'L' with a > 0
            // for an upper bound, a < 0 for a lower bound; 'G' the other way round.
            bool le;
            if (a > kTinyCoef) le = upper == 1;
            else if (a < -kTinyCoef) le = upper == 0;
            else continue;
            const char s = d->sense[i] == 'R' ? 'E' : d->sense[i];
            if (le ? !(s == 'L' || s == 'E') : !(s == 'G' || s == 'E')) continue;
            const int cnt = le ? act[i].min_inf : act[i].max_inf;
            if (cnt > 1) continue;
            const double w = (d->rhs[i] - (le ? act[i].min_act : act[i].max_act)) / a;
            if (upper)
                implied = cnt == 0 ? u > l + w - slack : (l <= -kPreInf && u > w - slack);
            else
                implied = cnt == 0 ? l < u + w + slack : (u >= kPreInf && l < w + slack);
        }
        if (!implied) continue;
        if (upper) fub[j] = kPreInf;
        else flb[j] = -kPreInf;
        for (int q = b0; q < b1; ++q) {
            const int i = d->matind[q];
            const bool feeds_max = upper ? d->matval[q] > 0 : d->matval[q] < 0;
            if (feeds_max) ++act[i].max_inf;
            else ++act[i].min_inf;
        }
    }
}

}  // namespace

int pre_implied_free_bounds(Problem *red, PresolveData *p) {
    LpData *d = red->data;
    const int m = d->rows, n = d->cols;
    double *flb = nullptr, *fub = nullptr;
    if (p && p->work_lower && p->work_cap >= n) {
        flb = p->work_lower;
        fub = p->work_upper;
        p->work_lower = p->work_upper = nullptr;
        p->work_cap = 0;
    } else {
        flb = alloc_array<double>(std::max(n, 1));
        fub = alloc_array<double>(std::max(n, 1));
    }
    int *order = alloc_array<int>(std::max(n, 1));
    int *start = alloc_zeroed<int>(std::max(m, 1) + 2);
    RowLimits *act = alloc_array<RowLimits>(std::max(m, 1));
    const bool ok = act && flb && fub && order && start;
    if (ok) {
        pre_problem_activity_rows(red, d->lb, d->ub, act);
        std::copy(d->lb, d->lb + n, flb);
        std::copy(d->ub, d->ub + n, fub);
        // Columns by ascending number of entries, index order within a count.
        for (int j = 0; j < n; ++j) ++start[std::min(d->matcnt[j], m) + 1];
        for (int c = 0; c <= m; ++c) start[c + 1] += start[c];
        for (int j = 0; j < n; ++j) order[start[std::min(d->matcnt[j], m)]++] = j;
        // The columns in count order lie all over, and their rows too: in a large matrix a
        // column's place, then its entries, then its rows' data are asked for some columns
        // ahead.
        const int ahead =
            n > 0 && d->matbeg[n - 1] + d->matcnt[n - 1] > kDropAheadFrom ? n : 0;
        for (int k = 0; k < n; ++k) {
            if (k + 3 * kDropAhead < ahead) {
                const int j = order[k + 3 * kDropAhead];
                __builtin_prefetch(d->matbeg + j);
                __builtin_prefetch(d->matcnt + j);
                __builtin_prefetch(d->lb + j);
                __builtin_prefetch(d->ub + j);
            }
            if (k + 2 * kDropAhead < ahead) {
                const int q = d->matbeg[order[k + 2 * kDropAhead]];
                __builtin_prefetch(d->matind + q);
                __builtin_prefetch(d->matval + q);
            }
            if (k + kDropAhead < ahead) {
                const int j = order[k + kDropAhead];
                for (int q = d->matbeg[j], e = q + d->matcnt[j]; q < e; ++q) {
                    const int i = d->matind[q];
                    __builtin_prefetch(d->rhs + i);
                    __builtin_prefetch(d->sense + i);
                    __builtin_prefetch(act + i);
                }
            }
            drop_implied_bounds(d, order[k], act, flb, fub);
        }
        mem_free(&d->implied_lb);
        mem_free(&d->implied_ub);
        d->implied_lb = flb;
        d->implied_ub = fub;
    } else {
        mem_free(&flb);
        mem_free(&fub);
    }
    mem_free(&act);
    mem_free(&order);
    mem_free(&start);
    return ok ? 0 : QVRERR_NO_MEMORY;
}
