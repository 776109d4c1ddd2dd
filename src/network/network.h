// Network problems: a minimum-cost-flow model held apart from the LP problem, with its nodes,
// arcs, names, objective sense and the state of the network simplex run that works on it.
//
// Node references (arc ends, tree links) are indices into the node array, -1 for none, so
// nothing needs rebasing when the array moves. Costs are stored multiplied by the objective
// sense, so that the stored problem is always a minimisation; every value handed out is the
// caller's. The two name tables either both hold nothing (the network has no names) or name
// every arc and every node.
//
// Functions return 0, a positive code not yet printed, or a negated code already printed on
// the error channel; the export's single exit reports it once.
#pragma once
#include <cstdint>

#include "env/cpu_features.h"
#include "qovra.h"

struct Environment;
struct Problem;
struct NameTable;
struct NetPricing;
struct NetThread;

// The run state of a network problem: what the last or current network simplex run left.
enum NetRunState : int32_t {
    NET_NO_BASIS = 0,
    NET_START_BASIS = 1,          // statuses given, crashed, or kept after a modification
    NET_PHASE1 = 2,
    NET_PHASE1_ITLIM = 3,
    NET_PHASE1_TIMELIM = 4,
    NET_PHASE1_ABORTED = 5,       // stopped by the callback
    NET_PHASE2 = 6,               // feasible
    NET_PHASE2_ITLIM = 7,
    NET_PHASE2_TIMELIM = 8,
    NET_PHASE2_ABORTED = 9,
    NET_OPTIMAL = 10,
    NET_INFEASIBLE = 11,          // also contradictory bounds or unbalanced supplies
    NET_UNBOUNDED = 12,
    NET_INF_OR_UNBD = 13,
};

// Arc statuses of a basis.
enum NetArcStatus : int32_t {
    NET_ARC_AT_LOWER = 0,
    NET_ARC_IN_TREE = 1,
    NET_ARC_AT_UPPER = 2,
    NET_ARC_FREE = 3,             // free and nonbasic at zero flow
    NET_ARC_FIXED = 4,            // bounds equal within the feasibility tolerance
};

// Node basis statuses: whether the node's artificial arc to the root is basic.
constexpr int32_t kNetNodeBasic = 1;
constexpr int32_t kNetNodeNonbasic = 4;

constexpr double kNetInfinity = 1e20;   // an upper bound of 1e20 means none

struct NetArc {
    double cost;            // the caller's coefficient times the objective sense
    double lb;              // lower bound; 0 by default
    double ub;              // upper bound; 1e20 (infinite) by default
    int32_t to;             // to-node index, 0 <= to < node count
    int32_t from;           // from-node index, 0 <= from < node count
    int32_t status;         // NetArcStatus
};

struct NetNode {
    double supply;          // positive supply, negative demand
    double pi;              // potential (the dual value)
    double tree_flow;       // flow on the tree arc counted from the node to its parent
    int32_t parent;         // tree links: node indices, -1 for none
    int32_t first_child;
    int32_t next_sibling;
    int32_t prev_sibling;
    int32_t subtree_size;   // descendants, the node itself not counted
    int32_t tree_arc;       // arc to the parent, or -(i+1) for node i's artificial arc
    int32_t basis_status;   // kNetNodeBasic or kNetNodeNonbasic
    int32_t infeasible;     // 1 when the tree arc's flow lies outside its bounds (phase 1)
};

struct NetProblem {
    NetProblem *self;       // == this while the handle is valid; cleared when freed
    char *name;             // owned; NULL for none
    int32_t node_growth;    // ROWGROWTH taken at creation and at each growth of the nodes
    int32_t arc_growth;     // COLGROWTH, likewise for the arcs
    int32_t run_state;      // NetRunState
    int32_t quiet;          // 1: the contradictory-bounds warning is not printed
    int32_t objsen;         // 1 minimise, -1 maximise
    int32_t arc_capacity;   // entries of arcs, >= arc_count, >= 1
    int32_t node_capacity;  // entries of nodes, >= node_count, >= 1
    int32_t arc_count;
    int32_t node_count;
    NetArc *arcs;           // arc_capacity entries, arc_count in use
    NetNode *nodes;         // node_capacity entries, node_count in use
    NameTable *arc_names;   // default letter 'a', hashed; empty or arc_count names
    NameTable *node_names;  // default letter 'n', hashed; empty or node_count names
    NetPricing *pricing;    // entering-arc strategy of the current run; NULL outside a run
    NetThread *thread;      // preorder thread of the tree during a run; NULL outside a run
    int32_t root;           // root node of the tree; -1 when no tree exists
    int32_t display;        // NETDISPLAY of the run
    int32_t log_frequency;  // iterations between log lines
    int32_t log_lines;      // log lines printed in the run
    double cost_scale;      // 1.0 except inside phase 1 after scaling
    double opt_tol;         // NETEPOPT of the run
    double feas_tol;        // NETEPRHS of the run
    int32_t phase1_iterations;
    int32_t iterations;
    int32_t stop;           // set when the run is to stop (callback)
    double time;            // start time during a run, elapsed seconds of the last run after
    int32_t infeas_count;   // tree arcs outside their bounds
    double obj_offset;      // added to both objective sums; 0 unless the hybrid optimiser sets it
    double obj_sum;         // cost times flow, an infeasible tree arc's cost moved by 1
    double obj_sum_charged; // cost times flow, every artificial flow charged at its size
    double infeas_sum;      // sum of the bound violations and artificial flows
};

// The handle test: non-NULL and its self reference equal to it.
inline bool net_is_valid(const NetProblem *net) { return net && net->self == net; }
// QVRERR_NO_ENVIRONMENT or QVRERR_NO_PROBLEM for a bad handle, else 0; prints nothing.
int net_check_handles(const Environment *env, const NetProblem *net);

// Whether QVR_PARAM_DATACHECK asks for the thorough argument checks.
bool net_datacheck(const Environment *env);

// Life of the record.
NetProblem *net_create(Environment *env, const char *name, int *status);
// Frees the record with its arrays and names, takes it off env's owned objects and sets *net
// to NULL. Takes NULL.
void net_free(Environment *env, NetProblem **net);
// No arcs, no nodes, sense 1, no basis, not quiet, no root, no names; capacities stay.
void net_reset(NetProblem *net);
// Capacities exactly max(nodes, node count) and max(arcs, arc count); QVRERR_NO_MEMORY leaves
// the network as it was.
int net_reserve(NetProblem *net, int nodes, int arcs);
// An owned copy of name, or none for NULL; QVRERR_NO_MEMORY keeps the old name.
int net_set_name(NetProblem *net, const char *name);
void net_set_quiet(NetProblem *net);

// Names.
bool net_has_names(const NetProblem *net);
// Appends n names to a table of arc or node names; a NULL array or entry gives the default
// name of the letter and the item's index plus one.
int net_names_append(NameTable *table, int n, char **names);
// The default-name step on a pair of tables that name nodes nodes and arcs arcs: when both
// are empty and there is an item, the warnings, then every arc and node its default name.
// A failure may leave names behind; the caller puts the tables back.
int net_default_names_into(Environment *env, NameTable *arc_names, NameTable *node_names,
                           int nodes, int arcs);
// Gives every arc and node its default name, with the warnings, when the network has none
// and holds at least one node or arc; 0 or a code of the name tables (nothing changed then).
int net_make_default_names(Environment *env, NetProblem *net);
void net_clear_names(NetProblem *net);
// The arc's name, "a" and i+1 when the network has no names, NULL for i out of range. A
// default name lives in the arc table's buffer until the next call.
const char *net_arc_label(NetProblem *net, int i);

// A tree exists: run states 2 to 13.
bool net_has_solution(const NetProblem *net);

// Whole network, additions, changes and deletions; each checks its arguments first and
// leaves the network as it was when it fails.
int net_copy(Environment *env, NetProblem *net, int objsen, int nnodes, const double *supply,
             char **nnames, int narcs, const int *fromnode, const int *tonode,
             const double *low, const double *up, const double *obj, char **anames);
int net_add_nodes(Environment *env, NetProblem *net, int count, const double *supply,
                  char **names);
int net_add_arcs(Environment *env, NetProblem *net, int count, const int *fromnode,
                 const int *tonode, const double *low, const double *up, const double *obj,
                 char **names);
int net_chg_objsen(NetProblem *net, int objsen);
int net_chg_obj(Environment *env, NetProblem *net, int count, const int *indices,
                const double *values);
int net_chg_bds(Environment *env, NetProblem *net, int count, const int *indices,
                const char *lu, const double *bd);
int net_chg_supply(Environment *env, NetProblem *net, int count, const int *indices,
                   const double *values);
int net_chg_arc_nodes(Environment *env, NetProblem *net, int count, const int *indices,
                      const int *fromnode, const int *tonode);
// Renames arcs (arcs true) or nodes, giving the network default names first.
int net_chg_names(Environment *env, NetProblem *net, bool arcs, int count, const int *indices,
                  char **names);
// Deletes the nodes and arcs marked 1 and the arcs that lose an end; each mark becomes the
// item's new index or -1.
int net_del_set(NetProblem *net, int *whichnodes, int *whicharcs);
// Deletes nodes (nodes true) or arcs begin..end; function names the export in messages.
int net_del_range(Environment *env, NetProblem *net, bool nodes, const char *function,
                  int begin, int end);

// Queries of the data.
enum class NetVector { Supply, Lower, Upper, Cost };
int net_get_vector(Environment *env, const NetProblem *net, NetVector which,
                   const char *function, double *out, int begin, int end);
int net_get_arc_nodes(Environment *env, const NetProblem *net, int *fromnode, int *tonode,
                      int begin, int end);
int net_get_node_arcs(Environment *env, const NetProblem *net, int *arccnt, int *arcbeg,
                      int *arc, int arcspace, int *surplus, int begin, int end);
int net_get_names(Environment *env, const NetProblem *net, bool arcs, char **names,
                  char *namestore, int storespace, int *surplus, int begin, int end);
int net_get_index(const NetProblem *net, bool arcs, const char *name, int *index);
void net_get_prob_name(const NetProblem *net, char *buf, int bufspace, int *surplus);

// The network simplex's basis and spanning tree. The tree hangs from the root node; every
// node reaches the root through real tree arcs or its artificial arc, which runs from the node
// to the root with bounds 0 and 0 and cost 0. Tree flows, potentials and infeasibility flags
// live in the nodes; the arc statuses and node basis statuses hold the basis.

// Prepares a run from run state 1: a failed basis check gives the crash basis, then the tree
// with its flows. 0 and run state 2, Err::BoundsContradictory (an arc's bounds cross; the
// warning unless quiet) or Err::SuppliesUnbalanced with run state 11, or the tree build's code.
int net_start_from_basis(Environment *env, NetProblem *net);
// Every artificial arc basic, every arc at the bound its cost prefers; root 0, run state 1.
void net_crash_basis(NetProblem *net);
// Repairs the nonbasic statuses to fit the bounds and picks a root when none is kept;
// 0 when the basic nodes and arcs number the nodes, else Err::NoBasis and run state 0.
int net_basis_check(NetProblem *net);
// The tree of the basic arcs and artificial arcs from the root, in links and subtree sizes;
// falls back to the crash basis when the basic arcs do not span the nodes. 0,
// Err::BadBasisStatus without a basis (run state 0), QVRERR_NO_MEMORY.
int net_build_tree(NetProblem *net);
// Tree flows from the supplies and the nonbasic arcs' bound flows; clears the flags and
// the infeasibility count. The root's tree flow is the supplies' imbalance.
void net_tree_flows(NetProblem *net);
// Run state 6 when every tree arc lies within its bounds widened by the feasibility
// tolerance and every artificial flow below it, else 2; nothing without a tree.
void net_check_feasible(NetProblem *net);
// Phase-2 potentials of the whole tree: root 0, reduced cost 0 on every tree arc.
void net_compute_potentials(NetProblem *net);
// Node i's phase-2 potential from its parent's.
void net_node_potential(const NetArc *arcs, NetNode *nodes, int i);
// Phase-1 potentials of the subtree below top (the whole tree for -1 or the root), with the
// flags; the infeasibility count follows the flags that change.
void net_compute_potentials_phase1(NetProblem *net, int top);
// Node i's phase-1 potential from its parent's: an infeasible tree arc or nonzero artificial
// flow moves it by 1 towards feasibility and sets the flag, which is cleared otherwise.
void net_node_phase1_potential(const NetArc *arcs, NetNode *nodes, int i, double feas_tol);
// The change of node i's phase-1 potential from its parent's over its tree arc, with the flag
// in *flag: an artificial arc with any flow, a real arc beyond a bound by more than feas_tol.
double net_phase1_step(const NetArc *arcs, int32_t tree_arc, double tree_flow, int i,
                       double feas_tol, int32_t *flag);
// Adds amount to every potential of the subtree below top, top included.
void net_subtree_shift_potentials(NetNode *nodes, int top, double amount);
// obj_sum, obj_sum_charged and infeas_sum of the current tree (see NetProblem).
void net_objective_sums(NetProblem *net);
// The flow on node i's tree arc in the arc's own direction (the artificial arc runs from i).
inline double net_tree_arc_flow(const NetArc *arcs, const NetNode *nodes, int i) {
    const int32_t a = nodes[i].tree_arc;
    return a >= 0 && arcs[a].to == i ? -nodes[i].tree_flow : nodes[i].tree_flow;
}
// The node after v in the preorder of the subtree below top, -1 past its end.
inline int net_preorder_next(const NetNode *nodes, int v, int top) {
    if (nodes[v].first_child >= 0) return nodes[v].first_child;
    while (v != top) {
        if (nodes[v].next_sibling >= 0) return nodes[v].next_sibling;
        v = nodes[v].parent;
    }
    return -1;
}

// The tree's preorder as a cyclic thread, kept during a run so that a subtree's nodes, or all
// nodes outside it, are walked through dense arrays without climbing the tree: every subtree
// is the run of the thread from the node to its last node. The order within a subtree need
// not follow the sibling lists.
//
// During a run the tree itself lives here too, in dense records, so that the ratio test and
// the pivot read small records per node instead of the node's and its tree arc's:
// the tree arc's bounds are held in the node's own sense, where the flow runs from the node to
// its parent (an artificial arc has bounds 0 and 0). The node records take the tree, flags and
// potentials back at the end of the run, their child and sibling lists rebuilt from the thread.
//
// The run numbers the nodes in its own way: a run node is a position the thread held when the
// nodes were last numbered, so that right after a numbering the thread runs through
// consecutive entries and a subtree's walk reads memory in order. The thread, the tree records,
// the tree links and the potentials count in run nodes; label maps a run node to the network's
// node and place the other way. The run's arc ends stay by network node, so that a new
// numbering costs a pass over the nodes alone, and pricing finds an end's potential through
// place; a potential shift then adds to stretches of consecutive entries. The run numbers the
// nodes again when it starts
// and after every relabel_interval pivots, as the re-hangings scatter the order; the numbering
// changes no decision of the run, only where its data lie.
struct NetTreeNode {
    double flow;            // tree flow from the node to its parent, as NetNode::tree_flow
    double lo, hi;          // the tree arc's bounds on that flow
    int32_t arc;            // as NetNode::tree_arc
    int32_t infeasible;     // as NetNode::infeasible
};
// The links the climbs follow, apart so that a climb's chain of loads stays in few lines.
struct NetTreeLink {
    int32_t parent;
    int32_t size;           // descendants, the node itself not counted
};
// An arc's pricing data during a run, held in the order in which the pricing scans its strided
// blocks (block 0's arcs, then block 1's, ...), so that a block is one contiguous run and the
// arc's index follows from its position (net_thread_arc_at). The costs follow the run's cost
// scaling; the ends are the network's nodes. Sixteen bytes, so that a block scan streams
// two thirds of what a record with its own status and index would: the status, as far as
// pricing tells statuses apart (NetPriceClass), lies in the ends' sign bits, the from-end's
// for "moves down or not at all", the to-end's for "free or not at all". The records keep
// every status change as well.
enum NetPriceClass : int32_t {
    NET_PRICE_LOWER = 0,    // at its lower bound: priced by its reduced cost d
    NET_PRICE_UPPER = 1,    // at its upper bound: by -d
    NET_PRICE_FREE = 2,     // free at zero: by the better of d and -d
    NET_PRICE_NONE = 3,     // in the tree or fixed: never enters
};
constexpr int32_t kNetEndBits = 0x7fffffff;   // the end's node below the class bit
struct NetRunArc {
    double cost;
    int32_t from, to;       // the end's node | the class bit in bit 31
    int from_node() const { return from & kNetEndBits; }
    int to_node() const { return to & kNetEndBits; }
    bool moves_down() const { return from < 0; }    // at its upper bound, tree or fixed
    bool is_free() const { return to < 0; }         // free, tree or fixed
    NetPriceClass price_class() const {
        return static_cast<NetPriceClass>((static_cast<uint32_t>(from) >> 31) |
                                          (static_cast<uint32_t>(to) >> 31 << 1));
    }
    // The record of ends from and to under status (NetArcStatus).
    static NetRunArc make(double cost, int32_t from, int32_t to, int32_t status) {
        NetRunArc a{cost, from, to};
        a.set_status(status);
        return a;
    }
    void set_status(int32_t status) {
        const uint32_t c = status == NET_ARC_AT_LOWER ? NET_PRICE_LOWER
                           : status == NET_ARC_AT_UPPER ? NET_PRICE_UPPER
                           : status == NET_ARC_FREE     ? NET_PRICE_FREE
                                                        : NET_PRICE_NONE;
        from = static_cast<int32_t>((static_cast<uint32_t>(from) & kNetEndBits) | (c << 31));
        to = static_cast<int32_t>((static_cast<uint32_t>(to) & kNetEndBits) | (c >> 1 << 31));
    }
};
static_assert(sizeof(NetRunArc) == 16, "a run arc fills a quarter of a cache line");
struct NetThreadStem {      // a stem node of a re-hanging and its place in the order before it
    int32_t node, next, prev, last, after;   // after: the node following node's subtree
};
struct NetThread {
    int32_t *next;          // the node after each node in the order; the last node's is the root
    int32_t *prev;          // the node before each node; the root's is the last node
    int32_t *last;          // the last node of each node's subtree in the order
    NetThreadStem *stem;    // scratch of the re-hanging, one entry per node
    int32_t *head_path;     // the last ratio test's paths from the entering arc's head and
    int32_t *tail_path;     // tail up to below the join, so the pivot walks them as arrays
    double *pi;             // the run's potentials by run node; the nodes' take them at its end
    NetTreeNode *tree;      // the run's tree, dense; the nodes' take it at its end
    NetTreeLink *links;     // its parents and subtree sizes, likewise
    NetRunArc *arcs;        // the arcs in block order, arc_count entries
    int32_t *label;         // the network's node of each run node
    int32_t *place;         // the run node of each network node
    int32_t *renumber;      // scratch of a numbering: the new run node of each old one
    NetTreeNode *spare;     // scratch of a numbering: the tree, links, labels and potentials
    NetTreeLink *spare_links;   // in the new order, which then swap places with the run's
    int32_t *spare_label;
    double *spare_pi;
    uint64_t *breaks;       // bit v of word v / 64: next[v] != v + 1, so a stretch of
                            // consecutive run nodes ends at v; the last run node's is always set
    int32_t root;           // the root as a run node
    int32_t count;          // nodes the arrays hold
    int32_t arc_count;      // arcs held
    int32_t arc_blocks;     // block count of their order; 0 until built
    int32_t arc_per;        // arc_count / arc_blocks: arcs of a block without the extra one
    int32_t arc_extra;      // arc_count % arc_blocks: blocks holding one arc more
    int32_t pivots;         // pivots since the nodes were last numbered
    int32_t relabel_interval;
    bool wide_vectors;      // the shifts and numberings take their 512-bit forms
};

// Allocates net->thread for the node count (QVRERR_NO_MEMORY, nothing changed); frees it.
int net_thread_create(NetProblem *net);
void net_thread_free(NetProblem *net);
// The thread of the current tree, from its links and subtree sizes, with the dense tree and
// potentials taken from the nodes and the run nodes numbered in the tree's preorder; nothing
// without a tree.
void net_thread_build(NetProblem *net);
// The run nodes numbered again in the thread's order.
void net_thread_relabel(NetProblem *net);
// Counts a pivot and numbers the run nodes again once relabel_interval pivots have passed.
inline void net_thread_count_pivot(NetProblem *net) {
    NetThread *t = net->thread;
    if (++t->pivots >= t->relabel_interval) net_thread_relabel(net);
}
// Every potential from the nodes into the thread's; all of them back.
void net_thread_load_potentials(NetProblem *net);
void net_thread_store_potentials(NetProblem *net);
// The run's tree back into the nodes: links, subtree sizes, tree arcs, flows and flags, the
// child lists in the thread's order; nothing without a thread or a tree.
void net_thread_store_tree(NetProblem *net);
// Arc a's place in the run's arc order, whose blocks hold arc_count / blocks or one more arcs
// (those come first); and the arc at place p, the other way.
inline int net_thread_arc_position(const NetThread *t, int a) {
    const int q = a / t->arc_blocks, b = a - q * t->arc_blocks;
    return b * t->arc_per + (b < t->arc_extra ? b : t->arc_extra) + q;
}
inline int net_thread_arc_at(const NetThread *t, int p) {
    const int wide = t->arc_per + 1, wide_places = t->arc_extra * wide;
    int b, q;
    if (p < wide_places) {
        b = p / wide;
        q = p - b * wide;
    } else {
        const int r = p - wide_places;
        b = r / t->arc_per;
        q = r - b * t->arc_per;
        b += t->arc_extra;
    }
    return b + q * t->arc_blocks;
}
// Sets arc a's status in its record and, during a run, in the run's arc order.
void net_thread_set_status(NetProblem *net, int a, int32_t status);
// Phase-1 potentials and flags of the subtree of run node top (the whole tree for -1 or the
// root) on the run's tree, as net_compute_potentials_phase1 computes them on the nodes.
void net_thread_phase1_potentials(NetProblem *net, int top);
// The re-hanging of the blocking node b's subtree below q by the entering arc at r, in the
// thread: called before the tree changes, with the stem r .. b (each node the old parent of
// the one before) in stem_nodes[0..count). Run nodes, as for the shifts.
void net_thread_rehang(NetProblem *net, const int32_t *stem_nodes, int count, int q);
// Adds amount to the potentials of top's subtree, or (outside) of every other node.
void net_thread_shift_subtree(NetProblem *net, int top, double amount);
void net_thread_shift_outside(NetProblem *net, int top, double amount);
// The walks along the order's stretches, in a plain form and, built for x86-64 alone, a form
// with 512-bit vectors for processors where cpu_has_wide_vectors() holds (NetThread's
// wide_vectors); the two forms give the same results bit for bit.
// A shift: adds amount once to pi[v] for each of the count nodes of the order from first on
// to last, with next, prev and breaks as in NetThread; the plain form needs pi to hold one
// entry past the last node.
void net_shift_stretches(double *pi, const int32_t *next, const int32_t *prev,
                         const uint64_t *breaks, int first, int last, int count, double amount);
// A numbering's gather along the order from the root: the old run node of the k-th node in
// the order gets the new number k in renumber, and its tree record, links, label and
// potential go to place k of spare, spare_links, spare_label and spare_pi, the parents still
// by old number.
void net_relabel_gather(NetThread *t);
#if QOVRA_WIDE_FORMS
void net_shift_stretches_wide(double *pi, const int32_t *next, const int32_t *prev,
                              const uint64_t *breaks, int first, int last, int count,
                              double amount);
void net_relabel_gather_wide(NetThread *t);
#endif

// Entering-arc strategies of the network simplex. Every strategy prices an arc by its reduced
// cost d = cost - pi(from) + pi(to) taken in the direction that improves: d at the lower bound,
// -d at the upper bound, the better sign for a free arc, 0 for tree and fixed arcs. The arcs
// are dealt into block_count strided blocks: block b holds arcs b, b + B, b + 2B, ...
struct NetCandidate {       // a kept candidate of the sorted strategy
    int32_t arc;
    double value;           // its priced reduced cost when last priced
};

struct NetPricing {
    // Sizes the blocks and lists for net's arcs and stores the optimality tolerance;
    // 0 or QVRERR_NO_MEMORY.
    int (*init)(NetPricing *pricer, const NetProblem *net, double tolerance);
    // The entering arc, -1 when no arc prices below -tolerance; *value its priced value.
    // Allocates nothing.
    int (*select)(NetPricing *pricer, const NetProblem *net, double *value);
    // Releases what init allocated; the record stays.
    void (*free)(NetPricing *pricer);
    // A new optimality tolerance (phase 2 reads the parameter again).
    void (*reset)(NetPricing *pricer, double tolerance);
    int32_t block_size;     // K: 15, 25, 50 or 100 by the arc count
    int32_t next_block;     // where the next scan starts, 0 <= next_block < block_count
    int32_t block_count;    // B: 1 when arcs < K, else arcs / K
    // The lists hold an arc's place in the scan: its index outside a run, its position in the
    // run's arc order (NetThread::arcs) during one.
    int32_t *list;          // multiple partial: candidate arcs, capacity 2K
    NetCandidate *pairs;    // sorted candidates: capacity K + arcs / B + 1
    int32_t *work;          // sorted candidates: the selection's work space, 2 x capacity
    int32_t length;         // entries of list or pairs in use
    int32_t capacity;       // entries of list or pairs allocated
    double tolerance;       // an arc qualifies when its value is below -tolerance
};

// The three strategies: 1 block partial, 2 multiple partial, 0 and 3 sorted candidates. Each
// returns a record with its slots filled and nothing allocated, or NULL with QVRERR_NO_MEMORY.
NetPricing *net_pricing_partial_create(int *status);
NetPricing *net_pricing_multipartial_create(int *status);
NetPricing *net_pricing_sorted_create(int *status);
// Runs the free slot and frees the record; takes NULL, sets *pricer to NULL.
void net_pricing_destroy(NetPricing **pricer);
// Block size K and block count B for arcs arcs.
int net_pricing_block_size(int arcs);
int net_pricing_block_count(int arcs);
// Moves the keep candidates of smallest value to the front of pairs[0..count), keep < count,
// by a quickselect of Hoare partitions around the middle value, whose order the pricing's
// ties follow; work holds 2 x count entries. The wide form where the processor has it
// (net_candidates.cpp), else the plain one.
void net_candidates_select_best(NetCandidate *pairs, int count, int keep, int32_t *work);
// The two forms, which leave the same order for every input. The wide one runs only where
// cpu_has_wide_vectors() holds (elsewhere it is the plain one).
void net_candidates_select_plain(NetCandidate *pairs, int count, int keep, int32_t *work);
void net_candidates_select_wide(NetCandidate *pairs, int count, int keep, int32_t *work);

// The network simplex run (net_simplex.cpp).

// The cycle that an entering arc closes and how far flow can go round it.
// Its nodes are run nodes (NetThread).
struct NetRatio {
    int32_t tail, head;    // the entering arc's flow runs from tail to head
    int32_t join;          // where the tail's and the head's paths to the root meet
    int32_t blocking;      // node whose tree arc leaves; -1 when none blocks the step
    int32_t side;          // -1: blocking on the head's path (tree flows rise), +1: the tail's
    int32_t head_count;    // nodes of the head's path below join (NetThread::head_path)
    int32_t tail_count;    // likewise of the tail's path
    int32_t blocking_at;   // the blocking node's place in its side's path
    bool increase;         // the entering arc's flow rises
    double step;           // flow pushed round the cycle; +inf when nothing bounds it
};

// The body of QVRNETprimopt: copies the tolerances and display level, drops the basis when
// ADVIND is 0, runs with the pricing strategy of NETPPRIIND and frees it. 0 whenever the run
// ends (the run state says how), else QVRERR_NO_MEMORY or a handle code; nothing printed.
int net_primopt(Environment *env, NetProblem *net);
// One run with net->pricing: a final state does nothing, a start basis starts, a stopped run
// resumes; phase 1, then phase 2 when feasible.
int net_simplex_run(Environment *env, NetProblem *net);
void net_phase1(Environment *env, NetProblem *net);
void net_phase2(Environment *env, NetProblem *net);
// The cycle of the entering arc climbed from the smaller subtree's side, the step and the
// blocking tree arc (ties keep the first found). The climbed paths are left in the thread's
// head_path and tail_path for the pivot that follows.
void net_ratio_test(const NetProblem *net, int entering, NetRatio *ratio);
// Moves the step round the cycle and swaps the entering arc for the blocking one, re-hanging
// the blocking node's subtree from the entering arc; a fixed entering arc only takes status
// fixed, an unbounded step only sets run state 12. In phase 2 the potentials stay those of the
// tree; in phase 1 the re-hung subtree's follow, and healed[] receives per side (head, tail)
// the highest node whose infeasible tree arc became feasible, -1 for none: its subtree's
// phase-1 potentials are the caller's to recompute.
void net_pivot(NetProblem *net, int entering, const NetRatio &ratio, int healed[2]);
// Scales the costs by 1/c, c the first power of 2 at or above 1.1 plus the sum of their sizes,
// so that the phase-1 charges of 1 dominate; the unscaling puts them back.
void net_scale_costs(NetProblem *net);
void net_unscale_costs(NetProblem *net);
// True when the run must stop: the stop flag, the iteration limit or the time limit; the run
// state records which in which phase.
bool net_check_limits(Environment *env, NetProblem *net);
// The iteration log on the results channel at each multiple of the log frequency, with the
// network callback, whose nonzero result sets the stop flag.
void net_log_start(Environment *env, NetProblem *net);
void net_log_iteration(Environment *env, NetProblem *net);
void net_log_end(Environment *env, const NetProblem *net);

// What a run leaves (net_solution.cpp). The value queries need a tree (Err::NoBasis without
// one).

// The SolutionStatus of the run state (0 before any result).
int net_get_status(const NetProblem *net);
// Primal and dual feasibility of the run's end; either pointer may be NULL.
int net_solninfo(const NetProblem *net, int *pfeasind, int *dfeasind);
// The objective in the caller's sense, charged with the artificial flows at NETDISPLAY 2.
int net_get_objval(const Environment *env, NetProblem *net, double *objval);
enum class NetValue { Flow, ReducedCost, Dual, Slack };
// Arc flows or reduced costs begin..end, node duals or slacks begin..end; QVRERR_NULL_POINTER,
// Err::NoBasis, QVRERR_INDEX_RANGE in that order (nothing printed).
int net_get_values(const NetProblem *net, NetValue which, double *out, int begin, int end);
// Each given output in turn: objective, flows, reduced costs, duals, slacks, status.
int net_solution(const Environment *env, NetProblem *net, int *netstat, double *objval,
                 double *x, double *pi, double *slack, double *dj);
// The iteration count (of phase 1 alone when phase1) of the last run; QVRERR_NO_SOLN and 0
// before any.
int net_get_count(const NetProblem *net, bool phase1, int *count);
// Loads a starting basis: arc statuses as BasisStatus, node status 1 for a basic artificial
// arc; checked and repaired when the next run starts.
int net_copy_base(Environment *env, NetProblem *net, const int *arcstat, const int *nodestat);
// The basis: a fixed arc as at lower bound, 1 for a node whose artificial arc is basic and
// for the root.
int net_get_base(const NetProblem *net, int *arcstat, int *nodestat);
int net_get_infeasibility_sum(NetProblem *net, double *value);

// Networks inside linear programs (net_extract.cpp, net_lp_copy.cpp): the extraction of a
// network from an LP's rows, the map that ties the two together (bases included), and the
// copy of a whole network into an LP.

// Node k's row is node_rows[k], -3 for the dummy node; arc j's column is arc_cols[j], or
// -(r+1) for the slack arc of row r or the arc of row r's range column (a row has one or the
// other, never both).
constexpr int32_t kNetDummyRow = -3;

struct NetExtractMap {
    int32_t lp_rows;
    int32_t lp_cols;
    int32_t arc_count;
    int32_t node_count;
    int32_t *node_rows;     // the nodes' rows, then the rows left out: rejected, then empty;
                            // LP rows + 1 entries, room for the dummy node with every row
    int32_t *arc_cols;      // arc_count entries
    double *node_factors;   // node_count entries: the factor of each node's row (dummy 1)
    double *arc_factors;    // arc_count entries: a column arc's flow is its column's value
                            // divided by this; 1 for slack arcs
    int32_t pure;           // 1 under the pure-network mode
    int32_t scaling;        // 0 pure, 1 reflection, 2 general scaling
    int32_t stop_at_first;  // stop at the first rejected row; always 0
};

// A map with zero counts and no arrays, its mode from QVR_PARAM_NETFIND; NULL with
// QVRERR_NO_MEMORY.
NetExtractMap *net_x_map_create(Environment *env, int *status);
// Frees the map and its arrays; takes NULL, sets *map to NULL.
void net_x_map_free(NetExtractMap **map);
// The map's arrays emptied and its counts cleared.
void net_x_map_clear(NetExtractMap *map);
bool net_x_map_is_valid(const NetExtractMap *map);

// Extracts a network from lp's rows into net under map's mode, with the LP's names when
// names is set and the LP has row and column names. 0, QVRERR_NO_PROBLEM for an invalid LP or
// network, QVRERR_NO_MEMORY (the network reset and the map empty), or a code of the network
// copy.
int net_x_extract(Environment *env, NetExtractMap *map, Problem *lp, NetProblem *net,
                  bool names);

// The rows tried in turn: index order under the pure mode, else by increasing count of
// nonzeros, ties in index order; the non-empty rows of count[] (entries per row) go into
// order[], which returns how many. start[] has room for the longest count + 2 entries.
int net_x_row_order(int rows, const int32_t *count, bool pure, int32_t *order,
                    int32_t *start);

// The scale classes of the accepted rows: a union-find whose links carry factors, so that a
// row's factor is the product of the factors from it to its class's root.
struct NetScaleClasses {
    int32_t *parent;        // the row's link, itself at a root
    int32_t *size;          // rows in the class, at its root
    double *factor;         // the factor of the row's link, 1 at a root
};
// The row's factor relative to its class's root, with the path compressed; *root its root.
double net_x_row_scale_get(NetScaleClasses *classes, int row, int *root);
// Joins the classes of roots a (the row's) and b (the column's) so that the factor of a
// relative to b becomes ratio: the smaller class goes under the larger, a under b on a tie.
void net_x_row_scale_merge(NetScaleClasses *classes, int a, int b, double ratio);

// Arc and node statuses of the network from lp's basis, loaded into net; the optional arrays
// are used in place of work arrays (cstat: LP columns, rstat: LP rows, arcstat, nodestat).
int net_x_lp_basis_to_net(Environment *env, const NetExtractMap *map, Problem *lp,
                          NetProblem *net, int *cstat, int *rstat, int *arcstat,
                          int *nodestat);
// LP statuses from net's basis, installed in lp unless the caller gives cstat and rstat,
// which then receive them; arcstat and nodestat, when given, receive the network's.
int net_x_net_to_lp(Environment *env, const NetExtractMap *map, NetProblem *net, Problem *lp,
                    int *arcstat, int *nodestat, int *cstat, int *rstat);
// Each arc's LP column (-(r+1) for a slack or range column of row r) and each node's LP row.
void net_x_colmap_get(const NetExtractMap *map, int32_t *colmap);
void net_x_rowmap_get(const NetExtractMap *map, int32_t *rowmap);

// Copies the whole network into lp: one 'E' row per node, one column per arc; the map
// becomes the identity.
int net_copy_to_lp(Environment *env, NetExtractMap *map, NetProblem *net, Problem *lp);
