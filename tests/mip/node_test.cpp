// Nodes, attachments and branch records: the memory charge of a node, the delete-node
// callback when a numbered node is freed, copies that share nothing owned, and branch-record
// arrays that grow, reset and free their lists.
#include <gtest/gtest.h>

#include <vector>

#include "../env/capture.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/settings.h"
#include "mip/node.h"
#include "mipcuts/cut_pool.h"

namespace {

// The handle starts as a non-null dummy, so a case that expects a null handle passes only if the
// callback really stored one. The counters start at 0, so an unexpected call shows up in calls.
struct Deleted {
    int calls = 0;
    int where = 0;
    int seqnum = 0;
    void *handle = reinterpret_cast<void *>(1);
};

// Copies the arguments of the latest call into the Deleted record that cbhandle points to, and
// counts the calls, so a test can tell one report from a repeated one.
int on_delete(Environment *, int wherefrom, void *cbhandle, int seqnum, void *handle) {
    Deleted *d = static_cast<Deleted *>(cbhandle);
    ++d->calls;
    d->where = wherefrom;
    d->seqnum = seqnum;
    d->handle = handle;
    return 1;   // not examined
}

// The delete-node callback registered in the environment's MIP settings.
void register_delete(Environment *env, Deleted *d) {
    // The cast hides on_delete's real signature from the compiler. A change to its parameters
    // would still build here, so they must be kept in step by hand with what a delete-node
    // callback is given.
    env->mip_settings->delete_node_cb_fn = reinterpret_cast<MipCallbackFn>(on_delete);
    // The settings hold the bare address of the record, not a copy, so d has to stay alive as long
    // as a numbered node can be freed with this callback registered.
    env->mip_settings->delete_node_cb_handle = d;
}

}  // namespace

// Checks the defaults of a new node, then fills a parent with plain values and owned memory. The
// copy must take the values but neither the parent's attachment nor its packed words, since both
// nodes are freed separately.
TEST(BbNode, FreshNodeAndCopy) {
    BbNode *parent = node_new();
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->branch_column, -1);
    EXPECT_EQ(parent->sos_index, -1);
    EXPECT_EQ(parent->seqnum, -1);
    EXPECT_EQ(parent->kind, 'F');
    EXPECT_EQ(parent->branch_type, 'N');
    EXPECT_EQ(parent->bound, 0.0);
    EXPECT_EQ(parent->depth, 0);
    EXPECT_EQ(parent->attachment, nullptr);
    EXPECT_EQ(parent->packed, nullptr);

    parent->bound = 4.5;
    parent->depth = 3;
    parent->seqnum = 17;
    parent->kind = 'T';
    parent->branch_type = 'U';
    parent->intbound_form = 2;
    parent->packed = alloc_array<uint32_t>(3);
    parent->packed_count = 3;
    ASSERT_EQ(node_attachment_create(&parent->attachment), 0);
    BbNode *child = node_alloc();
    ASSERT_NE(child, nullptr);
    node_copy(child, parent);
    EXPECT_EQ(child->bound, 4.5);
    EXPECT_EQ(child->depth, 3);
    EXPECT_EQ(child->kind, 'T');
    EXPECT_EQ(child->branch_type, 'U');
    EXPECT_EQ(child->intbound_form, 2);
    // The count is copied although the words are not, so the child holds a count of 3 with a null
    // packed pointer. A reader has to test the pointer before relying on the count.
    EXPECT_EQ(child->packed_count, 3);
    // The copy is unnumbered whatever the parent's number (17 here), so freeing it would not be
    // reported as the deletion of the parent's node.
    EXPECT_EQ(child->seqnum, -1);
    EXPECT_EQ(child->attachment, nullptr);
    EXPECT_EQ(child->packed, nullptr);
    EXPECT_NE(parent->attachment, nullptr);   // the parent keeps its own
    EXPECT_NE(parent->packed, nullptr);
    // A null on either side is accepted.
    node_copy(nullptr, parent);
    node_copy(child, nullptr);
    node_free(nullptr, &child);
    // Freeing a numbered node goes through the environment's delete callback. No environment is
    // passed here, so the number is taken away first.
    parent->seqnum = -1;
    node_free(nullptr, &parent);
    EXPECT_EQ(parent, nullptr);
    // node_free nulled the pointer, and freeing through a null pointer again does nothing.
    node_free(nullptr, &parent);
    mem_fail_allocation(0);
    EXPECT_EQ(node_new(), nullptr);
    mem_fail_allocation(-1);
}

// Adds one item at a time to a node and compares the charge with a running sum, so a wrong term
// can be traced to the item just added.
TEST(BbNode, StoredSizeChargesEveryItemPresent) {
    BbNode *node = node_new();
    EXPECT_EQ(node_stored_size(node), 88);
    EXPECT_EQ(node_stored_size(nullptr), 0);
    node->packed_count = 5;   // no words: the count is not charged
    EXPECT_EQ(node_stored_size(node), 88);
    node->packed = alloc_array<uint32_t>(5);
    // Five packed words of 4 bytes each add 20, giving 108; the empty attachment below then adds
    // 24 for 132.
    EXPECT_EQ(node_stored_size(node), 88 + 20);
    ASSERT_EQ(node_attachment_create(&node->attachment), 0);
    NodeAttachment *att = node->attachment;
    EXPECT_TRUE(node_attachment_is_empty(att));
    EXPECT_EQ(node_stored_size(node), 108 + 24);

    // A bound-change list and no cut list: charged for the list alone.
    int status = 0;
    att->bounds = node_bcl_create(&status);
    node_bcl_add(att->bounds, 1, 'L', 1, 'I');
    node_bcl_add(att->bounds, 2, 'U', 0, 'I');
    EXPECT_FALSE(node_attachment_is_empty(att));
    // The list costs 4 bytes plus 13 for each of its two changes, so the total becomes 162.
    EXPECT_EQ(node_stored_size(node), 132 + 4 + 26);

    att->undo = node_undolist_create(&status);
    node_undolist_add(att->undo, 1, 'L', 1, 0, 1);
    att->int_item = node_intitem_create(&status);
    CutPool *pool = nullptr;
    ASSERT_EQ(cut_pool_create(2, 1, 0, &pool), 0);
    ASSERT_EQ(node_cutlist_create(2, pool, &att->cuts), 0);
    node_cutlist_add(att->cuts, 0, 1);
    att->norms = node_norms_create();
    const double dn[2] = {1, 2}, cn[1] = {3}, rn[2] = {4, 5};
    const int heads[2] = {0, -1};
    node_norms_set_dual(att->norms, 2, dn, heads);
    node_norms_set_primal(att->norms, 1, cn, 2, rn);
    // The groups stand in the order undo list, integer item, cut list, norms: 45 + 8 + 20 + 88 =
    // 161. In the last group, one 24 is two dual entries of a double and an int, the other is one
    // column and two row norms as doubles.
    const int64_t items = (8 + 37) + 8 + (4 + 4 + 12) + (28 + 12 + 24 + 24);
    EXPECT_EQ(node_stored_size(node), 162 + items);
    // The original-column changes of user children are charged like the bound changes.
    att->orig_bounds = node_bcl_create(&status);
    node_bcl_add(att->orig_bounds, 9, 'L', 2, 'C');
    EXPECT_EQ(node_stored_size(node), 162 + items + 4 + 13);

    // A node encoding frees an attachment that became empty; a user handle keeps it.
    NodeAttachment *bare = nullptr;
    ASSERT_EQ(node_attachment_create(&bare), 0);
    // Only a non-null address is needed here; the attachment does not own what the handle points
    // to.
    bare->user_handle = &status;
    EXPECT_FALSE(node_attachment_is_empty(bare));
    // So do original-column changes, but not an emptied list of them.
    bare->user_handle = nullptr;
    bare->orig_bounds = node_bcl_create(&status);
    EXPECT_TRUE(node_attachment_is_empty(bare));
    node_bcl_add(bare->orig_bounds, 3, 'U', 1, 'C');
    EXPECT_FALSE(node_attachment_is_empty(bare));
    EXPECT_TRUE(node_attachment_is_empty(nullptr));
    node_attachment_free(&bare);
    node_attachment_free(&bare);
    node_free(nullptr, &node);
    // The cut list was created on this pool, so the pool is released only after the node that
    // holds the list.
    cut_pool_free(&pool);
    mem_fail_allocation(0);
    EXPECT_EQ(node_attachment_create(&bare), QVRERR_NO_MEMORY);
    mem_fail_allocation(-1);
    EXPECT_EQ(bare, nullptr);
}

// Each case frees one node and looks at what the callback recorded. The number alone decides
// whether a call is made; the attachment only supplies the handle, which is null when there is no
// attachment or no handle in it. The first case carries a handle to show that it does not trigger
// a call by itself.
TEST(BbNode, FreeReportsNumberedNodesToDeleteCallback) {
    TestEnv t;
    int user = 0;
    struct Case {
        const char *name;
        int seqnum;
        bool attachment;
        void *handle;
        bool called;
    } cases[] = {{"never numbered", -1, true, &user, false},
                 {"numbered, no attachment", 4, false, nullptr, true},
                 {"attachment without a handle", 5, true, nullptr, true},
                 {"attachment with a handle", 6, true, &user, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case keeps the counts apart, and registering it replaces the
        // address of the previous one.
        Deleted d;
        register_delete(t.env, &d);
        BbNode *node = node_new();
        node->seqnum = c.seqnum;
        if (c.attachment) {
            ASSERT_EQ(node_attachment_create(&node->attachment), 0);
            node->attachment->user_handle = c.handle;
            int status = 0;
            node->attachment->bounds = node_bcl_create(&status);
        }
        node_free(t.env, &node);
        EXPECT_EQ(node, nullptr);
        EXPECT_EQ(d.calls, c.called ? 1 : 0);
        if (!c.called) continue;
        EXPECT_EQ(d.where, QVR_CALLBACK_MIP_DELETENODE);
        EXPECT_EQ(d.seqnum, c.seqnum);
        EXPECT_EQ(d.handle, c.handle);
    }
    // Without a registered callback a numbered node is freed quietly.
    t.env->mip_settings->delete_node_cb_fn = nullptr;
    BbNode *node = node_new();
    node->seqnum = 9;
    node_free(t.env, &node);
    EXPECT_EQ(node, nullptr);
}

TEST(BranchRecord, ArrayGrowSetGetAndFree) {
    BranchRecord *recs = nullptr;
    int capacity = 0;
    // Starting from a null array and capacity 0, growing also does the first allocation.
    ASSERT_EQ(br_array_grow(&recs, &capacity, 2), 0);
    ASSERT_EQ(capacity, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(recs[i].kind, 'N');
        EXPECT_EQ(recs[i].column, -1);
        EXPECT_EQ(recs[i].set, 0);
        EXPECT_EQ(recs[i].seqnum, -1);
        EXPECT_EQ(recs[i].bounds, nullptr);
        EXPECT_EQ(recs[i].local_rows, nullptr);
    }
    // Lists and stores the array owns: filled, then reset by br_set but kept.
    int status = 0;
    recs[1].bounds = node_bcl_create(&status);
    recs[1].implied = node_bcl_create(&status);
    ASSERT_EQ(cut_store_create(1, 1, &recs[1].local_rows), 0);
    node_bcl_add(recs[1].bounds, 3, 'U', 0, 'I');
    node_bcl_add(recs[1].implied, 4, 'L', 1, 'I');
    int ind[1] = {3};
    double val[1] = {1};
    cut_store_add_fields(recs[1].local_rows, CUT_LOCAL, 1, 0, 'L', ind, val, nullptr, nullptr, 0);
    br_set_user_handle(&recs[1], &status);
    br_set(&recs[1], 'D', 3, -1, 2.5, 11, 7.0, 0.5);
    EXPECT_EQ(recs[1].user_handle, nullptr);
    EXPECT_EQ(node_bcl_length(recs[1].bounds), 0);
    EXPECT_NE(recs[1].bounds, nullptr);
    EXPECT_EQ(recs[1].local_rows->count, 0);
    // Reset empties the bounds and local rows but keeps their storage for reuse. The implied list
    // is left with its entry, so a caller that reuses a record must clear that list itself.
    EXPECT_EQ(node_bcl_length(recs[1].implied), 1);
    br_set_estimate(&recs[1], 9.0);
    br_set_increment(&recs[1], 0.75);
    // Replaces the 11 given to br_set, which is why 12 is read back below.
    br_set_seqnum(&recs[1], 12);
    int kind = 0, column = 0, set = 0, seqnum = 0;
    double value = 0, bound = 0, increment = 0, estimate = 0;
    br_get(&recs[1], &kind, &column, &set, &value, &seqnum, &bound, &increment, &estimate);
    EXPECT_EQ(kind, 'D');
    EXPECT_EQ(column, 3);
    EXPECT_EQ(set, -1);
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(seqnum, 12);
    EXPECT_EQ(bound, 7.0);
    EXPECT_EQ(increment, 0.75);
    EXPECT_EQ(estimate, 9.0);
    // Every output is optional, so a caller can ask for just the fields it needs.
    br_get(&recs[1], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

    // Growing keeps the records in use and initialises the new ones; a failure changes nothing.
    mem_fail_allocation(0);
    EXPECT_EQ(br_array_grow(&recs, &capacity, 5), QVRERR_NO_MEMORY);
    mem_fail_allocation(-1);
    EXPECT_EQ(capacity, 2);
    ASSERT_EQ(br_array_grow(&recs, &capacity, 5), 0);
    EXPECT_EQ(capacity, 5);
    EXPECT_EQ(recs[1].kind, 'D');
    // The grown array takes over the lists and stores of the old records, so these must not be
    // freed when the array moves.
    EXPECT_NE(recs[1].local_rows, nullptr);
    EXPECT_EQ(recs[4].kind, 'N');
    ASSERT_EQ(br_array_grow(&recs, &capacity, 3), 0);   // never shrinks
    EXPECT_EQ(capacity, 5);
    // The capacity is passed, not a count of records in use, because unused records may still own
    // lists.
    br_array_free(&recs, capacity);
    EXPECT_EQ(recs, nullptr);
    br_array_free(&recs, 3);
}

// Both arrays share one capacity, which may rise only when both have room for it.
TEST(BranchRecord, CandidateArraysGrowTogether) {
    double *first = nullptr, *second = nullptr;
    int capacity = 0;
    ASSERT_EQ(br_grow_candidate_arrays(&first, &second, &capacity, 4), 0);
    EXPECT_EQ(capacity, 4);
    first[3] = 1.5;
    second[3] = 2.5;
    // Fails the first and then the second allocation. Even if one array has already been enlarged,
    // the capacity stays 4 and both arrays keep their values, so the caller can go on or try
    // again.
    for (long nth = 0; nth < 2; ++nth) {
        mem_fail_allocation(nth);
        EXPECT_EQ(br_grow_candidate_arrays(&first, &second, &capacity, 100), QVRERR_NO_MEMORY);
        mem_fail_allocation(-1);
        EXPECT_EQ(capacity, 4);
        EXPECT_EQ(first[3], 1.5);
        EXPECT_EQ(second[3], 2.5);
    }
    ASSERT_EQ(br_grow_candidate_arrays(&first, &second, &capacity, 100), 0);
    EXPECT_EQ(capacity, 100);
    EXPECT_EQ(second[3], 2.5);
    mem_free(&first);
    mem_free(&second);
}
