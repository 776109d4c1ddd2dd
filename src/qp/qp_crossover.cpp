// The QP crossover after a crossover start: the superbasic variables of the start leave the
// list for the bound of the nearer side (free positions and complements for zero), and the QP
// simplex iterations that follow restore optimality from that complementary basis.
#include "linalg/indexed_list.h"
#include "qp/qp_positions.h"
#include "qp/qp_simplex.h"

int qpx_crossover(Environment *, Problem *, Problem *kkt, int, int, double, int *stopped) {
    const QpxCtx c(kkt);
    *stopped = 0;
    IndexedList *list = &c.sol->psb_list;
    for (int t = 0; t < list->length; ++t) {
        const int j = list->items[t];
        if (!c.is_primal(j)) continue;
        const double x = list->values[t], lb = c.qw->lower[j], ub = c.qw->upper[j];
        const bool lf = lb > -kQpxInf, uf = ub < kQpxInf;
        if (lf && (!uf || x - lb <= ub - x))
            c.sol->cstat[j] = BS_LOWER;
        else if (uf)
            c.sol->cstat[j] = BS_UPPER;
    }
    svec_list_clear(list);
    c.sol->values_current = 0;
    return 0;
}
