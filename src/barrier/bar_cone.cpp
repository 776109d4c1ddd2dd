// The cone parts of the barrier's record, used by the barrier for quadratic constraints: the
// cone lists (one cone per quadratic constraint, its head first), the shared row patterns that
// make a cone one dense block for the ordering and the symbolic factorisation, and the
// complementarity of the conic iteration.
#include <algorithm>
#include <initializer_list>

#include "barrier/bar_normal.h"
#include "barrier/barrier.h"
#include "env/memory.h"
#include "model/model.h"
#include "model/problem.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "qovra.h"

int bar_cone_setup(Problem *lp, BarrierProblem *bp) {
    bar_cone_free_problem_part(bp);
    if (!lp_has_qconstrs(lp)) return 0;
    const QConstraintSet *set = lp->qconstrs;
    long long total = 0;
    for (int k = 0; k < set->count; ++k) total += set->constraints[k]->quad_count;
    bp->cone_beg = alloc_array<int>(static_cast<size_t>(set->count) + 1);
    bp->cone_memb = alloc_array<int>(static_cast<size_t>(total));
    if (!bp->cone_beg || !bp->cone_memb) return QVRERR_NO_MEMORY;
    int at = 0;
    for (int k = 0; k < set->count; ++k) {
        const QConstraint *qc = set->constraints[k];
        int *memb = bp->cone_memb + at;
        bp->cone_beg[k] = at;
        std::copy_n(qc->quad_row, qc->quad_count, memb);
        // The head is the member of coefficient -1.0 in 'L' form; without one the first
        // member stands as head. The body keeps the store's column order.
        const double s = qc->sense == 'L' ? 1.0 : -1.0;
        for (int t = 0; t < qc->quad_count; ++t)
            if (qc->quad_val[t] * s == -1.0) {
                std::rotate(memb, memb + t, memb + t + 1);
                break;
            }
        at += qc->quad_count;
    }
    bp->cone_beg[set->count] = at;
    bp->ncones = set->count;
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
    BarrierConeWork &c = w->cone;
    for (int k = 0; k < c.ncols; ++k) {
        if (c.rows) mem_free(&c.rows[k]);
        if (c.vec) mem_free(&c.vec[k]);
    }
    mem_free(&c.rows);
    mem_free(&c.vec);
    for (int **a : {&c.nrows, &c.marker, &c.row_cone_beg, &c.row_cone, &c.row_cone_pos})
        mem_free(a);
    for (double **a : {&c.theta, &c.w, &c.detx, &c.detz, &c.rc, &c.lambda, &c.r1, &c.dx2,
                       &c.dy2, &c.t1, &c.t2, &c.t3, &c.ed, &c.ep, &c.ddx, &c.ddy, &c.cvec})
        mem_free(a);
    c = BarrierConeWork{};
}

double bar_complementarity(const BarrierProblem *bp, const BarrierIterate *it) {
    const int n = bp->nall;
    double sum = 0.0;
    for (int j = 0; j < n; ++j)
        sum += bp->lb[j] > -1e20 ? it->z[j] * (it->x[j] - it->tau * bp->lb[j])
                                 : it->x[j] * it->z[j];
    for (int i = 0; i < bp->m; ++i)
        if (bp->sense[i] != 'E') sum += it->x[n + i] * it->z[n + i];
    return sum + it->tau * it->kappa;
}

int bar_complementarity_count(const BarrierProblem *bp) {
    int pairs = bp->nall + 1;
    for (int i = 0; i < bp->m; ++i)
        if (bp->sense[i] != 'E') ++pairs;
    return pairs;
}
