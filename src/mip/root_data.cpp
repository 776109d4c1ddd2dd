// Root data of a branch-and-cut run and the row classes.
#include "mip/root_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "mip/mip_context.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/row_copy.h"
#include "model/model.h"

namespace {

constexpr int kUserPoolCapacity = 5;
constexpr int kPurgedEntries = 50;
constexpr int kPurgedNonzeros = 500;

int column_arrays(Environment *env, const Problem *lp, MipContext *ctx) {
    // The four arrays stand or fall together: if one is missing all are rebuilt, and thresholds
    // recorded so far are lost.
    if (ctx->fix_threshold && ctx->fix_side && ctx->global_lb && ctx->global_ub) return 0;
    mem_free(&ctx->fix_threshold);
    mem_free(&ctx->fix_side);
    mem_free(&ctx->global_lb);
    mem_free(&ctx->global_ub);
    const LpData *d = lp->data;
    // At least one entry, so that a problem without columns does not ask for an empty block.
    const int n = std::max(d->cols, 1);
    ctx->fix_threshold = alloc_array<double>(n);
    ctx->fix_side = alloc_zeroed<char>(n);
    ctx->global_lb = alloc_array<double>(n);
    ctx->global_ub = alloc_array<double>(n);
    // Arrays already obtained stay in the context; the next call finds the set incomplete and
    // frees them.
    if (!ctx->fix_threshold || !ctx->fix_side || !ctx->global_lb || !ctx->global_ub)
        return QVRERR_NO_MEMORY;
    const double e = run_mip(env)->epint;
    const double *scale = d->col_scale && d->row_scale ? d->col_scale : nullptr;
    for (int j = 0; j < d->cols; ++j) {
        // Lower than any ordinary objective value, so the first threshold recorded for the column
        // replaces it.
        ctx->fix_threshold[j] = -1e75;
        double l = d->lb[j], u = d->ub[j];
        // Unscaling comes before rounding because a column is integral in user units only: a
        // stored lower bound of 5 with scale 2 is 2.5, which rounds up to 3.
        if (scale && l > -kInfBound) l /= scale[j];
        if (scale && u < kInfBound) u /= scale[j];
        if (d->ctype && d->ctype[j] != 'C') {
            // With EPINT 1e-5 a lower bound of 2.000001 stays 2 instead of jumping to 3. Infinite
            // bounds are not rounded.
            if (l > -kInfThreshold) l = std::ceil(l - e);
            if (u < kInfThreshold) u = std::floor(u + e);
        }
        ctx->global_lb[j] = l;
        ctx->global_ub[j] = u;
    }
    return 0;
}

}  // namespace

// Each step runs only if its result is missing and no earlier step failed, so a repeated call
// keeps finished parts. The row-wise copy comes first because the row limit and the cut pool are
// sized from its rows.
int mip_root_data_init(Environment *env, Problem *lp, MipContext *ctx) {
    RowCopy *rc = &ctx->rowcopy;
    int status = 0;
    if (!rc->beg || !rc->end || !rc->ind || !rc->val) status = cut_rowmat_build(lp, rc);
    if (!status) status = column_arrays(env, lp, ctx);
    const int rows = std::max(lp->data->rows, 1);
    if (!status && !ctx->row_marks && !(ctx->row_marks = alloc_zeroed<char>(rows)))
        status = QVRERR_NO_MEMORY;
    if (!status && !rc->slack_class && !(rc->slack_class = alloc_zeroed<char>(rows)))
        status = QVRERR_NO_MEMORY;
    if (!status && !ctx->user_pool)
        status = cut_pool_create(kUserPoolCapacity, lp->data->rows, 0, &ctx->user_pool);
    if (status) return status;
    const int copy_rows = std::max(rc->rows, 0);
    // Recomputed on each call, so a changed CUTSFACTOR takes effect: 100 rows with factor 4 give
    // 400.
    ctx->row_limit = static_cast<int>(std::floor(copy_rows * run_mip(env)->cutsfactor));
    if (!ctx->cut_pool) {
        // Room for as many cuts as the row limit leaves; the pool raises what is not positive
        // to its least capacity.
        const int capacity = ctx->row_limit > copy_rows ? copy_rows : ctx->row_limit - copy_rows;
        status = cut_pool_create(capacity, copy_rows, 1, &ctx->cut_pool);
    }
    if (!status && !ctx->purged_cuts)
        status = cut_store_create(kPurgedEntries, kPurgedNonzeros, &ctx->purged_cuts);
    if (!status && !ctx->purged_pool_rows)
        status = cut_store_create(kPurgedEntries, kPurgedNonzeros, &ctx->purged_pool_rows);
    return status;
}

int mip_row_classes(const Problem *lp, int rows, int **classes) {
    // The old classes go first, so they are lost even when the call fails.
    mem_free(classes);
    const LpData *d = lp->data;
    const int m = std::max(rows, 1);
    int *nonbinary = alloc_zeroed<int>(m);
    int *nonzero = alloc_zeroed<int>(m);
    int *plus = alloc_zeroed<int>(m);
    int *minus = alloc_zeroed<int>(m);
    int *out = alloc_array<int>(m);
    int status = 0;
    if (!nonbinary || !nonzero || !plus || !minus || !out) {
        status = QVRERR_NO_MEMORY;
        mem_free(&out);
    } else {
        const bool scaled = d->col_scale && d->row_scale;
        for (int j = 0; j < d->range_end; ++j) {
            const char type = d->ctype ? d->ctype[j] : 'C';
            for (int q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
                const int r = d->matind[q];
                // Entries of rows beyond the requested count have no counter.
                if (r >= rows) continue;
                // Counted before the size test, so even a stored zero makes the row non-binary.
                if (type != 'B') ++nonbinary[r];
                const double a = d->matval[q];
                if (type == 'C' || !(std::fabs(a) > 1e-10)) continue;
                ++nonzero[r];
                // The unit counts matter only for purely binary rows, where this test never skips
                // an entry, so they are complete whenever they are read.
                if (nonbinary[r] != 0) continue;
                // The test for +-1 needs the user's coefficient: a stored 0.25 with column and row
                // scale 2 is 1.
                const double v = scaled ? a * d->col_scale[j] * d->row_scale[r] : a;
                if (std::fabs(v - 1.0) <= 1e-10) ++plus[r];
                else if (std::fabs(v + 1.0) <= 1e-10) ++minus[r];
            }
        }
        for (int r = 0; r < rows; ++r) {
            // Rows past the problem's own have no sense to read and are classed with the
            // equations.
            const bool inequality = r < d->rows && (d->sense[r] == 'L' || d->sense[r] == 'G');
            // For x - 10y <= 0 with x continuous and y binary both counts are 1, a variable bound.
            // With x integer the nonzero count is 2 and the row is mixed. A row without entries
            // has 0 == 0 and counts as a unit row.
            if (nonbinary[r] > 0)
                out[r] = nonbinary[r] == 1 && nonzero[r] == 1 ? ROW_VARIABLE_BOUND : ROW_MIXED;
            else if (plus[r] + minus[r] == nonzero[r])
                out[r] = inequality ? ROW_BINARY_UNIT : ROW_BINARY_UNIT_EQ;
            else
                out[r] = inequality ? ROW_BINARY_KNAPSACK : ROW_BINARY_KNAPSACK_EQ;
        }
        *classes = out;
    }
    mem_free(&nonbinary);
    mem_free(&nonzero);
    mem_free(&plus);
    mem_free(&minus);
    return status;
}
