// Dual reductions: columns whose reduced cost has a fixed sign leave at the bound it selects,
// rows whose dual has a fixed sign become equalities, and a crossed dual box proves the problem
// unbounded; column singletons priced into the dual bounds of the rows.
#include "presolve_fixture.h"

namespace {

// A presolve record on the model t holds, as the driver has it at the end of a pass.
PresolveData *record(PresolveEnv &t, int mode = 2) {
    if (pre_create(t.env, t.lp, mode, 0, 0, 0, 0)) return nullptr;
    pre_row_activity_bounds(t.lp->presolve);
    return t.lp->presolve;
}

// min x + 5y + 0.5z with x + y >= 1 ('G'), x + z = 2, x and z free, y >= 0. z pins the second
// row's dual at 0.5; x's reduced cost must be 0, which proves the first row's dual equal to 0.5:
// the row holds with equality, and y, costing 5 against a dual of 0.5, stays at 0. Optimum
// x = 1, y = 0, z = 1 with duals 0.5 and 0.5.
LpCase signed_dual() {
    LpCase c;
    c.obj = {1, 5, 0.5};
    c.rhs = {1, 2};
    c.sense = "GE";
    c.lb = {-1e20, 0, -1e20};
    c.ub = {1e20, 1e20, 1e20};
    c.cols = {{{0, 1}, {1, 1}}, {{0, 1}}, {{1, 1}}};
    c.colnames = {"x", "y", "z"};
    c.rownames = {"r0", "r1"};
    return c;
}

const PostsolveEntry *newest(const PresolveData *p) { return p->stack; }

}  // namespace

TEST(PresolveDual, DominatedColumnLeavesAtItsLowerBound) {
    // Maximising -2x - z is the same problem.
    for (int objsen : {1, -1}) {
        SCOPED_TRACE(objsen == 1 ? "minimise" : "maximise");
        PresolveEnv t;
        LpCase c = cheaper_twin_case();
        c.objsen = objsen;
        for (double &v : c.obj) v *= objsen;
        ASSERT_EQ(t.load(c), 0);
        PresolveData *p = record(t);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(pre_dual_reductions(t.env, t.lp), 0);
        EXPECT_LT(p->col_count[0], 0);
        EXPECT_EQ(p->col_count[1], 1);
        ASSERT_NE(newest(p), nullptr);
        EXPECT_EQ(newest(p)->kind, RK_AT_LOWER);
        EXPECT_EQ(newest(p)->index, 0);
        EXPECT_EQ(newest(p)->prev, nullptr);
        EXPECT_EQ(p->col_state[0], PCS_LP_AT_LB);
        EXPECT_EQ(p->sense[0], 'G');   // the dual lies in [0, 1]: not signed strictly
        pre_free(t.env, t.lp);
    }
}

// With change tracking, the columns the pass changed are the work list and the pass states
// carry the work bits: the twin is still found, and every pass state is as it was.
TEST(PresolveDual, ChangedColumnsOfThePassAreTheWorkList) {
    PresolveEnv t;
    LpCase c = cheaper_twin_case();
    // Ten more rows of one bounded column each, so that the lists are kept.
    for (int k = 1; k <= 10; ++k) {
        c.obj.push_back(1);
        c.rhs.push_back(5);
        c.sense += 'L';
        c.lb.push_back(0);
        c.ub.push_back(1);
        c.cols.push_back({{k, 1}});
    }
    ASSERT_EQ(t.load(c), 0);
    PresolveData *p = record(t);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(pre_sweep_setup(t.env, p), 0);
    ASSERT_EQ(p->change_mode, CHANGE_SWEEP);
    p->change_mode = CHANGE_PASS;
    pre_mark_line(p, CHANGE_PASS, 0, 1);
    ASSERT_EQ(pre_sweep_pass_end(p), 0);
    ASSERT_EQ(p->pass_col_start, 1);
    p->change_mode = CHANGE_PASS;
    const std::vector<unsigned char> before(p->pass_col_state, p->pass_col_state + p->ncols);
    ASSERT_EQ(pre_dual_reductions(t.env, t.lp), 0);
    EXPECT_LT(p->col_count[0], 0);
    EXPECT_EQ(p->col_count[1], 1);
    EXPECT_EQ(std::vector<unsigned char>(p->pass_col_state, p->pass_col_state + p->ncols), before);
    pre_free(t.env, t.lp);
}

TEST(PresolveDual, SignedDualMakesTheRowAnEquality) {
    PresolveEnv t;
    ASSERT_EQ(t.load(signed_dual()), 0);
    PresolveData *p = record(t);
    ASSERT_NE(p, nullptr);
    // The free singleton z pins the dual of its row from both sides.
    std::vector<double> P(2), Q(2);
    ASSERT_EQ(pre_row_dual_bounds(t.env, p, 1, P.data(), Q.data(), p->epopt), 0);
    EXPECT_EQ(P[1], 0.5);
    EXPECT_EQ(Q[1], 0.5);
    ASSERT_EQ(pre_dual_reductions(t.env, t.lp), 0);
    EXPECT_EQ(p->sense[0], 'E');
    EXPECT_EQ(p->sense[1], 'E');
    EXPECT_LT(p->col_count[1], 0);   // y fixed at 0
    EXPECT_GE(p->col_count[0], 0);
    EXPECT_GE(p->col_count[2], 0);
    // y's removal is the only entry: the new equality needs none.
    ASSERT_NE(newest(p), nullptr);
    EXPECT_EQ(newest(p)->kind, RK_AT_LOWER);
    EXPECT_EQ(newest(p)->index, 1);
    EXPECT_EQ(newest(p)->prev, nullptr);
    pre_free(t.env, t.lp);

    // The answer is the one without presolve, whichever reductions are allowed.
    PresolveEnv plain;
    ASSERT_EQ(plain.load(signed_dual()), 0);
    const Result a = solve(plain, {{QVR_PARAM_PREIND, 0}, {QVR_PARAM_REDUCE, 0}});
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(a.stat, 1);
    EXPECT_TRUE(near(a.x, {1, 0, 1}, 1e-9));
    for (int reduce : {2, 3}) {
        for (int preind : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "REDUCE " << reduce << " PREIND " << preind);
            PresolveEnv s;
            ASSERT_EQ(s.load(signed_dual()), 0);
            const Result b = solve(s, {{QVR_PARAM_REDUCE, reduce}, {QVR_PARAM_PREIND, preind}});
            ASSERT_EQ(b.status, 0);
            ASSERT_EQ(b.stat, 1);
            EXPECT_TRUE(near(b.x, a.x, 1e-9));
            EXPECT_TRUE(near(b.pi, a.pi, 1e-9));
            EXPECT_TRUE(near(b.slack, a.slack, 1e-9));
            EXPECT_TRUE(near(b.dj, a.dj, 1e-9));
        }
    }
}

TEST(PresolveDual, CrossedDualBoxesProveUnboundedness) {
    struct Case {
        const char *name;
        LpCase lp;
        const char *message;
    };
    // min x + 0.5y with x + y >= 1 and x + w <= 20, x <= 10, y, w >= 0: y caps the first
    // row's dual at 0.5 and w keeps the second's at most 0, so x's reduced cost is at least
    // 0.5 and x wants its lower bound, which is infinite.
    LpCase infinite_bound;
    infinite_bound.obj = {1, 0.5, 0};
    infinite_bound.rhs = {1, 20};
    infinite_bound.sense = "GL";
    infinite_bound.lb = {-1e20, 0, 0};
    infinite_bound.ub = {10, 1e20, 1e20};
    infinite_bound.cols = {{{0, 1}, {1, 1}}, {{0, 1}}, {{1, 1}}};
    infinite_bound.colnames = {"x", "y", "w"};
    // min x - y with x + y >= 1, x in [0, 10], y >= 0: y's negative cost needs a negative dual
    // of a 'G' row.
    LpCase sign;
    sign.obj = {1, -1};
    sign.rhs = {1};
    sign.sense = "G";
    sign.lb = {0, 0};
    sign.ub = {10, 1e20};
    sign.cols = {{{0, 1}}, {{0, 1}}};
    sign.colnames = {"x", "y"};
    const Case cases[] = {
        {"reduced cost against an infinite bound", infinite_bound,
         "Primal unbounded due to dual bounds, variable 'x'.\n"},
        {"singleton crossing the row's sign", sign,
         "Primal unbounded due to dual bounds, variable 'y'.\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        PresolveEnv t;
        ASSERT_EQ(t.load(k.lp), 0);
        ASSERT_NE(record(t), nullptr);
        EXPECT_EQ(pre_dual_reductions(t.env, t.lp), Err::PresolveInfOrUnbd);
        EXPECT_EQ(t.results.all(), k.message);
        pre_free(t.env, t.lp);
        // Without PREDISP the same status, silently.
        t.results.lines.clear();
        QVRsetintparam(t.env, QVR_PARAM_PREDISP, 0);
        ASSERT_NE(record(t), nullptr);
        EXPECT_EQ(pre_dual_reductions(t.env, t.lp), Err::PresolveInfOrUnbd);
        EXPECT_EQ(t.results.all(), "");
        pre_free(t.env, t.lp);
    }
}

TEST(PresolveDual, IntegerColumnsNeitherLeaveNorBoundDuals) {
    // In the cheaper twin, an integer x stays; an integer z gives the row no dual bound, so x
    // stays too.
    for (int integer : {0, 1}) {
        SCOPED_TRACE(integer == 0 ? "x integer" : "z integer");
        PresolveEnv t;
        ASSERT_EQ(t.load(cheaper_twin_case()), 0);
        char ctype[2] = {'C', 'C'};
        ctype[integer] = 'I';
        ASSERT_EQ(QVRcopyctype(t.env, t.lp, ctype), 0);
        PresolveData *p = record(t, 0);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->is_mip, 1);
        ASSERT_EQ(pre_dual_reductions(t.env, t.lp), 0);
        EXPECT_GE(p->col_count[0], 0);
        EXPECT_GE(p->col_count[1], 0);
        pre_free(t.env, t.lp);
    }
}

TEST(PresolveDual, SingletonsPricedIntoTheDualBounds) {
    PresolveEnv t;
    // Rows: x + y + u >= 1 ('G'), y + w <= 4 ('L'), v = 3 ('E', v its only entry).
    // x [0, inf) cost 2 caps the first row's dual at 2 (kind 20); u [0, inf) cost 3 is looser
    // and leaves at 0 (kind 4); w (-inf, 0] cost -1 bounds the 'L' row's dual from below by -1
    // (kind 20); v is alone in its row and stays.
    LpCase c;
    c.obj = {2, 1, 3, -1, 1};
    c.rhs = {1, 4, 3};
    c.sense = "GLE";
    c.lb = {0, 0, 0, -1e20, 0};
    c.ub = {1e20, 1e20, 1e20, 0, 1e20};
    c.cols = {{{0, 1}}, {{0, 1}, {1, 1}}, {{0, 1}}, {{1, 1}}, {{2, 1}}};
    ASSERT_EQ(t.load(c), 0);
    PresolveData *p = record(t);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(pre_dual_singletons(t.env, t.lp), 0);
    ASSERT_NE(p->dual_lb, nullptr);
    EXPECT_EQ(std::vector<double>(p->dual_lb, p->dual_lb + 3),
              (std::vector<double>{0, -1, -1e20}));
    EXPECT_EQ(std::vector<double>(p->dual_ub, p->dual_ub + 3),
              (std::vector<double>{2, 0, 1e20}));
    EXPECT_LT(p->col_count[0], 0);
    EXPECT_LT(p->col_count[2], 0);
    EXPECT_LT(p->col_count[3], 0);
    EXPECT_EQ(p->col_count[4], 1);
    std::vector<std::pair<int, int>> pushed;   // (kind, column), oldest first
    for (const PostsolveEntry *e = p->stack; e; e = e->prev)
        pushed.insert(pushed.begin(), {e->kind, e->index});
    EXPECT_EQ(pushed, (std::vector<std::pair<int, int>>{
                          {RK_DUAL_PRICED, 0}, {RK_AT_LOWER, 2}, {RK_DUAL_PRICED, 3}}));
    pre_free(t.env, t.lp);

    // Maximising: the sign of every dual flips; without dual reductions only the boxes.
    c.objsen = -1;
    ASSERT_EQ(t.load(c), 0);
    QVRsetintparam(t.env, QVR_PARAM_REDUCE, 1);
    p = record(t);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(pre_dual_singletons(t.env, t.lp), 0);
    EXPECT_EQ(std::vector<double>(p->dual_lb, p->dual_lb + 3),
              (std::vector<double>{-1e20, 0, -1e20}));
    EXPECT_EQ(std::vector<double>(p->dual_ub, p->dual_ub + 3),
              (std::vector<double>{0, 1e20, 1e20}));
    EXPECT_EQ(p->stack, nullptr);
    pre_free(t.env, t.lp);
}

// min 3x + 3y + 0.5u with x + 2y + u >= 4 and 2x + y >= 3, all columns nonnegative: u caps
// the first row's dual at 0.5 and leaves the problem for that bound when presolve hands the
// optimiser the dual (dual reductions alone, so that the passes leave u in place). Unique
// optimum x = 1.5, y = 0, u = 2.5 with duals 0.5 and 1.25.
TEST(PresolveDual, SingletonPricedIntoTheDualComesBack) {
    LpCase c;
    c.obj = {3, 3, 0.5};
    c.rhs = {4, 3};
    c.sense = "GG";
    c.lb = {0, 0, 0};
    c.ub = {1e20, 1e20, 1e20};
    c.cols = {{{0, 1}, {1, 2}}, {{0, 2}, {1, 1}}, {{0, 1}}};
    PresolveEnv t;
    ASSERT_EQ(t.load(c), 0);
    QVRsetintparam(t.env, QVR_PARAM_PREDUAL, 1);
    QVRsetintparam(t.env, QVR_PARAM_REDUCE, 2);
    SolveWatch w(t.lp);
    QVRsetlpcallbackfunc(t.env, SolveWatch::callback, &w);
    Result r;
    r.status = QVRlpopt(t.env, t.lp);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(read_solution(t.env, t.lp, &r.stat, &r.obj, &r.x, &r.pi, &r.slack, &r.dj), 0);
    ASSERT_EQ(r.stat, 1);
    EXPECT_EQ(w.dual_form, 1);
    bool priced = false;
    for (auto [kind, index] : w.entries) priced = priced || (kind == RK_DUAL_PRICED && index == 2);
    EXPECT_TRUE(priced);
    EXPECT_NEAR(r.obj, 5.75, 1e-9);
    EXPECT_TRUE(near(r.x, {1.5, 0, 2.5}, 1e-9));
    EXPECT_TRUE(near(r.pi, {0.5, 1.25}, 1e-9));
    EXPECT_TRUE(near(r.slack, {0, 0}, 1e-9));
    EXPECT_TRUE(near(r.dj, {0, 0.75, 0}, 1e-9));
}
