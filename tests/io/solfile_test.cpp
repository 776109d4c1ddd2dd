// Solution reports: binary records and text lines of a small LP with a known optimal basis,
// read back by the small readers below; failed writes; name warnings; file-type choice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/files.h"
#include "io/solution_file.h"
#include "io_env.h"
#include "env/memory.h"
#include "model/model.h"
#include "simplex/dual_state.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_view.h"

namespace {

// min  -2 x1 - 2 x2 + x3
//   R1 'L':  x1 + x2        <= 6
//   R2 'R':       x2 + x3   in [5, 10]   (rhs 10, range -5)
//   0 <= x1 <= 4, x2 >= 0, x3 = 3
// Optimum x = (0, 6, 3), objective -9: x2 and the range column of R2 basic, R1 tight with
// dual -2 (printed as dual activity 2), x1 nonbasic with reduced cost 0 (an alternative
// optimum, marked 'A'), x3 fixed (printed "EQ") with reduced cost 1.
struct SolvedLp {
    // Members are destroyed after the destructor's body has run, so the environment held here
    // still exists when the problem is freed there.
    CapturedEnv c;
    QVRLPptr lp = nullptr;
    std::string dir;

    // With names false the problem gets null name arrays and no objective name, row0 replaces the
    // name of R1 to test truncation, and scaled holds the same LP in scaled units. Setup checks
    // here use EXPECT because gtest's ASSERT macros return from the function and cannot stand in a
    // constructor; those that need ASSERT sit in store_solution.
    explicit SolvedLp(bool names = true, const char *row0 = "R1", bool scaled = false) {
        // A writable array, not a literal, since mkdtemp writes the chosen name over the six X
        // characters.
        char tmpl[] = "/tmp/solfileXXXXXX";
        dir = mkdtemp(tmpl);
        int status = 0;
        lp = QVRcreateprob(c.env, &status, "small");
        double obj[3] = {-2, -2, 1}, rhs[2] = {6, 10}, rng[2] = {0, -5};
        char sense[2] = {'L', 'R'};
        // The matrix is given by columns: X1 has entry 0 in row 0, X2 entries 1 and 2 in rows 0
        // and 1, and X3 entry 3 in row 1.
        int beg[3] = {0, 1, 3}, cnt[3] = {1, 2, 1}, ind[4] = {0, 0, 1, 1};
        double val[4] = {1, 1, 1, 1}, lb[3] = {0, 0, 3}, ub[3] = {4, 1e20, 3};
        const char *cn[3] = {"X1", "X2", "X3"}, *rn[2] = {row0, "R2"};
        EXPECT_EQ(QVRcopylpwnames(c.env, lp, 3, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub,
                                  rng, names ? const_cast<char **>(cn) : nullptr,
                                  names ? const_cast<char **>(rn) : nullptr),
                  0);
        if (names) {
            EXPECT_EQ(QVRcopyobjname(c.env, lp, "COST"), 0);
        }
        if (scaled) {
            // Factors away from 1 everywhere; the range column's factor is 1 / r of its row.
            EXPECT_EQ(lp_scale_equilibrate(lp), 0);
            // The factors are powers of two, so multiplying or dividing the small numbers of this
            // LP by them adds no rounding error.
            const double r[2] = {2, 0.25}, cf[3] = {4, 0.5, 2};
            for (int i = 0; i < 2; ++i) lp->data->saved_row_scale[i] = r[i];
            for (int j = 0; j < 3; ++j) lp->data->saved_col_scale[j] = cf[j];
            lp->data->saved_col_scale[3] = 1.0 / r[1];
            lp_rescale(c.env, lp);
            EXPECT_TRUE(lp_is_scaled(lp, nullptr));
        }
        // Must come last: store_solution reads the scale arrays of the problem to choose the units
        // of the values it stores, so scaling afterwards would leave the solution in the old
        // units.
        store_solution();
    }
    ~SolvedLp() {
        QVRfreeprob(c.env, &lp);
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string path(const char *name) const { return dir + "/" + name; }

    // The state a dual simplex leaves: internal columns 0..2 structural, 3 the range column
    // of R2 (value a x - rhs), 4 the slack of R1; then the final basis as the next start.
    void store_solution() {
        const LpData *d = lp->data;
        // These two checks protect the fixed indices used below: three structural columns and one
        // range column end at 4, and the single slack of R1 ends at 5.
        ASSERT_EQ(d->range_end, 4);
        ASSERT_EQ(d->slack_end, 5);
        ASSERT_EQ(lp_ensure_solution(lp, 2), 0);
        SolutionState *s = lp->solution;
        // Internal values are scaled while the problem is: x by s_j, duals by r_i and 1 / s_j.
        const double *rs = d->row_scale, *cs = d->col_scale;
        // Without a scale array the factor is 1, so the assignments below serve the scaled and the
        // unscaled problem alike.
        auto r = [&](int i) { return rs ? rs[i] : 1.0; };
        auto c = [&](int j) { return cs ? cs[j] : 1.0; };
        const int cstat[5] = {0, 1, 0, 1, 0};
        for (int j = 0; j < 5; ++j) s->cstat[j] = cstat[j];
        // head and xb go by basis position: head names the basic column and xb holds its value.
        // The two columns named here are the ones with cstat 1, and the two must be kept in step.
        s->head[0] = 1;
        s->xb[0] = 6 * c(1);
        s->head[1] = 3;
        // R2 has activity 6 + 3 = 9 and rhs 10, so its range column is 9 - 10 = -1. In the scaled
        // problem the factor is 1 / 0.25 = 4 and the stored value is -4.
        s->xb[1] = -1 * c(3);
        // The dual -2 of R1 makes the reduced costs of x1 and x2 -2 - (-2) = 0; x3 lies only in
        // R2, whose dual is 0, and keeps its cost 1. Scaled, the dual is stored as -2 * 2 = -4 and
        // the reduced cost of x3 as 1 / 2.
        s->pi[0] = -2 * r(0);
        s->pi[1] = 0;
        s->dj[0] = 0;
        s->dj[1] = 0;
        s->dj[2] = 1 / c(2);
        // The objective, -2 * 6 + 3 = -9, is stored without a factor even when the problem is
        // scaled.
        s->objval = -9;
        s->itcnt = 2;
        s->basis_valid = 1;
        s->primal_feasible = s->dual_feasible = 1;
        lp->status = 1;
        ASSERT_EQ(spx_store_simplex_start(lp, nullptr, 0), 0);
    }
};

// Returns the raw bytes, so text reports, binary records and gzip data can all be compared
// exactly. A file that does not open gives an empty string.
std::string read_file(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---- A reader of the binary form ----------------------------------------------------------

struct BinLine {
    // The members stand in the order of the 64-byte payload, six doubles and then two texts of 8
    // characters, because read_binary and the tables of known lines fill them by position. Here
    // second is the slack activity of a row or the input cost of a column.
    double activity, second, lower, upper, dual, number;
    std::string status, name;
};

struct BinReport {
    std::vector<std::string> records;   // payloads, frames checked
    std::vector<BinLine> rows, cols;     // the objective line first among rows
    // These texts keep their padding blanks, so expected values must be written at full width,
    // such as "LP  ".
    std::string probname, objname, method, target, state, flags;
    // A float, because the header stores the objective value in 4 bytes; the objective line among
    // the rows has it as a double.
    float function = 0;
    int32_t iterno = 0, nrows = 0, ncols = 0;
    bool ended = false;
};

// Copies the bytes instead of casting the pointer, as a value in the file need not be aligned for
// its type. The caller must make sure that sizeof(T) bytes exist from at onwards.
template <class T> T take(const std::string &p, size_t at) {
    T v;
    std::memcpy(&v, p.data() + at, sizeof v);
    return v;
}

// Splits the file into framed records (count, payload, count) and reads the sections.
// Any framing or layout fault fails the test.
BinReport read_binary(const std::string &name) {
    BinReport r;
    std::string data = read_file(name);
    size_t at = 0;
    while (at < data.size()) {
        EXPECT_LE(at + 4, data.size());
        int32_t n = take<int32_t>(data, at);
        EXPECT_GE(n, 0);
        EXPECT_LE(at + 8 + static_cast<size_t>(n), data.size());
        // EXPECT only records a failure and goes on, so a frame that reaches past the end of the
        // data needs this return before its trailing count and payload are read.
        if (at + 8 + static_cast<size_t>(n) > data.size()) return r;
        EXPECT_EQ(take<int32_t>(data, at + 4 + static_cast<size_t>(n)), n);
        r.records.push_back(data.substr(at + 4, static_cast<size_t>(n)));
        // A frame takes its payload plus two counts of 4 bytes; a 64-byte section line therefore
        // moves the position by 72.
        at += 8 + static_cast<size_t>(n);
    }
    const auto &rec = r.records;
    if (rec.size() < 5) {
        ADD_FAILURE() << "too few records";
        return r;
    }
    EXPECT_EQ(rec[0].substr(0, 8), "NAME    ");
    r.probname = rec[0].substr(8, 8);
    EXPECT_EQ(rec[1].size(), 16u);
    EXPECT_EQ(rec[1].substr(0, 8), "SOLUTION");
    // The count of header fields. Records 2 and 3 have 21 * 8 = 168 bytes each: 8 characters of
    // name per field in one, a pair of int32 values, type and width, in the other.
    EXPECT_EQ(take<int32_t>(rec[1], 8), 21);
    EXPECT_EQ(rec[2].size(), 168u);
    EXPECT_EQ(rec[3].size(), 168u);
    // The header values in field order. The last field, the title of 80 characters, fills bytes
    // 120 to 199, which gives the 200 bytes checked here.
    const std::string &h = rec[4];
    EXPECT_EQ(h.size(), 200u);
    r.objname = h.substr(16, 8);
    r.function = take<float>(h, 80);
    r.iterno = take<int32_t>(h, 92);
    r.nrows = take<int32_t>(h, 96);
    r.ncols = take<int32_t>(h, 100);
    r.method = h.substr(104, 4);
    r.target = h.substr(108, 4);
    r.state = h.substr(112, 4);
    r.flags = h.substr(116, 4);
    // Padded to 8 + 56 = 64 bytes, the length of a section line, so the loop below has to compare
    // the content as well as the size to find the end of a section.
    const std::string endsec = "$ENDSEC$" + std::string(56, ' ');
    size_t k = 5;
    EXPECT_EQ(rec[k++], endsec);
    for (int section = 0; section < 2 && k + 3 <= rec.size(); ++section) {
        EXPECT_EQ(rec[k].substr(0, 8), section == 0 ? "RSECTION" : "CSECTION");
        // Each section line has 8 fields: the six doubles and the two texts.
        EXPECT_EQ(take<int32_t>(rec[k], 8), 8);
        k += 3;   // title, field names, field types
        auto &lines = section == 0 ? r.rows : r.cols;
        for (; k < rec.size() && rec[k].size() == 64 && rec[k] != endsec; ++k) {
            const std::string &p = rec[k];
            lines.push_back({take<double>(p, 0), take<double>(p, 8), take<double>(p, 16),
                             take<double>(p, 24), take<double>(p, 32), take<double>(p, 40),
                             p.substr(48, 8), p.substr(56, 8)});
        }
        EXPECT_LT(k, rec.size());
        if (k < rec.size()) {
            EXPECT_EQ(rec[k++], endsec);
        }
    }
    // True only if the end record is the very last one; both a missing end and extra records after
    // it leave this false.
    r.ended = k + 1 == rec.size() && rec[k] == "ENDATA          ";
    return r;
}

// ---- A reader of the text form ------------------------------------------------------------

struct TxtLine {
    char marker;
    int number;
    std::string name, status;
    double activity, second, lower, upper, dual;
};

// Reads a limit field of 16 characters. An absent limit is printed as NONE, right-justified, and
// the caller passes the number that stands for it, which differs between lower and upper limits.
double limit(const std::string &text, double none) {
    return text == "            NONE" ? none : std::stod(text);
}

// The section lines of a text report, by their fixed columns.
std::vector<TxtLine> read_text_lines(const std::string &text) {
    std::vector<TxtLine> out;
    std::istringstream in(text);
    std::string l;
    int section = 0;
    while (std::getline(in, l)) {
        if (l.rfind(" SECTION", 0) == 0) ++section;
        // Skips the report header, which comes before the first section title, and lines of other
        // lengths. The column titles are also 29 + 5 * 16 = 109 characters long, so they must be
        // recognised by their text.
        if (!section || l.size() != 109 || l.find("NUMBER") != std::string::npos) continue;
        TxtLine t;
        t.marker = l[1];
        t.number = std::stoi(l.substr(2, 6));
        // Fields are cut by position and not split at blanks, since the name may be empty, as the
        // objective's is in a problem without names, and the marker is often blank.
        t.name = l.substr(10, 16);
        t.status = l.substr(27, 2);
        t.activity = std::stod(l.substr(29, 16));
        t.second = std::stod(l.substr(45, 16));
        t.lower = limit(l.substr(61, 16), kSolNoLower);
        t.upper = limit(l.substr(77, 16), kSolNoUpper);
        t.dual = std::stod(l.substr(93, 16));
        out.push_back(t);
    }
    return out;
}

// ---- Tests --------------------------------------------------------------------------------

const char *const kKnownText =
    " PROBLEM NAME     small                         \n"
    " DATA    NAME                         \n"
    " OBJECTIVE VALUE  -9            \n"
    " STATUS           OPTIMAL SOLN     \n"
    " ITERATION        2    \n"
    "\n"
    " OBJECTIVE        COST                 (MIN)\n"
    " RHS                                  \n"
    " RANGES                               \n"
    " BOUNDS                               \n"
    "\n"
    "\n"
    " SECTION 1 - ROWS\n"
    "\n"
    "  NUMBER  ......ROW....... AT  ...ACTIVITY...  SLACK ACTIVITY  ..LOWER LIMIT.  "
    "..UPPER LIMIT.  .DUAL ACTIVITY\n"
    "\n"
    "       1  COST             BS              -9               9            NONE"
    "            NONE               1\n"
    "       2  R1               UL               6               0            NONE"
    "               6               2\n"
    "       3  R2               BS               9               1               5"
    "              10               0\n"
    "\n"
    " SECTION 2 - COLUMNS\n"
    "\n"
    "  NUMBER  .....COLUMN..... AT  ...ACTIVITY...  ..INPUT COST..  ..LOWER LIMIT.  "
    "..UPPER LIMIT.  .REDUCED COST.\n"
    "\n"
    " A     4  X1               LL               0              -2               0"
    "               4               0\n"
    "       5  X2               BS               6              -2               0"
    "            NONE               0\n"
    "       6  X3               EQ               3               1               3"
    "               3               1\n"
    "\n";

// The known lines: objective, R1, R2, then X1, X2, X3.
const BinLine kKnownRows[3] = {
    {-9, 9, kSolNoLower, kSolNoUpper, 1, 1, "BS      ", "COST    "},
    {6, 0, kSolNoLower, 6, 2, 2, "UL      ", "R1      "},
    {9, 1, 5, 10, 0, 3, "BS      ", "R2      "},
};
// Column numbers continue after the rows: the objective is 1, R1 and R2 are 2 and 3, so X1 starts
// at 4. The second value is the input cost.
const BinLine kKnownCols[3] = {
    {0, -2, 0, 4, 0, 4, "LL      ", "X1      "},
    {6, -2, 0, kSolNoUpper, 0, 5, "BS      ", "X2      "},
    {3, 1, 3, 3, 1, 6, "EQ      ", "X3      "},
};

// Compares doubles with exact equality, which suits the unscaled problem, whose values are small
// whole numbers. The size check comes first because a shorter list would be read past its end; its
// failure ends only this helper, not the calling test.
void expect_lines(const std::vector<BinLine> &got, const BinLine *want, size_t n) {
    ASSERT_EQ(got.size(), n);
    for (size_t k = 0; k < n; ++k) {
        SCOPED_TRACE(want[k].name);
        EXPECT_EQ(got[k].activity, want[k].activity);
        EXPECT_EQ(got[k].second, want[k].second);
        EXPECT_EQ(got[k].lower, want[k].lower);
        EXPECT_EQ(got[k].upper, want[k].upper);
        EXPECT_EQ(got[k].dual, want[k].dual);
        EXPECT_EQ(got[k].number, want[k].number);
        EXPECT_EQ(got[k].status, want[k].status);
        EXPECT_EQ(got[k].name, want[k].name);
    }
}

TEST(SolutionFile, TextReportOfAKnownSolution) {
    SolvedLp s;
    // With a null type the extension decides, here in capitals.
    ASSERT_EQ(QVRwritesol(s.c.env, s.lp, s.path("a.TXT").c_str(), nullptr), 0) << s.c.error;
    EXPECT_EQ(read_file(s.path("a.TXT")), kKnownText);
    EXPECT_EQ(s.c.warning, "");
}

TEST(SolutionFile, BinaryRecordsOfAKnownSolution) {
    SolvedLp s;
    // No extension that names a form: the type string decides.
    ASSERT_EQ(QVRwritesol(s.c.env, s.lp, s.path("m.sol").c_str(), "bin"), 0) << s.c.error;
    BinReport r = read_binary(s.path("m.sol"));
    EXPECT_EQ(r.records[2].substr(0, 24), "DATANAMEPROBNAMEOBJ     ");
    EXPECT_EQ(r.records[2].substr(160, 8), "TITLE   ");
    // The field at byte 80 of the names is at byte 80 of the type pairs too, as both use 8 bytes
    // per field: 80 / 8 = 10, the eleventh field. TITLE, at 160 / 8 = 20, is the last of the 21.
    EXPECT_EQ(take<int32_t>(r.records[3], 80), 3);    // FUNCTION: real of width 4
    EXPECT_EQ(take<int32_t>(r.records[3], 84), 4);
    EXPECT_EQ(take<int32_t>(r.records[3], 160), 2);   // TITLE: text of width 80
    EXPECT_EQ(take<int32_t>(r.records[3], 164), 80);
    EXPECT_EQ(r.probname, "small   ");
    EXPECT_EQ(r.objname, "COST    ");
    EXPECT_EQ(r.function, -9.0f);
    EXPECT_EQ(r.iterno, 2);
    // The row count includes the objective line: 1 + 2 = 3.
    EXPECT_EQ(r.nrows, 3);
    EXPECT_EQ(r.ncols, 3);
    EXPECT_EQ(r.method, "LP  ");
    EXPECT_EQ(r.target, "MIN ");
    EXPECT_EQ(r.state, "OPTM");
    EXPECT_EQ(r.flags, "NONE");
    expect_lines(r.rows, kKnownRows, 3);
    expect_lines(r.cols, kKnownCols, 3);
    EXPECT_TRUE(r.ended);
}

// A problem held scaled reports the same user values: rhs, bounds and costs unscaled.
TEST(SolutionFile, ScaledProblemReportsUserUnits) {
    SolvedLp s(true, "R1", true);
    ASSERT_EQ(QVRwritesol(s.c.env, s.lp, s.path("s.txt").c_str(), nullptr), 0) << s.c.error;
    // The text must match byte for byte even here; the binary values below are allowed a small
    // rounding error from the unscaling.
    EXPECT_EQ(read_file(s.path("s.txt")), kKnownText);
    ASSERT_EQ(QVRwritesol(s.c.env, s.lp, s.path("s.bin").c_str(), nullptr), 0);
    BinReport r = read_binary(s.path("s.bin"));
    ASSERT_EQ(r.rows.size() + r.cols.size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        const BinLine &got = k < 3 ? r.rows[k] : r.cols[k - 3];
        const BinLine &want = k < 3 ? kKnownRows[k] : kKnownCols[k - 3];
        SCOPED_TRACE(want.name);
        const double g[5] = {got.activity, got.second, got.lower, got.upper, got.dual};
        const double w[5] = {want.activity, want.second, want.lower, want.upper, want.dual};
        // The tolerance grows with the expected value: 1e-12 for an expected 0 and 1e-11 for the
        // objective -9.
        for (int v = 0; v < 5; ++v) EXPECT_NEAR(g[v], w[v], 1e-12 * (1 + std::fabs(w[v])));
    }
}

// Every form, also through compressed names, carries the same values: the binary ones
// exactly, the text ones to their seven printed digits.
TEST(SolutionFile, AllFormsReadBackTheSameValues) {
    SolvedLp s;
    ASSERT_EQ(QVRwritesol(s.c.env, s.lp, s.path("b.bin").c_str(), nullptr), 0);
    // The type has to be given for the compressed names, because a last extension of gz names no
    // form; the capitals show that its case does not matter.
    ASSERT_EQ(QVRwritesol(s.c.env, s.lp, s.path("b.bin.gz").c_str(), "BIN"), 0);
    ASSERT_EQ(QVRwritesol(s.c.env, s.lp, s.path("t.txt").c_str(), nullptr), 0);
    ASSERT_EQ(QVRwritesol(s.c.env, s.lp, s.path("t.txt.gz").c_str(), "txt"), 0);
    ASSERT_EQ(QVRtxtsolwrite(s.c.env, s.lp, s.path("u.TXT.GZ").c_str()), 0);
    EXPECT_EQ(s.c.error, "");

    // The binary form is never compressed.
    EXPECT_EQ(read_file(s.path("b.bin.gz")), read_file(s.path("b.bin")));
    BinReport r = read_binary(s.path("b.bin"));
    expect_lines(r.rows, kKnownRows, 3);
    expect_lines(r.cols, kKnownCols, 3);

    const std::string plain = read_file(s.path("t.txt"));
    for (const char *gz : {"t.txt.gz", "u.TXT.GZ"}) {
        SCOPED_TRACE(gz);
        std::string packed = read_file(s.path(gz));
        ASSERT_GE(packed.size(), 2u);
        // 0x1f 0x8b is the signature that starts gzip data. Without the cast a signed char would
        // turn 0x8b into a negative number and the comparison would fail.
        EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
        EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);
        int status = 0;
        FILE *f = fio_open_read(s.c.env, s.path(gz).c_str(), "r", "", 1, 1, &status);
        ASSERT_NE(f, nullptr);
        std::string text;
        char buf[512];
        // Reads until fread returns 0, so the test does not depend on the length of the unpacked
        // text; the comparison with the plain report then covers every byte.
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        EXPECT_EQ(fio_close(s.path(gz).c_str(), &f), 0);
        EXPECT_EQ(text, plain);
    }

    std::vector<TxtLine> t = read_text_lines(plain);
    ASSERT_EQ(t.size(), r.rows.size() + r.cols.size());
    for (size_t k = 0; k < t.size(); ++k) {
        // The text lines form one list while the binary ones are split, so index 3 of the text is
        // column 0, X1.
        const BinLine &b = k < r.rows.size() ? r.rows[k] : r.cols[k - r.rows.size()];
        SCOPED_TRACE(b.name);
        EXPECT_EQ(t[k].number, b.number);
        // Names are 16 characters wide in the text but 8 in the binary form, and a status is 2
        // against 8, so each check compares the shorter width.
        EXPECT_EQ(t[k].name.substr(0, 8), b.name);
        EXPECT_EQ(t[k].status, b.status.substr(0, 2));
        const double got[5] = {t[k].activity, t[k].second, t[k].lower, t[k].upper, t[k].dual};
        const double want[5] = {b.activity, b.second, b.lower, b.upper, b.dual};
        // Rounding to seven digits changes a value by at most 5e-7 of its size, which stays within
        // this tolerance.
        for (int v = 0; v < 5; ++v) EXPECT_NEAR(got[v], want[v], 1e-6 * (1 + std::fabs(want[v])));
    }
    EXPECT_EQ(t[3].marker, 'A');   // X1: nonbasic with a zero reduced cost
}

TEST(SolutionFile, RefusesUnknownFormsAndMissingInputs) {
    SolvedLp s;
    struct Case {
        const char *name, *type;
        int code;
    };
    // An unknown type is refused even if the extension is good, as "bins" with x.bin shows. A null
    // name is reported as such although its type is valid.
    const Case cases[] = {
        {"m.sol", nullptr, 1424},      {"x.txt.gz", nullptr, 1424}, {"x.bin", "bins", 1424},
        {"noextension", nullptr, 1424}, {"x.", nullptr, 1424},      {"x.text", nullptr, 1424},
        {nullptr, "txt", 1421},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        std::string name = c.name ? s.path(c.name) : std::string();
        EXPECT_EQ(QVRwritesol(s.c.env, s.lp, c.name ? name.c_str() : nullptr, c.type), c.code);
        if (c.name) {
            // The form is settled before anything is opened, so a refused call leaves no file
            // behind.
            EXPECT_FALSE(std::ifstream(name).good());
        }
    }
    EXPECT_EQ(QVRbinsolwrite(s.c.env, s.lp, ""), 1421);
    EXPECT_EQ(QVRtxtsolwrite(s.c.env, s.lp, nullptr), 1421);
    EXPECT_NE(s.c.error.find("QOVRA Error  1424: Invalid filetype"), std::string::npos);

    int status = 0;
    // A problem that was never solved has no basis to report, and both forms must refuse it with
    // the same code.
    QVRLPptr fresh = QVRcreateprob(s.c.env, &status, "fresh");
    s.c.clear();
    for (const char *type : {"bin", "txt"})
        EXPECT_EQ(QVRwritesol(s.c.env, fresh, s.path("f.sol").c_str(), type), 1261);
    EXPECT_EQ(count_of(s.c.error, "No basic solution exists"), 2);
    QVRfreeprob(s.c.env, &fresh);
}

// A write that cannot finish fails with 1422 and its message, never returns 0.
TEST(SolutionFile, FailedWritesReturnAnError) {
    SolvedLp s;
    const std::string missing = s.path("no/such/dir");
    // The first three names fail when opened. On Linux /dev/full opens normally and refuses the
    // data, an error that buffered output may show only when it is flushed or closed; the test
    // expects the same code and message for it.
    const std::string names[] = {missing + "/x.bin", missing + "/x.txt", missing + "/x.txt.gz",
                                 "/dev/full"};
    for (const std::string &name : names) {
        for (const char *type : {"bin", "txt"}) {
            SCOPED_TRACE(name + " " + type);
            // Clears the text of the previous write, so that the count below covers one call only.
            s.c.clear();
            EXPECT_EQ(QVRwritesol(s.c.env, s.lp, name.c_str(), type), 1422);
            EXPECT_EQ(count_of(s.c.error, "Could not open file '" + name + "' for writing"), 1);
        }
    }
}

// A callback's failure stops the walk at once and is reported once.
TEST(SolutionFile, DriverStopsAtTheFirstFailingCallback) {
    SolvedLp s;
    struct Log {
        std::string events;
        int records = 0;
    } log;
    // The callbacks capture nothing, which lets them convert to plain function pointers; what they
    // record goes through the handle to log.
    auto header = [](QVRENVptr, QVRLPptr, void *h) {
        static_cast<Log *>(h)->events += "H";
        return 0;
    };
    auto rows = [](void *h) {
        static_cast<Log *>(h)->events += "R";
        return 0;
    };
    auto cols = [](void *h) {
        static_cast<Log *>(h)->events += "C";
        return 0;
    };
    auto end = [](void *h) {
        static_cast<Log *>(h)->events += "E";
        return 0;
    };
    auto record = [](void *h, char, int number, const char *, const char *, double, double, double,
                     double, double) {
        Log *l = static_cast<Log *>(h);
        l->events += std::to_string(number);
        // Fails on the fifth record, the line of X2, so one column is still left when the walk has
        // to stop.
        return ++l->records == 5 ? 1001 : 0;
    };
    EXPECT_EQ(QVRsolwrite(s.c.env, s.lp, header, rows, cols, record, end, &log), 1001);
    // The end callback runs after the header and again after the rows. Records 1 to 3 are the
    // objective and the rows, 4 and 5 are columns; after the failure at 5 neither record 6 nor a
    // last E may follow.
    EXPECT_EQ(log.events, "HER123EC45");
    EXPECT_EQ(count_of(s.c.error, "1001"), 1);
}

TEST(SolutionFile, DefaultNamesAndTruncationWarnings) {
    {
        SolvedLp s(false);
        ASSERT_EQ(QVRwritesol(s.c.env, s.lp, s.path("d.txt").c_str(), nullptr), 0);
        ASSERT_EQ(QVRwritesol(s.c.env, s.lp, s.path("d.bin").c_str(), nullptr), 0);
        // Both writes warn, so the pair of messages appears twice, once for the text report and
        // once for the binary one.
        EXPECT_EQ(s.c.warning,
                  std::string("Default variable names x1, x2 ... being created.\n"
                              "Default row names c1, c2 ... being created.\n") +
                      "Default variable names x1, x2 ... being created.\n"
                      "Default row names c1, c2 ... being created.\n");
        std::vector<TxtLine> t = read_text_lines(read_file(s.path("d.txt")));
        ASSERT_EQ(t.size(), 6u);
        // The objective gets no default name: its field stays blank while rows and columns are
        // numbered from 1.
        const char *want[6] = {"", "c1", "c2", "x1", "x2", "x3"};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(t[k].name, (want[k] + std::string(16, ' ')).substr(0, 16));
        BinReport r = read_binary(s.path("d.bin"));
        ASSERT_EQ(r.cols.size(), 3u);
        EXPECT_EQ(r.cols[2].name, "x3      ");
        EXPECT_EQ(r.objname, "        ");
    }
    {
        // Nine characters are too long for the binary field of 8 but fit the text field of 16, so
        // only the first of the two writes may warn.
        SolvedLp s(true, "LONGROW12");
        ASSERT_EQ(QVRwritesol(s.c.env, s.lp, s.path("l.bin").c_str(), nullptr), 0);
        EXPECT_EQ(s.c.warning, "Warning, row names truncated to 8 characters.\n");
        EXPECT_EQ(read_binary(s.path("l.bin")).rows[1].name, "LONGROW1");
        s.c.clear();
        ASSERT_EQ(QVRwritesol(s.c.env, s.lp, s.path("l.txt").c_str(), nullptr), 0);
        EXPECT_EQ(s.c.warning, "");
        EXPECT_EQ(read_text_lines(read_file(s.path("l.txt")))[1].name, "LONGROW12       ");
    }
    {
        // Twenty characters exceed the text width too, and the name is cut to its first 16.
        SolvedLp s(true, "A_ROW_NAME_OF_20_CHS");
        ASSERT_EQ(QVRwritesol(s.c.env, s.lp, s.path("v.txt").c_str(), nullptr), 0);
        EXPECT_EQ(s.c.warning, "Warning, row names truncated to 16 characters.\n");
        EXPECT_EQ(read_text_lines(read_file(s.path("v.txt")))[1].name, "A_ROW_NAME_OF_20");
    }
}

// A basis still in its phase 1: infeasible basic rows and columns print "**", the objective
// line shows the objective of the basic solution, and the header says infeasible.
TEST(SolutionFile, PhaseOneSolutionMarksInfeasibilities) {
    SolvedLp s;
    SolutionState *sol = s.lp->solution;
    const int cstat[5] = {1, 0, 0, 1, 0};   // x1 and the range column of R2 basic
    // Overwrites the optimal solution set up by the constructor. The new values do not fit
    // together, as x2 + x3 would be 0 + 3 and not 11; the report has to take the activity of R2
    // from its range column, 10 + 1.
    for (int j = 0; j < 5; ++j) sol->cstat[j] = cstat[j];
    sol->head[0] = 0;
    sol->xb[0] = 5;   // above its upper bound 4
    sol->head[1] = 3;
    sol->xb[1] = 1;   // R2's activity 11 above its upper limit 10
    // A value that must not appear in the report: the objective line is checked below against one
    // computed from the solution.
    sol->objval = 123;
    sol->primal_feasible = sol->dual_feasible = 0;
    s.lp->status = 10;
    s.lp->dual = alloc_zeroed<DualSimplexState>(1);
    ASSERT_NE(s.lp->dual, nullptr);
    s.lp->dual->phase = 1;
    // Must follow the assignment of the phase. The start is then stored anew, since the one left
    // by the constructor holds the optimal basis.
    spx_note_phase(s.lp);   // as the simplex records a change of phase
    ASSERT_EQ(spx_store_simplex_start(s.lp, nullptr, 0), 0);

    ASSERT_EQ(QVRwritesol(s.c.env, s.lp, s.path("p.bin").c_str(), nullptr), 0) << s.c.error;
    ASSERT_EQ(QVRwritesol(s.c.env, s.lp, s.path("p.txt").c_str(), nullptr), 0);
    BinReport r = read_binary(s.path("p.bin"));
    EXPECT_EQ(r.state, "NFES");
    ASSERT_EQ(r.rows.size(), 3u);
    ASSERT_EQ(r.cols.size(), 3u);
    EXPECT_EQ(r.rows[0].activity, -7);   // -2 * 5 + 1 * 3: basic x1, x3 at its bound
    // The slack of R1 is nonbasic, so the row counts as tight at its upper limit; the "**" mark
    // goes to basic rows and columns outside their limits.
    EXPECT_EQ(r.rows[1].status, "UL      ");
    EXPECT_EQ(r.rows[2].status, "**      ");
    EXPECT_EQ(r.rows[2].activity, 11);
    EXPECT_EQ(r.cols[0].status, "**      ");
    EXPECT_EQ(r.cols[1].status, "LL      ");
    const std::string text = read_file(s.path("p.txt"));
    EXPECT_NE(text.find(" STATUS           INFEASIBLE SOLN  \n"), std::string::npos);
}
}  // namespace
