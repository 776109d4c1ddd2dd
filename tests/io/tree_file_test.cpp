// Tree files through the exports: a search stopped by its node limit is written, read into a
// fresh problem of the same model and continued to the optimum of an uninterrupted run; the
// calls and files the exports refuse, each with its code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "env/error_codes.h"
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
// model file, so that every problem of a test is read from it.
std::string model_file(const TempDir &dir) {
    CapturedEnv c;
    QVRLPptr lp = correlated_knapsack(c.env, kItems);
    const double obj = 5.0, zero = 0.0, coef = 3.0;
    const int beg = 0, row = 0;
    EXPECT_EQ(QVRaddcols(c.env, lp, 1, 1, &obj, &beg, &row, &coef, &zero, &zero, nullptr), 0);
    const std::string path = dir.file("knapsack.mps");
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
};

TEST(TreeFile, StoppedRunsContinueFromTheFile) {
    TempDir dir;
    const std::string model = model_file(dir);
    double optimum = 0.0;
    {
        CapturedEnv ref;
        apply(ref.env, Settings{0, 0, 0, 2048.0});
        QVRLPptr lp = read_model(ref.env, model);
        ASSERT_EQ(QVRmipopt(ref.env, lp), 0);
        ASSERT_EQ(QVRgetstat(ref.env, lp), 101);
        optimum = mip_objective(ref.env, lp);
        QVRfreeprob(ref.env, &lp);
    }
    const ResumeCase cases[] = {
        {"problem itself", {0, 0, 0, 2048.0}, "run.tre"},
        {"presolved", {1, 0, 0, 2048.0}, "run.tre"},
        {"presolved with its matrix stored", {1, 2, 0, 2048.0}, "run.tre"},
        {"node-file blocks", {0, 0, 1, 0.0}, "run.tre"},
        {"blocks in files", {0, 0, 3, 0.0}, "run.tre"},
        {"compressed", {1, 0, 0, 2048.0}, "run.tre.gz"},
    };
    for (const ResumeCase &rc : cases) {
        SCOPED_TRACE(rc.name);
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

}  // namespace
