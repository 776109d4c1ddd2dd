// Row containment in the MIP presolve: a row r whose columns include every column of a row s
// that has no more live entries than r.
//   - Dominated rows: s is an inequality and r's coefficients on the columns of s are rho times
//     those of s. Put in at-most form, r reads e (a.x) + f (rest) <= f b_r and s reads
//     e (a.x) <= e b_s; when the least value of the rest of r already makes r imply s, s
//     leaves; when its greatest value lets s imply r, r leaves.
//   - Equality cancellation: s is an equality of three or more entries; the multiple of s that
//     zeroes most of r's coefficients on the columns of s is added to r.
// Neither needs a postsolve record: a removed row is implied by the others, and adding a
// multiple of an equality keeps the feasible set.
//
// The search for the rows containing s walks the entries of s and keeps per row the number
// matched so far; a row can only match the k-th entry after it matched the k - 1 before, so
// the search stops at the first entry no row matches. Columns longer than a limit and rows
// off the candidate list are not searched, and the work counted against a limit (columns
// scanned, rows examined and changed) ends a run early.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/sort.h"
#include "env/timer.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "presolve/presolve_mip_rows.h"

namespace {

constexpr double kMatchTol = 1e-10;   // relative agreement of proportional coefficients
constexpr double kImpliedTol = 1e-10; // slack of the implication tests
constexpr double kZeroValue = 1e-10;  // a sum below this after a cancellation is 0.0
constexpr int kMinColumnLimit = 50;
constexpr int kExcluded = -1;         // match counter of a row left out of the search of s

// The work data of one run.
struct ContainWork {
    int *counter = nullptr;    // per row: 0 untouched, kExcluded, else entries matched
    double *ratio = nullptr;   // per row: a_rc / a_sc at the first entry of s
    int *touched = nullptr;    // rows whose counters the search of s moved
    int ntouched = 0;
    int *found = nullptr;      // rows found to contain s
    unsigned char *col_mark = nullptr;  // per column: 1 for a column of s (dominated rows)
    double *dense = nullptr;   // per column: row r spread (cancellation)
    double *cand_val = nullptr;  // per entry of s: candidate multipliers (cancellation)
    int *cand_idx = nullptr;
    double work = 0.0;
    double limit = 0.0;        // work limit W
    double ratio_limit = 0.0;  // R = 1 / agg_pivot_tol
    int column_limit = 0;      // K
    int alloc(const PresolveData *p, bool cancel) {
        const size_t m = (size_t)std::max(p->nrows, 1), n = (size_t)std::max(p->ncols, 1);
        counter = alloc_zeroed<int>(m);
        ratio = alloc_array<double>(m);
        touched = alloc_array<int>(m);
        found = alloc_array<int>(m);
        if (!counter || !ratio || !touched || !found) return QVRERR_NO_MEMORY;
        if (!cancel) {
            col_mark = alloc_zeroed<unsigned char>(n);
            return col_mark ? 0 : QVRERR_NO_MEMORY;
        }
        dense = alloc_zeroed<double>(n);
        cand_val = alloc_array<double>(n);
        cand_idx = alloc_array<int>(n);
        return dense && cand_val && cand_idx ? 0 : QVRERR_NO_MEMORY;
    }
    ~ContainWork() {
        mem_free(&counter);
        mem_free(&ratio);
        mem_free(&touched);
        mem_free(&found);
        mem_free(&col_mark);
        mem_free(&dense);
        mem_free(&cand_val);
        mem_free(&cand_idx);
    }
};

void set_limits(const PresolveData *p, ContainWork *w) {
    double entries = 0.0;
    for (int j = 0; j < p->ncols; ++j)
        if (p->col_count[j] > 0) entries += p->col_count[j];
    w->limit = 100.0 * p->ncols + 100000.0 + 10.0 * entries;
    w->column_limit = std::max(kMinColumnLimit,
                               (int)std::sqrt(1000.0 * w->limit / std::max(p->ncols, 1)));
    w->ratio_limit = 1.0 / p->agg_pivot_tol;
}

// The rows to search as s: with the change lists, those that can lie in a row of the pass
// list (in change_scratch, *count of them); else *use_list is 0 and every row is searched.
int candidate_rows(PresolveData *p, int *use_list, int *count) {
    *use_list = 0;
    int status = 0;
    if (p->change_mode && p->change_scratch)
        status = pre_parallel_candidates(use_list, count, p->change_scratch, p->nrows, p->ncols,
                                         p->pass_row_start, p->pass_row_list, p->row_beg,
                                         p->row_end, p->row_col, p->col_beg, p->col_end,
                                         p->row_ind, p->row_count, p->col_count, 1);
    if (!*use_list) *count = p->nrows;
    return status;
}

// The rows containing s, into w->found; the number found. The dominated search matches rows
// whose coefficients are proportional to those of s (ratio below R), the cancellation every
// row with entries in all the columns of s.
int containing_rows(PresolveData *p, int s, bool cancel, ContainWork *w) {
    const int ns = p->row_count[s];
    for (int q = p->row_beg[s]; q < p->row_end[s]; ++q) {
        const int c = p->row_col[q];
        if (p->col_count[c] > w->column_limit) return 0;
    }
    w->work += p->row_end[s] - p->row_beg[s];
    w->counter[s] = kExcluded;
    w->touched[0] = s;
    w->ntouched = 1;
    int k = 0, nfound = 0;
    for (int q = p->row_beg[s]; q < p->row_end[s]; ++q) {
        const int c = p->row_col[q];
        if (p->col_count[c] <= 0) continue;
        const double asc = p->row_val[q];
        ++k;
        w->work += p->col_end[c] - p->col_beg[c];
        bool matched = false;
        for (int e = p->col_beg[c]; e < p->col_end[c]; ++e) {
            const int r = p->row_ind[e];
            if (p->row_count[r] < ns || w->counter[r] != k - 1) continue;
            const double arc = p->col_val[e];
            if (k == 1) {
                if (!cancel) {
                    const double rho = arc / asc;
                    if (!(std::fabs(rho) < w->ratio_limit)) continue;
                    w->ratio[r] = rho;
                }
                w->touched[w->ntouched++] = r;
            } else if (!cancel && std::fabs(arc - w->ratio[r] * asc) > kMatchTol * std::fabs(asc)) {
                continue;
            }
            matched = true;
            if (++w->counter[r] == ns) w->found[nfound++] = r;
        }
        if (!matched) break;
    }
    for (int t = 0; t < w->ntouched; ++t) w->counter[w->touched[t]] = 0;
    w->ntouched = 0;
    return nfound;
}

// The least (lo) and greatest (hi) value of f times the entries of r outside the columns of s.
void rest_range(const PresolveData *p, int r, double f, const unsigned char *col_mark,
                double *lo, double *hi) {
    double a_lo = 0.0, a_hi = 0.0;
    bool lo_inf = false, hi_inf = false;
    for (int q = p->row_beg[r]; q < p->row_end[r]; ++q) {
        const int j = p->row_col[q];
        if (p->col_count[j] <= 0 || col_mark[j]) continue;
        const double a = f * p->row_val[q];
        const double top = a > 0 ? p->ub[j] : p->lb[j], bottom = a > 0 ? p->lb[j] : p->ub[j];
        if (std::fabs(top) >= kPreInf) hi_inf = true;
        else a_hi += a * top;
        if (std::fabs(bottom) >= kPreInf) lo_inf = true;
        else a_lo += a * bottom;
    }
    *lo = lo_inf ? -kPreInf : a_lo;
    *hi = hi_inf ? kPreInf : a_hi;
}

// One run of a containment reduction: each candidate row s goes to search_s while the work
// stays below the limit; the first non-zero status ends the run. *cut_short is 1 when the
// limit was reached.
template <class Search>
int containment_run(PresolveData *p, bool cancel, int *cut_short, Search search_s) {
    *cut_short = 0;
    const double start = timer_precise_seconds();
    ContainWork w;
    int status = w.alloc(p, cancel);
    int use_list = 0, count = 0;
    if (!status) status = candidate_rows(p, &use_list, &count);
    if (!status) set_limits(p, &w);
    for (int t = 0; t < count && !status && w.work < w.limit; ++t)
        status = search_s(use_list ? p->change_scratch[t] : t, w);
    if (!status) *cut_short = w.work >= w.limit;
    p->containment_seconds += timer_precise_seconds() - start;
    return status;
}

}  // namespace

void pre_row_activity_mip(PresolveData *p, int r) {
    pre_row_activity_one(p, r);
    if (!p->row_int_count) return;
    int count = 0;
    for (int q = p->row_beg[r]; q < p->row_end[r]; ++q) {
        const int j = p->row_col[q];
        count += p->col_count[j] > 0 && p->ctype[j] != 'C' && p->ctype[j] != 'c';
    }
    p->row_int_count[r] = count;
}

int pre_drop_implied_row(Environment *env, PresolveData *p, int s, int r, double rho,
                         const unsigned char *col_mark) {
    const double f = (rho > 0 && p->sense[s] == 'L') || (rho < 0 && p->sense[s] == 'G') ? 1.0
                                                                                         : -1.0;
    const double e = f * rho;
    double g, l;
    rest_range(p, r, f, col_mark, &g, &l);
    const double u = f * p->rhs[r] - e * p->rhs[s];
    int drop = -1;
    if (g >= u - kImpliedTol) drop = s;   // r, with its rest at least g, implies s
    else if (l <= u + kImpliedTol && p->sense[r] != 'E') drop = r;   // s implies r
    if (drop < 0) return 0;
    ++p->rows_contained;
    return pre_remove_row(env, p, p->row_beg, p->row_end, p->row_col, p->row_count,
                          p->col_count, drop, 1);
}

int pre_dominated_rows(Environment *env, PresolveData *p, int *cut_short) {
    return containment_run(p, false, cut_short, [&](int s, ContainWork &w) {
        if (p->row_count[s] < 2 || p->sense[s] == 'E') return 0;
        const int nfound = containing_rows(p, s, false, &w);
        if (!nfound) return 0;
        for (int q = p->row_beg[s]; q < p->row_end[s]; ++q) w.col_mark[p->row_col[q]] = 1;
        int status = 0;
        for (int k = 0; k < nfound && !status && p->row_count[s] >= 0; ++k) {
            const int r = w.found[k];
            if (p->row_count[r] < 0) continue;
            const double rho = w.ratio[r];
            const char sr = p->sense[r], ss = p->sense[s];
            // Only a pair whose senses let both rows take the at-most form is tested.
            if (sr == 'E' || (rho > 0 && sr == ss) || (rho < 0 && sr != ss)) {
                w.work += p->row_end[r] - p->row_beg[r];
                status = pre_drop_implied_row(env, p, s, r, rho, w.col_mark);
            }
        }
        for (int q = p->row_beg[s]; q < p->row_end[s]; ++q) w.col_mark[p->row_col[q]] = 0;
        return status;
    });
}

void pre_add_row_multiple(Environment *, PresolveData *p, int s, int r, double lambda,
                          double *dense, double *work) {
    int ns = 0;
    for (int q = p->row_beg[s]; q < p->row_end[s]; ++q) {
        const int c = p->row_col[q];
        if (p->col_count[c] <= 0) continue;
        ++ns;
        const double v = dense[c] + lambda * p->row_val[q];
        dense[c] = std::fabs(v) < kZeroValue ? 0.0 : v;
    }
    p->rhs[r] += lambda * p->rhs[s];
    // Row r: its entries in live columns with a value left, in their order.
    int kept = p->row_beg[r];
    for (int q = p->row_beg[r]; q < p->row_end[r]; ++q) {
        const int c = p->row_col[q];
        if (p->col_count[c] <= 0 || dense[c] == 0.0) continue;
        p->row_col[kept] = c;
        p->row_val[kept++] = dense[c];
    }
    *work += p->row_end[r] - p->row_beg[r];
    p->row_end[r] = kept;
    p->row_count[r] = kept - p->row_beg[r];
    // The columns of s: the entry of r takes its new value or leaves, and entries of removed
    // rows leave with it.
    for (int q = p->row_beg[s]; q < p->row_end[s]; ++q) {
        const int c = p->row_col[q];
        if (p->col_count[c] <= 0) continue;
        int end = p->col_beg[c];
        for (int e = p->col_beg[c]; e < p->col_end[c]; ++e) {
            const int i = p->row_ind[e];
            if (p->row_count[i] < 0) continue;
            if (i == r) {
                if (dense[c] == 0.0) continue;
                p->col_val[e] = dense[c];
            }
            p->row_ind[end] = i;
            p->col_val[end++] = p->col_val[e];
        }
        *work += p->col_end[c] - p->col_beg[c];
        p->col_end[c] = end;
        p->col_count[c] = end - p->col_beg[c];
    }
    p->coefs_changed += ns;
    if (p->row_count[r] > 0) return;
    // Emptied: gone when 0 satisfies it, else left for the empty-row check to report.
    const double b = p->rhs[r], tol = p->eprhs;
    const char sense = p->sense[r];
    if ((sense == 'L' && b > -tol) || (sense == 'G' && b < tol) ||
        (sense == 'E' && std::fabs(b) <= tol)) {
        p->row_count[r] = -1;
        ++p->rows_removed;
        ++p->rows_contained;
    }
}

void pre_cancel_with_equality(Environment *env, PresolveData *p, int s, int r, double *dense,
                              double *cand_val, int *cand_idx, double *work) {
    for (int q = p->row_beg[r]; q < p->row_end[r]; ++q)
        if (p->col_count[p->row_col[q]] > 0) dense[p->row_col[q]] = p->row_val[q];
    *work += p->row_end[r] - p->row_beg[r];
    const double R = 1.0 / p->agg_pivot_tol;
    int n = 0;
    for (int q = p->row_beg[s]; q < p->row_end[s]; ++q) {
        const int c = p->row_col[q];
        if (p->col_count[c] <= 0) continue;
        const double lambda = -dense[c] / p->row_val[q];
        if (!(std::fabs(lambda) < R)) continue;
        cand_val[n] = lambda;
        cand_idx[n] = n;
        ++n;
    }
    if (n > 0) {
        sort_idx_by_dbl_asc(n, cand_val, cand_idx);
        // The largest group of candidates within 1e-10 of its first; the smaller |lambda|
        // among groups of one size.
        double best = 0.0;
        int best_size = 0;
        for (int a = 0; a < n;) {
            const double first = cand_val[cand_idx[a]];
            int b = a + 1;
            while (b < n && cand_val[cand_idx[b]] - first <= kMatchTol) ++b;
            if (b - a > best_size || (b - a == best_size && std::fabs(first) < std::fabs(best))) {
                best_size = b - a;
                best = first;
            }
            a = b;
        }
        if (p->change_mode) pre_mark_changed(p->change_mode, r, 0, 0, p);
        pre_add_row_multiple(env, p, s, r, best, dense, work);
        if (p->row_count[r] >= 0) pre_row_activity_mip(p, r);
    }
    // The dense array is zero again: r's columns now lie within its old ones and those of s.
    for (int q = p->row_beg[s]; q < p->row_end[s]; ++q) dense[p->row_col[q]] = 0.0;
    for (int q = p->row_beg[r]; q < p->row_end[r]; ++q) dense[p->row_col[q]] = 0.0;
}

int pre_equality_cancellation(Environment *env, PresolveData *p, int *cut_short) {
    return containment_run(p, true, cut_short, [&](int s, ContainWork &w) {
        if (p->sense[s] != 'E' || p->row_count[s] < 3) return 0;
        const int nfound = containing_rows(p, s, true, &w);
        for (int k = 0; k < nfound; ++k) {
            const int r = w.found[k];
            if (p->row_count[r] < p->row_count[s]) continue;
            pre_cancel_with_equality(env, p, s, r, w.dense, w.cand_val, w.cand_idx, &w.work);
        }
        return 0;
    });
}
