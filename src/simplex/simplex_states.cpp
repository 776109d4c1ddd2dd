/*
 * Carries pending model changes to the simplex's own records and answers queries on them. Model
 * changes arrive as bits in lp->stale_records; spx_apply_effects turns them into frees or
 * invalidations and then clears them. The routines that free a record accept a problem without
 * one, and the queries read the primal, dual and work records without changing them.
 */
#include "simplex/simplex_states.h"

#include "env/env.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/model.h"
#include "model/operations.h"
#include "simplex/dual_state.h"
#include "simplex/primal_state.h"
#include "simplex/row_matrix.h"
#include "simplex/sift_state.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"

void sift_free_record(Problem *lp) {
    if (!lp || !lp->sift) return;
    // The work LP an optimiser ran on may hold other engines' records: the problem lets go of
    // it, and the solve layer frees it with them.
    lp_release_problem(lp->sift->env, lp, &lp->sift->work);
    sift_destroy(&lp->sift);
}

void primal_state_free(Problem *lp) {
    if (!lp_is_valid(lp) || !lp->primal) return;
    // The release takes the state itself, so it must run before the struct is freed; the refresh
    // comes last so that the view does not keep the dead pointer.
    primal_state_release(lp->primal);
    mem_free(&lp->primal);
    spx_view_refresh(lp);
}

void dual_kill_norms_core(Problem *lp) {
    if (lp && lp->dual && lp->dual->se) lp->dual->se->norms_valid = 0;
}

void spx_apply_effects(Problem *lp) {
    if (!lp) return;
    const unsigned e = lp->stale_records;
    // Freeing wins when both bits are set, as a freed record has nothing left to invalidate.
    if (e & FREE_ROWCOPY) rowmat_free(lp);
    else if (e & STALE_ROWCOPY) rowmat_invalidate(lp);
    if (e & FREE_DUAL) dual_state_free(lp);
    else if (e & STALE_DUAL) dual_state_invalidate(lp);
    if (e & STALE_DUAL_NORMS) dual_kill_norms_core(lp);
    if (e & FREE_PRIMAL) primal_state_free(lp);
    if (e & FREE_SIFT) sift_free_record(lp);
    spx_apply_work_effects(lp);
    lp->stale_records &= ~(FREE_ROWCOPY | STALE_ROWCOPY | FREE_DUAL | STALE_DUAL |
                           STALE_DUAL_NORMS | FREE_PRIMAL | FREE_SIFT);
}

int lp_is_perturbed(const Problem *lp) {
    if (!lp) return 0;
    if (lp->primal && lp->primal->perturb.active) return 1;
    if (lp->dual && lp->dual->perturb.active) return 1;
    return lp->qp_work && lp->qp_work->perturbation.active;
}

int lp_tolerances_still_met(const Environment *env, const Problem *lp) {
    if (!lp || !lp->work) return 0;
    const LpSettings *s = run_lp(env);
    const SimplexWork *w = lp->work;
    // A state computed with looser tolerances than the present ones fails here: after a run at
    // 1e-6, an eprhs of 1e-9 gives 0.
    if (s->eprhs < w->feas_tol_used || s->epopt < w->opt_tol_used) return 0;
    double feas, opt;
    if (lp->primal) {
        feas = lp->primal->feas_tol;
        opt = lp->primal->opt_tol;
    } else if (lp->dual) {
        feas = lp->dual->feas_tol;
        opt = lp->dual->opt_tol;
    } else {
        return 0;
    }
    return w->markowitz - 1e-10 <= s->epmrk && s->epopt >= opt - 1e-10 &&
           s->eprhs >= feas - 1e-10;
}

int lp_dual_norms_valid(const Problem *lp) {
    return lp && lp->dual && lp->dual->se && lp->dual->se->norms_valid;
}

bool spx_in_phase1(const Problem *lp) {
    return (lp->dual && lp->dual->phase == 1) || (lp->primal && lp->primal->phase == 1);
}
