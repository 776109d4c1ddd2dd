#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "env/memory.h"
#include "simplex/price_list.h"
#include "simplex/pricing_weights.h"

namespace {

struct ListFixture {
    int n;
    void *buffer;
    std::vector<char> wstore;
    PricingWeights w{};
    PriceList list{};
    explicit ListFixture(int n_) : n(n_), wstore(spx_weights_bytes(n_) + 16) {
        buffer = mem_alloc_aligned(size_t(heap_buffer_bytes(n)));
        void *ws = reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(wstore.data()) + 15) &
                                            ~uintptr_t(15));
        spx_weights_init(&w, ws, n, n, 10, 0);
        heap_init_in_buffer(&list, buffer, n, &w);
    }
    ~ListFixture() { mem_free_and_null(&buffer); }
};

// The reference choice: smallest value * weight among negative values, first on ties.
int reference_best(const std::vector<double> &v, const double *w) {
    int best = -1;
    double key = 0.0;
    for (int i = 0; i < int(v.size()); ++i)
        if (v[i] < 0.0 && v[i] * w[i] < key) {
            key = v[i] * w[i];
            best = i;
        }
    return best;
}

}  // namespace

TEST(PriceList, HeapAndScanAgreeOverUpdates) {
    std::mt19937 g(9);
    ListFixture f(500);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < f.n; ++i) f.w.weights[i] = 0.5 + (i % 7) * 0.25;
    std::vector<double> v(f.n);
    for (double &x : v) x = u(g);
    bool saw_heap = false, saw_scan = false;
    for (int call = 0; call < 300; ++call) {
        SCOPED_TRACE(call);
        int best = spx_pricelist_best(&f.list, v.data());
        int want = reference_best(v, f.w.weights);
        ASSERT_EQ(best < 0, want < 0);
        if (best >= 0) {
            EXPECT_DOUBLE_EQ(v[best] * f.w.weights[best], v[want] * f.w.weights[want]);
        }
        (f.list.full_scan ? saw_scan : saw_heap) = true;
        // Few changes per call at first (heap), many later (scan).
        int k = call < 150 ? 3 : 400;
        std::vector<int> changed;
        for (int t = 0; t < k; ++t) {
            int i = int(g() % f.n);
            v[i] = u(g);
            changed.push_back(i);
        }
        spx_pricelist_update(&f.list, v.data(), k, changed.data());
        if (!f.list.full_scan) {
            ASSERT_TRUE(heap_check(&f.list.heap));
        }
    }
    EXPECT_TRUE(saw_heap);
    EXPECT_TRUE(saw_scan);
}

// The full scan must give exactly the first of equal smallest keys, with or without weights,
// for lengths that do and do not fill whole blocks and with values drawn from a few levels so
// that ties, zeros and negative zeros are common. Weights of the wrong sign, zero or NaN give
// keys below zero from values that are not candidates, which are never taken.
TEST(PriceList, FullScanTakesFirstOfEqualKeys) {
    std::mt19937 g(17);
    const double levels[] = {-2.0, -1.0, -0.5, -0.0, 0.0, 1.0, 3.0};
    for (int n : {1, 3, 4, 5, 8, 11, 97}) {
        for (bool weighted : {false, true}) {
            SCOPED_TRACE(testing::Message() << "n " << n << (weighted ? " weighted" : ""));
            ListFixture f(n);
            if (!weighted) f.list.weights = nullptr;
            const double wlevels[] = {2.0, 1.0, 1.0, -1.0, 0.0, std::nan("")};
            for (int i = 0; i < n; ++i) f.w.weights[i] = weighted ? wlevels[i % 6] : 1.0;
            std::vector<double> ones(n, 1.0);
            for (int round = 0; round < 50; ++round) {
                std::vector<double> v(n);
                for (double &x : v) x = levels[g() % 7];
                ASSERT_EQ(f.list.full_scan, 1);
                const int want = reference_best(v, weighted ? f.w.weights : ones.data());
                ASSERT_EQ(spx_pricelist_best(&f.list, v.data()), want);
            }
        }
    }
}

TEST(PriceList, EmptySelectionReturnsToScanning) {
    ListFixture f(50);
    std::vector<double> v(f.n, 1.0);
    v[7] = -2.0;
    for (int call = 0; call < 40; ++call) {
        ASSERT_EQ(spx_pricelist_best(&f.list, v.data()), 7);
        int changed[] = {3};
        spx_pricelist_update(&f.list, v.data(), 1, changed);
    }
    EXPECT_EQ(f.list.full_scan, 0);
    v[7] = 1.0;
    int changed[] = {7};
    spx_pricelist_update(&f.list, v.data(), 1, changed);
    EXPECT_EQ(spx_pricelist_best(&f.list, v.data()), -1);
    EXPECT_EQ(f.list.full_scan, 1);
    EXPECT_EQ(f.list.calls, 0);
    v[2] = -1.0;
    EXPECT_EQ(spx_pricelist_best(&f.list, v.data()), 2);
}

TEST(PricingWeights, KindsSaveAndRestore) {
    std::vector<char> store(spx_weights_bytes(4) + 16);
    void *s = reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(store.data()) + 15) &
                                       ~uintptr_t(15));
    PricingWeights w{};
    // rows * columns exactly 3e7 wants dual estimates; below it they are not kept.
    spx_weights_init(&w, s, 4, 3000, 10000, 0);
    EXPECT_EQ(w.kind, PW_DUAL_WANTED);
    spx_weights_init(&w, s, 4, 2999, 10000, 0);
    EXPECT_EQ(w.kind, PW_NOT_KEPT);
    spx_weights_init(&w, s, 4, 3000, 10000, 1);
    EXPECT_EQ(w.kind, PW_NONE);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w.weights[i], 1.0);

    // set_kind to the kind already held leaves the weights alone.
    w.kind = PW_DUAL_VALID;
    w.weights[0] = 3.0;
    spx_weights_set_kind(&w, PW_DUAL_VALID);
    EXPECT_EQ(w.weights[0], 3.0);
    spx_weights_set_kind(&w, PW_PRIMAL_VALID);
    EXPECT_EQ(w.kind, PW_DUAL_WANTED);
    EXPECT_EQ(w.weights[0], 1.0);

    // Invalidation keeps the family; kind 4 stays.
    const int from[] = {PW_DUAL_VALID, PW_PRIMAL_VALID, PW_NONE, PW_NOT_KEPT};
    const int to[] = {PW_DUAL_STALE, PW_PRIMAL_STALE, PW_NONE, PW_STALE};
    for (int k = 0; k < 4; ++k) {
        w.kind = from[k];
        spx_weights_invalidate(&w);
        EXPECT_EQ(w.kind, to[k]);
    }

    // Saving valid weights copies and resets them; kind 3 saves no copy.
    w.kind = PW_PRIMAL_VALID;
    w.weights[2] = 5.0;
    PricingWeightsSave save{};
    ASSERT_EQ(spx_weights_save(&w, &save), 0);
    EXPECT_EQ(w.kind, PW_NONE);
    EXPECT_EQ(w.weights[2], 1.0);
    spx_weights_restore(&w, &save);
    EXPECT_EQ(w.kind, PW_PRIMAL_VALID);
    EXPECT_EQ(w.weights[2], 5.0);
    EXPECT_EQ(save.weights, nullptr);
    w.kind = PW_NOT_KEPT;
    ASSERT_EQ(spx_weights_save(&w, &save), 0);
    EXPECT_EQ(save.weights, nullptr);
    spx_weights_restore(&w, &save);
    EXPECT_EQ(w.kind, PW_NOT_KEPT);
}
