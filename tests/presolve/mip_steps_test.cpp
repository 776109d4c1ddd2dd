// The MIP presolve steps that are off by default: the knapsack strengthening of rows over
// binaries (hidden 1059), the bounds from singleton prices (hidden 1069) and the symmetry
// detection on the reduced problem (SYMMETRY); with each alone the optimum stays.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "presolve/presolve_mip.h"
#include "presolve_fixture.h"

namespace {

constexpr int kKnapsackSwitch = 1059;
constexpr int kSingletonPricesSwitch = 1069;

bool has(const std::string &log, const std::string &line) {
    return log.find(line) != std::string::npos;
}

// A presolve record of a small MIP made as the MIP presolve makes it, activity limits set.
struct MipRecord : PresolveEnv {
    PresolveData *p = nullptr;
    void make(const LpCase &c, const std::string &ctype) {
        ASSERT_EQ(load(c), 0);
        ASSERT_EQ(QVRcopyctype(env, lp, ctype.c_str()), 0);
        ASSERT_EQ(pre_create(env, lp, -1, 0, 0, 0, 0), 0);
        p = lp->presolve;
        pre_row_activity_bounds(p);
    }
    // Row r's live entries as (column, value) from the row-wise copy.
    std::vector<std::pair<int, double>> row(int r) const {
        std::vector<std::pair<int, double>> e;
        for (int q = p->row_beg[r]; q < p->row_end[r]; ++q)
            if (p->col_count[p->row_col[q]] > 0) e.push_back({p->row_col[q], p->row_val[q]});
        return e;
    }
};

// ---- Knapsack ---------------------------------------------------------------------------

struct Lists {
    std::vector<double> s0, s1, s2;
    std::vector<int> t0, t1;
    std::vector<uint64_t> bits;
    explicit Lists(int cap, int bit_words = 1 << 14)
        : s0(cap), s1(cap), s2(cap), t0(cap), t1(cap), bits(bit_words) {}
    KnapsackLists get() {
        return {{s0.data(), s1.data(), s2.data()},
                {t0.data(), t1.data()},
                bits.empty() ? nullptr : bits.data(),
                static_cast<int>(bits.size())};
    }
};

TEST(KnapsackStrengthening, LiftOfOneKnapsack) {
    struct Case {
        std::vector<double> w;
        double C;
        int overflow;
        std::vector<double> w_after;
        double C_after;
        int changes;
    };
    std::vector<double> powers, powers13;
    for (int k = 0; k < 14; ++k) powers.push_back(std::ldexp(1.0, k));
    powers13.assign(powers.begin(), powers.begin() + 13);
    const Case cases[] = {
        {{3, 3, 3}, 7, 0, {3, 3, 3}, 6, 1},          // only the capacity drops
        {{5, 2}, 6, 0, {5, 5}, 5, 2},                 // capacity and x2 rise to 5
        {{8, 2}, 6, 0, {8, 2}, 6, 0},                 // an item that cannot fit: no change
        {{4, 4}, 8, 0, {4, 4}, 8, 0},                 // already tight
        {powers, 16383, 1, powers, 16383, 0},         // 16384 sums: the lists overflow
        {powers13, 8191, 0, powers13, 8191, 0},       // 8192 sums fit
    };
    for (const Case &c : cases) {
        Lists l(10000);
        std::vector<double> w = c.w;
        double C = c.C;
        int changes = -1;
        const int over = pre_knapsack_lift((int)w.size(), w.data(), &C, l.get(), 10000, 1e-10,
                                           1e-6, &changes);
        EXPECT_EQ(over, c.overflow) << c.C;
        if (over) continue;
        EXPECT_EQ(w, c.w_after) << c.C;
        EXPECT_EQ(C, c.C_after);
        EXPECT_EQ(changes, c.changes) << c.C;
    }
}

// Integral rows are lifted by sets of sums; the same rows divided by 4 (exact in binary, no
// longer integral) by the sum lists. Both must give the same lift.
TEST(KnapsackStrengthening, IntegralRowsLiftAsTheirQuarters) {
    unsigned seed = 777;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    int lifted = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 2 + static_cast<int>(next(24));
        std::vector<double> w(n);
        double total = 0.0;
        for (double &v : w) total += v = 1.0 + next(trial % 2 ? 60 : 9);
        double C = 1.0 + next(static_cast<unsigned>(total));
        // Not every quarter may be integral, else both runs would take the same way.
        if (std::fmod(C, 4.0) == 0.0) C += 1.0;
        std::vector<double> quarter(w);
        for (double &v : quarter) v /= 4.0;
        double Cq = C / 4.0;
        Lists a(10000), b(10000);
        int changes = -1, changes_q = -2;
        ASSERT_EQ(pre_knapsack_lift(n, w.data(), &C, a.get(), 10000, 1e-10, 1e-6, &changes), 0);
        ASSERT_EQ(pre_knapsack_lift(n, quarter.data(), &Cq, b.get(), 10000, 1e-10, 1e-6,
                                    &changes_q),
                  0);
        EXPECT_EQ(changes, changes_q) << "trial " << trial;
        EXPECT_EQ(C, 4.0 * Cq) << "trial " << trial;
        for (int k = 0; k < n; ++k) EXPECT_EQ(w[k], 4.0 * quarter[k]) << "trial " << trial;
        lifted += changes > 0;
    }
    EXPECT_GT(lifted, 50);
}

// Rows whose lists are sure to overflow are left before the lists are built; the lift with
// that test must be the lift without it. Decimal weights near the list capacity in grid sums
// (some capacities on the grid, so sums meet them exactly) and off-grid weights.
TEST(KnapsackStrengthening, CertainOverflowIsTheListsOverflow) {
    unsigned seed = 4242;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    const int cap = 2000;
    int certain = 0, lifted = 0, overflowed = 0;
    for (int trial = 0; trial < 600; ++trial) {
        const int n = 12 + static_cast<int>(next(40));
        const double D = trial % 5 == 4 ? 7.0 : std::pow(10.0, 1 + next(3));
        std::vector<double> w(n);
        double total = 0.0;
        for (double &v : w) total += v = (D / 2 + next(static_cast<unsigned>(4 * D))) / D;
        // Around cap grid points below the capacity, sometimes far above.
        double C = (cap / 2 + next(trial % 3 ? cap : 8 * cap)) / D;
        if (trial % 2) C += next(1000) * 1e-7;
        C = std::min(C, total);
        for (double v : w) C = std::max(C, v);
        Lists with(cap), without(cap, 0);
        std::vector<double> w2 = w;
        double C2 = C;
        int changes = -1, changes2 = -2;
        const bool sure = pre_knapsack_overflow_certain(n, w.data(), C, cap, 1e-10, with.get());
        const int over = pre_knapsack_lift(n, w.data(), &C, with.get(), cap, 1e-10, 1e-6, &changes);
        const int over2 =
            pre_knapsack_lift(n, w2.data(), &C2, without.get(), cap, 1e-10, 1e-6, &changes2);
        ASSERT_EQ(over, over2) << "trial " << trial;
        if (sure) {
            EXPECT_EQ(over2, 1) << "trial " << trial;
        }
        certain += sure;
        overflowed += over2;
        if (over) continue;
        lifted += changes > 0;
        EXPECT_EQ(changes, changes2) << "trial " << trial;
        EXPECT_EQ(C, C2) << "trial " << trial;
        EXPECT_EQ(w, w2) << "trial " << trial;
    }
    // Both outcomes occur, and most overflows are found without the lists.
    EXPECT_GT(lifted, 50);
    EXPECT_GT(certain, overflowed / 2);
    EXPECT_LT(overflowed, 550);
    // At the edge: weights 2^k / D, k < 14, reach 16384 distinct sums, which fill a list of
    // 16384 only when the capacity (a little above the grid point) admits the largest one.
    struct Edge {
        double D, top;
        bool sure;
        int over;
    };
    const Edge edges[] = {{100, 16383, true, 1}, {100, 16382, false, 0},
                          {1000, 16383, true, 1}, {1000, 16382, false, 0},
                          {7, 16383, false, 1}};
    for (const Edge &e : edges) {
        std::vector<double> w;
        for (int k = 0; k < 14; ++k) w.push_back(std::ldexp(1.0, k) / e.D);
        double C = e.top / e.D + 1e-7;
        Lists l(16384);
        int changes = 0;
        EXPECT_EQ(pre_knapsack_overflow_certain(14, w.data(), C, 16384, 1e-10, l.get()), e.sure)
            << e.D << " " << e.top;
        EXPECT_EQ(pre_knapsack_lift(14, w.data(), &C, l.get(), 16384, 1e-10, 1e-6, &changes),
                  e.over)
            << e.D << " " << e.top;
    }
}

TEST(KnapsackStrengthening, MergeAndPairSum) {
    // {0, 3} merged with itself shifted by 3, bound 7: 0, 3, 6 with 3 kept once (its tag 0).
    const double list[2] = {0, 3};
    const int tags[2] = {0, 0};
    double out[8];
    int otags[8], size = 0;
    ASSERT_EQ(pre_knapsack_merge_tagged(list, tags, 2, out, otags, &size, 1, 3, 7, 1e-10, 8), 0);
    ASSERT_EQ(size, 3);
    EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{0, 3, 6}));
    EXPECT_EQ(std::vector<int>(otags, otags + 3), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(pre_knapsack_merge(list, 2, out, &size, 1, 10, 1e-10, 4), 1);   // 4 sums
    const double f[3] = {0, 4, 9}, b[3] = {0, 2, 5};
    EXPECT_EQ(pre_knapsack_best_pair_sum(3, f, 3, b, 8, 1e-6), 6.0);   // 4 + 2
    EXPECT_EQ(pre_knapsack_best_pair_sum(3, f, 3, b, 9, 1e-6), 9.0);
    EXPECT_EQ(pre_knapsack_best_pair_sum(1, f + 2, 1, b + 2, 3, 1e-6), 0.0);   // nothing fits
}

// Binary x1..x6, integer x7 in [0, 3], binary x8 in a set with x6, binary x9 fixed at 0.
//   r0: 3x1 + 3x2 + 3x3 + x9 <= 7     r1: 5x1 + 2x2 <= 6        r2: -5x4 - 2x5 >= -6
//   r3: 5x4 - 2x5 <= 3                r4: 3x1 + 3x7 <= 7        r5: 3x1 + 3x6 + 3x8 <= 7
//   r6: 3x1 + 3x2 + 3x3 = 6
TEST(KnapsackStrengthening, RowsOverBinariesAreStrengthenedInTheirOwnOrientation) {
    MipRecord t;
    LpCase c;
    c.obj.assign(9, -1);
    c.rhs = {7, 6, -6, 3, 7, 7, 6};
    c.sense = "LLGLLLE";
    c.lb.assign(9, 0);
    c.ub = {1, 1, 1, 1, 1, 1, 3, 1, 0};
    c.cols = {{{0, 3}, {1, 5}, {4, 3}, {5, 3}, {6, 3}},
              {{0, 3}, {1, 2}, {6, 3}},
              {{0, 3}, {6, 3}},
              {{2, -5}, {3, 5}},
              {{2, -2}, {3, -2}},
              {{5, 3}},
              {{4, 3}},
              {{5, 3}},
              {{0, 1}}};
    ASSERT_NO_FATAL_FAILURE(t.make(c, "BBBBBBIBB"));
    const int beg[1] = {0}, ind[2] = {5, 7};
    const double wt[2] = {1, 2};
    ASSERT_EQ(QVRcopysos(t.env, t.lp, 1, 2, "1", nullptr, beg, ind, wt), 0);
    ASSERT_EQ(pre_create(t.env, t.lp, -1, 0, 0, 0, 0), 0);
    PresolveData *p = t.p = t.lp->presolve;
    pre_row_activity_bounds(p);
    ASSERT_EQ(pre_check_columns(t.env, p), 0);   // x9 leaves; r0 keeps a dead entry
    ASSERT_EQ(p->col_count[8], -1);
    const int coefs0 = p->coefs_changed;
    ASSERT_EQ(pre_knapsack_strengthening(p), 0);
    EXPECT_EQ(p->coefs_changed - coefs0, 6);

    using Row = std::vector<std::pair<int, double>>;
    EXPECT_EQ(t.row(0), (Row{{0, 3}, {1, 3}, {2, 3}}));
    EXPECT_EQ(p->rhs[0], 6);
    EXPECT_EQ(t.row(1), (Row{{0, 5}, {1, 5}}));
    EXPECT_EQ(p->rhs[1], 5);
    EXPECT_EQ(t.row(2), (Row{{3, -5}, {4, -5}}));   // still a 'G' row
    EXPECT_EQ(p->rhs[2], -5);
    EXPECT_EQ(p->sense[2], 'G');
    EXPECT_EQ(t.row(3), (Row{{3, 5}, {4, -5}}));    // x5 complemented and back
    EXPECT_EQ(p->rhs[3], 0);
    // The integer column, the set members and the equality leave their rows alone.
    EXPECT_EQ(t.row(4), (Row{{0, 3}, {6, 3}}));
    EXPECT_EQ(p->rhs[4], 7);
    EXPECT_EQ(t.row(5), (Row{{0, 3}, {5, 3}, {7, 3}}));
    EXPECT_EQ(t.row(6), (Row{{0, 3}, {1, 3}, {2, 3}}));
    EXPECT_EQ(p->rhs[6], 6);

    // Every live row's segment holds exactly its live entries, and the column-wise copy
    // holds the same values.
    for (int r = 0; r < p->nrows; ++r) {
        if (p->row_count[r] < 1) continue;
        EXPECT_EQ(p->row_end[r] - p->row_beg[r], p->row_count[r]) << r;
        for (int q = p->row_beg[r]; q < p->row_end[r]; ++q) {
            const int j = p->row_col[q];
            ASSERT_GT(p->col_count[j], 0) << r;
            int found = 0;
            for (int k = p->col_beg[j]; k < p->col_end[j]; ++k)
                if (p->row_ind[k] == r) found += p->col_val[k] == p->row_val[q];
            EXPECT_EQ(found, 1) << "row " << r << " column " << j;
        }
    }
    // The activity limits follow the new coefficients: r1 reaches at most 10.
    EXPECT_NEAR(p->max_act[1], 10.0, 1e-9);
}

// ---- Singleton prices --------------------------------------------------------------------

// Column z (C or I in [0, zu], cost cz) in rows rA: z + sA >= ra and rB: z + sB >= rb, where
// sA and sB are continuous singletons in [0, inf) of cost 1; rF: f1 + f2 + f3 <= 10 over
// continuous singletons in [0, 1.5] brings the singletons to five. Extra rows and columns can
// be appended by the caller.
LpCase priced_column(double cz, double ra, double rb, double zu = 10) {
    LpCase c;
    c.obj = {cz, 1, 1, 0, 0, 0};
    c.rhs = {ra, rb, 10};
    c.sense = "GGL";
    c.lb = {0, 0, 0, 0, 0, 0};
    c.ub = {zu, 1e20, 1e20, 1.5, 1.5, 1.5};
    c.cols = {{{0, 1}, {1, 1}}, {{0, 1}}, {{1, 1}}, {{2, 1}}, {{2, 1}}, {{2, 1}}};
    return c;
}

int run_prices(MipRecord &t, int *result) {
    return pre_singleton_price_bounds(t.env, t.p, result);
}

TEST(SingletonPrices, FewerThanFiveSingletonsDoNothing) {
    MipRecord t;
    LpCase c = priced_column(5, 2, 3);
    c.cols[5] = {{0, 1}, {2, 1}};   // f3 no longer a singleton: four are left
    ASSERT_NO_FATAL_FAILURE(t.make(c, "CCCCCC"));
    int result = 0;
    ASSERT_EQ(run_prices(t, &result), 0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(t.p->ub[0], 10);
}

TEST(SingletonPrices, BoundsMoveWhereTheColumnStopsPaying) {
    // Raising z lowers the objective by 1 per row whose singleton it relieves; lowering z
    // from its upper bound (the negated column) is judged the same way.
    struct Case {
        const char *what;
        double cost, ra, rb, zu;
        char type;
        double ub, lb;
        int result;
    };
    const Case cases[] = {
        // Each unit of z saves at most 2 of sA and sB: at cost 5 it never pays.
        {"slope above 0 at the lower bound", 5, 2, 3, 10, 'C', 0, 0, 1},
        // The rows ask nothing of z (no events): a slope in (-1e-13, 0] keeps the bound,
        // one above 0 fixes z at its lower bound.
        {"slope -1e-14 without events", -1e-14, 0, 0, 1e20, 'C', 1e20, 0, 0},
        {"slope 0 without events", 0, 0, 0, 1e20, 'C', 1e20, 0, 0},
        {"slope 1e-14 without events", 1e-14, 0, 0, 1e20, 'C', 0, 0, 1},
        // z saves 2 per unit up to 2, then 1 up to 3: at cost 1.5 it pays up to 2, and
        // lowering it from 2 does not pay either.
        {"continuous column stops at a breakpoint", 1.5, 2, 3, 10, 'C', 2, 2, 2},
        // One row: z saves 1 per unit up to 2.5; integer z stops at 3 (cost 0.4: 1.2 against
        // 0.8 + 0.5 at 2) or at 2 (cost 0.6: 1.2 + 0.5 against 1.8 at 3).
        {"integer column rounds up", 0.4, 2.5, 0, 10, 'I', 3, 3, 2},
        {"integer column rounds down", 0.6, 2.5, 0, 10, 'I', 2, 2, 2},
    };
    for (const Case &k : cases) {
        MipRecord t;
        std::string ctype = "CCCCCC";
        ctype[0] = k.type;
        ASSERT_NO_FATAL_FAILURE(t.make(priced_column(k.cost, k.ra, k.rb, k.zu), ctype));
        const int before = t.p->bounds_improved;
        int result = -5;
        ASSERT_EQ(run_prices(t, &result), 0) << k.what;
        EXPECT_EQ(t.p->ub[0], k.ub) << k.what;
        EXPECT_EQ(t.p->lb[0], k.lb) << k.what;
        EXPECT_EQ(result, k.result) << k.what;
        EXPECT_EQ(t.p->bounds_improved - before, k.result) << k.what;
    }
}

TEST(SingletonPrices, ExcludedEqualityAndEmptyPriceIntervalChangeNoBound) {
    // A fourth row over z and a new column y (cost, bounds, entries beside the row's):
    //  - z + y = 4 with y also in rF: an equality without singletons: z is never changed;
    //  - z + sL <= 5 with sL in (-inf, 10] of cost 1: the row's price would have to be at
    //    least 1 and at most 0: the call gives up without changing a bound.
    struct Case {
        const char *what;
        double rhs;
        char sense;
        double cost, lb, ub;
        std::vector<std::pair<int, double>> also;
    };
    const Case cases[] = {
        {"excluded equality", 4, 'E', 0, 0, 10, {{2, 1}}},
        {"empty price interval", 5, 'L', 1, -1e20, 10, {}},
    };
    for (const Case &k : cases) {
        MipRecord t;
        LpCase c = priced_column(5, 2, 3);
        c.rhs.push_back(k.rhs);
        c.sense += k.sense;
        c.cols[0].push_back({3, 1});
        c.obj.push_back(k.cost);
        c.lb.push_back(k.lb);
        c.ub.push_back(k.ub);
        c.cols.push_back({{3, 1}});
        for (const auto &e : k.also) c.cols.back().push_back(e);
        ASSERT_NO_FATAL_FAILURE(t.make(c, "CCCCCCC"));
        const int before = t.p->bounds_improved;
        int result = -5;
        ASSERT_EQ(run_prices(t, &result), 0) << k.what;
        EXPECT_EQ(result, 0) << k.what;
        EXPECT_EQ(t.p->ub[0], 10) << k.what;
        EXPECT_EQ(t.p->lb[0], 0) << k.what;
        EXPECT_EQ(t.p->bounds_improved, before) << k.what;
    }
}

TEST(SingletonPrices, ContinuousSingletonOfAnIntegralEqualityBecomesInteger) {
    // x integer in [0, 10] (also in r1), s continuous in [0, su]:
    //   r0: x + s = 3    r1: x + y + t1 + t2 <= 12    r2: y + t3 + t4 >= 1
    // with y integer and t1..t4 continuous in [0, 2.5] (a fractional bound keeps r1 and r2
    // from being integral, so they stay continuous).
    for (const auto &[su, type] : {std::pair<double, char>{5, 'I'}, {1, 'B'}}) {
        MipRecord t;
        LpCase c;
        c.obj = {-1, 1, 1, 1, 1, 1, 1};
        c.rhs = {3, 12, 1};
        c.sense = "ELG";
        c.lb.assign(7, 0);
        c.ub = {10, su, 10, 2.5, 2.5, 2.5, 2.5};
        c.cols = {{{0, 1}, {1, 1}}, {{0, 1}}, {{1, 1}, {2, 1}}, {{1, 1}},
                  {{1, 1}},         {{2, 1}}, {{2, 1}}};
        ASSERT_NO_FATAL_FAILURE(t.make(c, "ICICCCC"));
        int result = 0;
        ASSERT_EQ(run_prices(t, &result), 0);
        EXPECT_GE(result, 0);
        EXPECT_EQ(t.p->ctype[1], type) << su;
        EXPECT_EQ(std::string(t.p->ctype + 3, 4), "CCCC");
        // The caller's model keeps its types.
        char own = 0;
        QVRgetctype(t.env, t.lp, &own, 1, 1);
        EXPECT_EQ(own, 'C');
    }
}

TEST(SingletonPrices, TheLoopHandsTheNewTypeToTheReducedProblem) {
    // x + s = 3 as above (x integer in [0, 10], s continuous in [0, 5]) through QVRpresolve.
    // The other singletons t1..t4 (continuous in [0, 2.5]) sit in equalities of their own over
    // integers x, y, z, w, so that neither the dual reductions nor the parallel columns take
    // them: x + y + t1 = 6, y + z + t2 = 5, z + w + t3 = 4, w + y + t4 = 6. s reaches the
    // reduced problem as an integer column only with the switch on. The MIP bound
    // strengthening and coefficient reduction are off: they would reduce the model without
    // the step.
    for (int on : {0, 1}) {
        PresolveEnv t;
        LpCase c;
        c.obj = {-1, 1, 1, 1, 1, 1, 2, 3, 4};
        c.rhs = {3, 6, 5, 4, 6};
        c.sense = "EEEEE";
        c.lb.assign(9, 0);
        c.ub = {10, 5, 10, 10, 10, 2.5, 2.5, 2.5, 2.5};
        c.cols = {{{0, 1}, {1, 1}}, {{0, 1}},         {{1, 1}, {2, 1}, {4, 1}},
                  {{2, 1}, {3, 1}}, {{3, 1}, {4, 1}}, {{1, 1}},
                  {{2, 1}},         {{3, 1}},         {{4, 1}}};
        ASSERT_EQ(t.load(c), 0);
        ASSERT_EQ(QVRcopyctype(t.env, t.lp, "ICIIICCCC"), 0);
        QVRsetintparam(t.env, kSingletonPricesSwitch, on);
        QVRsetintparam(t.env, QVR_PARAM_AGGIND, 0);
        QVRsetintparam(t.env, QVR_PARAM_BNDSTRENIND, 0);
        QVRsetintparam(t.env, QVR_PARAM_COEREDIND, 0);
        ASSERT_EQ(QVRpresolve(t.env, t.lp, 1), 0);
        QVRLPptr red = nullptr;
        if (!on) {
            // Nothing to reduce without the step: no reduced problem.
            EXPECT_EQ(t.lp->presolve, nullptr) << t.results.all();
            continue;
        }
        ASSERT_EQ(QVRgetredlp(t.env, t.lp, &red), 0);
        ASSERT_NE(red, nullptr) << t.results.all();
        std::vector<int> pc(9, -9);
        int prestat = 0;
        ASSERT_EQ(QVRgetprestat(t.env, t.lp, &prestat, pc.data(), nullptr, nullptr, nullptr), 0);
        ASSERT_GE(pc[1], 0) << "s was removed";
        char type = 0;
        ASSERT_EQ(QVRgetctype(t.env, red, &type, pc[1], pc[1]), 0);
        EXPECT_EQ(type, 'I');
    }
}

// ---- Symmetry ----------------------------------------------------------------------------

// M identical machines, each with a capacity row of 20 over the jobs' sizes; each job is done
// by one machine ('E' rows) or by at least one ('G' rows). Binary x(m, j) is column
// m * jobs + j; rows: capacities first. cost(m, j) = job cost + extra[m].
LpCase machines(int M, int jobs, char assign, std::vector<double> extra = {}) {
    const double size[] = {3, 4, 5, 6, 7, 8, 9, 10};
    const double cost[] = {2, 3, 5, 7, 11, 13, 17, 19};
    extra.resize(M, 0.0);
    LpCase c;
    for (int m = 0; m < M; ++m) {
        c.rhs.push_back(20);
        c.sense += "L";
    }
    for (int j = 0; j < jobs; ++j) {
        c.rhs.push_back(1);
        c.sense += assign;
    }
    for (int m = 0; m < M; ++m) {
        for (int j = 0; j < jobs; ++j) {
            c.obj.push_back(cost[j] + extra[m]);
            c.lb.push_back(0);
            c.ub.push_back(1);
            c.cols.push_back({{m, size[j]}, {M + j, 1}});
        }
    }
    return c;
}

struct SymmCase : PresolveEnv {
    void run(const LpCase &c, int symmetry = 1) {
        ASSERT_EQ(load(c), 0);
        ASSERT_EQ(QVRcopyctype(env, lp, std::string(c.obj.size(), 'B').c_str()), 0);
        QVRsetintparam(env, QVR_PARAM_SIMDISPLAY, 1);
        QVRsetintparam(env, QVR_PARAM_AGGIND, 0);
        QVRsetintparam(env, QVR_PARAM_SYMMETRY, symmetry);
        ASSERT_EQ(QVRpresolve(env, lp, 0), 0);
    }
    QVRLPptr reduced() {
        QVRLPptr red = nullptr;
        EXPECT_EQ(QVRgetredlp(env, lp, &red), 0);
        return red;
    }
    // The rows of the reduced problem past the first `first`, as (columns, values, sense, rhs).
    struct AddedRow {
        std::vector<int> ind;
        std::vector<double> val;
        char sense;
        double rhs;
    };
    std::vector<AddedRow> rows_from(QVRLPptr red, int first) {
        std::vector<AddedRow> out;
        const int m = QVRgetnumrows(env, red);
        for (int i = first; i < m; ++i) {
            AddedRow r;
            int nz = 0, beg = 0, surplus = 0, ind[16];
            double val[16];
            EXPECT_EQ(QVRgetrows(env, red, &nz, &beg, ind, val, 16, &surplus, i, i), 0);
            r.ind.assign(ind, ind + nz);
            r.val.assign(val, val + nz);
            QVRgetsense(env, red, &r.sense, i, i);
            QVRgetrhs(env, red, &r.rhs, i, i);
            out.push_back(r);
        }
        return out;
    }
};

TEST(Symmetry, TwoIdenticalMachinesFormOnePattern) {
    SymmCase t;
    t.run(machines(2, 6, 'E'));
    const std::string log = t.results.all();
    EXPECT_TRUE(has(log, "One symmetric pattern found.\n")) << log;
    QVRLPptr red = t.reduced();
    ASSERT_NE(red, nullptr);
    // The first job's column of the first machine is fixed at 0 by the ordering along its
    // assignment row (x(0, j) <= x(1, j) with x(0, j) + x(1, j) = 1); nothing else changes
    // and no row is needed beside the fixing.
    ASSERT_EQ(QVRgetnumcols(t.env, red), 12);
    std::vector<double> ub(12);
    QVRgetub(t.env, red, ub.data(), 0, 11);
    int fixed = 0;
    for (int j = 0; j < 12; ++j) fixed += ub[j] == 0;
    EXPECT_EQ(fixed, 1);
    EXPECT_EQ(ub[0], 0);
    EXPECT_EQ(QVRgetnumrows(t.env, red), 8);
}

TEST(Symmetry, ThreeMachinesGetAnOrderingRowCountedInTheSummary) {
    // Each job on at least one of three machines: along the first job's row, x(0, 0) <=
    // x(1, 0) <= x(2, 0) with a sum of at least 1 fixes x(2, 0) at 1 and leaves the row
    // x(0, 0) - x(1, 0) <= 0.
    // The rows are named: the added row gets a name of its own.
    SymmCase t;
    LpCase c = machines(3, 6, 'G');
    const char *names[] = {"cap1", "cap2", "cap3", "j1", "j2", "j3", "j4", "j5", "j6"};
    c.rownames.assign(names, names + 9);
    t.run(c);
    const std::string log = t.results.all();
    EXPECT_TRUE(has(log, "One symmetric pattern found.\n")) << log;
    QVRLPptr red = t.reduced();
    ASSERT_NE(red, nullptr);
    ASSERT_EQ(QVRgetnumrows(t.env, red), 10);
    char buf[64];
    char *name = nullptr;
    int surplus = 0;
    ASSERT_EQ(QVRgetrowname(t.env, red, &name, buf, sizeof buf, &surplus, 9, 9), 0);
    EXPECT_STRNE(name, "j6");
    const auto added = t.rows_from(red, 9);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].ind, (std::vector<int>{0, 6}));
    EXPECT_EQ(added[0].val, (std::vector<double>{1.0, -1.0}));
    EXPECT_EQ(added[0].sense, 'L');
    EXPECT_EQ(added[0].rhs, 0.0);
    double lb12 = 0;
    QVRgetlb(t.env, red, &lb12, 12, 12);
    EXPECT_EQ(lb12, 1);
    EXPECT_TRUE(has(log, "Reduced MIP has 10 rows, 18 columns, and 38 nonzeros.\n")) << log;
}

TEST(Symmetry, ObjectiveDifferencesDecideWhetherCopiesAreEqual) {
    struct Case {
        double extra;
        bool pattern;
    };
    for (const Case &k : {Case{1.0, false}, Case{1e-14, true}, Case{0.0, true}}) {
        SymmCase t;
        t.run(machines(3, 6, 'G', {0, k.extra, 0}));
        const std::string log = t.results.all();
        EXPECT_EQ(has(log, "symmetric pattern"), k.pattern) << k.extra << log;
        if (!k.pattern) {
            // Nothing reduced and nothing added: no reduced problem is kept.
            EXPECT_EQ(t.lp->presolve, nullptr);
            EXPECT_TRUE(has(log, "No MIP presolve or aggregator reductions.\n")) << log;
        } else {
            QVRLPptr red = t.reduced();
            ASSERT_NE(red, nullptr);
            EXPECT_EQ(QVRgetnumrows(t.env, red), 10);
        }
    }
}

TEST(Symmetry, SmallProblemsAreNotExamined) {
    // Two machines with five jobs and one more column in a row of its own: 11 columns and
    // 8 rows; with a twelfth such column the problem is examined.
    for (int extra_cols : {1, 2}) {
        LpCase c = machines(2, 5, 'E');
        for (int k = 0; k < extra_cols; ++k) {
            c.rhs.push_back(1);
            c.sense += "L";
            c.obj.push_back(1);
            c.lb.push_back(0);
            c.ub.push_back(1);
            c.cols.push_back({{(int)c.rhs.size() - 1, 1}});
        }
        SymmCase t;
        ASSERT_EQ(t.load(c), 0);
        ASSERT_EQ(QVRcopyctype(t.env, t.lp, std::string(c.obj.size(), 'B').c_str()), 0);
        int change = -1;
        ASSERT_EQ(symm_detect(t.env, t.lp, &change), 0);
        if (extra_cols == 1) {
            EXPECT_EQ(change, 0);
            EXPECT_EQ(t.results.all(), "");
        } else {
            EXPECT_EQ(change, 1);
            EXPECT_EQ(t.results.all(), "One symmetric pattern found.\n");
        }
    }
}

TEST(Symmetry, SortsKeepTheirKeys) {
    // Columns by type, count (descending), lower and upper bound; rows by sense, count, rhs.
    int order[5] = {0, 1, 2, 3, 4};
    const char types[5] = {'C', 'B', 'B', 'I', 'B'};
    const int counts[5] = {1, 2, 3, 2, 2};
    const double lb[5] = {0, 0, 0, 0, -1}, ub[5] = {1, 1, 1, 1, 1};
    symm_sort_cols(5, order, types, counts, lb, ub);
    EXPECT_EQ(std::vector<int>(order, order + 5), (std::vector<int>{2, 4, 1, 0, 3}));
    int rorder[4] = {0, 1, 2, 3};
    const char senses[4] = {'L', 'E', 'L', 'L'};
    const int rcounts[4] = {3, 2, 2, 3};
    const double rhs[4] = {5, 1, 9, 5 - 1e-14};
    symm_sort_rows(4, rorder, senses, rcounts, rhs);
    EXPECT_EQ(rorder[0], 1);
    EXPECT_EQ(rorder[1], 2);
    EXPECT_EQ(symm_row_key_cmp('L', 3, 5, 'L', 3, 5 - 1e-14), 0);
    const int cls_a[2] = {0, 1}, cls_b[2] = {0, 2};
    const double v[2] = {1, 2}, v2[2] = {1, 2 + 1e-14};
    EXPECT_EQ(symm_vec_cmp(2, cls_a, v, 2, cls_a, v2), 0);
    EXPECT_LT(symm_vec_cmp(2, cls_a, v, 2, cls_b, v), 0);
}

// Each line's class as the refinement numbers them: the place where its run of equal keys
// starts in the sorted order.
template <class Equal> std::vector<int> run_starts(const std::vector<int> &order, Equal equal) {
    std::vector<int> cls(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        cls[order[i]] = i > 0 && equal(order[i - 1], order[i]) ? cls[order[i - 1]] : (int)i;
    return cls;
}

TEST(Symmetry, GroupedSortsPlaceTheRunsWhereTheToleranceSortsDo) {
    // Keys within 1e-13 of each other (1 + 1e-14, 1.1e-15 next to 0) make the tolerance's order
    // differ from the exact one where a later key decides; the grouped sorts must notice and
    // still give every line the class the Shell sorts give.
    std::mt19937 rng(78);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const double values[] = {1, 2, 1 + 1e-14, 1 + 2e-13, 0, -0.0, 1.1e-15, 3, 2 - 5e-14};
    SymmGroupWork g;
    ASSERT_TRUE(symm_group_work_init(&g, 80));
    int grouped = 0, fallen_back = 0;
    for (int trial = 0; trial < 600; ++trial) {
        const int count = 2 + pick(60), pool = 1 + pick(9);   // a small pool: many equal keys
        std::vector<int> counts(count), starts(count), classes;
        std::vector<double> coefs;
        for (int l = 0; l < count; ++l) {
            counts[l] = pick(4);
            starts[l] = (int)classes.size();
            for (int t = 0; t < counts[l]; ++t) {
                classes.push_back(pick(2));
                coefs.push_back(values[pick(pool)]);
            }
        }
        classes.push_back(0);
        coefs.push_back(0);
        std::vector<int> order(count);
        for (int l = 0; l < count; ++l) order[l] = l;
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<int> shell = order, fast = order;
        symm_sort_by_signature(count, shell.data(), counts.data(), starts.data(), classes.data(),
                               coefs.data());
        const bool by_groups = symm_group_sort_by_signature(
            count, fast.data(), counts.data(), starts.data(), classes.data(), coefs.data(), &g);
        (by_groups ? grouped : fallen_back) += 1;
        auto equal = [&](int a, int b) {
            return symm_vec_cmp(counts[a], classes.data() + starts[a], coefs.data() + starts[a],
                                counts[b], classes.data() + starts[b],
                                coefs.data() + starts[b]) == 0;
        };
        ASSERT_EQ(run_starts(fast, equal), run_starts(shell, equal)) << trial;
        if (by_groups) {
            for (int i = 1; i < count; ++i)
                ASSERT_EQ(g.slot[i] == g.slot[i - 1], equal(fast[i - 1], fast[i])) << trial;
        }
    }
    EXPECT_GT(grouped, 100);
    EXPECT_GT(fallen_back, 20);

    // Columns and rows by their first keys, the first table the case of a real model.
    struct ColCase {
        std::vector<char> types;
        std::vector<int> counts;
        std::vector<double> lb, ub;
    };
    std::vector<ColCase> cols = {
        {{'C', 'C', 'C'}, {4, 4, 4}, {1.1e-15, 0, 0}, {16.65, 22.59, 19.22}},
        {{'B', 'B', 'C', 'B'}, {2, 3, 2, 2}, {0, 0, -0.0, 0}, {1, 1, 1, 1 + 1e-14}},
    };
    for (int trial = 0; trial < 300; ++trial) {
        ColCase c;
        const int count = 2 + pick(40);
        for (int j = 0; j < count; ++j) {
            c.types.push_back("BCI"[pick(3)]);
            c.counts.push_back(1 + pick(2));
            c.lb.push_back(values[4 + pick(3)]);
            c.ub.push_back(values[pick(4)]);
        }
        cols.push_back(c);
    }
    for (size_t k = 0; k < cols.size(); ++k) {
        const ColCase &c = cols[k];
        const int count = (int)c.types.size();
        std::vector<int> shell(count);
        for (int j = 0; j < count; ++j) shell[j] = j;
        std::shuffle(shell.begin(), shell.end(), rng);
        std::vector<int> fast = shell;
        symm_sort_cols(count, shell.data(), c.types.data(), c.counts.data(), c.lb.data(),
                       c.ub.data());
        symm_group_sort_cols(count, fast.data(), c.types.data(), c.counts.data(), c.lb.data(),
                             c.ub.data(), &g);
        auto equal = [&](int a, int b) {
            return c.types[a] == c.types[b] && c.counts[a] == c.counts[b] &&
                   std::fabs(c.lb[a] - c.lb[b]) <= 1e-13 && std::fabs(c.ub[a] - c.ub[b]) <= 1e-13;
        };
        ASSERT_EQ(run_starts(fast, equal), run_starts(shell, equal)) << k;
        // Rows: the senses, counts and right-hand sides taken from the same draws.
        std::vector<char> senses(count);
        for (int j = 0; j < count; ++j) senses[j] = c.types[j] == 'B' ? 'L' : 'E';
        std::vector<int> rshell(count);
        for (int j = 0; j < count; ++j) rshell[j] = j;
        std::shuffle(rshell.begin(), rshell.end(), rng);
        std::vector<int> rfast = rshell;
        symm_sort_rows(count, rshell.data(), senses.data(), c.counts.data(), c.ub.data());
        symm_group_sort_rows(count, rfast.data(), senses.data(), c.counts.data(), c.ub.data(),
                             &g);
        auto row_equal = [&](int a, int b) {
            return symm_row_key_cmp(senses[a], c.counts[a], c.ub[a], senses[b], c.counts[b],
                                    c.ub[b]) == 0;
        };
        ASSERT_EQ(run_starts(rfast, row_equal), run_starts(rshell, row_equal)) << k;
    }
    symm_group_work_free(&g);
}

// ---- The optimum stays ------------------------------------------------------------------

// Presolves the problem t holds with one switch on and solves the reduced problem (or the
// problem itself when presolve kept none) by the search without presolve: its optimum in
// the caller's terms.
double optimum_with(PresolveEnv &t, int param, int value, int *status) {
    QVRsetintparam(t.env, param, value);
    QVRsetintparam(t.env, QVR_PARAM_MIPTHREADS, 1);
    QVRsetdblparam(t.env, QVR_PARAM_EPGAP, 1e-9);
    *status = QVRpresolve(t.env, t.lp, 0);
    if (*status) return NAN;
    QVRLPptr red = nullptr;
    QVRgetredlp(t.env, t.lp, &red);
    double offset = 0.0;
    QVRLPptr solve = red ? QVRcloneprob(t.env, red, status) : QVRcloneprob(t.env, t.lp, status);
    if (!solve) return NAN;
    if (red) QVRgetobjoffset(t.env, red, &offset);
    QVRsetintparam(t.env, QVR_PARAM_PREIND, 0);
    *status = QVRmipopt(t.env, solve);
    double z = NAN;
    if (!*status) *status = QVRgetmipobjval(t.env, solve, &z);
    // The objective of the search includes the reduced problem's constant term or not; take
    // it from the values.
    const int n = QVRgetnumcols(t.env, solve);
    std::vector<double> x(n), c(n);
    if (!*status && n > 0) {
        QVRgetmipx(t.env, solve, x.data(), 0, n - 1);
        QVRgetobj(t.env, solve, c.data(), 0, n - 1);
        z = offset;
        for (int j = 0; j < n; ++j) z += c[j] * x[j];
    }
    QVRsetintparam(t.env, QVR_PARAM_PREIND, 1);
    QVRfreeprob(t.env, &solve);
    return z;
}

TEST(MipSteps, EachSwitchKeepsTheOptimum) {
    struct Switch {
        int param, value;
    };
    const Switch switches[] = {{kSingletonPricesSwitch, 1}, {kKnapsackSwitch, 1},
                               {QVR_PARAM_SYMMETRY, 1}};
    // The machine models: their optimum without any switch first.
    for (const auto &[M, assign] : {std::pair<int, char>{2, 'E'}, {3, 'G'}}) {
        double plain = NAN;
        {
            SymmCase t;
            ASSERT_EQ(t.load(machines(M, 6, assign)), 0);
            QVRcopyctype(t.env, t.lp, std::string(6 * M, 'B').c_str());
            int status = 0;
            plain = optimum_with(t, QVR_PARAM_AGGIND, 0, &status);
            ASSERT_EQ(status, 0);
        }
        for (const Switch &s : switches) {
            SymmCase t;
            ASSERT_EQ(t.load(machines(M, 6, assign)), 0);
            QVRcopyctype(t.env, t.lp, std::string(6 * M, 'B').c_str());
            QVRsetintparam(t.env, QVR_PARAM_AGGIND, 0);
            int status = 0;
            const double z = optimum_with(t, s.param, s.value, &status);
            ASSERT_EQ(status, 0) << s.param;
            EXPECT_NEAR(z, plain, 1e-9) << M << " machines, switch " << s.param;
        }
    }
    // The public models the search solves.
    const std::string dir = test_data_dir() + "/miplib3";
    const auto table = read_optimal_table(dir + "/optimal.tsv");
    if (table.empty()) GTEST_SKIP() << "the public MIP models are not in " << dir;
    // The models the search solves within a second or two, with every switch; vpm1, whose
    // bounds the singleton prices tighten, with that switch alone (the search takes longer).
    struct Model {
        const char *name;
        int switches;   // the first this many of the switches
    };
    const Model models[] = {{"p0033", 3}, {"flugpl", 3}, {"lseu", 3},    {"p0201", 3},
                            {"mod008", 3}, {"stein27", 3}, {"egout", 3}, {"vpm1", 1}};
    for (const Model &md : models) {
        const std::string file = dir + "/" + md.name + ".mps.gz";
        const double known = std::stod(table.at(md.name));
        for (int k = 0; k < md.switches; ++k) {
            const Switch &s = switches[k];
            PresolveEnv t;
            ASSERT_EQ(QVRreadcopyprob(t.env, t.lp, file.c_str(), nullptr), 0) << md.name;
            int status = 0;
            const double z = optimum_with(t, s.param, s.value, &status);
            ASSERT_EQ(status, 0) << md.name << " switch " << s.param;
            EXPECT_NEAR(z, known, 1e-6 * (1 + std::fabs(known)))
                << md.name << " switch " << s.param;
        }
    }
}

}  // namespace
