// The incumbent of a branch-and-cut run: offers of solutions and values, the cutoff rule,
// the thread entries of a parallel search and their merge, the carrying of an incumbent from
// the original problem into a run on its presolved problem, the feasibility check of candidate
// vectors, and the copying out. The record (IncumbentRecord, mip/mip_context.h) holds every
// value in minimisation form. Every read of the shared objective and cutoff goes through
// inc_objective and inc_cutoff.
#pragma once
#include "mip/mip_context.h"

struct LinContainer;
struct SosData;

// Thread entries of a parallel search: frees those held (unmerged: callers merge first) and,
// for count >= 2, makes count entries that start from the shared objective and cutoff; the
// number of entries becomes count (1 for a count below 2). 0 or QVRERR_NO_MEMORY, after which
// the record has one entry.
int inc_set_thread_entries(IncumbentRecord *inc, int count);
void inc_attach_tree(IncumbentRecord *inc, BbTree *tree);
void inc_attach_problem(IncumbentRecord *inc, Problem *rc_problem);
void inc_attach_context(IncumbentRecord *inc, MipContext *ctx);
void inc_set_objective_step(IncumbentRecord *inc, double step);
void inc_reset_count(IncumbentRecord *inc);
int inc_solution_count(const IncumbentRecord *inc);

// The cutoff of an incumbent of objective z: z less OBJDIF (or RELOBJDIF * |z|), widened by
// the subproblem tolerance when node LPs end off a vertex, else lowered by the objective step.
double inc_cutoff_for(const IncumbentRecord *inc, double z);
// Lowers the shared cutoff to the least of itself, value and (with an incumbent) the
// incumbent's objective less the objective difference; 1 when it changed. Never raises it.
int inc_set_cutoff(IncumbentRecord *inc, double value);
// The largest distance to the nearest integer, over the 'I' and 'B' columns, of the stored x
// with the shift t; 0 without a stored x.
double inc_max_int_infeasibility(const IncumbentRecord *inc, const char *ctype, double t);

// The incumbent as a search thread sees it: its own entry when that holds a better solution
// than the shared one (found in the thread's present round, published at the round's end),
// else the shared entry; the shared entry in a serial search. On several threads the shared
// entry's arrays are read under the environment lock (another thread may exchange them); its
// node, objective and cutoff words are read with inc_thread_node and inc_thread_cutoff.
const IncumbentEntry *inc_thread_view(const IncumbentRecord *inc, int thread);
// The node number of the thread's view (-1 without a solution), and the lesser of the shared
// cutoff and the view's, read as the shared words are.
int inc_thread_node(const IncumbentRecord *inc, int thread);
double inc_thread_cutoff(const IncumbentRecord *inc, int thread);

// Offers an objective value without a vector; *accepted (may be NULL) 1 when an entry took it.
// Only a value strictly below the shared objective (and, with thread entries, below the
// thread's own) is taken. Returns 0.
int inc_offer_value(IncumbentRecord *inc, Environment *env, int thread, int node,
                    double objective, int *accepted);
// Offers a solution: as inc_offer_value, the entry also keeping x (may be NULL), the basis
// statuses when both counts are positive and both arrays given, and a copy of norms (may be
// NULL). Returns 0.
int inc_offer_solution(IncumbentRecord *inc, Environment *env, int thread, int node,
                       double objective, const double *x, int cstat_count, const int *cstat,
                       int rstat_count, const int *rstat, const NodeNorms *norms,
                       int *accepted);
// Takes the solution of an integer-feasible node LP of objective z (minimisation form) when it
// beats the shared incumbent and the thread's entry: x, the LP's start basis and its norms.
// cbinfo is for the incumbent callback (may be NULL). 0, or the negated code of the x query.
int inc_accept_node_solution(IncumbentRecord *inc, int thread, int node, CallbackInfo *cbinfo,
                             double objective, Environment *env, Problem *nodelp,
                             int *accepted);
// Publishes the thread's entry when it beats the shared incumbent (the entries exchange their
// contents): 1 then, or with a single entry; 0 when the shared incumbent is not worse.
int inc_take_thread_best(IncumbentRecord *inc, Environment *env, int thread);
// Carries the incumbent of original into the run on presolved (both hold a context): the
// mapped vector when it passes mip_check_candidate (not counted as a new solution), and in any
// case the objective value. 0, or an error code (negated when already reported).
int inc_from_other_problem(Environment *env, Problem *original, Problem *presolved, int thread,
                           int node);
// Whether x (the problem's columns) is feasible: integrality of the non-'C' columns within
// EPINT, the special ordered sets, and every row within EPRHS (pending rows applied first).
// ctype and sos may be NULL. 0, QVRERR_NO_MEMORY or the status of applying the pending rows.
int mip_check_candidate(Environment *env, Problem *lp, const char *ctype, const SosData *sos,
                        const LinContainer *lin, const double *x, int *feasible);

// Copies the shared incumbent out; every output may be NULL. Err::IntSolnUnavailable when x is
// asked for and not stored. *cspace and *rspace give the room of cstat and rstat and receive
// the held count, or room less held count when short (then QVRERR_NEGATIVE_SURPLUS, with as
// many statuses copied as fit).
int inc_get(const IncumbentRecord *inc, double *objective, double *x, int *cspace, int *cstat,
            int *rspace, int *rstat);
// Index and value of every non-'C' column in column order, with their count;
// Err::IntSolnUnavailable with count 0 without a stored x.
int inc_get_integer_values(const IncumbentRecord *inc, int *indices, double *values,
                           const char *ctype, int *count);
// Objective, cutoff, node number and objective step of src into dst.
void inc_copy_scalars(IncumbentRecord *dst, const IncumbentRecord *src);
// Takes rows first_row..last_row and columns first_col..last_col out of the shared entry's
// basis statuses and norms (a last index below 0: no range of that kind; last indices are
// capped at the held counts). Only with an incumbent; x is left alone.
void inc_delete_range(IncumbentRecord *inc, int first_row, int last_row, int first_col,
                      int last_col);
// What follows a new shared incumbent: the count, the context's incumbent copy and estimate
// ratios, then the tree's prune against the new cutoff.
void inc_after_store(IncumbentRecord *inc, Environment *env, int thread);
