// Branch-and-bound nodes, their optional attachments, and the branch records from which
// child nodes are created.
#pragma once
#include <cstdint>

#include "mip/node_lists.h"
#include "mip/node_norms.h"

struct Environment;
struct CutStore;

// NodeKind: 'F' a fresh node whose bounds are not packed, 'T' a node whose bounds and basis
// are packed into its words.
// BranchType: 'N' none (the root), 'D' and 'U' a variable branched down and up, 'L' and 'R'
// the parts of an SOS branch, 'A' a branch given only by bound changes and local rows, 'X' a
// child of the user's branch callback, 'd' and 'u' a down and up pair of user branch records.

// Where code of the delete-node callback.
constexpr int kWhereDeleteNode = 112;
// The delete-node callback as the settings block holds it: (environment, where code, the
// callback's handle, the node's sequence number, the node's user handle or NULL).
typedef int (*DeleteNodeCallbackFn)(Environment *env, int wherefrom, void *cbhandle, int seqnum,
                                    void *handle);

// The optional items of a node; a fresh attachment has every field NULL.
struct NodeAttachment {
    NodeNorms *norms;           // warm-start norms; owned
    NodeCutList *cuts;          // pooled cuts that are rows of the node LP; owned
    BoundChangeList *bounds;    // bound changes; owned
    BoundUndoList *undo;        // bound undo list; owned
    NodeIntItem *int_item;      // extension-constraint state; owned
    void *user_handle;          // what the user's branch callback attached; the user's
    BoundChangeList *orig_bounds;  // bound changes that user children on the way from the
                                // root made on original columns presolve removed (indices
                                // of the user's problem); owned
};

// One subproblem of the search. The field order is that of the node image in node files.
struct BbNode {
    double infeas_sum;          // at the LP solution of the node branched on: sum of
                                // min(f, 1 - f) and the violations of sets and extensions
    double estimate_increment;  // added to the objective to estimate the best integer value
    double objective;           // LP objective of the node branched on (the root: its own)
    double bound;               // lower bound on every integer solution below (minimisation)
    double branch_value;        // value at which the branching column was split
    NodeAttachment *attachment; // optional items; NULL when none; owned
    uint32_t *packed;           // encoded bounds, fixings and basis; NULL when not encoded; owned
    int32_t packed_count;       // words in packed; meaningful only while packed is set
    int32_t explicit_count;     // bound entries stored as an explicit list
    int32_t branch_column;      // column branched on (SOS: the member at the split); -1 none
    int32_t sos_index;          // set branched on; -1 none
    int32_t depth;              // 0 at the root
    int32_t infeas_count;       // fractional columns, violated sets and extension constraints
    int32_t row_count;          // rows of the node LP when the node was encoded
    int32_t parent_number;      // the thread's processed-node count when the parent branched
    int32_t seqnum;             // number for callbacks and the log; -1 until numbered
    char kind;                  // NodeKind
    char branch_type;           // BranchType
    char binfix_form;           // 0 no split forms, 1 bitmap, 2 explicit list
    char intbound_form;         // 0 no split forms, 1 packed bit fields, 2 explicit list
};

// One child that branching or the user's branch callback wants created.
struct BranchRecord {
    char kind;                  // BranchType; 'N' for a record not in use
    int32_t column;             // branching column or the SOS member at the split; -1 none
    int32_t set;                // SOS index for 'L' and 'R'
    int32_t seqnum;             // given to the child; -1 until numbered
    double value;               // branching value
    double bound;               // bound proposed for the child
    double estimate;            // the user's estimate for 'X' children
    double increment;           // copied into the child's estimate increment
    void *user_handle;          // the user's; NULL unless the callback gave one
    BoundChangeList *bounds;    // changes defining the child; owned by the record array
    BoundChangeList *implied;   // changes from single-column local rows of a user branch;
                                // owned by the record array
    CutStore *local_rows;       // rows valid only in the child's subtree; owned by the array
    BoundChangeList *orig_bounds;  // a user child's changes on original columns that presolve
                                // removed (values as given); owned by the array; emptied
                                // with the bound-change list
};

// Bytes charged to the tree's memory account per node and per attachment; they are the sizes
// the memory limits of the search are set in.
constexpr int kNodeChargeBytes = 88;
constexpr int kPackedWordBytes = 4;
constexpr int kAttachmentChargeBytes = 24;
constexpr int kNormsChargeBytes = 28;

// ---- Nodes -----------------------------------------------------------------------------------

BbNode *node_alloc();   // uninitialised; NULL when out of memory
// A fresh node: numbers 0, branching column and set -1, sequence number -1, kind 'F', branch
// type 'N', no attachment or packed words; NULL when out of memory.
BbNode *node_new();
// Copies every field of parent into child, then gives the child no attachment, no packed
// words and sequence number -1. Nothing when either is NULL.
void node_copy(BbNode *child, const BbNode *parent);
// Frees the node with its attachment and packed words and clears *node. A numbered node is
// first reported to the delete-node callback when one is registered.
void node_free(Environment *env, BbNode **node);
// 88 + 4 per packed word; with an attachment 24 more and the serial sizes of its items (norms
// 28 more; the original-column changes counted like the bound changes). 0 for NULL.
int64_t node_stored_size(const BbNode *node);

// ---- Attachments -----------------------------------------------------------------------------

int node_attachment_create(NodeAttachment **att);   // 0, or QVRERR_NO_MEMORY and NULL
void node_attachment_free(NodeAttachment **att);
bool node_attachment_is_empty(const NodeAttachment *att);

// ---- Branch records --------------------------------------------------------------------------

// Room for n records; the new ones initialised by br_init; QVRERR_NO_MEMORY leaves the array.
int br_array_grow(BranchRecord **array, int *capacity, int n);
void br_init(BranchRecord *rec);
// Sets the fields given, clears the user handle and empties (keeps) both bound-change lists of
// the record's own changes (presolved and original columns) and the local-row store.
void br_set(BranchRecord *rec, char kind, int column, int set, double value, int seqnum,
            double bound, double increment);
void br_set_increment(BranchRecord *rec, double x);
void br_set_estimate(BranchRecord *rec, double x);
void br_set_user_handle(BranchRecord *rec, void *handle);
void br_set_seqnum(BranchRecord *rec, int seqnum);
// Every output optional.
void br_get(const BranchRecord *rec, int *kind, int *column, int *set, double *value,
            int *seqnum, double *bound, double *increment, double *estimate);
// Frees the lists and stores of the first n records, then the array; takes NULL.
void br_array_free(BranchRecord **array, int n);
// Reallocates the two candidate arrays of branching to n entries; when one reallocation fails
// the other's new block is kept, the capacity stays and QVRERR_NO_MEMORY is returned.
int br_grow_candidate_arrays(double **first, double **second, int *capacity, int n);
