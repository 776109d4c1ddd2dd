/*
 * Checks that editing a stored model gives the same result as building the edited model from
 * scratch, and that a kept presolved copy either follows an edit or is dropped. The table-driven
 * test builds a small base problem, applies a change through the library, applies the same change
 * to a plain description, builds that afresh and compares everything the queries return. The later
 * tests cover error codes, warnings, default names and changes that wait in a cache. A hand-made
 * presolve record lets the remaining tests watch the original and the reduced problem side by
 * side. They share the base model's numbers, so changing a coefficient there shifts expected
 * values in many tests.
 */
#include <functional>
#include <string>
#include <vector>

#include "../env/dense_columns.h"
#include "env/memory.h"
#include "model/changes.h"
#include "model/model.h"
#include "model_fixture.h"
#include "presolve/presolve.h"

namespace {

// The whole model as the queries return it.
struct ModelView {
    int rows = 0, cols = 0, objsen = 0, nz = 0;   // nz: stored entries, repeats included
    // rng holds 0 for each row whose sense is not 'R', so a range value left behind on another row
    // cannot make two views differ.
    std::vector<double> obj, rhs, lb, ub, rng;
    std::vector<char> sense;
    std::vector<std::vector<double>> dense;   // row-major coefficients
    std::vector<std::string> rownames, colnames;
    // Doubles are compared exactly. Both sides should hold the very numbers the test wrote, so a
    // tolerance would only hide a changed value.
    bool operator==(const ModelView &o) const {
        return rows == o.rows && cols == o.cols && objsen == o.objsen && nz == o.nz && obj == o.obj &&
               rhs == o.rhs && lb == o.lb && ub == o.ub && rng == o.rng && sense == o.sense &&
               dense == o.dense && rownames == o.rownames && colnames == o.colnames;
    }
};

// Gives an empty list when the query fails, so two models without names compare equal. The same
// happens if the names do not fit in the 4096 bytes, so keep test names short or enlarge the
// store.
std::vector<std::string> names_of(QVRENVptr env, QVRLPptr lp, bool rows, int n) {
    std::vector<std::string> out;
    if (n == 0) return out;
    std::vector<char *> ptr(n);
    std::vector<char> store(4096);
    int surplus = 0;
    int st = rows ? QVRgetrowname(env, lp, ptr.data(), store.data(), 4096, &surplus, 0, n - 1)
                  : QVRgetcolname(env, lp, ptr.data(), store.data(), 4096, &surplus, 0, n - 1);
    if (st) return out;
    // The pointers refer to the local store, so each name is copied into a string before the
    // function returns.
    for (int i = 0; i < n; ++i) out.emplace_back(ptr[i]);
    return out;
}

// Reads the model through the public queries only. Rows and columns come first because they size
// the vectors, and the entry count comes last because it depends on the earlier queries having
// applied waiting changes.
ModelView view(QVRENVptr env, QVRLPptr lp) {
    ModelView v;
    v.rows = QVRgetnumrows(env, lp);
    v.cols = QVRgetnumcols(env, lp);
    v.objsen = QVRgetobjsen(env, lp);
    v.obj.resize(v.cols);
    v.lb.resize(v.cols);
    v.ub.resize(v.cols);
    v.rhs.resize(v.rows);
    v.rng.resize(v.rows);
    v.sense.resize(v.rows);
    // With no columns the last index would be -1, so the range queries are skipped and the vectors
    // stay empty. The rows below get the same guard.
    if (v.cols) {
        QVRgetobj(env, lp, v.obj.data(), 0, v.cols - 1);
        QVRgetlb(env, lp, v.lb.data(), 0, v.cols - 1);
        QVRgetub(env, lp, v.ub.data(), 0, v.cols - 1);
    }
    if (v.rows) {
        QVRgetrhs(env, lp, v.rhs.data(), 0, v.rows - 1);
        QVRgetsense(env, lp, v.sense.data(), 0, v.rows - 1);
        for (int i = 0; i < v.rows; ++i) {
            // r starts at 0 for each row, so a query that writes nothing cannot carry over the
            // range of the row before.
            double r = 0;
            QVRgetrngval(env, lp, &r, i, i);
            v.rng[i] = v.sense[i] == 'R' ? r : 0.0;
        }
    }
    // Cells start at 0.0 and are read one by one. A cell stored twice therefore shows up only in
    // nz, not here.
    v.dense.assign(v.rows, std::vector<double>(v.cols, 0.0));
    for (int i = 0; i < v.rows; ++i)
        for (int j = 0; j < v.cols; ++j) QVRgetcoef(env, lp, i, j, &v.dense[i][j]);
    v.rownames = names_of(env, lp, true, v.rows);
    v.colnames = names_of(env, lp, false, v.cols);
    v.nz = QVRgetnumnz(env, lp);   // the queries above applied what was pending
    return v;
}

// A dense model description that builds a problem through the copy function.
struct Dense {
    int objsen = 1;
    // The vectors are parallel: obj, lb, ub and cn by column, rhs, rng and rn by row. Code that
    // adds or deletes a row or column must edit each of them together with a.
    std::vector<double> obj, lb, ub, rhs, rng;
    std::string sense;
    std::vector<std::vector<double>> a;   // row-major
    std::vector<std::string> rn, cn;
    // Sizes are derived, not stored: the length of sense gives the rows and that of obj the
    // columns. Forgetting to extend sense, for example, would make build() ignore an added row.
    int rows() const { return (int)sense.size(); }
    int cols() const { return (int)obj.size(); }
    QVRLPptr build(QVRENVptr env) const {
        int st = 0;
        QVRLPptr lp = QVRcreateprob(env, &st, "m");
        // The copy function takes the matrix by column, while a is written by row for easy
        // reading, so it is converted here.
        DenseColumns c = dense_columns(a, rows(), cols());
        std::vector<char *> rp, cp;
        // The pointers borrow the strings in rn and cn, which outlive the copy call because they
        // belong to this object.
        for (auto &s : rn) rp.push_back(const_cast<char *>(s.c_str()));
        for (auto &s : cn) cp.push_back(const_cast<char *>(s.c_str()));
        std::vector<char> sv(sense.begin(), sense.end());
        // One spare entry keeps data() from being null when the matrix has no nonzeros. The counts
        // do not cover it, so it is not part of the model.
        c.ind.push_back(0);
        c.val.push_back(0);
        // An empty name list is passed as null, which builds the model without names of that kind.
        // Clearing rn or cn is how a test asks for that.
        QVRcopylpwnames(env, lp, cols(), rows(), objsen, obj.data(), rhs.data(), sv.data(),
                        c.beg.data(), c.cnt.data(), c.ind.data(), c.val.data(), lb.data(),
                        ub.data(), rng.data(), cp.empty() ? nullptr : cp.data(),
                        rp.empty() ? nullptr : rp.data());
        return lp;
    }
};

// Row 1 is the only ranged row, with range 3, and column 2 has a single entry, 2 in row 0. The
// presolve tests lean on both facts. The matrix has six nonzeros, and column 2 has an infinite
// upper bound, written as 1e20.
Dense base_model() {
    Dense m;
    m.obj = {1, -2, 3, 0.5};
    m.lb = {0, -1, 0, 2};
    m.ub = {10, 5, 1e20, 4};
    m.rhs = {4, 6, -1};
    m.rng = {0, 3, 0};
    m.sense = "LRG";
    m.a = {{1, 0, 2, 0}, {0, 3, 0, -1}, {4, 0, 0, 5}};
    m.rn = {"r0", "r1", "r2"};
    m.cn = {"a", "b", "c", "d"};
    return m;
}

struct ChangeCase {
    const char *name;
    // change edits the library's problem and returns the first nonzero status; expect makes the
    // same edit on the description. The two are written independently, so a new case needs both.
    std::function<int(QVRENVptr, QVRLPptr)> change;
    std::function<void(Dense &)> expect;
};

const ChangeCase kChanges[] = {
    {"bounds",
     [](QVRENVptr e, QVRLPptr lp) {
         // One call mixes the three bound letters: 'U' and 'L' set one side, 'B' sets both. The
         // lower bound of -1e30 is expected back as -1e20, the value at which infinity is stored.
         int j[3] = {0, 1, 3};
         char w[3] = {'U', 'L', 'B'};
         double v[3] = {7, -1e30, 3};
         return QVRchgbds(e, lp, 3, j, w, v);
     },
     [](Dense &m) { m.ub[0] = 7; m.lb[1] = -1e20; m.lb[3] = m.ub[3] = 3; }},
    {"objective and sense",
     [](QVRENVptr e, QVRLPptr lp) {
         // The indices are not in ascending order, so each value must go with its own index: -4 to
         // column 2 and 9 to column 0.
         int j[2] = {2, 0};
         double v[2] = {-4, 9};
         int st = QVRchgobj(e, lp, 2, j, v);
         return st ? st : QVRchgobjsen(e, lp, -1);
     },
     [](Dense &m) { m.obj[2] = -4; m.obj[0] = 9; m.objsen = -1; }},
    {"rhs, range and sense",
     [](QVRENVptr e, QVRLPptr lp) {
         int i[2] = {0, 2};
         double v[2] = {8, -3};
         int st = QVRchgrhs(e, lp, 2, i, v);
         // The range value 2 is given while row 0 is still an 'L' row and must survive the switch
         // to 'R' that follows.
         double r = 2;
         int k = 0;
         if (!st) st = QVRchgrngval(e, lp, 1, &k, &r);
         char s = 'R';
         if (!st) st = QVRchgsense(e, lp, 1, &k, &s);
         // Turning the ranged row 1 into an equation must take its range away, hence the expected
         // rng[1] of 0.
         char g = 'E';
         int one = 1;
         return st ? st : QVRchgsense(e, lp, 1, &one, &g);
     },
     [](Dense &m) { m.rhs[0] = 8; m.rhs[2] = -3; m.rng[0] = 2; m.sense = "REG"; m.rng[1] = 0; }},
    {"coefficients",
     [](QVRENVptr e, QVRLPptr lp) {
         int st = QVRchgcoef(e, lp, 0, 0, 0.0);      // removes an entry
         if (!st) st = QVRchgcoef(e, lp, 1, 0, 6);   // a new one, through the cache
         if (!st) st = QVRchgcoef(e, lp, -1, 1, 11); // objective
         if (!st) st = QVRchgcoef(e, lp, 2, -1, 12); // rhs
         if (!st) st = QVRchgcoef(e, lp, 1, -2, 9);  // range value
         // The list overwrites cell (0,2), clears (2,3) and creates (2,1) in one call, with the
         // rows and columns out of column order.
         int r[3] = {0, 2, 2}, c[3] = {2, 3, 1};
         double v[3] = {-7, 0.0, 1.5};
         return st ? st : QVRchgcoeflist(e, lp, 3, r, c, v);
     },
     [](Dense &m) {
         m.a[0][0] = 0; m.a[1][0] = 6; m.obj[1] = 11; m.rhs[2] = 12; m.rng[1] = 9;
         m.a[0][2] = -7; m.a[2][3] = 0; m.a[2][1] = 1.5;
     }},
    {"added rows and columns",
     [](QVRENVptr e, QVRLPptr lp) {
         // The column must be added before the row: the new row has an entry in column 4, which
         // exists only once "e" is in place.
         double obj = 2, lb = -1, ub = 1;
         int cb = 0, ci[2] = {0, 2};
         double cv[2] = {1, -1};
         char cn[] = "e";
         char *cnp[] = {cn};
         // The new column has entries 1 in row 0 and -1 in row 2, so the expected matrix gains the
         // values 1, 0, -1 at the ends of its rows.
         int st = QVRaddcols(e, lp, 1, 2, &obj, &cb, ci, cv, &lb, &ub, cnp);
         double rhs = 5;
         char s = 'G';
         int rb = 0, ri[2] = {1, 4};
         double rv[2] = {2, 3};
         char rn[] = "r3";
         char *rnp[] = {rn};
         if (!st) st = QVRaddrows(e, lp, 0, 1, 2, &rhs, &s, &rb, ri, rv, nullptr, rnp);
         return st;
     },
     [](Dense &m) {
         m.obj.push_back(2); m.lb.push_back(-1); m.ub.push_back(1); m.cn.push_back("e");
         // The old rows are widened first; the new row is then written with all five columns, 2 in
         // column 1 and 3 in column 4.
         m.a[0].push_back(1); m.a[1].push_back(0); m.a[2].push_back(-1);
         m.sense += 'G'; m.rhs.push_back(5); m.rng.push_back(0); m.rn.push_back("r3");
         m.a.push_back({0, 2, 0, 0, 3});
     }},
    {"deleted rows and columns",
     [](QVRENVptr e, QVRLPptr lp) {
         int st = QVRdelrows(e, lp, 0, 0);
         // A 1 marks a column for deletion. Columns 1 and 3 go, leaving "a" and "c".
         int del[4] = {0, 1, 0, 1};
         return st ? st : QVRdelsetcols(e, lp, del);
     },
     [](Dense &m) {
         m.sense = "RG"; m.rhs = {6, -1}; m.rng = {3, 0}; m.rn = {"r1", "r2"};
         // What is left is rows 1 and 2 over columns 0 and 2. Only the 4 survives, so column "c"
         // ends up without entries.
         m.a = {{0, 0}, {4, 0}};
         m.obj = {1, 3}; m.lb = {0, 0}; m.ub = {10, 1e20}; m.cn = {"a", "c"};
     }},
    {"new empty rows and columns",
     [](QVRENVptr e, QVRLPptr lp) {
         // The first new row is an equation with range 0, the second a ranged row with a negative
         // range. The range must come back as -4, sign included.
         double rhs[2] = {1, 2}, rng[2] = {0, -4};
         char s[2] = {'E', 'R'};
         char n1[] = "n1", n2[] = "n2";
         char *rn[2] = {n1, n2};
         int st = QVRnewrows(e, lp, 2, rhs, s, rng, rn);
         double obj = 5, lb = 1, ub = 2;
         char cn[] = "z";
         char *cnp[] = {cn};
         return st ? st : QVRnewcols(e, lp, 1, &obj, &lb, &ub, nullptr, cnp);
     },
     [](Dense &m) {
         m.sense += "ER"; m.rhs.push_back(1); m.rhs.push_back(2); m.rng.push_back(0);
         m.rng.push_back(-4); m.rn.push_back("n1"); m.rn.push_back("n2");
         // The new rows are pushed with four cells, then the loop gives each row its cell for the
         // new column. Swapping the two steps would leave the new rows one cell short.
         m.a.push_back({0, 0, 0, 0}); m.a.push_back({0, 0, 0, 0});
         m.obj.push_back(5); m.lb.push_back(1); m.ub.push_back(2); m.cn.push_back("z");
         for (auto &row : m.a) row.push_back(0);
     }},
    {"deleted ranges and a row set",
     [](QVRENVptr e, QVRLPptr lp) {
         // Three deletions in a row, each counted in the numbering left by the one before: columns
         // 1 to 2 go, then row 2 by mark, then row 0. Only the old row 1 over columns "a" and "d"
         // is left.
         int st = QVRdelcols(e, lp, 1, 2);
         int del[3] = {0, 0, 1};
         if (!st) st = QVRdelsetrows(e, lp, del);
         return st ? st : QVRdelrows(e, lp, 0, 0);
     },
     [](Dense &m) {
         m.sense = "R"; m.rhs = {6}; m.rng = {3}; m.rn = {"r1"}; m.a = {{0, -1}};
         m.obj = {1, 0.5}; m.lb = {0, 2}; m.ub = {10, 4}; m.cn = {"a", "d"};
     }},
    {"row renames in a list",
     [](QVRENVptr e, QVRLPptr lp) {
         // Names pair with indices by position, so "two" goes to row 2 although that index is
         // listed first.
         int i[2] = {2, 0};
         char n1[] = "two", n2[] = "zero";
         char *nn[2] = {n1, n2};
         return QVRchgrowname(e, lp, 2, i, nn);
     },
     [](Dense &m) { m.rn[2] = "two"; m.rn[0] = "zero"; }},
    {"names",
     [](QVRENVptr e, QVRLPptr lp) {
         int st = QVRchgname(e, lp, 'r', 2, "last");
         int j[2] = {3, 0};
         // The new name is much longer than the one-letter name it replaces, so the other names
         // must stay intact when the stored text grows.
         char n1[] = "dd", n2[] = "a-long-new-name";
         char *nn[2] = {n1, n2};
         return st ? st : QVRchgcolname(e, lp, 2, j, nn);
     },
     [](Dense &m) { m.rn[2] = "last"; m.cn[3] = "dd"; m.cn[0] = "a-long-new-name"; }},
};

// The whole view is compared, so a change that disturbs something it should not touch fails as
// well as one that does too little.
TEST(ModelChanges, EachChangeEqualsTheModelBuiltWithIt) {
    for (const ChangeCase &c : kChanges) {
        SCOPED_TRACE(c.name);
        TestEnv t;
        Dense m = base_model();
        QVRLPptr lp = m.build(t.env);
        ASSERT_EQ(c.change(t.env, lp), 0) << t.errors.all();
        c.expect(m);
        // Built only after expect has edited the description. The first problem came from the
        // unedited one, so the library's change alone has to close the gap.
        QVRLPptr fresh = m.build(t.env);
        EXPECT_TRUE(view(t.env, lp) == view(t.env, fresh));
        QVRfreeprob(t.env, &lp);
        QVRfreeprob(t.env, &fresh);
    }
}

struct Warnings {
    // The channel keeps the address of cap, so this object must stay where it is while messages
    // are expected. It catches warnings only; errors are collected by TestEnv.
    Capture cap;
    explicit Warnings(QVRENVptr env) {
        QVRCHANNELptr w = nullptr;
        QVRgetchannels(env, nullptr, &w, nullptr, nullptr);
        QVRaddfuncdest(env, w, &cap, Capture::sink);
    }
};

TEST(ModelChanges, InfiniteBoundsAreIgnoredWithAWarning) {
    TestEnv t;
    Warnings w(t.env);
    QVRLPptr lp = base_model().build(t.env);
    int j[2] = {0, 1};
    char which[2] = {'L', 'U'};
    // A lower bound of 1e18 already counts as infinite here, although it is below 1e20. Each bound
    // points the impossible way, lower at plus and upper at minus infinity, so both are skipped
    // while the call still returns 0.
    double v[2] = {1e18, -1e30};
    EXPECT_EQ(QVRchgbds(t.env, lp, 2, j, which, v), 0);
    EXPECT_EQ(w.cap.all(), "Warning:  Infinity lower bound ignored.\n"
                           "Warning:  -Infinity upper bound ignored.\n");
    double lb = -1, ub = -1;
    QVRgetlb(t.env, lp, &lb, 0, 0);
    QVRgetub(t.env, lp, &ub, 1, 1);
    // These are the bounds of the base model, 0 for column 0 and 5 for column 1. The variables
    // start at -1 so that a query that writes nothing would show.
    EXPECT_EQ(lb, 0);
    EXPECT_EQ(ub, 5);
    // Columns run from 0 to 3, so 4 is the first index past the end. Unlike an infinite bound,
    // this fails the call.
    int bad = 4;
    EXPECT_EQ(QVRchgbds(t.env, lp, 1, &bad, which, v), 1201);
    EXPECT_NE(t.errors.all().find("Column index 4 out of range"), std::string::npos);
    QVRfreeprob(t.env, &lp);
}

TEST(ModelChanges, ErrorsOfTheCoefficientAndDeletionCalls) {
    TestEnv t;
    QVRLPptr lp = base_model().build(t.env);
    // Row -1 means the objective and column -1 the right-hand side; the two together name no cell.
    EXPECT_EQ(QVRchgcoef(t.env, lp, -1, -1, 1.0), 1211);
    EXPECT_EQ(QVRchgcoef(t.env, lp, 3, 0, 1.0), 1200);
    EXPECT_EQ(QVRchgcoef(t.env, lp, 0, -2, 1.0), 1216);   // row 0 is not ranged
    // The same cell twice in a row is refused, even though the second value could simply have won.
    int r2[2] = {1, 1}, c2[2] = {3, 3};
    double v2[2] = {1, 2};
    EXPECT_EQ(QVRchgcoeflist(t.env, lp, 2, r2, c2, v2), 1222);
    // Here the repeated cell (0,2) has another one between its two mentions, so comparing
    // neighbours alone would not find it.
    int r3[3] = {0, 1, 0}, c3[3] = {2, 1, 2};
    double v3[3] = {5, 6, 7};
    EXPECT_EQ(QVRchgcoeflist(t.env, lp, 3, r3, c3, v3), 1222);
    double a02 = 0;
    QVRgetcoef(t.env, lp, 0, 2, &a02);
    // Still the base value, neither 5 nor 7: the list is checked before the first value is
    // written.
    EXPECT_EQ(a02, 2);   // nothing changed
    // In a list, row -1 is an error and does not stand for the objective as it does in QVRchgcoef.
    int r4[3] = {0, -1, 2};
    EXPECT_EQ(QVRchgcoeflist(t.env, lp, 3, r4, c3, v3), 1203);
    EXPECT_NE(t.errors.all().find("Row index -1 out of range"), std::string::npos);
    // A range whose end lies before its begin is refused, and so is one that reaches column 4 of a
    // model with columns 0 to 3.
    EXPECT_EQ(QVRdelrows(t.env, lp, 2, 1), 1200);
    EXPECT_EQ(QVRdelcols(t.env, lp, 0, 4), 1200);
    EXPECT_EQ(QVRdelsetrows(t.env, lp, nullptr), 1004);
    QVRfreeprob(t.env, &lp);
}

// A column may hold one row twice when the copy was not checked; a list that sets that
// coefficient gives both entries its value and changes the rest of the list as well.
TEST(ModelChanges, CoefficientListReachesARowHeldTwiceInAColumn) {
    TestEnv t;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(t.env, &status, "twice");
    double obj[2] = {1, 1}, rhs[2] = {4, 6}, lb[2] = {0, 0}, ub[2] = {1, 1};
    char sense[2] = {'L', 'L'};
    // Column 0 holds row 0 twice, with values 1 and 2; column 1 holds row 1 once.
    int beg[2] = {0, 2}, cnt[2] = {2, 1}, ind[3] = {0, 0, 1};
    double val[3] = {1, 2, 3};
    ASSERT_EQ(QVRcopylp(t.env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr),
              0);
    // The list writes the doubled cell, a new cell in the same column and an existing cell in the
    // next. Three stored entries become four, with -7 standing in both copies.
    int r[3] = {0, 1, 1}, c[3] = {0, 0, 1};
    double v[3] = {-7, 5, 9};
    ASSERT_EQ(QVRchgcoeflist(t.env, lp, 3, r, c, v), 0);
    int nz = 0, cb[2], ci[8], surplus = 0;
    double cv[8];
    ASSERT_EQ(QVRgetcols(t.env, lp, &nz, cb, ci, cv, 8, &surplus, 0, 1), 0);
    ASSERT_EQ(nz, 4);
    EXPECT_EQ(std::vector<int>(ci, ci + 4), (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(std::vector<double>(cv, cv + 4), (std::vector<double>{-7, -7, 5, 9}));
    QVRfreeprob(t.env, &lp);
}

TEST(ModelChanges, DeleteSetReportsNewIndices) {
    TestEnv t;
    Dense m = base_model();
    m.sense = "LLGE";
    m.rhs = {1, 2, 3, 4};
    // No row is ranged in this variant, so the ranges are cleared together with the new senses.
    m.rng = {0, 0, 0, 0};
    m.a.push_back({1, 1, 1, 1});
    m.rn.push_back("r3");
    QVRLPptr lp = m.build(t.env);
    // The array is read and then overwritten: marks go in, new row numbers come out. Rows 1 and 3
    // go and become -1, row 0 stays 0 and row 2 moves up to 1.
    int stat[4] = {0, 1, 2, 1};
    ASSERT_EQ(QVRdelsetrows(t.env, lp, stat), 0);
    EXPECT_EQ(std::vector<int>(stat, stat + 4), (std::vector<int>{0, -1, 1, -1}));
    EXPECT_EQ(QVRgetnumrows(t.env, lp), 2);
    EXPECT_EQ(names_of(t.env, lp, true, 2), (std::vector<std::string>{"r0", "r2"}));
    QVRfreeprob(t.env, &lp);
}

TEST(ModelChanges, DualNormHeadsFollowDeletedRows) {
    // Negative heads stand for rows and positive ones for columns. The head -3 falls in the
    // deleted range and goes, -7 lies behind it and moves by three to -4, and 5 is untouched. The
    // norm 3 must move down together with its head.
    int heads[3] = {5, -3, -7};
    double norms[3] = {1, 2, 3};
    int count = 3;
    lp_dnorms_drop_rows(heads, norms, &count, 1, 3);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(heads[0], 5);
    EXPECT_EQ(heads[1], -4);
    EXPECT_EQ(norms[1], 3);
    double pn[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The range 2 to 4 includes both ends, so ten entries become seven. With only four entries the
    // range runs past the end, and just entries 2 and 3 are dropped.
    int c4 = 4, c10 = 10;
    lp_pnorms_drop_cols(pn, &c4, 2, 4);
    EXPECT_EQ(c4, 2);
    lp_pnorms_drop_cols(pn, &c10, 2, 4);
    EXPECT_EQ(c10, 7);
}

TEST(ModelChanges, RenamingOneRowNamesTheOthersByDefault) {
    TestEnv t;
    Dense m = base_model();
    // Without row names, naming one row forces names on the others. They get "c" and the row
    // number counted from 1, so rows 1 and 2 become "c2" and "c3".
    m.rn.clear();
    QVRLPptr lp = m.build(t.env);
    ASSERT_EQ(QVRchgname(t.env, lp, 'r', 0, "first"), 0);
    EXPECT_EQ(names_of(t.env, lp, true, 3), (std::vector<std::string>{"first", "c2", "c3"}));
    // A type letter that is neither row nor column still returns 0.
    EXPECT_EQ(QVRchgname(t.env, lp, 'x', 0, "none"), 0);
    QVRfreeprob(t.env, &lp);
}

TEST(ModelChanges, ZeroCancelsACoefficientWaitingInTheCache) {
    TestEnv t;
    QVRLPptr lp = base_model().build(t.env);
    int nz = QVRgetnumnz(t.env, lp);
    // Cell (1,0) is empty in the base model, so the 6.0 is a new entry and must be counted even
    // before it is merged into the matrix. The zero then has to take it back instead of being
    // stored as an entry.
    ASSERT_EQ(QVRchgcoef(t.env, lp, 1, 0, 6.0), 0);
    EXPECT_EQ(QVRgetnumnz(t.env, lp), nz + 1);
    ASSERT_EQ(QVRchgcoef(t.env, lp, 1, 0, 0.0), 0);
    EXPECT_EQ(QVRgetnumnz(t.env, lp), nz);
    double a = -1;
    QVRgetcoef(t.env, lp, 1, 0, &a);
    EXPECT_EQ(a, 0.0);
    QVRfreeprob(t.env, &lp);
}

TEST(ModelChanges, InfiniteRangeValueIsClamped) {
    TestEnv t;
    QVRLPptr lp = base_model().build(t.env);
    // Column -2 addresses the range value, allowed here because row 1 is ranged.
    ASSERT_EQ(QVRchgcoef(t.env, lp, 1, -2, 1e30), 0);
    // The stored data is read directly: the range of a ranged row lives in an extra column behind
    // the ordinary ones, with bounds 0 and the range. One ranged row gives one such column at
    // index cols.
    const LpData *d = lp->data;
    ASSERT_EQ(d->range_end, d->cols + 1);
    EXPECT_EQ(d->ub[d->cols], 1e20);
    EXPECT_EQ(d->lb[d->cols], 0.0);
    QVRfreeprob(t.env, &lp);
}

// A hand-built live presolve record: the reduced problem keeps columns 0, 1 and 3 of the
// original; column 2 is fixed at its lower bound.
struct LiveCopy {
    TestEnv t;
    QVRLPptr lp = nullptr;
    // mode goes into the record as its reduction kind: the tests use 1 for primal and 2 for dual
    // reductions. ranged = false turns row 1 into an equation for the cases that need a model
    // without ranged rows.
    explicit LiveCopy(int mode, bool ranged = true) {
        Dense m = base_model();
        // Fixed at 0.5, column 2 contributes 2 x 0.5 = 1 to row 0 and 3 x 0.5 = 1.5 to the
        // objective. The expected shifts in the tests come from these figures.
        m.lb[2] = m.ub[2] = 0.5;
        if (!ranged) m.sense = "LEG";
        lp = m.build(t.env);
        // The reduced description keeps the original right-hand sides: row 0 still says 4, not 3.
        // A test that needs the shifted value sets it itself.
        Dense r = m;
        for (auto &row : r.a) row.erase(row.begin() + 2);
        r.obj.erase(r.obj.begin() + 2);
        r.lb.erase(r.lb.begin() + 2);
        r.ub.erase(r.ub.begin() + 2);
        r.cn.erase(r.cn.begin() + 2);
        PresolveData *p = alloc_zeroed<PresolveData>(1);
        p->keep_state = PRE_KEEP_LIVE;
        p->reduce = mode;
        p->reduced = r.build(t.env);
        p->nrows = 3;
        // Equal counts say that presolve added no column of its own.
        p->ncols_lp = p->ncols = p->ncols_orig = 4;
        p->col_state = alloc_array<int>(4);
        // For each original column its reduced index, or -1 if it was removed. Original column 3
        // is reduced column 2, which is why the tests query different indices on the two problems.
        int map[4] = {0, 1, -1, 2};
        std::copy(map, map + 4, p->col_state);
        p->col_cap = 4;
        p->row_map = alloc_array<int>(3);
        // No row was removed, so row numbers agree on both sides.
        for (int i = 0; i < 3; ++i) p->row_map[i] = i;
        p->row_cap = 3;
        p->threads = 1;
        p->thread_work = alloc_zeroed<double *>(1);
        p->crush_list_len = p->merge_list_len = -1;
        // From here on the record and the reduced problem belong to lp, and the destructor frees
        // lp alone.
        lp->presolve = p;
    }
    // Runs before the member t is destroyed, so the environment is still open when the problem is
    // freed.
    ~LiveCopy() { QVRfreeprob(t.env, &lp); }
    // Null once the record has been dropped, so a test can ask for the copy without checking the
    // record first.
    Problem *reduced() const { return lp->presolve ? lp->presolve->reduced : nullptr; }
};

TEST(ModelChanges, LiveCopyFollowsAcceptedChangesAndDropsOnRefusal) {
    {
        LiveCopy c(1);   // primal reductions: tightenings and new rows carry over
        int j = 1;
        char w = 'L';
        double v = 0.5;
        ASSERT_EQ(QVRchgbds(c.t.env, c.lp, 1, &j, &w, &v), 0);
        ASSERT_NE(c.reduced(), nullptr);
        double lb = 0;
        QVRgetlb(c.t.env, c.reduced(), &lb, 1, 1);
        EXPECT_EQ(lb, 0.5);
        EXPECT_EQ(c.lp->presolve->keep_state, PRE_KEEP_LIVE);
        // The new row reads 2 x column 2 + column 3 <= 3. In the reduced problem column 2 is
        // replaced by its value and column 3 is called 2, which leaves a single coefficient of 1.
        double rhs = 3;
        char s = 'L';
        int b = 0, ind[2] = {2, 3};
        double val[2] = {2, 1};
        ASSERT_EQ(QVRaddrows(c.t.env, c.lp, 0, 1, 2, &rhs, &s, &b, ind, val, nullptr, nullptr), 0);
        ASSERT_NE(c.reduced(), nullptr);
        EXPECT_EQ(QVRgetnumrows(c.t.env, c.reduced()), 4);
        double r3 = 0, a = 0;
        QVRgetrhs(c.t.env, c.reduced(), &r3, 3, 3);
        QVRgetcoef(c.t.env, c.reduced(), 3, 2, &a);
        EXPECT_EQ(r3, 3 - 2 * 0.5);   // the fixed column moved into the rhs
        EXPECT_EQ(a, 1);
        v = -5;   // lowering a bound is refused under primal reductions
        Warnings warn(c.t.env);
        // The refusal concerns the copy only. The call still succeeds on the original problem, and
        // the price is the loss of the record.
        ASSERT_EQ(QVRchgbds(c.t.env, c.lp, 1, &j, &w, &v), 0);
        EXPECT_EQ(warn.cap.all(), "Warning: Changing bounds of the presolved model fails.\n");
        EXPECT_EQ(c.lp->presolve, nullptr);
    }
    {
        LiveCopy c(1);
        Warnings warn(c.t.env);
        int j = 2;
        // The cost of the fixed column rises from 3 to 4. As the column is gone from the reduced
        // problem, the difference times 0.5 goes into the offset of both problems.
        double v = 4;
        ASSERT_EQ(QVRprechgobj(c.t.env, c.lp, 1, &j, &v), 0);
        ASSERT_NE(c.lp->presolve, nullptr);
        EXPECT_DOUBLE_EQ(c.lp->data->obj_offset, (4 - 3) * 0.5);
        EXPECT_DOUBLE_EQ(c.reduced()->data->obj_offset, 0.5);
        // The ordinary objective call does not rewrite a cost on a removed column, so here the
        // record goes.
        ASSERT_EQ(QVRchgobj(c.t.env, c.lp, 1, &j, &v), 0);
        EXPECT_EQ(warn.cap.all(), "Warning: Changing obj. of the presolved model fails.\n");
        EXPECT_EQ(c.lp->presolve, nullptr);
    }
    {
        LiveCopy c(1);   // a column that waits in the cache makes the copy stale
        double obj = 1;
        QVRsetintparam(c.t.env, QVR_PARAM_COLGROWTH, 0);
        // Adds columns until one has to wait in the cache; the bound of 40 keeps the loop finite.
        for (int k = 0; k < 40 && c.lp->data->cache == nullptr; ++k)
            QVRnewcols(c.t.env, c.lp, 1, &obj, nullptr, nullptr, nullptr, nullptr);
        if (c.lp->data->cache && !c.lp->data->cache->empty) {
            ASSERT_NE(c.lp->presolve, nullptr);
            // The record survives but is no longer live, so it stops being updated with later
            // changes.
            EXPECT_EQ(c.lp->presolve->keep_state, PRE_KEEP_PLAIN);
        }
    }
}

TEST(ModelChanges, LiveCopyUnderDualReductions) {
    LiveCopy c(2, false);   // columns carry over only without ranged rows
    Warnings warn(c.t.env);
    // Relaxing a bound carries over; the new column and the rhs reach the reduced problem.
    int j = 3;
    // Raising the upper bound of column 3 from 4 to 9 is a relaxation, the direction dual
    // reductions allow. It shows in reduced column 2.
    char w = 'U';
    double v = 9;
    ASSERT_EQ(QVRchgbds(c.t.env, c.lp, 1, &j, &w, &v), 0);
    double ub = 0;
    QVRgetub(c.t.env, c.reduced(), &ub, 2, 2);
    EXPECT_EQ(ub, 9);
    double obj = 1;
    int beg = 0, ind = 1;
    double val = 2;
    ASSERT_EQ(QVRaddcols(c.t.env, c.lp, 1, 1, &obj, &beg, &ind, &val, nullptr, nullptr, nullptr),
              0);
    ASSERT_NE(c.reduced(), nullptr);
    EXPECT_EQ(QVRgetnumcols(c.t.env, c.reduced()), 4);
    // The new original column 4 becomes reduced column 3, one behind the three kept columns.
    EXPECT_EQ(c.lp->presolve->col_state[4], 3);
    // Row 2 has no entry in the fixed column, so the new right-hand side arrives unchanged.
    int row = 2;
    double rhs = 7;
    ASSERT_EQ(QVRchgrhs(c.t.env, c.lp, 1, &row, &rhs), 0);
    double got = 0;
    QVRgetrhs(c.t.env, c.reduced(), &got, 2, 2);
    EXPECT_EQ(got, 7);
    // Row 0 holds the fixed column 2 (2 x 0.5), moved into the reduced row's rhs: a change
    // of the original rhs reaches it as a shift.
    row = 0;
    rhs = 3;
    ASSERT_EQ(QVRchgrhs(c.t.env, c.reduced(), 1, &row, &rhs), 0);
    // The original moves from 4 to 6, a shift of 2, so the reduced 3 becomes 5. That equals 6
    // minus the fixed column's share of 1.
    rhs = 6;
    ASSERT_EQ(QVRchgrhs(c.t.env, c.lp, 1, &row, &rhs), 0);
    QVRgetrhs(c.t.env, c.reduced(), &got, 0, 0);
    EXPECT_EQ(got, 5);
    EXPECT_EQ(warn.cap.all(), "");
    EXPECT_EQ(c.lp->presolve->keep_state, PRE_KEEP_LIVE);
    // The sense change is not carried over under dual reductions: the record goes silently.
    ASSERT_EQ(QVRchgobjsen(c.t.env, c.lp, -1), 0);
    EXPECT_EQ(c.lp->presolve, nullptr);
    EXPECT_EQ(warn.cap.all(), "");
}

TEST(ModelChanges, ColumnsAddedToALiveCopyCrushLikeKeptColumns) {
    LiveCopy c(2, false);
    double obj = 1, val = 2;
    int beg = 0, ind = 1;
    ASSERT_EQ(QVRaddcols(c.t.env, c.lp, 1, 1, &obj, &beg, &ind, &val, nullptr, nullptr, nullptr),
              0);
    // While the column waits in the cache, primal values map to and from its reduced column.
    double prex[4] = {1, 2, 3, 4}, x[5] = {9, 9, 9, 9, 9}, back[4] = {};
    ASSERT_EQ(QVRuncrushx(c.t.env, c.lp, x, prex), 0);
    EXPECT_EQ(x[2], 0.5);
    EXPECT_EQ(x[4], 4);
    ASSERT_EQ(QVRcrushx(c.t.env, c.lp, x, back), 0);
    EXPECT_EQ(back[3], 4);
    EXPECT_EQ(back[2], 3);
    double lb = 0;   // a query stores the column that waits in the cache
    ASSERT_EQ(QVRgetlb(c.t.env, c.lp, &lb, 4, 4), 0);
    int len = 0, out = -1, col = 4;
    // off starts at 1 and out at -1, so the checks show that the call wrote them. The offset comes
    // back as 0 because the form has no term on the fixed column.
    double off = 1, coef = 0, two = 2;
    ASSERT_EQ(QVRcrushform(c.t.env, c.lp, 1, &col, &two, &len, &off, &out, &coef), 0);
    EXPECT_EQ(len, 1);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(coef, 2);
    EXPECT_EQ(off, 0);
    // The two arrays are inverse maps: cstat leads from original column 4 to reduced column 3,
    // ocol from reduced column 3 back to 4.
    int prestat = 0, cstat[5] = {}, ocol[4] = {};
    ASSERT_EQ(QVRgetprestat(c.t.env, c.lp, &prestat, cstat, nullptr, ocol, nullptr), 0);
    EXPECT_EQ(cstat[4], 3);
    EXPECT_EQ(ocol[3], 4);
    // A column presolve added holds the place the new column would take: refused.
    LiveCopy d(2, false);
    // The map is enlarged by hand first, then ncols is raised to 5 while ncols_orig stays at 4.
    // Slot 4 is thus taken by a column that the original problem does not have.
    ASSERT_TRUE(realloc_array(&d.lp->presolve->col_state, 5));
    d.lp->presolve->col_state[4] = 2;
    d.lp->presolve->ncols = d.lp->presolve->col_cap = 5;
    Warnings warn(d.t.env);
    ASSERT_EQ(QVRaddcols(d.t.env, d.lp, 1, 1, &obj, &beg, &ind, &val, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(warn.cap.all(), "Warning: Adding columns to the presolved model fails.\n");
    EXPECT_EQ(d.lp->presolve, nullptr);
}

TEST(ModelChanges, CopyNotKeptInStepGoesWithCachedAdditions) {
    // Columns and rows that wait in the cache leave the reduced problem behind: a copy that
    // does not follow them must not be handed out as the reduced problem meanwhile.
    for (bool rows : {false, true}) {
        SCOPED_TRACE(rows ? "rows" : "columns");
        LiveCopy c(1);
        // Turns the live record into one that is merely kept, the state in which changes are not
        // passed on.
        c.lp->presolve->keep_state = PRE_KEEP_PLAIN;
        // With no growth room the addition is meant to land in the cache; the two cache checks
        // below confirm that it did, as the test means nothing otherwise.
        QVRsetintparam(c.t.env, QVR_PARAM_COLGROWTH, 0);
        QVRsetintparam(c.t.env, QVR_PARAM_ROWGROWTH, 0);
        double obj = 1, rhs = 1;
        char sense = 'L';
        int beg = 0;
        if (rows) ASSERT_EQ(QVRaddrows(c.t.env, c.lp, 0, 1, 0, &rhs, &sense, &beg, nullptr,
                                       nullptr, nullptr, nullptr), 0);
        else ASSERT_EQ(QVRaddcols(c.t.env, c.lp, 1, 0, &obj, &beg, nullptr, nullptr, nullptr,
                                  nullptr, nullptr), 0);
        ASSERT_NE(c.lp->data->cache, nullptr);
        EXPECT_FALSE(c.lp->data->cache->empty);
        QVRLPptr red = nullptr;
        // The call succeeds but hands out no problem, instead of one that lacks the waiting row or
        // column.
        ASSERT_EQ(QVRgetredlp(c.t.env, c.lp, &red), 0);
        EXPECT_EQ(red, nullptr);
    }
}

TEST(ModelChanges, RewritingChangesNeedsPrimalReductionsOnly) {
    // Column 2 was fixed by a dual argument: a new row or cost on it may move it, so neither
    // is rewritten over the kept columns; the original problem takes them as given.
    {
        LiveCopy c(2, false);
        Warnings warn(c.t.env);
        double rhs = 3;
        char s = 'L';
        int b = 0, ind[2] = {2, 3};
        double val[2] = {2, 1};
        ASSERT_EQ(QVRpreaddrows(c.t.env, c.lp, 1, 2, &rhs, &s, &b, ind, val, nullptr), 0);
        EXPECT_EQ(warn.cap.all(), "Warning: Adding rows to the presolved model fails.\n");
        EXPECT_EQ(c.lp->presolve, nullptr);
        double r3 = 0, a = 0;
        QVRgetrhs(c.t.env, c.lp, &r3, 3, 3);
        QVRgetcoef(c.t.env, c.lp, 3, 2, &a);
        // The row is stored as the caller gave it, with 3 and not the 2 that rewriting over the
        // fixed column would give.
        EXPECT_EQ(r3, 3);
        EXPECT_EQ(a, 2);
    }
    {
        LiveCopy c(2, false);
        Warnings warn(c.t.env);
        int j = 2;
        // offset starts at 1 so that the expected 0 proves the query ran and that no cost was
        // moved into the offset.
        double v = -4, got = 0, offset = 1;
        ASSERT_EQ(QVRprechgobj(c.t.env, c.lp, 1, &j, &v), 0);
        EXPECT_EQ(warn.cap.all(), "Warning: Changing the objective of the presolved model fails.\n");
        EXPECT_EQ(c.lp->presolve, nullptr);
        QVRgetobj(c.t.env, c.lp, &got, 2, 2);
        QVRgetobjoffset(c.t.env, c.lp, &offset);
        EXPECT_EQ(got, -4);
        EXPECT_EQ(offset, 0);
    }
}

TEST(ModelChanges, PresolvedObjectiveChangeTakesTheLastValueOfAColumn) {
    // Column 1 (reduced column 1) costs -2. The last value listed for a column is the one
    // that counts, also when it is the current cost.
    struct Case { const char *name; double first, last; };
    // In the first case, skipping the -2 because it equals the current cost would leave 7 behind.
    // The second shows that a later new cost replaces an earlier one.
    const Case cases[] = {{"back to the current cost", 7, -2}, {"two new costs", 7, 9}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        LiveCopy c(1);
        int ind[2] = {1, 1};
        double val[2] = {k.first, k.last}, got = 0, red = 0;
        ASSERT_EQ(QVRprechgobj(c.t.env, c.lp, 2, ind, val), 0);
        ASSERT_NE(c.reduced(), nullptr);
        QVRgetobj(c.t.env, c.lp, &got, 1, 1);
        QVRgetobj(c.t.env, c.reduced(), &red, 1, 1);
        EXPECT_EQ(got, k.last);
        EXPECT_EQ(red, k.last);
    }
}

// A cost change on a column presolve fixed at a nonzero value moves only the objective offset:
// the objective value of the solve before no longer belongs to the problem, so no optimum is
// reported until the next solve, which finds the old point at the new value.
TEST(ModelChanges, PresolvedObjectiveChangeOfAFixedColumnDropsTheHeldObjectiveValue) {
    TestEnv t;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(t.env, &status, "fixed");
    // min x + y + 2z, x + y + z >= 3, x fixed at 1, y and z in [0, 5]: optimum 3
    double obj[] = {1, 1, 2}, rhs[] = {3}, lb[] = {1, 0, 0}, ub[] = {1, 5, 5}, val[] = {1, 1, 1};
    int beg[] = {0, 1, 2}, cnt[] = {1, 1, 1}, ind[] = {0, 0, 0};
    char sense = 'G';
    ASSERT_EQ(QVRcopylp(t.env, lp, 3, 1, 1, obj, rhs, &sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    QVRsetintparam(t.env, QVR_PARAM_PREIND, 1);
    // Primal reductions only, so that the record left by the solve accepts a rewritten cost.
    QVRsetintparam(t.env, QVR_PARAM_REDUCE, 1);
    ASSERT_EQ(QVRdualopt(t.env, lp), 0);
    double value = 0;
    ASSERT_EQ(QVRgetobjval(t.env, lp, &value), 0);
    ASSERT_DOUBLE_EQ(value, 3);
    ASSERT_NE(lp->presolve, nullptr);
    const int x = 0;
    const double cost = 4;
    ASSERT_EQ(QVRprechgobj(t.env, lp, 1, &x, &cost), 0);
    double offset = 0;
    ASSERT_EQ(QVRgetobjoffset(t.env, lp, &offset), 0);
    // The cost of x goes from 1 to 4 and x is 1, so the offset is 3.
    EXPECT_DOUBLE_EQ(offset, 3);
    // Status 0 means that no solution is held, so asking for the objective value has to fail as
    // well.
    EXPECT_EQ(QVRgetstat(t.env, lp), 0);
    EXPECT_NE(QVRgetobjval(t.env, lp, &value), 0);
    ASSERT_EQ(QVRdualopt(t.env, lp), 0);
    EXPECT_EQ(QVRgetstat(t.env, lp), 1);
    ASSERT_EQ(QVRgetobjval(t.env, lp, &value), 0);
    // The old optimum of 3 plus the offset of 3, reached by solving again.
    EXPECT_DOUBLE_EQ(value, 6);
    QVRfreeprob(t.env, &lp);
}

// The row layout addresses the caller's index and value arrays, so it is checked whatever
// DATACHECK says, before any index is read; a bad layout adds nothing.
TEST(ModelChanges, PresolvedRowsWithABadLayoutAreRefused) {
    struct Case {
        const char *name;
        std::vector<int> beg;
        int status;
        const char *message;
    };
    // Two rows share two nonzeros, so a begin may not be negative, exceed 2 or be smaller than the
    // one before.
    const Case cases[] = {
        {"first begin below 0", {-1, 1}, 1200, "QOVRA Error  1200: Index is outside range of valid values.\n"},
        {"last begin past the nonzeros", {0, 3}, 1200, "QOVRA Error  1200: Index is outside range of valid values.\n"},
        {"begins descending", {1, 0}, 1226, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnv t;
        QVRsetintparam(t.env, QVR_PARAM_DATACHECK, 0);
        QVRLPptr lp = base_model().build(t.env);
        const double rhs[2] = {1, 2}, val[2] = {1, 1};
        const char s[2] = {'L', 'G'};
        const int ind[2] = {0, 1};
        EXPECT_EQ(QVRpreaddrows(t.env, lp, 2, 2, rhs, s, c.beg.data(), ind, val, nullptr), c.status);
        // A null message means that only the code and the number of error lines are checked.
        if (c.message) {
            EXPECT_EQ(t.errors.all(), c.message);
        }
        EXPECT_EQ(t.errors.lines.size(), 1u);
        EXPECT_EQ(QVRgetnumrows(t.env, lp), 3);
        QVRfreeprob(t.env, &lp);
    }
}

TEST(ModelChanges, RowsWithoutALiveCopyAreAddedWithAWarning) {
    TestEnv t;
    Warnings warn(t.env);
    QVRLPptr lp = base_model().build(t.env);
    double rhs = 1;
    char s = 'L';
    int beg = 0, ind = 0;
    double val = 1;
    // There is no presolve record at all here. That is not an error: the row goes to the original
    // problem, the status is 0, and the warning alone says that no presolved model took it.
    ASSERT_EQ(QVRpreaddrows(t.env, lp, 1, 1, &rhs, &s, &beg, &ind, &val, nullptr), 0);
    EXPECT_EQ(warn.cap.all(), "Warning: Adding rows to the presolved model fails.\n");
    EXPECT_EQ(QVRgetnumrows(t.env, lp), 4);
    QVRfreeprob(t.env, &lp);
}

}  // namespace
