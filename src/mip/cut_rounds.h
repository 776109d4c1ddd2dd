// Cut rounds: one separation call over the families of a mask (mip_separate), the root passes
// with tailing-off (mip_cut_loop_root), the rounds at a node taken from the tree
// (mip_cut_loop_node), and the purge of slack cut rows from the node LP after a root pass.
#pragma once

struct Environment;
struct Problem;
struct MipContext;
struct MipThread;
struct BbNode;
struct CallbackInfo;
struct CutEntry;
struct SubproblemResult;

// Family bits of the separation mask, in the order mip_separate calls them.
enum CutFamilyBit : unsigned {
    FAMILY_COVER = 0x1,
    FAMILY_GUB_COVER = 0x2,
    FAMILY_CLIQUE = 0x8,
    FAMILY_GOMORY = 0x10,
    FAMILY_FLOW_MIR = 0x20,
    FAMILY_FLOW_PATH = 0x40,
    FAMILY_DISJUNCTIVE = 0x80,
    FAMILY_IMPLIED_BOUND = 0x100,
    FAMILY_LOCAL_COVER = 0x200,
    FAMILY_PURGED_POOL_ROWS = 0x800,   // re-check of the context's purged pool rows
    FAMILY_PURGED_CUTS = 0x1000,       // re-check of the context's purged cuts
};

// Flow/MIR modes from the flow-cover switch F and the MIR switch M of the context.
int mip_flow_mir_mode_root(int flow, int mir);
int mip_flow_mir_mode_node(int flow, int mir);

// One separation call: the families of mask in their order, each with at most
// min(budget, per_call) cuts, the budget lowered by what each added. counts (kCutTypes
// entries, by CutType) receive the cuts added; the cuts go into the context's cut pool
// through the thread's slot (local covers into the thread's cut store). 0 or the first error
// or MipStatus of a separator.
int mip_separate(Environment *env, Problem *lp, MipContext *ctx, Problem *node_lp, MipThread *t,
                 double threshold, int per_call, int budget, int aggregation_limit, int mode,
                 unsigned mask, int *counts);

// The root passes on the context's root node (see cut_rounds.cpp). Sets *root_logged when a
// pass wrote the root's log line; may free the root node. 0, a MipStatus that ends the search,
// or an error.
int mip_cut_loop_root(Environment *env, Problem *user, Problem *lp, int *root_logged);

// The rounds at a node: only a node taken from the tree (from_tree) gets separator rounds.
// Re-solves and evaluates the node LP after every round with cuts; *verdict and the thread's
// objective follow; *new_incumbent is set when the node's solution became the incumbent.
// 0 or an error.
int mip_cut_loop_node(Environment *env, Problem *user, Problem *lp, MipContext *ctx,
                      Problem *node_lp, MipThread *t, CallbackInfo *info, int threads,
                      BbNode *node, int from_tree, SubproblemResult *sub, double *iterations,
                      int *verdict, int *new_incumbent);

// What the purge of a root pass works on.
struct CutRound {
    MipContext *ctx;
    Problem *lp;           // the problem of the search
    Problem *node_lp;
    MipThread *t;
    int base_rows;         // rows of the node LP without cut rows
    int *position;         // the thread's position in the pool's active list
    double *iterations;    // receives the iterations of the re-solve
};

// Deletes LP row base_rows + k (active item k), lowers the pool's counter of the entry's type,
// keeps the entry in the purged-cut store unless it is an implied-bound cut, and removes item k
// from the active list. 0 or an error.
int cut_purge_row(Environment *env, MipContext *ctx, Problem *node_lp, CutEntry *entry, int k,
                  int base_rows);
// Purges every cut row of the node LP, user cuts excepted, whose slack exceeds 1e-5, re-solves
// the LP when rows went, and sets the position to the active list's length. Nothing is purged
// when the slacks cannot be read or the rows do not follow the active list. 0 or an error.
int cut_purge_slack_rows(Environment *env, CutRound *round);
