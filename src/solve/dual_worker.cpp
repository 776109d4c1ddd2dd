// The dual optimiser worker: checks of the handles and the problem kind, the solve by the
// dual simplex, and the restoration of the parameters the call may change.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "model/compress.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/sub_records.h"
#include "presolve/presolve.h"
#include "env/restart_hooks.h"
#include "simplex/dual_simplex.h"
#include "simplex/dual_state.h"
#include "simplex/primal_state.h"
#include "simplex/row_matrix.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_states.h"
#include "solve/certificates.h"
#include "solve/presolve_road.h"
#include "solve/problem_life.h"
#include "solve/solve.h"
#include "solve/problem_changes.h"

// Handle and kind checks of the simplex workers and, QPs allowed, the barrier; 0 or the
// unreported code. *lp becomes the working problem of a relaxed or fixed handle.
int solve_worker_checks(Environment *env, Problem **lp, bool qp_allowed) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!lp_resolve_handle(lp)) return QVRERR_NO_PROBLEM;
    int status = solve_problem_make_current(env, *lp);
    if (status) return status;
    if (lp_is_mip(*lp)) return QVRERR_NOT_FOR_MIP;
    if (lp_is_qp(*lp) && !qp_allowed) return QVRERR_NOT_FOR_QP;
    if (lp_is_qcp(*lp)) return QVRERR_NOT_FOR_QCP;
    return 0;
}

int solve_worker_enter(Environment *env, Problem **lp) {
    int status = solve_worker_checks(env, lp);
    if (status && status != QVRERR_NO_ENVIRONMENT) err_report(env, &status);
    return status;
}

// The problem takes the final basis of the zero-objective copy as its start. 0 or the
// unreported code of a failure.
static int take_final_basis(Environment *env, Problem *copy, Problem *lp) {
    const int n = lp->data->cols, m = lp->data->rows;
    int *cstat = alloc_array<int>(std::max(n, 1));
    int *rstat = alloc_array<int>(std::max(m, 1));
    int status = (!cstat || !rstat) ? QVRERR_NO_MEMORY : 0;
    if (!status) status = lp_get_base(env, copy, cstat, rstat);
    if (!status) status = lp_copy_base(env, lp, cstat, rstat);
    mem_free(&cstat);
    mem_free(&rstat);
    return status;
}

// The zero-objective copy proved the problem infeasible. The problem takes the copy's final
// basis and proves it once more itself with its costs set to zero, so that its own records
// (basis, factor, the variable that showed the infeasibility) yield the Farkas certificate;
// then its costs are put back. ind holds 0..n-1 and zero n zeros; itcnt and phase1cnt are the
// counts of both runs so far, which the proof's iterations add to. Returns 0 or the
// unreported code of a failure.
static int prove_infeasible_from(Environment *env, Problem *lp, Problem *copy, const int *ind,
                                 const double *zero, int itcnt, int phase1cnt,
                                 double start_time) {
    const int n = lp->data->cols;
    double *obj = alloc_array<double>(std::max(n, 1));
    int status = !obj ? QVRERR_NO_MEMORY : 0;
    if (!status && n > 0) status = lp_get_obj(env, lp, obj, 0, n - 1);
    if (!status) status = solve_problem_chg_obj(env, lp, n, ind, zero);
    if (!status) {
        const LpSettings *ps = run_lp(env);
        // The proof runs from the problem's own counts, so that the iteration limit, which the
        // copy's run already met, cannot stop it before it proves what the copy found; its
        // iterations are added to the total afterwards.
        const int base = lp->solution ? lp->solution->itcnt : 0;
        const int base1 = lp->solution ? lp->solution->phase1cnt : 0;
        status = take_final_basis(env, copy, lp);
        double markowitz = ps->epmrk;
        int resolve_allowed = 1;
        if (!status) {
            // The proof starts from the copy's final basis.
            RunOptions from_basis = run_options_current(env);
            from_basis.lp.advind = 1;
            RunScope scope(env, &from_basis);
            status = solve_run_dual_simplex(env, lp,
                                            {.iteration_base = base, .phase1_base = base1,
                                             .start_time = start_time, .pricing_kind = ps->dpriind,
                                             .markowitz = &markowitz,
                                             .resolve_allowed = &resolve_allowed});
        }
        const bool proved = !status && lp->status == SOLSTAT_INFEASIBLE;
        // The costs go back whatever happened: the caller's model must stay as it was.
        const int restored = solve_problem_chg_obj(env, lp, n, ind, obj);
        if (!status) status = restored;
        if (!status) {
            lp->status = SOLSTAT_INFEASIBLE;
            if (lp->solution) {
                lp->solution->itcnt = itcnt + (lp->solution->itcnt - base);
                lp->solution->phase1cnt = phase1cnt + (lp->solution->phase1cnt - base1);
                lp->solution->primal_feasible = 0;
                lp->solution->dual_feasible = 0;
                if (!proved) lp->solution->diverging = -1;
            }
        }
    }
    mem_free(&obj);
    return status;
}

int solve_dual_ray_proves(const Problem *lp, bool *proves) {
    *proves = false;
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    const int n = d->cols, m = d->rows;
    if (!lp->dual || !lp->dual->phase1_value || !sol || !sol->head || !sol->xb || n == 0)
        return 0;
    double *z = alloc_array<double>(n);
    double *az = alloc_zeroed<double>(std::max(m, 1));
    double *terms = alloc_zeroed<double>(std::max(m, 1));
    if (!z || !az || !terms) {
        mem_free(&z);
        mem_free(&az);
        mem_free(&terms);
        return QVRERR_NO_MEMORY;
    }
    tab_dual_phase1_ray(lp, z);
    const bool scaled = d->col_scale && d->row_scale;
    double zmax = 0.0;
    for (int j = 0; j < n; ++j) zmax = std::max(zmax, std::fabs(z[j]));
    bool ok = zmax > 0.0 && std::isfinite(zmax);
    constexpr double kRel = 1e-9, kZRounding = 1e-12;
    long double cz = 0.0L, csize = 0.0L;
    for (int j = 0; ok && j < n; ++j) {
        z[j] /= zmax;
        if ((d->lb[j] > -kInfBound && z[j] < -kRel) || (d->ub[j] < kInfBound && z[j] > kRel))
            ok = false;
        const double c = scaled ? d->obj[j] * d->col_scale[j] : d->obj[j];
        cz += (long double)c * z[j];
        csize += std::fabs((long double)c * z[j]);
        // An entry of z this small next to its largest is the rounding of the solves that
        // made it, and plays no part in the rows.
        if (std::fabs(z[j]) <= kZRounding) continue;
        for (int e = d->matbeg[j], ee = e + d->matcnt[j]; e < ee; ++e) {
            const int i = d->matind[e];
            const double a = scaled ? d->matval[e] * d->row_scale[i] * d->col_scale[j] : d->matval[e];
            az[i] += a * z[j];
            terms[i] += std::fabs(a * z[j]);
        }
    }
    if (ok && d->objsen * cz >= -kRel * csize) ok = false;
    if (ok && !(csize > 0.0L)) ok = false;
    for (int i = 0; ok && i < m; ++i) {
        // The activity of a row along the ray is rounding when it is small next to the terms
        // that make it up. Next to the row's largest entry it is not: a ray that leaves the
        // large entries of a row alone could push its small ones any way.
        const double tol = kRel * terms[i];
        const char sense = d->sense[i];
        if ((sense != 'L' && az[i] < -tol) || (sense != 'G' && az[i] > tol)) ok = false;
    }
    *proves = ok;
    mem_free(&z);
    mem_free(&az);
    mem_free(&terms);
    return 0;
}

// The zero-objective copy found a feasible point, but the ray of the dual's phase-1 end does
// not prove unboundedness: the primal simplex settles the verdict on the problem itself from
// the copy's final basis, which is primal feasible, counting on from both runs. Returns 0 or
// the unreported code of a failure.
static int settle_by_primal_from(Environment *env, Problem *lp, Problem *copy, int itcnt,
                                 int phase1cnt, double start_time) {
    int status = take_final_basis(env, copy, lp);
    if (!status) {
        const LpSettings *ps = run_lp(env);
        // The run starts from the copy's final basis.
        RunOptions from_basis = run_options_current(env);
        from_basis.lp.advind = 1;
        RunScope scope(env, &from_basis);
        double markowitz = ps->epmrk;
        int resolve_allowed = 1;
        status = solve_run_primal_simplex(env, lp,
                                          {.iteration_base = itcnt, .phase1_base = phase1cnt,
                                           .start_time = start_time, .pricing_kind = ps->ppriind,
                                           .markowitz = &markowitz,
                                           .resolve_allowed = &resolve_allowed},
                                          nullptr);
    }
    return status;
}

// The basis the zero-objective copy ended on is kept on the problem's solution state as the
// start of the next search: its final basis, which is primal feasible, when it found a
// feasible point, and the basis a stop left it on otherwise, so that a run continued after
// the stop carries the search on instead of beginning it again. It is a start only: when it
// cannot be kept (no memory), the next search begins from nothing, and the run goes on.
static void keep_search_start(Environment *env, Problem *lp, Problem *copy, int feasible) {
    SolutionState *sol = lp->solution;
    const int n = lp->data->cols, m = lp->data->rows;
    if (!sol->search_start || sol->search_start_cols + sol->search_start_rows != n + m) {
        mem_free(&sol->search_start);
        sol->search_start = alloc_array<int>(n + m);
        if (!sol->search_start) return;
    }
    sol->search_start_cols = n;
    sol->search_start_rows = m;
    sol->search_start_feasible = feasible;
    if (lp_get_base(env, copy, sol->search_start, sol->search_start + n))
        mem_free(&sol->search_start);
}

namespace {

// The start (basis, and dual norms when held) of a problem at the entry of a call, kept for
// the search for a feasible point that the call may make after its own run moved the start.
struct EntryStart {
    int *cstat = nullptr;
    int *rstat = nullptr;
    double *dnorm = nullptr;
    void keep(Environment *env, Problem *lp) {
        const int n = lp->data->cols, m = lp->data->rows;
        cstat = alloc_array<int>(std::max(n, 1));
        rstat = alloc_array<int>(std::max(m, 1));
        dnorm = alloc_array<double>(std::max(m, 1));
        if (cstat && rstat && dnorm && lp_get_base_dnorms(env, lp, cstat, rstat, dnorm) == 0)
            return;
        mem_free(&dnorm);
        if (cstat && rstat && lp_get_base_dnorms(env, lp, cstat, rstat, nullptr) == 0) return;
        release();
    }
    void release() {
        mem_free(&cstat);
        mem_free(&rstat);
        mem_free(&dnorm);
    }
    ~EntryStart() { release(); }
};

}  // namespace

// A dual simplex run that ends in phase 1 with dual infeasibilities left (status 2 without
// primal feasibility) proves only that no dual feasible basis exists: the problem is unbounded
// when it has a feasible point and infeasible otherwise. A copy with a zero objective is dual
// feasible from the start, so the dual simplex on it decides. Infeasible makes the status 3
// with the problem's own certificate. Optimal keeps status 2 when the phase-1 ray proves it,
// and otherwise hands the problem to the primal simplex from the copy's feasible basis. The
// copy counts its iterations on from the problem's, so the iteration limit holds across the
// runs, and a stop of the copy (limits, a callback's abort) is the problem's status; any
// other end makes it 4 (infeasible or unbounded). When the concurrent optimiser has already
// shown a feasible point of this problem (the run's feasible_shown, taken here), the phase-1 ray
// alone decides when it proves; otherwise the copy runs as above. Returns 0 or the unreported
// code of a failure.
static int decide_unbounded(Environment *env, Problem *lp, RunOptions *ro, double start_time,
                            const EntryStart *entry) {
    if (lp->status != SOLSTAT_UNBOUNDED || !lp->solution || lp->solution->primal_feasible == 1) return 0;
    int status = 0;
    if (ro->feasible_shown == lp) {
        ro->feasible_shown = nullptr;
        bool proves = false;
        status = solve_dual_ray_proves(lp, &proves);
        if (status || proves) return status;
    }
    Problem *copy = lp_clone(env, lp, &status);
    if (!copy) return status;
    copy->owner = lp->owner;   // its callbacks report the caller's problem
    // The copy starts from the basis and norms the call started from, kept at its entry (the
    // phase 1 of this call has moved the problem's own start away from them). After an
    // infeasible verdict that basis proved it, and stays a near one after a change of the
    // model, so the copy confirms or revises the verdict from there instead of searching again
    // from a crash basis. It is only a start: the copy's run decides. When it cannot be
    // installed the copy builds its own.
    bool warm = entry && entry->cstat;
    if (warm) {
        const int r = entry->dnorm ? lp_copy_base_dnorms(env, copy, entry->cstat, entry->rstat,
                                                         entry->dnorm)
                                   : lp_copy_base(env, copy, entry->cstat, entry->rstat);
        if (r) {
            lp_free_start(copy);
            warm = false;
        }
    }
    const int n = lp->data->cols;
    int *ind = alloc_array<int>(n);
    double *zero = alloc_zeroed<double>(n);
    if (!ind || !zero) status = QVRERR_NO_MEMORY;
    if (!status) {
        for (int j = 0; j < n; ++j) ind[j] = j;
        status = solve_problem_chg_obj(env, copy, n, ind, zero);
    }
    int itcnt = lp->solution->itcnt, phase1cnt = lp->solution->phase1cnt;
    // The basis an earlier search on this problem reached starts the copy: a re-solve from
    // the problem's final basis (the same phase-1 end) then finds its feasible point at once,
    // and a run continued after a stop of the search goes on from where it stopped. It is only
    // a start, so a basis made stale by a later change of bounds or sides costs iterations,
    // never the verdict. A kept basis the copy refuses (a status the bounds no longer allow)
    // is dropped the same way.
    const SolutionState *sol = lp->solution;
    bool known = !status && sol->search_start && sol->search_start_cols == n &&
                 sol->search_start_rows == lp->data->rows;
    if (known && lp_copy_base(env, copy, sol->search_start, sol->search_start + n)) {
        lp_free_start(copy);
        known = false;
    }
    if (!status) {
        const LpSettings *ps = run_lp(env);
        // A start installed on the copy is the one it runs from.
        RunOptions copy_run = run_options_current(env);
        if (known || warm) copy_run.lp.advind = 1;
        RunScope scope(env, &copy_run);
        double markowitz = ps->epmrk;
        int resolve_allowed = 1;
        status = solve_run_dual_simplex(env, copy,
                                        {.iteration_base = itcnt, .phase1_base = phase1cnt,
                                         .start_time = start_time, .pricing_kind = ps->dpriind,
                                         .markowitz = &markowitz,
                                         .resolve_allowed = &resolve_allowed});
    }
    // The copy counts on from the problem's iterations: more than those means it pivoted.
    const bool moved = !status && copy->solution && copy->solution->itcnt > itcnt;
    if (!status && copy->solution) {
        itcnt = copy->solution->itcnt;
        phase1cnt = copy->solution->phase1cnt;
    }
    const int found = copy->status;
    const bool stopped = found == SOLSTAT_ITLIM || found == SOLSTAT_TIMELIM ||
                         found == SOLSTAT_ABORTED;
    if (!status && found == SOLSTAT_OPTIMAL) keep_search_start(env, lp, copy, 1);
    // A copy stopped before its first pivot is still on the start it was given, which stays.
    if (!status && stopped && moved) keep_search_start(env, lp, copy, 0);
    if (!status && found == SOLSTAT_INFEASIBLE) {
        status = prove_infeasible_from(env, lp, copy, ind, zero, itcnt, phase1cnt, start_time);
    } else if (!status && found == SOLSTAT_OPTIMAL) {
        bool proves = false;
        status = solve_dual_ray_proves(lp, &proves);
        if (!status && !proves)
            status = settle_by_primal_from(env, lp, copy, itcnt, phase1cnt, start_time);
        else if (!status) {
            lp->solution->itcnt = itcnt;
            lp->solution->phase1cnt = phase1cnt;
        }
    } else if (!status) {
        lp->status = stopped ? found : SOLSTAT_INF_OR_UNBD;
        lp->solution->itcnt = itcnt;
        lp->solution->phase1cnt = phase1cnt;
    }
    mem_free(&ind);
    mem_free(&zero);
    solve_free_problem(env, &copy);
    return status;
}

int solve_dual_decide_unbounded(Environment *env, Problem *lp, RunOptions *ro,
                                double start_time) {
    return decide_unbounded(env, lp, ro, start_time, nullptr);
}

int solve_unpack_full_problem(Environment *env, Problem *lp, CompressedArrays *rec) {
    int status = lp_uncompress_arrays(env, lp, rec);
    if (!status) return 0;
    // The presolved copy is the run's other large holder: free it and try once more.
    pre_free(env, lp);
    solve_free_retired(lp);
    if (lp_uncompress_arrays(env, lp, rec) == 0) return status;
    // The caller's model must not be lost: it stays packed on the problem, which counts as
    // invalid until a later call finds the memory to unpack it. Only when not even the small
    // record can be kept is the problem emptied.
    CompressedArrays *keep = alloc_array<CompressedArrays>(1);
    if (keep) {
        *keep = *rec;
        rec->count = 0;
        lp->packed = keep;
        return status;
    }
    lp_compressed_discard(rec);
    solve_empty_problem(env, lp);
    return status;
}

void solve_free_presolved_unless_kept(Environment *env, Problem *lp) {
    const PresolveData *p = lp_is_valid(lp) ? lp->presolve : nullptr;
    if (p && p->keep_state == PRE_KEEP_PLAIN && !lp_keep_presolved(p->reduced)) pre_free(env, lp);
}

bool solve_start_skips_presolve(const Environment *env, const Problem *lp, bool dual) {
    const LpSettings *ps = run_lp(env);
    if (ps->advind == 2 && ps->predual == 1) return true;
    const bool values = dual ? lp_start_has_dual(lp) : lp_start_has_primal(lp);
    return ps->advind == 1 && (lp_start_has_basis(lp) || values);
}

namespace {

// The dual worker's state on the presolve road.
struct DualRoad {
    RunOptions *ro;        // the worker's options, installed for its runs
    const LpSettings *ps;
    double start_time;
    double markowitz;      // EPMRK, adjusted by the runs
    int resolve_allowed;
};

// The reduced problem by the dual simplex, or by the primal simplex on a dual formed by
// presolve (which is the dual simplex on the caller's problem).
int dual_solve_reduced(void *ctx, Environment *env, Problem *lp, RoadRun *run) {
    DualRoad *r = static_cast<DualRoad *>(ctx);
    Problem *red = run->reduced;
    solve_restart_as_start(env, red, RESTART_LOAD_DUAL, true, r->ro);
    if (lp->presolve->dual_form == 1)
        return solve_run_primal_simplex(env, red,
                                        {.start_time = r->start_time,
                                         .pricing_kind = r->ps->ppriind,
                                         .markowitz = &r->markowitz,
                                         .resolve_allowed = &r->resolve_allowed},
                                        solve_zero_objective_solve);
    return solve_run_dual_simplex(env, red,
                                  {.start_time = r->start_time, .pricing_kind = r->ps->dpriind,
                                   .markowitz = &r->markowitz,
                                   .resolve_allowed = &r->resolve_allowed});
}

// The dual simplex on the original. A verdict of presolve to decide runs from the start the
// call has; a carry-back that failed starts afresh on the whole problem, as does a run
// without presolve.
int dual_final_run(void *ctx, Environment *env, Problem *lp, RoadRun *run) {
    DualRoad *r = static_cast<DualRoad *>(ctx);
    switch (run->from) {
    case FROM_FINISHED: return 0;
    case FROM_NO_BASIS:
    case FROM_NOT_CARRIED:
        pre_free(env, lp);
        lp_free_solution(lp);
        solve_restart_as_start(env, lp, RESTART_LOAD_DUAL, false, r->ro);
        break;
    case FROM_WHOLE: solve_restart_as_start(env, lp, RESTART_LOAD_DUAL, false, r->ro); break;
    case FROM_DECIDE:
    case FROM_CARRIED: break;
    }
    return solve_run_dual_simplex(env, lp,
                                  {.iteration_base = run->itcnt, .phase1_base = run->phase1cnt,
                                   .start_time = r->start_time, .pricing_kind = r->ps->dpriind,
                                   .markowitz = &r->markowitz, .stop_at_start = run->aborted,
                                   .resolve_allowed = &r->resolve_allowed});
}

}  // namespace

// The records a failed dual run can leave out of step with each other: the status, the
// simplex states and work record, the factor, the solution and the row copy, and with them
// the barrier and sifting records, as before any new run.
static void drop_failed_run_records(Problem *lp) {
    spx_drop_run_records(lp);
    solve_drop_barrier_and_sifting(lp);
}

int dual_opt_worker(Environment *env, Problem *lp) {
    int status = solve_worker_enter(env, &lp);
    if (status) return status;
    // The worker's options: a restart file changes its start.
    RunOptions ro = run_options_current(env);
    RunScope scope(env, &ro);
    const LpSettings *ps = &ro.lp;
    // The start the call begins from, for a search for a feasible point after the run; ADVIND
    // 0 asks for a solve from nothing, and gets one.
    EntryStart entry;
    if (ps->advind && lp_start_has_basis(lp)) entry.keep(env, lp);
    DualRoad r{&ro, ps, (ps->simdisplay || ps->tilim < 1e74) ? timer_elapsed(env) : 0.0, ps->epmrk,
               1};
    // Presolve first when asked and not yet done: the reduced problem is solved, its basis
    // and values are carried back to the problem, and the run below finishes from there.
    const bool presolve = ps->preind && !lp->presolve && !solve_start_skips_presolve(env, lp, true);
    if (presolve) lp_unscale(env, lp);
    const PresolveRoadArgs road{.presolve = presolve ? ROAD_PRESOLVE : ROAD_WHOLE,
                                .mode = PRESOLVE_FOR_DUAL,
                                .crush = CRUSH_DUAL,
                                .memory_fallback = true,
                                .decide_inf_or_unbd = true,
                                .show_time = ps->simdisplay != 0,
                                .time_from = -1.0,
                                .pack = ps->precompress == 1,
                                .needs_basis = true,
                                .note_finished = true,
                                .finish = FINISH_BY_DUAL,
                                .free_after_carry = true,
                                .solve_reduced = dual_solve_reduced,
                                .carry_back = nullptr,
                                .final_run = dual_final_run,
                                .ctx = &r};
    RoadRun run;
    bool ended = false;
    status = road_run(env, lp, road, &run, &ended);
    if (run.lost) {
        err_report(env, &status);
        return status;
    }
    // Presolve's verdict stands: the problem takes its status.
    if (ended) status = pre_status_to_lp(lp, status);
    if (!status) status = decide_unbounded(env, lp, &ro, r.start_time, &entry);
    solve_free_presolved_unless_kept(env, lp);
    // A run that fails part way can leave the basis header, the statuses and the factor out of
    // step (a run set up from an uncrushed basis, then stopped): the next run starts afresh
    // instead of trusting them. Those records go, the start stays.
    if (status) drop_failed_run_records(lp);
    if (status) err_report(env, &status);
    return status;
}
