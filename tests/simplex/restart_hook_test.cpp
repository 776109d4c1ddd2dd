// The simplex saves its restart file only through the hook its caller passes in the run
// arguments: every BASINTERVAL iterations with one, never without one.
#include <string>
#include <vector>

#include "../env/scratch_dir.h"
#include "env/restart_hooks.h"
#include "simplex/dual_simplex.h"
#include "simplex/dual_state.h"
#include "simplex/primal_state.h"
#include "simplex/run_frame.h"
#include "simplex/simplex_states.h"
#include "solve/solve.h"
#include "spx_fixture.h"

namespace {

// min c'x subject to A x >= b with A and c positive: the slack basis is dual feasible and
// primal infeasible, so both methods need several pivots from it.
DenseLp covering_lp() {
    DenseLp m;
    const int rows = 6, cols = 10;
    for (int j = 0; j < cols; ++j) m.obj.push_back(1.0 + (j * 7) % 5);
    for (int i = 0; i < rows; ++i) {
        std::vector<double> row(cols, 0.0);
        for (int j = 0; j < cols; ++j)
            if ((i + 2 * j) % 3 != 0) row[j] = 1.0 + (i * 3 + j * 5) % 4;
        m.rows.push_back(row);
        m.rhs.push_back(4.0 + i);
    }
    m.sense = std::string(rows, 'G');
    return m;
}

struct Writes {
    std::vector<int> kinds, iterations;
};

void record_write(void *context, Environment *, Problem *lp, int kind) {
    Writes *w = static_cast<Writes *>(context);
    w->kinds.push_back(kind);
    w->iterations.push_back(lp->solution->itcnt);
}

int refuse_load(void *, Environment *, Problem *, int) { return -1; }

// One run of the method from the slack basis with the given hook (or none).
int run(SpxFixture &f, bool dual, const RestartFileHooks *hook) {
    Problem *lp = f.lp;
    EXPECT_EQ(solve_worker_checks(f.env(), &lp), 0);
    double markowitz = 0.01;
    int resolve_allowed = 1;
    if (dual)
        return dual_simplex(f.env(), lp,
                            {.pricing_kind = DPRICE_AUTO, .markowitz = &markowitz,
                             .resolve_allowed = &resolve_allowed, .restart = hook});
    return primal_simplex(f.env(), lp,
                          {.pricing_kind = PPRICE_AUTO, .markowitz = &markowitz,
                           .resolve_allowed = &resolve_allowed, .restart = hook},
                          nullptr);
}

}  // namespace

TEST(RestartHook, WritesThroughTheHookAtTheIntervalAndNothingWithout) {
    constexpr int kInterval = 2;
    for (const bool dual : {true, false}) {
        SCOPED_TRACE(dual ? "dual" : "primal");
        ScratchDir dir;
        const std::string name = dir.path + "/cover.mps";
        {
            SpxFixture f;
            ASSERT_EQ(f.load(covering_lp()), 0);
            ASSERT_EQ(QVRchgprobname(f.env(), f.lp, name.c_str()), 0);
            ASSERT_EQ(QVRsetintparam(f.env(), QVR_PARAM_BASINTERVAL, kInterval), 0);
            Writes writes;
            const RestartFileHooks hook{&writes, record_write, refuse_load};
            ASSERT_EQ(run(f, dual, &hook), 0);
            EXPECT_EQ(f.lp->status, SOLSTAT_OPTIMAL);
            const int iterations = f.lp->solution->itcnt;
            ASSERT_GT(iterations, kInterval) << "the model must take a few pivots";
            ASSERT_FALSE(writes.iterations.empty());
            int previous = 0;
            for (size_t k = 0; k < writes.iterations.size(); ++k) {
                EXPECT_EQ(writes.kinds[k], RESTART_PERIODIC);
                const int it = writes.iterations[k];
                EXPECT_GT(it, previous);
                EXPECT_LT(it, iterations);
                EXPECT_EQ(it % kInterval, 0) << it;
                previous = it;
            }
            // Every multiple of the interval the run passed got its write.
            EXPECT_EQ(writes.iterations.back(), (iterations - 1) / kInterval * kInterval);
        }
        {
            SpxFixture f;
            ASSERT_EQ(f.load(covering_lp()), 0);
            ASSERT_EQ(QVRchgprobname(f.env(), f.lp, name.c_str()), 0);
            ASSERT_EQ(QVRsetintparam(f.env(), QVR_PARAM_BASINTERVAL, 1), 0);
            ASSERT_EQ(run(f, dual, nullptr), 0);
            EXPECT_EQ(f.lp->status, SOLSTAT_OPTIMAL);
            EXPECT_GT(f.lp->solution->itcnt, 1);
        }
        EXPECT_EQ(dir.entries(), 0) << "a run without a hook wrote a file";
    }
}
