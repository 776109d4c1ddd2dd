// No cut family cuts off a known optimal solution of a public MIPLIB model: each model is
// solved with every cut family off, its solution becomes the reference of the cut-validity
// check, and the model is solved again with each family asked for aggressively (CLIQUES,
// GUBCOVERS, IMPLBD, FLOWPATHS, MIRCUTS, FRACCUTS at 2, DISJCUTS at 3), alone and all
// together: the check stays quiet and the run reaches the optimum. A run that the time limit
// stops is checked for a wrong answer and named in the test's skip message (a stopped
// reference run skips the model); bench/mip_settings.sh runs them all without that limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "mipcuts/cut_check.h"
#include "mipcuts/cut_store.h"
#include "miplib_runs.h"

namespace {

constexpr double kSeconds = 10.0;   // per run
// misc07's search takes longer than all the other models' together, under each setting.
const char *const kLeftOut[] = {"misc07"};

const int kFamilies[] = {QVR_PARAM_CLIQUES,   QVR_PARAM_COVERS,    QVR_PARAM_FLOWCOVERS,
                         QVR_PARAM_IMPLBD,    QVR_PARAM_GUBCOVERS, QVR_PARAM_FRACCUTS,
                         QVR_PARAM_FLOWPATHS, QVR_PARAM_MIRCUTS,   QVR_PARAM_DISJCUTS,
                         QVR_PARAM_LOCALCOVERS};

const IntParams kAsked[] = {
    {{QVR_PARAM_CLIQUES, 2}},   {{QVR_PARAM_GUBCOVERS, 2}}, {{QVR_PARAM_IMPLBD, 2}},
    {{QVR_PARAM_FLOWPATHS, 2}}, {{QVR_PARAM_MIRCUTS, 2}},   {{QVR_PARAM_FRACCUTS, 2}},
    {{QVR_PARAM_DISJCUTS, 3}},
    {{QVR_PARAM_CLIQUES, 2}, {QVR_PARAM_GUBCOVERS, 2}, {QVR_PARAM_IMPLBD, 2},
     {QVR_PARAM_FLOWPATHS, 2}, {QVR_PARAM_MIRCUTS, 2}, {QVR_PARAM_FRACCUTS, 2},
     {QVR_PARAM_DISJCUTS, 3}},
};

// The reference is the process's own: cleared whatever the test's outcome.
struct ClearReference {
    ~ClearReference() { cut_check_set_reference(nullptr, 0); }
};

struct CutValidity : ::testing::TestWithParam<std::string> {};

TEST_P(CutValidity, NoFamilyCutsOffTheOptimum) {
    const auto table = miplib_table();
    SKIP_WITHOUT_MIPLIB(table);
    const std::string &name = GetParam();
    ASSERT_TRUE(table.count(name)) << name;
    if (std::find(std::begin(kLeftOut), std::end(kLeftOut), name) != std::end(kLeftOut))
        GTEST_SKIP() << name << " is left to bench/mip_settings.sh cuts (its searches are long)";
    const std::string &known = table.at(name);
    std::vector<double> reference;
    {
        TestEnv t;
        IntParams off{{QVR_PARAM_MIPTHREADS, 1}};
        for (int family : kFamilies) off.push_back({family, -1});
        set_long_run(t.env, off, kSeconds);
        QVRLPptr lp = read_miplib_model(t.env, name);
        ASSERT_NE(lp, nullptr);
        ASSERT_EQ(QVRmipopt(t.env, lp), 0) << t.errors.all();
        std::string stopped;
        const std::string verdict = miplib_verdict(t.env, lp, name, known, &stopped);
        reference.resize(QVRgetnumcols(t.env, lp));
        const int got = QVRgetmipx(t.env, lp, reference.data(), 0,
                                   static_cast<int>(reference.size()) - 1);
        QVRfreeprob(t.env, &lp);
        ASSERT_EQ(verdict, "") << "the reference run";
        SKIP_IF_STOPPED(stopped, kSeconds);
        ASSERT_EQ(got, 0);
    }
    ClearReference clear;
    std::string stopped;
    for (const IntParams &asked : kAsked) {
        SCOPED_TRACE(name + " under " + describe(asked));
        ASSERT_EQ(cut_check_set_reference(reference.data(), static_cast<int>(reference.size())),
                  0);
        TestEnv t;
        IntParams params = asked;
        params.push_back({QVR_PARAM_MIPTHREADS, 1});
        set_long_run(t.env, params, kSeconds);
        QVRLPptr lp = read_miplib_model(t.env, name);
        ASSERT_NE(lp, nullptr);
        EXPECT_EQ(QVRmipopt(t.env, lp), 0) << t.errors.all();
        int type = -1;
        double violation = 0.0;
        EXPECT_EQ(cut_check_failure(&type, &violation), 0)
            << "a cut of type " << (type >= 0 ? kCutTypeLetters[type] : '?')
            << " cuts off the reference by " << violation;
        std::string run_stopped;
        EXPECT_EQ(miplib_verdict(t.env, lp, name, known, &run_stopped), "");
        if (!run_stopped.empty())
            stopped += (stopped.empty() ? "" : "; ") + describe(asked) + ": " + run_stopped;
        QVRfreeprob(t.env, &lp);
    }
    SKIP_IF_STOPPED(stopped, kSeconds);
}

// The models by name, read from the table when the tests are listed; one placeholder when the
// folder is absent, so that the suite reports its skip.
std::vector<std::string> model_names() {
    std::vector<std::string> names;
    for (const auto &entry : miplib_table()) names.push_back(entry.first);
    if (names.empty()) names.push_back("absent");
    return names;
}

INSTANTIATE_TEST_SUITE_P(PublicModels, CutValidity, ::testing::ValuesIn(model_names()),
                         [](const auto &info) { return info.param; });

}  // namespace
