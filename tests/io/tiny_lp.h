// Helpers of the basis and vector file tests: a temporary folder, whole-file reading and
// writing, and the two-variable LP both suites use.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io_env.h"
#include "qovra.h"

inline std::string temp_dir() {
    char tmpl[] = "/tmp/basisXXXXXX";
    return mkdtemp(tmpl);
}

inline std::string read_file(const std::string &name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string &name, const std::string &text) {
    std::ofstream(name) << text;
}

inline std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

// min x + y;  c1: x + 2y >= 2;  c2: 3x + y >= 3.  Optimum x = 0.8, y = 0.6, objective 1.4,
// both columns basic and both rows tight.
inline QVRLPptr make_tiny(QVRENVptr env, bool names = true) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "TINY");
    double obj[2] = {1, 1}, rhs[2] = {2, 3};
    char sense[2] = {'G', 'G'};
    int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
    double val[4] = {1, 3, 2, 1}, lb[2] = {0, 0}, ub[2] = {1e20, 1e20};
    const char *cn[2] = {"x", "y"}, *rn[2] = {"c1", "c2"};
    EXPECT_EQ(QVRcopylpwnames(env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub,
                              nullptr, names ? const_cast<char **>(cn) : nullptr,
                              names ? const_cast<char **>(rn) : nullptr),
              0);
    return lp;
}

// A captured environment and a temporary folder removed at the end.
struct FileTest : ::testing::Test {
    CapturedEnv c;
    std::string dir = temp_dir();
    std::string path(const char *name) const { return dir + "/" + name; }
    ~FileTest() override { std::filesystem::remove_all(dir); }
};
