// The cut-validity check: a reference solution given to a run, the cuts handed to the pool
// evaluated at it while the check applies, and a run failed by a cut that cuts it off.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../env/data_dir.h"
#include "env/error_codes.h"
#include "mip/cut_check_run.h"
#include "mipcuts/cut_check.h"
#include "separator_fixture.h"

namespace {

// Sets the reference for one test and clears it afterwards.
struct Reference {
    explicit Reference(const std::vector<double> &x) {
        EXPECT_EQ(cut_check_set_reference(x.data(), static_cast<int>(x.size())), 0);
    }
    ~Reference() {
        cut_check_arm(0);
        cut_check_set_reference(nullptr, 0);
    }
};

// A separator that only tests use: hands x_j <= 0 to the pool under the given type.
int separate_column_at_zero(CutPool *pool, int slot, int type, int j) {
    int ind[1] = {j};
    double val[1] = {1.0};
    return cut_pool_add_fields(pool, slot, type, 1, 0.0, 'L', ind, val, nullptr, nullptr);
}

// max x1 + x2 + x3 subject to 3 (x1 + x2 + x3) <= 5 over binaries; optimum 1.
SeparatorFixture cover_model() {
    return SeparatorFixture(-1, {1, 1, 1}, {{3, 3, 3}}, "L", {5}, "BBB", {0, 0, 0}, {1, 1, 1});
}

TEST(CutCheck, TestSeparatorCuttingOffTheReferenceFailsWithItsType) {
    SeparatorFixture f = cover_model();
    ASSERT_EQ(f.setup(), 0);
    Reference ref({0, 1, 0});
    ASSERT_EQ(mip_cut_check_prepare(f.lp, f.lp), 0);
    ASSERT_EQ(mip_cut_check_applies(f.lp, f.ctx(), f.node_lp()), 1);
    CutPool *pool = f.ctx()->cut_pool;
    // Disarmed, nothing is evaluated.
    EXPECT_EQ(separate_column_at_zero(pool, 0, CUT_MIR, 1), 0);
    cut_check_arm(1);
    // User cuts, lazy constraints and local rows are exempt; x1 <= 0 holds at x*.
    for (int type : {CUT_USER, CUT_LAZY, CUT_LOCAL})
        EXPECT_EQ(separate_column_at_zero(pool, 0, type, 1), 0) << type;
    EXPECT_EQ(separate_column_at_zero(pool, 0, CUT_MIR, 0), 0);
    int type = -1;
    double violation = 0.0;
    EXPECT_EQ(cut_check_failure(&type, &violation), 0);
    // x2 <= 0 cuts x* off: refused, the first refusal is recorded with its type.
    EXPECT_EQ(separate_column_at_zero(pool, 0, CUT_MIR, 1), -Err::CutInvalid);
    EXPECT_EQ(separate_column_at_zero(pool, 0, CUT_GOMORY, 1), -Err::CutInvalid);
    ASSERT_EQ(cut_check_failure(&type, &violation), 1);
    EXPECT_EQ(type, CUT_MIR);
    EXPECT_DOUBLE_EQ(violation, 1.0);
    EXPECT_EQ(f.cuts().size(), 5u);   // the refused cuts are not stored
    EXPECT_EQ(mip_cut_check_report(f.env(), -Err::CutInvalid), -Err::CutInvalid);
    EXPECT_EQ(f.t.errors.all(),
              "Cut check: a cut of type 5 ('m') cuts off the reference solution by 1.\n");
}

// The check applies only while x* lies within the node's bounds, no incumbent is at least as
// good as x*, and x* has one value per column.
TEST(CutCheck, WhenTheCheckApplies) {
    SeparatorFixture f = cover_model();
    ASSERT_EQ(f.setup(), 0);
    {
        Reference ref({0, 1});
        ASSERT_EQ(mip_cut_check_prepare(f.lp, f.lp), 0);
        EXPECT_EQ(mip_cut_check_applies(f.lp, f.ctx(), f.node_lp()), 0);
    }
    Reference ref({0, 1, 0});
    ASSERT_EQ(mip_cut_check_prepare(f.lp, f.lp), 0);
    EXPECT_EQ(mip_cut_check_applies(f.lp, f.ctx(), f.node_lp()), 1);
    ASSERT_EQ(QVRchgbds(f.env(), f.node_lp(), 1, std::vector<int>{1}.data(), "U",
                        std::vector<double>{0.0}.data()),
              0);
    EXPECT_EQ(mip_cut_check_applies(f.lp, f.ctx(), f.node_lp()), 0);
    ASSERT_EQ(QVRchgbds(f.env(), f.node_lp(), 1, std::vector<int>{1}.data(), "U",
                        std::vector<double>{1.0}.data()),
              0);
    // An incumbent of objective -1 (minimisation form) is as good as x*, one of -0.5 is not.
    IncumbentEntry &e = f.ctx()->incumbent->shared;
    e.node = 0;
    e.objective = -0.5;
    EXPECT_EQ(mip_cut_check_applies(f.lp, f.ctx(), f.node_lp()), 1);
    e.objective = -1.0;
    EXPECT_EQ(mip_cut_check_applies(f.lp, f.ctx(), f.node_lp()), 0);
    e.node = -1;
    e.objective = 1e75;
}

// A search on a presolved problem gets the reference crushed onto the reduced columns, as
// QVRcrushx maps it; a run on the caller's problem gets it as given.
TEST(CutCheck, ReferenceIsCrushedOntoAPresolvedProblem) {
    // x3 is fixed by its bounds, so presolve removes it; x1 and x2 stay (3x1 + 3x2 <= 5).
    SeparatorFixture f(-1, {1, 1, 1}, {{3, 3, 3}}, "L", {8}, "BBB", {0, 0, 1}, {1, 1, 1});
    f.set(QVR_PARAM_PREIND, 1);
    f.set(QVR_PARAM_REDUCE, 1);
    ASSERT_EQ(QVRpresolve(f.env(), f.lp, 2), 0);
    QVRLPptr reduced = nullptr;
    ASSERT_EQ(QVRgetredlp(f.env(), f.lp, &reduced), 0);
    ASSERT_NE(reduced, nullptr);
    const int cols = QVRgetnumcols(f.env(), reduced);
    ASSERT_LT(cols, 3);
    const std::vector<double> x = {0, 0, 1};
    std::vector<double> expected(std::max(cols, 1));
    ASSERT_EQ(QVRcrushx(f.env(), f.lp, x.data(), expected.data()), 0);
    Reference ref(x);
    ASSERT_EQ(mip_cut_check_prepare(f.lp, reduced), 0);
    int n = 0;
    const double *run = cut_check_run_reference(&n);
    ASSERT_EQ(n, cols);
    EXPECT_EQ(std::vector<double>(run, run + n), std::vector<double>(expected.begin(),
                                                                     expected.begin() + cols));
    ASSERT_EQ(mip_cut_check_prepare(f.lp, f.lp), 0);
    run = cut_check_run_reference(&n);
    EXPECT_EQ(std::vector<double>(run, run + n), x);
}

// Through QVRmipopt: a reference that the model's row excludes is cut off by the cover cut,
// which fails the run naming the cover type; a feasible reference leaves the run quiet.
TEST(CutCheck, RunFailsOnACutThatCutsOffTheReference) {
    for (int feasible : {0, 1}) {
        SCOPED_TRACE(feasible);
        SeparatorFixture f = cover_model();
        f.only_family(QVR_PARAM_COVERS, 2);
        Reference ref(feasible ? std::vector<double>{0, 0, 1} : std::vector<double>{1, 1, 0});
        const int status = QVRmipopt(f.env(), f.lp);
        if (feasible) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(QVRgetstat(f.env(), f.lp), 101);
            EXPECT_EQ(f.t.errors.all(), "");
        } else {
            EXPECT_EQ(status, Err::CutInvalid);
            EXPECT_NE(f.t.errors.all().find("a cut of type 0 ('v') cuts off the reference"),
                      std::string::npos)
                << f.t.errors.all();
        }
    }
}

}  // namespace

namespace {

// One public model solved through the C interface: without presolve, probing or heuristics,
// to a relative gap of 1e-6, with the given implied-bound switch and every other family off.
struct PublicRun {
    TestEnv t;
    QVRLPptr lp = nullptr;
    PublicRun(const std::string &path, int implbd) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "public");
        EXPECT_EQ(QVRreadcopyprob(t.env, lp, path.c_str(), nullptr), 0);
        only_cut_family(t.env, QVR_PARAM_IMPLBD, implbd);
        for (auto [p, v] : {std::pair{QVR_PARAM_PREIND, 0},
                            {QVR_PARAM_PROBE, -1}, {QVR_PARAM_HEURFREQ, -1},
                            {QVR_PARAM_MIPTHREADS, 1}})
            EXPECT_EQ(QVRsetintparam(t.env, p, v), 0);
        EXPECT_EQ(QVRsetdblparam(t.env, QVR_PARAM_EPGAP, 1e-6), 0);
    }
    ~PublicRun() { QVRfreeprob(t.env, &lp); }
};

}  // namespace

// The public models the search solves within seconds: the optimum found with every family off
// becomes the reference of a run with implied-bound cuts at every node (IMPLBD 2), which
// stays quiet and reaches the table's optimum. bench_miplib --check runs every model.
TEST(CutCheck, PublicModelsStayQuietWithImpliedBoundCuts) {
    const std::string dir = test_data_dir() + "/miplib3";
    if (!file_exists(dir + "/optimal.tsv")) {
        GTEST_SKIP() << "no public models in " << dir;
    }
    const auto table = read_optimal_table(dir + "/optimal.tsv");
    for (const char *name : {"air03", "dcmulti", "egout", "flugpl", "khb05250", "lseu",
                             "misc03", "mod008", "p0033", "p0201", "p0282", "qnet1",
                             "stein27"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name + ".mps.gz";
        std::vector<double> x;
        {
            PublicRun reference(path, -1);
            ASSERT_EQ(QVRmipopt(reference.t.env, reference.lp), 0);
            const int stat = QVRgetstat(reference.t.env, reference.lp);
            ASSERT_TRUE(stat == 101 || stat == 102) << stat;
            x.resize(QVRgetnumcols(reference.t.env, reference.lp));
            ASSERT_EQ(QVRgetmipx(reference.t.env, reference.lp, x.data(), 0,
                                 static_cast<int>(x.size()) - 1),
                      0);
        }
        PublicRun run(path, 2);
        Reference ref(x);
        EXPECT_EQ(QVRmipopt(run.t.env, run.lp), 0) << run.t.errors.all();
        int type = -1;
        double violation = 0.0;
        EXPECT_EQ(cut_check_failure(&type, &violation), 0) << type;
        const int stat = QVRgetstat(run.t.env, run.lp);
        EXPECT_TRUE(stat == 101 || stat == 102) << stat;
        double z = 0.0;
        EXPECT_EQ(QVRgetmipobjval(run.t.env, run.lp, &z), 0);
        const double known = std::stod(table.at(name));
        EXPECT_NEAR(z, known, 1e-6 * (1.0 + std::fabs(known)));
    }
}

// Random small MIPs of binaries and bounded general and continuous columns in mixed rows, which
// give implications: the optimum found without cuts is the reference of a run with
// implied-bound cuts at every node, which stays quiet and finds the same optimum.
TEST(CutCheck, RandomModelsStayQuietWithImpliedBoundCuts) {
    unsigned state = 12345u;
    auto next = [&state](int range) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % static_cast<unsigned>(range));
    };
    int applied = 0;
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        const int nb = 3 + next(3), nc = 2 + next(3), n = nb + nc, m = 2 + next(3);
        std::string ctype(nb, 'B');
        std::vector<double> obj(n), lb(n, 0.0), ub(n, 1.0);
        for (int j = nb; j < n; ++j) {
            ctype += next(2) ? 'C' : 'I';
            ub[j] = 2 + next(9);
        }
        for (int j = 0; j < n; ++j) obj[j] = 1 + next(10);
        std::vector<std::vector<double>> rows(m, std::vector<double>(n, 0.0));
        std::vector<double> rhs(m);
        std::string sense;
        for (int i = 0; i < m; ++i) {
            double least = 0.0, most = 0.0;
            for (int j = 0; j < n; ++j) {
                if (next(3) == 0) continue;
                const double a = (next(2) ? 1 : -1) * (1 + next(8));
                rows[i][j] = a;
                least += std::min(a * lb[j], a * ub[j]);
                most += std::max(a * lb[j], a * ub[j]);
            }
            // A right-hand side inside the activity range keeps every row in play.
            sense += next(4) == 0 ? 'G' : 'L';
            rhs[i] = std::floor(least + (most - least) * (0.3 + 0.4 * next(100) / 100.0));
        }
        auto solve = [&](int implbd, const std::vector<double> *reference, double *z,
                         std::vector<double> *x) {
            SeparatorFixture f(-1, obj, rows, sense, rhs, ctype, lb, ub);
            f.only_family(QVR_PARAM_IMPLBD, implbd);
            f.set(QVR_PARAM_STARTALG, 0);
            if (reference) {
                EXPECT_EQ(cut_check_set_reference(reference->data(), n), 0);
            }
            EXPECT_EQ(QVRmipopt(f.env(), f.lp), 0) << f.t.errors.all();
            const int stat = QVRgetstat(f.env(), f.lp);
            if (reference) {
                int type = -1;
                double violation = 0.0;
                EXPECT_EQ(cut_check_failure(&type, &violation), 0) << type << " " << violation;
                cut_check_set_reference(nullptr, 0);
                applied += f.ctx()->applied[CUT_IMPLIED_BOUND];
            }
            if (stat != 101) return stat;
            EXPECT_EQ(QVRgetmipobjval(f.env(), f.lp, z), 0);
            if (x) {
                x->resize(n);
                EXPECT_EQ(QVRgetmipx(f.env(), f.lp, x->data(), 0, n - 1), 0);
            }
            return stat;
        };
        double z0 = 0.0, z1 = 0.0;
        std::vector<double> x;
        const int stat = solve(-1, nullptr, &z0, &x);
        if (stat != 101) {
            EXPECT_EQ(stat, 103);   // an infeasible draw
            continue;
        }
        EXPECT_EQ(solve(2, &x, &z1, nullptr), 101);
        EXPECT_NEAR(z1, z0, 1e-6 * (1.0 + std::fabs(z0)));
    }
    EXPECT_GT(applied, 0);
}
