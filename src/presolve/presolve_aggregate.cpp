// The aggregator: a column k is substituted out through an equality row r,
//     x_k = (b - sum over the row's other columns of a_rj x_j) / a_rk,
// into every other row of k and into the objective; row r and column k leave the working model.
// Dropping k's bounds must lose nothing: k is free, or its bounds are implied by the row and
// the other columns' bounds, or (for a row of two entries) they move to the other column.
//
// A run has two phases, each repeating its cycle until a cycle substitutes nothing: the row
// phase visits equality rows shortest first and picks the column each can eliminate; the column
// phase visits implied-free columns of one to three entries and picks their pivot row. Both
// refuse a substitution whose net fill exceeds AGGFILL, whose pivot is small against its
// column, or that could magnify coefficients past the growth limit.
//
// During a run the rows and columns live in line lists: rows sorted by column and packed,
// columns as row indices that may hold holes (-1) a later insertion reuses. The lists start
// where the working matrix holds them (rows in the row-wise copy, columns in the column-wise
// index array), with the room up to the next line; a line that outgrows its room moves to the
// end of an overflow array of the run's own, and a full overflow array is compacted into a
// larger one, so the run copies only the lines that grow and most insertions allocate nothing.
// Coefficients are read from the row lists (binary search); the end of the run rebuilds both
// orientations of the working matrix from the row lists.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/settings.h"
#include "model/model.h"
#include "presolve/presolve.h"

namespace {

constexpr double kTiny = 1e-13;          // coefficients and right-hand sides at or below vanish
constexpr double kCancel = 1e-12;        // a difference this small relative to its terms cancelled
constexpr double kNoGrowth = 5e74;       // a growth limit this large switches tracking off
constexpr int kRowCheckEvery = 100;      // progress check period of the row phase
constexpr int kColCheckEvery = 200;      // and of the column phase
constexpr int kColAhead = 4;             // candidates the column phase looks ahead
const double kUp = 1.0 + std::ldexp(1.0, -52);        // rounds a product away from zero
const double kDown = 1.0 - 3.0 * std::ldexp(1.0, -53); // rounds it towards zero

// Lines of one orientation: line l holds len[l] items at ind[l] (and val[l]), with room[l]
// slots reserved there (0: no list). A run starts with every line where the working matrix
// holds it, in the presolve record's own arrays (the area), its room reaching to the next
// line's start. A line that outgrows its room moves to the end of the pool's own overflow
// array; a full overflow array is compacted into a larger one. Only the overflow belongs to
// the pool.
struct LinePool {
    int nlines;
    int *len, *room;
    int **ind;             // per line: its item indices
    double **val;          // per line: its item values; NULL for a pool of indices only
    int *area_ind;         // the record's arrays the lines start in; not owned
    double *area_val;
    int area_cap;          // slots of the area
    int *over_ind;         // overflow: items of the lines moved out of the area; owned
    double *over_val;
    int over_used, over_cap;   // overflow slots handed out, slots allocated
};

void pool_free(LinePool *lp) {
    mem_free(&lp->len);
    mem_free(&lp->room);
    mem_free(&lp->ind);
    mem_free(&lp->val);
    mem_free(&lp->over_ind);
    mem_free(&lp->over_val);
}

int pool_create(LinePool *lp, int nlines, int *area_ind, double *area_val, int area_cap,
                bool values) {
    *lp = LinePool{};
    lp->nlines = nlines;
    const int n = std::max(nlines, 1);
    // Every line gets its place when the pool is filled from the area.
    lp->len = pre_alloc_zeroed_written<int>(n);
    lp->room = pre_alloc_zeroed_written<int>(n);
    lp->ind = pre_alloc_zeroed_written<int *>(n);
    lp->val = values ? pre_alloc_zeroed_written<double *>(n) : nullptr;
    lp->area_ind = area_ind;
    lp->area_val = area_val;
    lp->area_cap = area_cap;
    if (!lp->len || !lp->room || !lp->ind || (values && !lp->val)) {
        pool_free(lp);
        return QVRERR_NO_MEMORY;
    }
    return 0;
}

// Whether line l lives in the overflow array (else in the area).
bool in_overflow(const LinePool *lp, int l) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(lp->ind[l]);
    const uintptr_t first = reinterpret_cast<uintptr_t>(lp->over_ind);
    return lp->over_ind && at >= first && at < first + sizeof(int) * (size_t)lp->over_cap;
}

// Copies every overflow line but `skip` into a fresh overflow array with at least `need` free
// slots behind them, each line keeping a little room.
int pool_compact(LinePool *lp, long need, int skip) {
    long live = 0;
    for (int l = 0; l < lp->nlines; ++l)
        if (l != skip && lp->room[l] > 0 && in_overflow(lp, l))
            live += lp->len[l] + lp->len[l] / 4 + 2;
    const long cap =
        std::max({2 * (live + need), (long)lp->over_cap, (long)lp->area_cap / 8 + 16});
    if (cap > 2100000000L) return QVRERR_NO_MEMORY;
    int *ind = alloc_array<int>(cap);
    double *val = lp->val ? alloc_array<double>(cap) : nullptr;
    if (!ind || (lp->val && !val)) {
        mem_free(&ind);
        mem_free(&val);
        return QVRERR_NO_MEMORY;
    }
    int pos = 0;
    for (int l = 0; l < lp->nlines; ++l) {
        if (l == skip || lp->room[l] <= 0 || !in_overflow(lp, l)) continue;
        std::memcpy(ind + pos, lp->ind[l], sizeof(int) * lp->len[l]);
        lp->ind[l] = ind + pos;
        if (val) {
            std::memcpy(val + pos, lp->val[l], sizeof(double) * lp->len[l]);
            lp->val[l] = val + pos;
        }
        lp->room[l] = lp->len[l] + lp->len[l] / 4 + 2;
        pos += lp->room[l];
    }
    mem_free(&lp->over_ind);
    mem_free(&lp->over_val);
    lp->over_ind = ind;
    lp->over_val = val;
    lp->over_used = pos;
    lp->over_cap = (int)cap;
    return 0;
}

// Makes room for `need` items in line l; its items keep their order. Pointers into the lists
// are stale afterwards.
int pool_reserve(LinePool *lp, int l, int need) {
    if (lp->room[l] >= need) return 0;
    const bool over = in_overflow(lp, l);
    const int b = over ? (int)(lp->ind[l] - lp->over_ind) : -1;
    if (over && b + lp->room[l] == lp->over_used && b + need <= lp->over_cap) {
        lp->room[l] = need;   // the overflow's last line grows in place
        lp->over_used = b + need;
        return 0;
    }
    const int room = need + need / 2 + 4, len = lp->len[l];
    if (!lp->over_ind || (long)lp->over_used + room > lp->over_cap) {
        // A line of the old overflow is kept aside while the others move.
        int *tmp_ind = nullptr;
        double *tmp_val = nullptr;
        if (over) {
            tmp_ind = alloc_array<int>(std::max(len, 1));
            tmp_val = lp->val ? alloc_array<double>(std::max(len, 1)) : nullptr;
            if (!tmp_ind || (lp->val && !tmp_val)) {
                mem_free(&tmp_ind);
                mem_free(&tmp_val);
                return QVRERR_NO_MEMORY;
            }
            std::memcpy(tmp_ind, lp->ind[l], sizeof(int) * len);
            if (tmp_val) std::memcpy(tmp_val, lp->val[l], sizeof(double) * len);
        }
        int status = pool_compact(lp, room, l);
        if (!status) {
            int *to_ind = lp->over_ind + lp->over_used;
            std::memcpy(to_ind, over ? tmp_ind : lp->ind[l], sizeof(int) * len);
            lp->ind[l] = to_ind;
            if (lp->val) {
                double *to_val = lp->over_val + lp->over_used;
                std::memcpy(to_val, over ? tmp_val : lp->val[l], sizeof(double) * len);
                lp->val[l] = to_val;
            }
            lp->room[l] = room;
            lp->over_used += room;
        }
        mem_free(&tmp_ind);
        mem_free(&tmp_val);
        return status;
    }
    int *to_ind = lp->over_ind + lp->over_used;
    std::memmove(to_ind, lp->ind[l], sizeof(int) * len);
    lp->ind[l] = to_ind;
    if (lp->val) {
        double *to_val = lp->over_val + lp->over_used;
        std::memmove(to_val, lp->val[l], sizeof(double) * len);
        lp->val[l] = to_val;
    }
    lp->room[l] = room;
    lp->over_used += room;
    return 0;
}

}  // namespace

// Working record of one aggregator run.
struct AggregatorWork {
    LinePool rows;           // per row: its columns, sorted, with their coefficients
    LinePool cols;           // per column: its rows; -1 marks a hole
    int *col_holes;          // per column: holes in its list
    int *pos_count;          // per row: live entries with a coefficient above 0
    int *neg_count;          // per row: live entries with a coefficient of 0 or below
    int *free_count;         // per row: live entries whose column is free
    unsigned char *stale;    // per row: counts and activity limits must be recomputed
    double *merge_val;       // per column: scratch of a row merge
    int *merge_ind;          // per column: scratch of a row merge
    int *order;              // candidates of the present cycle (rows or columns)
    int *bucket;             // counting-sort buckets, max(rows, columns) + 2
    int *next;               // rows queued for the next cycle (change tracking)
    int nnext;
    unsigned char *queued;   // per row: on next
    int tracking;            // the change lists are on: candidates and marks use them
};

namespace {

void work_free(AggregatorWork **pw) {
    AggregatorWork *w = *pw;
    if (!w) return;
    pool_free(&w->rows);
    pool_free(&w->cols);
    mem_free(&w->col_holes);
    mem_free(&w->pos_count);
    mem_free(&w->neg_count);
    mem_free(&w->free_count);
    mem_free(&w->stale);
    mem_free(&w->merge_val);
    mem_free(&w->merge_ind);
    mem_free(&w->order);
    mem_free(&w->bucket);
    mem_free(&w->next);
    mem_free(&w->queued);
    mem_free(pw);
}

bool is_free(double l, double u) { return l <= -kPreInf && u >= kPreInf; }

// Column type in a MIP ('C' for an LP); lower case marks a member of a special ordered set.
char col_type(const PresolveData *p, int j) { return p->ctype ? p->ctype[j] : 'C'; }
bool is_lower(char t) { return t >= 'a' && t <= 'z'; }
char upper(char t) { return is_lower(t) ? (char)(t - 'a' + 'A') : t; }

// Coefficient of column j in row i; 0 when absent.
double coef(const AggregatorWork *w, int i, int j) {
    const int *b = w->rows.ind[i], *e = b + w->rows.len[i];
    const int *at = std::lower_bound(b, e, j);
    return at != e && *at == j ? w->rows.val[i][at - b] : 0.0;
}

// Counts and activity limits of row i from its list and the present bounds; the limits are
// rounded outward so that they are never tighter than the exact ones.
void row_stats(PresolveData *p, AggregatorWork *w, int i) {
    int pos = 0, neg = 0, fr = 0, maxinf = 0, mininf = 0;
    double maxact = 0.0, minact = 0.0;
    const int *ind = w->rows.ind[i];
    const double *val = w->rows.val[i];
    for (int t = 0; t < w->rows.len[i]; ++t) {
        const int j = ind[t];
        const double a = val[t], l = p->lb[j], u = p->ub[j];
        const bool linf = l <= -kPreInf, uinf = u >= kPreInf;
        if (a > 0) ++pos; else ++neg;
        if (linf && uinf) ++fr;
        auto up = [](double v) { return v * (v > 0 ? kUp : kDown); };
        auto down = [](double v) { return v * (v > 0 ? kDown : kUp); };
        if (a > 0) {
            if (uinf) ++maxinf; else maxact += up(a * u);
            if (linf) ++mininf; else minact += down(a * l);
        } else {
            if (linf) ++maxinf; else maxact += up(a * l);
            if (uinf) ++mininf; else minact += down(a * u);
        }
    }
    w->pos_count[i] = pos;
    w->neg_count[i] = neg;
    w->free_count[i] = fr;
    p->max_act[i] = maxact;
    p->max_inf[i] = maxinf;
    p->min_act[i] = minact;
    p->min_inf[i] = mininf;
    w->stale[i] = 0;
}

void refresh(PresolveData *p, AggregatorWork *w, int i) {
    if (w->stale[i]) row_stats(p, w, i);
}

// A line touched by a substitution: with the change lists on it is visited again afterwards,
// and a touched equality row is a candidate of the next cycle.
void touch_row(PresolveData *p, AggregatorWork *w, int i) {
    if (!w->tracking) return;
    p->pass_row_state[i] = PASS_TOUCHED;
    if (!w->queued[i] && p->sense[i] == 'E') {
        w->queued[i] = 1;
        w->next[w->nnext++] = i;
    }
}

void touch_col(PresolveData *p, const AggregatorWork *w, int j) {
    if (w->tracking) p->pass_col_state[j] = PASS_TOUCHED;
}

// Removes row i from column j's list.
void col_drop_row(PresolveData *p, AggregatorWork *w, int j, int i) {
    int *ind = w->cols.ind[j];
    for (int t = 0; t < w->cols.len[j]; ++t) {
        if (ind[t] != i) continue;
        ind[t] = -1;
        ++w->col_holes[j];
        --p->col_count[j];
        return;
    }
}

// Adds row i to column j's list, in a hole when there is one.
int col_add_row(PresolveData *p, AggregatorWork *w, int j, int i) {
    ++p->col_count[j];
    if (w->col_holes[j] > 0) {
        int *ind = w->cols.ind[j];
        for (int t = 0; t < w->cols.len[j]; ++t) {
            if (ind[t] >= 0) continue;
            ind[t] = i;
            --w->col_holes[j];
            return 0;
        }
    }
    int status = pool_reserve(&w->cols, j, w->cols.len[j] + 1);
    if (status) return status;
    w->cols.ind[j][w->cols.len[j]++] = i;
    return 0;
}

// Net fill of substituting a column of kc entries through a row of m entries.
long net_fill(long kc, long m) { return (kc - 1) * (m - 1) - (kc + m) + 1; }

}  // namespace

int pre_integral_substitution_ok(int len, double pivot, const int *cols, const double *vals,
                                 const int *col_count, const char *ctype, double rhs) {
    const double e = 1.0 / pivot;
    auto integral = [](double v) { return v - std::floor(v + 1e-10) <= 1e-10; };
    if (!integral(rhs * e)) return 0;
    for (int t = 0; t < len; ++t) {
        const int j = cols[t];
        if (col_count && col_count[j] < 0) continue;
        if (ctype[j] == 'C' || ctype[j] == 'c') return 0;
        if (!integral(vals[t] * e)) return 0;
    }
    return 1;
}

namespace {

// Sets up the lists of the live lines (count >= 0) in place: line l keeps the live entries
// (items whose count is >= 0) of its segment [beg, end) of the area, squeezed to the front,
// and its count becomes their number. When the segments follow one another in line order, a
// line's room reaches to the next live line's start (the last one's to the area's end);
// otherwise each line's room is its length.
void area_lines(LinePool *lp, int nlines, int *count, const int *beg, const int *end,
                int *ind, double *val, const int *item_count) {
    bool ordered = true;
    int prev = -1;
    for (int l = 0; l < nlines; ++l) {
        if (count[l] < 0) continue;
        int k = 0;
        for (int q = beg[l]; q < end[l]; ++q) {
            if (item_count[ind[q]] < 0) continue;
            ind[beg[l] + k] = ind[q];
            if (val) val[beg[l] + k] = val[q];
            ++k;
        }
        lp->ind[l] = ind + beg[l];
        if (val) lp->val[l] = val + beg[l];
        lp->len[l] = k;
        lp->room[l] = k;
        count[l] = k;
        if (prev >= 0 && beg[l] < end[prev]) ordered = false;
        prev = l;
    }
    if (!ordered) return;
    prev = -1;
    for (int l = 0; l < nlines; ++l) {
        if (count[l] < 0) continue;
        if (prev >= 0) lp->room[prev] = beg[l] - beg[prev];
        prev = l;
    }
    if (prev >= 0) lp->room[prev] = lp->area_cap - beg[prev];
}

}  // namespace

int pre_agg_setup(PresolveData *p) {
    const int m = p->nrows, n = p->ncols;
    if (p->agg_growth_limit < kNoGrowth && !p->agg_growth) {
        p->agg_growth = alloc_array<double>(std::max(p->col_cap, 1));
        if (!p->agg_growth) return QVRERR_NO_MEMORY;
        std::fill(p->agg_growth, p->agg_growth + std::max(p->col_cap, 1), 1.0);
    }
    AggregatorWork *w = alloc_zeroed<AggregatorWork>(1);
    if (!w) return QVRERR_NO_MEMORY;
    p->agg_work = w;
    int status = pool_create(&w->rows, m, p->row_col, p->row_val, p->nz_cap, true);
    if (!status) status = pool_create(&w->cols, n, p->row_ind, nullptr, p->nz_cap, false);
    if (status) return status;
    const int rm = std::max(m, 1), cn = std::max(n, 1);
    w->col_holes = alloc_zeroed<int>(cn);
    w->pos_count = alloc_zeroed<int>(rm);
    w->neg_count = alloc_zeroed<int>(rm);
    w->free_count = alloc_zeroed<int>(rm);
    w->stale = alloc_zeroed<unsigned char>(rm);
    w->merge_val = alloc_array<double>(cn + 1);
    w->merge_ind = alloc_array<int>(cn + 1);
    w->order = alloc_array<int>(std::max(m, n) + 2);
    w->bucket = alloc_array<int>(std::max(m, n) + 2);
    w->next = alloc_array<int>(rm);
    w->queued = alloc_zeroed<unsigned char>(rm);
    if (!w->col_holes || !w->pos_count || !w->neg_count || !w->free_count || !w->stale ||
        !w->merge_val || !w->merge_ind || !w->order || !w->bucket || !w->next || !w->queued)
        return QVRERR_NO_MEMORY;
    w->tracking = p->change_mode != CHANGE_OFF;
    // Live entries of live lines only, squeezed to the front of each line where the working
    // matrix holds it: rows in column order as the row-wise copy holds them, columns in row
    // order.
    LinePool &R = w->rows, &C = w->cols;
    area_lines(&R, m, p->row_count, p->row_beg, p->row_end, p->row_col, p->row_val,
               p->col_count);
    area_lines(&C, n, p->col_count, p->col_beg, p->col_end, p->row_ind, nullptr, p->row_count);
    for (int i = 0; i < m; ++i)
        if (p->row_count[i] >= 0) row_stats(p, w, i);
    return 0;
}

// Pushes the record of substituting column k through row r with pivot a (before the change).
int pre_agg_push_substitution(PresolveData *p, AggregatorWork *w, int r, int k, double a) {
    const LinePool &R = w->rows, &C = w->cols;
    const double b = p->rhs[r];
    const int m = R.len[r] - 1;
    const int n = p->col_count[k] - 1;
    bool merged = p->col_state[k] == PCS_MERGED;
    for (int t = 0; t < R.len[r]; ++t) {
        const int j = R.ind[r][t];
        if (j != k && p->col_state[j] == PCS_MERGED) merged = true;
    }
    if (p->is_mip) {
        MipPostsolveEntry *e = reinterpret_cast<MipPostsolveEntry *>(pre_pool_take(p, m));
        if (!e) return QVRERR_NO_MEMORY;
        int c = 0;
        for (int t = 0; t < R.len[r]; ++t) {
            const int j = R.ind[r][t];
            if (j == k) continue;
            e->ind[c] = j;
            e->val[c++] = -R.val[r][t] / a;
        }
        e->col = k;
        e->count = c;
        e->value = b / a;
        e->prev = p->mip_list;
        p->mip_list = e;
    } else {
        const int total = n + m + 3;
        PostsolveEntry *e = pre_pool_take(p, total);
        if (!e) return QVRERR_NO_MEMORY;
        e->kind = RK_AGG_SUBSTITUTION;
        e->index = k;
        e->count = n;
        e->row = {b, 0.0, 0.0};
        e->ind[0] = -1;
        e->val[0] = p->obj[k];
        e->ind[1] = r;
        e->val[1] = a;
        int c = 2;
        for (int t = 0; t < C.len[k]; ++t) {
            const int i = C.ind[k][t];
            if (i < 0 || i == r) continue;
            e->ind[c] = i;
            e->val[c++] = coef(w, i, k);
        }
        e->ind[c] = total;
        e->val[c++] = b;
        for (int t = 0; t < R.len[r]; ++t) {
            const int j = R.ind[r][t];
            if (j == k) continue;
            e->ind[c] = j;
            e->val[c++] = R.val[r][t];
        }
        e->prev = p->stack;
        p->stack = e;
    }
    p->row_map[r] = -2;
    p->col_state[k] = merged ? PCS_MERGED : PCS_SUBSTITUTED;
    return 0;
}

// Pushes the bound transfer of a doubleton row r: kept column j (coefficient aj) received the
// bounds implied by the eliminated column k (pivot a); kind by the bounds that changed.
int pre_agg_push_bound_transfer(PresolveData *p, int r, int j, double aj, int k, double a,
                                bool lower, bool upper) {
    PostsolveEntry *e = pre_pool_take(p, 3);
    if (!e) return QVRERR_NO_MEMORY;
    e->kind = lower && upper ? RK_AGG_BOTH : lower ? RK_AGG_LOWER : RK_AGG_UPPER;
    e->index = r;
    e->count = 3;
    e->row = {p->rhs[r], p->lb[j], p->ub[j]};
    e->ind[0] = j;
    e->val[0] = aj;
    e->ind[1] = k;
    e->val[1] = a;
    e->ind[2] = -1;
    e->val[2] = p->rhs[r];
    e->prev = p->stack;
    p->stack = e;
    return 0;
}

int pre_agg_substitute(PresolveData *p, AggregatorWork *w, int r, int k, double a) {
    LinePool &R = w->rows, &C = w->cols;
    const double b = p->rhs[r];
    // The objective: c_j -= (c_k / a) a_rj; the constant grows by c_k b / a.
    const double ck = p->obj[k];
    p->obj_offset += ck * b / a;
    if (std::fabs(ck) > kTiny) {
        for (int t = 0; t < R.len[r]; ++t) {
            const int j = R.ind[r][t];
            if (j != k) p->obj[j] -= ck / a * R.val[r][t];
        }
    }
    p->obj[k] = 0.0;
    // Every other row i of k: row i -= (a_ik / a) row r, merged over the sorted lists.
    for (int t = 0; t < C.len[k]; ++t) {
        const int i = C.ind[k][t];
        if (i < 0 || i == r) continue;
        const double f = coef(w, i, k) / a;
        // A column added to a list below may move column lists, never row lists.
        const int *ri = R.ind[i], *rr = R.ind[r];
        const double *vi_ = R.val[i], *vr_ = R.val[r];
        int n = 0, qi = 0, qr = 0;
        const int ei = R.len[i], er = R.len[r];
        while (qi < ei || qr < er) {
            const int ji = qi < ei ? ri[qi] : 2100000000;
            const int jr = qr < er ? rr[qr] : 2100000000;
            int j;
            double v;
            bool was_in_i = true, in_r = true;
            if (ji < jr) {
                j = ji; v = vi_[qi++]; in_r = false;
            } else if (jr < ji) {
                j = jr; v = -f * vr_[qr++]; was_in_i = false;
            } else {
                const double vi = vi_[qi++], vr = f * vr_[qr++];
                j = ji;
                v = vi - vr;
                // What is left of two nearly equal terms is rounding error, not a coefficient:
                // kept, it would tie the column to a right-hand side made of rounding error too.
                if (std::fabs(v) <= kCancel * std::max(std::fabs(vi), std::fabs(vr))) v = 0.0;
            }
            if (j == k) continue;   // cancels exactly: k leaves row i
            if (std::fabs(v) <= kTiny) {
                if (was_in_i) col_drop_row(p, w, j, i);
                touch_col(p, w, j);
                continue;
            }
            if (!was_in_i) {
                int status = col_add_row(p, w, j, i);
                if (status) return status;
            }
            if (in_r) touch_col(p, w, j);
            w->merge_ind[n] = j;
            w->merge_val[n++] = v;
        }
        int status = pool_reserve(&R, i, n);
        if (status) return status;
        std::memcpy(R.ind[i], w->merge_ind, sizeof(int) * n);
        std::memcpy(R.val[i], w->merge_val, sizeof(double) * n);
        R.len[i] = n;
        p->row_count[i] = n;
        const double fb = f * b, rhs = p->rhs[i] - fb;
        p->rhs[i] = std::fabs(rhs) <= kTiny ||
                            std::fabs(rhs) <= kCancel * std::max(std::fabs(p->rhs[i]), std::fabs(fb))
                        ? 0.0
                        : rhs;
        w->stale[i] = 1;
        touch_row(p, w, i);
    }
    // Row r and column k leave; the other columns of r lose their entry in r.
    for (int t = 0; t < R.len[r]; ++t) {
        const int j = R.ind[r][t];
        if (j == k) continue;
        col_drop_row(p, w, j, r);
        touch_col(p, w, j);
    }
    R.len[r] = R.room[r] = 0;
    C.len[k] = C.room[k] = 0;
    p->row_count[r] = -1;
    p->col_count[k] = -1;
    ++p->agg_substitutions;
    return 0;
}

namespace {

// The tests every substitution of k through r with pivot a must pass besides the choice of k:
// protection, the MIP type rules, the fill (rows of more than two entries), the pivot ratio and
// the growth limit. 0 accepted, 1 refused by fill or pivot (worth retrying), 2 refused else.
int substitution_refused(const PresolveData *p, const AggregatorWork *w, int r, int k, double a,
                         bool fill_test) {
    const LinePool &R = w->rows, &C = w->cols;
    if (p->protect && p->protect[k]) return 2;
    const int m = R.len[r];
    if (fill_test && net_fill(p->col_count[k], m) > p->aggfill) return 1;
    if (p->is_mip) {
        const char t = col_type(p, k);
        if (is_lower(t)) return 2;
        if (t != 'C' &&
            !pre_integral_substitution_ok(m, a, R.ind[r], R.val[r], nullptr,
                                          p->ctype, p->rhs[r]))
            return 2;
    }
    const double piv = std::fabs(a) + 1e-10, t = p->agg_pivot_tol;
    bool small = false;
    for (int q = 0; q < C.len[k] && !small; ++q) {
        const int i = C.ind[k][q];
        if (i >= 0) small = piv < t * std::fabs(coef(w, i, k));
    }
    if (small && m == 2) {
        // A doubleton keeps its pivot when it is not small against the row itself.
        small = false;
        for (int q = 0; q < m && !small; ++q) small = piv < t * t * std::fabs(R.val[r][q]);
    }
    if (small) return 1;
    if (p->agg_growth && p->agg_growth_limit < kNoGrowth) {
        const double g = p->agg_growth[k] / a;
        for (int q = 0; q < m; ++q) {
            const int j = R.ind[r][q];
            if (j != k && std::fabs(g * R.val[r][q]) + p->agg_growth[j] > p->agg_growth_limit)
                return 2;
        }
    }
    return 0;
}

void growth_update(PresolveData *p, const AggregatorWork *w, int r, int k, double a) {
    if (!p->agg_growth || p->agg_growth_limit >= kNoGrowth) return;
    const LinePool &R = w->rows;
    const double g = p->agg_growth[k] / a;
    for (int q = 0; q < R.len[r]; ++q) {
        const int j = R.ind[r][q];
        if (j != k) p->agg_growth[j] += std::fabs(g * R.val[r][q]);
    }
}

// Push, constant and substitution of k through r.
int substitute(PresolveData *p, AggregatorWork *w, int r, int k, double a) {
    growth_update(p, w, r, k, a);
    int status = pre_agg_push_substitution(p, w, r, k, a);
    return status ? status : pre_agg_substitute(p, w, r, k, a);
}

// Whether column k, the only positive (pos) or only negative entry a of equality row r, is
// implied free by the row and the other columns' bounds.
bool isolated_implied_free(const PresolveData *p, int r, double a, double l, double u, bool pos) {
    const double b = p->rhs[r], U = p->max_act[r], L = p->min_act[r];
    const int kU = p->max_inf[r], kL = p->min_inf[r];
    const bool lfin = l > -kPreInf, ufin = u < kPreInf;
    if (pos ? kU > 1 : kL > 1) return false;
    if (lfin && !ufin) return pos ? b - a * l >= U : b - a * l <= L;
    if (!lfin && ufin) return pos ? kL == 1 && b - a * u <= L : kU == 1 && b - a * u >= U;
    if (!lfin || !ufin || kU != 0 || kL != 0) return false;
    const double w2 = b - a * l + a * u, tol = (std::fabs(w2) + 1) * 1e-13;
    if (pos) return w2 - U >= -tol && L >= b + a * l - a * u;
    return L - w2 >= -tol && U <= b + a * l - a * u;
}

// Interval of x1 implied through w1 x1 + w2 x2 = b by x2 in [l2, u2].
void implied_interval(double b, double w1, double w2, double l2, double u2, double *lo,
                      double *hi) {
    const double at_l = l2 <= -kPreInf ? (w1 * w2 < 0 ? -kPreInf : kPreInf) : (b - w2 * l2) / w1;
    const double at_u = u2 >= kPreInf ? (w1 * w2 < 0 ? kPreInf : -kPreInf) : (b - w2 * u2) / w1;
    *lo = std::min(at_l, at_u);
    *hi = std::max(at_l, at_u);
}

// The doubleton rule: the column of row r to eliminate, with the kept column's new bounds;
// false when the row is left alone.
bool doubleton_choice(const PresolveData *p, const AggregatorWork *w, int r, int *elim,
                      int *kept, double *nl, double *nu) {
    const LinePool &R = w->rows;
    const int x1 = R.ind[r][0], x2 = R.ind[r][1];
    const double w1 = R.val[r][0], w2 = R.val[r][1], b = p->rhs[r];
    const char t1 = col_type(p, x1), t2 = col_type(p, x2);
    int e;
    if (p->is_mip && t1 == 'C' && upper(t2) != 'C') e = 1;
    else if (p->is_mip && t2 == 'C' && upper(t1) != 'C') e = 2;
    else if (p->is_mip && is_lower(t1) && !is_lower(t2)) e = 2;
    else if (p->is_mip && is_lower(t2) && !is_lower(t1)) e = 1;
    else if (p->col_count[x1] != p->col_count[x2]) e = p->col_count[x1] < p->col_count[x2] ? 1 : 2;
    else if (std::fabs(w1) != std::fabs(w2)) e = std::fabs(w1) > std::fabs(w2) ? 1 : 2;
    else e = w1 > 0 ? 1 : 2;
    *elim = e == 1 ? x1 : x2;
    *kept = e == 1 ? x2 : x1;
    const double wk = e == 1 ? w2 : w1, we = e == 1 ? w1 : w2;
    double lo, hi;
    implied_interval(b, wk, we, p->lb[*elim], p->ub[*elim], &lo, &hi);
    if (p->is_mip && upper(col_type(p, *kept)) != 'C') {
        if (lo > -kPreInf) lo = std::ceil(lo - 1e-10);
        if (hi < kPreInf) hi = std::floor(hi + 1e-10);
    }
    *nl = lo;
    *nu = hi;
    return hi > p->lb[*kept] && lo < p->ub[*kept] && lo < hi;
}

// Installs the tighter of the kept column's bounds and the implied ones, with its record.
int transfer_bounds(PresolveData *p, AggregatorWork *w, int r, int kept, int elim, double a,
                    double nl, double nu) {
    const bool lower = nl > p->lb[kept], upper_ = nu < p->ub[kept];
    if (!lower && !upper_) return 0;
    if (lower) p->lb[kept] = nl;
    if (upper_) p->ub[kept] = nu;
    if (!p->is_mip) {
        int status = pre_agg_push_bound_transfer(p, r, kept, coef(w, r, kept), elim, a, lower,
                                                 upper_);
        if (status) return status;
    }
    // The kept column's rows see other bounds now.
    const LinePool &C = w->cols;
    for (int q = 0; q < C.len[kept]; ++q) {
        const int i = C.ind[kept][q];
        if (i >= 0) w->stale[i] = 1;
    }
    touch_col(p, w, kept);
    return 0;
}

// Candidate rows of a row-phase cycle into w->order; their number.
int row_candidates(PresolveData *p, AggregatorWork *w, bool first, int by_count) {
    const int m = p->nrows;
    int n = 0;
    if (!w->tracking) {
        for (int i = 0; i < m; ++i) {
            if (by_count ? p->row_count[i] > 0 : p->sense[i] == 'E' && p->row_count[i] >= 2)
                w->order[n++] = i;
        }
    } else if (first) {
        for (int i = 0; i < m; ++i)
            if (p->pass_row_state[i] != PASS_NEVER && p->sense[i] == 'E' && p->row_count[i] >= 2)
                w->order[n++] = i;
    } else {
        for (int t = 0; t < w->nnext; ++t) {
            const int i = w->next[t];
            w->queued[i] = 0;
            if (p->sense[i] == 'E' && p->row_count[i] >= 2) w->order[n++] = i;
        }
    }
    w->nnext = 0;
    if (!by_count || n < 2) return n;
    // Counting sort by live count, ties in the present order.
    int maxc = 0;
    for (int t = 0; t < n; ++t) maxc = std::max(maxc, p->row_count[w->order[t]]);
    int *cnt = w->bucket;   // room for max(rows, columns) + 2 >= maxc + 2
    std::fill(cnt, cnt + maxc + 2, 0);
    for (int t = 0; t < n; ++t) ++cnt[p->row_count[w->order[t]] + 1];
    for (int c = 1; c <= maxc + 1; ++c) cnt[c] += cnt[c - 1];
    int *sorted = w->next;   // the queue was consumed above; refilled only during the cycle
    for (int t = 0; t < n; ++t) sorted[cnt[p->row_count[w->order[t]]]++] = w->order[t];
    std::memcpy(w->order, sorted, sizeof(int) * n);
    return n;
}

// The row phase at candidate row r: choose its column, test, substitute.
int row_candidate(PresolveData *p, AggregatorWork *w, int r, int *did) {
    const LinePool &R = w->rows;
    {
        if (p->sense[r] != 'E' || p->row_count[r] < 2) return 0;
        refresh(p, w, r);
        const int m = R.len[r];
        int k = -1, kept = -1;
        double nl = 0, nu = 0;
        bool doubleton = false;
        if (w->free_count[r] == 0 && m > 2 && w->pos_count[r] == 1 && w->neg_count[r] >= 1 &&
            p->max_inf[r] <= 1) {
            for (int q = 0; q < m && k < 0; ++q)
                if (R.val[r][q] > 0) k = R.ind[r][q];
            if (!isolated_implied_free(p, r, coef(w, r, k), p->lb[k], p->ub[k], true)) k = -1;
        } else if (w->free_count[r] == 0 && m > 2 && w->neg_count[r] == 1 &&
                   w->pos_count[r] >= 1 && p->min_inf[r] <= 1) {
            for (int q = 0; q < m && k < 0; ++q)
                if (R.val[r][q] <= 0) k = R.ind[r][q];
            if (!isolated_implied_free(p, r, coef(w, r, k), p->lb[k], p->ub[k], false)) k = -1;
        } else if (w->free_count[r] == 0 && m == 2) {
            doubleton = doubleton_choice(p, w, r, &k, &kept, &nl, &nu);
            if (!doubleton) k = -1;
        } else if (w->free_count[r] > 0) {
            double best = 0.0;
            for (int q = 0; q < m; ++q) {
                const int j = R.ind[r][q];
                if (!is_free(p->lb[j], p->ub[j])) continue;
                const double v = std::fabs(R.val[r][q]);
                if (k < 0 || p->col_count[j] < p->col_count[k] ||
                    (p->col_count[j] == p->col_count[k] && v > best)) {
                    k = j;
                    best = v;
                }
            }
        }
        if (k < 0) return 0;
        const double a = coef(w, r, k);
        const int refused = substitution_refused(p, w, r, k, a, m > 2);
        if (refused) {
            if (refused == 1 && w->tracking && !w->queued[r]) {
                w->queued[r] = 1;
                w->next[w->nnext++] = r;
            }
            return 0;
        }
        if (doubleton) {
            int status = transfer_bounds(p, w, r, kept, k, a, nl, nu);
            if (status) return status;
        }
        int status = substitute(p, w, r, k, a);
        if (status) return status;
        ++*did;
    }
    return 0;
}

// One cycle of the row phase; *did counts its substitutions.
int row_cycle(Environment *env, Problem *lp, AggregatorWork *w, bool first, double *clock,
              int *did) {
    PresolveData *p = lp->presolve;
    const int n = row_candidates(p, w, first, p->agg_all_rows);
    *did = 0;
    for (int pos = 0; pos < n; ++pos) {
        int status = row_candidate(p, w, w->order[pos], did);
        if (!status && pos % kRowCheckEvery == 0) status = pre_progress(env, lp, clock);
        if (status) return status;
    }
    return pre_progress(env, lp, clock);
}

// Bounds of column j implied by its equality and inequality rows, and the largest magnitude
// of its entries.
void column_implied(PresolveData *p, AggregatorWork *w, int j, double *lo, double *hi,
                    double *big) {
    const LinePool &C = w->cols;
    const double l = p->lb[j], u = p->ub[j];
    double ls = -kPreInf, us = kPreInf, M = 0.0;
    for (int q = 0; q < C.len[j]; ++q) {
        const int i = C.ind[j][q];
        if (i < 0) continue;
        refresh(p, w, i);
        const double a = coef(w, i, j), b = p->rhs[i];
        M = std::max(M, std::fabs(a));
        const char s = p->sense[i];
        if ((s == 'L' || s == 'E') && p->min_inf[i] <= 1) {
            const double d = (b - p->min_act[i]) / a;
            const int c = p->min_inf[i];
            if (a > 0) {
                if (c == 0) us = std::min(us, l + d);
                else if (l <= -kPreInf) us = std::min(us, d);
            } else {
                if (c == 0) ls = std::max(ls, u + d);
                else if (u >= kPreInf) ls = std::max(ls, d);
            }
        }
        if ((s == 'G' || s == 'E') && p->max_inf[i] <= 1) {
            const double d = (b - p->max_act[i]) / a;
            const int c = p->max_inf[i];
            if (a >= 0) {
                if (c == 0) ls = std::max(ls, u + d);
                else if (u >= kPreInf) ls = std::max(ls, d);
            } else {
                if (c == 0) us = std::min(us, l + d);
                else if (l <= -kPreInf) us = std::min(us, d);
            }
        }
    }
    *lo = ls;
    *hi = us;
    *big = M;
}

// Whether column j's rows may imply a lower bound (when l is finite) and an upper bound (when u
// is finite), read from the rows' counts alone; false proves that column_implied leaves the
// column bounded where it is, so that it cannot be implied free. The rows are refreshed as
// column_implied would.
bool may_be_implied_free(PresolveData *p, AggregatorWork *w, int j, double l, double u) {
    const LinePool &C = w->cols;
    bool lower = l <= -kPreInf, upper_ = u >= kPreInf;
    for (int q = 0; q < C.len[j]; ++q) {
        const int i = C.ind[j][q];
        if (i < 0) continue;
        refresh(p, w, i);
        const char s = p->sense[i];
        const bool le = (s == 'L' || s == 'E') && p->min_inf[i] <= 1;
        const bool ge = (s == 'G' || s == 'E') && p->max_inf[i] <= 1;
        // An 'L' side bounds a negative entry from below and a positive one from above; a 'G'
        // side the other way round, with a zero entry counted on either hand.
        const bool pos = w->pos_count[i] > 0, neg = w->neg_count[i] > 0;
        lower = lower || (le && neg) || (ge && (pos || neg));
        upper_ = upper_ || (le && pos) || (ge && neg);
    }
    return lower && upper_;
}

// Candidate columns of a column-phase cycle into w->order, by bucket; their number.
int column_candidates(PresolveData *p, AggregatorWork *w) {
    const int n = p->ncols, m = p->nrows;
    const LinePool &C = w->cols;
    int *key = w->merge_ind;   // per column: its bucket, -1 for none
    int nb = 0;
    for (int j = 0; j < n; ++j) {
        key[j] = -1;
        const int kc = p->col_count[j];
        if (kc < 1 || kc > 3) continue;
        if (w->tracking && p->pass_col_state[j] == PASS_NEVER) continue;
        int best = -1;
        for (int q = 0; q < C.len[j]; ++q) {
            const int i = C.ind[j][q];
            if (i >= 0 && p->sense[i] == 'E' && (best < 0 || p->row_count[i] < best))
                best = p->row_count[i];
        }
        if (best < 0 || (long)(kc - 2) * (best - 2) - 2 >= p->aggfill) continue;
        key[j] = best == 1 || kc == 1 ? 0 : best == 2 || kc == 2 ? 1 : std::min(best, m) - 1;
        nb = std::max(nb, key[j] + 1);
    }
    int *cnt = w->bucket;
    std::fill(cnt, cnt + nb + 1, 0);
    for (int j = 0; j < n; ++j)
        if (key[j] >= 0) ++cnt[key[j] + 1];
    for (int c = 1; c <= nb; ++c) cnt[c] += cnt[c - 1];
    const int total = cnt[nb];
    for (int j = 0; j < n; ++j)
        if (key[j] >= 0) w->order[cnt[key[j]]++] = j;
    return total;
}

int column_cycle(Environment *env, Problem *lp, AggregatorWork *w, double *clock, int *did) {
    PresolveData *p = lp->presolve;
    const int n = column_candidates(p, w);
    const LinePool &C = w->cols;
    const double t = p->agg_pivot_tol;
    *did = 0;
    for (int pos = 0; pos < n; ++pos) {
        if (pos % kColCheckEvery == 0 && pos > 0) {
            int status = pre_progress(env, lp, clock);
            if (status) return status;
        }
        // The rows of a column some candidates ahead lie all over: their counts, which the
        // first test reads, are asked for while this one is judged, and the row list of a
        // column further ahead before that.
        if (pos + 2 * kColAhead < n) __builtin_prefetch(C.ind[w->order[pos + 2 * kColAhead]]);
        if (pos + kColAhead < n) {
            const int ja = w->order[pos + kColAhead];
            for (int q = 0; q < C.len[ja]; ++q) {
                const int i = C.ind[ja][q];
                if (i < 0) continue;
                __builtin_prefetch(w->stale + i);
                __builtin_prefetch(p->min_inf + i);
                __builtin_prefetch(p->max_inf + i);
                __builtin_prefetch(w->pos_count + i);
                __builtin_prefetch(w->neg_count + i);
                __builtin_prefetch(p->sense + i);
            }
        }
        const int j = w->order[pos];
        const int kc = p->col_count[j];
        if (kc < 1 || kc > 3 || (p->protect && p->protect[j])) continue;
        const double l = p->lb[j], u = p->ub[j];
        if (!may_be_implied_free(p, w, j, l, u)) continue;
        double ls, us, M;
        column_implied(p, w, j, &ls, &us, &M);
        if (!((l <= -kPreInf || l < ls + 1e-8) && (u >= kPreInf || u > us - 1e-8))) continue;
        int r = -1;
        for (int q = 0; q < C.len[j]; ++q) {
            const int i = C.ind[j][q];
            if (i < 0 || p->sense[i] != 'E') continue;
            if (std::fabs(coef(w, i, j)) > t * M - 1e-10 &&
                (r < 0 || p->row_count[i] < p->row_count[r]))
                r = i;
        }
        if (r < 0 || p->row_count[r] < 2) continue;
        const double a = coef(w, r, j);
        if (net_fill(kc, p->row_count[r]) > p->aggfill) continue;
        if (substitution_refused(p, w, r, j, a, false)) continue;
        for (int q = 0; q < C.len[j]; ++q) {
            const int i = C.ind[j][q];
            if (i >= 0) w->stale[i] = 1;
        }
        int status = substitute(p, w, r, j, a);
        if (status) return status;
        ++*did;
    }
    return pre_progress(env, lp, clock);
}

}  // namespace

int pre_agg_eliminate(Environment *env, Problem *lp, double *clock) {
    PresolveData *p = lp->presolve;
    AggregatorWork *w = static_cast<AggregatorWork *>(p->agg_work);
    int did = 0, status = 0;
    for (bool first = true;; first = false) {
        status = row_cycle(env, lp, w, first, clock, &did);
        if (status || did == 0) break;
    }
    if (status) return status;
    if (p->q_diag || p->nrows == 0) return 0;
    do {
        status = column_cycle(env, lp, w, clock, &did);
    } while (!status && did > 0);
    return status;
}

namespace {

// Whether the row lists can be written out as the row-wise copy at dst, row after row: every
// live row's list in strictly increasing column order, of its row count, without an entry the
// transpose would drop; and a row still in the area (when dst is the area) starts at or after
// the place it moves to, so that no row is overwritten before it is read.
bool rows_copy_in_place(const PresolveData *p, const AggregatorWork *w, const int *dst) {
    const LinePool &R = w->rows;
    const bool same = dst == R.area_ind;
    long pos = 0;
    for (int i = 0; i < p->nrows; ++i) {
        if (p->row_count[i] <= 0) continue;
        const int len = R.len[i];
        if (len != p->row_count[i]) return false;
        const int *ind = R.ind[i];
        const double *val = R.val[i];
        for (int t = 0; t < len; ++t)
            if ((t > 0 && ind[t] <= ind[t - 1]) || !(std::fabs(val[t]) > kTiny)) return false;
        if (same && !in_overflow(&R, i) && ind - R.area_ind < pos) return false;
        pos += len;
    }
    return true;
}

// Writes the row lists out as the row-wise copy at (ind, val), in row order.
void write_rows_in_place(PresolveData *p, const AggregatorWork *w, int *ind, double *val) {
    const LinePool &R = w->rows;
    int pos = 0;
    for (int i = 0; i < p->nrows; ++i) {
        p->row_beg[i] = pos;
        if (p->row_count[i] > 0) {
            const int len = R.len[i];
            std::memmove(ind + pos, R.ind[i], sizeof(int) * len);
            std::memmove(val + pos, R.val[i], sizeof(double) * len);
            pos += len;
        }
        p->row_end[i] = pos;
    }
    p->row_beg[p->nrows] = pos;
}

// Grows the row-wise arrays, which hold the row lists that are still in the area, to z
// entries; the lists follow their arrays to where the allocator put them. 0 or
// QVRERR_NO_MEMORY (the lists are then read no more).
int grow_row_area(PresolveData *p, AggregatorWork *w, size_t z) {
    LinePool &R = w->rows;
    // Each row's place in the area, taken while the pointers still point into it.
    int *at = w->bucket;
    for (int i = 0; i < p->nrows; ++i)
        at[i] = R.room[i] > 0 && !in_overflow(&R, i) ? (int)(R.ind[i] - R.area_ind) : -1;
    if (!realloc_array(&p->row_col, z) || !realloc_array(&p->row_val, z)) {
        R.area_ind = nullptr;
        R.area_val = nullptr;
        return QVRERR_NO_MEMORY;
    }
    R.area_ind = p->row_col;
    R.area_val = p->row_val;
    R.area_cap = (int)z;
    for (int i = 0; i < p->nrows; ++i) {
        if (at[i] < 0) continue;
        R.ind[i] = R.area_ind + at[i];
        R.val[i] = R.area_val + at[i];
    }
    return 0;
}

}  // namespace

int pre_agg_rebuild_rows(PresolveData *p) {
    AggregatorWork *w = static_cast<AggregatorWork *>(p->agg_work);
    const LinePool &R = w->rows;
    const int m = p->nrows, n = p->ncols;
    long total = 0;
    for (int i = 0; i < m; ++i)
        if (p->row_count[i] > 0) total += R.len[i];
    if (p->dual_form != 0) total += 2L * n;
    // A larger matrix grows the arrays one pair at a time, so that the old and the new matrix
    // are never held whole side by side: the column-wise pair first, whose old contents
    // nothing reads any more (the column lists in row_ind are done with, and no list lives
    // in col_val); then the row-wise pair, which holds the row lists, in place.
    const bool enlarge = total > p->nz_cap;
    if (enlarge) {
        if (total > 2100000000L) return QVRERR_NO_MEMORY;
        const size_t z = (size_t)total;
        mem_free(&p->row_ind);
        mem_free(&p->col_val);
        w->cols.area_ind = nullptr;
        // Written whole below and scattered over, as the arrays they replace.
        p->row_ind = pre_alloc_written<int>(z);
        p->col_val = pre_alloc_written<double>(z);
        if (!p->row_ind || !p->col_val) return QVRERR_NO_MEMORY;
        const int status = grow_row_area(p, w, z);
        if (status) return status;
        p->nz_cap = (int)total;
    }
    int *ri = p->row_ind, *rc = p->row_col;
    double *cv = p->col_val, *rv = p->row_val;
    // Column-wise from the row lists, rows in index order within each column. The column
    // lists, which may live in row_ind, are no longer read.
    int *cnt = w->merge_ind;
    std::fill(cnt, cnt + n, 0);
    for (int i = 0; i < m; ++i) {
        if (p->row_count[i] <= 0) continue;
        for (int t = 0; t < R.len[i]; ++t) ++cnt[R.ind[i][t]];
    }
    int pos = 0;
    for (int j = 0; j < n; ++j) {
        p->col_beg[j] = pos;
        p->col_end[j] = pos;
        pos += cnt[j];
        p->col_len[j] = cnt[j];
        if (p->col_count[j] >= 0) p->col_count[j] = cnt[j];
    }
    p->col_beg[n] = pos;
    for (int i = 0; i < m; ++i) {
        if (p->row_count[i] <= 0) continue;
        for (int t = 0; t < R.len[i]; ++t) {
            const int j = R.ind[i][t], q = p->col_end[j]++;
            ri[q] = i;
            cv[q] = R.val[i][t];
        }
    }
    // The row lists are the row-wise copy already when each is in column order: written out
    // row after row, they give what the transpose of the column-wise copy would.
    const bool direct = rows_copy_in_place(p, w, rc);
    if (direct) write_rows_in_place(p, w, rc, rv);
    if (!direct)
        pre_transpose_filtered(m, n, p->row_count, p->col_beg, p->col_end, p->row_ind,
                               p->col_val, p->row_beg, p->row_end, p->row_col, p->row_val, kTiny);
    return 0;
}

int pre_aggregate(Environment *env, Problem *lp, double *clock) {
    PresolveData *p = lp->presolve;
    // Every substitution goes through a live equality row. Without one a run would change
    // nothing but the layout of the working matrix, which it rebuilds, and the activity
    // limits, which it recomputes: only the limits are recomputed.
    bool equality = false;
    for (int i = 0; i < p->nrows && !equality; ++i)
        equality = p->row_count[i] >= 1 && p->sense[i] == 'E';
    if (!equality) {
        pre_row_activity_bounds(p);
        return 0;
    }
    // The run and its rebuild of the matrix are presolve's largest moment: the work pair of
    // the bound reductions is made again when next asked for.
    mem_free(&p->work_upper);
    mem_free(&p->work_lower);
    p->work_cap = 0;
    int status = pre_agg_setup(p);
    if (!status) status = pre_agg_eliminate(env, lp, clock);
    if (!status) status = pre_agg_rebuild_rows(p);
    AggregatorWork *w = static_cast<AggregatorWork *>(p->agg_work);
    work_free(&w);
    p->agg_work = nullptr;
    if (!status) pre_row_activity_bounds(p);
    return status;
}
