// Every sparse, hypersparse and unit form must equal the dense solve to round-off on random
// sparse bases, before and after updates, with and without dense mode, and leave the
// factor's work arrays zero.
#include <gtest/gtest.h>

#include "lu_test_basis.h"

namespace {

// Forms differ from the dense solve only by summation order and where tiny values drop.
constexpr double kForms = 1e-9;

// Holds a sparse right-hand side as parallel lists of index and value. pv() hands out a view into
// these vectors rather than a copy, so the SparseRhs must outlive the view and must not grow while
// it is in use.
struct SparseRhs {
    std::vector<int> idx;
    std::vector<double> val;
    PackedVector pv() { return PackedVector{(int)idx.size(), idx.data(), val.data()}; }
    // Scatters by plain assignment, which equals the packed form only because random_rhs lists no
    // index twice.
    std::vector<double> dense(int m) const {
        std::vector<double> y(m, 0.0);
        for (size_t k = 0; k < idx.size(); ++k) y[idx[k]] = val[k];
        return y;
    }
};

// Shuffling the whole index range and taking its front gives distinct indices in random order, so
// the solves also see unsorted lists. A count above m yields m entries, and 0 yields an empty
// list.
SparseRhs random_rhs(int m, int nnz, std::mt19937 &rng) {
    SparseRhs r;
    std::vector<int> all(m);
    for (int i = 0; i < m; ++i) all[i] = i;
    std::shuffle(all.begin(), all.end(), rng);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int k = 0; k < nnz && k < m; ++k) {
        r.idx.push_back(all[k]);
        r.val.push_back(u(rng));
    }
    return r;
}

// Copies the whole value array and ignores the index list, so a stray value left off the list
// still shows up in a comparison.
std::vector<double> dense_of(const IndexedVector &v) {
    std::vector<double> x(v.values, v.values + v.dim);
    return x;
}

// Values off the list must be zero and listed values above the drop tolerance (nonzero only,
// for the sweeps of the two-vector solve, which test against 0.0).
void expect_list_consistent(const IndexedVector &v, double floor = kLuDrop) {
    // The marks serve both passes: the first finds indices listed twice, the second finds the
    // positions that must be exactly zero.
    std::vector<char> listed(v.dim, 0);
    for (int k = 0; k < v.nnz; ++k) {
        ASSERT_FALSE(listed[v.indices[k]]) << "listed twice";
        listed[v.indices[k]] = 1;
        EXPECT_GT(std::fabs(v.values[v.indices[k]]), floor);
    }
    for (int i = 0; i < v.dim; ++i)
        if (!listed[i]) {
            ASSERT_EQ(v.values[i], 0.0) << "unlisted value at " << i;
        }
}

// Rebuilds the dense vector from the list alone. The target starts at zero, so finding a nonzero
// there before the write means the row was already listed.
std::vector<double> dense_of(const PackedVector &v, int m) {
    std::vector<double> x(m, 0.0);
    for (int k = 0; k < v.length; ++k) {
        EXPECT_EQ(x[v.indices[k]], 0.0) << "row listed twice";
        x[v.indices[k]] = v.values[k];
    }
    return x;
}

// One random basis and the way it is factored. slack_share is the probability that a column is a
// signed unit vector: random_basis compares a draw from (-1, 1) with 2 * share - 1, so 0.7 gives
// the limit 0.4 and about 70% unit columns. per_col and dense_every set how many extra entries the
// other columns get.
struct Case {
    const char *name;
    int m;
    double slack_share;
    int per_col;
    bool dense_mode;
    bool slacks_first;
    int dense_every;
};
// The names become test name suffixes, so they must stay distinct once spaces turn into
// underscores. In "long columns", slots 0, 40, 80 and so on get 600 / 4 = 150 extra entries unless
// they were drawn as unit columns.
const Case kCases[] = {
    {"tiny", 6, 0.3, 2, false, false, 0},
    {"small dense", 40, 0.2, 6, false, false, 0},
    {"sparse", 400, 0.5, 2, false, false, 0},
    {"sparse in dense mode", 400, 0.5, 2, true, true, 0},
    {"slacks first", 400, 0.5, 2, false, true, 0},
    {"long columns", 600, 0.5, 1, false, true, 40},
    {"large hypersparse", 1500, 0.7, 1, false, true, 0},
};

class SolveProperty : public ::testing::TestWithParam<Case> {};

// Runs every solve form against the dense solves of the current factor and the reference.
void check_all_forms(TestBasis &t, std::mt19937 &rng) {
    // The dense solve is first held against the reference elimination, then serves as the
    // yardstick for the other forms. The reference works on t.b, so t.b must match the basis the
    // factor currently stands for.
    const int m = t.m;
    IndexedVector out;
    ASSERT_EQ(svec_indexed_alloc(&out, m), 0);
    PackedVector pout;
    ASSERT_EQ(svec_packed_alloc(&pout, m), 0);
    // The counts run from an empty right-hand side to a full one. For m = 400 they are 0, 1, 2, 5,
    // 41 and 400, so one factor is solved at very different densities.
    for (int nnz : {0, 1, 2, 5, m / 10 + 1, m}) {
        SCOPED_TRACE(nnz);
        SparseRhs r = random_rhs(m, nnz, rng);
        PackedVector rhs = r.pv();
        std::vector<double> y = r.dense(m);
        std::vector<double> want = t.solve(y, false);
        std::vector<double> dense(m);
        lu_ftran_dense(t.f, dense.data(), y.data());
        EXPECT_LT(max_rel_err(dense, want), 1e-9);

        lu_ftran_sparse(t.f, &out, &rhs);
        EXPECT_LT(max_rel_err(dense_of(out), dense), kForms);
        expect_list_consistent(out);
        EXPECT_EQ(t.f->spike.length, 0);
        t.expect_work_clear();

        lu_ftran_spike(t.f, &out, &rhs);
        EXPECT_LT(max_rel_err(dense_of(out), dense), kForms);
        // The spike must be copied here because lu_ftran_lower_spike below writes its own result
        // into the same f->spike.
        std::vector<int> si(t.f->spike.indices, t.f->spike.indices + t.f->spike.length);
        std::vector<double> sv(t.f->spike.values, t.f->spike.values + t.f->spike.length);
        t.expect_work_clear();
        lu_ftran_lower_spike(t.f, &rhs);
        ASSERT_EQ(t.f->spike.length, (int)si.size());
        // Same entries, possibly in another order.
        std::vector<double> a(m, 0.0), b(m, 0.0);
        // Scattering both spikes by index makes the comparison independent of entry order; the
        // length check before it rules out extra entries.
        for (size_t k = 0; k < si.size(); ++k) a[si[k]] = sv[k];
        for (int k = 0; k < t.f->spike.length; ++k) b[t.f->spike.indices[k]] = t.f->spike.values[k];
        EXPECT_LT(max_rel_err(a, b), 1e-12);
        t.expect_work_clear();

        // BTRAN: the rhs by slot.
        std::vector<double> bwant = t.solve(y, true);
        // The numbers in y are reused, but are now read by slot instead of by row. This overwrites
        // dense, so the FTRAN checks have to come first.
        lu_btran_dense(t.f, dense.data(), y.data());
        EXPECT_LT(max_rel_err(dense, bwant), 1e-9);
        lu_btran_sparse(t.f, &pout, &rhs);
        EXPECT_LT(max_rel_err(dense_of(pout, m), dense), kForms);
        t.expect_work_clear();
    }
    // Two-vector FTRAN in all its forms against the single solves.
    std::vector<double> out2(m, 0.0);
    // For m = 400 the first vector has 0, 1, 3 or 51 entries and the second 0, 2, 17 or 101, so
    // either one can be the denser or empty.
    for (int n1 : {0, 1, 3, m / 8 + 1}) {
        for (int n2 : {0, 2, m / 25 + 1, m / 4 + 1}) {
            SCOPED_TRACE(::testing::Message() << "two " << n1 << " " << n2);
            SparseRhs r1 = random_rhs(m, n1, rng), r2 = random_rhs(m, n2, rng);
            PackedVector p1 = r1.pv(), p2 = r2.pv();
            std::vector<double> x1(m), x2(m);
            lu_ftran_dense(t.f, x1.data(), r1.dense(m).data());
            lu_ftran_dense(t.f, x2.data(), r2.dense(m).data());
            // The single-vector solve supplies the expected spike. It is copied out before the
            // loop because the two-vector forms store theirs in f->spike as well.
            lu_ftran_spike(t.f, &out, &p1);
            std::vector<double> spike_want(m, 0.0);
            for (int k = 0; k < t.f->spike.length; ++k)
                spike_want[t.f->spike.indices[k]] = t.f->spike.values[k];
            // Turns the tolerance for the second result into one relative to its largest entry,
            // with 1 as the smallest scale so that tiny or zero results don't demand an impossible
            // match.
            double scale2 = 1.0;
            for (double v : x2) scale2 = std::max(scale2, std::fabs(v));
            // Forms 0 and 1 take the second vector packed, form 2 takes it dense in a separate
            // array, and forms 3 and 4 solve it in place in out2. Forms 0 to 2 start with out2 all
            // zero, which the clean-up at the end of each pass restores.
            for (int form = 0; form < 5; ++form) {
                SCOPED_TRACE(form);
                int both = 0, second = 0;
                std::vector<double> dense2 = r2.dense(m);
                if (form == 0) lu_ftran_two(t.f, &out, &p1, out2.data(), &p2);
                if (form == 1) lu_ftran_two_counted(t.f, &out, &p1, out2.data(), &p2, &both, &second);
                if (form == 2) lu_ftran_two_pack(t.f, out2.data(), dense2.data(), &out, &p1);
                if (form == 3) {
                    out2 = dense2;
                    lu_ftran_two_dense_in(t.f, out2.data(), out2.data(), &out, &p1);
                }
                if (form == 4) {
                    out2 = dense2;
                    lu_ftran_two_pack(t.f, out2.data(), out2.data(), &out, &p1);
                }
                EXPECT_LT(max_rel_err(dense_of(out), x1), kForms);
                expect_list_consistent(out, 0.0);
                // The second result is defined on the first one's list; the hypersparse form
                // may drop second-only values up to 1e-6 on the way.
                for (int k = 0; k < out.nnz; ++k) {
                    int d = out.indices[k];
                    EXPECT_NEAR(out2[d], x2[d], 1e-5 * scale2) << "slot " << d;
                    // Clearing the checked slots leaves only what was written off the list, which
                    // the scan below requires to be exactly zero. Form 3 is exempt, so its
                    // leftovers are wiped first.
                    out2[d] = 0.0;
                }
                if (form == 3) std::fill(out2.begin(), out2.end(), 0.0);
                for (double v : out2) ASSERT_EQ(v, 0.0);
                std::vector<double> spike(m, 0.0);
                for (int k = 0; k < t.f->spike.length; ++k)
                    spike[t.f->spike.indices[k]] = t.f->spike.values[k];
                EXPECT_LT(max_rel_err(spike, spike_want), kForms);
                EXPECT_GE(both, 0);
                EXPECT_GE(second, 0);
                t.expect_work_clear();
            }
        }
    }

    // Rows of the inverse for a few slots, every unit form.
    std::uniform_int_distribution<int> slot(0, m - 1);
    for (int k = 0; k < 4; ++k) {
        int d = slot(rng);
        SCOPED_TRACE(d);
        std::vector<double> e(m, 0.0), want(m);
        e[d] = 1.0;
        lu_btran_dense(t.f, want.data(), e.data());
        lu_btran_unit(t.f, &pout, d);
        EXPECT_LT(max_rel_err(dense_of(pout, m), want), kForms);
        t.expect_work_clear();
        // The second pass repeats the same slot while the row cache already belongs to it, so the
        // answer must not depend on whether the cache was filled beforehand.
        for (int rep = 0; rep < 2; ++rep) {
            lu_btran_unit_cached(t.f, &pout, d);
            EXPECT_LT(max_rel_err(dense_of(pout, m), want), kForms);
            EXPECT_EQ(t.f->row_cache_index, d);
            t.expect_work_clear();
        }
        int work = 0;
        lu_btran_unit_counted(t.f, &pout, d, &work);
        EXPECT_LT(max_rel_err(dense_of(pout, m), want), kForms);
        t.expect_work_clear();
        // A zero length marks the cached row as absent. The count above ran with the cache left by
        // the loop, while the next one has to do the U half again, hence work2 >= work.
        t.f->row_cache.length = 0;
        int work2 = 0;
        lu_btran_unit_counted(t.f, &pout, d, &work2);
        EXPECT_GE(work2, work);   // the U half is counted only when not cached
        t.expect_work_clear();
        t.f->row_cache.length = 0;
    }
    // A row of the inverse together with a second BTRAN; the second may lose values up to
    // 1e-6 where the first vanishes.
    IndexedVector rhs2;
    ASSERT_EQ(svec_indexed_alloc(&rhs2, m), 0);
    std::vector<double> alt2(m);
    for (int n2 : {0, 3, m / 5 + 1}) {
        SCOPED_TRACE(::testing::Message() << "alt " << n2);
        SparseRhs r2 = random_rhs(m, n2, rng);
        // The pushes below append, so entries of the previous round must go first.
        svec_indexed_clear(&rhs2);
        for (size_t k = 0; k < r2.idx.size(); ++k) svec_indexed_push(&rhs2, r2.idx[k], r2.val[k]);
        int d = slot(rng);
        std::vector<double> e(m, 0.0), want1(m), want2(m);
        e[d] = 1.0;
        lu_btran_dense(t.f, want1.data(), e.data());
        lu_btran_dense(t.f, want2.data(), r2.dense(m).data());
        lu_btran_unit_alt(t.f, &pout, d, alt2.data(), &rhs2);
        EXPECT_LT(max_rel_err(dense_of(pout, m), want1), kForms);
        EXPECT_LT(max_rel_err(alt2, want2), 1e-5);
        t.expect_work_clear();
        if (n2 == 0) {
            for (double v : alt2) EXPECT_EQ(v, 0.0);
        }
    }
    svec_indexed_free(&rhs2);

    // The condition step: out^T B is a vector of signs.
    std::vector<double> cond(m), z(m, 0.0);
    ASSERT_EQ(lu_btran_condest(t.f, cond.data(), z.data()), 0);
    t.expect_work_clear();
    for (int d = 0; d < m; ++d) {
        double s = 0.0;
        for (int i = 0; i < m; ++i) s += cond[i] * t.at(i, d);
        EXPECT_NEAR(std::fabs(s), 1.0, 1e-8) << "slot " << d;
    }

    // Runs on a fresh factor only; after updates, the caller checks this function right after each
    // update instead. Starting x at 0.5 shows that the scaled row is added to x and does not
    // replace it.
    if (t.f->update_count == 0) {
        int d = slot(rng);
        std::vector<double> x(m, 0.5), e(m, 0.0), row(m);
        e[d] = 1.0;
        lu_btran_dense(t.f, row.data(), e.data());
        lu_add_inverse_row(t.f, x.data(), -2.0, d);
        for (int i = 0; i < m; ++i) EXPECT_NEAR(x[i], 0.5 - 2.0 * row[i], kForms);
        EXPECT_EQ(t.f->row_cache.length, 0);
        t.expect_work_clear();
    }
    svec_indexed_free(&out);
    svec_packed_free(&pout);
}

TEST_P(SolveProperty, AllFormsMatchDense) {
    const Case &c = GetParam();
    // The fixed seed makes runs repeatable. "sparse" and "slacks first" both get 400 * 31 = 12400
    // and the same basis settings, so they solve the same matrix under different pivot orders.
    std::mt19937 rng(c.m * 31 + c.dense_mode);
    TestBasis t(c.m, random_basis(c.m, rng, c.slack_share, c.per_col, c.dense_every));
    t.factor(c.slacks_first ? slacks_first_order(t, rng) : std::vector<int>{}, c.dense_mode);
    check_all_forms(t, rng);
}

INSTANTIATE_TEST_SUITE_P(Bases, SolveProperty, ::testing::ValuesIn(kCases),
                         [](const auto &info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "small dense" becomes "small_dense".
                             std::string s = info.param.name;
                             for (char &ch : s)
                                 if (ch == ' ') ch = '_';
                             return s;
                         });

}  // namespace

namespace {

// A random entering column and a leaving slot where its tableau entry is large, so the
// updated basis stays well conditioned.
int pick_update(TestBasis &t, std::mt19937 &rng, std::vector<double> *col) {
    const int m = t.m;
    std::uniform_real_distribution<double> u(-1, 1);
    std::uniform_int_distribution<int> row(0, m - 1);
    col->assign(m, 0.0);
    // Asks for 1 to 4 entries, but a row drawn twice is overwritten, so the column may end up with
    // fewer.
    int nnz = 1 + row(rng) % 4;
    for (int k = 0; k < nnz; ++k) (*col)[row(rng)] = u(rng) * 3;
    std::vector<double> alpha = t.solve(*col, false);
    int best = 0;
    for (int d = 0; d < m; ++d)
        if (std::fabs(alpha[d]) > std::fabs(alpha[best])) best = d;
    // Exchanging slot d multiplies the determinant by alpha[d], so a small best entry would bring
    // the basis close to singular. The -1 tells the caller to skip this column.
    return std::fabs(alpha[best]) > 0.1 ? best : -1;
}

TEST_P(SolveProperty, AllFormsMatchDenseAfterUpdates) {
    const Case &c = GetParam();
    for (bool tight : {false, true}) {
        SCOPED_TRACE(tight ? "tight row file" : "roomy row file");
        std::mt19937 rng(c.m * 17 + tight);
        TestBasis t(c.m, random_basis(c.m, rng, c.slack_share, c.per_col, c.dense_every));
        t.factor(c.slacks_first ? slacks_first_order(t, rng) : std::vector<int>{}, c.dense_mode,
                 200, 0, tight);
        // The free room in the column-wise U file: 1 entry when tight, 4 * 400 + 64 = 1664 for a
        // roomy m = 400. The same spare and mult are passed to each update and carry over between
        // rounds.
        int spare = t.f->u_col_capacity - t.f->u_col_used;
        double mult = 2.0;
        int done = 0;
        for (int round = 0; round < 3; ++round) {
            for (int k = 0; k < 8; ++k) {
                std::vector<double> col;
                int a = pick_update(t, rng, &col);
                if (a < 0) continue;
                ASSERT_EQ(t.update(a, col, &spare, &mult), 0);
                ASSERT_EQ(t.f->valid, 1);
                // Right after an update, the row of its slot comes from the last row eta.
                std::vector<double> x(c.m, 1.0), e(c.m, 0.0), row(c.m);
                e[a] = 1.0;
                lu_btran_dense(t.f, row.data(), e.data());
                lu_add_inverse_row(t.f, x.data(), 3.0, a);
                // Rows of the inverse can have large entries, so the tolerance grows with the
                // largest one and stays at 1e-10 when none exceeds 1.
                double scale = 1.0;
                for (double v : row) scale = std::max(scale, std::fabs(v));
                for (int i = 0; i < c.m; ++i) ASSERT_NEAR(x[i], 1.0 + 3.0 * row[i], 1e-10 * scale);
                t.expect_work_clear();
                ++done;
            }
            SCOPED_TRACE(done);
            check_all_forms(t, rng);
            // Permutations stay inverse to each other.
            for (int o = 0; o < c.m; ++o) {
                // Updates may reorder the pivots, so both pairs of maps are walked over the full
                // range to prove they are still permutations.
                ASSERT_EQ(t.f->slot_to_order[t.f->order_to_slot[o]], o);
                ASSERT_EQ(t.f->pos_to_order[t.f->order_to_pos[o]], o);
            }
        }
        // Compared with done rather than 24, because rejected columns make no update.
        EXPECT_EQ(t.f->update_count, done);
    }
}

}  // namespace

namespace {

// The same checks on factors made by the library's own factorisation, with the sparse
// elimination only and with the dense block taking the nucleus.
TEST(SolvePropertyFactored, AllFormsMatchDenseWithAndWithoutDenseBlock) {
    struct {
        int m;
        double slack_share;
        int per_col;
    } bases[] = {{30, 0.3, 3}, {300, 0.5, 2}, {1200, 0.7, 1}};
    for (auto &b : bases) {
        for (bool dense_block : {false, true}) {
            SCOPED_TRACE(::testing::Message() << b.m << (dense_block ? " dense block" : ""));
            std::mt19937 rng(b.m + dense_block);
            // The final argument links each structural column to the next one's dominant row,
            // which leaves a nucleus for the factorisation to work on.
            TestBasis t(b.m, random_basis(b.m, rng, b.slack_share, b.per_col, 0, true));
            t.factor_real(dense_block);

            check_all_forms(t, rng);
            int spare = t.f->u_col_capacity - t.f->u_col_used;
            double mult = 2.0;
            for (int k = 0; k < 12; ++k) {
                std::vector<double> col;
                int a = pick_update(t, rng, &col);
                if (a < 0) continue;
                // On success, update also writes col into t.b, so the reference solves in the
                // second check_all_forms follow the changed basis.
                ASSERT_EQ(t.update(a, col, &spare, &mult), 0);
            }
            check_all_forms(t, rng);
        }
    }
}

}  // namespace
