// Row-order helpers of a barrier run: the sense of the rows that carry a range column, and
// the reordering of the point's row parts between the problem's order and the factor's.
#include "barrier/bar_run.h"

void bar_set_range_senses(BarrierData *bd, char sense) {
    const BarrierProblem *bp = bd->problem;
    // The view shares the problem's senses; a run changes them only between its set-up and
    // its end, where they are put back.
    char *senses = const_cast<char *>(bp->sense);
    for (int j = bp->n; j < bp->nall; ++j)
        if (bp->matcnt[j] > 0) senses[bp->matind[bp->matbeg[j]]] = sense;
}

void bar_invert_perm(const int *perm, int n, int *inverse) {
    for (int i = 0; i < n; ++i) inverse[perm[i]] = i;
}

void bar_qcp_permute_iterate(const BarrierProblem *bp, BarrierIterate *it, const int *perm,
                             int *scratch) {
    const int m = bp->m, n = bp->nall;
    bar_permute_vector(m, perm, it->y, scratch);
    bar_permute_vector(m, perm, it->x + n, scratch);
    bar_permute_vector(m, perm, it->z + n, scratch);
}
