// The check whether a problem's names survive an LP file: every name it accepts is written and
// read back as itself (the reader is the judge), and a problem passes only when all of its
// names, range columns included, come back as distinct names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "io/lp_format.h"
#include "io_env.h"
#include "model/problem.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "qovra.h"

namespace {

// One column, bounded and integer so that it also opens a bound line and a declaration
// line, in one ranged row; the names given (nullptr: default names).
QVRLPptr tiny(QVRENVptr env, const char *col, const char *row, const char *col2 = nullptr) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "names");
    const int ncols = col2 ? 2 : 1;
    const double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {5, 5}, rhs[1] = {1}, rng[1] = {2};
    const char ctype[2] = {'I', 'I'};
    char *cn[2] = {const_cast<char *>(col), const_cast<char *>(col2)};
    char *rn[1] = {const_cast<char *>(row)};
    EXPECT_EQ(QVRnewcols(env, lp, ncols, obj, lb, ub, ctype, col ? cn : nullptr), 0);
    const int beg[1] = {0}, ind[2] = {0, 1};
    const double val[2] = {1, 1};
    EXPECT_EQ(QVRaddrows(env, lp, 0, 1, ncols, rhs, "R", beg, ind, val, nullptr,
                         row ? rn : nullptr),
              0);
    const int r0 = 0;
    EXPECT_EQ(QVRchgrngval(env, lp, 1, &r0, rng), 0);
    return lp;
}

std::string name_of(QVRENVptr env, QVRLPptr lp, bool column, int k) {
    char *name[1] = {nullptr};
    char store[300];
    int surplus = 0;
    int status = column ? QVRgetcolname(env, lp, name, store, sizeof store, &surplus, k, k)
                        : QVRgetrowname(env, lp, name, store, sizeof store, &surplus, k, k);
    return status || !name[0] ? std::string("?") : std::string(name[0]);
}

struct NameCase {
    const char *name;
    bool readable_as_column, readable_as_row;
};
const NameCase kNames[] = {
    {"x", true, true},
    {"x1e5", true, true},
    {"e", false, true},          // an exponent form
    {"E12x", false, true},
    {"ex", true, true},
    {"0001", false, true},       // begins like a number
    {".5b", false, true},
    {"R-1", false, false},       // a sign ends a name
    {"a b", false, false},
    {"a:b", false, false},
    {"a*b", false, false},
    {"a/b", false, false},
    {"a\\b", false, false},
    {"st", false, true},         // section keywords open a line
    {"Bounds", false, true},
    {"int", false, true},
    {"subject", false, true},
    {"end", false, true},
    {"inf", false, true},        // an infinite bound
    {"Infinity", false, true},
    {"xfree", true, true},
    {"", false, false},
    {"<256 letters>", false, false},   // truncated to 255
};

TEST(LpNames, AcceptedNamesReadBackAsThemselves) {
    uint16_t table[256];
    lpf_init_char_classes(table);
    const std::string path = testing::TempDir() + "qovra_lpnames_" + std::to_string(getpid()) + ".lp";
    for (const NameCase &c : kNames) {
        const std::string name =
            std::string(c.name) == "<256 letters>" ? std::string(256, 'a') : std::string(c.name);
        SCOPED_TRACE("'" + name.substr(0, 20) + "'");
        EXPECT_EQ(lpf_name_readable(table, name.c_str(), 1), c.readable_as_column);
        EXPECT_EQ(lpf_name_readable(table, name.c_str(), 0), c.readable_as_row);
        for (bool column : {true, false}) {
            if (!(column ? c.readable_as_column : c.readable_as_row)) continue;
            SCOPED_TRACE(column ? "column" : "row");
            CapturedEnv ce;
            QVRLPptr lp = column ? tiny(ce.env, name.c_str(), "r") : tiny(ce.env, "y", name.c_str());
            int readable = 0;
            ASSERT_EQ(lpf_names_readable(ce.env, lp, &readable), 0);
            // A row of that name also makes the range column "Rg" + name, itself a column.
            EXPECT_EQ(readable, column || lpf_name_readable(table, ("Rg" + name).c_str(), 1));
            ASSERT_EQ(QVRlpwrite(ce.env, lp, path.c_str()), 0) << ce.error;
            int status = 0;
            QVRLPptr back = QVRcreateprob(ce.env, &status, "back");
            ASSERT_EQ(QVRreadcopyprob(ce.env, back, path.c_str(), nullptr), 0) << ce.error;
            EXPECT_EQ(QVRgetnumcols(ce.env, back), 2);   // the column and the range column
            EXPECT_EQ(QVRgetnumint(ce.env, back), 1);
            EXPECT_EQ(name_of(ce.env, back, column, 0), name);
            double ub = 0;
            EXPECT_EQ(QVRgetub(ce.env, back, &ub, 0, 0), 0);
            EXPECT_EQ(ub, 5.0);
            QVRfreeprob(ce.env, &back);
            QVRfreeprob(ce.env, &lp);
        }
    }
    std::remove(path.c_str());
}

// Names that are each readable but would merge columns, and problems without names.
TEST(LpNames, ColumnsMustStayDistinct) {
    struct {
        const char *what, *col, *row, *col2;
        int readable;
    } cases[] = {
        {"distinct", "x", "r", "y", 1},
        {"two columns of one name", "x", "r", "x", 0},
        {"a column named like the range column", "Rgr", "r", "y", 0},
        {"default names", nullptr, nullptr, nullptr, 1},
        {"default column names, own row name", nullptr, "r", nullptr, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CapturedEnv ce;
        QVRLPptr lp = tiny(ce.env, c.col, c.row, c.col2);
        int readable = -1;
        ASSERT_EQ(lpf_names_readable(ce.env, lp, &readable), 0);
        EXPECT_EQ(readable, c.readable);
        QVRfreeprob(ce.env, &lp);
    }
}

// The label of a quadratic constraint is a row label of the file: a constraint read from an MPS
// file under a name with a sign does not survive an LP file.
TEST(LpNames, QuadraticConstraintLabelsCount) {
    for (const char *name : {"disk", "R-1"}) {
        SCOPED_TRACE(name);
        CapturedEnv ce;
        QVRLPptr lp = tiny(ce.env, "x", "r");
        Problem *p = reinterpret_cast<Problem *>(lp);
        ASSERT_EQ(qc_set_create(&p->qconstrs), 0);
        const int col[1] = {0};
        const double one[1] = {1};
        ASSERT_EQ(qc_append(p->qconstrs, 0, 1, 1, 'L', nullptr, nullptr, col, col, one, name), 0);
        int readable = -1;
        ASSERT_EQ(lpf_names_readable(ce.env, lp, &readable), 0);
        EXPECT_EQ(readable, name[0] == 'd');
        QVRfreeprob(ce.env, &lp);
    }
}

}  // namespace
