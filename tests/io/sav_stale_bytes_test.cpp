// A SAV file holds the model and nothing else: no byte of memory the library left unwritten
// (stale heap contents, among them addresses) may reach it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../env/data_dir.h"
#include "qovra.h"

namespace {

// Fills and frees blocks of many sizes, so that fresh allocations get bytes of the pattern
// 0xAB back where nothing writes them.
void dirty_the_heap() {
    std::vector<void *> blocks;
    for (int round = 0; round < 4; ++round)
        for (size_t size = 16; size <= (size_t(1) << 17); size = size * 3 / 2 + 8) {
            void *b = std::malloc(size);
            std::memset(b, 0xAB, size);
            blocks.push_back(b);
        }
    for (void *b : blocks) std::free(b);
}

bool holds_pattern(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return true;
    std::vector<unsigned char> bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back((unsigned char)c);
    std::fclose(f);
    for (size_t k = 0; k + 4 <= bytes.size(); ++k)
        if (bytes[k] == 0xAB && bytes[k + 1] == 0xAB && bytes[k + 2] == 0xAB && bytes[k + 3] == 0xAB)
            return true;
    return false;
}

TEST(SavStaleBytes, ModelAndItsReducedProblemHoldOnlyTheirData) {
    const std::string model = test_data_dir() + "/netlib/boeing2.mps.gz";
    if (!file_exists(model)) GTEST_SKIP() << "no netlib model " << model;
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    ASSERT_NE(env, nullptr);
    dirty_the_heap();
    QVRLPptr lp = QVRcreateprob(env, &status, "boeing2");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(QVRreadcopyprob(env, lp, model.c_str(), nullptr), 0);
    const std::string file = "/tmp/qovra_stale_" + std::to_string(getpid()) + ".sav";
    ASSERT_EQ(QVRwriteprob(env, lp, file.c_str(), "SAV"), 0);
    EXPECT_FALSE(holds_pattern(file)) << "the model's file";
    ASSERT_EQ(QVRpresolve(env, lp, 2), 0);
    QVRLPptr red = nullptr;
    ASSERT_EQ(QVRgetredlp(env, lp, &red), 0);
    ASSERT_NE(red, nullptr);
    ASSERT_EQ(QVRwriteprob(env, red, file.c_str(), "SAV"), 0);
    EXPECT_FALSE(holds_pattern(file)) << "the reduced problem's file";
    std::remove(file.c_str());
    QVRfreeprob(env, &lp);
    QVRcloseQOVRA(&env);
}

}  // namespace
