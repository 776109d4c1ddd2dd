// The LP writer and its compact number text: the layout of each section, the generic-name
// mode, its errors, and models that read back as they were written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/error_codes.h"
#include "io/lp_format.h"
#include "io_env.h"
#include "lp_result.h"
#include "qovra.h"

namespace {

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LpNumberText, ShortestTextWithFifteenDigits) {
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {0.0, "0"},           {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"}, {2.0 / 3, "0.666666666666667"},
        {12345678.9, "12345678.9"},     {99999999999999.9, "99999999999999.9"},
        {1e-6, "0.000001"},   {1.5e-6, "0.0000015"},
        {1e-7, "1e-7"},       {1e14, "100000000000000"},
        {1.5e14, "150000000000000"}, {1e15, "1e+15"},
        {1e20, "1e+20"},      {1e37, "1e+37"},
        {1.5e41, "1.5e+41"},  {2.5e-39, "2.5e-39"},
        {2.2250738585072014e-308, "2.2250738585072e-308"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},   // 15 digits would pass it
        {1.7976931348623e308, "1.7976931348623e+308"},
        {4.9406564584124654e-324, "4.94065645841247e-324"},
        {2.5e-7, "2.5e-7"},   {123.45, "123.45"},
        {1.234567890123456e-6, "0.00000123456789012346"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        char buf[kLpNumberBytes];
        int status = -1;
        int n = lpf_format_number(buf, c.value, &status);
        EXPECT_EQ(status, 0);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)));
    }
}

// The text holds the value rounded to 15 significant digits exactly as the C library's
// "%.14e" rounds it (halves to even included), for values of every magnitude, in at most 23
// characters; one whose 15 digits pass the largest double keeps the digits that read back as
// itself. A value with no decimal text gives 1650 and "?".
TEST(LpNumberText, RoundsAsPrintfDoes) {
    std::vector<double> values;
    uint64_t bits = 0x243F6A8885A308D3ull;
    for (int k = 0; k < 20000; ++k) {
        bits ^= bits << 13, bits ^= bits >> 7, bits ^= bits << 17;
        double v = 0.0;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) values.push_back(std::fabs(v));
        values.push_back(static_cast<double>(bits % 100000000) / 1000.0);
        // 16-digit integers ending in 5 lie exactly halfway between two 15-digit texts.
        values.push_back(
            static_cast<double>(1000000000000000ull + bits % 8000000000000000ull / 10 * 10 + 5));
    }
    for (double v : {5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                     9.99999999999999e-7, 9.999999999999995e14, 0.1 + 0.2})
        values.push_back(v);
    for (double v : values) {
        char buf[kLpNumberBytes], reference[64];
        int status = -1;
        lpf_format_number(buf, v, &status);
        std::snprintf(reference, sizeof reference, "%.14e", v);
        ASSERT_EQ(status, 0) << reference;
        ASSERT_LE(std::strlen(buf), 23u) << buf;
        const double rounded = std::strtod(reference, nullptr);
        ASSERT_EQ(std::strtod(buf, nullptr), std::isinf(rounded) ? v : rounded)
            << buf << " " << reference;
    }
    for (double v : {HUGE_VAL, std::nan("")}) {
        char buf[kLpNumberBytes];
        int status = 0;
        EXPECT_EQ(lpf_format_number(buf, v, &status), 1);
        EXPECT_EQ(status, Err::NotExponential);
        EXPECT_STREQ(buf, "?");
    }
}

TEST(LpNumberText, Terms) {
    char buf[600];
    int first = 0, status = 0;
    lpf_format_term(buf, -1.0, "x", &first, &status);
    EXPECT_STREQ(buf, " - x");
    first = 0;
    lpf_format_term(buf, 3.0, "x", &first, &status);
    EXPECT_STREQ(buf, " 3 x");
    lpf_format_term(buf, 1.00000000000001, "y", &first, &status);
    EXPECT_STREQ(buf, " + y");
    std::string longname(300, 'n');
    int n = lpf_format_term(buf, 2.0, longname.c_str(), &first, &status);
    EXPECT_EQ(std::string(buf), " + 2 " + longname.substr(0, 255));
    EXPECT_EQ(n, 5 + 255);
}

// Decimal text reads as the double nearest to it, as from an MPS file: the value gathered in
// double arithmetic was one unit in the last place off for these.
TEST(LpNumberText, ReadsAsTheNearestDouble) {
    CapturedEnv ce;
    for (const char *text : {"2.45645", "5.80423", "1.14", "-0.006", "8.3E-5", "12345.678e-3"}) {
        SCOPED_TRACE(text);
        double v = 0.0;
        ASSERT_EQ(lpf_parse_number(ce.env, text, static_cast<int>(std::strlen(text)), 1, &v), 0);
        EXPECT_EQ(v, std::strtod(text, nullptr));
    }
}

// A small problem: columns x (free), y <= 4, z = 1, w in [-2, 3], v in no row with objective 0,
// b binary, g integer, s semi-integer; rows r1, a 40-character row and a ranged row r3.
struct WriterFixture : testing::Test {
    CapturedEnv ce;
    QVRLPptr lp = nullptr;
    const std::string longrow = std::string(40, 'L');

    void SetUp() override {
        int status = 0;
        lp = QVRcreateprob(ce.env, &status, "m");
        ASSERT_EQ(status, 0);
        const char *cn[] = {"x", "y", "z", "w", "v"};
        const char *rn[] = {"r1", longrow.c_str(), "r3"};
        double obj[] = {1, -2, 0.5, 0, 0};
        double rhs[] = {2, -3, 1};
        char sense[] = {'L', 'G', 'R'};
        int beg[] = {0, 2, 4, 5, 6}, cnt[] = {2, 2, 1, 1, 0};
        int ind[] = {0, 2, 1, 2, 0, 1};
        double val[] = {1, 1, 1, 2.5, -1, 1};
        double lb[] = {-1e20, -1e20, 1, -2, 0}, ub[] = {1e20, 4, 1, 3, 1e20};
        double rng[] = {0, 0, 5};
        ASSERT_EQ(QVRcopylpwnames(ce.env, lp, 5, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub,
                                  rng, const_cast<char **>(cn), const_cast<char **>(rn)),
                  0);
        const char *in[] = {"b", "g", "s"};
        double zero[] = {0, 0, 0}, lo[] = {0, 0, 0}, hi[] = {1, 1e20, 10};
        ASSERT_EQ(QVRnewcols(ce.env, lp, 3, zero, lo, hi, "BIN", const_cast<char **>(in)), 0);
    }
    void TearDown() override { QVRfreeprob(ce.env, &lp); }
};

TEST_F(WriterFixture, SectionsAndLayout) {
    ASSERT_EQ(QVRcopyobjname(ce.env, lp, "2obj"), 0);
    ASSERT_EQ(QVRlpwrite(ce.env, lp, "m.lp"), 0) << ce.error;
    std::string text = slurp("m.lp");
    std::remove("m.lp");
    EXPECT_EQ(text.rfind("\\Problem name: m.lp\n\nMinimize\n c2obj: x - 2 y + 0.5 z", 0), 0u)
        << text;
    EXPECT_NE(text.find(" + 0 v"), std::string::npos);          // no matrix entry: written
    EXPECT_EQ(text.find(" w +"), std::string::npos);             // zero with entries: skipped
    EXPECT_NE(text.find("\nSubject To\n r1:"), std::string::npos);
    EXPECT_NE(text.find(" r1:" + std::string(28, ' ') + " x - z <= 2\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find(" " + longrow + ": y + w >= -3\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" - Rgr3  = 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nBounds\n      x Free\n -Inf <= y <= 4\n      z = 1\n-2 <= w <= 3\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" 0 <= Rgr3 <= 5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nBinaries\n b \nGenerals\n g  s \nSemi-Continuous\n s \nEnd\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.substr(text.size() - 4), "End\n");
    EXPECT_TRUE(ce.warning.empty()) << ce.warning;
}

TEST_F(WriterFixture, GenericNamesAndErrors) {
    std::string path = testing::TempDir() + "qovra_generic.rlp";
    ASSERT_EQ(QVRlprewrite(ce.env, lp, path.c_str()), 0) << ce.error;
    std::string text = slurp(path);
    std::remove(path.c_str());
    EXPECT_EQ(ce.warning, "Default variable names x1, x2 ... being created.\n"
                          "Default row names c1, c2 ... being created.\n");
    EXPECT_NE(text.find("\nMinimize\n obj: x1 - 2 x2"), std::string::npos) << text;
    EXPECT_NE(text.find("\n c1: x1 - x3 <= 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" - x9  = 1\n"), std::string::npos) << text;   // range column

    ce.clear();
    EXPECT_EQ(QVRlpwrite(ce.env, lp, nullptr), 1421);
    EXPECT_EQ(QVRlpwrite(ce.env, lp, "/no/such/dir/m.lp"), 1422);
    EXPECT_EQ(count_of(ce.error, "Could not open file '/no/such/dir/m.lp' for writing"), 1);
    EXPECT_EQ(QVRwriteprob(ce.env, lp, "/no/such/dir/m.lp", nullptr), 1422);
}

// The row routine alone on a channel: labels padded over the rows written (at most 32), a
// ranged row with its range column, the range checked, and a problem without rows.
TEST_F(WriterFixture, RowsOnAChannel) {
    Channel *ch = ce.env->chan_results;
    ASSERT_EQ(lpf_write_rows(ce.env, lp, ch, 2, 2), 0);
    EXPECT_EQ(ce.results, " r3: x + 2.5 y - Rgr3  = 1\n");
    ce.clear();
    ASSERT_EQ(lpf_write_rows(ce.env, lp, ch, 0, 1), 0);
    EXPECT_EQ(ce.results, " r1:" + std::string(28, ' ') + " x - z <= 2\n " + longrow +
                              ": y + w >= -3\n");
    ce.clear();
    EXPECT_EQ(lpf_write_rows(ce.env, lp, ch, 1, 0), QVRERR_INDEX_RANGE);
    EXPECT_EQ(lpf_write_rows(ce.env, lp, ch, 0, 3), QVRERR_INDEX_RANGE);
    EXPECT_EQ(ce.results, "");
    int status = 0;
    QVRLPptr empty = QVRcreateprob(ce.env, &status, "empty");
    ASSERT_EQ(lpf_write_rows(ce.env, empty, ch, 0, 0), 0);
    EXPECT_EQ(ce.results, "There are no constraints.\n");
    QVRfreeprob(ce.env, &empty);
}

TEST_F(WriterFixture, ReadsBackAsWritten) {
    for (const char *suffix : {".lp", ".lp.gz"}) {
        SCOPED_TRACE(suffix);
        std::string path = testing::TempDir() + "qovra_back" + suffix;
        ASSERT_EQ(QVRwriteprob(ce.env, lp, path.c_str(), nullptr), 0) << ce.error;
        LpResult r;
        r.read(ce.env, path.c_str(), 1);
        std::remove(path.c_str());
        ASSERT_EQ(r.status, 0) << ce.error;
        ASSERT_EQ(r.ncols, 9);   // the range column comes back as a column
        ASSERT_EQ(r.nrows, 3);
        EXPECT_EQ(r.senses(), "LGE");
        int rg = r.col("Rgr3");
        ASSERT_GE(rg, 0);
        EXPECT_EQ(r.coef(2, rg), -1.0);
        EXPECT_EQ(r.ub[rg], 5.0);
        EXPECT_EQ(r.coef(2, r.col("y")), 2.5);
        EXPECT_EQ(std::string(r.ctype + r.col("b"), 3), "BIN");
        EXPECT_EQ(r.lb[r.col("x")], -1e20);
        EXPECT_EQ(r.ub[r.col("s")], 10.0);
    }
}

// SOS weights outside the plain range of the compact text are written with their exponents,
// a positive one without its sign, and read back: the SOS section keeps an exponent's sign in
// its number.
TEST_F(WriterFixture, SosWeightsOfAnyMagnitudeReadBack) {
    int beg[2] = {0, 3}, ind[6] = {0, 1, 2, 2, 0, 1};   // x, y, z keep their places
    const double wt[6] = {-2.5e-300, 1.5e-7, 3e15, 1, 1.25e16, 4.5e300};
    ASSERT_EQ(QVRcopysos(ce.env, lp, 2, 6, "12", nullptr, beg, ind, wt), 0) << ce.error;
    std::string path = testing::TempDir() + "qovra_sosweights.lp";
    ASSERT_EQ(QVRwriteprob(ce.env, lp, path.c_str(), nullptr), 0) << ce.error;
    std::string text = slurp(path);
    EXPECT_NE(text.find(" S1 ::   x : -2.5e-300   y : 1.5e-7   z : 3e15 \n"),
              std::string::npos)
        << text;
    int status = 0;
    QVRLPptr back = QVRcreateprob(ce.env, &status, "back");
    ASSERT_EQ(QVRreadcopyprob(ce.env, back, path.c_str(), nullptr), 0) << ce.error;
    std::remove(path.c_str());
    int nz = 0, surplus = 0, gbeg[2], gind[6], gpri[2];
    char gtype[2];
    double gwt[6];
    ASSERT_EQ(QVRgetsos(ce.env, back, &nz, gtype, gpri, gbeg, gind, gwt, 6, &surplus, 0, 1), 0);
    EXPECT_EQ(std::vector<int>(gind, gind + 6), std::vector<int>(ind, ind + 6));
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(gwt[k], wt[k], 1e-15 * std::fabs(wt[k])) << k;
    QVRfreeprob(ce.env, &back);
}

}  // namespace
