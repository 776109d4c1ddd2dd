// Moving fractional basic binaries of zero cost to an integer value after an optimal node LP,
// keeping its objective.
#pragma once

struct Environment;
struct Problem;

// Pushes such binaries of lp (types ctype, tolerance epint) to 0 or 1 where the rows leave
// room. 0 when nothing was done or the push succeeded, else the recovery re-solve's code
// negated. This build pushes no column: it returns 0 and leaves lp as it is.
int node_lp_push_binaries(Environment *env, Problem *lp, const char *ctype, double epint);
