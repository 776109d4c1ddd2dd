// Branch-and-bound nodes, attachments and branch records.
#include "mip/node.h"

#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/settings.h"
#include "mip/mip_callbacks.h"
#include "mipcuts/cut_store.h"

// ---- Nodes -----------------------------------------------------------------------------------

BbNode *node_alloc() { return alloc_array<BbNode>(1); }

BbNode *node_new() {
    // Zeroing gives the null pointers, the depth 0 and the form codes 0. Only fields whose empty
    // value is not zero are set below, since 0 would be a valid column, set or sequence number.
    BbNode *node = alloc_zeroed<BbNode>(1);
    if (!node) return nullptr;
    node->branch_column = -1;
    node->sos_index = -1;
    node->seqnum = -1;
    node->kind = 'F';
    node->branch_type = 'N';
    return node;
}

// The child is overwritten as a whole, so it may come straight from node_alloc, but it must own
// nothing yet: an attachment or packed words it held would be lost.
void node_copy(BbNode *child, const BbNode *parent) {
    if (!child || !parent) return;
    *child = *parent;
    // The assignment above copied the parent's owning pointers. Without these resets node_free
    // would release the same blocks twice. packed_count keeps the parent's value, which means
    // nothing while packed is null.
    child->attachment = nullptr;
    child->packed = nullptr;
    child->seqnum = -1;
}

void node_free(Environment *env, BbNode **node) {
    if (!node || !*node) return;
    BbNode *n = *node;
    // The user handle lives in the attachment, so the call has to come before the attachment is
    // freed.
    mcb_call_delete_node(env, n->seqnum, n->attachment ? n->attachment->user_handle : nullptr);
    node_attachment_free(&n->attachment);
    mem_free(&n->packed);
    mem_free(node);
}

// For example, 10 packed words and an attachment without items give 88 + 40 + 24 = 152 bytes.
int64_t node_stored_size(const BbNode *node) {
    if (!node) return 0;
    int64_t bytes = kNodeChargeBytes;
    // Widened before the multiplication so that the product is formed in 64 bits.
    if (node->packed) bytes += static_cast<int64_t>(kPackedWordBytes) * node->packed_count;
    const NodeAttachment *att = node->attachment;
    if (!att) return bytes;
    bytes += kAttachmentChargeBytes;
    if (att->norms) bytes += kNormsChargeBytes + node_norms_serial_size(att->norms);
    if (att->cuts) bytes += node_cutlist_serial_size(att->cuts);
    if (att->bounds) bytes += node_bcl_serial_size(att->bounds);
    if (att->undo) bytes += node_undolist_serial_size(att->undo);
    if (att->int_item) bytes += node_intitem_serial_size(att->int_item);
    if (att->orig_bounds) bytes += node_bcl_serial_size(att->orig_bounds);
    return bytes;
}

// ---- Attachments -----------------------------------------------------------------------------

int node_attachment_create(NodeAttachment **att) {
    *att = alloc_zeroed<NodeAttachment>(1);
    return *att ? 0 : QVRERR_NO_MEMORY;
}

void node_attachment_free(NodeAttachment **att) {
    if (!att || !*att) return;
    NodeAttachment *a = *att;
    node_bcl_free(&a->bounds);
    node_bcl_free(&a->orig_bounds);
    node_undolist_free(&a->undo);
    node_intitem_free(&a->int_item);
    node_cutlist_free(&a->cuts);
    // Takes the attachment itself, not the address of a list as the calls above do. The user
    // handle is left alone because it belongs to the user.
    node_norms_free(a);
    mem_free(att);
}

// An original-column list that exists but has no entries still counts as empty; the other items
// count by their presence alone.
bool node_attachment_is_empty(const NodeAttachment *att) {
    return !att || (!att->norms && !att->cuts && !att->bounds && !att->undo && !att->int_item &&
                    !att->user_handle && node_bcl_length(att->orig_bounds) == 0);
}

// ---- Branch records --------------------------------------------------------------------------

int br_array_grow(BranchRecord **array, int *capacity, int n) {
    if (n <= *capacity) return 0;
    // The block may move, so pointers to single records must not be kept across a call that grows
    // the array.
    if (!realloc_array(array, static_cast<size_t>(n))) return QVRERR_NO_MEMORY;
    // Growing from 2 to 5 initialises records 2, 3 and 4; records 0 and 1 keep their lists.
    for (int i = *capacity; i < n; ++i) br_init(&(*array)[i]);
    *capacity = n;
    return 0;
}

// Overwrites the list pointers without freeing them, so it is meant for raw records, not for ones
// that already own lists.
void br_init(BranchRecord *rec) {
    std::memset(rec, 0, sizeof *rec);
    rec->kind = 'N';
    rec->column = -1;
    rec->seqnum = -1;
}

// The record must have been through br_init, because its list pointers are read here. The estimate
// and the implied list stay as they were.
void br_set(BranchRecord *rec, char kind, int column, int set, double value, int seqnum,
            double bound, double increment) {
    rec->kind = kind;
    rec->column = column;
    rec->set = set;
    rec->value = value;
    rec->seqnum = seqnum;
    rec->bound = bound;
    rec->increment = increment;
    rec->user_handle = nullptr;
    node_bcl_clear(rec->bounds);
    node_bcl_clear(rec->orig_bounds);
    cut_store_clear(rec->local_rows);
}

void br_set_increment(BranchRecord *rec, double x) { rec->increment = x; }
void br_set_estimate(BranchRecord *rec, double x) { rec->estimate = x; }
void br_set_user_handle(BranchRecord *rec, void *handle) { rec->user_handle = handle; }
void br_set_seqnum(BranchRecord *rec, int seqnum) { rec->seqnum = seqnum; }

void br_get(const BranchRecord *rec, int *kind, int *column, int *set, double *value,
            int *seqnum, double *bound, double *increment, double *estimate) {
    if (kind) *kind = rec->kind;
    if (column) *column = rec->column;
    if (set) *set = rec->set;
    if (value) *value = rec->value;
    if (seqnum) *seqnum = rec->seqnum;
    if (bound) *bound = rec->bound;
    if (increment) *increment = rec->increment;
    if (estimate) *estimate = rec->estimate;
}

// n has to cover every record that may own lists, including those not in use now. The caller's
// capacity is not reset; left above 0, it would make br_array_grow return success with a null
// array.
void br_array_free(BranchRecord **array, int n) {
    if (!array || !*array) return;
    for (int i = 0; i < n; ++i) {
        BranchRecord *rec = &(*array)[i];
        cut_store_free(&rec->local_rows);
        node_bcl_free(&rec->bounds);
        node_bcl_free(&rec->implied);
        node_bcl_free(&rec->orig_bounds);
    }
    mem_free(array);
}

int br_grow_candidate_arrays(double **first, double **second, int *capacity, int n) {
    const bool a = realloc_array(first, static_cast<size_t>(n));
    const bool b = realloc_array(second, static_cast<size_t>(n));
    // The capacity moves only when both succeed: if growing from 8 to 16 fails for one array, 8
    // still holds for both.
    if (!a || !b) return QVRERR_NO_MEMORY;
    *capacity = n;
    return 0;
}
