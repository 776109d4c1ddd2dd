// Bound changes of the node LP of the search.
#include "mip/node_lp_bounds.h"

#include "model/operations.h"
#include "simplex/simplex_work.h"

int mip_lp_chgbds(Environment *env, Problem *lp, int n, const int *columns, const char *kinds,
                  const double *values) {
    if (n <= 0) return 0;
    return lp_chg_bds(env, lp, n, columns, kinds, values, spx_column_bound_hooks());
}
