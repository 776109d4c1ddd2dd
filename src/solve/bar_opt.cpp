// The barrier optimiser for linear and quadratic programs: the checks, the reuse of an earlier
// run's presolve record and barrier data, presolve, the barrier on the reduced problem,
// postsolve, and the crossover to a basis by the primal or dual simplex (the QP simplex on the
// KKT program for a QP), with the timing lines.
#include <algorithm>
#include <cstring>

#include "barrier/bar_qcp.h"
#include "barrier/bar_run.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "env/timer.h"
#include "model/compress.h"
#include "model/model.h"
#include "model/sub_records.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "qp/qp_simplex.h"
#include "simplex/dual_simplex.h"
#include "simplex/dual_state.h"
#include "simplex/primal_state.h"
#include "simplex/run_setup.h"
#include "solve/bar_opt.h"
#include "solve/presolve_road.h"
#include "solve/problem_changes.h"
#include "solve/qp_opt.h"
#include "solve/qp_presolve.h"
#include "solve/qp_start_lp.h"
#include "solve/solve.h"

namespace {

enum Crossover : int { XOVER_NONE = 0, XOVER_PRIMAL = 1, XOVER_DUAL = 2 };

// The crossover a method asks for; -1 for a method that is not one.
int decode_method(const Environment *env, int method, bool qp) {
    switch (method) {
    case 0:
        switch (run_bar(env)->barcrossalg) {
        case -1: return XOVER_NONE;
        case 0: return qp ? XOVER_NONE : XOVER_PRIMAL;   // automatic: none for a QP
        case 2: return XOVER_DUAL;
        default: return XOVER_PRIMAL;
        }
    case 1:
    case 'p':
    case 'P':
    case 'o':
    case 'O':
        return XOVER_PRIMAL;
    case 2:
    case 'd':
    case 'D':
    case 't':
    case 'T':
        return XOVER_DUAL;
    case -1:
    case 'n':
        return XOVER_NONE;
    default:
        return -1;
    }
}

bool start_has_values(const Problem *lp) {
    return lp_start_has_primal(lp) && lp_start_has_dual(lp);
}

// True when the barrier ended calling the problem infeasible or unbounded, plainly or through
// an objective limit. Such a verdict reaches the caller only from a run whose residuals stayed
// large (otherwise the status is already non-optimal and crossed over), that is from a point
// the run could not bring onto the feasible set: a huge finite bound or a pivot dropped from
// the normal equations leaves it there on a feasible bounded model as well. With a crossover
// asked for, the simplex takes over from that point and gives a verdict it has checked.
bool barrier_verdict_unchecked(const Problem *lp) {
    return lp->status == SOLSTAT_UNBOUNDED || lp->status == SOLSTAT_INFEASIBLE ||
           lp->status == SOLSTAT_PRIMAL_OBJLIM || lp->status == SOLSTAT_DUAL_OBJLIM;
}

// Copies n doubles into a new start array of cap entries. false when out of memory.
bool copy_into(double **slot, int cap, const double *from, int n) {
    *slot = alloc_array<double>((size_t)std::max(cap, 1));
    if (!*slot) return false;
    std::memcpy(*slot, from, sizeof(double) * (size_t)n);
    return true;
}

// A barrier solution becomes the problem's start of values without a basis, the crossover
// indicators with it. The solution is held unscaled in the start's internal form already: 'G'
// slacks as a x - rhs, duals and reduced costs of the minimisation form; a ranged row's slack
// is the value of its range column. 0 or QVRERR_NO_MEMORY (the start is dropped then).
int bar_store_start(Problem *lp) {
    const SolutionState *sol = lp->solution;
    if (!sol || sol->method != SOLN_BARRIER || !sol->x) return 0;
    const LpData *d = lp->data;
    const int m = d->rows, ncap = d->col_capacity, mcap = d->row_capacity;
    // A fresh record: the old one's arrays may be shorter than the problem is now.
    if (lp_new_start(lp)) return QVRERR_NO_MEMORY;
    StartInfo *st = lp->start;
    bool ok = copy_into(&st->x, ncap, sol->x, d->range_end) &&
              copy_into(&st->slack, mcap, sol->slack, m) &&
              copy_into(&st->pi, mcap, sol->pi, m) && copy_into(&st->dj, ncap, sol->dj, d->cols);
    if (ok) {
        for (int j = d->cols; j < d->range_end; ++j) st->slack[d->matind[d->matbeg[j]]] = sol->x[j];
        st->extra_flag = 0;
        if (sol->extra_flag) {
            ok = copy_into(&st->extra_col_a, ncap, sol->extra_col_a, d->range_end) &&
                 copy_into(&st->extra_col_b, ncap, sol->extra_col_b, d->range_end) &&
                 copy_into(&st->extra_row, mcap, sol->extra_row, m);
            st->extra_flag = ok;
        }
    }
    if (!ok) {
        lp_free_start(lp);
        return QVRERR_NO_MEMORY;
    }
    return 0;
}

// The stored solution as the next start: the simplex's basis or the barrier's values.
int store_start(Environment *env, Problem *lp) {
    int status = spx_start_from_previous(env, lp, nullptr);
    if (!status) status = bar_store_start(lp);
    return status;
}

// The crossover indicator arrays of a barrier solution: two per column, one per row, made
// with the solution state when missing. false when out of memory (no indicators then).
bool ensure_indicator_arrays(Problem *lp) {
    SolutionState *sol = lp->solution;
    if (sol->extra_block) return true;
    const LpData *d = lp->data;
    const size_t c = (size_t)std::max(d->col_capacity, 1), r = (size_t)std::max(d->rows, 1);
    double *block = alloc_zeroed<double>(2 * c + r);
    if (!block) return false;
    sol->extra_block = block;
    sol->extra_col_a = block;
    sol->extra_col_b = block + c;
    sol->extra_row = block + 2 * c;
    return true;
}

// The outputs of a barrier run into the problem's solution state.
BarOutputs solution_outputs(Problem *lp, int *xover_ready) {
    SolutionState *s = lp->solution;
    const bool ind = ensure_indicator_arrays(lp);
    return BarOutputs{s->x,
                      s->slack,
                      s->dj,
                      s->pi,
                      &s->objval,
                      &s->primal_feasible,
                      &s->dual_feasible,
                      &s->bar_itcnt,
                      xover_ready,
                      &s->extra_flag,
                      ind ? s->extra_col_a : nullptr,
                      ind ? s->extra_col_b : nullptr,
                      ind ? s->extra_row : nullptr};
}

int bar_iterations(const Problem *lp) {
    return lp && lp->solution ? lp->solution->bar_itcnt : 0;
}

// The timing line after a barrier run.
void barrier_time_line(Environment *env, double start_time, double real_start) {
    if (!run_lp(env)->simdisplay) return;
    if (thr_threads_for(env, THREADS_BARRIER) <= 1)
        msg_print(env->chan_results, "Barrier time = %7.2f sec.\n", timer_elapsed(env) - start_time);
    else
        msg_print(env->chan_results, "Parallel barrier real time = %7.2f sec.\n",
                  timer_ticks_seconds() - real_start);
}

// Parameters a crossover run reads, copied at the start of the call, and its counters.
struct CrossoverRun {
    int kind;            // XOVER_PRIMAL or XOVER_DUAL
    int ppriind;         // pricing of the primal and dual simplex
    int dpriind;
    double markowitz;    // EPMRK copy
    int aborted;         // the barrier run was aborted
    int itcnt;           // simplex and phase-one iterations carried into the next run
    int phase1cnt;
    int counts[4];       // crossover pushes and exchanges summed over the runs
    double time;         // accumulated crossover time
    bool uncrushed;      // the clean-up starts from an uncrushed basis
};

// One simplex run of the crossover on lp, by the QP simplex on its KKT program when lp has a
// quadratic objective; 0 or the unreported code.
int crossover_simplex(Environment *env, Problem *lp, CrossoverRun *x, double start_time,
                      int itcnt, int phase1cnt) {
    if (lp_has_qobj(lp)) {
        int status = qpx_kkt_ready(env, lp);
        if (status) return status;
        Problem *kkt = lp->qp->kkt;
        status = qpx_simplex(env, lp, kkt, itcnt, phase1cnt, start_time, &x->markowitz,
                             x->aborted, x->kind, 0, qpx_starting_basis);
        lp->status = kkt->status;
        if (!status) status = qpx_finish_unscaled(env, lp, start_time, &x->markowitz, x->kind, 0);
        return status;
    }
    int word = 1;
    SimplexRunArgs args{.iteration_base = itcnt, .phase1_base = phase1cnt,
                        .start_time = start_time, .pricing_kind = x->dpriind,
                        .markowitz = &x->markowitz, .stop_at_start = x->aborted,
                        .resolve_allowed = &word};
    if (x->kind == XOVER_DUAL) return solve_run_dual_simplex(env, lp, args);
    args.pricing_kind = x->ppriind;
    int status = solve_run_primal_simplex(env, lp, args, solve_zero_objective_solve);
    if (status == QVRERR_NO_MEMORY && x->uncrushed && x->ppriind == 1) {
        word = 1;
        args.pricing_kind = PPRICE_PARTIAL;
        status = solve_run_primal_simplex(env, lp, args, solve_zero_objective_solve);
    }
    return status;
}

void add_counts(CrossoverRun *x, const Problem *lp) {
    const SolutionState *s = lp->solution;
    if (!s) return;
    x->counts[0] += s->xover_ppush;
    x->counts[1] += s->xover_pexch;
    x->counts[2] += s->xover_dpush;
    x->counts[3] += s->xover_dexch;
}

// The crossover on the unreduced problem, with the counts carried from a reduced run.
int crossover_unreduced(Environment *env, Problem *lp, CrossoverRun *x, double start_time,
                        int bar_itcnt) {
    const double t0 = timer_elapsed(env);
    const bool from_values = start_has_values(lp) && !lp_start_has_basis(lp);
    int status = crossover_simplex(env, lp, x, start_time, x->itcnt, x->phase1cnt);
    x->time += timer_elapsed(env) - t0;
    if (status) return status;
    add_counts(x, lp);
    if (SolutionState *s = lp->solution) {
        s->bar_itcnt = bar_itcnt;
        s->xover_ppush = x->counts[0];
        s->xover_pexch = x->counts[1];
        s->xover_dpush = x->counts[2];
        s->xover_dexch = x->counts[3];
    }
    if (from_values && run_lp(env)->simdisplay)
        msg_print(env->chan_results, "Total crossover time = %7.2f sec.\n", x->time);
    return 0;
}

// The barrier's solution of the reduced problem carried back without a crossover (no basis
// could be made from it); false when that failed and the presolve record was dropped. A start
// that cannot be stored leaves no solution and its code in *status.
bool uncrush_barrier_solution(Environment *env, Problem *lp, int bar_itcnt, int *status) {
    Problem *red = lp->presolve ? lp->presolve->reduced : nullptr;
    if (lp_ensure_solution(lp, SOLN_BARRIER)) return false;
    if (red && lp_has_barrier_solution(red) && post_uncrush(env, lp, POST_VALUES) == 0) {
        int verdict = red->status;
        if (lp->presolve->dual_form == 1) bar_swap_dual_status(&verdict);
        lp->status = verdict;
        lp->solution->basis_valid = 1;
        lp->solution->bar_itcnt = bar_itcnt;
        if ((*status = store_start(env, lp))) lp->status = SOLSTAT_NONE;
        return true;
    }
    pre_free(env, lp);
    lp_free_solution(lp);
    return false;
}

// The barrier optimiser's state on the presolve road.
struct BarRoad {
    CrossoverRun *x;
    RunOptions *ro;       // the optimiser's options, installed for its runs
    double start_time;
    double real_start;
    int *xover_ready;
    int *bar_itcnt;       // barrier iterations of the run
    bool *keep_presolve;  // the presolved copy outlives the call
    bool timing = false;  // the run reached its timing lines
};

// The barrier on the reduced problem, unless it holds values to cross over from already,
// then the crossover there. A barrier result the crossover cannot use leaves no basis.
int bar_solve_reduced(void *ctx, Environment *env, Problem *lp, RoadRun *run) {
    BarRoad *b = static_cast<BarRoad *>(ctx);
    CrossoverRun *x = b->x;
    Problem *red = run->reduced;
    if (red->barrier || !start_has_values(red)) {
        const int status = bar_solve_problem(env, red, 1, lp->presolve->dual_form,
                                             b->xover_ready, b->start_time);
        *b->bar_itcnt = bar_iterations(red);
        x->aborted = red->status == SOLSTAT_ABORTED;
        const bool usable =
            lp_status_usable(red, *b->xover_ready) || barrier_verdict_unchecked(red);
        if (usable || !status) barrier_time_line(env, b->start_time, b->real_start);
        if (status) return status;
        if (!usable) {
            run->no_basis = true;
            return 0;
        }
    }
    const double t0 = timer_elapsed(env);
    const int status = crossover_simplex(env, red, x, b->start_time, 0, 0);
    x->time += timer_elapsed(env) - t0;
    if (status) return status;
    // A QP crossover without a complementary basis has nothing to carry back.
    if (lp_has_qobj(red) && !lp_has_qp_basic_solution(red)) run->no_basis = true;
    // A stop asked for during the reduced crossover also ends the clean-up run on the
    // unreduced problem at once.
    if (red->status == SOLSTAT_ABORTED) x->aborted = 1;
    add_counts(x, red);
    return 0;
}

// The run on the unreduced problem: the barrier and its crossover without presolve; the
// carried-back values or basis crossed over; or the counts of a finish without a run.
int bar_final_run(void *ctx, Environment *env, Problem *lp, RoadRun *run) {
    BarRoad *b = static_cast<BarRoad *>(ctx);
    CrossoverRun *x = b->x;
    x->itcnt = run->itcnt;
    x->phase1cnt = run->phase1cnt;
    b->timing = true;
    int status = 0;
    switch (run->from) {
    case FROM_WHOLE:
    case FROM_DECIDE:
        status = bar_solve_problem(env, lp, 1, -1, b->xover_ready, b->start_time);
        *b->bar_itcnt = bar_iterations(lp);
        x->aborted = lp->status == SOLSTAT_ABORTED;
        barrier_time_line(env, b->start_time, b->real_start);
        if (status && !*b->xover_ready) {
            b->timing = false;
            return status;
        }
        if (lp_status_usable(lp, *b->xover_ready) || barrier_verdict_unchecked(lp))
            return crossover_unreduced(env, lp, x, b->start_time, *b->bar_itcnt);
        return 0;
    case FROM_NO_BASIS:
        if (uncrush_barrier_solution(env, lp, *b->bar_itcnt, &status)) {
            *b->keep_presolve = true;
            return status;
        }
        break;
    case FROM_FINISHED:
        if (lp->solution) lp->solution->bar_itcnt = *b->bar_itcnt;
        return 0;
    case FROM_CARRIED:
        // The carried-back basis is near optimal: steepest edge from unit norms for the dual,
        // devex for the primal, unperturbed.
        x->uncrushed = true;
        x->dpriind = DPRICE_EXACT_UNIT;
        x->ppriind = PPRICE_DEVEX;
        b->ro->lp.perind = 0;
        break;
    case FROM_NOT_CARRIED: break;
    }
    return crossover_unreduced(env, lp, x, b->start_time, *b->bar_itcnt);
}

}  // namespace

void bar_swap_dual_status(int *status) {
    switch (*status) {
    case BAR_DUAL_INFEASIBLE: *status = BAR_PRIMAL_INFEASIBLE; break;
    case BAR_PRIMAL_INFEASIBLE: *status = BAR_DUAL_INFEASIBLE; break;
    case BAR_PRIMAL_OBJ_LIMIT: *status = BAR_DUAL_OBJ_LIMIT; break;
    case BAR_DUAL_OBJ_LIMIT: *status = BAR_PRIMAL_OBJ_LIMIT; break;
    default: break;
    }
}

int bar_solve_problem(Environment *env, Problem *lp, int presolved, int dual_flag,
                      int *xover_ready, double start_time) {
    int status = solve_worker_checks(env, &lp, true);
    if (status) return status;
    const LpSettings *ps = run_lp(env);
    const bool pack = ps->precompress == 1 || (ps->precompress == 0 && run_bar(env)->barooc == 1);
    bool ran_here = false, uncrush = false;
    int result = 0;
    *xover_ready = 0;
    lp_unscale(env, lp);
    solve_note_change_now(env, lp, ChangeCode::BarrierRunStarts);
    if ((status = lp_ensure_solution(lp, SOLN_BARRIER))) return status;
    const bool qp = lp_is_qp(lp);
    if (!presolved && !lp->barrier) {
        if (!lp->presolve && ps->preind) {
            const double t0 = timer_elapsed(env);
            status = qp ? qp_presolve(env, lp) : pre_lp_presolve(env, lp, PRESOLVE_FOR_BARRIER);
            if (ps->simdisplay)
                msg_print(env->chan_results, "Presolve time = %7.2f sec.\n", timer_elapsed(env) - t0);
            if (status) goto done;
        }
        ran_here = lp->presolve != nullptr;
    }
    if (!(qp && ran_here) &&
        ((qp && !lp_qp_has_diag_flag(lp)) || ps->reduce != 3 || ps->prelinear != 1)) {
        // Presolve on the problem's own terms first, which also makes a general Q separable:
        // the barrier then runs on the result.
        Problem *target = ran_here ? lp->presolve->reduced : lp;
        if (ran_here && !target) {
            result = BAR_OPTIMAL;
            uncrush = true;
        } else {
            RunOptions full = run_options_current(env);
            full.lp.reduce = 3;
            full.lp.prelinear = 1;
            full.lp.preind = 1;
            full.lp.prepass = -1;
            full.lp.predual = -1;
            int r = 0;
            {
                RunScope scope(env, &full);
                r = bar_optimize(env, target, -1);
            }
            if (r) {
                status = -r;   // reported by the inner run
                goto done;
            }
            if (target->status == BAR_NUMERICAL) {
                status = -BAR_NUMERICAL;
                goto done;
            }
            result = target->status;
            if (target != lp) {
                if (lp_has_solution(target))
                    uncrush = true;
                else
                    lp_free_solution(lp);
            }
        }
    } else if (ran_here) {
        Problem *red = lp->presolve->reduced;
        if (!red) {
            result = BAR_OPTIMAL;
            uncrush = true;
        } else {
            solve_note_change_now(env, red, ChangeCode::BarrierRunStarts);
            lp_unscale(env, red);
            if ((status = lp_ensure_solution(red, SOLN_BARRIER))) goto done;
            CompressedArrays packed{};
            if (pack) lp_compress_arrays(env, lp, &packed);
            const BarOutputs out = solution_outputs(red, xover_ready);
            result = bar_status_report(env, red, lp->presolve->dual_form, &out, start_time);
            if (pack && (status = lp_uncompress_arrays(env, lp, &packed))) goto done;
            if (result < 0) {
                status = result;
                goto done;
            }
            red->status = result;
            red->solution->basis_valid = 1;
            uncrush = true;
        }
    } else {
        // No QP presolve tested this Q (presolve off, or a problem presolved for the QP
        // simplex): the barrier needs a convex one all the same.
        if (qp && (status = qpx_convexity_check(env, lp))) goto done;
        const BarOutputs out = solution_outputs(lp, xover_ready);
        result = bar_status_report(env, lp, dual_flag, &out, start_time);
        if (result < 0) {
            status = result;
            goto done;
        }
    }
    if (lp->presolve && lp->presolve->dual_form == 1) bar_swap_dual_status(&result);
    if (uncrush) {
        Problem *red = lp->presolve->reduced;
        const int iterations = red ? bar_iterations(red) : 0;
        if (red && red->solution) red->solution->basis_valid = 1;
        if ((status = post_uncrush(env, lp, POST_VALUES))) goto done;
        if (!lp->presolve->reduced) pre_free(env, lp);
        if (lp->solution) lp->solution->bar_itcnt = iterations;
    }
    if (result > 0) {
        lp->status = result;
        // A presolve of the run through full reductions that proved the problem infeasible or
        // unbounded left no solution: the status alone is the answer then. A solution whose
        // start could not be stored is dropped, and the failure is the call's result: success
        // with no solution would tell the caller nothing.
        if (lp->solution) {
            lp->solution->basis_valid = 1;
            if ((status = store_start(env, lp))) lp->status = SOLSTAT_NONE;
        }
    }
done:
    if (ran_here && status) {
        pre_free(env, lp);
        lp_free_solution(lp);
    } else if (lp->presolve && lp->presolve->reduced && lp->presolve->reduced->solution) {
        Problem *red = lp->presolve->reduced;
        if (store_start(env, red)) red->status = SOLSTAT_NONE;
    }
    if (status > 0) status = pre_status_to_lp(lp, status);
    return status;
}

namespace {

// The barrier on a problem with quadratic constraints, which presolve turns into cones: no
// crossover, presolve always, the conic barrier on the reduced problem (or the linear one when
// no cone is left), and the primal values mapped back. 0 or the code, reported once.
int bar_qcp_road(Environment *env, Problem *lp, int method) {
    const double start_time = timer_elapsed(env), real_start = timer_ticks_seconds();
    const LpSettings *ps = run_lp(env);
    int status = solve_problem_make_current(env, lp);
    if (!status) {
        const int xover = run_bar(env)->barcrossalg;
        const bool none = method == 0 ? (xover == -1 || xover == 0) : (method == -1 || method == 'n');
        if (!none) status = QVRERR_NOT_FOR_QCP;
    }
    if (!status) {
        if (lp->presolve && !lp_presolve_params_match(env, lp, PRESOLVE_FOR_BARRIER))
            pre_free(env, lp);
        lp_unscale(env, lp);
        if (!lp->presolve) status = pre_lp_presolve(env, lp, PRESOLVE_FOR_SAV);
    }
    Problem *red = !status && lp->presolve ? lp->presolve->reduced : nullptr;
    if (!status && red) {
        if (lp_is_qcp(red) || lp_has_qconstrs(red)) {
            status = bar_qcp_optimize(env, red);
        } else {
            int ready = 0;
            status = bar_solve_problem(env, red, 1, -1, &ready, start_time);
            if (!status && ps->simdisplay) {
                if (thr_threads_for(env, THREADS_BARRIER) <= 1)
                    msg_print(env->chan_results, "Barrier time = %7.2f sec.\n",
                              timer_elapsed(env) - start_time);
                else
                    msg_print(env->chan_results, "Parallel barrier real time = %7.2f sec.\n",
                              timer_ticks_seconds() - real_start);
            }
        }
    }
    if (!status && lp->presolve) {
        status = lp_ensure_solution(lp, SOLN_BARRIER);
        if (!status && red && !lp_has_solution(red)) {
            lp_free_solution(lp);
        } else if (!status) {
            if (red && red->solution) red->solution->basis_valid = 1;
            if (post_uncrush(env, lp, POST_PRIMAL) == 0) {
                lp->status = red ? red->status : SOLSTAT_OPTIMAL;
                lp->solution->basis_valid = 1;
                lp->solution->bar_itcnt = red ? bar_iterations(red) : 0;
                if ((status = store_start(env, lp))) lp->status = SOLSTAT_NONE;
            } else {
                lp_free_solution(lp);
            }
        }
    }
    if (lp->presolve) pre_free(env, lp);
    if (status > 0) status = pre_status_to_lp(lp, status);
    if (status) err_report(env, &status);
    return status;
}

}  // namespace

int bar_optimize(Environment *env, Problem *lp, int method) {
    {
        // Quadratic constraints take the conic road; a MIP among them is refused below.
        Problem *held = lp;
        if (env_is_valid(env) && lp_resolve_handle(&held) && !lp_is_mip(held) &&
            (lp_is_qcp(held) || lp_has_qconstrs(held))) {
            RunOptions options = run_options_current(env);
            RunScope scope(env, &options);
            return bar_qcp_road(env, held, method);
        }
    }
    int status = solve_worker_checks(env, &lp, true);
    const bool qp = !status && lp_is_qp(lp);
    // The optimiser's options: its crossover runs start from what the barrier left.
    RunOptions ro{};
    if (env_is_valid(env)) ro = run_options_current(env);
    RunScope scope(env_is_valid(env) ? env : nullptr, &ro);
    const LpSettings *ps = env_is_valid(env) ? &ro.lp : nullptr;   // read after the checks
    int xover = XOVER_NONE;
    bool keep_presolve = false;
    const int threads = env_is_valid(env) ? thr_threads_for(env, THREADS_BARRIER) : 1;
    double start_time = 0.0, real_start = 0.0;
    int xover_ready = 0, bar_itcnt = 0;
    CrossoverRun x{};
    bool pack = false;
    if (!status && (xover = decode_method(env, method, qp)) < 0) status = Err::BadMethod;
    if (status) goto done;
    pack = ps->precompress == 1 || (ps->precompress == 0 && run_bar(env)->barooc == 1);
    start_time = timer_elapsed(env);
    real_start = timer_ticks_seconds();
    x = CrossoverRun{xover, ps->ppriind, ps->dpriind, ps->epmrk, 0, 0, 0, {0, 0, 0, 0}, 0.0, false};
    // Data of an earlier run: the presolve record made for the barrier (for the QP simplex
    // when a QP is crossed over), and the barrier data of a run stopped at a limit, are kept
    // for a continued run (ADVIND).
    if (lp->presolve && (qp && xover != XOVER_NONE
                             ? lp_presolve_params_match(env, lp, PRESOLVE_FOR_PRIMAL) ||
                                   lp_presolve_params_match(env, lp, PRESOLVE_FOR_DUAL)
                             : lp_presolve_params_match(env, lp, PRESOLVE_FOR_BARRIER))) {
        if (!ps->advind) {
            bar_free_from_problem(lp);
            pre_free(env, lp);
        }
    } else {
        if (!ps->advind) bar_free_from_problem(lp);
        if (lp->presolve) pre_free(env, lp);
    }

    if (xover == XOVER_NONE) {
        status = bar_solve_problem(env, lp, 0, -1, &xover_ready, start_time);
        keep_presolve = true;
        goto timing;
    }
    {
        bool continue_unreduced = false;
        if (lp->presolve) {
            const Problem *red = lp->presolve->reduced;
            if (ps->advind && red && !red->barrier && !start_has_values(red) &&
                (start_has_values(lp) || lp->barrier)) {
                pre_free(env, lp);
                continue_unreduced = true;
            }
        } else if (ps->advind && start_has_values(lp)) {
            continue_unreduced = true;
        }
        BarRoad b{&x, &ro, start_time, real_start, &xover_ready, &bar_itcnt, &keep_presolve};
        PresolveRoadArgs road{.presolve = ROAD_WHOLE,
                              .mode = qp ? PRESOLVE_FOR_PRIMAL : PRESOLVE_FOR_BARRIER,
                              .crush = CRUSH_NONE,
                              .memory_fallback = false,
                              .decide_inf_or_unbd = false,
                              .show_time = ps->simdisplay != 0,
                              .time_from = start_time,
                              .pack = pack,
                              .needs_basis = !qp,   // a QP's reduced step judges its basis
                              .note_finished = true,
                              .finish = qp                    ? FINISH_NONE
                                        : xover == XOVER_DUAL ? FINISH_BY_DUAL
                                                              : FINISH_BY_PRIMAL,
                              .free_after_carry = true,
                              .solve_reduced = bar_solve_reduced,
                              .carry_back = nullptr,
                              .final_run = bar_final_run,
                              .ctx = &b};
        if (continue_unreduced) {
            if (!lp->barrier) {
                // The crossover from the caller's values: a QP's Q must be convex first, a
                // general Q factored for the test, a separable one by its diagonal.
                if (qp) status = qpx_convexity_check(env, lp);
                if (status) goto done;
                status = crossover_unreduced(env, lp, &x, start_time, 0);
                goto timing;
            }
        } else {
            solve_note_change_now(env, lp, ChangeCode::BarrierOptimiserStarts);
            lp_unscale(env, lp);
            // Every simplex run after the barrier starts from what the barrier left.
            ro.lp.advind = 1;
            road.presolve = !lp->presolve && ps->preind ? ROAD_PRESOLVE : ROAD_REUSE;
        }
        RoadRun run;
        bool ended = false;
        status = road_run(env, lp, road, &run, &ended);
        if (!b.timing) goto done;
    }
timing:
    if (ps->simdisplay && threads > 1)
        msg_print(env->chan_results, "\nTotal real time on %d threads = %7.2f sec.\n", threads,
                  timer_ticks_seconds() - real_start);
done:
    if (lp_is_valid(lp) && lp->presolve && !keep_presolve && !lp_keep_presolved(lp))
        pre_free(env, lp);
    if (status > 0 && lp_is_valid(lp)) status = pre_status_to_lp(lp, status);
    if (status) err_report(env, &status);
    return status;
}

int bar_qcp_optimize(Environment *env, Problem *lp) {
    double start = 0.0;
    const int status = bar_qcp_prepare(env, &lp, &start);
    if (status) return status;
    solve_note_change_now(env, lp, ChangeCode::BarrierRunStarts);
    return bar_qcp_run(env, lp, start);
}
