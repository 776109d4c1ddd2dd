// Reads the public model sets and checks the counts against an independent line count.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "io_env.h"
#include "mps_result.h"
#include "../env/data_dir.h"

namespace {

struct Counts {
    int rows = 0, cols = 0, nz = 0, integer = 0;
};

// Counts constraint rows, columns, constraint coefficients and integer columns by reading
// the decompressed text token by token; the first N row is the objective, others are free.
Counts count_model(const std::string &path) {
    Counts c;
    std::istringstream in(gunzip_text(path));
    std::string line, section, last_col;
    std::set<std::string> nrows;
    bool in_int = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '*') continue;
        // A line starting with a non-blank character opens a section, and its first word is the
        // section's name. Data lines are indented, and those outside ROWS and COLUMNS are not
        // counted.
        if (!isspace(static_cast<unsigned char>(line[0]))) {
            std::istringstream w(line);
            w >> section;
            continue;
        }
        std::istringstream w(line);
        std::vector<std::string> t;
        for (std::string s; w >> s;) t.push_back(s);
        if (t.empty()) continue;
        if (section == "ROWS") {
            if (t[0] == "N" || t[0] == "n")
                nrows.insert(t[1]);
            else
                ++c.rows;
        } else if (section == "COLUMNS") {
            if (t.size() >= 3 && t[1] == "'MARKER'") {
                // INTORG switches integer counting on and any other marker switches it off. Marker
                // lines are not columns, hence the continue.
                in_int = t[2] == "'INTORG'";
                continue;
            }
            // The lines of one column stand together, so a change of name marks a new column, and
            // one spread over several lines counts once.
            if (t[0] != last_col) {
                ++c.cols;
                c.integer += in_int;
                last_col = t[0];
            }
            // Name and value pairs follow the column name. In "x COST 1 R1 2", k takes 1 and 3,
            // and only R1 counts if COST is an N row.
            for (size_t k = 1; k + 1 < t.size(); k += 2)
                if (!nrows.count(t[k])) ++c.nz;
        }
    }
    return c;
}

// Compares the reader's result for each model in the directory with count_model. A missing
// directory skips the test, but one without models fails it. An ASSERT that fails ends the whole
// run, leaving later files unread.
void read_set(const char *set, bool continuous) {
    std::string dir = test_data_dir() + "/" + set;
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
    std::vector<std::string> files;
    for (auto &e : std::filesystem::directory_iterator(dir))
        if (e.path().string().size() > 7 && e.path().string().ends_with(".mps.gz"))
            files.push_back(e.path().string());
    ASSERT_FALSE(files.empty());
    for (const std::string &f : files) {
        SCOPED_TRACE(f);
        CapturedEnv ce;
        MpsResult m;
        m.read(ce.env, f);
        ASSERT_EQ(m.status, 0) << ce.error;
        EXPECT_EQ(ce.error, "");
        Counts want = count_model(f);
        EXPECT_EQ(m.nrows, want.rows);
        EXPECT_EQ(m.ncols, want.cols);
        int nz = 0, integer = 0;
        for (int j = 0; j < m.ncols; ++j) {
            nz += m.matcnt[j];
            integer += m.ctype[j] != 'C';
            // Comparing neighbours proves that row indices strictly ascend, which also rules out
            // duplicates within a column.
            for (int k = m.matbeg[j] + 1; k < m.matbeg[j] + m.matcnt[j]; ++k)
                ASSERT_LT(m.matind[k - 1], m.matind[k]);
            ASSERT_LE(m.lb[j], m.ub[j]);
        }
        EXPECT_EQ(nz, want.nz);
        EXPECT_GE(integer, want.integer);   // UI, LI, BV, SC also make integer columns
        // Only sets marked continuous go on to build a problem; for the others the check ends with
        // the counts.
        if (!continuous) continue;
        // The same file through the read-copy dispatch builds a problem of those counts.
        int status = 0;
        QVRLPptr lp = QVRcreateprob(ce.env, &status, "p");
        ASSERT_EQ(QVRreadcopyprob(ce.env, lp, f.c_str(), nullptr), 0) << ce.error;
        EXPECT_EQ(QVRgetnumrows(ce.env, lp), m.nrows);
        EXPECT_EQ(QVRgetnumcols(ce.env, lp), m.ncols);
        EXPECT_EQ(QVRgetnumnz(ce.env, lp), nz);
        QVRfreeprob(ce.env, &lp);
    }
}

TEST(MpsData, NetlibModelsRead) { read_set("netlib", true); }
TEST(MpsData, MiplibModelsRead) { read_set("miplib3", false); }

}  // namespace
