// Bound changes of the node LP of the search.
#pragma once

struct Environment;
struct Problem;

// Sets the bounds of n columns of the node LP: kind 'L' the lower, 'U' the upper, 'B' both
// bounds to values[k] (values unscaled); 0 or the status of the bound change.
int mip_lp_chgbds(Environment *env, Problem *lp, int n, const int *columns, const char *kinds,
                  const double *values);
