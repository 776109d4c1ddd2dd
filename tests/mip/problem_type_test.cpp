// Changes of problem type through QVRchgprobtype: the refused targets, the MIP, relaxed, fixed,
// QP and QCP transitions and what each keeps or frees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/memory.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip_fixture.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"

namespace {

std::string error_line(int code, const std::string &text) {
    char head[32];
    std::snprintf(head, sizeof head, "QOVRA Error %5d: ", code);
    return head + text + ".\n";
}

TEST(ChgProbType, RefusedTargetsChangeNothing) {
    struct Case {
        const char *what;
        std::string ctype;   // empty: an LP
        int quad;            // 1: give it a quadratic objective
        int target, code;
        const char *text;
    };
    const Case cases[] = {
        {"LP to 4", "", 0, 4, 1022, "Unknown problem type.  Problem not changed"},
        {"MILP to 4", "IC", 0, 4, 1022, "Unknown problem type.  Problem not changed"},
        {"MILP to 9", "IC", 0, 9, 1022, "Unknown problem type.  Problem not changed"},
        {"LP to 12", "", 0, 12, 1022, "Unknown problem type.  Problem not changed"},
        {"LP to 14", "", 0, 14, 1022, "Unknown problem type.  Problem not changed"},
        {"LP to -1", "", 0, -1, 1022, "Unknown problem type.  Problem not changed"},
        {"LP to 2", "", 0, 2, 1024, "Not a MILP, relaxed MILP, or fixed MILP"},
        {"QP to 3", "", 1, 3, 1024, "Not a MILP, relaxed MILP, or fixed MILP"},
        {"LP to 6", "", 0, 6, 1025, "Not a QP or zeroed QP"},
        {"MILP to 8", "IC", 0, 8, 1029, "Not a MIQP or fixed MIQP"},
        {"LP to 13", "", 0, 13, 1030, "Not a MIQCP or fixed MIQCP"},
        {"MILP to 3 without incumbent", "IC", 0, 3, 3017, "No integer feasible solution exists"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MipModel m(c.ctype, {1, 2}, {}, {}, 2);
        if (c.quad) {
            const double diag[2] = {1, 1};
            ASSERT_EQ(QVRcopyqpsep(m.env(), m.lp, diag), 0);
        }
        const int before = QVRgetprobtype(m.env(), m.lp);
        EXPECT_EQ(QVRchgprobtype(m.env(), m.lp, c.target), c.code);
        EXPECT_EQ(m.t.errors.all(), error_line(c.code, c.text));
        EXPECT_EQ(QVRgetprobtype(m.env(), m.lp), before);
        EXPECT_EQ(m.lp->sub, nullptr);
    }
    MipModel m("I", {1}, {}, {});
    EXPECT_EQ(QVRchgprobtype(m.env(), nullptr, 0), 1009);
    EXPECT_EQ(QVRchgprobtype(nullptr, m.lp, 0), 1002);
    EXPECT_EQ(QVRchgprobtype(m.env(), m.lp, 1), 0);   // the type it has
}

TEST(ChgProbType, LpToMilpAndBack) {
    MipModel m("", {1, 2, 3}, {}, {}, 3);
    ASSERT_EQ(QVRchgprobtype(m.env(), m.lp, 1), 0);
    EXPECT_EQ(QVRgetprobtype(m.env(), m.lp), 1);
    char ctype[4] = "???";
    ASSERT_EQ(QVRgetctype(m.env(), m.lp, ctype, 0, 2), 0);
    EXPECT_EQ(std::string(ctype), "CCC");
    EXPECT_EQ(QVRgetnumint(m.env(), m.lp), 0);
    // Back to an LP: the MIP data go, announced under DATACHECK only.
    const char two[2] = {'S', 'I'};
    const int cols[2] = {0, 1};
    ASSERT_EQ(QVRchgctype(m.env(), m.lp, 2, cols, two), 0);
    const double lb = 2.0;
    const char l = 'L';
    ASSERT_EQ(QVRchgbds(m.env(), m.lp, 1, cols, &l, &lb), 0);
    ASSERT_EQ(QVRchgprobtype(m.env(), m.lp, 0), 0);
    EXPECT_EQ(QVRgetprobtype(m.env(), m.lp), 0);
    EXPECT_EQ(m.warnings.all(), "");
    EXPECT_EQ(m.lp->data->ctype, nullptr);
    EXPECT_EQ(m.lower(0), 0.0);   // the semi-continuous lower bound does not stay
    ASSERT_EQ(QVRchgprobtype(m.env(), m.lp, 1), 0);
    ASSERT_EQ(QVRsetintparam(m.env(), QVR_PARAM_DATACHECK, 1), 0);
    ASSERT_EQ(QVRchgprobtype(m.env(), m.lp, 0), 0);
    EXPECT_EQ(m.warnings.all(), "Freeing MIP data.\n");
    EXPECT_EQ(m.t.errors.all(), "");
}

// The relaxed MILP: queries and optimisers act on a working copy where binaries are bounded by
// 0 and 1, semi-continuous lower bounds are 0 and integer bounds rounded; the model itself is
// closed to changes until the problem is a MILP again.
//   min -x1 + x2 - x3 + x4;  x1 + x2 + x3 + x4 <= 100;
//   x1 'B' in [0, 5], x2 'S' in [2, 10], x3 'I' in [0.5, 2.5], x4 'C' in [0, 10]
TEST(ChgProbType, RelaxedMilp) {
    MipModel m("BSIC", {-1, 1, -1, 1}, {0, 2, 0.5, 0}, {5, 10, 2.5, 10});
    ASSERT_EQ(QVRchgprobtype(m.env(), m.lp, 2), 0);
    EXPECT_EQ(QVRgetprobtype(m.env(), m.lp), 2);
    EXPECT_EQ(m.warnings.all(), "Warning:  Non-integral bounds for integer variables rounded.\n");
    EXPECT_EQ(m.upper(0), 1.0);
    EXPECT_EQ(m.lower(1), 0.0);
    EXPECT_EQ(m.lower(2), 1.0);
    EXPECT_EQ(m.upper(2), 2.0);
    const int j = 0;
    const char u = 'U';
    const double bd = 3.0;
    EXPECT_EQ(QVRchgbds(m.env(), m.lp, 1, &j, &u, &bd), 1023);
    ASSERT_EQ(QVRlpopt(m.env(), m.lp), 0);
    double obj = 0;
    ASSERT_EQ(QVRgetobjval(m.env(), m.lp, &obj), 0);
    EXPECT_NEAR(obj, -3.0, 1e-9);
    double x[4];
    ASSERT_EQ(QVRgetx(m.env(), m.lp, x, 0, 3), 0);
    EXPECT_NEAR(x[0], 1.0, 1e-9);
    EXPECT_NEAR(x[1], 0.0, 1e-9);
    EXPECT_NEAR(x[2], 2.0, 1e-9);
    // Back to the MILP: its own bounds, open to changes again.
    ASSERT_EQ(QVRchgprobtype(m.env(), m.lp, 1), 0);
    EXPECT_EQ(QVRgetprobtype(m.env(), m.lp), 1);
    EXPECT_EQ(m.lp->sub, nullptr);
    EXPECT_EQ(m.upper(0), 5.0);
    EXPECT_EQ(m.lower(1), 2.0);
    EXPECT_EQ(QVRchgbds(m.env(), m.lp, 1, &j, &u, &bd), 0);
    EXPECT_EQ(count_of(m.warnings.all(), "Non-integral"), 1);
}

// A fixed MILP from an incumbent: integer columns and a semi-continuous column at 0 are fixed
// at their values, continuous ones keep their bounds; the fixed copy gives way to a relaxed one
// and then to the plain MILP.
TEST(ChgProbType, FixedMilpFromAnIncumbent) {
    MipModel m("IBSC", {1, 1, 1, 1}, {0, 0, 3, 0}, {10, 1, 9, 10});
    ASSERT_EQ(mip_data_create(m.env(), m.lp), 0);
    ASSERT_EQ(mip_context_create(m.env(), m.lp), 0);
    IncumbentRecord *inc = m.lp->mip->context->incumbent;
    inc->shared.node = 0;
    inc->shared.objective = 4.0;
    const double x[4] = {3, 1, 0, 4.5};
    for (int j = 0; j < 4; ++j) inc->shared.x[j] = x[j];
    // Without values, and without a solution status, there is nothing to fix at.
    m.lp->status = 101;
    EXPECT_EQ(QVRchgprobtype(m.env(), m.lp, 3), 3023);
    EXPECT_EQ(QVRgetprobtype(m.env(), m.lp), 1);
    inc->shared.x_stored = 1;
    m.lp->status = 0;
    EXPECT_EQ(QVRchgprobtype(m.env(), m.lp, 3), 3017);
    m.lp->status = 101;
    ASSERT_EQ(QVRchgprobtype(m.env(), m.lp, 3), 0);
    EXPECT_EQ(QVRgetprobtype(m.env(), m.lp), 3);
    const double want_lb[4] = {3, 1, 0, 0}, want_ub[4] = {3, 1, 0, 10};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(m.lower(j), want_lb[j]) << j;
        EXPECT_EQ(m.upper(j), want_ub[j]) << j;
    }
    ASSERT_EQ(QVRlpopt(m.env(), m.lp), 0);
    double obj = 0;
    ASSERT_EQ(QVRgetobjval(m.env(), m.lp, &obj), 0);
    EXPECT_NEAR(obj, 4.0, 1e-9);
    ASSERT_EQ(QVRchgprobtype(m.env(), m.lp, 2), 0);
    EXPECT_EQ(QVRgetprobtype(m.env(), m.lp), 2);
    EXPECT_EQ(m.upper(0), 10.0);
    ASSERT_EQ(QVRchgprobtype(m.env(), m.lp, 3), 0);   // a relaxed MILP fixes to a fixed MILP
    EXPECT_EQ(QVRgetprobtype(m.env(), m.lp), 3);
    ASSERT_EQ(QVRchgprobtype(m.env(), m.lp, 1), 0);
    EXPECT_EQ(QVRgetprobtype(m.env(), m.lp), 1);
    EXPECT_EQ(m.lp->sub, nullptr);
}

// The quadratic kinds: a QP keeps its Q into the QCP kind and the zeroed kind; a MILP becomes a
// MIQP with an all-zero Q; leaving the quadratic kinds frees Q.
TEST(ChgProbType, QuadraticKinds) {
    MipModel qp("", {1, 1}, {}, {}, 2);
    const double diag[2] = {2, 4};
    ASSERT_EQ(QVRcopyqpsep(qp.env(), qp.lp, diag), 0);
    ASSERT_EQ(QVRgetprobtype(qp.env(), qp.lp), 5);
    ASSERT_EQ(QVRchgprobtype(qp.env(), qp.lp, 6), 0);
    EXPECT_EQ(QVRgetprobtype(qp.env(), qp.lp), 6);
    ASSERT_EQ(QVRchgprobtype(qp.env(), qp.lp, 5), 0);
    ASSERT_EQ(QVRchgprobtype(qp.env(), qp.lp, 10), 0);
    EXPECT_EQ(QVRgetprobtype(qp.env(), qp.lp), 10);
    EXPECT_EQ(QVRgetnumquad(qp.env(), qp.lp), 2);
    ASSERT_NE(qp.lp->qconstrs, nullptr);
    EXPECT_EQ(qp.lp->qconstrs->count, 0);
    ASSERT_EQ(QVRchgprobtype(qp.env(), qp.lp, 11), 0);
    EXPECT_EQ(QVRgetprobtype(qp.env(), qp.lp), 11);
    EXPECT_NE(qp.lp->data->ctype, nullptr);
    ASSERT_EQ(QVRsetintparam(qp.env(), QVR_PARAM_DATACHECK, 1), 0);
    ASSERT_EQ(QVRchgprobtype(qp.env(), qp.lp, 0), 0);
    EXPECT_EQ(QVRgetprobtype(qp.env(), qp.lp), 0);
    EXPECT_EQ(qp.warnings.all(), "Freeing MIP data.\nFreeing QP data.\nFreeing QCONSTR data.\n");
    EXPECT_EQ(qp.lp->qp, nullptr);
    EXPECT_EQ(qp.lp->qconstrs, nullptr);

    MipModel mip("IC", {1, 1}, {}, {});
    ASSERT_EQ(QVRchgprobtype(mip.env(), mip.lp, 7), 0);
    EXPECT_EQ(QVRgetprobtype(mip.env(), mip.lp), 7);
    ASSERT_NE(mip.lp->qp, nullptr);
    EXPECT_EQ(QVRgetnumquad(mip.env(), mip.lp), 0);
    EXPECT_EQ(QVRgetnumint(mip.env(), mip.lp), 1);
    ASSERT_EQ(QVRchgprobtype(mip.env(), mip.lp, 5), 0);
    EXPECT_EQ(QVRgetprobtype(mip.env(), mip.lp), 5);
    EXPECT_EQ(mip.lp->data->ctype, nullptr);
    ASSERT_EQ(QVRchgprobtype(mip.env(), mip.lp, 1), 0);
    EXPECT_EQ(QVRgetprobtype(mip.env(), mip.lp), 1);
    EXPECT_EQ(mip.lp->qp, nullptr);
    EXPECT_EQ(mip.t.errors.all(), "");
}

}  // namespace
