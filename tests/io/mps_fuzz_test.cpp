// Mutation fuzzing of the MPS reader: a file with every section, its bytes, lines and fields
// damaged, must read cleanly or fail with a code and leave no output behind. A file the array
// reader refuses must leave a problem it is read into as it was. Run in the sanitizer build
// this also proves the reader never reads or writes outside its buffers nor leaks.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "io_env.h"
#include "lp_result.h"
#include "mps_result.h"
#include "qovra.h"

namespace {

const char *kSeed =
    "NAME          EVERY\n"
    "OBJSENSE\n    MAX\n"
    "ROWS\n N  cost\n L  lim\n G  low\n E  bal\n L  rng\n"
    "COLUMNS\n"
    "    x         cost      1.5          lim       1\n"
    "    x         bal       2\n"
    "    MARK0000  'MARKER'                 'INTORG'\n"
    "    y         cost      -2           low       3\n"
    "    y         rng       1\n"
    "    MARK0001  'MARKER'                 'INTEND'\n"
    "    z         lim       4            bal       -1\n"
    "    w         cost      0.5          rng       2\n"
    "RHS\n    rhs       lim       10           low       -2\n    rhs       bal       1\n"
    "RANGES\n    rng       rng       4            bal       -3\n"
    "BOUNDS\n UP bnd       x         4\n LO bnd       y         -1\n UI bnd       y         9\n"
    " FR bnd       z\n SC bnd       w         5\n MI bnd       x\n"
    "SOS\n S1\n    x         1\n    z         2\n S2\n    y         1\n    w         3\n"
    "QUADOBJ\n    x         x         2\n    x         z         1\n    z         z         4\n"
    "ENDATA\n";

std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

std::string mutate(std::string text, std::mt19937 &rng) {
    static const char *kTokens[] = {"1e400", "-1e30", "nan", "x", "y", "lim", "cost", "'MARKER'",
                                    "'INTORG'", "UP", "SC", "BV", "FR", "S1", "QUADOBJ",
                                    "RANGES", "BOUNDS", "ENDATA", "COLUMNS", "N", "E", ""};
    int edits = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < edits && !text.empty(); ++k) {
        size_t at = rng() % text.size();
        std::vector<std::string> lines = split_lines(text);
        size_t line = rng() % lines.size();
        switch (rng() % 7) {
        case 0: text[at] = static_cast<char>(rng() % 256); break;
        case 1: text.erase(at, 1 + rng() % 8); break;
        case 2: text.resize(at); break;
        case 3: text.insert(at, std::string(300 + rng() % 400, 'a' + rng() % 26)); break;
        case 4: lines.insert(lines.begin() + rng() % lines.size(), lines[line]); break;
        case 5: lines.erase(lines.begin() + line); break;
        default: {   // a field replaced by a word that belongs elsewhere in the file
            std::string &l = lines[line];
            size_t b = l.find_first_not_of(' ', rng() % (l.size() + 1));
            if (b == std::string::npos) break;
            size_t e = l.find_first_of(" \n", b);
            l.replace(b, (e == std::string::npos ? l.size() : e) - b,
                      kTokens[rng() % (sizeof kTokens / sizeof *kTokens)]);
        }
        }
        if (text.size() && (rng() % 7) >= 4) {
            text.clear();
            for (const std::string &l : lines) text += l;
        }
    }
    return text;
}

TEST(MpsFuzz, MutatedFileWithEverySection) {
    std::mt19937 rng(11);
    CapturedEnv ce;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(ce.env, &status, "fuzz");
    TempFile before("Minimize\n obj: a + b\nSubject To\n c: a - b >= 1\nEnd\n", ".lp", "_old");
    int accepted = 0;
    for (int round = 0; round < 1500; ++round) {
        std::string text = mutate(kSeed, rng);
        TempFile f(text, ".mps");
        MpsResult r;
        r.read(ce.env, f.path);
        if (r.status) {
            EXPECT_EQ(r.obj, nullptr) << text;
            EXPECT_EQ(r.colname, nullptr);
            EXPECT_EQ(r.sosbeg, nullptr);
            EXPECT_EQ(r.ncols + r.nrows + r.numsos, 0);
        } else {
            ++accepted;
            for (int j = 0; j < r.ncols; ++j)
                for (int k = r.matbeg[j]; k < r.matbeg[j] + r.matcnt[j]; ++k)
                    ASSERT_TRUE(r.matind[k] >= 0 && r.matind[k] < r.nrows) << text;
            for (int k = 0; k < r.numsosnz; ++k)
                ASSERT_TRUE(r.sosind[k] >= 0 && r.sosind[k] < r.ncols) << text;
        }
        // A refused file leaves the problem read before it untouched.
        ASSERT_EQ(QVRreadcopyprob(ce.env, lp, before.path.c_str(), nullptr), 0);
        int code = QVRreadcopyprob(ce.env, lp, f.path.c_str(), "MPS");
        if (r.status) {
            EXPECT_EQ(code, r.status) << text;
            EXPECT_EQ(QVRgetnumcols(ce.env, lp), 2) << text;
            EXPECT_EQ(QVRgetnumrows(ce.env, lp), 1) << text;
        }
        ce.clear();
    }
    EXPECT_GT(accepted, 100);   // the damage must leave many files readable
    QVRfreeprob(ce.env, &lp);
}

}  // namespace
