#include "barrier/barrier.h"

#include "env/memory.h"
#include "model/model.h"

void bar_free_from_problem(Problem *lp) {
    if (!lp_is_valid(lp) || !lp->barrier) return;
    mem_free(&lp->barrier->problem.q_diag);
    mem_free(&lp->barrier);
}
