// Small LPs given by dense rows, loaded through the public copy function, with the results
// and warning channels captured.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "../env/dense_columns.h"
#include "env/env.h"
#include "model/model.h"

struct DenseLp {
    int objsen = 1;
    std::vector<double> obj;                 // per column
    std::vector<std::vector<double>> rows;   // dense coefficients per row
    std::string sense;                       // one letter per row
    std::vector<double> rhs;                 // per row
    std::vector<double> rng;                 // per row; empty = none
    std::vector<double> lb, ub;              // per column; empty = 0 and infinity
    std::vector<const char *> colnames;      // empty = default names
    std::vector<const char *> rownames;
};

struct SpxFixture {
    TestEnv t;
    Capture results, warnings;
    Problem *lp = nullptr;
    SpxFixture() {
        QVRCHANNELptr res = nullptr, warn = nullptr;
        QVRgetchannels(t.env, &res, &warn, nullptr, nullptr);
        QVRaddfuncdest(t.env, res, &results, Capture::sink);
        QVRaddfuncdest(t.env, warn, &warnings, Capture::sink);
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "spx.mps");
        // These tests watch the simplex on the model as given.
        QVRsetintparam(t.env, QVR_PARAM_PREIND, 0);
    }
    ~SpxFixture() { QVRfreeprob(t.env, &lp); }
    Environment *env() { return t.env; }
    int load(const DenseLp &m) {
        const int n = (int)m.obj.size(), rows = (int)m.rows.size();
        DenseColumns c = dense_columns(m.rows, rows, n);
        std::vector<double> lb = m.lb, ub = m.ub;
        if (lb.empty()) lb.assign(n, 0.0);
        if (ub.empty()) ub.assign(n, 1e20);
        c.ind.push_back(0);
        c.val.push_back(0.0);
        return QVRcopylpwnames(t.env, lp, n, rows, m.objsen, m.obj.data(), m.rhs.data(),
                               m.sense.data(), c.beg.data(), c.cnt.data(), c.ind.data(),
                               c.val.data(), lb.data(), ub.data(), m.rng.empty() ? nullptr : m.rng.data(),
                               m.colnames.empty() ? nullptr : (char **)m.colnames.data(),
                               m.rownames.empty() ? nullptr : (char **)m.rownames.data());
    }
};

// min x + y s.t. x + 2y >= 2, 3x + y >= 3, x, y >= 0: optimum 1.4 at (0.8, 0.6).
inline DenseLp two_by_two() {
    DenseLp m;
    m.obj = {1, 1};
    m.rows = {{1, 2}, {3, 1}};
    m.sense = "GG";
    m.rhs = {2, 3};
    m.colnames = {"x", "y"};
    m.rownames = {"r1", "r2"};
    return m;
}
