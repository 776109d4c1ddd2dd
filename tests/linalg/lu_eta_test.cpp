/*
 * Checks a file of row etas and the factor record that holds one. An eta is a pivot position and a
 * run of scaled entries in shared index and value arrays; eta_beg marks where each run starts, and
 * first_touch records the earliest eta that reaches a position. The tests append rows by hand,
 * then check growth, copying and the transposed application against worked numbers. The last one
 * writes through the arrays of whole factor records to see that they do not overlap.
 */
#include <gtest/gtest.h>

#include "env/memory.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"

namespace {

// Sizes the eta arrays and marks first, then the entry arrays. The constructor uses EXPECT because
// gtest's fatal assertions return from the function and do not compile in a constructor.
struct EtaFixture {
    LuEtaFile f;
    EtaFixture(int capacity, int automatic, int positions, int entries) {
        lu_eta_init(&f);
        EXPECT_EQ(lu_eta_size(&f, capacity, automatic, positions), 0);
        EXPECT_EQ(lu_eta_resize_entries(&f, entries), 0);
    }
    ~EtaFixture() { lu_eta_free(&f); }
    // The vectors die when this returns, so the file must keep its own copy of the entries. The
    // tests list pos itself first, with the pivot as its value, so that entry scales to 1.
    void append(int pos, double pivot, std::vector<int> ind, std::vector<double> val) {
        PackedVector row{(int)ind.size(), ind.data(), val.data()};
        lu_eta_append_row(&f, pos, pivot, &row);
    }
};

TEST(LuEta, AppendScalesAndTracksFirstTouch) {
    EtaFixture e(10, 1, 6, 50);
    e.append(2, 4.0, {2, 0, 5}, {4.0, 2.0, -8.0});
    ASSERT_EQ(e.f.count, 1);
    EXPECT_EQ(e.f.last_appended, 1);
    EXPECT_EQ(e.f.eta_pos[0], 2);
    EXPECT_EQ(e.f.eta_beg[1], 3);
    EXPECT_DOUBLE_EQ(e.f.eta_val[0], 1.0);
    EXPECT_DOUBLE_EQ(e.f.eta_val[1], 0.5);
    EXPECT_DOUBLE_EQ(e.f.eta_val[2], -2.0);
    // Eta 0 reaches positions 0, 2 and 5; the others keep the no-touch value.
    const int first[6] = {0, kLuNoTouch, 0, kLuNoTouch, kLuNoTouch, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(e.f.first_touch[i], first[i]) << i;

    // A later eta lowers only untouched marks; it never raises one.
    e.append(1, 2.0, {1, 0}, {1.0, 3.0});
    EXPECT_EQ(e.f.first_touch[0], 0);
    EXPECT_EQ(e.f.first_touch[1], 1);
    EXPECT_EQ(e.f.eta_beg[2], 5);
}

TEST(LuEta, IdentityRowIsNotCommitted) {
    EtaFixture e(10, 1, 4, 20);
    // A row holding just its pivot changes nothing when applied. Its scaled entry and length are
    // still written, but count stays 0, so it is not part of the file.
    e.append(3, 2.5, {3}, {2.5});
    EXPECT_EQ(e.f.count, 0);
    EXPECT_EQ(e.f.last_appended, 0);
    EXPECT_EQ(e.f.last_len, 1);
    EXPECT_EQ(e.f.eta_ind[0], 3);
    EXPECT_DOUBLE_EQ(e.f.eta_val[0], 1.0);
}

TEST(LuEta, ReserveGrowsByItsRules) {
    EtaFixture e(100, 1, 4, 10);
    // need == capacity grows; with fewer than 5 etas the target is the capacity itself, so
    // the file gets need + n + 1 entries.
    EXPECT_EQ(lu_eta_reserve(&e.f, 10), 0);
    // Nothing is used yet, so need is 10 and the new size is 10 + 10 + 1 = 21.
    EXPECT_EQ(e.f.entry_capacity, 21);
    EXPECT_EQ(lu_eta_reserve(&e.f, 20), 0);   // 20 < 21: room already
    EXPECT_EQ(e.f.entry_capacity, 21);

    // Above the limit: refactorise, file untouched.
    e.f.entry_limit = 30;
    EXPECT_EQ(lu_eta_reserve(&e.f, 31), 1);
    EXPECT_EQ(e.f.entry_capacity, 21);

    // With 5 etas in an automatic file the target is 1.2 need / 6 x 100.
    e.f.entry_limit = kLuEntryLimit;
    // The second entry keeps each row from being an identity, which would not be counted.
    for (int k = 0; k < 5; ++k) e.append(k % 4, 1.0, {k % 4, (k + 1) % 4}, {1.0, 1.0});
    ASSERT_EQ(e.f.eta_beg[5], 10);
    // 10 used + 11 asked = 21, equal to the capacity, so the file has to grow again.
    EXPECT_EQ(lu_eta_reserve(&e.f, 11), 0);
    EXPECT_EQ(e.f.entry_capacity, 420);   // trunc(1.2 * 21 / 6 * 100)
}

TEST(LuEta, ResizeEtasKeepsModeWhenUnchanged) {
    EtaFixture e(10, 0, 4, 5);
    EXPECT_EQ(e.f.auto_interval, 0);
    // An unchanged capacity leaves the mode alone too; the 1 takes effect only with the new size
    // 20.
    EXPECT_EQ(lu_eta_resize_etas(&e.f, 10, 1), 0);
    EXPECT_EQ(e.f.auto_interval, 0);
    EXPECT_EQ(lu_eta_resize_etas(&e.f, 20, 1), 0);
    EXPECT_EQ(e.f.auto_interval, 1);
    EXPECT_EQ(e.f.capacity, 20);
    EXPECT_EQ(lu_eta_resize_etas(&e.f, -1, 0), 0);
    EXPECT_EQ(e.f.capacity, -1);
    EXPECT_EQ(e.f.eta_pos, nullptr);
}

TEST(LuEta, CopyReproducesTheEtas) {
    // b is smaller than a in etas, positions and entries, so the copy has to enlarge all three.
    EtaFixture a(8, 1, 5, 30), b(3, 0, 2, 4);
    a.append(1, 2.0, {1, 4}, {2.0, 6.0});
    a.append(4, 3.0, {4, 0, 2}, {3.0, 1.5, -3.0});
    b.f.refactor_flag = 1;
    ASSERT_EQ(lu_eta_copy(&b.f, &a.f), 0);
    EXPECT_EQ(b.f.capacity, 8);
    EXPECT_EQ(b.f.auto_interval, 1);
    EXPECT_EQ(b.f.count, 2);
    EXPECT_EQ(b.f.mark_size, 5);
    EXPECT_EQ(b.f.refactor_flag, 1);
    for (int k = 0; k <= 2; ++k) EXPECT_EQ(b.f.eta_beg[k], a.f.eta_beg[k]);
    // The 2 + 3 entries happen to equal the 5 positions, so one loop covers both entries and
    // marks.
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(b.f.eta_ind[k], a.f.eta_ind[k]);
        EXPECT_EQ(b.f.eta_val[k], a.f.eta_val[k]);
        EXPECT_EQ(b.f.first_touch[k], a.f.first_touch[k]);
    }
}

// The transposed list form lists each reached position once, in the order first reached,
// whatever room the list has: a list that ends exactly full (room 5 of 5 positions) and
// roomier ones give the same values, list and marks as the dense form.
TEST(LuEta, TransposedListIsTheSameForEveryRoom) {
    EtaFixture e(10, 1, 5, 50);
    e.append(0, 1.0, {0, 1}, {1.0, 2.0});
    e.append(3, 1.0, {3, 2, 4}, {1.0, -1.0, 0.5});
    // The last eta goes first: x[3] = 2 adds 2*-1 to x[2] and 2*0.5 to x[4]. Then x[0] = 1 adds
    // 1*2 to x[1].
    const double want[5] = {1.0, 2.0, -2.0, 2.0, 1.0};
    double dense[5] = {1.0, 0.0, 0.0, 2.0, 0.0};
    lu_eta_apply_trans_dense(&e.f, dense);
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(dense[i], want[i]) << i;
    for (int room : {5, 6, 8}) {
        SCOPED_TRACE(room);
        double x[5] = {1.0, 0.0, 0.0, 2.0, 0.0};
        // Marks and list agree on entry: the two nonzeros, 3 and 0, are both listed and marked.
        int marks[5] = {1, 0, 0, 1, 0};
        std::vector<int> list(room, -1);
        list[0] = 3;
        list[1] = 0;
        int n = 2;
        EXPECT_EQ(lu_eta_apply_trans_list_counted(&e.f, x, marks, list.data(), &n, room), 5);
        ASSERT_EQ(n, 5);
        EXPECT_EQ(std::vector<int>(list.begin(), list.begin() + n),
                  (std::vector<int>{3, 0, 2, 4, 1}));
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(marks[i], 1) << i;
            EXPECT_EQ(x[i], dense[i]) << i;
        }
    }
}

TEST(LuFactorRecord, CreateCarvesDisjointZeroedArrays) {
    // Size 0 still needs one entry per array, as the loops over iv and dv run to m inclusive.
    for (int m : {0, 1, 7, 64}) {
        SCOPED_TRACE(m);
        LuFactor *f = nullptr;
        ASSERT_EQ(lu_factor_create(m, 100, 1, &f), 0);
        EXPECT_EQ(f->dim, m);
        EXPECT_EQ(f->valid, 0);
        EXPECT_EQ(f->singleton_order, 1);
        EXPECT_EQ(f->row_cache_index, -1);
        EXPECT_DOUBLE_EQ(f->dense_density, 0.6);
        EXPECT_EQ(f->etas.capacity, 100);
        EXPECT_EQ(f->etas.mark_size, m);
        EXPECT_EQ(f->heap.capacity, m);
        // Writing every array in full must not disturb any other (checked by the sanitiser
        // build and by the read-back below).
        int *iv[16] = {f->l_col_beg, f->l_col_end, f->row_to_pos, f->u_row_beg, f->u_row_end,
                       f->u_row_len, f->pos_to_row, f->order_to_slot, f->order_to_pos,
                       f->slot_to_order, f->pos_to_order, f->u_col_beg, f->u_col_end,
                       f->u_col_count, f->pos_mark, f->row_mark};
        double *dv[7] = {f->u_diag_inv, f->dense_work,  f->outer_work, f->pos_work,
                         f->outer_work2, f->pos_work2, f->factor_scratch};
        for (int a = 0; a < 16; ++a)
            for (int i = 0; i <= m; ++i) EXPECT_EQ(iv[a][i], 0);
        // All writes come before the read-back. Each int array gets its own number, so an overlap
        // shows up as a wrong number in the array written earlier.
        for (int a = 0; a < 16; ++a)
            for (int i = 0; i <= m; ++i) iv[a][i] = a;
        for (int a = 0; a < 7; ++a)
            for (int i = 0; i <= m; ++i) dv[a][i] = a + 0.5;
        // These are filled for m entries, not m + 1, with negative values that no array above
        // holds.
        for (int i = 0; i < m; ++i) {
            f->row_cache.indices[i] = -1;
            f->row_cache.values[i] = -1.5;
            f->spike.indices[i] = -2;
            f->spike.values[i] = -2.5;
        }
        for (int a = 0; a < 16; ++a)
            for (int i = 0; i <= m; ++i) ASSERT_EQ(iv[a][i], a);
        for (int a = 0; a < 7; ++a)
            for (int i = 0; i <= m; ++i) ASSERT_EQ(dv[a][i], a + 0.5);
        for (int i = 0; i < m; ++i) {
            ASSERT_EQ(f->row_cache.indices[i], -1);
            ASSERT_EQ(f->row_cache.values[i], -1.5);
        }
        lu_factor_destroy(&f);
        EXPECT_EQ(f, nullptr);
    }
}

}  // namespace
