// max sum v x subject to sum w x <= C, x binary, with strongly correlated values (v = w + 10)
// and C half the total weight: a search under best-bound selection keeps many nodes open.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qovra.h"

inline QVRLPptr correlated_knapsack(QVRENVptr env, int items) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "knapsack");
    std::vector<double> v(items), w(items), lb(items, 0.0), ub(items, 1.0);
    std::vector<int> beg(items), cnt(items, 1), ind(items, 0);
    double cap = 0.0;
    for (int j = 0; j < items; ++j) {
        w[j] = 20 + (j * 37) % 61;
        v[j] = w[j] + 10;
        beg[j] = j;
        cap += w[j];
    }
    cap = static_cast<int>(cap / 2) + 0.0;
    const char sense = 'L';
    EXPECT_EQ(QVRcopylp(env, lp, items, 1, -1, v.data(), &cap, &sense, beg.data(), cnt.data(),
                        ind.data(), w.data(), lb.data(), ub.data(), nullptr),
              0);
    EXPECT_EQ(QVRcopyctype(env, lp, std::string(items, 'B').data()), 0);
    return lp;
}
