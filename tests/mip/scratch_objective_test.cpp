// The scratch pool of a search thread, and the objective step that objective integrality finds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/memory.h"
#include "mip/mip.h"
#include "mip/mip_scratch.h"
#include "mip/mip_thread.h"
#include "mip_fixture.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"

namespace {

// Only the pool is set up in the zeroed thread record. It is freed before the record, since it is
// reached through it.
struct PoolThread {
    MipThread *t = alloc_zeroed<MipThread>(1);
    PoolThread(int rows, int cols) { EXPECT_EQ(mip_scratch_create(t, rows, cols), 0); }
    ~PoolThread() {
        mip_scratch_free(&t->scratch);
        mem_free(&t);
    }
};

// Class 0 holds one double per column, classes 1 and 2 one int per column: 5 x 8 = 40 and 5 x 4 =
// 20 bytes. The 3 rows do not enter.
TEST(ScratchPool, ClassSizesFollowTheColumns) {
    PoolThread p(3, 5);
    const ScratchPool *pool = p.t->scratch;
    EXPECT_EQ(pool->rows, 3);
    EXPECT_EQ(pool->cols, 5);
    EXPECT_EQ(pool->class_bytes[0], 40u);
    EXPECT_EQ(pool->class_bytes[1], 20u);
    EXPECT_EQ(pool->class_bytes[2], 20u);
    // A wrong size or class allocates nothing.
    EXPECT_EQ(mip_scratch_get(p.t, 1, 40), nullptr);
    // 20 bytes fits classes 1 and 2 but not 0; 3 and -1 lie just outside the class range.
    EXPECT_EQ(mip_scratch_get(p.t, 0, 20), nullptr);
    EXPECT_EQ(mip_scratch_get(p.t, 3, 20), nullptr);
    EXPECT_EQ(mip_scratch_get(p.t, -1, 20), nullptr);
    EXPECT_EQ(pool->free_head[0], nullptr);
    EXPECT_EQ(pool->free_head[1], nullptr);
}

TEST(ScratchPool, BuffersAreRecycledPerClass) {
    PoolThread p(2, 6);
    void *a = mip_scratch_get(p.t, 0, 48);
    void *b = mip_scratch_get(p.t, 0, 48);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    static_cast<double *>(a)[5] = 7.0;   // the whole class size is usable
    // A put that takes the buffer clears the caller's pointer, so the address is kept aside to
    // recognise the buffer when it comes back.
    void *kept = a;
    mip_scratch_put(p.t, &a, 0, 48);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(mip_scratch_get(p.t, 0, 48), kept);   // the same buffer comes back
    // A put of the wrong size or class leaves the buffer with the caller.
    void *c = b;
    // c is a copy of b, so b stays usable whatever happens to c. A put that took the buffer would
    // have cleared c.
    mip_scratch_put(p.t, &c, 1, 48);
    EXPECT_EQ(c, b);
    mip_scratch_put(p.t, &c, 3, 48);
    EXPECT_EQ(c, b);
    mip_scratch_put(p.t, &c, 0, 40);
    EXPECT_EQ(c, b);
    void *none = nullptr;
    mip_scratch_put(p.t, &none, 0, 48);   // an empty slot is no buffer
    // The first buffer is out again and b was never taken, so a refused put that had still linked
    // its buffer would show here.
    EXPECT_EQ(p.t->scratch->free_head[0], nullptr);
    // The int classes keep their own lists; buffers left on the lists go with the pool.
    void *i1 = mip_scratch_get(p.t, 1, 24);
    void *i2 = mip_scratch_get(p.t, 2, 24);
    ASSERT_NE(i1, nullptr);
    ASSERT_NE(i2, nullptr);
    void *k1 = i1, *k2 = i2;
    mip_scratch_put(p.t, &i1, 1, 24);
    mip_scratch_put(p.t, &i2, 2, 24);
    EXPECT_EQ(mip_scratch_get(p.t, 2, 24), k2);
    EXPECT_EQ(mip_scratch_get(p.t, 1, 24), k1);
    mip_scratch_put(p.t, &k1, 1, 24);
    mip_scratch_put(p.t, &k2, 2, 24);
    mip_scratch_put(p.t, &kept, 0, 48);
    mip_scratch_put(p.t, &b, 0, 48);
}

// Without columns every class holds 4-byte buffers, small as they are they carry the list's
// link: two of them go onto a list and come back in the reverse order.
TEST(ScratchPool, NoColumnsGivesFourByteBuffers) {
    PoolThread p(0, 0);
    for (int cls = 0; cls < kScratchClasses; ++cls) {
        SCOPED_TRACE(cls);
        EXPECT_EQ(p.t->scratch->class_bytes[cls], 4u);
        void *a = mip_scratch_get(p.t, cls, 0);   // a size below 4 is asked as 4
        void *b = mip_scratch_get(p.t, cls, 4);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        void *first = a, *second = b;
        mip_scratch_put(p.t, &a, cls, 4);
        // Sizes below 4 count as 4 in a put as well, so 2 matches the class. The list now holds b,
        // then a, and each get takes from its head.
        mip_scratch_put(p.t, &b, cls, 2);
        EXPECT_EQ(mip_scratch_get(p.t, cls, 4), second);
        EXPECT_EQ(mip_scratch_get(p.t, cls, 4), first);
        mip_scratch_put(p.t, &first, cls, 4);
        mip_scratch_put(p.t, &second, cls, 4);
    }
}

TEST(ScratchPool, OutOfMemoryGivesNull) {
    PoolThread p(1, 3);
    // 0 makes the next allocation fail and -1 turns that off. The free list is empty, so this get
    // has to allocate.
    mem_fail_allocation(0);
    EXPECT_EQ(mip_scratch_get(p.t, 0, 24), nullptr);
    mem_fail_allocation(-1);
    EXPECT_EQ(p.t->scratch->free_head[0], nullptr);
    MipThread *t = alloc_zeroed<MipThread>(1);
    mem_fail_allocation(0);
    EXPECT_EQ(mip_scratch_create(t, 1, 3), QVRERR_NO_MEMORY);
    mem_fail_allocation(-1);
    // A failed create leaves no pool behind, so the thread record is all there is to free.
    EXPECT_EQ(t->scratch, nullptr);
    mem_free(&t);
}

TEST(MipGcd, Euclid) {
    EXPECT_EQ(mip_gcd(12, 18), 6);
    EXPECT_EQ(mip_gcd(18, 12), 6);
    EXPECT_EQ(mip_gcd(7, 0), 7);
    EXPECT_EQ(mip_gcd(0, 9), 9);
    EXPECT_EQ(mip_gcd(101, 100), 1);
    // A negative second argument acts like 0: the first argument comes back, not the divisor 1 of
    // the magnitudes.
    EXPECT_EQ(mip_gcd(5, -3), 5);
}

struct StepCase {
    const char *what;
    std::string ctype;
    std::vector<double> cost;
    double offset;
    int integral;
    double step;
};

// Coefficients are taken as whole hundredths in an int, and the step is the gcd of their
// magnitudes divided by 100. 0.5 and 1 become 50 and 100, so the step is 0.5; 1.01 and 1 become
// 101 and 100 with gcd 1, so it is 0.01. 3e7 would become 3e9, beyond a 32-bit int, and 0.005 is
// half a hundredth, so both give step 0, which means no step was found.
TEST(ObjectiveIntegrality, StepOfTheLinearObjective) {
    const StepCase cases[] = {
        {"3x + 6y + 9z", "III", {3, 6, 9}, 0.0, 1, 3.0},
        {"0.5x + y", "II", {0.5, 1}, 0.0, 0, 0.5},
        {"1.01x + y", "IB", {1.01, 1}, 0.0, 0, 0.01},
        {"negative coefficients", "II", {-4, 6}, 0.0, 1, 2.0},
        {"a costed continuous column", "IC", {3, 1e-9}, 0.0, 0, 0.0},
        {"a continuous column below 1e-10", "IC", {3, 1e-11}, 0.0, 1, 3.0},
        {"an offset of 2.5", "II", {3, 6}, 2.5, 0, 0.0},
        {"an integral offset", "II", {3, 6}, -7.0, 1, 3.0},
        {"no cost", "II", {0, 0}, 4.0, 1, 1.0},
        {"a coefficient beyond the int range", "II", {3, 3e7}, 0.0, 0, 0.0},
        {"not a whole number of hundredths", "II", {0.005, 1}, 0.0, 0, 0.0},
    };
    for (const StepCase &c : cases) {
        SCOPED_TRACE(c.what);
        MipModel m(c.ctype, c.cost, {}, {});
        m.lp->data->obj_offset = c.offset;
        // Neither -1 is an expected result, so an output that was left unwritten fails the checks.
        int integral = -1;
        double step = -1;
        ASSERT_EQ(mip_objective_integrality(m.env(), m.lp, &integral, &step), 0);
        EXPECT_EQ(integral, c.integral);
        EXPECT_DOUBLE_EQ(step, c.step);
        // Both result pointers may be null.
        EXPECT_EQ(mip_objective_integrality(m.env(), m.lp, nullptr, nullptr), 0);
    }
}

// 0.5 x'Qx with Q = [[2, 1], [1, 4]]: kept values 100, 100, 100 and 200, step 1. A continuous
// column in Q has no step; a diagonal Q counts each entry half.
TEST(ObjectiveIntegrality, StepOfTheQuadraticObjective) {
    // The matrix is stored in full, with the off-diagonal 1 in both columns. The objective is
    // therefore x1^2 + x1 x2 + 2 x2^2, which takes whole values at integer points.
    const int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
    const double val[4] = {2, 1, 1, 4};
    for (const char *types : {"II", "IC"}) {
        SCOPED_TRACE(types);
        MipModel m(types, {}, {}, {});
        ASSERT_EQ(QVRcopyquad(m.env(), m.lp, beg, cnt, ind, val), 0);
        int integral = -1;
        double step = -1;
        ASSERT_EQ(mip_objective_integrality(m.env(), m.lp, &integral, &step), 0);
        const bool all_integer = std::string(types) == "II";
        EXPECT_EQ(integral, all_integer ? 1 : 0);
        EXPECT_DOUBLE_EQ(step, all_integer ? 1.0 : 0.0);
    }
    MipModel sep("II", {}, {}, {});
    // Half of each entry gives 1.5 x1^2 + 3 x2^2; the gcd of 150 and 300 is 150, hence the step
    // 1.5.
    const double diag[2] = {3, 6};
    ASSERT_EQ(QVRcopyqpsep(sep.env(), sep.lp, diag), 0);
    int integral = -1;
    double step = -1;
    ASSERT_EQ(mip_objective_integrality(sep.env(), sep.lp, &integral, &step), 0);
    EXPECT_EQ(integral, 1);   // kept 150 and 300
    EXPECT_DOUBLE_EQ(step, 1.5);
}

// The costs 3 and 6 alone would give step 3. Adding the one constraint x1^2 <= 4 is enough to get
// no step, although both columns are integer.
TEST(ObjectiveIntegrality, QuadraticConstraintsHaveNoStep) {
    MipModel m("II", {3, 6}, {}, {});
    ASSERT_EQ(qc_set_create(&m.lp->qconstrs), 0);
    const int col = 0;
    const double one = 1.0;
    ASSERT_EQ(qc_append(m.lp->qconstrs, 0, 1, 4.0, 'L', nullptr, nullptr, &col, &col, &one,
                        nullptr),
              0);
    int integral = -1;
    double step = -1;
    ASSERT_EQ(mip_objective_integrality(m.env(), m.lp, &integral, &step), 0);
    EXPECT_EQ(integral, 0);
    EXPECT_EQ(step, 0.0);
}

TEST(ObjectiveIntegrality, OutOfMemory) {
    MipModel m("II", {3, 6}, {}, {});
    int integral = -1;
    double step = -1;
    mem_fail_allocation(0);
    EXPECT_EQ(mip_objective_integrality(m.env(), m.lp, &integral, &step), QVRERR_NO_MEMORY);
    mem_fail_allocation(-1);
    // The outputs are set to 0 even though the call fails, so a caller reading them after the
    // error finds no step rather than its own old values.
    EXPECT_EQ(integral, 0);
    EXPECT_EQ(step, 0.0);
}

}  // namespace
