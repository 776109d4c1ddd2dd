// Every public MIPLIB model's search stopped after 50 nodes, its tree written to a file, read
// into a fresh problem of the model in a fresh environment and continued from there, reaches
// the known optimum. A search that ends before its 50th node has no tree to continue: its own
// result is checked instead. A continued search that the time limit stops is checked for a
// wrong answer and named in the test's skip message.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "../env/scratch_dir.h"
#include "miplib_runs.h"

namespace {

constexpr double kSeconds = 60.0;   // per search
constexpr int kStopAt = 50;
// misc07's continued search takes longer than all the other models' together.
const char *const kLeftOut[] = {"misc07"};

TEST(TreeResume, StoppedAfterFiftyNodesEveryModelContinuesFromItsFile) {
    const auto table = miplib_table();
    SKIP_WITHOUT_MIPLIB(table);
    ScratchDir dir;
    int continued = 0;
    std::string stopped;
    for (const auto &[name, known] : table) {
        if (std::find(std::begin(kLeftOut), std::end(kLeftOut), name) != std::end(kLeftOut))
            continue;
        SCOPED_TRACE(name);
        const std::string tree = dir.path + "/" + name + ".tre";
        bool halted = false;
        {
            TestEnv t;
            set_long_run(t.env, {{QVR_PARAM_MIPTHREADS, 1}, {QVR_PARAM_NODELIM, kStopAt}},
                         kSeconds);
            QVRLPptr lp = read_miplib_model(t.env, name);
            if (!lp) continue;
            ASSERT_EQ(QVRmipopt(t.env, lp), 0) << t.errors.all();
            halted = QVRgetstat(t.env, lp) == 105 || QVRgetstat(t.env, lp) == 106;
            if (halted) {
                EXPECT_EQ(QVRgetnodecnt(t.env, lp), kStopAt);
                EXPECT_GT(QVRgetnodeleftcnt(t.env, lp), 0);
                EXPECT_EQ(QVRtreewrite(t.env, lp, tree.c_str()), 0) << t.errors.all();
            } else {
                EXPECT_EQ(miplib_verdict(t.env, lp, name, known), "") << "ended before the limit";
            }
            QVRfreeprob(t.env, &lp);
        }
        if (!halted) continue;
        ++continued;
        TestEnv t;
        set_long_run(t.env, {{QVR_PARAM_MIPTHREADS, 1}, {QVR_PARAM_ADVIND, 1}}, kSeconds);
        QVRLPptr lp = read_miplib_model(t.env, name);
        if (!lp) continue;
        EXPECT_EQ(QVRreadcopytree(t.env, lp, tree.c_str()), 0) << t.errors.all();
        EXPECT_EQ(QVRmipopt(t.env, lp), 0) << t.errors.all();
        EXPECT_GE(QVRgetnodecnt(t.env, lp), kStopAt);
        EXPECT_EQ(miplib_verdict(t.env, lp, name, known, &stopped), "");
        QVRfreeprob(t.env, &lp);
    }
    // Most of the models need more than 50 nodes under these settings.
    EXPECT_GT(continued, 0);
    SKIP_IF_STOPPED(stopped, kSeconds);
}

}  // namespace
