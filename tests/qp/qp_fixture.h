// Small QPs for the tests of the KKT program and the QP simplex set-up, built through the
// public interface, and a dense view of a problem's matrix.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "model/problem.h"
#include "model/quadratic.h"
#include "qovra.h"

// A QP in an environment of its own whose results channel is captured: n columns with the
// given objective and bounds, rows given by dense coefficients, Q dense (row-major) or a
// diagonal.
struct QpCase : ResultsEnv {
    QVRLPptr lp = nullptr;
    int n = 0;
    explicit QpCase(int cols, std::vector<double> obj = {}, std::vector<double> lb = {},
                    std::vector<double> ub = {})
        : n(cols) {
        int status = 0;
        lp = QVRcreateprob(env, &status, "qp");
        if (obj.empty()) obj.assign(n, 0.0);
        if (lb.empty()) lb.assign(n, 0.0);
        if (ub.empty()) ub.assign(n, 1e20);
        QVRnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr);
    }
    ~QpCase() { QVRfreeprob(env, &lp); }
    void row(const std::vector<double> &a, char sense, double rhs, double range = 0.0) {
        std::vector<int> ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j)
            if (a[j] != 0.0) {
                ind.push_back(j);
                val.push_back(a[j]);
            }
        int beg = 0, cnt = (int)ind.size();
        ASSERT_EQ(QVRaddrows(env, lp, 0, 1, cnt, &rhs, &sense, &beg, ind.data(), val.data(),
                             nullptr, nullptr),
                  0);
        if (sense == 'R') {
            int r = QVRgetnumrows(env, lp) - 1;
            ASSERT_EQ(QVRchgrngval(env, lp, 1, &r, &range), 0);
        }
    }
    void quad(const std::vector<double> &q) {
        std::vector<int> beg(n), cnt(n, 0), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = (int)ind.size();
            for (int i = 0; i < n; ++i)
                if (q[i * n + j] != 0.0) {
                    ind.push_back(i);
                    val.push_back(q[i * n + j]);
                    ++cnt[j];
                }
        }
        ASSERT_EQ(QVRcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), val.data()), 0);
    }
    void diag(const std::vector<double> &d) { ASSERT_EQ(QVRcopyqpsep(env, lp, d.data()), 0); }
    Problem *kkt() const { return lp->qp ? lp->qp->kkt : nullptr; }
};

// A QP case whose warning channel is captured too, presolve off.
struct XQp : QpCase {
    Capture warnings;
    explicit XQp(int cols, std::vector<double> obj = {}, std::vector<double> lb = {},
                 std::vector<double> ub = {})
        : QpCase(cols, obj, lb, ub) {
        QVRCHANNELptr warn = nullptr;
        QVRgetchannels(env, nullptr, &warn, nullptr, nullptr);
        QVRaddfuncdest(env, warn, &warnings, Capture::sink);
        QVRsetintparam(env, QVR_PARAM_PREIND, 0);
    }
};

// TINYQP: min x1^2 + x1 x2 + x2^2 + c'x subject to x1 + x2 >= 1, x >= 0 (sense 1 or -1).
inline void make_tinyqp(QpCase &p, std::vector<double> c = {0, 0}, int sense = 1) {
    QVRchgobj(p.env, p.lp, 2, std::vector<int>{0, 1}.data(), c.data());
    QVRchgobjsen(p.env, p.lp, sense);
    p.row({1, 1}, 'G', 1.0);
    int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
    double val[4] = {2, 1, 1, 2};
    ASSERT_EQ(QVRcopyquad(p.env, p.lp, beg, cnt, ind, val), 0);
}

// The problem's matrix over its rows and structural columns, row-major, as held.
inline std::vector<double> dense_matrix(const Problem *lp) {
    const LpData *d = lp->data;
    std::vector<double> a((size_t)d->rows * d->cols, 0.0);
    for (int j = 0; j < d->cols; ++j)
        for (int k = d->matbeg[j], e = k + d->matcnt[j]; k < e; ++k)
            a[(size_t)d->matind[k] * d->cols + j] = d->matval[k];
    return a;
}
