// The reference point: a start kept while presolve runs only when it fits the working model.
#include "presolve_fixture.h"

namespace {

// 2 <= x + y <= 5 (ranged) and x - y <= 1 over x, y in [0, 4].
LpCase ranged_pair() {
    LpCase c;
    c.obj = {1, 1};
    c.rhs = {2, 1};
    c.rng = {3, 0};
    c.sense = "RL";
    c.lb = {0, 0};
    c.ub = {4, 4};
    c.cols = {{{0, 1}, {1, 1}}, {{0, 1}, {1, -1}}};
    return c;
}

}  // namespace

TEST(PresolveStart, StartBecomesTheReferencePointOnlyWhenItFits) {
    struct Case {
        const char *name;
        int retry;                  // hidden parameter 1083
        char xtype;                 // type of x; 0 for an LP
        std::vector<double> x, slack;
        bool kept;
    };
    // The ranged row's start value is the value of its range column, x + y - 2.
    const Case cases[] = {
        {"fits", 2, 0, {2, 1}, {1, 0}, true},
        {"retry without the check", 1, 0, {2, 1}, {1, 0}, false},
        {"row violated", 2, 0, {3, 0}, {1, -2}, false},
        {"bound violated", 2, 0, {4.5, 0.5}, {3, -3}, false},
        {"fractional integer", 2, 'I', {1.5, 1.5}, {1, 1}, false},
        {"integral integer", 2, 'I', {2, 1}, {1, 0}, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        PresolveEnv t;
        ASSERT_EQ(t.load(ranged_pair()), 0);
        if (k.xtype) {
            const char ctype[2] = {k.xtype, 'C'};
            ASSERT_EQ(QVRcopyctype(t.env, t.lp, ctype), 0);
        }
        ASSERT_EQ(QVRcopystart(t.env, t.lp, nullptr, nullptr, k.x.data(), k.slack.data(),
                               nullptr, nullptr),
                  0);
        QVRsetintparam(t.env, 1083, k.retry);
        ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
        const PresolveData *p = t.lp->presolve;
        ASSERT_EQ(p->ref_point != nullptr, k.kept);
        if (k.kept) {
            EXPECT_EQ(std::vector<double>(p->ref_point, p->ref_point + 3),
                      (std::vector<double>{k.x[0], k.x[1], k.slack[0]}));
        }
        pre_free(t.env, t.lp);
    }
}
