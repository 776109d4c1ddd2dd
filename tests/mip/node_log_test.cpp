// The node log: the columns of a node line (gap, number forms, status text, sense), the
// incumbent line of MIPDISPLAY 1, the cut-count lines and the heads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../env/capture.h"
#include "env/env.h"
#include "env/settings.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_log.h"
#include "mip/tree.h"
#include "model/model.h"
#include "qovra.h"

namespace {

// A one-column problem with the results and log channels captured.
struct LogRun {
    TestEnv t;
    // The channels are given the addresses of these two members, so a LogRun must stay where it
    // was built and must not be copied or moved.
    Capture results, log;
    QVRLPptr lp = nullptr;
    MipThread thread{};

    explicit LogRun(int sense = 1) {
        QVRCHANNELptr res = nullptr, lg = nullptr;
        QVRgetchannels(t.env, &res, nullptr, nullptr, &lg);
        QVRaddfuncdest(t.env, res, &results, Capture::sink);
        QVRaddfuncdest(t.env, lg, &log, Capture::sink);
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "log");
        double obj = 1, lb = 0, ub = 1;
        EXPECT_EQ(QVRnewcols(t.env, lp, 1, &obj, &lb, &ub, nullptr, nullptr), 0);
        EXPECT_EQ(QVRchgobjsen(t.env, lp, sense), 0);
        // Shows up as the node number 12 in the expected lines.
        thread.nodes_done = 12;
        t.env->lp_settings->simdisplay = 0;   // else the heads come before every line
    }
    // This body runs before the members are destroyed, so the environment is still there when the
    // problem is freed.
    ~LogRun() { QVRfreeprob(t.env, &lp); }

    // Old output is dropped first, so the result is the text of this one call. The fixed arguments
    // appear as 3 nodes left, 2 infeasibilities and 250 iterations; known says whether there is an
    // incumbent.
    std::string line(double objective, double best_node, double best_integer, int known = 1,
                     int kind = LOG_OBJECTIVE) {
        results.lines.clear();
        mip_log_node_line(t.env, lp, &thread, nullptr, kind, known, 3, 250.0, objective,
                          best_node, best_integer, 2, 0, 0, 1);
        return results.all();
    }
};

}  // namespace

TEST(NodeLog, GapColumn) {
    LogRun r;
    // The gap is the distance between the two bounds relative to the best integer: 90 against 100
    // gives 10 / 100. With a best integer of 0 the ratio explodes and dashes appear, and a best
    // node of 1e75 stands for an empty tree and prints as zero.
    struct Case {
        const char *name;
        double best_node, best_integer;
        const char *ends;
    } cases[] = {
        {"ten percent", 90.0, 100.0, "   10.00%\n"},
        {"at least 999.99 percent", -1.0, 0.0, "     --- \n"},
        {"no open node left", 1e75, 100.0, "    0.00%\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the tail of the line is compared, which leaves the other columns to the full line
        // checked last.
        const std::string s = r.line(95.0, c.best_node, c.best_integer);
        ASSERT_GE(s.size(), std::strlen(c.ends));
        EXPECT_EQ(s.substr(s.size() - std::strlen(c.ends)), c.ends);
    }
    // Without an incumbent neither the best integer nor the gap shows.
    EXPECT_EQ(r.line(95.0, 90.0, 1e75, 0),
              "     12     3       95.0000     2                     90.0000      250         \n");
}

TEST(NodeLog, NumberFormsAndSense) {
    LogRun r;
    // Both forms fill 14 characters, so the columns stay aligned. Somewhere between 1.5e6 and
    // 1.5e7 the fixed form gives way to the exponent.
    EXPECT_NE(r.line(1.5e7, 1.0, 1e75, 0).find("    1.5000e+07     2"), std::string::npos);
    EXPECT_NE(r.line(1.5e6, 1.0, 1e75, 0).find("  1500000.0000     2"), std::string::npos);
    // When maximising, the values passed in carry the opposite sign and are turned back for print:
    // -5, -4 and -7 show as 5, 4 and 7.
    LogRun max(-1);
    const std::string s = max.line(-5.0, -7.0, -4.0);
    EXPECT_NE(s.find("        5.0000     2        4.0000        7.0000"), std::string::npos) << s;
    // The status text takes the place of both the objective and the infeasibility count.
    EXPECT_NE(max.line(0.0, 0.0, 0.0, 1, LOG_INFEASIBLE).find("    infeasible      "),
              std::string::npos);
}

TEST(NodeLog, IncumbentLineAtDisplayOne) {
    for (int sense : {1, -1}) {
        SCOPED_TRACE(sense);
        LogRun r(sense);
        MipContext ctx{};
        // No bound yet. The sign change for maximising applies to it too, hence -inf in the second
        // round.
        ctx.best_bound = 1e75;
        r.thread.display = 1;
        // Multiplying by the sense cancels the sign change in the log, so both rounds must print
        // 3.
        mip_log_incumbent(r.t.env, &ctx, &r.thread, r.lp, nullptr, 0, 0, 3.0 * sense, 0, 1);
        EXPECT_EQ(r.results.all(), std::string("Best integer =   3.000000e+00  Node =      12  "
                                               "Best node = ") +
                                       (sense > 0 ? "+inf\n" : "-inf\n"));
    }
}

TEST(NodeLog, CutCountLines) {
    LogRun r;
    int counters[15] = {};
    counters[12] = 4;
    // Slot 12 alone is not enough to produce a line.
    mip_log_cut_counts(r.t.env, counters);
    EXPECT_EQ(r.results.all(), "");
    counters[12] = 0;
    counters[0] = 2;
    mip_log_cut_counts(r.t.env, counters);
    EXPECT_EQ(r.results.all(), std::string(47, ' ') + "    Covers:  2\n");
    r.results.lines.clear();
    // A second kind replaces the name by the general label and the sum, 2 + 3 = 5.
    counters[5] = 3;
    mip_log_cut_counts(r.t.env, counters);
    EXPECT_EQ(r.results.all(), std::string(47, ' ') + "      Cuts:  5\n");
}

TEST(NodeLog, CutPassLineNamesASingleKind) {
    LogRun r;
    int counters[15] = {};
    counters[0] = 2;
    counters[12] = 5;   // never named, never counted here
    // With a best integer of 1e75 that column stays blank, 14 spaces wide, and the cut text
    // follows it.
    mip_log_cut_line(r.t.env, r.lp, LOG_OBJECTIVE, counters, 0, 40.0, 7.5, 7.5, 1e75, 3, 0);
    EXPECT_EQ(r.results.all(), std::string(" ") + std::string(12, ' ') + "        7.5000     3" +
                                   std::string(14, ' ') + "    Covers:  2" + "       40" +
                                   std::string(9, ' ') + "\n");
    r.results.lines.clear();
    counters[4] = 1;
    // The last argument, now 1, brings the star. The total is 2 + 1 = 3, so the 5 in slot 12 is
    // left out.
    mip_log_cut_line(r.t.env, r.lp, LOG_OBJECTIVE, counters, 0, 40.0, 7.5, 7.5, 1e75, 3, 1);
    EXPECT_NE(r.results.all().find("*"), std::string::npos);
    EXPECT_NE(r.results.all().find("      Cuts:  3"), std::string::npos);
}

TEST(NodeLog, HeadsWhenPendingAndExtraColumnsOnTheLogChannel) {
    LogRun r;
    // Asks for the heads before the next line; printing them must clear the flag, or they would
    // repeat each time.
    r.thread.log_header_pending = 1;
    BbNode *node = node_new();
    // Column 0 has no name of its own and prints as x1; the direction 'd' prints as D.
    node->branch_column = 0;
    node->branch_type = 'd';
    node->parent_number = 4;
    node->depth = 2;
    mip_log_node_line(r.t.env, r.lp, &r.thread, node, LOG_OBJECTIVE, 0, 1, 10.0, 1.0, 1.0,
                      1e75, 1, 0, 0, 0);
    EXPECT_EQ(r.thread.log_header_pending, 0);
    EXPECT_NE(r.results.all().find("   Node  Left     Objective  IInf  Best Integer"),
              std::string::npos);
    // The extra columns go to the log channel with a head of their own, while the usual head goes
    // to the results channel.
    EXPECT_EQ(r.log.all(), "         Variable B Parent  Depth"
                           "x1               D      4      2");
    node_free(r.t.env, &node);
}
