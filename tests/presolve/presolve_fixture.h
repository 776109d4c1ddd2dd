// An environment with its results channel captured, and small LPs copied in through the
// public copy function.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "qovra.h"

struct LpCase {
    int objsen = 1;
    std::vector<double> obj, rhs, lb, ub, rng;
    std::string sense;
    std::vector<std::vector<std::pair<int, double>>> cols;  // per column: (row, value)
    std::vector<const char *> rownames;                      // empty: unnamed rows
};

// Rows: x + y + f = 7 twice ('E'), an empty 'L' row. Columns: x, y, f fixed at 3, e empty.
inline LpCase duplicate_row_case() {
    LpCase c;
    c.obj = {1, 2, 1, 1};
    c.rhs = {7, 7, 1};
    c.sense = "EEL";
    c.lb = {0, 0, 3, 0};
    c.ub = {10, 10, 3, 5};
    c.cols = {{{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}, {}};
    return c;
}

// Reads back the solution of lp after a solve into arrays sized by the problem; the status of
// QVRsolution.
inline int read_solution(QVRENVptr env, QVRLPptr lp, int *stat, double *obj,
                         std::vector<double> *x, std::vector<double> *pi,
                         std::vector<double> *slack, std::vector<double> *dj) {
    const int n = QVRgetnumcols(env, lp), m = QVRgetnumrows(env, lp);
    x->assign(n, 0.0);
    dj->assign(n, 0.0);
    pi->assign(m, 0.0);
    slack->assign(m, 0.0);
    return QVRsolution(env, lp, stat, obj, x->data(), pi->data(), slack->data(), dj->data());
}

struct PresolveEnv : TestEnv {
    Capture results;
    QVRLPptr lp = nullptr;
    PresolveEnv() {
        QVRCHANNELptr res = nullptr;
        QVRgetchannels(env, &res, nullptr, nullptr, nullptr);
        QVRaddfuncdest(env, res, &results, Capture::sink);
        int status = 0;
        lp = QVRcreateprob(env, &status, "pre");
    }
    ~PresolveEnv() { QVRfreeprob(env, &lp); }
    int load(const LpCase &c) {
        std::vector<int> beg, cnt, ind;
        std::vector<double> val;
        for (const auto &col : c.cols) {
            beg.push_back((int)ind.size());
            cnt.push_back((int)col.size());
            for (auto [i, v] : col) {
                ind.push_back(i);
                val.push_back(v);
            }
        }
        ind.push_back(0);
        val.push_back(0);
        std::vector<char> sense(c.sense.begin(), c.sense.end());
        return QVRcopylpwnames(env, lp, (int)c.cols.size(), (int)c.sense.size(), c.objsen,
                               c.obj.data(), c.rhs.data(), sense.data(), beg.data(), cnt.data(),
                               ind.data(), val.data(), c.lb.data(), c.ub.data(),
                               c.rng.empty() ? nullptr : c.rng.data(), nullptr,
                               c.rownames.empty()
                                   ? nullptr
                                   : const_cast<char **>(c.rownames.data()));
    }
};
