// The MIP presolve steps on binary structure and contained rows: the clique rows found, grown
// and rewritten; coefficients strengthened and binaries fixed by probing; rows dropped and
// coefficients cancelled by contained rows. Each step checked on small models, against every
// integer point of random ones, and through the search on the public models with each step
// switched off.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/memory.h"
#include "mip_rows_fixture.h"
#include "mipcuts/clique_table.h"

namespace {

// The value a removed column was fixed at, from the record's column state and MIP list.
double fixed_value(const PresolveData *p, int j) {
    if (p->col_state[j] == PCS_MIP_AT_LB) return p->orig_lb[j];
    if (p->col_state[j] == PCS_MIP_AT_UB) return p->orig_ub[j];
    for (const MipPostsolveEntry *e = p->mip_list; e; e = e->prev)
        if (e->col == j && e->count < 1) return e->value;
    return NAN;
}

// A point of the working model: its live rows and bounds hold, and every removed column is at
// its fixed value.
bool model_holds(const PresolveData *p, const double *x, int n) {
    for (int j = 0; j < n; ++j)
        if (p->col_count[j] < 0 && x[j] != fixed_value(p, j)) return false;
    return record_holds(p, x, 1e-9);
}

// The table of one record's clique rows, with the row-to-clique map.
struct Cliques {
    CliqueTable *table = nullptr;
    std::vector<int> row_clique;
    ~Cliques() { clique_table_free(&table); }
    int find(PresolveData *p) {
        row_clique.assign(p->nrows, -2);
        const int status = clique_table_create(&table, p->ncols);
        return status ? status : pre_find_clique_rows(p, table, row_clique.data(), p->lb, p->ub);
    }
    std::vector<int> literals(int c) const {
        return std::vector<int>(table->lits[c], table->lits[c] + table->size[c]);
    }
};

TEST(MipCliques, RowsOfUnitBinaryLiteralsAreCliques) {
    struct Case {
        OneRow row;
        std::vector<double> ub;      // lower bounds 0
        std::vector<int> literals;   // sorted; empty: no clique
        int kind;
    };
    const Case cases[] = {
        {{{1, 1, 1}, 'L', 1, "BBB"}, {1, 1, 1}, {1, 2, 3}, 0},
        {{{1, 1, -1}, 'L', 0, "BBB"}, {1, 1, 1}, {-3, 1, 2}, 0},   // complement of x3
        {{{-1, -1}, 'G', -1, "BB"}, {1, 1}, {1, 2}, 0},            // as x1 + x2 <= 1
        {{{1, 1, 1}, 'E', 1, "BBB"}, {1, 1, 1}, {1, 2, 3}, kCliqueEquality},
        {{{1, 1, 1}, 'E', 2, "BBB"}, {1, 1, 1}, {-3, -2, -1}, kCliqueEquality},
        {{{1, 1, 1}, 'E', 3, "BBB"}, {1, 1, 1}, {}, 0},
        {{{1, 1, 1}, 'L', 2, "BBB"}, {1, 1, 1}, {}, 0},            // two may be 1
        {{{1, 1, 1}, 'L', 1, "BBC"}, {1, 1, 1}, {}, 0},            // a continuous column
        {{{2, 1, 1}, 'L', 1, "BBB"}, {1, 1, 1}, {}, 0},            // a coefficient 2
        {{{1, 1, 1}, 'L', 1, "BBI"}, {1, 1, 2}, {}, 0},            // bounds [0, 2]
        {{{1}, 'L', 1, "B"}, {1}, {}, 0},                          // one literal
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.row.sense << " " << k.row.rhs << " " << k.row.ctype);
        MipRows t;
        t.make(k.row, std::vector<double>(k.ub.size(), 0.0), k.ub);
        Cliques c;
        ASSERT_EQ(c.find(t.p), 0);
        if (k.literals.empty()) {
            EXPECT_EQ(c.row_clique[0], -1);
            EXPECT_EQ(c.table->count, 0);
            continue;
        }
        ASSERT_EQ(c.row_clique[0], 0);
        EXPECT_EQ(c.literals(0), k.literals);
        EXPECT_EQ(c.table->kind[0], k.kind);
        EXPECT_EQ(t.p->cliques_found, 1);
    }
}

TEST(MipCliques, RebuildKeepsEveryCandidateRowsClique) {
    // Many rows, some candidates and some not (a fixed column, a coefficient 2, two literals
    // that may both be 1), more than the table's first capacity: after the rebuild inside the
    // search each candidate row's clique index still names a clique of exactly its literals.
    std::mt19937 rng(77);
    const int n = 12, m = 500;
    std::vector<std::vector<double>> rows(m, std::vector<double>(n, 0.0));
    std::string sense;
    std::vector<double> rhs;
    for (auto &r : rows) {
        for (int k = 0; k < 2 + (int)(rng() % 3); ++k) r[rng() % n] = rng() % 4 ? 1.0 : -1.0;
        if (rng() % 5 == 0) r[rng() % n] = 2.0;
        double neg = 0;
        for (double v : r) neg += v < 0;
        sense += "LLGE"[rng() % 4];
        const double b = rng() % 4 ? 1.0 - neg : 2.0 - neg;
        rhs.push_back(sense.back() == 'G' ? -b : b);
        if (sense.back() == 'G')
            for (double &v : r) v = -v;
    }
    std::vector<double> lb(n, 0.0), ub(n, 1.0);
    lb[3] = ub[3] = 1.0;   // fixed: rows holding it are no candidates
    ub[7] = 0.0;
    MipRows t;
    t.make(dense(rows, sense, rhs, lb, ub), std::string(n, 'B'));
    Cliques c;
    ASSERT_EQ(c.find(t.p), 0);
    int candidates = 0;
    for (int i = 0; i < m; ++i) {
        const int k = c.row_clique[i];
        if (k < 0) continue;
        ++candidates;
        ASSERT_LT(k, c.table->count);
        std::vector<int> want;
        for (int q = t.p->row_beg[i]; q < t.p->row_end[i]; ++q) {
            const int j = t.p->row_col[q];
            const double s = t.p->sense[i] == 'G' ? -1.0 : 1.0;
            EXPECT_TRUE(j != 3 && j != 7) << "row " << i;
            // Only 'L' and 'G' rows here keep the literal signs of their coefficients.
            want.push_back(s * t.p->row_val[q] > 0 ? j + 1 : -(j + 1));
        }
        std::sort(want.begin(), want.end());
        ASSERT_EQ((int)c.literals(k).size(), t.p->row_count[i]) << "row " << i;
        if (t.p->sense[i] != 'E') {
            EXPECT_EQ(c.literals(k), want) << "row " << i;
        }
    }
    EXPECT_EQ(candidates, t.p->cliques_found);
    EXPECT_EQ(c.table->count, candidates);
    EXPECT_GT(candidates, 100);
}

// Everything of the working model a step may change, to compare before and after.
struct ModelImage {
    std::vector<int> row_beg, row_end, row_col, col_beg, col_end, row_ind, row_count, col_count;
    std::vector<double> row_val, col_val, rhs, lb, ub;
    std::string sense;
    explicit ModelImage(const PresolveData *p) {
        const int m = p->nrows, n = p->ncols;
        row_beg.assign(p->row_beg, p->row_beg + m);
        row_end.assign(p->row_end, p->row_end + m);
        col_beg.assign(p->col_beg, p->col_beg + n);
        col_end.assign(p->col_end, p->col_end + n);
        row_count.assign(p->row_count, p->row_count + m);
        col_count.assign(p->col_count, p->col_count + n);
        row_col.assign(p->row_col, p->row_col + p->nnz);
        row_val.assign(p->row_val, p->row_val + p->nnz);
        row_ind.assign(p->row_ind, p->row_ind + p->nnz);
        col_val.assign(p->col_val, p->col_val + p->nnz);
        rhs.assign(p->rhs, p->rhs + m);
        lb.assign(p->lb, p->lb + n);
        ub.assign(p->ub, p->ub + n);
        sense.assign(p->sense, p->sense + m);
    }
    bool operator==(const ModelImage &) const = default;
};

TEST(MipCliques, TableThatChangesNothingLeavesTheRows) {
    // Two cliques that share no column and a row that is none: the table grows nothing and
    // fixes nothing, so even the 'G' row keeps its form.
    MipRows t;
    t.make(dense({{-1, -1, 0, 0}, {0, 0, 1, 1}, {1, 0, 2, 0}}, "GLL", {-1, 1, 2}, {0, 0, 0, 0},
                 {1, 1, 1, 1}),
           "BBBB");
    const ModelImage before(t.p);
    ASSERT_EQ(pre_clique_rows(t.env, t.lp), 0);
    EXPECT_EQ(t.p->cliques_found, 2);
    EXPECT_TRUE(ModelImage(t.p) == before);
    EXPECT_EQ(t.p->coefs_changed, 0);
}

TEST(MipCliques, GrownCliqueReplacesTheRowsItHolds) {
    // x + y <= 1, x + z <= 1, y + z <= 1: x + y + z <= 1 replaces all three.
    MipRows t;
    t.make(dense({{1, 1, 0}, {1, 0, 1}, {0, 1, 1}}, "LLL", {1, 1, 1}, {0, 0, 0}, {1, 1, 1}),
           "BBB");
    ASSERT_EQ(pre_clique_rows(t.env, t.lp), 0);
    int live = -1;
    for (int i = 0; i < 3; ++i)
        if (t.p->row_count[i] >= 0) {
            EXPECT_EQ(live, -1) << "a second live row " << i;
            live = i;
        }
    ASSERT_GE(live, 0);
    EXPECT_EQ(t.row(live), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(t.p->rhs[live], 1.0);
    EXPECT_EQ(t.p->sense[live], 'L');
    EXPECT_EQ(t.p->rows_removed, 2);
    EXPECT_EQ(t.p->row_int_count[live], 3);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(t.p->col_count[j], 1);
}

TEST(MipCliques, TableFixesWhatEveryPartitionMemberExcludes) {
    // x + y + z = 1 and w + x <= 1, w + y <= 1, w + z <= 1: one of x, y, z is 1, so w = 0,
    // and the rows of w go. w is fixed whatever its non-continuous type: an SOS member ('b',
    // 'i' for an integer in [0, 1]) as well.
    for (char type : {'B', 'b', 'i'}) {
        SCOPED_TRACE(type);
        MipRows t;
        t.make(dense({{1, 1, 1, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}, "ELLL",
                     {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}),
               "BBBB");
        t.p->ctype[3] = type;
        const auto before = held_points(t.p, {0, 0, 0, 0}, {1, 1, 1, 1});
        ASSERT_EQ(pre_clique_rows(t.env, t.lp), 0);
        EXPECT_LT(t.p->col_count[3], 0);
        EXPECT_EQ(fixed_value(t.p, 3), 0.0);
        EXPECT_EQ(t.p->lb[3], 0.0);
        EXPECT_EQ(t.p->ub[3], 0.0);
        EXPECT_EQ(t.row(0), (std::vector<double>{1, 1, 1, 0}));
        EXPECT_EQ(t.p->sense[0], 'E');
        EXPECT_EQ(t.p->rhs[0], 1.0);
        int points = 0;
        for_each_point({0, 0, 0, 0}, {1, 1, 1, 1}, [&](const double *x) {
            points += model_holds(t.p, x, 4);
        });
        EXPECT_EQ(points, (int)before.size());
        for (const auto &x : before) EXPECT_TRUE(model_holds(t.p, x.data(), 4));
    }
}

// ---- Strengthening by probing ----------------------------------------------------------

TEST(MipStrengthening, SlackRowsGetTheirCoefficientsMoved) {
    struct Case {
        OneRow row;
        std::vector<double> ub;
        std::vector<double> after;
        double rhs;
        int changed;
    };
    const Case cases[] = {
        // x = 0 leaves 12 - 0 >= 10: no probe; x = 1 leaves slack 1: the coefficient grows.
        {{{10, 1}, 'L', 12, "BC"}, {1, 1}, {11, 1}, 12, 1},
        {{{-10, -1}, 'G', -12, "BC"}, {1, 1}, {-11, -1}, -12, 1},
        // x = 0 leaves slack 1: coefficient and right-hand side fall by it.
        {{{5, 3}, 'L', 4, "BC"}, {1, 1}, {4, 3}, 3, 1},
        // No slack either way.
        {{{10, 2}, 'L', 12, "BC"}, {1, 1}, {10, 2}, 12, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.row.coefs[0] << " " << k.row.sense);
        MipRows t;
        t.make(k.row, {0, 0}, k.ub);
        int cut_short = -1;
        ASSERT_EQ(pre_coef_strengthening(t.env, t.lp, &cut_short), 0);
        EXPECT_EQ(cut_short, 0);
        EXPECT_EQ(t.row(0), k.after);
        EXPECT_EQ(t.p->rhs[0], k.rhs);
        EXPECT_EQ(t.p->coefs_changed, k.changed);
        EXPECT_EQ(t.p->coefs_strengthened, k.changed);
        EXPECT_GT(t.p->col_count[0], 0);
    }
}

TEST(MipStrengthening, CoefficientThatReachesZeroLeavesBothCopies) {
    // 2y - x >= 1 and 2y + x <= 2, y integer in [0, 3]. x = 0 gives y >= 1, so the first row
    // is slack by 1 and x's coefficient -1 becomes 0: the row is 2y >= 2 without x. x = 1
    // forces y to 0 and leaves the second row slack by 1: 2x + 2y <= 2.
    MipRows t;
    t.make(dense({{-1, 2}, {1, 2}}, "GL", {1, 2}, {0, 0}, {1, 3}), "BI");
    int cut_short = -1;
    ASSERT_EQ(pre_coef_strengthening(t.env, t.lp, &cut_short), 0);
    EXPECT_EQ(t.row(0), (std::vector<double>{0, 2}));
    EXPECT_EQ(t.row(1), (std::vector<double>{2, 2}));
    EXPECT_EQ(t.p->rhs[0], 2.0);
    EXPECT_EQ(t.p->rhs[1], 2.0);
    EXPECT_EQ(t.p->row_count[0], 1);
    EXPECT_EQ(t.p->row_int_count[0], 1);
    EXPECT_EQ(t.p->row_end[0] - t.p->row_beg[0], 1);
    EXPECT_EQ(t.p->col_count[0], 1);
    EXPECT_EQ(t.p->col_end[0] - t.p->col_beg[0], 1);
    EXPECT_EQ(t.p->coefs_changed, 2);
}

TEST(MipStrengthening, InfeasibleProbeFixesTheBinary) {
    // y - 2x >= 0 and y + x <= 2.5, y in [0, 3]: x = 1 pushes y to at least 2, where the
    // second row cannot hold, so x = 0. An SOS member ('b') is never probed.
    for (const char *ctype : {"BC", "bC"}) {
        SCOPED_TRACE(ctype);
        MipRows t;
        t.make(dense({{-2, 1}, {1, 1}}, "GL", {0, 2.5}, {0, 0}, {1, 3}), "BC");
        t.p->ctype[0] = ctype[0];
        int cut_short = -1;
        ASSERT_EQ(pre_coef_strengthening(t.env, t.lp, &cut_short), 0);
        if (ctype[0] == 'b') {
            EXPECT_GT(t.p->col_count[0], 0);
            EXPECT_EQ(t.row(0), (std::vector<double>{-2, 1}));
            EXPECT_EQ(t.row(1), (std::vector<double>{1, 1}));
            continue;
        }
        EXPECT_LT(t.p->col_count[0], 0);
        EXPECT_EQ(fixed_value(t.p, 0), 0.0);
        // The column left both copies of its rows.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(t.p->row_count[i], 1);
            EXPECT_EQ(t.p->row_end[i] - t.p->row_beg[i], 1);
            EXPECT_EQ(t.p->row_col[t.p->row_beg[i]], 1);
        }
        EXPECT_EQ(t.p->rhs[1], 2.5);
    }
}

TEST(MipStrengthening, RowsAreOrderedByWhatEachEntryCanMove) {
    // |(u - l) a| of 1, 6, 4 and 3 (the continuous one is no reason to sort): 6, 4, 3, 1.
    MipRows t;
    t.make(dense({{1, 2, 4, 1}}, "L", {20}, {0, 0, 0, 0}, {1, 3, 1, 3}), "BIBC");
    ASSERT_EQ(pre_sort_mip_rows(t.env, t.p), 0);
    std::vector<int> order;
    for (int q = t.p->row_beg[0]; q < t.p->row_end[0]; ++q) order.push_back(t.p->row_col[q]);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(t.row(0), (std::vector<double>{1, 2, 4, 1}));
}

TEST(MipStrengthening, PresolveReportsTheStrengthenedRow) {
    // REDUCE 1, maximise x + y with 10x + y <= 12 and 5x + y <= 5, y in [0, 3], coefficient
    // reduction off: x = 1 forces y to 0 through the second row and leaves the first one
    // slack by 2, so it becomes 12x + y <= 12, the only change presolve makes. With the
    // strengthening off (hidden 1070) presolve changes nothing and keeps no reduced problem.
    for (int on : {1, 0}) {
        SCOPED_TRACE(on);
        PresolveEnv t;
        QVRsetintparam(t.env, QVR_PARAM_SIMDISPLAY, 1);
        QVRsetintparam(t.env, QVR_PARAM_REDUCE, 1);
        QVRsetintparam(t.env, QVR_PARAM_COEREDIND, 0);
        QVRsetintparam(t.env, 1070, on);
        ASSERT_EQ(t.load(dense({{10, 1}, {5, 1}}, "LL", {12, 5}, {0, 0}, {1, 3}, {1, 1})), 0);
        QVRchgobjsen(t.env, t.lp, -1);
        ASSERT_EQ(QVRcopyctype(t.env, t.lp, "BC"), 0);
        ASSERT_EQ(QVRpresolve(t.env, t.lp, 0), 0);
        const std::string log = t.results.all();
        QVRLPptr red = nullptr;
        ASSERT_EQ(QVRgetredlp(t.env, t.lp, &red), 0);
        if (!on) {
            EXPECT_EQ(log.find("MIP Presolve modified"), std::string::npos) << log;
            EXPECT_EQ(red, nullptr);
            continue;
        }
        EXPECT_NE(log.find("MIP Presolve modified 1 coefficients.\n"), std::string::npos) << log;
        ASSERT_NE(red, nullptr);
        ASSERT_EQ(QVRgetnumrows(t.env, red), 2);
        ASSERT_EQ(QVRgetnumcols(t.env, red), 2);
        double a = 0, b = 0, rhs = 0;
        char sense = 0;
        QVRgetcoef(t.env, red, 0, 0, &a);
        QVRgetcoef(t.env, red, 0, 1, &b);
        QVRgetrhs(t.env, red, &rhs, 0, 0);
        QVRgetsense(t.env, red, &sense, 0, 0);
        EXPECT_EQ(a, 12.0);
        EXPECT_EQ(b, 1.0);
        EXPECT_EQ(rhs, 12.0);
        EXPECT_EQ(sense, 'L');
        // The search on the caller's model finds x = 0, y = 3 all the same.
        QVRfreepresolve(t.env, t.lp);
        ASSERT_EQ(QVRmipopt(t.env, t.lp), 0);
        double z = 0;
        QVRgetmipobjval(t.env, t.lp, &z);
        EXPECT_NEAR(z, 3.0, 1e-9);
    }
}

// ---- Row containment -------------------------------------------------------------------

TEST(MipContainment, ImpliedRowOfAContainedPairLeaves) {
    // s: x + y <= 1 (row 0) lies in r: 2x + 2y + z (row 1) with ratio 2.
    struct Case {
        char r_sense;
        double r_rhs;
        double z_lb, z_ub;
        int removed;   // -1 none
    };
    const Case cases[] = {
        {'L', 3, 0, 1, 1},    // the rest of r is at most 1: s implies r
        {'L', 3, 1, 2, 0},    // the rest is at least 1: r implies s
        {'E', 3, 0, 1, -1},   // an equality r never leaves
        {'E', 3, 1, 2, 0},    // but may imply s
        {'G', 3, 1, 2, -1},   // r's sense lets no at-most form hold both
        {'L', 4, 0, 1, 1},
        {'L', 2.5, 0, 1, -1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.r_sense << " " << k.r_rhs << " z in [" << k.z_lb
                                        << ", " << k.z_ub << "]");
        MipRows t;
        t.make(dense({{1, 1, 0}, {2, 2, 1}}, std::string("L") + k.r_sense, {1, k.r_rhs},
                     {0, 0, k.z_lb}, {1, 1, k.z_ub}),
               "BBC");
        int cut_short = -1;
        ASSERT_EQ(pre_dominated_rows(t.env, t.p, &cut_short), 0);
        EXPECT_EQ(cut_short, 0);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(t.p->row_count[i] < 0, i == k.removed) << i;
        EXPECT_EQ(t.p->rows_contained, k.removed >= 0 ? 1 : 0);
    }
}

TEST(MipContainment, RowHoldingPartOfAnotherIsNoPair) {
    // s: x + y + w <= 1; r: 2x + 2y + z + v <= 3 holds x and y but not w.
    MipRows t;
    t.make(dense({{1, 1, 0, 1, 0}, {2, 2, 1, 0, 1}}, "LL", {1, 3}, {0, 0, 0, 0, 0},
                 {1, 1, 1, 1, 0}),
           "BBCBC");
    int cut_short = -1;
    ASSERT_EQ(pre_dominated_rows(t.env, t.p, &cut_short), 0);
    EXPECT_EQ(t.p->row_count[0], 3);
    EXPECT_EQ(t.p->row_count[1], 4);
}

TEST(MipContainment, EqualityCancelsTheCoefficientsItShares) {
    // s: x + y + z = 1 in r: a x + a y + a z + w <= b: the multiplier -a cancels three
    // coefficients, unless |a| reaches 1 / 0.05 = 20.
    struct Case {
        double a, b;
        bool cancelled;
    };
    for (const Case &k : {Case{1, 2, true}, Case{19, 20, true}, Case{-19.5, -18.5, true},
                          Case{20, 21, false}, Case{-20, -19, false}}) {
        SCOPED_TRACE(k.a);
        MipRows t;
        t.make(dense({{1, 1, 1, 0}, {k.a, k.a, k.a, 1}}, "EL", {1, k.b}, {0, 0, 0, 0},
                     {1, 1, 1, 1}),
               "BBBB");
        int cut_short = -1;
        ASSERT_EQ(pre_equality_cancellation(t.env, t.p, &cut_short), 0);
        if (!k.cancelled) {
            EXPECT_EQ(t.row(1), (std::vector<double>{k.a, k.a, k.a, 1}));
            EXPECT_EQ(t.p->coefs_changed, 0);
            continue;
        }
        EXPECT_EQ(t.row(1), (std::vector<double>{0, 0, 0, 1}));
        EXPECT_EQ(t.p->row_count[1], 1);
        EXPECT_EQ(t.p->row_int_count[1], 1);
        EXPECT_NEAR(t.p->rhs[1], 1.0, 1e-12);
        EXPECT_EQ(t.p->coefs_changed, 3);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(t.p->col_count[j], 1) << j;
        EXPECT_EQ(t.row(0), (std::vector<double>{1, 1, 1, 0}));
        // The limits follow: w <= 1 reaches at most 1.
        EXPECT_NEAR(t.p->max_act[1], 1.0, 1e-12);
    }
}

TEST(MipContainment, InfeasibilityOfAnEmptiedColumnEndsTheStep) {
    // Minimise z, z <= 1 and free below: s: x + y <= 1 implies r: 2x + 2y + z <= 3, and r's
    // removal leaves z in no row, so nothing holds it back. The second pair, behind the
    // first, stays as it was.
    MipRows t;
    t.make(dense({{1, 1, 0, 0, 0, 0}, {2, 2, 1, 0, 0, 0}, {0, 0, 0, 1, 1, 0}, {0, 0, 0, 2, 2, 1}},
                 "LLLL", {1, 3, 1, 3}, {0, 0, -1e20, 0, 0, 0}, {1, 1, 1, 1, 1, 1},
                 {0, 0, 1, 0, 0, 0}),
           "BBCBBC");
    int cut_short = -1;
    EXPECT_EQ(pre_dominated_rows(t.env, t.p, &cut_short), Err::PresolveInfOrUnbd);
    EXPECT_LT(t.p->row_count[1], 0);
    EXPECT_EQ(t.p->row_count[2], 2);
    EXPECT_EQ(t.p->row_count[3], 3);
}

// ---- Every step against the integer points ------------------------------------------------

TEST(MipCliqueSteps, EveryStepKeepsTheIntegerPointsOfRandomModels) {
    // Random rows of unit coefficients mostly (so that cliques and contained rows are common)
    // over binary and small integer columns: after each step the working model holds exactly
    // the integer points of the original rows, and infeasibility is proved only for models
    // without any.
    std::mt19937 rng(7701);
    const double pick[] = {1, 1, 1, 1, -1, -1, 2, 3, -2, 0.5};
    int changed[4] = {0, 0, 0, 0};
    for (int trial = 0; trial < 4000; ++trial) {
        const int step = trial % 4;
        const int n = 4 + (int)(rng() % 3), m = 2 + (int)(rng() % (step == 0 ? 6 : 4));
        std::vector<std::vector<double>> rows(m, std::vector<double>(n, 0.0));
        std::string sense;
        std::vector<double> rhs;
        for (auto &r : rows) {
            if (step == 0) {
                // Two or three unit literals, mostly summing to at most (or exactly) one.
                int neg = 0;
                for (int k = 0; k < 2 + (int)(rng() % 2); ++k) {
                    double &v = r[rng() % n];
                    if (v == 0.0) v = rng() % 4 ? 1.0 : -1.0, neg += v < 0;
                }
                sense += "LLLGE"[rng() % 5];
                const double b = rng() % 5 ? 1.0 - neg : 2.0 - neg;
                rhs.push_back(sense.back() == 'G' ? -b : b);
                if (sense.back() == 'G')
                    for (double &v : r) v = -v;
                continue;
            }
            for (double &v : r) v = rng() % 2 ? pick[rng() % 10] : 0.0;
            sense += "LLLGE"[rng() % 5];
            rhs.push_back((double)((int)(rng() % 5) - 1));
        }
        // Contained rows: a row copied into a longer one, scaled, now and then.
        if (m >= 2 && rng() % 2) {
            const double f = rng() % 2 ? 2.0 : -1.0;
            for (int j = 0; j < n; ++j)
                if (rows[0][j] != 0.0) rows[1][j] = f * rows[0][j];
        }
        std::string ctype(n, 'B');
        std::vector<double> lb(n, 0.0), ub(n, 1.0);
        for (int j = 0; j < n && step != 0; ++j)
            if (rng() % 4 == 0) {
                ctype[j] = 'I';
                ub[j] = 2;
            }
        MipRows t;
        t.make_primal(dense(rows, sense, rhs, lb, ub), ctype);
        const auto before = held_points(t.p, lb, ub);
        const int coefs0 = t.p->coefs_changed, rows0 = t.p->rows_removed,
                  cols0 = t.p->cols_removed;
        int status = 0, cut_short = 0;
        switch (step) {
        case 0: status = pre_clique_rows(t.env, t.lp); break;
        case 1: status = pre_coef_strengthening(t.env, t.lp, &cut_short); break;
        case 2: status = pre_dominated_rows(t.env, t.p, &cut_short); break;
        default: status = pre_equality_cancellation(t.env, t.p, &cut_short); break;
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial << " step " << step);
        if (status) {
            ASSERT_EQ(status, Err::PresolveInfOrUnbd);
            EXPECT_TRUE(before.empty());
            continue;
        }
        changed[step] += t.p->coefs_changed > coefs0 || t.p->rows_removed > rows0 ||
                         t.p->cols_removed > cols0;
        size_t after = 0;
        for_each_point(lb, ub, [&](const double *x) { after += model_holds(t.p, x, n); });
        for (const auto &x : before) EXPECT_TRUE(model_holds(t.p, x.data(), n));
        EXPECT_EQ(after, before.size());
        // Both copies of the matrix agree on every live row.
        for (int i = 0; i < m; ++i)
            if (t.p->row_count[i] >= 0) t.row(i);
    }
    for (int step = 0; step < 4; ++step) EXPECT_GT(changed[step], 40) << "step " << step;

}

// x0 + x1 + x2 = 1 in x0 + x1 + x2 + x3 <= 2 (rows 0 and 1), then ten knapsack rows over
// x3 to x11: enough lines for presolve to work through its lists of changed lines.
LpCase contained_equality_model() {
    const int n = 12, m = 12;
    std::vector<std::vector<double>> rows(m, std::vector<double>(n, 0.0));
    std::string sense = "EL";
    std::vector<double> rhs = {1, 2};
    rows[0][0] = rows[0][1] = rows[0][2] = 1;
    rows[1][0] = rows[1][1] = rows[1][2] = rows[1][3] = 1;
    for (int i = 2; i < m; ++i) {
        for (int j = 3; j < n; ++j) rows[i][j] = 1 + (i * 7 + j * 3) % 5;
        sense += 'L';
        rhs.push_back(12);
    }
    return dense(rows, sense, rhs, std::vector<double>(n, 0.0), std::vector<double>(n, 1.0),
                 std::vector<double>(n, -1.0));
}

TEST(MipCliqueSteps, HiddenParametersSwitchTheSteps) {
    // Through QVRpresolve with primal reductions only: three pairwise cliques merge into one
    // row (hidden 1072), and x + y + z = 1 cancels three coefficients of x + y + z + w <= 2,
    // whose rest w <= 1 then leaves (hidden 1071), in a model of two rows and in one of twelve
    // that presolve reduces through its change lists. Each step on leaves rows_less rows
    // fewer than with it off.
    struct Case {
        int hidden;
        LpCase model;
        int rows_less;
    };
    const Case cases[] = {
        {1072, dense({{1, 1, 0}, {1, 0, 1}, {0, 1, 1}}, "LLL", {1, 1, 1}, {0, 0, 0}, {1, 1, 1}),
         2},
        {1071, dense({{1, 1, 1, 0}, {1, 1, 1, 1}}, "EL", {1, 2}, {0, 0, 0, 0}, {1, 1, 1, 1}), 1},
        {1071, contained_equality_model(), 1},
    };
    for (const Case &k : cases) {
        int rows[2] = {0, 0};
        for (int on : {1, 0}) {
            SCOPED_TRACE(testing::Message() << k.hidden << " = " << on);
            PresolveEnv t;
            QVRsetintparam(t.env, QVR_PARAM_REDUCE, 1);
            QVRsetintparam(t.env, k.hidden, on);
            ASSERT_EQ(t.load(k.model), 0);
            ASSERT_EQ(QVRcopyctype(t.env, t.lp, std::string(k.model.lb.size(), 'B').c_str()), 0);
            ASSERT_EQ(QVRpresolve(t.env, t.lp, 0), 0);
            QVRLPptr red = nullptr;
            ASSERT_EQ(QVRgetredlp(t.env, t.lp, &red), 0);
            rows[on] = QVRgetnumrows(t.env, red ? red : t.lp);
        }
        EXPECT_EQ(rows[1], rows[0] - k.rows_less) << k.hidden;
    }
}

TEST(MipCliqueSteps, FailedAllocationsLeaveTheModelAsItWas) {
    // Each allocation of a presolve that runs all three steps fails in turn: presolve ends
    // with 1001 (or gets by without it), the model as read is untouched, and the search
    // still finds its optimum.
    LpCase model = contained_equality_model();
    const int n = (int)model.lb.size();
    for (int j = 0; j < 3; ++j) {   // three pairwise cliques over three more columns
        model.obj.push_back(-1.0);
        model.lb.push_back(0.0);
        model.ub.push_back(1.0);
        model.cols.push_back({});
    }
    const int m = (int)model.rhs.size();
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int k = 0; k < 3; ++k) {
        model.sense += 'L';
        model.rhs.push_back(1.0);
        for (int j : pairs[k]) model.cols[n + j].push_back({m + k, 1.0});
    }
    model.colnames.clear();
    model.rownames.clear();
    const std::string ctype(n + 3, 'B');
    auto fresh = [&](PresolveEnv &t) {
        QVRsetintparam(t.env, QVR_PARAM_MIPTHREADS, 1);
        QVRsetintparam(t.env, QVR_PARAM_MIPDISPLAY, 0);
        ASSERT_EQ(t.load(model), 0);
        ASSERT_EQ(QVRcopyctype(t.env, t.lp, ctype.c_str()), 0);
    };
    double best = NAN;
    long allocations = 0;
    {
        PresolveEnv t;
        fresh(t);
        mem_fail_allocation(-1);
        ASSERT_EQ(QVRpresolve(t.env, t.lp, 0), 0);
        allocations = mem_allocations_counted();
        ASSERT_NE(t.lp->presolve, nullptr);
        EXPECT_GT(t.lp->presolve->cliques_found, 0);
        EXPECT_GT(t.lp->presolve->rows_contained + t.lp->presolve->coefs_changed, 0);
        QVRfreepresolve(t.env, t.lp);
        ASSERT_EQ(QVRmipopt(t.env, t.lp), 0);
        QVRgetmipobjval(t.env, t.lp, &best);
    }
    ASSERT_GT(allocations, 10);
    for (long k = 0; k < allocations; ++k) {
        SCOPED_TRACE(k);
        PresolveEnv t;
        fresh(t);
        mem_fail_allocation(k);
        const int status = QVRpresolve(t.env, t.lp, 0);
        mem_fail_allocation(-1);
        EXPECT_TRUE(status == 0 || status == QVRERR_NO_MEMORY) << status;
        EXPECT_EQ(QVRgetnumrows(t.env, t.lp), (int)model.rhs.size());
        double a = 0;
        QVRgetcoef(t.env, t.lp, 1, 3, &a);
        EXPECT_EQ(a, 1.0);
        QVRfreepresolve(t.env, t.lp);
        ASSERT_EQ(QVRmipopt(t.env, t.lp), 0);
        double z = NAN;
        QVRgetmipobjval(t.env, t.lp, &z);
        EXPECT_NEAR(z, best, 1e-9);
    }
}

TEST(MipCliqueSteps, RandomCliqueModelsKeepTheirOptimumThroughTheSearch) {
    // Models of packing and partitioning rows over ten binaries, with a few rows of general
    // coefficients: the search with presolve on (these steps included) finds the optimum that
    // enumeration finds, its solution holds the rows as read, and presolve proves
    // infeasibility only where no point exists.
    std::mt19937 rng(7702);
    int solved = 0, infeasible = 0, with_cliques = 0, strengthened = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const int n = 10, m = 6 + (int)(rng() % 6);
        std::vector<std::vector<double>> rows(m, std::vector<double>(n, 0.0));
        std::string sense;
        std::vector<double> rhs, obj(n);
        for (int i = 0; i < m; ++i) {
            auto &r = rows[i];
            if (i < m - 2) {
                int neg = 0;
                for (int k = 0; k < 2 + (int)(rng() % 3); ++k) {
                    double &v = r[rng() % n];
                    if (v == 0.0) v = rng() % 5 ? 1.0 : -1.0, neg += v < 0;
                }
                sense += "LLLE"[rng() % 4];
                rhs.push_back(1.0 - neg);
                continue;
            }
            double reach = 0;
            for (double &v : r) {
                v = rng() % 2 ? (double)(1 + rng() % 6) : 0.0;
                reach += v;
            }
            sense += 'L';
            rhs.push_back(std::floor(reach * 0.5));
        }
        for (double &c : obj) c = (double)((int)(rng() % 11) - 6);
        const std::vector<double> lb(n, 0.0), ub(n, 1.0);
        auto feasible = [&](const double *x) {
            for (int i = 0; i < m; ++i) {
                double act = 0;
                for (int j = 0; j < n; ++j) act += rows[i][j] * x[j];
                if ((sense[i] != 'G' && act > rhs[i] + 1e-6) ||
                    (sense[i] != 'L' && act < rhs[i] - 1e-6))
                    return false;
            }
            return true;
        };
        double best = INFINITY;
        for_each_point(lb, ub, [&](const double *x) {
            if (!feasible(x)) return;
            double z = 0;
            for (int j = 0; j < n; ++j) z += obj[j] * x[j];
            best = std::min(best, z);
        });
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        PresolveEnv t;
        QVRsetintparam(t.env, QVR_PARAM_MIPTHREADS, 1);
        QVRsetintparam(t.env, QVR_PARAM_MIPDISPLAY, 0);
        ASSERT_EQ(t.load(dense(rows, sense, rhs, lb, ub, obj)), 0);
        ASSERT_EQ(QVRcopyctype(t.env, t.lp, std::string(n, 'B').c_str()), 0);
        // What presolve alone does with the model, before the search presolves it itself.
        if (QVRpresolve(t.env, t.lp, 0) == 0 && t.lp->presolve) {
            with_cliques += t.lp->presolve->cliques_found > 0;
            strengthened += t.lp->presolve->coefs_strengthened > 0;
        }
        QVRfreepresolve(t.env, t.lp);
        ASSERT_EQ(QVRmipopt(t.env, t.lp), 0);
        const int stat = QVRgetstat(t.env, t.lp);
        if (std::isinf(best)) {
            // Infeasible, or infeasible or unbounded when presolve's dual reductions ran.
            EXPECT_TRUE(stat == 103 || stat == 119) << stat;
            ++infeasible;
            continue;
        }
        ASSERT_TRUE(stat == 101 || stat == 102) << stat;
        double z = NAN;
        std::vector<double> x(n);
        QVRgetmipobjval(t.env, t.lp, &z);
        ASSERT_EQ(QVRgetmipx(t.env, t.lp, x.data(), 0, n - 1), 0);
        EXPECT_NEAR(z, best, 1e-6);
        EXPECT_TRUE(feasible(x.data()));
        ++solved;
    }
    EXPECT_GT(solved, 40);
    EXPECT_GT(infeasible, 5);
    EXPECT_GT(with_cliques, 30);
    EXPECT_GT(strengthened, 20);
}

TEST(MipCliqueSteps, PublicModelsKeepTheirOptimumWithEachStepOff) {
    const std::string dir = test_data_dir() + "/miplib3";
    const auto table = read_optimal_table(dir + "/optimal.tsv");
    if (table.empty()) GTEST_SKIP() << "no public models in " << dir;
    // The models the search solves within a second or so.
    for (const char *name : {"air03", "dcmulti", "egout", "flugpl", "khb05250", "lseu", "misc03",
                             "mod008", "p0033", "p0201", "p0282", "qnet1", "stein27", "vpm1",
                             "vpm2", "10teams"}) {
        const double z = std::stod(table.at(name));
        // 0: all three steps on.
        for (int hidden : {0, 1070, 1071, 1072}) {
            SCOPED_TRACE(testing::Message() << name << " with " << hidden << " off");
            PresolveEnv t;
            ASSERT_EQ(QVRreadcopyprob(t.env, t.lp, (dir + "/" + name + ".mps.gz").c_str(),
                                      nullptr),
                      0);
            if (hidden) QVRsetintparam(t.env, hidden, 0);
            QVRsetintparam(t.env, QVR_PARAM_PREIND, 1);
            QVRsetintparam(t.env, QVR_PARAM_MIPTHREADS, 1);
            QVRsetdblparam(t.env, QVR_PARAM_EPGAP, 1e-6);
            ASSERT_EQ(QVRmipopt(t.env, t.lp), 0);
            const int stat = QVRgetstat(t.env, t.lp);
            EXPECT_TRUE(stat == 101 || stat == 102) << stat;
            double own = NAN;
            QVRgetmipobjval(t.env, t.lp, &own);
            EXPECT_NEAR(own, z, 1e-6 * (1 + std::fabs(z)));
        }
    }
}

}  // namespace
