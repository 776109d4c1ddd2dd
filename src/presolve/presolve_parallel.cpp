// Parallel lines: rows or columns that are multiples of each other over the live items of the
// other dimension. The search groups lines by live count and by a hash of their pattern, so
// that only lines over the same items are compared; a long run of equal hashes is split by a
// scale-free key of the values, and a very long one is walked as a chain instead of all pairs.
// Only lines whose count and hash another line shares take part in the grouping.
// Parallel rows are redundant, contradictory, or together an equality or a ranged row; the
// column handler lives with the duplicate-column reductions.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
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

int pre_parallel_rows_cb(Environment *env, Problem *lp, int i1, int i2) {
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
    enum { NOTHING, REMOVE1, REMOVE2, EQUALITY, CHECK, RANGED } act = NOTHING;
    if (s1 == 'E') {
        if (s2 == 'E') act = ds == 0 ? REMOVE2 : CHECK;
        else if (s2 == 'L') act = ds > 0 ? CHECK : REMOVE2;
        else act = ds < 0 ? CHECK : REMOVE2;
    } else if (s1 == 'L') {
        if (ds < 0 && s2 != 'L') act = CHECK;
        else if (s2 == 'L' && ds < 0) act = REMOVE2;
        else if (s2 == 'L' || s2 == 'E') act = REMOVE1;
        else act = ds == 0 ? EQUALITY : RANGED;   // s2 'G', d >= 0
    } else {
        if (ds > 0 && s2 != 'G') act = CHECK;
        else if (s2 == 'G' && ds > 0) act = REMOVE2;
        else if (s2 == 'G' || s2 == 'E') act = REMOVE1;
        else act = ds == 0 ? EQUALITY : RANGED;   // s2 'L', d <= 0
    }
    switch (act) {
    case NOTHING: return 0;
    case CHECK:
        if (std::fabs(d) <= p->eprhs) return 0;
        if (run_lp(env)->predisp && i1 < lp->data->rows && i2 < lp->data->rows) {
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
    case RANGED:
        // Collected only while the pair arrays exist; a full list drops further pairs.
        if (p->range_first && p->range_pairs < p->nrows) {
            p->range_first[p->range_pairs] = i1;
            p->range_second[p->range_pairs] = i2;
            p->range_ratio[p->range_pairs++] = r;
        }
        return 0;
    case EQUALITY: {
        p->row_map[i2] = -3;
        if (!p->is_mip) {
            int status = pre_push_triple(p, RK_PARALLEL_ROW, i1, s1, 0.0, s2, 0.0, i2, r);
            if (status) return status;
        }
        p->sense[i1] = 'E';
        if (p->change_mode) pre_mark_line(p, CHANGE_PASS, i1, 0);
        return pre_remove_row(env, p, p->row_beg, p->row_end, p->row_col, p->row_count,
                              p->col_count, i2, 1);
    }
    }
    return 0;
}

namespace {

// Runs of this many lines or more are refined by a value key, and walked as chains when the
// refined runs stay that long.
constexpr int kLongRun = 7;

struct ParallelSearch {
    Environment *env;
    Problem *lp;
    bool rows;
    const int *beg, *end, *ind;
    const double *val;
    const int *line_count, *item_count;
    const double *key2;
    double *hash;            // per line: pattern hash
    double *key;             // per line: refining or chain key
    int calls(int l1, int l2) const {
        return rows ? pre_parallel_rows_cb(env, lp, l1, l2)
                    : pre_parallel_columns_cb(env, lp, l1, l2);
    }
    bool live(int l) const { return line_count[l] > 0; }
    // The first live value of line l (0 when none).
    double first_value(int l) const {
        for (int q = beg[l]; q < end[l]; ++q)
            if (item_count[ind[q]] > 0) return val[q];
        return 0.0;
    }
};

// Every pair (a, b), a before b, of a short run while both are live.
int all_pairs(const ParallelSearch &s, const int *run, int n) {
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b) {
            if (!s.live(run[a]) || !s.live(run[b])) continue;
            int status = s.calls(run[a], run[b]);
            if (status) return status;
        }
    return 0;
}

// A chain: each later live line against the reference, which moves on to every line that
// survives its call; backward from the end when forward is false.
int chain(const ParallelSearch &s, const int *run, int n, bool forward) {
    int ref = -1;
    for (int t = 0; t < n; ++t) {
        const int l = run[forward ? t : n - 1 - t];
        if (!s.live(l)) continue;
        if (ref >= 0 && s.live(ref)) {
            int status = s.calls(ref, l);
            if (status) return status;
        }
        if (s.live(l)) ref = l;
    }
    return 0;
}

int long_run(const ParallelSearch &s, int *run, int n) {
    if (!s.rows) {
        // Columns in the order of their cost per unit of their first entry, both ways.
        for (int t = 0; t < n; ++t) {
            const double f = s.first_value(run[t]);
            s.key[run[t]] = f != 0.0 ? s.key2[run[t]] / f : 0.0;
        }
        std::sort(run, run + n, [&](int a, int b) {
            return s.key[a] != s.key[b] ? s.key[a] < s.key[b] : a < b;
        });
        int status = chain(s, run, n, true);
        return status ? status : chain(s, run, n, false);
    }
    return chain(s, run, n, true);
}

// A run of equal hashes with more than six lines: split by -(sum of squares)/(first value)^2,
// keys closer than 1e-10 relative counting as equal.
int refine_run(const ParallelSearch &s, int *run, int n) {
    for (int t = 0; t < n; ++t) {
        const int l = run[t];
        double sq = 0.0, f = 0.0;
        for (int q = s.beg[l]; q < s.end[l]; ++q) {
            if (s.item_count[s.ind[q]] <= 0) continue;
            if (f == 0.0) f = s.val[q];
            sq += s.val[q] * s.val[q];
        }
        s.key[l] = f != 0.0 ? -sq / (f * f) : 0.0;
    }
    std::sort(run, run + n, [&](int a, int b) {
        return s.key[a] != s.key[b] ? s.key[a] < s.key[b] : a < b;
    });
    for (int t = 1; t < n; ++t) {
        const double prev = s.key[run[t - 1]], cur = s.key[run[t]];
        if (cur != prev && std::fabs(cur - prev) < 1e-10 * std::fabs(cur)) s.key[run[t]] = prev;
    }
    for (int a = 0; a < n;) {
        int b = a + 1;
        while (b < n && s.key[run[b]] == s.key[run[a]]) ++b;
        int status = b - a >= kLongRun ? long_run(s, run + a, b - a) : all_pairs(s, run + a, b - a);
        if (status) return status;
        a = b;
    }
    return 0;
}

// A line with its hash, for sorting a bucket.
struct KeyedLine {
    double hash;
    int line;
};

}  // namespace

// Keeps in lines[0..n) only the lines whose (live count, hash) another line shares, in their
// order: a line alone with its pair can be parallel to none. One pass over an open-addressing
// table of line numbers, each slot found from the bits of the pair; the lines of a pair seen
// again are marked by a negative hash, restored before they are kept. The new count, or -1
// without memory.
static int shared_hash_lines(int *lines, int n, double *hash, const int *line_count) {
    int bits = 1;
    while ((1L << bits) < 2L * n) ++bits;
    const size_t size = size_t{1} << bits, mask = size - 1;
    int *slot = alloc_zeroed<int>(size);   // line + 1, or 0 for an empty slot
    if (!slot) return -1;
    auto first_slot = [&](int l) {
        const uint64_t key = std::bit_cast<uint64_t>(hash[l]) ^ (uint64_t(line_count[l]) << 52);
        return size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    };
    // The slots lie all over a large table: the one of a line some lines ahead is asked for
    // while this one is placed.
    constexpr int kAhead = 16;
    for (int t = 0; t < n; ++t) {
        if (t + kAhead < n) __builtin_prefetch(slot + first_slot(lines[t + kAhead]));
        const int l = lines[t];
        const double h = hash[l];
        size_t at = first_slot(l);
        for (;; at = (at + 1) & mask) {
            const int o = slot[at] - 1;
            if (o < 0) {
                slot[at] = l + 1;
                break;
            }
            const double ho = hash[o] < 0 ? -hash[o] : hash[o];
            if (ho == h && line_count[o] == line_count[l]) {
                hash[o] = -ho;
                hash[l] = -h;
                break;
            }
        }
    }
    mem_free(&slot);
    int kept = 0;
    for (int t = 0; t < n; ++t) {
        const int l = lines[t];
        if (!(hash[l] < 0)) continue;
        hash[l] = -hash[l];
        lines[kept++] = l;
    }
    return kept;
}

int pre_find_parallel(Environment *env, Problem *lp, int rows, int nitems, int nlines,
                      const int *beg, const int *end, const int *ind, const double *val,
                      int *line_count, int *item_count, const double *key, int nlisted,
                      const int *listed) {
    PresolveData *p = lp->presolve;
    // The hash and the keys of the lines in the record's work pair when it holds them,
    // which the implied-bound reductions use again.
    double *hash = nullptr, *rkey = nullptr;
    const bool shared = pre_bound_work(p, &hash, &rkey) == 0 && p->work_cap >= nlines;
    if (!shared) {
        hash = alloc_array<double>(std::max(nlines, 1));
        rkey = alloc_array<double>(std::max(nlines, 1));
    }
    int *lines = alloc_array<int>(std::max(nlines, 1));
    int *order = nullptr, *bucket = nullptr, *cursor = nullptr;
    KeyedLine *keyed = nullptr;
    int n = 0, status = 0, use_list = 0, ncand = 0, maxc = 0;
    if (!hash || !rkey || !lines) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    // With the change lists, only the lines that can be parallel to a changed line.
    if (listed && p->change_scratch) {
        status = pre_parallel_candidates(
            &use_list, &ncand, p->change_scratch, nlines, nitems, nlisted, listed, beg, end, ind,
            rows ? p->col_beg : p->row_beg, rows ? p->col_end : p->row_end,
            rows ? p->row_ind : p->row_col, line_count, item_count, 1);
        if (status) goto done;
    }
    // Without the lists the live lines fill most of the list, whose pages are backed in one
    // call rather than a fault each.
    if (!use_list) mem_prefault(lines, sizeof(int) * nlines);
    for (int t = 0; t < (use_list ? ncand : nlines); ++t) {
        const int l = use_list ? p->change_scratch[t] : t;
        if (line_count[l] < 1) continue;
        lines[n++] = l;
        maxc = std::max(maxc, line_count[l]);
    }
    if (maxc < 1 || (use_list && rows && maxc == 1)) goto done;
    // The pattern hash: the same for lines over the same live items. When it reaches most
    // lines, its pages are backed in one call rather than a fault each.
    if (!shared && 2L * n > nlines) mem_prefault(hash, sizeof(double) * nlines);
    for (int t = 0; t < n; ++t) {
        const int l = lines[t];
        double h = 0.0;
        for (int q = beg[l]; q < end[l]; ++q) {
            const int k = ind[q];
            if (item_count[k] > 0) h += (k + 1) + 1.0 / (k + 1);
        }
        hash[l] = h;
    }
    n = shared_hash_lines(lines, n, hash, line_count);
    if (n < 0) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    if (n == 0) goto done;
    // Counting sort by live count, line order kept within a count.
    order = alloc_array<int>(n);
    bucket = alloc_zeroed<int>(maxc + 2);
    cursor = alloc_array<int>(maxc + 1);
    if (!order || !bucket || !cursor) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    for (int t = 0; t < n; ++t) ++bucket[line_count[lines[t]] + 1];
    for (int c = 1; c <= maxc + 1; ++c) bucket[c] += bucket[c - 1];
    std::copy_n(bucket, maxc + 1, cursor);
    for (int t = 0; t < n; ++t) order[cursor[line_count[lines[t]]]++] = lines[t];
    {
        // Each bucket is sorted by (hash, line) as pairs side by side, which spares the sort a
        // scattered read of the hash at every comparison.
        int longest = 0;
        for (int c = 1; c <= maxc; ++c) longest = std::max(longest, bucket[c + 1] - bucket[c]);
        keyed = alloc_array<KeyedLine>(std::max(longest, 1));
        if (!keyed) {
            status = QVRERR_NO_MEMORY;
            goto done;
        }
        ParallelSearch s{env, lp, rows != 0, beg, end, ind, val, line_count, item_count,
                         key, hash, rkey};
        for (int c = 1; c <= maxc && !status; ++c) {
            int *b = order + bucket[c];
            const int len = bucket[c + 1] - bucket[c];
            for (int t = 0; t < len; ++t) keyed[t] = {hash[b[t]], b[t]};
            std::sort(keyed, keyed + len, [](const KeyedLine &x, const KeyedLine &y) {
                return x.hash != y.hash ? x.hash < y.hash : x.line < y.line;
            });
            for (int t = 0; t < len; ++t) b[t] = keyed[t].line;
            for (int a = 0; a < len && !status;) {
                int e = a + 1;
                while (e < len && hash[b[e]] == hash[b[a]]) ++e;
                const int run = e - a;
                if (run >= kLongRun)
                    status = c >= 2 ? refine_run(s, b + a, run) : long_run(s, b + a, run);
                else if (run >= 2)
                    status = all_pairs(s, b + a, run);
                a = e;
            }
        }
    }
done:
    if (!shared) {
        mem_free(&hash);
        mem_free(&rkey);
    }
    mem_free(&lines);
    mem_free(&order);
    mem_free(&bucket);
    mem_free(&cursor);
    mem_free(&keyed);
    return status;
}

// The changed lines of a dimension under the present change mode; NULL without lists.
static const int *changed_lines(const PresolveData *p, bool rows, int *count) {
    *count = 0;
    if (!p->change_mode) return nullptr;
    const bool pass = p->change_mode == CHANGE_PASS;
    if (rows) {
        *count = pass ? p->pass_row_start : p->sweep_row_start;
        return pass ? p->pass_row_list : p->sweep_row_list;
    }
    *count = pass ? p->pass_col_start : p->sweep_col_start;
    return pass ? p->pass_col_list : p->sweep_col_list;
}

int pre_parallel_rows(Environment *env, Problem *lp) {
    PresolveData *p = lp->presolve;
    const int m = p->nrows;
    int status = 0;
    p->range_pairs = 0;
    if (p->ranged_row_pairs_on) {
        p->range_first = alloc_array<int>(std::max(m, 1));
        p->range_second = alloc_array<int>(std::max(m, 1));
        p->range_ratio = alloc_array<double>(std::max(m, 1));
        if (!p->range_first || !p->range_second || !p->range_ratio) status = QVRERR_NO_MEMORY;
    }
    if (!status) {
        int nlisted = 0;
        const int *listed = changed_lines(p, true, &nlisted);
        status = pre_find_parallel(env, lp, 1, p->ncols, m, p->row_beg, p->row_end, p->row_col,
                                   p->row_val, p->row_count, p->col_count, p->rhs, nlisted,
                                   listed);
    }
    if (!status && p->range_pairs > 0) status = pre_make_ranged_rows(env, lp);
    mem_free(&p->range_first);
    mem_free(&p->range_second);
    mem_free(&p->range_ratio);
    p->range_pairs = 0;
    return status;
}

int pre_parallel_columns(Environment *env, Problem *lp) {
    PresolveData *p = lp->presolve;
    int nlisted = 0;
    const int *listed = changed_lines(p, false, &nlisted);
    return pre_find_parallel(env, lp, 0, p->nrows, p->ncols, p->col_beg, p->col_end, p->row_ind,
                             p->col_val, p->col_count, p->row_count, p->obj, nlisted, listed);
}
