// The complemented MIR rounding of single rows: the cuts of small rows worked by hand, the rows
// that give none, bound substitution through partners, and the validity of every cut it finds
// on random mixed rows, checked against every integer point and the best continuous completion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "env/error_codes.h"
#include "mipcuts/mir_round.h"
#include "mipcuts/sep_workspace.h"
#include "cut_result.h"

namespace {

constexpr double kInf = 1e20;

struct MirRow {
    std::vector<int> col;
    std::vector<double> coef;
    double rhs = 0.0;
    std::vector<double> lb, ub, x;
    std::string ctype;
    std::vector<int> partner;   // empty: no partner array
};

Cut round_row(MirRow r, double threshold) {
    const int n = static_cast<int>(r.lb.size());
    SeparatorWorkspace *ws = cut_ws_create(0, n);
    Cut c(n);
    std::vector<int> before = r.partner;
    c.status = cut_cmir_round(ws, static_cast<int>(r.col.size()), r.rhs, r.col.data(),
                              r.coef.data(), r.lb.data(), r.ub.data(), r.ctype.data(),
                              r.x.data(), r.partner.empty() ? nullptr : r.partner.data(),
                              threshold, &c.len, &c.rhs, c.col.data(), c.coef.data());
    EXPECT_EQ(r.partner, before);   // the marks are gone
    cut_ws_free(&ws);
    return c;
}

// 2 x <= 3 with x integer in [0, 10] at 1.5, and a second column y as given.
MirRow two_x(double x, const std::string &ctype = "I") {
    MirRow r;
    r.col = {0};
    r.coef = {2.0};
    r.rhs = 3.0;
    r.lb = {0.0};
    r.ub = {10.0};
    r.x = {x};
    r.ctype = ctype;
    return r;
}

MirRow with_y(MirRow r, double coef, double lb, double ub, double y) {
    r.col.push_back(1);
    r.coef.push_back(coef);
    r.lb.push_back(lb);
    r.ub.push_back(ub);
    r.x.push_back(y);
    r.ctype += "C";
    return r;
}

}  // namespace

TEST(MirRound, RoundsTheRightHandSide) {
    const Cut c = round_row(two_x(1.5), 0.1);
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(c.len, 1);
    EXPECT_EQ(c.col[0], 0);
    EXPECT_NEAR(c.coef[0], 1.0, 1e-12);
    EXPECT_NEAR(c.rhs, 1.0, 1e-12);
}

TEST(MirRound, ContinuousColumns) {
    // A continuous column with a positive coefficient measured from its lower bound only
    // relaxes the row: it leaves, and the cut is x <= 1.
    const Cut dropped = round_row(with_y(two_x(1.5), 1.0, 0.0, 10.0, 0.0), 0.1);
    ASSERT_EQ(dropped.len, 1);
    EXPECT_EQ(dropped.occurrences(1), 0);
    EXPECT_NEAR(dropped.at(0), 1.0, 1e-12);
    EXPECT_NEAR(dropped.rhs, 1.0, 1e-12);
    // 2 x - y <= 3 at x = 1.75, y = 0.5 gives x - y <= 1 (violated by 0.25).
    const Cut kept = round_row(with_y(two_x(1.75), -1.0, 0.0, 10.0, 0.5), 0.1);
    ASSERT_EQ(kept.len, 2);
    EXPECT_NEAR(kept.at(0), 1.0, 1e-12);
    EXPECT_NEAR(kept.at(1), -1.0, 1e-12);
    EXPECT_NEAR(kept.rhs, 1.0, 1e-12);
}

TEST(MirRound, RowsWithoutACut) {
    struct Case {
        const char *what;
        MirRow row;
    };
    const Case cases[] = {
        {"a free column", with_y(two_x(1.5), -1.0, -kInf, kInf, 0.0)},
        {"the integer column at an integral value", two_x(1.0)},
        {"the integer column at its bound", with_y(two_x(0.0), -1.0, 0.0, 10.0, 0.0)},
        {"only continuous columns", two_x(1.5, "C")},
        {"coefficients spanning 1e7", with_y(two_x(1.5), -1e-7, 0.0, 10.0, 0.0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Cut cut = round_row(c.row, 0.1);
        EXPECT_EQ(cut.status, 0);
        EXPECT_EQ(cut.len, 0);
    }
    // A span of 1e5 is still returned.
    EXPECT_EQ(round_row(with_y(two_x(1.5), -1e-5, 0.0, 10.0, 0.0), 0.1).len, 2);
}

TEST(MirRound, ViolationThresholds) {
    // x <= 1 is violated by 0.5 at x = 1.5: enough for 0.1 and for -0.5 per entry, not for 0.6
    // nor -0.3 per entry over two entries.
    EXPECT_EQ(round_row(two_x(1.5), 0.6).len, 0);
    EXPECT_EQ(round_row(two_x(1.5), -0.4).len, 1);
    const MirRow two = with_y(two_x(1.75), -1.0, 0.0, 10.0, 0.5);   // violation 0.25, 2 entries
    EXPECT_EQ(round_row(two, -0.12).len, 2);
    EXPECT_EQ(round_row(two, -0.13).len, 0);
}

TEST(MirRound, SubstitutedBoundsShareTheirBinary) {
    // y1 + y2 + 2 x <= 2.5 with y_i <= z (z binary) at y = 0.5, z = 0.5, x = 0.75: both bounds
    // are tight and substituted; the cut 2/3 y1 + 2/3 y2 - 1/3 z + x <= 1 holds z once.
    MirRow r;
    r.col = {0, 1, 2};
    r.coef = {1.0, 1.0, 2.0};
    r.rhs = 2.5;
    r.lb = {0, 0, 0, 0};
    r.ub = {1, 1, 10, 1};
    r.x = {0.5, 0.5, 0.75, 0.5};
    r.ctype = "CCIB";
    r.partner = {3, 3, -1, -1};
    const Cut c = round_row(r, 0.1);
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(c.len, 4);
    EXPECT_EQ(c.occurrences(3), 1);
    EXPECT_NEAR(c.at(0), 2.0 / 3, 1e-12);
    EXPECT_NEAR(c.at(1), 2.0 / 3, 1e-12);
    EXPECT_NEAR(c.at(2), 1.0, 1e-12);
    EXPECT_NEAR(c.at(3), -1.0 / 3, 1e-12);
    EXPECT_NEAR(c.rhs, 1.0, 1e-12);
}

TEST(MirRound, NullWorkspace) {
    MirRow r = two_x(1.5);
    int len = 5, col[1];
    double rhs = 0.0, coef[1];
    EXPECT_EQ(cut_cmir_round(nullptr, 1, r.rhs, r.col.data(), r.coef.data(), r.lb.data(),
                             r.ub.data(), r.ctype.data(), r.x.data(), nullptr, 0.1, &len, &rhs,
                             col, coef),
              QVRERR_NULL_POINTER);
    EXPECT_EQ(len, 0);
}

namespace {

// The largest sum c_j y_j over sum a_j y_j <= b, l <= y <= u (continuous), by the dual: the
// least over lambda >= 0 at 0 and at the ratios c_j / a_j of lambda b + sum max over the box
// of (c_j - lambda a_j) y_j. -inf when the box misses the row.
double best_completion(const std::vector<double> &c, const std::vector<double> &a, double b,
                       const std::vector<double> &l, const std::vector<double> &u) {
    double least = 0.0;
    for (size_t j = 0; j < a.size(); ++j) least += std::min(a[j] * l[j], a[j] * u[j]);
    if (least > b + 1e-9) return -INFINITY;
    std::vector<double> lambdas = {0.0};
    for (size_t j = 0; j < a.size(); ++j)
        if (a[j] != 0.0 && c[j] / a[j] > 0.0) lambdas.push_back(c[j] / a[j]);
    double best = INFINITY;
    for (double lam : lambdas) {
        double v = lam * b;
        for (size_t j = 0; j < a.size(); ++j) {
            const double r = c[j] - lam * a[j];
            v += std::max(r * l[j], r * u[j]);
        }
        best = std::min(best, v);
    }
    return best;
}

}  // namespace

// Random rows over integer, binary and continuous columns, some integer and continuous ones with
// a variable upper bound on a binary: every cut found holds at every integer point of the row
// with the continuous columns at their best values.
TEST(MirRound, CutsOfRandomRowsAreValid) {
    std::mt19937 rng(7);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int found = 0, substituted = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const int k = pick(2, 5);
        MirRow r;
        for (int j = 0; j < k; ++j) {
            const int kind = pick(0, 2);   // 0 integer, 1 binary, 2 continuous
            r.col.push_back(j);
            r.coef.push_back(std::round(uniform(-6, 6) * 4) / 4);
            r.ctype += kind == 0 ? 'I' : kind == 1 ? 'B' : 'C';
            const double lo = kind == 0 ? pick(-1, 1) : 0.0;
            r.lb.push_back(lo);
            r.ub.push_back(kind == 0 ? lo + pick(1, 3) : kind == 1 ? 1.0 : uniform(1, 5));
        }
        r.partner.assign(k, -1);
        for (int j = 0; j < k; ++j) {
            if (r.ctype[j] == 'B' || r.lb[j] != 0.0) continue;
            for (int z = 0; z < k; ++z)
                if (r.ctype[z] == 'B' && pick(0, 1)) r.partner[j] = z;
        }
        for (int j = 0; j < k; ++j) r.x.push_back(uniform(r.lb[j], r.ub[j]));
        for (int j = 0; j < k; ++j)
            if (r.partner[j] >= 0) r.x[j] = std::min(r.x[j], r.ub[j] * r.x[r.partner[j]]);
        double act = 0.0;
        for (int j = 0; j < k; ++j) act += r.coef[j] * r.x[j];
        r.rhs = std::round((act + uniform(0, 1)) * 4) / 4;
        const Cut c = round_row(r, -0.001);
        ASSERT_EQ(c.status, 0);
        if (c.len == 0) continue;
        ++found;
        std::vector<double> cut(k, 0.0);
        for (int p = 0; p < c.len; ++p) {
            ASSERT_EQ(c.occurrences(c.col[p]), 1);
            cut[c.col[p]] = c.coef[p];
        }
        bool uses_partner = false;
        for (int j = 0; j < k; ++j)
            uses_partner |= r.partner[j] >= 0 && cut[j] != 0.0 && cut[r.partner[j]] != 0.0;
        substituted += uses_partner;
        // Every integer point; the continuous columns by the row's LP over their boxes.
        std::vector<int> ints;
        for (int j = 0; j < k; ++j)
            if (r.ctype[j] != 'C') ints.push_back(j);
        std::vector<double> v(k, 0.0);
        std::function<void(size_t)> walk = [&](size_t d) {
            if (d < ints.size()) {
                const int j = ints[d];
                for (double t = r.lb[j]; t <= r.ub[j] + 1e-9; t += 1.0) {
                    v[j] = t;
                    walk(d + 1);
                }
                return;
            }
            for (int j : ints)
                if (r.partner[j] >= 0 && v[j] > r.ub[j] * v[r.partner[j]]) return;
            double b = r.rhs, fixed = 0.0;
            std::vector<double> cc, aa, ll, uu;
            for (int j = 0; j < k; ++j) {
                if (r.ctype[j] != 'C') {
                    b -= r.coef[j] * v[j];
                    fixed += cut[j] * v[j];
                    continue;
                }
                cc.push_back(cut[j]);
                aa.push_back(r.coef[j]);
                ll.push_back(r.lb[j]);
                uu.push_back(r.partner[j] >= 0 ? r.ub[j] * v[r.partner[j]] : r.ub[j]);
            }
            const double best = best_completion(cc, aa, b, ll, uu);
            if (best == -INFINITY) return;
            EXPECT_LE(fixed + best, c.rhs + 1e-7) << "trial " << trial;
        };
        walk(0);
        if (HasFailure()) return;
    }
    EXPECT_GT(found, 300);
    EXPECT_GT(substituted, 20);
}
