// Tree files as a whole: the writer of a stopped branch-and-cut run and the reader that
// restores it into the same model, so that the MIP optimiser continues the search.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "io/tree_columns.h"
#include "io/tree_context.h"
#include "io/tree_cuts.h"
#include "io/tree_file.h"
#include "io/tree_state.h"
#include "io/tree_tables.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_propagation.h"
#include "mip/mip_qp_convexity.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_encoding.h"
#include "mip/root_data.h"
#include "mip/semicont.h"
#include "mipcuts/clique_table.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/cut_store.h"
#include "mipcuts/implication_table.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "presolve/presolve.h"
#include "presolve/presolve_mip.h"
#include "solve/problem_changes.h"

namespace {

constexpr int kStatusFailFeasNoTree = 116;
constexpr int kStatusFailInfeasNoTree = 117;
constexpr double kEpintFloor = 1e-10;   // a smaller EPINT runs, and is compared, as kEpintRun
constexpr double kEpintRun = 1e-9;
constexpr int kProbeStoredMatrix = 2;   // from this probing level the presolved matrix is stored

int sets_of(const Problem *lp) { return lp->data->sos ? lp->data->sos->count : 0; }

// Columns a cut, implication or basis of the working problem may name: its range columns
// included.
int32_t index_cols(const Problem *lp) { return std::max(lp->data->range_end, lp->data->cols); }

// ---- Presolved matrix ------------------------------------------------------------------------

// The matrix of the presolved problem, compacted: int32 Z; G' column begins, ends and counts;
// m' senses; m' right-hand sides; Z row indices; Z values.
int write_presolved_matrix(FILE *file, const Problem *work) {
    const LpData *d = work->data;
    const int32_t g = d->range_end, m = d->rows;
    int64_t total = 0;
    for (int32_t j = 0; j < g; ++j) total += d->matcnt[j];
    if (total > INT32_MAX) return Err::TreWrite;
    const int32_t z = static_cast<int32_t>(total);
    int *beg = alloc_array<int>(static_cast<size_t>(std::max(g, 1)));
    int *end = alloc_array<int>(static_cast<size_t>(std::max(g, 1)));
    if (!beg || !end) {
        mem_free(&beg), mem_free(&end);
        return QVRERR_NO_MEMORY;
    }
    for (int32_t j = 0, at = 0; j < g; ++j) {
        beg[j] = at;
        at += d->matcnt[j];
        end[j] = at;
    }
    int status = tre_write_ints(file, 1, &z);
    if (!status) status = tre_write_ints(file, g, beg);
    if (!status) status = tre_write_ints(file, g, end);
    if (!status) status = tre_write_ints(file, g, d->matcnt);
    if (!status) status = tre_write_bytes(file, m, d->sense);
    if (!status) status = tre_write_doubles(file, m, d->rhs);
    for (int32_t j = 0; !status && j < g; ++j)
        status = tre_write_ints(file, d->matcnt[j], d->matind + d->matbeg[j]);
    for (int32_t j = 0; !status && j < g; ++j)
        status = tre_write_doubles(file, d->matcnt[j], d->matval + d->matbeg[j]);
    mem_free(&beg), mem_free(&end);
    return status;
}

// Replaces the presolved problem's matrix, senses and right-hand sides by those stored, every
// entry checked against its dimensions first.
int read_presolved_matrix(FILE *file, Problem *work) {
    LpData *d = work->data;
    const int32_t g = d->range_end, m = d->rows;
    int32_t z = 0;
    int status = tre_read_ints(file, 1, &z);
    if (status) return status;
    if (z < 0) return Err::TreIncompatible;
    int32_t *beg = nullptr, *end = nullptr, *cnt = nullptr, *ind = nullptr;
    unsigned char *sense = nullptr;
    double *rhs = nullptr, *val = nullptr;
    status = tre_alloc_read_ints(file, g, g, &beg);
    if (!status) status = tre_alloc_read_ints(file, g, g, &end);
    if (!status) status = tre_alloc_read_ints(file, g, g, &cnt);
    if (!status) status = tre_alloc_read_bytes(file, m, m, &sense);
    if (!status) status = tre_alloc_read_doubles(file, m, m, &rhs);
    if (!status) status = tre_alloc_read_ints(file, z, z, &ind);
    if (!status) status = tre_alloc_read_doubles(file, z, z, &val);
    for (int32_t j = 0; !status && j < g; ++j)
        if (beg[j] < 0 || cnt[j] < 0 || end[j] < beg[j] || cnt[j] > end[j] - beg[j] ||
            end[j] > z)
            status = Err::TreIncompatible;
    for (int32_t j = 0; !status && j < g; ++j)
        for (int32_t q = beg[j]; !status && q < beg[j] + cnt[j]; ++q)
            if (ind[q] < 0 || ind[q] >= m || !std::isfinite(val[q])) status = Err::TreIncompatible;
    for (int32_t i = 0; !status && i < m; ++i)
        if ((sense[i] != 'L' && sense[i] != 'E' && sense[i] != 'G' && sense[i] != 'R') ||
            !std::isfinite(rhs[i]))
            status = Err::TreIncompatible;
    if (!status && z == 0) {
        // An empty matrix keeps the problem's arrays.
        for (int32_t j = 0; j < g; ++j) d->matcnt[j] = 0;
    } else if (!status) {
        mem_free(&d->matind), mem_free(&d->matval);
        d->matind = ind, d->matval = val, d->nz_capacity = z;
        ind = nullptr, val = nullptr;
        std::copy(beg, beg + g, d->matbeg);
        std::copy(cnt, cnt + g, d->matcnt);
        if (d->matend) std::copy(end, end + g, d->matend);
    }
    if (!status) {
        std::copy(sense, sense + m, d->sense);
        std::copy(rhs, rhs + m, d->rhs);
    }
    mem_free(&beg), mem_free(&end), mem_free(&cnt), mem_free(&ind);
    mem_free(&sense), mem_free(&rhs), mem_free(&val);
    return status;
}

// ---- Writing ---------------------------------------------------------------------------------

int write_cut_parts(FILE *file, const MipContext *ctx) {
    int status = tre_write_cut_pool(file, ctx->cut_pool);
    if (!status) status = tre_write_cut_pool(file, ctx->user_pool);
    if (!status) status = tre_write_cut_store(file, ctx->purged_cuts);
    if (!status) status = tre_write_cut_store(file, ctx->purged_pool_rows);
    return status;
}

// Everything after the presolve block: the matrix of a presolved run at probing 2 or more,
// the working problem's counts, both incumbents, the run record with its root data, pools,
// tables, lists, the root node and the tree.
int write_body(Problem *lp, Problem *work, const TrePresolveBlock &block, FILE *file) {
    MipContext *ctx = work->mip->context;
    const LpData *wd = work->data;
    int status = 0;
    if (block.presolved && block.probe >= kProbeStoredMatrix)
        status = write_presolved_matrix(file, work);
    const int32_t counts[3] = {wd->cols, wd->rows, lp_get_num_nz(work)};
    if (!status) status = tre_write_ints(file, 3, counts);
    const IncumbentRecord *user_inc = lp->mip && lp->mip->context ? lp->mip->context->incumbent
                                                                   : ctx->incumbent;
    if (!status) status = tre_write_incumbent(file, &user_inc->shared, user_inc->cols);
    if (!status) status = tre_write_run_scalars(file, ctx);
    if (!status) status = tre_write_root_arrays(file, ctx, wd->rows, wd->cols);
    if (!status) status = tre_write_incumbent(file, &ctx->incumbent->shared, ctx->incumbent->cols);
    if (!status) status = tre_write_column_data(file, ctx, wd->cols);
    if (!status) status = write_cut_parts(file, ctx);
    if (!status) status = tre_write_cliques(file, ctx->clique_table);
    if (!status) status = tre_write_implications(file, ctx->impl_table);
    if (!status) status = tre_write_column_lists(file, ctx);
    if (!status) status = tre_write_flag(file, ctx->root_node != nullptr);
    if (!status && ctx->root_node) {
        TreNodeBuffer buf{};
        status = tre_write_node(file, ctx->root_node, &buf);
        tre_node_buffer_free(&buf);
    }
    if (!status) status = tre_write_tree(file, ctx->tree);
    return status;
}

// ---- Reading ---------------------------------------------------------------------------------

// A cut pool read in place of the one the root set-up made (an absent one leaves NULL, which
// the next run's set-up makes again).
int read_pool(FILE *file, int32_t cols, int parallel, CutPool **cell) {
    CutPool *pool = nullptr;
    int status = tre_read_cut_pool(file, cols, parallel, &pool);
    if (status) return status;
    cut_pool_free(cell);
    *cell = pool;
    return 0;
}

int read_store(FILE *file, int32_t cols, CutStore **cell) {
    CutStore *store = nullptr;
    int status = tre_read_cut_store(file, cols, &store);
    if (status) return status;
    cut_store_free(cell);
    *cell = store;
    return 0;
}

// The working problem's counts against the file's; every mismatch printed, the first decides.
int check_working_counts(Environment *env, Problem *work, FILE *file, const char *filename,
                         bool check_nonzeros) {
    int32_t counts[3];
    int status = tre_read_ints(file, 3, counts);
    if (status) return status;
    const LpData *d = work->data;
    const int nz = lp_get_num_nz(work);
    int first = 0;
    if (counts[0] != d->cols) first = err_print(env, Err::TreCols, filename, counts[0], d->cols);
    if (counts[1] != d->rows) {
        const int s = err_print(env, Err::TreRows, filename, counts[1], d->rows);
        if (!first) first = s;
    }
    if (check_nonzeros && counts[2] != nz) {
        const int s = err_print(env, Err::TreNonzeros, filename, counts[2], nz);
        if (!first) first = s;
    }
    return first;
}

// The run state after the working counts: into the context of the working problem, whose
// root set-up made the arrays the file fills.
int read_run_state(Environment *env, Problem *lp, Problem *work, FILE *file) {
    MipContext *ctx = work->mip->context;
    const int32_t cols = work->data->cols, rows = work->data->rows;
    const int32_t wide = index_cols(work);
    IncumbentRecord *user_inc = lp->mip->context->incumbent;
    int status = tre_read_incumbent(file, &user_inc->shared, user_inc->cols, lp->data->rows);
    if (!status) status = mip_root_data_init(env, work, ctx);
    if (!status) status = prop_setup_tree(env, lp, work, ctx, nullptr);
    if (!status) status = tre_read_run_scalars(file, ctx);
    if (!status) status = tre_read_root_arrays(file, ctx, rows, cols);
    if (!status)
        status = tre_read_incumbent(file, &ctx->incumbent->shared, ctx->incumbent->cols, rows);
    if (!status) status = tre_read_column_data(file, ctx, cols);
    if (!status) status = read_pool(file, wide, 1, &ctx->cut_pool);
    if (!status) status = read_pool(file, wide, 0, &ctx->user_pool);
    if (!status) status = read_store(file, wide, &ctx->purged_cuts);
    if (!status) status = read_store(file, wide, &ctx->purged_pool_rows);
    if (!status) {
        clique_table_free(&ctx->clique_table);
        status = tre_read_cliques(file, cols, ctx->global_lb, ctx->global_ub, &ctx->clique_table);
    }
    if (!status) {
        impl_table_free(&ctx->impl_table);
        status = tre_read_implications(file, rows, wide, ctx->global_lb, ctx->global_ub,
                                       &ctx->impl_table);
    }
    if (!status) status = tre_read_column_lists(file, ctx, cols);
    // Nodes are checked against the layout their packed words were made under, which the
    // next run builds again from the same problem.
    if (!status) status = mip_work_create(work);
    if (!status) status = node_layout_build(env, work, work->mip->work);
    const TreNodeCheck check{wide, sets_of(work), work->mip->work, lp->data->cols};
    int32_t flag = 0;
    if (!status) status = tre_read_flag(file, &flag);
    if (!status && flag) {
        TreNodeBuffer buf{};
        status = tre_read_node(env, file, check, &buf, &ctx->root_node);
        tre_node_buffer_free(&buf);
        if (!status) status = tre_bind_node(ctx->root_node, ctx->cut_pool);
    }
    if (!status) status = tre_read_tree(env, ctx, file, check);
    mip_work_free(&work->mip->work);
    if (!status && work != lp) mip_copy_run_statistics(lp->mip->context, ctx);
    return status;
}

// Makes a fresh run record (and MIP data when missing) on p, its incumbent's tolerance the
// run's.
int fresh_context(Environment *env, Problem *p, double epint) {
    int status = p->mip ? 0 : mip_data_create(env, p);
    if (!status) status = mip_context_create(env, p);
    if (!status) p->mip->context->incumbent->epint = epint;
    return status;
}

// Restores the run after the header: the problem's derived records dropped, the
// semi-continuous reformulation applied, the presolve redone for a presolved run, the state
// read.
int restore(Environment *env, Problem *lp, FILE *file, const char *filename,
            const TrePresolveBlock &block, double epint) {
    solve_note_change_now(env, lp, ChangeCode::MipSearchRestarts);
    int status = sc_reformulate(env, lp);
    if (!status) status = fresh_context(env, lp, epint);
    if (status) return status;
    Problem *work = lp;
    if (block.presolved) {
        lp_unscale(env, lp);
        status = pre_main_loop(env, lp, block.force_reduced, mip_qp_presolve_record);
        if (status) return status;
        // The presolve that made the saved run's problem must make one again.
        if (!lp->presolve || !lp->presolve->reduced) return Err::TreIncompatible;
        work = lp->presolve->reduced;
        lp_unscale(env, work);
        if (block.probe >= kProbeStoredMatrix) status = read_presolved_matrix(file, work);
        if (!status) status = fresh_context(env, work, epint);
        if (status) return status;
    }
    status = check_working_counts(env, work, file, filename, block.probe < kProbeStoredMatrix);
    if (!status) status = read_run_state(env, lp, work, file);
    return status;
}

// The code of a failed read or write as the caller sees it: the codes whose text names the
// file printed here with it.
int settle(Environment *env, int status, const char *filename) {
    if (status == Err::TreIncompatible) return err_print(env, status, filename);
    return status;
}

}  // namespace

int tre_write_file(Environment *env, Problem *lp, const char *filename) {
    if (!lp_is_mip(lp)) return Err::NotMip;
    Problem *work = tre_working_problem(lp);
    const MipContext *ctx = work->mip ? work->mip->context : nullptr;
    if (!ctx || ctx->root_infeasibilities < 0 || lp->status == kStatusFailFeasNoTree ||
        lp->status == kStatusFailInfeasNoTree)
        return Err::NoTree;
    if (!filename || !filename[0]) return QVRERR_NO_FILENAME;
    FILE *file = fio_open_write(filename, "wb", 1);
    if (!file) return err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
    TrePresolveBlock block;
    int status = tre_write_header(env, lp, file, &block);
    // A run on the problem itself searched its reformulation: the working problem is that.
    if (!status && !block.presolved) status = sc_reformulate(env, lp);
    if (!status) status = write_body(lp, work, block, file);
    if (!block.presolved) sc_undo(env, lp);
    // A partly written file stays; a close that fails is a failed write.
    const int closed = fio_close_written(filename, &file);
    if (!status && closed) status = Err::TreWrite;
    return status;
}

int tre_read_file(Environment *env, Problem *lp, const char *filename) {
    if (!lp_is_mip(lp)) return Err::NotMip;
    if (!filename) return QVRERR_NULL_POINTER;
    const double user_epint = run_mip(env)->epint;
    const double epint = user_epint < kEpintFloor ? kEpintRun : user_epint;
    int status = 0;
    FILE *file = fio_open_read(env, filename, "rb", ".tre", 0, 1, &status);
    if (!file) return status ? status : -QVRERR_FAIL_OPEN_READ;
    TrePresolveBlock block;
    status = tre_read_header(env, lp, file, filename, epint, &block);
    if (!status) status = restore(env, lp, file, filename, block, epint);
    fio_close(filename, &file);
    if (status) {
        // Nothing half restored stays: the presolved copy goes with the problem's records.
        solve_note_change_now(env, lp, ChangeCode::MipSearchRestarts);
    }
    sc_undo(env, lp);
    return settle(env, status, filename);
}
