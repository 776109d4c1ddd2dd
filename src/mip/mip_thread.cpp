// The thread and work records of a MIP run: the settings a thread resolves for the run, its
// buffers and scratch pool, and the work record of the node encoding.
#include "mip/mip_thread.h"

#include <climits>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/threads.h"
#include "mip/mip.h"
#include "mip/mip_scratch.h"
#include "mipcuts/cut_store.h"
#include "model/lin_container.h"
#include "model/mip_records.h"
#include "model/model.h"

namespace {

// Builds, copies and releases the two per-thread records of a search, MipThread and MipWork, which
// hang off MipData. mip_thread_create resolves the user's settings into plain values once, and the
// clone functions copy those resolved values from a parent record while giving the clone buffers
// of its own. A record is attached to its MipData only when it is complete; until then a failure
// hands it to the matching free function, which must cope with a half-built record. The column
// count given to the thread's free function has to be the range_end its scratch pool was created
// with.
constexpr double kDefaultBttol = 0.9999;

// VARSEL resolved for the problem: with quadratic constraints only the choices 1 and -1 are
// available; otherwise 0 picks by the objective.
int resolve_varsel(Environment *env, const Problem *lp, int varsel) {
    // With quadratic constraints 0 becomes 1 silently, while 2 to 4 become 1 with a warning since
    // the user asked for them. Without them, 0 gives 1 for an all-zero objective and 2 otherwise,
    // and an explicit choice is kept.
    if (lp_has_qconstrs(lp)) {
        if (varsel >= 2 && varsel <= 4) {
            msg_print(env->chan_warning,
                      "Warning: Variable selection %d not avaliable for MIQCP problems.\n",
                      varsel);
            return 1;
        }
        return varsel == 0 ? 1 : varsel;
    }
    if (varsel == 0) return lp_objective_is_zero(lp) ? 1 : 2;
    return varsel;
}

// Works in two steps: first each setting is copied with its automatic value resolved, then the
// emphasis changes some of the results. The second step reads t for what was resolved and ms for
// what the user actually set.
void copy_settings(Environment *env, const Problem *lp, MipThread *t) {
    const MipSettings *ms = run_mip(env);
    const LpSettings *ls = run_lp(env);
    const bool qc = lp_has_qconstrs(lp);
    t->branch_dir = ms->brdir;
    t->heur_freq = ms->heurfreq;
    t->display = ms->mipdisplay;
    // Display level 5 logs at every node, whatever interval the user set.
    t->log_interval = ms->mipdisplay == 5 ? 1 : ms->mipinterval;
    t->nodefile = ms->nodefileind;
    t->node_limit = ms->nodelim;
    t->order_switch = ms->mipordind;
    t->sol_limit = ms->intsollim;
    // 0 means automatic: 4 with quadratic constraints and 2 without.
    t->subalg = ms->subalg == 0 ? (qc ? 4 : 2) : ms->subalg;
    t->nodesel = ms->nodesel;
    t->varsel = resolve_varsel(env, lp, ms->varsel);
    t->strong_itlim = ms->strongitlim;
    // The setting's 0 is stored as -1 here, so from now on t alone cannot tell an automatic choice
    // from a user's own -1.
    t->rins_freq = ms->rinsheur == 0 ? -1 : ms->rinsheur;
    t->dual_pricing = ls->dpriind;
    t->no_rins = ms->thread_no_rins;
    t->time_limit = ls->tilim;
    t->epagap = ms->epagap;
    t->epgap = ms->epgap;
    t->epint = ms->epint;
    t->epint2 = ms->epint;
    t->bttol = ms->bttol;
    // The position in this list is the callback's slot number in t->callbacks, so the order has to
    // agree with the code that reads the slots.
    const MipCallbackFn callbacks[kThreadCallbacks] = {
        ms->branch_cb_fn,    ms->branch_nosol_cb_fn, ms->cut_cb_fn,  ms->node_cb_fn,
        ms->heuristic_cb_fn, ms->incumbent_cb_fn,    ms->solve_cb_fn};
    for (int k = 0; k < kThreadCallbacks; ++k) t->callbacks[k] = callbacks[k];
    // The emphasis adjusts what the user left at its default.
    switch (ms->mipemphasis) {
    case 1:
        // Needs both tests: ms->varsel shows that the user left the choice open, and t->varsel
        // that it resolved to 2. An explicit 2 stays 2, and an open choice that resolved to 1
        // stays 1.
        if (ms->varsel == 0 && t->varsel == 2) t->varsel = 4;
        if (t->nodesel == 1) t->nodesel = 2;
        // The comparison is with the exact default, so a user who sets 0.9999 explicitly is
        // treated like one who left it alone.
        if (t->bttol == kDefaultBttol) t->bttol = 1.0;
        break;
    case 2:
        if (t->bttol == kDefaultBttol) t->bttol = 0.01;
        if (t->strong_itlim == 0) t->strong_itlim = 100;
        break;
    case 3:
        if (t->bttol == kDefaultBttol) t->bttol = 0.0;
        if (t->strong_itlim == 0) t->strong_itlim = 100000;
        break;
    case 4:
        // Asks ms, not t, because t->rins_freq is already -1 for a setting of 0. A setting of 0
        // ends as 100 under this emphasis, while an explicit -1 stays off this path.
        if (ms->rinsheur == 0) t->rins_freq = 100;
        break;
    default: break;
    }
}

}  // namespace

namespace {

// The fresh parts of a thread record for a problem with data d: the marks of an empty search,
// the scratch pool, the node lists and the per-column and per-candidate buffers.
// t->cand_capacity is set. 0 or QVRERR_NO_MEMORY (the caller frees t).
int thread_fresh_parts(const LpData *d, MipThread *t) {
    // The record arrives zeroed, so only the marks whose empty value is not 0 are set here; -1
    // stands for "none" in the index fields.
    t->working = 1;
    t->best_candidate = t->second_candidate = -1;
    t->last_column = -1;
    t->lin_level = INT_MAX;
    // Borrowed from the problem data, not copied; mip_thread_free leaves it alone.
    t->lin = d->lin;
    t->prop_tag[0] = t->prop_tag[1] = -1;
    t->prop_last_change = -1;
    t->seq_stride = 1;
    t->subresult.method = -1;
    const int cand = t->cand_capacity;
    // The pool is sized by range_end, which is why callers pass that same number to
    // mip_thread_free. Each following step runs only if the ones before it succeeded, so status
    // keeps the first error.
    int status = mip_scratch_create(t, d->rows, d->range_end);
    if (!status) t->node_bounds = node_bcl_create(&status);
    if (!status) t->undo[0] = node_undolist_create(&status);
    if (!status) t->int_items[0] = node_intitem_create(&status);
    if (!status) t->child_bounds = node_bcl_create(&status);
    if (!status) t->undo[1] = node_undolist_create(&status);
    if (!status) t->int_items[1] = node_intitem_create(&status);
    if (!status) {
        // Room for the largest of three counts: with 10 candidates, 3 sets and 25 objects in the
        // lin container, 25 entries are reserved.
        int room = cand;
        const int sets = d->sos ? d->sos->count : 0;
        if (sets > room) room = sets;
        if (lin_object_count(d->lin) > room) room = lin_object_count(d->lin);
        status = node_bcl_reserve(t->node_bounds, room);
    }
    if (status) return status;
    t->x = alloc_array<double>(d->cols);
    t->cand_index = alloc_array<int>(cand);
    t->cand_frac = alloc_array<double>(cand);
    t->cand_down = alloc_array<double>(cand);
    t->cand_up = alloc_array<double>(cand);
    // One entry per column and per row. The cast comes before the addition, so the sum is formed
    // in size_t and cannot overflow an int.
    t->status = alloc_zeroed<int>(static_cast<size_t>(d->cols) + d->rows);
    if (!t->x || !t->cand_index || !t->cand_frac || !t->cand_down || !t->cand_up || !t->status)
        return QVRERR_NO_MEMORY;
    return 0;
}

// Two slots per row in both arrays. Only the flags start at zero; the items hold nothing
// meaningful until they are written.
int propagation_arrays(const LpData *d, MipThread *t) {
    t->prop_queue_items = alloc_array<int>(2 * static_cast<size_t>(d->rows));
    t->prop_queue_flags = alloc_zeroed<int>(2 * static_cast<size_t>(d->rows));
    return t->prop_queue_items && t->prop_queue_flags ? 0 : QVRERR_NO_MEMORY;
}

// A copy of the n entries at src, or NULL for NULL; *failed set when the copy cannot be made.
template <typename T>
T *copy_or_null(const T *src, size_t n, bool *failed) {
    // A NULL result alone does not mean failure, so callers look at *failed. The flag is only set
    // and never cleared, which lets one flag collect the outcome of several copies.
    if (!src) return nullptr;
    T *copy = alloc_array<T>(n);
    if (!copy) {
        *failed = true;
        return nullptr;
    }
    for (size_t i = 0; i < n; ++i) copy[i] = src[i];
    return copy;
}

// The encoder's own parts of a work record: its scratch arrays of n entries and its list.
// False when one of them could not be made (the caller frees w).
bool work_fresh_parts(MipWork *w, size_t n) {
    // All five parts are assigned before any of them is tested. mip_clone_work_record depends on
    // this, since its record still holds the parent's pointers when it comes here.
    w->scratch_a = alloc_array<int32_t>(n);
    w->scratch_b = alloc_array<int32_t>(n);
    w->scratch_c = alloc_array<int32_t>(n);
    w->scratch_kinds = alloc_array<char>(n);
    int status = 0;
    w->bounds = node_bcl_create(&status);
    return !status && w->bounds && w->scratch_a && w->scratch_b && w->scratch_c &&
           w->scratch_kinds;
}

}  // namespace

// Replaces any record the problem already has, so it can be called again for the same problem. If
// building the new one fails, the old one is gone as well.
int mip_thread_create(Environment *env, Problem *lp) {
    if (!lp_is_valid(lp) || !lp->mip) return QVRERR_NULL_POINTER;
    const LpData *d = lp->data;
    mip_thread_free(&lp->mip->thread, d->range_end);
    MipThread *t = alloc_zeroed<MipThread>(1);
    if (!t) return QVRERR_NO_MEMORY;
    copy_settings(env, lp, t);
    t->threads = thr_threads_for(env, THREADS_MIP);
    // At least 1, so a problem without integer columns still gets nonempty candidate buffers. It
    // has to be set before thread_fresh_parts, which sizes them by it.
    t->cand_capacity = d->num_noncontinuous > 1 ? d->num_noncontinuous : 1;
    int status = thread_fresh_parts(d, t);
    if (!status) status = propagation_arrays(d, t);
    if (status) {
        mip_thread_free(&t, d->range_end);
        return status;
    }
    lp->mip->thread = t;
    return 0;
}

// Takes the settings from the parent rather than from the environment, so clones follow the same
// resolved choices and no warning is printed a second time. Search state is not taken over: lists,
// marks and buffers start fresh.
int mip_clone_thread_record(const Problem *node_lp, MipData *clone, const MipThread *parent) {
    const LpData *d = node_lp->data;
    MipThread *t = alloc_zeroed<MipThread>(1);
    if (!t) return QVRERR_NO_MEMORY;
    // The run's settings as the parent resolved them, its callbacks and clocks.
    t->branch_dir = parent->branch_dir;
    t->strict_check = parent->strict_check;
    t->heur_freq = parent->heur_freq;
    t->display = parent->display;
    t->log_interval = parent->log_interval;
    t->nodefile = parent->nodefile;
    t->node_limit = parent->node_limit;
    t->order_switch = parent->order_switch;
    t->sol_limit = parent->sol_limit;
    t->subalg = parent->subalg;
    t->nodesel = parent->nodesel;
    t->varsel = parent->varsel;
    t->strong_itlim = parent->strong_itlim;
    t->rins_freq = parent->rins_freq;
    t->dual_pricing = parent->dual_pricing;
    t->no_rins = parent->no_rins;
    t->time_limit = parent->time_limit;
    t->epagap = parent->epagap;
    t->epgap = parent->epgap;
    t->epint = parent->epint;
    t->epint2 = parent->epint2;
    t->bttol = parent->bttol;
    for (int k = 0; k < kThreadCallbacks; ++k) t->callbacks[k] = parent->callbacks[k];
    // Sharing the parent's start time and ticks makes the copied time limit count from the start
    // of the run, not from the creation of the clone.
    t->start_time = parent->start_time;
    t->start_ticks = parent->start_ticks;
    t->cand_capacity = parent->cand_capacity;
    t->threads = parent->threads;
    int status = thread_fresh_parts(d, t);
    // The queues are made only if the parent has them, so the clone has the same optional parts.
    if (!status && parent->prop_queue_items) status = propagation_arrays(d, t);
    if (!status) {
        // Priorities and directions are the order's, read-only during the search; the work
        // arrays of branching are the thread's own, of the parent's sizes.
        bool failed = false;
        const size_t cols = static_cast<size_t>(d->cols > 1 ? d->cols : 1);
        t->col_priority = copy_or_null(parent->col_priority, cols, &failed);
        t->col_direction = copy_or_null(parent->col_direction, cols, &failed);
        const size_t rows = static_cast<size_t>(parent->row_wt_count);
        // These arrays, like the candidate and column arrays below, are allocated at the parent's
        // size but not filled from it; the clone must not read them before writing.
        if (parent->row_wt_down) {
            t->row_wt_down = alloc_array<double>(rows);
            t->row_wt_up = alloc_array<double>(rows);
            t->row_wt_count = parent->row_wt_count;
            failed |= !t->row_wt_down || !t->row_wt_up;
        }
        const size_t cand = static_cast<size_t>(t->cand_capacity);
        if (parent->deg_down) {
            t->deg_down = alloc_array<double>(cand);
            t->deg_up = alloc_array<double>(cand);
            failed |= !t->deg_down || !t->deg_up;
        }
        const size_t cols_n = static_cast<size_t>(d->cols);
        // The larger of the two counts, so the arrays can be indexed by candidate or by column; 1
        // candidate and 0 columns still give one entry.
        const size_t room = cand > cols_n ? cand : cols_n;
        if (parent->col_i0) failed |= !(t->col_i0 = alloc_array<int>(room));
        if (parent->col_i1) failed |= !(t->col_i1 = alloc_array<int>(room));
        if (failed) status = QVRERR_NO_MEMORY;
    }
    if (status) {
        mip_thread_free(&t, d->range_end);
        return status;
    }
    clone->thread = t;
    return 0;
}

int mip_clone_work_record(const Problem *node_lp, MipData *clone, const MipWork *parent) {
    (void)node_lp;
    // The whole parent record is copied over this one next, pointers included. Every pointer that
    // mip_work_free releases must then be replaced before any failure exit, or the parent's arrays
    // would be freed through the clone.
    MipWork *w = alloc_zeroed<MipWork>(1);
    if (!w) return QVRERR_NO_MEMORY;
    *w = *parent;
    // The layout is read-only during the search and copied; the scratch arrays and the
    // encoder's list are the thread's own.
    // The layout arrays have one entry per column and one more; the scratch arrays may have
    // grown beyond that.
    const size_t layout = static_cast<size_t>(parent->cols) + 1;
    const size_t n = static_cast<size_t>(parent->scratch_capacity);
    bool failed = false;
    w->order = copy_or_null(parent->order, layout, &failed);
    w->position = copy_or_null(parent->position, layout, &failed);
    w->column_class = copy_or_null(parent->column_class, layout, &failed);
    w->base = copy_or_null(parent->base, layout, &failed);
    w->range = copy_or_null(parent->range, layout, &failed);
    // work_fresh_parts has to stay first in this test. With failed in front, a failed copy would
    // skip the call, the scratch pointers and the list would still be the parent's, and
    // mip_work_free would release them.
    if (!work_fresh_parts(w, n) || failed) {
        mip_work_free(&w);
        return QVRERR_NO_MEMORY;
    }
    clone->work = w;
    return 0;
}

// work may be NULL, and the clone then has no work record. *status tells whether the clone can be
// used; after a failure the parts already made have been released.
MipData *mip_clone_mipdata(const Problem *node_lp, const MipThread *thread, const MipWork *work,
                           int *status) {
    MipData *clone = alloc_zeroed<MipData>(1);
    *status = clone ? 0 : QVRERR_NO_MEMORY;
    if (!*status) *status = mip_clone_thread_record(node_lp, clone, thread);
    if (!*status && work) *status = mip_clone_work_record(node_lp, clone, work);
    if (*status) mip_clone_mipdata_free(&clone, node_lp->data->range_end);
    return clone;
}

// Frees the two records and the MipData itself. It also serves half-built clones, since both free
// functions return at once for a NULL record. cols is the range_end used for the thread's pool.
void mip_clone_mipdata_free(MipData **clone, int cols) {
    if (!clone || !*clone) return;
    mip_thread_free(&(*clone)->thread, cols);
    mip_work_free(&(*clone)->work);
    mem_free(clone);
}

void mip_thread_free(MipThread **thread, int cols) {
    if (!thread || !*thread) return;
    MipThread *t = *thread;
    mem_free(&t->x);
    mem_free(&t->row_wt_down);
    mem_free(&t->row_wt_up);
    mem_free(&t->deg_down);
    mem_free(&t->deg_up);
    mem_free(&t->col_i0);
    mem_free(&t->col_i1);
    mem_free(&t->cand_index);
    mem_free(&t->cand_frac);
    mem_free(&t->col_priority);
    mem_free(&t->col_direction);
    mem_free(&t->cand_down);
    mem_free(&t->cand_up);
    node_bcl_free(&t->node_bounds);
    node_cutlist_free(&t->node_cuts);
    node_bcl_free(&t->child_bounds);
    node_cutlist_free(&t->child_cuts);
    node_bcl_free(&t->extra_bounds[0]);
    node_bcl_free(&t->extra_bounds[1]);
    node_bcl_free(&t->sibling_bounds);
    node_bcl_free(&t->sibling_implied);
    node_undolist_free(&t->undo[0]);
    node_undolist_free(&t->undo[1]);
    node_intitem_free(&t->int_items[0]);
    node_intitem_free(&t->int_items[1]);
    mem_free(&t->prop_queue_items);
    mem_free(&t->prop_queue_flags);
    mem_free(&t->status);
    // The pool takes buffers back by size: 8 bytes per column, so 100 columns give 800. A negative
    // count is treated as 0 to keep the unsigned product from wrapping to a huge size.
    const unsigned bytes = 8u * static_cast<unsigned>(cols > 0 ? cols : 0);
    for (double *&buf : t->scratch_buf) {
        void *slot = buf;
        mip_scratch_put(t, &slot, 0, bytes);
        // A buffer the pool would not take back (its size no longer matches) is freed here.
        if (slot) mem_free_and_null(&slot);
        buf = nullptr;
    }
    // Comes after the loop above, because the buffers are handed back to this pool before it is
    // torn down.
    mip_scratch_free(&t->scratch);
    // The capacity tells how many entries to release, so it may be reset only after this call; the
    // same holds for user_children below.
    br_array_free(&t->children, t->children_capacity);
    t->children_capacity = 0;
    t->children_count = 0;
    br_array_free(&t->user_children, t->user_child_capacity);
    t->user_child_capacity = 0;
    cut_store_free(&t->cut_store);
    for (BbNode *&node : t->local) node_free(nullptr, &node);
    mem_free(thread);
}

int mip_work_create(Problem *lp) {
    if (!lp_is_valid(lp) || !lp->mip) return QVRERR_NULL_POINTER;
    mip_work_free(&lp->mip->work);
    MipWork *w = alloc_zeroed<MipWork>(1);
    if (!w) return QVRERR_NO_MEMORY;
    const int cols = lp->data->cols;
    // One entry more than there are columns, which also keeps the arrays nonempty for a problem
    // without columns. mip_clone_work_record relies on the same cols + 1 when it copies the
    // layout.
    const int n = cols + 1;
    w->cols = cols;
    w->scratch_capacity = n;
    w->order = alloc_array<int>(n);
    w->position = alloc_array<int>(n);
    w->column_class = alloc_array<int>(n);
    // base and range start at zero, while order, position and column_class are left unset and have
    // to be filled before they are read.
    w->base = alloc_zeroed<int>(n);
    w->range = alloc_zeroed<int>(n);
    if (!work_fresh_parts(w, n) || !w->order || !w->position || !w->column_class || !w->base ||
        !w->range) {
        mip_work_free(&w);
        return QVRERR_NO_MEMORY;
    }
    lp->mip->work = w;
    return 0;
}

// Frees what mip_work_create and mip_clone_work_record allocate. An array added to MipWork has to
// be released here and also replaced in the clone, or two records would free the same memory.
void mip_work_free(MipWork **work) {
    if (!work || !*work) return;
    MipWork *w = *work;
    mem_free(&w->order);
    mem_free(&w->position);
    mem_free(&w->column_class);
    mem_free(&w->base);
    mem_free(&w->range);
    mem_free(&w->scratch_a);
    mem_free(&w->scratch_b);
    mem_free(&w->scratch_c);
    mem_free(&w->scratch_kinds);
    node_bcl_free(&w->bounds);
    mem_free(work);
}
