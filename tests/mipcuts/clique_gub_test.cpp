// Cliques from rows, the clique cut separator and the GUB cover cuts on hand-written rows and
// tables, with brute-force checks that every clique and every cut holds at all feasible 0-1
// points of random rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/random.h"
#include "mipcuts/clique_cut.h"
#include "mipcuts/clique_rows.h"
#include "mipcuts/clique_table.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/gub_cover.h"
#include "mipcuts/sep_workspace.h"
#include "sparse_rows.h"

namespace {

// Rows over columns with types, given densely.
struct Rows : SparseRows {
    Rows(const std::vector<std::vector<double>> &dense, const std::string &s,
         std::vector<double> r, const std::string &types)
        : SparseRows(dense_entries(dense), s, std::move(r), types) {}
};

struct Table {
    CliqueTable *t = nullptr;
    explicit Table(int n) { EXPECT_EQ(clique_table_create(&t, n), 0); }
    ~Table() { clique_table_free(&t); }
    // The cliques as literal lists with their kinds.
    std::vector<std::pair<std::vector<int>, int>> cliques() const {
        std::vector<std::pair<std::vector<int>, int>> out;
        for (int c = 0; c < t->count; ++c)
            if (t->size[c] > 0)
                out.push_back({std::vector<int>(t->lits[c], t->lits[c] + t->size[c]), t->kind[c]});
        return out;
    }
};

// clique_from_rows over the rows with bounds [0, ub] (1 for binaries when ub is empty).
std::vector<std::pair<std::vector<int>, int>> row_cliques(const Rows &r, double factor = 1.0,
                                                          std::vector<int> partner = {},
                                                          std::vector<double> ub = {},
                                                          int *status_out = nullptr,
                                                          bool *rebuilt = nullptr) {
    const size_t n = r.ctype.size();
    std::vector<double> lb(n, 0.0), acc(n, 0.0), coef(n);
    if (ub.empty()) ub.assign(n, 1.0);
    std::vector<int> lits(n), compl_flags(n), work(n);
    const CliqueRowsInput in{&r.view,     lb.data(),     ub.data(),
                             partner.empty() ? nullptr : partner.data(),
                             factor,      lits.data(),   compl_flags.data(),
                             work.data(), coef.data(),   acc.data()};
    Table t(static_cast<int>(n));
    const int status = clique_from_rows(&in, t.t);
    if (status_out) *status_out = status;
    if (rebuilt) *rebuilt = t.t->occ_pos != nullptr;
    for (double a : acc) EXPECT_EQ(a, 0.0);
    return t.cliques();
}

using Cliques = std::vector<std::pair<std::vector<int>, int>>;

}  // namespace

TEST(CliqueRows, CliquesOfSingleRows) {
    struct Case {
        const char *what;
        std::vector<double> row;
        char sense;
        double rhs;
        Cliques want;
    };
    const Case cases[] = {
        {"set packing", {1, 1, 1}, 'L', 1, {{{1, 2, 3}, 0}}},
        {"set partitioning with a complement", {1, 1, -1}, 'E', 0, {{{-3, 1, 2}, 1}}},
        {"knapsack tail only", {3, 4, 5, 1}, 'L', 6, {{{1, 2, 3}, 2}}},
        {"tail, then the extension", {2, 3, 5, 6}, 'L', 7, {{{2, 3, 4}, 2}, {{1, 4}, 2}}},
        {"greater-or-equal side", {-1, -1, -1}, 'G', -1, {{{1, 2, 3}, 0}}},
        {"two largest sum to the rhs", {1, 2, 3}, 'L', 5, {}},
        {"two largest above the rhs by less than a millionth", {1, 2, 3}, 'L', 4.9999999, {}},
        {"ranged row", {1, 1, 1}, 'R', 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Rows r({c.row}, std::string(1, c.sense), {c.rhs}, std::string(c.row.size(), 'B'));
        EXPECT_EQ(row_cliques(r), c.want);
    }
}

// 4x1 + 4x2 - y <= 3 with y in [0, 5] and y <= 5z: only through z do x1 and x2 conflict with
// something (each forces z to 1).
TEST(CliqueRows, ContinuousColumnThroughItsBinaryPartner) {
    const Rows r({{4, 4, -1, 0}}, "L", {3}, "BBCB");
    EXPECT_EQ(row_cliques(r, 1.0, {}, {1, 1, 5, 1}), Cliques{});
    EXPECT_EQ(row_cliques(r, 1.0, {-1, -1, 3, -1}, {1, 1, 5, 1}),
              (Cliques{{{-4, 2}, 2}, {{-4, 1}, 2}}));
}

TEST(CliqueRows, MemberBudget) {
    const Rows r({{1, 1, 1, 0, 0, 0}, {0, 0, 0, 1, 1, 1}}, "LL", {1, 1}, "BBBBBB");
    EXPECT_EQ(row_cliques(r, 1.0).size(), 2u);
    EXPECT_EQ(row_cliques(r, 0.5).size(), 1u);   // 3 members reach the budget of 3
    bool rebuilt = false;
    EXPECT_EQ(row_cliques(r, 0.0, {}, {}, nullptr, &rebuilt).size(), 0u);
    EXPECT_TRUE(rebuilt);
}

// Every clique of random knapsack rows holds at every 0-1 point of its row.
TEST(CliqueRows, RandomRowsGiveValidCliques) {
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> coef(-9, 9), rhs(-5, 15), sense(0, 2);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 6;
        std::vector<double> row(n);
        for (double &a : row) a = coef(gen);
        const char s = "LGE"[sense(gen)];
        const double b = rhs(gen);
        const Rows r({row}, std::string(1, s), {b}, std::string(n, 'B'));
        const Cliques cl = row_cliques(r);
        for (int bits = 0; bits < (1 << n); ++bits) {
            double lhs = 0.0;
            for (int j = 0; j < n; ++j) lhs += row[j] * ((bits >> j) & 1);
            const bool ok = s == 'L' ? lhs <= b : s == 'G' ? lhs >= b : lhs == b;
            if (!ok) continue;
            for (const auto &c : cl) {
                int on = 0;
                for (int lit : c.first) {
                    const int v = (bits >> clique_lit_col(lit)) & 1;
                    on += lit > 0 ? v : 1 - v;
                }
                if (c.second == 1) EXPECT_EQ(on, 1) << "trial " << trial << " point " << bits;
                else EXPECT_LE(on, 1) << "trial " << trial << " point " << bits;
            }
        }
    }
}

namespace {

// A clique table over n columns from literal lists, rebuilt, and a pool with one slot.
struct SepCase {
    Table table;
    CutPool *pool = nullptr;
    TestEnv env;
    std::vector<double> lb, ub, x;
    std::vector<int> ind;
    std::vector<double> val;

    SepCase(int n, const std::vector<std::vector<int>> &cliques, std::vector<double> point)
        : table(n), lb(n, 0.0), ub(n, 1.0), x(std::move(point)), ind(n), val(n) {
        for (const auto &c : cliques)
            EXPECT_EQ(clique_table_add(table.t, static_cast<int>(c.size()), c.data(), 0, nullptr),
                      0);
        EXPECT_EQ(clique_table_rebuild(table.t, lb.data(), ub.data()), 0);
        EXPECT_EQ(cut_pool_create(100, 10, 0, &pool), 0);
    }
    ~SepCase() { cut_pool_free(&pool); }

    int separate(int limit, int *count, const double *redcost = nullptr) {
        const CliqueSepInput in{env.env,  table.t,   table.t->n, table.t->n, lb.data(),
                                ub.data(), x.data(), redcost,    ind.data(), val.data()};
        return cut_sep_clique(&in, limit, pool, 0, count);
    }
    // The cuts handed to the slot, as (column, coefficient) lists with the rhs.
    std::vector<std::pair<std::vector<std::pair<int, double>>, double>> cuts() const {
        std::vector<std::pair<std::vector<std::pair<int, double>>, double>> out;
        const CutStore *s = pool->new_cuts[0];
        for (int e = 0; e < s->count; ++e) {
            std::vector<std::pair<int, double>> row;
            for (int k = 0; k < s->entries[e].nnz; ++k)
                row.push_back({s->entries[e].ind[k], s->entries[e].val[k]});
            out.push_back({row, s->entries[e].rhs});
        }
        return out;
    }
};

using CutRows = std::vector<std::pair<std::vector<std::pair<int, double>>, double>>;

}  // namespace

TEST(CliqueCutSeparator, NothingWithoutRoomOrCliques) {
    {
        SepCase s(3, {{1, 2, 3}}, {0.5, 0.5, 0.5});
        int count = -1;
        EXPECT_EQ(s.separate(0, &count), 0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(s.pool->new_cuts[0]->count, 0);
    }
    {
        SepCase s(3, {}, {0.5, 0.5, 0.5});
        int count = -1;
        EXPECT_EQ(s.separate(10, &count), 0);
        EXPECT_EQ(count, 0);
    }
}

// The triangle's clique is found by the table phase and from each single literal; it is
// stored once. A second call offers it again; merged, the pool counts it once.
TEST(CliqueCutSeparator, OneCandidateFromBothPhases) {
    SepCase s(3, {{1, 2}, {2, 3}, {1, 3}, {1, 2, 3}}, {0.5, 0.5, 0.5});
    int count = 0;
    ASSERT_EQ(s.separate(10, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(s.cuts(), (CutRows{{{{0, 1.0}, {1, 1.0}, {2, 1.0}}, 1.0}}));
    ASSERT_EQ(cut_pool_merge_thread(s.pool, 0, nullptr, nullptr), 0);
    ASSERT_EQ(s.separate(10, &count), 0);
    ASSERT_EQ(cut_pool_merge_thread(s.pool, 0, nullptr, nullptr), 0);
    EXPECT_EQ(s.pool->applied[CUT_CLIQUE], 1);
}

// Many candidates: the list grows past its first 100 slots and keeps telling them apart; the
// limit caps the cuts.
TEST(CliqueCutSeparator, ManyCandidates) {
    const int triangles = 250;
    std::vector<std::vector<int>> cliques;
    for (int k = 0; k < triangles; ++k) cliques.push_back({3 * k + 1, 3 * k + 2, 3 * k + 3});
    for (int limit : {1000, 40}) {
        SCOPED_TRACE(limit);
        SepCase s(3 * triangles, cliques, std::vector<double>(3 * triangles, 0.5));
        int count = 0;
        ASSERT_EQ(s.separate(limit, &count), 0);
        EXPECT_EQ(count, std::min(limit, triangles));
        EXPECT_EQ(s.pool->new_cuts[0]->count, count);
    }
}

// Literal 1 (x0) with ~2 (one minus x2): x0 + 1 - x2 <= 1 reads x0 - x2 <= 0.
TEST(CliqueCutSeparator, ComplementsMoveTheRightHandSide) {
    SepCase s(3, {{1, ~2}}, {0.8, 0.0, 0.3});
    int count = 0;
    ASSERT_EQ(s.separate(10, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(s.cuts(), (CutRows{{{{0, 1.0}, {2, -1.0}}, 0.0}}));
}

// A clique violated by 0.1 is a candidate (its literals above 0.05 are tried); one violated by
// less is not.
TEST(CliqueCutSeparator, ViolationThreshold) {
    for (double x3 : {0.1, 0.09}) {
        SCOPED_TRACE(x3);
        SepCase s(3, {{1, 2, 3}}, {0.5, 0.5, x3});
        int count = 0;
        ASSERT_EQ(s.separate(10, &count), 0);
        EXPECT_EQ(count, x3 > 0.095 ? 1 : 0);
    }
}

// A tight clique whose literals above 0.05 grow, through other cliques, into a violated one;
// the emitted cut also takes the literal at zero.
TEST(CliqueCutSeparator, TightCliqueGrows) {
    SepCase s(5, {{1, 2, 3, 5}, {1, 4}, {2, 4}, {3, 4}, {4, 5}}, {0.45, 0.45, 0.1, 0.2, 0.0});
    int count = 0;
    ASSERT_EQ(s.separate(10, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(s.cuts(),
              (CutRows{{{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}}, 1.0}}));
}

// The single-literal phase starts from seed 2134 whatever the environment held.
TEST(CliqueCutSeparator, SingleLiteralPhaseSeed) {
    SepCase s(3, {{1, 2}, {2, 3}, {1, 3}}, {0.5, 0.5, 0.5});
    rng_set_seed(s.env.env, 99);
    int count = 0;
    ASSERT_EQ(s.separate(10, &count), 0);
    uint32_t after = 0;
    rng_get_seed(s.env.env, &after);
    rng_set_seed(s.env.env, 5);
    SepCase again(3, {{1, 2}, {2, 3}, {1, 3}}, {0.5, 0.5, 0.5});
    int count2 = 0;
    const CliqueSepInput in{s.env.env, again.table.t, 3, 3, again.lb.data(), again.ub.data(),
                            again.x.data(), nullptr, again.ind.data(), again.val.data()};
    ASSERT_EQ(cut_sep_clique(&in, 10, again.pool, 0, &count2), 0);
    uint32_t after2 = 0;
    rng_get_seed(s.env.env, &after2);
    EXPECT_EQ(after, after2);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(count2, 1);
}

namespace {

struct Gub {
    Table table;
    SeparatorWorkspace *ws = nullptr;
    std::vector<double> lb, ub;
    Gub(int n, const std::vector<std::vector<int>> &cliques) : table(n), lb(n, 0.0), ub(n, 1.0) {
        for (const auto &c : cliques)
            EXPECT_EQ(clique_table_add(table.t, static_cast<int>(c.size()), c.data(), 0, nullptr),
                      0);
        EXPECT_EQ(clique_table_rebuild(table.t, lb.data(), ub.data()), 0);
        ws = cut_ws_create(0, n);
    }
    ~Gub() { cut_ws_free(&ws); }
    struct Cut {
        int status = 0;
        std::vector<int> col;
        std::vector<double> coef;
        double rhs = 0.0;
    };
    Cut core(const std::vector<int> &col, const std::vector<double> &coef,
             const std::vector<int> &compl_flags, double b, const std::vector<double> &x) {
        const int n = table.t->n;
        Cut c;
        c.col.resize(n);
        c.coef.resize(n);
        int len = 0;
        c.status = gub_cover_core(ws, static_cast<int>(col.size()), b, col.data(), coef.data(),
                                  compl_flags.empty() ? nullptr : compl_flags.data(), x.data(),
                                  table.t, &len, &c.rhs, c.col.data(), c.coef.data());
        c.col.resize(len);
        c.coef.resize(len);
        return c;
    }
};

}  // namespace

TEST(GubCover, RowTest) {
    Gub g(3, {{1, 2}});
    std::vector<double> minima(1, 1e75);
    std::vector<int> touched(1);
    const int col[3] = {0, 1, 2};
    const double fit[3] = {2, 2, 4}, apart[3] = {3, 3, 4};
    EXPECT_EQ(gub_row_test(3, 5.0, col, fit, minima.data(), touched.data(), g.table.t), 1);
    EXPECT_EQ(minima[0], 1e75);
    EXPECT_EQ(gub_row_test(3, 5.0, col, apart, minima.data(), touched.data(), g.table.t), 0);
    EXPECT_EQ(minima[0], 1e75);
}

// Without cliques no row side is marked; with the clique {x1, x2} the side of
// 2x1 + 2x2 + 4x3 <= 5 is, the other side of the 'L' row is not.
TEST(GubCover, SetupMarksRowSides) {
    const Rows r({{2, 2, 4}, {3, 3, 4}}, "LL", {5, 5}, "BBB");
    const std::vector<double> lb(3, 0.0), ub(3, 1.0);
    int *flags = nullptr, count = -1;
    {
        Gub none(3, {});
        ASSERT_EQ(cut_gub_setup(&r.view, lb.data(), ub.data(), nullptr, none.table.t, &flags,
                                &count),
                  0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(flags, nullptr);
    }
    Gub g(3, {{1, 2}});
    ASSERT_EQ(cut_gub_setup(&r.view, lb.data(), ub.data(), nullptr, g.table.t, &flags, &count), 0);
    EXPECT_EQ(count, 1);
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags[0], kGubRowBelow);
    EXPECT_EQ(flags[1], 0);
    mem_free(&flags);
}

TEST(GubCover, CoreCases) {
    // 7x1 + x2 + 2x3 <= 8 with the GUB {x1, x2} at (1, 0, x3).
    Gub g(3, {{1, 2}});
    const std::vector<int> col = {0, 2, 1};
    const std::vector<double> coef = {7, 2, 1};
    {
        const Gub::Cut c = g.core(col, coef, {}, 8.0, {1.0, 0.0, 0.5});
        ASSERT_EQ(c.status, 0);
        std::vector<double> dense(3, 0.0);
        for (size_t k = 0; k < c.col.size(); ++k) dense[c.col[k]] = c.coef[k];
        EXPECT_EQ(dense, (std::vector<double>{2, 1, 1}));
        EXPECT_EQ(c.rhs, 2.0);
    }
    // Violated by 0.05 only: discarded; by 0.15: kept.
    EXPECT_TRUE(g.core(col, coef, {}, 8.0, {1.0, 0.0, 0.05}).col.empty());
    EXPECT_FALSE(g.core(col, coef, {}, 8.0, {1.0, 0.0, 0.15}).col.empty());
    // An integral point gives nothing.
    EXPECT_TRUE(g.core(col, coef, {}, 8.0, {1.0, 0.0, 0.0}).col.empty());
    // Each literal in a clique of its own with outside columns: single-column GUBs only.
    Gub apart(6, {{1, 4}, {2, 5}, {3, 6}});
    EXPECT_TRUE(apart.core({0, 1, 2}, {4, 4, 4}, {}, 6.0, {1.0, 0.5, 0.0}).col.empty());
    // A missing workspace or table.
    int len = 0;
    double rhs = 0.0;
    int ccol[3];
    double ccoef[3];
    EXPECT_EQ(gub_cover_core(nullptr, 3, 8.0, col.data(), coef.data(), nullptr, nullptr,
                             g.table.t, &len, &rhs, ccol, ccoef),
              QVRERR_NULL_POINTER);
}

// The cover tolerance grows with the right-hand side: a cover exceeding b by 1.5e-6 counts
// at b = 2 but not at b = 2e6, where the tolerance is 2e-6.
TEST(GubCover, RelativeToleranceOfLargeRightHandSides) {
    for (double b : {2.0, 2e6}) {
        SCOPED_TRACE(b);
        Gub g(3, {{1, 2}});
        const double a3 = b / 2, a1 = b - a3 + 1.5e-6;
        const Gub::Cut c = g.core({0, 1, 2}, {a1, 1e-3, a3}, {}, b, {1.0, 0.0, 0.5});
        EXPECT_EQ(c.col.empty(), b > 1e6);
    }
}

// Every GUB cover cut of random knapsacks with random cliques holds at every 0-1 point that
// satisfies the knapsack and the cliques.
TEST(GubCover, RandomKnapsacksGiveValidCuts) {
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> coef(1, 12), lit(0, 6), sign(0, 3), size(2, 3);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    int cuts = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const int n = 7;
        std::vector<std::vector<int>> cliques;
        for (int c = 0; c < 3; ++c) {
            std::vector<int> members;
            const int s = size(gen);
            while (static_cast<int>(members.size()) < s) {
                const int j = lit(gen);
                bool used = false;
                for (int m : members) used |= clique_lit_col(m) == j;
                if (!used) members.push_back(sign(gen) == 0 ? ~j : j + 1);
            }
            cliques.push_back(members);
        }
        Gub g(n, cliques);
        std::vector<int> col(n), compl_flags(n);
        std::vector<double> w(n), x(n);
        double total = 0.0;
        for (int j = 0; j < n; ++j) {
            col[j] = j;
            w[j] = coef(gen);
            compl_flags[j] = sign(gen) == 0;
            x[j] = sign(gen) == 0 ? 1.0 : sign(gen) == 0 ? 0.0 : value(gen);
            total += w[j];
        }
        const double b = std::uniform_real_distribution<double>(1.0, total / 2)(gen);
        const Gub::Cut c = g.core(col, w, compl_flags, b, x);
        ASSERT_EQ(c.status, 0);
        if (c.col.empty()) continue;
        ++cuts;
        for (int bits = 0; bits < (1 << n); ++bits) {
            auto v = [&](int j) { return static_cast<double>((bits >> j) & 1); };
            double lhs = 0.0;
            for (int j = 0; j < n; ++j) lhs += w[j] * (compl_flags[j] ? 1.0 - v(j) : v(j));
            if (lhs > b + 1e-9) continue;
            bool in_cliques = true;
            for (const auto &cl : cliques) {
                double on = 0.0;
                for (int l : cl) on += l > 0 ? v(clique_lit_col(l)) : 1.0 - v(clique_lit_col(l));
                in_cliques = in_cliques && on <= 1.0;
            }
            if (!in_cliques) continue;
            double cut = 0.0;
            for (size_t k = 0; k < c.col.size(); ++k) cut += c.coef[k] * v(c.col[k]);
            ASSERT_LE(cut, c.rhs + 1e-9) << "trial " << trial << " point " << bits;
        }
    }
    EXPECT_GT(cuts, 50);
}

