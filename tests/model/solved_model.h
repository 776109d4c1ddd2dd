// A small LP with one row of each inequality kind and a hand-made optimal basis, stored in
// the problem's solution state the way an optimiser leaves it (scaled, internal columns,
// internal signs), for the tests of the solution and basis queries.
//
//   max  x0 + 2 x1 + 3 x2
//   row 0 'L':   x0        +   x2  <= 4
//   row 1 'R':   x0 + 2 x1         in [6, 11]   (range 5)
//   row 2 'G':          x1 + 3 x2  >= 4
//   0 <= x0 <= 10, 0 <= x1 <= 4, x2 >= 0
//
// Internal columns: 0..2 structural, 3 the range column of row 1, 4 the slack of row 0 and
// 5 the slack of row 2. Basis: x0, slack of row 2 and x2 basic; x1 and the range column at
// their upper bounds, the slack of row 0 at zero. Then x = (3, 4, 1), a x = (4, 11, 7).
#pragma once
#include <gtest/gtest.h>

#include "../env/capture.h"
#include "env/memory.h"
#include "model/model.h"
#include "simplex/simplex_states.h"

struct SolvedModel {
    TestEnv t;
    QVRLPptr lp = nullptr;
    static constexpr int n = 3, m = 3;
    // User-space answers.
    double x[n] = {3, 4, 1};
    double slack[m] = {0, 5, -3};
    double ax[m] = {4, 11, 7};
    double pi[m] = {1.5, -0.5, 0.25};
    double dj[n] = {0, 2.5, 0};

    explicit SolvedModel(bool scaled) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "solved");
        double obj[n] = {1, 2, 3}, rhs[m] = {4, 6, 4}, rng[m] = {0, 5, 0};
        char sense[m] = {'L', 'R', 'G'};
        int beg[n] = {0, 2, 4}, cnt[n] = {2, 2, 2}, ind[6] = {0, 1, 1, 2, 0, 2};
        double val[6] = {1, 1, 2, 1, 1, 3}, lb[n] = {0, 0, 0}, ub[n] = {10, 4, 1e20};
        EXPECT_EQ(QVRcopylp(t.env, lp, n, m, -1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng),
                  0);
        if (scaled) {
            // Factors away from 1 on every row and column, so that each one is exercised;
            // the range column's factor is 1 / r of its row.
            EXPECT_EQ(lp_scale_equilibrate(lp), 0);
            const double r[m] = {2, 5, 0.25}, c[n] = {4, 0.5, 2};
            for (int i = 0; i < m; ++i) lp->data->saved_row_scale[i] = r[i];
            for (int j = 0; j < n; ++j) lp->data->saved_col_scale[j] = c[j];
            lp->data->saved_col_scale[3] = 1.0 / r[1];
            lp_rescale(t.env, lp);
            EXPECT_TRUE(lp_is_scaled(lp, nullptr));
        }
    }
    ~SolvedModel() { QVRfreeprob(t.env, &lp); }

    double rs(int i) const { return lp->data->row_scale ? lp->data->row_scale[i] : 1.0; }
    double cs(int j) const { return lp->data->col_scale ? lp->data->col_scale[j] : 1.0; }

    // A simplex state holding only statuses, the head and the basic values.
    void store_simplex(int method = 2) {
        ASSERT_EQ(lp_ensure_solution(lp, method), 0);
        SolutionState *s = lp->solution;
        int cstat[6] = {1, 2, 1, 2, 0, 1};
        for (int j = 0; j < 6; ++j) s->cstat[j] = cstat[j];
        s->head[0] = 0;
        s->xb[0] = x[0] * cs(0);
        s->head[1] = 5;   // the slack of row 2: internal value a x - rhs = 3, factor 1/r
        s->xb[1] = 3.0 / rs(2);
        s->head[2] = 2;
        s->xb[2] = x[2] * cs(2);
        store_duals();
        s->objval = 14;
        s->basis_valid = 1;
        s->primal_feasible = s->dual_feasible = 1;
        lp->status = 1;
    }
    // A barrier state holding full primal and dual vectors.
    void store_barrier() {
        ASSERT_EQ(lp_ensure_solution(lp, SOLN_BARRIER), 0);
        SolutionState *s = lp->solution;
        for (int j = 0; j < n; ++j) s->x[j] = x[j] * cs(j);
        s->x[3] = slack[1] * cs(3);               // range column of row 1
        double internal[m] = {0, 0, 3};           // 'G' slack held as a x - rhs
        for (int i = 0; i < m; ++i) s->slack[i] = internal[i] / rs(i);
        store_duals();
        s->objval = 14;
        s->basis_valid = 1;
        lp->status = 1;
    }
    // Duals and reduced costs in the optimiser's sign for a maximisation; the at-upper column
    // x1 holds the reduced cost of its flipped variable (only when statuses are stored).
    void store_duals() {
        SolutionState *s = lp->solution;
        for (int i = 0; i < m; ++i) s->pi[i] = -pi[i] * rs(i);
        for (int j = 0; j < n; ++j) {
            double flip = (s->cstat && s->cstat[j] == 2) ? -1.0 : 1.0;
            s->dj[j] = -flip * dj[j] / cs(j);
        }
    }
};
