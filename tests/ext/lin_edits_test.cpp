#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/memory.h"
#include "ext/disjunctive.h"
#include "ext/ext.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "qovra.h"

namespace {

// A problem of n columns with the given bounds (objective 0) and no rows.
struct Model {
    Environment *env = nullptr;
    Problem *lp = nullptr;
    Model(std::vector<double> lb, std::vector<double> ub) {
        int status = 0;
        env = QVRopenQOVRA(&status);
        lp = QVRcreateprob(env, &status, "edits");
        EXPECT_EQ(QVRnewcols(env, lp, static_cast<int>(lb.size()), nullptr, lb.data(), ub.data(),
                             nullptr, nullptr), 0);
    }
    ~Model() {
        QVRfreeprob(env, &lp);
        QVRcloseQOVRA(&env);
    }
    int cols() const { return QVRgetnumcols(env, lp); }
    int rows() const { return QVRgetnumrows(env, lp); }
    LinContainer *lin() const { return lp->data->lin; }
    LinObject *object(int k) const {
        LinListNode *n = lin()->objects.sentinel.next;
        while (k-- > 0) n = n->next;
        return static_cast<LinObject *>(n->item);
    }
    int position_of_entry(int original) const { return entries.at(original)->position; }
    // Remembers the column entries of the given positions, to follow them through deletions.
    void watch(std::vector<int> positions) {
        for (int j : positions) entries[j] = lin()->tables[LIN_TABLE_COLUMNS]->entries[j];
    }
    std::map<int, LinColumnEntry *> entries;
    // Each row as "a*cJ + ... S rhs", terms in column order.
    std::vector<std::string> row_texts() const {
        const int m = rows();
        std::vector<std::string> out;
        if (m == 0) return out;
        int nz = 0, surplus = 0;
        std::vector<int> beg(m), ind(1000);
        std::vector<double> val(1000), rhs(m);
        std::vector<char> sense(m);
        EXPECT_EQ(QVRgetrows(env, lp, &nz, beg.data(), ind.data(), val.data(), 1000, &surplus, 0,
                             m - 1), 0);
        QVRgetrhs(env, lp, rhs.data(), 0, m - 1);
        QVRgetsense(env, lp, sense.data(), 0, m - 1);
        for (int i = 0; i < m; ++i) {
            std::map<int, double> terms;
            for (int k = beg[i]; k < (i + 1 < m ? beg[i + 1] : nz); ++k) terms[ind[k]] += val[k];
            std::string t;
            char buf[64];
            for (auto [j, v] : terms) {
                std::snprintf(buf, sizeof buf, "%s%g*c%d", t.empty() ? "" : " + ", v, j);
                t += buf;
            }
            const char *s = sense[i] == 'L' ? "<=" : sense[i] == 'G' ? ">=" : "=";
            std::snprintf(buf, sizeof buf, " %s %g", s, rhs[i]);
            out.push_back(t + buf);
        }
        return out;
    }
};

// x_a <= 2 or x_b >= 8 over two columns (the same column twice for a == b).
int add_two_sides(const Model &m, int a, int b) {
    const int disjbeg[2] = {0, 1}, rowbeg[2] = {0, 1}, rowind[2] = {a, b};
    const double rowval[2] = {1, 1}, rhs[2] = {2, 8};
    return QVRadddisjcst(m.env, m.lp, 2, 2, 2, disjbeg, rowbeg, rowval, rowind, rhs, "LG", 1, -1,
                         1e20);
}

// Referenced columns may not go; deleting columns before them moves the references and the
// positions of what the constraint added, so that deleting it still removes its own columns.
TEST(LinEdits, ColumnDeletionsGuardAndRenumberReferences) {
    Model m(std::vector<double>(15, 0.0), std::vector<double>(15, 10.0));
    ASSERT_EQ(add_two_sides(m, 5, 12), 0);   // binaries at 15 and 16
    m.watch({5, 12});
    ASSERT_EQ(m.cols(), 17);
    EXPECT_EQ(QVRdelcols(m.env, m.lp, 4, 6), QVRERR_BAD_ARGUMENT);
    EXPECT_EQ(m.cols(), 17);
    EXPECT_EQ(m.position_of_entry(5), 5);
    ASSERT_EQ(QVRdelcols(m.env, m.lp, 7, 9), 0);
    EXPECT_EQ(m.position_of_entry(5), 5);
    EXPECT_EQ(m.position_of_entry(12), 9);
    EXPECT_EQ(m.object(0)->cols_before, 12);

    // A set deletion of a referenced column is refused with delstat untouched.
    std::vector<int> delstat(14, 0);
    delstat[9] = 1;
    EXPECT_EQ(QVRdelsetcols(m.env, m.lp, delstat.data()), QVRERR_BAD_ARGUMENT);
    EXPECT_EQ(delstat[9], 1);
    EXPECT_EQ(m.cols(), 14);
    // One that keeps them renumbers them.
    delstat.assign(14, 0);
    delstat[0] = delstat[6] = 1;
    ASSERT_EQ(QVRdelsetcols(m.env, m.lp, delstat.data()), 0);
    EXPECT_EQ(m.position_of_entry(5), 4);
    EXPECT_EQ(m.position_of_entry(12), 7);
    EXPECT_EQ(m.object(0)->cols_before, 10);
    EXPECT_EQ(m.row_texts(), (std::vector<std::string>{
                                 "1*c10 + 1*c11 = 1", "1*c4 + 8*c10 <= 10", "1*c7 + -8*c11 >= 0"}));
    ASSERT_EQ(QVRdellin(m.env, m.lp, 0), 0);
    EXPECT_EQ(m.cols(), 10);
    EXPECT_EQ(m.rows(), 0);
}

// What the linearisation added (the binaries, the row y0 + y1 = 1, the big-M rows) is guarded
// by every kind of deletion; rows and columns before it may go, rows no constraint uses too.
TEST(LinEdits, AddedRowsAndColumnsAreGuarded) {
    Model m({0, 0}, {100, 10});   // z, x
    const int beg[1] = {0}, ind[2] = {0, 1};
    const double val[2] = {1, 1}, rhs[1] = {100};
    ASSERT_EQ(QVRaddrows(m.env, m.lp, 0, 1, 2, rhs, "L", beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(add_two_sides(m, 1, 1), 0);   // y0, y1 at 2, 3; rows 1 to 3
    ASSERT_EQ(QVRaddrows(m.env, m.lp, 0, 1, 2, rhs, "G", beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(m.cols(), 4);
    ASSERT_EQ(m.rows(), 5);
    EXPECT_EQ(QVRdelrows(m.env, m.lp, 1, 1), QVRERR_BAD_ARGUMENT);
    EXPECT_EQ(QVRdelrows(m.env, m.lp, 0, 4), QVRERR_BAD_ARGUMENT);
    EXPECT_EQ(QVRdelcols(m.env, m.lp, 2, 2), QVRERR_BAD_ARGUMENT);
    std::vector<int> rowstat{0, 0, 0, 1, 0}, colstat{0, 0, 0, 1};
    EXPECT_EQ(QVRdelsetrows(m.env, m.lp, rowstat.data()), QVRERR_BAD_ARGUMENT);
    EXPECT_EQ(QVRdelsetcols(m.env, m.lp, colstat.data()), QVRERR_BAD_ARGUMENT);
    EXPECT_EQ(m.cols(), 4);
    EXPECT_EQ(m.rows(), 5);

    ASSERT_EQ(QVRdelrows(m.env, m.lp, 4, 4), 0);   // used by no constraint
    ASSERT_EQ(QVRdelrows(m.env, m.lp, 0, 0), 0);
    ASSERT_EQ(QVRdelcols(m.env, m.lp, 0, 0), 0);
    EXPECT_EQ(m.row_texts(), (std::vector<std::string>{
                                 "1*c1 + 1*c2 = 1", "1*c0 + 8*c1 <= 10", "1*c0 + -8*c2 >= 0"}));
    EXPECT_EQ(m.object(0)->rows_before, 0);
    EXPECT_EQ(m.object(0)->cols_before, 1);
    ASSERT_EQ(QVRdellin(m.env, m.lp, 0), 0);
    EXPECT_EQ(m.cols(), 1);
    EXPECT_EQ(m.rows(), 0);
    double ub = 0;
    ASSERT_EQ(QVRgetub(m.env, m.lp, &ub, 0, 0), 0);
    EXPECT_EQ(ub, 10);
}

// A constraint deleted before another moves the other's positions, which then deletes its own.
TEST(LinEdits, DeletingOneConstraintMovesTheNext) {
    Model m({0, 0}, {10, 10});
    ASSERT_EQ(add_two_sides(m, 0, 0), 0);   // columns 2, 3; rows 0 to 2
    ASSERT_EQ(add_two_sides(m, 1, 1), 0);   // columns 4, 5; rows 3 to 5
    ASSERT_EQ(QVRdellin(m.env, m.lp, 0), 0);
    EXPECT_EQ(m.object(0)->cols_before, 2);
    EXPECT_EQ(m.object(0)->rows_before, 0);
    EXPECT_EQ(m.row_texts(), (std::vector<std::string>{
                                 "1*c2 + 1*c3 = 1", "1*c1 + 8*c2 <= 10", "1*c1 + -8*c3 >= 0"}));
    ASSERT_EQ(QVRdellin(m.env, m.lp, 0), 0);
    EXPECT_EQ(m.cols(), 2);
    EXPECT_EQ(m.rows(), 0);
}

// A test type whose linearisation adds one column and one special ordered set over it.
int sos_linearise(Environment *env, Problem *lp, LinObject *) {
    int status = QVRnewcols(env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    const int beg[1] = {0}, ind[1] = {QVRgetnumcols(env, lp) - 1};
    const double wt[1] = {1};
    if (!status) status = QVRaddsos(env, lp, 1, 1, "1", nullptr, beg, ind, wt);
    return status;
}
int sos_build(Environment *, LinObject *, const void *, void **data) {
    *data = alloc_zeroed<int>(1);
    return *data ? 0 : QVRERR_NO_MEMORY;
}

TEST(LinEdits, AddedSetsAreGuardedAndFollowDeletions) {
    Model m({0, 0}, {1, 1});
    ASSERT_EQ(lin_type_register(m.env, 3, nullptr, sos_build, nullptr, sos_linearise, nullptr,
                                nullptr, nullptr), 0);
    const int beg[2] = {0, 1}, ind[2] = {0, 1};
    const double wt[2] = {1, 1};
    ASSERT_EQ(QVRaddsos(m.env, m.lp, 2, 2, "11", nullptr, beg, ind, wt), 0);
    ASSERT_EQ(lin_container_ensure(m.env, m.lp), 0);
    const int data = 0;
    LinObject *source = nullptr;
    ASSERT_EQ(lin_object_create(m.env, m.lin(), &source, &data, -1, 3), 0);
    ASSERT_EQ(lin_add_object(m.env, m.lp, source, 1), 0);
    lin_object_free(m.env, &source);
    ASSERT_EQ(QVRgetnumsos(m.env, m.lp), 3);
    EXPECT_EQ(m.object(0)->sets_before, 2);
    EXPECT_EQ(m.object(0)->sets_added, 1);

    int flags[3] = {0, 0, 1};
    EXPECT_EQ(QVRdelsetsos(m.env, m.lp, flags), QVRERR_BAD_ARGUMENT);
    EXPECT_EQ(flags[2], 1);
    EXPECT_EQ(QVRgetnumsos(m.env, m.lp), 3);
    int earlier[3] = {1, 0, 0};
    ASSERT_EQ(QVRdelsetsos(m.env, m.lp, earlier), 0);
    EXPECT_EQ(m.object(0)->sets_before, 1);
    ASSERT_EQ(QVRdellin(m.env, m.lp, 0), 0);
    EXPECT_EQ(QVRgetnumsos(m.env, m.lp), 1);
    EXPECT_EQ(m.cols(), 2);
    int nz = 0, sbeg = 0, sind = 0, surplus = 0;
    char type = 0;
    double swt = 0;
    ASSERT_EQ(QVRgetsos(m.env, m.lp, &nz, &type, nullptr, &sbeg, &sind, &swt, 1, &surplus, 0, 0), 0);
    EXPECT_EQ(sind, 1);   // the set that was second
}

}  // namespace
