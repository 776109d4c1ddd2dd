// The analyses on the public netlib models: the ranges hold under perturbation, the two
// objective methods agree, and the row-limit ranges agree with the right-hand-side ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../io/public_models.h"
#include "analysis/sensitivity.h"
#include "sens_models.h"

namespace {

// Cuts the file name at its first dot, so "netlib/afiro.mps.gz" gives "afiro"; a name without a
// dot is kept whole, as find then returns npos.
std::string model_name(const std::string &path) {
    std::string name = std::filesystem::path(path).filename().string();
    return name.substr(0, name.find('.'));
}

// A netlib model read, solved by the dual simplex without presolve, and its solution.
struct Solved {
    SensProblem p;
    int m = 0, n = 0, stat = 0;
    double z = 0;
    std::vector<double> x, pi, obj, rhs;
    std::vector<char> sense;
    // Returns false only when the read or the solve call fails. A model that ends with another
    // status than 1 still returns true, with x and pi left at zeros and z at 0, so a caller must
    // look at stat before it uses them.
    bool load(const std::string &path) {
        // Set before the solve and left in the environment, so the re-solves in perturb run
        // without presolve too.
        QVRsetintparam(p.env(), QVR_PARAM_PREIND, 0);
        if (QVRreadcopyprob(p.env(), p.lp, path.c_str(), nullptr)) return false;
        if (QVRdualopt(p.env(), p.lp)) return false;
        m = QVRgetnumrows(p.env(), p.lp);
        n = QVRgetnumcols(p.env(), p.lp);
        stat = QVRgetstat(p.env(), p.lp);
        x.resize(n);
        pi.resize(m);
        obj.resize(n);
        rhs.resize(m);
        sense.resize(m);
        QVRgetobj(p.env(), p.lp, obj.data(), 0, n - 1);
        QVRgetrhs(p.env(), p.lp, rhs.data(), 0, m - 1);
        QVRgetsense(p.env(), p.lp, sense.data(), 0, m - 1);
        if (stat == 1) {
            QVRgetobjval(p.env(), p.lp, &z);
            QVRgetx(p.env(), p.lp, x.data(), 0, n - 1);
            QVRgetpi(p.env(), p.lp, pi.data(), 0, m - 1);
        }
        return true;
    }
};

// Moves one finite datum to 10% and 90% of the way to each finite end of its interval; each time a
// re-solve from the basis takes no iteration and the objective moves by slope times the change.
// set(v) changes the datum to v.
template <class Set>
void perturb(Solved &s, const char *what, int k, double value, double from, double to,
             double slope, Set &&set) {
    // For the second Wyndor row, value 12 in [6, 18] with slope 1.5 and objective 36, this tries
    // 11.4, 6.6, 12.6 and 17.4; at 17.4 the objective must be 36 + 1.5 * 5.4 = 44.1.
    for (double end : {from, to}) {
        // An infinite end gives no distance to take a fraction of, and an end that coincides with
        // the value leaves no room to move on that side.
        if (std::fabs(end) >= kInf || std::fabs(value) >= kInf ||
            std::fabs(end - value) <= 1e-9 * (1 + std::fabs(value)))
            continue;
        // Both fractions stay strictly inside the interval, because at the end itself a limit is
        // just reached and rounding could decide whether the basis still holds.
        for (double frac : {0.1, 0.9}) {
            const double v = value + frac * (end - value);
            ASSERT_EQ(set(v), 0);
            ASSERT_EQ(QVRdualopt(s.p.env(), s.p.lp), 0);
            double z = 0;
            QVRgetobjval(s.p.env(), s.p.lp, &z);
            // Read before the datum is restored, since a further solve would bring its own count.
            const int iterations = QVRgetitcnt(s.p.env(), s.p.lp);
            EXPECT_EQ(iterations, 0) << what << " " << k << " at " << v << " in [" << from
                                     << ", " << to << "]";
            const double want = s.z + slope * (v - value);
            EXPECT_NEAR(z, want, 1e-6 * std::max({1.0, std::fabs(s.z), std::fabs(want)}))
                << what << " " << k << " at " << v;
            // Each step has to start from the original datum and the basis the interval was
            // computed for. Without iterations that basis is still in place; otherwise the
            // restored problem is solved again to get back to an optimal one.
            ASSERT_EQ(set(value), 0);
            if (iterations) {
                ASSERT_EQ(QVRdualopt(s.p.env(), s.p.lp), 0);
            }
        }
    }
}

TEST(SensitivityNetlib, RangesHoldUnderPerturbation) {
    const std::string dir = test_data_dir() + "/netlib";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no netlib models in " << dir;
    for (const char *name : {"afiro", "sc50a", "sc50b", "adlittle", "blend", "share2b"}) {
        SCOPED_TRACE(name);
        Solved s;
        ASSERT_TRUE(s.load(dir + "/" + name + ".mps.gz"));
        ASSERT_EQ(s.stat, 1);
        // Sized for the longer of rows and columns, as the same two arrays take the row ranges
        // first and the cost ranges later.
        std::vector<double> lo(std::max(s.m, s.n)), up(lo.size());
        ASSERT_EQ(QVRrhssa(s.p.env(), s.p.lp, 0, s.m - 1, lo.data(), up.data()), 0);
        // The slope of a right-hand side is the row's dual value.
        for (int i = 0; i < s.m; ++i)
            perturb(s, "row", i, s.rhs[i], lo[i], up[i], s.pi[i], [&](double v) {
                return QVRchgrhs(s.p.env(), s.p.lp, 1, &i, &v);
            });
        // perturb may end with a restored datum and no solve after it, so the problem is solved
        // again before the next analysis.
        ASSERT_EQ(QVRdualopt(s.p.env(), s.p.lp), 0);
        ASSERT_EQ(QVRobjsa(s.p.env(), s.p.lp, 0, s.n - 1, lo.data(), up.data()), 0);
        // The slope of a cost is the column's value: within the interval x stays put and only its
        // price changes.
        for (int j = 0; j < s.n; ++j)
            perturb(s, "column", j, s.obj[j], lo[j], up[j], s.x[j], [&](double v) {
                return QVRchgobj(s.p.env(), s.p.lp, 1, &j, &v);
            });
        // A bound moves the objective by the reduced cost where the column rests on it.
        ASSERT_EQ(QVRdualopt(s.p.env(), s.p.lp), 0);
        std::vector<double> lbl(s.n), lbu(s.n), ubl(s.n), ubu(s.n), lb(s.n), ub(s.n), dj(s.n);
        std::vector<int> cstat(s.n);
        ASSERT_EQ(QVRboundsa(s.p.env(), s.p.lp, 0, s.n - 1, lbl.data(), lbu.data(), ubl.data(),
                             ubu.data()),
                  0);
        QVRgetlb(s.p.env(), s.p.lp, lb.data(), 0, s.n - 1);
        QVRgetub(s.p.env(), s.p.lp, ub.data(), 0, s.n - 1);
        QVRgetdj(s.p.env(), s.p.lp, dj.data(), 0, s.n - 1);
        QVRgetbase(s.p.env(), s.p.lp, cstat.data(), nullptr);
        for (int j = 0; j < s.n; ++j) {
            const char lower = 'L', upper = 'U';
            // A bound the column does not rest on can move without changing the objective, hence
            // slope 0. Status 0 pairs the reduced cost with the lower bound and status 2 with the
            // upper. With reduced cost 1.375, raising the lower bound from 0 to 0.45 must add
            // 0.61875.
            perturb(s, "lower bound", j, lb[j], lbl[j], lbu[j], cstat[j] == 0 ? dj[j] : 0.0,
                    [&](double v) { return QVRchgbds(s.p.env(), s.p.lp, 1, &j, &lower, &v); });
            perturb(s, "upper bound", j, ub[j], ubl[j], ubu[j], cstat[j] == 2 ? dj[j] : 0.0,
                    [&](double v) { return QVRchgbds(s.p.env(), s.p.lp, 1, &j, &upper, &v); });
        }
        EXPECT_EQ(s.p.t.errors.all(), "");
    }
}

// If either value is infinite the two must be equal, so a finite end against an infinite one fails
// instead of passing under a large relative tolerance.
void expect_close(double a, double b, const char *what, int k) {
    if (std::fabs(a) >= kInf || std::fabs(b) >= kInf) EXPECT_EQ(a, b) << what << " " << k;
    else EXPECT_NEAR(a, b, 1e-7 * (1 + std::fabs(b))) << what << " " << k;
}

TEST(SensitivityNetlib, MethodsAndRowLimitsAgreeOnEveryModel) {
    const std::vector<std::string> models = public_models("netlib");
    if (models.empty()) GTEST_SKIP() << "no netlib models in " << test_data_dir();
    for (const std::string &path : models) {
        SCOPED_TRACE(model_name(path));
        Solved s;
        ASSERT_TRUE(s.load(path));
        // The objective ranges of every column by both methods.
        Problem *lp = s.p.lp;
        std::vector<double> clo(s.n), cup(s.n), rlo(s.n), rup(s.n);
        // Calls the internal function because the method is an argument there; both runs see the
        // same basis, so their results can be compared column by column.
        const int by_cols = sens_objsa(s.p.env(), lp, 0, s.n - 1, clo.data(), cup.data(),
                                       ObjsaMethod::Columnwise);
        const int by_rows = sens_objsa(s.p.env(), lp, 0, s.n - 1, rlo.data(), rup.data(),
                                       ObjsaMethod::Rowwise);
        ASSERT_EQ(by_cols, by_rows);
        // Without an optimum both methods must refuse with the same code. The remaining checks
        // need an optimal solution, and the jump also passes over the test for an empty error
        // channel.
        if (s.stat != 1) {
            EXPECT_NE(by_cols, 0);
            continue;
        }
        ASSERT_EQ(by_cols, 0);
        for (int j = 0; j < s.n; ++j) {
            expect_close(clo[j], rlo[j], "cost from", j);
            expect_close(cup[j], rup[j], "cost to", j);
        }
        // The side of a row that its right-hand side stands for ranges as the right-hand side.
        std::vector<double> lo(s.m), up(s.m), llo(s.m), lup(s.m), ulo(s.m), uup(s.m);
        ASSERT_EQ(QVRrhssa(s.p.env(), s.p.lp, 0, s.m - 1, lo.data(), up.data()), 0);
        ASSERT_EQ(QVRErangesa(s.p.env(), s.p.lp, 0, s.m - 1, llo.data(), lup.data(), ulo.data(),
                              uup.data()),
                  0);
        for (int i = 0; i < s.m; ++i) {
            // An 'L' row's right-hand side is its upper limit and a 'G' row's its lower one. Other
            // senses are left out: an equality row's limits range on either side of its value, for
            // example [-2, 0] and [0, 1e20], so neither need match.
            if (s.sense[i] == 'L') {
                expect_close(ulo[i], lo[i], "'L' row upper limit from", i);
                expect_close(uup[i], up[i], "'L' row upper limit to", i);
            } else if (s.sense[i] == 'G') {
                expect_close(llo[i], lo[i], "'G' row lower limit from", i);
                expect_close(lup[i], up[i], "'G' row lower limit to", i);
            }
            EXPECT_LE(llo[i], lup[i]) << i;
            EXPECT_LE(ulo[i], uup[i]) << i;
        }
        // Bound ranges contain the bounds' own values where the column rests on them.
        std::vector<double> lbl(s.n), lbu(s.n), ubl(s.n), ubu(s.n), lb(s.n), ub(s.n);
        ASSERT_EQ(QVRboundsa(s.p.env(), s.p.lp, 0, s.n - 1, lbl.data(), lbu.data(), ubl.data(),
                             ubu.data()),
                  0);
        QVRgetlb(s.p.env(), s.p.lp, lb.data(), 0, s.n - 1);
        QVRgetub(s.p.env(), s.p.lp, ub.data(), 0, s.n - 1);
        // Checked for every column, whatever its status: a lower bound may not range past the
        // upper bound, nor the upper below the lower. If the ratio test would let a lower bound
        // rise to 2 but the upper bound is 0.5, the interval must end at 0.5. There is no
        // tolerance.
        for (int j = 0; j < s.n; ++j) {
            EXPECT_LE(lbu[j], ub[j]) << j;
            EXPECT_GE(ubl[j], lb[j]) << j;
        }
        EXPECT_EQ(s.p.t.errors.all(), "");
    }
}

}  // namespace
