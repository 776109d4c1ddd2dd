// The one routine through which every LP of the branch-and-cut search is solved: the root LP,
// the node LPs, the re-solves of the cut loops and the LPs of heuristics, starts and lazy
// constraints. It bounds the solve by the time left and by the incumbent's cutoff, runs the
// chosen optimiser with a run-options record of its own (the caller's settings are never
// written), retries an "unbounded or infeasible" end with fewer presolve reductions and turns
// survivable engine failures into a SubproblemResult.
#pragma once

struct Environment;
struct Problem;
struct MipContext;
struct MipData;
struct SubproblemResult;

// Node algorithm codes, as STARTALG and SUBALG give them.
enum NodeAlgorithm : int {
    NODE_ALG_AUTO = 0,         // by the problem: barrier for quadratic constraints, else the
                               // concurrent optimiser on several MIP threads, else LPMETHOD 0
    NODE_ALG_PRIMAL = 1,
    NODE_ALG_DUAL = 2,
    NODE_ALG_NETWORK = 3,      // the hybrid network optimiser, then the dual simplex
    NODE_ALG_BARRIER = 4,      // barrier, then the crossover BARCROSSALG asks for
    NODE_ALG_SIFTING = 5,
    NODE_ALG_CONCURRENT = 6,
};

// The optimiser drivers node LPs run through. They sit above the search (solve layer), which
// hands them to the MIP driver; each takes the options of the run in force (run_lp, run_bar)
// and returns 0 or its positive code, reported once.
struct NodeLpEngines {
    int (*lp_opt)(Environment *env, Problem *lp);        // LPMETHOD's choice
    int (*primal_opt)(Environment *env, Problem *lp);
    int (*dual_opt)(Environment *env, Problem *lp);      // QP simplex for a quadratic objective
    int (*hyb_net_opt)(Environment *env, Problem *lp, int method);
    int (*hyb_bar_opt)(Environment *env, Problem *lp, int method);   // method 0: BARCROSSALG
    int (*sift_opt)(Environment *env, Problem *lp);
    int (*concurrent_opt)(Environment *env, Problem *lp);
    // Strong-branching trials of the n columns of list: the objective each reaches down and up
    // (problem sense; infeasible 1e75 times the sense), and with downcnt and upcnt (may be
    // NULL) the integer infeasibilities of each trial's solution by ctype.
    int (*strong_branch)(Environment *env, Problem *lp, const char *ctype, const int *list,
                         int n, double *down, double *up, int *downcnt, int *upcnt, int itlim,
                         int nolimits, int threads);
    // The unbounded direction of an LP that a simplex run left unbounded, into z (one entry
    // per column); 0, a code not yet printed, or the negated code of one printed.
    int (*ray)(Environment *env, Problem *lp, double *z);
    // The tableau of an LP with a factored basis, in user terms (slack of row i as -i-1 in the
    // header): y^T B^-1 in place, and the header. 0 or a code not yet printed.
    int (*btran)(Problem *lp, double *y);
    int (*basis_head)(Problem *lp, int *head, double *x);
    // Frees a whole problem the search made for a sub-run, with the engines' records a run
    // left on it, and sets *lp to NULL.
    void (*free_problem)(Environment *env, Problem **lp);
    // The MIP optimisation of a whole problem as the export runs it after its handle checks
    // (pending additions, the restart unless ADVIND continues, the driver): the sub-MIP
    // heuristics run it on the node problem and on copies in child environments. 0 or its
    // code, reported.
    int (*mip_opt)(Environment *env, Problem *lp);
    // The change of a problem's type as the export makes it (what the new type releases).
    // 0 or a code not yet printed.
    int (*chg_prob_type)(Environment *env, Problem *lp, int type);
};

// Solves the node problem node of the run ctx (whose lp_engines it uses) and reads back its
// objective (minimisation form) and x when they are asked for and the LP ended optimal:
// - an LP that already holds an optimal status is not solved again;
// - the LP gets the time left of time_limit since start_time (never below 0) and the
//   incumbent's cutoff as its objective limit;
// - a status "unbounded or infeasible" with REDUCE 2 or 3 is solved again with dual reductions
//   off; an unbounded LP gives the objective -1e37;
// - an engine error other than QVRERR_NO_MEMORY, QVRERR_NOT_FOR_QP and Err::QNotPsd is
//   recorded in *result (when given) as {code, -1} and the result is 0; otherwise an LP that
//   ended with a solution but neither optimal, infeasible nor at an objective limit is
//   recorded as {LP status, solution method};
// - an LP time limit gives MIPSTAT_TIMELIM_INFEAS, an abort MIPSTAT_ABORT_INFEAS;
// - an optimal LP (status exactly 1, no quadratic parts) with column types and a thread record
//   gets the node-LP binary push, whose result becomes the result.
// QVRERR_NOT_FOR_QCP, before any solve, for an algorithm the quadratic constraints do not
// allow. The settings of the run in force read the same after the call on every path.
// iterations (may be NULL) grows by the engine's iterations.
int mip_solve_node_lp(Environment *env, MipContext *ctx, Problem *node, MipData *mip,
                      const char *ctype, double start_time, double time_limit, int thread,
                      int algorithm, SubproblemResult *result, double *iterations,
                      double *objective, double *x);

// The engine routines of the algorithm codes: each runs its optimiser on lp under the options
// in force, adds its iterations to *iterations (may be NULL) when a solution exists, and
// returns 0 or the optimiser's code negated.
int mip_nodelp_auto(Environment *env, const NodeLpEngines *eng, Problem *lp, double *iterations);
int mip_nodelp_primal(Environment *env, const NodeLpEngines *eng, Problem *lp,
                      double *iterations);
int mip_nodelp_dual(Environment *env, const NodeLpEngines *eng, Problem *lp, double *iterations);
int mip_nodelp_network(Environment *env, const NodeLpEngines *eng, Problem *lp,
                       double *iterations);
int mip_nodelp_barrier(Environment *env, const NodeLpEngines *eng, Problem *lp,
                       double *iterations);
int mip_nodelp_sifting(Environment *env, const NodeLpEngines *eng, Problem *lp,
                       double *iterations);
int mip_nodelp_concurrent(Environment *env, const NodeLpEngines *eng, Problem *lp,
                          double *iterations);
