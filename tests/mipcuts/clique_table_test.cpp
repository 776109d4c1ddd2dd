// The clique table: growth with containment, equality cliques, finalisation, fixing by the
// table, merging, dominated cliques, capacity growth and the rebuild's literal rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "env/error_codes.h"
#include "mipcuts/clique_table.h"

namespace {

// Literals of columns 0, 1, 2, ...: P(j) is x_j, N(j) is 1 - x_j.
int P(int j) { return j + 1; }
// N(j) equals -P(j), so negating a literal gives its complement. The shift by one is needed
// because 0 has no sign: column 0 becomes 1 and -1, column 2 becomes 3 and -3.
int N(int j) { return -j - 1; }

// Owns one clique table together with the bounds that the passes read and tighten. Columns start
// free in [0, 1], so a bound that differs after a pass was moved by the table code. The destructor
// frees t, so a Table is used where it is made and not copied.
struct Table {
    CliqueTable *t = nullptr;
    std::vector<double> lb, ub;
    explicit Table(int n) : lb(n, 0.0), ub(n, 1.0) { EXPECT_EQ(clique_table_create(&t, n), 0); }
    ~Table() { clique_table_free(&t); }
    // An ASSERT in a void helper leaves the helper but not the test, so a failed add is recorded
    // and the test runs on. Tests that run a pass call rebuild after their last add.
    void add(std::vector<int> lits, int kind = 0) {
        ASSERT_EQ(clique_table_add(t, static_cast<int>(lits.size()), lits.data(), kind, nullptr), 0);
    }
    void rebuild() { ASSERT_EQ(clique_table_rebuild(t, lb.data(), ub.data()), 0); }
    // The live cliques, each sorted (after a rebuild).
    std::vector<std::vector<int>> cliques() const {
        std::vector<std::vector<int>> out;
        // A removed clique can keep its index with size 0 until a rebuild closes the gaps, so
        // empty entries are skipped.
        for (int c = 0; c < t->count; ++c)
            if (t->size[c] > 0) out.emplace_back(t->lits[c], t->lits[c] + t->size[c]);
        return out;
    }
};

using Cliques = std::vector<std::vector<int>>;

// Three pairs over three columns make a triangle. Growing {x0, x1} by x2 swallows the other two
// cliques, hence one grown clique and, after the rebuild, three literals in total.
TEST(CliqueTable, GrowthFindsTheTriangleAndDropsContainedCliques) {
    Table tb(3);
    tb.add({P(0), P(1)});
    tb.add({P(1), P(2)});
    tb.add({P(0), P(2)});
    tb.rebuild();
    int grown = 0;
    ASSERT_EQ(clique_grow_all(tb.t, tb.lb.data(), tb.ub.data(), 1e6, &grown), 0);
    EXPECT_EQ(grown, 1);
    tb.rebuild();
    EXPECT_EQ(tb.cliques(), (Cliques{{P(0), P(1), P(2)}}));
    EXPECT_EQ(tb.t->kind[0], kCliqueExtended);
    EXPECT_EQ(tb.t->total, 3);
}

// With x0 + x1 = 1, one of the two is 1 in every solution, and x2 conflicts with both, so x2 = 0.
// The literal is not appended: clique 0 keeps its two literals and its equality kind, yet grown
// still reports 1.
TEST(CliqueTable, GrowingAnEqualityCliqueFixesWhatConflictsWithIt) {
    Table tb(3);
    tb.add({P(0), P(1)}, kCliqueEquality);
    tb.add({P(0), P(2)});
    tb.add({P(1), P(2)});
    tb.rebuild();
    int grown = 0;
    ASSERT_EQ(clique_grow_all(tb.t, tb.lb.data(), tb.ub.data(), 1e6, &grown), 0);
    EXPECT_EQ(grown, 1);
    EXPECT_EQ(tb.ub[2], 0.0);
    EXPECT_EQ(tb.t->size[0], 2);
    EXPECT_EQ(tb.t->kind[0], kCliqueEquality);
}

// x0 + (1 - x0) + x1 <= 1 reduces to x1 <= 0 whatever x0 is, so x1 is fixed and x0 keeps both
// bounds. The cliques are read without another rebuild here, because finalisation leaves the table
// rebuilt.
TEST(CliqueTable, FinalisationFixesTheRestOfACliqueHoldingXAndItsComplement) {
    Table tb(3);
    tb.add({P(0), N(0), P(1)}, kCliqueExtended);
    tb.add({P(1), P(2)});
    tb.rebuild();
    ASSERT_EQ(clique_finalize_bounds(tb.t, tb.lb.data(), tb.ub.data()), 0);
    EXPECT_EQ(tb.ub[1], 0.0);
    EXPECT_EQ(tb.ub[0], 1.0);
    EXPECT_EQ(tb.lb[0], 0.0);
    // The clique went; the rebuild also dropped x1 from {x1, x2}, leaving {x2}.
    EXPECT_EQ(tb.cliques(), (Cliques{{P(2)}}));
}

// x0 = 1 forces x1 = 0 through the first clique, and x0 = 0 forces it through the second, so x1 =
// 0 holds either way. That is the one change counted; x0 itself stays free.
TEST(CliqueTable, FixingByTheTableFixesWhatBothValuesForce) {
    Table tb(3);
    tb.add({P(0), P(1)});
    tb.add({N(0), P(1)});
    tb.add({P(0), P(2)});   // x2 forced only when x0 = 1: stays free
    tb.rebuild();
    int changed = 0;
    ASSERT_EQ(clique_fix_by_table(tb.t, tb.lb.data(), tb.ub.data(), 1e6, &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(tb.ub[1], 0.0);
    EXPECT_EQ(tb.lb[1], 0.0);
    EXPECT_EQ(tb.ub[2], 1.0);
    EXPECT_EQ(tb.ub[0], 1.0);
}

TEST(CliqueTable, MergingAppendsImpliedLiteralsAndFixesConflicts) {
    // Asserting x0 makes x1 and x2 false, so the clique {x1, x2} gains x0; the two cliques it
    // then contains go.
    Table tb(3);
    tb.add({P(0), P(1)});
    tb.add({P(0), P(2)});
    tb.add({P(1), P(2)});
    tb.rebuild();
    double work = 0.0;
    ASSERT_EQ(clique_merge_pass(tb.t, tb.lb.data(), tb.ub.data(), 1e6, nullptr, &work), 0);
    EXPECT_EQ(tb.cliques(), (Cliques{{P(0), P(1), P(2)}}));
    // x0 forces x1 = 0 and x2 = 0, which an equality clique {x1, x2} forbids: x0 = 0.
    Table eq(3);
    eq.add({P(0), P(1)});
    eq.add({P(0), P(2)});
    // The same three pairs as above, but the last is now an equality. What was a reason to append
    // x0 becomes a contradiction, so x0 loses its upper bound while x1 and x2 stay free.
    eq.add({P(1), P(2)}, kCliqueEquality);
    eq.rebuild();
    ASSERT_EQ(clique_merge_pass(eq.t, eq.lb.data(), eq.ub.data(), 1e6, nullptr, &work), 0);
    EXPECT_EQ(eq.ub[0], 0.0);
    EXPECT_EQ(eq.ub[1], 1.0);
    EXPECT_EQ(eq.ub[2], 1.0);
}

// Clique merging written plainly: a recursive implication search per literal, lists and
// cliques read afresh at every step, as the search may lengthen them.
struct PlainMerge {
    CliqueTable *t;
    double *lb, *ub;
    // value has one entry per column: -1 while undecided, otherwise the 0 or 1 the search has
    // derived. counter has one entry per clique: how many of its literals the search has found
    // false.
    std::vector<int> value, counter;
    // The literal whose assertion started the current search. It stays the same through the
    // recursion and is the one appended to a clique whose literals all turn out false.
    int a = 0;
    bool conflict = false;

    int count(int lit) const {
        const int j = clique_lit_col(lit);
        return lit > 0 ? t->occ_count_pos[j] : t->occ_count_neg[j];
    }
    int clique(int lit, int q) const {
        const int j = clique_lit_col(lit);
        return lit > 0 ? t->occ_pos[j][q] : t->occ_neg[j][q];
    }
    // Makes lit true and follows what that implies. A column already at the needed value ends the
    // branch; one at the opposite value is a conflict. The value is set before recursing, so each
    // column is set at most once per search and cycles between cliques end.
    void assert_true(int lit) {
        const int col = clique_lit_col(lit), need = lit > 0 ? 1 : 0;
        if (value[col] == need) return;
        if (value[col] >= 0) {
            conflict = true;
            return;
        }
        value[col] = need;
        // In a clique holding lit at most one literal can be true, so each other literal is false
        // and its complement is asserted.
        for (int q = 0; q < count(lit) && !conflict; ++q) {
            const int c = clique(lit, q);
            for (int k = 0; k < t->size[c] && !conflict; ++k)
                if (t->lits[c][k] != lit) assert_true(-t->lits[c][k]);
        }
        // Cliques holding -lit have one more false literal. From {x0, x1}, {x0, x2}, {x1, x2} with
        // a = x0: x1 = 0 takes the third clique's counter to 1 and x2 = 0 takes it to 2, its size.
        for (int q = 0; q < count(-lit) && !conflict; ++q) {
            const int c = clique(-lit, q);
            if (t->size[c] == 0 || ++counter[c] != t->size[c]) continue;
            // All literals of the clique are false. An equality needs one of them true, so the
            // assertion of a is impossible. Otherwise a = 1 forces the whole clique to 0, which
            // means a conflicts with each member and may join it.
            if (t->kind[c] == kCliqueEquality) {
                conflict = true;
            } else {
                ASSERT_EQ(clique_append_literal(t, c, a), 0);
            }
        }
    }
    // Tries the complement before the plain literal of each column, each time from a clean value
    // and counter. Bounds set after a conflict are not read by later searches; they take effect at
    // the rebuild. The order matters, since appended literals change what later searches find.
    void run() {
        for (int j = 0; j < t->n; ++j)
            for (const int lit : {-j - 1, j + 1}) {
                if (count(lit) == 0) continue;
                value.assign(t->n, -1);
                counter.assign(t->count, 0);
                a = lit;
                conflict = false;
                assert_true(lit);
                // Assuming lit led to a contradiction, so lit is false in every feasible point.
                if (conflict) clique_set_false(lit, lb, ub);
            }
        ASSERT_EQ(clique_table_rebuild(t, lb, ub), 0);
        int removed = 0;
        double work = 0.0;
        ASSERT_EQ(clique_remove_dominated_pass(t, lb, ub, 1e12, nullptr, &removed, &work), 0);
        // Removal leaves holes, so a second rebuild is needed before the cliques can be compared
        // by position.
        if (removed > 0) {
            ASSERT_EQ(clique_table_rebuild(t, lb, ub), 0);
        }
    }
};

// Runs the library pass and the plain search on identical random tables and demands the same
// cliques in the same order and the same bounds. Both tables must receive the same adds, since the
// outcome depends on clique order.
TEST(CliqueTable, MergingIsThePlainImplicationSearch) {
    unsigned seed = 99;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat with short periods, so they are shifted out
        // before the remainder is taken.
        return (seed >> 8) % range;
    };
    int appended = 0, fixed = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 6 + static_cast<int>(next(8));
        Table fast(n), plain(n);
        const int cliques = 6 + static_cast<int>(next(12));
        for (int c = 0; c < cliques; ++c) {
            std::vector<int> lits, used(n, 0);
            const int size = 2 + static_cast<int>(next(3));
            // Columns are drawn without repetition, so no clique holds a literal twice or with its
            // complement. The loop ends because size is at most 4 and n at least 6.
            while (static_cast<int>(lits.size()) < size) {
                const int j = static_cast<int>(next(n));
                if (used[j]) continue;
                used[j] = 1;
                lits.push_back(next(5) == 0 ? N(j) : P(j));
            }
            const int kind = next(6) == 0 ? kCliqueEquality : 0;
            fast.add(lits, kind);
            plain.add(lits, kind);
        }
        fast.rebuild();
        plain.rebuild();
        double work = 0.0;
        ASSERT_EQ(clique_merge_pass(fast.t, fast.lb.data(), fast.ub.data(), 1e12, nullptr, &work),
                  0);
        PlainMerge ref{plain.t, plain.lb.data(), plain.ub.data(), {}, {}};
        ref.run();
        SCOPED_TRACE(trial);
        EXPECT_EQ(fast.cliques(), plain.cliques());
        EXPECT_EQ(fast.lb, plain.lb);
        EXPECT_EQ(fast.ub, plain.ub);
        for (int c = 0; c < fast.t->count; ++c) appended += fast.t->kind[c] == kCliqueExtended;
        for (int j = 0; j < n; ++j) fixed += fast.lb[j] == fast.ub[j];
    }
    // Guards against a vacuous pass: the random tables must really have led to appended literals
    // and fixed columns. Columns start at [0, 1], so lb == ub means that merging fixed them.
    EXPECT_GT(appended, 50);
    EXPECT_GT(fixed, 50);
}

TEST(CliqueTable, DominatedCliquesGoAndEqualityInsideOtherFixesTheRest) {
    Table tb(4);
    tb.add({P(0), P(1), P(2)});
    tb.add({P(0), P(1)});
    // x2 + x3 = 1 together with x1 + x2 + x3 <= 1 leaves nothing for x1. The larger clique then
    // says no more than the equality, so it is the one removed and the equality stays.
    tb.add({P(2), P(3)}, kCliqueEquality);
    tb.add({P(1), P(2), P(3)});
    tb.rebuild();
    int removed = 0;
    double work = 0.0;
    ASSERT_EQ(clique_remove_dominated_pass(tb.t, tb.lb.data(), tb.ub.data(), 1e6, nullptr,
                                           &removed, &work),
              0);
    // {x0, x1} is in {x0, x1, x2}; the equality {x2, x3} inside {x1, x2, x3} makes x1 = 0.
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(tb.ub[1], 0.0);
    tb.rebuild();
    EXPECT_EQ(tb.cliques(), (Cliques{{P(0), P(2)}, {P(2), P(3)}}));
}

TEST(CliqueTable, CapacityGrowsByHalfAtTheHundredAndFirst) {
    Table tb(2);
    // Adding does not look for duplicates: the hundred equal cliques are all stored and fill the
    // capacity exactly.
    for (int c = 0; c < 100; ++c) tb.add({P(0), P(1)});
    EXPECT_EQ(tb.t->capacity, 100);
    tb.add({P(0), N(1)});
    EXPECT_EQ(tb.t->capacity, 150);
    EXPECT_EQ(tb.t->count, 101);
    EXPECT_EQ(tb.t->kind_count[0], 101);
    EXPECT_EQ(tb.t->total, 202);
    // Literals stay in the order given until a rebuild; sorted, -2 would stand before 1.
    EXPECT_EQ(tb.t->lits[100][1], N(1));
}

TEST(CliqueTable, RebuildDropsFalseLiteralsByTheirThresholds) {
    Table tb(3);
    tb.add({P(0), P(1)});
    tb.add({N(0), P(2)});
    // This clique loses its one literal and disappears, so two cliques remain. {x1}, cut down to a
    // single literal, is kept, which gives the total of 1 + 2 = 3.
    tb.add({P(0)});
    tb.ub[0] = 0.5;   // not above 0.9: +x0 goes
    tb.lb[0] = 0.05;  // below 0.1: ~x0 stays
    tb.rebuild();
    EXPECT_EQ(tb.cliques(), (Cliques{{P(1)}, {N(0), P(2)}}));
    EXPECT_EQ(tb.t->count, 2);
    EXPECT_EQ(tb.t->occ_count_pos[0], 0);
    EXPECT_EQ(tb.t->occ_count_neg[0], 1);
    EXPECT_EQ(tb.t->total, 3);
}

// Counts its calls through data and returns a nonzero status, which the pass must hand back
// unchanged.
int stop_at_once(void *data, int, double) {
    ++*static_cast<int *>(data);
    return 108;
}

TEST(CliqueTable, AStopFromTheHookEndsGrowthAtTheFirstClique) {
    Table tb(3);
    tb.add({P(0), P(1)});
    tb.add({P(1), P(2)});
    tb.add({P(0), P(2)});
    tb.rebuild();
    int calls = 0, grown = 0;
    double work = 0.0;
    CliqueProgress hook{stop_at_once, &calls};
    EXPECT_EQ(clique_grow_pass(tb.t, tb.lb.data(), tb.ub.data(), 1e6, &hook, &grown, &work), 108);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(grown, 0);
    // The first clique could have grown by x2, so its size of 2 shows the stop came before
    // anything was appended.
    EXPECT_EQ(tb.t->size[0], 2);
}

TEST(CliqueTable, ExtensionByWeightKeepsAClique) {
    // Candidates of x0: x1, x2, x3; x3 conflicts with x0 only. Lighter columns come first.
    Table tb(4);
    tb.add({P(0), P(1), P(2)});
    tb.add({P(0), P(3)});
    tb.rebuild();
    std::vector<int> lits(2 * 4 + 2, 0), marks(8, -1);
    std::vector<double> wbuf(8);
    // By weight the order is x3, x2, x1. Taking x3 first shuts out the other two, so the result
    // has two literals although {x0, x1, x2} was possible: the choice is greedy, not the largest
    // clique.
    const double weights[] = {0.0, 5.0, 1.0, 0.5};
    lits[0] = P(0);
    int size = 1;
    double work = 0.0;
    ASSERT_EQ(clique_extend(nullptr, tb.t, tb.lb.data(), tb.ub.data(), lits.data(), &size, 10,
                            nullptr, 0.0, weights, wbuf.data(), marks.data(), &work),
              0);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(lits[1], P(3));   // the lightest, after which nothing else conflicts
    // marks must come back as it went in, so that one array can serve many calls without being
    // refilled.
    for (int m : marks) EXPECT_EQ(m, -1);
}

// Long cliques over few columns, so that the extension's tail is long against the table:
// every way the extension filters must give the greedy choice made pair by pair, in weight
// order, within the addition limit, without fixed columns. The longer cliques keep more than
// 64 literals, so the tests of the kept ones span several words.
TEST(CliqueTable, ExtensionOfLongCliquesIsTheGreedyChoiceByPairs) {
  constexpr int n = 300, cliques = 40;
  for (const int members : {70, 150}) {
    SCOPED_TRACE(members);
    Table tb(n);
    unsigned seed = 12345;
    // The comma expression first advances seed and then returns its second operand, so the new
    // seed supplies the number.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000003u; };
    for (int c = 0; c < cliques; ++c) {
        std::vector<int> lits, used(n, 0);
        while (static_cast<int>(lits.size()) < members) {
            const int j = static_cast<int>(next() % n);
            if (used[j]) continue;
            used[j] = 1;
            // The long cliques give each column one sign, so that no two candidates tie on
            // weight.
            const bool complement = members > 100 ? j % 7 == 0 : next() % 7 == 0;
            lits.push_back(complement ? N(j) : P(j));
        }
        tb.add(lits);
    }
    // With the upper bound at 1 the rebuild keeps the literal x17 in its cliques, so the extension
    // itself has to pass over the column.
    tb.lb[17] = tb.ub[17] = 1.0;   // a fixed column is never added
    tb.rebuild();
    const Cliques table = tb.cliques();
    // The reference notion of conflict: two literals conflict when some clique of the rebuilt
    // table holds both.
    auto conflict = [&](int a, int b) {
        for (const auto &c : table)
            if (std::find(c.begin(), c.end(), a) != c.end() &&
                std::find(c.begin(), c.end(), b) != c.end())
                return true;
        return false;
    };
    // Distinct weights give one order of the candidates.
    std::vector<double> weights(n);
    // 37 and 300 share no factor, so (j * 37) % 300 takes each value from 0 to 299 once; column 9,
    // for example, weighs 33.5.
    for (int j = 0; j < n; ++j) weights[j] = static_cast<double>((j * 37) % n) + 0.5;
    // Keeps the first complemented literal found, so that one of the starting points below is a 1
    // - x_j.
    int negative = 0;
    for (const auto &c : table)
        for (int lit : c) negative = negative ? negative : lit < 0 ? lit : 0;
    ASSERT_LT(negative, 0);
    for (const int first : {table[0][0], table[7][3], table[20][10], negative}) {
        // One limit that bites and one far above the 600 possible literals, which amounts to none.
        for (const int max_add : {4, 2100000000}) {
            std::vector<int> order;
            for (const auto &c : table)
                if (std::find(c.begin(), c.end(), first) != c.end())
                    for (int lit : c)
                        if (lit != first && std::find(order.begin(), order.end(), lit) == order.end())
                            order.push_back(lit);
            std::sort(order.begin(), order.end(), [&](int a, int b) {
                return weights[clique_lit_col(a)] < weights[clique_lit_col(b)];
            });
            std::vector<int> expected{first};
            for (int lit : order) {
                const int j = clique_lit_col(lit);
                // expected also holds the starting literal, so a limit of 4 allows five entries:
                // at size 4 another may be added, at size 5 the test 5 > 4 stops it.
                if (static_cast<int>(expected.size()) > max_add || tb.lb[j] == tb.ub[j]) continue;
                bool all = true;
                for (int a : expected) all = all && conflict(a, lit);
                if (all) expected.push_back(lit);
            }
            std::vector<int> lits(2 * n + 1, 0), marks(2 * n, -1);
            std::vector<double> wbuf(2 * n);
            lits[0] = first;
            int size = 1;
            double work = 0.0;
            ASSERT_EQ(clique_extend(nullptr, tb.t, tb.lb.data(), tb.ub.data(), lits.data(),
                                    &size, max_add, nullptr, 0.0, weights.data(), wbuf.data(),
                                    marks.data(), &work),
                      0);
            EXPECT_EQ(std::vector<int>(lits.begin(), lits.begin() + size), expected)
                << "first " << first << " limit " << max_add;
            EXPECT_GT(expected.size(), 2u);
            for (int m : marks) EXPECT_EQ(m, -1);
            // Without a binding limit the long cliques must give a kept set too large for one
            // 64-bit word, or that case would go untested.
            if (members > 100 && max_add > n) {
                EXPECT_GT(size, 66) << "first " << first;
            }
        }
    }
  }
}

// An extension by value drawing from the cliques' literals above a floor must take exactly
// what it takes from the whole cliques, with the same work; below the floor the view is not
// used. Values sit on both sides of the floor and of the thresholds.
TEST(CliqueTable, ExtensionByValueFromTheLiteralsAboveAFloor) {
    constexpr int n = 60;
    constexpr double floor = 1e-5;
    unsigned seed = 99;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    // 5e-6 and 2e-5 lie either side of the floor, 0.05 equals a threshold and 0.06 is just above
    // it. 0.97 and 1 - 5e-6 do the same for complements, whose values are 0.03 and 5e-6.
    const double values[] = {0.0, 1.0, 5e-6, 2e-5, 0.05, 0.06, 0.3, 0.5, 0.97, 1.0 - 5e-6};
    int extended = 0;
    for (int trial = 0; trial < 40; ++trial) {
        Table tb(n);
        for (int c = 0; c < 25; ++c) {
            std::vector<int> lits, used(n, 0);
            const int members = 2 + static_cast<int>(next(20));
            while (static_cast<int>(lits.size()) < members) {
                const int j = static_cast<int>(next(n));
                if (used[j]) continue;
                used[j] = 1;
                lits.push_back(next(5) == 0 ? N(j) : P(j));
            }
            tb.add(lits);
        }
        tb.lb[3] = tb.ub[3] = 0.0;
        tb.rebuild();
        std::vector<double> x(n);
        for (double &v : x) v = values[next(10)];
        // Literals of clique c occupy view_lits from beg[c] up to but not including beg[c + 1],
        // hence the extra entry closed after the loop.
        std::vector<int> beg(tb.t->count + 1), view_lits;
        for (int c = 0; c < tb.t->count; ++c) {
            beg[c] = static_cast<int>(view_lits.size());
            for (int k = 0; k < tb.t->size[c]; ++k) {
                const int lit = tb.t->lits[c][k];
                const double v = x[clique_lit_col(lit)];
                if ((lit > 0 ? v : 1.0 - v) > floor) view_lits.push_back(lit);
            }
        }
        beg[tb.t->count] = static_cast<int>(view_lits.size());
        // The view holds bare pointers, so it is made once both vectors are complete; a later
        // push_back could move their storage.
        const CliqueLitView view{beg.data(), view_lits.data(), floor};
        for (int first = 0; first < n; ++first) {
            for (const double threshold : {0.05, floor, 0.0}) {
                // marks is shared by both calls below, so the second relies on the first having
                // restored it to -1.
                std::vector<int> a(2 * n + 1, 0), b(2 * n + 1, 0), marks(2 * n, -1);
                std::vector<double> wbuf(2 * n);
                // Starts from the side of the column with the larger value; at exactly 0.5 that is
                // the complement.
                a[0] = b[0] = x[first] > 0.5 ? P(first) : N(first);
                int size_a = 1, size_b = 1;
                double work_a = 0.0, work_b = 0.0;
                ASSERT_EQ(clique_extend(nullptr, tb.t, tb.lb.data(), tb.ub.data(), a.data(),
                                        &size_a, 1000, x.data(), threshold, nullptr,
                                        wbuf.data(), marks.data(), &work_a),
                          0);
                ASSERT_EQ(clique_extend(nullptr, tb.t, tb.lb.data(), tb.ub.data(), b.data(),
                                        &size_b, 1000, x.data(), threshold, nullptr,
                                        wbuf.data(), marks.data(), &work_b, &view),
                          0);
                EXPECT_EQ(std::vector<int>(a.begin(), a.begin() + size_a),
                          std::vector<int>(b.begin(), b.begin() + size_b))
                    << "trial " << trial << " first " << first << " threshold " << threshold;
                EXPECT_EQ(work_a, work_b);
                extended += size_a > 2;
            }
        }
    }
    // Ensures that many comparisons involved at least two added literals rather than two untouched
    // starts.
    EXPECT_GT(extended, 100);
}

}  // namespace

namespace {

// The clique {1 - x0, x1} means x1 <= x0, so raising x1 also pays the 5 of x0 and its reduced cost
// becomes 0.25 + 5 = 5.25.
TEST(CliqueTable, ReducedCostOfABinaryGrowsByWhatItForces) {
    // {1 - x0, x1}: x0 at lower with cost 5; raising x1 forces x0 up.
    Table tb(3);
    tb.add({N(0), P(1)});
    tb.add({N(0), P(2)});
    tb.rebuild();
    const char ctype[] = {'B', 'B', 'B'};
    const int cstat[] = {0, 0, 1};   // x2 basic: not strengthened
    // At gap 10 the cost 5 passes the bar of 0.1; at gap 600 the bar is 6, so x1 keeps 0.25.
    for (double gap : {10.0, 600.0}) {
        // d is changed in place and therefore set afresh for each gap. copy and mark are scratch
        // space passed in uninitialised.
        double d[] = {5.0, 0.25, 0.0}, copy[3];
        int mark[3];
        clique_strengthen_redcosts(tb.t, tb.lb.data(), tb.ub.data(), ctype, cstat, d, copy,
                                   mark, gap);
        EXPECT_EQ(d[1], gap <= 500.0 ? 5.25 : 0.25) << gap;   // 5 >= 0.01 x gap needed
        EXPECT_EQ(d[2], 0.0);
        EXPECT_EQ(d[0], 5.0);
    }
}

}  // namespace
