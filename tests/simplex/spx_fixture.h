// Small LPs given by dense rows, loaded through the public copy function, with the results
// and warning channels captured.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "../env/dense_columns.h"
#include "env/env.h"
#include "linalg/sparse_vector.h"
#include "model/model.h"
#include "model/sub_records.h"
#include "simplex/row_matrix.h"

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
    // The basis statuses of the columns, then of the rows.
    std::vector<int> basis() {
        const int n = QVRgetnumcols(t.env, lp), m = QVRgetnumrows(t.env, lp);
        std::vector<int> c(n), r(m);
        EXPECT_EQ(QVRgetbase(t.env, lp, c.data(), r.data()), 0);
        c.insert(c.end(), r.begin(), r.end());
        return c;
    }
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

// An unbounded ray of the model: it keeps every finite bound, leaves every row's activity
// where its sense allows, and lowers the objective (raises it when maximising).
inline void expect_unbounded_ray(const DenseLp &m, const std::vector<double> &z) {
    const int n = (int)m.obj.size();
    double cz = 0.0, scale = 0.0;
    for (int j = 0; j < n; ++j) {
        scale = std::max(scale, std::fabs(z[j]));
        cz += m.obj[j] * z[j];
    }
    ASSERT_GT(scale, 0.0);
    const double tol = 1e-9 * scale;
    for (int j = 0; j < n; ++j) {
        const double l = m.lb.empty() ? 0.0 : m.lb[j], u = m.ub.empty() ? 1e20 : m.ub[j];
        if (l > -1e20) {
            EXPECT_GE(z[j], -tol) << "column " << j;
        }
        if (u < 1e20) {
            EXPECT_LE(z[j], tol) << "column " << j;
        }
    }
    for (size_t i = 0; i < m.rows.size(); ++i) {
        double az = 0.0;
        for (int j = 0; j < n; ++j) az += m.rows[i][j] * z[j];
        if (m.sense[i] != 'L') {
            EXPECT_GE(az, -tol) << "row " << i;
        }
        if (m.sense[i] != 'G') {
            EXPECT_LE(az, tol) << "row " << i;
        }
    }
    EXPECT_LT(m.objsen * cz, -tol);
}

// min -x0 - x1 s.t. x0 - x1 + x2 >= 1, x0 + x1 + x2 >= 2, -x0 + x1 >= 1, x >= 0: unbounded
// along x0 = x1 growing together; the dual ends its phase 1 at once with dual infeasibilities.
inline DenseLp unbounded_three_by_three() {
    DenseLp m;
    m.obj = {-1, -1, 0};
    m.sense = "GGG";
    m.rhs = {1, 2, 1};
    m.rows = {{1, -1, 1}, {1, 1, 1}, {-1, 1, 0}};
    return m;
}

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

// Small LPs solved by hand, with the status and, when optimal, the objective and the values
// (an empty list: any optimal point) every simplex method must reach.
struct HandSolvedLp {
    const char *name;
    DenseLp lp;
    int stat;
    double obj;
    std::vector<double> x;
};

inline std::vector<HandSolvedLp> hand_solved_lps() {
    std::vector<HandSolvedLp> cases;
    {
        DenseLp m;   // boxed columns: max x + y, x + y <= 3, 0 <= x <= 1, 0 <= y <= 4
        m.objsen = -1;
        m.obj = {1, 1};
        m.rows = {{1, 1}};
        m.sense = "L";
        m.rhs = {3};
        m.ub = {1, 4};
        cases.push_back({"boxed, maximise", m, 1, 3.0, {}});
    }
    {
        DenseLp m;   // free column: min y, y - x = 1, x + y >= 3, x free
        m.obj = {0, 1};
        m.rows = {{-1, 1}, {1, 1}};
        m.sense = "EG";
        m.rhs = {1, 3};
        m.lb = {-1e20, 0};
        cases.push_back({"free column, equality row", m, 1, 2.0, {1, 2}});
    }
    {
        DenseLp m;   // fixed column: min x + y, x + y >= 2, x fixed at 0.5
        m.obj = {1, 1};
        m.rows = {{1, 1}};
        m.sense = "G";
        m.rhs = {2};
        m.lb = {0.5, 0};
        m.ub = {0.5, 1e20};
        cases.push_back({"fixed column", m, 1, 2.0, {0.5, 1.5}});
    }
    {
        DenseLp m;   // ranged row: min -x, 1 <= x <= 4 as a range, x <= 10
        m.obj = {-1};
        m.rows = {{1}};
        m.sense = "R";
        m.rhs = {1};
        m.rng = {3};
        m.ub = {10};
        cases.push_back({"ranged row", m, 1, -4.0, {4}});
    }
    {
        DenseLp m;   // infeasible: x + y <= 1, x + y >= 2
        m.obj = {1, 1};
        m.rows = {{1, 1}, {1, 1}};
        m.sense = "LG";
        m.rhs = {1, 2};
        cases.push_back({"infeasible", m, 3, 0.0, {}});
    }
    {
        DenseLp m;   // dual infeasible: min -x - y, x - y <= 1
        m.obj = {-1, -1};
        m.rows = {{1, -1}};
        m.sense = "L";
        m.rhs = {1};
        cases.push_back({"unbounded", m, 2, 0.0, {}});
    }
    return cases;
}

// The row copy kept in step with the statuses: its pivot rows equal those of a fresh copy,
// which replaces it.
inline void expect_row_copy_in_step(Problem *lp) {
    const int m = lp->data->rows, n = lp->data->slack_end;
    const int *cstat = lp->solution->cstat;
    ASSERT_TRUE(lp->rowmat && lp->rowmat->valid);   // a stale copy proves nothing
    IndexedVector a{}, b{};
    PackedVector rho{};
    ASSERT_EQ(svec_indexed_alloc(&a, n), 0);
    ASSERT_EQ(svec_indexed_alloc(&b, n), 0);
    ASSERT_EQ(svec_packed_alloc(&rho, m), 0);
    for (int i = 0; i < m; ++i) svec_packed_push(&rho, i, 1.0 + i);
    rowmat_pivot_row(&a, &rho, lp->rowmat, cstat, nullptr);
    rowmat_invalidate(lp);
    ASSERT_EQ(rowmat_build(lp), 0);
    rowmat_pivot_row(&b, &rho, lp->rowmat, cstat, nullptr);
    for (int j = 0; j < n; ++j) EXPECT_NEAR(a.values[j], b.values[j], 1e-12) << j;
    svec_indexed_free(&a);
    svec_indexed_free(&b);
    svec_packed_free(&rho);
}
