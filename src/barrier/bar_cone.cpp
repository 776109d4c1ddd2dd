// The cone parts of the barrier's record, used by the barrier for quadratic constraints.
#include <initializer_list>

#include "barrier/barrier.h"
#include "env/memory.h"
#include "model/model.h"

int bar_cone_setup(Problem *lp, BarrierProblem *bp) {
    // A quadratic-constraint set holds no constraint terms yet, so it forms no cones: the
    // lists stay empty and the view stays in the plain mode.
    (void)lp;
    bp->ncones = 0;
    return 0;
}

void bar_cone_free_problem_part(BarrierProblem *bp) {
    mem_free(&bp->cone_beg);
    mem_free(&bp->cone_memb);
    bp->ncones = 0;
}

void bar_cone_free_work_part(BarrierData *bd) {
    BarrierWork *w = bd->work;
    if (!w) return;
    for (double **table : {w->cone_tab_a, w->cone_tab_b}) {
        if (!table) continue;
        for (int k = 0; k < w->cone_n; ++k) mem_free(&table[k]);
    }
    mem_free(&w->cone_tab_a);
    mem_free(&w->cone_tab_b);
    for (double *&a : w->cone_arr) mem_free(&a);
    w->cone_n = 0;
}
