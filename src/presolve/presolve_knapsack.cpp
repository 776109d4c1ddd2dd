// Exact strengthening of rows over binary columns. Each such inequality is read as a 0-1
// knapsack sum w_k x_k <= C with positive weights (the row oriented, columns with negative
// coefficients complemented). Dynamic programming over the sums that subsets of the items can
// reach lowers the capacity to the largest reachable sum and raises each weight as far as the
// other items allow, without changing which 0-1 points satisfy the row. The sum lists are
// capped; a row whose lists overflow is left as it was.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "env/memory.h"
#include "env/sort.h"
#include "presolve/presolve.h"
#include "presolve/presolve_mip.h"

namespace {

constexpr int kListCap = 10000;         // sums one list may hold
constexpr double kMergeTol = 1e-10;     // sums this close are one sum
constexpr double kLiftTol = 1e-6;
constexpr int kOverflowWords = 1 << 14;   // grid sums the overflow test may count, in words

// The merge of both forms; tags and out_tags are NULL for the untagged one.
int merge_sums(const double *list, const int *tags, int size, double *out, int *out_tags,
               int *out_size, int item, double weight, double bound, double merge_tol,
               int capacity) {
    int i = 0, k = 0, n = 0;
    // The shifted sums run from k; they stop at the first one above the bound.
    while (i < size || k < size) {
        const bool shifted_left = k < size && list[k] + weight <= bound;
        if (i >= size && !shifted_left) break;
        if (n + 1 >= capacity) return 1;   // a full list overflows
        if (shifted_left && (i >= size || list[k] + weight < list[i] - merge_tol)) {
            const double s = list[k++] + weight;
            // A shifted sum within the tolerance of the one just written is that sum.
            if (n > 0 && s - out[n - 1] <= merge_tol) continue;
            if (out_tags) out_tags[n] = item;
            out[n++] = s;
        } else {
            if (shifted_left && std::fabs(list[k] + weight - list[i]) <= merge_tol) ++k;
            if (out_tags) out_tags[n] = tags[i];
            out[n++] = list[i++];
        }
    }
    *out_size = n;
    return 0;
}

// Sums of integral weights as bits: bit s of a set is the sum s. Lifts whose capacity is an
// integer below kBitSums and whose weights are integers go by these sets; their sums are then
// exact, so the lists' merging by tolerance keeps exactly the same sums, and word shifts
// replace the merges.
constexpr int kBitSums = 10000;
constexpr int kBitWords = kBitSums / 64 + 1;

struct SumBits {
    uint64_t word[kBitWords];
    int words;   // words in use: sums 0 .. top

    void clear(int top) {
        words = top / 64 + 1;
        std::fill(word, word + words, uint64_t{0});
    }
    void set(int s) { word[s >> 6] |= uint64_t{1} << (s & 63); }
    void reset(int s) { word[s >> 6] &= ~(uint64_t{1} << (s & 63)); }
    // The largest sum at most s in the set, or -1.
    int at_most(int s) const {
        if (s < 0) return -1;
        int k = s >> 6;
        uint64_t w = word[k] & (~uint64_t{0} >> (63 - (s & 63)));
        while (!w) {
            if (--k < 0) return -1;
            w = word[k];
        }
        return 64 * k + 63 - __builtin_clzll(w);
    }
    // into gets the sums of this set raised by shift that are at most top and not in this set.
    void shifted_new(int shift, int top, SumBits *into) const {
        into->words = words;
        const int ws = shift >> 6, bs = shift & 63;
        for (int k = 0; k < words; ++k) {
            uint64_t v = 0;
            if (k - ws >= 0) {
                v = word[k - ws] << bs;
                if (bs && k - ws - 1 >= 0) v |= word[k - ws - 1] >> (64 - bs);
            }
            into->word[k] = v & ~word[k];
        }
        const int last = top & 63;
        if (last < 63) into->word[words - 1] &= ~uint64_t{0} >> (63 - last);
    }
};

// The lift of pre_knapsack_lift for an integral capacity C of at most kBitSums - 3 (so that no
// list of the other form could overflow) and integral weights, each at most C.
int lift_integral(int n, double *w, double *capacity, int *tag, int *order, int *changes) {
    SumBits f, b, fresh;
    int C = static_cast<int>(*capacity);
    int count = 0;
    // Forward: every sum the items reach, tagged with the first item that reaches it; order
    // lists the sums by increasing tag.
    f.clear(C);
    f.set(0);
    tag[0] = 0;
    int reached = 0;
    order[reached++] = 0;
    for (int k = 0; k < n; ++k) {
        f.shifted_new(static_cast<int>(w[k]), C, &fresh);
        for (int q = 0; q < fresh.words; ++q)
            for (uint64_t v = fresh.word[q]; v; v &= v - 1) {
                const int s = 64 * q + __builtin_ctzll(v);
                tag[s] = k;
                order[reached++] = s;
            }
        for (int q = 0; q < f.words; ++q) f.word[q] |= fresh.word[q];
    }
    const int reach = f.at_most(C);
    if (reach < C) {
        C = reach;
        ++count;
    }
    // Backward: b holds the sums of the items behind k at their new weights, f those of the
    // items before k. Item k may rise until, with it in, the best pair fills the capacity.
    b.clear(C);
    b.set(0);
    int end = reached;
    for (int k = n - 1; k >= 1; --k) {
        while (end > 0 && tag[order[end - 1]] >= k) f.reset(order[--end]);
        const int x = C - static_cast<int>(w[k]);
        const int top_b = b.at_most(x);
        int best = 0;
        for (int a = f.at_most(x); a >= 0 && a + top_b > best; a = f.at_most(a - 1)) {
            best = std::max(best, a + b.at_most(x - a));
            if (best == x) break;
        }
        if (best < x) {
            w[k] = C - best;
            ++count;
        }
        b.shifted_new(static_cast<int>(w[k]), C, &fresh);
        for (int q = 0; q < b.words; ++q) b.word[q] |= fresh.word[q];
    }
    if (n > 0) {
        const int x = C - static_cast<int>(w[0]);
        const int u = b.at_most(x);
        if (u < x) {
            w[0] = C - u;
            ++count;
        }
    }
    *capacity = C;
    *changes = count;
    return 0;
}

int bit_count(uint64_t v) {
    v -= (v >> 1) & 0x5555555555555555ULL;
    v = (v & 0x3333333333333333ULL) + ((v >> 2) & 0x3333333333333333ULL);
    v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    return static_cast<int>((v * 0x0101010101010101ULL) >> 56);
}

}  // namespace

bool pre_knapsack_overflow_certain(int n, const double *w, double C, int list_cap,
                                   double merge_tol, const KnapsackLists &lists) {
    // n items reach at most 2^n sums.
    if (!lists.bits || lists.bit_words < 1 || list_cap < 1 || (n < 31 && (1 << n) < list_cap))
        return false;
    const double u = std::numeric_limits<double>::epsilon();
    auto grid_weight = [u](double D, double weight) {
        const double x = D * weight, W = std::nearbyint(x);
        return W >= 1.0 && std::fabs(x - W) <= 1e-7 + 2.0 * u * x ? W : 0.0;
    };
    // The coarsest decimal grid holding the most weights.
    double D = 0.0;
    int most = 0;
    for (double grid = 1.0; grid <= 1e6; grid *= 10.0) {
        int on_grid = 0;
        for (int k = 0; k < n; ++k) on_grid += grid_weight(grid, w[k]) > 0.0;
        if (on_grid > most) {
            most = on_grid;
            D = grid;
        }
    }
    if (most < 14) return false;
    // Its distinct grid weights, smallest first: repeated weights add few new sums.
    double *W = lists.sums[0];
    int *item = lists.tags[0];
    int m = 0;
    for (int k = 0; k < n && m < list_cap; ++k) {
        const double g = grid_weight(D, w[k]);
        if (g > 0.0) {
            W[m] = g;
            item[m++] = k;
        }
    }
    sort_dbl_asc_with_int(m, W, item);
    // How far a list entry can stray from the exact sum it stands for: each merge may round
    // the addition and may keep a neighbour up to merge_tol away in its place.
    const double drift = n * (merge_tol + 4.0 * u * (std::fabs(C) + 1.0));
    // Sums of chosen items up to this limit pass every bound test of the forward merges.
    const double limit = C - 2.0 * drift;
    const long max_bit = 64L * lists.bit_words - 1;
    uint64_t *bits = lists.bits;
    bits[0] = 1;   // the empty sum
    long top = 0, count = 1;
    double total = 0.0, off_grid = 0.0;
    for (int t = 0; t < m && count < list_cap; ++t) {
        const double weight = w[item[t]];
        if ((t > 0 && W[t] == W[t - 1]) || total + weight > limit || top + W[t] > max_bit)
            continue;
        const long shift = static_cast<long>(W[t]);
        const long words = (top + shift) / 64 + 1;
        for (long q = top / 64 + 1; q < words; ++q) bits[q] = 0;
        // bits |= bits << shift, from the top word down, counting the sums that are new.
        const long ws = shift >> 6;
        const int bs = static_cast<int>(shift & 63);
        for (long q = words - 1; q >= ws; --q) {
            uint64_t v = bits[q - ws] << bs;
            if (bs && q - ws - 1 >= 0) v |= bits[q - ws - 1] >> (64 - bs);
            const uint64_t fresh = v & ~bits[q];
            count += bit_count(fresh);
            bits[q] |= fresh;
        }
        top += shift;
        total += weight;
        off_grid += (std::fabs(D * weight - W[t]) + 2.0 * u * D * weight) / D;
    }
    // Distinct grid sums differ by at least 1/D; their list entries stay apart when the
    // weights' distance from the grid and the drift cannot close that gap.
    return count >= list_cap && 1.0 / D > 4.0 * (off_grid + drift + u * (total + 1.0));
}

int pre_knapsack_merge_tagged(const double *list, const int *tags, int size, double *out,
                              int *out_tags, int *out_size, int item, double weight,
                              double bound, double merge_tol, int capacity) {
    return merge_sums(list, tags, size, out, out_tags, out_size, item, weight, bound, merge_tol,
                      capacity);
}

int pre_knapsack_merge(const double *list, int size, double *out, int *out_size, double weight,
                       double bound, double merge_tol, int capacity) {
    return merge_sums(list, nullptr, size, out, nullptr, out_size, 0, weight, bound, merge_tol,
                      capacity);
}

double pre_knapsack_best_pair_sum(int fsize, const double *f, int bsize, const double *b,
                                  double x, double tol) {
    double best = 0.0;
    int j = 0;
    for (int i = fsize - 1; i >= 0; --i) {
        if (bsize == 0 || f[i] + b[0] > x) continue;
        while (j + 1 < bsize && f[i] + b[j + 1] <= x) ++j;
        const double s = f[i] + b[j];
        if (s > best) best = s;
        if (s > x - tol) return s;
    }
    return best;
}

int pre_knapsack_lift(int n, double *w, double *capacity, const KnapsackLists &lists,
                      int list_cap, double merge_tol, double tol, int *changes) {
    double C = *capacity;
    *changes = 0;
    for (int k = 0; k < n; ++k)
        if (w[k] > C + 0.1 * tol) return 0;
    bool integral = C >= 0.0 && C == std::floor(C) && C + 3.0 <= std::min(kBitSums, list_cap) &&
                    merge_tol < 0.5 && tol < 0.5;
    for (int k = 0; k < n && integral; ++k) integral = w[k] == std::floor(w[k]) && w[k] <= C;
    if (integral) return lift_integral(n, w, capacity, lists.tags[0], lists.tags[1], changes);
    // Rows whose forward lists are sure to overflow are left at once.
    if (pre_knapsack_overflow_certain(n, w, C, list_cap, merge_tol, lists))
        return 1;
    // Forward pass: every sum the items reach within the capacity, tagged with the last item
    // added to reach it.
    double *f = lists.sums[0], *spare = lists.sums[1];
    int *ftag = lists.tags[0], *spare_tag = lists.tags[1];
    int fsize = 1;
    f[0] = 0.0;
    ftag[0] = 0;
    for (int k = 0; k < n; ++k) {
        int out = 0;
        if (pre_knapsack_merge_tagged(f, ftag, fsize, spare, spare_tag, &out, k, w[k], C + tol,
                                      merge_tol, list_cap))
            return 1;
        std::swap(f, spare);
        std::swap(ftag, spare_tag);
        fsize = out;
    }
    int count = 0;
    const double reach = f[fsize - 1];
    if (C - tol > reach) {
        C = reach;
        ++count;
    }
    // Backward pass: B holds the sums of the items behind k at their new weights; item k may
    // rise until, with it in, the best the others reach fills the capacity.
    double *b = lists.sums[2];
    int bsize = 1;
    b[0] = 0.0;
    for (int k = n - 1; k >= 1; --k) {
        int kept = 0;
        for (int t = 0; t < fsize; ++t) {
            if (ftag[t] >= k) continue;
            f[kept] = f[t];
            ftag[kept++] = ftag[t];
        }
        fsize = kept;
        const double x = C + tol - w[k];
        const double s = pre_knapsack_best_pair_sum(fsize, f, bsize, b, x, tol);
        // The tolerances cancel only up to rounding: a weight counts as changed when it rises.
        if (s < x - tol && C - s > w[k]) {
            w[k] = C - s;
            ++count;
        }
        int out = 0;
        if (pre_knapsack_merge(b, bsize, spare, &out, w[k], C + tol, merge_tol, list_cap)) return 1;
        std::swap(b, spare);
        bsize = out;
    }
    if (n > 0) {
        const double x = C + tol - w[0];
        double u = 0.0;
        for (int t = bsize - 1; t >= 0; --t) {
            if (b[t] <= x) {
                u = b[t];
                break;
            }
        }
        if (u < x - 2.0 * tol && C - u > w[0]) {
            w[0] = C - u;
            ++count;
        }
    }
    *capacity = C;
    *changes = count;
    return 0;
}

int pre_knapsack_strengthening(PresolveData *p) {
    double *s0 = alloc_array<double>(kListCap), *s1 = alloc_array<double>(kListCap);
    double *s2 = alloc_array<double>(kListCap);
    int *t0 = alloc_array<int>(kListCap), *t1 = alloc_array<int>(kListCap);
    uint64_t *bits = alloc_array<uint64_t>(kOverflowWords);
    double *weight = alloc_array<double>(p->ncols > 0 ? p->ncols : 1);
    int status = 0, changed_rows = 0;
    if (!s0 || !s1 || !s2 || !t0 || !t1 || !bits || !weight) {
        status = QVRERR_NO_MEMORY;
    } else {
        const KnapsackLists lists{{s0, s1, s2}, {t0, t1}, bits, kOverflowWords};
        for (int r = 0; r < p->nrows; ++r) {
            if (p->row_count[r] < 1) continue;
            // The live entries move to the front of the segment, which then ends behind them:
            // the row-wise copy keeps no stale entry after the gathered ones.
            const int beg = p->row_beg[r];
            int n = beg;
            bool binary = true;
            for (int q = beg; q < p->row_end[r]; ++q) {
                const int j = p->row_col[q];
                if (p->col_count[j] < 1) continue;
                p->row_col[n] = j;
                p->row_val[n++] = p->row_val[q];
                if (p->ctype[j] != 'B') binary = false;
            }
            p->row_end[r] = n;
            // An equality keeps its 0-1 points only as long as its sums stay as they are:
            // lifting a weight or lowering the capacity could admit points it excludes.
            if (!binary || p->sense[r] == 'E') continue;
            const int len = n - beg;
            const double orient = p->sense[r] == 'G' ? -1.0 : 1.0;
            double C = orient * p->rhs[r];
            for (int t = 0; t < len; ++t) {
                const double e = orient * p->row_val[beg + t];
                if (e > 0) {
                    weight[t] = e;
                } else {
                    weight[t] = -e;
                    C -= e;
                }
            }
            int changes = 0;
            if (pre_knapsack_lift(len, weight, &C, lists, kListCap, kMergeTol, kLiftTol,
                                  &changes))
                continue;
            p->coefs_changed += changes;
            if (!changes) continue;
            ++changed_rows;
            double rhs = orient * C;
            for (int t = 0; t < len; ++t) {
                const int q = beg + t;
                const bool complemented = orient * p->row_val[q] <= 0;
                const double a = complemented ? -orient * weight[t] : orient * weight[t];
                if (complemented) rhs -= orient * weight[t];
                if (a == p->row_val[q]) continue;
                p->row_val[q] = a;
                const int j = p->row_col[q];
                for (int c = p->col_beg[j]; c < p->col_end[j]; ++c) {
                    if (p->row_ind[c] != r) continue;
                    p->col_val[c] = a;
                    break;
                }
            }
            p->rhs[r] = rhs;
        }
    }
    // Changed coefficients move the activity limits the later steps read.
    if (changed_rows) pre_row_activity_bounds(p);
    mem_free(&s0);
    mem_free(&s1);
    mem_free(&s2);
    mem_free(&t0);
    mem_free(&t1);
    mem_free(&bits);
    mem_free(&weight);
    return status;
}
