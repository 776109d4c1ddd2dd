// Bound propagation in the branch-and-cut search.
#include "mip/mip_propagation.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "mip/incumbent.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_implint.h"
#include "mip/mip_scratch.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_loop.h"
#include "mip/node_lp_solve.h"
#include "model/lin_container.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_status.h"
#include "presolve/presolve.h"

namespace {

// Tightens column bounds by propagating them through the rows, at tree nodes and once at the root.
// Setup computes row and objective ranges from the global bounds, and the node routine does
// nothing until they exist. At a node, the LP's bounds are merged with those saved for its parent,
// or else with the global ones, propagated from the branching column, written back for integer
// columns and saved for the children. The two saved bound sets live in thread scratch buffers and
// are found by tag. The root routine instead propagates the global bounds in place and solves the
// node LP again if they moved.
constexpr double kInf = 1e20;
constexpr double kObjRangeCap = 1e17;
constexpr double kIntegerBoundCap = 1e17;   // integer bounds beyond it are left unrounded
constexpr double kIntRangeCap = 2.1e9;      // new integer bounds beyond it are not applied
constexpr int kThrottleCalls = 100;         // calls without change before throttling

double feastol_of(const MipContext *ctx) {
    return ctx->search_options ? ctx->search_options->lp.eprhs : 1e-6;
}

}  // namespace

// The range of a row is the largest change a single term can make to it. With coefficients 3 on a
// column in [0, 4] and 2 on one in [0, 10], the terms span 12 and 20, so the range is 20. One
// unbounded column makes the range infinite.
int prop_row_ranges(Environment *env, Problem *lp, MipContext *ctx) {
    prop_row_ranges_free(env, lp, ctx);
    const RowCopy &rc = ctx->rowcopy;
    const int rows = std::max(rc.rows, 0);
    const double *glb = ctx->global_lb, *gub = ctx->global_ub;
    // At least one element is allocated, so that a problem without rows still has a non-null
    // array; other code takes null to mean that setup has not run.
    ctx->row_range = alloc_array<double>(static_cast<size_t>(std::max(rows, 1)));
    if (!ctx->row_range) return QVRERR_NO_MEMORY;
    ctx->row_range_count = rows;
    ctx->rows_all_unit = 1;
    for (int i = 0; i < rows; ++i) {
        double range = 0.0;
        for (int q = rc.beg[i]; q < rc.end[i]; ++q) {
            const double a = rc.val[q];
            // This check comes before the skip for infinite ranges, because the flag must reflect
            // every coefficient, including those after an unbounded column.
            if (a != 1.0 && a != -1.0) ctx->rows_all_unit = 0;
            if (range >= kInf) continue;
            const int j = rc.ind[q];
            if (glb[j] <= -kInf || gub[j] >= kInf) range = kInf;
            else range = std::max(range, std::fabs(a * (gub[j] - glb[j])));
        }
        // Finite bounds can still give a huge product, such as 1e5 * 1e18 = 1e23, which is cut to
        // the 1e20 that stands for infinity.
        ctx->row_range[i] = std::min(range, kInf);
    }
    double obj = 0.0;
    for (int q = 0; q < rc.obj_count && obj < kInf; ++q) {
        const int j = rc.obj_ind[q];
        if (glb[j] <= -kInf || gub[j] >= kInf) obj = kInf;
        else obj = std::max(obj, std::fabs(rc.obj_val[q] * (gub[j] - glb[j])));
    }
    // An objective range above 1e17 counts as infinite: 2e17 becomes 1e20, while 5e16 is kept.
    ctx->obj_range = obj > kObjRangeCap ? kInf : obj;
    return 0;
}

void prop_row_ranges_free(Environment *, Problem *, MipContext *ctx) {
    mem_free(&ctx->row_range);
    ctx->row_range_count = 0;
}

// A tag of -1 marks a saved slot as empty. The slot's buffers stay with the thread and are filled
// again by the next save. With the last change at -1, throttling can first skip call 101, since
// call 100 is a multiple of 100.
void prop_thread_reset(Environment *, Problem *, MipContext *, MipThread *t) {
    t->prop_tag[0] = t->prop_tag[1] = -1;
    t->prop_last_change = -1;
    t->prop_calls = 0;
}

// Implied integer detection runs only for a presolved problem, and the ranges are computed only if
// it succeeds. A null thread skips just the reset.
int prop_setup_tree(Environment *env, Problem *user, Problem *lp, MipContext *ctx,
                    MipThread *t) {
    int status = 0;
    if (user && user != lp && user->presolve) status = implint_detect(env, user, lp, ctx);
    if (!status) status = prop_row_ranges(env, lp, ctx);
    if (!status && t) prop_thread_reset(env, lp, ctx, t);
    return status;
}

// Only pointers are stored, so the problem, the context arrays and lb and ub must outlive pd.
// Propagation tightens lb and ub in place, which is why a node passes scratch copies and the root
// passes the global arrays.
void prop_fill_data(const Problem *lp, const MipContext *ctx, double feastol, double *lb,
                    double *ub, PropData *pd) {
    const LpData *d = lp->data;
    const RowCopy &rc = ctx->rowcopy;
    pd->rows = rc.rows;
    pd->cols = d->cols;
    pd->col_beg = d->matbeg;
    pd->col_cnt = d->matcnt;
    pd->col_ind = d->matind;
    pd->col_val = d->matval;
    pd->row_beg = rc.beg;
    pd->row_end = rc.end;
    pd->row_ind = rc.ind;
    pd->row_val = rc.val;
    pd->sense = d->sense;
    pd->rhs = d->rhs;
    pd->ctype = d->ctype;
    pd->lb = lb;
    pd->ub = ub;
    pd->row_range = ctx->row_range;
    pd->obj_count = rc.obj_count;
    pd->obj_ind = rc.obj_ind;
    pd->obj_val = rc.obj_val;
    pd->obj_constant = rc.obj_constant;
    pd->obj_range = ctx->obj_range;
    // Without an incumbent the cutoff is 1e75, so the objective cannot exclude anything in
    // practice.
    pd->cutoff = ctx->incumbent ? inc_cutoff(ctx->incumbent) : 1e75;
    pd->feastol = feastol;
}

// Fills lb and ub for columns begin to end inclusive. Both arrays are indexed by column number,
// not from begin, and either may be null.
int prop_get_node_bounds(Environment *env, MipContext *ctx, Problem *node_lp, MipThread *t,
                         const char *ctype, int tag, double *lb, double *ub, int begin,
                         int end, int *used_saved) {
    int status = 0;
    if (lb && (status = lp_get_lb(env, node_lp, lb + begin, begin, end)) != 0) return status;
    if (ub && (status = lp_get_ub(env, node_lp, ub + begin, begin, end)) != 0) return status;
    const double epint = t->epint;
    const double *base_lb = ctx->global_lb, *base_ub = ctx->global_ub;
    *used_saved = 0;
    // Looks for bounds saved under the given tag. Tags below 0 are refused, since -1 would match
    // an empty slot.
    for (int s = 0; s < 2; ++s)
        if (t->prop_tag[s] == tag && tag >= 0 && t->scratch_buf[2 * s] &&
            t->scratch_buf[2 * s + 1]) {
            base_lb = t->scratch_buf[2 * s];
            base_ub = t->scratch_buf[2 * s + 1];
            *used_saved = 1;
            break;
        }
    for (int j = begin; j <= end; ++j) {
        const bool integer = ctype && ctype[j] != 'C';
        if (lb) {
            // The tolerance keeps noise from moving a bound by a whole unit: with epint 1e-5, a
            // lower bound of 2.000001 becomes 2, while 2.3 becomes 3.
            if (integer && lb[j] > -kIntegerBoundCap) lb[j] = std::ceil(lb[j] - epint);
            lb[j] = std::max(lb[j], base_lb[j]);
        }
        if (ub) {
            if (integer && ub[j] < kIntegerBoundCap) ub[j] = std::floor(ub[j] + epint);
            ub[j] = std::min(ub[j], base_ub[j]);
        }
    }
    return 0;
}

// An empty slot is used first. With both filled, from_tree decides whether the parent's slot is
// overwritten or kept: with tags 7 and 9 and parent 9, a nonzero from_tree overwrites slot 1, and
// zero overwrites slot 0 so that the bounds of 9 remain. If neither tag matches, slot 0 is used.
void prop_save_node_bounds(Environment *, Problem *node_lp, MipThread *t, int parent,
                           int from_tree, const double *lb, const double *ub) {
    int slot = 0;
    if (t->prop_tag[0] == -1) slot = 0;
    else if (t->prop_tag[1] == -1) slot = 1;
    else if (parent == t->prop_tag[0]) slot = from_tree ? 0 : 1;
    else if (parent == t->prop_tag[1]) slot = from_tree ? 1 : 0;
    // These are references, so buffers fetched below are stored in the thread itself.
    double *&slb = t->scratch_buf[2 * slot];
    double *&sub = t->scratch_buf[2 * slot + 1];
    if (!slb || !sub) {
        const unsigned bytes = t->scratch ? t->scratch->class_bytes[0] : 0;
        if (!slb && bytes) slb = static_cast<double *>(mip_scratch_get(t, 0, bytes));
        if (!sub && bytes) sub = static_cast<double *>(mip_scratch_get(t, 0, bytes));
        // A slot needs both buffers. If one is missing, the other is given back and the tag
        // cleared, so that no lookup matches this slot. Saving is optional, hence no error is
        // returned.
        if (!slb || !sub) {
            for (double **p : {&slb, &sub}) {
                void *v = *p;
                if (v) mip_scratch_put(t, &v, 0, bytes);
                *p = static_cast<double *>(v);
            }
            t->prop_tag[slot] = -1;
            return;
        }
    }
    // The tag is the current node count; a child finds these bounds when its parent number equals
    // it.
    t->prop_tag[slot] = t->nodes_done;
    const int n = node_lp->data->cols;
    std::copy(lb, lb + n, slb);
    std::copy(ub, ub + n, sub);
}

// Propagates on scratch copies, so an infeasible node leaves through give_back with its LP bounds
// untouched and nothing saved. Infeasibility is reported through *infeasible, with status 0.
int prop_node(Environment *env, MipContext *ctx, Problem *lp, Problem *node_lp, BbNode *node,
              MipThread *t, int from_tree, int *changes, int *infeasible) {
    *changes = 0;
    *infeasible = 0;
    const ScratchPool *pool = t->scratch;
    if (!pool) return QVRERR_NO_MEMORY;
    const unsigned ibytes = pool->class_bytes[1], dbytes = pool->class_bytes[0];
    void *lflags = mip_scratch_get(t, 1, ibytes);
    void *uflags = mip_scratch_get(t, 1, ibytes);
    void *lbv = mip_scratch_get(t, 0, dbytes);
    void *ubv = mip_scratch_get(t, 0, dbytes);
    int status = 0;
    if (!lflags || !uflags || !lbv || !ubv) {
        status = QVRERR_NO_MEMORY;
        goto give_back;
    }
    t->prop_calls++;
    {
        // This block closes before give_back because C++ does not let a goto jump past the
        // initialisation of locals that are still in scope at the label.
        const LpData *d = lp->data;
        // Lower-case branch types are turned into upper case: 'l' (108) becomes 'L' (76).
        const char letter = static_cast<char>(
            node->branch_type >= 'a' && node->branch_type <= 'z' ? node->branch_type - 32
                                                                 : node->branch_type);
        const int column = node->branch_column;
        if (ctx->rowcopy.rows < 0 || !ctx->row_range || ctx->rows_all_unit == 1 ||
            column < 0 || column >= d->cols || letter == 'N')
            goto give_back;
        const MipSettings *ms = run_mip(env);
        // Unless preslvnd is 1, more than 100 calls without a change reduce the work to every
        // hundredth call. After a change at call 40, call 140 still runs, 141 to 199 are skipped
        // and 200 runs. Skipped calls count too, as the counter was raised above.
        if (ms->preslvnd != 1 && t->prop_calls > t->prop_last_change + kThrottleCalls &&
            t->prop_calls % kThrottleCalls != 0)
            goto give_back;
        double *lb = static_cast<double *>(lbv), *ub = static_cast<double *>(ubv);
        int *lf = static_cast<int *>(lflags), *uf = static_cast<int *>(uflags);
        const int n = d->cols;
        int used_saved = 0;
        status = prop_get_node_bounds(env, ctx, node_lp, t, d->ctype, node->parent_number, lb,
                                      ub, 0, n - 1, &used_saved);
        if (status) goto give_back;
        PropData pd;
        prop_fill_data(lp, ctx, feastol_of(ctx), lb, ub, &pd);
        double work = 0.0, count = 0.0;
        // The flag is 0 when the parent's propagated bounds were the starting point and 1 when
        // only the global ones were, as in the root call.
        if (prop_rows_until_quiet(&pd, used_saved ? 0 : 1, &column, &letter, 1, lf, uf,
                                  t->prop_queue_items, t->prop_queue_flags, &work, &count,
                                  nullptr)) {
            *infeasible = 1;
            goto give_back;
        }
        const int has_ext = lin_object_count(d->lin) > 0;
        for (int j = 0; j < n && !status; ++j) {
            // Tightened bounds of continuous columns are not written to the node LP, but they are
            // part of the arrays saved below for the children.
            if (!d->ctype || d->ctype[j] == 'C') continue;
            // A bound beyond the int range is not applied rather than truncated.
            if (lf[j] && std::fabs(lb[j]) <= kIntRangeCap) {
                const double v = std::trunc(lb[j]);
                double now = 0.0;
                status = lp_get_lb(env, node_lp, &now, j, j);
                // Only a real improvement over the LP's present bound is applied: with epint 1e-5,
                // a present 2 and a new 3 pass, while 3 and 3 do not.
                if (!status && now + t->epint < v) {
                    // The change is recorded before the LP is touched, so a failed record leaves
                    // the LP bound as it was. It is counted only when both steps succeed.
                    status = node_record_bound_change(t, node_lp, has_ext, j, 'L', v, d->ctype[j]);
                    if (!status) status = mip_lp_set_lb(env, node_lp, j, v);
                    if (!status) ++*changes;
                }
            }
            if (!status && uf[j] && std::fabs(ub[j]) <= kIntRangeCap) {
                const double v = std::trunc(ub[j]);
                double now = 0.0;
                status = lp_get_ub(env, node_lp, &now, j, j);
                if (!status && now - t->epint > v) {
                    status = node_record_bound_change(t, node_lp, has_ext, j, 'U', v, d->ctype[j]);
                    if (!status) status = mip_lp_set_ub(env, node_lp, j, v);
                    if (!status) ++*changes;
                }
            }
        }
        if (status) goto give_back;
        if (*changes > 0) t->prop_last_change = t->prop_calls;
        // Saved even when no bound changed, so that the children can start from this node's
        // bounds.
        prop_save_node_bounds(env, node_lp, t, node->parent_number, from_tree, lb, ub);
    }
give_back:
    mip_scratch_put(t, &lflags, 1, ibytes);
    mip_scratch_put(t, &uflags, 1, ibytes);
    mip_scratch_put(t, &lbv, 0, dbytes);
    mip_scratch_put(t, &ubv, 0, dbytes);
    return status;
}

// Infeasibility is not returned as an error: the root node is freed, nodes_left becomes 0 and the
// result is still 0, so callers must look at the context.
int mip_root_bound_strengthen(Environment *env, Problem *lp, MipContext *ctx) {
    MipData *mip = lp->mip;
    MipThread *t = mip->thread;
    const LpData *d = lp->data;
    double *glb = ctx->global_lb, *gub = ctx->global_ub;
    if (!t || !glb || !gub || ctx->rowcopy.rows < 0 || !ctx->row_range) return 0;
    const BoundChangeList *bl = t->node_bounds;
    // Bound changes pending on the thread become global, keeping the tighter value. Kind 'B' acts
    // on both sides: a value of 4 on [0, 10] gives [4, 4].
    for (int k = 0; bl && k < bl->length; ++k) {
        const int j = bl->columns[k];
        const char kind = bl->kinds[k];
        const double v = bl->values[k];
        if (j < 0 || j >= d->cols) continue;
        if (kind == 'L' || kind == 'B') glb[j] = std::max(glb[j], v);
        if (kind == 'U' || kind == 'B') gub[j] = std::min(gub[j], v);
    }
    // The list may be cleared only now that its changes are merged into the global bounds.
    node_clear_thread_changes(t);
    double *lb0 = alloc_array<double>(static_cast<size_t>(std::max(d->cols, 1)));
    double *ub0 = alloc_array<double>(static_cast<size_t>(std::max(d->cols, 1)));
    if (!lb0 || !ub0) {
        mem_free(&lb0), mem_free(&ub0);
        return QVRERR_NO_MEMORY;
    }
    // The copies are taken after the merge, so moved reports only what propagation and rounding
    // changed.
    std::copy(glb, glb + d->cols, lb0);
    std::copy(gub, gub + d->cols, ub0);
    PropData pd;
    prop_fill_data(lp, ctx, feastol_of(ctx), glb, gub, &pd);
    double work = 0.0, count = 0.0;
    const int infeasible = prop_rows_until_quiet(&pd, 1, nullptr, nullptr, 0, nullptr, nullptr,
                                                 t->prop_queue_items, t->prop_queue_flags,
                                                 &work, &count, nullptr);
    // Integer bounds found by the rows are rounded inward where the rounding is exact.
    bool moved = false;
    for (int j = 0; j < d->cols; ++j) {
        if (d->ctype && d->ctype[j] != 'C') {
            if (glb[j] > -kIntegerBoundCap) glb[j] = std::ceil(glb[j] - t->epint);
            if (gub[j] < kIntegerBoundCap) gub[j] = std::floor(gub[j] + t->epint);
        }
        // Crossed bounds collapse onto the lower one, so the node LP is not given an upper bound
        // below its lower bound.
        if (gub[j] < glb[j]) gub[j] = glb[j];
        if (glb[j] != lb0[j] || gub[j] != ub0[j]) moved = true;
    }
    mem_free(&lb0), mem_free(&ub0);
    Problem *node_lp = lp->node;
    if (!node_lp) return 0;
    mip_lp_set_bounds(env, node_lp, glb, gub);
    if (infeasible) {
        node_free(env, &ctx->root_node);
        ctx->nodes_left = 0;
        return 0;
    }
    // Without a moved bound the present LP solution is kept and no new solve is spent.
    if (!moved || !ctx->root_node) return 0;
    SubproblemResult sub{0, -1};
    double iterations = 0.0;
    const int status = mip_solve_node_lp(env, ctx, node_lp, mip, d->ctype, t->start_time,
                                         t->time_limit, 0, t->subalg, &sub, &iterations,
                                         &t->node_objective, t->x);
    ctx->iterations += iterations;
    if (status) return status;
    const int lpstat = lp_get_stat(node_lp);
    if (lpstat == SOLSTAT_OPTIMAL || lpstat == SOLSTAT_OPTIMAL_INFEAS) {
        BbNode *root = ctx->root_node;
        // The bound may only rise: with a root bound of 12.0 and a new objective of 11.8, it stays
        // 12.0.
        root->bound = root->objective = std::max(root->bound, t->node_objective);
        ctx->best_bound = std::max(ctx->best_bound, root->bound);
    } else if (lp_stat_infeasible(node_lp)) {
        // An LP found infeasible under the tighter bounds ends the search the same way as
        // infeasible propagation. Other LP statuses leave the root and its bound unchanged.
        node_free(env, &ctx->root_node);
        ctx->nodes_left = 0;
    }
    return 0;
}
