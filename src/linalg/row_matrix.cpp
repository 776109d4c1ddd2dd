/*
 * Retires a problem's row-wise matrix copy: invalidation clears a flag and keeps the memory, while
 * freeing releases the two separate arrays before the header that points to them.
 */
#include "linalg/row_matrix.h"

#include "env/memory.h"
#include "model/model.h"
#include "simplex/simplex_states.h"

void rowmat_invalidate(Problem *lp) {
    if (lp && lp->rowmat) lp->rowmat->valid = 0;
}

void rowmat_free(Problem *lp) {
    if (!lp_is_valid(lp) || !lp->rowmat) return;
    mem_free(&lp->rowmat->part_start);
    mem_free(&lp->rowmat->unit_row);
    mem_free(&lp->rowmat);
    // The cached pivot row was computed from the copy.
    if (lp->dual && lp->dual->pivot_row.values) svec_indexed_clear(&lp->dual->pivot_row);
}
