// The checks QVRmipopt runs before the search: the MIP test, fixed integer bounds, binary
// bounds, the integrality tolerance, and the node algorithms that quadratic parts allow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip_fixture.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"

namespace {

TEST(MipOpt, NotAMip) {
    MipModel lp("", {1, 2}, {}, {}, 2);
    EXPECT_EQ(QVRmipopt(lp.env(), lp.lp), 3003);
    EXPECT_EQ(lp.t.errors.all(), "QOVRA Error  3003: Not a mixed-integer problem.\n");
    // A MILP whose columns are all continuous has no integer part either.
    ASSERT_EQ(QVRchgprobtype(lp.env(), lp.lp, 1), 0);
    lp.clear();
    EXPECT_EQ(QVRmipopt(lp.env(), lp.lp), 3003);
    EXPECT_EQ(count_of(lp.t.errors.all(), "3003"), 1);
    EXPECT_EQ(QVRmipopt(nullptr, lp.lp), 1002);
}

TEST(MipOpt, NonIntegralFixedBound) {
    MipModel m("IC", {1, 1}, {2.5, 0}, {2.5, 1});
    EXPECT_EQ(QVRmipopt(m.env(), m.lp), 3011);
    EXPECT_EQ(m.t.errors.all(),
              "QOVRA Error  3011: Non-integral fixed bound value 2.5 \n"
              "      for integer variable 'x1'.\n");
    // Within EPINT of an integer, or continuous, a fixed value is no error.
    MipModel ok("IC", {1, 1}, {3.0000001, 2.5}, {3.0000001, 2.5});
    EXPECT_EQ(QVRmipopt(ok.env(), ok.lp), 0);
    EXPECT_EQ(ok.t.errors.all(), "");
}

// The run's tolerance is its own: EPINT 0 runs as 1e-9 and reads 0 afterwards, and a fixed
// value 1e-10 off an integer passes (it would fail a tolerance of 0).
TEST(MipOpt, IntegralityToleranceOfTheRun) {
    MipModel m("I", {1}, {3 + 1e-10}, {3 + 1e-10});
    ASSERT_EQ(QVRsetdblparam(m.env(), QVR_PARAM_EPINT, 0.0), 0);
    EXPECT_EQ(QVRmipopt(m.env(), m.lp), 0);
    double epint = -1;
    ASSERT_EQ(QVRgetdblparam(m.env(), QVR_PARAM_EPINT, &epint), 0);
    EXPECT_EQ(epint, 0.0);
    ASSERT_NE(m.lp->mip, nullptr);
    ASSERT_NE(m.lp->mip->context, nullptr);
    EXPECT_EQ(m.lp->mip->context->incumbent->epint, 1e-9);
}

TEST(MipOpt, BinaryBoundsAreClamped) {
    MipModel m("BBBI", {1, 1, 1, 1}, {-3, 5, 0.5, -3}, {7, 5, 0.7, 7});
    EXPECT_EQ(QVRmipopt(m.env(), m.lp), 0);
    const double want_lb[4] = {0, 5, 0.5, -3}, want_ub[4] = {1, 5, 0.7, 7};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(m.lower(j), want_lb[j]) << j;
        EXPECT_EQ(m.upper(j), want_ub[j]) << j;
    }
}

TEST(MipOpt, NodeAlgorithmChecks) {
    struct Case {
        const char *what;
        bool quad;
        int subalg, barcrossalg, baralg;
        int code;
        const char *error;     // before the code's own line
        const char *warning;
    };
    const char *barrier_warning =
        "Warning:  Barrier algorithm is set to 3 and MIP subproblems are\n"
        "   being solved by barrier without crossover.  The recommended\n"
        "   settings for the barrier algorithm in this case are 0, 1 or 2.\n";
    const Case cases[] = {
        {"MIQP by the network", true, 3, 0, 0, 1018,
         "MIQP subproblems can not be solved using the hybrid network optimizer.\n"
         "QOVRA Error  1018: Not available for quadratic programs.\n",
         ""},
        {"MIQP by the dual", true, 2, 0, 0, 0, "", ""},
        {"MILP by the network", false, 3, 0, 0, 0, "", ""},
        {"barrier without crossover", false, 4, -1, 3, 0, "", barrier_warning},
        {"barrier algorithm 1", false, 4, -1, 1, 0, "", ""},
        {"barrier with crossover", false, 4, 1, 3, 0, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MipModel m("IC", {1, 1}, {}, {});
        if (c.quad) {
            const double diag[2] = {1, 1};
            ASSERT_EQ(QVRcopyqpsep(m.env(), m.lp, diag), 0);
        }
        QVRsetintparam(m.env(), QVR_PARAM_SUBALG, c.subalg);
        QVRsetintparam(m.env(), QVR_PARAM_BARCROSSALG, c.barcrossalg);
        QVRsetintparam(m.env(), QVR_PARAM_BARALG, c.baralg);
        EXPECT_EQ(QVRmipopt(m.env(), m.lp), c.code);
        EXPECT_EQ(m.t.errors.all(), c.error);
        EXPECT_EQ(m.warnings.all(), c.warning);
    }
}

// A MIQCP: root and node LPs by the barrier only, and without crossover.
TEST(MipOpt, QuadraticConstraintChecks) {
    struct Case {
        int startalg, subalg, barcrossalg;
        int code;
        const char *error;
    };
    const char *cross = "Crossover not available for barrier QCP solver.\n"
                        "QOVRA Error  1031: Not available for quadratic constraint programs.\n";
    const char *both = "MIQCP root and subproblems must be solved with barrier.\n"
                       "QOVRA Error  1031: Not available for quadratic constraint programs.\n";
    const Case cases[] = {
        {0, 0, 1, 1031, cross},    {0, 2, 0, 1031, both},  {2, 4, -1, 1031, both},
        {4, 0, 0, 0, ""},  {0, 4, -1, 0, ""}, {2, 2, 1, 1031, both},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.startalg << " " << c.subalg << " " << c.barcrossalg);
        MipModel m("IC", {1, 1}, {}, {});
        ASSERT_EQ(qc_set_create(&m.lp->qconstrs), 0);
        const int col = 1;
        const double one = 1.0;
        ASSERT_EQ(qc_append(m.lp->qconstrs, 0, 1, 4.0, 'L', nullptr, nullptr, &col, &col, &one,
                            nullptr),
                  0);
        lp_set_type_from_data(m.lp);
        ASSERT_EQ(QVRgetprobtype(m.env(), m.lp), 11);
        QVRsetintparam(m.env(), QVR_PARAM_STARTALG, c.startalg);
        QVRsetintparam(m.env(), QVR_PARAM_SUBALG, c.subalg);
        QVRsetintparam(m.env(), QVR_PARAM_BARCROSSALG, c.barcrossalg);
        EXPECT_EQ(QVRmipopt(m.env(), m.lp), c.code);
        EXPECT_EQ(m.t.errors.all(), c.error);
    }
}

// The canonical cone form: no linear part, sense 'L', rhs 0, diagonal terms of +-1 with one -1.
TEST(MipOpt, CanonicalQuadraticConstraints) {
    struct Term { int col; double val; };
    struct Case {
        const char *what;
        std::vector<Term> terms;
        char sense;
        double rhs;
        int lin;
        bool canonical;
    };
    const Case cases[] = {
        {"cone", {{0, 1}, {1, 1}, {2, -1}}, 'L', 0.0, 0, true},
        {"two heads", {{0, -1}, {1, 1}, {2, -1}}, 'L', 0.0, 0, false},
        {"no head", {{0, 1}, {1, 1}}, 'L', 0.0, 0, false},
        {"coefficient 2", {{0, 2}, {2, -1}}, 'L', 0.0, 0, false},
        {"right-hand side", {{0, 1}, {2, -1}}, 'L', 1.0, 0, false},
        {"sense G", {{0, 1}, {2, -1}}, 'G', 0.0, 0, false},
        {"linear part", {{0, 1}, {2, -1}}, 'L', 0.0, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MipModel m("IIC", {1, 1, 1}, {}, {});
        ASSERT_EQ(qc_set_create(&m.lp->qconstrs), 0);
        std::vector<int> cols;
        std::vector<double> vals;
        for (const Term &t : c.terms) {
            cols.push_back(t.col);
            vals.push_back(t.val);
        }
        const int lin_col = 0;
        const double lin_val = 1.0;
        ASSERT_EQ(qc_append(m.lp->qconstrs, c.lin, (int)cols.size(), c.rhs, c.sense, &lin_col,
                            &lin_val, cols.data(), cols.data(), vals.data(), nullptr),
                  0);
        EXPECT_EQ(mip_qc_check_canonical(m.env(), m.lp), c.canonical ? 0 : 1031);
        EXPECT_EQ(m.results.all(), c.canonical ? "" : "MIQCP constraint not in canonical form.\n");
    }
    // An off-diagonal term is not of the form.
    MipModel m("IIC", {1, 1, 1}, {}, {});
    ASSERT_EQ(qc_set_create(&m.lp->qconstrs), 0);
    const int rows[2] = {0, 2}, cols[2] = {1, 2};
    const double vals[2] = {1, -1};
    ASSERT_EQ(qc_append(m.lp->qconstrs, 0, 2, 0.0, 'L', nullptr, nullptr, rows, cols, vals,
                        nullptr),
              0);
    EXPECT_EQ(mip_qc_check_canonical(m.env(), m.lp), 1031);
}

TEST(MipOpt, FinalStatus) {
    EXPECT_TRUE(mip_status_is_final(101));
    EXPECT_TRUE(mip_status_is_final(103));
    EXPECT_TRUE(mip_status_is_final(115));
    EXPECT_TRUE(mip_status_is_final(118));
    EXPECT_TRUE(mip_status_is_final(119));
    EXPECT_FALSE(mip_status_is_final(102));
    EXPECT_FALSE(mip_status_is_final(117));
}

// A run that ended with a final status is not repeated under ADVIND 1: the status comes back,
// and an incumbent off integrality by more than EPINT is flagged once more.
TEST(MipOpt, FinishedRunUnderAdvind) {
    MipModel m("IC", {1, 1}, {}, {});
    ASSERT_EQ(mip_data_create(m.env(), m.lp), 0);
    ASSERT_EQ(mip_context_create(m.env(), m.lp), 0);
    MipContext *ctx = m.lp->mip->context;
    ctx->final_status = 101;
    ctx->incumbent->shared.node = 0;
    ctx->incumbent->shared.x_stored = 1;
    ctx->incumbent->shared.x[0] = 2.001;
    ASSERT_EQ(QVRsetintparam(m.env(), QVR_PARAM_ADVIND, 1), 0);
    EXPECT_EQ(QVRmipopt(m.env(), m.lp), 0);
    EXPECT_EQ(QVRgetstat(m.env(), m.lp), 115);
    EXPECT_NEAR(ctx->int_violation, 0.001, 1e-12);
    EXPECT_EQ(m.warnings.all(), "Warning: integer solution contains unscaled infeasibilities.\n");
    // From scratch the old run is gone: the new one finds the optimum at 0.
    ASSERT_EQ(QVRsetintparam(m.env(), QVR_PARAM_ADVIND, 0), 0);
    EXPECT_EQ(QVRmipopt(m.env(), m.lp), 0);
    ASSERT_NE(m.lp->mip->context, nullptr);
    EXPECT_EQ(m.lp->mip->context->final_status, 101);
    EXPECT_EQ(m.lp->mip->context->int_violation, 0.0);
}

}  // namespace
