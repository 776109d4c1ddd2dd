#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "analysis/sensitivity.h"
#include "env/memory.h"
#include "model/model.h"
#include "model/sub_records.h"
#include "sens_models.h"

namespace {

struct SolveSetup {
    bool primal;
    int scaind, preind;
};

int solve(SensProblem &p, const SolveSetup &s) {
    QVRsetintparam(p.env(), QVR_PARAM_SCAIND, s.scaind);
    QVRsetintparam(p.env(), QVR_PARAM_PREIND, s.preind);
    return s.primal ? QVRprimopt(p.env(), p.lp) : QVRdualopt(p.env(), p.lp);
}

TEST(Sensitivity, WyndorRangesUnderEveryMethodScalingAndPresolve) {
    for (int setup = 0; setup < 8; ++setup) {
        const SolveSetup s{setup / 4 == 1, setup % 2 ? -1 : 0, setup / 2 % 2};
        SCOPED_TRACE(std::string(s.primal ? "primal" : "dual") + " SCAIND " +
                     std::to_string(s.scaind) + " PREIND " + std::to_string(s.preind));
        SensProblem p;
        ASSERT_EQ(copy_wyndor(p), 0);
        ASSERT_EQ(solve(p, s), 0);
        ASSERT_EQ(QVRgetstat(p.env(), p.lp), 1);
        double lo[3], up[3];
        ASSERT_EQ(QVRobjsa(p.env(), p.lp, 0, 1, lo, up), 0);
        expect_end(lo[0], 0, "x cost from");
        expect_end(up[0], 7.5, "x cost to");
        expect_end(lo[1], 2, "y cost from");
        expect_end(up[1], kInf, "y cost to");
        ASSERT_EQ(QVRrhssa(p.env(), p.lp, 0, 2, lo, up), 0);
        const double rhs_lo[3] = {2, 6, 12}, rhs_up[3] = {kInf, 18, 24};
        for (int i = 0; i < 3; ++i) {
            expect_end(lo[i], rhs_lo[i], "rhs from");
            expect_end(up[i], rhs_up[i], "rhs to");
        }
        // The two binding rows' upper limits range as their right-hand sides do; the basic
        // row's activity 2 bounds both of its limits.
        double llo[3], lup[3], ulo[3], uup[3];
        ASSERT_EQ(QVRErangesa(p.env(), p.lp, 0, 2, llo, lup, ulo, uup), 0);
        for (int i = 0; i < 3; ++i) {
            expect_end(ulo[i], rhs_lo[i], "upper limit from");
            expect_end(uup[i], rhs_up[i], "upper limit to");
            expect_end(llo[i], -kInf, "lower limit from");
        }
        expect_end(lup[0], 2, "basic row's lower limit to");
        expect_end(lup[1], 12, "lower limit to");
        expect_end(lup[2], 18, "lower limit to");
        // Both columns are basic.
        double lbl[2], lbu[2], ubl[2], ubu[2];
        ASSERT_EQ(QVRboundsa(p.env(), p.lp, 0, 1, lbl, lbu, ubl, ubu), 0);
        const double x[2] = {2, 6};
        for (int j = 0; j < 2; ++j) {
            expect_end(lbl[j], -kInf, "lower bound from");
            expect_end(lbu[j], x[j], "lower bound to");
            expect_end(ubl[j], x[j], "upper bound from");
            expect_end(ubu[j], kInf, "upper bound to");
        }
        EXPECT_EQ(p.t.errors.all(), "");
    }
}

// Wyndor with x + y >= 20, which its other rows forbid.
int copy_infeasible_wyndor(SensProblem &p) {
    return p.copy(2, 4, -1, {3, 5}, {4, 12, 18, 20}, "LLLG", {1, 0, 0, 2, 3, 2, 1, 1}, {0, 0},
                  {kInf, kInf});
}

int copy_edges(SensProblem &p);

// max x + y subject to x - y <= 1: unbounded.
int copy_unbounded(SensProblem &p) {
    return p.copy(2, 1, -1, {1, 1}, {1}, "L", {1, -1}, {0, 0}, {kInf, kInf});
}

TEST(Sensitivity, EndsAdmittedByStatusAndMethod) {
    struct EndCase {
        const char *name;
        int (*copy)(SensProblem &);
        bool primal;
        int status, limits, objective;   // solution status, codes of the analyses
    };
    const EndCase cases[] = {
        {"infeasible by the dual", copy_infeasible_wyndor, false, 3, 1260, 1260},
        {"infeasible by the primal", copy_infeasible_wyndor, true, 3, 0, 1260},
        {"unbounded by the dual", copy_unbounded, false, 2, 1260, 1260},
        {"unbounded by the primal", copy_unbounded, true, 2, 0, 0},
    };
    const std::string refused =
        "QOVRA Error  1260: Sensitivity analysis not available for current status.\n";
    for (const EndCase &c : cases) {
        SCOPED_TRACE(c.name);
        SensProblem p;
        ASSERT_EQ(c.copy(p), 0);
        QVRsetintparam(p.env(), QVR_PARAM_PREIND, 0);
        ASSERT_EQ(c.primal ? QVRprimopt(p.env(), p.lp) : QVRdualopt(p.env(), p.lp), 0);
        ASSERT_EQ(QVRgetstat(p.env(), p.lp), c.status);
        p.t.errors.lines.clear();
        double a[4], b[4], e[4], f[4];
        const int m = QVRgetnumrows(p.env(), p.lp);
        EXPECT_EQ(QVRrhssa(p.env(), p.lp, 0, m - 1, a, b), c.limits);
        EXPECT_EQ(QVRErangesa(p.env(), p.lp, 0, m - 1, a, b, e, f), c.limits);
        EXPECT_EQ(QVRboundsa(p.env(), p.lp, 0, 1, a, b, e, f), c.limits);
        EXPECT_EQ(QVRobjsa(p.env(), p.lp, 0, 1, a, b), c.objective);
        if (c.limits) {
            EXPECT_EQ(p.t.errors.lines.at(0), refused);
        } else if (!c.objective) {
            EXPECT_EQ(p.t.errors.all(), "");
        }
    }
}

TEST(Sensitivity, FailedAllocationsAreReported) {
    SensProblem p;
    ASSERT_EQ(copy_edges(p), 0);
    QVRsetintparam(p.env(), QVR_PARAM_PREIND, 0);
    ASSERT_EQ(QVRdualopt(p.env(), p.lp), 0);
    double a[6], b[6], c[6], d[6];
    Problem *lp = p.lp;
    const std::function<int()> calls[] = {
        [&] { return QVRrhssa(p.env(), p.lp, 0, 3, a, b); },
        [&] { return QVRErangesa(p.env(), p.lp, 0, 3, a, b, c, d); },
        [&] { return QVRboundsa(p.env(), p.lp, 0, 5, a, b, c, d); },
        [&] { return sens_objsa(p.env(), lp, 0, 5, a, b, ObjsaMethod::Columnwise); },
        [&] { return sens_objsa(p.env(), lp, 0, 5, a, b, ObjsaMethod::Rowwise); },
    };
    for (const auto &call : calls) {
        int status = -1;
        for (long nth = 0; status != 0 && nth < 100; ++nth) {
            mem_fail_allocation(nth);
            status = call();
            mem_fail_allocation(-1);
            if (status) {
                EXPECT_EQ(status, QVRERR_NO_MEMORY) << nth;
            }
        }
        EXPECT_EQ(status, 0);
    }
}

// The intervals of the right-hand side of an infeasible end keep every basic variable within
// the limits of the infeasible form: one that violates a bound may move up to it, the others
// keep to their bounds; a finite end is where one of them reaches its limit. Checked from the
// basis through the tableau exports, in user units.
TEST(Sensitivity, InfeasibleRightHandSidesKeepTheViolatedSide) {
    SensProblem p;
    ASSERT_EQ(copy_infeasible_wyndor(p), 0);
    QVRsetintparam(p.env(), QVR_PARAM_PREIND, 0);
    ASSERT_EQ(QVRprimopt(p.env(), p.lp), 0);
    ASSERT_EQ(QVRgetstat(p.env(), p.lp), 3);
    const int m = 4;
    int head[m];
    double xb[m], lo[m], up[m], rhs[m];
    ASSERT_EQ(QVRgetbhead(p.env(), p.lp, head, xb), 0);
    ASSERT_EQ(QVRrhssa(p.env(), p.lp, 0, m - 1, lo, up), 0);
    QVRgetrhs(p.env(), p.lp, rhs, 0, m - 1);
    double lb[2], ub[2];
    QVRgetlb(p.env(), p.lp, lb, 0, 1);
    QVRgetub(p.env(), p.lp, ub, 0, 1);
    bool some_violated = false;
    for (int q = 0; q < m; ++q) {
        double l = head[q] >= 0 ? lb[head[q]] : 0.0, u = head[q] >= 0 ? ub[head[q]] : kInf;
        some_violated = some_violated || xb[q] < l - 1e-9 || xb[q] > u + 1e-9;
    }
    EXPECT_TRUE(some_violated);
    for (int i = 0; i < m; ++i) {
        SCOPED_TRACE(i);
        double w[m];
        ASSERT_EQ(QVRbinvcol(p.env(), p.lp, i, w), 0);
        EXPECT_LE(lo[i], rhs[i] + 1e-9);
        EXPECT_GE(up[i], rhs[i] - 1e-9);
        for (double end : {lo[i], up[i]}) {
            if (std::fabs(end) >= kInf) continue;
            bool tight = false;
            for (int q = 0; q < m; ++q) {
                double l = head[q] >= 0 ? lb[head[q]] : 0.0;
                double u = head[q] >= 0 ? ub[head[q]] : kInf;
                if (xb[q] < l) u = l, l = -kInf;
                else if (xb[q] > u) l = u, u = kInf;
                const double v = xb[q] + (end - rhs[i]) * w[q];
                EXPECT_GE(v, l - 1e-9) << "position " << q;
                EXPECT_LE(v, u + 1e-9) << "position " << q;
                tight = tight || (w[q] != 0 && (std::fabs(v - l) < 1e-9 || std::fabs(v - u) < 1e-9));
            }
            EXPECT_TRUE(tight) << "end " << end;
        }
    }
}

TEST(Sensitivity, FrameRefusesInOrder) {
    SensProblem p;
    ASSERT_EQ(copy_wyndor(p), 0);
    double a[3], b[3], c[3], d[3];
    // Arrays before the handle, the handle before the state.
    EXPECT_EQ(QVRrhssa(nullptr, p.lp, 0, 0, a, b), 1002);
    EXPECT_EQ(QVRrhssa(p.env(), nullptr, 0, 0, a, nullptr), 1004);
    EXPECT_EQ(QVRrhssa(p.env(), nullptr, 0, 0, a, b), 1009);
    EXPECT_EQ(QVRboundsa(p.env(), p.lp, 0, 0, a, nullptr, nullptr, d), 1004);
    EXPECT_EQ(QVRErangesa(p.env(), p.lp, 0, 0, a, b, c, nullptr), 1004);
    EXPECT_EQ(QVRobjsa(p.env(), p.lp, 0, 0, nullptr, b), 1004);
    // No solution yet.
    EXPECT_EQ(QVRrhssa(p.env(), p.lp, 0, 0, a, b), 1217);
    EXPECT_EQ(QVRboundsa(p.env(), p.lp, 0, 0, a, b, c, d), 1217);
    EXPECT_EQ(QVRErangesa(p.env(), p.lp, 0, 0, a, b, c, d), 1217);
    EXPECT_EQ(QVRobjsa(p.env(), p.lp, 0, 0, a, b), 1217);
    QVRsetintparam(p.env(), QVR_PARAM_PREIND, 0);
    ASSERT_EQ(QVRdualopt(p.env(), p.lp), 0);
    p.t.errors.lines.clear();
    struct RangeCase {
        int begin, end;
    };
    for (RangeCase r : {RangeCase{1, 0}, RangeCase{-1, 0}, RangeCase{0, 3}}) {
        SCOPED_TRACE(r.begin);
        EXPECT_EQ(QVRrhssa(p.env(), p.lp, r.begin, r.end, a, b), 1200);
        EXPECT_EQ(QVRErangesa(p.env(), p.lp, r.begin, r.end, a, b, c, d), 1200);
    }
    EXPECT_EQ(QVRboundsa(p.env(), p.lp, 0, 2, a, b, c, d), 1200);
    EXPECT_EQ(QVRobjsa(p.env(), p.lp, 1, 2, a, b), 1200);
    EXPECT_EQ(p.t.errors.lines.size(), 8u);
    EXPECT_EQ(p.t.errors.lines[0], "QOVRA Error  1200: Index is outside range of valid values.\n");
    // One complete pair is enough; the other arrays are left alone.
    c[0] = d[0] = 42;
    EXPECT_EQ(QVRboundsa(p.env(), p.lp, 0, 0, a, b, c, nullptr), 0);
    EXPECT_EQ(c[0], 42);
    EXPECT_EQ(QVRboundsa(p.env(), p.lp, 0, 0, nullptr, b, c, d), 0);
    // Without a factor: the objective analysis tests the status first.
    Problem *lp = p.lp;
    lp_reset_factor(lp);
    EXPECT_EQ(QVRrhssa(p.env(), p.lp, 0, 0, a, b), 1258);
    EXPECT_EQ(QVRobjsa(p.env(), p.lp, 0, 0, a, b), 1258);
    lp->status = 3;
    EXPECT_EQ(QVRobjsa(p.env(), p.lp, 0, 0, a, b), 1260);
    EXPECT_EQ(QVRrhssa(p.env(), p.lp, 0, 0, a, b), 1258);
}

TEST(Sensitivity, BadColumnStatusStopsTheBoundAnalysis) {
    SensProblem p;
    ASSERT_EQ(copy_wyndor(p), 0);
    ASSERT_EQ(QVRdualopt(p.env(), p.lp), 0);
    p.t.errors.lines.clear();
    Problem *lp = p.lp;
    lp->solution->cstat[1] = 7;
    double a[2], b[2];
    EXPECT_EQ(QVRboundsa(p.env(), p.lp, 0, 1, a, b, nullptr, nullptr), 1253);
    EXPECT_EQ(p.t.errors.all(), "QOVRA Error  1253: Invalid status entry 1 for basis specification.\n");
}

// min 0x + y + 2z + 0f + 3w - 0.5g with x, f, g free, y in [0, 10], z in [0, 0.5], w fixed at 1:
//   2x + y + z >= 2,  20y + 10z + 20w >= 40,  y <= 100,  g + x <= 5.
// Optimum y = 1, x = 0.5, g = 4.5 with z at its lower bound (reduced cost 1.375), f (no
// entries) nonbasic and free. Scaling gives z a factor of its own.
int copy_edges(SensProblem &p) {
    return p.copy(6, 4, 1, {0, 1, 2, 0, 3, -0.5}, {2, 40, 100, 5}, "GGLL",
                  {2, 1, 1, 0, 0, 0,     //
                   0, 20, 10, 0, 20, 0,  //
                   0, 1, 0, 0, 0, 0,     //
                   1, 0, 0, 0, 0, 1},
                  {-kInf, 0, 0, -kInf, 1, -kInf}, {kInf, 10, 0.5, kInf, 1, kInf});
}

TEST(Sensitivity, EdgeCasesOfTheIntervals) {
    for (int scaind : {0, -1}) {
        SCOPED_TRACE(scaind);
        SensProblem p;
        ASSERT_EQ(copy_edges(p), 0);
        QVRsetintparam(p.env(), QVR_PARAM_PREIND, 0);
        QVRsetintparam(p.env(), QVR_PARAM_SCAIND, scaind);
        ASSERT_EQ(QVRdualopt(p.env(), p.lp), 0);
        ASSERT_EQ(QVRgetstat(p.env(), p.lp), 1);
        ASSERT_EQ(lp_is_scaled(p.lp, nullptr), scaind == 0);
        if (scaind == 0) {
            ASSERT_NE(p.lp->data->col_scale[2], 1.0);
        }
        double lo[6], up[6];
        ASSERT_EQ(QVRobjsa(p.env(), p.lp, 2, 4, lo, up), 0);
        expect_end(lo[0], 0.625, "z at its lower bound: cost less its reduced cost");
        expect_end(up[0], kInf, "z cost to");
        expect_end(lo[1], 0, "free nonbasic f");
        expect_end(up[1], 0, "free nonbasic f");
        expect_end(lo[2], -kInf, "fixed w");
        expect_end(up[2], kInf, "fixed w");
        // Moving the first row's right-hand side moves only the free x and g.
        ASSERT_EQ(QVRrhssa(p.env(), p.lp, 0, 0, lo, up), 0);
        expect_end(lo[0], -kInf, "row 0 from");
        expect_end(up[0], kInf, "row 0 to");
        // The last row's upper limit likewise moves g alone.
        double llo[4], lup[4], ulo[4], uup[4];
        ASSERT_EQ(QVRErangesa(p.env(), p.lp, 3, 3, llo, lup, ulo, uup), 0);
        expect_end(ulo[0], -kInf, "'L' row upper limit from");
        expect_end(uup[0], kInf, "'L' row upper limit to");
        // z's lower bound may move from -18 (y reaches 10) up to 2 (y reaches 0), cut at its
        // upper bound 0.5.
        double lbl[6], lbu[6], ubl[6], ubu[6];
        ASSERT_EQ(QVRboundsa(p.env(), p.lp, 0, 5, lbl, lbu, ubl, ubu), 0);
        expect_end(lbl[2], -18, "z lower bound from");
        expect_end(lbu[2], 0.5, "z lower bound to");
        expect_end(ubl[2], 0, "z upper bound from");
        expect_end(ubu[2], kInf, "z upper bound to");
        for (int j = 0; j < 6; ++j) {
            double lb, ub;
            QVRgetlb(p.env(), p.lp, &lb, j, j);
            QVRgetub(p.env(), p.lp, &ub, j, j);
            EXPECT_LE(lbu[j], ub) << j;
            EXPECT_GE(ubl[j], lb) << j;
        }
        EXPECT_EQ(p.t.errors.all(), "");
    }
}

// Ranged rows resting on either limit, with a positive and a negative range value:
// min x + y - z + w subject to
//   20x + 20y in [40, 120] (rhs 40, range 80),   0.3z + 0.3w in [0.9, 1.5] (rhs 1.5, range -0.6),
//   x - y = 0,                                   x, y, z, w in [0, 10].
// The first row rests on its lower limit 40 (x = y = 1), the second on its upper limit 1.5 with
// z = 5 and w = 0 at its bound.
TEST(Sensitivity, RangedRowLimitsFollowTheSideTheyRestOn) {
    for (int scaind : {0, -1}) {
        SCOPED_TRACE(scaind);
        SensProblem p;
        ASSERT_EQ(p.copy(4, 3, 1, {1, 1, -1, 1}, {40, 1.5, 0}, "RRE",
                         {20, 20, 0, 0,    //
                          0, 0, 0.3, 0.3,  //
                          1, -1, 0, 0},
                         {0, 0, 0, 0}, {10, 10, 10, 10}, {80, -0.6, 0}),
                  0);
        QVRsetintparam(p.env(), QVR_PARAM_PREIND, 0);
        QVRsetintparam(p.env(), QVR_PARAM_SCAIND, scaind);
        ASSERT_EQ(QVRdualopt(p.env(), p.lp), 0);
        ASSERT_EQ(QVRgetstat(p.env(), p.lp), 1);
        ASSERT_EQ(lp_is_scaled(p.lp, nullptr), scaind == 0);
        double llo[3], lup[3], ulo[3], uup[3];
        ASSERT_EQ(QVRErangesa(p.env(), p.lp, 0, 2, llo, lup, ulo, uup), 0);
        // Row 0: its lower limit may go from 0 (x, y reach 0) up to the upper limit 120; its
        // upper limit down to 40.
        expect_end(llo[0], 0, "row 0 lower limit from");
        expect_end(lup[0], 120, "row 0 lower limit to");
        expect_end(ulo[0], 40, "row 0 upper limit from");
        expect_end(uup[0], kInf, "row 0 upper limit to");
        // Row 1: its upper limit may go from the lower limit 0.9 up to 3 (z reaches 10); its
        // lower limit up to 1.5.
        expect_end(llo[1], -kInf, "row 1 lower limit from");
        expect_end(lup[1], 1.5, "row 1 lower limit to");
        expect_end(ulo[1], 0.9, "row 1 upper limit from");
        expect_end(uup[1], 3, "row 1 upper limit to");
        // Row 2 ('E'): x - y may go from -2 (x reaches 0) up to its value 0; its upper limit
        // from there up.
        expect_end(llo[2], -2, "equality row lower limit from");
        expect_end(lup[2], 0, "equality row lower limit to");
        expect_end(ulo[2], 0, "equality row upper limit from");
        expect_end(uup[2], kInf, "equality row upper limit to");
        EXPECT_EQ(p.t.errors.all(), "");
    }
}

}  // namespace
