// The stored infeasible subsystem listed and written in LP-file syntax: the exact texts of
// both forms for a found subsystem and for a stored record with ranged and equality rows,
// bound texts and a partial status, line folding, the file written by QVRiiswrite (plain and
// compressed) read back as an infeasible model, and the refusals and file errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/memory.h"
#include "iis_models.h"
#include "model/iis.h"
#include "model/model.h"
#include "model/problem.h"
#include "qovra.h"

namespace {

QVRCHANNELptr results_channel(QVRENVptr env) {
    QVRCHANNELptr res = nullptr;
    QVRgetchannels(env, &res, nullptr, nullptr, nullptr);
    return res;
}

// The text of display mode on the results channel; the call must succeed.
std::string display(IisEnv &e, QVRLPptr lp, int mode) {
    e.clear();
    EXPECT_EQ(QVRdisplayiis(e.env, lp, results_channel(e.env), mode), 0) << e.errors.all();
    return e.results.all();
}

// The finder's subsystem of lp, which must be infeasible.
void find(IisEnv &e, QVRLPptr lp) {
    ASSERT_EQ(QVRlpopt(e.env, lp), 0);
    ASSERT_EQ(QVRgetstat(e.env, lp), 3);
    int nr = 0, nc = 0;
    ASSERT_EQ(QVRfindiis(e.env, lp, &nr, &nc), 0) << e.errors.all();
}

// Replaces the stored record by one given member by member (a record the finder need not
// produce, so that every text can be shown on one small model).
void store_record(QVRLPptr lp, int status, const std::vector<int> &rows,
                  const std::vector<int> &rowstat, const std::vector<int> &cols,
                  const std::vector<int> &colstat) {
    lp_free_iis(lp);
    IisRecord *r = alloc_zeroed<IisRecord>(1);
    r->rows = alloc_zeroed<int>(rows.size() + 1);
    r->row_status = alloc_zeroed<int>(rows.size() + 1);
    r->cols = alloc_zeroed<int>(cols.size() + 2);
    r->col_status = alloc_zeroed<int>(cols.size() + 1);
    std::copy(rows.begin(), rows.end(), r->rows);
    std::copy(rowstat.begin(), rowstat.end(), r->row_status);
    std::copy(cols.begin(), cols.end(), r->cols);
    std::copy(colstat.begin(), colstat.end(), r->col_status);
    r->row_count = (int)rows.size();
    r->col_count = (int)cols.size();
    r->status = status;
    r->indicator = 1;
    lp->iis = r;
}

std::string file_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string temp_path(const std::string &stem) {
    return testing::TempDir() + "qovra_iis_" + std::to_string(getpid()) + "_" + stem;
}

// The file read back as an LP: its row and column counts and its status after a solve.
struct ReadBack {
    int rows = -1, cols = -1, stat = -1;
};
ReadBack read_back(IisEnv &e, const std::string &path) {
    ReadBack b;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(e.env, &status, "back");
    EXPECT_EQ(QVRreadcopyprob(e.env, lp, path.c_str(), "LP"), 0) << e.errors.all();
    b.rows = QVRgetnumrows(e.env, lp);
    b.cols = QVRgetnumcols(e.env, lp);
    EXPECT_EQ(QVRlpopt(e.env, lp), 0);
    b.stat = QVRgetstat(e.env, lp);
    QVRfreeprob(e.env, &lp);
    return b;
}

// The finder's subsystem of x + y <= 1, x + y >= 3, x - y <= 10: its listing without names,
// with names (aligned in the longest name's width), and its LP text.
TEST(IisDisplay, FoundSubsystemInBothForms) {
    IisEnv e;
    Lp p = two_rows(e.env);
    ASSERT_EQ(QVRchgprobname(e.env, p.lp, "p"), 0);
    find(e, p.lp);
    EXPECT_EQ(display(e, p.lp, 1), "\nIndices of rows in the IIS:\n"
                                   "Row 0    (upper bound)\n"
                                   "Row 1    (lower bound)\n"
                                   "Indices of columns in the IIS:\n"
                                   "None.\n");
    EXPECT_EQ(display(e, p.lp, 2), "\\Problem name: p\n\n"
                                   "Minimize\n"
                                   "subject to\n"
                                   "\\Rows in the IIS:\n"
                                   " c1: x1 + x2 <= 1\n"
                                   " c2: x1 + x2 >= 3\n"
                                   "\\Columns in the IIS:\n"
                                   "\\None.\n"
                                   "Bounds\n"
                                   "\\Non-IIS columns intersecting IIS rows:\n"
                                   " x1 Free\n"
                                   " x2 Free\n"
                                   "End\n");
    const char *rows[] = {"cap", "demand", "spread"};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(QVRchgname(e.env, p.lp, 'r', i, rows[i]), 0);
    EXPECT_EQ(display(e, p.lp, 1), "\nNames of rows in the IIS:\n"
                                   "cap       (upper bound)\n"
                                   "demand    (lower bound)\n"
                                   "Indices of columns in the IIS:\n"
                                   "None.\n");
}

// x + y >= 3 with x, y <= 1: one row and two column bounds, listed by name in one width
// (the longest of the row and column names) and written with their bounds.
TEST(IisDisplay, ColumnsByNameAndBound) {
    IisEnv e;
    Lp p(e.env, {{1, 1}}, "G", {3}, {0, 0}, {1, 1});
    ASSERT_EQ(QVRchgname(e.env, p.lp, 'r', 0, "need"), 0);
    ASSERT_EQ(QVRchgname(e.env, p.lp, 'c', 0, "x"), 0);
    ASSERT_EQ(QVRchgname(e.env, p.lp, 'c', 1, "longname"), 0);
    find(e, p.lp);
    EXPECT_EQ(display(e, p.lp, 1), "\nNames of rows in the IIS:\n"
                                   "need        (lower bound)\n"
                                   "Names of columns in the IIS:\n"
                                   "x           (upper bound)\n"
                                   "longname    (upper bound)\n");
    EXPECT_EQ(display(e, p.lp, 2), "\\Problem name: iis\n\n"
                                   "Minimize\n"
                                   "subject to\n"
                                   "\\Rows in the IIS:\n"
                                   " need: x + longname >= 3\n"
                                   "\\Columns in the IIS:\n"
                                   "Bounds\n"
                                   " x <= 1\n"
                                   " longname <= 1\n"
                                   "End\n");
}

// Six rows over six columns (no names):
//   c1 'R' x1 + 2 x2 in [1, 5]     c2 'R' x1 - x3 in [-1, 2]    c3 'R' x2 + x3 in [7, 7]
//   c4 'E' x1 + x2 = 2             c5 'E' -x1 + x3 = 3          c6 'L' x3 + x6 <= 4
// x1 in [-5e-11, 10], x2 free, x3 >= -2.5, x4 = 3, x5 in [-2.5, 1e20], x6 >= 0.
Lp ranged_model(QVRENVptr env) {
    return Lp(env,
              {{1, 2, 0, 0, 0, 0}, {1, 0, -1, 0, 0, 0}, {0, 1, 1, 0, 0, 0},
               {1, 1, 0, 0, 0, 0}, {-1, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 0, 1}},
              "RRREEL", {1, 2, 7, 2, 3, 4}, {-5e-11, -1e20, -2.5, 3, -2.5, 0},
              {10, 1e20, 1e20, 3, 1e20, 1e20}, {4, -3, 0, 0, 0, 0});
}

// A ranged row is written as the inequality of its bound status (the range's far end where
// it lies beyond the right-hand side), labelled like the LP writer's rows; two equality rows
// add their sum (x1 cancels); every bound text, an infinite bound, a free column and a bound
// just below zero with its sign; a partial record says so in every heading of both forms.
TEST(IisDisplay, StoredRecordWithRangesSumsAndBounds) {
    IisEnv e;
    Lp p = ranged_model(e.env);
    store_record(p.lp, IIS_PARTIAL, {0, 1, 2, 3, 4, 5}, {2, 0, 1, 1, 1, 2}, {0, 1, 2, 3, 4},
                 {0, 3, 2, 1, 0});
    EXPECT_EQ(display(e, p.lp, 2), "\\Problem name: iis\n\n"
                                   "Minimize\n"
                                   "subject to\n"
                                   "\\Rows in the (partial) IIS:\n"
                                   " c1: x1 + 2 x2 <= 5\n"
                                   " c2: x1 - x3 >= -1\n"
                                   " c3: x2 + x3  = 7\n"
                                   " c4: x1 + x2  = 2\n"
                                   " c5: - x1 + x3  = 3\n"
                                   " c6: x3 + x6 <= 4\n"
                                   "\\Sum of equality rows in the (partial) IIS:\n"
                                   "\\  x2 + x3  = 5\n"
                                   "\\Columns in the (partial) IIS:\n"
                                   "Bounds\n"
                                   " x1 >= -5e-11\n"
                                   " x2 free\n"
                                   " x3 <= Inf\n"
                                   " x4 = 3\n"
                                   " x5 >= -2.5\n"
                                   "\\Non-IIS columns intersecting (partial) IIS rows:\n"
                                   " x6 Free\n"
                                   "End\n");
    EXPECT_EQ(display(e, p.lp, 1), "\nIndices of rows in the (partial) IIS:\n"
                                   "Row 0    (upper bound)\n"
                                   "Row 1    (lower bound)\n"
                                   "Row 2    (fixed)\n"
                                   "Row 3    (fixed)\n"
                                   "Row 4    (fixed)\n"
                                   "Row 5    (upper bound)\n"
                                   "Indices of columns in the (partial) IIS:\n"
                                   "Column 0    (lower bound)\n"
                                   "Column 1    (free)\n"
                                   "Column 2    (upper bound)\n"
                                   "Column 3    (fixed)\n"
                                   "Column 4    (lower bound)\n");

    // One equality row alone gives no sum; a ranged row at its lower end whose range is
    // positive is written at its right-hand side.
    store_record(p.lp, IIS_COMPLETE, {0, 3}, {0, 1}, {0}, {0});
    const std::string text = display(e, p.lp, 2);
    EXPECT_NE(text.find(" c1: x1 + 2 x2 >= 1\n c4: x1 + x2  = 2\n\\Columns in the IIS:\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Bounds\n x1 >= -5e-11\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Sum"), std::string::npos);
}

// The lines of one row or comment: from the line that begins with head to the first that
// ends with tail.
std::vector<std::string> lines_of(const std::string &text, const std::string &head,
                                  const std::string &tail) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (out.empty() && line.rfind(head, 0) != 0) continue;
        out.push_back(line);
        if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            break;
    }
    return out;
}

// Long rows fold before column 80: a ranged row's continuation lines start with the label
// width in blanks (the longest IIS row name plus 2), the sum comment's with "\ ".
TEST(IisDisplay, LongRowsFold) {
    IisEnv e;
    const int n = 12;
    std::vector<std::vector<double>> rows(4, std::vector<double>(n, 1.0));
    Lp p(e.env, rows, "REER", {1, 2, 3, 4}, std::vector<double>(n, 0.0),
         std::vector<double>(n, 1e20), {1, 0, 0, 1});
    for (int j = 0; j < n; ++j)
        ASSERT_EQ(QVRchgname(e.env, p.lp, 'c', j, ("column_number_" + std::to_string(j)).c_str()),
                  0);
    const char *names[] = {"ranged", "eq_one", "eq_two", "a_longer_row_name"};
    for (int i = 0; i < 4; ++i) ASSERT_EQ(QVRchgname(e.env, p.lp, 'r', i, names[i]), 0);
    store_record(p.lp, IIS_COMPLETE, {0, 1, 2, 3}, {0, 1, 1, 2}, {}, {});
    const std::string text = display(e, p.lp, 2);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) EXPECT_LE(line.size(), 79u) << line;

    const std::string indent(19, ' ');   // " a_longer_row_name:"
    for (const auto &[head, tail] : {std::pair<std::string, std::string>{" ranged:", " >= 1"},
                                     {" a_longer_row_name:", " <= 5"}}) {
        SCOPED_TRACE(head);
        std::vector<std::string> row = lines_of(text, head, tail);
        ASSERT_GE(row.size(), 2u) << text;
        EXPECT_EQ(row[0].rfind(head + std::string(19 - head.size(), ' ') + " column_number_0 +", 0),
                  0u);
        for (size_t k = 1; k < row.size(); ++k) {   // the width in blanks, then a term or the tail
            ASSERT_GT(row[k].size(), indent.size() + 2) << row[k];
            EXPECT_EQ(row[k].substr(0, indent.size() + 1), indent + " ") << row[k];
            EXPECT_NE(row[k][indent.size() + 1], ' ') << row[k];
        }
    }
    std::vector<std::string> sum = lines_of(text, "\\  2 column_number_0 + 2", "  = 5");
    ASSERT_GE(sum.size(), 2u) << text;
    for (size_t k = 1; k < sum.size(); ++k) EXPECT_EQ(sum[k].rfind("\\  ", 0), 0u) << sum[k];
}

// QVRiiswrite: the stored subsystem is used while IISIND is unchanged; the file, plain or
// compressed, ends with "End" and reads back as an infeasible LP of the IIS rows.
TEST(IisDisplay, WriteFileReadsBackInfeasible) {
    IisEnv e;
    e.set(QVR_PARAM_SIMDISPLAY, 1);
    // x + y = 4, x - y = 0 and x in [3, 5]: two equality rows and a ranged row at its lower end.
    Lp p(e.env, {{1, 1}, {1, -1}, {1, 0}}, "EER", {4, 0, 3}, {0, 0}, {1e20, 1e20}, {0, 0, 2});
    find(e, p.lp);
    const std::string plain = temp_path("write.lp"), packed = temp_path("write.lp.gz");
    for (const std::string &path : {plain, packed}) {
        SCOPED_TRACE(path);
        e.clear();
        ASSERT_EQ(QVRiiswrite(e.env, p.lp, path.c_str()), 0) << e.errors.all();
        EXPECT_EQ(e.results.all(), "");   // the stored subsystem, not a new run
        ReadBack b = read_back(e, path);
        EXPECT_EQ(b.rows, 3);
        EXPECT_EQ(b.cols, 2);
        EXPECT_EQ(b.stat, 3);
    }
    const std::string text = file_text(plain);
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ(text.substr(text.size() - 4), "End\n");
    EXPECT_NE(text.find("\\Sum of equality rows in the IIS:\n\\  2 x1  = 4\n"), std::string::npos)
        << text;
    const std::string gz = file_text(packed);
    ASSERT_GE(gz.size(), 2u);
    EXPECT_EQ((unsigned char)gz[0], 0x1f);
    EXPECT_EQ((unsigned char)gz[1], 0x8b);

    // Another indicator: the subsystem is computed again before the write.
    e.set(QVR_PARAM_IISIND, 1);
    e.clear();
    ASSERT_EQ(QVRiiswrite(e.env, p.lp, plain.c_str()), 0) << e.errors.all();
    EXPECT_EQ(e.results.all().rfind("Starting infeasibility finder algorithm...\n", 0), 0u)
        << e.results.all();
    EXPECT_EQ(file_text(plain), text);
    std::filesystem::remove(plain);
    std::filesystem::remove(packed);
}

// Refusals in order, and a file that cannot be opened or written: 1422 printed once.
TEST(IisDisplay, RefusalsAndFileErrors) {
    IisEnv e;
    Lp p = two_rows(e.env);
    QVRCHANNELptr res = results_channel(e.env);
    ASSERT_EQ(QVRlpopt(e.env, p.lp), 0);
    EXPECT_EQ(QVRdisplayiis(e.env, p.lp, res, 1), 1701);
    int nr = 0, nc = 0;
    ASSERT_EQ(QVRfindiis(e.env, p.lp, &nr, &nc), 0);
    EXPECT_EQ(QVRdisplayiis(e.env, p.lp, res, 3), 1003);
    EXPECT_EQ(QVRdisplayiis(e.env, p.lp, res, 0), 1003);
    EXPECT_EQ(QVRdisplayiis(nullptr, p.lp, res, 1), 1002);
    EXPECT_EQ(QVRdisplayiis(e.env, nullptr, res, 1), 1009);

    for (const char *path : {"/nonexistent_dir_qovra/iis.lp", "/dev/full"}) {
        SCOPED_TRACE(path);
        e.clear();
        EXPECT_EQ(QVRiiswrite(e.env, p.lp, path), 1422);
        EXPECT_EQ(e.errors.all(),
                  std::string("QOVRA Error  1422: Could not open file '") + path +
                      "' for writing.\n");
    }
    e.clear();
    EXPECT_EQ(QVRiiswrite(e.env, p.lp, nullptr), 1421);

    ASSERT_EQ(QVRchgprobtype(e.env, p.lp, 1), 0);
    EXPECT_EQ(QVRdisplayiis(e.env, p.lp, res, 1), 1017);
    EXPECT_EQ(QVRiiswrite(e.env, p.lp, temp_path("mip.lp").c_str()), 1017);
}

// Every allocation of both forms fails in turn: the call fails with 1001 or succeeds, and the
// next call prints the whole text.
TEST(IisDisplay, AllocationFailures) {
    IisEnv e;
    Lp p = ranged_model(e.env);
    store_record(p.lp, IIS_COMPLETE, {0, 1, 3, 4, 5}, {2, 0, 1, 1, 2}, {0, 2}, {0, 2});
    for (int mode : {1, 2}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string whole = display(e, p.lp, mode);
        mem_fail_allocation(-1);
        ASSERT_EQ(QVRdisplayiis(e.env, p.lp, results_channel(e.env), mode), 0);
        const long total = mem_allocations_counted();
        for (long k = 0; k < total; ++k) {
            mem_fail_allocation(k);
            const int status = QVRdisplayiis(e.env, p.lp, results_channel(e.env), mode);
            mem_fail_allocation(-1);
            EXPECT_TRUE(status == 0 || status == QVRERR_NO_MEMORY) << k << ": " << status;
        }
        EXPECT_EQ(display(e, p.lp, mode), whole);
    }
}

// Infeasible netlib models with names: the file of each subsystem reads back with its rows
// and is infeasible.
TEST(IisDisplay, NetlibSubsystemFilesAreInfeasible) {
    const std::string dir = std::string(QOVRA_DATA) + "/netlib";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no netlib models in " << dir;
    for (const char *name : {"galenet", "itest6", "forest6", "klein1"}) {
        SCOPED_TRACE(name);
        IisEnv e;
        int status = 0;
        QVRLPptr lp = QVRcreateprob(e.env, &status, name);
        ASSERT_EQ(QVRreadcopyprob(e.env, lp, (dir + "/" + name + ".mps.gz").c_str(), nullptr), 0);
        find(e, lp);
        const std::string path = temp_path(std::string(name) + ".lp");
        ASSERT_EQ(QVRiiswrite(e.env, lp, path.c_str()), 0) << e.errors.all();
        int nr = 0;
        ASSERT_EQ(QVRgetiis(e.env, lp, nullptr, nullptr, nullptr, &nr, nullptr, nullptr, nullptr),
                  0);
        ReadBack b = read_back(e, path);
        EXPECT_EQ(b.rows, nr);
        EXPECT_EQ(b.stat, 3);
        std::filesystem::remove(path);
        QVRfreeprob(e.env, &lp);
    }
}

}  // namespace
