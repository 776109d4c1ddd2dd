// Basis files: the written layout of a solved basis, reading it back by names, installing it as
// a start that needs no further iterations, the errors and warnings of the reader and writer,
// the values of superbasic files, the restart file saved and loaded by the optimisers, and the
// recovery file written after running out of memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../env/data_dir.h"
#include "io_env.h"
#include "tiny_lp.h"
#include "env/memory.h"
#include "model/model.h"
#include "model/start.h"
#include "io/basis_file.h"
#include "simplex/simplex_work.h"

namespace {

// min sum x_j subject to x_j >= 1 for n rows: from the slack basis every row needs its own
// pivot, so a run takes at least n iterations whatever the pricing.
QVRLPptr make_chain(QVRENVptr env, const char *name, int n) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, name);
    std::vector<double> obj(n, 1.0), rhs(n, 1.0), val(n, 1.0), lb(n, 0.0), ub(n, 1e20);
    std::vector<char> sense(n, 'G');
    std::vector<int> beg(n), cnt(n, 1), ind(n);
    for (int j = 0; j < n; ++j) beg[j] = ind[j] = j;
    EXPECT_EQ(QVRcopylp(env, lp, n, n, 1, obj.data(), rhs.data(), sense.data(), beg.data(),
                        cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
    return lp;
}

double objective(QVRENVptr env, QVRLPptr lp) {
    double v = 0.0;
    EXPECT_EQ(QVRgetobjval(env, lp, &v), 0);
    return v;
}

struct BasisFiles : FileTest {};

TEST_F(BasisFiles, SolvedBasisWritesReadsAndRestartsWithoutIterations) {
    QVRLPptr lp = make_tiny(c.env);
    ASSERT_EQ(QVRlpopt(c.env, lp), 0);
    const int k = QVRgetitcnt(c.env, lp);
    const std::string file = path("tiny.bas");
    ASSERT_EQ(QVRmbasewrite(c.env, lp, file.c_str()), 0) << c.error;
    std::vector<std::string> lines = lines_of(read_file(file));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "NAME          TINY  Iterations " + std::to_string(k) + "  Rows 2  Cols 2");
    std::vector<std::string> pairs = {lines[1], lines[2]};
    std::sort(pairs.begin(), pairs.end());
    const bool xc1 = pairs[0].find("c1") != std::string::npos;
    EXPECT_EQ(pairs[0], std::string(" XU x         ") + (xc1 ? "c1      " : "c2      "));
    EXPECT_EQ(pairs[1], std::string(" XU y         ") + (xc1 ? "c2      " : "c1      "));
    EXPECT_EQ(lines[3], "ENDATA");

    const char *cn[2] = {"x", "y"}, *rn[2] = {"c1", "c2"};
    int cstat[2] = {-1, -1}, rstat[2] = {-1, -1};
    ASSERT_EQ(QVRmbaseread(c.env, file.c_str(), 2, 2, const_cast<char **>(cn),
                           const_cast<char **>(rn), cstat, rstat),
              0);
    EXPECT_EQ(cstat[0], 1);
    EXPECT_EQ(cstat[1], 1);
    EXPECT_EQ(rstat[0], 2);
    EXPECT_EQ(rstat[1], 2);

    QVRLPptr fresh = make_tiny(c.env);
    ASSERT_EQ(QVRreadcopybase(c.env, fresh, file.c_str()), 0) << c.error;
    ASSERT_EQ(QVRlpopt(c.env, fresh), 0);
    EXPECT_EQ(QVRgetitcnt(c.env, fresh), 0);
    EXPECT_NEAR(objective(c.env, fresh), 1.4, 1e-9);
    EXPECT_EQ(c.error, "");
    QVRfreeprob(c.env, &lp);
    QVRfreeprob(c.env, &fresh);
}

struct ReadCase {
    const char *name;
    const char *text;
    int status;                 // of QVRmbaseread
    const char *message;        // printed once on the error or warning channel, or ""
    int cstat[2], rstat[2];     // checked when status is 0
};
const ReadCase kReadCases[] = {
    {"superbasic record refused", "NAME\n SC x 1.5\nENDATA\n", 1554,
     "QOVRA Error  1554: Superbases are not allowed.\n", {}, {}},
    {"unknown indicator", "NAME\n XU x c1\n ZZ y c2\nENDATA\n", 1551,
     "QOVRA Error  1551: Line 3: Unrecognized basis indicator 'ZZ'.\n", {}, {}},
    {"empty first name", "NAME\n XU\nENDATA\n", 1553,
     "QOVRA Error  1553: Line 2: Wrong number of entries.\n", {}, {}},
    {"no NAME line", " XU x c1\nENDATA\n", 1441, "QOVRA Error  1441: Line 1: No NAME section.\n",
     {}, {}},
    {"unknown column still sets the row", "NAME\n XU X9 c1\nENDATA\n", 0,
     "Warning, line 2: 'X9' is not a variable.\n", {0, 0}, {2, 1}},
    {"missing ENDATA", "NAME\n XL y c2\n UL x\n", 0, "Warning: 'ENDATA' missing.\n", {2, 1},
     {1, 0}},
    {"lower-case indicators and comments", "NAME  TINY\n* note\n xu x c2\n bs y\nENDATA\n", 0, "",
     {1, 1}, {1, 2}},
};

TEST_F(BasisFiles, ReaderStatusesErrorsAndWarnings) {
    const char *cn[2] = {"x", "y"}, *rn[2] = {"c1", "c2"};
    const std::string file = path("case.bas");
    for (const ReadCase &t : kReadCases) {
        SCOPED_TRACE(t.name);
        c.clear();
        write_file(file, t.text);
        int cstat[2] = {-1, -1}, rstat[2] = {-1, -1};
        EXPECT_EQ(QVRmbaseread(c.env, file.c_str(), 2, 2, const_cast<char **>(cn),
                               const_cast<char **>(rn), cstat, rstat),
                  t.status);
        const std::string &channel = t.status ? c.error : c.warning;
        EXPECT_EQ(channel, t.message);
        if (t.status) continue;
        EXPECT_EQ(cstat[0], t.cstat[0]);
        EXPECT_EQ(cstat[1], t.cstat[1]);
        EXPECT_EQ(rstat[0], t.rstat[0]);
        EXPECT_EQ(rstat[1], t.rstat[1]);
    }
    int cstat[2], rstat[2];
    c.clear();
    EXPECT_EQ(QVRmbaseread(c.env, file.c_str(), 2, 2, nullptr, const_cast<char **>(rn), cstat,
                           rstat),
              1219);
    EXPECT_EQ(count_of(c.error, "1219"), 1);
}

TEST_F(BasisFiles, WarningsPastTwentyAreCounted) {
    std::string text = "NAME\n";
    for (int k = 0; k < 23; ++k) text += " BS nothere\n";
    text += "ENDATA\n";
    const std::string file = path("many.bas");
    write_file(file, text);
    const char *cn[2] = {"x", "y"}, *rn[2] = {"c1", "c2"};
    int cstat[2], rstat[2];
    ASSERT_EQ(QVRmbaseread(c.env, file.c_str(), 2, 2, const_cast<char **>(cn),
                           const_cast<char **>(rn), cstat, rstat),
              0);
    EXPECT_EQ(count_of(c.warning, "is not a variable"), 20);
    EXPECT_EQ(count_of(c.warning, "3 warnings not printed.\n"), 1);
}

TEST_F(BasisFiles, WriterRefusesWithoutBasisWithWrongCountAndUnwritableFile) {
    QVRLPptr lp = make_tiny(c.env);
    const std::string file = path("none.bas");
    EXPECT_EQ(QVRmbasewrite(c.env, lp, file.c_str()), 1262);
    EXPECT_EQ(count_of(c.error, "1262"), 1);

    const int cstat[2] = {1, 1}, rstat[2] = {1, 2};   // three basic variables for two rows
    ASSERT_EQ(QVRcopybase(c.env, lp, cstat, rstat), 0);
    c.clear();
    EXPECT_EQ(QVRmbasewrite(c.env, lp, file.c_str()), 1555);
    EXPECT_EQ(c.error, "QOVRA Error  1555: 1 extra basic variable(s).\n");
    EXPECT_FALSE(std::filesystem::exists(file));

    const int good_c[2] = {1, 0}, good_r[2] = {2, 1};
    ASSERT_EQ(QVRcopybase(c.env, lp, good_c, good_r), 0);
    c.clear();
    EXPECT_EQ(QVRmbasewrite(c.env, lp, (dir + "/missing/dir/x.bas").c_str()), 1422);
    EXPECT_EQ(count_of(c.error, "1422"), 1);
    if (std::filesystem::exists("/dev/full")) {   // opens, but every write fails
        c.clear();
        EXPECT_EQ(QVRmbasewrite(c.env, lp, "/dev/full"), 1422);
        EXPECT_EQ(count_of(c.error, "1422"), 1);
    }
    // The stored basis without a run: short header, the row paired with the basic column.
    ASSERT_EQ(QVRmbasewrite(c.env, lp, file.c_str()), 0);
    EXPECT_EQ(read_file(file), "NAME          TINY\n XU x         c1      \nENDATA\n");
    QVRfreeprob(c.env, &lp);
}

TEST_F(BasisFiles, DefaultNamesAreAnnouncedAndWritten) {
    QVRLPptr lp = make_tiny(c.env, false);
    ASSERT_EQ(QVRlpopt(c.env, lp), 0);
    const std::string file = path("unnamed.bas");
    ASSERT_EQ(QVRmbasewrite(c.env, lp, file.c_str()), 0);
    EXPECT_EQ(c.warning, "Default variable names x1, x2 ... to be created.\n"
                         "Default row names c1, c2 ... to be created.\n");
    const std::string text = read_file(file);
    EXPECT_NE(text.find(" XU x1"), std::string::npos);
    EXPECT_NE(text.find(" XU x2"), std::string::npos);
    // Without names of its own the problem cannot take a basis file by names.
    EXPECT_EQ(QVRreadcopybase(c.env, lp, file.c_str()), 1219);
    QVRfreeprob(c.env, &lp);
}

// A stored start with primal values is written with BR, SR and SC records. Read back into a
// fresh problem it gives the same statuses and the same values, the slacks of 'G' rows and of
// a scaled problem included.
TEST_F(BasisFiles, StoredStartWithValuesRoundTrips) {
    for (bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "scaled" : "unscaled");
        QVRLPptr lp = make_tiny(c.env);
        if (scaled) {
            ASSERT_EQ(lp_scale_equilibrate(lp), 0);
            lp->data->saved_row_scale[0] = 2.0, lp->data->saved_row_scale[1] = 0.5;
            lp->data->saved_col_scale[0] = 4.0, lp->data->saved_col_scale[1] = 0.25;
            lp_rescale(c.env, lp);
        }
        const int cstat[2] = {1, 0}, rstat[2] = {2, 1};
        const double x[2] = {2.0, 0.0}, slack[2] = {0.0, -3.0};
        ASSERT_EQ(QVRcopystart(c.env, lp, cstat, rstat, x, slack, nullptr, nullptr), 0);
        const std::string file = path("values.bas");
        ASSERT_EQ(QVRmbasewrite(c.env, lp, file.c_str()), 0) << c.error;
        const std::string text = read_file(file);
        EXPECT_NE(text.find(" BR c2"), std::string::npos);
        EXPECT_NE(text.find(" SR c1"), std::string::npos);
        EXPECT_NE(text.find(" SC y"), std::string::npos);
        // Every record carries a value, and the values stand in one column.
        std::vector<std::string> lines = lines_of(text);
        for (size_t k = 2; k + 1 < lines.size(); ++k) EXPECT_EQ(lines[k].size(), lines[1].size());

        QVRLPptr fresh = make_tiny(c.env);
        ASSERT_EQ(QVRreadcopybase(c.env, fresh, file.c_str()), 0) << c.error;
        int got_c[2], got_r[2];
        ASSERT_EQ(QVRgetbase(c.env, fresh, got_c, got_r), 0);
        EXPECT_EQ(got_c[0], 1);
        EXPECT_EQ(got_c[1], 3);   // so is a nonbasic column
        EXPECT_EQ(got_r[0], 3);   // a nonbasic row of a file with values is read superbasic
        EXPECT_EQ(got_r[1], 1);
        double gx[2], gs[2];
        lp_start_user_values(fresh, gx, gs, nullptr, nullptr);
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(gx[k], x[k], 1e-12);
            EXPECT_NEAR(gs[k], slack[k], 1e-12);
        }
        QVRfreeprob(c.env, &lp);
        QVRfreeprob(c.env, &fresh);
    }
}

TEST(RestartFileName, BasisFileStem) {
    const char *cases[][2] = {
        {"model.mps.gz", "model"}, {"model.mps", "model"}, {"model.GZ", "model"},
        {"model", "model"},        {"data.d/model", "data.d/model"}, {"a.b.lp.Z", "a.b"},
        {".hidden", ""},
    };
    for (auto &c : cases) {
        char out[64];
        EXPECT_EQ(bas_file_stem(out, sizeof out, c[0]), 0);
        EXPECT_STREQ(out, c[1]) << c[0];
    }
}

TEST(RestartFileName, StemFollowedBySuffix) {
    const char *cases[][2] = {
        {"model.mps", "model.xxx"},       {"model.mps.gz", "model.xxx"},
        {"model", "model.xxx"},           {"dir.v2/model", "dir.v2/model.xxx"},
        {"/tmp/a/model.MPS.Z", "/tmp/a/model.xxx"},
    };
    for (auto &t : cases) {
        char out[1024];
        ASSERT_EQ(bas_restart_file_name(t[0], out, sizeof out), 0) << t[0];
        EXPECT_STREQ(out, t[1]);
    }
    // A name whose restart file would not fit is refused, never cut or overrun.
    const std::string long_name(1020, 'a');
    char out[1024];
    EXPECT_EQ(bas_restart_file_name(long_name.c_str(), out, sizeof out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(bas_restart_file_name(long_name.substr(0, 1019).c_str(), out, sizeof out), 0);
    EXPECT_EQ(bas_restart_file_name(nullptr, out, sizeof out), -1);
}

// The optimisers save the basis every BASINTERVAL iterations to the restart file and a later
// run with XXXIND loads it; a file of another problem is refused and the run starts afresh.
TEST_F(BasisFiles, RestartFileSavedAndLoadedByBothOptimisers) {
    struct Optimiser {
        const char *name;
        int (*run)(QVRENVptr, QVRLPptr);
    };
    const Optimiser optimisers[] = {{"dual", QVRlpopt}, {"primal", QVRprimopt}};
    const int n = 300;
    ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_PREIND, 0), 0);
    for (const Optimiser &o : optimisers) {
        SCOPED_TRACE(o.name);
        const std::string model = path("model.mps.gz"), restart = path("model.xxx");
        std::filesystem::remove(restart);
        QVRLPptr full = make_chain(c.env, model.c_str(), n);
        ASSERT_EQ(o.run(c.env, full), 0);
        const int full_iterations = QVRgetitcnt(c.env, full);
        ASSERT_GE(full_iterations, n);
        EXPECT_FALSE(std::filesystem::exists(restart));   // the default interval saves nothing

        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_BASINTERVAL, 100), 0);
        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_ITLIM, 250), 0);
        QVRLPptr lp = make_chain(c.env, model.c_str(), n);
        c.clear();
        ASSERT_EQ(o.run(c.env, lp), 0);
        EXPECT_EQ(QVRgetstat(c.env, lp), SOLSTAT_ITLIM);
        const std::string saved = "Basis written to file '" + restart + "'.\n";
        EXPECT_EQ(count_of(c.results, saved), 2) << c.results;
        ASSERT_TRUE(std::filesystem::exists(restart));
        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_BASINTERVAL, 2100000000), 0);
        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_ITLIM, 2100000000), 0);

        // A fresh copy with XXXIND starts where the file left off.
        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_XXXIND, 1), 0);
        QVRLPptr again = make_chain(c.env, model.c_str(), n);
        c.clear();
        ASSERT_EQ(o.run(c.env, again), 0);
        EXPECT_EQ(count_of(c.results, "Load of restart from file succeeded.\n"), 1);
        EXPECT_NEAR(objective(c.env, again), n, 1e-9);
        EXPECT_LT(QVRgetitcnt(c.env, again), full_iterations);

        // Header counts of another problem: the load fails and the run starts from slacks.
        std::string text = read_file(restart);
        text.replace(text.find("Rows 300"), 8, "Rows 299");
        write_file(restart, text);
        QVRLPptr other = make_chain(c.env, model.c_str(), n);
        c.clear();
        ASSERT_EQ(o.run(c.env, other), 0);
        EXPECT_EQ(count_of(c.results, "Load of restart from file failed.\n"), 1);
        EXPECT_NEAR(objective(c.env, other), n, 1e-9);
        EXPECT_GE(QVRgetitcnt(c.env, other), n);
        EXPECT_EQ(c.error, "");
        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_XXXIND, 0), 0);
        for (QVRLPptr p : {full, lp, again, other}) QVRfreeprob(c.env, &p);
    }
}

// Out of memory after some iterations: the run stores the basis it reached as the start and
// saves it to the recovery file, from which a later run resumes. Each allocation of the solve
// fails in turn; those that fail inside the iterations end the run that way.
TEST_F(BasisFiles, RecoveryFileAfterRunningOutOfMemory) {
    const std::string model = path("big.lp"), restart = path("big.xxx");
    const std::string announced = "Basis recovery file written to '" + restart + "'.\n";
    ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_PREIND, 0), 0);
    for (auto run : {QVRlpopt, QVRprimopt}) {
        SCOPED_TRACE(run == QVRlpopt ? "dual" : "primal");
        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_XXXIND, 0), 0);
        QVRLPptr plain = make_chain(c.env, model.c_str(), 60);
        mem_fail_allocation(-1);
        ASSERT_EQ(run(c.env, plain), 0);
        const long total = mem_allocations_counted();
        QVRfreeprob(c.env, &plain);
        int recovered = 0;
        for (long k = 0; k < total; ++k) {
            QVRLPptr lp = make_chain(c.env, model.c_str(), 60);
            c.clear();
            mem_fail_allocation(k);
            const int status = run(c.env, lp);
            mem_fail_allocation(-1);
            if (status == 1001 && count_of(c.results, announced) == 1) {
                ++recovered;
                EXPECT_EQ(lp->work, nullptr);
                EXPECT_EQ(lp->factor, nullptr);
                const std::string text = read_file(restart);
                const std::string head = "NAME          " + model + "  Iterations ";
                ASSERT_EQ(text.rfind(head, 0), 0u) << text;
                EXPECT_GT(std::atoi(text.c_str() + head.size()), 0) << text;
            }
            QVRfreeprob(c.env, &lp);
        }
        ASSERT_GT(recovered, 0);
        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_XXXIND, 1), 0);
        QVRLPptr again = make_chain(c.env, model.c_str(), 60);
        c.clear();
        ASSERT_EQ(run(c.env, again), 0);
        EXPECT_EQ(count_of(c.results, "Load of restart from file succeeded.\n"), 1);
        EXPECT_NEAR(objective(c.env, again), 60.0, 1e-9);
        QVRfreeprob(c.env, &again);
    }
}

// Every public netlib model: its solved basis, written and read into a freshly read copy, is
// optimal as it stands.
TEST(BasisFilesData, NetlibBasesRestartWithoutIterations) {
    const std::string dir = test_data_dir() + "/netlib";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
    std::vector<std::string> files;
    for (auto &e : std::filesystem::directory_iterator(dir))
        if (e.path().string().ends_with(".mps.gz")) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    const std::string tmp = temp_dir();
    for (const std::string &f : files) {
        SCOPED_TRACE(f);
        CapturedEnv c;
        int status = 0;
        QVRLPptr lp = QVRcreateprob(c.env, &status, "p");
        ASSERT_EQ(QVRreadcopyprob(c.env, lp, f.c_str(), nullptr), 0);
        ASSERT_EQ(QVRlpopt(c.env, lp), 0);
        if (QVRgetstat(c.env, lp) != SOLSTAT_OPTIMAL) continue;
        const std::string bas = tmp + "/model.bas";
        ASSERT_EQ(QVRmbasewrite(c.env, lp, bas.c_str()), 0) << c.error;
        QVRLPptr fresh = QVRcreateprob(c.env, &status, "q");
        ASSERT_EQ(QVRreadcopyprob(c.env, fresh, f.c_str(), nullptr), 0);
        ASSERT_EQ(QVRreadcopybase(c.env, fresh, bas.c_str()), 0) << c.error;
        ASSERT_EQ(QVRlpopt(c.env, fresh), 0);
        EXPECT_EQ(QVRgetitcnt(c.env, fresh), 0);
        const double a = objective(c.env, lp), b = objective(c.env, fresh);
        EXPECT_LE(std::fabs(a - b), 1e-9 * (1.0 + std::fabs(a)));
        QVRfreeprob(c.env, &lp);
        QVRfreeprob(c.env, &fresh);
    }
    std::filesystem::remove_all(tmp);
}

}  // namespace
