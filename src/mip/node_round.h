// One node round of the branch-and-cut loops (see node_round.cpp), with what the serial loop
// and the threads of the parallel search give it and what it leaves for the end of the round.
#pragma once
#include "mip/mip_context.h"

struct Environment;
struct Problem;
struct MipData;
struct MipSettings;
struct CallbackInfo;
struct DiveReference;
struct MipThread;
struct BbNode;

struct NodeRound {
    Environment *env;            // the node log and the heuristics' incumbent lines
    Environment *work_env;       // the solves, cuts, branching and heuristics (a thread's clone)
    Problem *user;
    Problem *lp;                 // the working problem, as the thread sees it
    Problem *node_lp;
    MipData *mip;                // the thread's records: the node is its local slot in use
    MipContext *ctx;
    CallbackInfo *info;
    const MipSettings *settings; // PRESLVND and MIPEMPHASIS of the caller
    int thread;                  // index among the search threads
    int threads;                 // search threads
    int elapsed_every;           // nodes between elapsed-time lines
    DiveReference *ref;          // the dive reference of the node's slot
    bool from_tree;              // the node was taken from the tree (not a dive)
    // The loop's hooks: the elapsed-time lines, and (may be NULL) the best bound after the
    // node's cut loop over all local nodes but the slot (with the node LP's objective).
    void (*elapsed_lines)(void *hook);
    void (*best_bound)(void *hook, int skip, bool with_node_objective);
    void *hook;
    // Carried across rounds: open local nodes, and 1 while the root's node line stands.
    int local_count;
    int root_logged;
    // What the round leaves for its end.
    int verdict = -1;
    int new_incumbent = 0;
    int children = 0;
    double last_objective = 1e75;  // the least objective of a solution found in the round
    double node_iterations = 0.0;
    SubproblemResult sub{0, -1};
    SubproblemResult saved{0, -1};   // the LP outcome behind a failed sub-MIP
};

// Runs the round on the node in the thread's local slot in use; 0 or the status that ends the
// search.
int mip_node_round(NodeRound *r);

// The end of a round: frees the thread's local nodes whose bound reaches cutoff and returns
// the node the node LP describes (the first of the children, or the node kept unbranched),
// NULL when that one was freed.
BbNode *mip_round_prune_locals(Environment *env, MipThread *t, int cur, int children,
                               double cutoff);

// The node of the next round: the thread's current slot keeps its node, an empty slot takes
// the next node of the tree, and then the user's node callback (run in cb_env) may choose
// another open node. *changed is set when the slot's node is new; *from_tree tells whether it
// came from the tree. 0 or an error code.
int mip_round_take_node(Environment *env, Environment *cb_env, MipContext *ctx, MipThread *t,
                        CallbackInfo *info, int *local_count, bool *changed, bool *from_tree);
