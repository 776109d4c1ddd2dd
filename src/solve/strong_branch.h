// Strong branching: for each candidate column, the objective its LP reaches when the column is
// forced down to the integer below its value and up to the integer above, each estimated by
// an iteration-limited dual simplex run from the optimal basis (by the QP simplex in its dual
// mode on the KKT program when the problem has a quadratic objective). Serially on the problem
// itself, or in threads, each on a copy of the problem ("solclone") held in one of the
// environment's child environments.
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

// ---- Node problems with a quadratic objective ----------------------------------------------
// The trials run on the node's KKT program with the QP simplex in its dual mode, from copies
// of the basis and factor of the node's re-solve.

struct LuFactor;
struct SolutionState;
struct FactorSizing;

// The strong branching of a node problem qp with a quadratic objective: arguments as for
// sb_serial, with epint the integrality tolerance of the counts. 0; Err::NotOptimal when the
// node, before or after its re-solve, is not optimal; Err::StrongBranchAborted on a stop
// request; Err::StrongBranchTimeLimit when TILIM passes during a timed call;
// -QVRERR_COL_INDEX_RANGE (printed) for a bad index; QVRERR_NO_MEMORY; or a QP simplex error.
int qpx_strong_branch(Environment *env, Problem *qp, const char *ctype, double epint,
                      const int *list, int n, double *down, double *up, int *downcnt,
                      int *upcnt, int itlim, int nolimits);
// Saves the KKT program's right-hand side into rhs_saved and computes in rhs the right-hand
// side with the count listed columns moved out at their values (values[t] for cols[t]), their
// bounds in lower and upper set to 0; *offset_old is the program's objective offset and
// *offset_new that offset with the moved columns' part of the objective. The work record's
// fixed count becomes 0.
void qpx_sb_remove_fixed(Problem *kkt, double *lower, double *upper, double *rhs,
                         double *rhs_saved, int count, const int *cols, const double *values,
                         double *offset_new, double *offset_old);
// Copies the saved solution (statuses, head, basic values and per-position bounds with the
// scalar fields) and the saved factor into the program's current records and writes the
// factor-sizing values back; the basis position gets the per-position bounds [lower, upper]
// ([0, 0] when closer than 1e-10). 0, or QVRERR_NO_MEMORY after the records were dropped.
int qpx_sb_restore_trial(Environment *env, Problem *kkt, const LuFactor *factor,
                         const SolutionState *saved, const FactorSizing *sizing, double lower,
                         double upper, int position);
// The basic QP columns of type 'B' or 'I' that are fractional beyond epint (counting none
// without types or a QP simplex basis); on a scaled program, a column whose fraction is
// below EPRHS once scaled is passed over.
void qpx_sb_int_infeasibility(Environment *env, Problem *kkt, const char *ctype, double epint,
                              int *count);
