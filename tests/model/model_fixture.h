// A small named model for the copy, cache and query tests, and a problem holding it.
#pragma once
#include <gtest/gtest.h>

#include "../env/capture.h"
#include "model/model.h"

// 3 rows ('L', 'R' with range 4, 'G') and 4 columns. Column 1 carries a 0.0 that the copy
// drops; columns 2 and 3 leave gaps behind them in the caller's arrays.
struct SmallModel {
    int cols = 4, rows = 3, objsen = -1;
    double obj[4] = {1, -2, 0, 4};
    double rhs[3] = {10, 5, -1};
    char sense[3] = {'L', 'R', 'G'};
    int beg[4] = {0, 2, 5, 8};
    int cnt[4] = {2, 3, 1, 2};
    int ind[10] = {0, 2, 0, 1, 2, 1, 9, 9, 1, 2};   // positions 6 and 7 lie in a gap
    double val[10] = {1, 3, 0.0, 2, -1, 7, 99, 99, 5, 60};
    double lb[4] = {0, -1e20, 2, -3};
    double ub[4] = {1e20, 8, 2, 7};
    double rng[3] = {0, 4, 0};
    const char *cname[4] = {"x1", "y", "zed", "w"};
    const char *rname[3] = {"c1", "row2", "r3"};
    char **colnames() { return const_cast<char **>(cname); }
    char **rownames() { return const_cast<char **>(rname); }
};

struct ProblemFixture {
    TestEnv t;
    QVRLPptr lp = nullptr;
    ProblemFixture() {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "small");
    }
    ~ProblemFixture() { QVRfreeprob(t.env, &lp); }
    int copy(SmallModel &m, bool names = true) {
        return QVRcopylpwnames(t.env, lp, m.cols, m.rows, m.objsen, m.obj, m.rhs, m.sense, m.beg,
                               m.cnt, m.ind, m.val, m.lb, m.ub, m.rng,
                               names ? m.colnames() : nullptr, names ? m.rownames() : nullptr);
    }
};
