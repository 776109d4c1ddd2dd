// The relatives of the SAV file: the set-partitioning reader, the perturbed writers and the
// presolved-problem writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "env/random.h"
#include "io_env.h"
#include "model/model.h"
#include "qovra.h"
#include "sav_model.h"
#include "tiny_lp.h"

namespace {

// Runs QVRparread in the constructor and owns the arrays it hands back, so a test left early by a
// failed ASSERT still releases them through the destructor. The counts start at -1, which lets
// ParRefusals tell that a column count of 0 was written by the reader.
struct ParRead {
    int status = -1, ncols = -1, nrows = -1, objsen = 0, colspace = -1, rowspace = -1, nz = -1;
    double *obj = nullptr, *rhs = nullptr, *matval = nullptr, *lb = nullptr, *ub = nullptr;
    char *sense = nullptr, *ctype = nullptr;
    int *beg = nullptr, *cnt = nullptr, *ind = nullptr;
    ParRead(CapturedEnv &c, const std::string &path) {
        status = QVRparread(c.env, path.c_str(), &ncols, &nrows, &objsen, &obj, &rhs, &sense, &beg,
                            &cnt, &ind, &matval, &lb, &ub, &colspace, &rowspace, &nz, &ctype);
    }
    ~ParRead() {
        // A refused read leaves null pointers among these, so the loop passes null to QVRfree as a
        // normal case.
        void *arrays[] = {obj, rhs, matval, lb, ub, sense, ctype, beg, cnt, ind};
        for (void *p : arrays) QVRfree(p);
    }
};

// Header: 3 rows, 2 columns, 4 nonzeros in 9-character fields.
const std::string kHeader = "        3        2        4\n";

TEST_F(FileTest, ParWellFormedFile) {
    std::string path = this->path("cover.par");
    // Two lines describe a column: its cost and entry count, then its row numbers counted from 1.
    // The cost 12.75 comes back as 12, and the rows 1 3 and 2 3 become the indices 0 2 and 1 2.
    write_file(path, kHeader + " 12.75   2\n   1   3\n      5  2\n   2   3\n");
    ParRead r(c, path);
    ASSERT_EQ(r.status, 0) << c.error;
    EXPECT_EQ(r.ncols, 2);
    EXPECT_EQ(r.nrows, 3);
    EXPECT_EQ(r.objsen, 1);
    EXPECT_EQ(r.nz, 4);
    EXPECT_EQ(std::vector<double>(r.obj, r.obj + 2), (std::vector<double>{12, 5}));
    EXPECT_EQ(std::vector<int>(r.ind, r.ind + 4), (std::vector<int>{0, 2, 1, 2}));
    EXPECT_EQ(std::vector<int>(r.beg, r.beg + 2), (std::vector<int>{0, 2}));
    // The file states no senses, right-hand sides, bounds or coefficients. The reader fills in
    // equality rows with right-hand side 1, and binary columns with upper bound 1 and coefficients
    // of 1.
    EXPECT_EQ(std::string(r.sense, 3), "EEE");
    EXPECT_EQ(std::string(r.ctype, 2), "BB");
    EXPECT_EQ(r.rhs[2], 1.0);
    EXPECT_EQ(r.ub[1], 1.0);
    EXPECT_EQ(r.matval[3], 1.0);
    // Through the read dispatch: a binary problem.
    int status = 0;
    QVRLPptr lp = QVRcreateprob(c.env, &status, "p");
    ASSERT_EQ(QVRreadcopyprob(c.env, lp, path.c_str(), nullptr), 0) << c.error;
    EXPECT_EQ(QVRgetprobtype(c.env, lp), 1);
    EXPECT_EQ(QVRgetnumnz(c.env, lp), 4);
    QVRfreeprob(c.env, &lp);
}

TEST_F(FileTest, ParRefusals) {
    // A complete file has 1 + 2 * columns lines, so one column needs 3 and two need 5; messages
    // number lines from the header as 1. The short header has 26 characters where three
    // 9-character fields take 27, and the exact header has 27 without a newline. In the case past
    // nz, columns of 3 and 2 entries exceed the 4 announced.
    const struct {
        const char *name;
        std::string text;
        int status;
        const char *error;
    } cases[] = {
        {"no header", "", 1525, "QOVRA Error  1525: Header missing.\n"},
        {"short header", "       3        2        4", 1526,
         "QOVRA Error  1526: Not enough data in header.\n"},
        {"exact header, one column short", "        1        1        1", 1527,
         "QOVRA Error  1527: Found 1 lines, expected 3.\n"},
        {"two columns in four lines", kHeader + "      1  1\n   1\n      2  1\n", 1527,
         "QOVRA Error  1527: Found 4 lines, expected 5.\n"},
        {"short column line", kHeader + "      1\n", 1528,
         "QOVRA Error  1528: Line 2:  Not enough entries.\n"},
        {"short row line", kHeader + "      1  2\n   1\n", 1528,
         "QOVRA Error  1528: Line 3:  Not enough entries.\n"},
        {"negative count", "        3       -2        4\n", 1526,
         "QOVRA Error  1526: Not enough data in header.\n"},
        {"columns past nz", kHeader + "      1  3\n   1   2   3\n      1  2\n   1   2\n", 1433,
         "QOVRA Error  1433: Too many coefficients.\n"},
        {"row outside 1..m", kHeader + "      1  1\n   4\n", 1203,
         "QOVRA Error  1203: Row index 4 out of range.\n"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        std::string path = this->path("bad.par");
        write_file(path, k.text);
        c.clear();
        ParRead r(c, path);
        EXPECT_EQ(r.status, k.status);
        EXPECT_EQ(c.error, k.error);
        EXPECT_EQ(r.obj, nullptr);
        EXPECT_EQ(r.ncols, 0);
    }
}

// A problem whose rows and bounds all take part in the perturbations: 'L', 'G' and ranged
// rows, finite and infinite bounds, a fixed column.
QVRLPptr perturbable(QVRENVptr env) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "pert");
    double obj[3] = {1, -2, 3}, rhs[3] = {4, 1, 2}, rng[3] = {0, 0, 3};
    char sense[3] = {'L', 'G', 'R'};
    int beg[3] = {0, 2, 4}, cnt[3] = {2, 2, 2}, ind[6] = {0, 1, 1, 2, 0, 2};
    // The bounds give one column of each kind the primal writer must tell apart: column 0 has the
    // finite upper bound 10, column 1 is free at plus and minus 1e20, and column 2 is fixed at 2.
    double val[6] = {1, 2, 3, 4, 5, 6}, lb[3] = {0, -1e20, 2}, ub[3] = {10, 1e20, 2};
    EXPECT_EQ(QVRcopylp(env, lp, 3, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng), 0);
    return lp;
}

TEST_F(FileTest, PerturbedWritersRepeatAndRestore) {
    QVRLPptr lp = perturbable(c.env);
    ASSERT_EQ(QVRsavwrite(c.env, lp, path("plain.sav").c_str()), 0);
    const std::string plain = file_bytes(path("plain.sav"));
    int status = 0;
    QVRLPptr before = QVRcreateprob(c.env, &status, "before");
    // lp itself is the object under test, so its state before the perturbed writes is kept as a
    // second problem read from the plain file.
    ASSERT_EQ(QVRreadcopyprob(c.env, before, path("plain.sav").c_str(), nullptr), 0);
    for (auto write : {QVRpperwrite, QVRdperwrite}) {
        // Nothing reseeds between the two writes, yet their bytes must agree, and the seed must
        // read 1 afterwards, not 77. The writers therefore may not draw on from the state the
        // caller left.
        rng_set_seed(reinterpret_cast<Environment *>(c.env), 77);
        ASSERT_EQ(write(c.env, lp, path("a.sav").c_str(), 0.5), 0) << c.error;
        ASSERT_EQ(write(c.env, lp, path("b.sav").c_str(), 0.5), 0);
        EXPECT_EQ(file_bytes(path("a.sav")), file_bytes(path("b.sav")));
        EXPECT_NE(file_bytes(path("a.sav")), plain);
        ASSERT_EQ(write(c.env, lp, path("zero.sav").c_str(), 0.0), 0);
        EXPECT_EQ(file_bytes(path("zero.sav")), plain);
        uint32_t seed = 0;
        rng_get_seed(reinterpret_cast<Environment *>(c.env), &seed);
        EXPECT_EQ(seed, 1u);
        expect_same_model(reinterpret_cast<const Problem *>(before),
                          reinterpret_cast<const Problem *>(lp));
    }
    // The primal side moves right-hand sides and finite upper bounds, never the fixed column;
    // the dual side moves only costs.
    ASSERT_EQ(QVRpperwrite(c.env, lp, path("p.sav").c_str(), 0.5), 0);
    ASSERT_EQ(QVRdperwrite(c.env, lp, path("d.sav").c_str(), 0.5), 0);
    QVRLPptr p = QVRcreateprob(c.env, &status, "p"), d = QVRcreateprob(c.env, &status, "d");
    ASSERT_EQ(QVRreadcopyprob(c.env, p, path("p.sav").c_str(), nullptr), 0);
    ASSERT_EQ(QVRreadcopyprob(c.env, d, path("d.sav").c_str(), nullptr), 0);
    const LpData *x = reinterpret_cast<const Problem *>(before)->data;
    const LpData *xp = reinterpret_cast<const Problem *>(p)->data;
    const LpData *xd = reinterpret_cast<const Problem *>(d)->data;
    EXPECT_GT(xp->rhs[0], x->rhs[0]);
    EXPECT_GT(xp->ub[0], x->ub[0]);
    // The infinite bound of column 1 and the fixed column 2 stay put, while the right-hand side 4
    // of the 'L' row and the bound 10 of column 0 have grown.
    EXPECT_EQ(xp->ub[1], x->ub[1]);
    EXPECT_EQ(xp->ub[2], x->ub[2]);
    EXPECT_TRUE(same_bits(xp->obj, x->obj, 3));
    EXPECT_TRUE(same_bits(xd->rhs, x->rhs, 3));
    EXPECT_FALSE(same_bits(xd->obj, x->obj, 3));
    // q is a copy of the handle, so the four variables keep their old values afterwards and must
    // not be used again.
    for (QVRLPptr q : {lp, before, p, d}) QVRfreeprob(c.env, &q);
}

TEST_F(FileTest, PresolvedProblemIsWritten) {
    // The tiny LP with a third column fixed at 1 in both rows: presolve removes it and leaves
    // the 2 x 2 problem, with the fixed column's cost as the offset.
    QVRLPptr lp = make_tiny(c.env);
    int status = 0;
    // At its fixed value 1 the new column adds 5 * 1 to the objective, which is the offset checked
    // below.
    double cost[1] = {5}, lb[1] = {1}, ub[1] = {1}, val[2] = {1, 1};
    int beg[1] = {0}, ind[2] = {0, 1};
    ASSERT_EQ(QVRaddcols(c.env, lp, 1, 2, cost, beg, ind, val, lb, ub, nullptr), 0);
    double offset = -1;
    ASSERT_EQ(QVRpreslvwrite(c.env, lp, path("red.sav").c_str(), &offset), 0) << c.error;
    QVRLPptr red = QVRcreateprob(c.env, &status, "red");
    ASSERT_EQ(QVRreadcopyprob(c.env, red, path("red.sav").c_str(), nullptr), 0) << c.error;
    EXPECT_EQ(QVRgetnumcols(c.env, red), 2);
    EXPECT_EQ(QVRgetnumrows(c.env, red), 2);
    EXPECT_EQ(offset, 5.0);
    // The writer must take its presolved form away again, so that the solve of lp below works on
    // the full problem.
    EXPECT_EQ(reinterpret_cast<const Problem *>(lp)->presolve, nullptr);
    // The reduced problem has the original's optimum once the offset is added.
    ASSERT_EQ(QVRdualopt(c.env, lp), 0);
    ASSERT_EQ(QVRdualopt(c.env, red), 0);
    double full = 0, reduced = 0;
    ASSERT_EQ(QVRgetobjval(c.env, lp, &full), 0);
    ASSERT_EQ(QVRgetobjval(c.env, red, &reduced), 0);
    EXPECT_NEAR(reduced + offset, full, 1e-9);
    // A problem presolve cannot reduce.
    QVRLPptr tiny = make_tiny(c.env);
    c.clear();
    // offset still holds 5 here, so the 0 shows that this outcome sets it too. With a null offset
    // the answer is 1004 rather than 1103: the argument check comes first.
    EXPECT_EQ(QVRpreslvwrite(c.env, tiny, path("none.sav").c_str(), &offset), 1103);
    EXPECT_EQ(offset, 0.0);
    EXPECT_EQ(QVRpreslvwrite(c.env, tiny, path("none.sav").c_str(), nullptr), 1004);
    for (QVRLPptr q : {lp, red, tiny}) QVRfreeprob(c.env, &q);
}

}  // namespace
