// The KKT program of a small QP opened as a QP simplex run opens it, put into a chosen basis:
// for the tests of row bounds, perturbation, refactorisation and results; and the records a
// whole run opens, for a start built by the run's own routines.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "env/random.h"
#include "env/run_options.h"
#include "model/model.h"
#include "model/sub_records.h"
#include "qp/qp_kkt.h"
#include "qp/qp_simplex.h"
#include "qp_fixture.h"
#include "simplex/qp_work.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "solve/qp_opt.h"

// Records of a run of method (1 primal, 2 dual) with the working bounds and right-hand sides
// copied from the program and the random seed at 1. The positions of TINYQP's program are
// x1 0, x2 1, s 2, y 3, z1 4, z2 5, zs 6 (rows: the QP row, the stationarity rows of x1, x2
// and s).
struct KktRun {
    QpCase &p;
    Problem *k = nullptr;
    QpSimplexWork *w = nullptr;
    SolutionState *sol = nullptr;
    explicit KktRun(QpCase &qp, int method = 1) : p(qp) {
        EXPECT_EQ(qp_kkt_build(p.env, p.lp), 0);
        k = p.kkt();
        EXPECT_EQ(spx_work_alloc(k, k->data->slack_end, 0.01), 0);
        qpx_set_limits(p.env, k, method);
        EXPECT_EQ(lp_setup_factor(p.env, k), 0);
        EXPECT_EQ(spx_ensure_solution(k, method), 0);
        EXPECT_EQ(qpx_setup(p.env, k), 0);
        EXPECT_EQ(spx_check_bounds(p.env, k, k->work->col_flags), 0);
        w = k->qp_work;
        sol = k->solution;
        const LpData *d = k->data;
        std::copy(d->lb, d->lb + d->range_end, w->lower);
        std::copy(d->ub, d->ub + d->range_end, w->upper);
        std::copy(d->rhs, d->rhs + d->rows, w->rhs);
        rng_set_seed(p.env, 1);
    }
    // Installs the statuses of all KKT columns and the head they give.
    void basis(const std::vector<int> &status) {
        std::copy(status.begin(), status.end(), sol->cstat);
        qpx_build_head(k, w, sol->cstat, sol->head, w->headPos);
    }
    int factor() { return qpx_factor_and_solve(p.env, k); }
    double value(int j) const { return sol->xb[w->headPos[j]]; }
    int row(int j) const { return w->headPos[j]; }
    double lo(int r) const { return sol_basic_lower(sol)[r]; }
    double up(int r) const { return sol_basic_upper(sol)[r]; }
};

// TINYQP's optimal basis: x1 = x2 = 0.5 and y = zs = 1.5 basic, s at 0, z1 and z2 free at 0.
inline const std::vector<int> kTinyOptimal = {1, 1, 0, 1, 3, 3, 1};

// The records a QP simplex run opens on the KKT program before its start, as qpx_simplex
// opens them: scaling, work records, the bounds check, the fixed positions folded out and
// the working data loaded.
inline Problem *open_run(Environment *env, Problem *qp, int method = 1) {
    EXPECT_EQ(qpx_kkt_ready(env, qp), 0);
    Problem *kkt = qp->qp->kkt;
    EXPECT_EQ(spx_open_run_records(env, kkt, run_lp(env)->scaind, 0.01, method), 0);
    qpx_set_limits(env, kkt, method);
    EXPECT_EQ(qpx_setup(env, kkt), 0);
    EXPECT_EQ(spx_check_bounds(env, kkt, kkt->work->col_flags), 0);
    LpData *d = kkt->data;
    EXPECT_EQ(qpx_fold_fixed_columns(kkt, d->lb, d->ub, d->rhs, d->obj_offset), 0);
    QpSimplexWork *w = kkt->qp_work;
    std::copy(d->lb, d->lb + d->range_end, w->lower);
    std::copy(d->ub, d->ub + d->range_end, w->upper);
    std::copy(d->rhs, d->rhs + d->rows, w->rhs);
    return kkt;
}
