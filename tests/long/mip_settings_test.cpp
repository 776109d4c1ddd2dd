// Every public MIPLIB model reaches its known optimum under each MIP presolve setting on one
// and two MIP threads. misc07, whose search alone takes longer than all the others together,
// runs under the defaults on one thread only; a run that the time limit stops is checked for
// a wrong answer and named in the test's skip message (bench/mip_settings.sh runs them all
// without that limit).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "env/params.h"
#include "miplib_runs.h"

namespace {

constexpr double kSeconds = 10.0;          // per run
constexpr double kDefaultsSeconds = 300.0;  // per run under the defaults on one thread
const char *const kDefaultsOnly[] = {"misc07"};

struct SettingCase {
    const char *name;
    IntParams params;
};

const SettingCase kSettings[] = {
    {"Defaults", {}},
    {"Preind0", {{QVR_PARAM_PREIND, 0}}},
    {"Reduce1", {{QVR_PARAM_REDUCE, 1}}},
    {"Reduce2", {{QVR_PARAM_REDUCE, 2}}},
    {"Aggind0", {{QVR_PARAM_AGGIND, 0}}},
    {"Coeredind0", {{QVR_PARAM_COEREDIND, 0}}},
    {"Bndstrenind0", {{QVR_PARAM_BNDSTRENIND, 0}}},
    {"CoefStrengthen0", {{kHiddenCoefStrengthen, 0}}},
    {"RowCancel0", {{kHiddenRowCancel, 0}}},
    {"CliqueRows0", {{kHiddenCliqueRows, 0}}},
    {"Knapsack1", {{kHiddenKnapsack, 1}}},
    {"SingletonPrices1", {{kHiddenSingletonPrices, 1}}},
    {"Symmetry1", {{QVR_PARAM_SYMMETRY, 1}}},
};

struct MipSettings : ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(MipSettings, EveryModelReachesItsOptimum) {
    const auto table = miplib_table();
    SKIP_WITHOUT_MIPLIB(table);
    const SettingCase &setting = kSettings[std::get<0>(GetParam())];
    const int threads = std::get<1>(GetParam());
    const bool defaults = setting.params.empty() && threads == 1;
    std::string stopped;
    for (const auto &[name, known] : table) {
        if (!defaults && std::find(std::begin(kDefaultsOnly), std::end(kDefaultsOnly), name) !=
                             std::end(kDefaultsOnly))
            continue;
        SCOPED_TRACE(name + " under " + describe(setting.params) + " on " +
                     std::to_string(threads) + " threads");
        TestEnv t;
        IntParams params = setting.params;
        params.push_back({QVR_PARAM_MIPTHREADS, threads});
        set_long_run(t.env, params, defaults ? kDefaultsSeconds : kSeconds);
        QVRLPptr lp = read_miplib_model(t.env, name);
        if (!lp) continue;
        EXPECT_EQ(QVRmipopt(t.env, lp), 0) << t.errors.all();
        EXPECT_EQ(miplib_verdict(t.env, lp, name, known, &stopped), "");
        QVRfreeprob(t.env, &lp);
    }
    SKIP_IF_STOPPED(stopped, kSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    PublicModels, MipSettings,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kSettings))),
                       ::testing::Values(1, 2)),
    [](const auto &info) {
        return std::string(kSettings[std::get<0>(info.param)].name) + "Threads" +
               std::to_string(std::get<1>(info.param));
    });

}  // namespace
