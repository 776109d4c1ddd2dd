// The barrier with its factor out of core: the same optimum as in core, the messages of the
// set-up, no directory left behind, and the directory error reported once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "../env/data_dir.h"
#include "../env/scratch_dir.h"
#include "barrier/barrier.h"
#include "linalg/chol_factor.h"
#include "model/model.h"
#include "qovra.h"

namespace {

namespace fs = std::filesystem;

struct OocEnv : CapturedEnv {
    OocEnv() { QVRsetintparam(env, QVR_PARAM_PREIND, 0); }
    void out_of_core(const std::string &workdir, double workmem_mb) {
        QVRsetintparam(env, QVR_PARAM_BAROOC, 1);
        QVRsetdblparam(env, QVR_PARAM_WORKMEM, workmem_mb);
        QVRsetstrparam(env, QVR_PARAM_WORKDIR, workdir.c_str());
    }
};

struct Result {
    int error = -1, stat = 0;
    double obj = 0.0;
    std::vector<double> x;
};

// min x1 + x2, x1 + 2 x2 >= 2, 3 x1 + x2 >= 3, x >= 0: optimum 1.4 at (0.8, 0.6).
QVRLPptr load_small(OocEnv &e) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(e.env, &status, "small");
    double obj[2] = {1, 1}, rhs[2] = {2, 3}, val[4] = {1, 3, 2, 1}, lb[2] = {0, 0},
           ub[2] = {1e20, 1e20};
    char sense[2] = {'G', 'G'};
    int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
    EXPECT_EQ(QVRcopylp(e.env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    return lp;
}

Result solve_small(OocEnv &e) {
    Result r;
    QVRLPptr lp = load_small(e);
    r.error = QVRbaropt(e.env, lp);
    r.stat = QVRgetstat(e.env, lp);
    QVRgetobjval(e.env, lp, &r.obj);
    r.x.resize(2);
    QVRgetx(e.env, lp, r.x.data(), 0, 1);
    QVRfreeprob(e.env, &lp);
    return r;
}

Result solve_file(OocEnv &e, const std::string &file) {
    Result r;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(e.env, &status, "model");
    EXPECT_EQ(QVRreadcopyprob(e.env, lp, file.c_str(), nullptr), 0);
    r.error = QVRbaropt(e.env, lp);
    r.stat = QVRgetstat(e.env, lp);
    QVRgetobjval(e.env, lp, &r.obj);
    QVRfreeprob(e.env, &lp);
    return r;
}

TEST(BarrierOoc, SmallLpOutOfCoreReachesTheInCoreSolution) {
    ScratchDir dir;
    OocEnv core;
    const Result a = solve_small(core);
    ASSERT_EQ(a.error, 0);
    ASSERT_EQ(a.stat, 1);
    OocEnv e;
    e.out_of_core(dir.path, 1e-6);
    QVRsetintparam(e.env, QVR_PARAM_BARDISPLAY, 1);
    const Result b = solve_small(e);
    ASSERT_EQ(b.error, 0) << e.errors.all();
    EXPECT_EQ(b.stat, 1);
    EXPECT_NEAR(b.obj, a.obj, 1e-9);
    EXPECT_NEAR(b.x[0], a.x[0], 1e-9);
    EXPECT_NEAR(b.x[1], a.x[1], 1e-9);
    EXPECT_EQ(e.warnings.all().rfind("WARNING: not enough working storage allocated, increasing to ", 0), 0u)
        << e.warnings.all();
    const std::string out = e.results.all();
    EXPECT_NE(out.find("Creating directory " + dir.path + "/qvr"), std::string::npos) << out;
    EXPECT_NE(out.find(" for Barrier out-of-core files\n"), std::string::npos) << out;
    EXPECT_NE(out.find("MB factor matrix and "), std::string::npos) << out;
    EXPECT_EQ(dir.entries(), 0);
}

// Stops the barrier at its second iteration.
int stop_second(QVRENVptr, void *, int where, void *handle) {
    return where == QVR_CALLBACK_BARRIER && ++*static_cast<int *>(handle) == 2;
}

// The small model solved out of core in dir and stopped by the callback at the second
// iteration; the callback is gone again and ADVIND 1 asks the next run to continue.
QVRLPptr stopped_out_of_core(OocEnv &e, const ScratchDir &dir) {
    e.out_of_core(dir.path, 1e-6);
    QVRLPptr lp = load_small(e);
    int calls = 0;
    QVRsetlpcallbackfunc(e.env, stop_second, &calls);
    EXPECT_EQ(QVRbaropt(e.env, lp), 0);
    EXPECT_EQ(QVRgetstat(e.env, lp), 13);
    QVRsetlpcallbackfunc(e.env, nullptr, nullptr);
    QVRsetintparam(e.env, QVR_PARAM_ADVIND, 1);
    return lp;
}

// The error channel names code once.
void expect_reported_once(OocEnv &e, const char *code) {
    const std::string err = e.errors.all();
    const size_t at = err.find(code);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(code, at + 1), std::string::npos) << err;
}

// Out of core the barrier keeps only the pattern of its row-wise copy: a run stopped by the
// callback holds no row values and no block files (the kept factor is refactored before it is
// read again), and the continued run, which makes the files anew, rebuilds the copy in the
// kept row order and forms its products column-wise, ends at the in-core optimum.
TEST(BarrierOoc, RowCopyValuesFreedAndAContinuedRunFinishes) {
    ScratchDir dir;
    OocEnv core;
    const Result a = solve_small(core);
    ASSERT_EQ(a.error, 0);
    OocEnv e;
    QVRLPptr lp = stopped_out_of_core(e, dir);
    ASSERT_NE(lp->barrier, nullptr);
    EXPECT_TRUE(lp->barrier->factor->ooc);
    const BarrierRowCopy &rc = lp->barrier->problem->rowcopy;
    EXPECT_EQ(rc.val, nullptr);
    EXPECT_EQ(rc.unit_row, nullptr);
    EXPECT_NE(rc.colpos, nullptr);
    EXPECT_EQ(dir.entries(), 0);
    ASSERT_EQ(QVRbaropt(e.env, lp), 0) << e.errors.all();
    EXPECT_EQ(QVRgetstat(e.env, lp), 1);
    EXPECT_EQ(dir.entries(), 0);
    double x[2] = {0, 0}, value = 0.0;
    QVRgetobjval(e.env, lp, &value);
    QVRgetx(e.env, lp, x, 0, 1);
    EXPECT_NEAR(value, a.obj, 1e-9);
    EXPECT_NEAR(x[0], a.x[0], 1e-9);
    EXPECT_NEAR(x[1], a.x[1], 1e-9);
    QVRfreeprob(e.env, &lp);
    EXPECT_EQ(dir.entries(), 0);
}

// The continuation of a stopped run makes its directory anew: a working directory that is
// gone by then fails the continuation with the directory error, reported once.
TEST(BarrierOoc, ContinuationWithoutItsWorkDirectoryIsReportedOnce) {
    ScratchDir dir;
    OocEnv e;
    QVRLPptr lp = stopped_out_of_core(e, dir);
    QVRsetstrparam(e.env, QVR_PARAM_WORKDIR, (dir.path + "/gone").c_str());
    EXPECT_EQ(QVRbaropt(e.env, lp), QVRERR_FAIL_OPEN_WRITE);
    expect_reported_once(e, "1422");
    QVRfreeprob(e.env, &lp);
    EXPECT_EQ(dir.entries(), 0);
}

TEST(BarrierOoc, MissingWorkDirectoryIsReportedOnce) {
    OocEnv e;
    e.out_of_core("no-such-dir", 1e-6);
    const Result r = solve_small(e);
    EXPECT_EQ(r.error, QVRERR_FAIL_OPEN_WRITE);
    expect_reported_once(e, "1422");
}

TEST(BarrierOoc, NetlibModelsOutOfCoreMatchInCore) {
    const std::string data = test_data_dir() + "/netlib";
    // Working storage far below each factor's size: many windows.
    struct Model { const char *name; double workmem_mb; };
    const Model models[] = {{"afiro", 1e-6}, {"25fv47", 0.05}};
    if (!fs::exists(data + "/25fv47.mps.gz")) GTEST_SKIP() << "no netlib models in " << data;
    ScratchDir dir;
    for (const Model &model : models) {
        SCOPED_TRACE(model.name);
        const std::string file = data + "/" + model.name + ".mps.gz";
        OocEnv core;
        const Result a = solve_file(core, file);
        ASSERT_EQ(a.error, 0);
        for (int threads : {1, 4}) {
            OocEnv e;
            e.out_of_core(dir.path, model.workmem_mb);
            QVRsetintparam(e.env, QVR_PARAM_BARTHREADS, threads);
            QVRsetintparam(e.env, QVR_PARAM_BARDISPLAY, 1);
            const Result b = solve_file(e, file);
            ASSERT_EQ(b.error, 0) << e.errors.all();
            EXPECT_NE(e.results.all().find("Barrier out-of-core files"), std::string::npos);
            EXPECT_EQ(b.stat, a.stat);
            EXPECT_NEAR(b.obj, a.obj, 1e-9 * std::max(1.0, std::abs(a.obj)));
            EXPECT_EQ(dir.entries(), 0);
        }
    }
}

}  // namespace
