// Names and values that a model file cannot hold as the model holds them. A file the library
// writes reads back as the same model (within the digits its format keeps), or its write says
// on the warning channel which name cannot be held and which writer can; an LP file that
// cannot hold a name is then refused when read, with a line number, never read as another
// model.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "io_env.h"
#include "model_snapshot.h"
#include "qovra.h"
#include "tiny_lp.h"

namespace {

// What a write and a read back of a model gave.
struct RoundTrip {
    int write_status = 0, read_status = 0;
    std::string write_warning, read_error;
    bool warned() const { return write_warning.find("does not read back") != std::string::npos; }
};

// The readers size their first arrays for large models; these models are small.
void small_read_limits(QVRENVptr env) {
    for (int param : {QVR_PARAM_ROWREADLIM, QVR_PARAM_COLREADLIM, QVR_PARAM_NZREADLIM})
        EXPECT_EQ(QVRsetintparam(env, param, 16), 0);
}

// Writes lp to path and reads the file into back.
RoundTrip round_trip(CapturedEnv &ce, QVRLPptr lp, const std::string &path, QVRLPptr back) {
    RoundTrip t;
    ce.clear();
    t.write_status = QVRwriteprob(ce.env, lp, path.c_str(), nullptr);
    t.write_warning = ce.warning;
    ce.clear();
    if (!t.write_status) t.read_status = QVRreadcopyprob(ce.env, back, path.c_str(), nullptr);
    t.read_error = ce.error;
    return t;
}

std::string objname_of(QVRENVptr env, QVRLPptr lp) {
    char name[300] = {};
    int surplus = 0;
    return QVRgetobjname(env, lp, name, sizeof name, &surplus) ? "?" : name;
}

// Three columns a, b and the given one (last, so that its objective term ends the objective),
// two rows, an integer type and bounds on the named column; with in_rows false the named
// column has no entries and stands in the objective only.
QVRLPptr named_model(QVRENVptr env, const std::string &col, const std::string &row,
                     const std::string &objname, bool in_rows) {
    const double obj[3] = {3, 0, 1}, rhs[2] = {1, 4}, lb[3] = {0, 0, 0}, ub[3] = {1e20, 1e20, 5};
    const int beg[3] = {0, 2, 4}, cnt[3] = {2, 2, in_rows ? 2 : 0}, ind[6] = {0, 1, 0, 1, 0, 1};
    const double val[6] = {1, 2, -1, 1, 2, 1};
    const char *cn[3] = {"a", "b", col.c_str()}, *rn[2] = {"r1", row.c_str()};
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "names");
    EXPECT_EQ(QVRcopylpwnames(env, lp, 3, 2, 1, obj, rhs, "GL", beg, cnt, ind, val, lb, ub,
                              nullptr, const_cast<char **>(cn), const_cast<char **>(rn)),
              0);
    EXPECT_EQ(QVRcopyctype(env, lp, "CCI"), 0);
    EXPECT_EQ(QVRcopyobjname(env, lp, objname.c_str()), 0);
    return lp;
}

// The names of the table: those that begin with a digit or a point, exponent forms, keywords
// and infinite bounds, and for each character of the MPS name alphabet (33 to 126 and 128 to
// 255) a name that holds it and one that begins with it.
std::vector<std::string> name_table() {
    std::vector<std::string> names = {
        "1DC65", "DC65", "1E5", "1e5", "2e-3x", "2e3x", "3x", "123", "0", ".5", ".x", "..",
        "e", "E5", "e5x", "e+5", "E-3", "x1e5", "ex", "st", "end", "Bounds", "subject", "inf",
        "INFINITY", "free", "xfree", "S1", std::string(255, 'n'), std::string(256, 'n')};
    for (int c = 33; c < 256; ++c) {
        if (c == 127) continue;
        names.push_back(std::string("x") + static_cast<char>(c) + "y");
        names.push_back(std::string(1, static_cast<char>(c)) + "xy");
    }
    return names;
}

// Every name of the table as a column (in the rows and in the objective, or in the objective
// only), as a row and as the objective's name: the LP file reads back as the same model, or
// its write warns, naming the name and the generic writer, and the file is refused with a line
// number. Never another model.
TEST(LpFileNames, EveryNameReadsBackOrTheFileIsRefused) {
    CapturedEnv ce;
    small_read_limits(ce.env);
    const std::string dir = temp_dir(), path = dir + "/m.lp";
    int refused = 0, same = 0;
    for (const std::string &name : name_table()) {
        for (int role = 0; role < 4; ++role) {
            SCOPED_TRACE("'" + name.substr(0, 16) + "' in role " + std::to_string(role));
            QVRLPptr lp = role < 2 ? named_model(ce.env, name, "r2", "cost", role == 0)
                          : role == 2 ? named_model(ce.env, "z", name, "cost", true)
                                      : named_model(ce.env, "z", "r2", name, true);
            const Snapshot written = snapshot(ce.env, lp);
            int status = 0;
            QVRLPptr back = QVRcreateprob(ce.env, &status, "back");
            const RoundTrip t = round_trip(ce, lp, path, back);
            ASSERT_EQ(t.write_status, 0);
            if (t.read_status) {
                ++refused;
                EXPECT_TRUE(t.warned()) << t.read_error;
                EXPECT_NE(t.write_warning.find("'" + name.substr(0, 255) + "'"), std::string::npos)
                    << t.write_warning;
                EXPECT_NE(t.write_warning.find("QVRlprewrite"), std::string::npos);
                EXPECT_NE(t.read_error.find(": Line "), std::string::npos) << t.read_error;
            } else {
                ++same;
                EXPECT_FALSE(t.warned()) << t.write_warning;
                expect_same(expected(written, "lp"), snapshot(ce.env, back));
                if (role == 3) {
                    const bool numeric = (name[0] >= '0' && name[0] <= '9') || name[0] == '.';
                    EXPECT_EQ(objname_of(ce.env, back), numeric ? "c" + name : name);
                }
            }
            QVRfreeprob(ce.env, &back);
            QVRfreeprob(ce.env, &lp);
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(same, 0);
    std::filesystem::remove_all(dir);
}

// The faults as they were met: a column named 1DC65 after the coefficient 10 was read as 101
// times DC65, and a term + 1DMCST as the column DMCST; the generic writer's file reads back.
TEST(LpFileNames, DigitNamesAreRefusedNotSplit) {
    CapturedEnv ce;
    const std::string dir = temp_dir(), path = dir + "/m.lp";
    const double obj[3] = {10, 1, 0}, rhs[1] = {2}, lb[3] = {0, 0, 0}, ub[3] = {1e20, 1e20, 1e20};
    const int beg[3] = {0, 1, 2}, cnt[3] = {1, 1, 1}, ind[3] = {0, 0, 0};
    const double val[3] = {1, 1, 1};
    const char *cn[3] = {"1DC65", "1DMCST", "DC65"}, *rn[1] = {"r"};
    int status = 0;
    QVRLPptr lp = QVRcreateprob(ce.env, &status, "digits");
    ASSERT_EQ(QVRcopylpwnames(ce.env, lp, 3, 1, 1, obj, rhs, "G", beg, cnt, ind, val, lb, ub,
                              nullptr, const_cast<char **>(cn), const_cast<char **>(rn)),
              0);
    QVRLPptr back = QVRcreateprob(ce.env, &status, "back");
    RoundTrip t = round_trip(ce, lp, path, back);
    EXPECT_EQ(t.write_warning,
              "Warning:  Column name '1DC65' does not read back from an LP file; QVRlprewrite "
              "writes the model with generic names.\n");
    EXPECT_NE(t.read_status, 0);
    EXPECT_EQ(t.read_error, "QOVRA Error  1617: Line 4: '1DC65' not valid identifier.\n");
    EXPECT_EQ(QVRgetnumcols(ce.env, back), 0);
    ASSERT_EQ(QVRlprewrite(ce.env, lp, path.c_str()), 0);
    ASSERT_EQ(QVRreadcopyprob(ce.env, back, path.c_str(), nullptr), 0) << ce.error;
    EXPECT_EQ(QVRgetnumcols(ce.env, back), 3);
    double x[3] = {};
    ASSERT_EQ(QVRgetobj(ce.env, back, x, 0, 2), 0);
    EXPECT_EQ(std::vector<double>(x, x + 3), (std::vector<double>{10, 1, 0}));
    QVRfreeprob(ce.env, &back);
    QVRfreeprob(ce.env, &lp);
    std::filesystem::remove_all(dir);
}

// An MPS file takes a field that begins with '$' for the start of a comment: a row or column
// so named is written as it is, and the write says that it does not read back and that the
// generic writer writes the model; so do a name that is no field and repeated row or column
// names, which the reader refuses or merges. Without such names nothing is said.
TEST(MpsFileNames, NamesTheFileCannotHoldAreNamed) {
    CapturedEnv ce;
    const std::string dir = temp_dir(), path = dir + "/m.mps";
    const struct {
        const char *cols[2], *rows[2], *warning;
    } cases[] = {
        {{"x", "y"}, {"$r", "c2"}, "Row name '$r'"},
        {{"$x", "y"}, {"r", "c2"}, "Column name '$x'"},
        {{"x", "y"}, {"r", "r"}, "Row name 'r'"},
        {{"x", "x"}, {"r", "c2"}, "Column name 'x'"},
        {{"x", "y"}, {"'MARKER'", "c2"}, "Row name ''MARKER''"},
        {{"x y", "y"}, {"r", "c2"}, "Column name 'x y'"},
        {{"x", "y$"}, {"r", "c$2"}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.warning ? c.warning : "none");
        const double obj[2] = {1, 1}, rhs[2] = {1, 3}, lb[2] = {0, 0}, ub[2] = {4, 1e20};
        const int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
        const double val[4] = {1, 1, 1, -1};
        int status = 0;
        QVRLPptr lp = QVRcreateprob(ce.env, &status, "dollar");
        ASSERT_EQ(QVRcopylpwnames(ce.env, lp, 2, 2, 1, obj, rhs, "GL", beg, cnt, ind, val, lb, ub,
                                  nullptr, const_cast<char **>(c.cols),
                                  const_cast<char **>(c.rows)),
                  0);
        const Snapshot written = snapshot(ce.env, lp);
        QVRLPptr back = QVRcreateprob(ce.env, &status, "back");
        const RoundTrip t = round_trip(ce, lp, path, back);
        ASSERT_EQ(t.write_status, 0);
        if (c.warning) {
            EXPECT_EQ(t.write_warning, std::string("Warning:  ") + c.warning +
                                           " does not read back from an MPS file; QVRmpsrewrite "
                                           "writes the model with generic names.\n");
            // The generic writer's file reads back as the model.
            ASSERT_EQ(QVRmpsrewrite(ce.env, lp, path.c_str()), 0);
            ASSERT_EQ(QVRreadcopyprob(ce.env, back, path.c_str(), nullptr), 0) << ce.error;
            Snapshot generic = snapshot(ce.env, back);
            EXPECT_EQ(generic.rownames, (std::vector<std::string>{"c1", "c2"}));
            EXPECT_EQ(generic.rhs, written.rhs);
            EXPECT_EQ(generic.cols.at("x1").entries, (std::map<int, double>{{0, 1}, {1, 1}}));
            EXPECT_EQ(generic.cols.at("x2").entries, (std::map<int, double>{{0, 1}, {1, -1}}));
            EXPECT_EQ(generic.cols.at("x1").ub, 4);
        } else {
            EXPECT_EQ(t.write_warning, "");
            ASSERT_EQ(t.read_status, 0) << t.read_error;
            expect_same(expected(written, "mps"), snapshot(ce.env, back));
        }
        QVRfreeprob(ce.env, &back);
        QVRfreeprob(ce.env, &lp);
    }
    std::filesystem::remove_all(dir);
}

// The model of the fault: read from an LP file whose row is named $r, written as MPS. The write
// names the row; before, the file read back with 2 entries instead of 4 and no right-hand side.
// Two rows of one name, which the LP reader takes with a warning, give an MPS file that the
// reader refuses: the write says so too.
TEST(MpsFileNames, LpModelsWithNamesMpsCannotHold) {
    CapturedEnv ce;
    const std::string dir = temp_dir();
    const struct {
        const char *lp, *warning;
    } cases[] = {
        {"Minimize\n obj: x + y\nSubject To\n $r: x + y >= 1\n c2: x - y <= 3\nEnd\n",
         "Row name '$r'"},
        {"Minimize\n obj: x + y\nSubject To\n r: x + y >= 1\n r: x - y <= 3\nEnd\n",
         "Row name 'r'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.warning);
        write_file(dir + "/m.lp", c.lp);
        int status = 0;
        QVRLPptr lp = QVRcreateprob(ce.env, &status, "lp");
        ASSERT_EQ(QVRreadcopyprob(ce.env, lp, (dir + "/m.lp").c_str(), nullptr), 0) << ce.error;
        QVRLPptr back = QVRcreateprob(ce.env, &status, "back");
        const RoundTrip t = round_trip(ce, lp, dir + "/m.mps", back);
        EXPECT_NE(t.write_warning.find(c.warning), std::string::npos) << t.write_warning;
        EXPECT_NE(t.write_warning.find("QVRmpsrewrite"), std::string::npos);
        QVRfreeprob(ce.env, &back);
        QVRfreeprob(ce.env, &lp);
    }
    std::filesystem::remove_all(dir);
}

// Values at the ends of the doubles through an LP file, with names of 250 characters: each
// is written in a few characters (the smallest normal double took about 290 in plain digits,
// and such a line passed what the reader takes) and reads back to 15 digits; the largest
// double, which 15 digits round past, reads back as itself.
TEST(LpFileNumbers, ExtremeDoublesReadBack) {
    CapturedEnv ce;
    const std::string dir = temp_dir(), path = dir + "/m.lp";
    const std::string a = "a" + std::string(249, 'x'), b = "b" + std::string(249, 'y');
    const char *cn[2] = {a.c_str(), b.c_str()}, *rn[2] = {"r", "s"};
    const double obj[2] = {DBL_MAX, -DBL_MAX}, rhs[2] = {4.9406564584124654e-324, -1e300};
    const double val[4] = {-2.2250738585072014e-308, DBL_MIN, 1.7976931348623157e308, 1e-300};
    const double lb[2] = {-2.2250738585072014e-308, -1e19}, ub[2] = {1e-300, 1.5e19};
    const int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
    int status = 0;
    QVRLPptr lp = QVRcreateprob(ce.env, &status, "extreme");
    ASSERT_EQ(QVRcopylpwnames(ce.env, lp, 2, 2, 1, obj, rhs, "GL", beg, cnt, ind, val, lb, ub,
                              nullptr, const_cast<char **>(cn), const_cast<char **>(rn)),
              0);
    const Snapshot written = snapshot(ce.env, lp);
    QVRLPptr back = QVRcreateprob(ce.env, &status, "back");
    const RoundTrip t = round_trip(ce, lp, path, back);
    ASSERT_EQ(t.write_status, 0);
    EXPECT_EQ(t.write_warning, "");
    for (const std::string &line : lines_of(read_file(path))) EXPECT_LE(line.size(), 300u);
    ASSERT_EQ(t.read_status, 0) << t.read_error;
    const Snapshot got = snapshot(ce.env, back);
    expect_same(written, got, 1e-14);
    EXPECT_EQ(got.cols.at(a).obj, DBL_MAX);
    EXPECT_EQ(got.cols.at(b).obj, -DBL_MAX);
    EXPECT_EQ(got.cols.at(b).entries.at(0), DBL_MAX);
    EXPECT_EQ(got.rhs[0], 4.9406564584124654e-324);
    QVRfreeprob(ce.env, &back);
    QVRfreeprob(ce.env, &lp);
    std::filesystem::remove_all(dir);
}

// Random models with random names from the MPS name alphabet and random values, extreme
// doubles among them (the largest, the smallest normal and denormal, 1e300, 1e-300), through
// SAV, MPS and LP files. No change is silent: either the model comes back the same (SAV to
// the bit, MPS and LP within the digits they keep, with what each changes by design), or the
// write warned that a name does not read back or failed for a value it cannot write; an LP file
// whose write warned is refused when read.
TEST(FileRoundTrip, RandomNamesAndValuesNeverChangeSilently) {
    CapturedEnv ce;
    small_read_limits(ce.env);
    const std::string dir = temp_dir();
    std::mt19937 rng(20270105);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const double extremes[] = {DBL_MAX, -DBL_MAX, DBL_MIN, -2.2250738585072014e-308,
                               4.9406564584124654e-324, 1e300, -1e-300, 1.0 / 3,
                               -123456789.123456789, 0.1};
    bool extreme = false;
    auto value = [&](double v) { return extreme && pick(0, 3) == 0 ? extremes[pick(0, 9)] : v; };
    // Plain names begin with a letter and hold letters, digits, points and underscores.
    auto random_name = [&](bool plain) {
        std::string t;
        for (int k = pick(1, 6); k > 0; --k) {
            int c = !plain ? pick(33, 254) : t.empty() ? "abcdfgxyz"[pick(0, 8)]
                                                       : "abcdefgxyz0123456789_."[pick(0, 21)];
            t += static_cast<char>(c == 127 ? 'q' : c);
        }
        return t;
    };
    auto unique_names = [&](int count, bool plain) {
        std::vector<std::string> out;
        // An LP file names its range columns after their rows, or x<k> when the problem has
        // no column names; no column takes such a name here, so that the snapshot's rule for
        // range columns holds.
        auto generic = [](const std::string &t) {
            return t.size() > 1 && t[0] == 'x' &&
                   t.find_first_not_of("0123456789", 1) == std::string::npos;
        };
        while (static_cast<int>(out.size()) < count) {
            std::string t = random_name(plain);
            if (!generic(t) && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
        }
        return out;
    };
    int checked = 0, warned = 0;
    for (int seed = 0; seed < 300; ++seed) {
        QVRLPptr lp = random_model(ce.env, rng);
        const int n = QVRgetnumcols(ce.env, lp), m = QVRgetnumrows(ce.env, lp);
        const bool plain = pick(0, 1);
        extreme = pick(0, 1);
        const std::vector<std::string> cn = unique_names(n, plain), rn = unique_names(m, plain);
        for (int j = 0; j < n; ++j) QVRchgname(ce.env, lp, 'c', j, cn[j].c_str());
        for (int i = 0; i < m; ++i) QVRchgname(ce.env, lp, 'r', i, rn[i].c_str());
        double v = 0;
        for (int j = 0; j < n; ++j) {
            QVRgetobj(ce.env, lp, &v, j, j);
            v = value(v);
            QVRchgobj(ce.env, lp, 1, &j, &v);
            for (int i = 0; i < m; ++i)
                if (QVRgetcoef(ce.env, lp, i, j, &v) == 0 && v != 0)
                    QVRchgcoef(ce.env, lp, i, j, value(v));
        }
        for (int i = 0; i < m; ++i) {
            QVRgetrhs(ce.env, lp, &v, i, i);
            v = value(v);
            QVRchgrhs(ce.env, lp, 1, &i, &v);
            char sense = 'L';
            QVRgetsense(ce.env, lp, &sense, i, i);
            if (sense == 'R' && QVRgetrngval(ce.env, lp, &v, i, i) == 0 && pick(0, 3) == 0) {
                v = v < 0 ? -1e-300 : 1e300;
                QVRchgrngval(ce.env, lp, 1, &i, &v);
            }
        }
        if (QVRgetnumsos(ce.env, lp) > 0 && pick(0, 1)) {   // a set without members
            const int begin[1] = {1}, member[1] = {0};
            const double weight[1] = {1};
            ASSERT_EQ(QVRaddsos(ce.env, lp, 1, 1, "2", nullptr, begin, member, weight), 0);
        }
        const Snapshot written = snapshot(ce.env, lp);
        for (const std::string suffix : {"sav", "mps", "lp"}) {
            SCOPED_TRACE("model " + std::to_string(seed) + " as " + suffix);
            int status = 0;
            QVRLPptr back = QVRcreateprob(ce.env, &status, "back");
            const RoundTrip t = round_trip(ce, lp, dir + "/m." + suffix, back);
            if (t.warned() || t.write_status) {
                ++warned;
                EXPECT_NE(suffix, "sav");
                // A number an MPS field cannot hold fails the write.
                if (t.write_status) {
                    EXPECT_EQ(t.write_status, 1650) << suffix;
                } else if (suffix == "lp") {
                    EXPECT_NE(t.read_status, 0);
                }
            } else {
                ++checked;
                ASSERT_EQ(t.read_status, 0) << t.read_error;
                Snapshot want = expected(written, suffix);
                for (auto &[name, c] : want.cols)   // bounds past 1e20 are infinite
                    c.lb = std::max(c.lb, -1e20), c.ub = std::min(c.ub, 1e20);
                expect_same(want, snapshot(ce.env, back),
                            suffix == "sav" ? 0 : suffix == "lp" ? 1e-13 : 1e-5);
            }
            QVRfreeprob(ce.env, &back);
        }
        QVRfreeprob(ce.env, &lp);
    }
    EXPECT_GT(checked, 300);
    EXPECT_GT(warned, 100);
    std::filesystem::remove_all(dir);
}

}  // namespace
