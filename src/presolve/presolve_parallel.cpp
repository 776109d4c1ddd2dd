// Parallel rows: rows that are multiples of each other over the live columns are redundant,
// contradictory, or together an equality. Candidates are grouped by live count and by a hash
// of their pattern, so that only rows over the same columns are compared.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/settings.h"
#include "model/model.h"
#include "presolve/presolve.h"

int pre_lines_parallel(const int *beg, const int *end, const int *ind, const double *val,
                       const int *item_count, int l1, int l2, double *ratio) {
    int q1 = beg[l1], q2 = beg[l2];
    double lo = 0.0, hi = 0.0;
    bool first = true;
    for (;;) {
        while (q1 < end[l1] && item_count[ind[q1]] <= 0) ++q1;
        while (q2 < end[l2] && item_count[ind[q2]] <= 0) ++q2;
        const bool done1 = q1 >= end[l1], done2 = q2 >= end[l2];
        if (done1 || done2) {
            if (done1 != done2 || first) return 0;
            break;
        }
        if (ind[q1] != ind[q2] || val[q2] == 0.0) return 0;
        const double t = val[q1] / val[q2];
        if (first) {
            lo = hi = t;
            first = false;
        } else {
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
        ++q1;
        ++q2;
    }
    if (lo * hi < 0 || std::fabs(1.0 - hi / lo) > 1e-8) return 0;
    *ratio = (lo + hi) / 2;
    return 1;
}

// The row handler: i1 = r * i2 over the live columns.
static int parallel_rows_pair(Environment *env, Problem *lp, int i1, int i2) {
    PresolveData *p = lp->presolve;
    if (p->row_count[i1] < 1 || p->row_count[i2] < 1) return 0;
    double r;
    if (!pre_lines_parallel(p->row_beg, p->row_end, p->row_col, p->row_val, p->col_count, i1, i2,
                            &r))
        return 0;
    const double d = p->rhs[i1] - r * p->rhs[i2];
    const int ds = d < -1e-8 ? -1 : d > 1e-8 ? 1 : 0;
    const char s1 = p->sense[i1];
    char s2 = p->sense[i2];
    if (r < 0) s2 = s2 == 'L' ? 'G' : s2 == 'G' ? 'L' : s2;
    enum { NOTHING, REMOVE1, REMOVE2, EQUALITY, CHECK } act = NOTHING;
    if (s1 == 'E') {
        if (s2 == 'E') act = ds == 0 ? REMOVE2 : CHECK;
        else if (s2 == 'L') act = ds > 0 ? CHECK : REMOVE2;
        else act = ds < 0 ? CHECK : REMOVE2;
    } else if (s1 == 'L') {
        if (ds < 0 && s2 != 'L') act = CHECK;
        else if (s2 == 'L' && ds < 0) act = REMOVE2;
        else if (s2 == 'L' || s2 == 'E') act = REMOVE1;
        else if (ds == 0) act = EQUALITY;   // s2 'G'; a positive d makes a ranged row
    } else {
        if (ds > 0 && s2 != 'G') act = CHECK;
        else if (s2 == 'G' && ds > 0) act = REMOVE2;
        else if (s2 == 'G' || s2 == 'E') act = REMOVE1;
        else if (ds == 0) act = EQUALITY;
    }
    switch (act) {
    case NOTHING: return 0;
    case CHECK:
        if (std::fabs(d) <= p->eprhs) return 0;
        if (env->lp_settings->predisp && i1 < lp->data->rows && i2 < lp->data->rows) {
            char b1[32], b2[32];
            msg_print(env->chan_results, "Constraints '%.255s' and ", pre_row_name(lp, i1, b1));
            msg_print(env->chan_results, "'%.255s' are inconsistent.\n", pre_row_name(lp, i2, b2));
        }
        return PRE_INFEASIBLE_OR_UNBOUNDED;
    case REMOVE1:
        return pre_remove_row(env, p, p->row_beg, p->row_end, p->row_col, p->row_count,
                              p->col_count, i1, 1);
    case REMOVE2:
        return pre_remove_row(env, p, p->row_beg, p->row_end, p->row_col, p->row_count,
                              p->col_count, i2, 1);
    case EQUALITY: {
        if (!p->is_mip) {
            int status = pre_push_triple(p, RK_PARALLEL_ROW, i1, s1, 0.0, s2, 0.0, i2, r);
            if (status) return status;
        }
        p->sense[i1] = 'E';
        if (p->change_mode) pre_mark_line(p, p->change_mode, i1, 0);
        int status = pre_remove_row(env, p, p->row_beg, p->row_end, p->row_col, p->row_count,
                                    p->col_count, i2, 1);
        p->row_map[i2] = -3;
        return status;
    }
    }
    return 0;
}

namespace {

// Calls the handler on the pairs of one run of rows with equal keys.
int handle_run(Environment *env, Problem *lp, const int *run, int n, bool chain) {
    const PresolveData *p = lp->presolve;
    auto live = [&](int i) { return p->row_count[i] > 0; };
    if (n < 2) return 0;
    if (!chain && n <= 6) {
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b) {
                if (!live(run[a]) || !live(run[b])) continue;
                int status = parallel_rows_pair(env, lp, run[a], run[b]);
                if (status) return status;
            }
        return 0;
    }
    int ref = run[0];
    for (int k = 1; k < n; ++k) {
        if (!live(run[k])) continue;
        if (live(ref)) {
            int status = parallel_rows_pair(env, lp, ref, run[k]);
            if (status) return status;
        }
        if (live(run[k])) ref = run[k];
    }
    return 0;
}

}  // namespace

int pre_parallel_rows(Environment *env, Problem *lp) {
    PresolveData *p = lp->presolve;
    const int m = p->nrows;
    double *hash = alloc_array<double>(std::max(m, 1));
    double *key = alloc_array<double>(std::max(m, 1));
    int *rows = alloc_array<int>(std::max(m, 1));
    int n = 0, status = 0, use_list = 0, nlisted = 0;
    if (!hash || !key || !rows) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    // With the change lists, only the rows that can be parallel to a changed row take part.
    if (p->change_mode) {
        const bool pass = p->change_mode == CHANGE_PASS;
        status = pre_parallel_candidates(
            &use_list, &nlisted, p->change_scratch, m, p->ncols,
            pass ? p->pass_row_start : p->sweep_row_start,
            pass ? p->pass_row_list : p->sweep_row_list, p->row_beg, p->row_end, p->row_col,
            p->col_beg, p->col_end, p->row_ind, p->row_count, p->col_count, 1);
        if (status) goto done;
    }
    for (int t = 0; t < (use_list ? nlisted : m); ++t) {
        const int i = use_list ? p->change_scratch[t] : t;
        if (p->row_count[i] < 2) continue;   // singleton rows are bounds, not pairs
        double h = 0;
        for (int q = p->row_beg[i]; q < p->row_end[i]; ++q) {
            const int k = p->row_col[q];
            if (p->col_count[k] > 0) h += (k + 1) + 1.0 / (k + 1);
        }
        hash[i] = h;
        rows[n++] = i;
    }
    // By live count, then by hash within each count.
    std::stable_sort(rows, rows + n, [&](int a, int b) {
        if (p->row_count[a] != p->row_count[b]) return p->row_count[a] < p->row_count[b];
        return hash[a] < hash[b];
    });
    for (int s = 0; s < n && !status;) {
        int e = s + 1;
        while (e < n && p->row_count[rows[e]] == p->row_count[rows[s]] &&
               hash[rows[e]] == hash[rows[s]])
            ++e;
        const int len = e - s;
        if (len <= 6) {
            status = handle_run(env, lp, rows + s, len, false);
        } else {
            // Refine a long run by a scale-free key of the values.
            int *run = rows + s;
            for (int t = 0; t < len; ++t) {
                const int i = run[t];
                double sq = 0, f = 0;
                bool have = false;
                for (int q = p->row_beg[i]; q < p->row_end[i]; ++q) {
                    if (p->col_count[p->row_col[q]] <= 0) continue;
                    if (!have) {
                        f = p->row_val[q];
                        have = true;
                    }
                    sq += p->row_val[q] * p->row_val[q];
                }
                key[i] = have ? -sq / (f * f) : 0.0;
            }
            std::stable_sort(run, run + len, [&](int a, int b) { return key[a] < key[b]; });
            for (int k = 1; k < len; ++k) {
                const double prev = key[run[k - 1]], cur = key[run[k]];
                if (cur != prev && std::fabs(cur - prev) < 1e-10 * std::fabs(cur))
                    key[run[k]] = prev;
            }
            for (int a = 0; a < len && !status;) {
                int b = a + 1;
                while (b < len && key[run[b]] == key[run[a]]) ++b;
                status = handle_run(env, lp, run + a, b - a, b - a > 6);
                a = b;
            }
        }
        s = e;
    }
done:
    mem_free(&hash);
    mem_free(&key);
    mem_free(&rows);
    return status;
}
