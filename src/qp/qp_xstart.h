// The crossover start of the QP simplex: a basis of the KKT program built from a barrier point
// of the QP, the statuses of its nonbasic variables, the superbasic list that the crossover
// empties, the measures that accept or reject the start, and the small KKT routines the
// crossover shares (row bounds of basic positions, residual, infeasibilities, shifts).
//
// Terms: n QP columns, m QP rows, N = n + m primal positions, K = n + 2m the first
// complementary column; position p < N is x_p or the slack of row p - n, its complement is
// column K + p and its stationarity row m + p. The QP's own column space (structural, range,
// slack, appended artificial columns) chooses the primal basis: a range, slack or artificial
// column of row i stands for position n + i.
#pragma once

struct Environment;
struct Problem;

// Codes of the start (besides QVRERR_NO_MEMORY and the codes of callees).
constexpr int kQpxStartRejected = 2001;    // the start does not match the barrier point
constexpr int kQpxStartInfeasible = 1100;  // a barrier value lies 1.0 or more outside a bound

// The barrier point in the QP's start, one value per column of the KKT program of qp: x and
// the reduced costs of the columns, slacks and duals of the rows (a row's complement carries
// the dual signed as its stationarity row asks), in the program's scale; the columns of the
// QP whose bounds are equal take 0 (they were folded out of the run).
void qpx_kkt_point_from_barrier(const Problem *qp, double *v);

// Scores of the QP's structural, range and slack columns (distance to the nearer bound over
// the size of the reduced cost, 0 for an excluded column) into score, and order (N entries)
// the identity with those columns sorted by score, largest first. Needs the QP's simplex work
// record. 0 or QVRERR_NO_MEMORY.
int qpx_xstart_scores(const Problem *qp, double *score, int *order);

// A pass of the crash over the first count entries of order (the QP's own columns only),
// adding columns to cand while fewer than m are chosen; mark holds 1 for a chosen column,
// rejected (or NULL) the columns a factorisation refused. rows holds one record per QP row.
struct CrashRow;
void qpx_xstart_crash_pass(Problem *qp, int *mark, int *cand, int *ncand, const int *order,
                           int count, CrashRow *rows, const int *rejected);
// The crash on the QP's own matrix from the ncand columns of cand: up to ten cycles of
// factoring, keeping what pivots and filling, then the basis of m columns is refactored and
// its condition estimated. 0 (mark holds exactly the m basic columns), kQpxStartRejected,
// Err::BasisSingular (singular or condition above 1e15) or QVRERR_NO_MEMORY.
int qpx_xstart_crash(Environment *env, Problem *qp, const int *order, int *ncand, int *cand,
                     int *mark);
// mark: the range column of every 'R' row, the slack of every 'L' or 'G' row and an
// artificial slack for every other row. 0 or Err::NoBasis (a column beyond the mark array).
int qpx_xstart_slack_basis(Environment *env, Problem *qp, Problem *kkt, int *mark);
// The complementary KKT basis of mark: a marked column's position basic, its complement
// otherwise; every row dual basic. Statuses, head and position map of the program; the pair
// state complementary. 0.
int qpx_xstart_kkt_basis(Environment *env, Problem *qp, Problem *kkt, const int *mark);
// The condition estimate of the problem's own factored basis (never the basis of another
// program). 0, Err::NoFactor or QVRERR_NO_MEMORY; 1e75 when the estimate overflows.
int qpx_basis_kappa(Environment *env, Problem *lp, double *kappa);

// ---- Statuses, the superbasic list and the acceptance of the start ----------------------

// Statuses of every nonbasic KKT column from the barrier point of qp, the superbasic list, the
// four measures and the refinement of the list. 0, kQpxStartRejected, kQpxStartInfeasible (with
// the warning printed, except for a MIP node's QP), QVRERR_NO_MEMORY or a callee's code.
int qpx_xstart_statuses(Environment *env, Problem *qp, Problem *kkt);
// The superbasic list from the barrier point v: nonbasic complements with values above EPRHS,
// free-status positions with a finite bound or a value above the status tolerance. 0 or
// QVRERR_NO_MEMORY.
int qpx_xstart_superbasics(Environment *env, Problem *kkt, const double *v);
// The four measures of a start: r1 the distance of the basic values from bv (relative to
// bnorm when that is at least 0.001), r2 and r3 the largest primal and dual infeasibilities,
// r4 the relative KKT residual. The basic values are solved from the program's right-hand
// side into the solution; w holds one double per KKT row. 0 or QVRERR_NO_MEMORY.
int qpx_xstart_measures(Environment *env, Problem *kkt, const double *bv, double *w,
                        double *r1, double *r2, double *r3, double *r4, double bnorm);
// Rebuild the list from count saved entries, leaving out complements whose value is small
// next to their partner's distance from its bound (drop), or primal positions close to the
// bound their complement's sign asks for (fix: that bound becomes their status); each
// returns the number of entries left out.
int qpx_xstart_drop_duals(Problem *kkt, int count, const int *items, const double *values,
                          double factor);
int qpx_xstart_fix_primals(Problem *kkt, int count, const int *items, const double *values,
                           double factor);
// The list as it was saved, every entry with status 3.
void qpx_xstart_restore_list(Problem *kkt, int count, const int *items, const double *values);

// ---- KKT routines shared with the crossover ------------------------------------------------

// vector -= the nonbasic primal positions at their bounds (the program's) and the listed
// columns at their listed values.
void qpx_kkt_reduced_rhs(Problem *kkt, double *vector);
// Row bounds of the basic positions first..last for the crossover.
void qpx_xover_basic_bounds(Problem *kkt, int first, int last);
// The norm of the working right-hand side less the columns at their values, relative to the
// norm of that right-hand side when it exceeds 1.0. 0 or QVRERR_NO_MEMORY.
int qpx_kkt_residual(Environment *env, Problem *kkt, double *residual);
// The largest bound violation of a basic primal position and the largest wrong-signed basic
// complement of a nonbasic position at a bound, beyond tol.
void qpx_kkt_infeasibilities(Environment *env, Problem *kkt, double *primal, double *dual,
                             double tol);
// Moves the violated row bounds of the basic primal positions to their values, and shifts
// the costs of the wrong-signed basic complements.
void qpx_shift_primal_bounds(Environment *env, Problem *kkt);
void qpx_shift_costs(Environment *env, Problem *kkt);
// The Euclidean norm of x[0..count), without overflow.
double qpx_norm2(int count, const double *x);
