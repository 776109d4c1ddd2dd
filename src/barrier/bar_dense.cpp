// Dense-column detection: the columns long enough to fill A*Theta*A' and its factor are taken
// out of the normal matrix and enter the factor as an appended block. The length threshold is
// BARCOLNZ, or the cheapest one by the histogram cost model of linalg/dense_estimate.h.
#include <algorithm>

#include "barrier/barrier.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/dense_estimate.h"
#include "qovra.h"

namespace {

int column_length(const BarrierProblem *bp, int j) { return bp->matend[j] - bp->matbeg[j]; }

// The automatic threshold T: columns of T or more nonzeros are dense; m + 1 when none can be.
int automatic_threshold(Environment *env, const BarrierProblem *bp, int *threshold) {
    const int m = bp->m, n = bp->nall;
    int status = 0;
    double *fill = nullptr;
    int *hist = alloc_zeroed<int>(static_cast<size_t>(m) + 1);
    if (!hist) return QVRERR_NO_MEMORY;
    for (int j = 0; j < n; ++j) ++hist[std::min(column_length(bp, j), m)];
    if (chol_dense_class_start(m, hist) > m) {
        *threshold = m + 1;
        goto done;
    }
    fill = alloc_array<double>(static_cast<size_t>(m) + 1);
    if (!fill) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    status = chol_dense_fill_estimate(env, hist, fill, n, nullptr, bp->matbeg, bp->matend,
                                      bp->matind, m, nullptr, bp->rowcopy.rowbeg, nullptr,
                                      bp->rowcopy.colind);
    if (status == 0) {
        int kept = 0;
        double cost = 0.0;
        chol_dense_threshold_choose(m, hist, fill, &kept, &cost);
        *threshold = kept + 1;
    }
done:
    mem_free(&hist);
    mem_free(&fill);
    return status;
}

}  // namespace

int bar_dense_detect(Environment *env, BarrierData *bd) {
    BarrierProblem *bp = bd->problem;
    const BarrierSettings *s = run_bar(env);
    const int m = bp->m, n = bp->nall;
    if (m < s->bar_dense_min_rows) return 0;
    int threshold = s->barcolnz;
    if (threshold <= 0) {
        int status = automatic_threshold(env, bp, &threshold);
        if (status) return status;
    }
    int count = 0;
    long long nnz = 0;
    for (int j = 0; j < n; ++j) {
        int len = column_length(bp, j);
        if (len < threshold) continue;
        ++count;
        nnz += len;
    }
    if (s->bardisplay > 1)
        msg_print(env->chan_results, "Looking for dense columns with more than %d nonzeros.\n",
                  threshold);
    if (count == 0) return 0;
    int status = bar_dense_create(count, m, static_cast<int>(nnz), &bd->dense);
    if (status) return status;
    if (s->bardisplay > 0)
        msg_print(env->chan_results, "\n***NOTE: Found %d dense columns.\n\n", count);
    for (int j = 0, t = 0; j < n; ++j)
        if (column_length(bp, j) >= threshold) {
            bp->dense_mark[j] = 1;
            bd->dense->cols[t++] = j;
        }
    return 0;
}
