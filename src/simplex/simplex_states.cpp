#include "simplex/simplex_states.h"

#include "env/env.h"
#include "env/memory.h"
#include "model/model.h"
#include "model/operations.h"
#include "simplex/primal_state.h"

void sift_free_record(Problem *lp) {
    if (!lp || !lp->sift) return;
    SiftState *s = lp->sift;
    if (s->work_problem) {
        lp_free_problem(s->env, &s->work_problem);
    }
    mem_free(&s->cols);
    mem_free(&lp->sift);
}

void primal_state_free(Problem *lp) {
    if (!lp_is_valid(lp) || !lp->primal) return;
    primal_state_release(lp->primal);
    mem_free(&lp->primal);
}

void dual_kill_norms_core(Problem *lp) {
    if (lp && lp->dual && lp->dual->se) lp->dual->se->norms_valid = 0;
}
