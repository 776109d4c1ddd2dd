// The MPS writer: the exact text of a small model, the number field, the layout rules (wide
// names, negated maximisation, integer markers, bound lines, ranges, generated names),
// quadratic sections, the write dispatch and failed writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "env/text_fields.h"
#include "io/mps_write.h"
#include "model/model.h"
#include "model/problem.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "tiny_lp.h"

namespace {

// A problem from columns given as (row, value) lists; names may be empty vectors.
struct Model {
    int nrows = 0;
    int objsen = 1;
    std::vector<double> obj, lb, ub, rhs, rng;
    std::vector<char> sense;
    std::vector<std::vector<std::pair<int, double>>> cols;
    std::vector<std::string> colnames, rownames;
    std::string objname;

    QVRLPptr build(QVRENVptr env, const char *name = "m") const {
        int status = 0;
        QVRLPptr lp = QVRcreateprob(env, &status, name);
        std::vector<int> beg, cnt, ind;
        std::vector<double> val;
        for (const auto &c : cols) {
            beg.push_back(static_cast<int>(ind.size()));
            cnt.push_back(static_cast<int>(c.size()));
            for (auto [i, v] : c) ind.push_back(i), val.push_back(v);
        }
        std::vector<char *> cn, rn;
        for (const auto &s : colnames) cn.push_back(const_cast<char *>(s.c_str()));
        for (const auto &s : rownames) rn.push_back(const_cast<char *>(s.c_str()));
        ind.push_back(0), val.push_back(0);
        EXPECT_EQ(QVRcopylpwnames(env, lp, static_cast<int>(cols.size()), nrows, objsen,
                                  obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                                  ind.data(), val.data(), lb.data(), ub.data(),
                                  rng.empty() ? nullptr : rng.data(),
                                  cn.empty() ? nullptr : cn.data(),
                                  rn.empty() ? nullptr : rn.data()),
                  0);
        if (!objname.empty()) {
            EXPECT_EQ(QVRcopyobjname(env, lp, objname.c_str()), 0);
        }
        return lp;
    }
};

// ncols columns with one entry 1 each in a single row of the given sense and rhs.
Model one_row(int ncols, char sense, double rhs) {
    Model m;
    m.nrows = 1;
    m.rhs = {rhs};
    m.sense = {sense};
    m.cols.assign(ncols, {{0, 1.0}});
    m.obj.assign(ncols, 0.0);
    return m;
}

// min x1 + 2 x2;  c1: x1 + x2 >= 1;  x1 <= 4.
Model small_model() {
    Model m;
    m.nrows = 1;
    m.obj = {1, 2};
    m.lb = {0, 0};
    m.ub = {4, 1e20};
    m.rhs = {1};
    m.sense = {'G'};
    m.cols = {{{0, 1.0}}, {{0, 1.0}}};
    m.colnames = {"x1", "x2"};
    m.rownames = {"c1"};
    m.objname = "obj";
    return m;
}

std::string field(double v) {
    char out[kMpsFieldBytes];
    mps_format_field(out, v);
    return out;
}

struct MpsWriteTest : FileTest {
    std::string write(QVRLPptr lp, bool generic = false) {
        std::string p = path("m.mps");
        int status = generic ? QVRmpsrewrite(c.env, lp, p.c_str()) : QVRmpswrite(c.env, lp, p.c_str());
        EXPECT_EQ(status, 0) << c.error;
        return read_file(p);
    }
    // The bounds of lp are exactly those of m.
    void expect_bounds(QVRLPptr lp, const Model &m) {
        const int n = static_cast<int>(m.cols.size());
        std::vector<double> lb(n), ub(n);
        ASSERT_EQ(QVRgetlb(c.env, lp, lb.data(), 0, n - 1), 0);
        ASSERT_EQ(QVRgetub(c.env, lp, ub.data(), 0, n - 1), 0);
        EXPECT_EQ(lb, m.lb);
        EXPECT_EQ(ub, m.ub);
    }
    // The problem read from the file name in the folder (an empty problem when unreadable).
    QVRLPptr read_back(const char *name = "m.mps") {
        int status = 0;
        QVRLPptr back = QVRcreateprob(c.env, &status, "back");
        EXPECT_EQ(QVRreadcopyprob(c.env, back, path(name).c_str(), nullptr), 0) << c.error;
        return back;
    }
};

TEST_F(MpsWriteTest, SmallModelIsExactText) {
    QVRLPptr lp = small_model().build(c.env);
    const std::string expected =
        "NAME           \n"
        "ROWS\n"
        " N  obj     \n"
        " G  c1      \n"
        "COLUMNS\n"
        "    x1        obj                  1   c1                   1\n"
        "    x2        obj                  2   c1                   1\n"
        "RHS\n"
        "    rhs       c1                   1\n"
        "BOUNDS\n"
        " UP bnd       x1                   4\n"
        "ENDATA\n";
    std::string text = write(lp);
    EXPECT_EQ(text.size(), 271u);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(c.warning, "");
    QVRfreeprob(c.env, &lp);
}

TEST(MpsFormatField, TextOfValues) {
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {1.2345678901e10, "12345678901"}, {9.999999999996e10, "1E+11"},
        {0.0012345678901, "0.0012345678"}, {1e-5, "1E-5"},
        {-2.0 / 3.0, "-0.66666666"},      {-0.5, "-0.5"},
        {0.0, "0"},                        {-0.0, "0"},
        {5.25, "5.25"},                    {100, "100"},
        {1e10, "10000000000"},             {-1234.5, "-1234.5"},
        {0.001, "0.001"},                  {2.0 / 3.0, "0.6666666666"},
        {1e20, "1E+20"},                   {-1e20, "-1E+20"},
        {0.00012345, "1.2345E-4"},         {1.23456789012e11, "1.234567E+11"},
        {1.0 / 0.0, "1E+20"},              {1e37, "1E+37"},
        {1.25e38, "12.5E+37"},             {-2.5e-39, "-0.025E-37"},
        {1.2345678901e45, "123456789.01E+37"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(field(c.value), c.text);
    }
}

// Every text fits 12 characters (25 where the exponent moves into the digits) and reads back
// through the number grammar of the readers to the value within the digits kept; a value that
// no 25 characters carry is refused.
TEST(MpsFormatField, FitsAndReadsBack) {
    unsigned char table[256];
    rd_init_char_classes(table);
    CapturedEnv c;
    for (int e = -48; e <= 55; ++e)
        for (double mantissa : {1.0, 1.2345678901234, 9.87654321987, 9.99999999999, 3.0 / 7.0}) {
            for (double sign : {1.0, -1.0}) {
                double v = sign * mantissa * std::pow(10.0, e);
                char out[kMpsFieldBytes];
                ASSERT_TRUE(mps_format_field(out, v)) << v;
                std::string t = out;
                SCOPED_TRACE(t);
                EXPECT_LE(t.size(), e >= -36 && e <= 36 ? 12u : 25u);
                double back = 0;
                ASSERT_EQ(rd_parse_number(c.env, t.c_str(), table, 1, &back), 0);
                // Six significant digits are the fewest any field keeps (-0.00ddddddd).
                EXPECT_NEAR(back, v, 1e-5 * std::fabs(v));
            }
        }
    for (double v : {1e100, -1.234567e200, 9e58, 1e-60, 4.9e-324, -2.5e-310}) {
        char out[kMpsFieldBytes];
        EXPECT_FALSE(mps_format_field(out, v)) << v;
    }
}

TEST_F(MpsWriteTest, WideNamesTakeOneEntryPerLine) {
    Model m = small_model();
    m.colnames[0] = std::string(40, 'a');
    QVRLPptr lp = m.build(c.env);
    std::vector<std::string> lines = lines_of(write(lp));
    const std::string pad40 = std::string(37, ' ');   // "obj" padded to 40
    std::vector<std::string> columns;
    bool in = false;
    for (const auto &l : lines) {
        if (l == "COLUMNS") in = true;
        else if (l == "RHS") in = false;
        else if (in) columns.push_back(l);
    }
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_EQ(columns[0], "    " + std::string(40, 'a') + "  obj" + pad40 + "  " +
                              "           1");
    for (const auto &l : columns) EXPECT_EQ(l.size(), 100u) << l;
    QVRfreeprob(c.env, &lp);
}

// Names of the longest length a name field keeps pad every data line to more than 509
// characters; the file still reads back whole.
TEST_F(MpsWriteTest, LongestNamesReadBack) {
    Model m = small_model();
    m.colnames[0] = std::string(255, 'a');
    m.rownames[0] = std::string(254, 'r') + "1";
    QVRLPptr lp = m.build(c.env);
    for (const auto &l : lines_of(write(lp))) {
        if (l.size() > 4 && l[0] == ' ' && l[1] == ' ') {
            EXPECT_GT(l.size(), 509u) << l;
        }
    }
    QVRLPptr back = read_back();
    EXPECT_EQ(c.warning.find("truncated"), std::string::npos) << c.warning;
    ASSERT_EQ(QVRgetnumcols(c.env, back), 2);
    ASSERT_EQ(QVRgetnumrows(c.env, back), 1);
    int index = -1;
    ASSERT_EQ(QVRgetcolindex(c.env, back, m.colnames[0].c_str(), &index), 0);
    EXPECT_EQ(index, 0);
    ASSERT_EQ(QVRgetrowindex(c.env, back, m.rownames[0].c_str(), &index), 0);
    EXPECT_EQ(index, 0);
    double obj[2], rhs = 0, coef = 0;
    ASSERT_EQ(QVRgetobj(c.env, back, obj, 0, 1), 0);
    EXPECT_EQ(std::vector<double>(obj, obj + 2), m.obj);
    ASSERT_EQ(QVRgetrhs(c.env, back, &rhs, 0, 0), 0);
    EXPECT_EQ(rhs, 1.0);
    ASSERT_EQ(QVRgetcoef(c.env, back, 0, 1, &coef), 0);
    EXPECT_EQ(coef, 1.0);
    expect_bounds(back, m);
    QVRfreeprob(c.env, &back);
    QVRfreeprob(c.env, &lp);
}

TEST_F(MpsWriteTest, MaximisationIsWrittenNegated) {
    Model m = small_model();
    m.objsen = -1;
    QVRLPptr lp = m.build(c.env);
    std::string text = write(lp);
    EXPECT_EQ(text.find("OBJSENSE"), std::string::npos);
    EXPECT_NE(text.find("    x1        obj                 -1   c1                   1\n"),
              std::string::npos);
    EXPECT_NE(text.find("    x2        obj                 -2   c1                   1\n"),
              std::string::npos);
    QVRfreeprob(c.env, &lp);
}

// Columns of types 'I', 'C', 'B', 'I', 'S', 'N' with the bounds each case needs.
TEST_F(MpsWriteTest, IntegerMarkersAndTypedBounds) {
    Model m = one_row(6, 'L', 1);
    m.lb = {0, 0, 0, 0, 0, 0};
    m.ub = {1e20, 3, 1, 7, 5, 9};
    m.colnames = {"i1", "c2", "b3", "i4", "s5", "n6"};
    m.rownames = {"r"};
    QVRLPptr lp = m.build(c.env);
    ASSERT_EQ(QVRcopyctype(c.env, lp, "ICBISN"), 0);
    std::string text = write(lp);
    auto has = [&](const std::string &line) { return text.find(line + "\n") != std::string::npos; };
    EXPECT_TRUE(has("    MARK0000  'MARKER'                 'INTORG'"));
    EXPECT_TRUE(has("    MARK0001  'MARKER'                 'INTEND'"));
    EXPECT_TRUE(has("    MARK0002  'MARKER'                 'INTORG'"));
    EXPECT_TRUE(has("    MARK0003  'MARKER'                 'INTEND'"));
    EXPECT_TRUE(has("    MARK0004  'MARKER'                 'INTORG'"));
    EXPECT_TRUE(has("    MARK0005  'MARKER'                 'INTEND'"));
    EXPECT_EQ(count_of(text, "'MARKER'"), 6);
    EXPECT_TRUE(has(" LI bnd       i1                   0"));
    EXPECT_TRUE(has(" UP bnd       b3                   1"));
    EXPECT_TRUE(has(" SC bnd       s5                   5"));
    EXPECT_TRUE(has(" LO bnd       s5                   0"));
    EXPECT_TRUE(has(" SC bnd       n6                   9"));
    // The n6 run closes after the last column.
    EXPECT_LT(text.find("MARK0004"), text.find("    n6 "));
    EXPECT_GT(text.find("MARK0005"), text.find("    n6 "));

    // Read back: the same types and bounds.
    QVRLPptr back = read_back();
    char types[7] = {};
    ASSERT_EQ(QVRgetctype(c.env, back, types, 0, 5), 0);
    EXPECT_STREQ(types, "ICBISN");
    expect_bounds(back, m);
    QVRfreeprob(c.env, &back);
    QVRfreeprob(c.env, &lp);
}

TEST(MpsWriteColumns, MarkerNumbersWrapAfter9998) {
    // 10001 columns alternating integer and continuous open and close 10001 markers.
    const int n = 10001;
    std::vector<double> obj(n, 1.0);
    std::vector<int> beg(n, 0), cnt(n, 0), ind(1, 0);
    std::vector<double> val(1, 0.0);
    std::vector<std::string> names(n);
    std::vector<const char *> np(n);
    std::string ctype(n, 'C');
    for (int j = 0; j < n; ++j) {
        names[j] = "x" + std::to_string(j);
        np[j] = names[j].c_str();
        if (j % 2 == 0) ctype[j] = 'I';
    }
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    MpsOut o = {f, 8};
    MpsColumnsIn c = {};
    c.ncols = n, c.objname = "obj", c.objsen = 1, c.obj = obj.data();
    c.beg = beg.data(), c.cnt = cnt.data(), c.ind = ind.data(), c.val = val.data();
    c.colnames = np.data(), c.ctype = ctype.c_str();
    mps_write_columns(&o, &c);
    std::fclose(f);
    std::string out(text, size);
    std::free(text);
    size_t at = out.find("MARK9998");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(out.find("MARK9999"), std::string::npos);
    size_t next = out.find("\n    MARK", at);
    ASSERT_NE(next, std::string::npos);
    EXPECT_EQ(out.substr(next + 5, 8), "MARK0000");
}

TEST_F(MpsWriteTest, EmptyColumnAndEmptyRanges) {
    // A column without cost or entries still has its objective entry; range values without a
    // ranged row give an empty RANGES section, no range values none at all.
    Model m = small_model();
    m.cols.push_back({});
    m.obj.push_back(0), m.lb.push_back(0), m.ub.push_back(1e20), m.colnames.push_back("e");
    QVRLPptr lp = m.build(c.env);
    std::string text = write(lp);
    EXPECT_NE(text.find("    e         obj                  0\n"), std::string::npos);
    EXPECT_EQ(text.find("RANGES"), std::string::npos);
    QVRfreeprob(c.env, &lp);
    m.rng = {0};
    lp = m.build(c.env);
    text = write(lp);
    EXPECT_NE(text.find("RHS\n    rhs       c1                   1\nRANGES\nBOUNDS\n"),
              std::string::npos);
    QVRfreeprob(c.env, &lp);
}

TEST_F(MpsWriteTest, BoundLinesReadBackAsStored) {
    // Free; minus infinity to 3; 2 to infinity; fixed at 5; [-1, 6]; [0, -2]; [0, 7].
    Model m = one_row(7, 'E', 0);
    m.lb = {-1e20, -1e20, 2, 5, -1, 0, 0};
    m.ub = {1e20, 3, 1e20, 5, 6, -2, 7};
    QVRLPptr lp = m.build(c.env);
    std::string text = write(lp);
    auto has = [&](const std::string &line) { return text.find(line + "\n") != std::string::npos; };
    EXPECT_TRUE(has(" FR bnd       x1      "));
    EXPECT_TRUE(has(" MI bnd       x2      "));
    EXPECT_TRUE(has(" UP bnd       x2                   3"));
    EXPECT_TRUE(has(" LO bnd       x3                   2"));
    EXPECT_TRUE(has(" FX bnd       x4                   5"));
    EXPECT_TRUE(has(" LO bnd       x6                   0"));
    EXPECT_TRUE(has(" UP bnd       x6                  -2"));
    EXPECT_EQ(text.find(" LO bnd       x7"), std::string::npos);
    QVRLPptr back = read_back();
    expect_bounds(back, m);
    QVRfreeprob(c.env, &back);
    QVRfreeprob(c.env, &lp);
}

TEST_F(MpsWriteTest, RangesAndGeneratedNames) {
    // Three ranged rows (-3, 4, 0) and a plain one, written with generated names.
    Model m;
    m.nrows = 4;
    m.rhs = {5, 1, 2, 3};
    m.sense = {'R', 'R', 'R', 'L'};
    m.rng = {-3, 4, 0, 0};
    m.cols = {{{0, 1.0}, {1, 2.0}, {2, 1.0}, {3, 1.0}}};
    m.obj = {1};
    m.lb = {0};
    m.ub = {1e20};
    m.colnames = {"x"};
    m.rownames = {"a", "b", "c", "d"};
    QVRLPptr lp = m.build(c.env);
    std::string text = write(lp, true);
    EXPECT_EQ(c.warning,
              "Default column names x1, x2 ... being created.\n"
              "Default row    names c1, c2 ... being created.\n");
    auto has = [&](const std::string &line) { return text.find(line + "\n") != std::string::npos; };
    EXPECT_TRUE(has(" N  obj     "));
    EXPECT_TRUE(has(" L  c1      "));
    EXPECT_TRUE(has(" G  c2      "));
    EXPECT_TRUE(has(" G  c3      "));
    EXPECT_TRUE(has(" L  c4      "));
    EXPECT_TRUE(has("RANGES"));
    EXPECT_TRUE(has("    rng       c1                   3   c2                   4"));
    EXPECT_TRUE(has("    rng       c3                   0"));
    // The range columns exist, so BOUNDS is there though every bound is default.
    EXPECT_TRUE(has("BOUNDS"));
    QVRLPptr back = read_back();
    char sense[4];
    double rng[4];
    ASSERT_EQ(QVRgetsense(c.env, back, sense, 0, 3), 0);
    ASSERT_EQ(QVRgetrngval(c.env, back, rng, 0, 3), 0);
    EXPECT_EQ(std::string(sense, 4), "RRRL");
    EXPECT_EQ(rng[0], -3);
    EXPECT_EQ(rng[1], 4);
    EXPECT_EQ(rng[2], 0);
    QVRfreeprob(c.env, &back);
    QVRfreeprob(c.env, &lp);
}

TEST_F(MpsWriteTest, QuadraticObjectiveAndConstraints) {
    // min x + y + [2 x^2 + 2 xy + 4 y^2]/2 as a maximisation of the negation, scaled Q values
    // read back through the MPS reader.
    Model m = small_model();
    m.objsen = -1;
    QVRLPptr lp = m.build(c.env);
    int qbeg[2] = {0, 2}, qcnt[2] = {2, 2}, qind[4] = {0, 1, 0, 1};
    double qval[4] = {2, 1, 1, 4};
    ASSERT_EQ(QVRcopyquad(c.env, lp, qbeg, qcnt, qind, qval), 0) << c.error;
    // One quadratic constraint through the store: x1 + 3 x2 + x1^2 + 4 x1 x2 <= 7.
    ASSERT_EQ(qc_set_create(&lp->qconstrs), 0);
    int lind[2] = {0, 1}, qr[2] = {0, 1}, qcol[2] = {0, 0};
    double lval[2] = {1, 3}, qv[2] = {1, 4};
    ASSERT_EQ(qc_append(lp->qconstrs, 2, 2, 7.0, 'L', lind, lval, qr, qcol, qv, nullptr), 0);
    lp_set_type_from_data(lp);
    std::string text = write(lp);
    auto has = [&](const std::string &line) { return text.find(line + "\n") != std::string::npos; };
    EXPECT_TRUE(has(" L  q1      "));
    EXPECT_TRUE(has("    x1        q1                   1"));
    EXPECT_TRUE(has("    x2        q1                   3"));
    EXPECT_TRUE(has("    rhs       c1                   1   q1                   7"));
    EXPECT_TRUE(has("QMATRIX"));
    EXPECT_TRUE(has("    x1        x1                  -2"));
    EXPECT_TRUE(has("    x2        x1                  -1"));
    EXPECT_TRUE(has("QCMATRIX   q1"));
    EXPECT_TRUE(has("    x1        x1                   1"));
    EXPECT_TRUE(has("    x1        x2                   2"));
    EXPECT_TRUE(has("    x2        x1                   2"));
    EXPECT_EQ(text.substr(text.size() - 7), "ENDATA\n");

    // Read back with both quadratic parts.
    QVRLPptr back = read_back();
    double q = 0;
    ASSERT_EQ(QVRgetqpcoef(c.env, back, 0, 1, &q), 0);
    EXPECT_EQ(q, -1);
    ASSERT_EQ(QVRgetqpcoef(c.env, back, 1, 1, &q), 0);
    EXPECT_EQ(q, -4);
    ASSERT_NE(back->qconstrs, nullptr);
    ASSERT_EQ(back->qconstrs->count, 1);
    const QConstraint &qc = *back->qconstrs->constraints[0];
    EXPECT_EQ(qc.sense, 'L');
    EXPECT_EQ(qc.rhs, 7);
    EXPECT_EQ(qc.lin_count, 2);
    double quad = 0;
    for (int e = 0; e < qc.quad_count; ++e) quad += qc.quad_val[e];
    EXPECT_EQ(quad, 5);   // x1^2 + 4 x1 x2 in whatever triangle the reader keeps
    EXPECT_EQ(QVRgetprobtype(c.env, back), PROB_QCP);
    QVRfreeprob(c.env, &back);
    // Generated names name the constraints too.
    c.clear();
    EXPECT_NE(write(lp, true).find("QCMATRIX   q1\n"), std::string::npos);
    EXPECT_EQ(c.warning,
              "Default column names x1, x2 ... being created.\n"
              "Default row    names c1, c2 ... being created.\n"
              "Default quadratic constraint names q1, q2 ... being created.\n");
    QVRfreeprob(c.env, &lp);
}

TEST_F(MpsWriteTest, SetsAndSeparableQuadraticReadBack) {
    // Two sets over three columns and a diagonal Q: the SOS section and QMATRIX read back.
    Model m = one_row(3, 'L', 4);
    m.lb = {0, 0, 0};
    m.ub = {5, 5, 5};
    QVRLPptr lp = m.build(c.env);
    ASSERT_EQ(QVRcopyctype(c.env, lp, "CCC"), 0);
    const char types[2] = {'1', '2'};
    int beg[2] = {0, 2}, ind[5] = {0, 1, 0, 1, 2};
    double wt[5] = {1, 2, 1.5, 2.5, 3.5};
    ASSERT_EQ(QVRcopysos(c.env, lp, 2, 5, types, nullptr, beg, ind, wt), 0) << c.error;
    double diag[3] = {2, 0, 6};
    ASSERT_EQ(QVRcopyqpsep(c.env, lp, diag), 0) << c.error;
    std::string text = write(lp);
    EXPECT_NE(text.find("SOS\n S1\n"), std::string::npos) << text;
    QVRLPptr back = read_back();
    int numsos = 0, nz = 0, surplus = 0;
    char btypes[2] = {};
    int bpri[2] = {}, bbeg[2] = {}, bind[5] = {};
    double bwt[5] = {};
    ASSERT_EQ(QVRgetsos(c.env, back, &nz, btypes, bpri, bbeg, bind, bwt, 5, &surplus, 0, 1), 0)
        << c.error;
    numsos = QVRgetnumsos(c.env, back);
    EXPECT_EQ(numsos, 2);
    EXPECT_EQ(std::string(btypes, 2), "12");
    EXPECT_EQ(std::vector<int>(bbeg, bbeg + 2), std::vector<int>(beg, beg + 2));
    EXPECT_EQ(std::vector<int>(bind, bind + 5), std::vector<int>(ind, ind + 5));
    EXPECT_EQ(std::vector<double>(bwt, bwt + 5), std::vector<double>(wt, wt + 5));
    for (int j = 0; j < 3; ++j) {
        double q = -1;
        ASSERT_EQ(QVRgetqpcoef(c.env, back, j, j, &q), 0);
        EXPECT_EQ(q, diag[j]) << j;
    }
    QVRfreeprob(c.env, &back);
    QVRfreeprob(c.env, &lp);
}

TEST_F(MpsWriteTest, DispatchAndFailures) {
    QVRLPptr lp = small_model().build(c.env);
    // The type string REW writes generated names; a compressed LP name goes through gzip.
    ASSERT_EQ(QVRwriteprob(c.env, lp, path("r.txt").c_str(), "REW"), 0) << c.error;
    EXPECT_NE(read_file(path("r.txt")).find(" G  c1      \n"), std::string::npos);
    ASSERT_EQ(QVRwriteprob(c.env, lp, path("m.lp.gz").c_str(), nullptr), 0) << c.error;
    std::string lp_text = gunzip_text(path("m.lp.gz"));
    EXPECT_EQ(lp_text.rfind("\\Problem name:", 0), 0u);
    ASSERT_EQ(QVRwriteprob(c.env, lp, path("m.mps.gz").c_str(), nullptr), 0) << c.error;
    EXPECT_EQ(gunzip_text(path("m.mps.gz")).size(), 271u);
    EXPECT_EQ(QVRwriteprob(c.env, lp, path("m.gz").c_str(), nullptr), QVRERR_BAD_FILETYPE);
    EXPECT_EQ(QVRwriteprob(c.env, lp, path("m.mpsx").c_str(), nullptr), QVRERR_BAD_FILETYPE);
    EXPECT_EQ(QVRmpswrite(c.env, lp, nullptr), QVRERR_NO_FILENAME);
    EXPECT_EQ(QVRmpswrite(c.env, lp, ""), QVRERR_NO_FILENAME);
    c.clear();
    EXPECT_EQ(QVRmpswrite(c.env, lp, path("no/such/dir.mps").c_str()), QVRERR_FAIL_OPEN_WRITE);
    EXPECT_NE(c.error.find("Could not open file"), std::string::npos);
    // A full device cuts the file: reported once, never a success.
    c.clear();
    EXPECT_EQ(QVRmpswrite(c.env, lp, "/dev/full"), QVRERR_FAIL_OPEN_WRITE);
    EXPECT_EQ(count_of(c.error, "Could not open file"), 1);
    QVRfreeprob(c.env, &lp);
}

// min 3 f + x + y + z;  r1: f + x + y - z >= 1 (G);  r2: x + 2 y <= 8 (L)  with f fixed at 2,
// x free, y in [1, 4], z in [0, inf).
Model dual_model() {
    Model m;
    m.nrows = 2;
    m.obj = {3, 1, 1, 1};
    m.lb = {2, -1e20, 1, 0};
    m.ub = {2, 1e20, 4, 1e20};
    m.rhs = {1, 8};
    m.sense = {'G', 'L'};
    m.cols = {{{0, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 2.0}}, {{0, -1.0}}};
    m.colnames = {"f", "x", "y", "z"};
    m.rownames = {"r1", "r2"};
    return m;
}

TEST_F(MpsWriteTest, DualOfASmallLp) {
    QVRLPptr lp = dual_model().build(c.env, "lp");
    double shift = 0;
    std::string p = path("d.mps");
    ASSERT_EQ(QVRdualwrite(c.env, lp, p.c_str(), &shift), 0) << c.error;
    EXPECT_EQ(shift, -6.0);
    std::string text = read_file(p);
    std::vector<std::string> lines = lines_of(text);
    EXPECT_EQ(lines[0], "NAME          lp.dual (objshift =  -6.0000000000e+00)");
    auto has = [&](const std::string &line) { return text.find(line + "\n") != std::string::npos; };
    // Dual rows: the free x and the bounded y are equalities, z (lower bound 0) a >= row;
    // the fixed f has none.
    EXPECT_TRUE(has(" E  x       "));
    EXPECT_TRUE(has(" E  y       "));
    EXPECT_TRUE(has(" G  z       "));
    EXPECT_EQ(text.find(" f "), std::string::npos);
    // r1 is a >= row: its column is negated, its objective 1 - 2 (f's share) negated too.
    EXPECT_TRUE(has("    r1        obj                  1   x                   -1"));
    EXPECT_TRUE(has("    r1        y                   -1   z                    1"));
    EXPECT_TRUE(has("    r2        obj                  8   x                    1"));
    // y's bounds [1, 4]: l3 with objective -1 and entry -1, u3 with objective 4 and entry 1.
    EXPECT_TRUE(has("    l3        obj                 -1   y                   -1"));
    EXPECT_TRUE(has("    u3        obj                  4   y                    1"));
    // Right-hand sides -c_j of a minimisation.
    EXPECT_TRUE(has("    rhs       x                   -1   y                   -1"));
    EXPECT_TRUE(has("    rhs       z                   -1"));
    EXPECT_EQ(text.find("BOUNDS"), std::string::npos);   // no equality rows in the primal
    EXPECT_EQ(c.warning, "");

    // The dual's optimum gives the primal's through the shift.
    ASSERT_EQ(QVRlpopt(c.env, lp), 0);
    double primal = 0, dual = 0;
    ASSERT_EQ(QVRgetobjval(c.env, lp, &primal), 0);
    QVRLPptr d = read_back("d.mps");
    ASSERT_EQ(QVRlpopt(c.env, d), 0);
    ASSERT_EQ(QVRgetobjval(c.env, d, &dual), 0);
    EXPECT_NEAR(-(dual + shift), primal, 1e-9);
    QVRfreeprob(c.env, &d);
    QVRfreeprob(c.env, &lp);
}

// The dual's rows carry the primal columns' names; a column named like the objective would
// repeat the objective row, so the objective takes the first free "obj" name.
TEST_F(MpsWriteTest, DualObjectiveKeepsClearOfColumnNames) {
    Model m = dual_model();
    m.colnames[1] = "obj";
    m.colnames[2] = "obj1";
    QVRLPptr lp = m.build(c.env, "lp");
    double shift = 0;
    ASSERT_EQ(QVRdualwrite(c.env, lp, path("d.mps").c_str(), &shift), 0) << c.error;
    EXPECT_NE(read_file(path("d.mps")).find(" N  obj2    \n"), std::string::npos);
    ASSERT_EQ(QVRlpopt(c.env, lp), 0);
    double primal = 0, dual = 0;
    ASSERT_EQ(QVRgetobjval(c.env, lp, &primal), 0);
    QVRLPptr d = read_back("d.mps");
    EXPECT_EQ(QVRgetnumrows(c.env, d), 3);
    ASSERT_EQ(QVRlpopt(c.env, d), 0);
    ASSERT_EQ(QVRgetobjval(c.env, d, &dual), 0);
    EXPECT_NEAR(-(dual + shift), primal, 1e-9);
    QVRfreeprob(c.env, &d);
    QVRfreeprob(c.env, &lp);
}

// The bound variables' names l<j> and u<j> keep clear of the rows' names, which name the other
// dual columns: a repeated column name makes the file unreadable.
TEST_F(MpsWriteTest, DualBoundNamesKeepClearOfRowNames) {
    Model m = dual_model();
    m.nrows = 3;
    m.rhs.push_back(0);
    m.sense.push_back('L');
    m.rownames = {"l3", "u3", "l3_1"};   // y (column 3) has both bound variables
    QVRLPptr lp = m.build(c.env, "lp");
    double shift = 0;
    ASSERT_EQ(QVRdualwrite(c.env, lp, path("d.mps").c_str(), &shift), 0) << c.error;
    std::string text = read_file(path("d.mps"));
    EXPECT_NE(text.find("    l3_2      obj                 -1   y                   -1\n"),
              std::string::npos);
    EXPECT_NE(text.find("    u3_1      obj                  4   y                    1\n"),
              std::string::npos);
    ASSERT_EQ(QVRlpopt(c.env, lp), 0);
    double primal = 0, dual = 0;
    ASSERT_EQ(QVRgetobjval(c.env, lp, &primal), 0);
    QVRLPptr d = read_back("d.mps");
    EXPECT_EQ(QVRgetnumcols(c.env, d), 5);
    ASSERT_EQ(QVRlpopt(c.env, d), 0);
    ASSERT_EQ(QVRgetobjval(c.env, d, &dual), 0);
    EXPECT_NEAR(-(dual + shift), primal, 1e-9);
    QVRfreeprob(c.env, &d);
    QVRfreeprob(c.env, &lp);
}

TEST_F(MpsWriteTest, DualOfEqualityAndRangedRows) {
    // max x + y;  e: x + y = 3;  g: x - y in [-1, 1] as a ranged row; x <= 2.5; no names.
    Model m;
    m.nrows = 2;
    m.objsen = -1;
    m.obj = {1, 1};
    m.lb = {0, 0};
    m.ub = {2.5, 1e20};
    m.rhs = {3, -1};
    m.sense = {'E', 'R'};
    m.rng = {0, 2};
    m.cols = {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, -1.0}}};
    QVRLPptr lp = m.build(c.env);
    double shift = 1;
    std::string p = path("d.mps");
    ASSERT_EQ(QVRdualwrite(c.env, lp, p.c_str(), &shift), 0) << c.error;
    EXPECT_EQ(shift, 0.0);
    std::string text = read_file(p);
    EXPECT_EQ(lines_of(text)[0], "NAME          m.dual");
    EXPECT_EQ(c.warning,
              "Default row names x1, x2 ... being created.\n"
              "Default variable names c1, c2 ... being created.\n");
    // Three dual rows: x1, x2 and the range column x3; both rows give free dual columns.
    EXPECT_EQ(count_of(text, "\n G  "), 3);
    EXPECT_NE(text.find(" FR BOUND     c1      \n"), std::string::npos);
    EXPECT_NE(text.find(" FR BOUND     c2      \n"), std::string::npos);
    EXPECT_NE(text.find("    u1 "), std::string::npos);
    EXPECT_NE(text.find("    u3 "), std::string::npos);
    ASSERT_EQ(QVRlpopt(c.env, lp), 0);
    double primal = 0, dual = 0;
    ASSERT_EQ(QVRgetobjval(c.env, lp, &primal), 0);
    QVRLPptr d = read_back("d.mps");
    ASSERT_EQ(QVRlpopt(c.env, d), 0);
    ASSERT_EQ(QVRgetobjval(c.env, d, &dual), 0);
    EXPECT_NEAR(dual + shift, primal, 1e-9);
    QVRfreeprob(c.env, &d);
    QVRfreeprob(c.env, &lp);
}

TEST_F(MpsWriteTest, DualRefusesBeforeAnyFile) {
    std::string p = path("d.mps");
    double shift = 5;
    const struct {
        const char *name;
        int code;
    } cases[] = {{"mip", QVRERR_NOT_FOR_MIP}, {"qp", QVRERR_NOT_FOR_QP},
                 {"qcp", QVRERR_NOT_FOR_QCP}, {"no shift cell", QVRERR_NULL_POINTER}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        QVRLPptr lp = dual_model().build(c.env);
        if (k.code == QVRERR_NOT_FOR_MIP) {
            ASSERT_EQ(QVRcopyctype(c.env, lp, "CICC"), 0);
        }
        if (k.code == QVRERR_NOT_FOR_QP) {
            double diag[4] = {1, 0, 0, 0};
            ASSERT_EQ(QVRcopyqpsep(c.env, lp, diag), 0);
        }
        if (k.code == QVRERR_NOT_FOR_QCP) {
            ASSERT_EQ(qc_set_create(&lp->qconstrs), 0);
            int col = 1;
            double one = 1;
            ASSERT_EQ(qc_append(lp->qconstrs, 0, 1, 1.0, 'L', nullptr, nullptr, &col, &col, &one,
                                nullptr),
                      0);
            lp_set_type_from_data(lp);
        }
        EXPECT_EQ(QVRdualwrite(c.env, lp, p.c_str(), k.code == QVRERR_NULL_POINTER ? nullptr : &shift),
                  k.code);
        EXPECT_FALSE(std::filesystem::exists(p));
        EXPECT_EQ(shift, 5);
        QVRfreeprob(c.env, &lp);
    }
    QVRLPptr lp = dual_model().build(c.env);
    EXPECT_EQ(QVRdualwrite(c.env, lp, nullptr, &shift), QVRERR_NO_FILENAME);
    EXPECT_EQ(QVRdualwrite(c.env, lp, "/dev/full", &shift), QVRERR_FAIL_OPEN_WRITE);
    QVRfreeprob(c.env, &lp);
}

}  // namespace
