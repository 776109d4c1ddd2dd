#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "capture.h"
#include "env/env.h"
#include "env/random.h"
#include "env/settings.h"
#include "env/sort.h"
#include "env/timer.h"

namespace {

// Keys drawn from a small range so that every size has many ties.
std::vector<int> tie_heavy_keys(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(-20, 20);
    std::vector<int> k(n);
    for (int &x : k) x = d(gen);
    return k;
}

struct SortKind {
    const char *name;
    // Sorts a copy of keys; returns the keys in their final order and whether every carried
    // value or index still belongs to its key.
    std::function<void(std::vector<int> &keys, bool &consistent)> run;
    bool descending;
};

// An index sort over a copy of the keys, the index array starting reversed or in order;
// consistent while the index array stays a permutation.
template <class Key>
void run_index_sort(std::vector<int> &k, bool &ok, bool reversed,
                    void (*sort)(int, const Key *, int *)) {
    int n = static_cast<int>(k.size());
    std::vector<Key> key(k.begin(), k.end());
    std::vector<int> idx(n);
    for (int i = 0; i < n; ++i) idx[i] = reversed ? n - 1 - i : i;
    sort(n, key.data(), idx.data());
    std::vector<int> seen = idx;
    std::sort(seen.begin(), seen.end());
    ok = true;
    for (int i = 0; i < n; ++i) ok = ok && seen[i] == i;
    for (int i = 0; i < n; ++i) k[i] = static_cast<int>(key[idx[i]]);
}

// A sort of double values carrying ints equal to them; consistent while they stay paired.
void run_dbl_with_int(std::vector<int> &k, bool &ok, void (*sort)(int, double *, int *)) {
    int n = static_cast<int>(k.size());
    std::vector<double> v(k.begin(), k.end());
    std::vector<int> carried(k.begin(), k.end());
    sort(n, v.data(), carried.data());
    ok = true;
    for (int i = 0; i < n; ++i) ok = ok && carried[i] == static_cast<int>(v[i]);
    for (int i = 0; i < n; ++i) k[i] = static_cast<int>(v[i]);
}

const SortKind kSorts[] = {
    {"idx_by_dbl_asc",
     [](std::vector<int> &k, bool &ok) { run_index_sort(k, ok, true, sort_idx_by_dbl_asc); },
     false},
    {"idx_by_dbl_desc",
     [](std::vector<int> &k, bool &ok) { run_index_sort(k, ok, true, sort_idx_by_dbl_desc); },
     true},
    {"dbl_asc_with_int",
     [](std::vector<int> &k, bool &ok) { run_dbl_with_int(k, ok, sort_dbl_asc_with_int); },
     false},
    {"dbl_desc_with_int",
     [](std::vector<int> &k, bool &ok) { run_dbl_with_int(k, ok, sort_dbl_desc_with_int); },
     true},
    {"int_asc_with_dbl",
     [](std::vector<int> &k, bool &ok) {
         int n = static_cast<int>(k.size());
         std::vector<double> carried(k.begin(), k.end());
         sort_int_asc_with_dbl(n, carried.data(), k.data());
         ok = true;
         for (int i = 0; i < n; ++i) ok = ok && carried[i] == k[i];
     },
     false},
    {"idx_by_int_asc",
     [](std::vector<int> &k, bool &ok) { run_index_sort(k, ok, false, sort_idx_by_int_asc); },
     false},
    {"int_asc",
     [](std::vector<int> &k, bool &ok) {
         sort_int_asc(static_cast<int>(k.size()), k.data());
         ok = true;
     },
     false},
};

TEST(Sort, EveryFormOrdersAndKeepsItemsTogether) {
    // Sizes on both sides of the switch from Shell sort to heap sort.
    const int sizes[] = {0, 1, 2, 3, 17, 499, 500, 501, 2048};
    for (const SortKind &s : kSorts) {
        for (int n : sizes) {
            SCOPED_TRACE(std::string(s.name) + " n=" + std::to_string(n));
            std::vector<int> keys = tie_heavy_keys(n, static_cast<unsigned>(n) + 3);
            std::vector<int> expect = keys;
            if (s.descending)
                std::sort(expect.begin(), expect.end(), std::greater<int>());
            else
                std::sort(expect.begin(), expect.end());
            bool consistent = false;
            s.run(keys, consistent);
            EXPECT_TRUE(consistent);
            EXPECT_EQ(keys, expect);
        }
    }
}

TEST(Sort, SortedDescendingAndAllEqualInputs) {
    for (int n : {499, 500}) {
        SCOPED_TRACE(n);
        std::vector<double> v(n, 2.5);
        std::vector<int> carried(n);
        for (int i = 0; i < n; ++i) carried[i] = i;
        sort_dbl_asc_with_int(n, v.data(), carried.data());
        std::vector<int> seen = carried;
        std::sort(seen.begin(), seen.end());
        for (int i = 0; i < n; ++i) ASSERT_EQ(seen[i], i);
        EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](double x) { return x == 2.5; }));

        std::vector<int> down(n);
        for (int i = 0; i < n; ++i) down[i] = n - i;
        sort_int_asc(n, down.data());
        EXPECT_TRUE(std::is_sorted(down.begin(), down.end()));
        EXPECT_EQ(down.front(), 1);
        EXPECT_EQ(down.back(), n);
    }
    const double key[] = {1, 3, 2};
    int idx[] = {0, 1, 2};
    sort_idx_by_dbl_desc(3, key, idx);
    EXPECT_EQ(std::vector<int>(idx, idx + 3), (std::vector<int>{1, 2, 0}));
}

// The value-carrying ascending sort places equal keys exactly as the index sort over the same
// keys does: callers rely on the tie order for reproducible choices.
TEST(Sort, ValueSortKeepsTheIndexSortsTieOrder) {
    for (int n : {499, 500, 777, 5281}) {
        SCOPED_TRACE(n);
        const std::vector<int> k = tie_heavy_keys(n, static_cast<unsigned>(n));
        std::vector<double> key(k.begin(), k.end());
        for (int i = 0; i < n; i += 7) key[i] = std::fabs(key[i]) * 0.5;   // more tie groups
        std::vector<int> idx(n), carried(n);
        for (int i = 0; i < n; ++i) idx[i] = carried[i] = i;
        std::vector<double> value = key;
        sort_idx_by_dbl_asc(n, key.data(), idx.data());
        sort_dbl_asc_with_int(n, value.data(), carried.data());
        EXPECT_EQ(carried, idx);
    }
}

TEST(Random, FollowsTheFixedLinearCongruentialSequence) {
    TestEnv t;
    Environment *env = t.env;
    uint32_t seed = 0;
    rng_get_seed(env, &seed);
    EXPECT_EQ(seed, 1u);
    EXPECT_EQ(rng_next_int(env), 16838);
    rng_get_seed(env, &seed);
    EXPECT_EQ(seed, 1103515245u + 12345u);
    // The sequence continues from the stored state, wrapping modulo 2^32.
    EXPECT_EQ(rng_next_int(env), 5758);
    EXPECT_EQ(rng_next_int(env), 10113);
    EXPECT_EQ(rng_next_int(env), 17515);

    rng_set_seed(env, 1);
    EXPECT_DOUBLE_EQ(rng_next_double(env), 16838 / 32768.0);

    uint32_t own = 1;
    rng_set_seed(env, 77);
    EXPECT_EQ(rng_next_int_state(&own), 16838);
    EXPECT_EQ(own, 1103515245u + 12345u);
    rng_get_seed(env, &seed);
    EXPECT_EQ(seed, 77u);

    // The 15-bit output keeps every double below 1.
    rng_set_seed(env, 0xFFFFFFFFu);
    for (int i = 0; i < 100000; ++i) {
        double x = rng_next_double(env);
        ASSERT_GE(x, 0.0);
        ASSERT_LT(x, 1.0);
    }
}

TEST(Timer, ElapsedSecondsSurviveCounterWrap) {
    EXPECT_DOUBLE_EQ(timer_seconds_between(0xFFFFFFFFu - 4, 10u), 0.015);
    EXPECT_DOUBLE_EQ(timer_seconds_between(1000u, 3500u), 2.5);
    EXPECT_DOUBLE_EQ(timer_seconds_between(7u, 7u), 0.0);
}

TEST(Timer, ClockTypesReadTheSameClock) {
    TestEnv t;
    Environment *env = t.env;
    double first = timer_ticks_seconds();
    EXPECT_GE(first, 0.0);
    env->lp_settings->clocktype = 1;
    double cpu = timer_elapsed(env);
    env->lp_settings->clocktype = 2;
    double wall = timer_elapsed(env);
    double last = timer_ticks_seconds();
    // Readings are non-decreasing and come from one origin.
    EXPECT_LE(first, cpu);
    EXPECT_LE(cpu, wall);
    EXPECT_LE(wall, last);
    EXPECT_LT(last - first, 60.0);
}

}  // namespace
