// The quadratic sections of MPS files through QVRmpsqread and read-copy.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../env/data_dir.h"
#include "io_env.h"
#include "lp_result.h"
#include "model/model.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "qovra.h"

namespace {

// Holds the outputs of one QVRmpsqread call and owns the blocks behind them. Pointers start null
// so that the destructor can run whatever the read did, and status starts at -1 so that a read
// that was never made is not taken for success. Keep it a local that is not copied: a copy would
// share the pointers and both destructors would free them.
struct QpsResult {
    int status = -1;
    int ncols = 0, nrows = 0, objsen = 0, numsos = 0, numsosnz = 0, qspace = 0;
    double *obj = nullptr, *rhs = nullptr, *matval = nullptr, *lb = nullptr, *ub = nullptr,
           *rngval = nullptr, *soswt = nullptr, *qval = nullptr;
    char *sense = nullptr, *probname = nullptr, *objname = nullptr, *rhsname = nullptr,
         *rngname = nullptr, *bndname = nullptr, *colstore = nullptr, *rowstore = nullptr,
         *ctype = nullptr, *sostype = nullptr;
    int *matbeg = nullptr, *matcnt = nullptr, *matind = nullptr, *sosbeg = nullptr,
        *sosind = nullptr, *qbeg = nullptr, *qcnt = nullptr, *qind = nullptr;
    char **colname = nullptr, **rowname = nullptr;
    int colspace = 0, rowspace = 0, nzspace = 0, colnamespace = 0, rownamespace = 0;

    // q_outputs false leaves the four Q outputs out (allowed while qspace asks for no room).
    void read(QVRENVptr env, const std::string &path, bool q_outputs = true) {
        // The arguments go by position, so the nulls must stay where they are; they stand for
        // outputs these tests do not look at. The four Q pointers are passed or left out together,
        // while qspace is passed in both cases.
        status = QVRmpsqread(env, path.c_str(), &ncols, &nrows, nullptr, &objsen, &obj, &rhs,
                             &sense, &matbeg, &matcnt, &matind, &matval, &lb, &ub, &rngval,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &probname,
                             &objname, &rhsname, &rngname, &bndname, &colname, &colstore,
                             &rowname, &rowstore, nullptr, nullptr, &colspace, &rowspace,
                             &nzspace, nullptr, nullptr, &colnamespace, &rownamespace, nullptr,
                             &ctype, &numsos, &numsosnz, &sostype, &sosbeg, &sosind, &soswt,
                             q_outputs ? &qbeg : nullptr, q_outputs ? &qcnt : nullptr,
                             q_outputs ? &qind : nullptr, q_outputs ? &qval : nullptr, &qspace);
    }
    // Scans column j for row i. A pair that is not stored gives 0.0, the same as a stored zero, so
    // tests pair this with nnz() to prove how many entries exist. It needs qbeg and qcnt to be
    // filled and j below ncols.
    double q(int i, int j) const {
        for (int k = qbeg[j]; k < qbeg[j] + qcnt[j]; ++k)
            if (qind[k] == i) return qval[k];
        return 0.0;
    }
    // Sums the column counts, because qspace may be larger than the number of entries. After a
    // failed read ncols is 0, so the null qcnt is not touched.
    int nnz() const {
        int n = 0;
        for (int j = 0; j < ncols; ++j) n += qcnt[j];
        return n;
    }
    // Frees the name arrays and the character stores as whole blocks, never a single name. Outputs
    // that were not filled are handed to QVRfree as null.
    ~QpsResult() {
        void *blocks[] = {obj,     rhs,     matval,   lb,       ub,     rngval, soswt,   qval,
                          sense,   probname, objname, rhsname,  rngname, bndname, colstore,
                          rowstore, ctype,  sostype, matbeg,   matcnt, matind, sosbeg,  sosind,
                          qbeg,    qcnt,    qind,    colname,  rowname};
        for (void *b : blocks) QVRfree(b);
    }
};

const char *kHead =
    "NAME          QTEST\nROWS\n N  obj\n L  c1\n G  Q1\n E  e1\nCOLUMNS\n"
    "    x  obj  1  c1  1\n    x  Q1  2  e1  1\n    y  obj  1  c1  1\n    y  Q1  3\n"
    "RHS\n    rhs  c1  4  Q1  1\n    rhs  e1  2\n";

TEST(MpsQuad, ObjectiveSections) {
    CapturedEnv ce;
    QpsResult r;
    // QUADOBJ gives one triangle and the reader mirrors it: the single line for x and y becomes
    // both (0,1) and (1,0), so three lines make four entries.
    TempFile f(std::string(kHead) + "QUADOBJ\n    x  x  2\n    x  y  1\n    y  y  4\nENDATA\n",
               ".mps");
    r.read(ce.env, f.path);
    ASSERT_EQ(r.status, 0) << ce.error;
    ASSERT_EQ(r.nnz(), 4);
    EXPECT_EQ(r.q(0, 0), 2.0);
    EXPECT_EQ(r.q(0, 1), 1.0);
    EXPECT_EQ(r.q(1, 0), 1.0);
    EXPECT_EQ(r.q(1, 1), 4.0);
    EXPECT_EQ(r.nrows, 3);
    EXPECT_TRUE(ce.warning.empty()) << ce.warning;
}

// Without the Q outputs and without Q room the model is read and no Q comes back, whether the
// file has a quadratic objective or not.
TEST(MpsQuad, NoQOutputsGiveNoQ) {
    for (const char *tail : {"ENDATA\n", "QUADOBJ\n    x  x  2\n    y  y  4\nENDATA\n"}) {
        SCOPED_TRACE(tail);
        CapturedEnv ce;
        QpsResult r;
        TempFile f(std::string(kHead) + tail, ".mps");
        // With q_outputs false qbeg and qcnt stay null, so q() and nnz() must not be called on
        // this result.
        r.read(ce.env, f.path, false);
        ASSERT_EQ(r.status, 0) << ce.error;
        EXPECT_EQ(r.qspace, 0);
        EXPECT_EQ(r.ncols, 2);
        EXPECT_EQ(r.nrows, 3);
    }
}

// QMATRIX, unlike QUADOBJ, lists both triangles, so its four lines give four entries. The same
// file goes through both entry points, and the Q installed in the problem must equal the Q handed
// back as arrays.
TEST(MpsQuad, ReadCopyInstallsTheObjectiveQ) {
    CapturedEnv ce;
    TempFile f(std::string(kHead) + "QMATRIX\n    x  x  2\n    x  y  -1\n    y  x  -1\n"
                                    "    y  y  4\nENDATA\n",
               ".mps");
    QpsResult r;
    r.read(ce.env, f.path);
    ASSERT_EQ(r.status, 0) << ce.error;
    // Keyed by (row, column), so the order of entries inside a column does not matter. Size 4
    // shows that no pair came back twice and none was lost.
    std::map<std::pair<int, int>, double> file;
    for (int j = 0; j < r.ncols; ++j)
        for (int k = r.qbeg[j]; k < r.qbeg[j] + r.qcnt[j]; ++k) file[{r.qind[k], j}] = r.qval[k];
    ASSERT_EQ(file.size(), 4u);
    int status = 0;
    QVRLPptr lp = QVRcreateprob(ce.env, &status, "q");
    ASSERT_EQ(QVRreadcopyprob(ce.env, lp, f.path.c_str(), nullptr), 0) << ce.error;
    EXPECT_EQ(QVRgetprobtype(ce.env, lp), 5);
    EXPECT_EQ(quad_of(ce.env, lp), file);
    EXPECT_EQ(QVRgetnumrows(ce.env, lp), 3);
    QVRfreeprob(ce.env, &lp);
}

// Naming row Q1 in a QCMATRIX section turns that row into a quadratic constraint. The array reader
// has no output for such constraints, so it drops the row with a warning, while read-copy installs
// it in the problem.
TEST(MpsQuad, ConstraintRowsLeaveTheLinearPart) {
    CapturedEnv ce;
    TempFile f(std::string(kHead) + "QCMATRIX  Q1\n    x  x  1\n    x  y  0.5\n    y  x  0.5\n"
                                    "ENDATA\n",
               ".mps");
    QpsResult r;
    r.read(ce.env, f.path);
    ASSERT_EQ(r.status, 0) << ce.error;
    ASSERT_EQ(r.nrows, 2);
    EXPECT_STREQ(r.rowname[0], "c1");
    EXPECT_STREQ(r.rowname[1], "e1");
    EXPECT_EQ(std::string(r.sense, 2), "LE");
    // The right-hand side of e1 moves from index 2 to index 1 once Q1 between c1 and e1 is gone;
    // names and senses must shift with it.
    EXPECT_EQ(r.rhs[1], 2.0);
    EXPECT_EQ(r.matcnt[1], 1);   // y keeps only c1
    EXPECT_EQ(r.qspace, 0);
    EXPECT_EQ(r.qbeg, nullptr);
    EXPECT_EQ(ce.warning, "Warning: quadratic constraints ignored.\n");
    // Read-copy installs the constraint; deleting columns drops their entries and terms and
    // renumbers the rest, by range and by set.
    for (bool by_range : {true, false}) {
        SCOPED_TRACE(by_range ? "range" : "set");
        int status = 0;
        QVRLPptr lp = QVRcreateprob(ce.env, &status, "q");
        ASSERT_EQ(QVRreadcopyprob(ce.env, lp, f.path.c_str(), nullptr), 0) << ce.error;
        EXPECT_EQ(QVRgetprobtype(ce.env, lp), PROB_QCP);
        ASSERT_TRUE(lp_has_qconstrs(lp));
        // The reference is taken before the deletion and read after it, so the checks below rely
        // on the constraint object being edited in place and not replaced.
        const QConstraint &q = *lp->qconstrs->constraints[0];
        EXPECT_EQ(q.sense, 'G');
        EXPECT_EQ(q.rhs, 1.0);
        ASSERT_EQ(q.lin_count, 2);
        // x^2, and the product's two triangles held once below the diagonal.
        ASSERT_EQ(q.quad_count, 2);
        // The triples (x,y) 0.5 and (y,x) 0.5 are added into one entry, 1.0 at row 1, column 0.
        EXPECT_EQ(q.quad_row[1], 1);
        EXPECT_EQ(q.quad_col[1], 0);
        EXPECT_EQ(q.quad_val[1], 1.0);
        if (by_range) {
            // The range 0 to 0 includes both ends. With x gone, y is renumbered from 1 to 0 and
            // keeps its coefficient 3, while x^2 and the product with x both disappear.
            ASSERT_EQ(QVRdelcols(ce.env, lp, 0, 0), 0);   // x goes: only y's linear entry stays
            ASSERT_EQ(q.lin_count, 1);
            EXPECT_EQ(q.lin_ind[0], 0);
            EXPECT_EQ(q.lin_val[0], 3.0);
            EXPECT_EQ(q.quad_count, 0);
        } else {
            int delstat[2] = {0, 1};                       // y goes: x keeps x^2
            ASSERT_EQ(QVRdelsetcols(ce.env, lp, delstat), 0);
            ASSERT_EQ(q.lin_count, 1);
            EXPECT_EQ(q.lin_ind[0], 0);
            EXPECT_EQ(q.lin_val[0], 2.0);
            // The product with y goes along with y, which leaves x^2 alone at (0,0). Since x stood
            // before the deleted column, its index does not change.
            ASSERT_EQ(q.quad_count, 1);
            EXPECT_EQ(q.quad_row[0], 0);
            EXPECT_EQ(q.quad_col[0], 0);
            EXPECT_EQ(q.quad_val[0], 1.0);
        }
        QVRfreeprob(ce.env, &lp);
    }
}

// The constraint of an 'L' row through the exports: its row's linear part, right-hand side and
// sense, and the section's triples held once below the diagonal.
TEST(MpsQuad, ConstraintOnLessEqualRowThroughTheExports) {
    CapturedEnv ce;
    TempFile f(std::string(kHead) + "QCMATRIX  c1\n    x  x  1\n    x  y  0.5\n    y  x  0.5\n"
                                    "    y  y  3\nENDATA\n",
               ".mps");
    int status = 0;
    QVRLPptr lp = QVRcreateprob(ce.env, &status, "q");
    ASSERT_EQ(QVRreadcopyprob(ce.env, lp, f.path.c_str(), nullptr), 0) << ce.error;
    EXPECT_EQ(QVRgetprobtype(ce.env, lp), 10);
    EXPECT_EQ(QVRgetnumrows(ce.env, lp), 2);
    ASSERT_EQ(QVRgetnumqconstrs(ce.env, lp), 1);
    // Four slots per array are enough for the two linear entries and three quadratic ones; the
    // size passed to the call must match these lengths.
    int lin = 0, quad = 0, li[4], qr[4], qc[4], ls = 0, qs = 0;
    double rhs = 0, lv[4], qv[4];
    char sense = 0;
    ASSERT_EQ(QVRgetqconstr(ce.env, lp, &lin, &quad, &rhs, &sense, li, lv, 4, &ls, qr, qc, qv, 4,
                            &qs, 0),
              0);
    EXPECT_EQ(sense, 'L');
    EXPECT_EQ(rhs, 4.0);
    ASSERT_EQ(lin, 2);
    EXPECT_EQ(std::vector<int>(li, li + 2), (std::vector<int>{0, 1}));
    EXPECT_EQ(std::vector<double>(lv, lv + 2), (std::vector<double>{1, 1}));
    ASSERT_EQ(quad, 3);
    // Four file lines become three entries: x^2 with 1, the product at (1,0) with 0.5 + 0.5 = 1,
    // and y^2 with 3.
    EXPECT_EQ(std::vector<int>(qr, qr + 3), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(std::vector<int>(qc, qc + 3), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(std::vector<double>(qv, qv + 3), (std::vector<double>{1, 1, 3}));
    char name[16];
    ASSERT_EQ(QVRgetqconstrname(ce.env, lp, name, sizeof name, &ls, 0), 0);
    EXPECT_STREQ(name, "c1");
    QVRfreeprob(ce.env, &lp);
}

TEST(MpsQuad, SectionErrors) {
    const struct {
        const char *name;
        std::string tail;
        int code;
        const char *message;
    } cases[] = {
        {"mirrored pair listed twice", "QUADOBJ\n    x  y  1\n    y  x  1\nENDATA\n", 5011,
         "Duplicate entry in 'objective' for pair 'x' and 'y'"},
        {"constraint on an equality", "QCMATRIX  e1\n    x  x  1\nENDATA\n", 1437,
         "Line 15: Equality sense is not allowed for quadratic constraints"},
        {"constraint without row", "QCMATRIX\n    x  x  1\nENDATA\n", 1486, "Line 15: No row name"},
        {"constraint on no row", "QCMATRIX  zz\n    x  x  1\nENDATA\n", 1448, "'zz' is not a row name"},
        {"asymmetric constraint", "QCMATRIX  Q1\n    x  y  1\nENDATA\n", 5012,
         "Q in 'Q1' is not symmetric"},
        {"bad number", "QMATRIX\n    x  x  1e+400\nENDATA\n", 1435, "out of range"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CapturedEnv ce;
        TempFile f(std::string(kHead) + c.tail, ".mps");
        QpsResult r;
        r.read(ce.env, f.path);
        EXPECT_EQ(r.status, c.code);
        EXPECT_NE(ce.error.find(c.message), std::string::npos) << ce.error;
        // The columns in kHead were valid and stood before the bad section, yet a failed read must
        // hand back nothing of them.
        EXPECT_EQ(r.qbeg, nullptr);
        EXPECT_EQ(r.ncols, 0);
    }
}

TEST(MpsQuad, UnknownNamesWarnTwentyTimes) {
    CapturedEnv ce;
    std::string tail = "QMATRIX  rowname\n";
    // Twenty-five unknown names cross the limit of 20 printed warnings, so the other 5 show up as
    // a count in the summary line. Those entries are dropped and the read still succeeds with the
    // one valid pair.
    for (int k = 0; k < 25; ++k) tail += "    x  nope" + std::to_string(k) + "  1\n";
    tail += "    x  x  2\n";   // no ENDATA
    TempFile f(std::string(kHead) + tail, ".mps");
    QpsResult r;
    r.read(ce.env, f.path);
    ASSERT_EQ(r.status, 0) << ce.error;
    EXPECT_EQ(r.nnz(), 1);
    EXPECT_EQ(r.q(0, 0), 2.0);
    EXPECT_EQ(count_of(ce.warning, "is not a variable"), 20);
    EXPECT_NE(ce.warning.find("Warning:  Line 15 row name ignored\n"), std::string::npos);
    EXPECT_NE(ce.warning.find("5 quadratic matrix warnings not printed.\n"), std::string::npos);
    EXPECT_NE(ce.warning.find("'ENDATA' missing"), std::string::npos);
}

// Entries of Q by an independent count of the QUADOBJ lines: one per diagonal line, two per
// off-diagonal line.
std::map<std::pair<std::string, std::string>, double> quadobj_lines(const std::string &path) {
    std::map<std::pair<std::string, std::string>, double> q;
    std::istringstream in(gunzip_text(path));
    std::string line;
    bool inq = false;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // Section words start in the first column and data lines with a blank, so such a line
        // switches inq on or off. The cast is needed because isspace is undefined for negative
        // char values.
        if (!isspace(static_cast<unsigned char>(line[0]))) {
            inq = line.rfind("QUADOBJ", 0) == 0;
            continue;
        }
        if (!inq) continue;
        std::istringstream w(line);
        std::string a, b;
        double v = 0;
        w >> a >> b >> v;
        // Writing both orders gives two keys for an off-diagonal pair but one for a diagonal line,
        // where a equals b.
        q[{a, b}] = v;
        q[{b, a}] = v;
    }
    return q;
}

TEST(MpsQuad, PublicQpModels) {
    std::string dir = test_data_dir() + "/maros-meszaros";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
    for (auto &e : std::filesystem::directory_iterator(dir)) {
        std::string path = e.path().string();
        if (!path.ends_with(".qps.gz")) continue;
        SCOPED_TRACE(path);
        CapturedEnv ce;
        QpsResult r;
        r.read(ce.env, path);
        ASSERT_EQ(r.status, 0) << ce.error;
        auto expected = quadobj_lines(path);
        // Equal counts, together with the lookup of each returned entry below, rule out both
        // missing and extra entries.
        ASSERT_EQ(r.nnz(), static_cast<int>(expected.size()));
        ASSERT_GE(r.qspace, r.nnz());
        for (int j = 0; j < r.ncols; ++j)
            for (int k = r.qbeg[j]; k < r.qbeg[j] + r.qcnt[j]; ++k) {
                // The lookup goes by name because the independent count knows no column indices.
                auto f = expected.find({r.colname[r.qind[k]], r.colname[j]});
                ASSERT_NE(f, expected.end());
                // Allows a few units in the last place, since the two sides convert the decimal
                // text by separate code. The symmetry check below is exact, as both values come
                // from the reader.
                EXPECT_DOUBLE_EQ(r.qval[k], f->second);
                EXPECT_EQ(r.q(j, r.qind[k]), r.qval[k]);   // symmetric
            }
    }
}

}  // namespace
