// The sifting optimiser: checks, presolve and its reuse, the sifting of the reduced problem
// and then of the problem itself from the uncrushed basis, and a rerun on unscaled data when
// the scaled result is not optimal on the caller's data. The sifting record of the problem
// survives the run, so that a later run starts from the previous column set.
#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/random.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "model/compress.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_quality.h"
#include "model/sub_records.h"
#include "presolve/presolve.h"
#include "simplex/primal_state.h"
#include "simplex/sift_state.h"
#include "simplex/simplex_basics.h"
#include "solve/sifting.h"
#include "solve/presolve_road.h"
#include "solve/solve.h"
#include "solve/problem_changes.h"
#include "solve/problem_life.h"

namespace {

// Frees a sifting record that no problem holds, with its work LP and the records an optimiser
// left on that LP.
void drop_record(SiftState **record) {
    if (*record) solve_free_problem((*record)->env, &(*record)->work);
    sift_destroy(record);
}

// Frees the sifting record lp holds, with its work LP and the records left on that LP.
void free_record_of(Problem *lp) {
    sift_free_record(lp);
    solve_free_retired(lp);
}

// The largest primal bound violation and the largest reduced-cost infeasibility of the
// problem's solution, in user units; 0 or a code not yet reported.
int solution_infeasibilities(Environment *env, Problem *lp, double *primal_max,
                             double *dual_max) {
    int status = lp_make_current(env, lp);
    if (status) return status;
    if (!lp_has_solution(lp)) return QVRERR_NO_SOLN;
    status = qual_infeasibility(env, lp, QUAL_MAX_PRIMAL_INFEAS, nullptr, nullptr, primal_max,
                                nullptr);
    if (!status)
        status = qual_infeasibility(env, lp, QUAL_MAX_DUAL_INFEAS, nullptr, nullptr, dual_max,
                                    nullptr);
    return status;
}

bool start_offered(const Problem *lp) { return lp_start_has_basis(lp) || lp_start_has_primal(lp); }

// Copies the counts of a sifting run into a problem's solution state.
void store_counts(Problem *lp, int iterations, int phase1) {
    if (SolutionState *sol = lp->solution) {
        sol->sift_result = 1;
        sol->sift_itcnt = iterations;
        sol->sift_phase1cnt = phase1;
    }
}

// The sifting optimiser's state on the presolve road.
struct SiftRoad {
    RunOptions *ro;        // the optimiser's options, installed for its runs
    const LpSettings *ps;
    double start_time;
    int start_kind;        // what the sifting of the problem starts from (SiftState)
    int iterations;        // counts the sifting of the problem continues from
    int phase1;
    int run_state;         // the reduced run's end
    SiftState *record;     // the problem's record, detached for its run
    bool keep_record;      // the record stays with the problem after the call
};

// Sifts the reduced problem. It keeps its record as the problem does, so that a run stopped
// part way is carried on by the next one; it goes with the reduced problem, and a change of
// the reduced problem frees it as any change of a problem does. It is detached for the run,
// whose runs on the reduced problem would free it.
int sift_solve_reduced(void *ctx, Environment *env, Problem *, RoadRun *run) {
    SiftRoad *r = static_cast<SiftRoad *>(ctx);
    Problem *red = run->reduced;
    int st = 0, status = 0;
    SiftState *rs = red->sift;
    red->sift = nullptr;
    if (rs) {
        rs->start_kind = r->start_kind;
        rs->start_time = timer_elapsed(env);
        rs->iterations = rs->phase1_iterations = 0;
    } else {
        rs = sift_create(env, red, r->start_kind, &st);
    }
    if (rs) {
        status = sift_main_loop(rs);
        r->run_state = rs->run_state;
        r->iterations = rs->iterations;
        r->phase1 = rs->phase1_iterations;
        if (lp_is_valid(red)) {
            free_record_of(red);
            red->sift = rs;
        } else {
            drop_record(&rs);
        }
    }
    return status;
}

// The reduced run's basis, or its values when it has none, carried back to the problem with
// its status and counts. A reduced run that stopped ends the call: the uncrushed basis only
// gets its solution.
int sift_carry_back(void *ctx, Environment *env, Problem *lp, RoadRun *run) {
    SiftRoad *r = static_cast<SiftRoad *>(ctx);
    const LpSettings *ps = r->ps;
    int status = 0, pfeas = 0, dfeas = 0, red_status = SOLSTAT_NONE;
    run->from = FROM_CARRIED;
    if (!run->reduced) {
        if (post_uncrush(env, lp, POST_BASIS) == 0) {
            r->start_kind = 2;
            r->ro->lp.advind = 1;
        } else {
            pre_free(env, lp);
        }
    } else {
        Problem *red = lp->presolve ? lp->presolve->reduced : nullptr;
        red_status = red ? red->status : SOLSTAT_NONE;
        if (red && lp_has_soln_state(red) && red->solution->basis_valid) {
            pfeas = red->solution->primal_feasible;
            dfeas = red->solution->dual_feasible;
            const bool basis = lp_can_get_base(red);
            solve_note_change_now(env, lp, basis ? ChangeCode::PrimalSimplexStarts
                                          : ChangeCode::BarrierRunStarts);
            status = spx_ensure_solution(lp, red->solution->method);
            if (status) return status;
            if (post_uncrush(env, lp, basis ? POST_BASIS : POST_VALUES) == 0) {
                r->start_kind = basis ? 2 : 1;
                if (basis) r->ro->lp.advind = 1;
            } else {
                pre_free(env, lp);
            }
        } else {
            pre_free(env, lp);
            lp_free_solution(lp);
            lp_free_factor(lp);
        }
    }
    const bool dual_form = lp->presolve && lp->presolve->dual_form == 1;
    if (SolutionState *sol = lp->solution) {
        store_counts(lp, r->iterations, r->phase1);
        sol->primal_feasible = dual_form ? dfeas : pfeas;
        sol->dual_feasible = dual_form ? pfeas : dfeas;
    }
    if (dual_form && red_status == SOLSTAT_UNBOUNDED) red_status = SOLSTAT_INFEASIBLE;
    else if (dual_form && red_status == SOLSTAT_INFEASIBLE) red_status = SOLSTAT_UNBOUNDED;
    lp->status = red_status;
    // A reduced run whose final run was stopped by the caller ended as well: sifting the
    // problem itself would go on after the stop was asked for.
    if (r->run_state != SIFT_STOPPED && red_status != SOLSTAT_ABORTED) return 0;
    run->from = FROM_FINISHED;
    if (r->start_kind == 2) {
        double markowitz = ps->epmrk;
        int restart = 1;
        status = solve_run_primal_simplex(env, lp,
                                          {.start_time = timer_elapsed(env),
                                           .pricing_kind = ps->ppriind,
                                           .markowitz = &markowitz, .stop_at_start = 1,
                                           .resolve_allowed = &restart},
                                          nullptr);
        store_counts(lp, r->iterations, r->phase1);
        lp->status = red_status;
    } else if (lp->solution) {
        lp->solution->basis_valid = 1;
    }
    return status;
}

int sift_unscaled_rerun(Environment *env, Problem *lp, int start_kind, bool *rerun);

// Sifts the problem itself: its record (detached for the run) or a new one, then a rerun on
// unscaled data when the scaled optimum misses the caller's tolerances.
int sift_final_run(void *ctx, Environment *env, Problem *lp, RoadRun *run) {
    SiftRoad *r = static_cast<SiftRoad *>(ctx);
    if (run->from == FROM_FINISHED) return 0;
    int status = 0;
    r->record = lp->sift;
    lp->sift = nullptr;
    if (!r->record) {
        r->record = sift_create(env, lp, r->start_kind, &status);
        if (!r->record) return status;
    }
    SiftState *record = r->record;
    record->sifted = lp;
    record->start_kind = r->start_kind;
    record->start_time = r->start_time;
    record->iterations = r->iterations;
    record->phase1_iterations = r->phase1;
    r->keep_record = true;
    status = sift_main_loop(record);
    if (status) return status;
    store_counts(lp, record->iterations, record->phase1_iterations);
    if (lp->status == SOLSTAT_OPTIMAL && r->ps->scaind != -1) {
        bool rerun = false;
        status = sift_unscaled_rerun(env, lp, r->start_kind, &rerun);
        if (rerun) r->keep_record = false;
    }
    return status;
}

// When the optimum found on scaled data violates the caller's tolerances in user units, a run
// on unscaled data with a fresh record, the counts preset; that record is freed.
int sift_unscaled_rerun(Environment *env, Problem *lp, int start_kind, bool *rerun) {
    const LpSettings *ps = run_lp(env);
    double primal = 0.0, dual = 0.0;
    if (solution_infeasibilities(env, lp, &primal, &dual)) return 0;
    if (dual <= ps->epopt && primal <= ps->eprhs) return 0;
    *rerun = true;
    RunOptions unscaled = run_options_current(env);
    unscaled.lp.scaind = -1;
    RunScope scope(env, &unscaled);
    free_record_of(lp);
    int status = 0;
    SiftState *s = sift_create(env, lp, start_kind, &status);
    if (s) {
        if (lp->solution) {
            s->iterations = lp->solution->sift_itcnt;
            s->phase1_iterations = lp->solution->sift_phase1cnt;
        }
        status = sift_main_loop(s);
        if (!status) store_counts(lp, s->iterations, s->phase1_iterations);
        drop_record(&s);
    }
    return status;
}

// A result that is a barrier point without a basis has only the barrier's own relative
// residual behind it: measured on the caller's data, a point off its rows or bounds by more
// than the feasibility tolerance is not reported as optimal.
void sift_check_barrier_point(Environment *env, Problem *lp) {
    SolutionState *sol = lp->solution;
    if (lp->status != SOLSTAT_OPTIMAL || !sol || sol->method != SOLN_BARRIER ||
        lp_start_has_basis(lp))
        return;
    double primal = 0.0, dual = 0.0;
    if (solution_infeasibilities(env, lp, &primal, &dual)) return;
    if (primal <= run_lp(env)->eprhs) return;
    lp->status = SOLSTAT_OPTIMAL_INFEAS;
    sol->primal_feasible = 0;
}

}  // namespace

int sift_opt(Environment *env, Problem *lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = 0;
    if (!lp_resolve_handle(&lp)) return err_finish(env, QVRERR_NO_PROBLEM);
    const LpSettings *ps = run_lp(env);
    rng_set_seed(env, 1);
    // The optimiser's options: a carried-back basis changes its start.
    RunOptions ro = run_options_current(env);
    RunScope scope(env, &ro);
    ps = &ro.lp;
    SiftRoad r{&ro, ps, timer_elapsed(env), 0, 0, 0, SIFT_OPTIMAL, nullptr, false};
    bool presolve = true;
    if (lp_is_qp(lp)) {
        ro.lp.qpmethod =
            (ps->siftalg == 0 && lp->type == PROB_NODE_QP) ? LPMETHOD_DUAL : ps->siftalg;
        return solve_qp_opt(env, lp);   // reported by the QP optimiser
    }
    status = solve_problem_make_current(env, lp);
    if (!status && lp_is_mip(lp)) status = QVRERR_NOT_FOR_MIP;
    if (!status && lp_has_qobj(lp)) status = QVRERR_NOT_FOR_QP;
    if (!status && lp_has_qconstrs(lp)) status = QVRERR_NOT_FOR_QCP;
    if (status) goto end;
    if (lp->presolve) {
        const PresolveMode mode = lp_has_start(lp) ? PRESOLVE_FOR_ANY : PRESOLVE_FOR_PRIMAL;
        if (!(lp_presolve_params_match(env, lp, mode) && ps->preind)) pre_free(env, lp);
    }
    if (!lp->presolve) {
        if (!ps->preind || (ps->advind && start_offered(lp))) presolve = false;
    } else if (ps->advind) {
        const Problem *red = lp->presolve->reduced;
        if (red && !start_offered(red) && start_offered(lp)) {
            pre_free(env, lp);
            presolve = false;
        }
    }
    if (ps->advind) r.start_kind = lp_can_get_base(lp) ? 2 : lp_has_start(lp) ? 1 : 0;
    else {
        free_record_of(lp);
        if (lp->presolve && lp->presolve->reduced) free_record_of(lp->presolve->reduced);
    }
    if (presolve) lp_unscale(env, lp);
    {
        // Presolve's verdict stands, as it does for the dual simplex, unless it proved only
        // that no optimum exists: sifting the problem itself then tells whether it is
        // infeasible or unbounded.
        const PresolveRoadArgs road{
            .presolve = !presolve ? ROAD_WHOLE : lp->presolve ? ROAD_REUSE : ROAD_PRESOLVE,
            .mode = PRESOLVE_FOR_ANY,
            .crush = CRUSH_NONE,
            .memory_fallback = true,
            .decide_inf_or_unbd = true,
            .show_time = ps->siftdisplay != 0,
            .time_from = r.start_time,
            .pack = ps->precompress == 1,
            .needs_basis = false,
            .note_finished = false,
            .finish = FINISH_NONE,
            .free_after_carry = false,
            .solve_reduced = sift_solve_reduced,
            .carry_back = sift_carry_back,
            .final_run = sift_final_run,
            .ctx = &r};
        RoadRun run;
        bool ended = false;
        status = road_run(env, lp, road, &run, &ended);
    }
end:
    if (!status && lp_is_valid(lp)) sift_check_barrier_point(env, lp);
    if (lp_is_valid(lp)) {
        free_record_of(lp);
        if (r.keep_record) {
            lp->sift = r.record;
            r.record = nullptr;
        }
    }
    drop_record(&r.record);
    if (status) {
        if (lp_is_valid(lp)) {
            lp_free_solution(lp);
            lp_free_factor(lp);
            lp->status = SOLSTAT_NONE;
            status = status > 0 ? pre_status_to_lp(lp, status) : status;
        }
        if (status) err_report(env, &status);
    }
    return status;
}

int sift_get_it_cnt(Environment *env, Problem *lp, bool phase1) {
    int status = 0;
    if (!env_is_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else if (!lp_check_handle(&lp)) status = QVRERR_NO_PROBLEM;
    else if (!lp_has_soln_state(lp)) status = QVRERR_NO_SOLN;
    if (status) {
        err_report(env, &status);
        return 0;
    }
    return phase1 ? lp->solution->sift_phase1cnt : lp->solution->sift_itcnt;
}
