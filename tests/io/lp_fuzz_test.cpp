// Mutation fuzzing of the LP reader: LP files with bytes flipped, inserted, deleted and lines
// cut or repeated must read cleanly or fail with a code, leaving no output behind. Run in the
// sanitizer build this also proves the reader never reads or writes outside its buffers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../env/data_dir.h"
#include "io_env.h"
#include "lp_result.h"
#include "qovra.h"

namespace {

const char *kSeed =
    "\\ every section once\n"
    "Maximize\n obj: 2 x1 + 3 x2 - 1.5e-3 y + [ x1 ^ 2 + 2 x1 * x2 - y ^ 2 ] / 2\n"
    "Subject To\n c1: x1 + x2 + y <= 10\n c2: -x1 + 2.5 x2 >= -2\n"
    " q1: x1 + [ x1 ^ 2 + x2 * y ] <= 4\n r: 3 x1 - y = 1\n"
    "User Cuts\n u1: x1 + y <= 7\nLazy Constraints\n l1: x2 - y >= -5\n"
    "Bounds\n -inf <= x1 <= 4\n 0 <= x2 <= 1e+3\n y free\n z >= -2\n"
    "Generals\n x1\nBinaries\n x2\nSemi-Continuous\n y\n"
    "SOS\n S1 :: x1 : 1 x2 : 2\n s2 :: y : 3.5 x1 : 4\nEnd\n";

// Makes one to four edits, each on the result of the one before. The text is a copy, so the
// caller's seed stays whole for the next round, while the generator is the caller's and runs on.
std::string mutate(std::string text, std::mt19937 &rng) {
    static const char kSpecial[] = "+-<=>:[]^*/\\ \t\n\r\x01\xff.eE0123456789SsxX";
    int edits = 1 + static_cast<int>(rng() % 4);
    // Cutting at 0 or erasing the last bytes can empty the text. The loop then stops, as a
    // position drawn modulo a size of 0 would divide by zero.
    for (int k = 0; k < edits && !text.empty(); ++k) {
        size_t at = rng() % text.size();
        switch (rng() % 6) {
        case 0: text[at] = kSpecial[rng() % (sizeof kSpecial - 1)]; break;
        case 1: text.insert(at, 1, kSpecial[rng() % (sizeof kSpecial - 1)]); break;
        case 2: text.erase(at, 1 + rng() % 8); break;
        // A run of 300 to 699 equal letters is longer than the 255 characters a name keeps.
        case 3: text.insert(at, std::string(300 + rng() % 400, 'a' + rng() % 26)); break;
        case 4: text.resize(at); break;
        default: {
            // Repeats the line around the position: with A, B, C on three lines and the position
            // in B, the copy is B with the line feed before it, put in ahead of the one after it,
            // which gives A, B, B, C. On a line feed both searches meet and nothing is added.
            size_t b = text.rfind('\n', at), e = text.find('\n', at);
            if (b != std::string::npos && e != std::string::npos)
                text.insert(e, text.substr(b, e - b));
        }
        }
    }
    return text;
}

void fuzz(const std::string &seed, int rounds, unsigned key) {
    std::mt19937 rng(key);
    CapturedEnv ce;
    for (int round = 0; round < rounds; ++round) {
        std::string text = mutate(seed, rng);
        TempFile f(text);
        LpResult r;
        r.read(ce.env, f.path.c_str(), 2);
        if (r.status) {
            EXPECT_EQ(r.obj, nullptr) << text;
            EXPECT_EQ(r.colname, nullptr);
            EXPECT_EQ(r.qbeg, nullptr);
        } else {
            for (int j = 0; j < r.ncols; ++j)
                for (int k = r.matbeg[j]; k < r.matbeg[j] + r.matcnt[j]; ++k)
                    ASSERT_TRUE(r.matind[k] >= 0 && r.matind[k] < r.nrows) << text;
        }
        // The result of the read-copy is not checked, since a mutated file may rightly fail. What
        // counts is that the call returns and the problem can still be freed.
        int status = 0;
        QVRLPptr lp = QVRcreateprob(ce.env, &status, "fuzz");
        QVRreadcopyprob(ce.env, lp, f.path.c_str(), "LP");
        QVRfreeprob(ce.env, &lp);
        ce.clear();
    }
}

TEST(LpFuzz, MutatedSeed) { fuzz(kSeed, 3000, 1); }

TEST(LpFuzz, MutatedPublicModels) {
    std::string dir = test_data_dir() + "/netlib";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
    unsigned key = 7;
    for (const char *name : {"afiro", "sc50a", "adlittle", "blend", "kb2"}) {
        SCOPED_TRACE(name);
        CapturedEnv ce;
        int status = 0;
        QVRLPptr lp = QVRcreateprob(ce.env, &status, name);
        std::string mps = dir + "/" + name + ".mps.gz";
        ASSERT_EQ(QVRreadcopyprob(ce.env, lp, mps.c_str(), nullptr), 0) << ce.error;
        std::string path = testing::TempDir() + "qovra_fuzz_" + name + ".lp";
        ASSERT_EQ(QVRlprewrite(ce.env, lp, path.c_str()), 0);
        QVRfreeprob(ce.env, &lp);
        std::FILE *in = std::fopen(path.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        std::string text;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) text.append(buf, n);
        std::fclose(in);
        std::remove(path.c_str());
        // The key goes on from 7, so each model gets its own repeatable sequence. A fatal
        // assertion inside fuzz leaves only that call, and the next model is still tried.
        fuzz(text, 200, key++);
    }
}

}  // namespace
