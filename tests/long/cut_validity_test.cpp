// No cut family cuts off a known optimal solution of a public MIPLIB model: each model is
// solved with every cut family off, its solution becomes the reference of the cut-validity
// check, and the model is solved again with each family asked for aggressively (CLIQUES,
// GUBCOVERS, IMPLBD, FLOWPATHS, MIRCUTS, FRACCUTS at 2, DISJCUTS at 3), alone and all
// together: the check stays quiet and the run reaches the optimum. A run that the time limit
// stops is checked for a wrong answer and named in the test's skip message; a reference run
// stopped short of the optimum is repeated from the defaults' solution as its MIP start.
// bench_cut_validity runs them all without that limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// name solved on one thread: with every cut family off (cuts_off) and from the MIP start
// given (when not empty), or under the defaults; its solution into *x. The run must not end
// wrong; a run stopped by the limit serves when its incumbent is at the table's optimum,
// otherwise it is named in *stopped and leaves *x empty.
void reference_solution(const std::string &name, const std::string &known,
                        const std::vector<double> &start, std::vector<double> *x,
                        std::string *stopped, bool cuts_off = true) {
    TestEnv t;
    IntParams params{{QVR_PARAM_MIPTHREADS, 1}};
    if (cuts_off)
        for (int family : kFamilies) params.push_back({family, -1});
    // From a start, the run need only accept it: its root is enough.
    if (!start.empty())
        params.insert(params.end(), {{QVR_PARAM_MIPSTART, 1}, {QVR_PARAM_NODELIM, 1}});
    set_long_run(t.env, params, kSeconds);
    QVRLPptr lp = read_miplib_model(t.env, name);
    ASSERT_NE(lp, nullptr);
    const int n = QVRgetnumcols(t.env, lp);
    if (!start.empty()) {
        std::vector<int> all(n);
        for (int j = 0; j < n; ++j) all[j] = j;
        ASSERT_EQ(QVRcopymipstart(t.env, lp, n, all.data(), start.data()), 0);
    }
    ASSERT_EQ(QVRmipopt(t.env, lp), 0) << t.errors.all();
    std::string run_stopped;
    const std::string verdict = miplib_verdict(t.env, lp, name, known, &run_stopped);
    double z = NAN;
    const bool at_optimum = QVRgetmipobjval(t.env, lp, &z) == 0 &&
                            std::fabs(z - std::stod(known)) <=
                                kLongGap * std::max(1.0, std::fabs(std::stod(known)));
    x->assign(n, 0.0);
    const int got = at_optimum ? QVRgetmipx(t.env, lp, x->data(), 0, n - 1) : 0;
    QVRfreeprob(t.env, &lp);
    if (at_optimum) {
        ASSERT_EQ(got, 0);
        return;
    }
    // (A run from a start ends at its node limit, which is no verdict's stop.)
    ASSERT_EQ(verdict, "") << (cuts_off ? "the reference run" : "the run under the defaults");
    *stopped += run_stopped;
    x->clear();
}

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
    std::string stopped;
    reference_solution(name, known, {}, &reference, &stopped);
    if (HasFatalFailure()) return;
    if (!stopped.empty()) {
        // The search without cuts found no optimal incumbent in time (pp08a and set1ch need
        // hours): it starts from the defaults' solution instead, which it accepts as feasible;
        // at the table's optimum, that is an optimal solution as good as any for the check.
        std::vector<double> start;
        std::string unused;
        reference_solution(name, known, {}, &start, &unused, false);
        if (HasFatalFailure()) return;
        stopped.clear();
        reference_solution(name, known, start, &reference, &stopped);
        if (HasFatalFailure()) return;
        SKIP_IF_STOPPED(stopped, kSeconds);
    }
    ClearReference clear;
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
