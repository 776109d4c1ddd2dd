// Node files: the node serial form and its reader against damaged bytes, blocks leaving memory
// and coming back in the same order under each mode, raw blocks, pruning by a cutoff, re-keying
// after a change of rule, the delete-node reports, block files and their failures, and the
// node-file part of tree files.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/serial_bytes.h"
#include "env/settings.h"
#include "mip/mip_context.h"
#include "mip/node.h"
#include "mip/node_file.h"
#include "mip/tree.h"
#include "mipcuts/cut_pool.h"
#include "temp_dir.h"

namespace {


// A node with the given numbers and, when full, every attachment item: norms, cuts, bound
// changes, undo entries, an int item and a user handle.
BbNode *make_node(int seqnum, double bound, bool full, void *handle = nullptr, int words = 3) {
    BbNode *n = node_new();
    n->seqnum = seqnum;
    n->bound = bound;
    n->objective = bound + 0.5;
    n->infeas_sum = 0.25 * seqnum;
    n->estimate_increment = 1.5;
    n->branch_value = 2.5;
    n->branch_column = seqnum % 7;
    n->depth = seqnum % 5;
    n->infeas_count = 2;
    n->row_count = 9;
    n->parent_number = seqnum / 2;
    n->kind = 'T';
    n->branch_type = 'U';
    n->binfix_form = 1;
    n->intbound_form = 2;
    n->explicit_count = 1;
    // Neighbouring nodes get nearly equal words, which lets blocks of them compress. For seqnum 5
    // the first two words are 0x01020309 and 0x0204060D.
    if (words > 0) {
        n->packed = alloc_array<uint32_t>(words);
        for (int i = 0; i < words; ++i) n->packed[i] = 0x01020304u * (i + 1) + seqnum;
        n->packed_count = words;
    }
    // Nodes without full stop here and carry no attachment, so a handle passed for them is
    // ignored.
    if (!full) return n;
    EXPECT_EQ(node_attachment_create(&n->attachment), 0);
    NodeAttachment *a = n->attachment;
    a->norms = node_norms_create();
    const double dn[2] = {1.5, 2.5}, cn[3] = {1, 2, 3}, rn[2] = {4, 5};
    const int heads[2] = {3, 1};
    EXPECT_EQ(node_norms_set_dual(a->norms, 2, dn, heads), 0);
    EXPECT_EQ(node_norms_set_primal(a->norms, 3, cn, 2, rn), 0);
    EXPECT_EQ(node_cutlist_create(2, nullptr, &a->cuts), 0);
    EXPECT_EQ(node_cutlist_add(a->cuts, 4, 10), 0);
    EXPECT_EQ(node_cutlist_add(a->cuts, 1, 11), 0);
    int status = 0;
    a->bounds = node_bcl_create(&status);
    EXPECT_EQ(node_bcl_add(a->bounds, 2, 'L', 1.0, 'I'), 0);
    EXPECT_EQ(node_bcl_add(a->bounds, 5, 'B', 0.0, 'B'), 0);
    a->undo = node_undolist_create(&status);
    EXPECT_EQ(node_undolist_add(a->undo, 3, 'U', 4.0, 0.0, 9.0), 0);
    a->int_item = node_intitem_create(&status);
    *a->int_item = 77;
    // The handle is only an address to the tests, often that of a local variable; it is compared
    // but not read through.
    a->user_handle = handle;
    return n;
}

// Gives the node's attachment the original-column changes a user child leaves: x7 >= 2 and
// x7 <= 3.5.
void add_original_changes(BbNode *n) {
    // The node must have been made with full set, since its attachment is used without a test, and
    // must not have such a list yet, since the pointer is overwritten.
    int status = 0;
    n->attachment->orig_bounds = node_bcl_create(&status);
    EXPECT_EQ(node_bcl_add(n->attachment->orig_bounds, 7, 'L', 2.0, 'C'), 0);
    EXPECT_EQ(node_bcl_add(n->attachment->orig_bounds, 7, 'U', 3.5, 'C'), 0);
}

// Doubles are compared exactly, because a stored node must come back bit for bit and not merely
// close. The ASSERT lines guard the pointers used after them: a failure there returns before a
// null pointer is read.
void expect_same_node(const BbNode *a, const BbNode *b) {
    EXPECT_EQ(a->seqnum, b->seqnum);
    EXPECT_EQ(a->bound, b->bound);
    EXPECT_EQ(a->objective, b->objective);
    EXPECT_EQ(a->infeas_sum, b->infeas_sum);
    EXPECT_EQ(a->estimate_increment, b->estimate_increment);
    EXPECT_EQ(a->branch_value, b->branch_value);
    EXPECT_EQ(a->branch_column, b->branch_column);
    EXPECT_EQ(a->sos_index, b->sos_index);
    EXPECT_EQ(a->depth, b->depth);
    EXPECT_EQ(a->infeas_count, b->infeas_count);
    EXPECT_EQ(a->row_count, b->row_count);
    EXPECT_EQ(a->parent_number, b->parent_number);
    EXPECT_EQ(a->explicit_count, b->explicit_count);
    EXPECT_EQ(a->kind, b->kind);
    EXPECT_EQ(a->branch_type, b->branch_type);
    EXPECT_EQ(a->binfix_form, b->binfix_form);
    EXPECT_EQ(a->intbound_form, b->intbound_form);
    ASSERT_EQ(a->packed != nullptr, b->packed != nullptr);
    if (a->packed) {
        ASSERT_EQ(a->packed_count, b->packed_count);
        for (int i = 0; i < a->packed_count; ++i) EXPECT_EQ(a->packed[i], b->packed[i]);
    }
    ASSERT_EQ(a->attachment != nullptr, b->attachment != nullptr);
    if (!a->attachment) return;
    const NodeAttachment *x = a->attachment, *y = b->attachment;
    EXPECT_EQ(x->user_handle, y->user_handle);
    // Every item written again gives the same bytes.
    auto bytes = [](const NodeAttachment *t) {
        // The buffer must be large enough for all six items of a test node. Each writer returns
        // the position after its own output, and the vector is cut to that length, so unused bytes
        // take no part in the comparison.
        std::vector<unsigned char> v(4096);
        unsigned char *p = node_norms_serialise(t->norms, v.data());
        p = node_cutlist_serialise(t->cuts, p);
        p = node_bcl_serialise(t->bounds, p);
        p = node_undolist_serialise(t->undo, p);
        p = node_intitem_serialise(t->int_item, p);
        p = node_bcl_serialise(t->orig_bounds, p);
        v.resize(p - v.data());
        return v;
    };
    EXPECT_EQ(bytes(x), bytes(y));
    // Nodes compared here must have an int item whenever they have an attachment: x's item is read
    // without a test.
    ASSERT_NE(y->int_item, nullptr);
    EXPECT_EQ(*y->int_item, *x->int_item);
}

// The form holds the table index of the user handle and not the pointer; 0 stands for no handle.
// The buffer gets exactly node_serial_size bytes, so that function and node_serialise must agree
// on the length.
std::vector<unsigned char> serialise(const BbNode *n, int32_t handle = 0) {
    std::vector<unsigned char> v(node_serial_size(n));
    node_serialise(n, handle, v.data());
    return v;
}

// A run context with a tree under a memory limit of 0 (every push beyond ten nodes writes a
// block), its work directory in a fresh temporary directory.
struct FileRun {
    // The environment is declared first and so outlives the rest. The destructor body frees the
    // tree before any member goes, while the incumbent that ctx points to and the directory are
    // still there.
    TestEnv t;
    TempDir dir;
    MipContext ctx{};
    IncumbentRecord inc{};

    FileRun(int nodesel, int mode, double workmem = 0.0, const char *workdir = nullptr) {
        ctx.root_infeasibilities = 4;
        ctx.estimate_factor = 1.0;
        inc.shared.node = -1;
        // A cutoff of 1e75 prunes nothing, so nodes are lost to it only after a test lowers
        // inc.shared.cutoff.
        inc.shared.objective = inc.shared.cutoff = 1e75;
        ctx.incumbent = &inc;
        const char *d = workdir ? workdir : dir.path.c_str();
        // The tree is created and then configured with the same values. Tests call tree_configure
        // again later to change the rule of a filled tree.
        EXPECT_EQ(tree_create(t.env, &ctx, 0, 1, nodesel, 1, workmem, 1e75, mode, d), 0);
        EXPECT_EQ(tree_configure(t.env, &ctx, nodesel, 1, workmem, 1e75, mode, d, 0), 0);
    }
    ~FileRun() { tree_free(t.env, &ctx); }
    BbTree *tree() { return ctx.tree; }

    // Takes over the node. A successful tree_push clears n, as the tree then owns it; after a
    // failure n is still set and is freed here, so callers must not touch the node again in either
    // case.
    int push(BbNode *n) {
        const int status = tree_push(t.env, &ctx, &n, node_key(&ctx, n));
        if (n) node_free(nullptr, &n);
        return status;
    }
    // Sequence numbers in pop order.
    std::vector<int> drain() {
        // Popping until no node comes back also reads in the blocks, so the result covers nodes
        // from memory and from files. An error ends the loop too, since n then stays null, and the
        // EXPECT records it.
        std::vector<int> order;
        for (;;) {
            BbNode *n = nullptr;
            EXPECT_EQ(tree_pop(t.env, &ctx, &n), 0);
            if (!n) break;
            order.push_back(n->seqnum);
            node_free(nullptr, &n);
        }
        return order;
    }
    int block_files() const {
        int n = 0;
        // No tree, or a tree that has not made its directory yet, counts as no files.
        if (!ctx.tree || !ctx.tree->work_dir[0]) return 0;
        // rfind with position 0 matches only at the start of the name, so this is a prefix test.
        for (const std::string &f : TempDir::list(ctx.tree->work_dir)) n += f.rfind("qvr", 0) == 0;
        return n;
    }
};

// Distinct bounds in a scrambled order.
double bound_of(int k) { return static_cast<double>((k * 37) % 101) + 0.001 * k; }

// Every seqnum reported to the delete-node callback.
std::vector<int> g_reported;
// A vector keeps repeats, so a node reported twice shows up as two entries.
int record_delete(Environment *, int, void *, int seqnum, void *) {
    g_reported.push_back(seqnum);
    return 0;
}

// Installs the callback for the lifetime of the object. Declare it after the FileRun whose
// environment it uses, so that it is destroyed first and the settings it resets still exist.
struct DeleteCallback {
    Environment *env;
    explicit DeleteCallback(Environment *e) : env(e) {
        g_reported.clear();
        env->mip_settings->delete_node_cb_fn = reinterpret_cast<MipCallbackFn>(record_delete);
    }
    ~DeleteCallback() { env->mip_settings->delete_node_cb_fn = nullptr; }
};

}  // namespace

// ---- Node serial form ------------------------------------------------------------------------

TEST(NodeSerial, EveryItemReadsBackEqual) {
    int handle_target = 0, user_target = 0;
    BbNode *full = make_node(12, 3.25, true, &handle_target);
    BbNode *plain = make_node(5, -1.0, false);
    BbNode *user = make_node(20, 2.0, true, &user_target);
    add_original_changes(user);
    NodeHandleTable handles{};
    const int32_t h = node_handle_register(&handles, full->attachment->user_handle);
    // The first handle registered gets index 1, which leaves 0 free for nodes without one.
    EXPECT_EQ(h, 1);
    const int32_t hu = node_handle_register(&handles, &user_target);
    struct Case {
        const char *what;
        BbNode *node;
        int32_t handle;
        int32_t flag;   // the attachment flag written
    };
    const Case cases[] = {{"every attachment item", full, h, 1},
                          {"no attachment", plain, 0, 0},
                          {"original-column changes after the handle", user, hu, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BbNode *n = c.node;
        std::vector<unsigned char> v = serialise(n, c.handle);
        // The form opens with its own total length. The offsets read below, 44 for the attachment
        // flag and 84 for the sequence number, pin the layout, so moving a field breaks the test.
        EXPECT_EQ(ser_get_i32(v.data()), static_cast<int32_t>(v.size()));
        EXPECT_EQ(ser_get_i32(v.data() + 44), c.flag);
        EXPECT_EQ(ser_get_i32(v.data() + 48), 0);
        EXPECT_EQ(ser_get_i32(v.data() + 84), n->seqnum);
        if (!n->attachment) {
            // The fixed part is 92 bytes and the three packed words add 12, which makes 104 for a
            // node without attachment.
            EXPECT_EQ(v.size(), 92u + 4 * 3);
        }
        BbNode *back = nullptr;
        int64_t used = 0;
        ASSERT_EQ(node_deserialise(&back, v.data(), v.data() + v.size(), &handles, &used), 0);
        EXPECT_EQ(used, static_cast<int64_t>(v.size()));
        expect_same_node(n, back);
        if (c.flag == 2) {
            // The form holds only the index hu, so getting the address back shows that the reader
            // looked it up in the table.
            EXPECT_EQ(back->attachment->user_handle, &user_target);
            ASSERT_EQ(node_bcl_length(back->attachment->orig_bounds), 2);
            EXPECT_EQ(back->attachment->orig_bounds->values[1], 3.5);
        }
        node_free(nullptr, &back);
    }
    // The list is all that the second form adds: without it the node is written in the first
    // form, byte for byte, and a second-form flag without the list is refused.
    {
        std::vector<unsigned char> with = serialise(user, hu);
        BoundChangeList *kept = user->attachment->orig_bounds;
        // The list is only detached for this one write and put back after it, so the node still
        // owns it when freed.
        user->attachment->orig_bounds = nullptr;
        std::vector<unsigned char> without = serialise(user, hu);
        user->attachment->orig_bounds = kept;
        // Two changes cost 4 + 2 * 13 = 30 bytes more.
        EXPECT_EQ(with.size(), without.size() + 4 + 2 * 13);
        EXPECT_EQ(ser_get_i32(without.data() + 44), 1);
        // The list comes last in the form. Setting the flag and the size word to those of the
        // first form and cutting off the tail must therefore give the shorter form exactly.
        ser_put_i32(with.data() + 44, 1);
        ser_put_i32(with.data(), static_cast<int32_t>(without.size()));
        with.resize(without.size());
        EXPECT_EQ(with, without);
        // The flag now promises a list that the bytes and the size word have no room for, so the
        // reader must refuse it and leave the output pointer null.
        ser_put_i32(with.data() + 44, 2);
        BbNode *back = nullptr;
        int64_t used = 0;
        EXPECT_EQ(node_deserialise(&back, with.data(), with.data() + with.size(), nullptr, &used),
                  Err::TempRead);
        EXPECT_EQ(back, nullptr);
    }
    node_free(nullptr, &user);
    // The handle went back to its node: a second reading finds none, as does an unknown index.
    std::vector<unsigned char> v = serialise(full, h);
    BbNode *back = nullptr;
    int64_t used = 0;
    ASSERT_EQ(node_deserialise(&back, v.data(), v.data() + v.size(), &handles, &used), 0);
    EXPECT_EQ(back->attachment->user_handle, nullptr);
    node_free(nullptr, &back);
    v = serialise(full, 99);
    ASSERT_EQ(node_deserialise(&back, v.data(), v.data() + v.size(), &handles, &used), 0);
    EXPECT_EQ(back->attachment->user_handle, nullptr);
    node_free(nullptr, &back);
    node_handles_free(&handles);
    node_free(nullptr, &full);
    node_free(nullptr, &plain);
}

TEST(NodeSerial, DamagedFormsAreRefused) {
    BbNode *full = make_node(3, 1.0, true);
    add_original_changes(full);
    const std::vector<unsigned char> good = serialise(full);
    // The bytes come by value, so each trial damages its own copy and good stays whole. A node
    // that is returned must not claim more bytes than it was given.
    auto read = [](std::vector<unsigned char> v) {
        BbNode *n = nullptr;
        int64_t used = 0;
        const int status = node_deserialise(&n, v.data(), v.data() + v.size(), nullptr, &used);
        if (n) {
            EXPECT_LE(used, static_cast<int64_t>(v.size()));
        }
        node_free(nullptr, &n);
        return status;
    };
    // Every truncation.
    for (size_t len = 0; len < good.size(); ++len)
        EXPECT_EQ(read(std::vector<unsigned char>(good.begin(), good.begin() + len)),
                  Err::TempRead)
            << len;
    struct Edit {
        const char *what;
        int offset;
        int32_t value;
    };
    // The smallest legal size word is 92, hence 91. Offset 52 holds the packed count, and the
    // norms begin behind the three packed words, at 92 + 12 = 104. The large counts check that a
    // count is held against the bytes left before it is used.
    const Edit edits[] = {
        {"size word below the fixed part", 0, 91},
        {"size word past the bytes", 0, static_cast<int32_t>(good.size()) + 4},
        {"negative size word", 0, -8},
        {"negative packed count", 52, -1},
        {"packed count past the size", 52, 1 << 28},
        {"a norms count past the bytes", 92 + 12, 1 << 20},
    };
    for (const Edit &e : edits) {
        std::vector<unsigned char> v = good;
        ser_put_i32(v.data() + e.offset, e.value);
        EXPECT_EQ(read(v), Err::TempRead) << e.what;
    }
    // Random damage: any outcome but a crash or a read past the bytes.
    std::mt19937 rng(7);
    // The fixed seed repeats the same damage on each run. One to four bytes are overwritten, and
    // about one trial in three is also cut short. Reading may succeed, for instance when only a
    // digit of a bound has changed.
    for (int k = 0; k < 20000; ++k) {
        std::vector<unsigned char> v = good;
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int f = 0; f < flips; ++f) v[rng() % v.size()] = static_cast<unsigned char>(rng());
        if (rng() % 3 == 0) v.resize(rng() % v.size());
        const int status = read(v);
        EXPECT_TRUE(status == 0 || status == Err::TempRead) << status;
    }
    node_free(nullptr, &full);
}

// ---- Blocks in the tree ----------------------------------------------------------------------

TEST(NodeFile, EachModeGivesTheOrderOfMemory) {
    // Filled by mode 0, which writes no blocks and so must come first in the list: the other modes
    // are compared with it.
    std::vector<int> expected;
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE("NODEFILEIND " + std::to_string(mode));
        std::string workdir;
        {
            FileRun r(NODESEL_BEST_BOUND, mode);
            workdir = r.dir.path;
            for (int k = 0; k < 80; ++k)
                ASSERT_EQ(r.push(make_node(k, bound_of(k), k % 3 == 0)), 0);
            BbTree *t = r.tree();
            EXPECT_EQ(tree_open_count(t), 80);
            if (mode == 0) {
                EXPECT_EQ(t->block_count, 0);
            } else {
                EXPECT_GT(t->block_count, 0);
                // Blocks and memory together must account for each pushed node, with none lost or
                // counted twice.
                EXPECT_EQ(tree_disk_count(t) + tree_memory_count(t), 80);
                // Nodes that differ in a few words compress.
                if (mode != 2) {
                    EXPECT_LT(tree_file_stored_bytes(t), tree_file_raw_bytes(t));
                } else {
                    EXPECT_EQ(tree_file_stored_bytes(t), tree_file_raw_bytes(t));
                }
                // Only file modes make the directory, and then one file per block.
                EXPECT_EQ(r.block_files(), mode == 1 ? 0 : t->block_count);
                EXPECT_EQ(t->work_dir[0] != '\0', mode != 1);
            }
            // The best bound counts the nodes in blocks.
            tree_update_best_bound(t);
            // Node 0 has the lowest bound, 0: the remainders of 37k by 101 are distinct and above
            // 0 for k from 1 to 79. Node 1, for example, has 37.001 and node 3 has 10.003.
            EXPECT_NEAR(t->best_bound, bound_of(0), 1e-12);
            const std::vector<int> order = r.drain();
            if (mode == 0) {
                expected = order;
            } else {
                EXPECT_EQ(order, expected);
            }
            // Once drained, the tree must have given back the byte counts and removed the file of
            // each block it read.
            EXPECT_EQ(tree_file_raw_bytes(t), 0.0);
            EXPECT_EQ(r.block_files(), 0);
        }
        EXPECT_TRUE(TempDir::list(workdir).empty());   // the work directory went with the tree
    }
    EXPECT_EQ(expected.size(), 80u);
}

TEST(NodeFile, IncompressibleBlockIsStoredRaw) {
    FileRun r(NODESEL_BEST_BOUND, 1);
    std::mt19937 rng(3);
    std::vector<BbNode *> copies;
    for (int k = 0; k < 12; ++k) {
        BbNode *n = make_node(k, k, false, nullptr, 256);
        // Random words replace the regular pattern of make_node, so compression gains nothing and
        // the block keeps its raw size.
        for (int i = 0; i < 256; ++i) n->packed[i] = static_cast<uint32_t>(rng());
        // The tree owns n after the push, so the comparison needs a copy of its own.
        BbNode *copy = make_node(k, k, false, nullptr, 256);
        std::copy(n->packed, n->packed + 256, copy->packed);
        copies.push_back(copy);
        ASSERT_EQ(r.push(n), 0);
    }
    ASSERT_EQ(r.tree()->block_count, 1);
    const NodeFileBlock &b = r.tree()->blocks[0].block;
    EXPECT_EQ(b.stored_size, b.raw_size);
    // 11 / 4 rounds down to 2, and with a single block the other ten of the twelve nodes are still
    // in memory.
    EXPECT_EQ(b.count, 2);   // 11 nodes held: a quarter of them
    // The bound of node k is k itself, so best-bound selection pops the nodes in the order of
    // copies, whether they come from the block or from memory.
    for (int k = 0; k < 12; ++k) {
        BbNode *n = nullptr;
        ASSERT_EQ(tree_pop(r.t.env, &r.ctx, &n), 0);
        ASSERT_NE(n, nullptr);
        expect_same_node(copies[k], n);
        node_free(nullptr, &n);
        node_free(nullptr, &copies[k]);
    }
}

TEST(NodeFile, SingleNodeFormsABlockAlone) {
    // The limit of 1e75 keeps the push from writing a block, so the direct call of nodefile_write
    // makes the only one. The same setup serves the allocation tests below.
    FileRun r(NODESEL_BEST_BOUND, 1, 1e75);
    ASSERT_EQ(r.push(make_node(1, 2.0, true)), 0);
    const double before = tree_bytes(r.tree());
    ASSERT_EQ(nodefile_write(r.t.env, &r.ctx, 0.0), 0);
    EXPECT_EQ(r.tree()->block_count, 1);
    EXPECT_EQ(tree_memory_count(r.tree()), 0);
    EXPECT_EQ(tree_disk_count(r.tree()), 1);
    EXPECT_LT(tree_bytes(r.tree()), before);
    EXPECT_EQ(r.drain(), std::vector<int>{1});
}

TEST(NodeFile, CutoffDropsBlocksAndReadsOnlyNodesBelowIt) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE("NODEFILEIND " + std::to_string(mode));
        FileRun r(NODESEL_BEST_BOUND, mode);
        for (int k = 0; k < 60; ++k) ASSERT_EQ(r.push(make_node(k, bound_of(k), false)), 0);
        BbTree *t = r.tree();
        const int blocks = t->block_count;
        ASSERT_GT(blocks, 2);
        // Blocks lying wholly at or above 60 go without being read.
        const int dropped = tree_prune(r.t.env, t, 60.0);
        EXPECT_GT(t->block_count, 0);
        EXPECT_LT(t->block_count, blocks);
        EXPECT_EQ(r.block_files(), mode == 2 ? t->block_count : 0);
        EXPECT_EQ(tree_open_count(t), 60 - dropped);
        // A new incumbent with cutoff 40: blocks read later rebuild only nodes below it, so a
        // node at or above it comes only from memory.
        std::set<int> in_memory;
        // Slots up to high_water may be empty, hence the test for a node.
        for (int i = 0; i < t->set->high_water; ++i)
            if (t->set->slots[i].node) in_memory.insert(t->set->slots[i].node->seqnum);
        r.inc.shared.cutoff = 40.0;
        const std::vector<int> order = r.drain();
        // Three cases meet here. Node 1 at 37.001 lies below both cutoffs and must come back. Node
        // 2 at 74.002 is above 60 and must not. Node 7 at 57.007 lies between them and may appear
        // only if it was in memory when the cutoff fell.
        for (int s : order) {
            EXPECT_LT(bound_of(s), 60.0) << s;
            if (bound_of(s) >= 40.0) {
                EXPECT_TRUE(in_memory.count(s)) << s;
            }
        }
        std::set<int> seen(order.begin(), order.end());
        for (int k = 0; k < 60; ++k)
            if (bound_of(k) < 40.0) {
                EXPECT_TRUE(seen.count(k)) << k;
            }
        // Equal sizes mean that no node was popped twice.
        EXPECT_EQ(seen.size(), order.size());
    }
}

TEST(NodeFile, DeleteNodeCallbackReportsEveryNodeOnce) {
    FileRun r(NODESEL_BEST_BOUND, 3);
    DeleteCallback cb(r.t.env);
    for (int k = 0; k < 60; ++k) ASSERT_EQ(r.push(make_node(k, bound_of(k), k % 2 == 0)), 0);
    ASSERT_GT(r.tree()->block_count, 2);
    EXPECT_TRUE(g_reported.empty());   // leaving memory is not deletion
    // Pruning with a callback keeps the blocks; a read brings back every node and prunes.
    tree_prune(r.t.env, r.tree(), 50.0);
    EXPECT_GT(r.tree()->block_count, 0);
    // The lowered cutoff makes the nodes at or above 50 prunable when their blocks are read, and
    // each of them must then be reported.
    r.inc.shared.cutoff = 50.0;
    BbNode *n = nullptr;
    ASSERT_EQ(tree_pop(r.t.env, &r.ctx, &n), 0);
    ASSERT_NE(n, nullptr);
    const int popped = n->seqnum;
    n->seqnum = -1;   // processed by the caller, not deleted
    node_free(nullptr, &n);
    // Freed by hand while the callback is still installed, so that the nodes left in memory and in
    // blocks are reported: with the pruned ones, 59 of the 60, all but the popped one.
    tree_free(r.t.env, &r.ctx);
    // A multiset keeps repeats, so count() tells a node reported twice from one reported once.
    std::multiset<int> reported(g_reported.begin(), g_reported.end());
    EXPECT_EQ(reported.size(), 59u);
    for (int k = 0; k < 60; ++k) EXPECT_EQ(reported.count(k), k == popped ? 0u : 1u) << k;
    EXPECT_TRUE(r.dir.entries().empty());
}

TEST(NodeFile, NewRuleRekeysTheBlocks) {
    FileRun r(NODESEL_BEST_BOUND, 1);
    for (int k = 0; k < 40; ++k) ASSERT_EQ(r.push(make_node(k, bound_of(k), false)), 0);
    ASSERT_GT(r.tree()->block_count, 1);
    // Blocks were written under best-bound keys. After the change they must give the depth-first
    // order, in which the node pushed last comes first, although make_node gives these nodes
    // depths from 0 to 4 and their bounds are scrambled.
    ASSERT_EQ(tree_configure(r.t.env, &r.ctx, NODESEL_DEPTH_FIRST, 1, 0.0, 1e75, 1,
                             r.dir.path.c_str(), 0),
              0);
    std::vector<int> newest_first;
    for (int k = 39; k >= 0; --k) newest_first.push_back(k);
    EXPECT_EQ(r.drain(), newest_first);
}

// Every allocation of a write may fail: the write gives 2052 and keeps every node, in the set
// or in a block held in memory.
TEST(NodeFile, FailedAllocationsLoseNoNodeOnWrite) {
    for (int mode : {1, 3}) {
        // Each round lets a different allocation fail, starting with the first, on a fresh tree.
        // If a clean write makes 5 allocations, rounds 0 to 4 each lose one and round 5 loses
        // none, which ends the loop.
        for (long nth = 0;; ++nth) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", allocation " + std::to_string(nth));
            FileRun r(NODESEL_BEST_BOUND, mode, 1e75);
            for (int k = 0; k < 20; ++k)
                ASSERT_EQ(r.push(make_node(k, bound_of(k), k % 2 == 0, &r)), 0);
            mem_fail_allocation(nth);
            const int status = nodefile_write(r.t.env, &r.ctx, 0.0);
            // Read before the next call switches the failures off; they must be off before
            // drain(), which allocates while it reads blocks.
            const long made = mem_allocations_counted();
            mem_fail_allocation(-1);
            EXPECT_TRUE(status == 0 || status == Err::TreeOutOfMemory) << status;
            EXPECT_EQ(tree_open_count(r.tree()), 20);
            // The count alone could be right while a block was broken, so the nodes are also read
            // back.
            EXPECT_EQ(r.drain().size(), 20u);
            if (nth >= made) break;   // no allocation failed: every one has had its turn
        }
    }
}

// Every allocation of a read may fail: the read ends with 2052 and leaks nothing.
TEST(NodeFile, FailedAllocationsOnReadEndIt) {
    for (long nth = 0;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        FileRun r(NODESEL_BEST_BOUND, 3, 1e75);
        for (int k = 0; k < 20; ++k) ASSERT_EQ(r.push(make_node(k, bound_of(k), true, &r)), 0);
        // The write runs before failures are switched on, so only allocations of the read can
        // fail.
        ASSERT_EQ(nodefile_write(r.t.env, &r.ctx, 0.0), 0);
        mem_fail_allocation(nth);
        const int status = nodefile_read(r.t.env, &r.ctx);
        const long made = mem_allocations_counted();
        mem_fail_allocation(-1);
        EXPECT_TRUE(status == 0 || status == Err::TreeOutOfMemory) << status;
        // Unlike a failed write, a failed read is not required to keep the nodes, so they are
        // counted only after success.
        if (status == 0) {
            EXPECT_EQ(tree_memory_count(r.tree()), 20);
        }
        if (nth >= made) break;
    }
}

TEST(NodeFile, DamagedBlockBytesAreRefused) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 300; ++trial) {
        // The modes take turns, so the damage falls on a block held in memory for mode 1 and on
        // block files for modes 2 and 3.
        FileRun r(NODESEL_BEST_BOUND, 1 + trial % 3);
        for (int k = 0; k < 24; ++k) ASSERT_EQ(r.push(make_node(k, bound_of(k), k % 2 == 0)), 0);
        NodeFileEntry &e = r.tree()->blocks[0];
        unsigned char *bytes = e.bytes;
        std::vector<unsigned char> file;
        std::string name;
        // A block held in memory is damaged in place. For one on disk the pointer is null, so its
        // file is read into a buffer, damaged there and written back below.
        if (!bytes) {   // in its file: damage the file
            name = std::string(r.tree()->work_dir) + "/qvr" + std::to_string(e.block.number);
            file.resize(e.block.stored_size);
            FILE *f = fopen(name.c_str(), "rb");
            ASSERT_EQ(fread(file.data(), 1, file.size(), f), file.size());
            fclose(f);
            bytes = file.data();
        }
        for (int f = 0; f < 1 + trial % 5; ++f)
            bytes[rng() % e.block.stored_size] = static_cast<unsigned char>(rng());
        if (!name.empty()) {
            // Trial 7, for instance, runs in mode 2 and leaves a file of half the stored size,
            // which the reader must notice.
            if (trial % 7 == 0) file.resize(file.size() / 2);   // a short file
            FILE *f = fopen(name.c_str(), "wb");
            fwrite(file.data(), 1, file.size(), f);
            fclose(f);
        }
        int status = 0;
        // Popping goes on until the tree is empty or a read fails. Success is allowed, since
        // changed bytes can still form valid nodes; nodes left after an error go with the FileRun.
        for (;;) {
            BbNode *n = nullptr;
            status = tree_pop(r.t.env, &r.ctx, &n);
            if (status || !n) break;
            node_free(nullptr, &n);
        }
        EXPECT_TRUE(status == 0 || status == Err::TempRead) << status;
    }
}

// ---- Block files -----------------------------------------------------------------------------

TEST(NodeFile, BlockFileFailures) {
    TempDir d;
    const char *dir = d.path.c_str();
    unsigned char bytes[64] = {1, 2, 3};
    unsigned char *back = nullptr;
    EXPECT_EQ(nodefile_read_file(4, 64, dir, &back, true), Err::TempOpen);
    EXPECT_EQ(nodefile_write_file(4, 64, (d.path + "/none").c_str(), bytes), Err::TempOpen);
    ASSERT_EQ(nodefile_write_file(4, 32, dir, bytes), 0);
    // An existing file is never overwritten, nor is a link followed.
    EXPECT_EQ(nodefile_write_file(4, 64, dir, bytes), Err::TempOpen);
    // The link points to a file that does not exist, so a writer that followed it would create the
    // target; the access() check shows that none was made.
    ASSERT_EQ(symlink((d.path + "/target").c_str(), (d.path + "/qvr5").c_str()), 0);
    EXPECT_EQ(nodefile_write_file(5, 8, dir, bytes), Err::TempOpen);
    EXPECT_EQ(access((d.path + "/target").c_str(), F_OK), -1);
    unlink((d.path + "/qvr5").c_str());
    // Fewer bytes than the block's size.
    EXPECT_EQ(nodefile_read_file(4, 64, dir, &back, true), Err::TempRead);
    EXPECT_EQ(back, nullptr);
    // Only a complete read removes the file: the read of 64 bytes above failed, and the 32 bytes
    // are still there to be read now.
    ASSERT_EQ(nodefile_read_file(4, 32, dir, &back, true), 0);
    EXPECT_EQ(back[2], 3);
    mem_free(&back);
    EXPECT_TRUE(d.entries().empty());   // removed once read

    // A short write leaves nothing behind.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;
    // Going past the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it lets the write itself fail, which is the case wanted here. Only the soft limit is
    // lowered, so the old value can be set again.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::vector<unsigned char> big(20000, 7);
    const int status = nodefile_write_file(6, static_cast<int>(big.size()), dir, big.data());
    // Limit and signal handler are restored before any check, so a failure message can be written
    // and later tests run as usual.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(status, Err::TempWrite);
    EXPECT_TRUE(d.entries().empty());
}

TEST(NodeFile, MissingWorkDirectoryFailsOnceAndKeepsTheNodes) {
    FileRun r(NODESEL_BEST_BOUND, 2, 0.0, "/tmp/no-such-dir-for-node-files/x");
    int status = 0;
    int k = 0;
    // The loop adds one to k after the failing push too. If push number 10 fails, counting from 0,
    // k ends at 11 and the tree holds the 10 nodes before it, hence k - 1 below.
    for (; k < 40 && !status; ++k) status = r.push(make_node(k, bound_of(k), false));
    // The tree functions give this error negated, while QVRmipopt returns it as a positive code.
    EXPECT_EQ(status, -QVRERR_FAIL_OPEN_WRITE);
    EXPECT_EQ(count_if(r.t.errors.lines.begin(), r.t.errors.lines.end(),
                       [](const std::string &l) { return l.find("1422") != std::string::npos; }),
              1)
        << r.t.errors.all();
    // The node of the failed push stays with the caller (freed by push()); the others are
    // all still in the tree.
    EXPECT_EQ(tree_open_count(r.tree()), k - 1);
    EXPECT_EQ(r.drain().size(), static_cast<size_t>(k - 1));
}

// ---- Tree files ------------------------------------------------------------------------------

TEST(NodeFile, TreeFilePartRoundTrip) {
    std::vector<int> expected;
    std::vector<unsigned char> part;
    int blocks = 0;
    {
        FileRun r(NODESEL_BEST_BOUND, 3);
        for (int k = 0; k < 60; ++k) ASSERT_EQ(r.push(make_node(k, bound_of(k), k % 4 == 0)), 0);
        // One block more held in memory only: both kinds travel.
        r.tree()->nodefile = 1;
        ASSERT_EQ(nodefile_write(r.t.env, &r.ctx, 0.0), 0);
        blocks = r.tree()->block_count;
        FILE *f = tmpfile();
        ASSERT_EQ(nodefile_write_to_tree(f, r.tree()), 0);
        const long size = ftell(f);
        // Each block takes 64 bytes for its entry besides its stored bytes.
        EXPECT_GT(size, 64L * blocks);
        part.resize(size);
        rewind(f);
        ASSERT_EQ(fread(part.data(), 1, part.size(), f), part.size());
        fclose(f);
        // What the blocks hold, in order, without the nodes still in memory.
        for (int i = 0; i < r.tree()->set->high_water; ++i) {
            BbNode *n = tree_take(r.tree(), i);
            node_free(nullptr, &n);
        }
        // Drained after the part was written, which also shows that writing a tree file leaves the
        // blocks readable.
        expected = r.drain();
    }
    // The number of blocks is passed in separately, as the reader does not take it from the part.
    // The lambda uses the value noted when the part was written, even for damaged bytes.
    auto read_part = [&](const std::vector<unsigned char> &bytes, FileRun &into) {
        FILE *f = tmpfile();
        fwrite(bytes.data(), 1, bytes.size(), f);
        rewind(f);
        const int status = nodefile_read_from_tree(into.t.env, f, into.tree(), blocks);
        fclose(f);
        return status;
    };
    {
        FileRun r(NODESEL_BEST_BOUND, 3);
        ASSERT_EQ(read_part(part, r), 0);
        EXPECT_EQ(r.tree()->block_count, blocks);
        EXPECT_EQ(tree_disk_count(r.tree()), static_cast<int>(expected.size()));
        EXPECT_EQ(r.drain(), expected);
    }
    // Through a pipe, where the bytes left cannot be told: the same blocks, and a block size
    // past the end is refused after what the pipe held.
    auto read_pipe = [&](const std::vector<unsigned char> &bytes, FileRun &into) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        // Nothing reads while the part is written, so a part larger than the pipe's buffer would
        // block the test for good.
        EXPECT_LT(bytes.size(), 65536u);   // the pipe holds it all
        EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // The writing end must be closed first, or the reader would wait for more bytes and not
        // see the end.
        close(fds[1]);
        FILE *f = fdopen(fds[0], "rb");
        const int status = nodefile_read_from_tree(into.t.env, f, into.tree(), blocks);
        fclose(f);
        return status;
    };
    {
        FileRun r(NODESEL_BEST_BOUND, 3);
        ASSERT_EQ(read_pipe(part, r), 0);
        EXPECT_EQ(r.drain(), expected);
    }
    {
        std::vector<unsigned char> v = part;
        // The sizes in the first entry now claim about two billion bytes. The stored size is one
        // below the raw size, so the pair still looks like a compressed block and only the missing
        // bytes can give it away.
        ser_put_i32(v.data() + 8, 2000000000);    // raw size
        ser_put_i32(v.data() + 12, 1999999999);   // stored size
        FileRun r(NODESEL_BEST_BOUND, 3);
        EXPECT_EQ(read_pipe(v, r), Err::ShortTreFile);
        EXPECT_EQ(r.tree()->block_count, 0);
    }
    // Short or damaged parts are refused and leave nothing behind.
    std::mt19937 rng(11);
    // Even trials cut the part at a random length below its full size, which must always be
    // noticed. Odd trials change up to three bytes within the first 64 per block, where a change
    // may pass as valid.
    for (int k = 0; k < 300; ++k) {
        std::vector<unsigned char> v = part;
        if (k % 2 == 0) {
            v.resize(rng() % v.size());
        } else {
            for (int f = 0; f < 3; ++f) v[rng() % (64 * blocks)] = static_cast<unsigned char>(rng());
        }
        FileRun r(NODESEL_BEST_BOUND, 3);
        const int status = read_part(v, r);
        if (k % 2 == 0) {
            EXPECT_EQ(status, Err::ShortTreFile);
        }
        // A part that was accepted is drained, so damaged entries are also put through the block
        // reader; an error there simply ends the loop.
        if (status == 0) {
            // Entries that pass the checks may still hold damaged nodes: reading them fails
            // cleanly or gives nodes.
            for (;;) {
                BbNode *n = nullptr;
                if (tree_pop(r.t.env, &r.ctx, &n) || !n) break;
                node_free(nullptr, &n);
            }
        }
    }
}
