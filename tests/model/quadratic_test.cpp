// The quadratic objective: loading, the counts and coefficient queries, the column listing,
// changing coefficients, and Q following the column changes, clones and scaling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "../env/capture.h"
#include "model/model.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"

namespace {

// Q read back through the column listing: per column its (row, value) entries.
using Columns = std::vector<std::vector<std::pair<int, double>>>;

Columns read_q(QVRENVptr env, QVRLPptr lp) {
    const int n = QVRgetnumcols(env, lp);
    int nz = 0, surplus = 0;
    const int sized = QVRgetquad(env, lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1);
    EXPECT_EQ(sized, surplus < 0 ? 1207 : 0);
    const int space = -surplus;
    std::vector<int> beg(n), ind(space + 1);
    std::vector<double> val(space + 1);
    EXPECT_EQ(QVRgetquad(env, lp, &nz, beg.data(), ind.data(), val.data(), space, &surplus, 0,
                         n - 1),
              0);
    EXPECT_EQ(nz, space);
    Columns q(n);
    for (int j = 0; j < n; ++j)
        for (int k = beg[j]; k < (j + 1 < n ? beg[j + 1] : nz); ++k) q[j].push_back({ind[k], val[k]});
    return q;
}

// Every column's entries in row order, so that storage order does not matter.
Columns sorted(Columns q) {
    for (auto &c : q) std::sort(c.begin(), c.end());
    return q;
}

void expect_near(const Columns &got, const Columns &want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t j = 0; j < want.size(); ++j) {
        ASSERT_EQ(got[j].size(), want[j].size()) << "column " << j;
        for (size_t k = 0; k < want[j].size(); ++k) {
            EXPECT_EQ(got[j][k].first, want[j][k].first);
            EXPECT_NEAR(got[j][k].second, want[j][k].second, 1e-12 * std::fabs(want[j][k].second));
        }
    }
}

// An environment with a problem of n columns and one 'L' row over all of them; column j has
// bounds [0, 10] and objective j + 1.
struct QpFixture {
    TestEnv t;
    QVRENVptr env = nullptr;
    QVRLPptr lp = nullptr;
    explicit QpFixture(int n = 2, std::vector<double> coefs = {}) {
        env = t.env;
        int status = 0;
        lp = QVRcreateprob(env, &status, "qp");
        std::vector<double> obj(n), lb(n, 0.0), ub(n, 10.0), val(n, 1.0);
        for (int j = 0; j < n && j < (int)coefs.size(); ++j) val[j] = coefs[j];
        std::vector<int> beg(n), cnt(n, 1), ind(n, 0);
        for (int j = 0; j < n; ++j) {
            obj[j] = j + 1;
            beg[j] = j;
        }
        const double rhs = 4;
        const char sense = 'L';
        EXPECT_EQ(QVRcopylp(env, lp, n, 1, 1, obj.data(), &rhs, &sense, beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                  0);
    }
    ~QpFixture() { QVRfreeprob(env, &lp); }
    const QMatrix *q() const { return lp->qp ? lp->qp->qmatrix : nullptr; }
};

// The 2x2 Q [[2, 1], [1, 2]].
const int kBeg[2] = {0, 2}, kCnt[2] = {2, 2}, kInd[4] = {0, 1, 0, 1};
const double kVal[4] = {2, 1, 1, 2};

TEST(Quadratic, LoadQueryAndChange) {
    QpFixture f;
    ASSERT_EQ(QVRcopyquad(f.env, f.lp, kBeg, kCnt, kInd, kVal), 0);
    EXPECT_EQ(QVRgetprobtype(f.env, f.lp), 5);
    EXPECT_EQ(QVRgetnumqpnz(f.env, f.lp), 4);
    EXPECT_EQ(QVRgetnumquad(f.env, f.lp), 2);
    double c = 0;
    EXPECT_EQ(QVRgetqpcoef(f.env, f.lp, 0, 1, &c), 0);
    EXPECT_EQ(c, 1.0);

    int nz = -1, surplus = 0, beg[2] = {-1, -1}, ind[4] = {};
    double val[4] = {};
    EXPECT_EQ(QVRgetquad(f.env, f.lp, &nz, beg, ind, val, 0, &surplus, 0, 1), 1207);
    EXPECT_EQ(surplus, -4);
    EXPECT_EQ(f.t.errors.all(), "");   // the size query is silent
    EXPECT_EQ(QVRgetquad(f.env, f.lp, &nz, beg, ind, val, 4, &surplus, 0, 1), 0);
    EXPECT_EQ(nz, 4);
    EXPECT_EQ(surplus, 0);
    EXPECT_EQ(beg[0], 0);
    EXPECT_EQ(beg[1], 2);
    EXPECT_EQ(std::vector<double>(val, val + 4), std::vector<double>(kVal, kVal + 4));
    // Too little room: the first column fits, the second only counts.
    EXPECT_EQ(QVRgetquad(f.env, f.lp, &nz, beg, ind, val, 3, &surplus, 0, 1), 1207);
    EXPECT_EQ(surplus, -1);
    EXPECT_EQ(beg[1], 2);
    EXPECT_NE(f.t.errors.all().find("1207"), std::string::npos);

    ASSERT_EQ(QVRchgqpcoef(f.env, f.lp, 0, 1, 0.0), 0);
    EXPECT_EQ(QVRgetnumqpnz(f.env, f.lp), 2);
    EXPECT_EQ(QVRgetqpcoef(f.env, f.lp, 1, 0, &c), 0);
    EXPECT_EQ(c, 0.0);
    // Diagonal again: held separable.
    EXPECT_EQ(f.q()->qoffnnz, 0);
    ASSERT_EQ(QVRchgqpcoef(f.env, f.lp, 1, 1, 0.0), 0);
    EXPECT_EQ(QVRgetnumquad(f.env, f.lp), 1);
}

TEST(Quadratic, RefusalsKeepTheHeldQ) {
    QpFixture f;
    const double bad[4] = {2, 1, 0.5, 2};
    EXPECT_EQ(QVRcopyquad(f.env, f.lp, kBeg, kCnt, kInd, bad), 5012);
    EXPECT_EQ(f.t.errors.all(), "QOVRA Error  5012: Q in objective is not symmetric.\n");
    EXPECT_EQ(QVRgetprobtype(f.env, f.lp), 0);
    double c = 0;
    EXPECT_EQ(QVRgetqpcoef(f.env, f.lp, 0, 0, &c), 5004);
    ASSERT_EQ(QVRcopyquad(f.env, f.lp, kBeg, kCnt, kInd, kVal), 0);
    EXPECT_EQ(QVRcopyquad(f.env, f.lp, kBeg, kCnt, kInd, bad), 5012);
    EXPECT_EQ(QVRcopyquad(f.env, f.lp, kBeg, kCnt, nullptr, kVal), 1004);
    EXPECT_EQ(QVRcopyqpsep(f.env, f.lp, nullptr), 1004);
    EXPECT_EQ(QVRgetprobtype(f.env, f.lp), 5);
    EXPECT_EQ(QVRgetnumqpnz(f.env, f.lp), 4);
    EXPECT_EQ(QVRgetqpcoef(f.env, f.lp, 1, 0, &c), 0);
    EXPECT_EQ(c, 1.0);
    EXPECT_EQ(QVRgetqpcoef(f.env, f.lp, 2, 0, &c), 1200);
    EXPECT_EQ(QVRchgqpcoef(f.env, f.lp, 0, 2, 1.0), 1200);
    // Lists that leave the arrays or name no column are refused, DATACHECK or not.
    const int negative[2] = {0, -1}, far_row[4] = {0, 7, 0, 1};
    EXPECT_EQ(QVRcopyquad(f.env, f.lp, kBeg, negative, kInd, kVal), 1200);
    EXPECT_EQ(QVRcopyquad(f.env, f.lp, kBeg, kCnt, far_row, kVal), 1201);
    EXPECT_EQ(QVRgetprobtype(f.env, f.lp), 5);
    // A zero entry capacity has nowhere to put Q.
    QVRsetintparam(f.env, QVR_PARAM_QPNZREADLIM, 0);
    const int none[2] = {0, 0};
    EXPECT_EQ(QVRcopyquad(f.env, f.lp, none, none, kInd, kVal), 1007);
    // The held Q is the one an optimiser then solves with.
    QVRsetintparam(f.env, QVR_PARAM_QPNZREADLIM, 100);
    ASSERT_EQ(QVRcopyquad(f.env, f.lp, kBeg, kCnt, kInd, kVal), 0);
    EXPECT_EQ(QVRdualopt(f.env, f.lp), 0);
}

TEST(Quadratic, SeparableForm) {
    QpFixture f;
    const int beg[2] = {0, 1}, ind[2] = {0, 1}, cnt[2] = {1, 1};
    const double diag[2] = {3, 0.5};
    ASSERT_EQ(QVRcopyquad(f.env, f.lp, beg, cnt, ind, diag), 0);
    EXPECT_EQ(f.q()->separable, 1);
    EXPECT_EQ(f.q()->qbeg, nullptr);
    EXPECT_EQ(f.q()->nzcap, 0);
    EXPECT_EQ(QVRgetnumqpnz(f.env, f.lp), 2);

    const double sep[2] = {1.0, 0.0};
    ASSERT_EQ(QVRcopyqpsep(f.env, f.lp, sep), 0);
    EXPECT_EQ(QVRgetnumquad(f.env, f.lp), 1);
    EXPECT_EQ(f.q()->qcolpos[1], -1);

    // An off-diagonal coefficient turns the form general; it applies at the next query.
    ASSERT_EQ(QVRchgqpcoef(f.env, f.lp, 0, 1, 3.0), 0);
    double c = 0;
    EXPECT_EQ(QVRgetqpcoef(f.env, f.lp, 0, 1, &c), 0);
    EXPECT_EQ(c, 3.0);
    EXPECT_EQ(QVRgetqpcoef(f.env, f.lp, 1, 0, &c), 0);
    EXPECT_EQ(c, 3.0);
    EXPECT_EQ(f.q()->separable, 0);
    EXPECT_EQ(sorted(read_q(f.env, f.lp)), (Columns{{{0, 1.0}, {1, 3.0}}, {{0, 3.0}}}));

    // All zero: still a QP, no column takes part.
    const double zero[4] = {0, 0, 0, 0};
    ASSERT_EQ(QVRcopyquad(f.env, f.lp, kBeg, kCnt, kInd, zero), 0);
    EXPECT_EQ(QVRgetprobtype(f.env, f.lp), 5);
    EXPECT_EQ(QVRgetnumquad(f.env, f.lp), 0);
}

TEST(Quadratic, CoefficientOnAnLpMakesAQp) {
    QpFixture f;
    ASSERT_EQ(QVRchgqpcoef(f.env, f.lp, 1, 1, 4.0), 0);
    EXPECT_EQ(QVRgetprobtype(f.env, f.lp), 5);
    EXPECT_EQ(read_q(f.env, f.lp), (Columns{{}, {{1, 4.0}}}));
    // A queued pair and then a zero for it leave nothing.
    QpFixture g;
    ASSERT_EQ(QVRcopyquad(g.env, g.lp, kBeg, kCnt, kInd, kVal), 0);
    ASSERT_EQ(QVRchgqpcoef(g.env, g.lp, 0, 1, 0.0), 0);
    ASSERT_EQ(QVRchgqpcoef(g.env, g.lp, 0, 1, 2.0), 0);
    ASSERT_EQ(QVRchgqpcoef(g.env, g.lp, 1, 0, 0.0), 0);
    EXPECT_EQ(sorted(read_q(g.env, g.lp)), (Columns{{{0, 2.0}}, {{1, 2.0}}}));
}

// A tridiagonal Q over n columns; the fixture holds it with no room between the columns.
Columns tridiagonal(int n) {
    Columns q(n);
    for (int j = 0; j < n; ++j) {
        if (j > 0) q[j].push_back({j - 1, -1.0});
        q[j].push_back({j, 4.0});
        if (j + 1 < n) q[j].push_back({j + 1, -1.0});
    }
    return q;
}

void copy_columns(QVRENVptr env, QVRLPptr lp, const Columns &q) {
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (const auto &c : q) {
        beg.push_back((int)ind.size());
        cnt.push_back((int)c.size());
        for (auto [r, v] : c) {
            ind.push_back(r);
            val.push_back(v);
        }
    }
    ASSERT_EQ(QVRcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), val.data()), 0);
}

void set_pair(Columns &q, int i, int j, double v) {
    for (int a : {i, j}) {
        const int b = a == i ? j : i;
        auto &c = q[b];
        bool found = false;
        for (auto &e : c)
            if (e.first == a) e.second = v, found = true;
        if (!found) c.push_back({a, v});
        if (i == j) break;
    }
}

TEST(Quadratic, QueuedCoefficientsIntoFullColumns) {
    // Small batches go in one by one, larger ones are bucketed; both must make room in
    // columns that have none, and both read back the same.
    struct Case {
        const char *name;
        std::vector<std::tuple<int, int, double>> coefs;
    };
    const Case cases[] = {
        {"two pairs", {{0, 3, 0.5}, {5, 5, 1.0}}},
        {"six pairs and a repeat", {{0, 2, 1.5}, {0, 4, 2.5}, {1, 5, 3.5}, {2, 5, 0.25},
                                    {3, 0, 9.0}, {4, 1, 6.0}, {0, 2, 7.5}}},
        // Removed pairs leave gaps inside; the end is full, so the insertion compacts.
        {"room left by removed pairs", {{0, 1, 0.0}, {1, 2, 0.0}, {3, 0, 2.0}}},
        {"zero cancels", {{0, 2, 1.5}, {1, 3, 1.0}, {2, 4, 2.0}, {3, 5, 3.0}, {0, 5, 4.0},
                          {0, 2, 0.0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QpFixture f(6);
        Columns want = tridiagonal(6);
        QVRsetintparam(f.env, QVR_PARAM_QPNZREADLIM, 0);
        copy_columns(f.env, f.lp, want);
        ASSERT_EQ(f.q()->nzcap, 16);   // exactly full
        for (auto [i, j, v] : c.coefs) {
            ASSERT_EQ(QVRchgqpcoef(f.env, f.lp, i, j, v), 0);
            set_pair(want, i, j, v);
        }
        for (auto &col : want)
            std::erase_if(col, [](const std::pair<int, double> &e) { return e.second == 0.0; });
        EXPECT_EQ(sorted(read_q(f.env, f.lp)), sorted(want));
        EXPECT_EQ(QVRgetnumqpnz(f.env, f.lp), [&] {
            int k = 0;
            for (auto &col : want) k += (int)col.size();
            return k;
        }());
    }
}

TEST(Quadratic, FollowsColumnsClonesAndScaling) {
    QpFixture f(5);
    Columns q = tridiagonal(5);
    copy_columns(f.env, f.lp, q);

    // A clone holds the same Q; changing the clone leaves the original alone.
    int status = 0;
    QVRLPptr copy = QVRcloneprob(f.env, f.lp, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(read_q(f.env, copy), q);
    EXPECT_EQ(QVRgetprobtype(f.env, copy), 5);
    QVRfreeprob(f.env, &copy);

    // Deleting column 1 drops its entries everywhere and renumbers the later columns.
    ASSERT_EQ(QVRdelcols(f.env, f.lp, 1, 1), 0);
    Columns want = {{{0, 4.0}}, {{1, 4.0}, {2, -1.0}}, {{1, -1.0}, {2, 4.0}, {3, -1.0}},
                    {{2, -1.0}, {3, 4.0}}};
    EXPECT_EQ(read_q(f.env, f.lp), want);
    EXPECT_EQ(QVRgetnumquad(f.env, f.lp), 4);
    // A set: the first and the last go.
    int del[4] = {1, 0, 0, 1};
    ASSERT_EQ(QVRdelsetcols(f.env, f.lp, del), 0);
    EXPECT_EQ(read_q(f.env, f.lp), (Columns{{{0, 4.0}, {1, -1.0}}, {{0, -1.0}, {1, 4.0}}}));
    // New columns take no part, and can take a coefficient at once.
    const double obj[2] = {0, 0}, lb[2] = {0, 0}, ub[2] = {1, 1};
    ASSERT_EQ(QVRnewcols(f.env, f.lp, 2, obj, lb, ub, nullptr, nullptr), 0);
    ASSERT_EQ(QVRchgqpcoef(f.env, f.lp, 3, 0, 0.5), 0);
    EXPECT_EQ(read_q(f.env, f.lp), (Columns{{{0, 4.0}, {1, -1.0}, {3, 0.5}},
                                            {{0, -1.0}, {1, 4.0}}, {}, {{0, 0.5}}}));
    EXPECT_EQ(QVRgetnumquad(f.env, f.lp), 3);
}

// Columns added with types to a problem with quadratic constraints and a quadratic objective
// make it a MIQCP, whether they join at once or wait in the pending cache (a ranged row keeps
// them there) and whether the problem was a QCP or a MIQCP already.
TEST(Quadratic, TypedColumnsOnQuadraticConstraintsGiveAMiqcp) {
    for (const bool cached : {false, true}) {
        for (const bool mip : {false, true}) {
            SCOPED_TRACE(std::string(cached ? "cached" : "direct") + (mip ? " MIQCP" : " QCP"));
            QpFixture f;
            ASSERT_EQ(QVRcopyquad(f.env, f.lp, kBeg, kCnt, kInd, kVal), 0);
            ASSERT_EQ(qc_set_create(&f.lp->qconstrs), 0);
            const int row = 0, col = 1;
            const double one = 1;
            ASSERT_EQ(qc_append(f.lp->qconstrs, 0, 1, 3, 'L', nullptr, nullptr, &row, &col, &one,
                                nullptr),
                      0);
            lp_set_type_from_data(f.lp);
            if (mip) {
                ASSERT_EQ(QVRcopyctype(f.env, f.lp, "IC"), 0);
            }
            ASSERT_EQ(QVRgetprobtype(f.env, f.lp), mip ? 11 : 10);
            if (cached) {
                const int r = 0;
                const double range = 2;
                ASSERT_EQ(QVRchgsense(f.env, f.lp, 1, &r, "R"), 0);
                ASSERT_EQ(QVRchgrngval(f.env, f.lp, 1, &r, &range), 0);
            }
            const double obj = 1, lb = 0, ub = 5;
            ASSERT_EQ(QVRnewcols(f.env, f.lp, 1, &obj, &lb, &ub, "I", nullptr), 0);
            EXPECT_EQ(QVRgetprobtype(f.env, f.lp), 11);
            EXPECT_EQ(QVRgetnumcols(f.env, f.lp), 3);
            EXPECT_EQ(QVRgetprobtype(f.env, f.lp), 11);
            // Untyped columns on a MIQCP join its column types and keep it one.
            ASSERT_EQ(QVRnewcols(f.env, f.lp, 1, &obj, &lb, &ub, nullptr, nullptr), 0);
            EXPECT_EQ(QVRgetnumcols(f.env, f.lp), 4);
            EXPECT_EQ(QVRgetprobtype(f.env, f.lp), 11);
        }
    }
}

TEST(Quadratic, ScaledProblemHandsOutUserValues) {
    // Coefficients far apart make the scaling give column factors other than 1.
    QpFixture f(3, {1000.0, 0.001, 1.0});
    const Columns q = tridiagonal(3);
    copy_columns(f.env, f.lp, q);
    lp_apply_scaling_param(f.env, f.lp, 0);
    ASSERT_TRUE(lp_is_scaled(f.lp, nullptr));
    const double *s = f.lp->data->col_scale;
    ASSERT_TRUE(s[0] != 1.0 || s[1] != 1.0);
    expect_near(read_q(f.env, f.lp), q);
    // Held as q / (s_i s_j).
    EXPECT_NEAR(f.q()->qdiag[1], 4.0 / (s[1] * s[1]), 1e-12 * 4.0 / (s[1] * s[1]));
    double c = 0;
    EXPECT_EQ(QVRgetqpcoef(f.env, f.lp, 1, 0, &c), 0);
    EXPECT_NEAR(c, -1.0, 1e-12);
    // Taken in user units, loaded onto the scaled problem, and back after unscaling.
    Columns want = q;
    ASSERT_EQ(QVRchgqpcoef(f.env, f.lp, 0, 2, 8.0), 0);
    ASSERT_EQ(QVRchgqpcoef(f.env, f.lp, 1, 1, 5.0), 0);
    set_pair(want, 0, 2, 8.0);
    set_pair(want, 1, 1, 5.0);
    expect_near(sorted(read_q(f.env, f.lp)), sorted(want));
    copy_columns(f.env, f.lp, q);
    expect_near(read_q(f.env, f.lp), q);
    lp_unscale(f.env, f.lp);
    expect_near(read_q(f.env, f.lp), q);
}

}  // namespace
