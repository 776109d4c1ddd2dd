// The node log of a branch-and-cut run: the table heads, one line per logged node, the lines
// of new incumbents, the root's cut-pass lines and the cut-count lines. The main columns go
// to the results channel; the branching column, direction, parent and depth of a node line go
// to the log channel before the line's newline. Every value is passed in minimisation form
// and shown in the problem's sense.
#pragma once

struct Environment;
struct BbTree;
struct Problem;
struct MipContext;
struct MipThread;
struct BbNode;

// What the objective column of a line shows.
enum NodeLogKind : int {
    LOG_OBJECTIVE = 0,     // the objective and the infeasibility count
    LOG_INFEASIBLE = 1,
    LOG_CUTOFF = 2,
    LOG_STATUS = 3,        // the problem's solution status text, over two columns
};

// Name of each CutType in the log; kind 12 is counted but never named.
extern const char *const kCutLogNames[15];

void mip_log_header(Environment *env);
// One node line (see node_log.cpp); the heads come first when the thread asks for them or
// the simplex display is on. lp gives the sense, the status text and the column names.
void mip_log_node_line(Environment *env, Problem *lp, MipThread *thread, const BbNode *node,
                       int kind, int incumbent_known, int nodes_left, double iterations,
                       double objective, double best_node, double best_integer,
                       int infeas_count, int new_incumbent, int heuristic, int no_extra);
// One line of a root cut pass, with the counts of the 14 named kinds.
void mip_log_cut_line(Environment *env, Problem *lp, int kind, const int *counters,
                      int incumbent_known, double iterations, double objective,
                      double best_node, double best_integer, int infeas_count, int mark);
// The line of a new incumbent at the level of the thread's MIPDISPLAY.
void mip_log_incumbent(Environment *env, MipContext *ctx, MipThread *thread, Problem *lp,
                       const BbNode *node, int nodes_left, double iterations, double objective,
                       int heuristic, int no_extra);
// The elapsed-time line of a node loop (format takes the seconds and the tree's megabytes),
// followed by the node files' sizes when the tree has written any.
void mip_log_elapsed(Environment *env, const BbTree *tree, const char *format, double seconds);
// The cut counts: only the total when several kinds have cuts, else one line per kind.
void mip_log_cut_counts(Environment *env, const int *counters);
// "%s:  %d" of the kind's name and the count; buffer of at least 32 bytes.
void mip_log_cut_name(int kind, int count, char *buffer);
// The status text of the column, blank-padded to width; buffer of at least width + 1 bytes.
void mip_log_status_text(Environment *env, int status, char *buffer, int width);
// The context's counters from the node LP's cut rows: each row beyond the problem's rows
// counts for the type of the pool entry it holds (through the thread's node cut list, and for
// the root's cut rows, which precede the node's, through the pool's active list).
void mip_count_cuts_by_type(Problem *lp, MipContext *ctx);
// The pool's per-kind counters into the context's, and the node-log value into its copy.
void mip_cut_counters_snapshot(MipContext *ctx);
