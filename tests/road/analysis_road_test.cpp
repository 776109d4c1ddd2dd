// The analysis road on the small netlib models, through the public interface: quality
// measures and residuals of the optimum, every sensitivity range checked by re-solves from the
// basis, verified IISs (of the infeasible models, and of the optimal ones with an objective
// cut past the optimum), feasibility relaxations that make a fresh copy feasible at their
// cost, and data and parameters unchanged by every analysis call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../../bench/analysis_road.h"
#include "../env/data_dir.h"

namespace {

class AnalysisRoad : public ::testing::TestWithParam<const char *> {};

TEST_P(AnalysisRoad, EveryCheckHolds) {
    const std::string dir = test_data_dir() + "/netlib";
    const std::string path = dir + "/" + GetParam() + ".mps.gz";
    if (!file_exists(path)) GTEST_SKIP() << "no netlib model " << path;
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    ASSERT_NE(env, nullptr);
    char *text = nullptr;
    size_t size = 0;
    FILE *failures = open_memstream(&text, &size);
    road::Road rd(env);
    rd.out = failures;
    road::ModelReport r = rd.run(GetParam(), path);
    std::fclose(failures);
    EXPECT_EQ(r.failures, 0) << text;
    std::free(text);
    ASSERT_TRUE(r.solved);
    EXPECT_TRUE(r.data_ok);
    EXPECT_TRUE(r.params_ok);
    if (r.status == 1) {
        EXPECT_TRUE(r.quality_ok);
        EXPECT_GT(r.sens.pass, 0);
        EXPECT_EQ(r.sens.fail, 0);
    } else {
        EXPECT_EQ(r.status, 3);
        for (const auto &f : r.feas) EXPECT_TRUE(f.ok);
    }
    // Both indicators yield a verified IIS: of the model, or of the model with the cut.
    for (const auto &s : r.iis) {
        EXPECT_TRUE(s.ran);
        EXPECT_TRUE(s.ok);
        EXPECT_GT(s.rows + s.cols, 0);
    }
    QVRcloseQOVRA(&env);
}

INSTANTIATE_TEST_SUITE_P(SmallNetlib, AnalysisRoad,
                         ::testing::Values("afiro", "sc50a", "sc50b", "adlittle", "blend",
                                           "share2b", "galenet", "itest6", "klein1"));

// Nearly dependent rows: with the objective cut, warm re-solves of the finder's sub-problem
// call systems infeasible that a solve from scratch finds feasible through column values near
// 1e9, and the finder's first pass ends on a feasible set.
INSTANTIATE_TEST_SUITE_P(NearlyDependentRows, AnalysisRoad, ::testing::Values("scsd1"));

}  // namespace
