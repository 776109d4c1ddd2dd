// Reduced-cost fixing: at a node, nonbasic integer columns whose reduced cost exceeds the gap
// between the cutoff and the node objective are fixed at their bound in the node LP; at the
// root, each column records the objective value at which the cutoff fixes it globally.
#pragma once

struct Environment;
struct Problem;
struct MipContext;
struct MipThread;
struct CliqueTable;

// Strengthens the reduced costs d (minimisation form, >= 0 at the bound a nonbasic column sits
// at; cstat 0 at lower, 2 at upper) of free binary columns through the clique table (NULL:
// none): for column i with d[i] >= max(0.01 gap, 1e-10), every free binary column j whose
// literal is false and shares a clique with i's literal that is false too gets d[i] added once.
// copy receives the reduced costs as given; marks (one int per column) are overwritten. lb and
// ub are unscaled.
void mip_redcost_fix_binaries(int cols, const char *ctype, const double *lb, const double *ub,
                              const int *cstat, const CliqueTable *cliques, double gap,
                              double *d, double *copy, int *marks);
// The reduced costs (minimisation form, reversed at the upper bound, unscaled) and column
// statuses of a node LP's solution, in two scratch buffers of the thread.
struct RedcostSnapshot {
    double *d;
    int *cstat;
};
// Takes the snapshot of node_lp's solution when it is exactly optimal with a basis; otherwise
// both arrays stay NULL. 0 or QVRERR_NO_MEMORY.
int mip_redcost_take(Environment *env, Problem *node_lp, MipThread *thread,
                     RedcostSnapshot *snap);
// Gives the snapshot's buffers back to the thread's pool.
void mip_redcost_release(MipThread *thread, RedcostSnapshot *snap);
// Fixes at the node (recorded in the thread's bound changes and set in the node LP) the
// nonbasic binary and integer columns whose reduced cost exceeds gap (cutoff - node
// objective); integer columns are fixed only below 2.1e9. The reduced costs are those of snap
// (taken from the node's own solution before branching trials changed the LP), or, with snap
// NULL, those of node_lp's present solution (nothing without an exactly optimal one with a
// basis). Binary reduced costs are first strengthened through cliques (NULL: none). When
// anything was fixed the node LP's solution is marked stale. *fixed counts the fixings (may be
// NULL). 0, QVRERR_NO_MEMORY or the error of a bound record.
int mip_redcost_fix_node(Environment *env, Problem *node_lp, const char *ctype,
                         MipThread *thread, const CliqueTable *cliques, double gap,
                         RedcostSnapshot *snap, int *fixed);
// Records, from the solved root LP, for every non-continuous column still free, the objective
// value z + d beyond which the cutoff fixes it and the side it is fixed at; thresholds only
// grow. 0 or QVRERR_NO_MEMORY.
int mip_redcost_setup(Environment *env, Problem *lp, Problem *node_lp, MipContext *ctx,
                      MipThread *thread, const CliqueTable *cliques);
// Fixes in the context's global bounds every column whose threshold the incumbent's cutoff has
// reached; *fixed counts them (may be NULL). Nothing without a finite cutoff.
void mip_redcost_fix_root(const Problem *lp, MipContext *ctx, int *fixed);
