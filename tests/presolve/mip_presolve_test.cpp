// The MIP presolve: its summary lines, the reduced problem's types, sets and order, ranged rows
// and the conversion mode, the refined verdicts, the retry after infeasibility, the stopping
// rules of its loop, the presolved write of a MIP and the public MIP models.
#include <cstdio>
#include <string>
#include <vector>

#include "model/sub_records.h"
#include "presolve/presolve_mip.h"
#include "presolve_fixture.h"

namespace {

struct MipCase {
    LpCase lp;
    std::string ctype;
};

struct MipPresolve : PresolveEnv {
    MipPresolve() {
        QVRsetintparam(env, QVR_PARAM_SIMDISPLAY, 1);
        QVRsetintparam(env, QVR_PARAM_PREDISP, 1);
    }
    void load_mip(const MipCase &c) {
        ASSERT_EQ(load(c.lp), 0);
        ASSERT_EQ(QVRcopyctype(env, lp, c.ctype.c_str()), 0);
    }
    QVRLPptr reduced() {
        QVRLPptr red = nullptr;
        EXPECT_EQ(QVRgetredlp(env, lp, &red), 0);
        return red;
    }
    std::string types_of(QVRLPptr p) {
        const int n = QVRgetnumcols(env, p);
        std::string t(n, ' ');
        if (n > 0) {
            EXPECT_EQ(QVRgetctype(env, p, t.data(), 0, n - 1), 0);
        }
        return t;
    }
    std::vector<int> column_status() {
        std::vector<int> pc(QVRgetnumcols(env, lp), 99);
        int prestat = -1;
        EXPECT_EQ(QVRgetprestat(env, lp, &prestat, pc.data(), nullptr, nullptr, nullptr), 0);
        return pc;
    }
};

bool has(const std::string &log, const std::string &line) {
    return log.find(line) != std::string::npos;
}

// min -2x - 3y - 4z - w + f over integers x, y, z in [0, 3] and w in [0, 5], f fixed at 2:
//   w <= 1,  3x + 5y + 7z + w + f <= 13,  2x + 3y + 2z + w >= 3,  x + y - z <= 2.
// Presolve removes the singleton row (w is left in [0, 1]) and f, and the knapsack row leaves
// z in [0, 1] (7z <= 11); no row is an equality, so the aggregator finds nothing.
MipCase reducible_mip() {
    MipCase c;
    c.lp.obj = {-2, -3, -4, -1, 1};
    c.lp.rhs = {1, 13, 3, 2};
    c.lp.sense = "LLGL";
    c.lp.lb = {0, 0, 0, 0, 2};
    c.lp.ub = {3, 3, 3, 5, 2};
    c.lp.cols = {{{1, 3}, {2, 2}, {3, 1}},
                 {{1, 5}, {2, 3}, {3, 1}},
                 {{1, 7}, {2, 2}, {3, -1}},
                 {{0, 1}, {1, 1}, {2, 1}},
                 {{1, 1}}};
    c.ctype = "IIIIC";
    return c;
}

// min -x - y with x + y <= 4 and x - y >= -2, x and y integers in [0, 3]: nothing to reduce.
MipCase irreducible_mip() {
    MipCase c;
    c.lp.obj = {-1, -1};
    c.lp.rhs = {4, -2};
    c.lp.sense = "LG";
    c.lp.lb = {0, 0};
    c.lp.ub = {3, 3};
    c.lp.cols = {{{0, 1}, {1, 1}}, {{0, 1}, {1, -1}}};
    c.ctype = "II";
    return c;
}

// Integers x, y in [0, 10]: x + y <= 1 and 2x + 2y >= 4 contradict each other, which without
// the MIP bound strengthening only the parallel rows at the end of the first pass see. Beside them, ten pairs of integers w, z in
// [0, 10] with the rows w <= 3 and w + z >= 1 give the sweeps something to remove first (and
// the model the size at which presolve keeps lists of changed lines and counts its sweeps).
MipCase infeasible_pair() {
    MipCase c;
    c.lp.obj = {1, 1};
    c.lp.rhs = {1, 4};
    c.lp.sense = "LG";
    c.lp.cols = {{{0, 1}, {1, 2}}, {{0, 1}, {1, 2}}};
    for (int k = 0; k < 10; ++k) {
        const int row = (int)c.lp.rhs.size();
        c.lp.obj.insert(c.lp.obj.end(), {1, 1});
        c.lp.rhs.insert(c.lp.rhs.end(), {3, 1});
        c.lp.sense += "LG";
        c.lp.cols.push_back({{row, 1}, {row + 1, 1}});
        c.lp.cols.push_back({{row + 1, 1}});
    }
    c.lp.lb.assign(c.lp.cols.size(), 0);
    c.lp.ub.assign(c.lp.cols.size(), 10);
    c.ctype.assign(c.lp.cols.size(), 'I');
    return c;
}

TEST(MipPresolve, ReducibleMipPrintsItsSummaryAndTurnsZeroOneIntegersBinary) {
    for (int aggind : {-1, 0}) {
        MipPresolve t;
        t.load_mip(reducible_mip());
        QVRsetintparam(t.env, QVR_PARAM_AGGIND, aggind);
        ASSERT_EQ(QVRpresolve(t.env, t.lp, 0), 0);
        const std::string log = t.results.all();
                EXPECT_TRUE(has(log, "MIP Presolve eliminated 1 rows and 1 columns.\n")) << log;
        EXPECT_TRUE(has(log, aggind ? "Tried aggregator 1 time.\n" : "Tried aggregator 0 times.\n"))
            << log;
        EXPECT_TRUE(has(log, "Reduced MIP has 3 rows, 4 columns, and 11 nonzeros.\n")) << log;
        QVRLPptr red = t.reduced();
        ASSERT_NE(red, nullptr);
        EXPECT_EQ(QVRgetprobtype(t.env, red), PROB_MILP);
        EXPECT_EQ(t.types_of(red), "IIBB");
        double offset = 0;
        EXPECT_EQ(QVRgetobjoffset(t.env, red, &offset), 0);
        EXPECT_DOUBLE_EQ(offset, 2.0);
        // The caller's model is untouched.
        EXPECT_EQ(t.types_of(t.lp), "IIIIC");
    }
}

TEST(MipPresolve, WithoutPresolvePassesOnlyTheChecksRun) {
    // The fixed column goes by the column checks; the singleton row stays, as no pass is made.
    MipPresolve t;
    t.load_mip(reducible_mip());
    QVRsetintparam(t.env, QVR_PARAM_PREIND, 0);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 0), 0);
    const std::string log = t.results.all();
    EXPECT_TRUE(has(log, "Tried aggregator 0 times.\n")) << log;
    EXPECT_TRUE(has(log, "Reduced presolve eliminated 0 rows and 1 columns.\n")) << log;
    QVRLPptr red = t.reduced();
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(QVRgetnumrows(t.env, red), 4);
    EXPECT_EQ(t.types_of(red), "IIII");
}

TEST(MipPresolve, IrreducibleMipLeavesNoReducedProblem) {
    MipPresolve t;
    t.load_mip(irreducible_mip());
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 0), 0);
    EXPECT_TRUE(has(t.results.all(), "No MIP presolve or aggregator reductions.\n"))
        << t.results.all();
    EXPECT_EQ(t.reduced(), nullptr);
    EXPECT_EQ(t.lp->presolve, nullptr);
}

TEST(MipPresolve, RangedRowAlwaysGetsAReducedProblem) {
    MipPresolve t;
    MipCase c = irreducible_mip();
    c.lp.rhs.push_back(1);
    c.lp.sense += "R";
    c.lp.rng = {0, 0, 6};
    c.lp.cols[0].push_back({2, 1});
    c.lp.cols[1].push_back({2, 2});
    t.load_mip(c);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 0), 0);
    QVRLPptr red = t.reduced();
    ASSERT_NE(red, nullptr);
    // The range column is a continuous column of the reduced problem, its row an equality.
    EXPECT_EQ(t.types_of(red), "IIC");
    char sense[3] = {};
    ASSERT_EQ(QVRgetsense(t.env, red, sense, 0, 2), 0);
    EXPECT_EQ(sense[2], 'E');
}

TEST(MipPresolve, ConversionCarriesTheStartBasisToTheRangeColumns) {
    MipPresolve t;
    MipCase c = irreducible_mip();
    c.lp.rhs.push_back(1);
    c.lp.sense += "R";
    c.lp.rng = {0, 0, 6};
    c.lp.cols[0].push_back({2, 1});
    c.lp.cols[1].push_back({2, 2});
    t.load_mip(c);
    QVRsetintparam(t.env, QVR_PARAM_ADVIND, 1);
    const int cstat[2] = {1, 0}, rstat[3] = {0, 1, 2};
    ASSERT_EQ(QVRcopystart(t.env, t.lp, cstat, rstat, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(pre_main_loop(t.env, t.lp, MIP_PRESOLVE_CONVERT), 0);
    QVRLPptr red = t.reduced();
    ASSERT_NE(red, nullptr);
    ASSERT_EQ(QVRgetnumcols(t.env, red), 3);
    ASSERT_TRUE(red->start && red->start->cstat && red->start->rstat);
    EXPECT_EQ(red->start->cstat[0], 1);
    EXPECT_EQ(red->start->cstat[1], 0);
    EXPECT_EQ(red->start->cstat[2], 2);   // the ranged row's status
    EXPECT_EQ(red->start->rstat[1], 1);
    EXPECT_EQ(red->start->rstat[2], 0);   // the ranged row at its lower bound
    int predisp = -1;
    QVRgetintparam(t.env, QVR_PARAM_PREDISP, &predisp);
    EXPECT_EQ(predisp, 1);
    // The conversion is quiet.
    EXPECT_FALSE(has(t.results.all(), "Presolve")) << t.results.all();
}

// Sets over columns 0..3 with the given bounds, beside an integer column t in [0, 5]; the
// members sit in two rows with t so that none is empty:
//   s0 + s1 + s2 + s3 + t <= 20,   s0 + s1 + s2 + s3 + t >= 1.5.
MipCase set_case(std::vector<double> lb, std::vector<double> ub) {
    MipCase c;
    c.lp.obj = {-1, -1, -1, -1, 1};
    c.lp.rhs = {20, 1.5};
    c.lp.sense = "LG";
    lb.push_back(0);
    ub.push_back(5);
    c.lp.lb = lb;
    c.lp.ub = ub;
    for (int j = 0; j < 5; ++j) c.lp.cols.push_back({{0, 1}, {1, 1}});
    c.ctype = "CCCCI";
    return c;
}

void copy_one_set(MipPresolve &t, char type) {
    const int beg[1] = {0}, ind[4] = {0, 1, 2, 3};
    const double wt[4] = {1, 2, 3, 4};
    const char types[1] = {type};
    ASSERT_EQ(QVRcopysos(t.env, t.lp, 1, 4, types, nullptr, beg, ind, wt), 0);
}

char set_type(MipPresolve &t, QVRLPptr p) {
    char type = 0;
    int nz = 0, beg[1], ind[8], surplus = 0;
    double wt[8];
    EXPECT_EQ(QVRgetsos(t.env, p, &nz, &type, nullptr, beg, ind, wt, 8, &surplus, 0, 0), 0);
    return type;
}

TEST(MipPresolve, SettledSetsAreDroppedAndTheirOtherMembersFixedAtZero) {
    struct Case {
        char type;
        std::vector<double> lb, ub;
        std::vector<int> zero;   // members fixed at 0 by the set
    };
    const Case cases[] = {
        {'1', {3, 0, 0, 0}, {3, 1, 1, 1}, {1, 2, 3}},   // one nonzero member
        {'2', {0, 2, 5, 0}, {1, 2, 5, 1}, {0, 3}},      // two adjacent nonzero members
    };
    for (const Case &k : cases) {
        MipPresolve t;
        t.load_mip(set_case(k.lb, k.ub));
        copy_one_set(t, k.type);
        ASSERT_EQ(QVRpresolve(t.env, t.lp, 0), 0) << k.type;
        EXPECT_TRUE(has(t.results.all(), "MIP presolve eliminated 1 redundant SOS constraints.\n"))
            << t.results.all();
        const std::vector<int> pc = t.column_status();
        for (int j : k.zero) EXPECT_EQ(pc[j], -1) << k.type << " member " << j;
        EXPECT_EQ(set_type(t, t.lp), k.type);
        QVRLPptr red = t.reduced();
        if (red) {
            EXPECT_EQ(QVRgetnumsos(t.env, red), 0);
        }
    }
}

TEST(MipPresolve, FixedMembersNoSetAllowsAreInconsistent) {
    struct Case {
        char type;
        std::vector<double> lb, ub;
    };
    const Case cases[] = {
        {'2', {0, 2, 0, 5}, {1, 2, 1, 5}},   // nonzero at positions 2 and 4
        {'1', {1, 2, 0, 0}, {1, 2, 1, 1}},   // two nonzero members of a type '1' set
        {'1', {3, 0.5, 0, 0}, {3, 1, 1, 1}}, // settled, but a member's bounds exclude 0
    };
    // Also without presolve passes, whose finishing steps fix the members.
    for (int preind : {1, 0})
    for (const Case &k : cases) {
        MipPresolve t;
        t.load_mip(set_case(k.lb, k.ub));
        copy_one_set(t, k.type);
        QVRsetintparam(t.env, QVR_PARAM_PREIND, preind);
        EXPECT_EQ(QVRpresolve(t.env, t.lp, 0), Err::PresolveInfOrUnbd) << k.type << preind;
        EXPECT_TRUE(has(t.results.all(), "Inconsistency between regular and SOS constraints.\n"))
            << t.results.all();
        EXPECT_EQ(set_type(t, t.lp), k.type);
        EXPECT_EQ(t.lp->presolve, nullptr);
    }
}

TEST(MipPresolve, SetWithOneFixedNonzeroMemberStaysWithThatMemberHeldAtItsValue) {
    MipPresolve t;
    // Rows that bind with the fixed member at 2: s0 + s2 + s3 + t in [0.5, 1.5].
    MipCase c = set_case({0, 2, 0, 0}, {1, 2, 1, 1});
    c.lp.rhs = {3.5, 2.5};
    t.load_mip(c);
    copy_one_set(t, '2');
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 0), 0);
    QVRLPptr red = t.reduced();
    ASSERT_NE(red, nullptr);
    ASSERT_EQ(QVRgetnumsos(t.env, red), 1);
    EXPECT_EQ(set_type(t, red), '2');
    const std::vector<int> pc = t.column_status();
    ASSERT_GE(pc[1], 0);
    // The fixed member's value is already in the rows and the offset: it keeps only its bounds.
    int nz = -1, beg = 0, surplus = 0;
    ASSERT_EQ(QVRgetcols(t.env, red, &nz, &beg, nullptr, nullptr, 0, &surplus, pc[1], pc[1]), 0);
    EXPECT_EQ(nz, 0);
    double obj = 1, lb = 0, offset = 0;
    QVRgetobj(t.env, red, &obj, pc[1], pc[1]);
    QVRgetlb(t.env, red, &lb, pc[1], pc[1]);
    QVRgetobjoffset(t.env, red, &offset);
    EXPECT_EQ(obj, 0.0);
    EXPECT_EQ(lb, 2.0);
    EXPECT_DOUBLE_EQ(offset, -2.0);
}

// f fixed at 2 (column 0) goes; a, b, c binary form a type '1' set; a equals w (continuous)
// through a doubleton equality, which would let w or a be substituted out; t is an integer.
TEST(MipPresolve, ReducedProblemHoldsTheKeptSetsAndOrderByReducedIndex) {
    MipPresolve t;
    MipCase c;
    c.lp.obj = {1, -1, -2, -3, 1, 1};
    c.lp.rhs = {0, 4, 1};
    c.lp.sense = "ELG";
    c.lp.lb = {2, 0, 0, 0, 0, 0};
    c.lp.ub = {2, 1, 1, 1, 1, 5};
    c.lp.cols = {{{1, 1}},           {{0, 1}, {1, 1}}, {{1, 1}, {2, 1}},
                 {{1, 1}, {2, 1}},   {{0, -1}},        {{1, 1}, {2, 1}}};
    c.ctype = "CBBBCI";
    t.load_mip(c);
    const int beg[1] = {0}, ind[3] = {1, 2, 3}, pri[1] = {7};
    const double wt[3] = {1, 2, 3};
    ASSERT_EQ(QVRcopysos(t.env, t.lp, 1, 3, "1", pri, beg, ind, wt), 0);
    const int oind[2] = {5, 1}, opri[2] = {4, 2}, odir[2] = {1, -1};
    ASSERT_EQ(QVRcopyorder(t.env, t.lp, 2, oind, opri, odir), 0);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 0), 0);
    QVRLPptr red = t.reduced();
    ASSERT_NE(red, nullptr);
    const std::vector<int> pc = t.column_status();
    EXPECT_LT(pc[0], 0);
    for (int j : {1, 2, 3, 5}) ASSERT_GE(pc[j], 0) << j;   // no member substituted out

    int nz = 0, sbeg[1], sind[8], spri[1], surplus = 0;
    char type = 0;
    double swt[8];
    ASSERT_EQ(QVRgetnumsos(t.env, red), 1);
    ASSERT_EQ(QVRgetsos(t.env, red, &nz, &type, spri, sbeg, sind, swt, 8, &surplus, 0, 0), 0);
    ASSERT_EQ(nz, 3);
    EXPECT_EQ(type, '1');
    EXPECT_EQ(spri[0], 7);
    EXPECT_EQ(std::vector<int>(sind, sind + 3), (std::vector<int>{pc[1], pc[2], pc[3]}));
    int cnt = 0, rind[4], rpri[4], rdir[4];
    ASSERT_EQ(QVRgetorder(t.env, red, &cnt, rind, rpri, rdir, 4, &surplus), 0);
    ASSERT_EQ(cnt, 2);
    EXPECT_EQ(std::vector<int>(rind, rind + 2), (std::vector<int>{pc[5], pc[1]}));
    EXPECT_EQ(std::vector<int>(rpri, rpri + 2), (std::vector<int>{4, 2}));
    EXPECT_EQ(std::vector<int>(rdir, rdir + 2), (std::vector<int>{1, -1}));
}

TEST(MipPresolve, InfeasibilityIsRefinedByTheReductionsThatWereOn) {
    // An integer column with a negative cost, no rows and no upper bound: only the dual
    // reductions see that the problem is unbounded.
    MipCase unbounded = irreducible_mip();
    unbounded.lp.obj.push_back(-1);
    unbounded.lp.lb.push_back(0);
    unbounded.lp.ub.push_back(1e20);
    unbounded.lp.cols.push_back({});
    unbounded.ctype += "I";
    struct Case {
        MipCase model;
        int reduce, expected;
    };
    const Case cases[] = {
        {infeasible_pair(), 1, Err::PresolveInfeasible},
        {infeasible_pair(), 3, Err::PresolveInfOrUnbd},
        {unbounded, 2, Err::PresolveUnbounded},
        {unbounded, 3, Err::PresolveInfOrUnbd},
    };
    for (const Case &k : cases) {
        MipPresolve t;
        t.load_mip(k.model);
        QVRsetintparam(t.env, QVR_PARAM_REDUCE, k.reduce);
        EXPECT_EQ(QVRpresolve(t.env, t.lp, 0), k.expected) << "REDUCE " << k.reduce;
        EXPECT_EQ(t.lp->presolve, nullptr);
    }
}

TEST(MipPresolve, RetryAfterInfeasibilityBuildsFromTheSweepsBeforeTheFailingOne) {
    MipPresolve t;
    t.load_mip(infeasible_pair());
    QVRsetintparam(t.env, 1083, 1);
    QVRsetintparam(t.env, QVR_PARAM_BNDSTRENIND, 0);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 0), 0);
    ASSERT_NE(t.lp->presolve, nullptr);
    // The singleton rows are gone; the two contradicting rows are still there.
    QVRLPptr red = t.reduced();
    ASSERT_NE(red, nullptr);
    EXPECT_LT(QVRgetnumrows(t.env, red), QVRgetnumrows(t.env, t.lp));
    int rstat[22] = {};
    int prestat = 0;
    ASSERT_EQ(QVRgetprestat(t.env, t.lp, &prestat, nullptr, rstat, nullptr, nullptr), 0);
    EXPECT_GE(rstat[0], 0);
    EXPECT_GE(rstat[1], 0);
}

TEST(MipPresolve, LazyConstraintsRefuseDualReductions) {
    MipPresolve t;
    t.load_mip(reducible_mip());
    const int beg[1] = {0}, ind[2] = {1, 2};
    const double val[2] = {1, 1}, rhs[1] = {5};
    ASSERT_EQ(QVRaddlazyconstraints(t.env, t.lp, 1, 2, rhs, "L", beg, ind, val), 0);
    QVRsetintparam(t.env, QVR_PARAM_REDUCE, 3);
    EXPECT_EQ(QVRpresolve(t.env, t.lp, 0), Err::BadPresolveSetting);
    const std::string err = t.errors.all();
    EXPECT_TRUE(has(err, "Must turn off dual presolve reductions "
                         "(QVR_PARAM_REDUCE) when lazy constraints are present\n"))
        << err;
    QVRsetintparam(t.env, QVR_PARAM_REDUCE, 1);
    EXPECT_EQ(QVRpresolve(t.env, t.lp, 0), 0);
}

TEST(MipPresolve, LoopStoppingRules) {
    // A sweep that changes only bounds is repeated 51 times; the 52nd ends the sweeps. One that
    // removes a line is always repeated and does not reset the count.
    const MipLoopCounts before{0, 0, 0, 0}, bounds{0, 0, 0, 1}, coefs{0, 0, 1, 0},
        removed{1, 0, 0, 0};
    int repeats = 0, sweeps = 0;
    while (pre_mip_sweep_again(before, bounds, &repeats)) ++sweeps;
    EXPECT_EQ(sweeps, 51);
    EXPECT_TRUE(pre_mip_sweep_again(before, removed, &repeats));
    EXPECT_FALSE(pre_mip_sweep_again(before, coefs, &repeats));
    EXPECT_FALSE(pre_mip_sweep_again(before, before, &(repeats = 0)));

    // Two passes that change only bounds or coefficients go on; the third ends the passes; a
    // pass that removes something resets the count; a pass that changes nothing ends them.
    int quiet = 0;
    EXPECT_FALSE(pre_mip_passes_done(before, bounds, &quiet));
    EXPECT_FALSE(pre_mip_passes_done(before, coefs, &quiet));
    EXPECT_TRUE(pre_mip_passes_done(before, bounds, &quiet));
    quiet = 0;
    EXPECT_FALSE(pre_mip_passes_done(before, bounds, &quiet));
    EXPECT_FALSE(pre_mip_passes_done(before, removed, &quiet));
    EXPECT_FALSE(pre_mip_passes_done(before, bounds, &quiet));
    EXPECT_FALSE(pre_mip_passes_done(before, bounds, &quiet));
    EXPECT_TRUE(pre_mip_passes_done(before, before, &(quiet = 0)));

    // AGGIND 2 allows two runs, 0 none, -1 one in every round that changed something.
    struct Agg {
        int aggind, runs;
        MipLoopCounts now;
        int allowed;
    };
    const Agg cases[] = {
        {2, 0, before, 1},  {2, 1, removed, 1}, {2, 2, removed, 0}, {0, 0, removed, 0},
        {-1, 5, removed, 1}, {-1, 5, bounds, 1}, {-1, 5, coefs, 0},  {1, 0, before, 1},
    };
    for (const Agg &a : cases)
        EXPECT_EQ(pre_mip_aggregator_may_run(a.aggind, a.runs, before, a.now), a.allowed)
            << a.aggind << " " << a.runs;
}

TEST(MipPresolve, PresolvedWriteOfAMip) {
    const std::string path = "mip_presolved_write.sav";
    {
        MipPresolve t;
        t.load_mip(reducible_mip());
        double offset = 0;
        ASSERT_EQ(QVRpreslvwrite(t.env, t.lp, path.c_str(), &offset), 0);
        EXPECT_DOUBLE_EQ(offset, 2.0);
        EXPECT_EQ(t.lp->presolve, nullptr);
        int status = 0;
        QVRLPptr back = QVRcreateprob(t.env, &status, "back");
        ASSERT_EQ(QVRreadcopyprob(t.env, back, path.c_str(), nullptr), 0);
        EXPECT_EQ(QVRgetprobtype(t.env, back), PROB_MILP);
        EXPECT_EQ(QVRgetnumrows(t.env, back), 3);
        EXPECT_EQ(QVRgetnumcols(t.env, back), 4);
        EXPECT_EQ(t.types_of(back), "IIBB");
        QVRfreeprob(t.env, &back);
    }
    std::remove(path.c_str());
    MipPresolve t;
    t.load_mip(irreducible_mip());
    double offset = 1;
    EXPECT_EQ(QVRpreslvwrite(t.env, t.lp, path.c_str(), &offset), Err::NotPresolved);
    EXPECT_EQ(offset, 0.0);
    EXPECT_FALSE(file_exists(path));
}

TEST(MipPresolve, PublicMipModelsPresolve) {
    const std::string dir = test_data_dir() + "/miplib3";
    const auto table = read_optimal_table(dir + "/optimal.tsv");
    if (table.empty()) GTEST_SKIP() << "the public MIP models are not in " << dir;
    for (const auto &[name, optimum] : table) {
        const std::string file = dir + "/" + name + ".mps.gz";
        if (!file_exists(file)) continue;
        PresolveEnv t;
        ASSERT_EQ(QVRreadcopyprob(t.env, t.lp, file.c_str(), nullptr), 0) << name;
        const int cols = QVRgetnumcols(t.env, t.lp);
        int fixed = 0;
        std::vector<double> lb(cols), ub(cols);
        QVRgetlb(t.env, t.lp, lb.data(), 0, cols - 1);
        QVRgetub(t.env, t.lp, ub.data(), 0, cols - 1);
        for (int j = 0; j < cols; ++j) fixed += lb[j] == ub[j];
        ASSERT_EQ(QVRpresolve(t.env, t.lp, 0), 0) << name;
        if (name != "egout") continue;
        EXPECT_GE(fixed, 31);
        QVRLPptr red = nullptr;
        ASSERT_EQ(QVRgetredlp(t.env, t.lp, &red), 0);
        ASSERT_NE(red, nullptr);
        EXPECT_LE(QVRgetnumcols(t.env, red), cols - 31);
    }
}

}  // namespace
