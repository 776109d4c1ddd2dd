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
#include "row_texts.h"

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
    std::vector<std::string> row_texts() const { return row_texts_of(env, lp); }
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

namespace {

// y, x fixed at 3, z; the row y + x + z >= 1; the constraint 2x + y <= 10 or y >= 8 (binaries
// at 3 and 4). Presolved with primal reductions only, as the problem stands.
struct Presolved : Model {
    Presolved() : Model({0, 3, 0}, {10, 3, 10}) {
        const int beg[1] = {0}, ind[3] = {0, 1, 2};
        const double val[3] = {1, 1, 1}, rhs[1] = {1};
        EXPECT_EQ(QVRaddrows(env, lp, 0, 1, 3, rhs, "G", beg, ind, val, nullptr, nullptr), 0);
        const int disjbeg[2] = {0, 1}, rowbeg[2] = {0, 2}, rowind[3] = {1, 0, 0};
        const double rowval[3] = {2, 1, 1}, drhs[2] = {10, 8};
        EXPECT_EQ(QVRadddisjcst(env, lp, 2, 2, 3, disjbeg, rowbeg, rowval, rowind, drhs, "LG", 1,
                                -1, 1e20), 0);
        QVRsetintparam(env, QVR_PARAM_REDUCE, 1);
    }
    int presolve() {
        int status = lp_make_current(env, lp);
        return status ? status : pre_lp_presolve(env, lp, PRESOLVE_FOR_DUAL);
    }
    const LinObject *original() const { return object(0); }
    Problem *reduced() const { return lp->presolve ? lp->presolve->reduced : nullptr; }
    const LinObject *copy() const {
        const LinContainer *c = reduced() ? reduced()->data->lin : nullptr;
        if (!c || c->objects.count != 1) return nullptr;
        return static_cast<const LinObject *>(c->objects.sentinel.next->item);
    }
};

const DisjunctiveData *data_of(const LinObject *o) {
    return static_cast<const DisjunctiveData *>(o->type_data);
}

// Each row of the data as "a*[position] ... S rhs".
std::vector<std::string> disjunct_rows(const DisjunctiveData *d) {
    std::vector<std::string> out;
    char buf[64];
    for (int r = 0; r < d->rows; ++r) {
        std::string t;
        for (int k = disj_coefs_begin(d, r); k < disj_coefs_end(d, r); ++k) {
            std::snprintf(buf, sizeof buf, "%g*[%d] ", d->values[k], d->columns[k]->position);
            t += buf;
        }
        std::snprintf(buf, sizeof buf, "%c %g", d->senses[r], d->rhs[r]);
        out.push_back(t + buf);
    }
    return out;
}

// Row r of the data at the point x (by entry positions): activity minus right-hand side.
double slack(const DisjunctiveData *d, int r, const std::vector<double> &x) {
    double s = -d->rhs[r];
    for (int k = disj_coefs_begin(d, r); k < disj_coefs_end(d, r); ++k)
        s += d->values[k] * x.at(d->columns[k]->position);
    return s;
}

// The fixed column leaves the reduced problem: its entry there stands for the constant 3, and
// the disjunct rows over it read in the reduced columns with the constant moved to the side.
// At any reduced point, each reduced row has the slack of the original row at the point
// carried back to the original columns.
TEST(LinPresolve, ReducedCopyReadsInReducedColumns) {
    Presolved f;
    ASSERT_EQ(f.presolve(), 0);
    ASSERT_NE(f.reduced(), nullptr);
    const LinObject *copy = f.copy();
    ASSERT_NE(copy, nullptr);
    const int *state = f.lp->presolve->col_state;
    ASSERT_LT(state[1], 0);
    const int y = state[0];
    ASSERT_GE(y, 0);

    const LinIdTable *t = f.reduced()->data->lin->tables[LIN_TABLE_COLUMNS];
    ASSERT_EQ(t->detached_count, 1);
    const LinColumnEntry *x = t->detached[0];
    EXPECT_EQ(x->position, -1);
    EXPECT_EQ(x->mark, -1);
    ASSERT_NE(x->form, nullptr);
    EXPECT_EQ(x->form->count, 0);
    EXPECT_EQ(x->form->constant, 3);
    EXPECT_EQ(t->entries[y]->position, y);
    EXPECT_EQ(lin_list_count(&t->entries[y]->references), 1);

    const std::string yy = "1*[" + std::to_string(y) + "] ";
    EXPECT_EQ(disjunct_rows(data_of(copy)), (std::vector<std::string>{yy + "L 4", yy + "G 8"}));
    EXPECT_EQ(disjunct_rows(data_of(f.original())),
              (std::vector<std::string>{"2*[1] 1*[0] L 10", "1*[0] G 8"}));

    const int rn = f.reduced()->data->cols;
    std::vector<double> reduced_x(rn), x_full(f.cols());
    for (int k = 0; k < rn; ++k) reduced_x[k] = 0.25 + k;
    ASSERT_EQ(QVRuncrushx(f.env, f.lp, x_full.data(), reduced_x.data()), 0);
    EXPECT_EQ(x_full[1], 3);
    for (int r = 0; r < 2; ++r)
        EXPECT_DOUBLE_EQ(slack(data_of(copy), r, reduced_x),
                         slack(data_of(f.original()), r, x_full));
}

// Each allocation of the presolve fails in turn: the failure comes back as it is, with no
// presolve record left and the original's constraint as it was (leaks show under the
// sanitizer); otherwise the copy is complete.
TEST(LinPresolve, AllocationFailuresDuringTheTransfer) {
    for (long nth = 0;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        Presolved f;
        ASSERT_EQ(lp_make_current(f.env, f.lp), 0);
        mem_fail_allocation(nth);
        const int status = f.presolve();
        const long counted = mem_allocations_counted();
        mem_fail_allocation(-1);
        EXPECT_EQ(disjunct_rows(data_of(f.original())),
                  (std::vector<std::string>{"2*[1] 1*[0] L 10", "1*[0] G 8"}));
        if (status) {
            EXPECT_EQ(status, QVRERR_NO_MEMORY);
            EXPECT_EQ(f.lp->presolve, nullptr);
            continue;
        }
        ASSERT_NE(f.copy(), nullptr);
        EXPECT_EQ(disjunct_rows(data_of(f.copy())).size(), 2u);
        if (counted <= nth) break;
    }
}

// A reference with the protect flag keeps its column from being substituted out: the binary
// that presolve otherwise replaces through y0 + y1 = 1 stays.
TEST(LinPresolve, ProtectedColumnsStay) {
    for (const bool protect : {false, true}) {
        SCOPED_TRACE(protect ? "protected" : "plain");
        Presolved f;
        LinObject *o = f.object(0);
        LinColumnEntry *y0 = nullptr;
        ASSERT_EQ(lin_column_entry_get(f.lin()->tables[LIN_TABLE_COLUMNS], 3, &y0), 0);
        ASSERT_EQ(lin_add_var_refs(o, &o->refs_second, &y0, 1, LIN_REF_PROTECT, protect), 0);
        ASSERT_EQ(f.presolve(), 0);
        ASSERT_NE(f.reduced(), nullptr);
        const int to = f.lp->presolve->col_state[3];
        if (!protect) {
            EXPECT_LT(to, 0);
            EXPECT_EQ(y0->position, 3);   // the original's entry stays as it was
            continue;
        }
        EXPECT_GE(to, 0);
    }
}

// Protection bytes: only references with the protect flag count, and only bytes below 2 rise.
TEST(LinPresolve, ProtectRaisesBytesBelowTwo) {
    Model m(std::vector<double>(4, 0.0), std::vector<double>(4, 1.0));
    ASSERT_EQ(lin_container_ensure(m.env, m.lp), 0);
    LinContainer *c = m.lin();
    LinColumnEntry *e[4];
    for (int j = 0; j < 4; ++j) ASSERT_EQ(lin_column_entry_get(c->tables[0], j, &e[j]), 0);
    LinObject *parent = nullptr, *child = nullptr;
    ASSERT_EQ(lin_object_create(m.env, c, &parent, nullptr, -1, 1), 0);
    ASSERT_EQ(lin_list_append(&c->objects, parent), 0);
    ASSERT_EQ(lin_object_create(m.env, c, &child, nullptr, -1, 1), 0);
    ASSERT_EQ(lin_list_append(&parent->children, child), 0);
    ASSERT_EQ(lin_add_var_refs(parent, &parent->references, e, 2, LIN_REF_PROTECT, 1), 0);
    ASSERT_EQ(lin_add_var_refs(child, &child->references, e + 2, 1, LIN_REF_PROTECT, 1), 0);
    ASSERT_EQ(lin_add_var_refs(child, &child->references, e + 3, 1, LIN_REF_PLAIN, 1), 0);

    PresolveData *p = alloc_zeroed<PresolveData>(1);
    ASSERT_NE(p, nullptr);
    unsigned char bytes[4] = {5, 1, 0, 0};
    EXPECT_EQ(QVRmiplin_pre_protect(c, p), QVRERR_NULL_POINTER);
    EXPECT_EQ(QVRmiplin_pre_protect(nullptr, p), 0);
    p->protect = bytes;
    p->col_cap = 4;
    EXPECT_EQ(QVRmiplin_pre_protect(c, p), 0);
    EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{5, 3, 2, 0}));
    EXPECT_EQ(QVRmiplin_pre_protect(c, p), 0);   // a second call changes nothing
    EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{5, 3, 2, 0}));
    mem_free(&p);
}

// The MIP code's questions on a container: top-level objects o1 (type 1, columns 0 and 1,
// children c1 of type 1 over column 2 with a child g over column 5, and c2 of type 0 over
// column 3), o2 (type 0, column 4), o3 (type 1, no columns) and o4 (level 7, column 0).
TEST(LinPresolve, MarksLevelsAndCounts) {
    Model m(std::vector<double>(6, 0.0), std::vector<double>(6, 1.0));
    ASSERT_EQ(lin_container_ensure(m.env, m.lp), 0);
    LinContainer *c = m.lin();
    LinColumnEntry *e[6];
    for (int j = 0; j < 6; ++j) ASSERT_EQ(lin_column_entry_get(c->tables[0], j, &e[j]), 0);
    auto make = [&](LinList *list, int type, int level, std::vector<int> cols) {
        LinObject *o = nullptr;
        EXPECT_EQ(lin_object_create(m.env, c, &o, nullptr, level, type), 0);
        EXPECT_EQ(lin_list_append(list, o), 0);
        for (int j : cols) EXPECT_EQ(lin_add_var_refs(o, &o->references, &e[j], 1, 0, 1), 0);
        return o;
    };
    LinObject *o1 = make(&c->objects, 1, -1, {0, 1});
    LinObject *c1 = make(&o1->children, 1, -1, {2});
    LinObject *g = make(&c1->children, 1, -1, {5});
    LinObject *c2 = make(&o1->children, 0, -1, {3});
    LinObject *o2 = make(&c->objects, 0, -1, {4});
    LinObject *o3 = make(&c->objects, 1, -1, {});
    LinObject *o4 = make(&c->objects, 1, 7, {0});

    std::string ctype = "CBCCCC";
    EXPECT_EQ(lin_mark_columns(m.env, c, ctype.data()), 0);
    EXPECT_EQ(ctype, "cBcCCc");
    lin_unmark_columns(m.env, c, ctype.data());
    EXPECT_EQ(ctype, "CBCCCC");
    EXPECT_EQ(lin_mark_columns(m.env, nullptr, ctype.data()), 0);
    EXPECT_EQ(ctype, "CBCCCC");

    const int priority[6] = {4, 9, 2, 6, 1, 8};
    ASSERT_EQ(lin_compute_levels(m.env, c, priority), 0);
    EXPECT_EQ(o1->level, 9);
    EXPECT_EQ(c1->level, 2);
    EXPECT_EQ(g->level, 8);
    EXPECT_EQ(c2->level, 6);
    EXPECT_EQ(o2->level, 1);
    EXPECT_EQ(o3->level, -1);
    EXPECT_EQ(o4->level, 7);

    int status = -1;
    EXPECT_EQ(lin_count_var_refs(m.env, c, &status), 6);   // g's reference not counted
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lin_count_var_refs(m.env, nullptr, &status), 0);
}

}  // namespace

// Through the MIP presolve of the export: the reduced copy reads in reduced columns as above,
// and the search gives the optimum it gives without presolve. Maximising y <= 7, the
// constraint (y <= 4 or y >= 8) decides it: 4.
TEST(LinPresolve, MipPresolveCarriesTheConstraint) {
    Presolved f;
    const double one = 1.0, seven = 7.0;
    const int y_col = 0;
    ASSERT_EQ(QVRchgobj(f.env, f.lp, 1, &y_col, &one), 0);
    ASSERT_EQ(QVRchgbds(f.env, f.lp, 1, &y_col, "U", &seven), 0);
    ASSERT_EQ(QVRchgobjsen(f.env, f.lp, -1), 0);
    ASSERT_EQ(QVRpresolve(f.env, f.lp, 2), 0);
    ASSERT_NE(f.reduced(), nullptr);
    const LinObject *copy = f.copy();
    ASSERT_NE(copy, nullptr);
    const int y = f.lp->presolve->col_state[0];
    ASSERT_GE(y, 0);
    EXPECT_LT(f.lp->presolve->col_state[1], 0);
    const std::string yy = "1*[" + std::to_string(y) + "] ";
    EXPECT_EQ(disjunct_rows(data_of(copy)), (std::vector<std::string>{yy + "L 4", yy + "G 8"}));
    double with = 0, without = 0;
    ASSERT_EQ(QVRmipopt(f.env, f.lp), 0);
    EXPECT_EQ(QVRgetstat(f.env, f.lp), 101);
    ASSERT_EQ(QVRgetmipobjval(f.env, f.lp, &with), 0);
    QVRsetintparam(f.env, QVR_PARAM_PREIND, 0);
    ASSERT_EQ(QVRmipopt(f.env, f.lp), 0);
    EXPECT_EQ(QVRgetstat(f.env, f.lp), 101);
    ASSERT_EQ(QVRgetmipobjval(f.env, f.lp, &without), 0);
    EXPECT_EQ(with, without);
    EXPECT_NEAR(without, 4.0, 1e-9);
}

// min x + 5y + 0.5z with x + y >= 1, x + z = 2, x and z free, y >= 0, and a binary b with
// b <= 1, so that both forms go through the MIP presolve; dual reductions alone (REDUCE 2):
// the duals prove the first row tight and make it an equality, unless the problem holds an
// extension constraint (here on y: y <= 0 or y >= 1).
TEST(LinPresolve, NoDualReductionsWithExtensionConstraints) {
    for (bool constrained : {false, true}) {
        SCOPED_TRACE(constrained);
        Model m({-1e20, 0, -1e20, 0}, {1e20, 1e20, 1e20, 1});
        const int beg[3] = {0, 2, 4}, ind[5] = {0, 1, 0, 2, 3}, cols[4] = {0, 1, 2, 3};
        const double val[5] = {1, 1, 1, 1, 1}, rhs[3] = {1, 2, 1}, obj[4] = {1, 5, 0.5, 0};
        ASSERT_EQ(QVRaddrows(m.env, m.lp, 0, 3, 5, rhs, "GEL", beg, ind, val, nullptr, nullptr),
                  0);
        ASSERT_EQ(QVRchgobj(m.env, m.lp, 4, cols, obj), 0);
        ASSERT_EQ(QVRchgctype(m.env, m.lp, 1, &cols[3], "B"), 0);
        if (constrained) {
            const int disjbeg[2] = {0, 1}, rowbeg[2] = {0, 1}, rowind[2] = {1, 1};
            const double rowval[2] = {1, 1}, drhs[2] = {0, 1};
            ASSERT_EQ(QVRadddisjcst(m.env, m.lp, 2, 2, 2, disjbeg, rowbeg, rowval, rowind, drhs,
                                    "LG", 1, -1, 1e20), 0);
        }
        QVRsetintparam(m.env, QVR_PARAM_REDUCE, 2);
        ASSERT_EQ(QVRpresolve(m.env, m.lp, 2), 0);
        ASSERT_NE(m.lp->presolve, nullptr);
        const Problem *red = m.lp->presolve->reduced;
        ASSERT_NE(red, nullptr);
        EXPECT_EQ(red->data->sense[0], constrained ? 'G' : 'E');
    }
}
