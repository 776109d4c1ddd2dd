// The clique table of a branch-and-cut run: built at the root from the rows, grown, merged,
// used to fix columns and tidied, with progress lines, the informational callback and the
// time limit of the run. The table and its passes are those of mipcuts/clique_table.h.
#pragma once

struct Environment;
struct Problem;
struct MipContext;
struct MipThread;
struct CliqueTable;

// Fills the context's (empty) clique table from the rows within the member budget and
// rebuilds it, with work buffers from the thread's scratch pool. 0 or QVRERR_NO_MEMORY.
int cliques_of_rows(Environment *env, Problem *lp, MipContext *ctx, MipThread *t);
// Clique growth on the context's table over the global bounds, then tidying when a clique
// grew. 0, MIPSTAT_TIMELIM_INFEAS, MIPSTAT_ABORT_INFEAS or QVRERR_NO_MEMORY.
int clique_grow(Environment *env, Problem *lp, MipContext *ctx, double start_time,
                double time_limit, double work_limit);
// Removes the cliques of the context's table that others contain, within budget.
int clique_remove_dominated(Environment *env, MipContext *ctx, int *removed, double start_time,
                            double time_limit, double budget);
// Clique merging on table over the global bounds.
int clique_merge(Environment *env, Problem *lp, MipContext *ctx, CliqueTable *table,
                 double start_time, double time_limit, double work_limit);
// Finalisation over the global bounds.
int clique_table_finalize(Environment *env, MipContext *ctx, CliqueTable *table);
// Whether the root merges cliques: probing level 3 or more, or level 0 with fewer than 100
// columns and fewer than 100 literals in the table.
bool clique_merge_wanted(int probe, int cols, int literals);
// The root's clique steps in order: create, fill from the rows, grow (probing level 1 or
// more), merge, fix by the table, finalise; prints the clique count and stores it as the
// run's cliques generated. 0, a time-limit or abort status, or an error.
int mip_root_cliques(Environment *env, Problem *lp, MipContext *ctx, MipThread *t);
