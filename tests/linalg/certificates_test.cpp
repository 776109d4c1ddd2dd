#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "../env/dense_columns.h"
#include "env/memory.h"
#include "linalg/lu_factor.h"
#include "simplex/row_matrix.h"
#include "model/model.h"
#include "simplex/dual_state.h"
#include "simplex/simplex_states.h"

#include "basis_lp.h"

namespace {

// min -x0 - x1 with x0 - x1 <= 1, x >= 0: the basis holds x0 = 1; x1 enters with reduced
// cost -2 and the ray is d = (1, 1): A d = 0 and c^T d = -2.
struct Unbounded : BasisLp {
    explicit Unbounded(bool scaled, int method = 1)
        : BasisLp(1, {-1, -1}, {{1, -1}}, "L", {1}, {0, 0}, {1e20, 1e20}, scaled) {
        store(method, 2, {1, 0, 0}, {0}, {1}, 1);
        SolutionState *s = lp->solution;
        const LpData *d = lp->data;
        const double c1 = d->col_scale ? d->col_scale[1] : 1.0;
        const double r0 = d->row_scale ? d->row_scale[0] : 1.0;
        s->dj[1] = -2.0 / c1;
        s->dj[2] = 1.0 * r0;
        s->pi[0] = -1.0 * r0;
    }
};

}  // namespace

TEST(DualFarkas, CertifiesInfeasibilityAndKeepsTheSolution) {
    for (bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "scaled" : "unscaled");
        Infeasible f(scaled);
        double y[2] = {0, 0}, proof = 0;
        ASSERT_EQ(QVRdualfarkas(f.t.env, f.lp, y, &proof), 0);
        EXPECT_NEAR(y[0], -2.0, 1e-12);
        EXPECT_NEAR(y[1], 1.0, 1e-12);
        EXPECT_LE(y[0], 0.0);   // 'L' row
        EXPECT_GE(y[1], 0.0);   // 'G' row
        EXPECT_NEAR(proof, 2.0, 1e-12);
        EXPECT_GT(proof, 0.0);
        // The certificate query leaves the result it certifies in place.
        EXPECT_EQ(QVRgetstat(f.t.env, f.lp), 3);
        EXPECT_TRUE(lp_has_factor(f.lp));
        EXPECT_EQ(lp_is_scaled(f.lp, nullptr), scaled ? 1 : 0);
        double y2[2];
        EXPECT_EQ(QVRdualfarkas(f.t.env, f.lp, y2, nullptr), 0);
        EXPECT_DOUBLE_EQ(y2[0], y[0]);
        double proof2 = 0;
        EXPECT_EQ(QVRdualfarkas(f.t.env, f.lp, nullptr, &proof2), 0);
        EXPECT_DOUBLE_EQ(proof2, proof);
        EXPECT_TRUE(f.warnings.lines.empty());
        EXPECT_TRUE(f.t.errors.lines.empty());
    }
}

TEST(DualFarkas, InfiniteBoundTermsAndRefusals) {
    {
        // x0 free below: its term -1 * (-inf) is left out with one warning.
        Infeasible f(false, -1e20);
        double proof = 0;
        ASSERT_EQ(QVRdualfarkas(f.t.env, f.lp, nullptr, &proof), 0);
        EXPECT_NEAR(proof, 2.0, 1e-12);
        ASSERT_EQ(f.warnings.lines.size(), 1u);
        EXPECT_EQ(f.warnings.lines[0], "Warning in Dual Farkas: possible scaling problem\n");
    }
    {
        Infeasible f(false, 0.0, 1);   // the primal simplex made the result
        double y[2];
        EXPECT_EQ(QVRdualfarkas(f.t.env, f.lp, y, nullptr), 1265);
    }
    {
        Infeasible f(false);
        f.lp->status = 1;
        EXPECT_EQ(QVRdualfarkas(f.t.env, f.lp, nullptr, nullptr), 1265);
        f.lp->status = 3;
        f.lp->solution->diverging = 0;   // not basic
        EXPECT_EQ(QVRdualfarkas(f.t.env, f.lp, nullptr, nullptr), 1265);
        EXPECT_EQ(QVRdualfarkas(nullptr, f.lp, nullptr, nullptr), 1002);
        EXPECT_EQ(QVRdualfarkas(f.t.env, nullptr, nullptr, nullptr), 1009);
    }
}

TEST(GetRay, PrimalRayIsAnUnboundedDirection) {
    for (bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "scaled" : "unscaled");
        Unbounded f(scaled);
        double z[2] = {-9, -9};
        ASSERT_EQ(QVRgetray(f.t.env, f.lp, z), 0);
        EXPECT_NEAR(z[0], 1.0, 1e-12);
        EXPECT_NEAR(z[1], 1.0, 1e-12);   // the entering column
        EXPECT_LE(z[0] - z[1], 1e-12);   // A d within the 'L' row
        EXPECT_LT(-z[0] - z[1], 0.0);    // c^T d < 0
    }
}

TEST(GetRay, DualRayAndRefusals) {
    {
        Unbounded f(true, 2);
        double z[2];
        EXPECT_EQ(QVRgetray(f.t.env, f.lp, z), 1217);   // no dual simplex state
        f.lp->dual = alloc_zeroed<DualSimplexState>(1);
        f.lp->dual->phase1_value = alloc_zeroed<double>(f.lp->data->slack_end);
        const double c1 = f.lp->data->col_scale[1];
        f.lp->dual->phase1_value[1] = 1.0 * c1;   // the nonbasic part, held
        ASSERT_EQ(QVRgetray(f.t.env, f.lp, z), 0);
        EXPECT_NEAR(z[0], 1.0, 1e-12);      // the basic value, unscaled
        EXPECT_NEAR(z[1], 1.0, 1e-12);
    }
    {
        Unbounded f(false);
        double z[2];
        EXPECT_EQ(QVRgetray(f.t.env, f.lp, nullptr), 1004);
        f.lp->status = 1;
        EXPECT_EQ(QVRgetray(f.t.env, f.lp, z), 1254);
        f.lp->status = 2;
        // Without a factor the tableau query fails, and so does the ray.
        lp_free_factor(f.lp);
        EXPECT_EQ(QVRgetray(f.t.env, f.lp, z), 1258);
        EXPECT_NE(f.t.errors.all().find("1258"), std::string::npos);
    }
}

TEST(GetWeight, SteepestAndFullWeights) {
    Infeasible f(false);   // basis x1 (position 0) and the slack of row 1
    struct Case { const char *name; std::vector<int> ind; std::vector<double> val; double w2, w3; };
    // Row copy of the nonbasic columns: row 0 holds x0 and the slack of row 0, row 1 x0.
    const Case cases[] = {
        {"nonbasic only", {0}, {1.0}, 1.0, 3.0},
        {"basic column", {1}, {2.0}, 5.0, 2.0 + 4.0 + 4.0 + 4.0},
        {"slack entry", {2}, {3.0}, 1.0, 11.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int beg[2] = {0, (int)c.ind.size()};
        double w = 0;
        ASSERT_EQ(QVRgetweight(f.t.env, f.lp, 1, beg, c.ind.data(), c.val.data(), &w, 2), 0);
        EXPECT_NEAR(w, c.w2, 1e-12);
        ASSERT_EQ(QVRgetweight(f.t.env, f.lp, 1, beg, c.ind.data(), c.val.data(), &w, 3), 0);
        EXPECT_NEAR(w, c.w3, 1e-12);
        EXPECT_EQ(f.lp->rowmat, nullptr);
    }
    // Several rows in one call use the cleared work arrays again.
    int beg[4] = {0, 1, 2, 3}, ind[3] = {1, 0, 1};
    double val[3] = {2.0, 1.0, 2.0}, w[3];
    ASSERT_EQ(QVRgetweight(f.t.env, f.lp, 3, beg, ind, val, w, 2), 0);
    EXPECT_NEAR(w[0], 5.0, 1e-12);
    EXPECT_NEAR(w[1], 1.0, 1e-12);
    EXPECT_NEAR(w[2], 5.0, 1e-12);
}

TEST(GetWeight, RefusesBadArguments) {
    Infeasible f(false);
    int beg[2] = {0, 1}, ind[1] = {0};
    double val[1] = {1.0}, w = -5;
    EXPECT_EQ(QVRgetweight(f.t.env, f.lp, 0, beg, ind, val, &w, 2), 0);
    EXPECT_EQ(w, -5);
    ASSERT_EQ(f.warnings.lines.size(), 1u);
    EXPECT_EQ(f.warnings.lines[0], "Warning:  No weights computed.\n");
    EXPECT_EQ(QVRgetweight(f.t.env, f.lp, -1, beg, ind, val, &w, 2), 1003);
    EXPECT_EQ(QVRgetweight(f.t.env, f.lp, 1, beg, ind, val, &w, 1), 1257);
    for (int bad : {-1, 4, 1000}) {
        ind[0] = bad;
        EXPECT_EQ(QVRgetweight(f.t.env, f.lp, 1, beg, ind, val, &w, 3), 1200);
    }
    EXPECT_EQ(w, -5);
    ind[0] = 0;
    lp_free_factor(f.lp);
    EXPECT_EQ(QVRgetweight(f.t.env, f.lp, 1, beg, ind, val, &w, 2), 1258);
}

namespace {

// An LP given by dense rows, solved by the dual simplex without presolve, so that the
// certificate or ray comes from the optimiser's own final basis.
struct DenseLp {
    const char *name;
    int objsen;
    std::vector<double> obj;
    std::vector<std::vector<double>> rows;
    std::string sense;
    std::vector<double> rhs, lb, ub;
};

const DenseLp kInfeasible[] = {
    {"two rows", 1, {1, 1, 2}, {{1, 1, 0}, {1, 2, 0}, {1, -1, 1}}, "LGE", {1, 4, 0},
     {0, 0, -1e20}, {10, 10, 1e20}},
    {"bounds too tight", 1, {1, 1}, {{1, 1}}, "G", {5}, {0, 0}, {2, 2}},
    {"contradictory equalities", -1, {1, 0}, {{1, 1}, {1, 1}}, "EE", {3, 4}, {0, 0},
     {1e20, 1e20}},
    {"free column", -1, {1, 1}, {{1, 0}, {1, 1}, {0, 1}}, "LGL", {1, 4, 2}, {-1e20, 0},
     {1e20, 1e20}},
    // No dual feasible basis exists either: the dual's phase 1 cannot settle it alone.
    {"empty row, rising cost", -1, {2, 0}, {{0, 0}, {0, 1}}, "GL", {1, 5}, {0, 0},
     {1e20, 1e20}},
    {"negative right-hand side, rising empty column", -1, {1, 0, 1}, {{1, 1, 0}}, "L", {-1},
     {0, 0, 0}, {1e20, 1e20, 1e20}},
};

const DenseLp kUnbounded[] = {
    {"one row", 1, {-1, -1}, {{1, -1}}, "L", {1}, {0, 0}, {1e20, 1e20}},
    {"maximise", -1, {1, 1}, {{1, -1}, {0, 1}}, "GL", {-2, 3}, {-1e20, 0}, {1e20, 1e20}},
    {"equality", 1, {0, 0, -1}, {{1, 1, -1}, {1, 0, 0}}, "EL", {0, 4}, {0, 0, 0},
     {1e20, 1e20, 1e20}},
    // The run shifts a cost and removes the shift, which tightens the optimality tolerance to
    // 1e-7; the free column's reduced cost of 1.6e-7 of the wrong sign then fails it while it
    // is within the dual tolerance, and the phase-1 bounds must still mark the column.
    {"reduced cost between the tolerances", -1, {-1.6456014794046701e-05, -1.6041606748563231e-07},
     {{3, -1}}, "G", {0}, {-20479163.076904368, -1e20}, {1e20, 1e20}},
};

struct Solve {
    TestEnv t;
    QVRLPptr lp = nullptr;
    const DenseLp &m;
    explicit Solve(const DenseLp &lp_in) : m(lp_in) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, m.name);
        const int n = (int)m.obj.size(), rows = (int)m.rows.size();
        const DenseColumns c = dense_columns(m.rows, rows, n);
        EXPECT_EQ(QVRcopylp(t.env, lp, n, rows, m.objsen, m.obj.data(), m.rhs.data(),
                            m.sense.data(), c.beg.data(), c.cnt.data(), c.ind.data(),
                            c.val.data(), m.lb.data(), m.ub.data(), nullptr),
                  0);
        EXPECT_EQ(QVRsetintparam(t.env, QVR_PARAM_PREIND, 0), 0);
        EXPECT_EQ(QVRdualopt(t.env, lp), 0);
    }
    ~Solve() { QVRfreeprob(t.env, &lp); }
};

}  // namespace

TEST(SolvedCertificates, FarkasProvesInfeasibility) {
    for (const DenseLp &m : kInfeasible) {
        SCOPED_TRACE(m.name);
        Solve s(m);
        ASSERT_EQ(QVRgetstat(s.t.env, s.lp), 3);
        const int rows = (int)m.rows.size(), n = (int)m.obj.size();
        std::vector<double> y(rows);
        double proof = 0;
        ASSERT_EQ(QVRdualfarkas(s.t.env, s.lp, y.data(), &proof), 0);
        // Every x within the bounds that met the rows would give y^T A x >= y^T b; the
        // largest y^T A x over the bounds falls short of y^T b by the proof value.
        double ytb = 0, most = 0;
        for (int i = 0; i < rows; ++i) {
            if (m.sense[i] == 'L') { EXPECT_LE(y[i], 0.0); }
            if (m.sense[i] == 'G') { EXPECT_GE(y[i], 0.0); }
            ytb += y[i] * m.rhs[i];
        }
        for (int j = 0; j < n; ++j) {
            double v = 0;
            for (int i = 0; i < rows; ++i) v += y[i] * m.rows[i][j];
            if (std::fabs(v) < 1e-12) continue;
            const double bound = v > 0 ? m.ub[j] : m.lb[j];
            ASSERT_LT(std::fabs(bound), 1e20) << "column " << j << " unbounded in y^T A";
            most += v * bound;
        }
        EXPECT_GT(proof, 1e-9);
        EXPECT_NEAR(proof, ytb - most, 1e-9);
        // The certified result is still there to be asked about, on the model as given.
        std::vector<double> obj(n);
        ASSERT_EQ(QVRgetobj(s.t.env, s.lp, obj.data(), 0, n - 1), 0);
        for (int j = 0; j < n; ++j) EXPECT_EQ(obj[j], m.obj[j]) << "column " << j;
        EXPECT_EQ(QVRgetstat(s.t.env, s.lp), 3);
        EXPECT_EQ(QVRgetmethod(s.t.env, s.lp), 2);
        std::vector<double> y2(rows);
        EXPECT_EQ(QVRdualfarkas(s.t.env, s.lp, y2.data(), nullptr), 0);
        for (int i = 0; i < rows; ++i) EXPECT_DOUBLE_EQ(y2[i], y[i]);
        // An infeasible result is no unbounded one.
        std::vector<double> z(n);
        EXPECT_EQ(QVRgetray(s.t.env, s.lp, z.data()), 1254);
    }
}

TEST(SolvedCertificates, RayIsAnImprovingDirection) {
    for (const DenseLp &m : kUnbounded) {
        SCOPED_TRACE(m.name);
        Solve s(m);
        ASSERT_EQ(QVRgetstat(s.t.env, s.lp), 2);
        const int rows = (int)m.rows.size(), n = (int)m.obj.size();
        std::vector<double> z(n, 99.0);
        ASSERT_EQ(QVRgetray(s.t.env, s.lp, z.data()), 0);
        double ctd = 0, size = 0;
        for (int j = 0; j < n; ++j) {
            ctd += m.objsen * m.obj[j] * z[j];
            size += std::fabs(z[j]);
            if (m.lb[j] > -1e20) { EXPECT_GE(z[j], -1e-9) << "column " << j; }
            if (m.ub[j] < 1e20) { EXPECT_LE(z[j], 1e-9) << "column " << j; }
        }
        EXPECT_GT(size, 0.0);
        EXPECT_LT(ctd, -1e-9);
        for (int i = 0; i < rows; ++i) {
            double ad = 0;
            for (int j = 0; j < n; ++j) ad += m.rows[i][j] * z[j];
            if (m.sense[i] == 'L') { EXPECT_LE(ad, 1e-9) << "row " << i; }
            if (m.sense[i] == 'G') { EXPECT_GE(ad, -1e-9) << "row " << i; }
            if (m.sense[i] == 'E') { EXPECT_NEAR(ad, 0.0, 1e-9) << "row " << i; }
        }
        double y[2];
        EXPECT_EQ(QVRdualfarkas(s.t.env, s.lp, y, nullptr), 1265);
    }
}

TEST(DualFarkas, RefusesQuadraticKinds) {
    Infeasible f(false);
    double y[2];
    f.lp->type = PROB_QP;
    EXPECT_EQ(QVRdualfarkas(f.t.env, f.lp, y, nullptr), 1018);
    f.lp->type = PROB_QCP;
    EXPECT_EQ(QVRdualfarkas(f.t.env, f.lp, y, nullptr), 1031);
    f.lp->type = PROB_LP;
    EXPECT_EQ(QVRdualfarkas(f.t.env, f.lp, y, nullptr), 0);
}

// min -x0 with x0 - s = 1 ('G', slack coefficient -1): x0 is basic and the slack enters;
// raising the slack raises x0, so the ray is d = (1).
TEST(GetRay, EnteringSlackOfAGreaterRow) {
    for (bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "scaled" : "unscaled");
        BasisLp f(1, {-1}, {{1}}, "G", {1}, {0}, {1e20}, scaled);
        f.store(1, 2, {1, 0}, {0}, {1}, 1);
        double z = 0;
        ASSERT_EQ(QVRgetray(f.t.env, f.lp, &z), 0);
        EXPECT_NEAR(z, 1.0, 1e-12);
    }
}
