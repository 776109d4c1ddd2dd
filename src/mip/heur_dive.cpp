// The fix-and-propagate dive of the node heuristics (variants 0 to 3).
#include "mip/heuristics.h"

// Least form until the dive is built: it reports no solution and leaves the node LP alone.
int heur_dive(Environment *, Environment *, MipContext *, Problem *, Problem *, Problem *,
              MipData *, BbNode *, int *found, double *objval, int, int, int) {
    *found = 0;
    *objval = kHeurNoObjective;
    return 0;
}
