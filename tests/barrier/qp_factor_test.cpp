// The factor of Q and the convexity tests: the quick test's tolerances, the certificate from
// a diagonal, from a 2 by 2 minor and from the factor, and the factor's own statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "model/problem.h"
#include "linalg/chol_factor.h"
#include "model/quadratic.h"
#include "qovra.h"
#include "qp/qp_factor.h"

namespace {

// Runs small quadratic objectives through the quick convexity test, the factor of Q and the
// indefiniteness certificate, and checks that they agree. QpProblem loads a dense Q into a problem
// without rows. The quick test looks at diagonals and 2 by 2 minors until a factor is stored with
// the problem, after which its answer can change. A certificate is a unit direction along which
// the objective curves the wrong way for its sense; status 5014 means that none was found.
constexpr int kMinimise = 1, kMaximise = -1;   // objective senses

// A problem of n columns without rows, its objective sense, and its results channel captured.
struct QpProblem : ResultsEnv {
    QVRLPptr lp = nullptr;
    int n;
    explicit QpProblem(int cols, int sense = kMinimise) : n(cols) {
        int status = 0;
        lp = QVRcreateprob(env, &status, "q");
        QVRnewcols(env, lp, n, nullptr, nullptr, nullptr, nullptr, nullptr);
        QVRchgobjsen(env, lp, sense);
    }
    // The problem goes first: the base class, which holds the environment, is destroyed only after
    // this body has run.
    ~QpProblem() { QVRfreeprob(env, &lp); }
    // Q dense, row-major; zeros are left out.
    int load(const std::vector<double> &q) {
        // Counts are kept apart from the starts, so a column without nonzeros simply has count 0.
        std::vector<int> beg(n), cnt(n, 0), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (int i = 0; i < n; ++i)
                if (q[i * n + j] != 0.0) {
                    ind.push_back(i);
                    val.push_back(q[i * n + j]);
                    ++cnt[j];
                }
        }
        // The extra entry belongs to no column, as the counts do not include it. It keeps ind and
        // val from being empty when Q is zero, so their data pointers are valid.
        ind.push_back(0);
        val.push_back(0.0);
        return QVRcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), val.data());
    }
};

struct CertCase {
    const char *name;
    int sense;
    std::vector<double> q;     // row-major; empty: separable diag
    std::vector<double> diag;  // the separable diagonal
    int status;
    std::vector<double> x;     // expected direction (zeros with 5014)
};

TEST(QpFactor, CertificateFromDiagonalsAndMinors) {
    const double r5 = std::sqrt(5.0), r2 = std::sqrt(2.0);
    // Expected directions have length 1 and a fixed sign. For [[1,2],[2,1]] the direction (2,
    // -1)/sqrt(5) gives (4 - 8 + 1)/5 = -3/5. The diagonal -2e-6 lies beyond the tolerance of 1e-6
    // and -1e-7 within it. Maximising turns the signs round, so there +2e-6 is the offending
    // value.
    const CertCase cases[] = {
        {"minor of [[1,2],[2,1]]", kMinimise, {1, 2, 2, 1}, {}, 0, {2 / r5, -1 / r5}},
        {"minor with zero diagonals", kMinimise, {0, 1, 1, 0}, {}, 0, {-1 / r2, 1 / r2}},
        {"diagonal below -1e-6", kMinimise, {}, {1, -2e-6}, 0, {0, 1}},
        {"diagonal within tolerance", kMinimise, {}, {1, -1e-7}, 5014, {0, 0}},
        {"identity", kMinimise, {1, 0, 0, 1}, {}, 5014, {0, 0}},
        {"positive diagonal when maximising", kMaximise, {}, {-1, 2e-6}, 0, {0, 1}},
        {"concave when maximising", kMaximise, {-2, 1, 1, -2}, {}, 5014, {0, 0}},
    };
    for (const CertCase &c : cases) {
        SCOPED_TRACE(c.name);
        QpProblem p(2, c.sense);
        if (c.q.empty())
            ASSERT_EQ(QVRcopyqpsep(p.env, p.lp, c.diag.data()), 0);
        else
            ASSERT_EQ(p.load(c.q), 0);
        // The quick test must say convex exactly where the certificate reports 5014.
        EXPECT_EQ(qp_is_psd_quick(p.lp), c.status ? 1 : 0);
        // Filled with 9 so that a refusal which leaves x unwritten is noticed; zeros are expected
        // with 5014.
        std::vector<double> x(2, 9.0);
        EXPECT_EQ(QVRqpindefcertificate(p.env, p.lp, x.data()), c.status);
        for (int j = 0; j < 2; ++j) EXPECT_NEAR(x[j], c.x[j], 1e-15) << j;
    }
}

// The first call comes before any Q is loaded and reports that. The others have a Q that would
// give a certificate, so only the null argument can be the cause of the refusal.
TEST(QpFactor, CertificateRefusals) {
    QpProblem p(2);
    std::vector<double> x(2, 0.0);
    EXPECT_EQ(QVRqpindefcertificate(p.env, p.lp, x.data()), 5004);
    ASSERT_EQ(p.load({1, 2, 2, 1}), 0);
    EXPECT_EQ(QVRqpindefcertificate(p.env, p.lp, nullptr), 1003);
    EXPECT_EQ(QVRqpindefcertificate(nullptr, p.lp, x.data()), 1002);
    EXPECT_EQ(QVRqpindefcertificate(p.env, nullptr, x.data()), 1009);
}

TEST(QpFactor, IndefinitenessSeenOnlyByTheFactor) {
    // Every 2 by 2 minor is 0, the determinant -4.
    const std::vector<double> q = {1, 1, -1, 1, 1, 1, -1, 1, 1};
    QpProblem p(3);
    ASSERT_EQ(p.load(q), 0);
    QVRsetintparam(p.env, QVR_PARAM_BARDISPLAY, 1);
    Problem *lp = p.lp;
    EXPECT_EQ(qp_is_psd_quick(lp), 1);
    p.results.lines.clear();
    // Success means that the factor was built, not that Q is convex.
    ASSERT_EQ(qp_factor(p.env, lp->qp, 1.0), 0);
    // The same Q now fails the quick test, because the stored factor has shown what the minors
    // cannot.
    EXPECT_EQ(qp_is_psd_quick(lp), 0);
    const std::string out = p.results.all();
    // Three dense rows give 3 entries below the diagonal, 3 + 2 + 1 = 6 in the factor and 9 + 4 +
    // 1 = 14 operations.
    for (const char *line : {"Number of nonzeros in lower triangle of Q = 3\n",
                             "Summary statistics for factor of Q:\n",
                             "  Rows in Factor            = 3\n",
                             "  Integer space required    = 3\n",
                             "  Total non-zeros in factor = 6\n",
                             "  Total FP ops to factor    = 14\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    std::vector<double> x(3, 0.0);
    ASSERT_EQ(QVRqpindefcertificate(p.env, p.lp, x.data()), 0);
    // The direction itself is not fixed here; what counts is its unit length and a clearly
    // negative x'Qx.
    double norm = 0.0, form = 0.0;
    for (int i = 0; i < 3; ++i) {
        norm += x[i] * x[i];
        for (int j = 0; j < 3; ++j) form += x[i] * q[i * 3 + j] * x[j];
    }
    EXPECT_NEAR(norm, 1.0, 1e-12);
    EXPECT_LT(form, -1e-9);
    // A stale factor is freed with a change of Q; a convex Q then gives no certificate.
    ASSERT_EQ(p.load({2, 1, 0, 1, 2, 1, 0, 1, 2}), 0);
    EXPECT_EQ(lp->qp->qfactor, nullptr);
    EXPECT_EQ(QVRqpindefcertificate(p.env, p.lp, x.data()), 5014);
    // The certificate call has built a new factor by itself, and it shows no negative pivot.
    ASSERT_NE(lp->qp->qfactor, nullptr);
    EXPECT_EQ(lp->qp->qfactor->chol->negpiv, 0);
}

// A dropped pivot takes its column out of nfactnz. For [[1,1],[1,1]] the second pivot is 1 - 1 =
// 0, which leaves the 2 entries of the first column; for diag(1, -1) only the entry of the
// positive pivot remains.
TEST(QpFactor, DroppedPivotsAndSignificantEntries) {
    struct Case { const char *name; std::vector<double> q; int dropped, nfactnz; };
    const Case cases[] = {
        {"positive definite", {4, 2, 2, 5}, 0, 3},
        {"singular: the second pivot is zero", {1, 1, 1, 1}, 1, 2},
        {"negative pivot", {1, 0, 0, -1}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QpProblem p(2);
        ASSERT_EQ(p.load(c.q), 0);
        QpData *qp = p.lp->qp;
        ASSERT_EQ(qp_factor(p.env, qp, 1.0), 0);
        const QFactor *qf = qp->qfactor;
        int dropped = 0;
        // State 2 stands for a dropped pivot, whether it was zero or negative.
        for (int i = 0; i < qf->n; ++i) dropped += qf->pivstat[i] == 2;
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_EQ(qf->nfactnz, c.nfactnz);
    }
}

}  // namespace
