// Tree files: the per-column data of a saved run: pseudo-costs with their states, the
// cutoff-fixing thresholds and sides, the global bounds.
#include "io/tree_columns.h"

#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "io/tree_file.h"
#include "mip/branching.h"
#include "mip/mip_context.h"

namespace {

// The array at *cell, made with at least cols entries when absent.
template <class T>
int ensure(T **cell, int32_t cols) {
    // An array already present is kept as it is and must have room for cols entries. The minimum
    // of one entry means that a problem with no columns still asks for a real allocation.
    if (*cell) return 0;
    *cell = alloc_array<T>(static_cast<size_t>(std::max(cols, 1)));
    return *cell ? 0 : QVRERR_NO_MEMORY;
}

}  // namespace

// Each flag is written even when its arrays are missing, because the reader takes the four items
// by position. A group counts as present only if all its arrays are, so one missing pseudo-cost
// array drops all three.
int tre_write_column_data(FILE *file, const MipContext *ctx, int32_t cols) {
    const bool pseudo = ctx->pseudo_state && ctx->down_pseudo && ctx->up_pseudo;
    int status = tre_write_flag(file, pseudo);
    if (!status && pseudo) {
        status = tre_write_ints(file, cols, ctx->pseudo_state);
        if (!status) status = tre_write_doubles(file, cols, ctx->down_pseudo);
        if (!status) status = tre_write_doubles(file, cols, ctx->up_pseudo);
    }
    const bool fixing = ctx->fix_threshold && ctx->fix_side;
    if (!status) status = tre_write_flag(file, fixing);
    if (!status && fixing) {
        status = tre_write_doubles(file, cols, ctx->fix_threshold);
        if (!status) status = tre_write_bytes(file, cols, ctx->fix_side);
    }
    // The lower bounds come first, and each side has its own flag, so either can be saved alone.
    for (const double *bound : {ctx->global_lb, ctx->global_ub}) {
        if (!status) status = tre_write_flag(file, bound != nullptr);
        if (!status && bound) status = tre_write_doubles(file, cols, bound);
    }
    return status;
}

int tre_read_column_data(FILE *file, MipContext *ctx, int32_t cols) {
    int32_t flag = 0;
    int status = tre_read_flag(file, &flag);
    if (!status && flag) {
        if (!ctx->pseudo_state || !ctx->down_pseudo || !ctx->up_pseudo)
            status = br_pseudo_create(ctx, cols);
        if (!status) status = tre_read_ints(file, cols, ctx->pseudo_state);
        if (!status) status = tre_read_doubles(file, cols, ctx->down_pseudo);
        if (!status) status = tre_read_doubles(file, cols, ctx->up_pseudo);
        // The values are checked after they have reached the context's own arrays, so an error can
        // leave ctx partly overwritten and the caller must not go on with it.
        for (int32_t j = 0; !status && j < cols; ++j)
            if (ctx->pseudo_state[j] < -1 || std::isnan(ctx->down_pseudo[j]) ||
                std::isnan(ctx->up_pseudo[j]))
                status = Err::TreIncompatible;
    }
    if (!status) status = tre_read_flag(file, &flag);
    if (!status && flag) {
        status = ensure(&ctx->fix_threshold, cols);
        if (!status) status = ensure(&ctx->fix_side, cols);
        if (!status) status = tre_read_doubles(file, cols, ctx->fix_threshold);
        if (!status) status = tre_read_bytes(file, cols, ctx->fix_side);
        for (int32_t j = 0; !status && j < cols; ++j)
            if (ctx->fix_side[j] != 0 && ctx->fix_side[j] != 'L' && ctx->fix_side[j] != 'U')
                status = Err::TreIncompatible;
    }
    for (double **bound : {&ctx->global_lb, &ctx->global_ub}) {
        if (!status) status = tre_read_flag(file, &flag);
        if (!status && flag) {
            status = ensure(bound, cols);
            if (!status) status = tre_read_doubles(file, cols, *bound);
        }
    }
    // Tests whatever bounds the context now holds, so a side just read is also compared with one
    // that was there before. The negated comparison rejects NaN as well as a lower bound of 2
    // above an upper bound of 1.
    for (int32_t j = 0; !status && ctx->global_lb && ctx->global_ub && j < cols; ++j)
        if (!(ctx->global_lb[j] <= ctx->global_ub[j])) status = Err::TreIncompatible;
    return status;
}
