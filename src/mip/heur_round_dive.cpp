// The rounding dive of the node heuristics (variant 4).
#include "mip/heuristics.h"

// Least form until the dive is built: it reports no solution and leaves the node LP alone.
int heur_round_dive(Environment *, Environment *, MipContext *, Problem *, Problem *,
                    Problem *, MipData *, BbNode *, int *found, double *objval, uint32_t *,
                    double *, int, int) {
    *found = 0;
    *objval = kHeurNoObjective;
    return 0;
}
