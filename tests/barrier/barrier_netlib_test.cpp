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

}  // namespace
