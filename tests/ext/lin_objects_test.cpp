#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/env.h"
#include "env/memory.h"
#include "ext/ext.h"
#include "model/model.h"
#include "model/operations.h"
#include "qovra.h"

namespace {

constexpr int kTestType = 2;

// The type data of the test type: how many columns and rows its linearisation appends (the
// columns' objective values start at tag), and whether it adds an inner object of its own
// while it is being linearised.
struct TestData {
    int cols;
    int rows;
    double tag;
    int inner;     // columns of an inner object; 0 for none
};

int g_built = 0, g_freed = 0, g_linearised = 0;

int test_build(Environment *, LinObject *, const void *source, void **data) {
    TestData *d = alloc_array<TestData>(1);
    if (!d) return QVRERR_NO_MEMORY;
    *d = *static_cast<const TestData *>(source);
    *data = d;
    ++g_built;
    return 0;
}

void test_free(void *) { ++g_freed; }

int test_linearise(Environment *env, Problem *lp, LinObject *object) {
    ++g_linearised;
    const TestData *d = static_cast<const TestData *>(object->type_data);
    std::vector<double> obj(d->cols), rhs(d->rows, d->tag);
    for (int k = 0; k < d->cols; ++k) obj[k] = d->tag + k;
    int status = lp_new_cols(env, lp, d->cols, obj.data(), nullptr, nullptr, nullptr, nullptr);
    if (!status) status = lp_new_rows(env, lp, d->rows, rhs.data(), nullptr, nullptr, nullptr);
    if (!status && d->inner) {
        const TestData inner{d->inner, 0, d->tag + 50, 0};
        LinObject *source = nullptr;
        status = lin_object_create(env, lp->data->lin, &source, &inner, -1, kTestType);
        if (!status) status = lin_add_object(env, lp, source, 1);
        lin_object_free(env, &source);
    }
    return status;
}

int test_cuts(Environment *, LinObject *, int, CallbackInfo *, int, int) { return 0; }

// A problem of 10 columns (objective j) and 5 rows (right-hand side i) in an environment that
// knows the test type.
struct Fixture {
    Environment *env = nullptr;
    Problem *lp = nullptr;
    Fixture() {
        int status = 0;
        env = QVRopenQOVRA(&status);
        EXPECT_EQ(lin_type_register(env, kTestType, nullptr, test_build, test_free,
                                    test_linearise, nullptr, nullptr, nullptr), 0);
        lp = QVRcreateprob(env, &status, "ext");
        std::vector<double> obj(10), rhs(5);
        for (int j = 0; j < 10; ++j) obj[j] = j;
        for (int i = 0; i < 5; ++i) rhs[i] = i;
        EXPECT_EQ(QVRnewcols(env, lp, 10, obj.data(), nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(QVRnewrows(env, lp, 5, rhs.data(), nullptr, nullptr, nullptr), 0);
        g_built = g_freed = g_linearised = 0;
    }
    ~Fixture() {
        QVRfreeprob(env, &lp);
        QVRcloseQOVRA(&env);
    }
    // Adds one linearised test object; the status of lin_add_object.
    int add(int cols, int rows, double tag, int inner = 0) {
        int status = lin_container_ensure(env, lp);
        if (status) return status;
        const TestData data{cols, rows, tag, inner};
        LinObject *source = nullptr;
        status = lin_object_create(env, lp->data->lin, &source, &data, -1, kTestType);
        if (!status) status = lin_add_object(env, lp, source, 1);
        lin_object_free(env, &source);
        return status;
    }
    std::vector<double> obj() const { return obj_of(lp); }
    std::vector<double> obj_of(Problem *p) const {
        std::vector<double> v(QVRgetnumcols(env, p));
        if (!v.empty()) QVRgetobj(env, p, v.data(), 0, static_cast<int>(v.size()) - 1);
        return v;
    }
    std::vector<double> rhs() const {
        std::vector<double> v(QVRgetnumrows(env, lp));
        if (!v.empty()) QVRgetrhs(env, lp, v.data(), 0, static_cast<int>(v.size()) - 1);
        return v;
    }
    LinObject *object(int k) const {
        LinListNode *n = lp->data->lin->objects.sentinel.next;
        while (k-- > 0) n = n->next;
        return static_cast<LinObject *>(n->item);
    }
};

std::vector<double> range(double from, int n) {
    std::vector<double> v(n);
    for (int k = 0; k < n; ++k) v[k] = from + k;
    return v;
}

std::vector<double> concat(std::vector<double> a, const std::vector<double> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(LinObjects, CountsAndDeletionsWithoutObjects) {
    Fixture f;
    EXPECT_EQ(QVRgetnumlin(f.env, f.lp), 0);
    EXPECT_EQ(QVRgetnumlin(nullptr, f.lp), 0);
    EXPECT_EQ(QVRgetnumlin(f.env, nullptr), 0);
    EXPECT_EQ(QVRdellin(f.env, f.lp, 0), QVRERR_BAD_ARGUMENT);
    EXPECT_EQ(QVRdellin(nullptr, f.lp, 0), QVRERR_NO_ENVIRONMENT);
    EXPECT_EQ(QVRdellin(f.env, nullptr, 0), QVRERR_NO_PROBLEM);
    int delstat[2] = {1, 7};
    EXPECT_EQ(QVRdelsetlin(f.env, f.lp, delstat), 0);
    EXPECT_EQ(delstat[0], 1);
    EXPECT_EQ(delstat[1], 7);
    EXPECT_EQ(QVRdelsetlin(nullptr, f.lp, delstat), QVRERR_NO_ENVIRONMENT);
    EXPECT_EQ(QVREgetJNI(f.env), nullptr);
    ThreadHook hook{};
    QVREsetJNI(f.env, &hook);
    EXPECT_EQ(QVREgetJNI(f.env), &hook);
    EXPECT_EQ(QVREgetJNI(nullptr), nullptr);
    QVREsetJNI(f.env, nullptr);
}

// Columns 10, 11 and rows 5 to 7 come from the object; columns added after it stay, in order.
TEST(LinObjects, DeletingAnObjectDeletesWhatItAdded) {
    Fixture f;
    ASSERT_EQ(f.add(2, 3, 100), 0);
    ASSERT_EQ(QVRnewcols(f.env, f.lp, 2, std::vector<double>{200, 201}.data(), nullptr, nullptr,
                         nullptr, nullptr), 0);
    EXPECT_EQ(QVRgetnumlin(f.env, f.lp), 1);
    const LinObject *o = f.object(0);
    EXPECT_EQ(o->cols_before, 10);
    EXPECT_EQ(o->cols_added, 2);
    EXPECT_EQ(o->rows_before, 5);
    EXPECT_EQ(o->rows_added, 3);
    EXPECT_EQ(g_built, 2);   // the caller's source and the problem's copy
    EXPECT_EQ(g_linearised, 1);
    ASSERT_NE(f.lp->data->ctype, nullptr);

    EXPECT_EQ(QVRdellin(f.env, f.lp, 1), 0);   // past the end: nothing
    EXPECT_EQ(QVRgetnumcols(f.env, f.lp), 14);
    EXPECT_EQ(QVRdellin(f.env, f.lp, 0), 0);
    EXPECT_EQ(QVRgetnumlin(f.env, f.lp), 0);
    EXPECT_EQ(f.obj(), concat(range(0, 10), {200, 201}));
    EXPECT_EQ(f.rhs(), range(0, 5));
    EXPECT_EQ(g_freed, g_built);
}

// Objects 1 and 3 of five go; the others' columns and rows stay, whatever the order of the
// deletions did to their positions.
TEST(LinObjects, DeleteSetRenumbersAndDeletesWhatEachAdded) {
    Fixture f;
    for (int k = 0; k < 5; ++k) ASSERT_EQ(f.add(1, 1, 1000 + 10 * k), 0);
    int delstat[5] = {0, 1, 0, 1, 0};
    ASSERT_EQ(QVRdelsetlin(f.env, f.lp, delstat), 0);
    EXPECT_EQ(std::vector<int>(delstat, delstat + 5), (std::vector<int>{0, -1, 1, -1, 2}));
    EXPECT_EQ(QVRgetnumlin(f.env, f.lp), 3);
    EXPECT_EQ(f.obj(), concat(range(0, 10), {1000, 1020, 1040}));
    EXPECT_EQ(f.rhs(), concat(range(0, 5), {1000, 1020, 1040}));
    // The survivors still delete their own items.
    ASSERT_EQ(QVRdellin(f.env, f.lp, 1), 0);
    EXPECT_EQ(f.obj(), concat(range(0, 10), {1000, 1040}));
    EXPECT_EQ(f.rhs(), concat(range(0, 5), {1000, 1040}));
}

// An object added while another is being linearised becomes its child with no counts of its
// own; deleting the outer object deletes what both added. The cut slot raises the container's
// flag.
TEST(LinObjects, InnerObjectsAreChildrenOfTheOuterOne) {
    Fixture f;
    ASSERT_EQ(lin_type_set_cut_callback(f.env, kTestType, test_cuts, nullptr, nullptr), 0);
    ASSERT_EQ(f.add(1, 1, 100, 2), 0);
    ASSERT_EQ(QVRgetnumlin(f.env, f.lp), 1);
    const LinObject *outer = f.object(0);
    EXPECT_EQ(outer->cols_added, 3);
    EXPECT_EQ(outer->rows_added, 1);
    ASSERT_EQ(lin_list_count(&outer->children), 1);
    const LinObject *inner = static_cast<LinObject *>(outer->children.sentinel.next->item);
    EXPECT_EQ(inner->cols_before, 0);
    EXPECT_EQ(inner->cols_added, 0);
    EXPECT_EQ(inner->rows_added, 0);
    EXPECT_EQ(f.lp->data->lin->linearising, nullptr);
    EXPECT_EQ(f.lp->data->lin->has_cuts, 1);
    EXPECT_EQ(f.lp->data->lin->has_branching, 0);
    EXPECT_EQ(f.obj(), concat(range(0, 10), {100, 150, 151}));
    ASSERT_EQ(QVRdellin(f.env, f.lp, 0), 0);
    EXPECT_EQ(f.obj(), range(0, 10));
    EXPECT_EQ(f.rhs(), range(0, 5));
    EXPECT_EQ(g_freed, g_built);
}

// References: duplicates make one, an entry already referenced is skipped, watchers follow
// flag 2, and freeing the object leaves its entries without it.
TEST(LinObjects, VarRefsAreMadeOncePerEntry) {
    Fixture f;
    ASSERT_EQ(lin_container_ensure(f.env, f.lp), 0);
    LinContainer *c = f.lp->data->lin;
    LinIdTable *cols = c->tables[LIN_TABLE_COLUMNS];
    LinColumnEntry *e5 = nullptr, *e7 = nullptr, *again = nullptr;
    ASSERT_EQ(lin_column_entry_get(cols, 5, &e5), 0);
    ASSERT_EQ(lin_column_entry_get(cols, 7, &e7), 0);
    ASSERT_EQ(lin_column_entry_get(cols, 5, &again), 0);
    EXPECT_EQ(again, e5);
    EXPECT_EQ(lin_column_entry_get(cols, -1, &again), QVRERR_BAD_ARGUMENT);
    ASSERT_EQ(lin_column_entry_get(cols, 40, &again), 0);   // past the first capacity
    EXPECT_EQ(cols->count, 41);
    EXPECT_EQ(lin_entry_position(again), 40);

    LinObject *o = nullptr;
    ASSERT_EQ(lin_object_create(f.env, c, &o, nullptr, -1, kTestType), 0);
    LinColumnEntry *const twice[3] = {e5, e5, e7};
    ASSERT_EQ(lin_add_var_refs(o, &o->references, twice, 3, LIN_REF_PROTECT, 1), 0);
    EXPECT_EQ(lin_list_count(&o->references), 2);
    EXPECT_EQ(lin_list_count(&e5->references), 1);
    EXPECT_EQ(e5->mark, -1);
    ASSERT_EQ(lin_add_var_refs(o, &o->references, twice + 2, 1, LIN_REF_PROTECT, 1), 0);
    EXPECT_EQ(lin_list_count(&o->references), 2);
    EXPECT_TRUE(lin_column_is_referenced(c, 5));
    EXPECT_FALSE(lin_column_is_referenced(c, 6));

    // Watching through another list shares the entry's reference for this object.
    ASSERT_EQ(lin_add_var_refs(o, &o->refs_second, twice, 1, LIN_REF_WATCH, 1), 0);
    EXPECT_EQ(lin_list_count(&e5->references), 1);
    EXPECT_EQ(lin_list_count(&e5->watchers), 1);
    lin_object_free(f.env, &o);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(lin_list_count(&e5->references), 0);
    EXPECT_EQ(lin_list_count(&e5->watchers), 0);
    EXPECT_FALSE(lin_column_is_referenced(c, 5));

    LinObject *holder = nullptr;
    ASSERT_EQ(lin_object_create(f.env, c, &holder, nullptr, -1, kTestType), 0);
    int nz = 0, starts[1] = {0};
    LinColumnEntry **entries = nullptr;
    double *values = nullptr, rhs[1] = {0};
    EXPECT_EQ(lin_row_block_add(holder, 1, &nz, starts, &entries, nullptr, rhs),
              QVRERR_BAD_ARGUMENT);
    EXPECT_EQ(lin_row_block_add(holder, 1, &nz, starts, &entries, &values, rhs), 0);
    EXPECT_EQ(lin_list_count(&holder->row_blocks), 1);
    lin_object_free(f.env, &holder);
}

// A walk that removes its current item goes on with the next; every item is seen once.
TEST(LinObjects, ListWalkSurvivesRemovingTheCurrentItem) {
    int items[5] = {0, 1, 2, 3, 4};
    LinList list;
    lin_list_init(&list);
    EXPECT_EQ(lin_list_remove(&list), QVRERR_NULL_POINTER);
    for (int &i : items) ASSERT_EQ(lin_list_append(&list, &i), 0);
    std::vector<int> seen;
    lin_list_rewind(&list);
    while (lin_list_has_next(&list)) {
        const int v = *static_cast<int *>(lin_list_next(&list));
        seen.push_back(v);
        if (v == 0 || v == 3 || v == 4) {
            ASSERT_EQ(lin_list_remove(&list), 0);
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(lin_list_count(&list), 2);
    EXPECT_EQ(lin_list_remove_item(&list, &items[2]), 1);
    EXPECT_EQ(lin_list_remove_item(&list, &items[2]), 0);
    lin_list_rewind(&list);
    ASSERT_TRUE(lin_list_has_next(&list));
    EXPECT_EQ(lin_list_next(&list), &items[1]);
    EXPECT_FALSE(lin_list_has_next(&list));
    ASSERT_EQ(lin_list_append(&list, &items[4]), 0);   // the tail follows removals
    EXPECT_EQ(list.tail->item, &items[4]);
    lin_list_clear(&list);
    EXPECT_EQ(lin_list_count(&list), 0);
}

// A clone gets copies of the objects (type data built again, nothing linearised again) that
// delete the clone's own rows and columns.
TEST(LinObjects, CloneCopiesTheObjects) {
    Fixture f;
    ASSERT_EQ(f.add(2, 1, 100), 0);
    ASSERT_EQ(f.add(1, 1, 200), 0);
    const int built = g_built, linearised = g_linearised;
    int status = 0;
    Problem *copy = QVRcloneprob(f.env, f.lp, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(QVRgetnumlin(f.env, copy), 2);
    EXPECT_EQ(g_built, built + 2);
    EXPECT_EQ(g_linearised, linearised);
    EXPECT_NE(copy->data->lin, f.lp->data->lin);
    ASSERT_EQ(QVRdellin(f.env, copy, 0), 0);
    EXPECT_EQ(f.obj_of(copy), concat(range(0, 10), {200}));
    EXPECT_EQ(f.obj(), concat(range(0, 10), {100, 101, 200}));
    EXPECT_EQ(QVRgetnumlin(f.env, f.lp), 2);
    QVRfreeprob(f.env, &copy);
}

// Each allocation of the call fails in turn: the failure's code comes back and nothing is
// half-built (an object is in or out with all it added). Leaks show under the sanitizer.
struct SweepCase {
    const char *name;
    int (*call)(Fixture &f);
    void (*check_failed)(Fixture &f);
};

const SweepCase kSweeps[] = {
    {"add an object",
     [](Fixture &f) { return f.add(2, 3, 100, 1); },
     [](Fixture &f) {
         EXPECT_EQ(QVRgetnumlin(f.env, f.lp), 1);
         EXPECT_EQ(f.obj(), concat(range(0, 10), {300}));
         EXPECT_EQ(f.rhs(), concat(range(0, 5), {300}));
     }},
    {"delete a set",
     [](Fixture &f) {
         int delstat[3] = {0, 1, 0};
         return QVRdelsetlin(f.env, f.lp, delstat);
     },
     [](Fixture &f) {
         // Refused before any deletion, or every object gone with what it added.
         if (QVRgetnumlin(f.env, f.lp) == 3) {
             EXPECT_EQ(f.obj(), concat(range(0, 10), {300, 400, 500}));
             return;
         }
         EXPECT_EQ(QVRgetnumlin(f.env, f.lp), 0);
         EXPECT_EQ(f.obj(), range(0, 10));
         EXPECT_EQ(f.rhs(), range(0, 5));
     }},
    {"clone",
     [](Fixture &f) {
         int status = 0;
         Problem *copy = QVRcloneprob(f.env, f.lp, &status);
         if (copy) {
             EXPECT_EQ(QVRgetnumlin(f.env, copy), 3);
             QVRfreeprob(f.env, &copy);
         }
         return status;
     },
     [](Fixture &f) { EXPECT_EQ(QVRgetnumlin(f.env, f.lp), 3); }},
};

TEST(LinObjects, AllocationFailuresLeaveNothingHalfBuilt) {
    for (const SweepCase &c : kSweeps) {
        SCOPED_TRACE(c.name);
        for (long nth = 0;; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth));
            Fixture f;
            ASSERT_EQ(f.add(1, 1, 300), 0);
            if (std::string(c.name) != "add an object") {
                ASSERT_EQ(f.add(1, 1, 400), 0);
                ASSERT_EQ(f.add(1, 1, 500), 0);
            }
            mem_fail_allocation(nth);
            const int status = c.call(f);
            const long counted = mem_allocations_counted();
            mem_fail_allocation(-1);
            if (counted <= nth) {
                EXPECT_EQ(status, 0);
                break;
            }
            if (status == 0) continue;   // the call did without that block
            EXPECT_EQ(status, QVRERR_NO_MEMORY);
            c.check_failed(f);
            EXPECT_EQ(f.lp->data->lin ? f.lp->data->lin->linearising : nullptr, nullptr);
        }
    }
}

}  // namespace
