// Bound propagation over explicit rows: infeasibility and forcing rows, open terms, integer
// rounding with its flags, the re-queue threshold, the objective row and ranged rows, seeds
// and the objective bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "mipcuts/propagate.h"

namespace {

struct Row {
    std::vector<int> ind;
    std::vector<double> val;
    char sense;
    double rhs;
};

// A problem of explicit rows with its column-wise and row-wise (binaries first by decreasing
// |a|) forms, and the queue arrays of a run.
struct Model {
    std::vector<Row> rows;
    std::vector<char> ctype;
    std::vector<double> lb, ub, obj;
    std::vector<int> cbeg, ccnt, cind, rbeg, rend, rind, oind;
    std::vector<double> cval, rval, range, oval;
    std::vector<char> sense;
    std::vector<double> rhs;
    std::vector<int> items, qflags, lflags, uflags;
    PropData pd{};

    PropData &build(double cutoff = 1e75) {
        const int m = static_cast<int>(rows.size()), n = static_cast<int>(ctype.size());
        cbeg.assign(n, 0), ccnt.assign(n, 0), cind.clear(), cval.clear();
        for (int j = 0; j < n; ++j) {
            cbeg[j] = static_cast<int>(cind.size());
            for (int i = 0; i < m; ++i)
                for (size_t k = 0; k < rows[i].ind.size(); ++k)
                    if (rows[i].ind[k] == j) cind.push_back(i), cval.push_back(rows[i].val[k]);
            ccnt[j] = static_cast<int>(cind.size()) - cbeg[j];
        }
        rbeg.clear(), rend.clear(), rind.clear(), rval.clear(), sense.clear(), rhs.clear();
        range.clear();
        for (const Row &r : rows) {
            std::vector<size_t> order(r.ind.size());
            for (size_t k = 0; k < order.size(); ++k) order[k] = k;
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                const bool ba = ctype[r.ind[a]] == 'B', bb = ctype[r.ind[b]] == 'B';
                if (ba != bb) return ba;
                return ba && std::fabs(r.val[a]) > std::fabs(r.val[b]);
            });
            rbeg.push_back(static_cast<int>(rind.size()));
            double big = 0.0;
            for (size_t k : order) {
                const int j = r.ind[k];
                rind.push_back(j), rval.push_back(r.val[k]);
                big = lb[j] <= -1e20 || ub[j] >= 1e20 ? 1e20
                                                       : std::max(big, std::fabs(r.val[k] * (ub[j] - lb[j])));
            }
            rend.push_back(static_cast<int>(rind.size()));
            range.push_back(big), sense.push_back(r.sense), rhs.push_back(r.rhs);
        }
        oind.clear(), oval.clear();
        for (int j = 0; j < static_cast<int>(obj.size()); ++j)
            if (obj[j] != 0.0) oind.push_back(j), oval.push_back(obj[j]);
        items.assign(2 * m + 1, 0), qflags.assign(2 * m + 1, 0);
        lflags.assign(n, 0), uflags.assign(n, 0);
        pd = PropData{m, n, cbeg.data(), ccnt.data(), cind.data(), cval.data(), rbeg.data(),
                      rend.data(), rind.data(), rval.data(), sense.data(), rhs.data(),
                      ctype.data(), lb.data(), ub.data(), range.data(),
                      static_cast<int>(oind.size()), oind.data(), oval.data(), 0.0, 1e20,
                      cutoff, 1e-6};
        return pd;
    }
    // Propagates every row to a fixed point; 1 when infeasible.
    int run(double cutoff = 1e75, double *changes = nullptr) {
        build(cutoff);
        double work = 0.0, ch = 0.0;
        const int r = prop_rows_until_quiet(&pd, 1, nullptr, nullptr, 0, lflags.data(),
                                            uflags.data(), items.data(), qflags.data(), &work,
                                            &ch, nullptr);
        if (changes) *changes = ch;
        return r;
    }
};

TEST(Propagation, MinimumActivityStopsAtTheSecondInfiniteTerm) {
    const int ind[] = {0, 1, 2, 3};
    const double val[] = {2.0, -1.0, 1.0, 3.0};
    const double lb[] = {1.0, -1e20, -1e20, 0.0}, ub[] = {4.0, 1e20, 5.0, 1.0};
    double act = 0.0;
    int open = 0;
    prop_min_activity(4, ind, val, lb, ub, 0, &act, &open);
    EXPECT_EQ(open, 2);
    EXPECT_DOUBLE_EQ(act, 2.0);   // only the first term before the stop
    prop_min_activity(1, ind, val, lb, ub, 1, &act, &open);
    EXPECT_EQ(open, 0);
    EXPECT_DOUBLE_EQ(act, -8.0);  // minus the maximum
}

TEST(Propagation, SlackFarBelowZeroIsInfeasibleSlightlyBelowIsForcing) {
    // x + y <= rhs over x, y >= lower: slack = rhs - 2 * lower; EPRHS 1e-6.
    struct Case {
        double lower, rhs;
        int infeasible;
    } cases[] = {{0.5, 1.0 - 1000.0 * 1e-6, 1}, {0.5, 1.0 - 2000.0 * 1e-6, 1},
                 {0.5, 1.0 - 1e-6, 0}, {0.5, 1.0 - 1e-11, 0}};
    for (const Case &c : cases) {
        Model m;
        m.ctype = {'C', 'C'};
        m.lb = {c.lower, c.lower}, m.ub = {3.0, 3.0};
        m.rows = {{{0, 1}, {1.0, 1.0}, 'L', c.rhs}};
        EXPECT_EQ(m.run(), c.infeasible) << c.rhs;
        if (!c.infeasible) {   // forcing: both columns at the bound that gave the minimum
            EXPECT_EQ(m.ub[0], c.lower);
            EXPECT_EQ(m.ub[1], c.lower);
            EXPECT_EQ(m.uflags[0] + m.uflags[1], 0);
        }
    }
}

TEST(Propagation, OneOpenTermTightensOnlyAContinuousColumn) {
    // x + z <= 3 with z in [1, 5]: the open term x gets x <= 2 when it is continuous.
    for (char type : {'C', 'I'}) {
        Model m;
        m.ctype = {type, 'I'};
        m.lb = {-1e20, 1.0}, m.ub = {10.0, 5.0};
        m.rows = {{{0, 1}, {1.0, 1.0}, 'L', 3.0}};
        EXPECT_EQ(m.run(), 0);
        EXPECT_EQ(m.ub[0], type == 'C' ? 2.0 : 10.0) << type;
        EXPECT_EQ(m.ub[1], 5.0);
    }
    // Two open terms: nothing moves.
    Model m;
    m.ctype = {'C', 'C', 'I'};
    m.lb = {-1e20, -1e20, 0.0}, m.ub = {10.0, 10.0, 5.0};
    m.rows = {{{0, 1, 2}, {1.0, 1.0, 1.0}, 'L', 3.0}};
    EXPECT_EQ(m.run(), 0);
    EXPECT_EQ(m.ub[0], 10.0);
    EXPECT_EQ(m.ub[1], 10.0);
    EXPECT_EQ(m.ub[2], 5.0);
}

TEST(Propagation, IntegerBoundsAreRoundedWithTheirFlags) {
    struct Case {
        double rhs, ub, new_ub;
        int flag;
    } cases[] = {
        {4.9999, 10.0, 4.0, 1},      // rounding moved it: flagged
        {4.000001, 10.0, 4.0, 0},    // within 1e-5 of an integer: implied by the row
        {3e9, 1e10, 1e10, 0},        // beyond 2.1e9: not rounded, not applied
    };
    for (const Case &c : cases) {
        Model m;
        m.ctype = {'I'};
        m.lb = {0.0}, m.ub = {c.ub};
        m.rows = {{{0}, {2.0}, 'L', 2.0 * c.rhs}};
        EXPECT_EQ(m.run(), 0);
        EXPECT_EQ(m.ub[0], c.new_ub) << c.rhs;
        EXPECT_EQ(m.uflags[0], c.flag) << c.rhs;
    }
    // The >= reading raises a lower bound: 2x >= 3.0002 gives x >= 2 with its flag.
    Model m;
    m.ctype = {'I'};
    m.lb = {0.0}, m.ub = {10.0};
    m.rows = {{{0}, {2.0}, 'G', 3.0002}};
    EXPECT_EQ(m.run(), 0);
    EXPECT_EQ(m.lb[0], 2.0);
    EXPECT_EQ(m.lflags[0], 1);
}

TEST(Propagation, BinaryWhoseTermExceedsTheSlackIsFixed) {
    // 5 b0 + 3 b1 + x <= 4, x in [0, 10]: b0 must be 0 (flagged), b1 fits.
    Model m;
    m.ctype = {'B', 'B', 'C'};
    m.lb = {0.0, 0.0, 0.0}, m.ub = {1.0, 1.0, 10.0};
    m.rows = {{{2, 1, 0}, {1.0, 3.0, 5.0}, 'L', 4.0}};
    EXPECT_EQ(m.run(), 0);
    EXPECT_EQ(m.ub[0], 0.0);
    EXPECT_EQ(m.uflags[0], 1);
    EXPECT_EQ(m.ub[1], 1.0);
    EXPECT_EQ(m.ub[2], 4.0);
}

TEST(Propagation, SmallChangesStayWithoutRequeueing) {
    // x <= new bound over x in [0, 100], with a second row on x: a change of 1 % or less is
    // written but queues nothing and is not counted.
    struct Case {
        double rhs;
        int queued;
    } cases[] = {{99.5, 0}, {99.0, 0}, {50.0, 1}};
    for (const Case &c : cases) {
        Model m;
        m.ctype = {'C', 'C'};
        m.lb = {0.0, 0.0}, m.ub = {100.0, 100.0};
        m.rows = {{{0}, {1.0}, 'L', c.rhs}, {{0, 1}, {-1.0, 1.0}, 'L', 0.0}};
        PropData &pd = m.build();
        IndexQueue q;
        iqueue_init(&q, 4, m.items.data(), m.qflags.data());
        double work = 0.0, changes = 0.0;
        EXPECT_EQ(prop_row(&pd, 0, 0, 1, m.rind.data(), m.rval.data(), m.range[0], 'L', c.rhs,
                           nullptr, nullptr, &q, &work, &changes),
                  0);
        EXPECT_EQ(m.ub[0], c.rhs);
        EXPECT_EQ(q.count, c.queued) << c.rhs;
        EXPECT_EQ(changes, c.queued);
        EXPECT_EQ(m.qflags[0], 0);   // its own item is free again
    }
}

TEST(Propagation, ObjectiveRowOnlyWithAnIncumbentAndRangedRowsNever) {
    // min x + y with a row x - y <= 5 that tightens nothing; x, y in [0, 10].
    for (double cutoff : {1e75, 3.0}) {
        Model m;
        m.ctype = {'C', 'C'};
        m.lb = {0.0, 0.0}, m.ub = {10.0, 10.0};
        m.obj = {1.0, 1.0};
        m.rows = {{{0, 1}, {1.0, -1.0}, 'L', 5.0}};
        EXPECT_EQ(m.run(cutoff), 0);
        EXPECT_EQ(m.ub[0], cutoff < 1e75 ? 3.0 : 10.0);
        EXPECT_EQ(m.ub[1], cutoff < 1e75 ? 3.0 : 10.0);
    }
    // A cutoff below the least objective proves infeasibility.
    Model m;
    m.ctype = {'C'};
    m.lb = {2.0}, m.ub = {10.0};
    m.obj = {1.0};
    m.rows = {{{0}, {1.0}, 'L', 8.0}};
    EXPECT_EQ(m.run(1.0), 1);
    // 'R' rows are read in neither direction, even when infeasible as 'L' or 'G'.
    Model r;
    r.ctype = {'C'};
    r.lb = {2.0}, r.ub = {10.0};
    r.rows = {{{0}, {1.0}, 'R', 1.0}, {{0}, {1.0}, 'R', 20.0}};
    double changes = -1.0;
    EXPECT_EQ(r.run(1e75, &changes), 0);
    EXPECT_EQ(changes, 0.0);
    EXPECT_EQ(r.lb[0], 2.0);
    EXPECT_EQ(r.ub[0], 10.0);
}

TEST(Propagation, SeedsQueueOnlyTheRowsThatCanProfit) {
    // x - y <= 0 and x + y <= 10: a raised lower bound of x wakes the first row (y >= x).
    Model m;
    m.ctype = {'C', 'C'};
    m.lb = {4.0, 0.0}, m.ub = {10.0, 10.0};
    m.rows = {{{0, 1}, {1.0, -1.0}, 'L', 0.0}, {{0, 1}, {1.0, 1.0}, 'L', 10.0}};
    m.obj = {1.0, 2.0};
    PropData &pd = m.build();
    const int col = 0;
    const char letter = 'U';
    double work = 0.0, changes = 0.0, bound = 0.0;
    EXPECT_EQ(prop_rows_until_quiet(&pd, 0, &col, &letter, 1, m.lflags.data(), m.uflags.data(),
                                    m.items.data(), m.qflags.data(), &work, &changes, &bound),
              0);
    EXPECT_EQ(m.lb[1], 4.0);
    EXPECT_EQ(m.ub[0], 6.0);
    EXPECT_EQ(m.ub[1], 6.0);
    EXPECT_EQ(bound, 12.0);   // the least objective over the final bounds
    for (int f : m.qflags) EXPECT_EQ(f, 0);
}

}  // namespace
