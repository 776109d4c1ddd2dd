// Symbolic factorisation of the supernodal factor: its structure must hold the pattern of an
// LDL' elimination of the (ordered) matrix, supernodes must be runs of consecutive columns
// sharing one row list, and the amalgamation must keep every supernode after its descendants.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "chol_test_matrix.h"
#include "env/env.h"
#include "env/memory.h"
#include "linalg/chol_factor.h"
#include "qovra.h"

namespace {

// A symmetric pattern in factor positions (perm is the identity on entry).
struct Pattern {
    int n;
    std::vector<std::vector<char>> a;
    explicit Pattern(int size) : n(size), a(size, std::vector<char>(size, 0)) {
        for (int i = 0; i < n; ++i) a[i][i] = 1;
    }
    void set(int i, int j) { a[i][j] = a[j][i] = 1; }

    static void rows(const void *data, int i, int *out, int *marks, int *count) {
        const Pattern *p = static_cast<const Pattern *>(data);
        for (int r = i + 1; r < p->n; ++r)
            if (p->a[i][r] && !marks[r]) {
                marks[r] = 1;
                out[(*count)++] = r;
            }
    }
    // The structure of L of an elimination in the given order: filled pattern in new numbering.
    std::vector<std::vector<char>> filled(const std::vector<int> &perm) const {
        std::vector<std::vector<char>> f(n, std::vector<char>(n, 0));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) f[i][j] = a[perm[i]][perm[j]];
        for (int k = 0; k < n; ++k)
            for (int i = k + 1; i < n; ++i)
                if (f[i][k])
                    for (int j = k + 1; j <= i; ++j)
                        if (f[j][k]) f[i][j] = f[j][i] = 1;
        return f;
    }
};

struct TestFactor : ResultsEnv {
    CholFactor *f = nullptr;
    ~TestFactor() { chol_factor_free(&f); }
    int factor(const Pattern &p, int threads = 1) {
        return chol_test_symbolic(env, &f, p.n, Pattern::rows, &p, threads, true, nullptr);
    }
    int supernodes() const {
        int count = 0;
        for (int j = 0; j < f->n; j = f->supmap[j] + 1) ++count;
        return count;
    }
};

// Invariants of a finished structure, and that it holds the elimination pattern.
void check_structure(const CholFactor *f, const Pattern &p) {
    int n = f->n;
    std::vector<int> perm(f->perm, f->perm + n);
    for (int k = 0; k < n; ++k) ASSERT_EQ(f->iperm[perm[k]], k);
    auto full = p.filled(perm);
    double nnz = 0;
    for (int h = 0; h < n;) {
        int last = f->supmap[h];
        ASSERT_GE(last, h);
        for (int j = h; j <= last; ++j) {
            if (j > h) {
                ASSERT_EQ(f->supmap[j], h);
            }
            ASSERT_EQ(f->rowlist[j], f->rowlist[h] + (j - h));
            ASSERT_EQ(f->colcnt[j], f->colcnt[h] - (j - h));
        }
        const int *list = f->rowlist[h];
        for (int k = 0; k <= last - h; ++k) ASSERT_EQ(list[k], h + k);   // diagonal block first
        for (int k = 1; k < f->colcnt[h]; ++k) ASSERT_LT(list[k - 1], list[k]);
        // A supernode's rows below its block lie in later supernodes (its ancestors).
        if (f->colcnt[h] > last - h + 1) {
            ASSERT_GT(list[last - h + 1], last);
        }
        h = last + 1;
    }
    for (int j = 0; j < n; ++j) {
        nnz += f->colcnt[j];
        std::set<int> rows(f->rowlist[j], f->rowlist[j] + f->colcnt[j]);
        for (int i = j; i < n; ++i)
            if (full[i][j]) {
                ASSERT_TRUE(rows.count(i)) << "L(" << i << "," << j << ") missing";
            }
    }
    EXPECT_EQ(f->nnz, nnz);
    EXPECT_EQ(f->colbeg[n], static_cast<int>(nnz));
    // Panels are runs of columns within one supernode.
    for (int a = 0; a < n; a = f->panelmap[a] + 1) {
        int h = f->supmap[a] >= a ? a : f->supmap[a];
        ASSERT_LE(f->panelmap[a], h == a ? f->supmap[a] : f->supmap[h]);
    }
}

TEST(CholSymbolic, DiagonalAndFullMatrices) {
    const int n = 6;
    {
        TestFactor t;
        Pattern diag(n);
        ASSERT_EQ(t.factor(diag), 0);
        check_structure(t.f, diag);
        EXPECT_EQ(t.supernodes(), n);
        for (int j = 0; j < n; ++j) EXPECT_EQ(t.f->supmap[j], j);
    }
    {
        TestFactor t;
        Pattern full(n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j) full.set(i, j);
        ASSERT_EQ(t.factor(full), 0);
        check_structure(t.f, full);
        EXPECT_EQ(t.supernodes(), 1);
        EXPECT_EQ(t.f->supmap[0], n - 1);
        EXPECT_EQ(t.f->flops, 91.0);   // 36 + 25 + ... + 1
    }
}

TEST(CholSymbolic, RandomPatternsHoldTheEliminationStructure) {
    std::mt19937 gen(17);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        int n = 5 + trial * 3;
        Pattern p(n);
        std::uniform_int_distribution<int> pick(0, n - 1);
        int edges = n * (1 + trial % 4);
        for (int e = 0; e < edges; ++e) p.set(pick(gen), pick(gen));
        TestFactor t;
        ASSERT_EQ(t.factor(p), 0);
        check_structure(t.f, p);
    }
}

TEST(CholSymbolic, ChainOfJoiningColumnsAndWiderChildFirst) {
    // Columns 0 and 1 form a supernode of width 2 (rows 0, 1, 4), column 2 one of width 1
    // (rows 2, 4), column 3 stands alone and column 4 is the parent. Both children add no
    // zero rows to the parent (equal scores); the wider merges first, then the other, so the
    // merged columns end as 2, 0, 1, 4, after the lone column 3.
    Pattern p(5);
    p.set(0, 1);
    p.set(0, 4);
    p.set(1, 4);
    p.set(2, 4);
    TestFactor t;
    ASSERT_EQ(t.factor(p), 0);
    check_structure(t.f, p);
    EXPECT_EQ(t.supernodes(), 2);
    EXPECT_EQ(std::vector<int>(t.f->perm, t.f->perm + 5), (std::vector<int>{3, 2, 0, 1, 4}));
}

TEST(CholSymbolic, WideBlockTakesNoCostlyChild) {
    // A root of 60 columns over a child whose single row below is one of them: merging would
    // give the child 59 zero rows, so the two stay apart.
    Pattern p(61);
    for (int i = 1; i < 61; ++i)
        for (int j = 1; j < i; ++j) p.set(i, j);
    p.set(0, 1);
    TestFactor t;
    ASSERT_EQ(t.factor(p), 0);
    check_structure(t.f, p);
    EXPECT_EQ(t.supernodes(), 2);
}

TEST(CholSymbolic, HistogramOfSupernodeWidths) {
    TestFactor t;
    std::vector<int> supmap(43), scratch(43);
    supmap[0] = 0;
    supmap[1] = 2;
    supmap[2] = 1;
    supmap[3] = 42;
    for (int j = 4; j < 43; ++j) supmap[j] = 3;
    chol_print_supernodes(t.env, supmap.data(), 43, scratch.data());
    EXPECT_EQ(t.results.all(),
              "L has 3 super-nodes.\n"
              "Histogram of super-node widths:\n"
              "SupWidth:      1      2     40\n"
              "  Number:      1      1      1\n\n");
}

TEST(CholSymbolic, StatisticsAndSizeTests) {
    Pattern p(5);
    p.set(0, 4);
    p.set(1, 4);
    struct Case { const char *name; int display; int ooc; double limit_mb; int status; };
    const Case cases[] = {
        {"quiet, in core", 0, 0, 1e75, 0},
        {"fits working memory", 2, 1, 1e75, 0},
        {"above the size limit", 1, 0, 1e-6, QVRERR_NO_MEMORY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestFactor t;
        QVRsetintparam(t.env, QVR_PARAM_BARDISPLAY, c.display);
        QVRsetintparam(t.env, QVR_PARAM_BAROOC, c.ooc);
        QVRsetdblparam(t.env, 3021, c.limit_mb);
        ASSERT_EQ(t.factor(p, 2), c.status);
        EXPECT_EQ(t.f->ooc, 0);
        std::string out = t.results.all();
        if (c.display == 0) {
            EXPECT_EQ(out, "");
            continue;
        }
        EXPECT_NE(out.find("Summary statistics for factor of Q:\n"
                           "  Threads                   = 2\n"
                           "  Rows in Factor            = 5\n"),
                  std::string::npos);
        EXPECT_EQ(out.find("Histogram") != std::string::npos, c.display == 2);
        if (c.status == 0) {
            EXPECT_NE(t.f->lval, nullptr);
        }
    }
}

TEST(CholSymbolic, GetColumnReadsThePanelLayout) {
    // One supernode of 3 columns over rows 0..4: the packed triangle, then rows 3 and 4.
    Pattern p(5);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j) p.set(i, j);
    TestFactor t;
    ASSERT_EQ(t.factor(p), 0);
    ASSERT_EQ(t.supernodes(), 1);   // column 0 is full: one trailing block of 5
    // Cut the supernode into a panel of 3 and one of 2 to read the layout of a panel.
    CholFactor *f = t.f;
    f->panelmap[0] = 2; f->panelmap[1] = 0; f->panelmap[2] = 0;
    f->panelmap[3] = 4; f->panelmap[4] = 3;
    for (int k = 0; k < f->colbeg[5]; ++k) f->lval[k] = k;
    int count = 0, rows[5];
    double values[5];
    chol_get_column(f, 1, &count, rows, values);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::vector<int>(rows, rows + 4), (std::vector<int>{1, 2, 3, 4}));
    // Triangle slots (1,1) = 2, (2,1) = 4; rows 3 and 4 at 6 + 0*3 + 1 and 6 + 1*3 + 1.
    EXPECT_EQ(std::vector<double>(values, values + 4), (std::vector<double>{2, 4, 7, 10}));
    chol_get_column(f, 4, &count, rows, values);   // second panel starts at colbeg[3] = 12
    ASSERT_EQ(count, 1);
    EXPECT_EQ(rows[0], 4);
    EXPECT_EQ(values[0], 14.0);
}

TEST(CholSymbolic, AllocationFailuresLeaveAFreeableFactor) {
    std::mt19937 gen(3);
    Pattern p(40);
    std::uniform_int_distribution<int> pick(0, 39);
    for (int e = 0; e < 80; ++e) p.set(pick(gen), pick(gen));
    for (long nth = 0;; ++nth) {
        TestFactor t;
        mem_fail_allocation(nth);
        int status = t.factor(p);
        mem_fail_allocation(-1);
        if (status == 0) break;
        EXPECT_EQ(status, QVRERR_NO_MEMORY);
    }
}

// Everything a reader sees of a finished factor: each column through chol_get_column, the
// pivots and the permutation.
struct FactorReading {
    std::vector<std::vector<int>> rows;
    std::vector<std::vector<double>> values;
    std::vector<double> diag;
    std::vector<int> perm, iperm;
    bool operator==(const FactorReading &) const = default;
};

FactorReading read_factor(const CholFactor *f) {
    FactorReading r;
    std::vector<int> rows(f->n);
    std::vector<double> values(f->n);
    for (int j = 0; j < f->n; ++j) {
        int count = 0;
        chol_get_column(f, j, &count, rows.data(), values.data());
        r.rows.emplace_back(rows.begin(), rows.begin() + count);
        r.values.emplace_back(values.begin(), values.begin() + count);
    }
    r.diag.assign(f->diag, f->diag + f->n);
    r.perm.assign(f->perm, f->perm + f->n);
    r.iperm.assign(f->iperm, f->iperm + f->n);
    return r;
}

TEST(CholSymbolic, APackedFactorReadsAsBefore) {
    std::mt19937 gen(103);
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        const int n = std::uniform_int_distribution<int>(1, 40)(gen);
        Pattern p(n);
        std::uniform_int_distribution<int> pick(0, n - 1);
        for (int e = 0; e < 2 * n; ++e) p.set(pick(gen), pick(gen));
        TestFactor t;
        ASSERT_EQ(t.factor(p), 0);
        CholFactor *f = t.f;
        for (int k = 0; k < f->colbeg[n]; ++k) f->lval[k] = 0.5 * k + 1;
        for (int j = 0; j < n; ++j) f->diag[j] = j - 3.5;
        const FactorReading before = read_factor(f);
        chol_factor_release_buffers(f);
        // Without the block the factor stays as it was.
        mem_fail_allocation(0);
        EXPECT_EQ(chol_factor_pack(f), QVRERR_NO_MEMORY);
        mem_fail_allocation(-1);
        EXPECT_EQ(f->packed, 0);
        EXPECT_EQ(read_factor(f), before);
        ASSERT_EQ(chol_factor_pack(f), 0);
        ASSERT_EQ(f->packed, 1);
        EXPECT_EQ(read_factor(f), before);
        check_structure(f, p);
    }
}

TEST(CholSymbolic, GrowsThreadBuffersToTheBarrierThreadCount) {
    TestFactor t;
    ASSERT_EQ(chol_factor_create(t.env, &t.f, 5, 7, 1), 0);
    EXPECT_EQ(t.f->taskbeg, nullptr);
    EXPECT_EQ(t.f->updbuflen, 7 * 7 + 3 * 7 + 2);   // narrower than a tile, in core
    ASSERT_EQ(chol_factor_grow_threads(t.env, t.f), 0);   // one barrier thread: nothing to do
    EXPECT_EQ(t.f->nthreads, 1);
    QVRsetintparam(t.env, QVR_PARAM_THREADS, 2);
    ASSERT_EQ(chol_factor_grow_threads(t.env, t.f), 0);
    EXPECT_EQ(t.f->nthreads, 2);
    ASSERT_NE(t.f->taskbeg, nullptr);
    ASSERT_NE(t.f->done, nullptr);
    t.f->updbuf[2 * t.f->updbuflen - 1] = 1.0;   // the second thread's slice exists
    t.f->relidx[2 * 7 - 1] = 1;
}

}  // namespace
