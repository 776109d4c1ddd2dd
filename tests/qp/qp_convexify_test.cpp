// The convexity of a quadratic objective before MIP presolve: a binary QP presolved with its
// diagonal raised (the raise in the linear objective, the problem's own Q left as it was), the
// refusal of a non-convex Q over other columns, and the record a convex or binary Q gets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/error_codes.h"
#include "env/memory.h"
#include "mip/mip_qp_convexity.h"
#include "presolve/presolve.h"
#include "qp/qp_convexify.h"
#include "qp/qp_factor.h"
#include "qp_fixture.h"

namespace {

// A QP case made a MIP by column types, with its error channel captured.
struct MiqpCase : QpCase {
    Capture errors;
    MiqpCase(int cols, std::vector<double> obj, const std::string &types,
             std::vector<double> ub = {})
        : QpCase(cols, obj, {}, ub.empty() ? std::vector<double>(cols, 1.0) : ub) {
        QVRCHANNELptr err = nullptr;
        QVRgetchannels(env, nullptr, nullptr, &err, nullptr);
        QVRaddfuncdest(env, err, &errors, Capture::sink);
        std::vector<int> idx(cols);
        for (int j = 0; j < cols; ++j) idx[j] = j;
        EXPECT_EQ(QVRchgctype(env, lp, cols, idx.data(), types.c_str()), 0);
    }
    // The record qp_convexity_for_mip makes; NULL (the failure noted) without one.
    const PresolveData *convexified() {
        EXPECT_EQ(qp_convexity_for_mip(env, lp, 0), 0);
        return lp->presolve;
    }
    double qcoef(int i, int j) {
        double v = -99.0;
        EXPECT_EQ(QVRgetqpcoef(env, lp, i, j, &v), 0);
        return v;
    }
};

// Objective c'x + 1/2 x'Qx of dense Q (row-major) at x.
double objective(const std::vector<double> &c, const std::vector<double> &q,
                 const std::vector<double> &x) {
    const size_t n = c.size();
    double v = 0.0;
    for (size_t j = 0; j < n; ++j) {
        v += c[j] * x[j];
        for (size_t i = 0; i < n; ++i) v += 0.5 * x[i] * q[i * n + j] * x[j];
    }
    return v;
}

// The record's objective (linear part, Q copy and offset) at x, over the first n columns.
double record_objective(const PresolveData *p, const std::vector<double> &x) {
    const int n = static_cast<int>(x.size());
    double v = p->obj_offset;
    for (int j = 0; j < n; ++j) {
        v += p->obj[j] * x[j];
        for (int e = p->q_beg[j]; e < p->q_beg[j] + p->q_len[j]; ++e)
            v += 0.5 * x[p->q_ind[e]] * p->q_val[e] * x[j];
    }
    return v;
}

// The record's objective equals the problem's at every binary point.
void expect_same_on_binaries(const PresolveData *p, const std::vector<double> &c,
                             const std::vector<double> &q) {
    const int n = static_cast<int>(c.size());
    for (int mask = 0; mask < (1 << n); ++mask) {
        std::vector<double> x(n);
        for (int j = 0; j < n; ++j) x[j] = (mask >> j) & 1;
        EXPECT_NEAR(record_objective(p, x), objective(c, q, x), 1e-9) << "point " << mask;
    }
}

// After the search: the record's objective is the problem's on binaries, and Q's own storage is
// closed up with its diagonal and count as before. The record goes.
void expect_sound_record(MiqpCase &m, const std::vector<double> &c, const std::vector<double> &q,
                         int qnnz) {
    expect_same_on_binaries(m.lp->presolve, c, q);
    const QMatrix *s = m.lp->qp->qmatrix;
    EXPECT_EQ(s->qnnz, qnnz);
    EXPECT_EQ(m.lp->qp->qfactor, nullptr);
    int at = 0;
    for (int j = 0; j < m.n; ++j) {
        EXPECT_EQ(s->qbeg[j], at);
        at += s->qcnt[j];
        EXPECT_EQ(m.qcoef(j, j), q[j * m.n + j]);
    }
    pre_free(m.env, m.lp);
}

}  // namespace

TEST(QpConvexity, SeparableNonConvexBinaryQpGetsItsRecordWithoutShift) {
    MiqpCase m(2, {1, 1}, "BB");
    m.diag({-2, -4});
    const PresolveData *p = m.convexified();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->obj[0], 1.0);
    EXPECT_EQ(p->obj[1], 1.0);
    EXPECT_EQ(p->q_diag[1], -4.0);
    EXPECT_EQ(p->coefs_changed, 0);
    pre_free(m.env, m.lp);
}

TEST(QpConvexity, NonConvexQOverAnIntegerColumnIsRefused) {
    const std::vector<double> q = {0, 3, 3, 0};
    {
        MiqpCase m(2, {-1, -1}, "BI", {1, 2});
        m.quad(q);
        EXPECT_EQ(qp_convexity_for_mip(m.env, m.lp, 0), Err::QNotPsd);
        EXPECT_EQ(m.lp->presolve, nullptr);
        EXPECT_EQ(m.errors.all(), "");
    }
    // The MIP presolve reports it once and leaves no record.
    MiqpCase m(2, {-1, -1}, "BI", {1, 2});
    m.quad(q);
    EXPECT_EQ(QVRpresolve(m.env, m.lp, 0), Err::QNotPsd);
    EXPECT_EQ(m.errors.all(), "QOVRA Error  5002: Q in objective is not positive semi-definite.\n");
    EXPECT_EQ(m.lp->presolve, nullptr);
    EXPECT_EQ(m.qcoef(0, 0), 0.0);
}

// The smallest candidate diagonal is convex in both cases, and its raise goes into the linear
// objective: min -x1 - x2 + 3 x1 x2 gets (3, 3) and -2.5 each; the convex 2 x1^2 + 2 x1 x2 +
// 2 x2^2 still goes through the search and has its diagonal lowered to (1, 1), which x^2 = x
// allows as well.
TEST(QpConvexity, BinaryQpsTakeTheSmallCandidate) {
    struct Case {
        std::vector<double> c, q;
        double diag, obj;
        int qnnz;
    };
    const Case cases[] = {{{-1, -1}, {0, 3, 3, 0}, 3.0, -2.5, 2},
                          {{0, 0}, {2, 1, 1, 2}, 1.0, 0.5, 4}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.diag);
        MiqpCase m(2, k.c, "BB");
        m.quad(k.q);
        const PresolveData *p = m.convexified();
        ASSERT_NE(p, nullptr);
        for (int j = 0; j < 2; ++j) {
            EXPECT_DOUBLE_EQ(p->q_diag[j], k.diag);
            EXPECT_DOUBLE_EQ(p->obj[j], k.obj);
        }
        EXPECT_EQ(p->coefs_changed, 2);
        expect_sound_record(m, k.c, k.q, k.qnnz);
    }
}

// The MIP presolve hands the convex Q and the shifted objective of min -x1 - x2 + 3 x1 x2 to
// the reduced problem; the problem keeps its own Q.
TEST(QpConvexity, BinaryProductPresolvesToAConvexQ) {
    MiqpCase m(2, {-1, -1}, "BB");
    m.quad({0, 3, 3, 0});
    ASSERT_EQ(QVRpresolve(m.env, m.lp, 0), 0);
    QVRLPptr red = nullptr;
    ASSERT_EQ(QVRgetredlp(m.env, m.lp, &red), 0);
    ASSERT_NE(red, nullptr);
    ASSERT_EQ(QVRgetnumcols(m.env, red), 2);
    double d = 0.0, off = 0.0, obj[2] = {};
    ASSERT_EQ(QVRgetqpcoef(m.env, red, 0, 0, &d), 0);
    EXPECT_DOUBLE_EQ(d, 3.0);
    ASSERT_EQ(QVRgetqpcoef(m.env, red, 0, 1, &off), 0);
    EXPECT_DOUBLE_EQ(off, 3.0);
    ASSERT_EQ(QVRgetobj(m.env, red, obj, 0, 1), 0);
    EXPECT_DOUBLE_EQ(obj[0], -2.5);
    EXPECT_EQ(m.qcoef(0, 0), 0.0);
    EXPECT_EQ(m.qcoef(0, 1), 3.0);
}

// The small candidate 1 leaves an eigenvalue -1: the dominant diagonal 2 (+1e-10) is convex and
// the bisection brings the raise down toward 2 from above.
TEST(QpConvexity, BisectionFindsAConvexDiagonalBetweenTheCandidates) {
    const std::vector<double> c = {1, -2, 0.5}, q = {0, 1, 1, 1, 0, -1, 1, -1, 0};
    MiqpCase m(3, c, "BBB");
    m.quad(q);
    const PresolveData *p = m.convexified();
    ASSERT_NE(p, nullptr);
    for (int j = 0; j < 3; ++j) {
        EXPECT_GE(p->q_diag[j], 2.0);
        EXPECT_LE(p->q_diag[j], 2.0 + 1.0 / 512);
    }
    EXPECT_EQ(p->coefs_changed, 3);
    expect_sound_record(m, c, q, 6);
}

// An integer column alone with x^2 - 5x: the minimiser 2.5 lies between 2 and 3, whose values
// tie; the upper one is taken and kept on the MIP list.
TEST(QpConvexity, IsolatedIntegerColumnTakesTheUpperOfATie) {
    MiqpCase m(2, {-5, 1}, "IC", {10, 4});
    m.row({0, 1}, 'L', 3.0);
    m.diag({2, 0});
    ASSERT_EQ(QVRpresolve(m.env, m.lp, 0), 0);
    const PresolveData *p = m.lp->presolve;
    ASSERT_NE(p, nullptr);
    EXPECT_LT(p->col_state[0], 0);
    bool found = false;
    for (const MipPostsolveEntry *e = p->mip_list; e; e = e->prev) {
        if (e->col != 0) continue;
        found = true;
        EXPECT_EQ(e->value, 3.0);
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(p->stack, nullptr);
}

// Every allocation of the search and the record failing in turn: a success or
// QVRERR_NO_MEMORY, and the problem's Q as it was in either case.
TEST(QpConvexity, FailedAllocationsLeaveQAsItWas) {
    const std::vector<double> c = {1, -2, 0.5}, q = {0, 1, 1, 1, 0, -1, 1, -1, 0};
    for (long nth = 0;; ++nth) {
        SCOPED_TRACE(nth);
        MiqpCase m(3, c, "BBB");
        m.quad(q);
        mem_fail_allocation(nth);
        const int status = qp_convexity_for_mip(m.env, m.lp, 0);
        mem_fail_allocation(-1);
        const QMatrix *s = m.lp->qp->qmatrix;
        EXPECT_EQ(s->qnnz, 6);
        EXPECT_EQ(m.lp->qp->qfactor, nullptr);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m.qcoef(j, j), 0.0);
        EXPECT_EQ(m.qcoef(1, 2), -1.0);
        if (status == 0) {
            pre_free(m.env, m.lp);
            break;
        }
        // A record the failure left half made is its caller's to free.
        EXPECT_EQ(status, QVRERR_NO_MEMORY);
        pre_free(m.env, m.lp);
    }
}

// The finish after a bisection whose last midpoint was not convex: the factor present belongs
// to that midpoint, and the chosen diagonal is factored again before the record is made.
TEST(QpConvexity, FinishFactorsTheInstalledDiagonalAgain) {
    const std::vector<double> c = {0, 0, 0}, q = {0, 1, 1, 1, 0, -1, 1, -1, 0};
    MiqpCase m(3, c, "BBB");
    m.quad(q);
    QMatrix *s = m.lp->qp->qmatrix;
    const double saved[3] = {0, 0, 0}, low[3] = {1, 1, 1}, high[3] = {2.5, 2.5, 2.5};
    ASSERT_EQ(qp_open_diag_room(s), 0);
    ASSERT_EQ(qp_diag_install_factored(m.env, m.lp, low), 0);
    EXPECT_EQ(qp_is_psd_quick(m.lp), 0);
    ASSERT_EQ(qp_diag_shift_finish(m.env, m.lp, 0, high, saved, false), 0);
    EXPECT_EQ(qp_is_psd_quick(m.lp), 1);
    ASSERT_NE(m.lp->presolve, nullptr);
    EXPECT_DOUBLE_EQ(m.lp->presolve->obj[2], -1.25);
    qp_factor_free(&m.lp->qp->qfactor);
    qp_restore_diag(s, saved, 3);
    qp_close_gaps(s, 3);
    expect_sound_record(m, c, q, 6);
}
