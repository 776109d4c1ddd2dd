// Exact strengthening of rows over binary columns. Each such inequality is read as a 0-1
// knapsack sum w_k x_k <= C with positive weights (the row oriented, columns with negative
// coefficients complemented). Dynamic programming over the sums that subsets of the items can
// reach lowers the capacity to the largest reachable sum and raises each weight as far as the
// other items allow, without changing which 0-1 points satisfy the row. The sum lists are
// capped; a row whose lists overflow is left as it was.
#include <cmath>

#include "env/memory.h"
#include "presolve/presolve.h"
#include "presolve/presolve_mip.h"

namespace {

constexpr int kListCap = 10000;         // sums one list may hold
constexpr double kMergeTol = 1e-10;     // sums this close are one sum
constexpr double kLiftTol = 1e-6;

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

}  // namespace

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
    double *weight = alloc_array<double>(p->ncols > 0 ? p->ncols : 1);
    int status = 0, changed_rows = 0;
    if (!s0 || !s1 || !s2 || !t0 || !t1 || !weight) {
        status = QVRERR_NO_MEMORY;
    } else {
        const KnapsackLists lists{{s0, s1, s2}, {t0, t1}};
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
    mem_free(&weight);
    return status;
}
