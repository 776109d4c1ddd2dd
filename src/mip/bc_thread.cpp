// The parallel branch-and-cut search: the root goes into the shared tree, every thread runs the
// node round of the serial loop on its own clone environment, clone node problem and clone
// records, and the threads meet under the environment lock at the end of each round to hand
// their nodes, cuts and incumbents to the shared tree, pool and incumbent.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "env/timer.h"
#include "mip/bc_parallel.h"
#include "mip/branching.h"
#include "mip/cut_rounds.h"
#include "mip/heuristics.h"
#include "mip/incumbent.h"
#include "mip/lin_hooks.h"
#include "mip/mip.h"
#include "mip/mip_callbacks.h"
#include "mip/mip_context.h"
#include "mip/mip_propagation.h"
#include "mip/mip_search.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_encoding.h"
#include "mip/node_log.h"
#include "mip/node_loop.h"
#include "mip/node_round.h"
#include "mip/node_lp_solve.h"
#include "mip/redcost_fix.h"
#include "mip/tree.h"
#include "mip/user_rows.h"
#include "mipcuts/cut_pool.h"
#include "model/lin_container.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "presolve/presolve.h"

namespace {

constexpr int kLocalSlots = 6;
constexpr int kWhereLoopEnd = 101;
constexpr int kElapsedNever = 2100000000;
constexpr int kIntervalCap = 210000000;
constexpr double kNoBound = 1e75;

bool is_error(int code) { return code >= 1000 || code <= -1000; }

int load(const int *word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }
void store(int *word, int value) { __atomic_store_n(word, value, __ATOMIC_RELEASE); }

// The argument record of one search thread; the pointers lead to words and arrays shared by
// every thread of the run.
struct BcThreadArgs {
    Environment *env;            // the parent environment
    Problem *user;
    Problem *lp;                 // the working problem
    MipContext *ctx;
    int *status;                 // shared status: the first error, else the last limit
    int *stop;                   // 1 once the search ends; only ever goes from 0 to 1
    int *idle;                   // threads waiting for work
    int *bound_flags;            // per thread: 1 while its copy of the global bounds is current
    int *bases;                  // per thread: node-number base, final base at exit
    double *best_bounds;         // per thread: best bound of its local nodes
    double *critical;            // per thread: seconds in the end-of-round section
    double *spin;                // per thread: seconds idle
    int *arrivals;               // ranks handed to threads when not every thread started
    int base;                    // the run's first node number, a multiple of threads
    int root_logged;
    int elapsed_every;           // nodes between elapsed-time lines
    double start_ticks;          // the run's start on the tick clock
    double root_seconds;         // elapsed seconds from the run's start to the parallel phase
    int threads;
    Environment **clones;
    int index;
    const RunOptions *options;   // the run options the threads copy
    int display;                 // MIPDISPLAY the threads log with
};

// One thread's view of the search: the working problem as the shared code reads it, with the
// thread's node problem and records in place of the calling thread's.
struct ThreadView {
    Problem problem;
    MipData mip;
};

struct Worker {
    BcThreadArgs *a;
    Environment *env;      // parent: the lock, the node log
    Environment *cenv;     // the thread's clone environment
    MipContext *ctx;
    Problem *user;         // the user problem, or the view when the search runs on it
    Problem *lp;           // the view
    Problem *node_lp;      // the clone node problem
    MipData *mip;          // the view's MipData
    MipThread *t;
    const LpData *d;
    double *glb = nullptr;  // the thread's copies of the global bounds
    double *gub = nullptr;

    int local_count() const {
        int n = 0;
        for (BbNode *s : t->local) n += s != nullptr;
        return n;
    }
    double local_bound() const {
        double b = inc_objective(ctx->incumbent);
        for (BbNode *s : t->local)
            if (s) b = std::min(b, s->bound);
        return b;
    }
    // The bounds root reduced-cost fixing has reached, kept under the lock.
    void copy_global_bounds() {
        const size_t n = static_cast<size_t>(d->cols);
        thr_lock_enter(env);
        std::memcpy(glb, ctx->fixing_lb, n * sizeof(double));
        std::memcpy(gub, ctx->fixing_ub, n * sizeof(double));
        thr_lock_leave(env);
    }
    static void elapsed_hook(void *self) { static_cast<Worker *>(self)->elapsed_lines(); }
    void elapsed_lines() {
        mip_log_elapsed(env, ctx->tree,
                        "Elapsed real time = %6.2f sec. (tree size = %5.2f MB)\n",
                        timer_ticks_seconds() - a->start_ticks);
    }
};

// The end-of-round section and the rest of a round, as the serial loop's.
int run_rounds(Worker &w, CallbackInfo *info) {
    BcThreadArgs *a = w.a;
    Environment *env = w.env, *cenv = w.cenv;
    MipContext *ctx = w.ctx;
    MipThread *t = w.t;
    Problem *lp = w.lp, *node_lp = w.node_lp, *user = w.user;
    MipData *mip = w.mip;
    IncumbentRecord *inc = ctx->incumbent;
    const int n = a->threads, me = a->index;
    BbNode **slot = t->local;
    DiveReference refs[kLocalSlots];
    for (int s = 0; s < kLocalSlots; ++s) {
        slot[s] = nullptr;
        dive_ref_set(&refs[s], nullptr);
    }
    t->local_index = 0;
    int local_count = 0, pending = 0, root_logged = a->root_logged;
    bool from_tree = false, installed_any = false;
    int cut_counts[kCutTypes];
    const int stride = t->seq_stride;
    while (!load(a->stop)) {
        const int cur = t->local_index;
        BbNode *node = slot[cur];
        if (node) {
            // The stop test reads the shared counters, bound and incumbent, and the
            // informational callback reads them through its info: both under the lock.
            thr_lock_enter(env);
            pending = mip_check_stop(env, ctx, lp, info);
            thr_lock_leave(env);
        }
        NodeRound round{env, cenv, user, lp, node_lp, mip, ctx, info, env->mip_settings, me, n,
                        a->elapsed_every, &refs[cur], from_tree, &Worker::elapsed_hook, nullptr,
                        &w, local_count, root_logged};
        round.last_objective = inc_objective(inc);
        if (node && !pending) {
            const int status = mip_node_round(&round);
            local_count = w.local_count();
            root_logged = round.root_logged;
            if (status) pending = status;
        }
        const int verdict = round.verdict, children = round.children;
        int print_cuts = 0;
        double last_objective = round.last_objective;
        const double node_iterations = round.node_iterations;
        const SubproblemResult saved = round.saved;
        // End of the round: prune by the incumbent, choose the next node outside the lock.
        last_objective = std::min(last_objective, inc_cutoff(inc));
        BbNode *installed = mip_round_prune_locals(cenv, t, cur, children, last_objective);
        local_count = w.local_count();
        bool changed = false;
        if (!pending) {
            const int status = node_choose_next(cenv, ctx, lp, node_lp, t, children, 0,
                                                &local_count, &refs[cur]);
            changed = !installed || installed != slot[t->local_index];
            if (status) pending = status;
        }
        const double before_lock = timer_ticks_seconds();
        thr_lock_enter(env);
        mip_shared_add(&ctx->iterations, node_iterations);
        if (pending) {
            if (saved.status != 0) ctx->subresult = saved;
        } else {
            ctx->nodes_created += children;
            int status = tree_flush_local(env, ctx, me);
            if (!status && t->nodes_done != 0 && t->log_interval > 0 &&
                t->nodes_done % t->log_interval == 0 && t->display >= 3 && ctx->cut_pool) {
                for (int k = 0; k < kCutTypes; ++k) {
                    cut_counts[k] = ctx->cut_pool->applied[k] - ctx->applied[k];
                    ctx->applied[k] = ctx->cut_pool->applied[k];
                }
                print_cuts = 1;
            }
            if (!status && ctx->cut_pool)
                status = cut_pool_merge_thread(ctx->cut_pool, me, nullptr, nullptr);
            if (status) pending = status;
        }
        // The thread's best solution becomes the shared incumbent when it is better.
        const double shared_before = inc_objective(inc);
        if (user != lp && user->mip && user->mip->context &&
            user->mip->context->incumbent != inc)
            inc_take_thread_best(user->mip->context->incumbent, env, me);
        inc_take_thread_best(inc, env, me);
        if (inc_objective(inc) != shared_before)
            for (int j = 0; j < n; ++j) store(&a->bound_flags[j], 0);
        if (!pending) {
            const int status = mip_round_take_node(env, cenv, ctx, t, info, &local_count,
                                                   &changed, &from_tree);
            if (status) pending = status;
        }
        a->best_bounds[me] = w.local_bound();
        double best = ctx->tree ? ctx->tree->best_bound : kNoBound;
        for (int j = 0; j < n; ++j) best = std::min(best, a->best_bounds[j]);
        mip_shared_set(&ctx->best_bound, best);
        if (pending) {
            store(a->stop, 1);
        } else if (slot[t->local_index]) {
            __atomic_store_n(&ctx->nodes_done, ctx->nodes_done + 1, __ATOMIC_RELAXED);
            t->nodes_done = ctx->nodes_done;
        }
        local_count = w.local_count();
        ctx->nodes_left = tree_open_count(ctx->tree) + local_count;
        thr_lock_leave(env);
        a->critical[me] += timer_ticks_seconds() - before_lock;
        if (print_cuts) {
            thr_lock_enter(env);
            mip_log_cut_counts(env, cut_counts);
            thr_lock_leave(env);
        }
        if (pending) break;
        // A new incumbent may have fixed columns globally: the thread's copies follow.
        if (!load(&a->bound_flags[me])) {
            store(&a->bound_flags[me], 1);
            w.copy_global_bounds();
            mip_lp_set_bounds(cenv, node_lp, w.glb, w.gub);
            int status = 0;
            if (installed_any && !changed && slot[t->local_index])
                status = node_bcl_apply_to_lp(cenv, node_lp, t->node_bounds);
            else
                node_clear_thread_changes(t);
            if (status) {
                pending = status;
                break;
            }
        }
        int status = 0;
        if (ctx->cut_pool) status = cut_pool_add_rows_to_lp(cenv, node_lp, ctx->cut_pool, me);
        if (!status && changed && slot[t->local_index]) {
            if (verdict == NODE_INTEGER) {
                mip_lp_set_bounds(cenv, node_lp, w.glb, w.gub);
                node_clear_thread_changes(t);
            }
            thr_lock_enter(env);
            const int done = ctx->nodes_done;
            const double its = ctx->iterations, root_its = ctx->root_iterations;
            thr_lock_leave(env);
            status = node_install_in_lp(cenv, ctx, lp, node_lp, t, w.glb, w.gub, done - 1, its,
                                        root_its, slot[t->local_index], ctx->cut_pool, n);
            installed_any = true;
        }
        if (status) {
            pending = status;
            break;
        }
        // Idle: no node here and none in the tree.
        if (!slot[t->local_index] && local_count == 0) {
            thr_lock_enter(env);
            const bool empty = tree_open_count(ctx->tree) == 0;
            if (empty && ++*a->idle == stride) store(a->stop, 1);
            thr_lock_leave(env);
            if (empty) {
                const double began = timer_ticks_seconds();
                mip_bc_wait_work(a->stop, ctx);
                a->spin[me] += timer_ticks_seconds() - began;
                thr_lock_enter(env);
                --*a->idle;
                thr_lock_leave(env);
            }
        }
    }
    return pending;
}

int bc_thread(void *argument) {
    BcThreadArgs *a = static_cast<BcThreadArgs *>(argument);
    Environment *env = a->env;
    MipContext *ctx = a->ctx;
    Problem *lp = a->lp;
    const int me = a->index;
    Environment *cenv = a->clones[me];
    // The threads that did start number their nodes 0 .. r - 1 among themselves, so that no
    // two hand out the same sequence number.
    const int stride = std::max(thr_running_count(env), 1);
    const int rank =
        stride == a->threads ? me : __atomic_fetch_add(a->arrivals, 1, __ATOMIC_RELAXED);
    RunOptions options = *a->options;
    RunScope scope(cenv, &options);
    Problem *clone_lp = nullptr;
    MipData *clone_mip = nullptr;
    thr_lock_enter(env);
    int result = mip_make_thread_clone(env, lp, cenv, &clone_lp, &clone_mip, me);
    thr_lock_leave(env);
    ThreadView view{};
    HeuristicCounters start_heur{};
    Worker w{a, env, cenv, ctx, nullptr, nullptr, clone_lp, nullptr, nullptr, lp->data};
    MipThread *t = nullptr;
    if (!result) {
        view.mip = *lp->mip;
        view.mip.thread = clone_mip->thread;
        view.mip.work = clone_mip->work;
        view.problem = *lp;
        view.problem.self = &view.problem;
        view.problem.node = clone_lp;
        view.problem.mip = &view.mip;
        w.lp = &view.problem;
        w.user = a->user == lp ? &view.problem : a->user;
        w.mip = &view.mip;
        t = clone_mip->thread;
        w.t = t;
        const MipThread *parent = lp->mip->thread;
        t->thread_index = me;
        t->threads = a->threads;
        t->options = &options;
        t->lin = parent->lin;
        t->display = a->display;
        if (parent->display == 5) t->log_interval = run_mip(cenv)->mipinterval;
        t->log_header_pending = 0;
        t->start_time = timer_elapsed(cenv) - a->root_seconds;
        t->next_seqnum = a->base + rank;
        t->seq_stride = stride;
        thr_lock_enter(env);   // other threads add theirs at exit
        t->heur = ctx->heur;
        thr_lock_leave(env);
        start_heur = t->heur;
        prop_thread_reset(cenv, w.lp, ctx, t);
        const size_t cols = static_cast<size_t>(std::max(lp->data->cols, 1));
        w.glb = alloc_array<double>(cols);
        w.gub = alloc_array<double>(cols);
        if (!w.glb || !w.gub) result = QVRERR_NO_MEMORY;
    }
    if (!result) {
        w.copy_global_bounds();
        mip_lp_set_bounds(cenv, clone_lp, w.glb, w.gub);
        CallbackInfo info;
        mcb_info_init(&info, w.user, w.lp, ctx, cenv, clone_lp, w.mip, lp->data->ctype,
                      lp->data->sos, lp->data->lin, me);
        result = run_rounds(w, &info);
    }
    thr_lock_enter(env);
    if (result && !is_error(*a->status)) *a->status = result;
    if (result) store(a->stop, 1);
    thr_lock_leave(env);
    if (t) {
        node_set_current(t, nullptr);
        // The node under way keeps its changes for a later run.
        BbNode *current = t->local[t->local_index];
        if (current && current->kind == 'F') {
            const int encoded = node_encode(cenv, clone_lp, w.mip->work, lp->data->ctype,
                                            lp->data->sos, lp->data->lin, current,
                                            t->node_bounds, t->undo[0], t->int_items[0],
                                            t->node_cuts, t->child_bounds);
            if (encoded) result = encoded;
        }
        if (result) {
            thr_lock_enter(env);
            if (!is_error(*a->status)) *a->status = result;
            thr_lock_leave(env);
        }
        int local_count = w.local_count();
        thr_lock_enter(env);
        for (int s = 0; s < kLocalSlots; ++s) {
            if (!t->local[s]) continue;
            if (tree_stash_local(ctx, me, &t->local[s], &local_count))
                node_free(cenv, &t->local[s]);
        }
        const int flushed = tree_flush_local(env, ctx, me);
        if (flushed && !is_error(*a->status)) *a->status = flushed;
        heur_counters_add_since(&ctx->heur, t->heur, start_heur);
        thr_lock_leave(env);
        a->bases[me] = t->next_seqnum;
        for (int i = 0; i < t->children_count; ++i)
            mcb_call_delete_node(cenv, t->children[i].seqnum, t->children[i].user_handle);
        br_array_free(&t->children, t->children_capacity);
        t->children_capacity = 0;
        t->children_count = 0;
        t->options = nullptr;
    }
    mem_free(&w.glb);
    mem_free(&w.gub);
    if (clone_mip) mip_clone_mipdata_free(&clone_mip, lp->data->range_end);
    // The clone node problem holds the records of the LP runs it saw: the solve layer frees
    // them with it.
    if (clone_lp && ctx->lp_engines && ctx->lp_engines->free_problem)
        ctx->lp_engines->free_problem(cenv, &clone_lp);
    else if (clone_lp)
        lp_free_model_problem(cenv, &clone_lp);
    return 0;
}

}  // namespace

int mip_bc_parallel(Environment *env, Problem *user, Problem *lp, BbNode **root_slot,
                    int root_logged, int n) {
    MipContext *ctx = lp->mip->context;
    MipThread *t = lp->mip->thread;
    const MipSettings *ms = run_mip(env);
    BcThreadArgs *args = alloc_zeroed<BcThreadArgs>(static_cast<size_t>(n));
    void **arg_ptrs = alloc_zeroed<void *>(static_cast<size_t>(n));
    int *ints = alloc_zeroed<int>(static_cast<size_t>(2 * n));
    double *doubles = alloc_zeroed<double>(static_cast<size_t>(3 * n));
    int status = args && arg_ptrs && ints && doubles ? 0 : QVRERR_NO_MEMORY;
    int *bound_flags = ints, *bases = ints ? ints + n : nullptr;
    double *best_bounds = doubles, *critical = doubles ? doubles + n : nullptr;
    double *spin = doubles ? doubles + 2 * n : nullptr;
    int shared_status = 0, stop = 0, idle = 0, arrivals = 0;
    const int saved_display = ms->mipdisplay;
    RunOptions options = *ctx->search_options;
    bool clones_made = false, timed = false;
    double root_real = 0.0, parallel_real = 0.0;
    if (!status) {
        for (int j = 0; j < n; ++j) {
            bound_flags[j] = 1;
            best_bounds[j] = kNoBound;
        }
        status = crush_thread_workspace(env, lp, n);
    }
    if (!status) ctx->node_number_base = mip_bc_node_bases(ctx->node_number_base, n, bases);
    // The root goes into the tree; the node problem returns to the global state the clones
    // start from.
    if (!status && *root_slot) {
        BbNode *root = *root_slot;
        if (root->kind == 'F')
            status = node_encode(env, lp->node, lp->mip->work, lp->data->ctype, lp->data->sos,
                                 lp->data->lin, root, t->node_bounds, t->undo[0],
                                 t->int_items[0], t->node_cuts, t->child_bounds);
        if (!status)
            status = node_install_in_lp(env, ctx, lp, lp->node, t, ctx->global_lb,
                                        ctx->global_ub, 0, 0.0, 0.0, nullptr, ctx->cut_pool, 1);
        if (!status) {
            *root_slot = nullptr;
            status = tree_push(env, ctx, &root, node_key(ctx, root));
            if (status) node_free(env, &root);
        }
    }
    if (!status) {
        status = env_make_clones(env, n);
        clones_made = status == 0;
    }
    int nodes_at_start = ctx->nodes_done;
    if (!status) {
        mip_bc_display_options(env, &options);
        if (tree_open_count(ctx->tree) == 0) {
            ctx->best_bound = inc_objective(ctx->incumbent);
        } else {
            nodes_at_start = --ctx->nodes_done;
            ctx->best_bound = std::min(inc_objective(ctx->incumbent), ctx->tree->best_bound);
        }
        if (options.mip.mipdisplay >= 2 && options.mip.mipdisplay <= 4 && !root_logged)
            mip_log_header(env);
        timed = true;
    }
    RunScope scope(env, &options);
    const double root_seconds = timer_elapsed(env) - t->start_time;
    const double phase_ticks = timer_ticks_seconds();
    root_real = phase_ticks - t->start_ticks;
    if (!status) {
        const int interval = t->log_interval;
        for (int j = 0; j < n; ++j) {
            BcThreadArgs &a = args[j];
            a = BcThreadArgs{env, user, lp, ctx, &shared_status, &stop, &idle, bound_flags,
                             bases, best_bounds, critical, spin, &arrivals, ctx->node_number_base,
                             root_logged,
                             interval > kIntervalCap ? kElapsedNever : std::max(10 * interval, 20),
                             t->start_ticks, root_seconds, n, env->clones, j, &options,
                             options.mip.mipdisplay};
            arg_ptrs[j] = &a;
        }
        // While the threads run, the global bounds stay as they are for whatever reads them
        // without the lock; root reduced-cost fixing tightens copies of them, from which the
        // threads refresh their own, and the global bounds take them afterwards.
        const size_t cols = static_cast<size_t>(std::max(lp->data->cols, 1));
        ctx->fixing_lb = alloc_array<double>(cols);
        ctx->fixing_ub = alloc_array<double>(cols);
        if (!ctx->fixing_lb || !ctx->fixing_ub) status = QVRERR_NO_MEMORY;
        if (!status) {
            const size_t bytes = static_cast<size_t>(lp->data->cols) * sizeof(double);
            std::memcpy(ctx->fixing_lb, ctx->global_lb, bytes);
            std::memcpy(ctx->fixing_ub, ctx->global_ub, bytes);
            thr_lock_init(env, n);
            thr_run_parallel(env, bc_thread, n, arg_ptrs);
            thr_lock_free(env);
            std::memcpy(ctx->global_lb, ctx->fixing_lb, bytes);
            std::memcpy(ctx->global_ub, ctx->fixing_ub, bytes);
        }
        mem_free(&ctx->fixing_lb);
        mem_free(&ctx->fixing_ub);
        if (ctx->nodes_done == nodes_at_start && tree_open_count(ctx->tree) > 0) ++ctx->nodes_done;
        for (int j = 0; j < n; ++j)
            ctx->node_number_base = std::max(ctx->node_number_base, bases[j]);
        parallel_real = timer_ticks_seconds() - phase_ticks;
        if (!status) status = shared_status;
        if (!status) {
            ctx->nodes_left = tree_open_count(ctx->tree);
            if (ms->info_cb_fn) {
                CallbackInfo info;
                mcb_info_init(&info, user, lp, ctx, env, lp->node, lp->mip, lp->data->ctype,
                              lp->data->sos, lp->data->lin, 0);
                ms->info_cb_fn(env, &info, kWhereLoopEnd, ms->info_cb_handle);
            }
        }
    }
    if (timed && saved_display > 1) {
        BcTimes times{root_real, parallel_real, critical, spin};
        mip_bc_report(env, n, times);
    }
    if (clones_made) env_free_clones(env);
    mem_free(&args);
    mem_free(&arg_ptrs);
    mem_free(&ints);
    mem_free(&doubles);
    ctx->nodes_left = tree_open_count(ctx->tree);
    if (is_error(status))
        msg_print(env->chan_results,
                  "\nThere may be further error information in the clone logs.\n");
    return status;
}
