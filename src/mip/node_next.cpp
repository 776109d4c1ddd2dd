// The next node of a search thread: the choice after branching (dive into a child or the kept
// node, or backtrack to the tree), taking a node from the tree, and switching the node LP to
// the node chosen.
#include <algorithm>
#include <cmath>
#include <utility>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "model/lin_container.h"
#include "linalg/basis_status.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_encoding.h"
#include "mip/node_loop.h"
#include "mip/tree.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/sub_records.h"

namespace {

constexpr double kNoNode = 1e75;

// The processed node's child slots of set `first` (0 or 3) are first + 1 and first + 2.
void normalise(BbNode **slot) {
    for (int first : {0, 3})
        if (slot[first + 2] && !slot[first + 1]) {
            slot[first + 1] = slot[first + 2];
            slot[first + 2] = nullptr;
        }
}

// Dive permission: the search may keep diving whatever the estimates say.
bool dive_permitted(const MipContext *ctx, const MipThread *t, int nodesel, double cutoff) {
    if (!(t->bttol > 0)) return false;
    const int pops = t->pops, n = ctx->root_infeasibilities;
    if (pops < 2) return true;
    if (nodesel == NODESEL_BEST_BOUND && pops - t->last_bound_move_pop >= 20) return true;
    if (n > 0 && pops % (5 * n) == 0) return true;
    if (std::fabs(cutoff) > 1e74 && pops % 2 == 0) return true;
    return t->bttol >= 0.99 && ((pops < 100 && pops % 5 == 0) || pops % 4 == 0);
}

// 0: estimates are not compared; 1 and 2 compare them with a tolerance of different sizes.
int estimate_mode(const MipThread *t, int divetype, bool permitted) {
    if (divetype == 2) return 2;
    if (divetype == 1 || t->branch_dir != 0) return 0;
    if (t->varsel == 2) return permitted ? 2 : 0;
    return t->pops < 2 || t->pops % 10 == 0 ? 1 : 0;
}

// Encodes a node for the tree: the thread's changes since the root with its undo list, int
// item and the LP's cut rows, and own, the node's own bound changes (may be NULL).
int node_encode_for_tree(Environment *env, Problem *lp, Problem *node_lp, MipThread *t,
                         BbNode *node, const BoundChangeList *own) {
    const LpData *d = lp->data;
    return node_encode(env, node_lp, lp->mip->work, d->ctype, d->sos, d->lin, node,
                       t->node_bounds, t->undo[0], t->int_items[0], t->node_cuts, own);
}

}  // namespace

double node_dive_estimate(const MipContext *ctx, const BbNode *node) {
    if (!node) return kNoNode;
    const double o = node->objective, r = ctx->root_objective;
    const int n = node->infeas_count, roots = ctx->root_infeasibilities;
    const double d = n < roots ? (o - r) / (roots - n) : o - r;
    return o + n * (d + 1e-4 * (std::fabs(r) + 1.0));
}

void dive_ref_set(DiveReference *ref, const BbNode *node) {
    if (!node) {
        *ref = {-1, 0.0, 0.0, 0.0};
        return;
    }
    ref->infeas_count = node->infeas_count;
    ref->infeas_sum = node->infeas_sum;
    ref->bound = node->bound;
    ref->estimate = node->objective + node->estimate_increment;
}

int node_choose_next(Environment *env, MipContext *ctx, Problem *lp, Problem *node_lp,
                     MipThread *t, int children_created, int dive_request, int *local_count,
                     DiveReference *ref) {
    BbNode **slot = t->local;
    const int cur = t->local_index;
    const int ti = t->thread_index;
    int status = 0;
    // 1. A node left unbranched goes back to the tree with its LP objective as bound.
    if (slot[cur]) {
        slot[cur]->bound = t->node_objective;
        status = node_encode_for_tree(env, lp, node_lp, t, slot[cur], t->child_bounds);
        if (!status) status = tree_stash_local(ctx, ti, &slot[cur], local_count);
        if (status) return status;
    }
    // 2. The candidates.
    normalise(slot);
    BbNode *c1 = slot[1], *k = slot[3], *c4 = slot[4];
    BbNode *f = slot[cur + 1];
    // 3. The numbers of the choice.
    const BbTree *tree = ctx->tree;
    const int nodesel = tree ? tree->nodesel : t->nodesel;
    // Other search threads move the tree's bound under the lock; it is read without it.
    double b = kNoNode;
    if (tree) __atomic_load(&tree->best_bound, &b, __ATOMIC_RELAXED);
    else b = ctx->best_bound;
    const double cutoff = inc_cutoff(ctx->incumbent);
    const bool found = inc_exists(ctx->incumbent) != 0;
    const double incumbent = found ? inc_objective(ctx->incumbent) : kNoNode;
    const double gap = (found ? incumbent : cutoff) - b;
    const double threshold = b + t->bttol * gap;
    const double kk = 85.0 * t->bttol;
    const int n_root = ctx->root_infeasibilities;
    // 4, 5. Dive permission and the estimate mode.
    const bool permitted = dive_permitted(ctx, t, nodesel, cutoff);
    const int mode = estimate_mode(t, run_mip(env)->divetype, permitted);
    double tolerance = 0.0;
    auto estimate = [&](const BbNode *node) {
        if (!node) return kNoNode;
        return t->varsel == 2 ? node->objective + node->estimate_increment
                              : node_dive_estimate(ctx, node);
    };
    if (mode != 0) {
        tolerance = gap > 1e72 ? std::fabs(t->node_objective) + 1.0 : gap;
        if (n_root > 0) tolerance /= n_root;
        tolerance *= 10.0 * (mode == 1 ? 1.0 : 1e-4);
    }
    // 6. The next node x, or none to backtrack.
    BbNode *x = nullptr;
    bool by_estimate = false, by_backtrack = false;
    if (children_created && t->bttol > 0) {
        if ((dive_request || nodesel == NODESEL_DEPTH_FIRST) && f) {
            x = f;
        } else if (cur == 0 && k && mode != 0 && estimate(c1) - estimate(k) > tolerance) {
            x = k;
            by_estimate = true;
        } else if (cur == 3 && c1 && c4) {
            x = estimate(c1) < estimate(c4) ? c1 : c4;
        } else if (f) {
            const double obj = t->node_objective;
            bool keep = std::fabs(cutoff) > 1e74;
            keep = keep || (gap > 0.1 * (std::fabs(b) + 1.0) &&
                            (t->int_infeas < ref->infeas_count || t->infeas_sum < ref->infeas_sum) &&
                            obj < b + 1e-10 + 0.25 * kk * gap);
            if (!keep && ref->infeas_count >= 0) {
                const int d = std::max(ref->infeas_count - t->int_infeas, 1);
                keep = std::fabs(t->node_estimate - ref->estimate) <=
                           kk * (1.0 + std::fabs(ref->estimate)) &&
                       std::fabs(obj - ref->bound) <=
                           1e-10 * std::fabs(ref->bound) +
                               d * kk * mip_shared_get(&ctx->column_estimate_factor);
            }
            keep = keep || obj < threshold || permitted;
            if (keep) x = f;
        }
    }
    // 7. Without x: the sibling pair's other child, or the kept node when it is good enough.
    if (!x) {
        if (cur == 3 && !slot[4] && c1) {
            x = c1;
        } else if (cur == 0 && k && t->bttol > 0 &&
                   (nodesel == NODESEL_DEPTH_FIRST || permitted ||
                    k->bound < b + 0.2 * (incumbent - b) ||
                    (k->infeas_count < 4 && incumbent - b > 0.15 * (std::fabs(b) + 1.0)) ||
                    k->bound < threshold)) {
            x = k;
            by_backtrack = true;
        }
    }
    // 8. A dive is cut after ten times the columns.
    if (x && t->dive_length > 10 * lp->data->range_end) x = nullptr;
    // 9. A first child not taken is encoded for the tree.
    if (f && f != x) {
        // The child keeps its own changes; the encoder copies them from a list of the
        // thread, never onto themselves.
        const BoundChangeList *own = f->attachment ? f->attachment->bounds : nullptr;
        if (own && !t->extra_bounds[1]) t->extra_bounds[1] = node_bcl_create(&status);
        if (own && !status) status = node_bcl_copy(t->extra_bounds[1], own);
        if (!status)
            status = node_encode_for_tree(env, lp, node_lp, t, f, own ? t->extra_bounds[1] : nullptr);
        if (status) return status;
    }
    // 10. Apply.
    auto stash = [&](int s) {
        return slot[s] ? tree_stash_local(ctx, ti, &slot[s], local_count) : 0;
    };
    if (!x) {
        for (int s = 0; s < 6 && !status; ++s) status = stash(s);
        t->local_index = 0;
        t->dive_length = 0;
        return status;
    }
    if (x == c1 && !by_backtrack) {
        for (int s : {3, 4, 5})
            if (!status) status = stash(s);
        slot[0] = c1;
        slot[1] = nullptr;
        slot[3] = slot[2];
        slot[2] = nullptr;
        t->local_index = 0;
    } else if (x == c4) {
        for (int s : {0, 1, 2})
            if (!status) status = stash(s);
        slot[0] = c4;
        slot[4] = nullptr;
        slot[3] = slot[5];
        slot[5] = nullptr;
        t->local_index = 0;
    } else if (by_backtrack) {
        for (int s : {1, 2})
            if (!status) status = stash(s);
        slot[0] = k;
        slot[3] = nullptr;
        t->local_index = 0;
    } else if (by_estimate) {
        t->local_index = 3;
    }
    // 11.
    if (permitted) t->record_next_pop = 1;
    ++t->dive_length;
    return status;
}

int tree_pop_next(Environment *env, MipContext *ctx, MipThread *t, int *taken, BbNode **node) {
    *node = nullptr;
    if (t->local[t->local_index]) return 0;
    const double before = ctx->tree->best_bound;
    const int status = tree_pop(env, ctx, node);
    if (status || !*node) return status;
    ++*taken;
    ++t->pops;
    if (t->record_next_pop) {
        t->last_bound_move_pop = t->pops;
        t->record_next_pop = 0;
    } else if (std::fabs(ctx->tree->best_bound - before) > 1e-10 * (before + 1.0)) {
        t->last_bound_move_pop = t->pops;
    }
    return 0;
}

// ---- Switching the node LP -------------------------------------------------------------------

namespace {

// The global bounds of every column the thread changed, back in the LP in one change.
int restore_global_bounds(Environment *env, Problem *node_lp, MipThread *t, const double *glb,
                          const double *gub) {
    const BoundChangeList *changed = t->node_bounds;
    const int n = node_bcl_length(changed);
    if (n == 0) return 0;
    int status = 0;
    if (!t->extra_bounds[0]) t->extra_bounds[0] = node_bcl_create(&status);
    if (status) return status;
    BoundChangeList *restore = t->extra_bounds[0];
    if (restore->capacity < 2 * n && node_bcl_reserve(restore, 2 * n)) return QVRERR_NO_MEMORY;
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const int j = changed->columns[i];
        const char kind = changed->kinds[i];
        if (kind == 'L' || kind == 'B') {
            restore->columns[m] = j;
            restore->kinds[m] = 'L';
            restore->values[m++] = glb[j];
        }
        if (kind == 'U' || kind == 'B') {
            restore->columns[m] = j;
            restore->kinds[m] = 'U';
            restore->values[m++] = gub[j];
        }
    }
    restore->length = m;
    status = node_bcl_apply_to_lp(env, node_lp, restore);
    node_bcl_clear(restore);
    return status;
}

// Keeps the common prefix of the thread's cut list and the node's; the thread's other cut rows
// go in one deletion, and the rows of the kept entries follow the deletion map. *prefix gets
// the prefix length.
int drop_other_cut_rows(Environment *env, Problem *node_lp, MipThread *t, const NodeCutList *next,
                        int *prefix) {
    NodeCutList *held = t->node_cuts;
    const int n = node_cutlist_count(held), m = node_cutlist_count(next);
    int k = 0;
    while (k < n && k < m && held->entries->items[k] == next->entries->items[k]) ++k;
    *prefix = k;
    if (k == n) return 0;
    const int rows = node_lp->data->rows;
    int *map = alloc_zeroed<int>(std::max(rows, 1));
    if (!map) return QVRERR_NO_MEMORY;
    for (int i = k; i < n; ++i)
        if (held->rows[i] >= 0 && held->rows[i] < rows) map[held->rows[i]] = 1;
    int status = lp_del_set_rows(env, node_lp, map);
    if (status) {
        err_report(env, &status);
        status = -status;
    } else {
        held->entries->length = k;
        for (int i = 0; i < k; ++i) held->rows[i] = map[held->rows[i]];
    }
    mem_free(&map);
    return status;
}

// The node's cuts from position `from` on become LP rows, appended to the thread's list.
int add_node_cut_rows(Environment *env, Problem *node_lp, MipThread *t, const NodeCutList *next,
                      int from, CutPool *pool, int threads) {
    const int m = node_cutlist_count(next);
    if (from >= m) return 0;
    int status = 0;
    if (!t->node_cuts) status = node_cutlist_create(2 * m, pool, &t->node_cuts);
    if (status) return status;
    status = lp_make_current(env, node_lp);
    const int base = node_lp->data->rows;
    const int *numbers = next->entries->items + from;
    if (threads > 1) thr_lock_enter(env);
    if (!status) status = mip_add_pool_rows(env, node_lp, pool, numbers, m - from);
    if (threads > 1) thr_lock_leave(env);
    for (int i = 0; i < m - from && !status; ++i)
        status = node_cutlist_add(t->node_cuts, numbers[i], base + i);
    return status;
}

// The start of the rows the node's basis does not cover: basic, dual 0, slack at the
// right-hand side (negated for 'G' rows).
void start_new_rows(Problem *node_lp, int first) {
    StartInfo *s = node_lp->start;
    const LpData *d = node_lp->data;
    if (!s || !lp_start_has_basis(node_lp)) return;
    // A stored dual norm names its basic variable; a new row's slack is basic, so each new
    // row adds a norm (every position holds one norm, so the row capacity has room).
    const bool dual_norms = s->dnorm && s->dnorm_head && s->dnorm_count > 0;
    for (int r = std::max(first, 0); r < d->rows; ++r) {
        s->rstat[r] = BS_BASIC;
        if (s->pi) s->pi[r] = 0.0;
        if (s->slack) s->slack[r] = d->sense[r] == 'G' ? -d->rhs[r] : d->rhs[r];
        if (s->pnorm_row) s->pnorm_row[r] = 2.0;
        if (dual_norms && s->dnorm_count < d->rows) {
            s->dnorm[s->dnorm_count] = 2.0;
            s->dnorm_head[s->dnorm_count++] = -r - 1;
        }
    }
}

}  // namespace

int node_install_in_lp(Environment *env, MipContext *ctx, Problem *lp, Problem *node_lp,
                       MipThread *t,
                       const double *glb, const double *gub, int node_count,
                       double iterations, double iteration_base, BbNode *node, CutPool *pool,
                       int threads) {
    // 1. Back to the global bounds.
    int status = restore_global_bounds(env, node_lp, t, glb, gub);
    if (status) return status;
    node_clear_thread_changes(t);
    if (!node) {
        lp_note_change(env, node_lp, ChangeCode::NodeBoundsReplaced);
        return 0;
    }
    // 2. Cut rows the next node does not hold.
    NodeAttachment *att = node->attachment;
    const NodeCutList *next = att ? att->cuts : nullptr;
    int prefix = 0;
    status = drop_other_cut_rows(env, node_lp, t, next, &prefix);
    if (status) return status;
    // 3. The node's bounds and basis.
    const LpData *d = lp->data;
    const bool ext = lin_object_count(lp->data->lin) > 0;
    status = node_decode(env, node_lp, lp->mip->work, d->lin, d->ctype, glb, gub, node, 0,
                         t->node_bounds, &t->undo[0], &t->int_items[0]);
    if (status) return status;
    node_bcl_clip_to_global(t->node_bounds, glb, gub);
    status = node_bcl_apply_to_lp(env, node_lp, t->node_bounds);
    if (status) return status;
    if (ext && t->undo[0]) {
        BoundUndoList *u = t->undo[0];
        for (int i = 0; i < u->length; ++i) {
            const int j = u->columns[i];
            const char kind = u->kinds[i];
            if ((kind == 'L' || kind == 'B') && u->new_lower[i] < glb[j]) u->new_lower[i] = glb[j];
            if ((kind == 'U' || kind == 'B') && u->new_upper[i] > gub[j]) u->new_upper[i] = gub[j];
        }
    }
    // 4. The node's other cuts.
    status = add_node_cut_rows(env, node_lp, t, next, prefix, pool, threads);
    if (!status) status = lp_make_current(env, node_lp);
    if (status) return status;
    start_new_rows(node_lp, node->row_count);
    // 5. The thread's lists now describe the LP.
    if (att) {
        node_cutlist_free(&att->cuts);
        if (att->bounds) {
            std::swap(t->child_bounds, att->bounds);
            node_bcl_clear(att->bounds);
        } else {
            node_bcl_clear(t->child_bounds);
        }
    } else {
        node_bcl_clear(t->child_bounds);
    }
    // 6.
    node_lp_adjust_pricing(t->options ? t->options : ctx->search_options, t->dual_pricing,
                           node_count > 0 ? (iterations - iteration_base) / node_count : -1.0);
    return 0;
}
