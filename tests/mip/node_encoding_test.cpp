// Node encoding: the layout's classes and widths, bit packing, the dense and explicit forms of
// binary fixings and integer bounds, the branching of a decoded node, and round trips of
// random bound changes and bases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "env/error_codes.h"
#include "env/memory.h"
#include "mip/mip.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_encoding.h"
#include "mip_fixture.h"
#include "model/sub_records.h"

namespace {

// Stands for no upper bound. RandomRoundTrips also tests against it to decide which columns may be
// given status 2, at upper bound.
constexpr double kInf = 1e20;

// A MIP of the given types and bounds in one row, with its layout built.
struct Encoded {
    // w points into this model and is not freed here. out is owned by Encoded, and the
    // destructor's body frees it before m itself is destroyed.
    MipModel m;
    MipWork *w = nullptr;
    BoundChangeList *out = nullptr;
    Encoded(const std::string &ctype, std::vector<double> lb, std::vector<double> ub)
        : m(ctype, {}, lb, ub) {
        // The order matters: w is read through m.lp->mip, so the data and then the work must exist
        // first, and the layout is then built into w.
        EXPECT_EQ(mip_data_create(m.env(), m.lp), 0);
        EXPECT_EQ(mip_work_create(m.lp), 0);
        w = m.lp->mip->work;
        EXPECT_EQ(node_layout_build(m.env(), m.lp, w), 0);
        int status = 0;
        out = node_bcl_create(&status);
    }
    ~Encoded() { node_bcl_free(&out); }
    // Sets the starting basis in the lp, which encoding packs into the node and decoding writes
    // back to m.lp->start. The default rstat has one entry because the model has one row. Tests
    // that skip this call encode a node without basis statuses.
    void basis(std::vector<int> cstat, std::vector<int> rstat = {1}) {
        ASSERT_EQ(QVRcopybase(m.env(), m.lp, cstat.data(), rstat.data()), 0);
    }
    // Fills a list entry by entry, keeping repeated columns as separate entries, so {0, 0} with
    // "LU" gives column 0 both a lower and an upper change. The list is freed once encoded; the
    // node passes to the caller, who hands it to decode() or node_free.
    BbNode *encode(const std::vector<int> &cols, const std::string &kinds,
                   const std::vector<double> &values) {
        int status = 0;
        BoundChangeList *list = node_bcl_create(&status);
        for (size_t k = 0; k < cols.size(); ++k) {
            // Room for entry k must exist before its three arrays are written; the length is
            // raised only after they are filled.
            EXPECT_EQ(node_bcl_reserve(list, static_cast<int>(k) + 1), 0);
            list->columns[k] = cols[k];
            list->kinds[k] = kinds[k];
            list->values[k] = values[k];
            list->length = static_cast<int>(k) + 1;
        }
        BbNode *node = encode(list);
        node_bcl_free(&list);
        return node;
    }
    // Encodes a list the caller keeps and must still free. The returned node is the caller's as
    // well.
    BbNode *encode(const BoundChangeList *list) {
        BbNode *node = node_new();
        EXPECT_EQ(node_encode(m.env(), m.lp, w, m.lp->data->ctype, m.lp->data->sos, nullptr,
                              node, list, nullptr, nullptr, nullptr, nullptr), 0);
        return node;
    }
    // Decodes into out (cleared first); the node is freed.
    void decode(BbNode *node) {
        node_bcl_clear(out);
        EXPECT_EQ(node_decode(m.env(), m.lp, w, nullptr, m.lp->data->ctype, nullptr, nullptr,
                              node, 0, out, nullptr, nullptr), 0);
        // Decoding consumes the node: its kind becomes 'F' and its packed words are gone, so a
        // node can be decoded once only.
        EXPECT_EQ(node->kind, 'F');
        EXPECT_EQ(node->packed, nullptr);
        node_free(m.env(), &node);
    }
    // Sorted by column, then kind, then value, so that tests do not depend on the order in which
    // decoding emits the changes. Duplicates are kept and would show up in a comparison.
    std::vector<std::tuple<int, char, double>> entries() const {
        std::vector<std::tuple<int, char, double>> e;
        for (int k = 0; k < out->length; ++k)
            e.emplace_back(out->columns[k], out->kinds[k], out->values[k]);
        std::sort(e.begin(), e.end());
        return e;
    }
};

TEST(NodeEncoding, PackingPutsTheFirstValueHighest) {
    const int32_t values[3] = {5, 1, 7};
    // Starts with all bits set, so the comparison below also proves that packing clears the bits
    // it does not use.
    uint32_t word = 0xffffffffu;
    EXPECT_EQ(node_pack_bits(3, values, nullptr, &word, 3, 7u), 1);
    // Ten 3-bit fields fit in 32 bits and leave the top two bits idle, so the first field is
    // shifted by 27, the next by 24 and the third by 21.
    EXPECT_EQ(word, (5u << 27) | (1u << 24) | (7u << 21));
    int32_t back[3] = {};
    EXPECT_EQ(node_unpack_bits(3, &word, nullptr, back, 3, 7u), 1);
    EXPECT_EQ(std::vector<int32_t>(back, back + 3), std::vector<int32_t>({5, 1, 7}));
    // Eleven 3-bit values take two words, the last one filled as if full.
    const int32_t eleven[11] = {1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3};
    uint32_t two[2];
    // The first word holds ten values; the eleventh, 3, opens the second word at shift 27, just as
    // it would in a full word.
    EXPECT_EQ(node_pack_bits(11, eleven, nullptr, two, 3, 7u), 2);
    EXPECT_EQ(two[1], 3u << 27);
    const char kinds[3] = {'U', 'B', 'L'};
    uint32_t kw = 0;
    EXPECT_EQ(node_pack_kinds(3, kinds, &kw), 1);
    // Kinds take two bits and leave no idle ones, so the first sits at shift 30. 'U' is 1, 'B' is
    // 2 and 'L' is 0, which is why the third kind adds no term.
    EXPECT_EQ(kw, (1u << 30) | (2u << 28));
    char kb[3];
    node_unpack_kinds(3, &kw, kb);
    EXPECT_EQ(std::string(kb, 3), "UBL");
    // A field never straddles two words: 32 / 5 gives six fields a word, so a seventh needs a
    // second word although 35 bits would nearly fit one.
    EXPECT_EQ(node_words_needed(0, 5), 0);
    EXPECT_EQ(node_words_needed(6, 5), 1);
    EXPECT_EQ(node_words_needed(7, 5), 2);
}

TEST(NodeEncoding, LayoutClassesAndWidths) {
    struct Case {
        int cols, index_width;
    };
    // The width must hold the largest index, not the count: 32 columns end at index 31 and need 5
    // bits, 33 reach index 32 and need 6. A single column still gets 1 bit.
    for (const Case c : {Case{40, 6}, Case{32, 5}, Case{1, 1}, Case{33, 6}}) {
        SCOPED_TRACE(c.cols);
        Encoded e(std::string(c.cols, 'B'), {}, std::vector<double>(c.cols, 1.0));
        EXPECT_EQ(e.w->index_width, c.index_width);
        EXPECT_EQ(e.w->value_width, 1);   // binaries only
        EXPECT_EQ(e.w->row_status_width, 1);
    }
    // x1 continuous [0, inf), x2 continuous [1, 5], x3 binary, x4 integer [5, 9],
    // x5 integer [0, 1500], x6 integer [-3, -2].
    Encoded e("CCBIII", {0, 1, 0, 5, 0, -3}, {kInf, 5, 1, 9, 1500, -2});
    const int want[6] = {NODE_CLASS_STATUS1, NODE_CLASS_STATUS2, NODE_CLASS_BINARY, 4,
                         NODE_CLASS_EXPLICIT, 3};
    for (int j = 0; j < 6; ++j) EXPECT_EQ(e.w->column_class[j], want[j]) << j;
    // Bounds of a bit-field integer are stored as offsets from its lower bound: [5, 9] has base 5
    // and range 4. A negative lower bound serves as base just the same.
    EXPECT_EQ(e.w->base[3], 5);
    EXPECT_EQ(e.w->range[3], 4);
    EXPECT_EQ(e.w->base[5], -3);
    // The order: class 0, the continuous of class 1, binaries, classes 3..11, class 12.
    EXPECT_EQ(std::vector<int>(e.w->order, e.w->order + 6), std::vector<int>({0, 1, 2, 5, 3, 4}));
    // The count is 5 although column_class gives this class to x2 alone: it matches x2 to x6, all
    // columns but the one without an upper bound.
    EXPECT_EQ(e.w->class_size[NODE_CLASS_STATUS2], 5);
    EXPECT_EQ(e.w->value_width, 64);   // an explicit-class integer: values stored whole
    Encoded f("BII", {0, 5, 0}, {1, 9, 100});
    EXPECT_EQ(f.w->value_width, 7);    // the widest bit-field class: range 100 in 7 bits
}

TEST(NodeEncoding, IntegerBitFields) {
    // x1 integer [5, 9]: range 4, offsets of 3 bits.
    struct Case {
        const char *what;
        std::string kinds;
        std::vector<double> values;
        uint32_t lower_word, upper_word;
        std::vector<std::tuple<int, char, double>> decoded;
    };
    const Case cases[] = {
        {"both sides", "LU", {6, 8}, 1u << 27, 3u << 27, {{0, 'L', 6.0}, {0, 'U', 8.0}}},
        {"below only", "L", {6}, 1u << 27, 4u << 27, {{0, 'L', 6.0}}},
        {"fixed", "B", {7}, 2u << 27, 2u << 27, {{0, 'L', 7.0}, {0, 'U', 7.0}}},
    };
    // Offsets count from 5, so a lower bound of 6 is stored as 1 and an upper bound of 8 as 3. An
    // untouched upper side is stored as the full range, 4, and decodes to no change. A 'B' at 7
    // stores 2 on both sides and comes back as an 'L' and a 'U'.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Encoded e("I", {5}, {9});
        // The basis supplies the two status words that precede the offsets in the packed array.
        e.basis({0});
        BbNode *node = e.encode(std::vector<int>(c.kinds.size(), 0), c.kinds, c.values);
        ASSERT_EQ(node->kind, 'T');
        EXPECT_EQ(node->intbound_form, NODE_FORM_DENSE);
        EXPECT_EQ(node->explicit_count, 0);
        // Words: the column's status, the row's, the lower and the upper offsets.
        ASSERT_EQ(node->packed_count, 4);
        EXPECT_EQ(node->packed[2], c.lower_word);
        EXPECT_EQ(node->packed[3], c.upper_word);
        e.decode(node);
        EXPECT_EQ(e.entries(), c.decoded);
    }
    // A range of 1500 is always explicit.
    Encoded wide("I", {0}, {1500});
    wide.basis({0});
    BbNode *node = wide.encode({0}, "U", {700});
    EXPECT_EQ(node->explicit_count, 1);
    wide.decode(node);
    EXPECT_EQ(wide.entries(), (std::vector<std::tuple<int, char, double>>{{0, 'U', 700.0}}));
}

TEST(NodeEncoding, BinaryFixingsByBitmapOrExplicitList) {
    // A nonbasic binary can show its fixed value through its status, at lower for 0 and at upper
    // for 1. Status 1 means basic and says nothing of the value, so the fixing of column 0 then
    // costs one explicit entry.
    for (int basic : {0, 1}) {
        SCOPED_TRACE(basic ? "basic" : "nonbasic");
        Encoded e("BB", {}, {1, 1});
        e.basis({basic, 0});
        BbNode *node = e.encode({0, 1}, "LU", {1, 0});
        EXPECT_EQ(node->binfix_form, NODE_FORM_DENSE);
        EXPECT_EQ(node->explicit_count, basic ? 1 : 0);
        e.decode(node);
        EXPECT_EQ(e.entries(),
                  (std::vector<std::tuple<int, char, double>>{{0, 'L', 1.0}, {1, 'U', 0.0}}));
        // The status carried the fixed value of the nonbasic binary.
        EXPECT_EQ(e.m.lp->start->cstat[0], basic ? 1 : 2);
    }
}

// A change that leaves a binary's [0, 1] as it is carries nothing in the bitmap: it must not
// come back as a fixing at the other end.
TEST(NodeEncoding, BinaryChangesThatFixNothing) {
    Encoded e("BB", {}, {1, 1});
    e.basis({0, 2});
    BbNode *node = e.encode({0, 1}, "LU", {0, 1});
    EXPECT_EQ(node->binfix_form, NODE_FORM_DENSE);
    e.decode(node);
    EXPECT_TRUE(e.entries().empty());
}

TEST(NodeEncoding, FewFixingsOfManyBinariesAreExplicit) {
    Encoded e(std::string(200, 'B'), {}, std::vector<double>(200, 1.0));
    e.basis(std::vector<int>(200, 0));
    // Two fixings among 200 binaries: a bitmap with a bit for each column would fill seven words,
    // so a list is the shorter form. Unlike the bitmap, it keeps the kind, and the 'B' comes back
    // as a 'B'.
    BbNode *node = e.encode({5, 150}, "LB", {1, 0});
    EXPECT_EQ(node->binfix_form, NODE_FORM_EXPLICIT);
    EXPECT_EQ(node->explicit_count, 2);
    e.decode(node);
    EXPECT_EQ(e.entries(),
              (std::vector<std::tuple<int, char, double>>{{5, 'L', 1.0}, {150, 'B', 0.0}}));
    // The fixed value 1 travelled in the list, so the status stays at 0 as encoded instead of
    // turning into 2 as it does with the bitmap.
    EXPECT_EQ(e.m.lp->start->cstat[5], 0);
}

TEST(NodeEncoding, EmptyNodesAndNodesWithoutBasis) {
    Encoded e("BI", {0, 0}, {1, 10});
    // No basis was set and there are no changes, so nothing at all is stored.
    BbNode *empty = e.encode({}, "", {});
    EXPECT_EQ(empty->packed_count, 0);
    EXPECT_EQ(empty->explicit_count, 0);
    EXPECT_EQ(empty->binfix_form, NODE_FORM_NONE);
    EXPECT_EQ(empty->attachment, nullptr);
    e.decode(empty);
    EXPECT_TRUE(e.entries().empty());
    // Without a basis both changes go to the explicit list, even the bound of the integer column,
    // whose range of 10 is not too wide for bit fields.
    BbNode *node = e.encode({1, 0}, "UB", {4, 1});
    EXPECT_EQ(node->explicit_count, 2);
    EXPECT_EQ(node->intbound_form, NODE_FORM_NONE);
    e.decode(node);
    EXPECT_EQ(e.entries(),
              (std::vector<std::tuple<int, char, double>>{{0, 'B', 1.0}, {1, 'U', 4.0}}));
}

TEST(NodeEncoding, BranchingOfTheDecodedNode) {
    struct Case {
        char type;
        double value;
        std::vector<std::tuple<int, char, double>> want;
    };
    const Case cases[] = {
        {'U', 2.5, {{0, 'L', 3.0}, {0, 'U', 8.0}}},
        {'d', 2.5, {{0, 'U', 2.0}}},          // tighter than the stored 8
        {'D', 8.99999999999, {{0, 'U', 8.0}}},   // floor(v + 1e-10) is 9: the stored 8 stays
        {'N', 2.5, {{0, 'U', 8.0}}},
    };
    // The branch fields are set after encoding, so decoding has to merge the branch into the
    // stored upper bound of 8. 'U' at 2.5 adds a lower bound of 3, 'd' replaces the 8 by 2 in a
    // single entry, and 'N' adds nothing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Encoded e("I", {0}, {10});
        BbNode *node = e.encode({0}, "U", {8});
        node->branch_type = c.type;
        node->branch_column = 0;
        node->branch_value = c.value;
        e.decode(node);
        EXPECT_EQ(e.entries(), c.want);
    }
}

// A model of 60 columns of every class, encoded with random changes and bases and decoded:
// the bounds the decoded changes give and the basis equal those encoded.
TEST(NodeEncoding, RandomRoundTrips) {
    // The fixed seed makes each run draw the same models and changes.
    std::mt19937 rng(7);
    for (int with_sets : {0, 1}) {
        SCOPED_TRACE(with_sets ? "with a set" : "without sets");
        const int n = 60;
        std::string ctype(n, 'C');
        std::vector<double> lb(n, 0.0), ub(n, kInf);
        for (int j = 0; j < n; ++j) {
            switch (j % 6) {
            case 0: break;                                               // continuous [0, inf)
            case 1: lb[j] = -2; ub[j] = 7.5; break;                      // continuous, bounded
            case 2: ctype[j] = 'B'; ub[j] = 1; break;
            case 3: ctype[j] = 'I'; lb[j] = -3; ub[j] = 3 + j; break;    // bit fields
            case 4: ctype[j] = 'I'; ub[j] = 600 + 40 * j; break;         // wide ranges
            case 5: ctype[j] = 'I'; lb[j] = 1; ub[j] = kInf; break;      // explicit only
            }
        }
        Encoded e(ctype, lb, ub);
        // The set lets the loop below change continuous columns too. It arrives after the
        // constructor has built the layout, so the layout must be built again.
        if (with_sets) {
            const int beg = 0, ind[3] = {0, 1, 6};
            const double wt[3] = {1, 2, 3};
            const char type = '1';
            ASSERT_EQ(QVRaddsos(e.m.env(), e.m.lp, 1, 3, &type, nullptr, &beg, ind, wt), 0);
            ASSERT_EQ(node_layout_build(e.m.env(), e.m.lp, e.w), 0);
            EXPECT_EQ(e.w->value_width, 64);
        }
        // Marks the integer-bound forms that the trials produced, so that the test fails if the
        // random lists never reach the dense or the explicit one.
        int int_forms_seen[3] = {};
        for (int trial = 0; trial < 40; ++trial) {
            SCOPED_TRACE(trial);
            std::vector<int> cstat(n), rstat(1, static_cast<int>(rng() % 2));
            for (int j = 0; j < n; ++j)
                cstat[j] = static_cast<int>(rng() % (ub[j] < kInf ? 3 : 2));
            e.basis(cstat, rstat);
            // Changes as the search makes them: each tightens the column's bounds so far.
            std::vector<double> wl = lb, wu = ub;
            int status = 0;
            BoundChangeList *list = node_bcl_create(&status);
            // Early trials make at most 5 changes and later ones up to 59, so that both sparse and
            // crowded nodes occur.
            const int changes = static_cast<int>(rng() % (trial < 20 ? 6 : 60));
            for (int k = 0; k < changes; ++k) {
                const int j = static_cast<int>(rng() % n);
                // A fixed column has nothing left to tighten, and continuous columns change only
                // in the run with a set.
                if ((ctype[j] == 'C' && !with_sets) || wl[j] == wu[j]) continue;
                // The cap of 2000 keeps hi - lo + 1 within unsigned when the upper bound is
                // infinite: a column on [1, inf) draws from 1 to 2001.
                const double lo = wl[j], hi = std::min(wu[j], wl[j] + 2000.0);
                const char kind = "LUB"[rng() % 3];
                double v;
                if (ctype[j] == 'C') v = lo + (hi - lo) * static_cast<double>(rng() % 1000) / 1000.0;
                else v = lo + static_cast<double>(rng() % static_cast<unsigned>(hi - lo + 1));
                // A binary's change must fix it: 'L' means 1 and 'U' means 0, while 'B' keeps the
                // drawn value.
                if (ctype[j] == 'B') v = kind == 'L' ? 1 : kind == 'U' ? 0 : v;
                // wl and wu follow the changes and are the bounds expected after decoding. As v
                // lies between lo and hi, they never cross.
                if (kind != 'U') wl[j] = v;
                if (kind != 'L') wu[j] = v;
                ASSERT_EQ(node_bcl_add(list, j, kind, v, ctype[j]), 0);
            }
            BbNode *node = e.encode(list);
            node_bcl_free(&list);
            int_forms_seen[static_cast<int>(node->intbound_form)] = 1;
            e.decode(node);
            std::vector<double> gl = lb, gu = ub;
            // Compares the resulting bounds, not the entries, since decoding may merge changes of
            // a column or return a 'B' as two sides. Equality is exact: values must survive
            // without rounding.
            for (const auto &[j, kind, v] : e.entries()) {
                if (kind != 'U') gl[j] = std::max(gl[j], v);
                if (kind != 'L') gu[j] = std::min(gu[j], v);
            }
            EXPECT_EQ(gl, wl);
            EXPECT_EQ(gu, wu);
            // The basis comes back, but for nonbasic fixed binaries whose status carries the
            // fixed value.
            for (int j = 0; j < n; ++j) {
                if (ctype[j] == 'B' && cstat[j] != 1 && wl[j] == wu[j]) continue;
                EXPECT_EQ(e.m.lp->start->cstat[j], cstat[j]) << j;
            }
            EXPECT_EQ(e.m.lp->start->rstat[0], rstat[0]);
        }
        EXPECT_TRUE(int_forms_seen[NODE_FORM_DENSE] && int_forms_seen[NODE_FORM_EXPLICIT]);
    }
}

}  // namespace

namespace {

// Each allocation of an encoding failed in turn: the call reports it and the node keeps the
// words it had, which still decode.
TEST(NodeEncoding, FailedAllocationKeepsThePreviousWords) {
    // The first pass only counts allocations with failures switched off; the loop then repeats the
    // encoding once for each of them.
    long total = 0;
    {
        Encoded e("BII", {0, 5, 0}, {1, 9, 3000});
        e.basis({0, 0, 0});
        BbNode *node = e.encode({1}, "L", {6});
        mem_fail_allocation(-1);
        BbNode *again = e.encode({0, 2}, "LU", {1, 2000});
        // The count covers the whole helper, its list building included, so it can exceed what
        // node_encode alone allocates. For such a k the call below succeeds and takes the else
        // branch.
        total = mem_allocations_counted();
        node_free(e.m.env(), &again);
        node_free(e.m.env(), &node);
    }
    ASSERT_GT(total, 0);
    for (long k = 0; k < total; ++k) {
        SCOPED_TRACE(k);
        Encoded e("BII", {0, 5, 0}, {1, 9, 3000});
        e.basis({0, 0, 0});
        BbNode *node = e.encode({1}, "L", {6});
        // A copy is needed because the node is encoded a second time in place, over these words.
        const std::vector<uint32_t> before(node->packed, node->packed + node->packed_count);
        int status = 0;
        BoundChangeList *list = node_bcl_create(&status);
        ASSERT_EQ(node_bcl_add(list, 0, 'L', 1, 'B'), 0);
        ASSERT_EQ(node_bcl_add(list, 2, 'U', 2000, 'I'), 0);
        // Armed only after the list is complete, so that the failure falls within node_encode.
        mem_fail_allocation(k);
        status = node_encode(e.m.env(), e.m.lp, e.w, e.m.lp->data->ctype, nullptr, nullptr, node,
                             list, nullptr, nullptr, nullptr, nullptr);
        // Switched off before the checks, as the decoding below must not meet a failure of its
        // own.
        mem_fail_allocation(-1);
        node_bcl_free(&list);
        if (status != 0) {
            EXPECT_TRUE(status == QVRERR_NO_MEMORY || status == Err::TreeOutOfMemory);
            EXPECT_EQ(std::vector<uint32_t>(node->packed, node->packed + node->packed_count),
                      before);
            // The rest of the node must be unchanged too: only the old bound of 6 on column 1 may
            // come back, with no trace of the new changes. decode() also frees the node, so just
            // the other branch frees it explicitly.
            e.decode(node);
            EXPECT_EQ(e.entries(), (std::vector<std::tuple<int, char, double>>{{1, 'L', 6.0}}));
        } else {
            node_free(e.m.env(), &node);
        }
    }
}

}  // namespace
