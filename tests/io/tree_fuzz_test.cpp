// Tree files of stopped searches on public models, damaged byte by byte and cut short: every
// read ends with 0 or a code, and a search continued from a damaged file that read ends
// without a crash.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../env/data_dir.h"
#include "env/error_codes.h"
#include "io_env.h"
#include "qovra.h"

namespace {

// Small models whose searches leave open nodes after a few dozen nodes, presolved or not.
struct FuzzModel {
    const char *name;
    int preind;
};
constexpr FuzzModel kModels[] = {{"p0033", 1}, {"lseu", 0}, {"mod008", 1},
                                 {"stein27", 0}, {"misc03", 1}, {"flugpl", 0}};

std::string file_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put_file(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A code the reader may give for a damaged file: a tree-file code, a model mismatch, memory.
bool tree_code(int s) {
    return s == 0 || (s >= 3401 && s <= 3415) || s == QVRERR_NO_MEMORY ||
           s == Err::TreeOutOfMemory;
}

void settings(QVRENVptr env, int preind, int nodes) {
    ASSERT_EQ(QVRsetintparam(env, QVR_PARAM_PREIND, preind), 0);
    ASSERT_EQ(QVRsetintparam(env, QVR_PARAM_MIPTHREADS, 1), 0);
    ASSERT_EQ(QVRsetintparam(env, QVR_PARAM_NODELIM, nodes), 0);
    ASSERT_EQ(QVRsetintparam(env, QVR_PARAM_MIPDISPLAY, 0), 0);
}

int rounds() {
    const char *v = std::getenv("QOVRA_TREE_FUZZ_ROUNDS");
    return v && std::atoi(v) > 0 ? std::atoi(v) : 150;
}

TEST(TreeFuzz, DamagedFilesOfPublicModels) {
    const std::string dir = test_data_dir() + "/miplib3";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
    char tmp[] = "/tmp/qvrfuzzXXXXXX";
    ASSERT_NE(mkdtemp(tmp), nullptr);
    const std::string tree = std::string(tmp) + "/run.tre", bad = std::string(tmp) + "/bad.tre";
    uint32_t seed = 2027;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    int checked = 0;
    for (const FuzzModel &m : kModels) {
        SCOPED_TRACE(m.name);
        const std::string model = dir + "/" + m.name + ".mps.gz";
        if (!file_exists(model)) continue;
        CapturedEnv c;
        settings(c.env, m.preind, 40);
        int status = 0;
        QVRLPptr lp = QVRcreateprob(c.env, &status, m.name);
        ASSERT_EQ(QVRreadcopyprob(c.env, lp, model.c_str(), nullptr), 0);
        ASSERT_EQ(QVRmipopt(c.env, lp), 0);
        if (QVRtreewrite(c.env, lp, tree.c_str()) != 0) {
            QVRfreeprob(c.env, &lp);
            continue;
        }
        QVRfreeprob(c.env, &lp);
        const std::string good = file_text(tree);
        ASSERT_GT(good.size(), 64u);
        lp = QVRcreateprob(c.env, &status, m.name);
        ASSERT_EQ(QVRreadcopyprob(c.env, lp, model.c_str(), nullptr), 0);
        ASSERT_EQ(QVRreadcopytree(c.env, lp, tree.c_str()), 0) << c.error;
        for (int round = 0; round < rounds(); ++round) {
            std::string damaged = good;
            if (round % 8 == 7) {
                damaged.resize(next() % damaged.size());
            } else {
                for (int k = 0; k <= round % 4; ++k) {
                    // Past the header most of the time, where the checks are deepest.
                    const size_t at = 64 + next() % (damaged.size() - 64);
                    damaged[at] = static_cast<char>(next() >> 24);
                }
            }
            put_file(bad, damaged);
            settings(c.env, m.preind, 20);
            ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_ADVIND, 0), 0);
            const int s = QVRreadcopytree(c.env, lp, bad.c_str());
            EXPECT_TRUE(tree_code(s)) << round << ": " << s;
            if (s == 0) {
                // The search goes on from what was read, whatever it holds.
                ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_ADVIND, 1), 0);
                QVRmipopt(c.env, lp);
            }
            ++checked;
            c.clear();
        }
        QVRfreeprob(c.env, &lp);
    }
    std::filesystem::remove_all(tmp);
    if (checked == 0) GTEST_SKIP() << "no model left a tree";
}

}  // namespace
