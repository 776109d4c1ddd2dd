// The node-loop record of a search thread (MipThread) with the settings it resolves for the
// run, and the work record of the packed node encoding (MipWork). Both hang in a problem's
// MipData and are rebuilt at every root; a parallel search gives every worker its own thread
// record.
#pragma once
#include "env/settings.h"
#include "mip/mip_context.h"
#include "mip/node.h"
#include "mip/node_lists.h"

struct Environment;
struct Problem;
struct MipData;
struct ScratchPool;
struct CutStore;
struct LinContainer;

constexpr int kThreadCallbacks = 7;   // branch, branch without solution, cut, node, heuristic,
                                      // incumbent and solve callbacks, in that order
constexpr int kThreadScratch = 4;     // scratch buffers a thread keeps from its pool
constexpr int kSubmipSeen = 64;       // neighbourhoods a thread remembers having searched

struct MipThread {
    int branch_dir;                 // QVR_PARAM_BRDIR
    int strict_check;               // set by root processing: recount and re-solve candidates
    int heur_freq;                  // QVR_PARAM_HEURFREQ
    int display;                    // QVR_PARAM_MIPDISPLAY
    int log_interval;               // 1 under MIPDISPLAY 5, else QVR_PARAM_MIPINTERVAL
    int nodefile;                   // QVR_PARAM_NODEFILEIND
    int node_limit;                 // QVR_PARAM_NODELIM
    int order_switch;               // QVR_PARAM_MIPORDIND
    int sol_limit;                  // QVR_PARAM_INTSOLLIM
    int subalg;                     // QVR_PARAM_SUBALG resolved: 0 is 4 with quadratic
                                    // constraints, else 2
    int nodesel;                    // QVR_PARAM_NODESEL, adjusted by the emphasis
    int varsel;                     // QVR_PARAM_VARSEL resolved
    int strong_itlim;               // QVR_PARAM_STRONGITLIM, adjusted by the emphasis
    int rins_freq;                  // QVR_PARAM_RINSHEUR; 0 is -1 (100 under emphasis 4)
    int dual_pricing;               // QVR_PARAM_DPRIIND
    int no_rins;                    // hidden switch kHiddenThreadNoRins; also the switch that
                                    // keeps the LP-solution heuristic, the shift repair and the
                                    // candidate improvement off (the heuristic driver clears it
                                    // for its first root call and sets it back afterwards)
    double time_limit;              // QVR_PARAM_TILIM
    double epagap;                  // QVR_PARAM_EPAGAP
    double epgap;                   // QVR_PARAM_EPGAP
    double epint;                   // QVR_PARAM_EPINT
    double epint2;                  // second integrality tolerance; the user's at the root
    double bttol;                   // QVR_PARAM_BTTOL, adjusted by the emphasis
    MipCallbackFn callbacks[kThreadCallbacks];   // of the MIP settings; not owned
    int working;                    // 1 at creation
    int nodes_done;                 // nodes processed by this thread
    int node_counters[3];           // working counters of the node loop
    double start_time;              // set when the search starts
    double start_ticks;             // tick clock in seconds when the search starts
    double work_value;              // working value of the node loop
    int cand_capacity;              // non-continuous columns, at least 1
    double *x;                      // one per column; owned
    int row_wt_count;               // entries of row_wt_down and row_wt_up
    double *row_wt_down;            // per row, the dual-price weights of branching estimates;
    double *row_wt_up;              // owned; NULL until branching needs them, grown with rows
    double *deg_down;               // per candidate, the objective change of one dual ratio
    double *deg_up;                 // step down and up; cand_capacity entries; owned; NULL
                                    // until needed
    int *col_i0;                    // one per column; owned; NULL until needed
    int *col_i1;
    // Branching candidates, as the node evaluation lists them and branching narrows them.
    int cand_count;                 // candidates in use
    int cand_positions;             // 1: cand_index holds basis positions, 0: columns
    int *cand_index;                // cand_capacity entries; owned
    double *cand_frac;              // fractional part f of each, 0 < f < 1; owned
    double *cand_down;              // estimated objective change of the down and up child;
    double *cand_up;                // owned
    double estimate_increment;      // estimated increase from the node to its best integer
                                    // descendant, set by branching
    int *col_priority;              // branching priority per column while an order is in
                                    // force, else NULL; owned
    int *col_direction;             // preferred direction per column (1 up, -1 down, 0 none)
                                    // when the order gives any, else NULL; owned
    int threads;                    // the MIP thread count
    BoundChangeList *node_bounds;   // made, with room for the candidates, sets and extension
                                    // constraints; owned
    NodeCutList *node_cuts;         // node lists of the loop: the cut lists NULL until used,
                                    // the others made; owned
    BoundChangeList *child_bounds;
    NodeCutList *child_cuts;
    BoundChangeList *extra_bounds[2];
    BoundUndoList *undo[2];
    NodeIntItem *int_items[2];
    // The second set of lists child creation builds the other children in (with undo[1],
    // int_items[1] and child_cuts): their bound changes and their own (implied) changes; owned,
    // NULL until branching needs them.
    BoundChangeList *sibling_bounds;
    BoundChangeList *sibling_implied;
    int best_candidate;             // -1 none yet
    int second_candidate;           // -1 none yet
    double *scratch_buf[kThreadScratch];   // class 0 buffers of the pool; NULL until taken:
                                    // the saved node bounds of bound propagation, slot s
                                    // holding its lower bounds in 2s and upper in 2s + 1
    int last_column;                // -1 none yet
    int prop_tag[2];                // node number whose propagated bounds each saved slot
                                    // holds; -1 empty
    int prop_calls;                 // node propagation calls of this thread
    int prop_last_change;           // prop_calls at the last call that changed a bound; -1
    int *prop_queue_items;          // 2 x rows each: the row queue of propagation; owned
    int *prop_queue_flags;
    int *status;                    // one per column and row; owned
    ScratchPool *scratch;           // the thread's scratch pool; owned
    BbNode *current;                // node under way; not owned
    BranchRecord *children;         // child records of the last branching; owned
    int children_capacity;          // records children has room for
    int children_count;
    CutStore *cut_store;            // thread-local cuts; owned
    // Node loop state. The thread's lists above: node_bounds holds the changes made since the
    // root (what installing the next node undoes, and what encoding a node stores), undo[0]
    // their previous bounds, node_cuts the LP's cut rows, child_bounds the list of the node
    // last installed.
    int log_header_pending;         // 1: the next node line prints the table heads first
    double node_objective;          // objective of the last node LP, minimisation form
    int int_infeas;                 // fractional integer columns of the node LP solution
    int total_infeas;               // integer + SOS + extension infeasibilities
    int sos_infeas;                 // violated sets
    int ext_infeas;                 // violated extension constraints
    double infeas_sum;              // summed infeasibility of all three
    double node_estimate;           // objective + estimate increment, set by branching
    int pops;                       // nodes taken from the tree
    int last_bound_move_pop;        // pops when the tree's best bound last moved
    int record_next_pop;            // 1: the next pop counts as a best-bound move
    int dive_length;                // nodes processed since the dive began
    BbNode *local[6];               // two sets of three: a processed node and its children;
                                    // owned while here
    int local_index;                // 0 or 3: the set whose first slot is processed
    int has_current;                // 1 when current is set
    int next_seqnum;                // next sequence number to hand out
    int seq_stride;                 // advance of next_seqnum: the number of search threads
    int thread_index;               // index among the search threads (buffer of the tree)
    RunOptions *options;            // the thread's own run options in a parallel search, which
                                    // node installation adjusts; NULL: the context's
    SubproblemResult subresult;     // outcome of this thread's last node LP solve
    // Branching on extension constraints (lin_branch).
    int lin_level;                  // level of the last extension branching; INT_MAX before
    int lin_level_mode;             // 1: objects below the current level are passed over
    int lin_node_state;             // node state of the branching under way (br_choose's)
    double lin_branch_value;        // raised to 1e-10 when an object branched
    double lin_offset;              // subtracted from the evaluation values (objective offset)
    int lin_fix_seen;               // entries of undo[0] the fixing hook has passed on
    const LinContainer *lin;        // extension constraints of the search's problem (its node
                                    // problem has none); not owned
    HeuristicCounters heur;         // the node heuristics' counters of this thread
    // Keys of the neighbourhoods (bounds, rows and cutoff) whose sub-MIP ended without a new
    // solution, each in the slot of its key modulo kSubmipSeen; 0 empty.
    uint64_t submip_seen[kSubmipSeen];
    // The node-time callbacks.
    BranchRecord *user_children;    // children the branch callback made; owned
    int user_child_capacity;        // records of user_children
    int user_child_count;           // children made in the current branch callback call
    BranchRecord *cb_proposals;     // the library's children while the branch callback runs,
                                    // else NULL; not owned
    int cb_proposal_count;
    BbNode *cb_local[6];            // the local nodes as the callbacks number them; not owned
    int cb_local_count;             // entries of cb_local
};

// The layout of the packed node encoding, built once per run (node_layout_build).
constexpr int kNodeClasses = 14;      // classes 0-12 and the end marker 13
struct MipWork {
    int cols;                       // columns the arrays are sized for
    int class_start[kNodeClasses];  // first position of class k in order
    int class_size[kNodeClasses];   // columns of class k (class 1 spans classes 2-12)
    int class_words[kNodeClasses];  // words the dense form of class k needs
    int placed;                     // columns in order (classes 0-12)
    int *order;                     // position -> column, placed entries; owned
    int *position;                  // column -> position in order, -1 when not placed; owned
    int *column_class;              // column -> class (0, 2-12), -1 when not placed; owned
    int *base;                      // integer bit-field columns: global lower bound; owned
    int *range;                     // and global upper bound less base; owned
    int row_status_width;           // 1, or 2 with ranged rows
    int index_width;                // bits of an explicit column index
    int index_span;                 // 2 to the power index_width
    int value_width;                // bits of an explicit value; 32: one whole word
    int value_span;                 // 2 to the power value_width (0 for 32 bits)
    int has_continuous;             // sets or extension constraints: continuous changes kept
    int scratch_capacity;           // entries of each scratch array, at least cols + 1
    int32_t *scratch_a;             // work arrays of the encoder and decoder; owned
    int32_t *scratch_b;
    int32_t *scratch_c;
    char *scratch_kinds;            // owned
    BoundChangeList *bounds;        // scratch list of the encoder; owned
};

// Replaces the problem's thread record (MipData slot 1) by one built from the settings:
// QVRERR_NULL_POINTER when the problem is not valid or has no MipData, QVRERR_NO_MEMORY with
// the slot left NULL. A problem with quadratic constraints and VARSEL 2, 3 or 4 prints a
// warning and gets 1.
int mip_thread_create(Environment *env, Problem *lp);
// Frees the thread record (its scratch buffers going back to the pool first) and clears
// *thread; cols is the extended column count the buffers were taken for. Takes NULL.
void mip_thread_free(MipThread **thread, int cols);
// Replaces the problem's work record (slot 2); QVRERR_NULL_POINTER or QVRERR_NO_MEMORY as above.
int mip_work_create(Problem *lp);
void mip_work_free(MipWork **work);

// The records of one thread of a parallel search, made from the calling thread's records for
// the thread's copy of the node problem. The thread record takes the parent's resolved
// settings, callbacks and clocks, copies of its priority and direction arrays, and fresh
// lists, scratch pool and buffers (the branching work arrays the parent has, of its sizes);
// the work record copies the encoding layout with fresh scratch arrays. 0 or
// QVRERR_NO_MEMORY, with nothing left made.
int mip_clone_thread_record(const Problem *node_lp, MipData *clone, const MipThread *parent);
int mip_clone_work_record(const Problem *node_lp, MipData *clone, const MipWork *parent);
// A MipData with the thread and work records above (no work record when work is NULL), or NULL
// with *status QVRERR_NO_MEMORY.
MipData *mip_clone_mipdata(const Problem *node_lp, const MipThread *thread, const MipWork *work,
                           int *status);
// Frees a clone made by mip_clone_mipdata and clears *clone; cols is the column count with
// range columns. Takes NULL.
void mip_clone_mipdata_free(MipData **clone, int cols);
