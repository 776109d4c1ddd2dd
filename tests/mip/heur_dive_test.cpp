// The fix-and-propagate dive's engine on hand-made rows, cliques and cones (working ranges,
// propagation with its undo and reversal, clique fixing, cone bounds, the objective cutoff, the
// step without duals), and the dives on small node LPs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/random.h"
#include "mip/heur_dive.h"
#include "mipcuts/clique_table.h"
#include "mip_fixture.h"
#include "mipcuts/row_copy.h"
#include "model/qconstraint.h"

namespace {

// A problem given by dense rows, held in the arrays a DiveView reads, with its row-wise copy
// ordered binaries first, then general integers (by decreasing magnitude), then the others.
struct Hand {
    TestEnv t;
    std::string ctype;
    int n, m;
    DenseColumns cols;
    std::vector<int> rbeg, rend, rind, oind;
    std::vector<double> rval, oval, rhs, x;
    std::string sense;
    RowCopy copy{};
    DiveView view{};
    DiveState st{};

    Hand(const std::string &types, const std::vector<std::vector<double>> &rows,
         const std::string &senses, const std::vector<double> &rhs_in,
         const std::vector<double> &obj, const QConstraintSet *cones = nullptr,
         const CliqueTable *cliques = nullptr)
        : ctype(types), n(static_cast<int>(types.size())), m(static_cast<int>(rows.size())),
          cols(rows, n), rhs(rhs_in), sense(senses) {
        auto rank = [&](int j) { return ctype[j] == 'B' ? 0 : ctype[j] == 'I' ? 1 : 2; };
        auto ordered = [&](const std::vector<double> &row, std::vector<int> &ind,
                           std::vector<double> &val) {
            std::vector<int> cols;
            for (int j = 0; j < n; ++j)
                if (row[j] != 0.0) cols.push_back(j);
            std::stable_sort(cols.begin(), cols.end(), [&](int a, int b) {
                if (rank(a) != rank(b)) return rank(a) < rank(b);
                return rank(a) < 2 && std::fabs(row[a]) > std::fabs(row[b]);
            });
            for (int j : cols) {
                ind.push_back(j);
                val.push_back(row[j]);
            }
        };
        for (int i = 0; i < m; ++i) {
            rbeg.push_back(static_cast<int>(rind.size()));
            ordered(rows[i], rind, rval);
            rend.push_back(static_cast<int>(rind.size()));
        }
        ordered(obj, oind, oval);
        rind.push_back(0);
        rval.push_back(0.0);
        oind.push_back(0);
        oval.push_back(0.0);
        copy.rows = m;
        copy.beg = rbeg.data();
        copy.end = rend.data();
        copy.ind = rind.data();
        copy.val = rval.data();
        copy.obj_count = static_cast<int>(oind.size()) - 1;
        copy.obj_ind = oind.data();
        copy.obj_val = oval.data();
        view = DiveView{m,           n,           cols.beg.data(), cols.cnt.data(),
                        cols.ind.data(), cols.val.data(), sense.data(), rhs.data(),
                        ctype.data(), &copy,      cones,       cliques,
                        1e-5,        1e-6};
        EXPECT_EQ(heur_dive_state_init(&st, &view, t.env), 0);
    }
    ~Hand() { heur_dive_state_free(&st); }

    void setup(const std::vector<double> &values, const std::vector<double> &lb,
               const std::vector<double> &ub) {
        x = values;
        heur_dive_setup(&st, x.data(), lb.data(), ub.data());
    }
    void setup_box(const std::vector<double> &values) {
        setup(values, std::vector<double>(n, 0.0), std::vector<double>(n, 1.0));
    }
    bool fixed(int j) const { return st.lb[j] == st.ub[j]; }
    // The activities kept by every move equal those computed anew.
    void expect_activities_consistent() {
        std::vector<double> lo(m + 1, 0.0), hi(m + 1, 0.0);
        for (int j = 0; j < n; ++j) {
            for (int q = cols.beg[j]; q < cols.beg[j] + cols.cnt[j]; ++q) {
                const double a = cols.val[q];
                lo[cols.ind[q]] += a * (a > 0 ? st.lb[j] : st.ub[j]);
                hi[cols.ind[q]] += a * (a > 0 ? st.ub[j] : st.lb[j]);
            }
            const double c = st.obj[j];
            lo[m] += c * (c > 0 ? st.lb[j] : st.ub[j]);
            hi[m] += c * (c > 0 ? st.ub[j] : st.lb[j]);
        }
        for (int r = 0; r <= m; ++r) {
            EXPECT_NEAR(st.min_act[r], lo[r], 1e-9) << "row " << r;
            EXPECT_NEAR(st.max_act[r], hi[r], 1e-9) << "row " << r;
        }
    }
};

TEST(DiveSetup, WorkingRangesOfGeneralIntegersAndClipping) {
    struct Case {
        char type;
        double x, lb, ub, lo, hi;
    } cases[] = {
        {'I', 7.3, 0, 10, 7, 8},
        {'I', 10.0, 0, 10, 9, 10},
        {'I', 7.99999, 0, 10, 8, 9},          // within EPINT of 8
        {'I', -3.5, -1e20, 1e20, -4, -3},     // clipped, then one unit
        {'C', 5.0, -1e20, 1e20, -2100000000.0, 2100000000.0},
        {'B', 0.4, 0, 1, 0, 1},
    };
    for (const Case &c : cases) {
        Hand h(std::string(1, c.type), {{1.0}}, "L", {1e30}, {0.0});
        h.setup({c.x}, {c.lb}, {c.ub});
        EXPECT_EQ(h.st.lb[0], c.lo) << c.type << " at " << c.x;
        EXPECT_EQ(h.st.ub[0], c.hi) << c.type << " at " << c.x;
    }
}

// Rows: x1 + x2 <= 1, x2 + x4 >= 1, x1 + x4 <= 1, 2 x1 + y <= 3 (y continuous in [0, 10]).
// Fixing x1 up forces x2 down, x4 up and then breaks the third row; the reversal leaves x1 at
// 0 with x2 and x4 free again and y untouched.
TEST(DivePropagation, FailedFixingIsUndoneWithItsConsequencesAndReversed) {
    Hand h("BBBC", {{1, 1, 0, 0}, {0, 1, 1, 0}, {1, 0, 1, 0}, {2, 0, 0, 1}}, "LGLL",
           {1, 1, 1, 3}, {0, 0, 0, 0});
    h.setup({0.5, 0.5, 0.5, 1.0}, {0, 0, 0, 0}, {1, 1, 1, 10});
    const int up_x1[] = {2 * h.n + 0};
    int eff = 0;
    EXPECT_EQ(heur_dive_apply_list(&h.st, up_x1, 1, kDiveNoLimit, 1e75, &eff), DIVE_GO_ON);
    EXPECT_EQ(h.st.flips, 1);
    EXPECT_EQ(h.st.ub[0], 0.0);
    EXPECT_EQ(h.st.lb[0], 0.0);
    for (int j : {1, 2}) {
        EXPECT_EQ(h.st.lb[j], 0.0);
        EXPECT_EQ(h.st.ub[j], 1.0);
    }
    EXPECT_EQ(h.st.ub[3], 10.0);
    EXPECT_EQ(eff, 1);   // x1 at 0 against its LP value 0.5
    h.expect_activities_consistent();

    // Without the third row the fixing stands: x2 down, x4 up, and y <= 1.
    Hand g("BBBC", {{1, 1, 0, 0}, {0, 1, 1, 0}, {2, 0, 0, 1}}, "LGL", {1, 1, 3}, {0, 0, 0, 0});
    g.setup({0.5, 0.5, 0.5, 1.0}, {0, 0, 0, 0}, {1, 1, 1, 10});
    eff = 0;
    EXPECT_EQ(heur_dive_apply_list(&g.st, up_x1, 1, kDiveNoLimit, 1e75, &eff), DIVE_GO_ON);
    EXPECT_EQ(g.st.flips, 0);
    EXPECT_EQ(g.st.lb[0], 1.0);
    EXPECT_EQ(g.st.ub[1], 0.0);
    EXPECT_EQ(g.st.lb[2], 1.0);
    EXPECT_NEAR(g.st.ub[3], 1.0, 1e-5);
    EXPECT_EQ(eff, 3);
    g.expect_activities_consistent();
}

// Twelve binaries, each alone in a row y_j <= 0.5, all asked up: ten failures are reversed,
// the eleventh stops the list with its fixing in place, the twelfth is not reached.
TEST(DivePropagation, EleventhFailureInOneListStopsTheDive) {
    const int n = 12;
    std::vector<std::vector<double>> rows(n, std::vector<double>(n, 0.0));
    for (int j = 0; j < n; ++j) rows[j][j] = 1.0;
    Hand h(std::string(n, 'B'), rows, std::string(n, 'L'), std::vector<double>(n, 0.5),
           std::vector<double>(n, 0.0));
    h.setup_box(std::vector<double>(n, 0.3));
    std::vector<int> list;
    for (int j = 0; j < n; ++j) list.push_back(2 * n + j);
    int eff = 0;
    EXPECT_EQ(heur_dive_apply_list(&h.st, list.data(), n, kDiveNoLimit, 1e75, &eff),
              DIVE_INFEASIBLE);
    EXPECT_EQ(h.st.flips, kDiveMaxFlips);
    for (int j = 0; j < 10; ++j) EXPECT_EQ(h.st.ub[j], 0.0) << j;
    EXPECT_EQ(h.st.lb[10], 1.0);
    EXPECT_FALSE(h.fixed(11));
}

TEST(DiveCliques, FixesOnlyWhenTheLeadingLiteralIsNotAlreadyOne) {
    struct Case {
        double lead;
        bool fixes;
    } cases[] = {{0.99995, false}, {0.9998, true}};
    for (const Case &c : cases) {
        CliqueTable *table = nullptr;
        ASSERT_EQ(clique_table_create(&table, 3), 0);
        const int lits[] = {1, 2, -3};   // x1, x2 and the complement of x3
        ASSERT_EQ(clique_table_add(table, 3, lits, 0, nullptr), 0);
        // Literal values: x1 = lead, x2 = 0, 1 - x3 = 1 - lead: the sum is exactly 1.
        Hand h("BBB", {{1, 1, 1}}, "L", {3}, {0, 0, 0}, nullptr, table);
        h.setup_box({c.lead, 0.0, c.lead});
        int eff = 0;
        EXPECT_EQ(heur_dive_fix_cliques(&h.st, kDiveNoLimit, 1e75, &eff), DIVE_GO_ON);
        if (c.fixes) {
            EXPECT_EQ(h.st.lb[0], 1.0);
            EXPECT_EQ(h.st.ub[1], 0.0);
            EXPECT_EQ(h.st.lb[2], 1.0);   // the complement literal false: x3 = 1
        } else {
            for (int j = 0; j < 3; ++j) EXPECT_FALSE(h.fixed(j)) << c.lead;
        }
        clique_table_free(&table);
    }
}

// The clique {x1, x2} at x = (0.7, 0.6) fixes x1 true, x2 false; the row x1 + x3 <= 0.5 with x3
// at its lower bound 0 makes that fail, and the reversal sets only x1 false; the clique is
// then looked at again and fixes x2 true.
TEST(DiveCliques, FailedCliqueReversesTheLeadingLiteralAndLooksAgain) {
    CliqueTable *table = nullptr;
    ASSERT_EQ(clique_table_create(&table, 3), 0);
    const int lits[] = {1, 2};
    ASSERT_EQ(clique_table_add(table, 2, lits, 0, nullptr), 0);
    Hand h("BBB", {{1, 0, 1}}, "L", {0.5}, {0, 0, 0}, nullptr, table);
    h.setup_box({0.7, 0.6, 0.0});
    int eff = 0;
    EXPECT_EQ(heur_dive_fix_cliques(&h.st, kDiveNoLimit, 1e75, &eff), DIVE_GO_ON);
    EXPECT_EQ(h.st.flips, 1);
    EXPECT_EQ(h.st.ub[0], 0.0);
    EXPECT_EQ(h.st.lb[1], 1.0);
    h.expect_activities_consistent();
    clique_table_free(&table);
}

// The cone x1^2 + x2^2 <= x3^2 in its stored form x1^2 + x2^2 - x3^2 <= 0.
struct Cone {
    QConstraintSet *set = nullptr;
    Cone() {
        EXPECT_EQ(qc_set_create(&set), 0);
        const int rows[] = {0, 1, 2};
        const double vals[] = {1.0, 1.0, -1.0};
        EXPECT_EQ(qc_append(set, 0, 3, 0.0, 'L', nullptr, nullptr, rows, rows, vals, nullptr),
                  0);
    }
    ~Cone() { qc_set_free(&set); }
};

TEST(DiveCones, HeadBelowTheMembersSmallestSquaresIsInfeasible) {
    Cone cone;
    Hand h("CCC", {{0, 0, 0}}, "L", {1}, {0, 0, 0}, cone.set);
    // Members at least 2 and 1 away from 0: 5 > 4 = the head's largest square.
    h.setup({2, 1, 2}, {2, 1, 0}, {3, 2, 2});
    EXPECT_EQ(heur_dive_propagate_cones(&h.st), 1);
    EXPECT_EQ(heur_dive_propagate(&h.st, 1e75), DIVE_INFEASIBLE);
}

TEST(DiveCones, TightensTheHeadAndTheMembers) {
    Cone cone;
    Hand h("CCC", {{0, 0, 0}}, "L", {1}, {0, 0, 0}, cone.set);
    // Members in [2, 30] and [1, 30]; the head in [0, 10].
    h.setup({2, 1, 5}, {2, 1, 0}, {30, 30, 10});
    EXPECT_EQ(heur_dive_propagate_cones(&h.st), 0);
    EXPECT_NEAR(h.st.lb[2], std::sqrt(5.0), 1e-12);
    EXPECT_NEAR(h.st.ub[0], std::sqrt(100.0 - 5 + 4), 1e-12);
    EXPECT_NEAR(h.st.ub[1], std::sqrt(100.0 - 5 + 1), 1e-12);
    EXPECT_EQ(h.st.lb[0], 2.0);
    EXPECT_EQ(h.st.lb[1], 1.0);
    h.expect_activities_consistent();
    // A general-integer head (one unit wide around its value 2) rounds up: ceil(sqrt 5) = 3
    // lies above its range [2, 3] only at 3.
    Hand g("CCI", {{0, 0, 0}}, "L", {1}, {0, 0, 0}, cone.set);
    g.setup({2, 1, 2}, {2, 1, 0}, {30, 30, 10});
    EXPECT_EQ(heur_dive_propagate_cones(&g.st), 0);
    EXPECT_EQ(g.st.lb[2], 3.0);
    EXPECT_NEAR(g.st.ub[0], std::sqrt(9.0 - 5 + 4), 1e-12);
}

// The cone's member bounds feed the rows: x1 <= 2 from the head's range [0, 2] gives
// y <= x1 + 1 <= 3 through the row x1 - y >= -1.
TEST(DiveCones, ConeBoundsPropagateThroughTheRows) {
    Cone cone;
    Hand h("CCCC", {{1, 0, 0, -1}}, "G", {-1}, {0, 0, 0, 0}, cone.set);
    h.setup({1, 0, 2, 0}, {0, 0, 0, 0}, {50, 50, 2, 100});
    heur_dive_queue_all_rows(&h.st);
    EXPECT_EQ(heur_dive_propagate(&h.st, 1e75), DIVE_GO_ON);
    EXPECT_NEAR(h.st.ub[0], 2.0, 1e-12);
    EXPECT_NEAR(h.st.ub[1], 2.0, 1e-12);
    EXPECT_NEAR(h.st.ub[3], 3.0, 1e-5);
    h.expect_activities_consistent();
}

// Objective 3 x1 + y (x1 binary, y in [0, 10]) against cutoffs.
TEST(DiveObjective, CutoffFixesAndCutsOff) {
    Hand h("BC", {{1, 1}}, "L", {20}, {3, 1});
    h.setup({0.5, 1.0}, {0, 0}, {1, 10});
    // Below 2.5 x1 cannot be 1 and y stays below 2.5.
    EXPECT_EQ(heur_dive_propagate_objective(&h.st, 2.5), DIVE_GO_ON);
    EXPECT_EQ(h.st.ub[0], 0.0);
    EXPECT_NEAR(h.st.ub[1], 2.5, 1e-5);
    h.expect_activities_consistent();
    // With y at least 3 the cutoff 2.5 is out of reach.
    Hand g("BC", {{1, 1}}, "L", {20}, {3, 1});
    g.setup({0.5, 3.0}, {0, 3}, {1, 10});
    EXPECT_EQ(heur_dive_propagate_objective(&g.st, 2.5), DIVE_CUTOFF);
    EXPECT_EQ(heur_dive_propagate(&g.st, 2.5), DIVE_CUTOFF);
}

// Without duals the step fixes the integral columns first (at their values, which counts for
// nothing), then one fractional column in random order reaches the limit of one.
TEST(DiveSteps, WithoutDualsIntegralColumnsGoFirst) {
    const int n = 6;
    Hand h(std::string(n, 'B'), {std::vector<double>(n, 1.0)}, "L", {100},
           std::vector<double>(n, 0.0));
    h.setup_box({1.0, 0.4, 0.0, 0.6, 1.0, 0.5});
    std::vector<int> list(n);
    std::vector<double> keys(n);
    DiveLpView lp{n, keys.data(), list.data(), nullptr, nullptr, nullptr, 0};
    int stop = -1;
    EXPECT_EQ(heur_dive_step_nobasis(&h.st, &lp, 1e75, 1.0, 1, &stop), 1);
    EXPECT_EQ(stop, DIVE_GO_ON);
    for (int j : {0, 2, 4}) {
        EXPECT_TRUE(h.fixed(j)) << j;
        EXPECT_EQ(h.st.lb[j], h.x[j]);
    }
    int fractional_fixed = 0;
    for (int j : {1, 3, 5}) fractional_fixed += h.fixed(j);
    EXPECT_EQ(fractional_fixed, 1);
}

// Mode 2: the nonbasic column whose reduced cost reaches the gap is fixed at its value first;
// then the least fraction goes down, the largest up, and the integral column away from 0 is
// fixed at its value; the continuous column and the middle fraction stay.
TEST(DiveSteps, ExtremesWithReducedCostFixing) {
    const int n = 6;
    Hand h("BBBBIC", {std::vector<double>(n, 1.0)}, "L", {100}, std::vector<double>(n, 0.0));
    h.setup({0.2, 0.5, 0.9, 1.0, 2.0, 0.5}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 5, 1});
    std::vector<int> list(n), cstat = {1, 1, 1, 2, 0, 1};
    std::vector<double> keys(n), r = {0, 0, 0, 4.0, 0.5, 0};
    DiveLpView lp{n, keys.data(), list.data(), r.data(), cstat.data(), nullptr, 0};
    int stop = -1;
    // Gap 3: x4 (reduced cost 4 at its upper bound) is fixed at 1 and counts; the general
    // integer x5 at 2 (reduced cost 0.5) is fixed at its value by the list.
    const int eff = heur_dive_step_extremes(&h.st, &lp, 1e75, 3.0, kDiveNoLimit, &stop);
    EXPECT_EQ(stop, DIVE_GO_ON);
    EXPECT_EQ(eff, 3);   // x4 by reduced cost, x1 down, x3 up
    EXPECT_EQ(h.st.ub[0], 0.0);
    EXPECT_FALSE(h.fixed(1));
    EXPECT_EQ(h.st.lb[2], 1.0);
    EXPECT_EQ(h.st.lb[3], 1.0);
    EXPECT_TRUE(h.fixed(3));
    EXPECT_EQ(h.st.lb[4], 2.0);
    EXPECT_TRUE(h.fixed(4));
    EXPECT_FALSE(h.fixed(5));
    h.expect_activities_consistent();
}

TEST(DiveLists, FractionalityAndShuffle) {
    Hand h("BBIC", {{1, 1, 1, 1}}, "L", {100}, {0, 0, 0, 0});
    h.setup({0.9, 0.5, 3.05, 0.5}, {0, 0, 0, 0}, {1, 1, 10, 1});
    std::vector<int> list(4);
    std::vector<double> keys(4);
    // Closest to integral first; the continuous column is never listed.
    ASSERT_EQ(heur_dive_list_by_fractionality(&h.st, nullptr, 0, keys.data(), list.data()), 3);
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(list[1], 0);
    EXPECT_EQ(list[2], 1);
    // A basis head limits the list to basic columns.
    const int head[] = {1, 7};
    ASSERT_EQ(heur_dive_list_by_fractionality(&h.st, head, 2, keys.data(), list.data()), 1);
    EXPECT_EQ(list[0], 1);
    // By reduced cost: the nonbasic integer columns, the largest reduced cost first.
    const std::vector<int> cstat = {0, 2, 1, 0};
    const std::vector<double> r = {0.5, 2.0, 0.0, 9.0};
    ASSERT_EQ(heur_dive_list_by_redcost(&h.st, r.data(), cstat.data(), keys.data(), list.data()),
              2);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 0);
    // The shuffle is a permutation driven by the environment's generator.
    std::vector<int> a = {0, 1, 2, 3, 4, 5, 6, 7}, b = a;
    rng_set_seed(h.t.env, 99);
    heur_dive_shuffle(h.t.env, a.data(), 8);
    rng_set_seed(h.t.env, 99);
    heur_dive_shuffle(h.t.env, b.data(), 8);
    EXPECT_EQ(a, b);
    std::sort(a.begin(), a.end());
    EXPECT_EQ(a, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(DiveRounds, LimitsAndModes) {
    struct Case {
        int variant, c, k, mode_in;
        double limit;
        int mode;
    } cases[] = {
        {1, 100, 0, 1, 5, 1},     {1, 400, 3, 1, 20, 1},   {3, 50, 0, 3, 10, 3},
        {3, 300, 1, 3, 30, 3},    {2, 5, 0, 2, kDiveNoLimit, 2},
        {0, 5, 4, 0, kDiveNoLimit, 0},
        // An integer-feasible node: the first round already has no limit, in mode 0.
        {1, 0, 0, 1, kDiveNoLimit, 0}, {3, 0, 0, 3, kDiveNoLimit, 0},
        {2, 0, 0, 2, kDiveNoLimit, 0},
        // From round c, and from round 20, on.
        {1, 400, 20, 1, kDiveNoLimit, 0}, {3, 7, 7, 3, kDiveNoLimit, 0},
    };
    for (const Case &c : cases) {
        double limit = -1.0;
        int mode = c.mode_in;
        heur_dive_round_plan(c.variant, c.c, c.k, &limit, &mode);
        EXPECT_EQ(limit, c.limit) << c.variant << " " << c.c << " " << c.k;
        EXPECT_EQ(mode, c.mode) << c.variant << " " << c.c << " " << c.k;
    }
}

}  // namespace
