// Small MIPs for the MIP row reductions of presolve: models of dense rows over named columns,
// a presolve record made from one as the MIP loop has it before its first sweep, and the
// integer points of a box with the test of a point against the working model.
#pragma once

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "presolve/presolve_mip_rows.h"
#include "presolve_fixture.h"

inline const char *kColNames[] = {"x", "y", "z", "w", "v", "u", "s", "r"};
inline const char *kRowNames[] = {"c1", "c2", "c3"};

// A model of dense rows over named columns x, y, z, ... and rows c1, c2, ...
inline LpCase dense(const std::vector<std::vector<double>> &rows, const std::string &sense,
             const std::vector<double> &rhs, const std::vector<double> &lb,
             const std::vector<double> &ub, std::vector<double> obj = {}) {
    LpCase c;
    const size_t n = lb.size();
    obj.resize(n, 0.0);
    c.obj = obj;
    c.rhs = rhs;
    c.sense = sense;
    c.lb = lb;
    c.ub = ub;
    c.cols.resize(n);
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < n; ++j)
            if (rows[i][j] != 0.0) c.cols[j].push_back({(int)i, rows[i][j]});
    // Larger models go unnamed.
    if (n <= std::size(kColNames) && rows.size() <= std::size(kRowNames)) {
        c.colnames.assign(kColNames, kColNames + n);
        c.rownames.assign(kRowNames, kRowNames + rows.size());
    }
    return c;
}

// A model of one row over binary, integer or continuous columns.
struct OneRow {
    std::vector<double> coefs;
    char sense;
    double rhs;
    const char *ctype;
};

// A presolve record made from a small MIP, with its activity limits and MIP row array, as the
// MIP loop has them before its first sweep.
struct MipRows : PresolveEnv {
    PresolveData *p = nullptr;
    MipRows() {
        // The diagnostics alone: no progress lines, however long the environment has lived.
        QVRsetintparam(env, QVR_PARAM_PREDISP, 1);
        QVRsetintparam(env, QVR_PARAM_SIMDISPLAY, 0);
    }
    void make(const OneRow &r, const std::vector<double> &lb, const std::vector<double> &ub) {
        make(dense({r.coefs}, std::string(1, r.sense), {r.rhs}, lb, ub), r.ctype);
    }
    void make(const LpCase &c, const std::string &ctype) {
        ASSERT_EQ(load(c), 0);
        record(ctype);
    }
    // A record without diagnostics and with primal reductions only, whose steps keep the
    // integer points of the model exactly (a dual fixing keeps only an optimal one).
    void make_primal(const LpCase &c, const std::string &ctype) {
        QVRsetintparam(env, QVR_PARAM_PREDISP, 0);
        QVRsetintparam(env, QVR_PARAM_REDUCE, 1);
        make(c, ctype);
    }
    // The record of the model already loaded, with the column types.
    void record(const std::string &ctype) {
        ASSERT_EQ(QVRcopyctype(env, lp, ctype.c_str()), 0);
        ASSERT_EQ(pre_create(env, lp, -1, 0, 0, 0, 0), 0);
        p = lp->presolve;
        pre_row_activity_bounds(p);
        pre_row_int_counts(p);
    }
    // Row i's coefficients per column (0 for none or a removed column), read from the row-wise
    // copy; the column-wise copy must hold the same values.
    std::vector<double> row(int i) {
        std::vector<double> v(p->ncols, 0.0);
        for (int q = p->row_beg[i]; q < p->row_end[i]; ++q) {
            const int j = p->row_col[q];
            if (p->col_count[j] <= 0) continue;
            v[j] = p->row_val[q];
            int found = 0;
            for (int k = p->col_beg[j]; k < p->col_end[j]; ++k) {
                if (p->row_ind[k] != i) continue;
                ++found;
                EXPECT_EQ(p->col_val[k], p->row_val[q]) << "row " << i << " column " << j;
            }
            EXPECT_EQ(found, 1) << "row " << i << " column " << j;
        }
        return v;
    }
};

// Every integer point of the box [lb, ub], in turn.
inline void for_each_point(const std::vector<double> &lb, const std::vector<double> &ub,
                    const std::function<void(const double *)> &f) {
    const size_t n = lb.size();
    std::vector<double> x(lb);
    for (;;) {
        f(x.data());
        size_t j = 0;
        while (j < n && x[j] + 1 > ub[j] + 1e-9) x[j] = lb[j], ++j;
        if (j == n) return;
        x[j] += 1;
    }
}

// Whether x satisfies the rows of the record (live entries; fixed columns through their
// removal are part of the right-hand sides) and the record's bounds.
inline bool record_holds(const PresolveData *p, const double *x, double tol) {
    for (int j = 0; j < p->ncols; ++j) {
        if (p->col_count[j] < 0) continue;
        if (x[j] < p->lb[j] - tol || x[j] > p->ub[j] + tol) return false;
    }
    for (int i = 0; i < p->nrows; ++i) {
        if (p->row_count[i] < 0) continue;
        double act = 0;
        for (int q = p->row_beg[i]; q < p->row_end[i]; ++q)
            if (p->col_count[p->row_col[q]] > 0) act += p->row_val[q] * x[p->row_col[q]];
        const char s = p->sense[i];
        if ((s == 'L' || s == 'E') && act > p->rhs[i] + tol) return false;
        if ((s == 'G' || s == 'E') && act < p->rhs[i] - tol) return false;
    }
    return true;
}

// The integer points of the box [lb, ub] that the record holds.
inline std::vector<std::vector<double>> held_points(const PresolveData *p,
                                                     const std::vector<double> &lb,
                                                     const std::vector<double> &ub) {
    std::vector<std::vector<double>> points;
    for_each_point(lb, ub, [&](const double *x) {
        if (record_holds(p, x, 1e-9)) points.emplace_back(x, x + lb.size());
    });
    return points;
}
