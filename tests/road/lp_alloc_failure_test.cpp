// LP optimisations that run out of memory: each allocation of a run fails in turn. The run
// either reports 1001 once and leaves the model as it was, or does without that block and
// still gives the right verdict; the same run then succeeds with that verdict.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "../env/data_dir.h"
#include "../env/scratch_dir.h"
#include "env/memory.h"
#include "qovra.h"

namespace {

// The model as the queries give it: the columns, then the right-hand sides and senses (the
// barrier renumbers the rows of the problem's own arrays while it runs).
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

int load_file(QVRENVptr env, QVRLPptr lp, const std::string &file) {
    return QVRreadcopyprob(env, lp, file.c_str(), nullptr);
}

// x1 + x2 <= -1 over x >= 0, with a second row: infeasible. The barrier's residuals stay large
// on it, so no crossover follows the barrier's verdict.
int load_infeasible(QVRENVptr env, QVRLPptr lp, const std::string &) {
    const double obj[2] = {1, 1}, rhs[2] = {-1, 4}, val[4] = {1, 1, 1, 2}, lb[2] = {0, 0},
                 ub[2] = {1e20, 1e20};
    const char sense[2] = {'L', 'L'};
    const int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
    return QVRcopylp(env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr);
}

using Loader = int (*)(QVRENVptr, QVRLPptr, const std::string &);

struct Model {
    const char *name;
    Loader load;
    std::string file;
    int stat;
    double objective;
    std::vector<int> methods;
};

// One environment with its error channel captured and the model read once; every run takes a
// fresh copy. The copies are named into a scratch folder, where a run that fails after some
// iterations leaves its recovery basis file.
struct Sweep {
    TestEnv t;
    ScratchDir dir;
    QVRLPptr master = nullptr;
    const Model &model;
    Sweep(const Model &m, int method, int preind) : model(m) {
        int status = 0;
        master = QVRcreateprob(t.env, &status, "alloc");
        EXPECT_EQ(m.load(t.env, master, m.file), 0);
        EXPECT_EQ(QVRchgprobname(t.env, master, (dir.path + "/alloc").c_str()), 0);
        EXPECT_EQ(QVRsetintparam(t.env, QVR_PARAM_LPMETHOD, method), 0);
        EXPECT_EQ(QVRsetintparam(t.env, QVR_PARAM_PREIND, preind), 0);
    }
    ~Sweep() { QVRfreeprob(t.env, &master); }
    QVRLPptr copy() {
        int status = 0;
        QVRLPptr lp = QVRcloneprob(t.env, master, &status);
        EXPECT_EQ(status, 0);
        return lp;
    }
    // The verdict of the last run on lp: its status, and the objective of an optimum.
    void expect_answer(QVRLPptr lp) {
        ASSERT_EQ(QVRgetstat(t.env, lp), model.stat);
        if (model.stat != 1) return;
        double obj = 0;
        ASSERT_EQ(QVRgetobjval(t.env, lp, &obj), 0);
        EXPECT_NEAR(obj, model.objective, 1e-7);
    }
    void run() {
        long total = 0;
        {
            QVRLPptr lp = copy();
            mem_fail_allocation(-1);
            ASSERT_EQ(QVRlpopt(t.env, lp), 0);
            total = mem_allocations_counted();
            expect_answer(lp);
            QVRfreeprob(t.env, &lp);
        }
        const std::vector<double> before = model_of(t.env, master);
        for (long k = 0; k < total; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
            QVRLPptr lp = copy();
            t.errors.lines.clear();
            mem_fail_allocation(k);
            const int status = QVRlpopt(t.env, lp);
            mem_fail_allocation(-1);
            if (status == 0) {
                expect_answer(lp);
            } else {
                EXPECT_EQ(status, QVRERR_NO_MEMORY);
                EXPECT_EQ(t.errors.all(), "QOVRA Error  1001: Out of memory.\n");
                EXPECT_EQ(model_of(t.env, lp), before);
                EXPECT_EQ(QVRlpopt(t.env, lp), 0);
                expect_answer(lp);
            }
            QVRfreeprob(t.env, &lp);
        }
    }
};

// The barrier renumbers the problem's own rows and must give them back on every way out; the
// sifting optimiser hands its failures on from the runs it makes on its work problem.
TEST(LpAllocationFailure, FailedRunsReportTheFailureAndKeepTheModel) {
    const Model models[] = {
        {"fixture", load_file, std::string(QOVRA_FIXTURES) + "/small_lp.mps", 1, -10.5, {4, 5}},
        {"infeasible", load_infeasible, "", 3, 0, {4, 5}},
        // On this one the barrier's factor renumbers the rows once more after the ordering.
        {"afiro", load_file, test_data_dir() + "/netlib/afiro.mps.gz", 1, -464.753142857, {4}},
    };
    for (const Model &m : models) {
        if (!m.file.empty() && !file_exists(m.file)) {
            std::printf("skipped %s: no %s\n", m.name, m.file.c_str());
            continue;
        }
        for (int method : m.methods)
            for (int preind : {0, 1}) {
                SCOPED_TRACE(std::string(m.name) + " method " + std::to_string(method) +
                             " preind " + std::to_string(preind));
                Sweep(m, method, preind).run();
            }
    }
}

// The factor's first answer to running out of memory is to retry with row and column files
// only a tenth larger than their contents, as RFILEMUL 1.1 asks from the start. On such a file
// the row singletons compact the rows while they pivot, and a row emptied before a compaction
// must not have its old place cleared afterwards: that place belongs to another row by then.
TEST(LpAllocationFailure, TightRowFileSolvesTheBarrierCrossover) {
    const std::string file = test_data_dir() + "/netlib/adlittle.mps.gz";
    if (!file_exists(file)) GTEST_SKIP() << "no " << file;
    for (int method : {1, 2, 4}) {
        SCOPED_TRACE("method " + std::to_string(method));
        TestEnv t;
        ASSERT_EQ(QVRsetdblparam(t.env, QVR_PARAM_RFILEMUL, 1.1), 0);
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_LPMETHOD, method), 0);
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_PREIND, 0), 0);
        int status = 0;
        QVRLPptr lp = QVRcreateprob(t.env, &status, "tight");
        ASSERT_EQ(load_file(t.env, lp, file), 0);
        EXPECT_EQ(QVRlpopt(t.env, lp), 0);
        double obj = 0;
        EXPECT_EQ(QVRgetstat(t.env, lp), 1);
        EXPECT_EQ(QVRgetobjval(t.env, lp, &obj), 0);
        EXPECT_NEAR(obj, 225494.96316, 1e-4);
        QVRfreeprob(t.env, &lp);
    }
}

}  // namespace

// Presolve is an aid: where it runs out of memory the primal, the dual and sifting warn once
// and solve the problem as it stands, with the right answer.
TEST(LpAllocationFailure, PresolveWithoutMemoryIsSkipped) {
    const std::string file = std::string(QOVRA_FIXTURES) + "/small_lp.mps";
    for (int method : {1, 2, 5}) {
        SCOPED_TRACE("method " + std::to_string(method));
        TestEnv t;
        Capture warnings;
        QVRCHANNELptr warn = nullptr;
        QVRgetchannels(t.env, nullptr, &warn, nullptr, nullptr);
        QVRaddfuncdest(t.env, warn, &warnings, Capture::sink);
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_LPMETHOD, method), 0);
        int status = 0, skipped = 0;
        QVRLPptr master = QVRcreateprob(t.env, &status, "presolve");
        ASSERT_EQ(QVRreadcopyprob(t.env, master, file.c_str(), nullptr), 0);
        // A run that fails part way writes its recovery basis file beside the problem's name.
        ScratchDir dir;
        ASSERT_EQ(QVRchgprobname(t.env, master, (dir.path + "/presolve").c_str()), 0);
        long total = 0;
        {
            QVRLPptr lp = QVRcloneprob(t.env, master, &status);
            mem_fail_allocation(-1);
            ASSERT_EQ(QVRlpopt(t.env, lp), 0);
            total = mem_allocations_counted();
            QVRfreeprob(t.env, &lp);
        }
        for (long k = 0; k < total; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k));
            QVRLPptr lp = QVRcloneprob(t.env, master, &status);
            warnings.lines.clear();
            mem_fail_allocation(k);
            status = QVRlpopt(t.env, lp);
            mem_fail_allocation(-1);
            if (warnings.all().find("Insufficient memory for presolve.\n") != std::string::npos) {
                ++skipped;
                EXPECT_EQ(status, 0);
                EXPECT_EQ(QVRgetstat(t.env, lp), 1);
                double obj = 0;
                EXPECT_EQ(QVRgetobjval(t.env, lp, &obj), 0);
                EXPECT_NEAR(obj, -10.5, 1e-9);
            }
            QVRfreeprob(t.env, &lp);
        }
        EXPECT_GT(skipped, 0);
        QVRfreeprob(t.env, &master);
    }
}
