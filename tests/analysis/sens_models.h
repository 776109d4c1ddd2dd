// Small linear programs for the sensitivity tests, built through the public interface.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../env/capture.h"
#include "qovra.h"

constexpr double kInf = 1e20;

// An environment with its error channel captured and one problem in it.
struct SensProblem {
    TestEnv t;
    QVRLPptr lp = nullptr;
    SensProblem() {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "sens");
    }
    ~SensProblem() { QVRfreeprob(t.env, &lp); }
    QVRENVptr env() const { return t.env; }
    // Columns given densely by rows: a[i * n + j].
    int copy(int n, int m, int objsen, std::vector<double> obj, std::vector<double> rhs,
             const char *sense, std::vector<double> a, std::vector<double> lb,
             std::vector<double> ub, std::vector<double> rng = {}) {
        std::vector<int> beg(n), cnt(n), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = (int)ind.size();
            for (int i = 0; i < m; ++i)
                if (a[i * n + j] != 0.0) {
                    ind.push_back(i);
                    val.push_back(a[i * n + j]);
                }
            cnt[j] = (int)ind.size() - beg[j];
        }
        ind.push_back(0);
        val.push_back(0.0);
        return QVRcopylp(t.env, lp, n, m, objsen, obj.data(), rhs.data(), sense, beg.data(),
                         cnt.data(), ind.data(), val.data(), lb.data(), ub.data(),
                         rng.empty() ? nullptr : rng.data());
    }
};

// max 3x + 5y subject to x <= 4, 2y <= 12, 3x + 2y <= 18; optimum x = 2, y = 6 with the
// slack of the first row basic.
inline int copy_wyndor(SensProblem &p) {
    return p.copy(2, 3, -1, {3, 5}, {4, 12, 18}, "LLL", {1, 0, 0, 2, 3, 2}, {0, 0},
                  {kInf, kInf});
}

// Interval ends compare exactly when infinite, else to a relative tolerance.
inline void expect_end(double got, double want, const char *what) {
    if (std::fabs(want) >= kInf) EXPECT_EQ(got, want) << what;
    else EXPECT_NEAR(got, want, 1e-9 * (1 + std::fabs(want))) << what;
}
