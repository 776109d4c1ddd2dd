// The hooks through which the extension constraints of a problem take part in the search, and
// the node services their types reach through the callback information.
#include "mip/lin_hooks.h"

#include <algorithm>
#include <cmath>

#include "env/callback_info.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/lin_types.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "mip/mip_context.h"
#include "mip/mip_propagation.h"
#include "mip/mip_scratch.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_lists.h"
#include "mip/node_loop.h"
#include "mip/node_lp_bounds.h"
#include "mip/node_lp_solve.h"
#include "mipcuts/cut_pool.h"
#include "model/lin_container.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/problem.h"
#include "simplex/adv_pivot.h"

namespace {

// Runs the optional functions in each object's type record at fixed points of the search:
// candidate checks, cuts, global bounds, propagation and branching. An object is looked up with
// type_of, and a type without a given function is skipped. Functions hand results back through the
// CallbackInfo, whose bound list and branch proposals lin_cbinfo_init sets up and lin_cbinfo_free
// releases around a call, or through a BoundChangeList that the caller applies afterwards. State
// kept between calls lives in MipThread and in the objects' entry arrays. The lower half is the
// set of services that types call back into, gathered in one table.
constexpr double kNoScore = 1e20;          // score of an object that proposes nothing
constexpr double kBranchValueFloor = 1e-10;
constexpr double kFirstEvaluation = 0.01;  // value of an entry before it is evaluated

// The type record of an object; NULL for an index outside the table or an empty slot.
const LinTypeRecord *type_of(const Environment *env, const LinObject *o) {
    if (!env->lin_types || o->type < 0 || o->type >= env->lin_type_count) return nullptr;
    return env->lin_types[o->type];
}

// The objects of a list, walked by their nodes: the container is shared between the search
// threads, so its lists' cursors are never moved here.
template <class F> int each_item(const LinList &list, const F &f) {
    // The next pointer is read after f returns, so f must not free the node it was called for. A
    // nonzero return ends the walk and becomes the result; callers that only want to skip an
    // object return 0.
    for (const LinListNode *n = list.sentinel.next; n; n = n->next) {
        const int status = f(static_cast<LinObject *>(n->item));
        if (status) return status;
    }
    return 0;
}

// f for the object, then for each of its direct children; the first failure stops it.
template <class F> int with_children(LinObject *o, const F &f) {
    // Goes one level down and no further: grandchildren are not visited, unlike in
    // lin_evaluate_object, which recurses.
    const int status = f(o);
    return status ? status : each_item(o->children, f);
}

MipThread *thread_of(const CallbackInfo *info) {
    return info->mip ? info->mip->thread : nullptr;
}

// Takes the proposals a branch_score call left in info.
struct Proposals {
    // The struct has no destructor and copies as a plain pointer, so after an assignment such as
    // best = mine exactly one of the two may be released. Callers release the old best before
    // overwriting it.
    BranchRecord *records = nullptr;
    int allocated = 0;
    int used = 0;
    double score = kNoScore;
    double second = 0.0;
    int children = 0;
    void take(CallbackInfo *info) {
        records = info->lin_proposals;
        allocated = info->lin_proposals_allocated;
        used = info->lin_proposals_used;
        // Clearing info makes this the sole owner: the later lin_cbinfo_free finds nothing to
        // free, and the next branch_score call starts with an empty proposal list.
        info->lin_proposals = nullptr;
        info->lin_proposals_allocated = info->lin_proposals_used = 0;
    }
    void release() {
        br_array_free(&records, allocated);
        allocated = used = 0;
    }
    // Smaller score first, then the larger second value, then more children.
    bool beats(double s, double sec, int ch) const {
        // Ties are decided by exact equality. Against a best of (-3, 0.5, 2), a proposal (-4, 0,
        // 2) wins on score, (-3, 0.7, 2) on the second value and (-3, 0.5, 3) on children; an
        // identical triple loses, so the earlier proposal stays.
        return s < score || (s == score && sec > second) ||
               (s == score && sec == second && ch > children);
    }
};

}  // namespace

// ---- Callback information ----------------------------------------------------------------

int lin_cbinfo_init(CallbackInfo *info, int kind) {
    // The pointers are overwritten without being freed, so a second init needs an lin_cbinfo_free
    // in between, or the first call's lists leak.
    info->lin_bounds = nullptr;
    info->lin_proposals = nullptr;
    info->lin_proposals_allocated = 0;
    info->lin_proposals_used = 0;
    // Only kinds 1 and 3 get a bound list. The cut and branching code here passes 0 and -1, so
    // lin_bounds stays null during those calls.
    if (kind != 1 && kind != 3) return 0;
    int status = 0;
    info->lin_bounds = node_bcl_create(&status);
    return status;
}

void lin_cbinfo_free(CallbackInfo *info) {
    node_bcl_free(&info->lin_bounds);
    // The array is freed with its allocated count, so the count may be zeroed only afterwards.
    br_array_free(&info->lin_proposals, info->lin_proposals_allocated);
    info->lin_proposals_allocated = 0;
    info->lin_proposals_used = 0;
}

// ---- Candidate check ---------------------------------------------------------------------

int lin_check_infeasible(Environment *env, Problem *lp, const LinContainer *container,
                         const double *x, double tol, int *count, double *sum) {
    *count = 0;
    *sum = 0.0;
    if (!container) return 0;
    // A top-level object adds at most 1 to count, however many violations it or its children
    // report. The report with the largest count supplies the value, and equal counts take the
    // larger value. If the object gives (1, 0.5) and its children (2, 0.1) and (2, 0.3), count
    // grows by 1 and sum by 0.3.
    for (const LinListNode *n = container->objects.sentinel.next; n; n = n->next) {
        LinObject *o = static_cast<LinObject *>(n->item);
        int c = 0;
        double v = 0.0;
        const LinTypeRecord *rec = type_of(env, o);
        if (rec && rec->check_infeasible) c = rec->check_infeasible(lp, o, x, tol, &v);
        each_item(o->children, [&](LinObject *child) {
            const LinTypeRecord *r = type_of(env, child);
            if (!r || !r->check_infeasible) return 0;
            double cv = 0.0;
            const int cc = r->check_infeasible(lp, child, x, tol, &cv);
            if (cc > c) {
                c = cc;
                v = cv;
            } else if (cc == c && cv > v) {
                v = cv;
            }
            return 0;
        });
        // A value that came with a zero count is dropped here, so sum holds violations of counted
        // objects alone.
        if (c > 0) {
            ++*count;
            *sum += v;
        }
    }
    return 0;
}

// ---- Cuts ------------------------------------------------------------------------------------

int lin_cuts_all(Environment *env, CallbackInfo *info, void *, int *added, int *local,
                 int limit, int skip) {
    *added = 0;
    *local = 0;
    const LinContainer *c = info->lin;
    MipThread *t = thread_of(info);
    if (!c || !t || !info->context || !info->context->cut_pool) return 0;
    // The changed setting lives in a local copy handed to scope by address. Because options is
    // declared first, it is destroyed after scope.
    RunOptions options = run_options_current(env);
    options.mip.mipcbredlp = 1;
    const RunScope scope(env, &options);
    // Cuts are counted in the calling thread's own store. Setting added to minus the count at the
    // start and adding the count at the end gives the difference: 3 cuts before and 8 after make
    // 5. This also holds when a separator fails midway, so the cuts already stored are still
    // reported.
    const CutStore *store = info->context->cut_pool->new_cuts[t->thread_index];
    *added = -store->count;
    int status = each_item(c->objects, [&](LinObject *top) {
        // The limit is compared with everything in the store, including cuts present on entry. It
        // is tested before each top-level object and not between its children, so within one
        // object the separators must keep to the limit they are passed.
        if (store->count >= limit) return 0;
        return with_children(top, [&](LinObject *o) {
            const LinTypeRecord *rec = type_of(env, o);
            if (!rec || !rec->separate_cuts) return 0;
            int st = lin_cbinfo_init(info, 0);
            if (!st) st = rec->separate_cuts(env, o, 0, info, limit, skip);
            lin_cbinfo_free(info);
            return st;
        });
    });
    *added += store->count;
    return status;
}

// ---- Global bounds and fixings -------------------------------------------------------------

int lin_global_bounds_all(Environment *env, Problem *lp, MipContext *ctx) {
    const LinContainer *c = lp->data->lin;
    if (!c) return 0;
    int status = 0;
    BoundChangeList *list = node_bcl_create(&status);
    if (status) return status;
    // All types first collect into one list, and the bounds are applied after the walk. If one
    // type fails, the list is dropped and neither the context nor the node problem changes.
    status = each_item(c->objects, [&](LinObject *top) {
        return with_children(top, [&](LinObject *o) {
            const LinTypeRecord *rec = type_of(env, o);
            return rec && rec->global_bounds ? rec->global_bounds(env, lp, ctx, o, list) : 0;
        });
    });
    const int n = node_bcl_length(list);
    if (!status && n > 0) {
        for (int k = 0; k < n; ++k) {
            const int j = list->columns[k];
            const char kind = list->kinds[k];
            // Kind 'B' sets both bounds to the value, which fixes the column. Values are stored as
            // they come, without comparison with the bound held, so for a column listed twice the
            // last entry counts.
            if (kind == 'L' || kind == 'B') ctx->global_lb[j] = list->values[k];
            if (kind == 'U' || kind == 'B') ctx->global_ub[j] = list->values[k];
        }
        // The search's LPs take the bounds from the node problem (made from the global bounds
        // when it does not exist yet); the problem itself, the caller's model when nothing was
        // presolved, keeps its own.
        if (lp->node)
            status = mip_lp_chgbds(env, lp->node, n, list->columns, list->kinds, list->values);
    }
    node_bcl_free(&list);
    // Cleared on failure of a type as well, but not on the early returns above for a missing
    // container or list.
    ctx->ext_flag = 0;
    return status;
}

// Works in rounds. Changes new since the last call go to the objects watching their columns, and
// the bounds these deduce are recorded, applied to the node LP and used as the input of the next
// round. It ends when a round deduces nothing, when a type sets stop, or on an error.
int lin_propagate_fixings(Environment *env, CallbackInfo *info, int *stop) {
    *stop = 0;
    MipThread *t = thread_of(info);
    const LinContainer *c = info->lin;
    if (!t || !t->undo[0]) return 0;
    // Every bound change of the node reaches the thread's undo list (node bound changes are
    // recorded there when extension constraints exist); the hook passes each on once.
    const BoundUndoList *undo = t->undo[0];
    // The undo list may have become shorter since the last call, so the old mark is capped at its
    // present length. The mark moves before the next test, so changes are also counted as seen
    // when no type takes fixings.
    const int from = std::min(t->lin_fix_seen, undo->length);
    t->lin_fix_seen = undo->length;
    if (!c || !c->has_fixing || from >= undo->length || !info->node) return 0;
    Problem *node_lp = info->node;
    const LinIdTable *columns = c->tables[LIN_TABLE_COLUMNS];
    int status = 0;
    BoundUndoList *work = node_undolist_create(&status);
    BoundChangeList *found = status ? nullptr : node_bcl_create(&status);
    for (int k = from; k < undo->length && !status; ++k) {
        // Each change is read as the fixing of a 0-1 column: a new upper bound of 0 becomes 'U'
        // with 0.0, and anything else, such as a new upper bound of 1, becomes 'L' with 1.0.
        const bool upper = undo->new_upper[k] <= 0.0;
        status = node_undolist_add(work, undo->columns[k], upper ? 'U' : 'L',
                                   upper ? 0.0 : 1.0, undo->prev_lower[k], undo->prev_upper[k]);
    }
    while (!status && !*stop && work->length > 0) {
        node_bcl_clear(found);
        for (int k = 0; k < work->length && !status && !*stop; ++k) {
            const int j = work->columns[k];
            LinColumnEntry *entry =
                columns && j >= 0 && j < columns->count ? columns->entries[j] : nullptr;
            if (!entry) continue;
            status = each_item(entry->watchers, [&](LinObject *watcher) {
                return with_children(watcher, [&](LinObject *o) {
                    // A zero return does not end the walk, so after one object sets stop, the
                    // remaining ones are still visited but must be skipped here.
                    if (*stop) return 0;
                    const LinTypeRecord *rec = type_of(env, o);
                    if (!rec || !rec->propagate_fixing) return 0;
                    return rec->propagate_fixing(env, o, info, found, entry, stop);
                });
            });
        }
        // On stop, the bounds found in the present round are discarded; those of earlier rounds
        // are already recorded and in the LP.
        if (status || *stop) break;
        // The round's input is consumed, so work can be emptied and refilled with what was found.
        // It stays empty when nothing was, which ends the outer loop.
        node_undolist_reset(work);
        const int n = node_bcl_length(found);
        for (int k = 0; k < n && !status; ++k) {
            const int j = found->columns[k];
            const char kind = found->kinds[k];
            const double v = found->values[k];
            status = node_record_bound_change(t, node_lp, 1, j, kind, v,
                                              info->ctype ? info->ctype[j] : 'C');
            // The LP's bounds are stored as the previous bounds of the change, which is why the
            // list is applied to the LP only after this loop.
            if (!status)
                status = node_undolist_add(work, j, kind, v, node_lp->data->lb[j],
                                           node_lp->data->ub[j]);
        }
        if (!status && n > 0) status = node_bcl_apply_to_lp(env, node_lp, found);
    }
    // The deduced changes were themselves appended to the undo list by node_record_bound_change.
    // Moving the mark past them keeps the next call from passing them on again.
    t->lin_fix_seen = t->undo[0]->length;
    node_bcl_free(&found);
    node_undolist_free(&work);
    return status;
}

// ---- Branching -------------------------------------------------------------------------------

double lin_object_score(Environment *env, LinObject *object, CallbackInfo *info,
                        BranchRecord **proposals, int *allocated, int *used, double *second,
                        int *children, int *status) {
    // Starts at kNoScore with no children, so an object without branch_score loses to any child
    // that scores below 1e20. The object's own proposal is taken whatever its child count, while a
    // child's must make at least two branches to replace it.
    Proposals best;
    *status = lin_cbinfo_init(info, -1);
    const LinTypeRecord *rec = type_of(env, object);
    if (!*status && rec && rec->branch_score) {
        int ch = 0;
        double sec = 0.0;
        best.score = rec->branch_score(env, object, 2, info, &sec, &ch, status);
        best.second = sec;
        best.children = ch;
        // Taken even if the call failed, so that info is clean and the records are released below
        // with best.
        best.take(info);
    }
    for (const LinListNode *n = object->children.sentinel.next; n && !*status; n = n->next) {
        LinObject *child = static_cast<LinObject *>(n->item);
        const LinTypeRecord *r = type_of(env, child);
        if (!r || !r->branch_score) continue;
        int ch = 0;
        double sec = 0.0;
        const double s = r->branch_score(env, child, 2, info, &sec, &ch, status);
        Proposals mine;
        mine.take(info);
        if (!*status && ch >= 2 && best.beats(s, sec, ch)) {
            best.release();
            best = mine;
            best.score = s;
            best.second = sec;
            best.children = ch;
        } else {
            mine.release();
        }
    }
    lin_cbinfo_free(info);
    // After a failure the caller gets no proposals, and the returned score has no meaning, so
    // status must be read first. Otherwise the caller owns the returned records and frees them
    // with the allocated count.
    if (*status) best.release();
    *proposals = best.records;
    *allocated = best.allocated;
    *used = best.used;
    *second = best.second;
    *children = best.children;
    return best.score;
}

// Evaluates entries not yet evaluated for this object, then recurses through all its descendants.
// Results stay in the object between calls, and entry_states decides what is still to do.
int lin_evaluate_object(Environment *env, Problem *node_lp, MipThread *t, MipContext *ctx,
                        LinObject *o, const double *x, const char *ctype, int itlim) {
    const LinTypeRecord *rec = type_of(env, o);
    int status = 0;
    int n = 0;
    if (rec && rec->entry_count && rec->evaluate_entries) status = rec->entry_count(o, &n);
    if (!status && n > 0) {
        int *list = alloc_array<int>(static_cast<size_t>(n));
        int *pending = alloc_array<int>(static_cast<size_t>(n));
        if (!list || !pending) status = QVRERR_NO_MEMORY;
        int length = 0;
        if (!status && rec->entries_to_update) {
            status = rec->entries_to_update(node_lp, o, x, t->epint, list, &length);
        } else if (!status) {
            double v = 0.0;
            // Without entries_to_update the choice is all or nothing: every entry if x violates
            // the object, otherwise none.
            if (rec->check_infeasible && rec->check_infeasible(node_lp, o, x, t->epint, &v) > 0)
                for (length = 0; length < n; ++length) list[length] = length;
        }
        // The three arrays are made on first need and attached together or not at all, so a
        // non-null entry_states implies that both value arrays exist.
        if (!status && length > 0 && !o->entry_states) {
            int *states = alloc_zeroed<int>(static_cast<size_t>(n));
            double *lower = alloc_array<double>(static_cast<size_t>(n));
            double *upper = alloc_array<double>(static_cast<size_t>(n));
            if (!states || !lower || !upper) {
                mem_free(&states);
                mem_free(&lower);
                mem_free(&upper);
                status = QVRERR_NO_MEMORY;
            } else {
                std::fill_n(lower, n, kFirstEvaluation);
                std::fill_n(upper, n, kFirstEvaluation);
                o->entry_states = states;
                o->lower_values = lower;
                o->upper_values = upper;
            }
        }
        int count = 0;
        // Entries already in a nonzero state are skipped, so each is evaluated once as long as its
        // state is not reset. Indices outside 0..n-1 are ignored.
        for (int k = 0; k < length && !status; ++k)
            if (list[k] >= 0 && list[k] < n && o->entry_states[list[k]] == 0)
                pending[count++] = list[k];
        if (!status && count > 0)
            status = rec->evaluate_entries(env, node_lp, o, count, pending, ctype, t->epint,
                                           o->lower_values, o->upper_values, itlim);
        if (!status && count > 0) {
            const double sense = node_lp->data->objsen;
            // Turns an objective into its rise over lin_offset in minimisation form, held between
            // 0 and the incumbent's rise. With sense 1, offset 10 and incumbent 15, a value of 12
            // gives 2, 20 gives the cap 5 and 8 gives 0.
            const double cap = inc_objective(ctx->incumbent) - t->lin_offset;
            auto place = [&](double v) {
                return std::min(std::max(sense * v - t->lin_offset, 0.0), cap);
            };
            for (int k = 0; k < count; ++k) {
                const int e = pending[k];
                o->lower_values[e] = place(o->lower_values[e]);
                o->upper_values[e] = place(o->upper_values[e]);
                o->entry_states[e] = -1;
            }
        }
        mem_free(&list);
        mem_free(&pending);
    }
    if (status) return status;
    return each_item(o->children, [&](LinObject *child) {
        return lin_evaluate_object(env, node_lp, t, ctx, child, x, ctype, itlim);
    });
}

// Replaces the caller's branching only if an object's proposal beats it. The node LP is solved
// first, as the types score against its solution. On each return before the final block, the
// caller's records, count and score are as they were passed.
int lin_branch(Environment *env, CallbackInfo *info, int *level, double *score,
               BranchRecord **records, int *capacity, int *count, int *reuse) {
    const LinContainer *c = info->lin;
    MipThread *t = thread_of(info);
    MipContext *ctx = info->context;
    Problem *node_lp = info->node;
    if (!c || !t || !ctx || !node_lp) return 0;
    RunOptions options = run_options_current(env);
    options.lp.spx_early_accept = 0;
    options.mip.mipcbredlp = 1;
    const RunScope scope(env, &options);
    SubproblemResult sub{0, -1};
    double iterations = 0.0;
    int status = mip_solve_node_lp(env, ctx, node_lp, info->mip, info->ctype, t->start_time,
                                   t->time_limit, t->thread_index, t->subalg, &sub, &iterations,
                                   &t->node_objective, t->x);
    ctx->iterations += iterations;
    // Without an optimal node LP there is nothing to branch on; the return value is still 0 if the
    // solve itself reported no error.
    if (status || sub.status >= 1000 || lp_stat_infeasible(node_lp) ||
        lp_status_objlimit(node_lp) || !lp_status_optimal(node_lp))
        return status;
    if (t->lin_node_state == 2 || t->lin_node_state == 4) {
        status = each_item(c->objects, [&](LinObject *o) {
            return lin_evaluate_object(env, node_lp, t, ctx, o, t->x, info->ctype,
                                       t->strong_itlim);
        });
        if (status) return status;
    }
    // The caller's reusable records stand when the thread's level is below theirs, and no object
    // is scored.
    if (t->lin_level < *level && *reuse > 0) return 0;
    Proposals best;
    // The caller's score is better when larger, the types' when smaller, hence the sign change. A
    // caller score of 3 starts best at -3; a proposal of -4 beats it and goes back as 4.
    best.score = -*score;
    bool found = false;
    status = each_item(c->objects, [&](LinObject *o) {
        if (t->lin_level_mode && o->level < *level) return 0;
        Proposals mine;
        int st = 0;
        mine.score = lin_object_score(env, o, info, &mine.records, &mine.allocated, &mine.used,
                                      &mine.second, &mine.children, &st);
        if (st || mine.used <= 0) {
            mine.release();
            return st;
        }
        // In level mode a higher level wins whatever its score, and raising the level then shuts
        // out lower objects later in the walk. Scores decide only between objects of equal level.
        const bool raises_level = t->lin_level_mode && o->level > *level;
        if (raises_level || best.beats(mine.score, mine.second, mine.children)) {
            best.release();
            best = mine;
            found = true;
            if (t->lin_level_mode) *level = o->level;
        } else {
            mine.release();
        }
        return 0;
    });
    if (status || !found) {
        best.release();
        return status;
    }
    if (t->lin_branch_value < kBranchValueFloor) t->lin_branch_value = kBranchValueFloor;
    *score = -best.score;
    // New records inherit the sequence numbers of those they replace, position by position.
    // Replacing records 7 and 8 by three gives 7, 8 and a fresh number. If the old ones were
    // absent or unnumbered, the new ones get -1.
    const bool numbered = *count > 0 && (*records)[0].seqnum >= 0;
    for (int i = 0; i < best.used; ++i)
        br_set_seqnum(&best.records[i], i < *count ? (*records)[i].seqnum
                                        : numbered ? node_next_seqnum(t)
                                                   : -1);
    // The old records must last until here because the loop above reads their numbers. Ownership
    // of the new array passes to the caller.
    br_array_free(records, *capacity);
    *records = best.records;
    *capacity = best.allocated;
    *count = best.used;
    *reuse = best.used;
    return 0;
}

// ---- Node services ---------------------------------------------------------------------------

int lin_ctx_node_bounds(Environment *env, int kind, CallbackInfo *info, double *lb, double *ub,
                        int first, int last) {
    if (kind == 3) {
        Problem *p = info->presolved;
        if (!p) return QVRERR_NULL_POINTER;
        int status = lb ? lp_get_lb(env, p, lb, first, last) : 0;
        if (!status && ub) status = lp_get_ub(env, p, ub, first, last);
        return status;
    }
    MipThread *t = thread_of(info);
    if (!t || !info->node || !info->context) return -Err::NotMip;
    if (first < 0 || last >= info->node->data->cols) return QVRERR_BAD_ARGUMENT;
    if (last < first) return 0;
    // The bound query fills its arrays by column; the caller's start at column first.
    const int n = last + 1;
    // For first 3 and last 5 the temporary has 6 places, and its elements 3 to 5 go to lb[0] to
    // lb[2]. When first is 0 both layouts agree, so the caller's array is filled directly.
    double *all_lb = lb && first > 0 ? alloc_array<double>(static_cast<size_t>(n)) : lb;
    double *all_ub = ub && first > 0 ? alloc_array<double>(static_cast<size_t>(n)) : ub;
    int status = (lb && !all_lb) || (ub && !all_ub) ? QVRERR_NO_MEMORY : 0;
    int saved = 0;
    if (!status)
        status = prop_get_node_bounds(env, info->context, info->node, t, info->ctype, -1,
                                      all_lb, all_ub, first, last, &saved);
    if (!status && first > 0) {
        if (lb) std::copy(all_lb + first, all_lb + n, lb);
        if (ub) std::copy(all_ub + first, all_ub + n, ub);
    }
    // With first at 0 these pointers are the caller's own arrays and must not be freed.
    if (first > 0) {
        mem_free(&all_lb);
        mem_free(&all_ub);
    }
    // Positive codes are negated, so a failure of the node query leaves here as a negative number.
    return status > 0 ? -status : status;
}

int lin_ctx_get_ctype(Environment *, int, CallbackInfo *info, char *dest, int first,
                      int last) {
    const Problem *p = info->node ? info->node : info->presolved;
    if (!dest) return QVRERR_NULL_POINTER;
    if (!p || !info->ctype) return Err::NotMip;
    // An empty range, first equal to last + 1, is allowed and copies nothing.
    if (first < 0 || last >= p->data->cols || first > last + 1) return QVRERR_BAD_ARGUMENT;
    std::copy(info->ctype + first, info->ctype + last + 1, dest);
    return 0;
}

int lin_ctx_get_lp(Environment *, int, CallbackInfo *info, Problem **lp) {
    *lp = info->node;
    return info->node ? 0 : Err::NotMip;
}

int lin_ctx_get_thread(Environment *, int kind, CallbackInfo *info, MipThread **thread) {
    *thread = nullptr;
    if (kind == 3) return QVRERR_BAD_ARGUMENT;
    *thread = thread_of(info);
    return *thread ? 0 : Err::NotMip;
}

int lin_ctx_get_mip(Environment *, int kind, CallbackInfo *info, MipContext **ctx) {
    *ctx = nullptr;
    if (kind == 3) return QVRERR_BAD_ARGUMENT;
    *ctx = info->context;
    return *ctx ? 0 : Err::NotMip;
}

// Adds one cut to the thread's part of the pool, copying the caller's arrays, which may be
// unsorted and may repeat columns. Apart from a missing environment, each failure runs on to the
// end, where the buffers are freed and the error is reported.
int lin_ctx_add_cut(Environment *env, CallbackInfo *info, int kind, int count, double rhs,
                    int sense, const int *indices, const double *values) {
    if (!env) return QVRERR_NO_ENVIRONMENT;
    int status = 0;
    MipThread *t = info ? thread_of(info) : nullptr;
    int *ind = nullptr;
    double *val = nullptr;
    if (!info || !info->mip || !t || !info->context || !info->context->cut_pool || !info->node)
        status = Err::NotMip;
    else if (count < 0 || kind != 0)
        status = QVRERR_BAD_ARGUMENT;
    else if (!indices || !values)
        status = QVRERR_NULL_POINTER;
    else if (sense != 'L' && sense != 'E' && sense != 'G')
        status = err_print(env, Err::BadSense, 1);
    if (!status) {
        // At least one element is requested, so a cut without columns does not depend on what a
        // zero-sized allocation returns.
        ind = alloc_array<int>(static_cast<size_t>(std::max(count, 1)));
        val = alloc_array<double>(static_cast<size_t>(std::max(count, 1)));
        if (!ind || !val) status = QVRERR_NO_MEMORY;
    }
    if (!status) {
        // The pool keeps a cut's columns ascending, each once.
        const double sign = sense == 'G' ? -1.0 : 1.0;
        std::copy(indices, indices + count, ind);
        std::sort(ind, ind + count);
        const int n = static_cast<int>(std::unique(ind, ind + count) - ind);
        std::fill_n(val, n, 0.0);
        // Coefficients of a repeated column are summed, and 'G' is turned into 'L' by negation.
        // Columns 5, 2, 5 with values 1, 3, 2 and sense 'G' with right side 4 become columns 2, 5
        // with -3, -3, sense 'L' and right side -4.
        for (int k = 0; k < count; ++k)
            val[std::lower_bound(ind, ind + n, indices[k]) - ind] += sign * values[k];
        int duplicate = 0, number = -1;
        status = cut_pool_add_fields(info->context->cut_pool, t->thread_index, CUT_LINEARISED,
                                     n, sign * rhs, sense == 'G' ? 'L' : static_cast<char>(sense),
                                     ind, val, &duplicate, &number);
    }
    mem_free(&ind);
    mem_free(&val);
    if (status) err_report(env, &status);
    return status;
}

// ---- The services table ----------------------------------------------------------------------

namespace {

int thread_nodes(const MipThread *t) { return t->nodes_done; }
int thread_display(const MipThread *t) { return t->display; }

double *scratch_get(MipThread *t, int n) {
    // Lends a buffer of the smallest-index size class, at 8 bytes per double: 100 values need 800
    // bytes. Returns null when there is no pool or the class is too small, so the caller must be
    // ready to do without.
    const ScratchPool *pool = t->scratch;
    if (!pool || pool->class_bytes[0] < 8u * static_cast<unsigned>(std::max(n, 1)))
        return nullptr;
    return static_cast<double *>(mip_scratch_get(t, 0, pool->class_bytes[0]));
}

void scratch_put(MipThread *t, double **buffer) {
    // An empty buffer is accepted, so a caller may hand back the result of a failed scratch_get.
    // The class and size must be those used there.
    if (!t->scratch || !*buffer) return;
    void *slot = *buffer;
    mip_scratch_put(t, &slot, 0, t->scratch->class_bytes[0]);
    *buffer = nullptr;
}

int cut_row_start(const MipContext *ctx) {
    return ctx->cut_pool ? ctx->cut_pool->row_count : 2100000000;
}

const NodeLpEngines *engines_of(const CallbackInfo *info) {
    return info->context ? info->context->lp_engines : nullptr;
}

int tableau_prepare(Environment *env, CallbackInfo *info) {
    Problem *lp = info->node;
    // Tableau work needs a basis, so an LP that is not optimal or has no basic solution is turned
    // away before the simplex state is prepared.
    if (!lp || !lp_status_optimal(lp) || !lp_has_basic_solution(lp)) return Err::NoBasis;
    return spx_prepare_state(env, lp, 0, 1);
}

int basis_head(Environment *, CallbackInfo *info, int *head) {
    // The engines come from the context and may be missing, which is answered with the same code
    // as a missing node LP.
    const NodeLpEngines *e = engines_of(info);
    if (!e || !e->basis_head || !info->node) return Err::NoBasis;
    return e->basis_head(info->node, head, nullptr);
}

int btran(Environment *, CallbackInfo *info, double *y) {
    const NodeLpEngines *e = engines_of(info);
    if (!e || !e->btran || !info->node) return Err::NoBasis;
    return e->btran(info->node, y);
}

}  // namespace

const LinNodeServices *lin_node_services() {
    // The initialiser is positional: a service added or moved in LinNodeServices must take the
    // same place here. The table is built once and lasts for the whole program, so callers may
    // keep the pointer and must not free it.
    static const LinNodeServices services = {
        lin_ctx_node_bounds, lin_ctx_get_ctype, lin_ctx_get_lp, lin_ctx_get_thread,
        lin_ctx_get_mip,     lin_ctx_add_cut,   thread_nodes,   thread_display,
        scratch_get,         scratch_put,       cut_row_start,  tableau_prepare,
        basis_head,          btran,
    };
    return &services;
}
