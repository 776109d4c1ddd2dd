// The potential shifts' walk along the thread's stretches, on orders cut into stretches of
// awkward lengths, in its plain and 512-bit forms: from every start and for counts that end
// inside and at the edges of stretches, both add the amount to exactly the walked potentials
// (wrapping past the order's end as the shifts outside a subtree do), bit for bit as one scalar
// add does, and touch no entry past the last node.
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
    o.breaks.assign((n + 63) / 64, 0);
    for (int i = 0; i < n; ++i) {
        const int v = o.walk[i], w = o.walk[(i + 1) % n];
        o.next[v] = w;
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
#if QOVRA_NET_WIDE_FORMS
    return cpu_has_wide_vectors();
#else
    return false;
#endif
}

using ShiftForm = void (*)(double *, const int32_t *, const uint64_t *, int, int, double);

TEST(NetThread, PlainAndWideShiftsAddOnceToTheWalkedStretches) {
    const bool wide = wide_here();
    const int counts[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 33, 100};
    const int guard = 20;   // entries past the last node that must keep their values
    for (const std::vector<int> &layout : kLayouts) {
        const Order o = make_order(layout);
        const int n = static_cast<int>(o.next.size());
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
#if QOVRA_NET_WIDE_FORMS
                if (wide) forms.push_back(net_shift_stretches_wide);
#endif
                for (ShiftForm form : forms) {
                    std::vector<double> pi = start;
                    form(pi.data(), o.next.data(), o.breaks.data(), o.walk[at], count, 0.7);
                    ASSERT_EQ(std::memcmp(pi.data(), expect.data(), pi.size() * sizeof(double)),
                              0)
                        << (form == net_shift_stretches ? "plain" : "wide") << " form";
                }
            }
        }
    }
    if (!wide) GTEST_SKIP() << "the processor lacks the 512-bit vector instructions: plain form only";
}

}  // namespace
