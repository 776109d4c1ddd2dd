// Change lists of presolve: after the first sweep over the working model most rows and columns
// are untouched by later reductions, so each reduction may visit only the lines touched since
// they were last visited. Lines touched in a sweep are visited by the next sweep (sweep lists);
// lines touched in any sweep of a pass are visited by the end-of-pass reductions, and lines
// touched by those start the next pass (pass lists). Every use of a list is decided by a ratio
// against the problem's size, so that a large change falls back to a plain scan.
//
// Also the small routines that narrow what a reduction visits: candidate column singletons,
// columns near changed rows, candidate lines of the parallel-line search, and the test for a
// negligible row entry. Duplicates are suppressed by lowering live counts temporarily; every
// such mark is undone before a routine returns.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "presolve/presolve.h"

namespace {

// Tracking needs at least this many rows and columns; smaller problems scan everything.
constexpr int kMinLines = 10;

bool live(const int *count, int k) { return count[k] >= 0; }

bool on_pass_list(unsigned char state) { return state == PASS_LISTED || state == PASS_TOUCHED; }

// Largest violation by the reference point of the bounds of the columns and the rows that
// col_in / row_in select.
template <class ColIn, class RowIn>
double reference_violation(const PresolveData *p, ColIn col_in, RowIn row_in) {
    const double *x = p->ref_point;
    double v = 0.0;
    for (int j = 0; j < p->ncols; ++j) {
        if (!col_in(j) || !live(p->col_count, j)) continue;
        v = std::max(v, std::max(p->lb[j] - x[j], x[j] - p->ub[j]));
    }
    for (int i = 0; i < p->nrows; ++i) {
        if (!row_in(i) || !live(p->row_count, i)) continue;
        double act = 0.0;
        for (int q = p->row_beg[i]; q < p->row_end[i]; ++q)
            if (p->col_count[p->row_col[q]] > 0) act += p->row_val[q] * x[p->row_col[q]];
        const char s = p->sense[i];
        if (s == 'L' || s == 'E') v = std::max(v, act - p->rhs[i]);
        if (s == 'G' || s == 'E') v = std::max(v, p->rhs[i] - act);
    }
    return v;
}

// The two first steps of every list update: the reference-point check (Err::PresolveInfOrUnbd) and
// the sweep limit (-1, lists freed).
template <class ColIn, class RowIn>
int update_prologue(PresolveData *p, ColIn col_in, RowIn row_in) {
    if (p->ref_point && reference_violation(p, col_in, row_in) > p->eprhs)
        return PRE_INFEASIBLE_OR_UNBOUNDED;
    if (++p->sweep_count >= p->sweep_limit) {
        pre_sweep_free(p);
        return -1;
    }
    return 0;
}

// Keeps the lines of the sweep list that were touched and are still live (listed again, order kept)
// and merges them into the pass list while that does not hold every line.
int sweep_compact(int nlines, const int *count, unsigned char *flag, int *list, int len,
                  unsigned char *state, int *pass_list, int *pass_start, int *pass_count) {
    const bool merge = *pass_count < nlines;
    int k = 0;
    for (int t = 0; t < len; ++t) {
        const int l = list[t];
        if (flag[l] != SWEEP_TOUCHED || !live(count, l)) {
            flag[l] = SWEEP_OFF;
            continue;
        }
        flag[l] = SWEEP_LISTED;
        list[k++] = l;
        if (merge && *pass_count < nlines && state[l] < PASS_LISTED) pass_list[(*pass_count)++] = l;
        if (merge) state[l] = PASS_LISTED;
    }
    if (merge) *pass_start = *pass_count;
    return k;
}

// Restarts both lists from the live lines of the pass list that the end of the pass touched.
int pass_compact(const int *count, unsigned char *flag, int *list, unsigned char *state,
                 int *pass_list, int len) {
    int k = 0;
    for (int t = 0; t < len; ++t) {
        const int l = pass_list[t];
        if (state[l] == PASS_TOUCHED && live(count, l)) {
            state[l] = PASS_LISTED;
            flag[l] = SWEEP_LISTED;
            pass_list[k] = l;
            list[k++] = l;
        } else {
            flag[l] = SWEEP_OFF;
            if (state[l] != PASS_NEVER) state[l] = PASS_DROPPED;
        }
    }
    return k;
}

// Both lists hold exactly the live lines that are listed or touched, in index order.
int rebuild_lists(int nlines, const int *count, unsigned char *flag, int *list,
                  unsigned char *state, int *pass_list) {
    int k = 0;
    for (int l = 0; l < nlines; ++l) {
        if (live(count, l) && on_pass_list(state[l])) {
            flag[l] = SWEEP_LISTED;
            state[l] = PASS_LISTED;
            pass_list[k] = l;
            list[k++] = l;
        } else {
            flag[l] = SWEEP_OFF;
            state[l] = PASS_NEVER;
        }
    }
    return k;
}

}  // namespace

double pre_reference_violation(const PresolveData *p) {
    return reference_violation(p, [](int) { return true; }, [](int) { return true; });
}

void pre_mark_line(PresolveData *p, int mode, int index, int is_col) {
    if (mode == CHANGE_SWEEP) {
        unsigned char *flag = is_col ? p->sweep_col_flag : p->sweep_row_flag;
        if (flag[index] == SWEEP_OFF) {
            if (is_col) p->sweep_col_list[p->sweep_col_count++] = index;
            else p->sweep_row_list[p->sweep_row_count++] = index;
        }
        flag[index] = SWEEP_TOUCHED;
    } else if (mode == CHANGE_PASS) {
        unsigned char *state = is_col ? p->pass_col_state : p->pass_row_state;
        if (state[index] < PASS_LISTED) {
            if (is_col) p->pass_col_list[p->pass_col_count++] = index;
            else p->pass_row_list[p->pass_row_count++] = index;
        }
        state[index] = PASS_TOUCHED;
    }
}

void pre_mark_changed(int mode, int index, int is_col, int skip_self, PresolveData *p) {
    if (mode != CHANGE_SWEEP && mode != CHANGE_PASS) return;
    if (is_col) {
        for (int q = p->col_beg[index]; q < p->col_end[index]; ++q)
            if (p->row_count[p->row_ind[q]] >= 0) pre_mark_line(p, mode, p->row_ind[q], 0);
    } else {
        for (int q = p->row_beg[index]; q < p->row_end[index]; ++q)
            if (p->col_count[p->row_col[q]] >= 0) pre_mark_line(p, mode, p->row_col[q], 1);
    }
    if (!skip_self) pre_mark_line(p, mode, index, is_col);
}

void pre_sweep_free(PresolveData *p) {
    p->change_mode = CHANGE_OFF;
    mem_free(&p->sweep_col_flag);
    mem_free(&p->sweep_row_flag);
    mem_free(&p->pass_col_state);
    mem_free(&p->pass_row_state);
    mem_free(&p->sweep_col_list);
    mem_free(&p->sweep_row_list);
    mem_free(&p->pass_col_list);
    mem_free(&p->pass_row_list);
    mem_free(&p->change_scratch);
}

int pre_sweep_setup(Environment *env, PresolveData *p) {
    if (!run_lp(env)->track_changes_on || p->ncols < kMinLines || p->nrows < kMinLines)
        return 0;
    const int cc = std::max(p->col_cap, 1), rc = std::max(p->row_cap, 1);
    // Every line starts on the lists: the flags and lists are written whole below.
    p->sweep_col_flag = pre_alloc_zeroed_written<unsigned char>(cc);
    p->sweep_row_flag = pre_alloc_zeroed_written<unsigned char>(rc);
    p->pass_col_state = pre_alloc_zeroed_written<unsigned char>(cc);
    p->pass_row_state = pre_alloc_zeroed_written<unsigned char>(rc);
    p->sweep_col_list = pre_alloc_written<int>(cc);
    p->sweep_row_list = pre_alloc_written<int>(rc);
    p->pass_col_list = pre_alloc_written<int>(cc);
    p->pass_row_list = pre_alloc_written<int>(rc);
    p->change_scratch = alloc_array<int>(std::max(cc, rc));
    if (!p->sweep_col_flag || !p->sweep_row_flag || !p->pass_col_state || !p->pass_row_state ||
        !p->sweep_col_list || !p->sweep_row_list || !p->pass_col_list || !p->pass_row_list ||
        !p->change_scratch) {
        pre_sweep_free(p);
        return QVRERR_NO_MEMORY;
    }
    for (int j = 0; j < p->ncols; ++j) {
        p->sweep_col_flag[j] = SWEEP_LISTED;
        p->pass_col_state[j] = PASS_LISTED;
        p->sweep_col_list[j] = p->pass_col_list[j] = j;
    }
    for (int i = 0; i < p->nrows; ++i) {
        p->sweep_row_flag[i] = SWEEP_LISTED;
        p->pass_row_state[i] = PASS_LISTED;
        p->sweep_row_list[i] = p->pass_row_list[i] = i;
    }
    p->sweep_col_start = p->sweep_col_count = p->pass_col_start = p->pass_col_count = p->ncols;
    p->sweep_row_start = p->sweep_row_count = p->pass_row_start = p->pass_row_count = p->nrows;
    p->change_mode = CHANGE_SWEEP;
    return 0;
}

int pre_sweep_next(PresolveData *p) {
    if (p->change_mode == CHANGE_OFF) return 0;
    int status = update_prologue(
        p, [p](int j) { return p->sweep_col_flag[j] == SWEEP_TOUCHED; },
        [p](int i) { return p->sweep_row_flag[i] == SWEEP_TOUCHED; });
    if (status) return status;
    const int cols = sweep_compact(p->ncols, p->col_count, p->sweep_col_flag, p->sweep_col_list,
                                   p->sweep_col_count, p->pass_col_state, p->pass_col_list,
                                   &p->pass_col_start, &p->pass_col_count);
    const int rows = sweep_compact(p->nrows, p->row_count, p->sweep_row_flag, p->sweep_row_list,
                                   p->sweep_row_count, p->pass_row_state, p->pass_row_list,
                                   &p->pass_row_start, &p->pass_row_count);
    p->sweep_col_start = p->sweep_col_count = cols;
    p->sweep_row_start = p->sweep_row_count = rows;
    return 0;
}

int pre_sweep_pass_end(PresolveData *p) {
    if (p->change_mode == CHANGE_OFF) return 0;
    int status = update_prologue(
        p, [p](int j) { return p->pass_col_state[j] == PASS_TOUCHED; },
        [p](int i) { return p->pass_row_state[i] == PASS_TOUCHED; });
    if (status) return status;
    const int cols = pass_compact(p->col_count, p->sweep_col_flag, p->sweep_col_list,
                                  p->pass_col_state, p->pass_col_list, p->pass_col_count);
    const int rows = pass_compact(p->row_count, p->sweep_row_flag, p->sweep_row_list,
                                  p->pass_row_state, p->pass_row_list, p->pass_row_count);
    p->sweep_col_start = p->sweep_col_count = p->pass_col_start = p->pass_col_count = cols;
    p->sweep_row_start = p->sweep_row_count = p->pass_row_start = p->pass_row_count = rows;
    return 0;
}

int pre_sweep_rebuild(PresolveData *p) {
    if (p->change_mode == CHANGE_OFF) return 0;
    int status = update_prologue(
        p, [p](int j) { return on_pass_list(p->pass_col_state[j]); },
        [p](int i) { return on_pass_list(p->pass_row_state[i]); });
    if (status) return status;
    const int cols = rebuild_lists(p->ncols, p->col_count, p->sweep_col_flag, p->sweep_col_list,
                                   p->pass_col_state, p->pass_col_list);
    const int rows = rebuild_lists(p->nrows, p->row_count, p->sweep_row_flag, p->sweep_row_list,
                                   p->pass_row_state, p->pass_row_list);
    p->sweep_col_start = p->sweep_col_count = p->pass_col_start = p->pass_col_count = cols;
    p->sweep_row_start = p->sweep_row_count = p->pass_row_start = p->pass_row_count = rows;
    return 0;
}

void pre_singleton_candidates(PresolveData *p, int *use_list, int *count) {
    *use_list = 0;
    *count = 0;
    if (p->change_mode == CHANGE_OFF) return;
    const int n = p->ncols, m = p->nrows;
    if ((double)p->sweep_col_start / n + (double)p->sweep_row_start / m >= 0.2) return;
    long e = 0;
    for (int t = 0; t < p->sweep_row_start; ++t)
        e += std::max(p->row_count[p->sweep_row_list[t]], 0);
    if (!(3L * p->sweep_col_start + 3 * e < n)) return;
    int k = 0;
    for (int t = 0; t < p->sweep_col_start; ++t)
        if (p->col_count[p->sweep_col_list[t]] == 1) p->change_scratch[k++] = p->sweep_col_list[t];
    for (int t = 0; t < p->sweep_row_start; ++t) {
        const int i = p->sweep_row_list[t];
        if (p->row_count[i] <= 0) continue;
        for (int q = p->row_beg[i]; q < p->row_end[i]; ++q) {
            const int j = p->row_col[q];
            if (p->col_count[j] == 1 && p->sweep_col_flag[j] == SWEEP_OFF)
                p->change_scratch[k++] = j;
        }
    }
    *use_list = 1;
    *count = k;
}

void pre_changed_columns(PresolveData *p, int include_listed, int *use_list, int *count) {
    *use_list = 0;
    *count = 0;
    if (p->change_mode == CHANGE_OFF) return;
    const bool sweep = p->change_mode == CHANGE_SWEEP;
    const int *rows = sweep ? p->sweep_row_list : p->pass_row_list;
    const int *cols = sweep ? p->sweep_col_list : p->pass_col_list;
    const int nr = sweep ? p->sweep_row_start : p->pass_row_start;
    const int nc = sweep ? p->sweep_col_start : p->pass_col_start;
    const int m = p->nrows, n = p->ncols;
    if (!(5L * nr < m)) return;
    long f = include_listed ? nc : 0;
    for (int t = 0; t < nr; ++t) f += std::max(p->row_count[rows[t]], 0);
    if (!(3 * f < n)) return;
    // A written column reads as negative until the counts are restored below.
    const int mark = m + 10;
    int *out = p->change_scratch;
    int k = 0;
    if (include_listed) {
        for (int t = 0; t < nc; ++t) {
            const int j = cols[t];
            if (p->col_count[j] <= 0) continue;
            p->col_count[j] -= mark;
            out[k++] = j;
        }
    }
    for (int t = 0; t < nr; ++t) {
        const int i = rows[t];
        if (p->row_count[i] <= 0) continue;
        for (int q = p->row_beg[i]; q < p->row_end[i]; ++q) {
            const int j = p->row_col[q];
            if (p->col_count[j] <= 0) continue;
            p->col_count[j] -= mark;
            out[k++] = j;
        }
    }
    for (int t = 0; t < k; ++t) p->col_count[out[t]] += mark;
    *use_list = 1;
    *count = k;
}

int pre_parallel_candidates(int *use_list, int *count, int *out, int nlines, int nitems,
                            int nchanged, const int *changed, const int *beg, const int *end,
                            const int *ind, const int *item_beg, const int *item_end,
                            const int *item_ind, int *line_count, int *item_count, int strict) {
    *use_list = 0;
    *count = 0;
    if (!(10L * nchanged < nlines)) return 0;
    int *items = alloc_array<int>(std::max(nitems, 1));
    if (!items) return QVRERR_NO_MEMORY;
    // Items shared by a changed line with another line: marked by a count below -9.
    const int item_mark = nlines + 10;
    int ni = 0;
    for (int t = 0; t < nchanged; ++t) {
        const int l = changed[t];
        if (line_count[l] <= 0) continue;
        for (int q = beg[l]; q < end[l]; ++q) {
            const int it = ind[q];
            if (item_count[it] <= 1) continue;
            item_count[it] -= item_mark;
            items[ni++] = it;
        }
    }
    if (nitems < 5L * ni) {
        for (int t = 0; t < ni; ++t) item_count[items[t]] += item_mark;
        mem_free(&items);
        return 0;
    }
    // Kept lines carry the ordinary mark, dropped ones the deeper one; the two ranges are
    // disjoint because a line holds at most nitems entries.
    const int keep = nitems + 10, drop = 2 * nitems + 20;
    int k = 0;
    for (int t = 0; t < nchanged; ++t) {
        const int l = changed[t];
        if (line_count[l] <= 0) continue;
        line_count[l] -= keep;
        out[k++] = l;
    }
    for (int t = 0; t < ni; ++t) {
        const int it = items[t];
        for (int q = item_beg[it]; q < item_end[it]; ++q) {
            const int l = item_ind[q];
            if (line_count[l] <= 0) continue;
            bool outside = false;
            if (strict) {
                for (int r = beg[l]; r < end[l] && !outside; ++r) outside = item_count[ind[r]] >= 1;
            }
            line_count[l] -= outside ? drop : keep;
            out[k++] = l;
        }
    }
    for (int t = 0; t < ni; ++t) item_count[items[t]] += item_mark;
    int kept = 0;
    for (int t = 0; t < k; ++t) {
        const int l = out[t];
        const bool dropped = line_count[l] < -(nitems + 9);
        line_count[l] += dropped ? drop : keep;
        if (!dropped) out[kept++] = l;
    }
    mem_free(&items);
    *use_list = 1;
    *count = kept;
    return 0;
}

int pre_row_has_tiny_entry(int first, int end, const int *col, const double *val,
                           const int *col_count, double threshold) {
    const double tiny = std::max(threshold, 1e-6);
    for (int q = first; q < end; ++q)
        if (col_count[col[q]] >= 1 && std::fabs(val[q]) < tiny) return 1;
    return 0;
}
