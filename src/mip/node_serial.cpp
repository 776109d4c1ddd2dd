// The serial form of an open node, written into node-file blocks and tree files, and the
// table of user handles that such forms refer to by number.
#include <algorithm>

#include "env/error_codes.h"
#include "env/memory.h"
#include "env/serial_bytes.h"
#include "mip/node.h"
#include "mip/node_file.h"

namespace {

constexpr int kIntItemBytes = 8;   // the int item's room, present or not

// Attachment flag values. With kAttachedOriginal the original-column changes of user children
// follow the user handle as one more bound-change list; a node without them is written with
// kAttached, byte for byte the form written before that list existed.
constexpr int32_t kAttached = 1;
constexpr int32_t kAttachedOriginal = 2;

bool has_original_changes(const NodeAttachment *att) {
    return att && node_bcl_length(att->orig_bounds) > 0;
}

int32_t packed_words(const BbNode *node) { return node->packed ? node->packed_count : 0; }

// The readers of the items speak of memory as QVRERR_NO_MEMORY; a node that cannot be
// rebuilt for want of memory is the tree's 2052.
int node_status(int status) { return status == QVRERR_NO_MEMORY ? Err::TreeOutOfMemory : status; }

}  // namespace

int64_t node_serial_size(const BbNode *node) {
    int64_t size = kNodeSerialFixed + 4 * static_cast<int64_t>(packed_words(node));
    const NodeAttachment *att = node->attachment;
    if (!att) return size;
    size += node_norms_serial_size(att->norms);
    size += node_cutlist_serial_size(att->cuts);
    size += node_bcl_serial_size(att->bounds);
    size += node_undolist_serial_size(att->undo);
    if (has_original_changes(att)) size += node_bcl_serial_size(att->orig_bounds);
    return size + kIntItemBytes + 4;
}

void node_serialise(const BbNode *node, int32_t handle, unsigned char *buffer) {
    unsigned char *p = buffer;
    p = ser_put_i32(p, static_cast<int32_t>(node_serial_size(node)));
    p = ser_put_f64(p, node->infeas_sum);
    p = ser_put_f64(p, node->estimate_increment);
    p = ser_put_f64(p, node->objective);
    p = ser_put_f64(p, node->bound);
    p = ser_put_f64(p, node->branch_value);
    const NodeAttachment *att = node->attachment;
    const int32_t words = packed_words(node);
    p = ser_put_i32(p, !att ? 0 : has_original_changes(att) ? kAttachedOriginal : kAttached);
    p = ser_put_i32(p, 0);   // the packed words follow the fixed fields
    p = ser_put_i32(p, words);
    const int32_t ints[] = {node->explicit_count, node->branch_column, node->sos_index,
                            node->depth,          node->infeas_count,  node->row_count,
                            node->parent_number,  node->seqnum};
    for (int32_t v : ints) p = ser_put_i32(p, v);
    p = ser_put_char(p, node->kind);
    p = ser_put_char(p, node->branch_type);
    p = ser_put_char(p, node->binfix_form);
    p = ser_put_char(p, node->intbound_form);
    for (int32_t i = 0; i < words; ++i) p = ser_put_u32(p, node->packed[i]);
    if (!att) return;
    p = node_norms_serialise(att->norms, p);
    p = node_cutlist_serialise(att->cuts, p);
    p = node_bcl_serialise(att->bounds, p);
    // The undo list and the int item may write less than the room they count; that room is
    // zero-filled so that no stale memory reaches a file.
    unsigned char *item = p;
    const int undo_bytes = node_undolist_serial_size(att->undo);
    std::fill(item, item + undo_bytes, static_cast<unsigned char>(0));
    node_undolist_serialise(att->undo, item);
    p = item + undo_bytes;
    std::fill(p, p + kIntItemBytes, static_cast<unsigned char>(0));
    node_intitem_serialise(att->int_item, p);
    p += kIntItemBytes;
    p = ser_put_i32(p, handle);
    if (has_original_changes(att)) node_bcl_serialise(att->orig_bounds, p);
}

namespace {

// Reads the attachment items of a node from p up to end; original (the flag said so): the
// original-column changes follow the user handle.
int read_attachment(NodeAttachment *att, const unsigned char *p, const unsigned char *end,
                    NodeHandleTable *handles, bool original) {
    int status = 0;
    att->norms = node_norms_deserialise(&p, end, &status);
    if (!status) att->cuts = node_cutlist_deserialise(&p, end, &status);
    if (!status) att->bounds = node_bcl_deserialise(&p, end, &status);
    if (status) return status;
    // The undo list and int item advance by the room they count, whatever they read.
    const unsigned char *item = p;
    att->undo = node_undolist_deserialise(&item, end, &status);
    if (status) return status;
    p += node_undolist_serial_size(att->undo);
    if (!ser_room(p, end, 1, kIntItemBytes + 4)) return Err::TempRead;
    item = p;
    att->int_item = node_intitem_deserialise(&item, end, &status);
    if (status) return status;
    p += kIntItemBytes;
    const int32_t handle = ser_get_i32(p);
    p += 4;
    if (original) {
        att->orig_bounds = node_bcl_deserialise(&p, end, &status);
        if (status) return status;
    }
    if (p != end) return Err::TempRead;
    if (handles && handle > 0 && handle <= handles->count) {
        att->user_handle = handles->items[handle - 1];
        handles->items[handle - 1] = nullptr;
    }
    return 0;
}

}  // namespace

int node_deserialise(BbNode **node, const unsigned char *buffer, const unsigned char *end,
                     NodeHandleTable *handles, int64_t *size) {
    *node = nullptr;
    const unsigned char *p = buffer;
    if (!ser_room(p, end, 1, kNodeSerialFixed)) return Err::TempRead;
    const int32_t bytes = ser_get_i32(p);
    const int32_t attached = ser_get_i32(p + 44);
    const int32_t words = ser_get_i32(p + 52);
    // The size word must cover the fixed fields and the packed words and lie within the bytes.
    if (bytes < kNodeSerialFixed || !ser_room(p, end, bytes, 1) || words < 0 ||
        words > (bytes - kNodeSerialFixed) / 4 ||
        (!attached && bytes != kNodeSerialFixed + 4 * words))
        return Err::TempRead;
    BbNode *n = node_new();
    if (!n) return Err::TreeOutOfMemory;
    p += 4;
    n->infeas_sum = ser_get_f64(p);
    n->estimate_increment = ser_get_f64(p + 8);
    n->objective = ser_get_f64(p + 16);
    n->bound = ser_get_f64(p + 24);
    n->branch_value = ser_get_f64(p + 32);
    p = buffer + 56;
    int32_t *ints[] = {&n->explicit_count, &n->branch_column, &n->sos_index,
                       &n->depth,          &n->infeas_count,  &n->row_count,
                       &n->parent_number,  &n->seqnum};
    for (int32_t *v : ints) {
        *v = ser_get_i32(p);
        p += 4;
    }
    n->kind = static_cast<char>(p[0]);
    n->branch_type = static_cast<char>(p[1]);
    n->binfix_form = static_cast<char>(p[2]);
    n->intbound_form = static_cast<char>(p[3]);
    p += 4;
    int status = 0;
    if (words > 0) {
        n->packed = alloc_array<uint32_t>(static_cast<size_t>(words));
        if (!n->packed) status = Err::TreeOutOfMemory;
        for (int32_t i = 0; !status && i < words; ++i, p += 4) n->packed[i] = ser_get_u32(p);
        n->packed_count = words;
    }
    if (!status && attached) {
        status = node_attachment_create(&n->attachment);
        if (!status)
            status = read_attachment(n->attachment, p, buffer + bytes, handles,
                                     attached == kAttachedOriginal);
    }
    if (status) {
        // The node was never in the search: it leaves without a delete-node report.
        n->seqnum = -1;
        node_free(nullptr, &n);
        return node_status(status);
    }
    *node = n;
    *size = bytes;
    return 0;
}

int32_t node_handle_register(NodeHandleTable *table, void *handle) {
    if (!handle) return 0;
    if (table->count == table->capacity) {
        const int32_t want = std::max(16, 2 * table->capacity);
        if (!realloc_array(&table->items, static_cast<size_t>(want))) return -Err::TreeOutOfMemory;
        table->capacity = want;
    }
    table->items[table->count++] = handle;
    return table->count;
}

void node_handles_free(NodeHandleTable *table) {
    mem_free(&table->items);
    table->count = 0;
    table->capacity = 0;
}
