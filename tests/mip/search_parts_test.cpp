// QVRmipopt on models with special ordered sets, lazy constraints and user cuts, with MIP
// starts, the fixed problem of the incumbent, and loose root rows moved into the lazy store:
// the optimum reached and the run's messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "mip_fixture.h"
#include "env/params.h"
#include "mip/incumbent.h"
#include "mip/mip_context.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/sub_records.h"
#include "qovra.h"

namespace {

// A MIP with dense rows, columns named x1, x2, ..., PREIND 0, MIPDISPLAY 1, one thread, the
// results and warning channels captured.
struct Model {
    TestEnv t;
    Capture results, warnings;
    QVRLPptr lp = nullptr;

    Model(int objsen, const std::vector<double> &obj, const std::vector<std::vector<double>> &rows,
          const std::string &sense, const std::vector<double> &rhs, const std::string &ctype,
          std::vector<double> lb = {}, std::vector<double> ub = {}) {
        QVRCHANNELptr res = nullptr, warn = nullptr;
        QVRgetchannels(t.env, &res, &warn, nullptr, nullptr);
        QVRaddfuncdest(t.env, res, &results, Capture::sink);
        QVRaddfuncdest(t.env, warn, &warnings, Capture::sink);
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "parts");
        set(QVR_PARAM_MIPTHREADS, 1);
        set(QVR_PARAM_PREIND, 0);
        set(QVR_PARAM_MIPDISPLAY, 1);
        const int n = static_cast<int>(obj.size()), m = static_cast<int>(rows.size());
        lb.resize(n, 0.0);
        ub.resize(n, 1.0);
        const DenseColumns c(rows, n);
        std::vector<std::string> names;
        std::vector<char *> np;
        for (int j = 0; j < n; ++j) names.push_back("x" + std::to_string(j + 1));
        for (auto &s : names) np.push_back(s.data());
        EXPECT_EQ(QVRcopylpwnames(t.env, lp, n, m, objsen, obj.data(), rhs.data(), sense.data(),
                                  c.beg.data(), c.cnt.data(), c.ind.data(), c.val.data(), lb.data(),
                                  ub.data(), nullptr, np.data(), nullptr),
                  0);
        EXPECT_EQ(QVRcopyctype(t.env, lp, ctype.data()), 0);
    }
    ~Model() { QVRfreeprob(t.env, &lp); }

    void set(int param, int value) { ASSERT_EQ(QVRsetintparam(t.env, param, value), 0); }
    int solve() { return QVRmipopt(t.env, lp); }
    int status() { return QVRgetstat(t.env, lp); }
    // The incumbent's objective and values (of the fixed or relaxed LP under those types).
    double objective() {
        double v = 0.0;
        const int type = QVRgetprobtype(t.env, lp);
        EXPECT_EQ(type == 1 ? QVRgetmipobjval(t.env, lp, &v) : QVRgetobjval(t.env, lp, &v), 0);
        return v;
    }
    std::vector<double> x() {
        std::vector<double> v(QVRgetnumcols(t.env, lp));
        EXPECT_EQ(QVRgetmipx(t.env, lp, v.data(), 0, static_cast<int>(v.size()) - 1), 0);
        return v;
    }
    void lazy(const std::vector<double> &row, char sense, double rhs) { add(row, sense, rhs, true); }
    void user_cut(const std::vector<double> &row, char sense, double rhs) {
        add(row, sense, rhs, false);
    }
    void add(const std::vector<double> &row, char sense, double rhs, bool lazy) {
        std::vector<int> ind;
        std::vector<double> val;
        for (int j = 0; j < static_cast<int>(row.size()); ++j)
            if (row[j] != 0.0) {
                ind.push_back(j);
                val.push_back(row[j]);
            }
        const int beg = 0, nz = static_cast<int>(ind.size());
        const int s = lazy ? QVRaddlazyconstraints(t.env, lp, 1, nz, &rhs, &sense, &beg,
                                                   ind.data(), val.data())
                           : QVRaddusercuts(t.env, lp, 1, nz, &rhs, &sense, &beg, ind.data(),
                                            val.data());
        ASSERT_EQ(s, 0);
    }
    void start(const std::vector<int> &cols, const std::vector<double> &values) {
        ASSERT_EQ(QVRcopymipstart(t.env, lp, static_cast<int>(cols.size()), cols.data(),
                                  values.data()),
                  0);
    }
};

// max 3 x1 + 2 x2 + 4 x3 + y, x1 + x2 + x3 <= 2, x continuous in [0, 1], y binary, with the set
// {x1, x2, x3} of weights 1, 2, 3 of the given type.
Model set_model(char type) {
    Model m(-1, {3, 2, 4, 1}, {{1, 1, 1, 0}}, "L", {2}, "CCCB");
    const int beg = 0, ind[3] = {0, 1, 2};
    const double wt[3] = {1, 2, 3};
    EXPECT_EQ(QVRaddsos(m.t.env, m.lp, 1, 3, &type, nullptr, &beg, ind, wt), 0);
    return m;
}

}  // namespace

// The sets are enforced by branching under every variable rule.
TEST(SearchParts, SpecialOrderedSetsUnderEveryRule) {
    struct Case {
        char type;
        double optimum;
        std::vector<double> x;
    };
    for (const Case &c : {Case{'1', 5.0, {0, 0, 1, 1}}, Case{'2', 7.0, {0, 1, 1, 1}}}) {
        for (int varsel : {-1, 0, 1, 2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " VARSEL " << varsel);
            Model m = set_model(c.type);
            m.set(QVR_PARAM_VARSEL, varsel);
            EXPECT_EQ(m.solve(), 0);
            EXPECT_EQ(m.status(), 101);
            EXPECT_NEAR(m.objective(), c.optimum, 1e-9);
            const std::vector<double> x = m.x();
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(x[j], c.x[j], 1e-9);
        }
    }
}

// A start that breaks a set is ignored; the run goes on.
TEST(SearchParts, MipStartAgainstASet) {
    Model m = set_model('1');
    m.set(QVR_PARAM_MIPSTART, 1);
    m.start({0, 1, 2, 3}, {1, 1, 0, 1});
    EXPECT_EQ(m.solve(), 0);
    EXPECT_EQ(m.warnings.all(),
              "Warning:  MIP start values infeasible for Special Ordered Sets.\n"
              "          MIP start values ignored.\n");
    EXPECT_NEAR(m.objective(), 5.0, 1e-9);
}

// Two members of a type '1' set forced non-zero by their bounds: infeasible before any LP.
TEST(SearchParts, SetForcedTwiceIsInfeasibleAtOnce) {
    Model m(-1, {1, 1, 1}, {{1, 1, 1}}, "L", {5}, "CCB", {1, 1, 0}, {2, 2, 1});
    const int beg = 0, ind[2] = {0, 1};
    const double wt[2] = {1, 2};
    ASSERT_EQ(QVRaddsos(m.t.env, m.lp, 1, 2, "1", nullptr, &beg, ind, wt), 0);
    EXPECT_EQ(m.solve(), 0);
    EXPECT_EQ(m.status(), 103);
    EXPECT_EQ(m.lp->mip->context->iterations, 0.0);
}

// min -x1 - x2 over binaries with x1 + x2 <= 2, the lazy x1 + x2 <= 1 and a user cut.
TEST(SearchParts, LazyConstraintsAndUserCuts) {
    Model m(1, {-1, -1}, {{1, 1}}, "L", {2}, "BB");
    EXPECT_EQ(m.solve(), 0);
    EXPECT_DOUBLE_EQ(m.objective(), -2.0);
    // Added after a solved run, the lazy constraint is not met by the stored solution: the
    // next run searches again.
    m.lazy({1, 1}, 'L', 1);
    m.results.lines.clear();
    EXPECT_EQ(m.solve(), 0);
    EXPECT_EQ(m.status(), 101);
    EXPECT_DOUBLE_EQ(m.objective(), -1.0);
    const std::string out = m.results.all();
    EXPECT_NE(out.find("Model contains 1 lazy constraints\n"), std::string::npos);
    EXPECT_NE(out.find("Lazy constraints applied: 1"), std::string::npos);

    ASSERT_EQ(QVRfreelazyconstraints(m.t.env, m.lp), 0);
    int rows = -1;
    EXPECT_EQ(QVREgetlazyconstraints(m.t.env, m.lp, &rows, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr),
              0);
    EXPECT_EQ(rows, 0);
    m.results.lines.clear();
    EXPECT_EQ(m.solve(), 0);
    EXPECT_DOUBLE_EQ(m.objective(), -2.0);
    EXPECT_EQ(m.results.all().find("lazy"), std::string::npos);

    // A valid user cut is announced and leaves the optimum; the getter hands out the pool.
    Model u(1, {-1, -1}, {{1, 1}}, "L", {2}, "BB");
    u.user_cut({1, 0}, 'L', 1);
    EXPECT_EQ(u.solve(), 0);
    EXPECT_NE(u.results.all().find("Model contains 1 user cuts\n"), std::string::npos);
    EXPECT_DOUBLE_EQ(u.objective(), -2.0);
    int nz = 0;
    double *rhs = nullptr;
    char *sense = nullptr;
    int *beg = nullptr, *ind = nullptr;
    double *val = nullptr;
    EXPECT_EQ(QVREgetusercuts(u.t.env, u.lp, &rows, &nz, &rhs, &sense, &beg, &ind, &val), 0);
    ASSERT_EQ(rows, 1);
    EXPECT_EQ(nz, 1);
    EXPECT_EQ(sense[0], 'L');
    EXPECT_EQ(ind[0], 0);
    EXPECT_EQ(rhs[0], 1.0);
    ASSERT_EQ(QVRfreeusercuts(u.t.env, u.lp), 0);
    EXPECT_EQ(QVREgetusercuts(u.t.env, u.lp, &rows, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr),
              0);
    EXPECT_EQ(rows, 0);
}

// A lazy constraint is separated at an integer solution only when violated by more than 1e-6,
// and the LP is solved again with it.
TEST(SearchParts, LazySeparationThreshold) {
    struct Case {
        double violation;
        bool separated;
    };
    for (const Case &c : {Case{5e-7, false}, Case{2e-6, true}}) {
        SCOPED_TRACE(c.violation);
        // min -x1 - y, x1 binary, y in [0, 1]; lazy x1 + y <= 2 - violation.
        Model m(1, {-1, -1}, {{1, 1}}, "L", {5}, "BC");
        m.lazy({1, 1}, 'L', 2.0 - c.violation);
        EXPECT_EQ(m.solve(), 0);
        EXPECT_EQ(m.status(), 101);
        EXPECT_NEAR(m.objective(), c.separated ? -(2.0 - c.violation) : -2.0, 1e-12);
        EXPECT_EQ(m.results.all().find("Lazy constraints applied: 1") != std::string::npos,
                  c.separated);
    }
}

// Where the model rows leave the LP unbounded, the stored rows cut off its ray at the root;
// a set makes an unbounded LP a root to branch on.
TEST(SearchParts, UnboundedRootLps) {
    {
        // min -x1 with x1 - x2 <= 0, x1 integer, no upper bounds; the lazy x1 <= 5.
        Model m(1, {-1, 0}, {{1, -1}}, "L", {0}, "IC", {0, 0}, {1e20, 1e20});
        m.lazy({1, 0}, 'L', 5);
        EXPECT_EQ(m.solve(), 0);
        EXPECT_EQ(m.status(), 101);
        EXPECT_DOUBLE_EQ(m.objective(), -5.0);
    }
    {
        // max x1 + x2 + y with x1 - x2 <= 5, x2 - x1 <= 3, y binary and the type '1' set
        // {x1, x2}: x1 = 5, y = 1.
        Model m(-1, {1, 1, 1}, {{1, -1, 0}, {-1, 1, 0}}, "LL", {5, 3}, "CCB", {0, 0, 0},
                {1e20, 1e20, 1});
        const int beg = 0, ind[2] = {0, 1};
        const double wt[2] = {1, 2};
        ASSERT_EQ(QVRaddsos(m.t.env, m.lp, 1, 2, "1", nullptr, &beg, ind, wt), 0);
        EXPECT_EQ(m.solve(), 0);
        EXPECT_EQ(m.status(), 101);
        EXPECT_DOUBLE_EQ(m.objective(), 6.0);
    }
}

// The start's checks and messages; the run goes on whatever the start, and afterwards the
// stored start holds the incumbent's integer columns.
TEST(SearchParts, MipStarts) {
    // max x1 + x2 + x3 + x4 with 2 (x1 + ... + x4) <= 5 over binaries: optimum 2.
    auto make = [] {
        Model m(-1, {1, 1, 1, 1}, {{2, 2, 2, 2}}, "L", {5}, "BBBB");
        m.set(QVR_PARAM_MIPSTART, 1);
        return m;
    };
    struct Case {
        std::vector<double> values;
        const char *warning;   // NULL: the start is used
    };
    const Case cases[] = {
        {{0.5, 0, 0, 0},
         "Warning:  Non-integral MIP start value for variable 'x1'.\n"
         "          MIP start values ignored.\n"},
        {{1, 1, 1, 0}, "Warning:  MIP start values are infeasible.\n"},
        {{2, 0, 0, 0}, "Warning: MIP start value for variable 'x1' is infeasible.\n"},
        {{1, 0, 0, 0}, nullptr},
        {{0.9999995, 1, 0, 0}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.values[0] + 10 * c.values[1]);
        Model m = make();
        m.start({0, 1, 2, 3}, c.values);
        EXPECT_EQ(m.solve(), 0);
        EXPECT_EQ(m.status(), 101);
        EXPECT_NEAR(m.objective(), 2.0, 1e-6);   // a start 5e-7 off may stand
        const std::string used = "MIP start values provide initial solution.\n";
        if (c.warning) {
            EXPECT_NE(m.warnings.all().find(c.warning), std::string::npos) << m.warnings.all();
            EXPECT_EQ(m.results.all().find(used), std::string::npos);
        } else {
            EXPECT_EQ(m.warnings.all(), "");
            EXPECT_NE(m.results.all().find(used), std::string::npos);
        }
        // The incumbent is the start of the next run.
        int count = 0, surplus = 0;
        int cols[4];
        double values[4];
        EXPECT_EQ(QVRgetmipstart(m.t.env, m.lp, &count, cols, values, 4, &surplus), 0);
        ASSERT_EQ(count, 4);
        const std::vector<double> x = m.x();
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(cols[k], k);
            EXPECT_DOUBLE_EQ(values[k], x[k]);
        }
    }
}

// An optimal start that the search cannot improve on stays the run's solution: the root LP's
// objective equals the start's, so the root is cut off and nothing else is ever stored.
TEST(SearchParts, OptimalStartIsTheSolution) {
    // min x1 + 2 x2 with x1 + x2 >= 1 over binaries: the start (1, 0) is the optimum.
    Model m(1, {1, 2}, {{1, 1}}, "G", {1}, "BB");
    m.set(QVR_PARAM_MIPSTART, 1);
    m.start({0, 1}, {1, 0});
    EXPECT_EQ(m.solve(), 0);
    EXPECT_EQ(m.status(), 101);
    EXPECT_NEAR(m.objective(), 1.0, 1e-9);
    EXPECT_EQ(m.x(), (std::vector<double>{1, 0}));
}

// Under the hidden start switch at 2 the incumbent is also the problem's starting point.
TEST(SearchParts, IncumbentAsStartingPoint) {
    Model m(-1, {1, 1, 1, 1}, {{2, 2, 2, 2}}, "L", {5}, "BBBB");
    ASSERT_EQ(QVRsetintparam(m.t.env, kHiddenPresolveRetry, 2), 0);
    EXPECT_EQ(m.solve(), 0);
    ASSERT_NE(m.lp->start, nullptr);
    ASSERT_NE(m.lp->start->x, nullptr);
    const std::vector<double> x = m.x();
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m.lp->start->x[j], x[j]);
}

TEST(SearchParts, MipStartMissingValuesAndLazyConstraints) {
    {
        Model m(-1, std::vector<double>(8, 1.0), {std::vector<double>(8, 2.0)}, "L", {9},
                "BBBBBBBB");
        m.set(QVR_PARAM_MIPSTART, 1);
        m.start({0}, {1});
        EXPECT_EQ(m.solve(), 0);
        EXPECT_DOUBLE_EQ(m.objective(), 4.0);
        const std::string w = m.warnings.all();
        for (int j = 2; j <= 6; ++j)
            EXPECT_NE(w.find("Warning:  MIP start value missing for variable 'x" +
                             std::to_string(j) + "'\n"),
                      std::string::npos);
        EXPECT_EQ(w.find("'x7'"), std::string::npos);
        EXPECT_NE(w.find("Warning:  2 value missing messages not printed.\n"), std::string::npos);
        EXPECT_NE(w.find("Warning:  MIP start values needed for all integer variables.\n"),
                  std::string::npos);
    }
    {
        Model m(1, {-1, -1}, {{1, 1}}, "L", {2}, "BB");
        m.set(QVR_PARAM_MIPSTART, 1);
        m.lazy({1, 1}, 'L', 1);
        m.start({0, 1}, {1, 0});
        EXPECT_EQ(m.solve(), 0);
        EXPECT_EQ(m.warnings.all(),
                  "Warning:  MIP start values can not be used with lazy constraints.\n");
        EXPECT_DOUBLE_EQ(m.objective(), -1.0);
    }
}

// The fixed problem is the LP at the incumbent: its objective, with duals; the lazy
// constraints active there are rows of it; the relaxed type replaces it.
TEST(SearchParts, FixedProblem) {
    // max 5 x1 + 4 x2 + y, x1 + x2 + y <= 2, x binary, y in [0, 1], the lazy x2 + y <= 0.5:
    // x1 = 1, y = 0.5.
    Model m(-1, {5, 4, 1}, {{1, 1, 1}}, "L", {2}, "BBC");
    m.lazy({0, 1, 1}, 'L', 0.5);   // active at the incumbent
    m.lazy({1, 0, 0}, 'L', 3.0);   // loose
    EXPECT_EQ(QVRchgprobtype(m.t.env, m.lp, 3), 3017);
    EXPECT_EQ(m.solve(), 0);
    ASSERT_EQ(m.status(), 101);
    const double incumbent = m.objective();
    EXPECT_DOUBLE_EQ(incumbent, 5.5);
    ASSERT_EQ(QVRchgprobtype(m.t.env, m.lp, 3), 0);
    EXPECT_EQ(QVRgetprobtype(m.t.env, m.lp), 3);
    EXPECT_EQ(QVRgetnumrows(m.t.env, m.lp), 2);   // the model row and the active lazy row
    EXPECT_EQ(QVRlpopt(m.t.env, m.lp), 0);
    EXPECT_EQ(QVRgetstat(m.t.env, m.lp), 1);
    EXPECT_DOUBLE_EQ(m.objective(), incumbent);
    double pi[2] = {-1, -1};
    EXPECT_EQ(QVRgetpi(m.t.env, m.lp, pi, 0, 1), 0);
    EXPECT_DOUBLE_EQ(pi[0], 0.0);   // the model row is loose
    EXPECT_DOUBLE_EQ(pi[1], 1.0);   // the lazy row prices y
    ASSERT_EQ(QVRchgprobtype(m.t.env, m.lp, 2), 0);
    EXPECT_EQ(QVRgetprobtype(m.t.env, m.lp), 2);
    EXPECT_EQ(QVRgetnumrows(m.t.env, m.lp), 1);
    EXPECT_EQ(QVRlpopt(m.t.env, m.lp), 0);
    EXPECT_DOUBLE_EQ(m.objective(), 9.0);   // the relaxation without the lazy rows
}

namespace {

int rows_at_loop_end(QVRENVptr, void *cbdata, int wherefrom, void *handle) {
    const CallbackInfo *info = static_cast<const CallbackInfo *>(cbdata);
    if (wherefrom == 101 && info->node) *static_cast<int *>(handle) = info->node->data->rows;
    return 0;
}

}  // namespace

// Under the hidden switch, the root rows with slack become lazy constraints: the node LP keeps
// its ten rows, seven of them emptied.
TEST(SearchParts, LooseRootRowsBecomeLazy) {
    // max x1 + x2 + x3, x integer in [0, 10]; rows 2 x_i <= 5 bind at the root, seven rows
    // x1 + x2 + x3 <= 20 + i do not.
    std::vector<std::vector<double>> rows;
    std::vector<double> rhs;
    for (int i = 0; i < 3; ++i) {
        std::vector<double> r(3, 0.0);
        r[i] = 2.0;
        rows.push_back(r);
        rhs.push_back(5.0);
    }
    for (int i = 0; i < 7; ++i) {
        rows.push_back({1, 1, 1});
        rhs.push_back(20.0 + i);
    }
    Model m(-1, {1, 1, 1}, rows, std::string(10, 'L'), rhs, "III", {}, {10, 10, 10});
    ASSERT_EQ(QVRsetintparam(m.t.env, kHiddenLazyRootLp, 1), 0);
    int node_rows = -1;
    ASSERT_EQ(QVRsetmipcallbackfunc(m.t.env, rows_at_loop_end, &node_rows), 0);
    EXPECT_EQ(m.solve(), 0);
    EXPECT_EQ(m.status(), 101);
    EXPECT_DOUBLE_EQ(m.objective(), 6.0) << m.results.all();
    EXPECT_NE(m.results.all().find("Lazy constraints: 7 of 10 (NZ in A from 24 to 3)\n"),
              std::string::npos)
        << m.results.all();
    EXPECT_EQ(node_rows, 10);
}
