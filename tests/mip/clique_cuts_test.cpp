// Clique cuts and GUB cover cuts inside whole runs: the cut each small model needs at its root
// point, the statistics lines and counters, the validity of every cut the runs store at all
// 0-1 points, and the public models with either family at level 2.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../env/data_dir.h"
#include "mip/mip_context.h"
#include "mipcuts/cut_check.h"
#include "mipcuts/cut_pool.h"
#include "model/mip_records.h"
#include "model/problem.h"
#include "mip_fixture.h"
#include "qovra.h"

namespace {

constexpr int kFamilies[] = {QVR_PARAM_CLIQUES,   QVR_PARAM_COVERS,    QVR_PARAM_FLOWCOVERS,
                             QVR_PARAM_IMPLBD,    QVR_PARAM_GUBCOVERS, QVR_PARAM_FRACCUTS,
                             QVR_PARAM_FLOWPATHS, QVR_PARAM_MIRCUTS,   QVR_PARAM_DISJCUTS,
                             QVR_PARAM_LOCALCOVERS};

// A binary maximisation through the C interface with PREIND 0, PROBE -1, HEURFREQ -1,
// VARSEL 1, MIPDISPLAY 1 and every cut family off; results captured.
struct BinaryMax {
    TestEnv t;
    Capture results;
    QVRLPptr lp = nullptr;
    int n = 0;

    BinaryMax(const std::vector<double> &obj, const std::vector<std::vector<double>> &rows,
              const std::vector<double> &rhs)
        : n(static_cast<int>(obj.size())) {
        QVRCHANNELptr res = nullptr;
        QVRgetchannels(t.env, &res, nullptr, nullptr, nullptr);
        QVRaddfuncdest(t.env, res, &results, Capture::sink);
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "cliques");
        for (auto [param, value] : {std::pair{QVR_PARAM_PREIND, 0}, {QVR_PARAM_PROBE, -1},
                                    {QVR_PARAM_HEURFREQ, -1}, {QVR_PARAM_VARSEL, 1},
                                    {QVR_PARAM_MIPDISPLAY, 1}, {QVR_PARAM_MIPTHREADS, 1}})
            set(param, value);
        for (int p : kFamilies) set(p, -1);
        const int m = static_cast<int>(rows.size());
        const std::vector<double> lb(n, 0.0), ub(n, 1.0);
        DenseColumns c(rows, n);
        const std::string sense(m, 'L');
        EXPECT_EQ(QVRcopylp(t.env, lp, n, m, -1, obj.data(), rhs.data(), sense.data(),
                            c.beg.data(), c.cnt.data(), c.ind.data(), c.val.data(), lb.data(),
                            ub.data(), nullptr),
                  0);
        EXPECT_EQ(QVRcopyctype(t.env, lp, std::string(n, 'B').data()), 0);
    }
    ~BinaryMax() { QVRfreeprob(t.env, &lp); }

    void set(int param, int value) { ASSERT_EQ(QVRsetintparam(t.env, param, value), 0); }
    double objective() {
        double z = 0.0;
        EXPECT_EQ(QVRgetmipobjval(t.env, lp, &z), 0);
        return z;
    }
    std::string log() const { return results.all(); }
    // The cuts of the run's global store as dense rows over the columns, with their types.
    struct Cut {
        int type;
        std::vector<double> a;
        double rhs;
    };
    std::vector<Cut> stored_cuts() {
        std::vector<Cut> cuts;
        const CutStore *s = lp->mip->context->cut_pool->global;
        for (int e = 0; e < s->count; ++e) {
            const CutEntry &c = s->entries[e];
            if (c.nnz < 0) continue;
            Cut cut{c.type, std::vector<double>(n, 0.0), c.rhs};
            for (int k = 0; k < c.nnz; ++k) cut.a[c.ind[k]] = c.val[k];
            cuts.push_back(cut);
        }
        return cuts;
    }
};

// Every stored cut holds at every 0-1 point that satisfies the rows.
void expect_cuts_valid(BinaryMax &m, const std::vector<std::vector<double>> &rows,
                       const std::vector<double> &rhs) {
    const auto cuts = m.stored_cuts();
    for (int bits = 0; bits < (1 << m.n); ++bits) {
        std::vector<double> x(m.n);
        for (int j = 0; j < m.n; ++j) x[j] = (bits >> j) & 1;
        bool feasible = true;
        for (size_t i = 0; i < rows.size(); ++i) {
            double lhs = 0.0;
            for (int j = 0; j < m.n; ++j) lhs += rows[i][j] * x[j];
            feasible = feasible && lhs <= rhs[i] + 1e-9;
        }
        if (!feasible) continue;
        for (const auto &c : cuts) {
            double lhs = 0.0;
            for (int j = 0; j < m.n; ++j) lhs += c.a[j] * x[j];
            EXPECT_LE(lhs, c.rhs + 1e-9) << "cut of type " << c.type << " at point " << bits;
        }
    }
}

const std::vector<std::vector<double>> kTriangle = {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
const std::vector<double> kTriangleRhs = {1, 1, 1};
const std::vector<std::vector<double>> kGubRows = {{7, 1, 2}, {1, 1, 0}};
const std::vector<double> kGubRhs = {8, 1};

}  // namespace

// max x1 + x2 + x3 over the triangle of pairs: the root point (0.5, 0.5, 0.5) needs the clique
// x1 + x2 + x3 <= 1, after which the root LP is integral.
TEST(CliqueCuts, TriangleNeedsOneCliqueCut) {
    for (int cliques : {2, -1}) {
        SCOPED_TRACE(cliques);
        BinaryMax m({1, 1, 1}, kTriangle, kTriangleRhs);
        m.set(QVR_PARAM_CLIQUES, cliques);
        ASSERT_EQ(QVRmipopt(m.t.env, m.lp), 0);
        EXPECT_EQ(QVRgetstat(m.t.env, m.lp), 101);
        EXPECT_NEAR(m.objective(), 1.0, 1e-9);
        if (cliques < 0) {
            EXPECT_EQ(QVRgetclqcnt(m.t.env, m.lp), 0);
            EXPECT_EQ(m.log().find("Clique cuts applied"), std::string::npos);
            continue;
        }
        EXPECT_EQ(QVRgetclqcnt(m.t.env, m.lp), 1);
        EXPECT_NE(m.log().find("Clique cuts applied:  1\n"), std::string::npos) << m.log();
        EXPECT_EQ(QVRgetnodecnt(m.t.env, m.lp), 0);
        const auto cuts = m.stored_cuts();
        ASSERT_EQ(cuts.size(), 1u);
        EXPECT_EQ(cuts[0].a, (std::vector<double>{1, 1, 1}));
        EXPECT_EQ(cuts[0].rhs, 1.0);
        expect_cuts_valid(m, kTriangle, kTriangleRhs);
    }
}

// The member budget: the hidden factor 2071 at 0 leaves the table empty (no clique cut), unless
// PROBE 1 sets the factor to 100.
TEST(CliqueCuts, MemberBudgetOfTheRoot) {
    struct Case {
        int probe;
        int want_cuts;
    };
    for (const Case c : {Case{-1, 0}, Case{1, 1}}) {
        SCOPED_TRACE(c.probe);
        BinaryMax m({1, 1, 1}, kTriangle, kTriangleRhs);
        m.set(QVR_PARAM_CLIQUES, 2);
        m.set(QVR_PARAM_PROBE, c.probe);
        ASSERT_EQ(QVRsetdblparam(m.t.env, 2071, 0.0), 0);
        ASSERT_EQ(QVRmipopt(m.t.env, m.lp), 0);
        EXPECT_NEAR(m.objective(), 1.0, 1e-9);
        EXPECT_EQ(QVRgetgenclqcnt(m.t.env, m.lp) > 0, c.probe == 1);
        if (c.probe < 0) EXPECT_EQ(QVRgetclqcnt(m.t.env, m.lp), 0);
        else EXPECT_GE(QVRgetclqcnt(m.t.env, m.lp), c.want_cuts);
    }
}

// A knapsack without any clique: GUB covers are off for the run.
TEST(GubCoverCuts, OffWithoutCliques) {
    BinaryMax m({3, 2, 2}, {{2, 2, 2}}, {5});
    m.set(QVR_PARAM_GUBCOVERS, 2);
    ASSERT_EQ(QVRmipopt(m.t.env, m.lp), 0);
    EXPECT_NEAR(m.objective(), 5.0, 1e-9);
    EXPECT_EQ(m.lp->mip->context->gub_covers, -1);
    EXPECT_EQ(m.lp->mip->context->gub_rows, nullptr);
}

// max 8x1 + x2 + 2x3 with 7x1 + x2 + 2x3 <= 8 and x1 + x2 <= 1: at the root point
// (1, 0, 0.5) the GUB {x1, x2} turns the knapsack's cover into 2x1 + x2 + x3 <= 2.
TEST(GubCoverCuts, KnapsackWithOneGub) {
    BinaryMax m({8, 1, 2}, kGubRows, kGubRhs);
    m.set(QVR_PARAM_GUBCOVERS, 2);
    ASSERT_EQ(QVRmipopt(m.t.env, m.lp), 0);
    EXPECT_EQ(QVRgetstat(m.t.env, m.lp), 101);
    EXPECT_NEAR(m.objective(), 8.0, 1e-9);
    EXPECT_NE(m.log().find("GUB cover cuts applied:  1\n"), std::string::npos) << m.log();
    const auto cuts = m.stored_cuts();
    ASSERT_GE(cuts.size(), 1u);
    EXPECT_EQ(cuts[0].type, 1);
    EXPECT_EQ(cuts[0].a, (std::vector<double>{2, 1, 1}));
    EXPECT_EQ(cuts[0].rhs, 2.0);
    expect_cuts_valid(m, kGubRows, kGubRhs);
}

// The public models the search solves keep their optima with clique cuts or GUB covers at
// level 2, and no cut of either run cuts off the optimal solution of a first run.
TEST(CliqueCuts, PublicModelsWithCliqueAndGubCuts) {
    const std::string dir = test_data_dir() + "/miplib3";
    if (!file_exists(dir + "/optimal.tsv")) {
        GTEST_SKIP() << "no public models in " << dir;
    }
    const auto table = read_optimal_table(dir + "/optimal.tsv");
    for (const char *name : {"air03", "dcmulti", "egout", "flugpl", "khb05250", "lseu",
                             "misc03", "mod008", "p0033", "p0201", "p0282", "pp08a", "qnet1",
                             "stein27"}) {
        TestEnv t;
        int status = 0;
        QVRLPptr lp = QVRcreateprob(t.env, &status, name);
        ASSERT_EQ(QVRreadcopyprob(t.env, lp, (dir + "/" + name + ".mps.gz").c_str(), nullptr),
                  0);
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_MIPTHREADS, 1), 0);
        ASSERT_EQ(QVRsetdblparam(t.env, QVR_PARAM_EPGAP, 1e-6), 0);
        ASSERT_EQ(QVRmipopt(t.env, lp), 0);
        std::vector<double> reference(QVRgetnumcols(t.env, lp));
        ASSERT_EQ(QVRgetmipx(t.env, lp, reference.data(), 0, QVRgetnumcols(t.env, lp) - 1), 0);
        ASSERT_EQ(cut_check_set_reference(reference.data(), static_cast<int>(reference.size())),
                  0);
        for (int param : {QVR_PARAM_CLIQUES, QVR_PARAM_GUBCOVERS}) {
            SCOPED_TRACE(std::string(name) + (param == QVR_PARAM_CLIQUES ? " cliques" : " gub"));
            ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_CLIQUES, param == QVR_PARAM_CLIQUES ? 2 : 0),
                      0);
            ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_GUBCOVERS,
                                     param == QVR_PARAM_GUBCOVERS ? 2 : 0),
                      0);
            EXPECT_EQ(QVRmipopt(t.env, lp), 0) << t.errors.all();
            const int stat = QVRgetstat(t.env, lp);
            EXPECT_TRUE(stat == 101 || stat == 102) << stat;
            double z = 0.0;
            EXPECT_EQ(QVRgetmipobjval(t.env, lp, &z), 0);
            const double want = std::stod(table.at(name));
            EXPECT_NEAR(z, want, 1e-6 * (1.0 + std::fabs(want)));
        }
        cut_check_set_reference(nullptr, 0);
        QVRfreeprob(t.env, &lp);
    }
}
