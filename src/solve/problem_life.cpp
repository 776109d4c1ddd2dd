// Creating and freeing a whole problem: each engine's record goes through that engine's own
// free function, the whole problems the problem holds through this free in turn, and the model
// frees the rest.
#include "solve/problem_life.h"

#include "barrier/barrier.h"
#include "mip/mip.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/quadratic.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "simplex/dual_state.h"
#include "simplex/row_matrix.h"
#include "simplex/simplex_record.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_work.h"

namespace {

// The environment frees a problem of the solve layer through this when it closes.
void destroy_owned(Environment *env, void *object) {
    Problem *lp = static_cast<Problem *>(object);
    solve_free_problem(env, &lp);
}

// Every engine's record and every whole problem that lp holds. Freeing the sifting and
// presolve records lets go of their work and reduced problems, which land on the retired
// list when they hold records of their own: that list goes last.
void free_engine_records(Environment *env, Problem *lp) {
    if (lp->sift) sift_free_record(lp);
    if (lp->qp) solve_free_problem(env, &lp->qp->kkt);
    if (lp->barrier) bar_free_from_problem(lp);
    solve_free_problem(env, &lp->sub);
    solve_free_problem(env, &lp->node);
    if (lp->mip) mip_data_free(env, lp);
    if (lp->presolve) pre_free(env, lp);
    if (lp->rowmat) rowmat_free(lp);
    if (lp->dual) dual_state_free(lp);
    if (lp->primal) primal_state_free(lp);
    if (lp->qp_work) qpx_free_work(lp);
    if (lp->work) spx_work_free(lp);
    if (lp->simplex) spx_record_free(lp);
    solve_free_retired(lp);
}

}  // namespace

Problem *solve_create_problem(Environment *env, int *status, const char *name) {
    return lp_create(env, status, name, destroy_owned);
}

void solve_free_problem(Environment *env, Problem **lp) {
    if (!*lp) return;
    free_engine_records(env, *lp);
    lp_free_model_problem(env, lp);
}

void solve_empty_problem(Environment *env, Problem *lp) {
    if (!lp) return;
    free_engine_records(env, lp);
    lp_destroy(env, &lp, 0);
}

void solve_free_retired(Problem *lp) {
    while (Problem *p = lp->retired) {
        lp->retired = p->retired_next;
        p->retired_next = nullptr;
        // Through the environment it was made in, whose list holds it.
        solve_free_problem(p->env, &p);
    }
    lp->stale_records &= ~FREE_RETIRED;
}
