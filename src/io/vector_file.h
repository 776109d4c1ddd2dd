// Vector files: a problem's starting point by names, a line per column (primal value, reduced
// cost) and per row (slack, dual), written from the stored start and read back into one.
#pragma once

struct Environment;
struct Problem;

// Both take a problem that has passed the query frame and return 0 or a status, unreported
// (negated when already printed).
int vec_write(Environment *env, Problem *lp, const char *filename);
int vec_readcopy(Environment *env, Problem *lp, const char *filename);
