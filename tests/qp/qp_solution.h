// The whole solution of a problem as the solution query gives it, the comparison of two value
// vectors, and the count of a text in captured output, for the QP presolve tests.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qovra.h"

struct Sol {
    int stat = 0;
    double obj = 0.0;
    std::vector<double> x, pi, slack, dj;
};

inline Sol solution_of(QVRENVptr env, QVRLPptr lp) {
    Sol s;
    const int n = QVRgetnumcols(env, lp), m = QVRgetnumrows(env, lp);
    s.x.assign(n, 0.0);
    s.dj.assign(n, 0.0);
    s.pi.assign(m, 0.0);
    s.slack.assign(m, 0.0);
    EXPECT_EQ(QVRsolution(env, lp, &s.stat, &s.obj, s.x.data(), m ? s.pi.data() : nullptr,
                          m ? s.slack.data() : nullptr, s.dj.data()),
              0);
    return s;
}

// Each a[k] within tol of b[k], relative to max(1, |b[k]|).
inline void expect_near(const std::vector<double> &a, const std::vector<double> &b, double tol,
                        const std::string &what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t k = 0; k < a.size(); ++k)
        EXPECT_LE(std::fabs(a[k] - b[k]), tol * std::max(1.0, std::fabs(b[k])))
            << what << "[" << k << "]: " << a[k] << " vs " << b[k];
}

inline int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}
