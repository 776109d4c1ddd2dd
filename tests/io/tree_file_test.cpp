// Tree files through the exports: a search stopped by its node limit is written, read into a
// fresh problem of the same model and continued to the optimum of an uninterrupted run; the
// calls and files the exports refuse, each with its code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "env/error_codes.h"
#include "env/errors.h"
#include "io_env.h"
#include "../mip/knapsack_model.h"
#include "model/model.h"
#include "qovra.h"

namespace {

constexpr int kItems = 30;
constexpr int kStopAt = 60;

Problem *prob(QVRLPptr lp) { return reinterpret_cast<Problem *>(lp); }

// A private directory for the files of one test, removed with what it holds.
struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/qvrtreXXXXXX";
        path = mkdtemp(name) ? name : "/tmp";
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

struct Settings {
    int preind;
    int probe;
    int nodefileind;
    double workmem;
};

void apply(QVRENVptr env, const Settings &s) {
    for (auto [param, value] :
         {std::pair{QVR_PARAM_PREIND, s.preind}, {QVR_PARAM_NODESEL, 1},
          {QVR_PARAM_HEURFREQ, -1}, {QVR_PARAM_MIPTHREADS, 1}, {QVR_PARAM_PROBE, s.probe},
          {QVR_PARAM_NODEFILEIND, s.nodefileind}})
        ASSERT_EQ(QVRsetintparam(env, param, value), 0);
    ASSERT_EQ(QVRsetdblparam(env, QVR_PARAM_WORKMEM, s.workmem), 0);
}

// The knapsack with a column fixed at 0 in its row (which presolve removes), written as a
// model file, so that every problem of a test is read from it. With semi set, the extra
// column is semi-continuous instead: 0 or between 2 and 10.
std::string model_file(const TempDir &dir, bool semi = false) {
    CapturedEnv c;
    QVRLPptr lp = correlated_knapsack(c.env, kItems);
    const double obj = semi ? 1.0 : 5.0, lb = semi ? 2.0 : 0.0, ub = semi ? 10.0 : 0.0;
    const double coef = 3.0;
    const int beg = 0, row = 0;
    EXPECT_EQ(QVRaddcols(c.env, lp, 1, 1, &obj, &beg, &row, &coef, &lb, &ub, nullptr), 0);
    if (semi) {
        const int col = kItems;
        const char type = 'S';
        EXPECT_EQ(QVRchgctype(c.env, lp, 1, &col, &type), 0);
    }
    const std::string path = dir.file(semi ? "semi.mps" : "knapsack.mps");
    EXPECT_EQ(QVRwriteprob(c.env, lp, path.c_str(), nullptr), 0);
    QVRfreeprob(c.env, &lp);
    return path;
}

QVRLPptr read_model(QVRENVptr env, const std::string &path) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "knapsack");
    EXPECT_EQ(QVRreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    return lp;
}

std::string file_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

double mip_objective(QVRENVptr env, QVRLPptr lp) {
    double z = 0.0;
    EXPECT_EQ(QVRgetmipobjval(env, lp, &z), 0);
    return z;
}

// A search stopped after kStopAt nodes with open nodes left, written to tree, then continued
// in memory: *nodes gets the node count of the continued run.
void stopped_run(const Settings &s, const std::string &model, const std::string &tree,
                 int *nodes) {
    CapturedEnv c;
    apply(c.env, s);
    QVRLPptr lp = read_model(c.env, model);
    ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_NODELIM, kStopAt), 0);
    ASSERT_EQ(QVRmipopt(c.env, lp), 0);
    ASSERT_EQ(QVRgetnodecnt(c.env, lp), kStopAt);
    ASSERT_GT(QVRgetnodeleftcnt(c.env, lp), 0);
    ASSERT_EQ(QVRtreewrite(c.env, lp, tree.c_str()), 0) << c.error;
    ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_NODELIM, 2100000000), 0);
    ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_ADVIND, 1), 0);
    ASSERT_EQ(QVRmipopt(c.env, lp), 0);
    *nodes = QVRgetnodecnt(c.env, lp);
    QVRfreeprob(c.env, &lp);
}

struct ResumeCase {
    const char *name;
    Settings settings;
    const char *file;
    bool semi;
};

TEST(TreeFile, StoppedRunsContinueFromTheFile) {
    TempDir dir;
    const std::string models[2] = {model_file(dir), model_file(dir, true)};
    double optima[2] = {0.0, 0.0};
    for (int k = 0; k < 2; ++k) {
        CapturedEnv ref;
        apply(ref.env, Settings{0, 0, 0, 2048.0});
        QVRLPptr lp = read_model(ref.env, models[k]);
        ASSERT_EQ(QVRmipopt(ref.env, lp), 0);
        ASSERT_EQ(QVRgetstat(ref.env, lp), 101);
        optima[k] = mip_objective(ref.env, lp);
        QVRfreeprob(ref.env, &lp);
    }
    const ResumeCase cases[] = {
        {"problem itself", {0, 0, 0, 2048.0}, "run.tre", false},
        {"presolved", {1, 0, 0, 2048.0}, "run.tre", false},
        {"presolved with its matrix stored", {1, 2, 0, 2048.0}, "run.tre", false},
        {"node-file blocks", {0, 0, 1, 0.0}, "run.tre", false},
        {"blocks in files", {0, 0, 3, 0.0}, "run.tre", false},
        {"compressed", {1, 0, 0, 2048.0}, "run.tre.gz", false},
        {"semi-continuous column", {0, 0, 0, 2048.0}, "run.tre", true},
    };
    for (const ResumeCase &rc : cases) {
        SCOPED_TRACE(rc.name);
        const std::string &model = models[rc.semi];
        const double optimum = optima[rc.semi];
        const std::string tree = dir.file(rc.file);
        int in_memory = 0;
        stopped_run(rc.settings, model, tree, &in_memory);
        if (HasFatalFailure()) return;
        if (std::string(rc.file).ends_with(".gz")) {
            EXPECT_FALSE(gunzip_text(tree).empty());
        }

        CapturedEnv c;
        apply(c.env, rc.settings);
        QVRLPptr lp = read_model(c.env, model);
        ASSERT_EQ(QVRreadcopytree(c.env, lp, tree.c_str()), 0) << c.error;
        if (rc.settings.nodefileind == 0) {
            // Everything read goes out again as it came in.
            const std::string again = dir.file("again.tre");
            ASSERT_EQ(QVRtreewrite(c.env, lp, again.c_str()), 0) << c.error;
            const bool gz = std::string(rc.file).ends_with(".gz");
            EXPECT_EQ(gz ? gunzip_text(tree) : file_text(tree), file_text(again));
        }
        EXPECT_EQ(prob(lp)->presolve != nullptr, rc.settings.preind == 1);
        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_ADVIND, 1), 0);
        ASSERT_EQ(QVRmipopt(c.env, lp), 0) << c.error;
        EXPECT_EQ(QVRgetstat(c.env, lp), 101);
        // The search takes the nodes in the order the stopped run would have taken them.
        EXPECT_GT(QVRgetnodecnt(c.env, lp), kStopAt);
        EXPECT_EQ(QVRgetnodecnt(c.env, lp), in_memory);
        EXPECT_NEAR(mip_objective(c.env, lp), optimum, 1e-6);
        EXPECT_EQ(c.error, "");
        QVRfreeprob(c.env, &lp);
        std::remove(tree.c_str());
    }
}

// The bytes of a file with its first bytes replaced, or cut after n bytes.
void patch(const std::string &path, size_t at, const void *bytes, size_t n) {
    std::string text = file_text(path);
    text.replace(at, n, static_cast<const char *>(bytes), n);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void cut_after(const std::string &path, size_t n) {
    const std::string text = file_text(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text.substr(0, n);
}

TEST(TreeFile, RefusedCalls) {
    TempDir dir;
    const std::string model = model_file(dir);
    const std::string tree = dir.file("run.tre");
    int in_memory = 0;
    stopped_run(Settings{0, 0, 0, 2048.0}, model, tree, &in_memory);
    CapturedEnv c;
    apply(c.env, Settings{0, 0, 0, 2048.0});
    QVRLPptr lp = read_model(c.env, model);
    EXPECT_EQ(QVRtreewrite(nullptr, lp, tree.c_str()), QVRERR_NO_ENVIRONMENT);
    EXPECT_EQ(QVRreadcopytree(nullptr, lp, tree.c_str()), QVRERR_NO_ENVIRONMENT);
    EXPECT_EQ(QVRtreewrite(c.env, nullptr, tree.c_str()), QVRERR_NO_PROBLEM);
    EXPECT_EQ(QVRreadcopytree(c.env, nullptr, tree.c_str()), QVRERR_NO_PROBLEM);
    // A MIP without a run, and a run that lost its tree, have no tree to write.
    EXPECT_EQ(QVRtreewrite(c.env, lp, dir.file("none.tre").c_str()), Err::NoTree);
    EXPECT_NE(c.error.find("Current problem has no tree"), std::string::npos);
    ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_NODELIM, 5), 0);
    ASSERT_EQ(QVRmipopt(c.env, lp), 0);
    for (int lost : {116, 117}) {
        const int kept = prob(lp)->status;
        prob(lp)->status = lost;
        EXPECT_EQ(QVRtreewrite(c.env, lp, dir.file("none.tre").c_str()), Err::NoTree);
        prob(lp)->status = kept;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.tre")));
    EXPECT_EQ(QVRtreewrite(c.env, lp, nullptr), QVRERR_NO_FILENAME);
    EXPECT_EQ(QVRtreewrite(c.env, lp, ""), QVRERR_NO_FILENAME);
    EXPECT_EQ(QVRreadcopytree(c.env, lp, nullptr), QVRERR_NULL_POINTER);
    c.clear();
    const std::string nowhere = dir.file("missing/run.tre");
    EXPECT_EQ(QVRtreewrite(c.env, lp, nowhere.c_str()), QVRERR_FAIL_OPEN_WRITE);
    EXPECT_NE(c.error.find("Could not open file '" + nowhere + "' for writing"),
              std::string::npos);
    // A full device fails the write, at the latest when the file is closed.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(QVRtreewrite(c.env, lp, "/dev/full"), Err::TreWrite);
    }
    // An LP has no tree to write or read.
    ASSERT_EQ(QVRchgprobtype(c.env, lp, 0), 0);
    EXPECT_EQ(QVRtreewrite(c.env, lp, tree.c_str()), Err::NotMip);
    EXPECT_EQ(QVRreadcopytree(c.env, lp, tree.c_str()), Err::NotMip);
    QVRfreeprob(c.env, &lp);

    // The default extension is tried when the name does not open.
    lp = read_model(c.env, model);
    EXPECT_EQ(QVRreadcopytree(c.env, lp, dir.file("run").c_str()), 0) << c.error;
    QVRfreeprob(c.env, &lp);
}

// Files and problems the reader refuses: each case changes a copy of a good file or the
// problem it is read into, and expects its code and its line; a failed read leaves a problem
// that a new search solves from the start.
struct RefusedRead {
    const char *name;
    void (*change)(const std::string &file, QVRENVptr env, QVRLPptr lp);
    int code;
    const char *text;
};

const RefusedRead kRefusedReads[] = {
    {"another version",
     [](const std::string &f, QVRENVptr, QVRLPptr) { patch(f, 0, "8\x01" "9", 3); }, 3403,
     "Can't read TRE file written by QOVRA 8\\x019"},
    {"name length 600",
     [](const std::string &f, QVRENVptr, QVRLPptr) {
         const int32_t n = 600;
         patch(f, 3, &n, 4);
     },
     3414, "has an incompatible format"},
    {"one more column",
     [](const std::string &, QVRENVptr env, QVRLPptr lp) {
         const double one = 1.0, zero = 0.0;
         const int beg = 0, row = 0;
         ASSERT_EQ(QVRaddcols(env, lp, 1, 1, &one, &beg, &row, &one, &zero, &one, nullptr), 0);
     },
     3405, "Number of nonzeros in TRE file"},
    {"an integer column made continuous",
     [](const std::string &, QVRENVptr env, QVRLPptr lp) {
         const int cols[2] = {3, kItems};
         const char types[2] = {'C', 'B'};
         ASSERT_EQ(QVRchgctype(env, lp, 2, cols, types), 0);
     },
     3409, "Different type in TRE file"},
    {"cut short",
     [](const std::string &f, QVRENVptr, QVRLPptr) { cut_after(f, file_text(f).size() / 2); },
     3401, "Not enough data in TRE file"},
    {"too little memory without node files",
     [](const std::string &, QVRENVptr env, QVRLPptr) {
         ASSERT_EQ(QVRsetdblparam(env, QVR_PARAM_WORKMEM, 0.0), 0);
     },
     3413, "Tree memory limit exceeded"},
};

TEST(TreeFile, RefusedReads) {
    TempDir dir;
    const std::string model = model_file(dir);
    const std::string good = dir.file("good.tre");
    int in_memory = 0;
    stopped_run(Settings{0, 0, 0, 2048.0}, model, good, &in_memory);
    for (const RefusedRead &r : kRefusedReads) {
        SCOPED_TRACE(r.name);
        const std::string tree = dir.file("bad.tre");
        std::filesystem::copy_file(good, tree, std::filesystem::copy_options::overwrite_existing);
        CapturedEnv c;
        apply(c.env, Settings{0, 0, 0, 2048.0});
        QVRLPptr lp = read_model(c.env, model);
        r.change(tree, c.env, lp);
        c.clear();
        EXPECT_EQ(QVRreadcopytree(c.env, lp, tree.c_str()), r.code);
        EXPECT_NE(c.error.find(r.text), std::string::npos) << c.error;
        EXPECT_EQ(count_of(c.error, "QOVRA Error  " + std::to_string(r.code)), 1) << c.error;
        ASSERT_EQ(QVRsetdblparam(c.env, QVR_PARAM_WORKMEM, 2048.0), 0);
        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_ADVIND, 1), 0);
        ASSERT_EQ(QVRmipopt(c.env, lp), 0);
        EXPECT_EQ(QVRgetstat(c.env, lp), 101);
        QVRfreeprob(c.env, &lp);
    }
}

// The presolve settings of a presolved run must be those in force when it is read; a run on
// the problem itself reads under any.
TEST(TreeFile, PresolveSettingsOfTheRun) {
    TempDir dir;
    const std::string model = model_file(dir);
    const std::string plain = dir.file("plain.tre"), presolved = dir.file("presolved.tre");
    int nodes = 0;
    stopped_run(Settings{0, 0, 0, 2048.0}, model, plain, &nodes);
    stopped_run(Settings{1, 0, 0, 2048.0}, model, presolved, &nodes);
    {
        CapturedEnv c;
        apply(c.env, Settings{1, 0, 0, 2048.0});
        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_AGGFILL, 3), 0);
        QVRLPptr lp = read_model(c.env, model);
        EXPECT_EQ(QVRreadcopytree(c.env, lp, presolved.c_str()), 3410);
        EXPECT_EQ(count_of(c.error, "Presolve setting for "), 1) << c.error;
        EXPECT_NE(c.error.find("Presolve setting for aggregator fill "), std::string::npos);
        c.clear();
        EXPECT_EQ(QVRreadcopytree(c.env, lp, plain.c_str()), 0) << c.error;
        QVRfreeprob(c.env, &lp);
    }
    // A tolerance below 1e-10 runs, and is compared, as 1e-9; the parameter keeps its value.
    const std::string tight = dir.file("tight.tre");
    {
        CapturedEnv c;
        apply(c.env, Settings{1, 0, 0, 2048.0});
        ASSERT_EQ(QVRsetdblparam(c.env, QVR_PARAM_EPINT, 1e-12), 0);
        QVRLPptr lp = read_model(c.env, model);
        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_NODELIM, kStopAt), 0);
        ASSERT_EQ(QVRmipopt(c.env, lp), 0);
        ASSERT_EQ(QVRtreewrite(c.env, lp, tight.c_str()), 0) << c.error;
        QVRfreeprob(c.env, &lp);
    }
    for (double epint : {1e-12, 1e-9, 1e-11}) {
        CapturedEnv c;
        apply(c.env, Settings{1, 0, 0, 2048.0});
        ASSERT_EQ(QVRsetdblparam(c.env, QVR_PARAM_EPINT, epint), 0);
        QVRLPptr lp = read_model(c.env, model);
        EXPECT_EQ(QVRreadcopytree(c.env, lp, tight.c_str()), 0) << epint << c.error;
        double now = 0.0;
        ASSERT_EQ(QVRgetdblparam(c.env, QVR_PARAM_EPINT, &now), 0);
        EXPECT_EQ(now, epint);
        QVRfreeprob(c.env, &lp);
    }
    CapturedEnv c;
    apply(c.env, Settings{1, 0, 0, 2048.0});
    QVRLPptr lp = read_model(c.env, model);
    EXPECT_EQ(QVRreadcopytree(c.env, lp, tight.c_str()), 3410);
    EXPECT_NE(c.error.find("Presolve setting for integrality tolerance "), std::string::npos);
    QVRfreeprob(c.env, &lp);
}

// A search with a quadratic objective stopped after its root goes on from the file to the
// optimum of the fixture's table.
TEST(TreeFile, QuadraticObjective) {
    TempDir dir;
    const std::string model = std::string(QOVRA_FIXTURES) + "/miqp/M3.mps";
    const std::string tree = dir.file("run.tre");
    {
        CapturedEnv c;
        QVRLPptr lp = read_model(c.env, model);
        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_NODELIM, 1), 0);
        ASSERT_EQ(QVRmipopt(c.env, lp), 0) << c.error;
        if (QVRgetnodeleftcnt(c.env, lp) <= 0) GTEST_SKIP() << "the root settled the search";
        ASSERT_EQ(QVRtreewrite(c.env, lp, tree.c_str()), 0) << c.error;
        QVRfreeprob(c.env, &lp);
    }
    CapturedEnv c;
    QVRLPptr lp = read_model(c.env, model);
    ASSERT_EQ(QVRreadcopytree(c.env, lp, tree.c_str()), 0) << c.error;
    ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_ADVIND, 1), 0);
    ASSERT_EQ(QVRmipopt(c.env, lp), 0) << c.error;
    EXPECT_EQ(QVRgetstat(c.env, lp), 101);
    EXPECT_NEAR(mip_objective(c.env, lp), -2.75, 1e-6);
    QVRfreeprob(c.env, &lp);
}

// A presolved search stopped before it had any integer solution goes on from its file to the
// optimum: the incumbent read without a solution keeps room for the one the search finds.
TEST(TreeFile, StoppedWithoutIncumbentContinuesFromTheFile) {
    TempDir dir;
    const std::string model = model_file(dir), tree = dir.file("run.tre");
    const Settings presolved{1, 0, 0, 2048.0};
    double optimum = 0.0;
    {
        CapturedEnv c;
        apply(c.env, presolved);
        QVRLPptr lp = read_model(c.env, model);
        ASSERT_EQ(QVRmipopt(c.env, lp), 0) << c.error;
        optimum = mip_objective(c.env, lp);
        QVRfreeprob(c.env, &lp);
    }
    {
        CapturedEnv c;
        apply(c.env, presolved);
        QVRLPptr lp = read_model(c.env, model);
        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_NODELIM, 1), 0);
        ASSERT_EQ(QVRmipopt(c.env, lp), 0) << c.error;
        ASSERT_EQ(QVRgetstat(c.env, lp), 106);
        ASSERT_EQ(QVRtreewrite(c.env, lp, tree.c_str()), 0) << c.error;
        QVRfreeprob(c.env, &lp);
    }
    CapturedEnv c;
    apply(c.env, presolved);
    QVRLPptr lp = read_model(c.env, model);
    ASSERT_EQ(QVRreadcopytree(c.env, lp, tree.c_str()), 0) << c.error;
    ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_ADVIND, 1), 0);
    ASSERT_EQ(QVRmipopt(c.env, lp), 0) << c.error;
    EXPECT_EQ(QVRgetstat(c.env, lp), 101);
    EXPECT_NEAR(mip_objective(c.env, lp), optimum, 1e-6);
    QVRfreeprob(c.env, &lp);
}

// The fewest rows of a node LP over the node solves of a search past its root, by the solve
// callback.
int fewest_node_rows(QVRENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
    *action = 0;
    QVRLPptr node_lp = nullptr;
    int done = 0;
    if (QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_NODE_COUNT, &done) == 0 &&
        done > 0 && QVRgetcallbacknodelp(env, cbdata, wherefrom, &node_lp) == 0 && node_lp) {
        int *fewest = static_cast<int *>(handle);
        *fewest = std::min(*fewest, QVRgetnumrows(env, node_lp));
    }
    return 0;
}

// The cuts the root left in the node problem are rows of every node LP of a search continued
// past the root, in memory and from a tree file.
TEST(TreeFile, ContinuedSearchKeepsTheRootCuts) {
    TempDir dir;
    const std::string model = model_file(dir), tree = dir.file("run.tre");
    const Settings plain{0, 0, 0, 2048.0};
    int stopped_rows = INT32_MAX, in_memory_rows = INT32_MAX, model_rows = 0;
    {
        CapturedEnv c;
        apply(c.env, plain);
        QVRLPptr lp = read_model(c.env, model);
        model_rows = QVRgetnumrows(c.env, lp);
        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_FRACCUTS, 2), 0);
        ASSERT_EQ(QVRsetsolvecallbackfunc(c.env, fewest_node_rows, &stopped_rows), 0);
        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_NODELIM, kStopAt), 0);
        ASSERT_EQ(QVRmipopt(c.env, lp), 0) << c.error;
        ASSERT_GT(QVRgetnodeleftcnt(c.env, lp), 0);
        ASSERT_EQ(QVRtreewrite(c.env, lp, tree.c_str()), 0) << c.error;
        // The root's cuts are in every node LP of the stopped search.
        ASSERT_GT(stopped_rows, model_rows);
        ASSERT_LT(stopped_rows, INT32_MAX);
        ASSERT_EQ(QVRsetsolvecallbackfunc(c.env, fewest_node_rows, &in_memory_rows), 0);
        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_NODELIM, 2100000000), 0);
        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_ADVIND, 1), 0);
        ASSERT_EQ(QVRmipopt(c.env, lp), 0) << c.error;
        EXPECT_EQ(QVRgetstat(c.env, lp), 101);
        QVRfreeprob(c.env, &lp);
    }
    EXPECT_EQ(in_memory_rows, stopped_rows);
    CapturedEnv c;
    apply(c.env, plain);
    QVRLPptr lp = read_model(c.env, model);
    ASSERT_EQ(QVRreadcopytree(c.env, lp, tree.c_str()), 0) << c.error;
    int from_file_rows = INT32_MAX;
    ASSERT_EQ(QVRsetsolvecallbackfunc(c.env, fewest_node_rows, &from_file_rows), 0);
    ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_ADVIND, 1), 0);
    ASSERT_EQ(QVRmipopt(c.env, lp), 0) << c.error;
    EXPECT_EQ(QVRgetstat(c.env, lp), 101);
    EXPECT_EQ(from_file_rows, stopped_rows);
    QVRfreeprob(c.env, &lp);
}

}  // namespace
