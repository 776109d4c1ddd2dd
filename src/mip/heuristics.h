// Primal heuristics of the branch-and-cut search: the driver that runs them at the root,
// between root cut passes and at the nodes that HEURFREQ selects, the gate every candidate
// passes before it can become the incumbent, the restore of the node LP after a heuristic
// changed its bounds, the stop test after an improvement, the effort and success counters,
// the MIP random stream, and the heuristics themselves: LP-solution rounding, shift repair and
// bound starts, the fix-and-propagate dive (variants 0 to 3), the rounding dive (variant 4)
// and the improvement of candidate solutions.
//
// Argument conventions of the heuristics: env_main receives the node-log lines, env is the
// working environment of the thread (the same one in a serial run); user_prob is the problem
// the caller optimises, mip_prob the problem the search runs on (its presolved copy, or
// user_prob itself); node_lp is the thread's node LP with the node installed; mipdata the
// MipData of mip_prob (its thread record is the calling thread's); node the node under way
// (the root node at the root). found is set to 1 when an accepted incumbent was produced, and
// objval to its objective in minimisation form (1e75 when none). Every status is 0 or an error
// code; a MipStatus (101, 102, 104, 108) from the driver asks the search to stop.
#pragma once
#include <cstdint>

#include "mip/mip_context.h"

struct Environment;
struct Problem;
struct MipData;
struct MipThread;
struct BbNode;
struct LpData;

constexpr double kHeurNoObjective = 1e75;

// ---- Counters and the random stream -----------------------------------------------------------

void heur_stats_clear(MipContext *ctx);
// Both arrays of the context's counters into the thread's, or back.
void heur_stats_to_thread(const MipContext *ctx, MipThread *thread);
void heur_stats_from_thread(MipContext *ctx, const MipThread *thread);
// The MIP random stream's seed, which the search threads read and write without the lock.
uint32_t heur_seed_load(const MipContext *ctx);
void heur_seed_store(MipContext *ctx, uint32_t seed);
// Adds simplex iterations to effort element k, saturating at the largest 32-bit value (the
// counters are 32-bit; a long run must not wrap them).
void heur_add_effort(HeuristicCounters *counters, int k, double iterations);
// One uniform draw in [0, 1) of the MIP random stream: the context's seed is loaded into env's
// generator, drawn from and stored back.
double heur_random_draw(Environment *env, MipContext *ctx);
// Budget A (variant 0, the shift repair and the bound starts) and budget B (variants 1 to 4)
// of the thread's effort against the run's iterations (context: total and root processing).
bool heur_budget_a(const MipContext *ctx, const HeuristicCounters *counters);
bool heur_budget_b(const MipContext *ctx, const HeuristicCounters *counters);
// Whether the bound starts may run: at the root, within budget A, with no incumbent and no
// user cutoff (the cutoff at or above 1e75).
bool heur_bound_starts_due(const MipContext *ctx, const HeuristicCounters *counters,
                           int at_root);

// ---- Driver, gate, restore and stop test ------------------------------------------------------

// Runs the node heuristics on the node installed in node_lp. at_root: called from root
// processing or the root cut loop; try_variants: the caller's switch for variants 1 to 4 and
// the bound starts; log_nodes_left and log_extra_iterations only feed the log line of a new
// incumbent.
int heur_run_node(Environment *env_main, Environment *env, MipContext *ctx, Problem *user_prob,
                  Problem *mip_prob, Problem *node_lp, MipData *mipdata, BbNode *node,
                  int *found, double *objval, int at_root, int try_variants, int thread_index,
                  int thread_count, int log_nodes_left, double log_extra_iterations);
// The gate of a candidate: the current solution of node_lp (its values in the thread's x
// buffer), of objective *cand_obj (minimisation form, updated when the LP is solved again).
// Improves it, checks the lazy constraints and (under the strict-check switch) re-solves it
// with its integer columns fixed, then offers it to the incumbent. node_lp's bounds may be
// left changed: the caller restores the node LP.
int heur_complete_candidate(Environment *env_main, Environment *env, MipContext *ctx,
                            Problem *user_prob, Problem *mip_prob, Problem *node_lp,
                            MipData *mipdata, double *cand_obj, int *found, double *objval,
                            int thread_index, int thread_count);
// Stores the node LP's state (bounds since the root, basis, cut list) into node, so that
// heur_restore_node_lp can reinstall it. A heuristic calls it after its first solve, before it
// changes the node LP. 0 or an error of the encoding.
int heur_store_node_lp_state(Environment *env, Problem *mip_prob, Problem *node_lp,
                             MipData *mipdata, BbNode *node);
// Puts the node LP back after a heuristic changed it: global bounds, the node reinstalled,
// re-solved and its solution evaluated into the thread record. A nonzero incoming status is
// returned after the reinstall; otherwise the reinstall's status, then the re-solve's (a time
// limit or an abort during it ends the search).
int heur_restore_node_lp(Environment *env_main, Environment *env, MipContext *ctx,
                         Problem *mip_prob, Problem *node_lp, MipData *mipdata, BbNode *node,
                         int thread_index, int thread_count, int status);
// 0 to go on, or the MipStatus to stop with: 101 (gap closed exactly), 102 (within the gap
// tolerances), 108 (time limit), 104 (solution limit).
int heur_stop_test(Environment *env, MipContext *ctx, MipThread *thread, int at_root);
// The infeasibilities of node_lp's solution, read into the thread's x buffer: fractional
// integer columns beyond EPINT, violated sets and violated extension constraints. The counts
// and their sum go into the thread record (int_infeas, sos_infeas, ext_infeas, total_infeas,
// infeas_sum); the total is returned, or a negated error code.
int heur_count_infeasibilities(Environment *env, Problem *mip_prob, Problem *node_lp,
                               MipThread *thread);
// Solves node_lp again with the thread's start time, time limit, thread index and subproblem
// algorithm; *iterations (may be NULL) grows by its iterations, *objective (minimisation
// form) and the thread's x buffer receive the solution when it is optimal. 0 or an error.
int heur_solve_node_lp(Environment *env, MipContext *ctx, Problem *mip_prob, Problem *node_lp,
                       MipThread *thread, int thread_index, double *iterations,
                       double *objective);
// Fixes both node LP bounds of every integer column j at floor(values[j] + shift), keeping the
// other columns' node bounds. 0 or an error.
int heur_fix_integer_columns(Environment *env, Problem *mip_prob, Problem *node_lp,
                             const double *values, double shift);
// What follows an accepted heuristic solution inside a heuristic (the driver does the same
// after each one it runs): the heuristic log line of the new incumbent and the stop test.
// Returns the stop test's status.
int heur_report_success(Environment *env_main, MipContext *ctx, Problem *mip_prob,
                        MipThread *thread, BbNode *node, int at_root, int log_nodes_left,
                        double log_extra_iterations, double objective);

// ---- Call sites of the search ----------------------------------------------------------------

// The root heuristics of root processing on lp, the problem the search runs on for user: the
// node LP solved if needed and judged, then the driver in root mode. 0, a stop status or an
// error.
int heur_root_run(Environment *env, Problem *user, Problem *lp);
// The driver between two root cut passes (variants off); after a new incumbent the root LP is
// solved again and judged into *verdict. 0, a stop status or an error.
int heur_root_between_passes(Environment *env, Problem *user, Problem *lp, int *verdict);
// The gate on the integer-feasible node LP solution of the serial loop that just became the
// incumbent: the node's state is stored, the candidate improved and offered, and the node LP
// restored. *objective: the node objective in, the improved incumbent's when *found.
int heur_node_candidate(Environment *env, Problem *user, Problem *lp, BbNode *node,
                        double *objective, int *found);

// ---- Point heuristics -------------------------------------------------------------------------

// Rounds the node LP solution where the rows have room, singleton columns absorbing the
// change, and completes the rounded point with an LP over the continuous columns.
int heur_lp_solution(Environment *env_main, Environment *env, MipContext *ctx,
                     Problem *user_prob, Problem *mip_prob, Problem *node_lp, MipData *mipdata,
                     BbNode *node, int *found, double *objval, int thread_index,
                     int thread_count);
// Repairs the integer point (one value per column; the integer columns' values are read) by
// unit shifts of integer columns and completes a repaired point with heur_shift_complete.
int heur_shift_repair(Environment *env_main, Environment *env, MipContext *ctx,
                      Problem *user_prob, Problem *mip_prob, Problem *node_lp, MipData *mipdata,
                      BbNode *node, const double *point, int *found, double *objval,
                      int thread_index, int thread_count);
// Fixes the integer columns of the box [lower, upper] in the node LP and solves it for the
// continuous columns; the solution goes through the gate.
int heur_shift_complete(Environment *env_main, Environment *env, MipContext *ctx,
                        Problem *user_prob, Problem *mip_prob, Problem *node_lp,
                        MipData *mipdata, BbNode *node, double cutoff, const double *lower,
                        const double *upper, int *found, double *objval, int thread_index,
                        int thread_count);
// Every integer column at its lower bound (mode 0) or at its finite upper bound (mode 1),
// repaired by heur_shift_repair.
int heur_bound_start(Environment *env_main, Environment *env, MipContext *ctx,
                     Problem *user_prob, Problem *mip_prob, Problem *node_lp, MipData *mipdata,
                     BbNode *node, int *found, double *objval, int thread_index,
                     int thread_count, int mode);

// ---- Improvement of candidates ----------------------------------------------------------------

// Local search on the integer-feasible solution of node_lp: unit shifts, then pair shifts;
// when it moved anything below the cutoff, the integer columns are fixed at the new values
// and node_lp is solved again. *cand_obj: the LP objective in minimisation form on return.
int heur_shift_improve(Environment *env, MipContext *ctx, Problem *mip_prob, Problem *node_lp,
                       MipData *mipdata, int thread_index, double *cand_obj);
// One pass of single-column unit shifts; returns the column count. x and slacks (less-or-equal
// form) are updated with every move, *moves and *objective grow.
int heur_unit_shift_pass(const LpData *d, const MipContext *ctx, double epint, double eprhs,
                         double *x, double *slacks, int *moves, double *objective);
// Hashes the integer columns by their equality rows into buckets 1..n (0: no equality row).
void heur_eq_row_buckets(const LpData *d, double epint, int *col_bucket, int *heads,
                         int *members, int *next, int *lengths);
// The other members of column j's bucket, type 1 when their index is above j's, else 0.
void heur_bucket_partners(int j, int bucket, const int *heads, const int *next,
                          const int *members, int *list, int *types, int *count);
// Partners of column j's step d through the rows the step touches (see heur_improve.cpp).
void heur_row_partners(const LpData *d, const MipContext *ctx, double eprhs,
                       const double *slacks, int j, int d_step, int *votes0, int *votes2,
                       int *list, int *types, int *count);
// *feasible = 1 when every row stays satisfied after column j moves by dj and k by dk.
void heur_pair_move_feasible(const LpData *d, const double *slacks, double eprhs, int j, int dj,
                             int k, int dk, int *feasible);

// ---- Dives ------------------------------------------------------------------------------------

// The fix-and-propagate dive, variant 0 to 3.
int heur_dive(Environment *env_main, Environment *env, MipContext *ctx, Problem *user_prob,
              Problem *mip_prob, Problem *node_lp, MipData *mipdata, BbNode *node, int *found,
              double *objval, int variant, int thread_index, int thread_count);
// The rounding dive (variant 4); seed and threshold are the context's random-stream state and
// adaptive threshold, read and written.
int heur_round_dive(Environment *env_main, Environment *env, MipContext *ctx,
                    Problem *user_prob, Problem *mip_prob, Problem *node_lp, MipData *mipdata,
                    BbNode *node, int *found, double *objval, uint32_t *seed, double *threshold,
                    int thread_index, int thread_count);
