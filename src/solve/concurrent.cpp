// The concurrent optimiser: one LP raced by several methods at once, each on its own thread,
// its own clone environment and its own copy of the problem. The first thread that ends with
// a basis wins: the others are told to stop, its basis goes onto the caller's problem (or its
// presolved copy), and the caller's problem is solved once more from that basis, so that the
// caller receives an ordinary simplex solution with all its records.
//
// Every copy is made, and its start installed, on the calling thread before the race: during
// the race a thread touches only its clone environment and its copy, and the winner alone
// writes the shared cells, the target and the caller's parameters.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "env/callbacks.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "env/restart_hooks.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "env/timer.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/sub_records.h"
#include "simplex/simplex_basics.h"
#include "presolve/presolve.h"
#include "solve/bar_opt.h"
#include "solve/sifting.h"
#include "solve/presolve_road.h"
#include "solve/solve.h"
#include "solve/problem_changes.h"

namespace {

// The cells the threads share; written only by the winner after its claim, read by all.
struct RaceCells {
    std::atomic<int> winner_method{-1};   // LPMETHOD of the winner's clone
    std::atomic<int> winner_index{-1};    // claimed under the environment lock
    std::atomic<int> winner_status{-1};   // solution status of the winner's copy
    std::atomic<int> done{0};             // the winner's basis is installed on the target
    std::atomic<int> feasible_shown{0};   // the winner showed the target has a feasible point
    int finished = 0;                     // every clone's stop cell; read and written atomically
};

struct ConcurrentThreadArg {
    Environment *env;      // the caller's environment
    Environment *clone;    // this thread's child environment
    int index;             // thread number 0..n-1
    Problem *target;       // the problem every thread copied (the presolved one, or the caller's)
    Problem *copy;         // this thread's copy, owned by clone; NULL when the copy failed
    int copy_status;       // the copy's or its start's failure; the thread then does not race
    RaceCells *cells;
    int status;            // the thread's final code
};

constexpr int kNoLimit = 2100000000;

bool status_solved(int stat) { return stat >= SOLSTAT_OPTIMAL && stat <= SOLSTAT_OPTIMAL_INFEAS; }

// Replaces to's kept search start by a copy of from's (none when from holds none), marked
// feasible or not as given. Without memory for it, to keeps none: it is a start only.
void copy_search_start(const SolutionState *from, SolutionState *to, int feasible) {
    mem_free(&to->search_start);
    if (!from->search_start) return;
    const int len = from->search_start_cols + from->search_start_rows;
    if (!(to->search_start = alloc_array<int>(len))) return;
    std::copy_n(from->search_start, len, to->search_start);
    to->search_start_cols = from->search_start_cols;
    to->search_start_rows = from->search_start_rows;
    to->search_start_feasible = feasible;
}

// The winner's basis on the target in the caller's environment, then a solve that only
// evaluates it; on success the target takes the winner's counts.
int conc_install_winner(ConcurrentThreadArg *a, Environment *ce, Problem *c) {
    Environment *env = a->env;
    Problem *target = a->target;
    const int n = target->data->cols, m = target->data->rows;
    int *cstat = alloc_array<int>(std::max(n, 1));
    int *rstat = alloc_array<int>(std::max(m, 1));
    int code = (cstat && rstat) ? lp_get_base(ce, c, cstat, rstat) : QVRERR_NO_MEMORY;
    if (!code) code = lp_copy_base(env, target, cstat, rstat);
    mem_free(&cstat);
    mem_free(&rstat);
    if (code) return err_finish(env, code);
    int method = LPMETHOD_DUAL;
    lp_get_method(c, &method);
    {
        // The winner's method from its basis, without an iteration: the solve only
        // evaluates the basis.
        RunOptions evaluate = run_options_current(env);
        evaluate.lp.advind = 1;
        evaluate.lp.itlim = 0;
        evaluate.lp.lpmethod = method;
        evaluate.bar.barthreads = 1;
        RunScope scope(env, &evaluate);
        code = solve_lp_opt(env, target);
    }
    if (code) return code;
    if (target->solution && c->solution) {
        SolutionState *t = target->solution;
        const SolutionState *w = c->solution;
        t->method = w->method;
        t->itcnt = w->itcnt;
        t->phase1cnt = w->phase1cnt;
        t->bar_itcnt = w->bar_itcnt;
        t->xover_ppush = w->xover_ppush;
        t->xover_pexch = w->xover_pexch;
        t->xover_dpush = w->xover_dpush;
        t->xover_dexch = w->xover_dexch;
        // A start the copy was given counts as not yet feasible, so a feasible basis it holds
        // was found in this race: the target has a feasible point. The basis the copy's
        // search reached goes along too, feasible or where a stop left it, so that a later
        // solve of the target does not search from nothing again; it is a start only, so
        // without memory for it that solve searches from nothing.
        if (w->search_start && w->search_start_feasible) a->cells->feasible_shown.store(1);
        copy_search_start(w, t, w->search_start_feasible);
    }
    a->cells->done.store(1);
    return 0;
}

int conc_thread(void *argument) {
    ConcurrentThreadArg *a = static_cast<ConcurrentThreadArg *>(argument);
    Environment *ce = a->clone;
    RaceCells *cells = a->cells;
    // The thread's options: its copy starts from the start installed on it, unpresolved,
    // and the barrier crosses over by the primal simplex unless told otherwise.
    RunOptions race = run_options_current(ce);
    if (race.bar.barcrossalg == 0) race.bar.barcrossalg = 1;
    race.lp.advind = 1;
    race.lp.preind = 0;
    RunScope scope(ce, &race);
    const LpSettings *cs = &race.lp;
    cb_set_stop_flag(ce, &cells->finished);
    Problem *c = a->copy;
    int code = a->copy_status;
    if (!code) code = solve_lp_opt(ce, c);
    if (!code) {
        int type = 0;
        lp_soln_info(ce, c, nullptr, &type, nullptr, nullptr);
        if (type == 1 && cells->winner_index.load() == -1) {
            thr_lock_enter(a->env);
            int expected = -1;
            cells->winner_index.compare_exchange_strong(expected, a->index);
            thr_lock_leave(a->env);
        }
    }
    if (!code && cells->winner_index.load() == a->index) {
        int stat = 0;
        code = lp_solution(ce, c, &stat, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (code) {
            code = err_finish(ce, code);
        } else {
            cells->winner_method.store(cs->lpmethod);
            cells->winner_status.store(stat);
            __atomic_store_n(&cells->finished, 1, __ATOMIC_RELEASE);
            code = conc_install_winner(a, ce, c);
        }
    }
    cb_set_stop_flag(ce, nullptr);
    a->status = code;
    return 0;
}

// The copy of the target each thread races on, with the target's start basis unless the
// thread runs the barrier; made before any thread starts.
int conc_make_copy(ConcurrentThreadArg *a, bool advanced) {
    Environment *ce = a->clone;
    int st = 0;
    a->copy = lp_clone(ce, a->target, &st);
    if (!a->copy) return err_finish(ce, st);
    // Callbacks made on the copy report the caller's problem.
    a->copy->owner = a->target->owner;
    if (run_lp(ce)->lpmethod != LPMETHOD_BARRIER && advanced &&
        lp_start_has_basis(a->target)) {
        st = lp_copy_base(ce, a->copy, a->target->start->cstat, a->target->start->rstat);
        if (st) return err_finish(ce, st);
    }
    // The basis an earlier search for a feasible point of the target reached (the last race
    // stopped in it, say) starts that search on the copy too, so that a continued race carries
    // it on. It is given as not yet feasible: only a search of this race that ends on it says
    // that the target has a feasible point. It is a start only: without memory for it the
    // copy searches from nothing.
    const SolutionState *ts = a->target->solution;
    if (run_lp(ce)->lpmethod != LPMETHOD_BARRIER && ts && ts->search_start &&
        spx_ensure_solution(a->copy, SOLN_DUAL) == 0) {
        copy_search_start(ts, a->copy->solution, 0);
    }
    return 0;
}

// Writes the winner's method on every clone's results channel.
void conc_announce(Environment **clones, int n, Problem *lp, int method) {
    const char *name = nullptr;
    switch (method) {
    case LPMETHOD_PRIMAL: name = "\nPrimal simplex"; break;
    case LPMETHOD_DUAL: name = "\nDual simplex"; break;
    case LPMETHOD_BARRIER: name = "\nBarrier"; break;
    case LPMETHOD_AUTO: {
        int used = 0;
        lp_get_method(lp, &used);
        name = used == LPMETHOD_PRIMAL ? "\nPrimal simplex" : "\nDual simplex";
        break;
    }
    default: break;
    }
    for (int i = 0; i < n; ++i) {
        if (name) msg_print(clones[i]->chan_results, "%s", name);
        msg_print(clones[i]->chan_results, " solved model.\n\n");
    }
}

// The concurrent optimiser's state on the presolve road.
struct ConcRoad {
    RunOptions *ro = nullptr;   // the optimiser's options, installed for its runs
    Environment **clones = nullptr;
    int n = 0;
    bool advanced = false;   // the copies start from the caller's basis
    RaceCells cells;
    ConcurrentThreadArg *args = nullptr;
    void **argv = nullptr;
    int method = LPMETHOD_PRIMAL;   // the simplex method of the final solve
    int winner_status = -1;  // solution status of the winner's copy
    bool shown_maps = false; // a feasible point the winner showed is one of the caller's problem
    int counts[7] = {0, 0, 0, 0, 0, 0, 0};   // the target's counts after the race
    bool primal_finish = false;   // a record without a presolved problem was finished
    bool thread_failed = false;   // the result is the first failure of the threads
};

// The race on target, the caller's problem or its presolved copy; the winner's basis goes onto
// the target, its method and counts into r. 0 or QVRERR_NO_MEMORY.
int conc_race(ConcRoad *r, Environment *env, Problem *lp, Problem *target) {
    r->args = alloc_zeroed<ConcurrentThreadArg>(r->n);
    r->argv = alloc_array<void *>(r->n);
    if (!r->args || !r->argv) return QVRERR_NO_MEMORY;
    for (int i = 0; i < r->n; ++i) {
        ConcurrentThreadArg *a = &r->args[i];
        a->env = env;
        a->clone = r->clones[i];
        a->index = i;
        a->target = target;
        a->cells = &r->cells;
        a->copy_status = conc_make_copy(a, r->advanced);
        r->argv[i] = a;
    }
    thr_lock_init(env, r->n);
    thr_run_parallel(env, conc_thread, r->n, r->argv);
    thr_lock_free(env);
    if (!r->cells.done.load()) return 0;
    int used = 0;
    lp_get_method(target, &used);
    r->method = used == LPMETHOD_DUAL ? LPMETHOD_DUAL : LPMETHOD_PRIMAL;
    r->winner_status = r->cells.winner_status.load();
    if (const SolutionState *t = target->solution) {
        const int c[7] = {t->itcnt, t->phase1cnt, t->bar_itcnt, t->xover_ppush,
                          t->xover_pexch, t->xover_dpush, t->xover_dexch};
        std::copy_n(c, 7, r->counts);
    }
    // A feasible point of the presolved form of the caller's problem maps to one of the
    // caller's problem; one of its dual form says nothing about it.
    r->shown_maps = target == lp || (lp->presolve && lp->presolve->dual_form != 1);
    return 0;
}

// The race on the presolved problem; without a winner nothing is carried back.
int conc_race_reduced(void *ctx, Environment *env, Problem *lp, RoadRun *run) {
    ConcRoad *r = static_cast<ConcRoad *>(ctx);
    const int status = conc_race(r, env, lp, run->reduced);
    if (!status && !r->cells.done.load()) run->no_basis = true;
    return status;
}

// The caller's problem solved once more: from the winner's basis, so that it receives an
// ordinary simplex solution with all its records; without a winner, by the first failure of
// the threads or the dual simplex. 0 or a code (negative: reported by the optimiser).
int conc_final_solve(ConcRoad *r, Environment *env, Problem *lp) {
    LpSettings *ps = &r->ro->lp;
    int status = 0;
    if (r->cells.done.load()) {
        const int wstat = r->winner_status;
        const int itlim = status_solved(wstat) ? kNoLimit : 0;
        ps->advind = 1;
        const int lpmethod = ps->lpmethod, saved_itlim = ps->itlim;
        ps->lpmethod = r->method;
        ps->itlim = itlim;
        const bool shown = wstat == SOLSTAT_UNBOUNDED && r->method == LPMETHOD_DUAL &&
                           r->cells.feasible_shown.load() && r->shown_maps;
        r->ro->feasible_shown = shown ? lp : nullptr;
        status = solve_lp_opt(env, lp);
        r->ro->feasible_shown = nullptr;
        if (!status && itlim == 0 && lp->status == SOLSTAT_ITLIM) lp->status = wstat;
        if (SolutionState *s = lp->solution) {
            s->itcnt += r->counts[0];
            s->phase1cnt += r->counts[1];
            s->bar_itcnt += r->counts[2];
            s->xover_ppush += r->counts[3];
            s->xover_pexch += r->counts[4];
            s->xover_dpush += r->counts[5];
            s->xover_dexch += r->counts[6];
        }
        ps->itlim = saved_itlim;
        ps->lpmethod = lpmethod;
        return status ? -status : 0;   // reported by the optimiser
    }
    // No thread installed a basis: the first failure in thread order is the result, reported
    // on the caller's environment.
    for (int i = 0; i < r->n && !status; ++i) status = std::abs(r->args[i].status);
    r->thread_failed = status != 0;
    if (status) return status;
    // No thread failed and none holds a basis: every method ended without one (bounds that
    // contradict each other end each run infeasible before any basis exists). The dual
    // simplex settles the caller's problem, so that the call does not end as a success
    // without a solution status.
    const int lpmethod = ps->lpmethod;
    ps->lpmethod = LPMETHOD_DUAL;
    status = solve_lp_opt(env, lp);
    ps->lpmethod = lpmethod;
    return status ? -status : 0;   // reported by the optimiser
}

int conc_final_run(void *ctx, Environment *env, Problem *lp, RoadRun *run) {
    ConcRoad *r = static_cast<ConcRoad *>(ctx);
    switch (run->from) {
    case FROM_WHOLE:
    case FROM_DECIDE: {
        const int status = conc_race(r, env, lp, lp);
        if (status) return status;
        return conc_final_solve(r, env, lp);
    }
    case FROM_CARRIED:
    case FROM_NOT_CARRIED:
        if (!run->reduced) {
            // A record left without a presolved problem (presolve solved it, in this call or
            // an earlier one) gives the threads nothing to copy: its basis went onto the
            // caller's problem, and the primal simplex finishes from there.
            r->primal_finish = true;
            if (run->from == FROM_CARRIED) r->ro->lp.advind = 1;
            return solve_primal_opt(env, lp);   // reported by the primal optimiser
        }
        return conc_final_solve(r, env, lp);
    case FROM_NO_BASIS:
    case FROM_FINISHED: break;
    }
    return conc_final_solve(r, env, lp);
}

}  // namespace

int conc_opt(Environment *env, Environment **clones, Problem *lp, int n) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = 0;
    for (int i = 0; i < n && !status; ++i)
        if (!clones || !env_is_valid(clones[i])) status = QVRERR_NO_ENVIRONMENT;
    if (!status && !lp_resolve_handle(&lp)) status = QVRERR_NO_PROBLEM;
    if (!status) status = solve_problem_make_current(env, lp);
    if (!status && (n < 1 || n > thr_threads_for(env, THREADS_LP)))
        status = n < 1 ? QVRERR_BAD_ARGUMENT : QVRERR_TOO_MANY_THREADS;
    // Each thread works on its clone without a lock, and the winner on the caller's
    // environment: a clone named twice, or the caller's environment given as a clone, would
    // be used by two threads at once. The thread limit checked above keeps n small.
    for (int i = 0; i < n && !status; ++i) {
        if (clones[i] == env) status = QVRERR_BAD_ARGUMENT;
        for (int k = 0; k < i && !status; ++k)
            if (clones[k] == clones[i]) status = QVRERR_BAD_ARGUMENT;
    }
    if (status) return err_finish(env, status);
    // The optimiser's options: the final solve's method, limit and start are set in them.
    RunOptions ro = run_options_current(env);
    RunScope scope(env, &ro);
    const LpSettings *ps = &ro.lp;
    const int preind = ps->preind, advind = ps->advind, simdisplay = ps->simdisplay;
    const bool caller_start = lp_start_has_basis(lp) || lp_start_has_dual(lp);
    bool presolve = true;
    if (lp->presolve) {
        const Problem *red = lp->presolve->reduced;
        if (!preind) {
            pre_free(env, lp);
            presolve = false;
        } else if (advind && !(red && (lp_start_has_basis(red) || lp_start_has_dual(red))) &&
                   caller_start) {
            pre_free(env, lp);
            presolve = false;
        }
    } else if (!preind || (advind && caller_start)) {
        presolve = false;
    }
    ConcRoad r;
    r.ro = &ro;
    r.clones = clones;
    r.n = n;
    r.advanced = advind && caller_start;
    if (presolve && !lp->presolve) lp_unscale(env, lp);
    // Presolve's verdict stands, as it does for the dual simplex, unless it proved only that
    // no optimum exists: the race on the problem itself then tells whether it is infeasible
    // or unbounded.
    const PresolveRoadArgs road{
        .presolve = !presolve ? ROAD_WHOLE : lp->presolve ? ROAD_REUSE : ROAD_PRESOLVE,
        .mode = PRESOLVE_FOR_DUAL,
        .crush = CRUSH_NONE,
        .memory_fallback = false,
        .decide_inf_or_unbd = true,
        .show_time = false,
        .time_from = -1.0,
        .pack = false,
        .needs_basis = false,
        .note_finished = false,
        .finish = FINISH_NONE,
        .free_after_carry = false,
        .solve_reduced = conc_race_reduced,
        .carry_back = nullptr,
        .final_run = conc_final_run,
        .ctx = &r};
    RoadRun run;
    bool ended = false;
    status = road_run(env, lp, road, &run, &ended);
    if (r.primal_finish) {
        return status;   // reported by the primal optimiser
    }
    if (ended || (status && !r.thread_failed)) goto end;
    if (simdisplay && status_solved(r.cells.winner_status.load()))
        conc_announce(clones, n, lp, r.cells.winner_method.load());
    if (lp->presolve && lp->presolve->keep_state == 0 &&
        !lp_keep_presolved(lp->presolve->reduced)) {
        // A failure of the race stays the result when the copy is freed after it.
        const int freed = pre_free_presolve(env, lp);
        if (!status) status = freed;
    }
end:
    mem_free(&r.args);
    mem_free(&r.argv);
    if (status > 0) status = pre_status_to_lp(lp, status);
    if (status) err_report(env, &status);
    return status;
}

int conc_setup(Environment *env, Problem *lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    const LpSettings *ps = run_lp(env);
    const int threads = thr_threads_for(env, THREADS_LP);
    int n = std::min(threads, 3);
    int status = 0;
    if (n <= 1) {
        if (lp_is_qp(lp)) return bar_optimize(env, lp, 'p');   // primal crossover
        RunOptions automatic = run_options_current(env);
        automatic.lp.lpmethod = LPMETHOD_AUTO;
        RunScope scope(env, &automatic);
        return solve_lp_opt(env, lp);   // reported by the optimiser
    }
    const bool barrier = run_bar(env)->barcrossalg != -1;
    if (!barrier) {
        if (ps->simdisplay) {
            msg_print(env->chan_warning, "Warning: concurrent optimization will not use barrier because\n");
            msg_print(env->chan_warning, "crossover was disabled.\n");
        }
        n = std::min(n, 2);
    }
    const double t0 = timer_ticks_seconds();
    status = env_make_clones(env, n);
    for (int i = 0; i < n && !status; ++i)
        if (!env_is_valid(env->clones[i])) status = QVRERR_NO_ENVIRONMENT;
    if (!status) {
        Environment **clones = env->clones;
        FILE *log = nullptr;
        status = msg_get_log_file(env, &log);
        if (!status) status = msg_set_log_file(clones[0], log);
        for (int i = 1; i < n && !status; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "clone%d.log", i);
            FILE *f = std::fopen(name, "a");
            if (!f) continue;
            msg_set_log_file(clones[i], f);
            char when[kFioTimeTextSize];
            fio_time_text(std::time(nullptr), when);
            when[std::strcspn(when, "\n")] = '\0';
            const char *probname = lp_is_valid(lp) && lp->data->name ? lp->data->name : "";
            msg_print(clones[i]->chan_log, "\nLog for '%s' Clone_%d (V%s) %s\n", probname, i,
                      env->version, when);
        }
    }
    if (!status) {
        Environment **clones = env->clones;
        // Each clone runs with the options in force here and a method of its own; the
        // clones' settings stay as made.
        RunOptions clone_options[3];
        for (int i = 0; i < n; ++i) {
            clone_options[i] = run_options_current(env);
            clone_options[i].lp.logfile = clones[i]->lp_settings->logfile;
            clone_options[i].lp.threads = clones[i]->lp_settings->threads;
        }
        clone_options[0].lp.lpmethod = LPMETHOD_AUTO;
        if (barrier) {
            clone_options[1].lp.lpmethod = LPMETHOD_BARRIER;
            const int b = std::max(threads - 2, 1);
            int &bt = clone_options[1].bar.barthreads;
            if (bt == 0 || bt < b) bt = b;
            if (n == 3) {
                clone_options[0].lp.lpmethod = LPMETHOD_DUAL;
                clone_options[2].lp.lpmethod = LPMETHOD_PRIMAL;
            }
        } else {
            clone_options[0].lp.lpmethod = LPMETHOD_DUAL;
            clone_options[1].lp.lpmethod = LPMETHOD_PRIMAL;
        }
        for (int i = 0; i < n; ++i) clones[i]->run = &clone_options[i];
        if (ps->simdisplay)
            msg_print(env->chan_results, "\n\nBegin concurrent optimization on %d threads.\n\n",
                      threads);
        status = conc_opt(env, clones, lp, n);
        if (!status && ps->simdisplay)
            msg_print(env->chan_results, "\nTotal real time on %d threads = %7.2f sec.\n",
                      threads, timer_ticks_seconds() - t0);
        if (status) status = -status;   // reported by conc_opt
        for (int i = 0; i < n; ++i) clones[i]->run = nullptr;
    }
    if (env->clones && env->clone_count > 0 && env_is_valid(env->clones[0])) {
        const int detached = msg_set_log_file(env->clones[0], nullptr);
        if (detached) status = detached;
    }
    env_free_clones(env);
    if (status) err_report(env, &status);
    return status;
}
