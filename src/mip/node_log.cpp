// The node log of the branch-and-cut search: column formats and the decisions inside a line.
#include "mip/node_log.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "env/utility.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/tree.h"
#include "mipcuts/cut_pool.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"

// The position in this table is the cut kind that indexes the counters, so reordering the names
// would relabel existing counts. The longest names have nine characters: "Flowpaths:  12" fills a
// 14-character column exactly, and a longer name would push the columns after it to the right.
const char *const kCutLogNames[15] = {"Covers",   "GUBcuts",  "Flowcuts",  "Cliques",
                                      "Fract",    "MIRcuts",  "Flowpaths", "Disjcuts",
                                      "Impl Bds", "Local Cov", "User",     "Table",
                                      "Discard",  "LinCuts",  "Local Cut"};

namespace {

// The sentinel tests use minimisation form, before the sense is applied. For a maximisation
// problem 1e75 would become -1e75 and pass internal < kNone, which is why the column helpers take
// the internal value beside the shown one.
constexpr double kNone = 1e75;       // no incumbent value
constexpr double kNoBound = 1e74;    // a best node from here on: no open node
constexpr double kFixedForm = 1e7;   // smaller magnitudes print in fixed form
// The 20 characters of the objective column plus the 14 of the best integer column, which a status
// text covers together.
constexpr int kStatusWidth = 34;

void flush_both(Environment *env) {
    msg_flush_channel(env->chan_results);
    msg_flush_channel(env->chan_log);
}

// 14 characters of a value, fixed below 1e7 in magnitude, else in exponent form.
void value_column(double v, char *out, size_t size) {
    // Below the limit even -9999999.9999 takes 13 characters and fits the column; 12345678.9 goes
    // to the other form as 1.2346e+07.
    std::snprintf(out, size, std::fabs(v) < kFixedForm ? "%14.4f" : "%14.4e", v);
}

// The objective column (20 characters, 34 with a status text) by kind.
void objective_column(Environment *env, const Problem *lp, int kind, bool new_incumbent,
                      double objective, int infeas_count, char *out, size_t size) {
    // A new incumbent takes precedence over kind: its value appears in the best integer column, so
    // this one holds 14 blanks and a count of 0.
    if (new_incumbent) {
        std::snprintf(out, size, "%14s%6d", "", 0);
        return;
    }
    switch (kind) {
    case LOG_INFEASIBLE: std::snprintf(out, size, "%-20s", "    infeasible"); return;
    case LOG_CUTOFF: std::snprintf(out, size, "%-20s", "        cutoff"); return;
    // The call passes the column width and not size, so out must hold 35 bytes. A null problem
    // maps to status 0, which prints as "no solution".
    case LOG_STATUS: mip_log_status_text(env, lp ? lp->status : 0, out, kStatusWidth); return;
    default: break;
    }
    std::snprintf(out, size, std::fabs(objective) < kFixedForm ? "%14.4f%6d" : "%14.4e%6d",
                  objective, infeas_count);
}

// The gap column: shown with an incumbent; 0 once no node is open (unless a status text
// fills the line); dashes from 999.99 percent.
void gap_column(int kind, bool incumbent_known, double best_node_internal, double best_integer,
                double best_node, char *out, size_t size) {
    if (incumbent_known && best_node_internal < kNoBound && best_node_internal > -kNoBound) {
        // An incumbent of 100 with a best node of 95 gives 5.00%. The 1e-10 keeps the division
        // defined for an incumbent of 0, where a difference of 1 gives about 1e12 percent and so
        // the dashes.
        const double g =
            std::fabs(best_integer - best_node) / (std::fabs(best_integer) + 1e-10) * 100.0;
        if (g < 999.99) std::snprintf(out, size, "%8.2f%%", g);
        else std::snprintf(out, size, "%9s", "--- ");
    } else if (incumbent_known && best_node_internal >= kNoBound && kind != LOG_STATUS) {
        std::snprintf(out, size, "%8.2f%%", 0.0);
    } else {
        std::snprintf(out, size, "%9s", "");
    }
}

// The best integer column: blank without an incumbent value, empty after a status text.
void integer_column(int kind, bool incumbent_known, double internal, double shown, char *out,
                    size_t size) {
    // The status text already spans these 14 characters, so blanks here would shift the best node
    // column.
    if (kind == LOG_STATUS) out[0] = '\0';
    else if (incumbent_known && internal < kNone) value_column(shown, out, size);
    else std::snprintf(out, size, "%14s", "");
}

void node_column(double internal, double shown, char *out, size_t size) {
    if (std::fabs(internal) < kNoBound) value_column(shown, out, size);
    else std::snprintf(out, size, "%14s", "");
}

// Returns how many named kinds have cuts. only ends as the last such kind, so it identifies the
// kind just when the result is 1: 3 covers and 2 cliques return 2, with total 5 and only 3.
int named_kinds(const int *counters, int *total, int *only) {
    int kinds = 0;
    *total = 0;
    *only = -1;
    for (int k = 0; k < 15; ++k) {
        if (k == 12 || counters[k] <= 0) continue;
        ++kinds;
        *total += counters[k];
        *only = k;
    }
    return kinds;
}

}  // namespace

void mip_log_header(Environment *env) {
    msg_print(env->chan_results,
              "\n        Nodes                                         Cuts/\n");
    // The heads match the widths in mip_log_node_line: 13 characters for mark, node and nodes
    // left, then 20, 14, 14 and 9. A width changed there has to be changed here too.
    msg_print(env->chan_results, "   Node  Left     Objective  IInf  Best Integer     Best Node"
                                 "    ItCnt     Gap");
    msg_print(env->chan_log, "         Variable B Parent  Depth");
    msg_print(env->chan_results, "\n\n");
}

void mip_log_status_text(Environment *, int status, char *buffer, int width) {
    // width must stay below 512, because the terminator is written at text[width] whatever the
    // length of the text.
    char text[512];
    if (status == 0 || !lp_get_stat_string(status, text)) {
        // Status 0 prints "no solution", while a status whose lookup fails prints blanks.
        std::snprintf(buffer, width + 1, "%14s", status == 0 ? "no solution" : "");
    } else {
        text[width] = '\0';   // the status text is cut to the column
        // Short texts are right-aligned under the objective head. Of a 40-character text the cut
        // above leaves 34, and the two leading blanks push out two more, so 32 remain.
        if (std::strlen(text) < 15) std::snprintf(buffer, width + 1, "%14s", text);
        else std::snprintf(buffer, width + 1, "  %s", text);
    }
    const int len = static_cast<int>(std::strlen(buffer));
    for (int k = len; k < width; ++k) buffer[k] = ' ';
    buffer[width] = '\0';
}

void mip_log_cut_name(int kind, int count, char *buffer) {
    // A kind outside the table prints an empty name before the colon instead of reading past the
    // array.
    std::snprintf(buffer, 32, "%s:  %d", kind >= 0 && kind < 15 ? kCutLogNames[kind] : "",
                  count);
}

namespace {

// Holds the environment lock while a line is written: the threads of a parallel search share
// the channels, the tree's counts and the environment's name buffer.
struct LogLock {
    Environment *env;
    explicit LogLock(Environment *e) : env(e) { thr_lock_enter(env); }
    // Releasing in the destructor covers early returns, such as those in mip_log_incumbent.
    ~LogLock() { thr_lock_leave(env); }
    // A copy would leave the lock a second time when it is destroyed.
    LogLock(const LogLock &) = delete;
    LogLock &operator=(const LogLock &) = delete;
};

}  // namespace

void mip_log_node_line(Environment *env, Problem *lp, MipThread *thread, const BbNode *node,
                       int kind, int incumbent_known, int nodes_left, double iterations,
                       double objective, double best_node, double best_integer,
                       int infeas_count, int new_incumbent, int heuristic, int no_extra) {
    // One line is built from several msg_print calls, so the lock has to span them or another
    // thread's output could split the line.
    LogLock hold(env);
    if (thread->log_header_pending || run_lp(env)->simdisplay != 0) {
        thread->log_header_pending = 0;
        mip_log_header(env);
    }
    const double sense = lp ? lp->data->objsen : 1.0;
    const bool known = incumbent_known != 0;
    char obj[64], integer[32], bound[32], gap[32];
    objective_column(env, lp, kind, new_incumbent != 0, sense * objective, infeas_count, obj,
                     sizeof obj);
    integer_column(kind, known, best_integer, sense * best_integer, integer, sizeof integer);
    node_column(best_node, sense * best_node, bound, sizeof bound);
    gap_column(kind, known, best_node, sense * best_integer, sense * best_node, gap, sizeof gap);
    // Up to 999999999 the iteration count fits its nine characters as a whole number; from 1e9 on,
    // %9g shortens it, for example to 1e+09.
    msg_print(env->chan_results, iterations < 1e9 ? "%c%6d%c%5d%s%s%s%9.0f%s" : "%c%6d%c%5d%s%s%s%9g%s",
              new_incumbent ? '*' : ' ', thread->nodes_done, heuristic ? '+' : ' ', nodes_left,
              obj, integer, bound, iterations, gap);
    if (!no_extra && thread->nodes_done != 0 && node) {
        const LpData *d = lp ? lp->data : nullptr;
        if (d && node->branch_column >= 0 && node->branch_column < d->cols) {
            // Sixteen characters and the terminator: a longer column name is truncated, and a null
            // one prints as blanks, so the direction stays in its column.
            char name[17];
            const char *full = names_default_column(
                env, const_cast<const char **>(d->colnames), d->cols, node->branch_column);
            std::snprintf(name, sizeof name, "%-16s", full ? full : "");
            char type = node->branch_type;
            if (type >= 'a' && type <= 'z') type = static_cast<char>(type - 'a' + 'A');
            msg_print(env->chan_log, "%s %c%7d%7d", name, type, node->parent_number,
                      node->depth);
        } else {
            // Without a valid branching column a direction such as D has nothing to refer to, so
            // types other than C and A print as X.
            const char type =
                node->branch_type == 'C' || node->branch_type == 'A' ? node->branch_type : 'X';
            msg_print(env->chan_log, "%-16s %c%7d%7d", "", type, node->parent_number,
                      node->depth);
        }
    }
    msg_print(env->chan_results, "\n");
    flush_both(env);
}

void mip_log_cut_line(Environment *env, Problem *lp, int kind, const int *counters,
                      int incumbent_known, double iterations, double objective,
                      double best_node, double best_integer, int infeas_count, int mark) {
    const double sense = lp ? lp->data->objsen : 1.0;
    const bool known = incumbent_known != 0;
    char obj[64], integer[32], cuts[48], gap[32];
    objective_column(env, lp, kind, false, sense * objective, infeas_count, obj, sizeof obj);
    integer_column(kind, known, best_integer, sense * best_integer, integer, sizeof integer);
    int total = 0, only = -1;
    // With no named cuts the total form is used too and shows 0. The text takes the place of the
    // best node column.
    if (named_kinds(counters, &total, &only) == 1) mip_log_cut_name(only, total, cuts);
    else std::snprintf(cuts, sizeof cuts, "   Cuts:  %d", total);
    gap_column(kind, known, best_node, sense * best_integer, sense * best_node, gap, sizeof gap);
    // The mark and 12 blanks replace the 13 characters of the node columns, so cut lines align
    // under the same heads.
    msg_print(env->chan_results, iterations < 1e9 ? "%c%12s%s%s%14s%9.0f" : "%c%12s%s%s%14s%9g",
              mark ? '*' : ' ', "", obj, integer, cuts, iterations);
    msg_print(env->chan_results, "%s\n", gap);
    flush_both(env);
}

void mip_log_incumbent(Environment *env, MipContext *ctx, MipThread *thread, Problem *lp,
                       const BbNode *node, int nodes_left, double iterations, double objective,
                       int heuristic, int no_extra) {
    // mip_log_node_line enters this lock again while it is held here, so the lock must allow
    // nested entry by its owner.
    LogLock hold(env);
    if (thread->display > 1) {
        // The objective is passed as the best integer too, because a new incumbent's own objective
        // column is blank. With nodes_left 1 and 8 open nodes in the tree the line shows 8.
        mip_log_node_line(env, lp, thread, node, LOG_OBJECTIVE, 1,
                          nodes_left + tree_open_count(ctx->tree) - 1,
                          ctx->iterations + iterations, objective, ctx->best_bound, objective, 0,
                          1, heuristic, no_extra);
        return;
    }
    if (thread->display != 1) return;
    const double sense = lp ? lp->data->objsen : 1.0;
    msg_print(env->chan_results, "Best integer = %14.6le  Node = %7d  Best node = ",
              sense * objective, thread->nodes_done);
    // The test uses minimisation form, so an exhausted bound of a maximisation problem shows as
    // -inf.
    if (ctx->best_bound >= kNoBound) msg_print(env->chan_results, sense >= 0 ? "+inf\n" : "-inf\n");
    else msg_print(env->chan_results, "%14.6le\n", sense * ctx->best_bound);
}

void mip_log_elapsed(Environment *env, const BbTree *tree, const char *format, double seconds) {
    LogLock hold(env);
    constexpr double kMegabyte = 1048576.0;
    const double raw = tree_file_raw_bytes(tree), stored = tree_file_stored_bytes(tree);
    // The megabytes include the node files at their uncompressed size, so compression does not
    // lower this figure.
    msg_print(env->chan_results, format, seconds, (tree_bytes(tree) + raw) / kMegabyte);
    if (raw > 0.0) {
        if (raw == stored)
            msg_print(env->chan_results, "Nodefile size = %5.2f MB\n", raw / kMegabyte);
        else
            msg_print(env->chan_results, "Nodefile size = %5.2f MB (%.2f MB after compression)\n",
                      raw / kMegabyte, stored / kMegabyte);
    }
    msg_flush_channel(env->chan_results);
}

void mip_log_cut_counts(Environment *env, const int *counters) {
    int total = 0, kinds = 0;
    for (int k = 0; k < 15; ++k) {
        // Unlike in named_kinds, kind 12 counts here: 3 covers and 2 of kind 12 print a total of
        // 5, where a cut line would print "Covers:  3".
        if (counters[k] <= 0) continue;
        total += counters[k];
        ++kinds;
    }
    char text[48];
    if (kinds > 1) {
        std::snprintf(text, sizeof text, "   Cuts:  %d", total);
        // The 47 blanks span the node columns (13), the objective (20) and the best integer (14),
        // which puts the text under the best node head.
        msg_print(env->chan_results, "%47s%14s\n", " ", text);
    } else {
        for (int k = 0; k < 15; ++k) {
            if (k == 12 || counters[k] <= 0) continue;
            mip_log_cut_name(k, counters[k], text);
            msg_print(env->chan_results, "%47s%14s\n", " ", text);
        }
    }
    flush_both(env);
}

void mip_count_cuts_by_type(Problem *lp, MipContext *ctx) {
    // Clearing comes before the early return, so a call without a node LP or thread leaves zeros
    // and not the counts of an earlier node.
    for (int &c : ctx->applied) c = 0;
    const Problem *node_lp = lp->node;
    const MipThread *t = lp->mip ? lp->mip->thread : nullptr;
    if (!node_lp || !t) return;
    const NodeCutList *list = t->node_cuts;
    const int rows = lp->data->rows;
    const int n = node_cutlist_count(list);
    int node_rows = 0;
    for (int k = 0; k < n; ++k) {
        // Entries that point at a problem row or past the node LP's last row are skipped, and must
        // not reduce the root's share computed below.
        if (list->rows[k] < rows || list->rows[k] >= node_lp->data->rows) continue;
        ++node_rows;
        CutEntry *entry = nullptr;
        if (cut_index_list_entry(list->entries, k, &entry) == 0 && entry)
            ++ctx->applied[cut_entry_type(entry)];
    }
    // The other cut rows are the root's, which come first: row rows + k holds active item k.
    const CutIndexList *active = ctx->cut_pool ? ctx->cut_pool->active : nullptr;
    // With 10 problem rows, 15 node LP rows and 2 valid list entries, 3 root rows remain: active
    // items 0 to 2 in rows 10 to 12.
    const int root_rows = node_lp->data->rows - rows - node_rows;
    for (int k = 0; active && k < root_rows && k < active->length; ++k) {
        CutEntry *entry = nullptr;
        if (cut_index_list_entry(active, k, &entry) == 0 && entry)
            ++ctx->applied[cut_entry_type(entry)];
    }
}

void mip_cut_counters_snapshot(MipContext *ctx) {
    // Without a pool the context keeps its previous counters. The size is that of the context's
    // array, so the pool's must be at least as long.
    if (ctx->cut_pool) std::memcpy(ctx->applied, ctx->cut_pool->applied, sizeof ctx->applied);
    ctx->log_value_copy = ctx->log_value;
}
