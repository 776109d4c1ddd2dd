// Files for the network file tests: a private folder removed at scope exit, whole-file text
// in and out (gzip files through the gzip command), and a network read from a text.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "net_fixture.h"

// A folder of its own for each test, removed with everything in it.
struct TempDir {
    std::string path;
    TempDir() {
        path = testing::TempDir() + "qovra_net_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

inline std::string read_text(const std::string &path) {
    if (path.ends_with(".gz")) {
        std::string text;
        FILE *p = popen(("gzip -cd '" + path + "'").c_str(), "r");
        if (!p) return text;
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
        pclose(p);
        return text;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string fixture(const std::string &name) {
    return std::string(QOVRA_FIXTURES) + "/network/" + name;
}
