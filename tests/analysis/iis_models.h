// Small problems of the infeasibility-finder tests and an environment whose results,
// warning and error channels are captured.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "qovra.h"

// An environment with its results, warning and error channels captured, presolve off.
struct IisEnv : CapturedEnv {
    IisEnv() { set(QVR_PARAM_PREIND, 0); }
    void set(int which, int value) { ASSERT_EQ(QVRsetintparam(env, which, value), 0); }
    void clear() {
        results.lines.clear();
        warnings.lines.clear();
        errors.lines.clear();
    }
};

// A problem given by its rows (dense coefficients), freed at scope exit.
struct Lp {
    QVRENVptr env;
    QVRLPptr lp = nullptr;
    Lp(QVRENVptr e, const std::vector<std::vector<double>> &rows, const std::string &sense,
       const std::vector<double> &rhs, const std::vector<double> &lb,
       const std::vector<double> &ub, const std::vector<double> &rng = {})
        : env(e) {
        int status = 0;
        lp = QVRcreateprob(env, &status, "iis");
        const int m = (int)rows.size(), n = (int)lb.size();
        std::vector<int> beg, cnt, ind;
        std::vector<double> val, obj(n, 1.0);
        for (int j = 0; j < n; ++j) {
            beg.push_back((int)ind.size());
            for (int i = 0; i < m; ++i)
                if (rows[i][j] != 0.0) {
                    ind.push_back(i);
                    val.push_back(rows[i][j]);
                }
            cnt.push_back((int)ind.size() - beg.back());
        }
        ind.reserve(1);
        val.reserve(1);
        EXPECT_EQ(QVRcopylp(env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(),
                            cnt.data(), ind.data(), val.data(), lb.data(), ub.data(),
                            rng.empty() ? nullptr : rng.data()),
                  0);
    }
    ~Lp() { QVRfreeprob(env, &lp); }
};

// x + y <= 1, x + y >= 3, x - y <= 10 over x, y >= 0: rows 0 and 1 conflict.
inline Lp two_rows(QVRENVptr env) {
    return Lp(env, {{1, 1}, {1, 1}, {1, -1}}, "LGL", {1, 3, 10}, {0, 0}, {1e20, 1e20});
}

