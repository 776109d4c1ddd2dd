// The optimiser drivers above the engines: the workers behind the optimiser entry points and
// the hand-over of a problem to presolve and back.
#pragma once

struct Environment;
struct Problem;
struct CompressedArrays;
struct SimplexRunArgs;
struct RunOptions;
struct NodeLpEngines;

// The records of other methods that a simplex run makes wrong: the problem's barrier record
// and its sifting record. A driver drops them before it starts a simplex run.
void solve_drop_barrier_and_sifting(Problem *lp);
// dual_simplex and primal_simplex after solve_drop_barrier_and_sifting: the simplex runs the
// drivers start.
int solve_run_dual_simplex(Environment *env, Problem *lp, const SimplexRunArgs &args);
int solve_run_primal_simplex(Environment *env, Problem *lp, const SimplexRunArgs &args,
                             int (*zero_objective)(Environment *env, Problem *lp));
// When XXXIND is on, loads the restart file of lp (through the hooks the export gave the run;
// none without them) as its start in mode (a RestartLoadMode) and sets ADVIND to 1 in the
// worker's options (run, installed for its run) when that succeeds. A full problem (reduced
// false) keeps a start the caller gave when ADVIND asks for it; a presolved problem always
// tries the file.
void solve_restart_as_start(Environment *env, Problem *lp, int mode, bool reduced,
                            RunOptions *run);
// The body of the pivot-out export after the handle checks: the pivots, and the barrier and
// sifting records dropped once they began.
int solve_pivot_out(Environment *env, Problem *lp, const int *clist, int clen);

// The body of the dual optimiser for problems without a quadratic objective: checks, the
// solve and the report of a failure (once). Returns 0 or the positive code.
int dual_opt_worker(Environment *env, Problem *lp);

// After a dual simplex run on lp that ended unbounded without a primal feasible point (it found
// no dual feasible basis), settles the verdict as the dual optimiser does: infeasible with its
// certificate, or unbounded, or the primal simplex's answer from a feasible basis; any other end
// is left alone. ro is the run's options, start_time the optimisation's start. 0 or the
// unreported code of a failure.
int solve_dual_decide_unbounded(Environment *env, Problem *lp, RunOptions *ro, double start_time);

// Handle and kind checks of the simplex workers and the barrier: 0 or the unreported code
// (QVRERR_NO_ENVIRONMENT, QVRERR_NO_PROBLEM, lp_make_current's, QVRERR_NOT_FOR_MIP,
// QVRERR_NOT_FOR_QP unless qp_allowed, QVRERR_NOT_FOR_QCP); *lp becomes the working problem of a
// relaxed or fixed handle.
int solve_worker_checks(Environment *env, Problem **lp, bool qp_allowed = false);

// Handle and kind checks that open a simplex worker: 0, or the code, reported once
// (QVRERR_NO_ENVIRONMENT, an invalid environment, cannot be). *lp becomes the working problem of a
// relaxed or fixed handle.
int solve_worker_enter(Environment *env, Problem **lp);

// The body of the primal optimiser: checks, presolve hand-off, the solve and the report of a
// failure (once). Returns 0 or the positive code.
int primal_opt_worker(Environment *env, Problem *lp);

// Solves the problem with every cost zero through the primal worker, so that its final basis (a
// feasible one) becomes the start; restores the costs. 0, QVRERR_NO_MEMORY, or a failing step's
// code negated (already reported).
int solve_zero_objective_solve(Environment *env, Problem *lp);

// Unpacks the arrays of a problem packed around the solve of its presolved copy. When memory is
// short, the presolved copy (the run's other large holder) is freed and the unpacking tried once
// more, so that the problem comes back whole with only the run's result lost. When that fails too
// the problem cannot be restored: its packed blocks and every record are freed (later calls report
// an invalid problem). Returns 0, or -Err::DecompressFailed (printed) after a failure.
int solve_unpack_full_problem(Environment *env, Problem *lp, CompressedArrays *rec);
// Whether the ray of a dual phase-1 end held on the problem proves unboundedness on the model
// in user units: taken to a largest entry of 1, it moves no column past a finite bound and no
// row past a finite side by more than 1e-9 (of the row's largest coefficient), and its cost
// is negative by more than 1e-9 of the sum of its terms' sizes. 0 or QVRERR_NO_MEMORY.
int solve_dual_ray_proves(const Problem *lp, bool *proves);
// Whether the caller's start decides against presolving a problem without a presolved copy:
// ADVIND 2 with PREDUAL 1, or ADVIND 1 with a start holding a basis or the values the method
// starts from (duals for the dual optimiser, primal values for the primal one).
bool solve_start_skips_presolve(const Environment *env, const Problem *lp, bool dual);
// Frees the problem's presolved copy unless it is to outlive the run: its record's state word
// is set, or its reduced problem holds a run to be continued (lp_keep_presolved of the reduced
// problem: a status that is not final, or a start or barrier record of its own).
void solve_free_presolved_unless_kept(Environment *env, Problem *lp);

// The hybrid network optimiser for an LP: the network its rows hold is extracted and solved by
// the network simplex, and the primal simplex (method 1, 'o', 'O', 'p', 'P') or the dual (2, 'd',
// 'D', 't', 'T') finishes from the network's basis; presolve frames the run, with a clean-up run
// on the original after the carry-back. Checks as the simplex workers (QVRERR_NOT_FOR_QP
// included), Err::BadMethod for another method; 0 or the code, reported once. A verdict of
// presolve becomes the problem's status and the call returns 0.
int net_hybrid_optimize(Environment *env, Problem *lp, int method);
// The network part on lp (the problem itself or a reduced one): extraction, the network
// simplex from lp's basis when it has one, and the network's basis installed as lp's start.
// *netstatus receives the network's solution status, 0 when its basis could not be installed.
// 0 or the code of a failure, unreported.
int net_hybrid_network_phase(Environment *env, Problem *lp, int *netstatus);
// Whether the network run stopped at a limit (iterations, time, or a callback's abort): the
// simplex after it then makes no iteration.
bool net_state_is_settled(int netstatus);

// The optimiser entry points behind the interface; solve_lp_opt and solve_qp_opt pick the
// method from LPMETHOD and QPMETHOD.
// The MIP optimisation: handle checks, pending additions, Err::NotMip for a problem without an
// integer part, the restart under ADVIND 0, then the MIP driver; the code, reported.
int solve_mip_opt(Environment *env, Problem *lp);
int solve_dual_opt(Environment *env, Problem *lp);
int solve_primal_opt(Environment *env, Problem *lp);
int solve_hyb_net_opt(Environment *env, Problem *lp, int method);
int solve_lp_opt(Environment *env, Problem *lp);
int solve_qp_opt(Environment *env, Problem *lp);
// The drivers above as the MIP search runs its node LPs through them: the entry points of
// QVRlpopt, QVRprimopt, QVRdualopt, QVRhybnetopt, QVRhybbaropt, QVRsiftopt and the concurrent
// optimiser, each under the options of the run in force.
const NodeLpEngines *solve_node_lp_engines();

// Row activities begin..end of the solution, or of a MIP's incumbent; failures of the slack
// queries are reported by them, the others by the export.
int solve_get_ax(Environment *env, Problem *lp, double *x, int begin, int end);

// The simplex method that builds the solution of the original problem from the basis a solve
// of its presolved copy carried back (the values are those of the solution method records).
enum FinishKind : int {
    FINISH_NONE = 0,      // no finish without a run: the original is always solved once more
    FINISH_BY_PRIMAL = 1,
    FINISH_BY_DUAL = 2,
};

// Which part of the caller's start a presolved copy receives: primal values for the primal
// simplex, duals for the dual simplex (a basis goes with either).
enum CrushKind : int {
    CRUSH_NONE = 0,       // the copy receives no start
    CRUSH_PRIMAL = 1,
    CRUSH_DUAL = 2,
};

// After a presolved solve: 0 done, 1 or -1 the caller finishes by a simplex run, or a code.
// kind is FINISH_BY_PRIMAL or FINISH_BY_DUAL.
int solve_finish(Environment *env, Problem *lp, FinishKind kind);

// A start given for the original problem carried to its presolved copy before the primal
// (CRUSH_PRIMAL) or dual simplex (CRUSH_DUAL) runs there: a basis-only start first gets the
// primal values or duals its basis determines; the start's values are crushed and installed on
// the reduced problem. 0, a code, or a code already reported (negative).
int crush_start(Environment *env, Problem *lp, CrushKind kind);
int start_values_from_basis(Environment *env, Problem *lp, CrushKind kind);
// The workers' step after presolve: with ADVIND 2 and PREDUAL at most 0, a start of lp that
// holds a basis or the method's values reaches a reduced problem without a start of its own.
// False when the crush failed and the presolved copy was freed.
bool solve_crush_user_start(Environment *env, Problem *lp, CrushKind kind);

