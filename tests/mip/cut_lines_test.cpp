// The cut statistics at the end of a search: with MIPDISPLAY 1 a family asked for at level 2
// prints its line even when it applied no cut, and a family left to the search prints only a
// line with cuts.
#include <gtest/gtest.h>

#include <string>

#include "milp_fixture.h"

namespace {

const int kFamilyParams[] = {QVR_PARAM_CLIQUES,   QVR_PARAM_COVERS,    QVR_PARAM_FLOWCOVERS,
                             QVR_PARAM_IMPLBD,    QVR_PARAM_GUBCOVERS, QVR_PARAM_FRACCUTS,
                             QVR_PARAM_FLOWPATHS, QVR_PARAM_MIRCUTS,   QVR_PARAM_DISJCUTS,
                             QVR_PARAM_LOCALCOVERS};

const char *const kLines[] = {"GUB cover cuts applied:  ",
                              "Clique cuts applied:  ",
                              "Cover cuts applied:  ",
                              "Local cover cuts applied:  ",
                              "Implied bound cuts applied:  ",
                              "Flow cuts applied:  ",
                              "Mixed integer rounding cuts applied:  ",
                              "Flow path cuts applied:  ",
                              "Gomory fractional cuts applied: ",
                              "Disjunctive cuts applied: "};

TEST(CutLines, EveryFamilyAskedForPrintsItsLine) {
    // max x1 + x2 over 2 x1 + 2 x2 <= 3, binaries: one cover cut settles it at the root.
    for (int level : {2, 0}) {
        SCOPED_TRACE(level);
        Milp m = problem_a('L');
        for (int p : kFamilyParams) m.set(p, level);
        m.set(QVR_PARAM_MIPDISPLAY, 1);
        ASSERT_EQ(m.solve(), 0);
        EXPECT_EQ(m.status(), 101);
        const std::string &log = m.results.all();
        for (const char *line : kLines) {
            const size_t at = log.find(line);
            if (level == 2) {
                ASSERT_NE(at, std::string::npos) << line << "\n" << log;
            } else if (at != std::string::npos) {
                // Without a level of its own a family shows only the cuts it applied.
                EXPECT_NE(log.compare(at + std::string(line).size(), 2, "0\n"), 0) << line;
            }
        }
        if (level == 2) {
            // The lines follow one order, and a family without cuts says 0.
            size_t last = 0;
            for (const char *line : kLines) {
                const size_t at = log.find(line);
                EXPECT_GE(at, last) << line;
                last = at;
            }
            EXPECT_NE(log.find("Disjunctive cuts applied: 0\n"), std::string::npos) << log;
        }
    }
}

}  // namespace
