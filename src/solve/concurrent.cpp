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
#include "env/settings.h"
#include "env/threads.h"
#include "env/timer.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/sub_records.h"
#include "presolve/presolve.h"
#include "solve/bar_opt.h"
#include "solve/sifting.h"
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
    LpSettings *ps = env->lp_settings;
    const int advind = ps->advind, itlim = ps->itlim, lpmethod = ps->lpmethod;
    const int barthreads = env->bar_settings->barthreads;
    int method = LPMETHOD_DUAL;
    lp_get_method(c, &method);
    ps->advind = 1;
    ps->itlim = 0;
    ps->lpmethod = method;
    env->bar_settings->barthreads = 1;
    code = spx_lp_opt(env, target);
    ps->advind = advind;
    ps->itlim = itlim;
    ps->lpmethod = lpmethod;
    env->bar_settings->barthreads = barthreads;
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
    LpSettings *cs = ce->lp_settings;
    const int barcrossalg = ce->bar_settings->barcrossalg, advind = cs->advind;
    const int preind = cs->preind;
    if (barcrossalg == 0) ce->bar_settings->barcrossalg = 1;
    cs->advind = 1;
    cs->preind = 0;
    cb_set_stop_flag(ce, &cells->finished);
    Problem *c = a->copy;
    int code = a->copy_status;
    if (!code) code = spx_lp_opt(ce, c);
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
    ce->bar_settings->barcrossalg = barcrossalg;
    cs->advind = advind;
    cs->preind = preind;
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
    if (ce->lp_settings->lpmethod != LPMETHOD_BARRIER && advanced &&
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
    if (ce->lp_settings->lpmethod != LPMETHOD_BARRIER && ts && ts->search_start &&
        lp_ensure_solution(a->copy, SOLN_DUAL) == 0) {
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

}  // namespace

int conc_opt(Environment *env, Environment **clones, Problem *lp, int n) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = 0;
    for (int i = 0; i < n && !status; ++i)
        if (!clones || !env_is_valid(clones[i])) status = QVRERR_NO_ENVIRONMENT;
    if (!status && !lp_resolve_handle(&lp)) status = QVRERR_NO_PROBLEM;
    if (!status) status = lp_problem_make_current(env, lp);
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
    LpSettings *ps = env->lp_settings;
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
    const bool advanced = advind && caller_start;
    Problem *target = lp;
    ConcurrentThreadArg *args = nullptr;
    void **argv = nullptr;
    RaceCells cells;
    if (presolve) {
        if (!lp->presolve) {
            lp_unscale(env, lp);
            status = pre_lp_presolve(env, lp, 2);
            if (status == PRE_INFEASIBLE_OR_UNBOUNDED) {
                // Presolve's verdict stands, as it does for the dual simplex, unless it proved
                // only that no optimum exists: the race on the problem itself then tells
                // whether it is infeasible or unbounded.
                pre_status_to_lp(lp, status);
                if (lp->status == SOLSTAT_INF_OR_UNBD) status = 0;
            }
            if (status) goto end;
        }
        // A record left without a presolved problem (presolve solved it, in this call or an
        // earlier one) gives the threads nothing to copy: its basis goes onto the caller's
        // problem, and the primal simplex finishes from there.
        if (lp->presolve && !lp->presolve->reduced) {
            lp_unscale(env, lp);
            if (post_uncrush(env, lp, POST_BASIS)) pre_free(env, lp);
            else ps->advind = 1;
            status = spx_primal_opt(env, lp);
            ps->advind = advind;
            return status;   // reported by the primal optimiser
        }
        if (lp->presolve) target = lp->presolve->reduced;
    }
    args = alloc_zeroed<ConcurrentThreadArg>(n);
    argv = alloc_array<void *>(n);
    if (!args || !argv) {
        status = QVRERR_NO_MEMORY;
        goto end;
    }
    for (int i = 0; i < n; ++i) {
        ConcurrentThreadArg *a = &args[i];
        a->env = env;
        a->clone = clones[i];
        a->index = i;
        a->target = target;
        a->cells = &cells;
        a->copy_status = conc_make_copy(a, advanced);
        argv[i] = a;
    }
    thr_lock_init(env, n);
    thr_run_parallel(env, conc_thread, n, argv);
    thr_lock_free(env);
    if (cells.done.load()) {
        int used = 0;
        lp_get_method(target, &used);
        const int method = used == LPMETHOD_DUAL ? LPMETHOD_DUAL : LPMETHOD_PRIMAL;
        const int wstat = cells.winner_status.load();
        const int itlim = status_solved(wstat) ? kNoLimit : 0;
        ps->advind = 1;
        const int lpmethod = ps->lpmethod, saved_itlim = ps->itlim;
        ps->lpmethod = method;
        ps->itlim = itlim;
        int counts[7] = {0, 0, 0, 0, 0, 0, 0};
        if (const SolutionState *t = target->solution) {
            const int c[7] = {t->itcnt, t->phase1cnt, t->bar_itcnt, t->xover_ppush,
                              t->xover_pexch, t->xover_dpush, t->xover_dexch};
            std::copy_n(c, 7, counts);
        }
        // A feasible point of the presolved form of the caller's problem maps to one of the
        // caller's problem; one of its dual form says nothing about it.
        const bool shown = wstat == SOLSTAT_UNBOUNDED && method == LPMETHOD_DUAL &&
                           cells.feasible_shown.load() &&
                           (target == lp || (lp->presolve && lp->presolve->dual_form != 1));
        // The presolved copy's basis goes back onto the caller's problem first, so that the
        // final run starts from it.
        if (target != lp) {
            lp_unscale(env, lp);
            if (post_uncrush(env, lp, POST_BASIS)) pre_free(env, lp);
        }
        lp->feasible_shown = shown;
        status = spx_lp_opt(env, lp);
        lp->feasible_shown = 0;
        if (!status && itlim == 0 && lp->status == SOLSTAT_ITLIM) lp->status = wstat;
        if (SolutionState *s = lp->solution) {
            s->itcnt += counts[0];
            s->phase1cnt += counts[1];
            s->bar_itcnt += counts[2];
            s->xover_ppush += counts[3];
            s->xover_pexch += counts[4];
            s->xover_dpush += counts[5];
            s->xover_dexch += counts[6];
        }
        ps->itlim = saved_itlim;
        ps->lpmethod = lpmethod;
        if (status) {
            status = -status;   // reported by the optimiser
            goto end;
        }
    } else {
        // No thread installed a basis: the first failure in thread order is the result,
        // reported here on the caller's environment.
        for (int i = 0; i < n && !status; ++i) status = std::abs(args[i].status);
        // No thread failed and none holds a basis: every method ended without one (bounds
        // that contradict each other end each run infeasible before any basis exists). The
        // dual simplex settles the caller's problem, so that the call does not end as a
        // success without a solution status.
        if (!status) {
            const int lpmethod = ps->lpmethod;
            ps->lpmethod = LPMETHOD_DUAL;
            status = spx_lp_opt(env, lp);
            ps->lpmethod = lpmethod;
            if (status) {
                status = -status;   // reported by the optimiser
                goto end;
            }
        }
    }
    if (simdisplay && status_solved(cells.winner_status.load()))
        conc_announce(clones, n, lp, cells.winner_method.load());
    if (lp->presolve && lp->presolve->keep_state == 0 && !lp_keep_presolved(lp->presolve->reduced))
        status = pre_free_presolve(env, lp);
end:
    ps->advind = advind;
    mem_free(&args);
    mem_free(&argv);
    if (status > 0) status = pre_status_to_lp(lp, status);
    if (status) err_report(env, &status);
    return status;
}

int conc_setup(Environment *env, Problem *lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    LpSettings *ps = env->lp_settings;
    const int threads = thr_threads_for(env, THREADS_LP);
    int n = std::min(threads, 3);
    int status = 0;
    if (n <= 1) {
        if (lp_is_qp(lp)) return bar_optimize(env, lp, 'p');   // primal crossover
        const int lpmethod = ps->lpmethod;
        ps->lpmethod = LPMETHOD_AUTO;
        status = spx_lp_opt(env, lp);
        ps->lpmethod = lpmethod;
        return status;   // reported by the optimiser
    }
    const bool barrier = env->bar_settings->barcrossalg != -1;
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
        clones[0]->lp_settings->scrind = ps->scrind;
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
        clones[0]->lp_settings->lpmethod = LPMETHOD_AUTO;
        if (barrier) {
            clones[1]->lp_settings->lpmethod = LPMETHOD_BARRIER;
            const int b = std::max(threads - 2, 1);
            int &bt = clones[1]->bar_settings->barthreads;
            if (bt == 0 || bt < b) bt = b;
            if (n == 3) {
                clones[0]->lp_settings->lpmethod = LPMETHOD_DUAL;
                clones[2]->lp_settings->lpmethod = LPMETHOD_PRIMAL;
            }
        } else {
            clones[0]->lp_settings->lpmethod = LPMETHOD_DUAL;
            clones[1]->lp_settings->lpmethod = LPMETHOD_PRIMAL;
        }
        if (ps->simdisplay)
            msg_print(env->chan_results, "\n\nBegin concurrent optimization on %d threads.\n\n",
                      threads);
        status = conc_opt(env, clones, lp, n);
        if (!status && ps->simdisplay)
            msg_print(env->chan_results, "\nTotal real time on %d threads = %7.2f sec.\n",
                      threads, timer_ticks_seconds() - t0);
        if (status) status = -status;   // reported by conc_opt
    }
    if (env->clones && env->clone_count > 0 && env_is_valid(env->clones[0])) {
        const int detached = msg_set_log_file(env->clones[0], nullptr);
        if (detached) status = detached;
    }
    env_free_clones(env);
    if (status) err_report(env, &status);
    return status;
}
