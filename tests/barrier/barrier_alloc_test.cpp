// Barrier runs that fail for want of memory: each allocation of a run fails in turn. The run
// either reports 1001 once and leaves the model as it was, or does without that block and
// still gives the right verdict; a second run then solves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "../env/data_dir.h"
#include "env/memory.h"
#include "qovra.h"

namespace {

// The model as the queries give it: the columns, then the right-hand sides and senses. The
// barrier renumbers the rows of the problem's own arrays while it runs.
std::vector<double> model_of(QVRENVptr env, QVRLPptr lp) {
    const int n = QVRgetnumcols(env, lp), m = QVRgetnumrows(env, lp), nz = QVRgetnumnz(env, lp);
    std::vector<int> beg(n), ind(nz);
    std::vector<double> val(nz), rhs(m);
    std::vector<char> sense(m);
    int got = 0, surplus = 0;
    EXPECT_EQ(QVRgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0,
                         n - 1),
              0);
    EXPECT_EQ(QVRgetrhs(env, lp, rhs.data(), 0, m - 1), 0);
    EXPECT_EQ(QVRgetsense(env, lp, sense.data(), 0, m - 1), 0);
    std::vector<double> out(beg.begin(), beg.end());
    for (int e = 0; e < nz; ++e) out.insert(out.end(), {double(ind[e]), val[e]});
    out.insert(out.end(), rhs.begin(), rhs.end());
    out.insert(out.end(), sense.begin(), sense.end());
    return out;
}

// The fixture: every sense, a range and a bounded column over five rows, optimum -10.5.
int load_fixture(QVRENVptr env, QVRLPptr lp) {
    const std::string file = std::string(QOVRA_FIXTURES) + "/small_lp.mps";
    return QVRreadcopyprob(env, lp, file.c_str(), nullptr);
}

// x1 + x2 <= -1 over x >= 0, with a second row: infeasible, and the barrier's residuals stay
// large, so no crossover follows its verdict.
int load_infeasible(QVRENVptr env, QVRLPptr lp) {
    const double obj[2] = {1, 1}, rhs[2] = {-1, 4}, val[4] = {1, 1, 1, 2}, lb[2] = {0, 0},
                 ub[2] = {1e20, 1e20};
    const char sense[2] = {'L', 'L'};
    const int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
    return QVRcopylp(env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr);
}

std::string afiro_file() { return test_data_dir() + "/netlib/afiro.mps.gz"; }
int load_afiro(QVRENVptr env, QVRLPptr lp) {
    return QVRreadcopyprob(env, lp, afiro_file().c_str(), nullptr);
}

struct BarrierRun {
    TestEnv t;
    QVRLPptr lp = nullptr;
    explicit BarrierRun(int (*load)(QVRENVptr, QVRLPptr)) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "alloc");
        EXPECT_EQ(load(t.env, lp), 0);
        EXPECT_EQ(QVRsetintparam(t.env, QVR_PARAM_LPMETHOD, 4), 0);
        EXPECT_EQ(QVRsetintparam(t.env, QVR_PARAM_PREIND, 0), 0);
    }
    ~BarrierRun() { QVRfreeprob(t.env, &lp); }
    // The verdict of the last run: its status, and the objective of an optimum.
    void expect_answer(int stat, double objective) {
        ASSERT_EQ(QVRgetstat(t.env, lp), stat);
        if (stat != 1) return;
        double obj = 0;
        ASSERT_EQ(QVRgetobjval(t.env, lp, &obj), 0);
        EXPECT_NEAR(obj, objective, 1e-7);
    }
};

using Loader = int (*)(QVRENVptr, QVRLPptr);

void sweep(Loader load, int stat, double objective) {
    long total = 0;
    {
        BarrierRun r(load);
        mem_fail_allocation(-1);
        ASSERT_EQ(QVRlpopt(r.t.env, r.lp), 0);
        total = mem_allocations_counted();
        r.expect_answer(stat, objective);
    }
    for (long k = 0; k < total; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
        BarrierRun r(load);
        const std::vector<double> before = model_of(r.t.env, r.lp);
        mem_fail_allocation(k);
        const int status = QVRlpopt(r.t.env, r.lp);
        mem_fail_allocation(-1);
        if (status == 0) {
            r.expect_answer(stat, objective);
            continue;
        }
        EXPECT_EQ(status, QVRERR_NO_MEMORY);
        EXPECT_EQ(r.t.errors.all(), "QOVRA Error  1001: Out of memory.\n");
        EXPECT_EQ(model_of(r.t.env, r.lp), before);
        ASSERT_EQ(QVRlpopt(r.t.env, r.lp), 0);
        r.expect_answer(stat, objective);
    }
}

TEST(BarrierAllocation, FailedRunsKeepTheRowsAndGiveNoFalseAnswer) {
    {
        SCOPED_TRACE("optimal");
        sweep(load_fixture, 1, -10.5);
    }
    {
        SCOPED_TRACE("infeasible");
        sweep(load_infeasible, 3, 0);
    }
}

// On this model the factor's amalgamation renumbers the rows once more after the ordering, so
// a failure between the two renumberings is reached as well.
TEST(BarrierAllocation, FailedRunsOnANetlibModel) {
    if (!file_exists(afiro_file())) GTEST_SKIP() << "no " << afiro_file();
    sweep(load_afiro, 1, -464.753142857);
}

}  // namespace
