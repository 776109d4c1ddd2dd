// Phases, perturbation, shifting and their removal in the QP simplex, with the stall detector.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qp_run_fixture.h"

namespace {

constexpr double kInf = 1e20;

// The moved lower bounds of x1 and x2 after three bound perturbations of a fresh run.
std::vector<double> three_perturbations(std::string *log) {
    QpCase p(2);
    make_tinyqp(p);
    QVRsetdblparam(p.env, QVR_PARAM_EPPER, 1e-6);
    QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, 1);
    KktRun run(p);
    run.basis(kTinyOptimal);
    EXPECT_EQ(run.factor(), 0);
    Perturbation *pert = &run.w->perturbation;
    const double sizes[] = {1e-6, 1e-7, 1e-8};
    std::vector<double> moved;
    for (double b : sizes) {
        const double before[2] = {run.w->lower[0], run.w->lower[1]};
        qpx_perturb_bounds(pert, p.env, run.k, 2);
        EXPECT_DOUBLE_EQ(pert->magnitude, b);
        EXPECT_EQ(pert->active, 1);
        for (int j = 0; j < 2; ++j) {
            const double d = before[j] - run.w->lower[j];
            EXPECT_GE(d, 0.0);
            EXPECT_LT(d, b);
            moved.push_back(run.w->lower[j]);
        }
        EXPECT_EQ(run.w->upper[0], kInf);   // infinite bounds stay
    }
    EXPECT_EQ(pert->times, 3);
    *log = p.results.all();
    return moved;
}

TEST(QpPerturbation, SizesMessagesAndRepeatability) {
    std::string log, again;
    const std::vector<double> first = three_perturbations(&log);
    const size_t start = log.find("Perturbation started.\n");
    ASSERT_NE(start, std::string::npos);
    const size_t second = log.find("Reperturbation started.\n", start);
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(log.find("Reperturbation started.\n", second + 1), std::string::npos);
    EXPECT_EQ(three_perturbations(&again), first);   // bit for bit
}

// TINYQP with x1 in [1, 3] at the basis x1 = x2 = 0.5: x1 violates its lower bound.
struct InfeasibleRun {
    QpCase p{2, {}, {1, 0}, {3, kInf}};
    KktRun *run = nullptr;
    explicit InfeasibleRun(int display = 1) {
        make_tinyqp(p);
        QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, display);
        run = new KktRun(p);
        run->basis(kTinyOptimal);
        EXPECT_EQ(run->factor(), 0);
        EXPECT_EQ(run->w->phase, 1);
    }
    ~InfeasibleRun() { delete run; }
};

TEST(QpPerturbation, StalledPhaseOnePerturbsQuietly) {
    InfeasibleRun r;
    KktRun &run = *r.run;
    ProgressMonitor *m = &run.w->progress;
    m->mark_phase = 1;
    m->mark_iteration = 0;
    m->rate_iteration = 0;
    m->stall_limit = 1;
    run.sol->itcnt = 5;
    const double rhs = run.w->rhs[3];   // the cost of s, at 0 with zs basic
    EXPECT_EQ(qpx_progress_check(m, r.p.env, run.k), 0);
    const double moved = run.w->rhs[3] - rhs;
    EXPECT_GT(moved, 0.0);
    EXPECT_LT(moved, 1e-6);
    EXPECT_EQ(run.w->perturbation.times, 0);
    EXPECT_EQ(run.w->perturbation.active, 0);
    EXPECT_EQ(m->mark_iteration, 5);
    EXPECT_EQ(r.p.results.all().find("Perturbation started"), std::string::npos);
}

// Each loss of phase 2 outside a factorisation shrinks the shift size one step: from 1e-6 two
// steps of 0.31545741324921134 reach the floor 1e-7 of that decade.
TEST(QpPerturbation, PhaseTwoLossShrinksTheShiftSize) {
    const struct {
        int keep;
        std::vector<double> shifts;   // after each loss
    } cases[] = {{0, {0.31545741324921134e-6, 1e-7, 0.7518796992481203e-7}},
                 {1, {1e-6, 1e-6, 1e-6}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keep);
        InfeasibleRun r;
        QpSimplexWork *w = r.run->w;
        w->shiftSize = w->shiftSize2 = 1e-6;
        for (size_t loss = 0; loss < c.shifts.size(); ++loss) {
            w->phase = 2;
            qpx_update_phase(r.p.env, r.run->k, w->feasTol, c.keep);
            EXPECT_EQ(w->phase, 1);
            EXPECT_DOUBLE_EQ(w->shiftSize, c.shifts[loss]);
            EXPECT_DOUBLE_EQ(w->shiftSize2, c.shifts[loss]);
        }
        EXPECT_EQ(w->phase2Losses, c.keep ? 0 : 3);
        // Bound mode: the primal rows are free in phase 1.
        EXPECT_EQ(r.run->lo(r.run->row(0)), -kInf);
    }
}

TEST(QpPerturbation, ShiftRemovalShrinksAndRaisesTheTolerance) {
    QpCase p(2);
    make_tinyqp(p);
    QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, 1);
    KktRun run(p);
    run.basis(kTinyOptimal);
    ASSERT_EQ(run.factor(), 0);
    run.w->shiftSize = run.w->shiftSize2 = 5e-11;
    run.w->perturbation.shift_count = 4;
    run.w->feasTol = 1e-6;
    qpx_remove_perturbation(p.env, run.k);
    EXPECT_DOUBLE_EQ(run.w->shiftSize, 3e-11);
    EXPECT_DOUBLE_EQ(run.w->shiftSize2, 3e-11);
    EXPECT_DOUBLE_EQ(run.w->feasTol, 2e-6);
    EXPECT_EQ(run.w->perturbation.shift_count, 0);
    EXPECT_NE(p.results.all().find("Removing shift (4).\n"), std::string::npos);
}

// Perturbations of bounds and costs and single shifts, then their removal: the working data
// are the program's again and the optimum is back.
TEST(QpPerturbation, RemovalGivesBackTheProgram) {
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        QpCase p(2);
        make_tinyqp(p);
        QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, 1);
        KktRun run(p, method);
        run.basis(kTinyOptimal);
        ASSERT_EQ(run.factor(), 0);
        Perturbation *pert = &run.w->perturbation;
        const double constant = run.k->work->obj_const;
        qpx_perturb_bounds(pert, p.env, run.k, 2);
        qpx_perturb_costs(pert, p.env, run.k, 2);
        qpx_perturb_cost_one(pert, p.env, run.k, run.row(6));
        qpx_perturb_bound_one(pert, p.env, run.k, 0);
        EXPECT_NE(run.w->rhs[3], run.k->data->rhs[3]);
        qpx_remove_perturbation(p.env, run.k);
        const LpData *d = run.k->data;
        for (int j = 0; j < 7; ++j) {
            EXPECT_NEAR(run.w->lower[j], d->lb[j], 1e-13) << j;
            EXPECT_NEAR(run.w->upper[j], d->ub[j], 1e-13) << j;
        }
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(run.w->rhs[i], d->rhs[i], 1e-13) << i;
        EXPECT_NEAR(run.value(6), 1.5, 1e-13);
        EXPECT_EQ(run.k->work->obj_const, constant);
        EXPECT_EQ(run.w->costListCount + run.w->boundListCount, 0);
        EXPECT_EQ(pert->active, 0);
        EXPECT_NEAR(qpx_objective(run.k), 0.75, 1e-13);
        EXPECT_NE(p.results.all().find("Removing perturbation.\n"), std::string::npos);
    }
}

// What removal cannot put back in place is listed: a nonbasic position off its bound (bound
// list: the row of its basic partner), or a nonbasic partner's cost (cost list: the row of
// its basic complement).
TEST(QpPerturbation, RemovalListsWhatItCannotPutBack) {
    for (bool bounds : {true, false}) {
        SCOPED_TRACE(bounds);
        QpCase p(2);
        make_tinyqp(p);
        KktRun run(p);
        run.basis(kTinyOptimal);
        ASSERT_EQ(run.factor(), 0);
        Perturbation *pert = &run.w->perturbation;
        if (bounds) {
            run.w->lower[2] = -1e-3;   // s at its lower bound
            qpx_unperturb_bounds(pert, p.env, run.k, 2);
            EXPECT_EQ(run.w->boundListCount, 1);
            EXPECT_EQ(run.w->boundMark[2], 1);
            EXPECT_EQ(run.w->shiftList[0], run.row(6));
            EXPECT_EQ(run.w->lower[2], -1e-3);
            EXPECT_FALSE(qpx_bound_feasible(run.k, 1e-6));
        } else {
            run.w->rhs[1] += 1e-3;     // the cost of x1, whose partner z1 is nonbasic
            qpx_unperturb_costs(pert, p.env, run.k, 2);
            EXPECT_EQ(run.w->costListCount, 1);
            EXPECT_EQ(run.w->costMark[0], 1);
            EXPECT_EQ(run.w->shiftList[0], run.row(0));
            EXPECT_FALSE(qpx_cost_feasible(run.k, 1e-6));
        }
    }
}

// With a broken pair nothing is listed: every bound goes back, the widened upper bound of a
// nonbasic position too, so that no value is left off the program's bounds.
TEST(QpPerturbation, BrokenPairRemovalRestoresEveryBound) {
    QpCase p(2, {}, {0, 0}, {kInf, 4});
    make_tinyqp(p);
    KktRun run(p);
    run.basis({1, 2, 0, 1, 1, 3, 1});   // x1 and z1 basic, x2 and z2 nonbasic
    run.w->brokenPair = 0;
    run.w->lower[0] = -1e-3;
    run.w->upper[1] = 4.0 + 1e-3;
    run.w->lower[2] = -1e-3;
    qpx_unperturb_bounds(&run.w->perturbation, p.env, run.k, 2);
    EXPECT_EQ(run.w->lower[0], 0.0);
    EXPECT_EQ(run.w->upper[1], 4.0);
    EXPECT_EQ(run.w->lower[2], 0.0);
    EXPECT_EQ(run.w->boundListCount, 0);
}

TEST(QpShifting, SingleShifts) {
    QpCase p(2, {}, {1, 0}, {3, kInf});
    make_tinyqp(p);
    KktRun run(p);
    run.basis(kTinyOptimal);
    ASSERT_EQ(run.factor(), 0);   // phase 1: x1 = 0.5 is below 1
    Perturbation *pert = &run.w->perturbation;
    qpx_set_bound_range_cost(run.k, 0, 3);
    const int r = run.row(0);
    run.k->work->col_flags[0] = 2;
    EXPECT_EQ(qpx_shift_bound_one(pert, p.env, run.k, r, 2), 1);
    EXPECT_DOUBLE_EQ(run.lo(r), 0.5);
    EXPECT_DOUBLE_EQ(run.w->lower[0], 0.5);
    EXPECT_EQ(run.k->work->col_flags[0], 0);
    EXPECT_EQ(pert->shift_count, 1);
    // A cost shift: zs (partner of s at 0) pushed below zero comes back to 10 x shiftSize2.
    const int zr = run.row(6);
    run.sol->xb[zr] = -1e-9;
    const double rhs = run.w->rhs[3];
    EXPECT_EQ(qpx_shift_cost_one(pert, p.env, run.k, zr, 2), 1);
    EXPECT_NEAR(run.sol->xb[zr], 10.0 * run.w->shiftSize2 - 1e-9, 1e-18);
    EXPECT_NEAR(run.w->rhs[3] - rhs, 10.0 * run.w->shiftSize2, 1e-18);
    EXPECT_EQ(pert->shift_count, 2);
    // A counted shift above 1000 is refused; a quiet one is not counted.
    run.sol->xb[zr] = -2000.0;
    EXPECT_EQ(qpx_shift_cost_one(pert, p.env, run.k, zr, 2), 0);
    EXPECT_EQ(run.sol->xb[zr], -2000.0);
    EXPECT_EQ(qpx_shift_cost_one(pert, p.env, run.k, zr, 1), 1);
    EXPECT_GE(run.sol->xb[zr], 0.0);
    EXPECT_EQ(pert->shift_count, 2);
}

}  // namespace
