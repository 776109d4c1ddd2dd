// The state of a branch-and-cut run (MipContext) with its incumbent, and the cbdata record of
// the MIP callbacks. The context is made at the start of a MIP optimisation and survives it,
// so the queries can read its counters, incumbent and best bound; a change that invalidates
// the solution frees it. Records of the tree, the nodes, the cut stores, the clique and
// implication tables belong to the modules that build them; the context holds them (NULL
// until those build them) and frees them through their own functions.
#pragma once
#include "env/callback_info.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/row_copy.h"

#include <cstdint>

struct Environment;
struct Problem;
struct BbTree;
struct BbNode;
struct CutStore;
struct CliqueTable;
struct ImplicationTable;
struct NodeNorms;
struct NodeLpEngines;
struct RunOptions;
struct MipData;
struct SosData;
struct LinContainer;

// One stored solution of the incumbent.
struct IncumbentEntry {
    int node;                // sequence number of the node that found it; -1 while empty
    int x_stored;            // 1 when x holds the column values, 0 when only the objective
    double objective;        // minimisation form; 1e75 while empty
    double cutoff;           // cutoff derived from the objective; 1e75 while empty
    double *x;               // one value per column of the record's column count; owned
    int cstat_count;         // entries of cstat; 0 when no basis was stored
    int *cstat;              // column basis statuses; owned; NULL with count 0
    int rstat_count;         // entries of rstat
    int *rstat;              // row basis statuses; owned; NULL with count 0
    NodeNorms *norms;        // pricing norms of the node LP that found it; NULL when none
};

// The best integer solution of a run and the cutoff derived from it, in minimisation form.
struct IncumbentRecord {
    IncumbentEntry shared;   // the shared incumbent; first, so the record reads as its entry
    IncumbentEntry *thread_entries;  // one per thread of a parallel search; NULL when serial
    int solution_count;      // replacements of the shared incumbent (INTSOLLIM counts them)
    int entry_count;         // 1 in a serial search, else the thread count
    double epint;            // QVR_PARAM_EPINT at creation
    double objective_step;   // least difference of two integer solutions' objectives; 0 unknown
    double objdif;           // QVR_PARAM_OBJDIF
    double relobjdif;        // QVR_PARAM_RELOBJDIF
    double subproblem_tol;   // complementarity tolerance when node LPs end off a vertex, else 0
    int cols;                // length of every x array
    BbTree *tree;            // the run's tree once it exists; not owned
    Problem *rc_problem;     // problem of root reduced-cost fixing; not owned
    struct MipContext *context;  // the run's context; not owned
};

// Effort and success counts of the node heuristics, one copy in the context and one in every
// thread record. effort[0]: variant runs (1 to 4) without a solution since a driver call last
// found one; [1]: simplex iterations of variant 0 and of the shift repair's LP completion;
// [2]: those of variants 1 to 4; [3] and [4]: the parts of [1] and [2] spent in runs that
// found nothing. successes[i] (i = 1..4): driver calls in which variant i found an accepted
// solution; successes[0] stays 0.
// The sub-MIP heuristics by kind, as submip_runs and submip_found count them.
enum SubmipKind : int {
    SUBMIP_NODE_KEEP = 0,         // node sub-MIP keeping the objective (mode 0)
    SUBMIP_NODE_FEASIBLE = 1,     // node sub-MIP looking for any feasible point (mode 1)
    SUBMIP_NODE_FIXED = 2,        // the same after reduced-cost fixings (mode 2)
    SUBMIP_RINS = 3,              // neighbourhood of the incumbent
    SUBMIP_NO_INCUMBENT = 4,      // neighbourhood of the integral node LP values
    SUBMIP_POLISH = 5,            // polishing by local branching
};
constexpr int kSubmipKinds = 6;

struct HeuristicCounters {
    int32_t effort[5];
    int32_t successes[5];
    // The sub-MIP heuristics: sub-MIP optimisations started by kind (a continued search counts
    // once), heuristic calls of each kind that produced an accepted solution, neighbourhoods
    // left without a sub-MIP because they kept too many columns free, the nodes the sub-MIPs
    // processed, the most nodes one sub-MIP took with its continued searches, the searches
    // continued after a stop at the solution limit, and the rounds of local branching;
    // submip_repeats: neighbourhoods left without a sub-MIP because the thread had searched the
    // same one, under the same cutoff, without a new solution.
    int32_t submip_runs[kSubmipKinds];
    int32_t submip_found[kSubmipKinds];
    int32_t submip_too_free;
    int32_t submip_repeats;
    int32_t submip_nodes;
    int32_t submip_nodes_most;
    int32_t submip_continued;
    int32_t polish_rounds;
};

// Adds to into what a thread's counters gained since start (the most nodes of one sub-MIP is
// the larger of the two).
void heur_counters_add_since(HeuristicCounters *into, const HeuristicCounters &now,
                             const HeuristicCounters &start);

// Outcome of the last node LP solve.
struct SubproblemResult {
    int status;              // 0 before any solve
    int method;              // -1 before any solve
};

struct MipContext {
    // Cut switches of the run (-1 off, 0 automatic, 1, 2), from the MIP settings, with the
    // automatic ones raised under MIPEMPHASIS 3.
    int covers;
    int cliques;
    int flow_covers;
    int flow_paths;
    int implied_bounds;
    int gub_covers;
    int frac_cuts;
    int disj_cuts;
    int mir_cuts;
    int local_covers;
    int probe;                      // probing level
    int nodes_done;                 // nodes processed
    int nodes_created;              // nodes created by the node loops
    int nodes_left;                 // open nodes in the tree
    int node_number_base;           // first sequence number of new nodes; 1 at creation
    double iterations;              // simplex iterations of the run
    double root_iterations;         // iterations when root processing ended
    long long pushed_binaries;      // zero-cost binaries the node LP push moved to 0 or 1
    long long push_iterations;      // simplex iterations the push's re-optimisations took
    int row_limit;                  // rows the node LP may reach with cuts
    int root_cut_rows;              // the leading active cuts of the main pool that the root's
                                    // cut loop left in the node problem, which every node LP
                                    // holds below its own cuts; set when the root is done
    int cliques_generated;          // cliques found for the clique table
    int applied[kCutTypes];         // cuts applied by CutType when there is no pool
    double sep_seconds[kCutTypes];  // seconds spent in the separators, by CutType (those that
                                    // measure it; flow cover and MIR together under CUT_MIR)
    double root_sep_seconds[kCutTypes];  // sep_seconds when root processing ended
    int pass_kind;                  // probing or clique pass under way: 0 clique growth,
                                    // 1 probing, 3 clique merging
    double pass_done;               // share of that pass done, 0..1
    double gomory_done;             // share of the Gomory candidates processed
    double gomory_seconds;          // time spent in the Gomory separator
    double root_bound;              // bound of the root after its cut passes (minimisation
                                    // form); 1e75 before
    double disjunctive_done;        // share of the disjunctive candidates processed
    long long disj_branch_lps;      // branch LPs the disjunctive separator solved
    double flow_mir_done;           // share of the flow cover and MIR separation done
    double log_value;               // a value of the node log
    double log_value_copy;          // its copy when the cut counters are snapshot
    SubproblemResult subresult;     // last node LP solve
    int root_infeasibilities;       // fractional integer columns of the root LP; -1 unknown
    double root_infeasibility_sum;  // their summed fractionality
    double estimate_factor;         // objective change per unit of infeasibility sum; 0.5
    double column_estimate_factor;  // objective change per fractional column; 0.5
    double root_objective;          // recorded by root processing; 1e75 before
    double best_bound;              // best bound of the open tree, minimisation form; 1e75
    double estimate_reference;      // reference objective of the best-estimate key; 1e75
    double incumbent_objective;     // the shared incumbent's objective after each new one; 1e75
    double branch_work[2];          // working values of branching
    double loop_coef;               // working coefficient of the node loop; 0.5
    int final_status;               // final MipStatus of a finished run; 0 before
    int dominated_cols;             // 1: dominated columns are fixed below down branches (the
                                    // dominated-column switch as the search resolves it)
    double int_violation;           // largest unscaled integrality violation of the incumbent
    IncumbentRecord *incumbent;     // owned; made with the context
    BbTree *tree;                   // open-node tree; owned
    BbNode *root_node;              // root node; owned
    int *row_classes;               // class per row of the row-wise copy; owned
    double *work_array;             // working array; owned
    double *down_pseudo;            // down pseudo-costs per column; owned
    double *up_pseudo;              // up pseudo-costs per column; owned
    int *pseudo_state;              // per column: 0 never measured, -1 a trial result stored
                                    // but not yet divided by the fraction, above 0 measured
                                    // (the number of observations plus 1); owned
    double *fix_threshold;          // per column: objective at or below which the cutoff fixes
                                    // the column; owned
    char *fix_side;                 // per column: 'L' or 'U', 0 none; owned
    double *global_lb;              // global bounds of the run, unscaled and rounded; owned
    double *global_ub;
    double *fixing_lb;              // where root reduced-cost fixing after a new incumbent
    double *fixing_ub;              // writes while search threads read the global bounds
                                    // without the lock (the parallel phase's own copies,
                                    // which its threads refresh from); NULL: global_lb/ub
    CutPool *cut_pool;              // pool of generated cuts; owned
    CutPool *user_pool;             // pool of user cuts and lazy constraints; owned
    CutStore *purged_cuts;          // generated cuts purged from the LP; owned
    CutStore *purged_pool_rows;     // pool rows purged from the LP; owned
    CliqueTable *clique_table;      // owned
    ImplicationTable *impl_table;   // owned
    double impl_seconds;            // seconds the root took to create and fill impl_table
    int implications;               // entries of the implication table of a search on a
                                    // presolved copy, carried back with its statistics
    double root_seconds;            // seconds from the start of the search to the end of the
                                    // root's processing; 0 when the root LP settled the run
    RowCopy rowcopy;                // row-wise copy, objective row and slack classes; rows -1
                                    // until built; owned
    char *row_marks;                // one per row, used by probing; owned
    int row_range_count;            // rows of row_range; 0 until built
    double *row_range;              // per row of the row-wise copy: the largest |a (u - l)|
                                    // over the global bounds at the root, 1e20 when a bound
                                    // is infinite; bound propagation skips rows whose slack
                                    // reaches it; owned
    double obj_range;               // the same over the objective row (1e20 above 1e17)
    int rows_all_unit;              // 1 when every coefficient of the copy is +1 or -1
    int *cover_rows;                // knapsack rows of the cover separators; owned
    int *gub_rows;                  // per row the GUB cover bits of its sides; owned
    DominanceLists dominance;       // per-column dominance lists; owned
    int *ext_columns;               // one per column when the problem has extension
                                    // constraints; owned
    int ext_flag;                   // read by the extension constraints' global-bound pass
    const NodeLpEngines *lp_engines;  // the optimiser drivers of the node LPs; given by the
                                      // caller of the MIP driver; not owned
    HeuristicCounters heur;         // of the run; cleared with the context
    uint32_t heur_seed;             // state of the MIP random stream (unsigned: the generator
                                    // wraps modulo 2^32); 0 at creation
    double round_dive_threshold;    // chance that the rounding dive starts with its random
                                    // rule; 0.5 at creation
    RunOptions *search_options;     // the run options the search's LPs are solved under, which
                                    // the search adjusts (node LP pricing); the MIP driver's
                                    // own record; NULL outside a search; not owned
};

// A word of the context that search threads read without the lock while one of them changes
// it under the lock (the estimate ratios after a new incumbent): both sides atomic.
inline double mip_shared_get(const double *word) {
    double v;
    __atomic_load(word, &v, __ATOMIC_RELAXED);
    return v;
}
inline void mip_shared_set(double *word, double v) { __atomic_store(word, &v, __ATOMIC_RELAXED); }
// Adds v to a shared double by compare-and-swap (the run's iteration count, which node LP
// solves of every search thread raise).
inline void mip_shared_add(double *word, double v) {
    double seen = mip_shared_get(word), next = seen + v;
    while (!__atomic_compare_exchange(word, &seen, &next, true, __ATOMIC_RELAXED,
                                      __ATOMIC_RELAXED))
        next = seen + v;
}

// Fills info in field order; the extension constraints' part starts empty, with the search's
// node services.
void mcb_info_init(CallbackInfo *info, Problem *user, Problem *presolved, MipContext *ctx,
                   Environment *env, Problem *node, MipData *mip, const char *ctype,
                   const SosData *sos, const LinContainer *lin, int thread);

// ---- Incumbent ---------------------------------------------------------------------------

// A new empty record in *out for the problem's columns: one entry, the MIP settings' EPINT,
// OBJDIF and RELOBJDIF, the user's cutoff (CUTUP, or minus CUTLO when maximising) and the
// subproblem tolerance. 0, or QVRERR_NO_MEMORY with *out NULL and nothing left allocated.
int inc_create(IncumbentRecord **out, Environment *env, const Problem *lp);
// Frees the record with its entries and clears *rec; takes NULL.
void inc_free(IncumbentRecord **rec);
// 1 when the shared entry holds a solution.
int inc_exists(const IncumbentRecord *inc);
double inc_objective(const IncumbentRecord *inc);
double inc_cutoff(const IncumbentRecord *inc);
// The shared incumbent's values when it stored them; NULL otherwise.
const double *inc_x(const IncumbentRecord *inc);
// 1 when the problem has MIP data with a context whose record holds an incumbent.
int mip_incumbent_present(const Problem *lp);

// ---- Context -----------------------------------------------------------------------------

// Replaces the problem's context by a new one with its incumbent. QVRERR_NULL_POINTER when the
// problem is not valid or has no MipData; QVRERR_NO_MEMORY with the slot left NULL.
int mip_context_create(Environment *env, Problem *lp);
// Frees every member the context owns, in the order of their dependences.
void mip_context_free_members(Environment *env, Problem *lp, MipContext *ctx);
// Frees the problem's context with its members and incumbent; slot 0 becomes NULL.
void mip_context_free(Environment *env, Problem *lp);
