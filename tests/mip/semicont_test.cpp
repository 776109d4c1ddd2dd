// Semi-continuous and semi-integer columns in a MIP run: the reformulation with a binary and
// two link rows per column, its undo, and the answers of whole runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "mip_fixture.h"
#include "env/env.h"
#include "env/memory.h"
#include "mip/mip_context.h"
#include "mip/semicont.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "qovra.h"

namespace {

// Columns x1..xn with the given types and bounds, cost obj, and rows of the given
// coefficients; named columns and rows ("x1".., "r1"..).
struct ScModel {
    TestEnv t;
    QVRLPptr lp = nullptr;

    ScModel(int objsen, const std::vector<double> &obj, const std::string &ctype,
            std::vector<double> lb, std::vector<double> ub,
            const std::vector<std::vector<double>> &rows = {}, const std::string &sense = "",
            std::vector<double> rhs = {}) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "sc");
        EXPECT_EQ(QVRsetintparam(t.env, QVR_PARAM_MIPTHREADS, 1), 0);
        const int n = static_cast<int>(obj.size()), m = static_cast<int>(rows.size());
        const DenseColumns c(rows, n);
        rhs.push_back(0.0);
        std::string senses = sense + "L";
        std::vector<std::string> names;
        for (int j = 0; j < n; ++j) names.push_back("x" + std::to_string(j + 1));
        for (int i = 0; i < m; ++i) names.push_back("r" + std::to_string(i + 1));
        std::vector<char *> np;
        for (auto &s : names) np.push_back(s.data());
        EXPECT_EQ(QVRcopylpwnames(t.env, lp, n, m, objsen, obj.data(), rhs.data(), senses.data(),
                                  c.beg.data(), c.cnt.data(), c.ind.data(), c.val.data(), lb.data(),
                                  ub.data(), nullptr, np.data(), np.data() + n),
                  0);
        EXPECT_EQ(QVRcopyctype(t.env, lp, ctype.data()), 0);
    }
    ~ScModel() { QVRfreeprob(t.env, &lp); }
    Environment *env() { return t.env; }
    void set(int param, int value) { ASSERT_EQ(QVRsetintparam(t.env, param, value), 0); }
    int cols() { return QVRgetnumcols(t.env, lp); }
    int rows() { return QVRgetnumrows(t.env, lp); }
    std::string types() {
        std::string s(cols(), ' ');
        EXPECT_EQ(QVRgetctype(t.env, lp, s.data(), 0, cols() - 1), 0);
        return s;
    }
    std::vector<double> bounds(bool upper) {
        std::vector<double> v(cols());
        if (upper) EXPECT_EQ(QVRgetub(t.env, lp, v.data(), 0, cols() - 1), 0);
        else EXPECT_EQ(QVRgetlb(t.env, lp, v.data(), 0, cols() - 1), 0);
        return v;
    }
    std::string colname(int j) { return name(j, false); }
    std::string rowname(int i) { return name(i, true); }
    std::string name(int k, bool row) {
        char *p = nullptr;
        char store[64];
        int surplus = 0;
        const int st = row ? QVRgetrowname(t.env, lp, &p, store, sizeof store, &surplus, k, k)
                           : QVRgetcolname(t.env, lp, &p, store, sizeof store, &surplus, k, k);
        EXPECT_EQ(st, 0);
        return st ? "" : p;
    }
    double coef(int i, int j) {
        double v = 0;
        EXPECT_EQ(QVRgetcoef(t.env, lp, i, j, &v), 0);
        return v;
    }
    // The MIP start as (column, value) pairs.
    std::vector<std::pair<int, double>> start() {
        int cnt = 0, surplus = 0;
        QVRgetmipstart(t.env, lp, &cnt, nullptr, nullptr, 0, &surplus);
        std::vector<int> ind(-surplus);
        std::vector<double> val(-surplus);
        std::vector<std::pair<int, double>> out;
        if (surplus < 0 &&
            QVRgetmipstart(t.env, lp, &cnt, ind.data(), val.data(), -surplus, &surplus) == 0)
            for (int k = 0; k < cnt; ++k) out.emplace_back(ind[k], val[k]);
        return out;
    }
    std::vector<std::vector<int>> order() {
        int cnt = 0, surplus = 0;
        QVRgetorder(t.env, lp, &cnt, nullptr, nullptr, nullptr, 0, &surplus);
        const int n = -surplus;
        std::vector<int> ind(n), pri(n), dir(n);
        EXPECT_EQ(QVRgetorder(t.env, lp, &cnt, ind.data(), pri.data(), dir.data(), n, &surplus), 0);
        return {ind, pri, dir};
    }
};

}  // namespace

// Whole runs: x may be 0 or lie in its bounds, integral when semi-integer; afterwards the
// caller's model reads as before the run.
TEST(SemiContinuous, RunsGiveTheirOptimumAndLeaveTheModel) {
    struct Case {
        const char *what;
        int objsen;
        char type;
        char sense;
        double rhs;
        double x;
    } cases[] = {
        {"semi-continuous at its lower bound", 1, 'S', 'G', 1.0, 2.0},
        {"semi-integer rounds up", 1, 'N', 'G', 2.5, 3.0},
        {"zero below the lower bound", -1, 'S', 'L', 1.0, 0.0},
        {"zero is allowed", 1, 'S', 'G', 0.0, 0.0},
        {"semi-integer at its upper bound", -1, 'N', 'L', 4.5, 4.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScModel m(c.objsen, {1.0}, std::string(1, c.type), {2.0}, {5.0}, {{1.0}},
                  std::string(1, c.sense), {c.rhs});
        ASSERT_EQ(QVRmipopt(m.env(), m.lp), 0);
        EXPECT_EQ(QVRgetstat(m.env(), m.lp), 101);
        double x = -1, obj = -1;
        ASSERT_EQ(QVRgetmipx(m.env(), m.lp, &x, 0, 0), 0);
        ASSERT_EQ(QVRgetmipobjval(m.env(), m.lp, &obj), 0);
        EXPECT_NEAR(x, c.x, 1e-9);
        EXPECT_NEAR(obj, c.x, 1e-9);
        EXPECT_EQ(m.cols(), 1);
        EXPECT_EQ(m.rows(), 1);
        EXPECT_EQ(m.types(), std::string(1, c.type));
        EXPECT_EQ(m.bounds(false), std::vector<double>{2.0});
        EXPECT_EQ(m.bounds(true), std::vector<double>{5.0});
        EXPECT_EQ(QVRgetnumsemicont(m.env(), m.lp) + QVRgetnumsemiint(m.env(), m.lp), 1);
        EXPECT_EQ(m.lp->mip->semicont, nullptr);
    }
}

// Bounds a semi-continuous column cannot have are refused with the column's index, and the
// model is left as it was.
TEST(SemiContinuous, IllegalBoundsAreRefused) {
    const double bounds[][2] = {{-1.0, 5.0}, {2.0, 1e20}, {3.0, 2.0}};
    for (const auto &b : bounds) {
        SCOPED_TRACE(b[0]);
        ScModel m(1, {1.0, 1.0}, "SS", {b[0], 2.0}, {b[1], 5.0}, {{1.0, 1.0}}, "G", {1.0});
        EXPECT_EQ(QVRmipopt(m.env(), m.lp), 3022);
        EXPECT_EQ(m.t.errors.all(),
                  "QOVRA Error  3022: Illegal bds. on semi-continuous or semi-integer "
                  "variable 0.\n");
        EXPECT_EQ(m.cols(), 2);
        EXPECT_EQ(m.rows(), 1);
        EXPECT_EQ(m.types(), "SS");
        EXPECT_EQ(m.bounds(false), (std::vector<double>{b[0], 2.0}));
        EXPECT_EQ(m.bounds(true), (std::vector<double>{b[1], 5.0}));
    }
    // Bounds crossing by less than 1e-10 pass.
    ScModel m(1, {1.0}, "S", {2.0 + 5e-11}, {2.0}, {{1.0}}, "G", {1.0});
    EXPECT_EQ(sc_reformulate(m.env(), m.lp), 0);
    sc_undo(m.env(), m.lp);
}

TEST(SemiContinuous, ProblemWithoutSemiColumnsGetsNoRecord) {
    ScModel m(1, {1.0, 1.0}, "IC", {0.0, 0.0}, {5.0, 5.0}, {{1.0, 1.0}}, "G", {1.0});
    EXPECT_EQ(sc_reformulate(m.env(), m.lp), 0);
    EXPECT_EQ(m.lp->mip, nullptr);
    EXPECT_EQ(m.cols(), 2);
    sc_undo(m.env(), m.lp);
    EXPECT_EQ(m.rows(), 1);
}

// The binary, the two rows and their coefficients, names and types; the undo gives the model
// back.
TEST(SemiContinuous, ReformulationAndUndo) {
    ScModel m(1, {1.0, 2.0, 3.0}, "SCN", {2.0, 0.0, 1.0}, {5.0, 9.0, 4.0}, {{1.0, 1.0, 1.0}},
              "G", {1.0});
    ASSERT_EQ(sc_reformulate(m.env(), m.lp), 0);
    EXPECT_EQ(m.cols(), 5);
    EXPECT_EQ(m.rows(), 5);
    EXPECT_EQ(m.types(), "CCIBB");
    EXPECT_EQ(m.bounds(false), (std::vector<double>{0.0, 0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(m.bounds(true), (std::vector<double>{5.0, 9.0, 4.0, 1.0, 1.0}));
    EXPECT_EQ(m.colname(3), "SCBV_x1");
    EXPECT_EQ(m.colname(4), "SCBV_x3");
    EXPECT_EQ(m.rowname(1), "SCLB_x1");
    EXPECT_EQ(m.rowname(2), "SCUB_x1");
    EXPECT_EQ(m.rowname(4), "SCUB_x3");
    std::string sense(5, ' ');
    ASSERT_EQ(QVRgetsense(m.env(), m.lp, sense.data(), 0, 4), 0);
    EXPECT_EQ(sense, "GGLGL");
    // x1 - 2 z1 >= 0, x1 - 5 z1 <= 0; x3 - z3 >= 0, x3 - 4 z3 <= 0.
    EXPECT_EQ(m.coef(1, 0), 1.0);
    EXPECT_EQ(m.coef(1, 3), -2.0);
    EXPECT_EQ(m.coef(2, 0), 1.0);
    EXPECT_EQ(m.coef(2, 3), -5.0);
    EXPECT_EQ(m.coef(3, 2), 1.0);
    EXPECT_EQ(m.coef(3, 4), -1.0);
    EXPECT_EQ(m.coef(4, 4), -4.0);
    EXPECT_EQ(m.coef(1, 4), 0.0);
    const SemiContRecord *r = m.lp->mip->semicont;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->count, 2);
    EXPECT_EQ(r->first_col, 3);
    EXPECT_EQ(r->last_col, 4);
    EXPECT_EQ(r->first_row, 1);
    EXPECT_EQ(r->last_row, 4);
    EXPECT_EQ(QVRgetnumsemicont(m.env(), m.lp), 0);
    EXPECT_EQ(QVRgetnumbin(m.env(), m.lp), 2);

    sc_undo(m.env(), m.lp);
    EXPECT_EQ(m.cols(), 3);
    EXPECT_EQ(m.rows(), 1);
    EXPECT_EQ(m.types(), "SCN");
    EXPECT_EQ(m.bounds(false), (std::vector<double>{2.0, 0.0, 1.0}));
    EXPECT_EQ(m.bounds(true), (std::vector<double>{5.0, 9.0, 4.0}));
    EXPECT_EQ(QVRgetnumsemicont(m.env(), m.lp), 1);
    EXPECT_EQ(QVRgetnumbin(m.env(), m.lp), 0);
    EXPECT_EQ(m.lp->mip->semicont, nullptr);
    EXPECT_EQ(m.rowname(0), "r1");
}

// The binaries join the priority order with their columns' priority and direction.
TEST(SemiContinuous, OrderEntriesFollowTheirColumns) {
    ScModel m(1, {1.0, 1.0, 1.0}, "SSI", {2.0, 1.0, 0.0}, {5.0, 3.0, 4.0}, {{1.0, 1.0, 1.0}},
              "G", {1.0});
    const int ind[2] = {0, 2}, pri[2] = {7, 3}, dir[2] = {-1, 1};
    ASSERT_EQ(QVRcopyorder(m.env(), m.lp, 2, ind, pri, dir), 0);
    m.set(QVR_PARAM_MIPORDIND, 1);
    ASSERT_EQ(sc_reformulate(m.env(), m.lp), 0);
    const auto o = m.order();
    EXPECT_EQ(o[0], (std::vector<int>{0, 2, 3, 4}));
    EXPECT_EQ(o[1], (std::vector<int>{7, 3, 7, 0}));   // x2 has no entry: priority 0
    EXPECT_EQ(o[2], (std::vector<int>{-1, 1, -1, 0}));
    sc_undo(m.env(), m.lp);
    const auto back = m.order();
    EXPECT_EQ(back[0], (std::vector<int>{0, 2}));
    EXPECT_EQ(back[1], (std::vector<int>{7, 3}));

    // Under MIPORDIND 0 the order is left alone.
    m.set(QVR_PARAM_MIPORDIND, 0);
    ASSERT_EQ(sc_reformulate(m.env(), m.lp), 0);
    EXPECT_EQ(m.order()[0], (std::vector<int>{0, 2}));
    sc_undo(m.env(), m.lp);
}

// The MIP start: a binary starts at 0 when its column's value lies below l - EPRHS, else at 1;
// the values of 'S' columns outside sets are cleared for the run and come back after it.
TEST(SemiContinuous, StartValues) {
    ScModel m(1, {1.0, 1.0, 1.0, 1.0}, "SSNS", {2.0, 2.0, 2.0, 2.0}, {5.0, 5.0, 5.0, 5.0},
              {{1.0, 1.0, 1.0, 1.0}}, "G", {1.0});
    m.set(QVR_PARAM_MIPSTART, 1);
    const int beg = 0, members[2] = {3, 2};
    const double wt[2] = {1, 2};
    ASSERT_EQ(QVRaddsos(m.env(), m.lp, 1, 2, "1", nullptr, &beg, members, wt), 0);
    const int ind[3] = {0, 2, 3};
    const double val[3] = {1.0, 1.0, 3.0};   // x2 has no value
    ASSERT_EQ(QVRcopymipstart(m.env(), m.lp, 3, ind, val), 0);
    ASSERT_EQ(sc_reformulate(m.env(), m.lp), 0);
    const std::vector<std::pair<int, double>> during = {
        {0, 1e20}, {2, 1.0}, {3, 3.0}, {4, 0.0}, {5, 1.0}, {6, 0.0}, {7, 1.0}};
    EXPECT_EQ(m.start(), during);
    EXPECT_EQ(m.types(), "CCICBBBB");   // the set member's mark is gone
    sc_undo(m.env(), m.lp);
    const std::vector<std::pair<int, double>> after = {{0, 1.0}, {2, 1.0}, {3, 3.0}};
    EXPECT_EQ(m.start(), after);
    EXPECT_EQ(m.types(), "SSNS");
}

// After a run with an incumbent, the start of an 'S' column holds the incumbent's value;
// without one, the caller's value comes back.
TEST(SemiContinuous, StartAfterARun) {
    for (bool feasible : {true, false}) {
        SCOPED_TRACE(feasible);
        ScModel m(1, {1.0}, "S", {2.0}, {5.0}, {{1.0}, {1.0}}, "GL",
                  {1.0, feasible ? 10.0 : 1.5});
        m.set(QVR_PARAM_MIPSTART, 1);
        const int ind = 0;
        const double val = 4.0;
        ASSERT_EQ(QVRcopymipstart(m.env(), m.lp, 1, &ind, &val), 0);
        ASSERT_EQ(QVRmipopt(m.env(), m.lp), 0);
        // The search runs on the presolved problem: after dual reductions its infeasibility
        // says only that the model is infeasible or unbounded.
        EXPECT_EQ(QVRgetstat(m.env(), m.lp), feasible ? 101 : 119);
        const auto s = m.start();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].first, 0);
        EXPECT_NEAR(s[0].second, feasible ? 2.0 : 4.0, 1e-9);
        EXPECT_EQ(m.cols(), 1);
        EXPECT_EQ(m.rows(), 2);
    }
}

// Every allocation of the reformulation failing in turn leaves the model, order and start as
// they were, with no record; the undo allocates nothing.
TEST(SemiContinuous, AllocationFailuresLeaveTheModel) {
    ScModel m(1, {1.0, 1.0, 1.0}, "SCN", {2.0, 0.0, 1.0}, {5.0, 9.0, 4.0}, {{1.0, 1.0, 1.0}},
              "G", {1.0});
    m.set(QVR_PARAM_MIPSTART, 1);
    m.set(QVR_PARAM_MIPORDIND, 1);
    const int ind[2] = {0, 2}, pri[2] = {7, 3};
    const double val[2] = {1.0, 3.0};
    ASSERT_EQ(QVRcopyorder(m.env(), m.lp, 2, ind, pri, nullptr), 0);
    ASSERT_EQ(QVRcopymipstart(m.env(), m.lp, 2, ind, val), 0);
    const auto start = m.start();
    const auto order = m.order();
    int failures = 0;
    for (long nth = 0; nth < 1000; ++nth) {
        SCOPED_TRACE(nth);
        mem_fail_allocation(nth);
        const int status = sc_reformulate(m.env(), m.lp);
        mem_fail_allocation(-1);
        if (status == 0) {
            // The undo needs no memory: its first allocation failing changes nothing.
            EXPECT_EQ(m.cols(), 5);
            mem_fail_allocation(0);
            sc_undo(m.env(), m.lp);
            mem_fail_allocation(-1);
            EXPECT_EQ(m.cols(), 3);
            EXPECT_EQ(m.rows(), 1);
            EXPECT_EQ(m.types(), "SCN");
            EXPECT_EQ(m.bounds(false), (std::vector<double>{2.0, 0.0, 1.0}));
            EXPECT_EQ(m.start(), start);
            break;
        }
        ++failures;
        EXPECT_EQ(status, QVRERR_NO_MEMORY);
        EXPECT_EQ(m.cols(), 3);
        EXPECT_EQ(m.rows(), 1);
        EXPECT_EQ(m.types(), "SCN");
        EXPECT_EQ(m.bounds(false), (std::vector<double>{2.0, 0.0, 1.0}));
        EXPECT_EQ(m.start(), start);
        EXPECT_EQ(m.order(), order);
        EXPECT_EQ(m.lp->mip->semicont, nullptr);
    }
    EXPECT_GT(failures, 5);
    // The model still solves.
    ASSERT_EQ(QVRmipopt(m.env(), m.lp), 0);
    EXPECT_EQ(QVRgetstat(m.env(), m.lp), 101);
    EXPECT_EQ(m.cols(), 3);
}

// A run stopped at a node limit and continued under ADVIND 1 works on the same reformulation
// and ends at the optimum; each run leaves the caller's model.
TEST(SemiContinuous, ContinuedRun) {
    // max sum c_j x_j with x_j = 0 or 3 <= x_j <= 5 and sum x_j <= 11.
    const std::vector<double> c = {1.0, 1.1, 1.2, 1.3, 1.4, 1.5};
    ScModel m(-1, c, "SSSSSS", std::vector<double>(6, 3.0), std::vector<double>(6, 5.0),
              {std::vector<double>(6, 1.0)}, "L", {11.0});
    m.set(QVR_PARAM_FRACCUTS, -1);   // Gomory cuts would solve it at the root
    m.set(QVR_PARAM_NODELIM, 1);
    ASSERT_EQ(QVRmipopt(m.env(), m.lp), 0);
    const int first = QVRgetstat(m.env(), m.lp);
    EXPECT_TRUE(first == 105 || first == 106) << first;
    EXPECT_EQ(m.cols(), 6);
    EXPECT_EQ(m.rows(), 1);
    m.set(QVR_PARAM_NODELIM, 1000000);
    m.set(QVR_PARAM_ADVIND, 1);
    ASSERT_EQ(QVRmipopt(m.env(), m.lp), 0);
    EXPECT_EQ(QVRgetstat(m.env(), m.lp), 101) << "first run ended with " << first;
    double obj = 0;
    ASSERT_EQ(QVRgetmipobjval(m.env(), m.lp, &obj), 0);
    // The best split of 11 is 5 + 3 + 3 on the three dearest columns: 7.5 + 4.2 + 3.9.
    EXPECT_NEAR(obj, 15.6, 1e-9);
    std::vector<double> x(6);
    ASSERT_EQ(QVRgetmipx(m.env(), m.lp, x.data(), 0, 5), 0);
    for (double v : x) EXPECT_TRUE(v < 1e-9 || (v > 3.0 - 1e-9 && v < 5.0 + 1e-9)) << v;
    EXPECT_EQ(m.cols(), 6);
    EXPECT_EQ(m.types(), "SSSSSS");
}
