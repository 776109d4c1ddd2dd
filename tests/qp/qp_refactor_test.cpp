// Refactorisation of the KKT basis with the repair of a singular basis from the checkpoint, and
// the end-of-run checks of the QP simplex.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simplex/lu_refactor.h"
#include "qp_run_fixture.h"

namespace {

constexpr double kInf = 1e20;

// y, z1, z2 and zs basic: no basic column has an entry in the QP row.
const std::vector<int> kSingular = {0, 0, 0, 1, 1, 1, 1};

// Both ways in: the QP simplex's own refactorisation and the factor update's refactorisation
// of a KKT program. TINYQP with x2 fixed at 0.5 (the optimum stays x1 = x2 = 0.5); the
// repair marks fixed columns afresh.
TEST(QpRefactor, SingularBasisGoesBackToTheCheckpointOnce) {
    for (bool from_update : {false, true}) {
        SCOPED_TRACE(from_update);
        QpCase p(2, {}, {0, 0.5}, {kInf, 0.5});
        make_tinyqp(p);
        KktRun run(p);
        run.basis(kSingular);
        std::copy(kTinyOptimal.begin(), kTinyOptimal.begin() + 3, run.w->checkpointStatus);
        run.w->checkpointEntering = 0;
        run.k->work->col_flags[1] = 0;
        run.w->lower[0] = -1.0;   // a shift the repair takes back
        const int st = from_update ? spx_refactor_for_method(p.env, run.k)
                                   : qpx_refactor(p.env, run.k);
        ASSERT_EQ(st, 0);
        EXPECT_EQ(std::vector<int>(run.sol->cstat, run.sol->cstat + 7), kTinyOptimal);
        EXPECT_EQ(run.k->work->col_flags[0], 32);
        EXPECT_EQ(run.k->work->col_flags[1], 2);
        EXPECT_EQ(run.w->lower[0], 0.0);
        EXPECT_EQ(run.w->checkpointEntering, -1);
        EXPECT_EQ(run.w->repairCount, 1);
        EXPECT_EQ(run.w->brokenPair, -1);
        EXPECT_NEAR(run.value(0), 0.5, 1e-12);
        EXPECT_NEAR(run.value(3), 1.5, 1e-12);
    }
}

TEST(QpRefactor, SecondSingularFactorIsFinal) {
    QpCase p(2);
    make_tinyqp(p);
    KktRun run(p);
    run.basis(kSingular);
    std::fill(run.w->checkpointStatus, run.w->checkpointStatus + 3, 0);   // singular too
    EXPECT_EQ(qpx_refactor(p.env, run.k), 1256);
    // Without a factor yet, the first factorisation reports a singular basis at once.
    QpCase q(2);
    make_tinyqp(q);
    KktRun first(q);
    first.basis(kSingular);
    EXPECT_EQ(first.factor(), 1256);
}

// TINYQP at its optimum, x1 = 0.5 basic, with x1's pair dropped by a repair.
struct DroppedRun {
    QpCase p{2};
    KktRun *run = nullptr;
    DroppedRun() {
        make_tinyqp(p);
        QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, 1);
        run = new KktRun(p);
        run->basis(kTinyOptimal);
        EXPECT_EQ(run->factor(), 0);
        run->k->work->sing_repairs = 1;
    }
    ~DroppedRun() { delete run; }
    int check(int *count) {
        run->k->status = 1;
        run->k->work->col_flags[4] = 32;
        return qpx_check_dropped(p.env, run->k, count);
    }
};

TEST(QpEndChecks, DroppedVariableStillOptimal) {
    DroppedRun r;
    int count = 0;
    EXPECT_EQ(r.check(&count), 0);
    EXPECT_EQ(r.run->k->status, 1);
    EXPECT_EQ(r.run->k->work->col_flags[4], 0);
    EXPECT_NE(r.p.results.all().find("Dropped variables satisfy KKT conditions.\n"),
              std::string::npos);
}

TEST(QpEndChecks, DroppedVariableReincludedOnceThenNonOptimal) {
    DroppedRun r;
    r.run->w->upper[0] = 0.4;   // x1 = 0.5 now lies 0.1 above its bound
    int count = 0;
    EXPECT_EQ(r.check(&count), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(r.run->k->status, 0);
    const std::string log = r.p.results.all();
    EXPECT_NE(log.find("Bound violation of dropped variable 'x1' = 0.1\n"), std::string::npos);
    EXPECT_NE(log.find("Attempting to reinclude dropped variables.\n"), std::string::npos);
    EXPECT_EQ(r.check(&count), 0);
    EXPECT_EQ(r.run->k->status, 6);
    EXPECT_EQ(r.run->sol->primal_feasible, 1);
    EXPECT_EQ(r.run->sol->dual_feasible, 1);
    EXPECT_NE(r.p.results.all().find("There are 1 violations to optimality.\n"), std::string::npos);
}

TEST(QpEndChecks, AtMostTwoToleranceRestarts) {
    QpCase p(2);
    make_tinyqp(p);
    KktRun run(p);
    int count = 0;
    for (int pass = 0; pass < 3; ++pass) {
        run.w->feasTol = 2e-6;
        run.w->shiftSize = run.w->shiftSize2 = 2e-6;
        run.k->status = 1;
        EXPECT_EQ(qpx_tolerance_restart(p.env, run.k, &count, 0), pass < 2 ? 1 : 0) << pass;
    }
    EXPECT_EQ(count, 2);
    EXPECT_EQ(run.k->status, 1);
    // Only a finished pass without error restarts.
    int none = 0;
    run.w->feasTol = 2e-6;
    run.k->status = 10;
    EXPECT_EQ(qpx_tolerance_restart(p.env, run.k, &none, 0), 0);
    run.k->status = 1;
    EXPECT_EQ(qpx_tolerance_restart(p.env, run.k, &none, 1001), 0);
    EXPECT_EQ(qpx_tolerance_restart(p.env, run.k, &none, 0), 1);
    EXPECT_DOUBLE_EQ(run.w->feasTol, 1e-6);
    EXPECT_DOUBLE_EQ(run.w->shiftSize, 1e-6);
}

TEST(QpEndChecks, PerturbationStillInForceRestartsThePass) {
    QpCase p(2);
    make_tinyqp(p);
    KktRun run(p);
    run.basis(kTinyOptimal);
    ASSERT_EQ(run.factor(), 0);
    run.k->status = 1;
    EXPECT_EQ(qpx_unperturb_restart(p.env, run.k, 0), 0);   // nothing to remove
    qpx_perturb_bounds(&run.w->perturbation, p.env, run.k, 2);
    EXPECT_EQ(qpx_unperturb_restart(p.env, run.k, 0), 1);
    EXPECT_EQ(run.k->status, 0);
    EXPECT_EQ(run.w->perturbation.active, 0);
    EXPECT_EQ(run.w->lower[0], 0.0);
}

TEST(QpEndChecks, ViolationsAboveEprhsMakeStatusFive) {
    const struct {
        const char *name;
        double x1_lower;   // the program's lower bound of x1 (value 0.5)
        double zs;         // basic value of zs, whose complement s sits at 0
        int status;
    } cases[] = {
        {"feasible", 0.0, 1.5, 1},
        {"bound violation 2e-6", 0.5 + 2e-6, 1.5, 5},
        {"bound violation 5e-7", 0.5 + 5e-7, 1.5, 1},
        {"sign violation 2e-6", 0.0, -2e-6, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QpCase p(2);
        make_tinyqp(p);
        KktRun run(p);
        run.basis(kTinyOptimal);
        ASSERT_EQ(run.factor(), 0);
        run.k->data->lb[0] = c.x1_lower;
        run.sol->xb[run.row(6)] = c.zs;
        run.sol->basis_valid = 1;
        run.k->status = 1;
        qpx_final_status_check(p.env, run.k);
        EXPECT_EQ(run.k->status, c.status);
    }
}

TEST(QpEndChecks, TolerancesAtSettings) {
    QpCase p(2);
    make_tinyqp(p);
    KktRun run(p);
    run.k->work->markowitz = 0.01;
    EXPECT_EQ(qpx_tolerances_at_settings(p.env, run.k), 1);
    run.w->feasTol = 2e-6;
    EXPECT_EQ(qpx_tolerances_at_settings(p.env, run.k), 0);
    run.w->feasTol = 1e-6;
    run.k->work->markowitz = 0.5;
    EXPECT_EQ(qpx_tolerances_at_settings(p.env, run.k), 0);
}

}  // namespace
