// Tree files: the run record's scalars and the root's per-row and per-column arrays.
#include "io/tree_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"
#include "io/tree_file.h"
#include "mip/mip_context.h"
#include "mipcuts/row_copy.h"

namespace {

// These counts size the pointer lists below and fix the stored layout. A list with fewer entries
// than its constant would still compile and leave null pointers at its end, which the copying
// loops would dereference.
constexpr int kScalarInts = 28;
constexpr int kScalarDoubles = 28;
constexpr int kMaxRowClass = 6;      // row classes run from 1 to 6
constexpr int kMaxCoverFlags = 3;    // cover flags: one bit per side of a row
constexpr int kMaxGubFlags = 15;     // GUB flags: bits of the sides above the cover bits

// The int32 scalars in file order; pointers into ctx so that writer and reader share one list.
void int_fields(MipContext *c, int32_t **f) {
    // The order is the file layout, and tre_read_run_scalars checks entries by position: 0 to 9
    // are the cut switches, 11 to 13 the node counts, 14 the numbering base, 20 the root
    // infeasibility count. Inserting or moving an entry changes both the format and what those
    // checks test.
    int32_t *list[kScalarInts] = {
        &c->covers, &c->local_covers, &c->cliques, &c->implied_bounds, &c->flow_covers,
        &c->mir_cuts, &c->gub_covers, &c->flow_paths, &c->frac_cuts, &c->disj_cuts, &c->probe,
        &c->nodes_done, &c->nodes_created, &c->nodes_left, &c->node_number_base, &c->row_limit,
        &c->cliques_generated, &c->pass_kind, &c->subresult.status, &c->subresult.method,
        &c->root_infeasibilities, &c->final_status, &c->dominated_cols, &c->implications,
        &c->rows_all_unit, &c->ext_flag, reinterpret_cast<int32_t *>(&c->heur_seed),
        &c->root_cut_rows};
    std::copy(list, list + kScalarInts, f);
}

void double_fields(MipContext *c, double **f) {
    // The last three slots stay null: positions 25 to 27 of the stored doubles carry the counters
    // from wide_fields, so loops through these pointers must stop at kScalarDoubles - 3.
    double *list[kScalarDoubles] = {
        &c->iterations, &c->root_iterations, &c->pass_done, &c->gomory_done,
        &c->gomory_seconds, &c->root_bound, &c->disjunctive_done, &c->flow_mir_done,
        &c->log_value, &c->log_value_copy, &c->root_infeasibility_sum, &c->estimate_factor,
        &c->column_estimate_factor, &c->root_objective, &c->best_bound,
        &c->estimate_reference, &c->incumbent_objective, &c->branch_work[0],
        &c->branch_work[1], &c->loop_coef, &c->int_violation, &c->impl_seconds,
        &c->root_seconds, &c->obj_range, &c->round_dive_threshold, nullptr, nullptr, nullptr};
    std::copy(list, list + kScalarDoubles, f);
}

// The three 64-bit counters travel as float64 (exact below 2^53).
void wide_fields(MipContext *c, long long **f) {
    f[0] = &c->pushed_binaries, f[1] = &c->push_iterations, f[2] = &c->disj_branch_lps;
}

bool switch_ok(int32_t v) { return v >= -1 && v <= 3; }

int write_int_array(FILE *file, const int *a, int32_t n) {
    int status = tre_write_flag(file, a != nullptr);
    if (!status && a) status = tre_write_ints(file, 1, &n);
    if (!status && a) status = tre_write_ints(file, n, a);
    return status;
}

// An int array of exactly n entries, each inside [lo, hi]; *cell replaced (freed when absent).
int read_int_array(FILE *file, int32_t n, int32_t lo, int32_t hi, int **cell) {
    int32_t flag = 0, count = 0;
    int status = tre_read_flag(file, &flag);
    // The old array goes before the flag's status is looked at, so after any failure the cell no
    // longer holds its earlier contents.
    mem_free(cell);
    if (status || !flag) return status;
    if ((status = tre_read_ints(file, 1, &count)) != 0) return status;
    if (count != n) return Err::TreIncompatible;
    // At least one entry is requested, so an array that was present but empty still gets a real
    // allocation and is flagged as present when written again.
    int *a = alloc_array<int>(static_cast<size_t>(std::max(n, 1)));
    if (!a) return QVRERR_NO_MEMORY;
    status = tre_read_ints(file, n, a);
    for (int32_t i = 0; !status && i < n; ++i)
        if (a[i] < lo || a[i] > hi) status = Err::TreIncompatible;
    if (status) mem_free(&a);
    *cell = a;
    return status;
}

}  // namespace

int tre_write_run_scalars(FILE *file, const MipContext *ctx) {
    // const is cast away only to share the pointer lists with the reader; nothing is written
    // through the pointers here.
    MipContext *c = const_cast<MipContext *>(ctx);
    int32_t *ip[kScalarInts];
    double *dp[kScalarDoubles];
    long long *wp[3];
    int_fields(c, ip);
    double_fields(c, dp);
    wide_fields(c, wp);
    int32_t ints[kScalarInts];
    double dbls[kScalarDoubles];
    for (int i = 0; i < kScalarInts; ++i) ints[i] = *ip[i];
    for (int i = 0; i < kScalarDoubles - 3; ++i) dbls[i] = *dp[i];
    for (int i = 0; i < 3; ++i) dbls[kScalarDoubles - 3 + i] = static_cast<double>(*wp[i]);
    int status = tre_write_ints(file, kScalarInts, ints);
    if (!status) status = tre_write_ints(file, kCutTypes, ctx->applied);
    if (!status) status = tre_write_ints(file, 5, ctx->heur.effort);
    if (!status) status = tre_write_ints(file, 5, ctx->heur.successes);
    if (!status) status = tre_write_doubles(file, kScalarDoubles, dbls);
    if (!status) status = tre_write_doubles(file, kCutTypes, ctx->sep_seconds);
    if (!status) status = tre_write_doubles(file, kCutTypes, ctx->root_sep_seconds);
    return status;
}

// Reads the whole record into locals, then checks it, then stores it. A short file or a rejected
// value therefore leaves ctx exactly as it was. The reads must follow the writer's order, since
// the record carries no tags to tell its parts apart.
int tre_read_run_scalars(FILE *file, MipContext *ctx) {
    int32_t ints[kScalarInts], applied[kCutTypes], effort[5], successes[5];
    double dbls[kScalarDoubles], sep[kCutTypes], root_sep[kCutTypes];
    int status = tre_read_ints(file, kScalarInts, ints);
    if (!status) status = tre_read_ints(file, kCutTypes, applied);
    if (!status) status = tre_read_ints(file, 5, effort);
    if (!status) status = tre_read_ints(file, 5, successes);
    if (!status) status = tre_read_doubles(file, kScalarDoubles, dbls);
    if (!status) status = tre_read_doubles(file, kCutTypes, sep);
    if (!status) status = tre_read_doubles(file, kCutTypes, root_sep);
    if (status) return status;
    int32_t *ip[kScalarInts];
    double *dp[kScalarDoubles];
    long long *wp[3];
    int_fields(ctx, ip);
    double_fields(ctx, dp);
    wide_fields(ctx, wp);
    // Checked before anything is stored: the cut switches, the counters the search indexes
    // by, a processed root and the bounds it compares with.
    for (int i = 0; i < 10; ++i)
        if (!switch_ok(ints[i])) return Err::TreIncompatible;
    const int32_t nodes_done = ints[11], nodes_created = ints[12], nodes_left = ints[13];
    const int32_t base = ints[14], root_infeas = ints[20];
    // Zero is accepted for all of these. Positions 15, 16 and 27 are row_limit, cliques_generated
    // and root_cut_rows.
    if (nodes_done < 0 || nodes_created < 0 || nodes_left < 0 || base < 0 || root_infeas < 0 ||
        ints[15] < 0 || ints[16] < 0 || ints[27] < 0)
        return Err::TreIncompatible;
    // Only NaN is refused, so infinite bounds pass. The loop also covers the three wide counters.
    for (int i = 0; i < kScalarDoubles; ++i)
        if (std::isnan(dbls[i])) return Err::TreIncompatible;
    for (int i = 0; i < kCutTypes; ++i)
        if (applied[i] < 0) return Err::TreIncompatible;
    for (int i = 0; i < kScalarInts; ++i) *ip[i] = ints[i];
    for (int i = 0; i < kScalarDoubles - 3; ++i) *dp[i] = dbls[i];
    for (int i = 0; i < 3; ++i) {
        // The cast is undefined for a double that long long cannot hold, so a value outside the
        // range from 0 up to 9e15 becomes 0 without an error: 12.0 gives 12, -1.0 gives 0. The
        // limit lies just below 2^53, up to which whole numbers are exact.
        const double v = dbls[kScalarDoubles - 3 + i];
        *wp[i] = v >= 0.0 && v < 9e15 ? static_cast<long long>(v) : 0;
    }
    std::copy(applied, applied + kCutTypes, ctx->applied);
    std::copy(effort, effort + 5, ctx->heur.effort);
    std::copy(successes, successes + 5, ctx->heur.successes);
    std::copy(sep, sep + kCutTypes, ctx->sep_seconds);
    std::copy(root_sep, root_sep + kCutTypes, ctx->root_sep_seconds);
    return 0;
}

// Row classes cover the problem's rows, while the cover and GUB flags follow the row copy, whose
// row count is separate. A negative count in the row copy is taken as no rows.
int tre_write_root_arrays(FILE *file, const MipContext *ctx, int32_t rows, int32_t cols) {
    const int32_t copy_rows = std::max(ctx->rowcopy.rows, 0);
    int status = write_int_array(file, ctx->row_classes, rows);
    if (!status) status = write_int_array(file, ctx->cover_rows, copy_rows);
    if (!status) status = write_int_array(file, ctx->gub_rows, copy_rows);
    if (!status) status = tre_write_flag(file, ctx->row_range != nullptr);
    if (!status && ctx->row_range) {
        status = tre_write_ints(file, 1, &ctx->row_range_count);
        if (!status) status = tre_write_doubles(file, ctx->row_range_count, ctx->row_range);
    }
    if (!status) status = write_int_array(file, ctx->ext_columns, cols);
    return status;
}

// The row copy must already be in ctx, because its row count decides which stored counts are
// accepted. Each array is replaced as it is read, so a failure part way leaves the earlier ones
// new and the later ones untouched.
int tre_read_root_arrays(FILE *file, MipContext *ctx, int32_t rows, int32_t cols) {
    const int32_t copy_rows = std::max(ctx->rowcopy.rows, 0);
    int status = read_int_array(file, rows, 1, kMaxRowClass, &ctx->row_classes);
    if (!status) status = read_int_array(file, copy_rows, 0, kMaxCoverFlags, &ctx->cover_rows);
    if (!status) status = read_int_array(file, copy_rows, 0, kMaxGubFlags, &ctx->gub_rows);
    int32_t flag = 0;
    if (!status) status = tre_read_flag(file, &flag);
    if (!status && flag) {
        int32_t n = 0;
        double *range = nullptr;
        status = tre_read_ints(file, 1, &n);
        if (!status && n != copy_rows) status = Err::TreIncompatible;
        // The ranges go into a local array first and replace ctx->row_range only when every value
        // has passed; otherwise the local array is freed.
        if (!status) status = tre_alloc_read_doubles(file, n, copy_rows, &range);
        // Written as a negation so that NaN is refused along with negative values.
        for (int32_t i = 0; !status && i < n; ++i)
            if (!(range[i] >= 0.0)) status = Err::TreIncompatible;
        if (status) {
            mem_free(&range);
        } else {
            mem_free(&ctx->row_range);
            ctx->row_range = range;
            ctx->row_range_count = n;
        }
    }
    // The limits span the whole int range, so for these marks only the count can be wrong.
    if (!status) status = read_int_array(file, cols, INT32_MIN, INT32_MAX, &ctx->ext_columns);
    return status;
}

int tre_write_column_lists(FILE *file, const MipContext *ctx) {
    const DominanceLists &dom = ctx->dominance;
    const bool present = dom.lists && dom.lengths;
    int status = tre_write_flag(file, present);
    if (status || !present) return status;
    status = tre_write_ints(file, 1, &dom.cols);
    if (!status) status = tre_write_ints(file, dom.cols, dom.lengths);
    // An empty list takes no space beyond its zero length: lengths 2, 0, 3 are followed by five
    // column indices.
    for (int j = 0; !status && j < dom.cols; ++j)
        if (dom.lengths[j] > 0) status = tre_write_ints(file, dom.lengths[j], dom.lists[j]);
    return status;
}

int tre_read_column_lists(FILE *file, MipContext *ctx, int32_t cols) {
    // The old lists go first, so after a clear flag or an error ctx is left without any.
    cut_dominance_lists_free(&ctx->dominance);
    int32_t flag = 0, n = 0;
    int status = tre_read_flag(file, &flag);
    if (status || !flag) return status;
    if ((status = tre_read_ints(file, 1, &n)) != 0) return status;
    if (n != cols) return Err::TreIncompatible;
    DominanceLists &dom = ctx->dominance;
    // Zeroed so that, after a failure part way, the slots of lists not yet read hold null pointers
    // when cut_dominance_lists_free runs.
    dom.lengths = alloc_zeroed<int>(static_cast<size_t>(std::max(n, 1)));
    dom.lists = alloc_zeroed<int *>(static_cast<size_t>(std::max(n, 1)));
    dom.cols = n;
    if (!dom.lengths || !dom.lists) status = QVRERR_NO_MEMORY;
    if (!status) status = tre_read_ints(file, n, dom.lengths);
    for (int32_t j = 0; !status && j < n; ++j) {
        // The length is checked before anything is allocated for the list. No list may be longer
        // than the column count, which bounds the memory a stored length can ask for.
        if (dom.lengths[j] < 0 || dom.lengths[j] > cols) status = Err::TreIncompatible;
        else if (dom.lengths[j] > 0)
            status = tre_alloc_read_ints(file, dom.lengths[j], cols, &dom.lists[j]);
        for (int32_t p = 0; !status && p < dom.lengths[j]; ++p)
            if (dom.lists[j][p] < 0 || dom.lists[j][p] >= cols) status = Err::TreIncompatible;
    }
    if (status) cut_dominance_lists_free(&dom);
    return status;
}
