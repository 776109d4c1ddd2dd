// The QP simplex around the factor of the KKT basis and at the end of a pass: factoring and
// basic values, the repair of a singular basis from the status checkpoint, the three restart
// tests (perturbation still in force, raised feasibility tolerance, dropped variables) and
// the final optimality check.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/utility.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "qp/qp_positions.h"
#include "qp/qp_simplex.h"
#include "simplex/lu_refactor.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_view.h"

namespace {

// Full scans replace the candidate list once the entering columns fill this share of the
// rows on average.
constexpr double kDenseColumnShare = 0.15;

// The lambdas and messages below test this once per call; a nonzero simdisplay turns the output
// on.
bool sim_display(Environment *env) { return run_lp(env)->simdisplay != 0; }

// Basic values from the working right-hand sides.
void solve_basic_values(Problem *kkt) {
    // row_work is only scratch here: it is overwritten with the right-hand side and then solved
    // into xb.
    qpx_basic_rhs(kkt, kkt->work->row_work);
    lu_ftran_dense(kkt->factor, kkt->solution->xb, kkt->work->row_work);
    kkt->solution->values_current = 1;
    kkt->work->primal_error = 0.0;   // the noise of the updates is gone
}

// The switch goes one way: once pricingMode reaches 1 the function returns at once, and the
// candidate list is no longer rebuilt from here.
void pricing_mode_switch(Problem *kkt) {
    QpSimplexWork *w = kkt->qp_work;
    if (w->pricingMode >= 1.0) return;
    // Comparing with a product avoids a division by the iteration count, which may be 0. With 1000
    // rows and 200 iterations the switch comes once columnWork exceeds 0.15 * 200 * 1000 = 30000.
    if (w->columnWork > kDenseColumnShare * kkt->solution->itcnt * kkt->data->rows)
        w->pricingMode = 1.0;
    if (w->pricingMode < 1.0) qpx_pricelist_rebuild(kkt);
}

// The Markowitz tolerance is passed by address, so the factor routine can change it for later
// factorings. SPX_REPAIRED is not a plain error: the caller must decide what a repaired basis
// means.
int refactor_basis(Environment *env, Problem *kkt, int keep) {
    SimplexWork *w = kkt->work;
    return spx_refactor_basis(env, kkt, &w->markowitz, w->singtol, keep, nullptr);
}

}  // namespace

// Opens a pass. An existing factor is reused if it has no updates or if no iteration has been made
// yet. A repaired basis is an error here, because this path does not go back to the checkpoint as
// qpx_refactor does.
int qpx_factor_and_solve(Environment *env, Problem *kkt) {
    const int iterations = kkt->solution->itcnt;
    int st = 0;
    if (!lp_has_factor(kkt) || (iterations > 0 && kkt->factor->update_count > 0)) {
        st = refactor_basis(env, kkt, iterations > 0 ? 1 : 0);
        if (st == SPX_REPAIRED) return Err::BasisSingular;
        if (st) return st;
    }
    // The values are computed even when the factor was kept, since statuses, bounds and right-hand
    // sides may differ from those of the previous pass.
    solve_basic_values(kkt);
    qpx_update_phase(env, kkt, kkt->qp_work->feasTol, 1);
    pricing_mode_switch(kkt);
    return st;
}

// Factors during a pass. If the factor routine had to repair the basis, that repair is discarded
// for the checkpoint statuses and the basis is factored once more. A second repair ends the run
// with BasisSingular, so the fallback cannot loop.
int qpx_refactor(Environment *env, Problem *kkt) {
    int st = refactor_basis(env, kkt, 1);
    const bool repaired = st == SPX_REPAIRED;
    if (repaired) {
        qpx_repair_reset(env, kkt, kkt->qp_work);
        // The reset rebuilt the basis head, so the factor just made no longer belongs to it.
        st = refactor_basis(env, kkt, 1);
        if (st == SPX_REPAIRED) return Err::BasisSingular;
    }
    if (st) return st;
    solve_basic_values(kkt);
    // Only a reset changes statuses and bounds wholesale, so only then must the phase be
    // determined again, and from the new basic values.
    if (repaired) qpx_update_phase(env, kkt, kkt->qp_work->feasTol, 1);
    pricing_mode_switch(kkt);
    return 0;
}

// The crossover variant has no checkpoint to return to: a repair is reported as BasisSingular, and
// the phase is left alone.
int qpx_xover_refactor(Environment *env, Problem *kkt) {
    const int st = refactor_basis(env, kkt, 1);
    if (st == SPX_REPAIRED || st == Err::BasisSingular) return Err::BasisSingular;
    if (st) return st;
    solve_basic_values(kkt);
    pricing_mode_switch(kkt);
    return 0;
}

// Computes the right-hand side minus each nonbasic column times its value, which is what the basic
// columns must add up to. For x1 + 2 x2 = 10 with x2 nonbasic at 3, dst gets 10 - 6 = 4. dst needs
// room for one value per row.
void qpx_basic_rhs(Problem *kkt, double *dst) {
    const LpData *d = kkt->data;
    const QpSimplexWork *w = kkt->qp_work;
    std::copy(w->rhs, w->rhs + d->rows, dst);
    const SimplexView *view = spx_view(kkt);
    for (int j = 0, end = d->slack_end; j < end; ++j) {
        if (kkt->solution->cstat[j] == BS_BASIC) continue;
        // The value comes from the working bounds, so perturbed bounds count in the basic values
        // too.
        const double v = spx_column_value_within(view, j, w->lower, w->upper);
        if (v != 0.0) spx_column_axpy(d, j, -v, dst);
    }
}

// Returns the run to the checkpoint statuses and to the program's own bounds and right-hand side,
// and forgets the perturbation. The iteration count is kept. The caller must factor again
// afterwards.
void qpx_repair_reset(Environment *, Problem *kkt, QpSimplexWork *work) {
    const QpxCtx c(kkt);
    int *status = c.sol->cstat;
    for (int p = 0; p < c.primal; ++p) {
        status[p] = work->checkpointStatus[p];
        // One side of each pair is basic and the other is not. With 5 primal positions of which 2
        // are basic, 3 partners are basic, which again makes 5.
        status[p + c.offset] = status[p] == BS_BASIC ? BS_FREE : BS_BASIC;
    }
    qpx_build_head(kkt, work, status, c.sol->head, work->headPos);

    Perturbation *p = &work->perturbation;
    // The shifts go away below, so their share of the objective constant must go too.
    c.work->obj_const = p->saved_shift_objective;
    p->shift_count = 0;
    p->shift_limit = kQpxShiftLimit;
    p->active = 0;
    work->costListCount = work->boundListCount = 0;
    std::memset(work->costMark, 0, size_t(c.primal));
    std::memset(work->boundMark, 0, size_t(c.primal));

    const LpData *d = c.data;
    const int columns = d->range_end;
    std::copy(d->lb, d->lb + columns, work->lower);
    std::copy(d->ub, d->ub + columns, work->upper);
    std::copy(d->rhs, d->rhs + d->rows, work->rhs);
    work->excludedCount = 0;
    int *flags = c.work->col_flags;
    for (int j = 0; j < columns; ++j) {
        if (flags[j] == CF_TEMP_EXCLUDED) flags[j] = CF_PRICED;
        // Tested after the line above, so a fixed column that was temporarily excluded ends up
        // excluded and not priced.
        if (work->upper[j] - work->lower[j] < kQpxFixedGap) flags[j] = CF_EXCLUDED;
    }
    // The recorded entering column is held out, as the same statuses could lead to choosing it
    // again. This comes after the loop so that the loop cannot overwrite the flag;
    // qpx_check_dropped later readmits the column.
    if (work->checkpointEntering >= 0) flags[work->checkpointEntering] = CF_DROPPED;
    work->checkpointEntering = -1;
    work->repairCount += 1;
    work->checkpointIteration = c.sol->itcnt;
}

// Returns 1 when another pass must run on the unperturbed problem. A pass stopped by the iteration
// limit also returns 1: the next one recomputes the basic values, meets the limit at once and sets
// that status again.
int qpx_unperturb_restart(Environment *env, Problem *kkt, int status) {
    QpSimplexWork *w = kkt->qp_work;
    if (!w || !kkt->work || !kkt->solution) return 0;
    if (!w->perturbation.active && w->perturbation.shift_count == 0) return 0;
    // Done before the status test, so that a failed pass does not leave the perturbation in place
    // either.
    qpx_remove_perturbation(env, kkt);
    if (status) return 0;
    kkt->status = SOLSTAT_NONE;
    qpx_set_feasible_flags(kkt->solution, 0, 0);
    return 1;
}

// Asks for another pass when a final status was reached under a feasibility tolerance looser than
// the setting, at most twice per counter. With feasTol 1e-5 and eprhs 1e-6, the next pass runs at
// 1e-6.
int qpx_tolerance_restart(Environment *env, Problem *kkt, int *count, int status) {
    QpSimplexWork *w = kkt->qp_work;
    if (status || !w || *count >= 2) return 0;
    if (kkt->status != SOLSTAT_OPTIMAL && kkt->status != SOLSTAT_UNBOUNDED &&
        kkt->status != SOLSTAT_INFEASIBLE)
        return 0;
    const double eprhs = run_lp(env)->eprhs;
    if (w->feasTol <= eprhs) return 0;
    w->feasTol = eprhs;
    // Keeps shiftSize2 <= shiftSize <= eprhs, so later shifts are no larger than the tightened
    // tolerance.
    if (w->shiftSize > eprhs) w->shiftSize = eprhs;
    if (w->shiftSize2 > w->shiftSize) w->shiftSize2 = w->shiftSize;
    w->restartWord = 0;
    kkt->status = SOLSTAT_NONE;
    qpx_set_feasible_flags(kkt->solution, 0, 0);
    *count += 1;
    return 1;
}

// Readmits the dropped columns and tests whether the final basis is optimal for them as well. The
// first violation asks for another pass by returning 1; a later one, with the counter already
// raised, ends as nonoptimal.
int qpx_check_dropped(Environment *env, Problem *kkt, int *count) {
    if (!kkt->work || kkt->work->sing_repairs == 0) return 0;
    if (!kkt->qp_work || !kkt->kkt || !kkt->solution) {
        spx_work_counts_stale(kkt);
        return 0;
    }
    if (kkt->status != SOLSTAT_OPTIMAL && kkt->status != SOLSTAT_UNBOUNDED &&
        kkt->status != SOLSTAT_INFEASIBLE)
        return 0;
    const QpxCtx c(kkt);
    const bool show = sim_display(env);
    const bool scaled = lp_is_scaled(kkt, nullptr);
    const LpData *d = c.data;
    const double tol = c.qw->feasTol;
    int *flags = c.work->col_flags;
    int cleared = 0, violations = 0;
    auto name = [&](int j) {
        return names_default_column(env, const_cast<const char **>(d->colnames), d->cols, j);
    };
    for (int r = 0; r < c.rows; ++r) {
        const int u = c.sol->head[r];
        const int other = c.complement(u);
        if (other < 0) continue;
        // The flag may sit on either side of the pair, but only the basic side u has a value to
        // test.
        if (flags[u] != CF_DROPPED && flags[other] != CF_DROPPED) continue;
        for (int j : {u, other}) {
            if (flags[j] == CF_DROPPED) {
                flags[j] = CF_PRICED;
                ++cleared;
            }
        }
        const double v = c.sol->xb[r];
        if (c.is_primal(u)) {
            const double l = c.qw->lower[u], up = c.qw->upper[u];
            double viol = 0.0;
            if (v < l - tol)
                viol = v > up + tol ? v - up : l - v;
            else if (v > up + tol)
                viol = v - up;
            if (viol != 0.0) {
                if (show)
                    msg_print(env->chan_results,
                              scaled ? "Scaled bound violation of dropped variable '%.255s' = %g\n"
                                     : "Bound violation of dropped variable '%.255s' = %g\n",
                              name(u), viol);
                ++violations;
            }
        } else {
            // A basic partner carries the sign condition of its nonbasic primal: not negative at
            // lower, not positive at upper, zero when free, each within tol. At lower with tol
            // 1e-6, v = -0.3 is wrong and is printed as 0.3.
            const int s = c.status(other);
            const bool wrong = ((s == BS_LOWER || s == BS_FREE) && v < -tol) ||
                               ((s == BS_UPPER || s == BS_FREE) && v > tol);
            if (wrong) {
                if (show)
                    msg_print(env->chan_results,
                              scaled ? "Scaled reduced cost of dropped variable '%.255s' = %g\n"
                                     : "Reduced cost of dropped variable '%.255s' = %g\n",
                              name(other), -v);
                ++violations;
            }
        }
    }
    if (cleared > 0 && violations == 0) {
        if (show) msg_print(env->chan_results, "Dropped variables satisfy KKT conditions.\n");
    } else if (violations > 0 && *count == 0) {
        *count += 1;
        if (show) msg_print(env->chan_results, "Attempting to reinclude dropped variables.\n");
        kkt->status = SOLSTAT_NONE;
        qpx_set_feasible_flags(c.sol, 0, 0);
    } else if (violations > 0) {
        if (show) msg_print(env->chan_results, "There are %d violations to optimality.\n", violations);
        kkt->status = SOLSTAT_NONOPTIMAL;
        const int feasible = c.qw->phase == 1 ? 0 : 1;
        qpx_set_feasible_flags(c.sol, feasible, feasible);
    }
    if (kkt->status == SOLSTAT_NONE) c.qw->restartWord = 0;
    // The status was a final one on entry, so SOLSTAT_NONE here can only come from the reinclusion
    // branch.
    return kkt->status == SOLSTAT_NONE;
}

// Tests an optimal basis against the program's own bounds, not the working ones, and can only
// lower the status to SOLSTAT_OPTIMAL_INFEAS.
void qpx_final_status_check(Environment *env, Problem *kkt) {
    if (!lp_has_qp_basic_solution(kkt) || kkt->status != SOLSTAT_OPTIMAL) return;
    const QpxCtx c(kkt);
    const LpData *d = c.data;
    const double *scale = nullptr;
    if (lp_is_scaled(kkt, nullptr)) scale = d->col_scale;
    // Largest bound and sign violations, unscaled and (for a scaled program) per scale factor.
    double worst = 0.0;
    auto note = [&](int j, double viol) {
        if (viol <= 0.0) return;
        worst = std::max(worst, viol);
        // A violation of 2e-7 on a column with scale 0.1 counts as 2e-6 and so fails a tolerance
        // of 1e-6.
        if (scale) worst = std::max(worst, viol / scale[j]);
    };
    for (int r = 0; r < c.rows; ++r) {
        const int h = c.sol->head[r];
        const double v = c.sol->xb[r];
        if (c.is_primal(h)) {
            if (d->lb[h] > -kQpxInf && v < d->lb[h]) note(h, d->lb[h] - v);
            if (d->ub[h] < kQpxInf && v > d->ub[h]) note(h, v - d->ub[h]);
        } else if (c.is_partner(h)) {
            const int k = h - c.offset;
            // The partner of a fixed column may take either sign, as the column cannot move.
            if (d->ub[k] - d->lb[k] <= kQpxFixedGap) continue;
            switch (c.status(k)) {
            case BS_LOWER:
                note(h, -v);
                break;
            case BS_UPPER:
                note(h, v);
                break;
            case BS_FREE:
                note(h, std::fabs(v));
                break;
            default:
                break;
            }
        }
    }
    if (worst > run_lp(env)->eprhs) kkt->status = SOLSTAT_OPTIMAL_INFEAS;
}

// True when neither tolerance is looser than its setting; the 1e-10 absorbs rounding in the
// Markowitz value. The run uses it to decide whether a result may be accepted without refactoring
// and the final check.
int qpx_tolerances_at_settings(Environment *env, const Problem *kkt) {
    if (!kkt->work || !kkt->qp_work) return 0;
    const LpSettings *s = run_lp(env);
    return kkt->work->markowitz - 1e-10 <= s->epmrk && kkt->qp_work->feasTol <= s->eprhs;
}
