// Each sub-MIP switch (RINSHEUR 1, and the hidden node sub-MIP, root sub-MIP and no-incumbent
// neighbourhood switches) in turn on the public models the MIP road solves, under plain
// settings (no presolve, one branching rule, no cuts, no node heuristics) and without a time
// limit: the search reaches the known optimum and every parameter of the environment reads
// back as it was set. Each line printed holds the status and objective, the switch's sub-MIPs
// run and successful, the neighbourhoods left alone as repeats, the sub-MIP nodes, the
// search's nodes and seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../env/data_dir.h"
#include "../mip/milp_fixture.h"
#include "env/env.h"
#include "env/settings.h"
#include "mip/mip_context.h"
#include "model/mip_records.h"
#include "qovra.h"

namespace {

const int kCutFamilies[] = {QVR_PARAM_CLIQUES,   QVR_PARAM_COVERS,    QVR_PARAM_FLOWCOVERS,
                            QVR_PARAM_IMPLBD,    QVR_PARAM_GUBCOVERS, QVR_PARAM_FRACCUTS,
                            QVR_PARAM_FLOWPATHS, QVR_PARAM_MIRCUTS,   QVR_PARAM_DISJCUTS,
                            QVR_PARAM_LOCALCOVERS};

struct Switch {
    const char *name;
    int param;
    int kind;   // the sub-MIP the switch runs
};

const Switch kSwitches[] = {
    {"RINSHEUR", QVR_PARAM_RINSHEUR, SUBMIP_RINS},
    {"NodeSubMip", 2064, SUBMIP_NODE_KEEP},
    {"RootFeasible", 2066, SUBMIP_NODE_FEASIBLE},
    {"RootFixed", 2067, SUBMIP_NODE_FIXED},
    {"NoIncumbent", 2068, SUBMIP_NO_INCUMBENT},
};

// Every parameter block of the environment, as bytes.
std::vector<unsigned char> settings_bytes(const Environment *env) {
    std::vector<unsigned char> all;
    auto add = [&all](const void *block, size_t size) {
        const auto *p = static_cast<const unsigned char *>(block);
        all.insert(all.end(), p, p + size);
    };
    add(env->lp_settings, sizeof(LpSettings));
    add(env->mip_settings, sizeof(MipSettings));
    add(env->bar_settings, sizeof(BarrierSettings));
    add(env->net_settings, sizeof(NetSettings));
    add(env->qp_settings, sizeof(QpSettings));
    return all;
}

class SubMipSwitch : public testing::TestWithParam<Switch> {};

}  // namespace

TEST_P(SubMipSwitch, KeepsThePublicOptimaAndTheSettings) {
    const Switch &s = GetParam();
    const std::string dir = test_data_dir() + "/miplib3";
    if (!file_exists(dir + "/optimal.tsv")) {
        GTEST_SKIP() << "no public MIP models: " << dir << " is absent";
    }
    const auto table = read_optimal_table(dir + "/optimal.tsv");
    // The easy public models whose search fits the long group under every switch.
    int ran = 0;
    for (const char *model : {"p0033", "p0201", "lseu", "flugpl", "egout", "stein27", "mod008"}) {
        SCOPED_TRACE(std::string(model) + " " + s.name);
        const double z = std::stod(table.at(model));
        Milp m;
        ASSERT_EQ(QVRreadcopyprob(m.env(), m.lp, (dir + "/" + model + ".mps.gz").c_str(),
                                  nullptr),
                  0);
        m.set(QVR_PARAM_PREIND, 0);
        m.set(QVR_PARAM_VARSEL, 1);
        for (int family : kCutFamilies) m.set(family, -1);
        m.set(QVR_PARAM_HEURFREQ, -1);
        m.set(QVR_PARAM_EPGAP, 1e-6);
        m.set(s.param, 1);
        const std::vector<unsigned char> before = settings_bytes(m.env());
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(m.solve(), 0);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(m.status() == MIPSTAT_OPTIMAL || m.status() == MIPSTAT_OPTIMAL_TOL)
            << m.status();
        EXPECT_NEAR(m.objective(), z, 1e-6 * (1.0 + std::fabs(z)));
        EXPECT_TRUE(settings_bytes(m.env()) == before);
        const HeuristicCounters &h = m.ctx()->heur;
        for (int k = 0; k < kSubmipKinds; ++k) {
            if (k != s.kind) {
                EXPECT_EQ(h.submip_runs[k], 0) << "kind " << k;
            }
        }
        ran += h.submip_runs[s.kind] > 0;
        std::printf("%-8s %-12s status %3d objective %.10g runs %6d found %4d repeats %6d "
                    "sub_nodes %8d nodes %8d %8.2f s\n",
                    model, s.name, m.status(), m.objective(), h.submip_runs[s.kind],
                    h.submip_found[s.kind], h.submip_repeats, h.submip_nodes, m.nodes(),
                    seconds);
    }
    // A switch may find its sub-MIP never due on a model, but not on most.
    EXPECT_GE(ran, 3);
}

INSTANTIATE_TEST_SUITE_P(Each, SubMipSwitch, testing::ValuesIn(kSwitches),
                         [](const testing::TestParamInfo<Switch> &info) {
                             return std::string(info.param.name);
                         });
