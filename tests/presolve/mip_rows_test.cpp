// The MIP reductions on rows and bounds: integer rows divided and rounded, rows of integer
// singletons solved, coefficient reduction, binary-row strengthening, the binary-type fix-up,
// the MIP bound strengthening with its fixing and its verdicts; each step checked on small
// rows against every integer point, and through QVRpresolve and the search on the public
// models.
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "env/memory.h"
#include "mip_rows_fixture.h"

namespace {

void expect_values(const std::vector<double> &got, const std::vector<double> &want,
                   double tol = 1e-12) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << "entry " << k;
}

TEST(MipRows, IntegerRowsAreDividedAndRounded) {
    struct Case {
        OneRow in;
        int status;
        std::vector<double> row;   // after
        double rhs_after;
        int coefs_changed;
    };
    const Case cases[] = {
        {{{2, 4}, 'E', 7, "II"}, Err::PresolveInfOrUnbd, {1, 2}, 3.5, 0},   // gcd 2, fractional
        {{{2, 4}, 'E', 8, "II"}, 0, {1, 2}, 4, 0},                          // scaling: no change
        {{{3, 6}, 'L', 10, "II"}, 0, {1, 2}, 3, 1},                         // 10/3 rounded down
        {{{0.5, 0.5}, 'G', 0.7, "II"}, 0, {1, 1}, 2, 1},                    // common magnitude
        {{{1, 1}, 'L', 2.99999, "II"}, 0, {1, 1}, 2.99999, 0},              // within tolerance
        {{{-4, 6}, 'G', 1, "BI"}, 0, {-2, 3}, 1, 1},                        // 0.5 rounded up
        {{{2, 4}, 'L', 7, "IC"}, 0, {2, 4}, 7, 0},                          // a continuous column
    };
    for (const Case &k : cases) {
        MipRows t;
        // Primal reductions only: the singleton step stays out of the way.
        QVRsetintparam(t.env, QVR_PARAM_REDUCE, 1);
        t.make(k.in, {0, 0}, {10, 10});
        EXPECT_EQ(pre_integer_equality_rows(t.env, t.lp), k.status) << k.in.rhs;
        expect_values(t.row(0), k.row);
        EXPECT_DOUBLE_EQ(t.p->rhs[0], k.rhs_after);
        EXPECT_EQ(t.p->coefs_changed, k.coefs_changed) << k.in.rhs;
        const bool message = t.results.all() == "Integer infeasible equality row 'c1'.\n";
        EXPECT_EQ(message, k.status != 0) << t.results.all();
    }
}

TEST(MipRows, EqualCoefficientSingletonRowIsSolvedByCost) {
    // x + y + z (sense) 2 over integer singletons with bounds [0, 1], [0, 5], [0, 1] and costs
    // 3, 1, -2: z goes to 1 (it pays), the rest of the right-hand side to y (cheapest), x to 0.
    struct Case {
        char sense;
        int objsen;
        double coef;
    };
    const Case cases[] = {{'G', 1, 1}, {'E', 1, 1}, {'G', -1, 1}, {'L', 1, -1}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.sense << " " << k.objsen << " " << k.coef);
        MipRows t;
        LpCase c = dense({{k.coef, k.coef, k.coef}}, std::string(1, k.sense), {2 * k.coef},
                         {0, 0, 0}, {1, 5, 1}, {3, 1, -2});
        c.objsen = k.objsen;
        if (k.objsen < 0) c.obj = {-3, -1, 2};
        t.make(c, "III");
        ASSERT_EQ(pre_integer_equality_rows(t.env, t.lp), 0);
        EXPECT_EQ(t.p->row_count[0], 0);
        for (int j = 0; j < 3; ++j) EXPECT_LT(t.p->col_count[j], 0) << j;
        EXPECT_EQ(t.p->col_state[0], PCS_MIP_AT_LB);
        EXPECT_EQ(t.p->col_state[2], PCS_MIP_AT_UB);
        ASSERT_EQ(t.p->col_state[1], PCS_VALUE);
        ASSERT_NE(t.p->mip_list, nullptr);
        EXPECT_EQ(t.p->mip_list->col, 1);
        EXPECT_EQ(t.p->mip_list->value, 1.0);
        EXPECT_DOUBLE_EQ(t.p->obj_offset, k.objsen * (1.0 - 2.0));
    }
    // Without dual reductions, with y in a second row, or with an extension constraint on y
    // (y <= 0 or y >= 2), the row stays.
    for (int variant = 0; variant < 3; ++variant) {
        MipRows t;
        if (variant == 0) QVRsetintparam(t.env, QVR_PARAM_REDUCE, 1);
        const LpCase c = variant == 1 ? dense({{1, 1, 1}, {0, 1, 0}}, "GL", {2, 4}, {0, 0, 0},
                                              {1, 5, 1}, {3, 1, -2})
                                      : dense({{1, 1, 1}}, "G", {2}, {0, 0, 0}, {1, 5, 1},
                                              {3, 1, -2});
        if (variant == 2) {
            ASSERT_EQ(t.load(c), 0);
            const int disjbeg[2] = {0, 1}, rowbeg[2] = {0, 1}, rowind[2] = {1, 1};
            const double rowval[2] = {1, 1}, drhs[2] = {0, 2};
            ASSERT_EQ(QVRadddisjcst(t.env, t.lp, 2, 2, 2, disjbeg, rowbeg, rowval, rowind, drhs,
                                    "LG", 1, -1, 1e20),
                      0);
            t.record("III");
        } else {
            t.make(c, "III");
        }
        ASSERT_EQ(pre_integer_equality_rows(t.env, t.lp), 0);
        EXPECT_EQ(t.p->row_count[0], 3) << variant;
    }
}

TEST(MipRows, SingletonRowWithoutWorkSpaceIsLeftWith1001) {
    // Either work array failing: 1001 with the row as it was; the next try solves it.
    for (long fail : {0L, 1L}) {
        MipRows t;
        t.make(dense({{1, 1, 1}}, "G", {2}, {0, 0, 0}, {1, 5, 1}, {3, 1, -2}), "III");
        mem_fail_allocation(fail);
        EXPECT_EQ(pre_integer_equality_rows(t.env, t.lp), QVRERR_NO_MEMORY);
        mem_fail_allocation(-1);
        EXPECT_EQ(t.p->row_count[0], 3);
        EXPECT_EQ(t.p->cols_removed, 0);
        EXPECT_EQ(pre_integer_equality_rows(t.env, t.lp), 0);
        EXPECT_EQ(t.p->row_count[0], 0);
    }
}

TEST(MipRows, CoefficientReduction) {
    struct Case {
        OneRow in;
        std::vector<double> ub;
        int coredind;
        std::vector<double> row;   // after
        double rhs_after;
        int coefs_changed;
    };
    const Case cases[] = {
        {{{5, 1}, 'L', 4, "BB"}, {1, 1}, 2, {2, 1}, 1, 2},          // slack 2 below 5
        {{{-5, -1}, 'G', -4, "BB"}, {1, 1}, 2, {-2, -1}, -1, 2},    // the same as a 'G' row
        {{{-5, 1}, 'L', -1, "BB"}, {1, 1}, 2, {-2, 1}, -1, 1},      // at its far bound 0
        {{{5, 1}, 'L', 3.5, "BB"}, {1, 1}, 2, {2.5, 1}, 1, 2},      // a fractional slack
        {{{5, 1}, 'L', 3.5, "BB"}, {1, 1}, 1, {5, 1}, 3.5, 0},      // not with COEREDIND 1
        {{{5, 1}, 'L', 9, "IB"}, {2, 1}, 2, {2, 1}, 3, 2},          // a general integer
        {{{5, 1}, 'L', 4, "CB"}, {1, 1}, 2, {5, 1}, 4, 0},          // a continuous column
        {{{5, 3}, 'L', 15, "IB"}, {2.5, 1}, 2, {0.5, 0.5}, 3.5, 4}, // far bound 2.5: x <= 2
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.in.coefs[0] << " " << k.in.sense << " " << k.in.rhs
                                        << " " << k.coredind);
        MipRows t;
        QVRsetintparam(t.env, QVR_PARAM_COEREDIND, k.coredind);
        t.make(k.in, {0, 0}, k.ub);
        pre_coef_reduction(t.p);
        expect_values(t.row(0), k.row, 1e-9);
        EXPECT_NEAR(t.p->rhs[0], k.rhs_after, 1e-9);
        EXPECT_EQ(t.p->coefs_changed, k.coefs_changed);
        // The activity limits follow the new coefficients.
        const bool L = k.in.sense == 'L';
        const double lim = L ? t.p->max_act[0] : t.p->min_act[0];
        double want = 0;
        for (size_t j = 0; j < k.row.size(); ++j)
            if ((k.row[j] > 0) == L) want += k.row[j] * k.ub[j];
        EXPECT_NEAR(lim, want, 1e-9);
    }
}

TEST(MipRows, ZeroOneIntegersBecomeBinary) {
    MipRows t;
    // x, y, z, w, v: 'I' in [0, 1]; 'I' in [0, 2]; 'I' in [0, 0.5]; 'C' in [0, 1]; an integer
    // set member in [0, 1].
    t.make(dense({{1, 1, 1, 1, 1}}, "L", {3}, {0, 0, 0, 0, 0}, {1, 2, 0.5, 1, 1}), "IIICI");
    t.p->ctype[4] = 'i';   // as the load marks the members of a set
    pre_mark_binaries(t.p);
    EXPECT_EQ(std::string(t.p->ctype, 5), "BIICi");
}

TEST(MipRows, BinaryRowStrengthening) {
    struct Case {
        OneRow in;
        std::vector<double> row;   // after; 0 for a deleted entry
        double rhs_after;
        int live;                  // live entries after
    };
    const Case cases[] = {
        {{{2, 2}, 'L', 3, "BB"}, {3, 3}, 3, 2},                  // each takes the slack
        {{{-2, -2}, 'G', -3, "BB"}, {-3, -3}, -3, 2},            // the same as a 'G' row
        {{{2, -2}, 'L', 1, "BB"}, {3, -3}, 0, 2},                // a negative entry shifts rhs
        {{{10, 0.2, 5}, 'L', 12, "BBB"}, {10, 0, 5}, 11.8, 2},   // a small entry leaves
        {{{1, 1}, 'L', 1, "BB"}, {1, 1}, 1, 2},                  // already tight
        {{{2, 2}, 'L', 3, "BI"}, {2, 2}, 3, 2},                  // not a binary row
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.in.coefs[0] << " " << k.in.sense << " " << k.in.rhs);
        MipRows t;
        const size_t n = k.in.coefs.size();
        t.make(k.in, std::vector<double>(n, 0.0), std::vector<double>(n, 1.0));
        pre_binary_row_strengthening(t.p);
        expect_values(t.row(0), k.row);
        EXPECT_NEAR(t.p->rhs[0], k.rhs_after, 1e-12);
        EXPECT_EQ(t.p->row_count[0], k.live);
        EXPECT_EQ(t.p->row_int_count[0], k.live);
        EXPECT_EQ(t.p->row_end[0] - t.p->row_beg[0], k.live);
        for (size_t j = 0; j < k.row.size(); ++j)
            EXPECT_EQ(t.p->col_count[j], k.row[j] != 0.0 ? 1 : 0) << j;
    }
}

TEST(MipRows, EveryStepKeepsTheIntegerPointsOfRandomRows) {
    // Random rows over three or four binary or small integer columns: after each step the
    // working model holds exactly the integer points that the original rows hold, and a proof
    // of infeasibility comes only for rows without any.
    std::mt19937 rng(75);
    const double pick[] = {-5, -4, -3, -2, -1, -0.5, 0.5, 1, 2, 2.5, 3, 4, 5, 6, 7};
    int changed = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const int n = 3 + (int)(rng() % 2), nrows = 1 + (int)(rng() % 2);
        const int step = trial % 4;
        std::vector<std::vector<double>> rows(nrows, std::vector<double>(n));
        std::string sense;
        std::vector<double> rhs;
        for (auto &r : rows) {
            for (double &v : r) v = rng() % 4 == 0 ? 0.0 : pick[rng() % 15];
            r[0] = r[0] == 0.0 ? 1.0 : r[0];
            r[1] = r[1] == 0.0 ? -1.0 : r[1];
            sense += "LGE"[rng() % (step == 1 ? 2 : 3)];
            rhs.push_back((double)((int)(rng() % 13) - 4) * (rng() % 3 == 0 ? 0.5 : 1.0));
        }
        std::string ctype(n, 'B');
        std::vector<double> lb(n, 0.0), ub(n, 1.0);
        if (step != 1)
            for (int j = 0; j < n; ++j)
                if (rng() % 2) {
                    ctype[j] = 'I';
                    lb[j] = rng() % 3 == 0 ? -1 : 0;
                    ub[j] = rng() % 3 == 0 ? 2.5 : 2;   // a fractional bound is no value
                }
        MipRows t;
        t.make_primal(dense(rows, sense, rhs, lb, ub), ctype);
        const auto before = held_points(t.p, lb, ub);
        const int coefs0 = t.p->coefs_changed, bounds0 = t.p->bounds_improved;
        int status = 0;
        double clock = 0;
        switch (step) {
        case 0: pre_coef_reduction(t.p); break;
        case 1: pre_binary_row_strengthening(t.p); break;
        case 2: status = pre_integer_equality_rows(t.env, t.lp); break;
        default: status = pre_bound_strengthening_mip(t.env, t.lp, &clock); break;
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial << " step " << step);
        if (status) {
            ASSERT_EQ(status, Err::PresolveInfOrUnbd);
            EXPECT_TRUE(before.empty());
            continue;
        }
        changed += t.p->coefs_changed > coefs0 || t.p->bounds_improved > bounds0;
        // A point of the working model: its rows and bounds hold, and the columns the step
        // removed are at their fixed values.
        auto holds = [&](const double *x) {
            for (int j = 0; j < n; ++j)
                if (t.p->col_count[j] < 0 && x[j] != t.p->lb[j]) return false;
            return record_holds(t.p, x, 1e-9);
        };
        size_t after = 0;
        for_each_point(lb, ub, [&](const double *x) { after += holds(x); });
        for (const auto &x : before) EXPECT_TRUE(holds(x.data()));
        EXPECT_EQ(after, before.size());
    }
    EXPECT_GT(changed, 100);
}

TEST(MipBounds, RowSlacksTightenBounds) {
    struct Case {
        OneRow in;
        std::vector<double> lb, ub;
        std::vector<double> lb_after, ub_after;
        int improved;
    };
    const double eps_up = 3 + 5e-11;
    const Case cases[] = {
        {{{2, 3}, 'L', 6, "II"}, {0, 0}, {10, 10}, {0, 0}, {3, 2}, 2},
        {{{2, 3}, 'L', 6, "CI"}, {0, 0}, {10, 10}, {0, 0}, {3, 2}, 2},
        {{{1, 1}, 'G', 3, "II"}, {0, 0}, {2, 2}, {1, 1}, {2, 2}, 2},
        {{{1, 1}, 'G', 5, "II"}, {0, 0}, {2, 2}, {0, 0}, {2, 2}, 0},            // max below rhs
        {{{1, 1}, 'L', 3, "CC"}, {0, 0}, {eps_up, 10}, {0, 0}, {eps_up, 3}, 1}, // tiny gain
        {{{1, 1}, 'L', 2e10, "CC"}, {0, 0}, {1e20, 1e20}, {0, 0}, {1e20, 1e20}, 0},  // 1e10
        {{{1, -1}, 'L', 2, "II"}, {0, -1e20}, {10, 3}, {0, -2}, {5, 3}, 2},     // from -inf
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.in.coefs[0] << " " << k.in.sense << " " << k.in.rhs
                                        << " " << k.in.ctype);
        MipRows t;
        t.make(k.in, k.lb, k.ub);
        double clock = 0;
        ASSERT_EQ(pre_bound_strengthening_mip(t.env, t.lp, &clock), 0);
        expect_values({t.p->lb[0], t.p->lb[1]}, k.lb_after, 0.0);
        expect_values({t.p->ub[0], t.p->ub[1]}, k.ub_after, 0.0);
        EXPECT_EQ(t.p->bounds_improved, k.improved);
    }
}

TEST(MipBounds, MeetingBoundsFixTheColumnAndCrossedOnesAreInfeasible) {
    {
        // 2x + y <= 3.5 with x integer in [1, 10]: x <= floor(1.75) = 1 meets its lower bound.
        MipRows t;
        t.make(dense({{2, 1}}, "L", {3.5}, {1, 0}, {10, 5}), "IC");
        double clock = 0;
        ASSERT_EQ(pre_bound_strengthening_mip(t.env, t.lp, &clock), 0);
        EXPECT_LT(t.p->col_count[0], 0);
        EXPECT_EQ(t.p->col_state[0], PCS_MIP_AT_LB);
        EXPECT_EQ(t.p->cols_removed, 1);
        EXPECT_DOUBLE_EQ(t.p->rhs[0], 1.5);
        EXPECT_DOUBLE_EQ(t.p->ub[1], 1.5);
        EXPECT_EQ(t.p->row_int_count[0], 0);
    }
    for (int predisp : {1, 0}) {
        // x + y <= 0.8 with x integer in [0.5, 10]: x <= 0 crosses its lower bound.
        MipRows t;
        QVRsetintparam(t.env, QVR_PARAM_PREDISP, predisp);
        t.make(dense({{1, 1}}, "L", {0.8}, {0.5, 0}, {10, 10}), "IC");
        double clock = 0;
        EXPECT_EQ(pre_bound_strengthening_mip(t.env, t.lp, &clock), Err::PresolveInfOrUnbd);
        EXPECT_EQ(t.results.all(), predisp ? "Bound infeasibility column 'x'.\n" : "");
    }
}

TEST(MipBounds, BinaryPushedOutsideZeroOneIsInfeasible) {
    struct Case {
        double c, u;
        int predisp;
        const char *message;
    };
    const Case cases[] = {
        {1, -2, 1, "Row 'c1' implies binary variable 'x' is negative.\n"},
        {-1, -2, 1, "Row 'c1' implies binary variable 'x' is greater than 1.\n"},
        {1, -2, 0, ""},
    };
    for (const Case &k : cases) {
        MipRows t;
        QVRsetintparam(t.env, QVR_PARAM_PREDISP, k.predisp);
        t.make(dense({{1, 1}}, "L", {1}, {0, 0}, {1, 1}), "BB");
        int count = 0;
        EXPECT_EQ(pre_column_bound_from_row(t.env, t.lp, 0, k.c, k.u, 0, &count),
                  Err::PresolveInfOrUnbd);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(t.results.all(), k.message);
    }
}

// ---- Through QVRpresolve and the search ---------------------------------------------------

TEST(MipRowsPresolve, FractionalIntegerEqualityIsInfeasibleWhicheverStepFindsIt) {
    for (int reduce : {3, 1}) {
        MipRows t;
        ASSERT_EQ(t.load(dense({{2, 4}}, "E", {7}, {0, 0}, {10, 10}, {1, 1})), 0);
        ASSERT_EQ(QVRcopyctype(t.env, t.lp, "II"), 0);
        QVRsetintparam(t.env, QVR_PARAM_REDUCE, reduce);
        EXPECT_EQ(QVRpresolve(t.env, t.lp, 0),
                  reduce == 3 ? Err::PresolveInfOrUnbd : Err::PresolveInfeasible);
        EXPECT_EQ(t.lp->presolve, nullptr);
    }
}

TEST(MipRowsPresolve, KnapsackRowsOfPublicModelsGetReducedCoefficients) {
    const std::string dir = test_data_dir() + "/miplib3";
    if (!file_exists(dir + "/p0033.mps.gz")) GTEST_SKIP() << "no public models in " << dir;
    for (const char *name : {"p0033", "lseu", "p0201", "p0282"}) {
        SCOPED_TRACE(name);
        PresolveEnv t;
        QVRsetintparam(t.env, QVR_PARAM_SIMDISPLAY, 1);
        ASSERT_EQ(QVRreadcopyprob(t.env, t.lp, (dir + "/" + name + ".mps.gz").c_str(), nullptr),
                  0);
        ASSERT_EQ(QVRpresolve(t.env, t.lp, 0), 0);
        const std::string log = t.results.all();
        const size_t at = log.find("MIP Presolve modified ");
        ASSERT_NE(at, std::string::npos) << log;
        int d = 0;
        ASSERT_EQ(std::sscanf(log.c_str() + at, "MIP Presolve modified %d coefficients.\n", &d),
                  1);
        EXPECT_GE(d, 1);
    }
}

// The optimum by the search of the reduced problem that presolve leaves on the caller's model
// (of the model itself when presolve kept nothing), with its objective offset; NAN when the
// search does not prove it.
double reduced_optimum(PresolveEnv &t) {
    QVRLPptr red = nullptr;
    EXPECT_EQ(QVRgetredlp(t.env, t.lp, &red), 0);
    int status = 0;
    QVRLPptr copy = QVRcloneprob(t.env, red ? red : t.lp, &status);
    if (!copy) return NAN;
    double z = NAN;
    if (QVRmipopt(t.env, copy) == 0 &&
        (QVRgetstat(t.env, copy) == 101 || QVRgetstat(t.env, copy) == 102))
        QVRgetmipobjval(t.env, copy, &z);
    QVRfreeprob(t.env, &copy);
    return z;
}

TEST(MipRowsPresolve, PublicModelsKeepTheirOptimumUnderEverySetting) {
    const std::string dir = test_data_dir() + "/miplib3";
    const auto table = read_optimal_table(dir + "/optimal.tsv");
    if (table.empty()) GTEST_SKIP() << "no public models in " << dir;
    const std::pair<int, int> settings[] = {
        {QVR_PARAM_COEREDIND, 0}, {QVR_PARAM_COEREDIND, 1}, {QVR_PARAM_COEREDIND, 2},
        {QVR_PARAM_BNDSTRENIND, 0}, {QVR_PARAM_BNDSTRENIND, 1},
    };
    // The models the search solves within a second or so under every setting.
    for (const char *name : {"air03", "dcmulti", "egout", "flugpl", "khb05250", "lseu", "misc03",
                             "mod008", "p0033", "p0201", "p0282", "qnet1", "stein27"}) {
        const double z = std::stod(table.at(name));
        for (auto [param, value] : settings) {
            SCOPED_TRACE(testing::Message() << name << " " << param << " = " << value);
            PresolveEnv t;
            ASSERT_EQ(QVRreadcopyprob(t.env, t.lp, (dir + "/" + name + ".mps.gz").c_str(),
                                      nullptr),
                      0);
            QVRsetintparam(t.env, param, value);
            QVRsetintparam(t.env, QVR_PARAM_MIPTHREADS, 1);
            QVRsetdblparam(t.env, QVR_PARAM_EPGAP, 1e-6);
            ASSERT_EQ(QVRpresolve(t.env, t.lp, 0), 0);
            // The reduced problem is solved as it stands.
            QVRsetintparam(t.env, QVR_PARAM_PREIND, 0);
            EXPECT_NEAR(reduced_optimum(t), z, 1e-6 * (1 + std::fabs(z)));
            // The search presolves the caller's model itself.
            QVRfreepresolve(t.env, t.lp);
            QVRsetintparam(t.env, QVR_PARAM_PREIND, 1);
            double own = NAN;
            ASSERT_EQ(QVRmipopt(t.env, t.lp), 0);
            const int stat = QVRgetstat(t.env, t.lp);
            EXPECT_TRUE(stat == 101 || stat == 102) << stat;
            QVRgetmipobjval(t.env, t.lp, &own);
            EXPECT_NEAR(own, z, 1e-6 * (1 + std::fabs(z)));
        }
    }
}

}  // namespace

TEST(MipRowsPresolve, RandomSmallMipsKeepTheirOptimum) {
    // Small random MIPs over binary and bounded integer columns: the optimum of the reduced
    // problem (with its offset) is the best over every integer point, and presolve proves
    // infeasibility only where there is no feasible point. Every third model has ten rows and
    // twelve columns, mostly binary, so that presolve works through its lists of changed lines.
    std::mt19937 rng(7501);
    const double pick[] = {-3, -2, -1, -0.5, 1, 1, 2, 3, 4, 6};
    int solved = 0, infeasible = 0, eliminated = 0, large_solved = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const bool large = trial % 3 == 2;
        const int n = large ? 12 : 5 + (int)(rng() % 2), m = large ? 10 : 2 + (int)(rng() % 2);
        std::vector<std::vector<double>> rows(m, std::vector<double>(n, 0.0));
        std::string sense;
        std::vector<double> rhs, lb(n, 0.0), ub(n), obj(n);
        for (auto &r : rows) {
            for (double &v : r) v = rng() % (large ? 2 : 3) != 1 ? pick[rng() % 10] : 0.0;
            if (large)
                for (double &v : r) v = rng() % 2 ? 0.0 : v;
            sense += large ? "LLLLLLLG"[rng() % 8] : "LLLLGGE"[rng() % 7];
            // A large model's row stays near the middle of what its columns reach.
            double reach = 0;
            for (double v : r) reach += std::max(v, 0.0);
            const int base = large ? (int)(reach * (sense.back() == 'G' ? 0.3 : 0.6))
                                   : (int)(rng() % 15);
            rhs.push_back(base * (rng() % 4 == 0 ? 0.5 : 1.0));
        }
        std::string ctype(n, 'I');
        for (int j = 0; j < n; ++j) {
            const int kind = large && j > 1 ? 0 : (int)(rng() % 3);
            ctype[j] = kind == 0 ? 'B' : 'I';
            ub[j] = kind == 0 ? 1 : 1 + (int)(rng() % 3);
            obj[j] = (double)((int)(rng() % 11) - 5);
        }
        // Brute force over the integer points.
        double best = INFINITY;
        for_each_point(lb, ub, [&](const double *x) {
            for (int i = 0; i < m; ++i) {
                double act = 0;
                for (int j = 0; j < n; ++j) act += rows[i][j] * x[j];
                if ((sense[i] != 'G' && act > rhs[i] + 1e-9) ||
                    (sense[i] != 'L' && act < rhs[i] - 1e-9))
                    return;
            }
            double z = 0;
            for (int j = 0; j < n; ++j) z += obj[j] * x[j];
            best = std::min(best, z);
        });
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        PresolveEnv t;
        ASSERT_EQ(t.load(dense(rows, sense, rhs, lb, ub, obj)), 0);
        ASSERT_EQ(QVRcopyctype(t.env, t.lp, ctype.c_str()), 0);
        QVRsetintparam(t.env, QVR_PARAM_MIPTHREADS, 1);
        QVRsetintparam(t.env, QVR_PARAM_MIPDISPLAY, 0);
        const int status = QVRpresolve(t.env, t.lp, 0);
        if (status) {
            EXPECT_EQ(status, Err::PresolveInfOrUnbd);
            EXPECT_TRUE(std::isinf(best)) << best;
            ++infeasible;
            continue;
        }
        QVRsetintparam(t.env, QVR_PARAM_PREIND, 0);
        QVRLPptr red = nullptr;
        ASSERT_EQ(QVRgetredlp(t.env, t.lp, &red), 0);
        if (t.lp->presolve && !red) {
            // Presolve removed everything: the objective is the offset.
            EXPECT_NEAR(t.lp->presolve->obj_offset, best, 1e-9);
            ++eliminated;
            continue;
        }
        int s = 0;
        QVRLPptr copy = QVRcloneprob(t.env, red ? red : t.lp, &s);
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(QVRmipopt(t.env, copy), 0);
        const int stat = QVRgetstat(t.env, copy);
        if (std::isinf(best)) {
            EXPECT_EQ(stat, 103);
        } else {
            double z = NAN;
            EXPECT_TRUE(stat == 101 || stat == 102) << stat;
            QVRgetmipobjval(t.env, copy, &z);
            EXPECT_NEAR(z, best, 1e-6);
            ++solved;
            large_solved += large;
        }
        QVRfreeprob(t.env, &copy);
    }
    EXPECT_GT(solved, 40);
    EXPECT_GT(eliminated, 20);
    EXPECT_GT(infeasible, 10);
    EXPECT_GT(large_solved, 10);
}
