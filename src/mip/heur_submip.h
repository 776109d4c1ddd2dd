// Sub-MIP heuristics: solutions found by solving a smaller MIP with the library's own MIP
// optimiser. Three families:
// - node sub-MIPs: the node problem is made a MIP for a moment and optimised in place (mode 0
//   keeps the objective; mode 1 looks for any feasible point; mode 2 does the same after fixing
//   columns by reduced cost and turning rows with a nonzero dual into equalities);
// - neighbourhood sub-MIPs over a reduced copy in a child environment: RINS (the non-continuous
//   columns whose node LP value agrees with the incumbent are fixed) and, while there is no
//   incumbent, a sub-MIP in which the integral non-continuous columns of the node LP are fixed;
// - polishing of the incumbent by local branching over a copy of the whole problem.
// A sub-MIP solution comes back by fixing the integer columns of the node LP at its rounded
// values and solving the node LP again; a solution without any infeasibility goes through the
// candidate gate and, when it becomes the incumbent, is logged as a heuristic one and followed
// by the heuristic stop test. Every change a sub-MIP makes to the node problem (types,
// objective, senses, bounds) is undone before the call returns, and the caller's settings are
// never written: the node sub-MIP runs under a run-options copy, the copies in child
// environments with those environments' own parameters.
//
// The arguments follow the conventions of heuristics.h: env_main receives the node-log lines,
// env is the working environment of the thread; user_prob is the caller's problem, mip_prob
// the problem the search runs on, node_lp the thread's node problem with the node installed,
// mipdata the MipData of the thread, node the node under way (the root node at the root).
// *found is set to 1 and *objval to the objective (minimisation form) of the last accepted
// solution, else 0 and 1e75. log_nodes_left and log_extra_iterations only feed the log line of
// a new incumbent. The result is 0, a MipStatus of the stop test (101, 102, 104, 108) asking
// the search to stop, or an error code.
#pragma once

struct Environment;
struct Problem;
struct MipContext;
struct MipData;
struct MipThread;
struct BbNode;
struct SosData;

// The sub-MIP heuristics due at this node, in order: the node sub-MIP of mode 0 (away from the
// root), the no-incumbent neighbourhood, the root node sub-MIPs of modes 1 and 2, RINS (every
// RINSHEUR nodes, or automatically every 1000 nodes over at most a fifth of the columns), and
// at the root the polish, after which the thread's new cuts join the pool and the pool's
// pending cuts the node problem.
int heur_run_submip(Environment *env_main, Environment *env, MipContext *ctx, Problem *user_prob,
                    Problem *mip_prob, Problem *node_lp, MipData *mipdata, BbNode *node,
                    int at_root, int *found, double *objval, int thread_index, int thread_count,
                    int log_nodes_left, double log_extra_iterations);

// Polishing of the incumbent by local branching (a problem without binary columns is left
// alone). The node loops call it after a node produced a new incumbent, when the hidden
// polishing switch is on.
int heur_submip_polish(Environment *env_main, Environment *env, MipContext *ctx,
                       Problem *user_prob, Problem *mip_prob, Problem *node_lp,
                       MipData *mipdata, BbNode *node, int at_root, int *found, double *objval,
                       int thread_index, int thread_count, int log_nodes_left,
                       double log_extra_iterations);

// Whether the node loops run heur_submip_polish after this round: the polishing switch on, the
// incumbent found at the thread's present node count, no quadratic constraints, no SOS, no
// extension constraints, the thread's no-RINS switch off and its node counter at least 1.
bool heur_polish_due(const Environment *env, const MipContext *ctx, const Problem *mip_prob,
                     const MipThread *thread);

// ---- Pieces, for the heuristics above and their tests -----------------------------------------

// Node sub-MIP of mode 0, 1 or 2 on node_lp in the running environment; on a success the
// heuristic log line and the stop test follow (its status is returned).
int heur_submip_node(Environment *env_main, Environment *env, MipContext *ctx,
                     Problem *user_prob, Problem *mip_prob, Problem *node_lp, MipData *mipdata,
                     BbNode *node, int at_root, int *found, double *objval, int thread_index,
                     int thread_count, int log_nodes_left, double log_extra_iterations,
                     int mode);

// Neighbourhood sub-MIP of kind 0 (RINS) or 1 (no incumbent); none runs when the
// neighbourhood leaves more than free_limit columns free.
int heur_submip_neighbourhood(Environment *env_main, Environment *env, MipContext *ctx,
                              Problem *user_prob, Problem *mip_prob, Problem *node_lp,
                              MipData *mipdata, BbNode *node, int at_root, int *found,
                              double *objval, int thread_index, int thread_count,
                              int log_nodes_left, double log_extra_iterations, int kind,
                              int free_limit);

// The bounds of a neighbourhood in lower and upper (one per column of node_lp): the global
// bounds, with the non-continuous columns fixed as the kind asks (from the node LP solution in
// the thread's x buffer, and for RINS the incumbent's values in inc, one per column of
// mip_prob; nothing is fixed for RINS without them), propagated over the rows. *free_count: columns whose bounds are more
// than 1e-10 apart; *infeasible: 1 when propagation found the bounds contradictory. 0 or an
// error code.
int heur_neighbourhood_bounds(Environment *env, MipContext *ctx, Problem *mip_prob,
                              Problem *node_lp, MipThread *thread, int kind, const double *inc,
                              double *lower, double *upper, int *free_count, int *infeasible);

// The reduced copy of node_lp over the bounds [lower, upper] in the child environment: the
// free columns (set members counted free as sets require), the rows that can still be
// violated, the fixed columns' share moved into the objective offset and the right-hand
// sides, the quadratic objective, sets and quadratic constraints over the free columns.
// col_map[j] receives column j's index in the copy or -1. *copy is NULL when no column is
// free. 0 or an error code (QVRERR_NOT_FOR_QCP for a quadratic constraint the copy cannot
// carry), with *copy NULL on failure.
int heur_build_reduced_copy(Environment *env, Environment *child, Problem *node_lp,
                            const SosData *sos, const char *ctype, double epint,
                            const double *lower, const double *upper, int *col_map,
                            Problem **copy);

// The copy polishing works on, in the child environment: the node problem's rows and columns
// (range columns included) over the global bounds lower and upper, with the column types and
// the objective offset. 0 or an error code, with *copy NULL on failure.
int heur_polish_copy(Environment *env, Environment *child, Problem *node_lp, const char *ctype,
                     const double *lower, const double *upper, Problem **copy);

// Replaces the local-branching row of the polishing copy (its last row, when it has more rows
// than node_lp): one 'L' row over the binary columns whose global bounds are not fixed, +1 for
// a binary at 0 in the incumbent's values inc and -1 for one at 1, with right-hand side
// distance less the binaries at 1, so that at most distance of them differ from the
// incumbent. 0 or an error code.
int heur_local_branching_row(Environment *child, Problem *node_lp, Problem *copy,
                             const char *ctype, const MipContext *ctx, const double *inc,
                             double epint, int distance);

// The local-branching distance after a polishing round at distance: halved after a round whose
// sub-MIP hit its node limit without a solution while the distance is above 5; otherwise
// start after a round that found a new incumbent; otherwise 0, which ends the polish.
int heur_polish_next_distance(int distance, int sub_status, int found_new, int start);
