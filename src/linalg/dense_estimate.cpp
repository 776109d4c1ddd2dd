// The histogram cost model of dense columns.
#include "linalg/dense_estimate.h"

#include <algorithm>
#include <cmath>

#include "env/memory.h"
#include "qovra.h"

namespace {

// This value and kNoCost also stay as the result of chol_dense_threshold_choose for m of 0 or 1,
// where the cap on removed columns is 0 and no length passes.
constexpr int kNoThreshold = 2100000000;
constexpr double kNoCost = 1e75;

}  // namespace

// With m = 100, 200 nonzeros and a longest column of 60, spread is 10 and 10 is returned; with a
// longest column of 6, 7 is returned and every column falls in class 0.
int chol_dense_class_start(int m, const int *hist) {
    int kmax = 0;
    long long nnz = 0;
    for (int k = 0; k <= m; ++k) {
        if (hist[k] == 0) continue;
        kmax = k;
        nnz += static_cast<long long>(k) * hist[k];
    }
    if (m <= 0) return kmax + 1;
    long long spread = 5 * nnz / m;
    return kmax + 1 < spread ? kmax + 1 : static_cast<int>(spread);
}

int chol_dense_fill_estimate(Environment *, const int *hist, double *fill, int n,
                             const int *collen, const int *colbeg, const int *colend,
                             const int *rowind, int m, const int *rowlen, const int *rowbeg,
                             const int *rowend, const int *rowcol) {
    int status = 0;
    int *own_col = nullptr, *own_row = nullptr;
    int *mark = alloc_array<int>(static_cast<size_t>(m));
    int *buffer = alloc_array<int>(static_cast<size_t>(n));
    if (!collen) {
        own_col = alloc_array<int>(static_cast<size_t>(n));
        own_row = alloc_array<int>(static_cast<size_t>(m));
    }
    if (!mark || !buffer || (!collen && (!own_col || !own_row))) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    if (!collen) {
        for (int j = 0; j < n; ++j) own_col[j] = colend[j] - colbeg[j];
        for (int i = 0; i < m; ++i)
            own_row[i] = (rowend ? rowend[i] : rowbeg[i + 1]) - rowbeg[i];
        collen = own_col;
        rowlen = own_row;
    }
    {
        // The enclosing braces end the scope of these constants before done, since C++ forbids a
        // goto past their initialisation into their scope.
        const int t0 = chol_dense_class_start(m, hist);
        const int limit = static_cast<int>(std::sqrt(100.0 * std::min(n, m))) + 100;
        std::fill_n(fill, m + 1, 0.0);
        // Row indices start at 0, so -1 matches no row; stamping with i then spares clearing mark
        // for each row.
        std::fill_n(mark, m, -1);
        for (int i = 0; i < m; ++i) {
            const int len = rowlen[i];
            if (len <= 0) continue;
            const int *cols = rowcol + rowbeg[i];
            // The sparse columns first, then the long ones by increasing length, so each pair
            // (i, r) lands in the sparsest class that makes it.
            int count = 0;
            for (int e = 0; e < len; ++e) {
                int k = collen[cols[e]];
                if (k >= 1 && k < t0) buffer[count++] = cols[e];
            }
            const int sparse = count;
            for (int e = 0; e < len; ++e)
                if (collen[cols[e]] >= t0) buffer[count++] = cols[e];
            std::sort(buffer + sparse, buffer + count,
                      [collen](int a, int b) { return collen[a] < collen[b]; });
            mark[i] = i;
            for (int c = 0; c < count; ++c) {
                const int j = buffer[c], k = collen[j];
                const int cls = k < t0 ? 0 : k;
                if (cls > limit) {
                    // Column j can meet row i in at most m - i rows from i on, so k = 5000, m =
                    // 10000, i = 9000 adds 1000. Nothing is marked, but the sort leaves only
                    // longer classes to follow, so exact counts are unaffected.
                    fill[cls] += std::min(k, m - i);
                    continue;
                }
                for (int q = colbeg[j]; q < colbeg[j] + k; ++q) {
                    int r = rowind[q];
                    // Taking only r > i counts each pair once, and the stamp credits it to the
                    // first column reaching it, which is why the buffer order matters.
                    if (r <= i || r >= m || rowlen[r] <= 0 || mark[r] == i) continue;
                    mark[r] = i;
                    fill[cls] += 1.0;
                }
            }
        }
    }
done:
    mem_free(&mark);
    mem_free(&buffer);
    mem_free(&own_col);
    mem_free(&own_row);
    return status;
}

void chol_dense_threshold_choose(int m, const int *hist, const double *fill, int *threshold,
                                 double *cost) {
    // m = 5000 gives 50, m = 12 gives 6.
    const int most = std::min(std::max(10, std::min(500, static_cast<int>(0.01 * m))),
                              static_cast<int>(0.5 * m));
    double kept_fill = 0.0;   // fill of the classes up to the length under test
    for (int k = 0; k <= m; ++k) kept_fill += fill[k];
    double best = kNoCost;
    int chosen = kNoThreshold;
    long long taken = 0;      // columns longer than the length under test
    // At each test kept_fill covers fill[0..k] and taken counts the columns longer than k, so both
    // are updated only after it.
    for (int k = m; k >= 0; --k) {
        if (hist[k] > 0) {
            const double d = static_cast<double>(taken);
            const double c = d * (d - 1.0) + 1000.0 + kept_fill + 0.025 * m * d;
            // The comparison is with the last winner: after 10000, a cost of 8500 is passed over
            // and 7900 wins.
            if (c < 0.8 * best && taken < most) {
                best = c;
                chosen = k;
            }
            taken += hist[k];
        }
        kept_fill -= fill[k];
    }
    *threshold = chosen;
    *cost = best;
}
