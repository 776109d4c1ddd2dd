/*
 * Feeds small MPS texts to the reader and compares the status, the returned arrays and the
 * messages on the results, warning and error channels. A test usually builds its text, reads it
 * into an MpsResult through a CapturedEnv, and requires status 0 before it touches an array. The
 * last argument of read_text selects the mode: left out, integer data and special ordered sets are
 * returned; 0 ignores them; 2 also returns free rows and later sets as rim vectors. Many expected
 * messages contain line numbers, so adding or removing a line in a text means updating them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "io_env.h"
#include "mps_result.h"

namespace {

// Minimise x + y subject to x + 2y >= 2 and 3x + y >= 3. The gzip test reads this text too, and
// expects two rows from it.
const char *kSmallLp =
    "NAME          small\n"
    "ROWS\n"
    " N  cost\n"
    " G  c1\n"
    " G  c2\n"
    "COLUMNS\n"
    "    x         cost      1.0          c1        1.0\n"
    "    x         c2        3.0\n"
    "    y         cost      1.0          c1        2.0\n"
    "    y         c2        1.0\n"
    "RHS\n"
    "    rhs       c1        2.0          c2        3.0\n"
    "ENDATA\n";

TEST(MpsRead, SmallLp) {
    CapturedEnv ce;
    MpsResult m;
    m.read_text(ce.env, kSmallLp);
    ASSERT_EQ(m.status, 0) << ce.error;
    EXPECT_EQ(m.ncols, 2);
    // The objective row cost is not counted and takes no index, so c1 is row 0 and c2 is row 1 in
    // rhs and coef(row, column).
    EXPECT_EQ(m.nrows, 2);
    EXPECT_EQ(m.objsen, 1);
    EXPECT_EQ(m.senses(), "GG");
    EXPECT_EQ(m.rhs[0], 2.0);
    EXPECT_EQ(m.rhs[1], 3.0);
    EXPECT_EQ(m.obj[0], 1.0);
    EXPECT_EQ(m.obj[1], 1.0);
    EXPECT_EQ(m.coef(0, 0), 1.0);
    EXPECT_EQ(m.coef(1, 0), 3.0);
    EXPECT_EQ(m.coef(0, 1), 2.0);
    EXPECT_EQ(m.coef(1, 1), 1.0);
    EXPECT_EQ(m.lb[1], 0.0);
    // The text has no BOUNDS section, so columns get the default range from 0 to 1e20, the value
    // the reader uses for infinity. Likewise no RANGES section means that rngval stays null.
    EXPECT_EQ(m.ub[1], 1e20);
    EXPECT_EQ(m.rngval, nullptr);
    EXPECT_STREQ(m.probname, "small");
    EXPECT_STREQ(m.objname, "cost");
    EXPECT_STREQ(m.rhsname, "rhs");
    EXPECT_STREQ(m.colname[1], "y");
    EXPECT_STREQ(m.rowname[0], "c1");
    EXPECT_STREQ(m.rowname[1], "c2");
    EXPECT_EQ(m.ctype[0], 'C');
    // The whole channel is compared, so one extra line fails the test. "Selected" is the wording
    // when the file does not state a sense; with an OBJSENSE section it becomes "Specified".
    EXPECT_EQ(ce.results,
              "Selected objective sense:  MINIMIZE\n"
              "Selected objective  name:  cost\n"
              "Selected RHS        name:  rhs\n");
    EXPECT_EQ(ce.warning, "");
    EXPECT_EQ(ce.error, "");
}

}  // namespace

namespace {

// A model around a body: ROWS with N obj, L lim, G low, E eq; columns x, y, z.
std::string model(const std::string &head, const std::string &tail) {
    return "NAME          t\n" + head +
           "ROWS\n N  obj\n L  lim\n G  low\n E  eq\n"
           "COLUMNS\n"
           "    x  obj  1   lim  1\n"
           "    x  low  1   eq   1\n"
           "    y  obj  2   lim  1\n"
           "    z  eq   1\n" +
           tail;
}

struct ErrorCase {
    const char *name;
    std::string text;
    int status;
    const char *error;   // the whole error channel
};

// One malformed file per error code. The message must match in full, line number included, and
// nothing may be left in the outputs.
TEST(MpsRead, MalformedFilesGiveTheirErrors) {
    // Set names must stay together: A, B, A fails at the second A. PL counts as an upper bound and
    // MI as a lower one, so each clashes with an earlier bound of its kind. Column names in a
    // later bound set are still checked, although its values are not used. The exponent 1e38 is
    // refused even though a double could hold it. Repeated rows and columns are reported by name,
    // without a line number.
    const ErrorCase cases[] = {
        {"no NAME", "* c\nROWS\n", 1441, "QOVRA Error  1441: Line 2: No NAME section.\n"},
        {"empty file", "", 1441, "QOVRA Error  1441: Line 0: No NAME section.\n"},
        {"no ROWS", "NAME\nCOLUMNS\n", 1471, "QOVRA Error  1471: Line 2: No ROWS section.\n"},
        {"row sense", "NAME\nROWS\n X  r\n", 1453, "QOVRA Error  1453: Line 3: No row sense.\n"},
        {"row name", "NAME\nROWS\n N\n", 1486, "QOVRA Error  1486: Line 3: No row name.\n"},
        {"no objective", "NAME\nROWS\n L  r\nCOLUMNS\n", 1476,
         "QOVRA Error  1476: Line 4: No objective row found.\n"},
        {"objective sense", "NAME\nOBJSENSE\n    UP\nROWS\n", 1487,
         "QOVRA Error  1487: Line 3: Unrecognized objective sense 'UP'.\n"},
        {"no COLUMNS", "NAME\nROWS\n N  o\nRHS\n", 1472,
         "QOVRA Error  1472: Line 4: No COLUMNS section.\n"},
        {"unknown row", model("", "    z  nowhere  1\n"), 1448,
         "QOVRA Error  1448: Line 12: 'nowhere' is not a row name.\n"},
        {"bad number", model("", "RHS\n    rhs  lim  1.5.2\n"), 1434,
         "QOVRA Error  1434: Line 13: Couldn't convert '1.5.2' to a number.\n"},
        {"exponent", model("", "RHS\n    rhs  lim  1e38\n"), 1435,
         "QOVRA Error  1435: Line 13: Exponent '1e38' out of range.\n"},
        {"repeated row", model("", "    z  eq  2\nENDATA\n"), 1443,
         "QOVRA Error  1443: Column 'z' has repeated row 'eq'.\n"},
        {"repeated column", model("", "    x  lim  3\nENDATA\n"), 1446,
         "QOVRA Error  1446: Column 'x' repeats.\n"},
        {"repeated row name", "NAME\nROWS\n N  o\n L  r\n G  r\nCOLUMNS\n", 1445,
         "QOVRA Error  1445: Row 'r' repeats.\n"},
        {"RHS set repeats", model("", "RHS\n    A  lim 1\n    B  lim 2\n    A  low 3\n"), 1447,
         "QOVRA Error  1447: Line 15: RHS 'A' repeats.\n"},
        {"range repeats row", model("", "RANGES\n    r  lim  1  lim  2\n"), 1444,
         "QOVRA Error  1444: RANGES 'r' has repeated row 'lim'.\n"},
        {"after COLUMNS", model("", "BOGUS\n"), 1473,
         "QOVRA Error  1473: Line 12: Unrecognized section indicator.\n"
         "      Expecting RANGES, BOUNDS, SOS, QMATRIX, or ENDATA.\n"},
        {"after RANGES", model("", "RANGES\nRHS\n"), 1475,
         "QOVRA Error  1475: Line 13: Unrecognized section indicator.\n"
         "      Expecting QMATRIX or ENDATA.\n"},
        {"RANGES after BOUNDS", model("", "BOUNDS\n UP b x 1\nRANGES\n"), 1474,
         "QOVRA Error  1474: Line 14: 'RANGES' section out of order.\n"},
        {"bound column", model("", "BOUNDS\n UP b w 1\n"), 1449,
         "QOVRA Error  1449: Line 13: 'w' is not a column name.\n"},
        {"bound column later set", model("", "BOUNDS\n UP b x 1\n UP c w 1\n"), 1449,
         "QOVRA Error  1449: Line 14: 'w' is not a column name.\n"},
        {"bound type", model("", "BOUNDS\n XX b x 1\n"), 1457,
         "QOVRA Error  1457: Line 13: Unrecognized bound type 'XX'.\n"},
        {"FX after UP", model("", "BOUNDS\n UP b x 1\n FX b x 1\n"), 1454,
         "QOVRA Error  1454: Line 14: 'FX' bound type illegal when prior bound given.\n"},
        {"FR after LO", model("", "BOUNDS\n LO b x 1\n FR b x\n"), 1455,
         "QOVRA Error  1455: Line 14: 'FR' bound type illegal when prior bound given.\n"},
        {"BV after UP", model("", "BOUNDS\n UP b x 1\n BV b x\n"), 1456,
         "QOVRA Error  1456: Line 14: 'BV' bound type illegal when prior bound given.\n"},
        {"UP twice", model("", "BOUNDS\n UP b x 1\n PL b x\n"), 1458,
         "QOVRA Error  1458: Line 14: Repeated upper bound.\n"},
        {"LO twice", model("", "BOUNDS\n MI b x\n LI b x 2\n"), 1459,
         "QOVRA Error  1459: Line 14: Repeated lower bound.\n"},
        {"BOUNDS set repeats", model("", "BOUNDS\n UP A x 1\n UP B x 1\n UP A y 1\n"), 1447,
         "QOVRA Error  1447: Line 15: BOUNDS 'A' repeats.\n"},
        {"INTORG twice",
         "NAME\nROWS\n N o\nCOLUMNS\n M 'MARKER' 'INTORG'\n M 'MARKER' 'INTORG'\n", 1480,
         "QOVRA Error  1480: Line 6: 'INTORG' found while reading integers.\n"},
        {"INTEND alone", "NAME\nROWS\n N o\nCOLUMNS\n M 'MARKER' 'INTEND'\n", 1481,
         "QOVRA Error  1481: Line 5: 'INTEND' found while not reading integers.\n"},
        {"SOSORG twice",
         "NAME\nROWS\n N o\nCOLUMNS\n M 'MARKER' 'SOSORG'\n M 'MARKER' 'SOSORG'\n", 1482,
         "QOVRA Error  1482: Line 6: 'SOSORG' found while reading a SOS.\n"},
        {"SOSEND alone", "NAME\nROWS\n N o\nCOLUMNS\n M 'MARKER' 'SOSEND'\n", 1483,
         "QOVRA Error  1483: Line 5: 'SOSEND' found while not reading a SOS.\n"},
        {"SOS type", "NAME\nROWS\n N o\nCOLUMNS\n S3 M 'MARKER' 'SOSORG'\n", 1442,
         "QOVRA Error  1442: Line 5: Unrecognized SOS type: S3.\n"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh environment for each case keeps earlier messages out of the exact comparison of
        // the error channel.
        CapturedEnv ce;
        MpsResult m;
        m.read_text(ce.env, c.text);
        EXPECT_EQ(m.status, c.status);
        EXPECT_EQ(ce.error, c.error);
        // Many cases fail after x, y and z were read, so these checks prove that columns gathered
        // before the error are not handed out.
        EXPECT_EQ(m.ncols, 0);
        EXPECT_EQ(m.obj, nullptr);
        EXPECT_EQ(m.colname, nullptr);
    }
}

TEST(MpsRead, MissingFileAndArguments) {
    CapturedEnv ce;
    MpsResult m;
    // When the name cannot be opened as given, the reader tries it again with ".mps" added. Both
    // attempts report error 1423, so the channel holds two messages.
    std::string missing = testing::TempDir() + "qovra_no_such_model";
    m.read(ce.env, missing);
    EXPECT_EQ(m.status, 1423);
    EXPECT_EQ(ce.error, "QOVRA Error  1423: Could not open file '" + missing +
                            "' for reading.\nQOVRA Error  1423: Could not open file '" + missing +
                            ".mps' for reading.\n");
    int ncols = 0;
    // The environment is valid and ncols is given, so the null pointers among the other outputs
    // are what produce 1004.
    EXPECT_EQ(QVRmpsread(ce.env, "x.mps", &ncols, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr),
              1004);
    MpsResult neg;
    // The file is missing here as well, yet the result is 1003 and not 1423: a negative request
    // for spare room is refused before the file is opened.
    neg.rowspace = -1;
    neg.read(ce.env, missing);
    EXPECT_EQ(neg.status, 1003);
    // This call has the same null outputs as the one that gave 1004, so 1002 shows that the
    // environment is checked first.
    EXPECT_EQ(QVRmpsread(nullptr, "x.mps", &ncols, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr),
              1002);
}

}  // namespace

namespace {

// One column of the generated file with the type and bounds expected for it. The position in the
// table becomes the column index, and the bound lines must name the same column as col.
struct BoundCase {
    const char *col;
    bool integer;        // written between integer markers
    const char *bound;   // bound lines of the first set for this column ("" for none)
    char type;
    double lb, ub;
};

TEST(MpsRead, BoundTypesAndColumnTypes) {
    const double inf = 1e20;
    // An integer column without bounds is binary, but an explicit LO of 0 makes it a general
    // integer with no upper limit. UP -5 without a lower bound moves the lower bound to minus
    // infinity, while UP 0 leaves 0 and fixes the column. A continuous SC column gets lower bound
    // 1 unless a bound line such as LI gives another. Lower-case bound words are accepted and UPX
    // is cut to UP.
    const BoundCase cases[] = {
        {"c_none", false, "", 'C', 0, inf},
        {"i_none", true, "", 'B', 0, 1},
        {"i_up1", true, " UP bnd i_up1 1\n", 'B', 0, 1},
        {"i_up5", true, " UP bnd i_up5 5\n", 'I', 0, 5},
        {"i_lo0", true, " LO bnd i_lo0 0\n", 'I', 0, inf},
        {"i_mi", true, " MI bnd i_mi\n", 'I', -inf, inf},
        {"i_up25", true, " UP bnd i_up25 2.5\n", 'I', 0, 2.5},
        {"i_sc", true, " SC bnd i_sc 3\n", 'N', 0, 3},
        {"c_bv", false, " BV bnd c_bv\n", 'B', 0, 1},
        {"c_ui", false, " UI bnd c_ui 4\n", 'I', 0, 4},
        {"c_ui1", false, " UI bnd c_ui1 1\n", 'B', 0, 1},
        {"c_li", false, " LI bnd c_li 2\n", 'I', 2, inf},
        {"c_sc", false, " SC bnd c_sc 5\n", 'S', 1, 5},
        {"c_scli", false, " SC bnd c_scli 5\n LI bnd c_scli 2\n", 'N', 2, 5},
        {"c_upneg", false, " UP bnd c_upneg -5\n", 'C', -inf, -5},
        {"c_up0", false, " UP bnd c_up0 0\n", 'C', 0, 0},
        {"c_mi", false, " MI bnd c_mi\n", 'C', -inf, inf},
        {"c_fr", false, " FR bnd c_fr\n", 'C', -inf, inf},
        {"c_fx", false, " FX bnd c_fx 3\n", 'C', 3, 3},
        {"c_pl", false, " PL bnd c_pl\n", 'C', 0, inf},
        {"c_loup", false, " LO bnd c_loup 1\n UP bnd c_loup 2\n", 'C', 1, 2},
        {"c_lower", false, " up bnd c_lower 7\n", 'C', 0, 7},
        {"c_upx", false, " UPX bnd c_upx 8\n", 'C', 0, 8},
    };
    std::string text = "NAME b\nROWS\n N obj\nCOLUMNS\n";
    std::string bounds = "BOUNDS\n";
    int mark = 0;
    for (const BoundCase &c : cases) {
        // Each integer column gets its own INTORG and INTEND pair, so the columns around it stay
        // continuous. The counter gives the markers distinct names, M0 to M13 for the seven
        // integer columns.
        if (c.integer) text += " M" + std::to_string(mark++) + " 'MARKER' 'INTORG'\n";
        text += std::string("    ") + c.col + "  obj  1\n";
        if (c.integer) text += " M" + std::to_string(mark++) + " 'MARKER' 'INTEND'\n";
        bounds += c.bound;
    }
    // The section RHS is left empty, which brings the warning about a blank name. The set named
    // second must not change any bound: c_none keeps 1e20 and not 9, and c_fx stays at 3.
    text += "RHS\n" + bounds + " UP second c_none 9\n LO second c_fx 100\nENDATA\n";
    CapturedEnv ce;
    MpsResult m;
    m.read_text(ce.env, text);
    ASSERT_EQ(m.status, 0) << ce.error;
    ASSERT_EQ(m.ncols, int(std::size(cases)));
    for (int j = 0; j < m.ncols; ++j) {
        SCOPED_TRACE(cases[j].col);
        EXPECT_STREQ(m.colname[j], cases[j].col);
        EXPECT_EQ(m.ctype[j], cases[j].type);
        EXPECT_EQ(m.lb[j], cases[j].lb);
        EXPECT_EQ(m.ub[j], cases[j].ub);
    }
    EXPECT_STREQ(m.bndname, "bnd");
    EXPECT_EQ(ce.warning,
              "Warning, line 66:  'UP' truncated.\n"
              "Warning:  Column 'i_mi' in bound 'bnd' is Free.\n"
              "Warning:  Lower bound on column 'c_upneg' in bound 'bnd'\n"
              "          changed to minus infinity.\n"
              "Warning:  Column 'c_up0' in bound 'bnd' is Fixed.\n"
              "Warning:  Column 'c_mi' in bound 'bnd' is Free.\n"
              "Warning:  Lower bound of 1.0 assumed for semi-continuous column \n"
              "          'c_sc' in bound 'bnd'\n"
              "Warning:  Non-integral bound value 2.5 for integer column 'i_up25'.\n"
              "Warning:  Lower bound of 1.0 assumed for semi-continuous column \n"
              "          'c_sc' in bound 'second'\n"
              "Warning:  More than one bound set specified. Only the first set is used.\n"
              "Warning:  Blank RHS name changed to 'rhs'.\n");
}

}  // namespace

namespace {

// Ranges on each kind of row, plus entries for the objective and for a free row in sections where
// they have no effect.
TEST(MpsRead, RangesAndRightHandSides) {
    std::string text =
        "NAME r\nROWS\n N obj\n G g\n L l\n N free\n E e\n E e2\n"
        "COLUMNS\n x obj 1 g 1\n x l 1 e 1\n x e2 1 free 5\n"
        "RHS\n rhs g 10 l 10\n rhs e 10 e2 10\n"
        " rhs obj 1\n rhs obj 2\n rhs obj 3\n rhs obj 4\n rhs obj 5\n rhs obj 6\n rhs obj 7\n"
        " other g 99\n"
        "RANGES\n rng g -4 l -4\n rng e -4 e2 4\n rng free 1\n rng obj 3\n"
        "ENDATA\n";
    CapturedEnv ce;
    MpsResult m;
    m.read_text(ce.env, text);
    ASSERT_EQ(m.status, 0) << ce.error;
    // Six rows are declared; the objective and the deleted free row are not counted. All four that
    // remain have a range, so their senses G, L and E turn into R.
    ASSERT_EQ(m.nrows, 4);
    EXPECT_EQ(m.senses(), "RRRR");
    // The sign in the file matters for equality rows alone. With right-hand side 10 and value -4,
    // the G row gets 4 and spans 10 to 14, and the L row gets -4 and spans 6 to 10. The E rows
    // keep their signs: -4 gives 6 to 10, and 4 gives 10 to 14.
    const double rhs[] = {10, 10, 10, 10}, rng[] = {4, -4, -4, 4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m.rhs[i], rhs[i]);
        EXPECT_EQ(m.rngval[i], rng[i]);
    }
    EXPECT_STREQ(m.rowname[3], "e2");
    EXPECT_EQ(m.matcnt[0], 4);   // the free row's entry is gone
    EXPECT_EQ(m.coef(3, 0), 1.0);
    EXPECT_STREQ(m.rngname, "rng");
    EXPECT_EQ(ce.results,
              "Selected objective sense:  MINIMIZE\n"
              "Selected objective  name:  obj  [1 free row deleted]\n"
              "Selected RHS        name:  rhs\n"
              "Selected range      name:  rng\n");
    std::string obj_warn = "OBJ coefficient in RHS section ignored.\n";
    EXPECT_EQ(count_of(ce.warning, obj_warn), 5);
    EXPECT_NE(ce.warning.find("Warning, line 16:  " + obj_warn), std::string::npos);
    EXPECT_NE(ce.warning.find("2 OBJ warnings not printed.\n"), std::string::npos);
    EXPECT_NE(ce.warning.find("Warning:  RANGES 'rng' value for free row 'free' ignored.\n"),
              std::string::npos);
    EXPECT_NE(ce.warning.find("Warning, objective coefficient in RANGES section ignored.\n"),
              std::string::npos);
}

// Sections before ROWS, special ordered sets inside COLUMNS, and the fallbacks used when a header
// names something that is not there.
TEST(MpsRead, HeaderSections) {
    std::string text =
        "* comment\nNAME\nBOGUS here\n    data is skipped\nOBJSENSE\n    maxi\n"
        "OBJNAME\n    lim\nREFROW\n    w\nROWS\n N first\n L lim\n N second\n L w\n"
        "COLUMNS\n"
        " x first 1 lim 1\n"
        " S2 set1 'MARKER' 'SOSORG'\n a second 2 w 7\n b w 9\n"
        " s 'MARKER' 'SOSEND'\n"
        " s 'MARKER' 'SOSORG'\n c w 3\n s 'MARKER' 'SOSEND'\n"
        " m 'MARKER' 'OTHER'\n"
        "ENDATA\n";
    CapturedEnv ce;
    MpsResult m;
    m.read_text(ce.env, text);
    ASSERT_EQ(m.status, 0) << ce.error;
    EXPECT_EQ(m.objsen, -1);
    EXPECT_STREQ(m.probname, "");
    // The row lim exists but is not an N row, so it cannot be the objective. The reader warns and
    // takes the first N row; the second N row is then deleted as free, which leaves lim and w.
    EXPECT_STREQ(m.objname, "first");
    EXPECT_EQ(m.nrows, 2);
    EXPECT_EQ(ce.results,
              "Specified objective sense: MAXIMIZE\n"
              "Selected objective  name:  first  [1 free row deleted]\n");
    EXPECT_EQ(ce.warning,
              "Warning, line 3:  BOGUS here section illegal or out of order.\n"
              "Warning:  Specified objective 'lim' not found.\n"
              "Line 25:  Unidentified MARKER found. Ignored.\n"
              "Warning, line 26:  RHS section missing or out of order.\n"
              "Warning:  Blank RHS name changed to 'rhs'.\n");
    // The first set takes its type from the S2 on its marker line. The second has no type there
    // and becomes type 1. The sets hold columns a and b, then c, so the second begins at entry 2.
    ASSERT_EQ(m.numsos, 2);
    ASSERT_EQ(m.numsosnz, 3);
    EXPECT_EQ(m.sostype[0], '2');
    EXPECT_EQ(m.sostype[1], '1');
    EXPECT_EQ(m.sosbeg[1], 2);
    // These are column indices: x is column 0 and belongs to no set, so a, b and c are 1, 2 and 3.
    const int members[] = {1, 2, 3};
    const double weights[] = {7, 9, 3};   // the REFROW coefficients
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(m.sosind[k], members[k]);
        EXPECT_EQ(m.soswt[k], weights[k]);
    }
}

// The objective sense and name may stand on their section lines; a word glued to the
// section word is no value, and the line after it is read as before.
TEST(MpsRead, SenseAndObjectiveNameOnTheSectionLine) {
    // objname tells which row must end up as objective, and objsen is 1 for minimise and -1 for
    // maximise. When a value stands on the section line, the data line below it does not override
    // it: MIN followed by MAX stays MIN.
    struct Case {
        const char *header;
        int status, objsen;
        const char *objname;
    } cases[] = {
        {"OBJSENSE MAX\n", 0, -1, "a"},
        {"OBJSENSE\tmaximize\r\n", 0, -1, "a"},
        {"OBJSENSE    MIN\n    MAX\n", 0, 1, "a"},
        {"OBJSENSE MAX\nOBJNAME b\n", 0, -1, "b"},
        {"OBJNAME\t b \n", 0, 1, "b"},
        {"OBJSENSEMAX\n", 0, 1, "a"},
        {"OBJNAMEb\n    b\n", 0, 1, "b"},
        {"OBJSENSE UP\n", 1487, 0, ""},
    };
    for (const Case &c : cases) {
        std::string text = std::string("NAME\n") + c.header +
                           "ROWS\n N a\n N b\n L r\nCOLUMNS\n x a 1 b 2\n x r 1\nENDATA\n";
        CapturedEnv ce;
        MpsResult m;
        m.read_text(ce.env, text);
        SCOPED_TRACE(c.header);
        ASSERT_EQ(m.status, c.status) << ce.error;
        // The failing case has no arrays, so obj[0] and objname must not be read.
        if (c.status) continue;
        EXPECT_EQ(m.objsen, c.objsen);
        EXPECT_STREQ(m.objname, c.objname);
        // Column x has 1 in row a and 2 in row b, so this coefficient proves that the named row
        // supplied the objective and not just the name.
        EXPECT_EQ(m.obj[0], c.objname[0] == 'a' ? 1.0 : 2.0);
    }

    // The reference row named on its section line gives the SOS weights.
    CapturedEnv ce;
    MpsResult m;
    // Without a reference row the weights would be the positions 1 and 2; 7 and 3 can come only
    // from row w.
    m.read_text(ce.env, "NAME\nREFROW  w\nROWS\n N a\n L w\nCOLUMNS\n"
                        " s 'MARKER' 'SOSORG'\n x w 7\n y w 3\n s 'MARKER' 'SOSEND'\n"
                        "ENDATA\n");
    ASSERT_EQ(m.status, 0) << ce.error;
    ASSERT_EQ(m.numsosnz, 2);
    EXPECT_EQ(m.soswt[0], 7.0);
    EXPECT_EQ(m.soswt[1], 3.0);
}

// Reads the same text in two modes. With 0 the set markers are ignored with a warning; with
// integer data they form sets.
TEST(MpsRead, SosWeightsWithoutReferenceRow) {
    CapturedEnv ce;
    MpsResult m;
    m.read_text(ce.env,
                "NAME\nROWS\n N o\nCOLUMNS\n s 'MARKER' 'SOSORG'\n a o 1\n b o 1\n"
                " s 'MARKER' 'SOSEND'\n s 'MARKER' 'SOSORG'\n c o 1\nENDATA\n",
                0);
    ASSERT_EQ(m.status, 0) << ce.error;
    EXPECT_NE(ce.warning.find("contains integer variable declarations, ignored.\n"),
              std::string::npos);
    MpsResult k;
    k.read_text(ce.env,
                "NAME\nROWS\n N o\nCOLUMNS\n s 'MARKER' 'SOSORG'\n a o 1\n b o 1\n"
                " s 'MARKER' 'SOSEND'\n s 'MARKER' 'SOSORG'\n c o 1\nENDATA\n");
    ASSERT_EQ(k.numsosnz, 3);
    // Without a reference row members are weighted by position, starting again at 1 in each set: a
    // and b get 1 and 2, and c gets 1. The second set has no SOSEND and is closed by the end of
    // the columns.
    EXPECT_EQ(k.soswt[0], 1);
    EXPECT_EQ(k.soswt[1], 2);
    EXPECT_EQ(k.soswt[2], 1);
}

TEST(MpsRead, RequestedSpaceAndNames) {
    CapturedEnv ce;
    MpsResult m;
    // The space fields work in both directions: they go in as the spare room wanted and come back
    // as the total size of the arrays.
    m.rowspace = 10;
    m.colspace = 3;
    m.nzspace = 5;
    m.rownamespace = 7;
    m.read_text(ce.env,
                "NAME\nROWS\n N o\n G a\n L b\n E c\nCOLUMNS\n x a 1 b 1\n y c 1\n"
                "RANGES\n r a 1 b 2\nENDATA\n");
    ASSERT_EQ(m.status, 0) << ce.error;
    EXPECT_EQ(m.nrows, 3);
    // Three rows plus ten spare slots. The nonzeros follow the same sum with the ranges added: 3
    // coefficients, 5 spare, and one for each of the 2 ranged rows, which makes 10.
    EXPECT_EQ(m.rowspace, 13);
    EXPECT_EQ(m.colspace, 2 + 3 + 2);   // two ranged rows add a column slot each
    EXPECT_EQ(m.nzspace, 3 + 5 + 2);
    // Names are stored with their terminators, so a, b and c take 6 characters, plus 7 spare.
    EXPECT_EQ(m.rownamespace, 6 + 7);
    EXPECT_EQ(m.colnamespace, 4);
    // Name slots for rows and columns that do not exist yet are null up to the end of the spare
    // room, so index 12 is the last one for rows.
    EXPECT_EQ(m.rowname[3], nullptr);
    EXPECT_EQ(m.rowname[12], nullptr);
    EXPECT_EQ(m.colname[6], nullptr);
    EXPECT_STREQ(m.rowname[2], "c");
    // Names lie one after another in the store. The first two take two characters each, so c
    // starts at offset 4.
    EXPECT_EQ(m.rowname[2], m.rowstore + 4);
}

TEST(MpsRead, LenientLinesAndSummaries) {
    // CRLF line ends, a NAME line shorter than its field, no ENDATA, '$' comments, an empty
    // value and 21 truncated names.
    std::string text = "NAME\r\nROWS\r\n N o\r\n L r\r\nCOLUMNS\r\n";
    // Names of 260 characters are cut to 255. A different letter for each column, a to u, keeps
    // them distinct after the cut; otherwise they would be reported as repeated columns.
    for (int j = 0; j < 21; ++j)
        text += " " + std::string(260, 'a' + j) + " r 1 $ comment\r\n";
    // A row without a value stores an entry of zero, so column v has one entry. A field starting
    // with '$' begins a comment, so v2 exists but has no entries.
    text += " v r\r\n v2 $o 5\r\nRHS\r\n rhs r 4\r\n";
    CapturedEnv ce;
    MpsResult m;
    m.read_text(ce.env, text);
    ASSERT_EQ(m.status, 0) << ce.error;
    EXPECT_EQ(m.ncols, 23);
    EXPECT_EQ(std::string(m.colname[0]).size(), 255u);
    EXPECT_EQ(m.matcnt[21], 1);
    EXPECT_EQ(m.matval[m.matbeg[21]], 0.0);
    EXPECT_EQ(m.matcnt[22], 0);
    EXPECT_EQ(m.rhs[0], 4.0);
    EXPECT_EQ(count_of(ce.warning, "truncated.\n"), 20);
    EXPECT_NE(ce.warning.find("Warning, line 30:  'ENDATA' missing.\n"), std::string::npos);
    EXPECT_NE(ce.warning.find("Warning:  Empty numeric fields read as zeros.\n"),
              std::string::npos);
    // The summary is 43 characters long with its newline, so this also proves that it is the last
    // message on the channel. Of 21 truncations 20 were printed, which leaves 1.
    EXPECT_EQ(ce.warning.substr(ce.warning.size() - 43),
              "1 truncation warning messages not printed.\n");
}

TEST(MpsRead, CompressedFileThroughGzip) {
    std::string dir = testing::TempDir();
    std::string plain = dir + "qovra_gz_model.mps";
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before gzip reads it.
    std::ofstream(plain) << kSmallLp;
    // Needs a gzip program on the path. The -f replaces an archive left by an earlier run, and
    // gzip removes the plain file, so the test deletes the .gz file alone.
    ASSERT_EQ(std::system(("gzip -f '" + plain + "'").c_str()), 0);
    CapturedEnv ce;
    MpsResult m;
    m.read(ce.env, plain + ".gz");
    EXPECT_EQ(m.status, 0) << ce.error;
    EXPECT_EQ(m.nrows, 2);
    std::remove((plain + ".gz").c_str());
}

}  // namespace

namespace {

// Mode 2 returns what the other modes drop. The first RHS, range and bound set still fill the
// normal arrays, while the free row fr and the later sets B, R2 and S2 come back as rim vectors.
// S2 gives two of them, one for lower and one for upper bounds, so there are five.
TEST(MpsRead, RimVectorsKeepFreeRowsAndLaterSets) {
    const char *text =
        "NAME\nROWS\n N obj\n L r1\n N fr\n G r2\n"
        "COLUMNS\n x0 r1 1\n x1 r1 2 fr 10\n x2 r2 3\n x3 r2 4 fr 11\n"
        "RHS\n A r1 1\n B fr 5 r2 7\n"
        "RANGES\n R1 r2 2\n R2 r1 -3\n"
        "BOUNDS\n UP BND x2 9\n UP S2 x0 4\n LO S2 x1 2\n"
        "ENDATA\n";
    CapturedEnv ce;
    MpsResult m;
    m.read_text(ce.env, text, 2);
    ASSERT_EQ(m.status, 0) << ce.error;
    EXPECT_NE(ce.results.find("Selected objective  name:  obj\n"), std::string::npos);
    ASSERT_EQ(m.nrows, 2);
    EXPECT_EQ(m.nzspace, 7);   // four coefficients, a slot for the ranged row, the free row's two
    ASSERT_EQ(m.nrim, 5);
    EXPECT_EQ(m.rimspace, 5);
    // One entry for each of the four set vectors. The free row is not counted here, because its
    // entries go into the matrix arrays.
    EXPECT_EQ(m.rimnzspace, 4);
    // Spare room up to the largest int, with the free row on top, is refused before anything
    // is allocated.
    for (int spare : {INT_MAX, 233333332}) {
        MpsResult big;
        big.rimspace = spare;
        big.read_text(ce.env, text, 2);
        EXPECT_EQ(big.status, 1012) << spare;
    }
    // The order is free row, RHS, range, lower bounds, upper bounds, whatever the order in the
    // file. Only the free row has a row position; the set vectors have -1.
    const int types[] = {1, 2, 3, 4, 5};
    const int rows[] = {1, -1, -1, -1, -1};
    const char *names[] = {"fr", "B", "R2", "S2", "S2"};
    for (int v = 0; v < 5; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(m.rimtypes[v], types[v]);
        EXPECT_EQ(m.rimrows[v], rows[v]);
        EXPECT_STREQ(m.rimname[v], names[v]);
    }
    // The free row: entries after the matrix, in column order.
    EXPECT_EQ(m.rimbeg[0], 5);
    ASSERT_EQ(m.rimcnt[0], 2);
    EXPECT_EQ(m.matind[5], 1);
    EXPECT_EQ(m.matval[5], 10);
    EXPECT_EQ(m.matind[6], 3);
    EXPECT_EQ(m.matval[6], 11);
    // The set vectors: (index, value) in the rim arrays; the free-row entry of B is gone.
    const int beg[] = {0, 1, 2, 3};
    // B gives 7 for r2 and R2 gives -3 for r1. S2 gives lower bound 2 for x1 and then upper bound
    // 4 for x0, although its UP line comes first in the file.
    const int ind[] = {1, 0, 1, 0};
    const double val[] = {7, -3, 2, 4};
    for (int v = 1; v < 5; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(m.rimbeg[v], beg[v - 1]);
        ASSERT_EQ(m.rimcnt[v], 1);
        EXPECT_EQ(m.rimind[m.rimbeg[v]], ind[v - 1]);
        EXPECT_EQ(m.rimval[m.rimbeg[v]], val[v - 1]);
    }
    EXPECT_EQ(m.rhs[0], 1.0);
    // The 7 for r2 belongs to set B, so the base right-hand side stays 0. In the same way the
    // bound 4 from S2 does not reach x0.
    EXPECT_EQ(m.rhs[1], 0.0);
    EXPECT_EQ(m.ub[2], 9.0);
    EXPECT_EQ(m.ub[0], 1e20);
}

TEST(MpsRead, RimModeEdges) {
    CapturedEnv ce;
    // With no free row and no later set there are no rim vectors, and the arrays stay null instead
    // of being allocated empty.
    MpsResult none;
    none.read_text(ce.env, "NAME\nROWS\n N obj\n L r\nCOLUMNS\n x r 1\nENDATA\n", 2);
    ASSERT_EQ(none.status, 0) << ce.error;
    EXPECT_EQ(none.nrim, 0);
    EXPECT_EQ(none.rimrows, nullptr);
    EXPECT_EQ(none.rimname, nullptr);
    EXPECT_EQ(none.rimnamespace, 0);

    MpsResult rep;
    rep.read_text(ce.env,
                  "NAME\nROWS\n N obj\n L r\nCOLUMNS\n x r 1\n"
                  "RHS\n A r 1\n B r 2\n C r 3\n B r 4\nENDATA\n",
                  2);
    EXPECT_EQ(rep.status, 1479);
    EXPECT_NE(ce.error.find("QOVRA Error  1479: Line 11: RHS B repeats.\n"), std::string::npos);
    EXPECT_EQ(rep.rimrows, nullptr);

    // The previous read left its message in the channel, which would break the exact comparison
    // below.
    ce.clear();
    // Rows may not repeat inside a kept later set: B lists r twice.
    MpsResult dup;
    dup.read_text(ce.env,
                  "NAME\nROWS\n N obj\n L r\nCOLUMNS\n x r 1\n"
                  "RHS\n A r 1\n B r 2 r 3\nENDATA\n",
                  2);
    EXPECT_EQ(dup.status, 1444);
    EXPECT_EQ(ce.error, "QOVRA Error  1444: RHS 'B' has repeated row 'r'.\n");
}

}  // namespace

namespace {

TEST(MpsRead, SectionsAfterBounds) {
    const std::string head = "NAME\nROWS\n N o\n L r\nCOLUMNS\n x o 1 r 1\n y r 1\nBOUNDS\n UP b x 4\n";
    CapturedEnv ce;
    // The plain reader drops special ordered sets, so it passes over an SOS section.
    MpsResult plain;
    // The member lines with colons are not parsed in this mode. The reader skips to ENDATA, keeps
    // the bound read before the section and warns once.
    plain.read_text(ce.env, head + "SOS\n S1 SOS s1 1\n    x:1\n    y:2\nENDATA\n", 0);
    ASSERT_EQ(plain.status, 0) << ce.error;
    EXPECT_EQ(plain.ub[0], 4.0);
    EXPECT_EQ(count_of(ce.warning, "contains integer variable declarations, ignored.\n"), 1);
    EXPECT_EQ(count_of(ce.warning, "ENDATA"), 0);
    // The quadratic objective is not part of the plain read: the read ends at QUADOBJ.
    ce.clear();
    MpsResult quad;
    quad.read_text(ce.env, head + "QUADOBJ\n    x x 2\nENDATA\n", 0);
    ASSERT_EQ(quad.status, 0) << ce.error;
    EXPECT_NE(ce.warning.find("Warning, line 10:  'ENDATA' missing.\n"), std::string::npos);
    // The reader with integer data reads the section into its sets.
    MpsResult mip;
    // Here x and y are read with the weights given in the file, and the S2 line sets the type of
    // the set.
    mip.read_text(ce.env, head + "SOS\n S2\n    x 1\n    y 2\nENDATA\n");
    ASSERT_EQ(mip.status, 0) << ce.error;
    EXPECT_EQ(mip.numsos, 1);
    EXPECT_EQ(mip.numsosnz, 2);
    EXPECT_EQ(mip.sostype[0], '2');
}

}  // namespace

namespace {

// The RHS line starts with a row name where a set name could stand. Its fields must be read as two
// pairs, r1 5.5 and r2 6, and not as set r1 with row 5.5.
TEST(MpsRead, BlankSetNamesInFixedColumns) {
    CapturedEnv ce;
    MpsResult m;
    m.read_text(ce.env,
                "NAME\nROWS\n N o\n L r1\n L r2\nCOLUMNS\n x o 1 r1 1\n x r2 1\n"
                "RHS\n              r1   5.5   r2   6\n"
                "RANGES\n   R  r1\nENDATA\n");
    ASSERT_EQ(m.status, 0) << ce.error;
    EXPECT_EQ(m.rhs[0], 5.5);
    EXPECT_EQ(m.rhs[1], 6.0);
    EXPECT_STREQ(m.rhsname, "rhs");
    EXPECT_EQ(m.senses(), "RL");   // set R, row r1, empty value
    // The two zeros compare equal, so this passes for either sign. The missing value is read as 0,
    // yet it still makes r1 a ranged row.
    EXPECT_EQ(m.rngval[0], -0.0);
    EXPECT_NE(ce.warning.find("Warning:  Blank RHS name changed to 'rhs'.\n"), std::string::npos);
    EXPECT_NE(ce.warning.find("Empty numeric fields read as zeros"), std::string::npos);
}

}  // namespace

namespace {

// Starts the arrays as small as possible so that they must grow many times, then checks that no
// row, column or coefficient was lost on the way.
TEST(MpsRead, ReadLimitsBoundTheArrays) {
    CapturedEnv ce;
    // A read limit of 0 counts as 1: every array then grows from a single slot.
    ASSERT_EQ(QVRsetintparam(ce.env, QVR_PARAM_ROWREADLIM, 0), 0);
    ASSERT_EQ(QVRsetintparam(ce.env, QVR_PARAM_COLREADLIM, 0), 0);
    ASSERT_EQ(QVRsetintparam(ce.env, QVR_PARAM_NZREADLIM, 0), 0);
    std::string text = "NAME\nROWS\n N o\n";
    for (int i = 0; i < 50; ++i) text += " L r" + std::to_string(i) + "\n";
    text += "COLUMNS\n";
    // Column j starts at row j % 3 and takes every seventh row, with value i + j. That makes 367
    // entries in 50 columns, so the nonzero arrays have to grow well past their first slot.
    for (int j = 0; j < 50; ++j)
        for (int i = j % 3; i < 50; i += 7)
            text += " c" + std::to_string(j) + " r" + std::to_string(i) + " " +
                    std::to_string(i + j) + "\n";
    text += "ENDATA\n";
    MpsResult m;
    m.read_text(ce.env, text);
    ASSERT_EQ(m.status, 0) << ce.error;
    EXPECT_EQ(m.nrows, 50);
    EXPECT_EQ(m.ncols, 50);
    // Column 0 holds rows 0, 7 and so on up to 49, so (49,0) is 49 and (48,0) is absent. Column 1
    // holds rows 1, 8 and on to 43, where the value is 43 + 1 = 44.
    EXPECT_EQ(m.coef(49, 0), 49.0);
    EXPECT_EQ(m.coef(48, 0), 0.0);
    EXPECT_EQ(m.coef(43, 1), 44.0);
    EXPECT_STREQ(m.rowname[49], "r49");
    // An initial capacity beyond the array limit is refused before anything is read.
    ASSERT_EQ(QVRsetintparam(ce.env, QVR_PARAM_ROWREADLIM, 268435450), 0);
    MpsResult big;
    // This is the text that was read without error above, so status 1012 comes from the row limit
    // alone and not from the size of the model.
    big.read_text(ce.env, text);
    EXPECT_EQ(big.status, 1012);
}

}  // namespace
