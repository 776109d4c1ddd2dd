// The clique table of a branch-and-cut run: built at the root from the rows, grown, merged,
// used to fix columns and tidied, with progress lines, the informational callback and the
// time limit of the run. The table and its passes are those of mipcuts/clique_table.h.
#pragma once

struct Environment;
struct Problem;
struct MipContext;
struct MipThread;
struct CliqueTable;

// State of the progress checks of one long root pass (clique growth, merging, probing): the
// time limit of the run, progress lines on the results channel at most every 10 s when
// MIPDISPLAY reaches line_level, and the informational callback at where 107 at most every
// 0.5 s with the pass kind and share stored in the context.
struct RootProgress {
    Environment *env;
    Problem *lp;
    MipContext *ctx;
    double start_time;   // of the run
    double time_limit;
    double began;        // of the pass
    double last_line;
    double last_callback;
    int line_level;      // MIPDISPLAY needed for progress lines
    const char *what;    // name of the pass in the progress lines
};
RootProgress root_progress_for(Environment *env, Problem *lp, MipContext *ctx,
                               double start_time, double time_limit, int line_level,
                               const char *what);
// The check of a pass (0 growth, 1 probing, 2 dominated cliques: time only, 3 merging) with
// the share done: MIPSTAT_TIMELIM_INFEAS past the time limit, MIPSTAT_ABORT_INFEAS when the
// callback asks to stop, else 0.
int root_progress_check(void *data, int pass, double done);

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
// The root's clique steps in order: create, fill from the rows, grow and probe (probing level
// 1 or more), merge, fix by the table, finalise; prints the clique count and stores it as the
// run's cliques generated. 0, a time-limit or abort status, or an error.
int mip_root_cliques(Environment *env, Problem *lp, MipContext *ctx, MipThread *t);
