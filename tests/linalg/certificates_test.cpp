#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/memory.h"
#include "linalg/lu_factor.h"
#include "linalg/row_matrix.h"
#include "model/model.h"
#include "simplex/dual_state.h"
#include "simplex/simplex_states.h"

namespace {

// A two-column LP with a hand-made basis stored the way a simplex run leaves it, factored.
struct BasisLp {
    TestEnv t;
    Capture warnings;
    QVRLPptr lp = nullptr;
    int n, m;
    BasisLp(int objsen, std::vector<double> obj, std::vector<std::vector<double>> rows,
            std::string sense, std::vector<double> rhs, std::vector<double> lb,
            std::vector<double> ub, bool scaled)
        : n((int)obj.size()), m((int)rows.size()) {
        QVRCHANNELptr warn = nullptr;
        QVRgetchannels(t.env, nullptr, &warn, nullptr, nullptr);
        QVRaddfuncdest(t.env, warn, &warnings, Capture::sink);
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "basis");
        std::vector<int> beg(n), cnt(n), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = (int)ind.size();
            for (int i = 0; i < m; ++i)
                if (rows[i][j] != 0.0) {
                    ind.push_back(i);
                    val.push_back(rows[i][j]);
                }
            cnt[j] = (int)ind.size() - beg[j];
        }
        EXPECT_EQ(QVRcopylp(t.env, lp, n, m, objsen, obj.data(), rhs.data(), sense.data(),
                            beg.data(), cnt.data(), ind.data(), val.data(), lb.data(), ub.data(),
                            nullptr),
                  0);
        if (scaled) {
            EXPECT_EQ(lp_scale_equilibrate(lp), 0);
            lp_rescale(t.env, lp);
            EXPECT_TRUE(lp_is_scaled(lp, nullptr));
        }
    }
    ~BasisLp() { QVRfreeprob(t.env, &lp); }

    // Held value of internal column j from its user value.
    double held(int j, double user) const {
        const LpData *d = lp->data;
        if (!d->col_scale) return user;
        if (j < d->range_end) return user * d->col_scale[j];
        return user / d->row_scale[d->slack_row[j - d->range_end]];
    }
    // head: internal column per position, with its user value; cstat for every column.
    void store(int method, int status, std::vector<int> cstat, std::vector<int> head,
               std::vector<double> xb, int diverging) {
        ASSERT_EQ(lp_ensure_solution(lp, method), 0);
        SolutionState *s = lp->solution;
        for (size_t j = 0; j < cstat.size(); ++j) s->cstat[j] = cstat[j];
        for (int p = 0; p < m; ++p) {
            s->head[p] = head[p];
            s->xb[p] = held(head[p], xb[p]);
        }
        s->diverging = diverging;
        s->basis_valid = 1;
        lp->status = status;
        ASSERT_EQ(lp_setup_factor(t.env, lp), 0);
        LpData *d = lp->data;
        LuBasisMatrix bm{d->rows,   d->range_end, d->matbeg,    d->matend,
                         d->matind, d->matval,    d->slack_row, d->slack_sign};
        LuFactorSizes sizes{&d->cfile_mult, &d->rfile_mult, d->u_spare_room, d->eta_entry_room};
        int *flags = nullptr;
        ASSERT_EQ(lu_factor_matrix(lp->factor, &bm, s->head, d->rows, &flags, 0, nullptr, 0.1,
                                   1e-11, nullptr, &sizes),
                  0);
        mem_free(&flags);
    }
};

// min x0 + x1 with x0 + x1 <= 1 and x0 + 2 x1 >= 4 over [lb0, 10] x [0, 10]: infeasible.
// The final basis of the dual simplex holds x1 = 1 and the slack of row 1 (internal column 3,
// x0 + 2 x1 - s = 4) at -2, below its bound: y = (-2, 1), y^T A = (-1, 0), y^T b = 2.
struct Infeasible : BasisLp {
    Infeasible(bool scaled, double lb0 = 0.0, int method = 2)
        : BasisLp(1, {1, 1}, {{1, 1}, {1, 2}}, "LG", {1, 4}, {lb0, 0}, {10, 10}, scaled) {
        store(method, 3, {0, 1, 0, 1}, {1, 3}, {1, -2}, 3);
    }
};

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
        f.lp->dual->primal = alloc_zeroed<double>(f.lp->data->slack_end);
        const double c1 = f.lp->data->col_scale[1];
        f.lp->dual->primal[1] = 1.0 * c1;   // the nonbasic part, held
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
