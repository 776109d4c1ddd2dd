// Sparse Gaussian elimination of the nucleus left by the singleton phases: Markowitz pivot
// choice over count lists (rows and columns by number of active entries), a threshold test
// against each row's largest entry, right-looking elimination with fill-in and a drop
// tolerance. The active matrix is held twice: by rows with values in the factor's row file
// (whose top holds L) and by columns, pattern only, in a column file of this call.
//
// Row maxima are kept as the first entry of each active row so that the threshold test is
// one comparison. The search visits lines by increasing count and stops after two lines
// once it has a candidate, or at once when the candidate reaches the best cost possible for
// the count (the classical Markowitz search with the lookahead limited as in Suhl & Suhl,
// "Computing sparse LU factorizations for large-scale linear programming bases", 1990).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "env/error_codes.h"
#include "env/memory.h"
#include "linalg/lu_internal.h"

// ---- count lists ----------------------------------------------------------------------

static inline void list_insert(int *headv, int *next, int *prev, int list, int x) {
    int h = headv[list];
    next[x] = h;
    if (h >= 0) prev[h] = x;
    prev[x] = -2 - list;
    headv[list] = x;
}

static inline void list_remove(int *headv, int *next, int *prev, int x) {
    int p = prev[x];
    if (p == kLuUnlinked) return;
    int nx = next[x];
    if (p >= 0)
        next[p] = nx;
    else
        headv[-2 - p] = nx;
    if (nx >= 0) prev[nx] = p;
    prev[x] = kLuUnlinked;
}

static inline void row_insert(LuWork *w, int r) {
    list_insert(w->rhead, w->rnext, w->rprev, w->f->u_row_len[r], r);
}
static inline void col_insert(LuWork *w, int s) {
    list_insert(w->chead, w->cnext, w->cprev, w->ccount[s], s);
}

static void reject_row(LuWork *w, int r) {
    list_remove(w->rhead, w->rnext, w->rprev, r);
    list_insert(w->rhead, w->rnext, w->rprev, w->N + 1, r);
    w->rkey[r] = ~r;
}
static void reject_col(LuWork *w, int s) {
    list_remove(w->chead, w->cnext, w->cprev, s);
    list_insert(w->chead, w->cnext, w->cprev, w->N + 1, s);
    w->ckey[s] = ~s;
}
static void restore_row(LuWork *w, int r) {
    list_remove(w->rhead, w->rnext, w->rprev, r);
    w->rkey[r] = r;
    row_insert(w, r);
}
static void restore_col(LuWork *w, int s) {
    list_remove(w->chead, w->cnext, w->cprev, s);
    w->ckey[s] = s;
    col_insert(w, s);
}

// Every rejected line that is still unpivoted goes back into the list of its count.
static void lists_restore(LuWork *w) {
    int x = w->rhead[w->N + 1];
    while (x >= 0) {
        int nx = w->rnext[x];
        if (!w->rflag[x])
            restore_row(w, x);
        x = nx;
    }
    x = w->chead[w->N + 1];
    while (x >= 0) {
        int nx = w->cnext[x];
        if (!w->sflag[x])
            restore_col(w, x);
        x = nx;
    }
}

// ---- files ----------------------------------------------------------------------------

// The first slot at or after k, below end, that is not free (-1). A moved line leaves its
// whole length free, so the runs are long: they are passed sixteen slots at a time, then
// four.
static inline int skip_free(const int *a, int k, int end) {
#if defined(__SSE2__)
    while (k + 16 <= end) {
        const __m128i x = _mm_and_si128(_mm_loadu_si128((const __m128i *)(a + k)),
                                        _mm_loadu_si128((const __m128i *)(a + k + 4)));
        const __m128i y = _mm_and_si128(_mm_loadu_si128((const __m128i *)(a + k + 8)),
                                        _mm_loadu_si128((const __m128i *)(a + k + 12)));
        const __m128i all = _mm_cmpeq_epi32(_mm_and_si128(x, y), _mm_set1_epi32(-1));
        if (_mm_movemask_epi8(all) != 0xffff) break;
        k += 16;
    }
#endif
    constexpr std::uint64_t kFree = ~std::uint64_t{0};   // two free slots
    while (k + 4 <= end) {
        std::uint64_t x, y;
        std::memcpy(&x, a + k, sizeof x);
        std::memcpy(&y, a + k + 2, sizeof y);
        if ((x & y) != kFree) break;
        k += 4;
    }
    while (k < end && a[k] < 0) ++k;
    return k;
}

// The first k in [k, end) with a[k] == key, or end. Lines run to hundreds of entries in the
// filled nuclei, so eight slots are compared a step; nothing past end is read.
static inline int find_int(const int *a, int k, int end, int key) {
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi32(key);
    for (; k + 8 <= end; k += 8) {
        const __m128i x = _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i *)(a + k)), want);
        const __m128i y = _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i *)(a + k + 4)), want);
        const int hit = _mm_movemask_ps(_mm_castsi128_ps(x)) |
                        _mm_movemask_ps(_mm_castsi128_ps(y)) << 4;
        if (hit) return k + __builtin_ctz(hit);
    }
#endif
    while (k < end && a[k] != key) ++k;
    return k;
}

// Moves the live rows (headers and entries) down to the bottom of the row file. When
// keep_pos is given it is a file position inside row keep_row and follows the row.
int lu_compact_rows(LuWork *w, int keep_row, int *keep_pos) {
    LuFactor *f = w->f;
    int *ri = f->u_row_ind;
    double *rv = f->u_row_val;
    int *beg = f->u_row_beg;
    const int *len = f->u_row_len;
    int end = w->row_end;
    int to = 0;
    int k = 0;
    while ((k = skip_free(ri, k, end)) < end) {
        int r = ri[k];
        int from = k + 1;
        int l = len[r];
        ri[to] = r;
        int nb = to + 1;
        if (keep_pos && r == keep_row && *keep_pos >= 0) *keep_pos += nb - from;
        if (nb != from) {
            std::memmove(ri + nb, ri + from, (size_t)l * sizeof(int));
            std::memmove(rv + nb, rv + from, (size_t)l * sizeof(double));
        }
        beg[r] = nb;
        to = nb + l;
        k = from + l;
    }
    for (int q = to; q < end; ++q) ri[q] = -1;
    w->row_end = to;
    return 0;
}

// Grows the row file so that at least `needed` more slots are free; L moves to the new
// top. 0, or QVRERR_NO_MEMORY when the file cannot grow (the capacity then stays the old one).
int lu_grow_rows(LuWork *w, int needed) {
    LuFactor *f = w->f;
    long long cap = f->row_file_capacity;
    long long nc = std::max((long long)(1.3 * (double)cap), cap + std::max(needed, 0));
    if (nc > kLuRowGrowLimit) nc = kLuRowGrowLimit;
    if (nc <= cap) return QVRERR_NO_MEMORY;
    if (!realloc_array(&f->u_row_ind, (size_t)nc + 1)) return QVRERR_NO_MEMORY;
    f->l_col_ind = f->u_row_ind;
    if (!realloc_array(&f->u_row_val, (size_t)nc)) return QVRERR_NO_MEMORY;
    f->l_col_val = f->u_row_val;
    int g = (int)(nc - cap);
    int lbeg = f->l_top + 1;
    int lcount = (int)cap - lbeg;
    if (lcount > 0) {
        std::memmove(f->u_row_ind + lbeg + g, f->u_row_ind + lbeg, (size_t)lcount * sizeof(int));
        std::memmove(f->u_row_val + lbeg + g, f->u_row_val + lbeg,
                     (size_t)lcount * sizeof(double));
    }
    for (int p = 0; p < w->pivots; ++p) f->l_col_beg[p] += g;
    f->l_top += g;
    *w->rmult *= (double)nc / ((double)cap + 1.0);
    f->row_file_capacity = (int)nc;
    return 0;
}

static void compact_cols(LuWork *w) {
    int *cf = w->cf;
    int end = w->cf_end;
    int to = 0;
    int k = 0;
    while ((k = skip_free(cf, k, end)) < end) {
        int s = cf[k];
        int from = k + 1;
        int l = w->ccount[s];
        cf[to] = s;
        int nb = to + 1;
        if (nb != from) std::memmove(cf + nb, cf + from, (size_t)l * sizeof(int));
        w->cbeg[s] = nb;
        to = nb + l;
        k = from + l;
    }
    // What lies from the new end on is written before it is read (appends at the end, moved
    // columns with their free slot): no need to clear it.
    w->cf_end = to;
}

static int grow_cols(LuWork *w, int needed) {
    long long cap = w->cf_cap;
    long long nc = std::max((long long)(1.3 * (double)cap), cap + std::max(needed, 0));
    if (nc > kLuColGrowLimit) nc = kLuColGrowLimit;
    if (nc <= cap) return QVRERR_NO_MEMORY;
    if (!realloc_array(&w->cf, (size_t)nc + 1)) return QVRERR_NO_MEMORY;
    for (long long q = cap; q <= nc; ++q) w->cf[q] = -1;
    *w->cmult *= (double)nc / ((double)cap + 1.0);
    w->cf_cap = (int)nc;
    return 0;
}

// Makes `room` free slots at the end of the column file: compaction first, growth when
// less than a fifth stays free. 0 or QVRERR_NO_MEMORY.
static int col_room(LuWork *w, int room) {
    if (w->cf_cap - w->cf_end >= room) return 0;
    compact_cols(w);
    int free_slots = w->cf_cap - w->cf_end;
    if (free_slots - room < 0.2 * w->cf_cap) {
        if (grow_cols(w, room - free_slots) != 0 && free_slots < room) return QVRERR_NO_MEMORY;
    }
    return w->cf_cap - w->cf_end >= room ? 0 : QVRERR_NO_MEMORY;
}

static inline void col_remove_row(LuWork *w, int s, int i) {
    int *cf = w->cf;
    int b = w->cbeg[s];
    int last = b + w->ccount[s] - 1;
    int k = find_int(cf, b, last + 1, i);
    if (k > last) return;
    cf[k] = cf[last];
    cf[last] = -1;
    w->ccount[s] -= 1;
}

// Appends row i to the column of slot s, in place when the slot after the column is free
// or is the file end, else by moving the column to the end. 0 or QVRERR_NO_MEMORY.
static int col_append_row(LuWork *w, int s, int i) {
    int cnt = w->ccount[s];
    int end = w->cbeg[s] + cnt;
    if (end == w->cf_end) {
        if (w->cf_end >= w->cf_cap) {
            int st = col_room(w, 1);
            if (st) return st;
            end = w->cbeg[s] + cnt;   // still the last column
        }
        w->cf[end] = i;
        w->cf_end = end + 1;
    } else if (w->cf[end] == -1) {
        w->cf[end] = i;
    } else {
        int st = col_room(w, cnt + 3);
        if (st) return st;
        int *cf = w->cf;
        int ob = w->cbeg[s];
        int at = w->cf_end;
        cf[at] = s;
        std::memcpy(cf + at + 1, cf + ob, (size_t)cnt * sizeof(int));
        for (int k = ob - 1; k < ob + cnt; ++k) cf[k] = -1;
        w->cbeg[s] = at + 1;
        cf[at + 1 + cnt] = i;
        cf[at + 2 + cnt] = -1;
        w->cf_end = at + 3 + cnt;
    }
    w->ccount[s] = cnt + 1;
    return 0;
}

// ---- set-up ---------------------------------------------------------------------------

int lu_markowitz_setup(LuWork *w) {
    LuFactor *f = w->f;
    const int N = w->N, m = w->m;
    const LuBasisMatrix *b = w->b;
    long long rest = (long long)N - w->pivots;
    double want = ((double)w->active + 1.0) * *w->cmult + (double)rest;
    // The file must at least hold every active entry with one header per slot.
    double least = (double)w->active + (double)rest + 1.0;
    if (want < least) want = least;
    if (want > (double)INT_MAX) return QVRERR_NO_MEMORY;
    w->cf_cap = (int)want;
    w->cf = alloc_array<int>((size_t)w->cf_cap + 1);
    size_t nl = 2 * ((size_t)N + 2) + 3 * (size_t)m + 5 * (size_t)N + 1;
    w->lists = alloc_array<int>(nl);
    if (!w->cf || !w->lists) return QVRERR_NO_MEMORY;
    int *p = w->lists;
    w->rhead = p; p += N + 2;
    w->chead = p; p += N + 2;
    w->rnext = p; p += m;
    w->rprev = p; p += m;
    w->rkey = p; p += m;
    w->cnext = p; p += N;
    w->cprev = p; p += N;
    w->ckey = p; p += N;
    w->cbeg = p; p += N;
    w->hits = p;

    // Column file: the active entries of every unpivoted slot, in the column's stored order.
    int *__restrict cf = w->cf;
    int *__restrict cbeg = w->cbeg;
    const int *sflag = w->sflag, *rflag = w->rflag, *ccount = w->ccount, *head = w->head;
    const int *matbeg = b->matbeg, *matend = b->matend, *matind = b->matind;
    const int range_end = b->range_end, n = w->n;
    int at = 0;
    for (int d = 0; d < N; ++d) {
        cbeg[d] = 0;
        if (sflag[d] || ccount[d] == 0 || d >= n) continue;
        cf[at++] = d;
        cbeg[d] = at;
        int c = head[d];
        if (c < range_end) {
            // Pivoted and active rows mix without pattern: write every row and advance past
            // the active ones only (a row written for nothing is overwritten by the next).
            for (int k = matbeg[c], ke = matend[c]; k < ke; ++k) {
                int r = matind[k];
                cf[at] = r;
                at += rflag[r] == 0;
            }
        } else {
            int r = b->slack_row[c - range_end];
            if (!rflag[r]) cf[at++] = r;
        }
    }
    w->cf_end = at;
    std::fill_n(cf + at, w->cf_cap + 1 - at, -1);

    // Count lists, lines inserted in ascending order.
    for (int k = 0; k < N + 2; ++k) w->rhead[k] = w->chead[k] = -1;
    for (int r = 0; r < m; ++r) {
        w->rkey[r] = r;
        w->rprev[r] = kLuUnlinked;
        if (!w->rflag[r]) row_insert(w, r);
    }
    for (int d = 0; d < N; ++d) {
        w->ckey[d] = d;
        w->cprev[d] = kLuUnlinked;
        if (!w->sflag[d]) col_insert(w, d);
    }

    // Row maxima first.
    int *ri = f->u_row_ind;
    double *rv = f->u_row_val;
    for (int r = 0; r < m; ++r) {
        int l = f->u_row_len[r];
        if (w->rflag[r] || l <= 1) continue;
        int bgn = f->u_row_beg[r];
        int best = bgn;
        double bv = std::fabs(rv[bgn]);
        for (int k = bgn + 1; k < bgn + l; ++k) {
            if (std::fabs(rv[k]) > bv) {
                bv = std::fabs(rv[k]);
                best = k;
            }
        }
        if (best != bgn) {
            std::swap(ri[best], ri[bgn]);
            std::swap(rv[best], rv[bgn]);
        }
    }
    return 0;
}

void lu_markowitz_release(LuWork *w) {
    mem_free(&w->cf);
    mem_free(&w->lists);
    w->rhead = w->chead = w->rnext = w->rprev = w->rkey = nullptr;
    w->cnext = w->cprev = w->ckey = w->cbeg = w->hits = nullptr;
}

// ---- pivot search ---------------------------------------------------------------------

struct LuPivot {
    int row, slot, pos;   // pos: file position of the pivot entry in the row file
    double value;
};

// File position of slot s in row r, or -1.
static inline int row_find(const LuFactor *f, int r, int s) {
    const int b = f->u_row_beg[r], e = b + f->u_row_len[r];
    const int k = find_int(f->u_row_ind, b, e, s);
    return k < e ? k : -1;
}

static int pivot_search(LuWork *w, LuPivot *pv) {
    LuFactor *f = w->f;
    const int *ri = f->u_row_ind;
    const double *rv = f->u_row_val;
    const int *beg = f->u_row_beg, *len = f->u_row_len;
    const double u = w->threshold, tol = w->tol;

    for (int s = w->chead[1]; s >= 0;) {
        int nx = w->cnext[s];
        int r = w->cf[w->cbeg[s]];
        int k = row_find(f, r, s);
        if (k >= 0 && std::fabs(rv[k]) > tol) {
            *pv = {r, s, k, rv[k]};
            return 0;
        }
        reject_col(w, s);
        s = nx;
    }
    for (int r = w->rhead[1]; r >= 0;) {
        int nx = w->rnext[r];
        int k = beg[r];
        if (std::fabs(rv[k]) > tol) {
            *pv = {r, ri[k], k, rv[k]};
            return 0;
        }
        reject_row(w, r);
        r = nx;
    }

    double A = 1e75, B = 0.0;
    bool have = false;
    long long examined = 0;
    int jmax = std::min(w->N, 32767);
    for (int j = 2; j <= jmax; ++j) {
        double jm1 = (double)(j - 1);
        for (int s = w->chead[j]; s >= 0;) {
            int nx = w->cnext[s];
            bool keep = false;
            for (int q = w->cbeg[s], e = q + w->ccount[s]; q < e; ++q) {
                int r = w->cf[q];
                int k = row_find(f, r, s);
                if (k < 0) continue;
                double a = std::fabs(rv[k]);
                if (a < u * std::fabs(rv[beg[r]])) continue;
                double F = jm1 * (double)(len[r] - 1);
                if (F < A || (F == A && a > B)) {
                    if (a >= tol) {
                        A = F;
                        B = a;
                        *pv = {r, s, k, rv[k]};
                        have = true;
                        keep = true;
                    }
                } else {
                    keep = true;
                }
            }
            if (!keep) reject_col(w, s);
            ++examined;
            if (have && (A <= jm1 * jm1 || examined >= 2)) return 0;
            s = nx;
        }
        for (int r = w->rhead[j]; r >= 0;) {
            int nx = w->rnext[r];
            bool keep = false;
            int bgn = beg[r];
            double bar = u * std::fabs(rv[bgn]);
            for (int k = bgn, e = bgn + len[r]; k < e; ++k) {
                double a = std::fabs(rv[k]);
                if (a < bar) continue;
                int s = ri[k];
                double F = jm1 * (double)(w->ccount[s] - 1);
                if (F < A || (F == A && a > B)) {
                    if (a >= tol) {
                        A = F;
                        B = a;
                        *pv = {r, s, k, rv[k]};
                        have = true;
                        keep = true;
                    }
                } else {
                    keep = true;
                }
            }
            if (!keep) reject_row(w, r);
            ++examined;
            if (have && (A <= jm1 * (double)j || examined >= 2)) return 0;
            r = nx;
        }
    }
    return have ? 0 : Err::BasisSingular;
}

// ---- elimination ----------------------------------------------------------------------

// The largest magnitude among x[0..n), n >= 1, four entries a step.
static inline double max_abs(const double *x, int n) {
    int k = 0;
    double top = 0.0;
#if defined(__SSE2__)
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    __m128d m0 = _mm_setzero_pd(), m1 = _mm_setzero_pd();
    for (; k + 4 <= n; k += 4) {
        m0 = _mm_max_pd(m0, _mm_and_pd(_mm_loadu_pd(x + k), magnitude));
        m1 = _mm_max_pd(m1, _mm_and_pd(_mm_loadu_pd(x + k + 2), magnitude));
    }
    m0 = _mm_max_pd(m0, m1);
    top = std::max(_mm_cvtsd_f64(m0), _mm_cvtsd_f64(_mm_unpackhi_pd(m0, m0)));
#endif
    for (; k < n; ++k) top = std::max(top, std::fabs(x[k]));
    return top;
}

// Puts the first entry of largest magnitude of row r first: the largest magnitude is found
// first, then the first entry that has it.
static inline void row_max_first(LuFactor *f, int r) {
    int *ri = f->u_row_ind;
    double *rv = f->u_row_val;
    int bgn = f->u_row_beg[r], l = f->u_row_len[r];
    if (l <= 1) return;
    const double top = max_abs(rv + bgn, l);
    const int e = bgn + l;
    int best = bgn;
    while (best < e && std::fabs(rv[best]) != top) ++best;
    if (best == e) {   // a value that is not a number: the first entry stays
        best = bgn;
        double bv = std::fabs(rv[bgn]);
        for (int k = bgn + 1; k < e; ++k)
            if (std::fabs(rv[k]) > bv) {
                bv = std::fabs(rv[k]);
                best = k;
            }
    }
    if (best != bgn) {
        std::swap(ri[best], ri[bgn]);
        std::swap(rv[best], rv[bgn]);
    }
}

// Puts row i's largest entry first after its elimination step. rescan: an entry was dropped
// or the row moved, so only a full scan is sure. Otherwise the candidate (the largest
// updated or new entry, or the old maximum) goes first, unless the old maximum was updated
// or removed and the candidate stays below it: then the untouched entries (slots outside the
// pivot row, unmarked) compete with the candidate.
static void settle_row_max(LuFactor *f, int i, const int *cmark, bool rescan, bool compare,
                           double cand, int candpos) {
    if (rescan || candpos < 0) {
        row_max_first(f, i);
        return;
    }
    int *ri = f->u_row_ind;
    double *rv = f->u_row_val;
    int bgn = f->u_row_beg[i];
    int best = candpos;
    if (compare) {
        double bv = cand;
        for (int k = bgn, e = bgn + f->u_row_len[i]; k < e; ++k) {
            double a = std::fabs(rv[k]);
            if (a > bv && !cmark[ri[k]]) {
                bv = a;
                best = k;
            }
        }
    }
    if (best != bgn) {
        std::swap(ri[best], ri[bgn]);
        std::swap(rv[best], rv[bgn]);
    }
}

// Eliminates slot ps from the rows of its column (all but the pivot row pr). The pivot row's
// slots are in dperm[0..np) and marked in cmark (nonzero), their unscaled values in prow. The
// rows eliminated are left in wlist[0..*nrows). The merge with the t-th row sets the mark of
// each pivot-row slot it meets to -(t + 1): the slots still marked otherwise take fill-in, and
// no mark needs restoring between rows.
static int eliminate(LuWork *w, int pr, int ps, double value, int np, int *nrows) {
    LuFactor *f = w->f;
    int *cmark = w->cmark;
    const int *pslots = w->dperm;
    const double *prow = w->prow;
    const int p = w->pivots - 1;   // the pivot being eliminated

    // Rows to eliminate; the pivot column is then freed.
    int nr = 0;
    {
        int cb = w->cbeg[ps], cn = w->ccount[ps];
        for (int q = cb; q < cb + cn; ++q) {
            int r = w->cf[q];
            if (r != pr) w->wlist[nr++] = r;
            w->cf[q] = -1;
        }
        w->cf[cb - 1] = -1;
        w->ccount[ps] = 0;
    }
    *nrows = nr;

    // The rows lie scattered over the row file: the next one is fetched while this one is
    // eliminated. l_top is kept in a local and written back before the file can move.
    const int *rows = w->wlist;
    int top = f->l_top;
    for (int t = 0; t < nr; ++t) {
        const int i = rows[t];
        const int met = -(t + 1);
        int *ri = f->u_row_ind;
        double *rv = f->u_row_val;
        int bgn = f->u_row_beg[i];
        int len = f->u_row_len[i];
        if (t + 1 < nr) {
            int nb = f->u_row_beg[rows[t + 1]];
            __builtin_prefetch(ri + nb);
            __builtin_prefetch(rv + nb);
        }

        // 1. the entry of ps and the row maximum's case
        int q = find_int(ri, bgn, bgn + len, ps);
        double a = rv[q];
        bool recheck = (q == bgn) || cmark[ri[bgn]];
        double cand, bar = 0.0;
        int candpos;
        if (recheck) {
            cand = kLuDropTol;
            candpos = -1;
            bar = std::fabs(rv[bgn]) - 1e-10;
        } else {
            cand = std::fabs(rv[bgn]) + 1e-10;
            candpos = bgn;
        }

        // 2. multiplier into L
        double v = -a / value;
        ri[top] = i;
        rv[top] = v;
        --top;

        // 3. remove the ps entry
        int last = bgn + len - 1;
        ri[q] = ri[last];
        rv[q] = rv[last];
        ri[last] = -1;
        len -= 1;

        // 4. merge with the pivot row. Until the first drop the entries stay where they are,
        // so only the pivot-row slots are written; from a drop on, the row is compacted.
        int remaining = np;
        int dropped = 0;
        {
            // Updates the pivot-row entry at file position k, which stays at position `at`;
            // false when its value falls below the drop tolerance (the entry is then gone).
            // The callers count the entries merged off `remaining`.
            auto merge = [&](int k, int s, int at, double &x) {
                cmark[s] = met;
                x = rv[k] + v * prow[s];
                if (std::fabs(x) > cand) {
                    cand = std::fabs(x);
                    candpos = at;
                } else if (std::fabs(x) < kLuDropTol) {
                    col_remove_row(w, s, i);
                    ++dropped;
                    if (candpos == k) candpos = -1;
                    return false;
                }
                return true;
            };
            const int e = bgn + len;
            int k = bgn;
            int wpos = e;
            if (remaining > 0) {
                // The file positions of the pivot-row slots first, up to the last of them:
                // every position is written and only a marked one kept, so the pass does not
                // branch on the marks, which follow no pattern. Eight slots a step with one
                // test of the count: a row holds each pivot-row slot at most once, so n never
                // passes np and a step past the last one only rewrites hits[np], unread.
                int *hits = w->hits;
                long n = 0;
                int q = bgn;
                for (; q + 8 <= e && n < np; q += 8) {
#pragma GCC unroll 8
                    for (int j = 0; j < 8; ++j) {
                        hits[n] = q + j;
                        n += cmark[ri[q + j]] != 0;
                    }
                }
                for (; q < e && n < np; ++q) {
                    hits[n] = q;
                    n += cmark[ri[q]] != 0;
                }
                long h = 0;
                for (; h < n; ++h) {
                    k = hits[h];
                    double x;
                    if (!merge(k, ri[k], k, x)) {
                        wpos = k++;
                        ++h;
                        break;
                    }
                    rv[k] = x;
                }
                remaining -= (int)h;
            }
            if (dropped) {
                for (; k < e; ++k) {
                    int s = ri[k];
                    double x = rv[k];
                    if (cmark[s]) {
                        --remaining;
                        if (!merge(k, s, wpos, x)) continue;
                    }
                    if (candpos == k) candpos = wpos;
                    ri[wpos] = s;
                    rv[wpos] = x;
                    ++wpos;
                }
                for (int z = wpos; z < e; ++z) ri[z] = -1;
                len = wpos - bgn;
            }
        }
        const int cands = remaining;
        f->factor_work += len;
        w->active += cands - dropped;
        w->fill += cands - dropped;

        // 6./7. nothing to fill in
        if (cands == 0) {
            f->u_row_len[i] = len;
            if (len == 0) {
                ri[bgn - 1] = -1;
                continue;
            }
            settle_row_max(f, i, cmark, dropped > 0, recheck && cand <= bar, cand, candpos);
            continue;
        }

        // 8. room for the fill-in
        bool moved = false;
        if (cands > 1) {
            int lstart = f->l_col_beg[p];
            int need = 1 + len + cands;
            if (lstart - w->row_end < need) {
                f->u_row_len[i] = len;
                f->l_top = top;
                lu_compact_rows(w, i, &candpos);
                bgn = f->u_row_beg[i];
                int free_slots = f->l_col_beg[p] - w->row_end;
                if (free_slots - need < 0.2 * f->row_file_capacity)
                    lu_grow_rows(w, need - free_slots);
                top = f->l_top;
                ri = f->u_row_ind;
                rv = f->u_row_val;
                if (f->l_col_beg[p] - w->row_end < need) {
                    f->l_top = top;
                    return QVRERR_NO_MEMORY;
                }
            }
            int at = w->row_end;
            ri[at] = i;
            std::memcpy(ri + at + 1, ri + bgn, (size_t)len * sizeof(int));
            std::memcpy(rv + at + 1, rv + bgn, (size_t)len * sizeof(double));
            for (int z = bgn - 1; z < bgn + len; ++z) ri[z] = -1;
            if (candpos >= 0) candpos += at + 1 - bgn;
            bgn = at + 1;
            f->u_row_beg[i] = bgn;
            w->row_end = bgn + len + cands;
            moved = true;
        }

        // 9. fill-in: the cands slots the merge did not meet; the pass ends at the last.
        for (int z = 0, left = cands; left > 0; ++z) {
            int s = pslots[z];
            if (cmark[s] == met) continue;
            --left;
            double x = v * prow[s];
            if (std::fabs(x) >= kLuDropTol) {
                int at = bgn + len;
                ri[at] = s;
                rv[at] = x;
                if (dropped == 0 && std::fabs(x) > cand) {
                    cand = std::fabs(x);
                    candpos = at;
                }
                ++len;
                int st = col_append_row(w, s, i);
                if (st) {
                    f->u_row_len[i] = len;
                    f->l_top = top;
                    return st;
                }
            } else {
                w->active -= 1;
                w->fill -= 1;
                if (moved) w->row_end -= 1;
            }
        }
        f->u_row_len[i] = len;

        // 10. row maximum
        if (len == 0) {
            ri[bgn - 1] = -1;
            continue;
        }
        settle_row_max(f, i, cmark, dropped > 0 || moved, recheck && cand <= bar, cand, candpos);
    }
    f->l_top = top;
    return 0;
}

// ---- the phase ------------------------------------------------------------------------

int lu_markowitz(LuWork *w) {
    LuFactor *f = w->f;
    const int m = w->m;
    double rleft = 0.0;
    for (int r = 0; r < m; ++r)
        if (!w->rflag[r]) rleft += 1.0;
    int status = 0;

    while (w->pivots < m) {
        if (!w->mask && (double)w->active > f->dense_density * rleft * rleft + 1e-10) break;
        LuPivot pv;
        status = pivot_search(w, &pv);
        if (status) return status;
        const int p = w->pivots;
        const int pr = pv.row, ps = pv.slot;
        f->order_to_slot[p] = ps;
        f->pos_to_row[p] = pr;
        w->sflag[ps] = 1;
        w->rflag[pr] = 1;

        // Room for L column p below l_top.
        int colcount = w->ccount[ps];
        int lstart = f->l_top - colcount + 2;
        if (lstart < w->row_end) {
            int off = pv.pos - f->u_row_beg[pr];
            lu_compact_rows(w, -1, nullptr);
            pv.pos = f->u_row_beg[pr] + off;
            int free_slots = lstart - w->row_end;
            if (free_slots < 0.2 * f->row_file_capacity) {
                if (lu_grow_rows(w, -free_slots) == 0) lstart = f->l_top - colcount + 2;
            }
            if (lstart - w->row_end < 0) return QVRERR_NO_MEMORY;
        }
        f->l_col_beg[p] = lstart;
        f->l_col_end[p] = colcount - 1;   // its L count
        f->u_diag_inv[p] = 1.0 / pv.value;

        // Unlink the lines the pivot touches (rejected lines stay where they are).
        for (int q = w->cbeg[ps], e = q + colcount; q < e; ++q) {
            int r = w->cf[q];
            if (w->rkey[r] >= 0) list_remove(w->rhead, w->rnext, w->rprev, r);
        }
        int *ri = f->u_row_ind;
        double *rv = f->u_row_val;
        int pb = f->u_row_beg[pr];
        int plen = f->u_row_len[pr];
        for (int k = pb; k < pb + plen; ++k) {
            int s = ri[k];
            if (w->ckey[s] >= 0) list_remove(w->chead, w->cnext, w->cprev, s);
        }
        if (w->ckey[ps] >= 0) list_remove(w->chead, w->cnext, w->cprev, ps);
        if (w->rkey[pr] >= 0) list_remove(w->rhead, w->rnext, w->rprev, pr);

        // Pivot entry out of the pivot row.
        int last = pb + plen - 1;
        ri[pv.pos] = ri[last];
        rv[pv.pos] = rv[last];
        ri[last] = -1;
        plen -= 1;
        f->u_row_len[pr] = plen;
        if (plen == 0) ri[pb - 1] = -1;

        long long gone = (long long)plen + colcount;
        w->active -= gone;
        f->factor_work += (double)gone;

        // Scatter the pivot row; U row p = pivot row / pivot.
        double inv = 1.0 / pv.value;
        for (int k = pb; k < pb + plen; ++k) {
            int s = ri[k];
            w->prow[s] = rv[k];
            rv[k] *= inv;
            w->cmark[s] = 1;
            w->dperm[k - pb] = s;
            col_remove_row(w, s, pr);
        }
        w->pivots = p + 1;
        rleft -= 1.0;

        int nrows = 0;
        status = eliminate(w, pr, ps, pv.value, plen, &nrows);

        // Relink.
        for (int t = 0; t < nrows; ++t) {
            int r = w->wlist[t];
            if (w->rkey[r] < 0)
                restore_row(w, r);
            else
                row_insert(w, r);
        }
        for (int z = 0; z < plen; ++z) {
            int s = w->dperm[z];
            w->cmark[s] = 0;
            if (w->ccount[s] == 0 && w->cbeg[s] > 0) w->cf[w->cbeg[s] - 1] = -1;
            if (w->ckey[s] < 0) {
                if (w->ccount[s] == 1) restore_col(w, s);
            } else {
                col_insert(w, s);
            }
        }
        if (status) break;
    }
    lists_restore(w);
    return status;
}
