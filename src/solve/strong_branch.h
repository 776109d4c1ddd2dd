// Strong branching: for each candidate column, the objective its LP reaches when the column is
// forced down to the integer below its value and up to the integer above, each estimated by
// an iteration-limited dual simplex run from the optimal basis. Serially on the problem itself,
// or in threads, each on a copy of the problem ("solclone") held in one of the environment's
// child environments.
#pragma once

struct Environment;
struct Problem;

// The body of the export after its frame: kind and count checks, then the serial core.
int sb_strong_branch_api(Environment *env, Problem *lp, const int *goodlist, int goodlen,
                         double *downpen, double *uppen, int itlim);
// Optimises the problem (or confirms it optimal), then runs the trials with its dual pricing
// weights kept. ctype (column types, may be NULL) is what the integer infeasibility counts of
// downcnt and upcnt (may be NULL) are taken by; nolimits lifts the objective limits for the
// branches; threads > 1 runs the candidates in threads. 0 or a code (negated when printed).
int sb_strong_branch_core(Environment *env, Problem *lp, const char *ctype, const int *list,
                          int n, double *down, double *up, int *downcnt, int *upcnt, int itlim,
                          int nolimits, int threads);
int sb_threads(Environment *env, Problem *lp, const char *ctype, const int *list, int n,
               double *down, double *up, int *downcnt, int *upcnt, int itlim, int nolimits,
               int threads);
// End of the next chunk of candidates a thread takes from e on, out of total, with T threads:
// a 1/T share of what is left, at least 1 (problems of 1000 rows or more) or 2, at most total.
int sb_chunk_end(int e, int total, int threads, int rows);
// Refreshes the problem in *slot (made in child when empty) from lp: its data as the simplex
// sees it, scale factors, quadratic parts, start and basis, then solved. On error the copy is
// freed and the slot emptied.
int sb_make_solution_clone(Environment *child, Problem *lp, Problem **slot);
// Clears every clone slot of lp that no longer names a live "solclone" problem of the
// corresponding child environment of env (the children may have been freed and made anew).
void sb_check_clone_slots(Environment *env, Problem *lp);

// The trials on one problem, serially.
int sb_serial(Environment *env, Problem *lp, const char *ctype, const int *list, int n,
              double *down, double *up, int *downcnt, int *upcnt, int itlim, int nolimits);
// Moves the columns fixed for the run out of it: their indices, bounds (set to 0 here), the
// right-hand side before (rhscopy) and after (rhsfolded) value times column was taken off,
// and the objective offset after and before. The arrays are allocated here; the work record's
// fixed count becomes 0. 0 or QVRERR_NO_MEMORY.
int sb_fold_fixed_columns(Problem *lp, int *count, int **cols, double **lb, double **ub,
                          double **rhscopy, double **rhsfolded, double *offsetfolded,
                          double *offsetsaved);
// Sets the bounds of internal column j (nothing when j is outside the matrix columns) and keeps
// the work record's column classification current when it is valid.
void sb_set_column_bounds(Problem *lp, int j, double lb, double ub);
