// Crash bases: from the slack columns of the 'L' and 'G' rows, the remaining columns are
// ordered by a priority rule and taken by the triangular fill, artificial slack columns
// cover what is left, and the result stands only when its factor is well conditioned. The
// dual crash first gives each partitioning row (an 'E' row of coefficients 1.0) its cheapest
// column, so that the reduced costs start dual feasible on those rows.
#include "simplex/crash.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/sort.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "model/problem_factor.h"
#include "simplex/lu_refactor.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "simplex/start_basis.h"

namespace {

// Largest ratio of U's diagonal and condition estimate a crash basis may have.
constexpr double kCrashDiagonalRatio = 1000.0;
constexpr double kCrashCondition = 1e10;

// Work arrays of one crash call; every pointer is owned.
struct CrashWork {
    int *list = nullptr;        // [s] ordered candidates
    double *keys = nullptr;     // [s] ordering keys
    int *excluded = nullptr;    // [max(m, s)] columns the fill may not take
    int *slot_flags = nullptr;  // [m] head position received a pivot
    int *row_flags = nullptr;   // [m] row received a pivot
    CrashRow *rows = nullptr;   // [m]
    ~CrashWork() {
        mem_free(&list);
        mem_free(&keys);
        mem_free(&excluded);
        mem_free(&slot_flags);
        mem_free(&row_flags);
        mem_free(&rows);
    }
    bool alloc(int m, int s) {
        list = alloc_array<int>(std::max(s, 1));
        keys = alloc_zeroed<double>(std::max(s, 1));
        excluded = alloc_zeroed<int>(std::max({m, s, 1}));
        slot_flags = alloc_zeroed<int>(std::max(m, 1));
        row_flags = alloc_zeroed<int>(std::max(m, 1));
        rows = alloc_zeroed<CrashRow>(std::max(m, 1));
        return list && keys && excluded && slot_flags && row_flags && rows;
    }
};

// Bound class (0..3) of column j and the key part its bounds give.
int bound_class(const LpData *d, int j, double *bound_key) {
    *bound_key = 0.0;
    if (j >= d->range_end) return 2;
    const double l = d->lb[j], u = d->ub[j];
    const bool lf = l > -kInfBound, uf = u < kInfBound;
    if (!lf && !uf) return 0;
    if (lf && uf) {
        *bound_key = l - u;
        return 3;
    }
    *bound_key = lf ? l : -u;
    if (lf) return l < 0.0 ? 1 : 2;
    return u > 0.0 ? 1 : 2;
}

// Concatenates the four classes of list[0..n) in class order, each sorted by ascending key;
// 0 or QVRERR_NO_MEMORY.
int sort_by_class(const LpData *d, int *list, int n, const double *keys) {
    int *sorted = alloc_array<int>(std::max(n, 1));
    if (!sorted) return QVRERR_NO_MEMORY;
    int counts[4] = {0, 0, 0, 0}, start[4], pos[4];
    double unused = 0.0;
    for (int c = 0; c < n; ++c) ++counts[bound_class(d, list[c], &unused)];
    start[0] = 0;
    for (int k = 1; k < 4; ++k) start[k] = start[k - 1] + counts[k - 1];
    std::copy(start, start + 4, pos);
    // Structural and range members first, so that the logical columns follow them in class 3.
    for (int c = 0; c < n; ++c)
        if (list[c] < d->range_end) sorted[pos[bound_class(d, list[c], &unused)]++] = list[c];
    for (int c = 0; c < n; ++c)
        if (list[c] >= d->range_end) sorted[pos[2]++] = list[c];
    for (int k = 0; k < 4; ++k)
        if (counts[k] > 1) sort_idx_by_dbl_asc(counts[k], keys, sorted + start[k]);
    std::copy(sorted, sorted + n, list);
    mem_free(&sorted);
    return 0;
}

// Marks the factor empty and returns SPX_NO_BASIS.
int reject(Problem *lp) {
    lp_reset_factor(lp);
    return SPX_NO_BASIS;
}

// Gives every uncovered row an artificial slack column while the basis is short.
void cover_with_artificials(Problem *lp, int *cstat, int *head, int *nb, CrashRow *rows) {
    spx_reset_slack_count(lp);
    spx_cover_rows(lp, cstat, head, nb, rows);
}

// The final refactorisation and its conditioning test; 0, SPX_NO_BASIS or the refactor's code is
// folded into SPX_NO_BASIS.
int accept_if_well_conditioned(Environment *env, Problem *lp, int nb, bool *retry) {
    SimplexWork *w = lp->work;
    double mk = w->markowitz;
    double ratio = 0.0;
    *retry = false;
    const int k = spx_refactor_basis(env, lp, &mk, w->pivot_tol, 0, &ratio);
    if (k == 0 && ratio <= kCrashDiagonalRatio) {
        double kappa = 0.0;
        if (qual_kappa_estimate(env, lp, &kappa) != 0 || kappa > kCrashCondition)
            return reject(lp);
        return nb < lp->data->rows ? SPX_NO_BASIS : 0;
    }
    *retry = true;
    lp_reset_factor(lp);
    return SPX_NO_BASIS;
}

}  // namespace

void spx_keep_pivoted(Problem *lp, int *cstat, int *head, int *nb, const int *slot_flags,
                      const int *row_flags, CrashRow *rows, int *excluded,
                      const KeepPivotedRule &rule) {
    LpData *d = lp->data;
    const int m = d->rows, s_end = d->slack_end;
    for (int i = 0; i < m; ++i) rows[i] = CrashRow{rule.row_thr, 0, row_flags[i] ? 1 : 0};
    // Rows of the artificial columns before the slots are reset and handed out again.
    if (rule.recreate_artificials) {
        for (int p = 0; p < *nb; ++p)
            if (head[p] >= s_end) head[p] = -1 - d->slack_row[head[p] - d->range_end];
        spx_reset_slack_count(lp);
    }
    int kept = 0;
    for (int p = 0; p < *nb; ++p) {
        int j = head[p];
        const bool artificial = j < 0 || j >= s_end;
        if (slot_flags[p]) {
            if (j < 0) {
                j = spx_append_slack(lp, -1 - j);
                cstat[j] = BS_BASIC;
            }
            head[kept++] = j;
            if (j >= d->range_end) {
                CrashRow &r = rows[d->slack_row[j - d->range_end]];
                r.thr = rule.logical_thr;
                ++r.count;
            } else {
                for (int k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k)
                    ++rows[d->matind[k]].count;
            }
            continue;
        }
        if (j < 0) continue;
        if (j >= d->range_end || !rule.bound_status)
            cstat[j] = BS_LOWER;
        else
            spx_bound_status(d, j, cstat);
        if (!artificial) excluded[j] = 1;
    }
    *nb = kept;
}

void spx_cover_rows(Problem *lp, int *cstat, int *head, int *nb, CrashRow *rows) {
    LpData *d = lp->data;
    for (int i = 0; i < d->rows && *nb < d->rows && d->artificial_end - d->range_end < d->rows;
         ++i) {
        if (rows[i].covered) continue;
        const int j = spx_append_slack(lp, i);
        cstat[j] = BS_BASIC;
        head[(*nb)++] = j;
        rows[i].covered = 1;
    }
}

int spx_crash_order_primal(Environment *env, const LpData *d, int *list, const double *base) {
    const int s_end = d->slack_end;
    double *keys = alloc_zeroed<double>(std::max(s_end, 1));
    if (!keys) return QVRERR_NO_MEMORY;
    const int craind = run_lp(env)->craind;
    double scale = 0.0;
    if (craind != 0) {
        double big = 0.0;
        for (int j = 0; j < d->cols; ++j) big = std::max(big, std::fabs(d->obj[j]));
        if (big > 1e-10) scale = (craind == 1 ? 1.0 : -1.0) * d->objsen / (100.0 * big);
    }
    for (int j = 0; j < s_end; ++j) {
        list[j] = j;
        double key = base ? base[j] : 0.0, bound_key = 0.0;
        const int cls = bound_class(d, j, &bound_key);
        if (j < d->range_end) {
            if (cls == 2)
                key = bound_key;
            else
                key += bound_key;
            if (j < d->cols) key += scale * d->obj[j];
        }
        keys[j] = key;
    }
    const int status = sort_by_class(d, list, s_end, keys);
    mem_free(&keys);
    return status;
}

int spx_crash_order_dual(const LpData *d, int *list) {
    const int s_end = d->slack_end;
    double *keys = alloc_zeroed<double>(std::max(s_end, 1));
    if (!keys) return QVRERR_NO_MEMORY;
    for (int j = 0; j < s_end; ++j) {
        list[j] = j;
        double bound_key = 0.0;
        bound_class(d, j, &bound_key);
        keys[j] = (j < d->range_end ? (double)d->matcnt[j] : 1.0) + bound_key;
    }
    const int status = sort_by_class(d, list, s_end, keys);
    mem_free(&keys);
    return status;
}

int spx_crash_primal(Environment *env, Problem *lp, int *cstat, int *head) {
    LpData *d = lp->data;
    const int m = d->rows, r_end = d->range_end, s_end = d->slack_end;
    SimplexWork *w = lp->work;
    CrashWork a;
    if (!a.alloc(m, s_end)) return QVRERR_NO_MEMORY;
    double cover = kSpxUnlimited;
    bool ordered = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (int j = 0; j < r_end; ++j) spx_bound_status(d, j, cstat);
        for (int j = r_end; j < s_end; ++j) cstat[j] = BS_LOWER;
        std::fill(a.rows, a.rows + m, CrashRow{0.0, 0, 0});
        std::fill(a.excluded, a.excluded + std::max(m, s_end), 0);
        int nb = 0;
        for (int j = r_end; j < s_end; ++j) {
            cstat[j] = BS_BASIC;
            head[nb++] = j;
            a.rows[d->slack_row[j - r_end]] = CrashRow{cover, 1, 1};
        }
        if (nb < m) {
            if (!ordered) {
                const int k = spx_crash_order_primal(env, d, a.list, nullptr);
                if (k) return k;
                ordered = true;
            }
            spx_crash_fill(lp, cstat, head, &nb, a.list, s_end, a.rows, a.excluded);
            if (attempt == 0 && 10 * nb <= 7 * m) {
                const int k = lu_factor_with_retry(env, lp, nb, head, a.slot_flags, a.row_flags,
                                                   nullptr, w->markowitz, w->pivot_tol);
                if (k == 0 || k == SPX_REPAIRED) {
                    spx_keep_pivoted(lp, cstat, head, &nb, a.slot_flags, a.row_flags, a.rows,
                                     a.excluded, KeepPivotedRule{cover, cover, true, false});
                    spx_crash_fill(lp, cstat, head, &nb, a.list, s_end, a.rows, a.excluded);
                }
            }
        }
        cover_with_artificials(lp, cstat, head, &nb, a.rows);
        bool retry = false;
        const int k = accept_if_well_conditioned(env, lp, nb, &retry);
        if (!retry) return k;
        // Slack-covered rows now refuse later columns with entries above 0.01.
        cover = 0.01;
    }
    return SPX_NO_BASIS;
}

int spx_crash_dual(Environment *env, Problem *lp, int *cstat, int *head) {
    LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    const int m = d->rows, n = d->cols, r_end = d->range_end, s_end = d->slack_end;
    // The dual set-up moves the boxed columns whose reduced cost has the wrong sign, after a
    // crash basis as after the slack basis that replaces a failed one.
    lp->work->flip_boxed = 1;
    CrashWork a;
    if (!a.alloc(m, s_end)) return QVRERR_NO_MEMORY;
    // Partitioning rows: 'E' rows whose entries in the matrix columns are all 1.0.
    int *row_count = alloc_zeroed<int>(std::max(m, 1));
    int *row_start = alloc_zeroed<int>(m + 1);
    int *order = alloc_array<int>(std::max(m, 1));
    int *row_cols = nullptr;
    auto release = [&]() {
        mem_free(&row_count);
        mem_free(&row_start);
        mem_free(&order);
        mem_free(&row_cols);
    };
    if (!row_count || !row_start || !order) {
        release();
        return QVRERR_NO_MEMORY;
    }
    int *candidate = a.row_flags;   // 1: the row may still be a partitioning row
    int alive = 0;
    for (int i = 0; i < m; ++i) {
        candidate[i] = d->sense[i] == 'E';
        alive += candidate[i];
    }
    for (int j = 0; j < r_end && alive > 0; ++j) {
        for (int k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k) {
            const int i = d->matind[k];
            if (!candidate[i]) continue;
            // Bounds formed in double, so that 1.0000000001 as read counts as within 1e-10.
            if (d->matval[k] > 1.0 + 1e-10 || d->matval[k] < 1.0 - 1e-10) {
                candidate[i] = 0;
                --alive;
            } else {
                ++row_count[i];
            }
        }
    }
    int nparts = 0;
    if (alive > 0) {
        for (int i = 0; i < m; ++i) {
            row_start[i + 1] = row_start[i];
            if (candidate[i] && row_count[i] > 0) {
                order[nparts++] = i;
                row_start[i + 1] += row_count[i];
            }
        }
        row_cols = alloc_array<int>(std::max(row_start[m], 1));
        if (!row_cols) {
            release();
            return QVRERR_NO_MEMORY;
        }
        int *fill = a.slot_flags;
        std::copy(row_start, row_start + m, fill);
        for (int j = 0; j < r_end; ++j)
            for (int k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k) {
                const int i = d->matind[k];
                if (candidate[i] && row_count[i] > 0) row_cols[fill[i]++] = j;
            }
    }
    for (int j = 0; j < r_end; ++j) cstat[j] = BS_LOWER;
    std::fill(a.rows, a.rows + m, CrashRow{0.0, 0, 0});
    int nb = 0;
    for (int j = r_end; j < s_end; ++j) {
        cstat[j] = BS_BASIC;
        head[nb++] = j;
        a.rows[d->slack_row[j - r_end]] = CrashRow{kSpxUnlimited, 1, 1};
    }
    double *dj = sol->dj;
    for (int j = 0; j < r_end; ++j) dj[j] = j < n ? d->objsen * d->obj[j] : 0.0;
    if (nparts > 0) {
        int *used = a.excluded;
        sort_idx_by_int_asc(nparts, row_count, order);
        const int craind = run_lp(env)->craind;
        for (int t = 0; t < nparts; ++t) {
            const int i = order[t];
            const int *cols = row_cols + row_start[i];
            const int len = row_start[i + 1] - row_start[i];
            bool taken = false;
            int best = -1;
            for (int c = 0; c < len && !taken; ++c) {
                taken = used[cols[c]] != 0;
                if (best < 0 || dj[cols[c]] < dj[best]) best = cols[c];
            }
            if (taken) continue;
            const double low = dj[best];
            if (low >= 0.0 && craind == 1) continue;
            for (int c = 0; c < len; ++c) {
                dj[cols[c]] -= low;
                used[cols[c]] = 1;
            }
            cstat[best] = BS_BASIC;
            head[nb++] = best;
            a.rows[i] = CrashRow{1.0, len, 1};
        }
    }
    for (int j = 0; j < r_end; ++j) {
        if (cstat[j] != BS_BASIC) spx_bound_status_by_dj(d, j, cstat, dj);
        a.excluded[j] = std::fabs(dj[j]) > 1e-10;
    }
    for (int j = r_end; j < std::max(m, s_end); ++j) a.excluded[j] = 0;
    int k = 0;
    if (nb < m) {
        k = spx_crash_order_dual(d, a.list);
        if (!k) spx_crash_fill(lp, cstat, head, &nb, a.list, s_end, a.rows, a.excluded);
    }
    release();
    if (k) return k;
    cover_with_artificials(lp, cstat, head, &nb, a.rows);
    bool retry = false;
    return accept_if_well_conditioned(env, lp, nb, &retry);
}
