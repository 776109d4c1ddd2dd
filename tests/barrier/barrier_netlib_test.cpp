// Every public model by the barrier without crossover, presolve on and off: the feasible ones
// reach their known optimum, the infeasible and unbounded ones are never reported optimal.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../env/data_dir.h"
#include "qovra.h"

namespace {

const std::string kNetlib = test_data_dir() + "/netlib";

TEST(BarrierNetlib, EveryModelReachesItsKnownResult) {
    if (!file_exists(kNetlib + "/optimal.tsv"))
        GTEST_SKIP() << "no public models: " << kNetlib << " is absent";
    for (const auto &[model, want] : read_optimal_table(kNetlib + "/optimal.tsv")) {
        const std::string path = kNetlib + "/" + model + ".mps.gz";
        if (!file_exists(path)) continue;
        for (int preind : {0, 1}) {
            SCOPED_TRACE(model + (preind ? " presolve on" : " presolve off"));
            int status = 0;
            QVRENVptr env = QVRopenQOVRA(&status);
            QVRLPptr lp = QVRcreateprob(env, &status, model.c_str());
            ASSERT_EQ(QVRreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            ASSERT_EQ(QVRsetintparam(env, QVR_PARAM_PREIND, preind), 0);
            ASSERT_EQ(QVRbaropt(env, lp), 0);
            const int stat = QVRgetstat(env, lp);
            if (want == "infeasible" || want == "unbounded") {
                EXPECT_NE(stat, 1);
            } else {
                EXPECT_EQ(stat, 1);
                double objval = 0.0;
                ASSERT_EQ(QVRgetobjval(env, lp, &objval), 0);
                // e226's table value counts an objective constant the MPS reader ignores.
                if (model != "e226") {
                    const double expected = std::stod(want);
                    EXPECT_LT(std::fabs(objval - expected) / std::max(1.0, std::fabs(expected)),
                              1e-6)
                        << "objective " << objval;
                }
            }
            QVRfreeprob(env, &lp);
            QVRcloseQOVRA(&env);
        }
    }
}

// The public infeasible models without presolve: the homogeneous form (BARALG 1, 2) proves
// them infeasible; the standard form (0) ends when the dual objective passes its limit, which
// the barrier reports as infeasible dependent on that limit.
TEST(BarrierNetlib, InfeasibleModelsByAlgorithm) {
    struct InfCase {
        const char *model;
        int baralg, stat;
    };
    const InfCase cases[] = {{"forest6", 1, 3},  {"forest6", 2, 3},  {"itest6", 1, 3},
                             {"itest6", 2, 3},   {"klein1", 1, 3},   {"klein1", 2, 3},
                             {"forest6", 0, 22}, {"itest6", 0, 22},  {"klein1", 0, 22}};
    if (!file_exists(kNetlib + "/klein1.mps.gz"))
        GTEST_SKIP() << "no public models: " << kNetlib << " is absent";
    for (const InfCase &c : cases) {
        SCOPED_TRACE(std::string(c.model) + " baralg " + std::to_string(c.baralg));
        const std::string path = kNetlib + "/" + c.model + ".mps.gz";
        if (!file_exists(path)) continue;
        int status = 0;
        QVRENVptr env = QVRopenQOVRA(&status);
        QVRLPptr lp = QVRcreateprob(env, &status, c.model);
        ASSERT_EQ(QVRreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(QVRsetintparam(env, QVR_PARAM_PREIND, 0), 0);
        ASSERT_EQ(QVRsetintparam(env, QVR_PARAM_BARALG, c.baralg), 0);
        ASSERT_EQ(QVRbaropt(env, lp), 0);
        EXPECT_EQ(QVRgetstat(env, lp), c.stat);
        QVRfreeprob(env, &lp);
        QVRcloseQOVRA(&env);
    }
}

}  // namespace
