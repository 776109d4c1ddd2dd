// Runs a test body in a fresh directory (the clone logs of a parallel search are written in the
// working directory) and reads back the files it leaves there.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "temp_dir.h"

struct InTempDir {
    TempDir dir{"clonelog_test"};
    char old[4096] = {};
    InTempDir() {
        EXPECT_NE(getcwd(old, sizeof old), nullptr);
        EXPECT_EQ(chdir(dir.path.c_str()), 0);
    }
    ~InTempDir() { EXPECT_EQ(chdir(old), 0); }
    static std::string read(const char *name) {
        std::ifstream in(name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};
