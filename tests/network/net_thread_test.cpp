// The walks along the thread's stretches, on orders cut into stretches of awkward lengths, in
// their plain and 512-bit forms: the potential shifts, from every start and for counts that end
// inside and at the edges of stretches, add the amount to exactly the walked potentials
// (wrapping past the order's end as the shifts outside a subtree do), bit for bit as one scalar
// add does; a numbering gathers every record to its place in the order. Neither touches the
// entries past the last node.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "env/cpu_features.h"
#include "network/network.h"

namespace {

// The thread visits blocks of consecutive run nodes, each block a stretch of the given length:
// the blocks lie in increasing number and the thread takes them last block first, so no block
// runs on into the next one. The breaks are set as the thread's splices set them.
struct Order {
    std::vector<int32_t> next;
    std::vector<int32_t> prev;
    std::vector<uint64_t> breaks;
    std::vector<int> walk;   // the nodes in thread order from the first block; it wraps
};

Order make_order(const std::vector<int> &stretches) {
    Order o;
    int n = 0;
    std::vector<int> begin;
    for (int len : stretches) {
        begin.push_back(n);
        n += len;
    }
    for (int b = static_cast<int>(stretches.size()) - 1; b >= 0; --b)
        for (int k = 0; k < stretches[b]; ++k) o.walk.push_back(begin[b] + k);
    o.next.assign(n, 0);
    o.prev.assign(n, 0);
    o.breaks.assign((n + 63) / 64, 0);
    for (int i = 0; i < n; ++i) {
        const int v = o.walk[i], w = o.walk[(i + 1) % n];
        o.next[v] = w;
        o.prev[w] = v;
        if (w != v + 1) o.breaks[v >> 6] |= uint64_t{1} << (v & 63);
    }
    o.breaks[(n - 1) >> 6] |= uint64_t{1} << ((n - 1) & 63);
    return o;
}

const std::vector<std::vector<int>> kLayouts = {
    {1},
    {7, 1, 8, 9, 1, 15, 16, 17, 2, 1},
    {64, 1, 65, 3, 130, 24, 33, 1, 1, 9},   // stretches over word ends, one of three words
    {200},
};

bool wide_here() {
#if QOVRA_WIDE_FORMS
    return cpu_has_wide_vectors();
#else
    return false;
#endif
}

using ShiftForm = void (*)(double *, const int32_t *, const int32_t *, const uint64_t *, int,
                           int, int, double);

TEST(NetThread, PlainAndWideShiftsAddOnceToTheWalkedStretches) {
    const bool wide = wide_here();
    const int guard = 20;   // entries past the last node that must keep their values
    for (const std::vector<int> &layout : kLayouts) {
        const Order o = make_order(layout);
        const int n = static_cast<int>(o.next.size());
        // Besides fixed counts, all nodes but one (the rest of the tree round a leaf: the walk's
        // two ends meet across the order's wrap) and all of them.
        const int counts[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 33, 100, n - 1, n};
        // Potentials with ties, a negative zero and values whose sums round.
        std::vector<double> start(n + guard);
        for (int v = 0; v < n + guard; ++v)
            start[v] = v % 5 == 0 ? 1.5 : v % 7 == 0 ? -0.0 : 0.1 * v - 3.3;
        for (int at = 0; at < n; ++at) {
            for (int count : counts) {
                if (count > n) continue;
                SCOPED_TRACE(testing::Message() << "layout of " << layout.size()
                                                << " stretches, start " << at << ", count "
                                                << count);
                std::vector<double> expect = start;
                for (int i = at; i < at + count; ++i) expect[o.walk[i % n]] += 0.7;
                std::vector<ShiftForm> forms = {net_shift_stretches};
#if QOVRA_WIDE_FORMS
                if (wide) forms.push_back(net_shift_stretches_wide);
#endif
                for (ShiftForm form : forms) {
                    std::vector<double> pi = start;
                    form(pi.data(), o.next.data(), o.prev.data(), o.breaks.data(), o.walk[at],
                         o.walk[(at + count + n - 1) % n], count, 0.7);
                    ASSERT_EQ(std::memcmp(pi.data(), expect.data(), pi.size() * sizeof(double)),
                              0)
                        << (form == net_shift_stretches ? "plain" : "wide") << " form";
                }
            }
        }
    }
    if (!wide) GTEST_SKIP() << "the processor lacks the 512-bit vector instructions: plain form only";
}

using GatherForm = void (*)(NetThread *);

TEST(NetThread, PlainAndWideNumberingsGatherTheRecordsInOrder) {
    const bool wide = wide_here();
    const int guard = 20;
    for (const std::vector<int> &layout : kLayouts) {
        SCOPED_TRACE(testing::Message() << "layout of " << layout.size() << " stretches");
        Order o = make_order(layout);
        const int n = static_cast<int>(o.next.size());
        std::vector<NetTreeNode> tree(n);
        std::vector<NetTreeLink> links(n);
        std::vector<int32_t> label(n);
        std::vector<double> pi(n);
        for (int v = 0; v < n; ++v) {
            tree[v] = {0.5 * v, -1.0 * v, 2.0 * v + 0.25, 3 * v + 1, v % 3};
            links[v] = {v - 1, n - v};
            label[v] = 7 * v + 2;
            pi[v] = v % 4 == 0 ? 1.5 : 0.1 * v;   // ties
        }
        std::vector<GatherForm> forms = {net_relabel_gather};
#if QOVRA_WIDE_FORMS
        if (wide) forms.push_back(net_relabel_gather_wide);
#endif
        for (GatherForm form : forms) {
            SCOPED_TRACE(form == net_relabel_gather ? "plain form" : "wide form");
            // Every output starts filled with a byte pattern, the guards past n included.
            std::vector<int32_t> renumber(n + guard, -7), new_label(n + guard, -7);
            std::vector<NetTreeNode> new_tree(n + guard);
            std::vector<NetTreeLink> new_links(n + guard);
            std::vector<double> new_pi(n + guard, -7.0);
            std::memset(new_tree.data(), 0x5a, new_tree.size() * sizeof(NetTreeNode));
            std::memset(new_links.data(), 0x5a, new_links.size() * sizeof(NetTreeLink));
            const std::vector<NetTreeNode> blank_tree = new_tree;
            const std::vector<NetTreeLink> blank_links = new_links;
            NetThread t{};
            t.count = n;
            t.root = o.walk[0];
            t.next = o.next.data();
            t.breaks = o.breaks.data();
            t.tree = tree.data();
            t.links = links.data();
            t.label = label.data();
            t.pi = pi.data();
            t.renumber = renumber.data();
            t.spare = new_tree.data();
            t.spare_links = new_links.data();
            t.spare_label = new_label.data();
            t.spare_pi = new_pi.data();
            form(&t);
            for (int k = 0; k < n; ++k) {
                const int v = o.walk[k];
                ASSERT_EQ(renumber[v], k);
                ASSERT_EQ(std::memcmp(&new_tree[k], &tree[v], sizeof(NetTreeNode)), 0) << k;
                ASSERT_EQ(std::memcmp(&new_links[k], &links[v], sizeof(NetTreeLink)), 0) << k;
                ASSERT_EQ(new_label[k], label[v]);
                ASSERT_EQ(std::memcmp(&new_pi[k], &pi[v], sizeof(double)), 0) << k;
            }
            for (int k = n; k < n + guard; ++k) {
                ASSERT_EQ(renumber[k], -7);
                ASSERT_EQ(new_label[k], -7);
                ASSERT_EQ(new_pi[k], -7.0);
                ASSERT_EQ(std::memcmp(&new_tree[k], &blank_tree[k], sizeof(NetTreeNode)), 0);
                ASSERT_EQ(std::memcmp(&new_links[k], &blank_links[k], sizeof(NetTreeLink)), 0);
            }
        }
    }
    if (!wide) GTEST_SKIP() << "the processor lacks the 512-bit vector instructions: plain form only";
}

}  // namespace
