// The MIP presolve loop. Its shape is that of the LP driver: sweeps of the cheap reductions on
// the change lists, repeated while they remove rows or columns; the end-of-pass reductions;
// passes while those change something; the aggregator between passes, and a new round of
// passes when it substituted. It differs in what a MIP needs: sweeps and passes also watch
// bound and coefficient changes (with caps so that tiny improvements cannot keep the loop
// alive), AGGIND -1 lets the aggregator run in every round that changed something, no dual is
// formed, every removed column is kept on the fixed-value list for the incumbents, and the
// special ordered sets are settled and handed to the reduced problem.
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "linalg/basis_status.h"
#include "model/lin_container.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/start.h"
#include "model/sub_records.h"
#include "presolve/presolve.h"
#include "presolve/presolve_mip.h"
#include "presolve/presolve_mip_rows.h"
#include "presolve/presolve_qp.h"
#include "presolve/qc_conic.h"

namespace {

constexpr int kNoLimit = 2100000000;
constexpr int kSweepRepeats = 51;   // sweeps repeated for bound or coefficient changes alone
                                    // in one pass
constexpr int kQuietPasses = 2;     // passes in a row changing only bounds or coefficients
                                    // that the passes go on after
constexpr int kCutShortRuns = 10;   // runs of a work-limited step cut short by their limit
                                    // after which the step runs no more in the call

// The runs of the work-limited steps that their limits cut short, counted over the whole call
// (a retry included).
struct CutShorts {
    int containment = 0;     // the two row-containment reductions together
    int strengthening = 0;   // the coefficient strengthening by probing
};

MipLoopCounts counts_of(const PresolveData *p) {
    return {p->rows_removed, p->cols_removed, p->coefs_changed, p->bounds_improved};
}

// What the record's parameter copies allow.
struct LoopSettings {
    bool primal;         // primal reductions
    int dual_level;      // 0 none; 1 linear; 2 also the nonlinear ones
    bool dual_steps;     // the dual reductions price columns linearly (no quadratic parts)
    int pass_limit;
    int agg_limit;       // -1 for no limit
    bool singleton_prices;  // bounds from singleton prices at the end of each pass
    CutShorts *cut_shorts;  // the call's counts of runs cut short
};

LoopSettings loop_settings(const Problem *lp, const PresolveData *p, bool quadratic) {
    LoopSettings l{};
    l.primal = (p->reduce & 1) != 0;
    l.dual_level = p->reduce < 2 ? 0 : p->prelinear == 1 ? 2 : 1;
    l.dual_steps = !quadratic;
    l.pass_limit = p->prepass < 0 ? kNoLimit : p->prepass;
    l.agg_limit = p->aggind;
    if (p->preind == 0) l.pass_limit = l.agg_limit = 0;
    const SosData *sos = lp->data->sos;
    l.singleton_prices = l.dual_steps && l.primal && l.dual_level > 0 &&
                         p->singleton_prices_on && !(sos && sos->count > 0) &&
                         lin_object_count(lp->data->lin) == 0;
    return l;
}

// Outcome of the loop body: the build follows (at the sweep limit too), or a failure.
enum LoopEnd : int { LOOP_DONE = 0, LOOP_AT_LIMIT = -1 };

// One sweep of the cheap reductions; 0, -1 at the sweep limit, or a failure.
int sweep(Environment *env, Problem *lp, PresolveData *p, const LoopSettings &l, double *clock) {
    int status = pre_progress(env, lp, clock);
    if (!status && l.primal && l.dual_level > 0) status = pre_free_column_singletons(env, p);
    if (!status && l.primal) status = pre_singleton_rows(env, lp);
    if (!status && l.dual_level > 0) status = pre_column_reductions(env, p, p->prelinear);
    if (!status && l.primal) status = pre_substitute_columns(env, p);
    if (!status && l.primal && p->bndstrenind) status = pre_bound_strengthening_mip(env, lp, clock);
    if (!status && l.primal && p->coredind) pre_coef_reduction(p);
    if (!status && l.primal) status = pre_forcing_rows(env, lp);
    if (!status) pre_mark_binaries(p);
    if (!status && l.primal) status = pre_remove_empty_rows(env, lp);
    if (status) return status;
    return pre_sweep_next(p);
}

// The bounds from singleton prices; the step leaves the activity limits of the rows it priced
// as those of the rows without their singletons, and may make singletons integer. It stays
// off for the rest of the attempt once it finds nothing.
int singleton_prices(Environment *env, PresolveData *p, LoopSettings *l) {
    int found = 0;
    const int status = pre_singleton_price_bounds(env, p, &found);
    if (status) return status;
    if (found >= 0) {
        // The limits, and the integer counts of the rows whose singletons became integer.
        pre_row_activity_bounds(p);
        pre_row_int_counts(p);
    }
    if (found <= 0) l->singleton_prices = false;
    return 0;
}

// The two row-containment reductions, while fewer than ten of their runs were cut short.
int containment(Environment *env, PresolveData *p, CutShorts *shorts) {
    int cut = 0;
    int status = pre_equality_cancellation(env, p, &cut);
    shorts->containment += cut;
    if (status || shorts->containment >= kCutShortRuns) return status;
    status = pre_dominated_rows(env, p, &cut);
    shorts->containment += cut;
    return status;
}

// The reductions at the end of a pass.
int pass_end(Environment *env, Problem *lp, LoopSettings &l) {
    int status = 0;
    if (l.primal) status = pre_integer_equality_rows(env, lp);
    if (!status && l.primal && lp->presolve->coredind) pre_binary_row_strengthening(lp->presolve);
    if (!status && l.dual_level > 0) status = pre_parallel_columns(env, lp);
    if (!status && l.primal) status = pre_parallel_rows(env, lp);
    if (!status && l.primal && lp->presolve->row_cancel_on &&
        l.cut_shorts->containment < kCutShortRuns)
        status = containment(env, lp->presolve, l.cut_shorts);
    if (!status && l.dual_steps && l.dual_level > 0 && lin_object_count(lp->data->lin) == 0)
        status = pre_dual_reductions(env, lp);
    if (!status && l.singleton_prices) status = singleton_prices(env, lp->presolve, &l);
    return status;
}

// The passes and aggregator runs of an attempt; LOOP_DONE, LOOP_AT_LIMIT or a failure.
int rounds(Environment *env, Problem *lp, PresolveData *p, LoopSettings &l,
           double *clock, int *agg_runs) {
    int passes = 0, status = 0;
    for (;;) {
        const MipLoopCounts round_start = counts_of(p);
        const int subs0 = p->agg_substitutions;
        int quiet = 0;
        while (passes < l.pass_limit) {
            if (p->change_mode) p->change_mode = CHANGE_SWEEP;
            int repeats = 0;
            for (;;) {
                const MipLoopCounts before = counts_of(p);
                status = sweep(env, lp, p, l, clock);
                if (status) return status;
                if (!pre_mip_sweep_again(before, counts_of(p), &repeats)) break;
            }
            if (p->change_mode) p->change_mode = CHANGE_PASS;
            const MipLoopCounts before = counts_of(p);
            status = pre_progress(env, lp, clock);
            if (!status) status = pass_end(env, lp, l);
            if (status) return status;
            ++passes;
            status = pre_sweep_pass_end(p);
            if (status) return status;
            if (pre_mip_passes_done(before, counts_of(p), &quiet)) break;
        }
        status = pre_progress(env, lp, clock);
        if (status) return status;
        if (l.primal && pre_mip_aggregator_may_run(l.agg_limit, *agg_runs, round_start,
                                                   counts_of(p))) {
            status = pre_aggregate(env, lp, clock);
            ++*agg_runs;
            if (status) return status;
            if (p->agg_substitutions > subs0) {
                status = pre_sweep_rebuild(p);
                if (!status) pre_row_int_counts(p);
                if (!status) status = pre_check_columns(env, p);
                if (!status) status = pre_remove_empty_rows(env, lp);
                if (status) return status;
            }
        }
        if (p->agg_substitutions == subs0) return LOOP_DONE;
    }
}

// One attempt: the record made and reduced, the reduced problem built. 0 or the failing
// status with the record still attached.
int attempt(Environment *env, Problem *lp, int mode, int sweep_limit, double *clock,
            CutShorts *shorts, MiqpRecordMaker make_miqp_record, int *psd) {
    const LpSettings *s = run_lp(env);
    const bool miqcp = lp_is_miqcp_family(lp) != 0;
    int status = make_miqp_record ? make_miqp_record(env, lp, mode, psd)
                                  : pre_create(env, lp, -1, mode, 0, 0, 0);
    if (status) return status;
    PresolveData *p = lp->presolve;
    LoopSettings l = loop_settings(lp, p, miqcp || make_miqp_record);
    l.cut_shorts = shorts;
    int agg_runs = 0;
    bool at_limit = sweep_limit == 0;
    if (at_limit) {
        pre_row_activity_bounds(p);
        pre_row_int_counts(p);
    } else {
        p->sweep_limit = sweep_limit;
        if (l.primal && (p->depind == 1 || p->depind == 3)) {
            status = pre_dependent_rows(env, lp, 1);
            if (status) return status;
        }
        pre_row_activity_bounds(p);
        pre_row_int_counts(p);
        status = qp_pre_fix_isolated_columns(env, p);
        if (!status && l.primal) status = pre_remove_empty_rows(env, lp);
        if (!status) status = pre_sweep_setup(env, p);
        if (status) return status;
        status = rounds(env, lp, p, l, clock, &agg_runs);
        at_limit = status == LOOP_AT_LIMIT;
        if (status && !at_limit) return status;
    }
    if (!at_limit) {
        pre_sweep_free(p);
        if (s->simdisplay && s->predisp) {
            if (agg_runs == 1) msg_print(env->chan_results, "Tried aggregator 1 time.\n");
            else msg_print(env->chan_results, "Tried aggregator %d times.\n", agg_runs);
        }
        if (l.primal) {
            if (p->clique_rows_on) status = pre_clique_rows(env, lp);
            if (!status && p->coef_strengthen_on && shorts->strengthening < kCutShortRuns) {
                int cut = 0;
                status = pre_coef_strengthening(env, lp, &cut);
                shorts->strengthening += cut;
            }
            if (!status && p->knapsack_on == 1) status = pre_knapsack_strengthening(p);
            if (!status && p->depind > 1) status = pre_dependent_rows(env, lp, 0);
            if (!status && miqcp && p->qcp_rec && p->qcp_rec->ncones > 0)
                status = qc_presolve_cone_bounds(env, p, p->lb, p->ub);
            if (status) return status;
        }
        status = qp_pre_fix_isolated_columns(env, p);
        if (!status && l.primal) status = pre_forcing_rows(env, lp);
        if (!status && l.primal) status = pre_remove_empty_rows(env, lp);
        if (status) return status;
    }
    // Also without presolve passes: the finishing steps fix columns, and a set whose fixed
    // members it cannot allow must not leave a reduced problem that ignores it.
    if (l.primal) {
        status = pre_sos_redundancy(env, lp, p);
        if (status) return status;
    }
    status = pre_progress(env, lp, clock);
    if (status) return status;
    pre_row_activity_bounds(p);
    return pre_finish(env, lp, p);
}

// The start's basis over the reduced problem of a conversion: each range column takes the
// status of its row, and the row starts at its lower bound.
int carry_start_basis(Environment *env, Problem *lp, Problem *red) {
    const LpData *d = lp->data;
    const StartInfo *st = lp->start;
    const int n = red->data->cols, m = d->rows;
    int *cstat = alloc_array<int>(n > 0 ? n : 1);
    int *rstat = alloc_array<int>(m > 0 ? m : 1);
    int status = 0;
    if (!cstat || !rstat) {
        status = QVRERR_NO_MEMORY;
    } else {
        for (int j = 0; j < d->cols; ++j) cstat[j] = st->cstat[j];
        for (int i = 0; i < m; ++i) rstat[i] = st->rstat[i];
        // Range columns follow the ranged rows in order.
        int j = d->cols;
        for (int i = 0; i < m && j < n; ++i) {
            if (d->sense[i] != 'R') continue;
            cstat[j++] = rstat[i];
            rstat[i] = BS_LOWER;
        }
        status = lp_install_start(env, red, cstat, rstat, nullptr, nullptr, nullptr, nullptr,
                                  START_CALLER);
    }
    mem_free(&cstat);
    mem_free(&rstat);
    return status;
}

}  // namespace

int pre_mip_sweep_again(const MipLoopCounts &before, const MipLoopCounts &after, int *repeats) {
    if (after.rows != before.rows || after.cols != before.cols) return 1;
    if (after.bounds == before.bounds && after.coefs == before.coefs) return 0;
    if (*repeats >= kSweepRepeats) return 0;
    ++*repeats;
    return 1;
}

int pre_mip_passes_done(const MipLoopCounts &before, const MipLoopCounts &after, int *quiet) {
    if (after.rows != before.rows || after.cols != before.cols) {
        *quiet = 0;
        return 0;
    }
    if (after.bounds == before.bounds && after.coefs == before.coefs) return 1;
    if (*quiet >= kQuietPasses) return 1;
    ++*quiet;
    return 0;
}

int pre_mip_aggregator_may_run(int aggind, int runs, const MipLoopCounts &start,
                               const MipLoopCounts &now) {
    if (aggind == 0 || (aggind > 0 && runs >= aggind)) return 0;
    const bool unchanged =
        now.rows == start.rows && now.cols == start.cols && now.bounds == start.bounds;
    return !(runs > 0 && unchanged);
}

int pre_convert_only(Environment *env, Problem *lp) {
    // The conversion is silent: the display of presolve is off for it.
    RunOptions quiet = run_options_current(env);
    quiet.lp.predisp = 0;
    RunScope scope(env, &quiet);
    int status = pre_create(env, lp, -1, MIP_PRESOLVE_CONVERT, 0, 0, 0);
    if (!status) status = pre_finish(env, lp, lp->presolve);
    if (status || !run_lp(env)->advind) return status;
    Problem *red = lp->presolve ? lp->presolve->reduced : nullptr;
    if (!red || !lp_start_has_basis(lp)) return 0;
    return carry_start_basis(env, lp, red);
}

int pre_main_loop(Environment *env, Problem *lp, int mode, MiqpRecordMaker make_miqp_record) {
    // The record of a quadratic objective comes from the layer that judges its convexity.
    const bool miqp = lp_is_miqp_family(lp) != 0;
    if (miqp && !make_miqp_record) return QVRERR_NOT_FOR_QP;
    if (!miqp) make_miqp_record = nullptr;
    int psd = 0;
    const LpSettings *s = run_lp(env);
    double clock = timer_elapsed(env);
    int status = 0;
    if (mode == MIP_PRESOLVE_CONVERT) {
        status = pre_convert_only(env, lp);
        pre_sos_restore_types(lp);
    } else {
        // Ranged rows need the reduced problem that holds their range columns.
        if (lp->data->range_end > lp->data->cols) mode = MIP_PRESOLVE_ALWAYS;
        int sweep_limit = kNoLimit;
        CutShorts shorts;
        for (;;) {
            status = attempt(env, lp, mode, sweep_limit, &clock, &shorts, make_miqp_record, &psd);
            pre_sos_restore_types(lp);
            // One retry after a proof of infeasibility, stopping at the sweep that found it.
            if (s->presolve_retry > 0 && status == PRE_INFEASIBLE_OR_UNBOUNDED && lp->presolve &&
                sweep_limit == kNoLimit) {
                sweep_limit = lp->presolve->sweep_count;
                pre_free(env, lp);
                continue;
            }
            break;
        }
    }
    if (!status) return 0;
    if (lp->presolve) pre_free(env, lp);
    if (status == PRE_INFEASIBLE_OR_UNBOUNDED) {
        const bool primal = (s->reduce & 1) != 0, dual = s->reduce >= 2;
        if (!primal && dual) return PRE_UNBOUNDED;
        if (!dual) return PRE_INFEASIBLE;
    }
    return status;
}
