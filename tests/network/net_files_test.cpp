// Network files through the C interface: the NET and DIMACS readers with their messages and
// failures, the writers' exact layouts, the choice of format by type and extension (the LP
// formats through the LP copy), checked writes, and network basis files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "env/channels.h"
#include "env/memory.h"
#include "io/net_files.h"
#include "net_file_helpers.h"

namespace {

// Checks network file reading and writing by passing small networks through files in a private
// folder. Most tests build a network in memory or feed in literal text, then compare the exact
// output, the returned status and the captured messages, or read the file into a second NetEnv and
// compare the two. The reader tests are tables of cases run by run_read_cases, with a fresh
// environment for each case. Solving before and after a transfer shows that the optimum, and where
// a basis is carried over the zero iteration count, survive it. The last test makes allocations
// fail one at a time to check what is left behind. Infinite bounds are expected back as exactly
// kInf.
const double kInf = 1e20;

// Reads text, written to a file of the name, into t's network.
int read_text_into(NetEnv &t, const TempDir &dir, const std::string &text,
                   const char *name = "in.net") {
    const std::string path = dir.file(name);
    write_text(path, text);
    // The status goes back unchecked, because many callers expect the read to fail.
    return QVRNETreadcopyprob(t.env, t.net, path.c_str());
}

// The network "tiny": n1 (supply 4) -> n2 (supply -4) by a1, cost 3, bounds [0, 10].
void load_tiny(NetEnv &t) {
    // These locals own the names and end with the function, so the network has to hold its own
    // copies for the later writes to find them.
    std::vector<std::string> nn = {"n1", "n2"}, an = {"a1"};
    std::vector<char *> np, ap;
    const double supply[] = {4, -4}, lb[] = {0}, ub[] = {10}, cost[] = {3};
    const int from[] = {0}, to[] = {1};
    // A failed ASSERT leaves only this helper; the calling test carries on with whatever network
    // it has.
    ASSERT_EQ(QVRNETcopynet(t.env, t.net, 1, 2, supply, names_of(nn, np), 1, from, to, lb, ub,
                            cost, names_of(an, ap)),
              0);
}

// Supplies {4, 0, -4}; s->m cost 1 up to 3, m->t cost 1, s->t cost 3: optimum 9, with s->m at
// its upper bound.
void load_three(NetEnv &t) {
    std::vector<std::string> nn = {"s", "m", "t"}, an = {"sm", "mt", "direct"};
    std::vector<char *> np, ap;
    // Three units take s->m->t at 1 + 1 = 2 each, and the fourth goes direct at 3, so the optimum
    // is 6 + 3 = 9. Without the bound of 3 on sm the four units would all go through m for 8, and
    // no arc would sit at an upper bound for the basis test to find.
    const double supply[] = {4, 0, -4}, lb[] = {0, 0, 0}, ub[] = {3, kInf, kInf},
                 cost[] = {1, 1, 3};
    const int from[] = {0, 1, 0}, to[] = {1, 2, 2};
    ASSERT_EQ(QVRNETcopynet(t.env, t.net, 1, 3, supply, names_of(nn, np), 3, from, to, lb, ub,
                            cost, names_of(an, ap)),
              0);
}

// Counts the lines of text that begin with start. A match further along a line does not count.
int count_lines(const std::string &text, const std::string &start) {
    int n = 0;
    for (size_t at = 0; at < text.size();) {
        // compare clips the range at the end of the text, so a last line shorter than start is
        // simply unequal.
        n += text.compare(at, start.size(), start) == 0;
        const size_t end = text.find('\n', at);
        // Without a final newline, at jumps to the text's size and ends the loop.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return n;
}

// Optimizes t's network, expects status 1 and returns the objective. It uses EXPECT because ASSERT
// cannot be used in a function that returns a value; after a failure the result may be just the
// initial 0. The run also leaves behind the basis that the basis tests write out.
double solve(NetEnv &t) {
    EXPECT_EQ(QVRNETprimopt(t.env, t.net), 0);
    EXPECT_EQ(QVRNETgetstat(t.env, t.net), 1);
    double obj = 0;
    EXPECT_EQ(QVRNETgetobjval(t.env, t.net, &obj), 0);
    return obj;
}

TEST(NetFiles, TinyNetworkWritesTheNetLayoutAndReadsBackTheSame) {
    NetEnv t("tiny");
    load_tiny(t);
    TempDir dir;
    const std::string path = dir.file("tiny.net");
    ASSERT_EQ(QVRNETwriteprob(t.env, t.net, path.c_str(), nullptr), 0);
    // Comparing the whole text pins the section order, the spacing and the closing line, so any
    // change of layout in the writer shows up here.
    EXPECT_EQ(read_text(path),
              "MINIMIZE NETWORK tiny\nSUPPLY\nn1 : 4\nn2 : -4\nARCS\na1 : n1 -> n2\n"
              "OBJECTIVE\na1 : 3\nBOUNDS\n 0 <= a1 <= 10\nENDNETWORK\n");
    // The second network starts under another name, so equal views also require the read to
    // replace the name with the one in the file.
    NetEnv u("other");
    ASSERT_EQ(QVRNETreadcopyprob(u.env, u.net, path.c_str()), 0);
    EXPECT_EQ(u.view(), t.view());

    // Free and fixed arcs have lines of their own and read back as they were.
    const struct {
        double lb, ub;
        const char *line;
    } kForms[] = {{-kInf, kInf, " a1 free\n"}, {2, 2, " a1 = 2\n"}, {-kInf, 5, " -inf <= a1 <= 5\n"}};
    // With the forms in this order and L set before U, the lower bound never passes the upper one
    // between the two calls: [0, 10], [-inf, 10], [-inf, inf], [2, inf], [2, 2], [-inf, 2], [-inf,
    // 5].
    for (const auto &f : kForms) {
        SCOPED_TRACE(f.line);
        const int arc = 0;
        ASSERT_EQ(QVRNETchgbds(t.env, t.net, 1, &arc, "L", &f.lb), 0);
        ASSERT_EQ(QVRNETchgbds(t.env, t.net, 1, &arc, "U", &f.ub), 0);
        ASSERT_EQ(QVRNETwriteprob(t.env, t.net, path.c_str(), "net"), 0);
        // The searched text runs from the section heading to ENDNETWORK, so the form must be the
        // only line in BOUNDS.
        EXPECT_NE(read_text(path).find(std::string("BOUNDS\n") + f.line + "ENDNETWORK\n"),
                  std::string::npos);
        ASSERT_EQ(QVRNETreadcopyprob(u.env, u.net, path.c_str()), 0);
        EXPECT_EQ(u.view(), t.view());
    }
}

TEST(NetFiles, NetWriterLeavesOutDefaultsAndNamesAnUnnamedNetwork) {
    NetEnv t(nullptr);
    // Three arcs: two with the default bounds [0, inf) and a cost below the writer's zero.
    const double supply[] = {2, -2}, lb[] = {0, 0, 1}, ub[] = {kInf, kInf, 4},
                 cost[] = {1e-12, -2, 0};
    const int from[] = {0, 0, 1}, to[] = {1, 1, 0};
    // The sense -1 gives the MAXIMIZE heading, and the null name arrays force the writer to make
    // up names.
    ASSERT_EQ(QVRNETcopynet(t.env, t.net, -1, 2, supply, nullptr, 3, from, to, lb, ub, cost,
                            nullptr),
              0);
    TempDir dir;
    const std::string path = dir.file("x.net");
    ASSERT_EQ(QVRNETwriteprob(t.env, t.net, path.c_str(), nullptr), 0);
    // Only a2 appears under OBJECTIVE, since 1e-12 and 0 both count as zero, and only a3 under
    // BOUNDS. With no network name the heading stops after NETWORK.
    EXPECT_EQ(read_text(path),
              "MAXIMIZE NETWORK\nSUPPLY\nn1 : 2\nn2 : -2\nARCS\na1 : n1 -> n2\na2 : n1 -> n2\n"
              "a3 : n2 -> n1\nOBJECTIVE\na2 : -2\nBOUNDS\n 1 <= a3 <= 4\nENDNETWORK\n");
    // The default names were made for the write only.
    EXPECT_FALSE(net_has_names(t.net));
    // A search rather than an equality, so other warnings may stand beside this one.
    EXPECT_NE(t.warnings.all().find("Default arc  names a1, a2 ... being created.\n"),
              std::string::npos);
}

// Calls the bounds writer directly on ranges of arcs, with a captured channel in place of a file.
// The ranges include both ends, and the closing sentence depends on whether some, none or all of
// the arcs in the range got a line.
TEST(NetFiles, BoundsSummarySaysWhichCapacitiesWereLeftOut) {
    NetEnv t;
    const double lb[] = {0, 0, 2}, ub[] = {kInf, kInf, 3};
    const int from[] = {0, 0, 0}, to[] = {1, 1, 1};
    ASSERT_EQ(QVRNETaddarcs(t.env, t.net, 3, from, to, lb, ub, nullptr, nullptr), 0);
    // The printed lines name the arcs, and these arcs were added without names.
    ASSERT_EQ(net_make_default_names(t.env, t.net), 0);
    NetFileData d{};
    ASSERT_EQ(net_wr_load(t.env, t.net, &d), 0);
    Channel *ch = nullptr;
    ASSERT_EQ(msg_add_channel(t.env, &ch), 0);
    Capture out;
    ASSERT_EQ(msg_add_func_dest(ch, &out, Capture::sink), 0);
    // Arcs 0 and 1 have the default bounds [0, inf) and get no line; arc 2 does, so the summary
    // speaks of the others.
    net_wr_bounds(ch, d, 0, 2, true);
    EXPECT_EQ(out.all(), " 2 <= a3 <= 3\nAll other capacities in the indicated range are >= 0.\n");
    out.lines.clear();
    // Nothing in this range is printed, so the sentence drops the word "other".
    net_wr_bounds(ch, d, 0, 1, true);
    EXPECT_EQ(out.all(), "All capacities in the indicated range are >= 0.\n");
    out.lines.clear();
    // The one arc in the range has been printed, so no summary follows.
    net_wr_bounds(ch, d, 2, 2, true);
    EXPECT_EQ(out.all(), " 2 <= a3 <= 3\n");
    // The channel delivers into out, so it is removed while out still exists.
    msg_del_channel(t.env, &ch);
    net_wr_release(&d);
}

// One row of a reader table: the input text, the expected status and messages, and an optional
// look at the network afterwards. The two message fields treat an empty string differently: empty
// errors are not compared at all, while empty warnings demand that there were none. A row that
// expects only a code therefore leaves errors empty.
struct ReadCase {
    const char *name;
    std::string text;
    int status;
    std::string errors;     // exact, when not empty
    std::string warnings;   // exact
    // May be nullptr, which leaves the function empty and skips the step.
    std::function<void(NetEnv &)> check;
};

// Fetches the first n entries through one of the range getters, so that a check can compare them
// with a literal vector.
std::vector<double> values(NetEnv &t, int (*get)(QVRCENVptr, QVRCNETptr, double *, int, int),
                           int n) {
    std::vector<double> v(n);
    // The getters take an inclusive last index, which for n = 0 would be -1.
    if (n > 0) {
        EXPECT_EQ(get(t.env, t.net, v.data(), 0, n - 1), 0);
    }
    return v;
}

// Runs each row in its own NetEnv, so that messages and network data cannot pass from one case to
// the next.
void run_read_cases(const std::vector<ReadCase> &cases, const char *file_name) {
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        NetEnv t;
        // The folder's path depends only on the process and the test name, so each round uses the
        // same one and its removal at the end of the round clears it for the next. A test calling
        // this function must not keep a TempDir of its own meanwhile, as both would be the same
        // folder.
        TempDir dir;
        // A wrong status ends the whole table, since the checks that follow would have no meaning;
        // the later rows are then not run.
        ASSERT_EQ(read_text_into(t, dir, c.text, file_name), c.status);
        if (!c.errors.empty()) {
            EXPECT_EQ(t.errors.all(), c.errors);
        }
        if (c.status) {
            // A failed read leaves the network empty.
            EXPECT_EQ(QVRNETgetnumnodes(t.env, t.net), 0);
            EXPECT_EQ(QVRNETgetnumarcs(t.env, t.net), 0);
        }
        // Checked for failed reads too, so a row that expects an error also fixes the warnings
        // given before it.
        EXPECT_EQ(t.warnings.all(), c.warnings);
        if (c.check) c.check(t);
    }
}

TEST(NetFiles, NetReaderSectionsKeywordsNumbersAndErrors) {
    const std::string arc = "ARCS\na1 : n1 -> n2\n";
    run_read_cases(
        {
            {"lower-case keywords; DEMAND stored negated",
             "minimize network low\nsupply\nn1 : 4\ndemand\nn2 : 4\narcs\na1 : n1 -> n2\n"
             "objective\na1 : 3\nbounds\na1 <= 10\nendnetwork\n",
             0, "", "",
             [](NetEnv &t) {
                 // The 4 under DEMAND arrives as a supply of -4.
                 EXPECT_EQ(values(t, QVRNETgetsupply, 2), (std::vector<double>{4, -4}));
                 EXPECT_EQ(values(t, QVRNETgetobj, 1), (std::vector<double>{3}));
                 EXPECT_EQ(values(t, QVRNETgetub, 1), (std::vector<double>{10}));
                 EXPECT_EQ(t.view().probname, "low");
             }},
            {"misspelt MINIMIZE", "MINIMISE NETWORK x\nSUPPLY\nn1 : 1\nENDNETWORK\n", 1537,
             "QOVRA Error  1537: Bad character encountered near line 1 - aborting read.\n", "",
             nullptr},
            {"exponent 38", "MIN NETWORK\n" + arc + "OBJECTIVE\na1 : 1e38\nENDNETWORK\n", 1435,
             "QOVRA Error  1435: Line 5: Exponent '1e38' out of range.\n", "", nullptr},
            {"exponent -38 and a D exponent",
             "MIN NETWORK\n" + arc + "OBJECTIVE\na1 : 1e-38\nSUPPLY\nn1 : 2.5D1\nENDNETWORK\n", 0,
             "", "",
             [](NetEnv &t) {
                 // An exponent of -38 is accepted and the value becomes 0, whereas 38 is refused
                 // in the row before.
                 EXPECT_EQ(values(t, QVRNETgetobj, 1), (std::vector<double>{0}));
                 // 2.5D1 is 2.5 times 10, so 25. n2 is known only from its arc and has supply 0.
                 EXPECT_EQ(values(t, QVRNETgetsupply, 2), (std::vector<double>{25, 0}));
             }},
            {"bound forms",
             "MAX NETWORK\nARCS\nx1 : a -> b\nx2 : a -> b\nx3 : a -> b\nx4 : a -> b\n"
             "BOUNDS\n-5 <= x1 <= INF\nx2 >= 3\nx3 <= 3\n7 <= x4\nENDNETWORK\n",
             0, "", "",
             [](NetEnv &t) {
                 // A one-sided form changes only its own side: x3 <= 3 keeps the default lower
                 // bound 0, and x2 >= 3 keeps the infinite upper bound.
                 EXPECT_EQ(values(t, QVRNETgetlb, 4), (std::vector<double>{-5, 3, 0, 7}));
                 EXPECT_EQ(values(t, QVRNETgetub, 4), (std::vector<double>{kInf, kInf, 3, kInf}));
                 EXPECT_EQ(QVRNETgetobjsen(t.env, t.net), -1);
             }},
            {"supply given twice", "MIN NETWORK\nSUPPLY\nn1 : 4\nn1 : 6\nENDNETWORK\n", 0, "",
             "Supply value for node n1 overridden near line 4.\n",
             [](NetEnv &t) { EXPECT_EQ(values(t, QVRNETgetsupply, 1), (std::vector<double>{6})); }},
            {"overrides and unknown arcs",
             "MAXIMIZE NETWORK\n" + arc + "OBJECTIVE\na1 : 2\na1 : 5\nzz : 1\n"
             "BOUNDS\na1 <= 4\na1 <= 6\nzz = 1\nARCS\na1 : n2 -> n1\nENDNETWORK\n",
             0, "",
             "Objective value for arc a1 overridden near line 6.\n"
             "Ignoring objective for unknown arc zz near line 7.\n"
             "Bounds for arc a1 overridden near line 10.\n"
             "Ignoring bounds for unknown arc zz near line 11.\n"
             "Nodes for arc a1 overridden near line 13.\n",
             [](NetEnv &t) {
                 // The cost is stored times the sense and handed back as given.
                 EXPECT_EQ(values(t, QVRNETgetobj, 1), (std::vector<double>{5}));
                 // Looks into the arc itself, because the getter alone cannot show the stored
                 // sign: 5 times the sense -1 is -5.
                 EXPECT_EQ(t.net->arcs[0].cost, -5);
                 // The later of the two bounds, 4 and then 6, wins.
                 EXPECT_EQ(values(t, QVRNETgetub, 1), (std::vector<double>{6}));
                 // The second ARCS line turned a1 round to start at n2, index 1. A single entry
                 // also shows that neither it nor the unknown zz added an arc.
                 EXPECT_EQ(t.view().from, (std::vector<int>{1}));
             }},
            {"operator without a number",
             "MIN NETWORK\n" + arc + "BOUNDS\na1 <= \\ comment\nENDNETWORK\n", 1537,
             "QOVRA Error  1537: Bad character encountered near line 6 - aborting read.\n", "",
             nullptr},
            {"bad character", "MIN NETWORK\nSUPPLY\nn1 : [4]\nENDNETWORK\n", 1537, "", "", nullptr},
            {"no ENDNETWORK", "MIN NETWORK\n" + arc, 1537, "", "", nullptr},
            {"neither format", "x\n", 1531,
             "QOVRA Error  1531: Not a min-cost flow problem.\n", "", nullptr},
        },
        "in.net");
}

TEST(NetFiles, NetReadRestoresTheGrowthParametersOnEveryPath) {
    NetEnv t;
    // The two values differ, so restoring one parameter into the other would be noticed.
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_ROWGROWTH, 7), 0);
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_COLGROWTH, 9), 0);
    TempDir dir;
    // The first text is complete; the second stops after the arrow, before the arc's end node.
    for (const char *text : {"MIN NETWORK\nARCS\na : b -> c\nENDNETWORK\n",
                             "MIN NETWORK\nARCS\na : b -> \nENDNETWORK\n"}) {
        // The status is left out on purpose: the parameters must come back whatever the read
        // returns.
        read_text_into(t, dir, text);
        int row = 0, col = 0;
        QVRgetintparam(t.env, QVR_PARAM_ROWGROWTH, &row);
        QVRgetintparam(t.env, QVR_PARAM_COLGROWTH, &col);
        EXPECT_EQ(row, 7);
        EXPECT_EQ(col, 9);
    }
}

TEST(NetFiles, DimacsReaderLinesAndErrors) {
    // Two nodes and one arc, so valid node ids are 1 and 2 and the read expects exactly one arc
    // line.
    const std::string counts = "p min 2 1\n";
    // An arc line gives tail, head, lower bound, upper bound and cost. The count rows lie just
    // outside int32, whose largest value is 2147483647. Too few arc lines give 1538, while a
    // foreign or blank line where an arc is due gives 1537. Comment lines are skipped, but still
    // counted in the line numbers of messages.
    run_read_cases(
        {
            {"negative capacity is no upper bound",
             "c comment\n" + counts + "n 1 3\nn 2 -3\na 1 2 1 -1 5\n", 0, "", "",
             [](NetEnv &t) {
                 // The line reads "1 2 1 -1 5": the lower bound 1 is kept and the -1 in the upper
                 // place becomes infinity.
                 EXPECT_EQ(values(t, QVRNETgetub, 1), (std::vector<double>{kInf}));
                 EXPECT_EQ(values(t, QVRNETgetlb, 1), (std::vector<double>{1}));
                 EXPECT_EQ(values(t, QVRNETgetsupply, 2), (std::vector<double>{3, -3}));
             }},
            {"node id 0", "p min 5 1\nn 0 5\na 1 2 0 1 1\n", 1530,
             "QOVRA Error  1530: Inconsistent network file.\n", "", nullptr},
            {"node count beyond int32", "p min 3000000000 1\na 1 2 0 1 1\n", 1530, "", "", nullptr},
            {"arc count beyond int32", "p min 2 2147483648\na 1 2 0 1 1\n", 1530, "", "", nullptr},
            {"arc end out of range", counts + "a 1 3 0 1 1\n", 1530, "", "", nullptr},
            {"arc of four values", counts + "a 1 2 0 1\n", 1530, "", "", nullptr},
            {"arc cost that is no number", counts + "a 1 2 0 1 nan\n", 1530, "", "", nullptr},
            {"p max then one s min", "p max 2 1\ns min\na 1 2 0 4 2\n", 0, "", "",
             [](NetEnv &t) {
                 // The s line overrules the sense on the p line, and as the first of its kind it
                 // does so without a warning.
                 EXPECT_EQ(QVRNETgetobjsen(t.env, t.net), 1);
                 EXPECT_EQ(values(t, QVRNETgetobj, 1), (std::vector<double>{2}));
             }},
            {"a second s line", "p min 2 1\ns min\ns max\na 1 2 0 4 2\n", 0, "",
             "Multiple definitions of objective sense\n",
             [](NetEnv &t) {
                 // With two s lines the last one decides, and the only sign is the warning; the
                 // read still succeeds.
                 EXPECT_EQ(QVRNETgetobjsen(t.env, t.net), -1);
                 EXPECT_EQ(values(t, QVRNETgetobj, 1), (std::vector<double>{2}));
             }},
            {"early end", "p min 2 2\na 1 2 0 1 1\nc only one arc\n", 1538,
             "QOVRA Error  1538: Unexpected end of network file.\n", "", nullptr},
            {"not min-cost flow", "p flow 2 1\na 1 2 0 1 1\n", 1531, "", "", nullptr},
            {"other line before the arcs", counts + "x 1\na 1 2 0 1 1\n", 1537,
             "QOVRA Error  1537: Bad character encountered near line 2 - aborting read.\n", "",
             nullptr},
            {"other line among the arcs", "p min 2 2\na 1 2 0 1 1\n\na 2 1 0 1 1\n", 1537, "", "",
             nullptr},
            {"other line before the problem line", "c\nx\np min 2 1\na 1 2 0 1 1\n", 1537, "", "",
             nullptr},
        },
        "in.min");
}

TEST(NetFiles, DimacsReadAnnouncesItsCounts) {
    ResultsEnv r;
    TempDir dir;
    const std::string path = dir.file("x.min");
    write_text(path, "p min 3 2\na 1 2 0 1 1\nc\na 2 3 0 1 1\n");
    ASSERT_EQ(QVRNETreadcopyprob(r.env, QVRNETcreateprob(r.env, nullptr, "n"), path.c_str()), 0);
    // The arc count of 2 leaves out the comment line that stands between the arcs.
    EXPECT_EQ(r.results.all(), "Nodes 3  Arcs 2\n");
}

TEST(NetFiles, DimacsWriterLinesAndExactValues) {
    NetEnv t("tiny");
    load_tiny(t);
    // Must follow load_tiny, which sets the sense to 1. The file then keeps "p min" and carries
    // the maximization in its "s max" line.
    ASSERT_EQ(QVRNETchgobjsen(t.env, t.net, -1), 0);
    TempDir dir;
    const std::string path = dir.file("tiny.min");
    ASSERT_EQ(QVRNETwriteprob(t.env, t.net, path.c_str(), nullptr), 0);
    // The expected lines are made with the format itself, which spares counting the blanks of
    // fields 16 wide.
    char n1[64], n2[64], a1[128];
    std::snprintf(n1, sizeof n1, "n 1 %16g\n", 4.0);
    std::snprintf(n2, sizeof n2, "n 2 %16g\n", -4.0);
    std::snprintf(a1, sizeof a1, "a 1 2 %16g %16g %16g\n", 0.0, 10.0, 3.0);
    EXPECT_EQ(read_text(path), std::string("c\nc network problem tiny\nc\np min 2 1\ns max\n") +
                                   n1 + n2 + a1);
    NetEnv u;
    ASSERT_EQ(QVRNETreadcopyprob(u.env, u.net, path.c_str()), 0);
    // Compared field by field, as whole views would differ: the names of tiny do not survive this
    // format.
    NetView v = u.view(), w = t.view();
    EXPECT_EQ(v.objsen, -1);
    EXPECT_EQ(v.supply, w.supply);
    EXPECT_EQ(v.obj, w.obj);

    // Values of more than six digits come back as they were written, infinite bounds as 1e20.
    const int arc = 0;
    // Plain %g keeps six digits and would write 1.23457e+06, which reads back as 1234570. The .25
    // is exact in binary, so the comparison can ask for equality.
    const double cost = 1234567.25, ub = kInf;
    ASSERT_EQ(QVRNETchgobj(t.env, t.net, 1, &arc, &cost), 0);
    ASSERT_EQ(QVRNETchgbds(t.env, t.net, 1, &arc, "U", &ub), 0);
    ASSERT_EQ(QVRNETwriteprob(t.env, t.net, path.c_str(), nullptr), 0);
    ASSERT_EQ(QVRNETreadcopyprob(u.env, u.net, path.c_str()), 0);
    EXPECT_EQ(values(u, QVRNETgetobj, 1), (std::vector<double>{cost}));
    EXPECT_EQ(values(u, QVRNETgetub, 1), (std::vector<double>{kInf}));
}

TEST(NetFiles, WriteChoosesTheFormatByTypeOrExtension) {
    NetEnv t("three");
    load_three(t);
    // Solved once up front, to serve as the reference for the LP copies below.
    const double optimum = solve(t);
    EXPECT_EQ(optimum, 9);
    TempDir dir;

    ASSERT_EQ(QVRNETwriteprob(t.env, t.net, dir.file("x.min").c_str(), nullptr), 0);
    // rfind with position 0 can match only at the start, so this tests the beginning of the file.
    EXPECT_EQ(read_text(dir.file("x.min")).rfind("c\nc network problem three\nc\np min 3 3\n", 0),
              0u);
    ASSERT_EQ(QVRNETwriteprob(t.env, t.net, dir.file("x.net.gz").c_str(), nullptr), 0);
    EXPECT_EQ(read_text(dir.file("x.net.gz")).rfind("MINIMIZE NETWORK three\n", 0), 0u);
    // Opened directly because read_text would unpack the file and hide whether it was compressed.
    std::ifstream gz(dir.file("x.net.gz"), std::ios::binary);
    EXPECT_EQ(gz.get(), 0x1f);   // gzip's magic number
    EXPECT_EQ(gz.get(), 0x8b);
    // A type overrides the extension.
    ASSERT_EQ(QVRNETwriteprob(t.env, t.net, dir.file("y.txt").c_str(), "net"), 0);
    EXPECT_EQ(read_text(dir.file("y.txt")).rfind("MINIMIZE NETWORK three\n", 0), 0u);

    // The LP formats: one 'E' row per node, one column per arc, the network's optimum.
    for (const char *name : {"x.mps", "x.lp", "x.sav", "x.rew", "x.mps.gz"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        ASSERT_EQ(QVRNETwriteprob(t.env, t.net, path.c_str(), nullptr), 0);
        int status = 0;
        QVRLPptr lp = QVRcreateprob(t.env, &status, "lp");
        ASSERT_EQ(QVRreadcopyprob(t.env, lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(QVRgetnumrows(t.env, lp), 3);
        ASSERT_EQ(QVRgetnumcols(t.env, lp), 3);
        // Three senses and a final zero, so the array can be read as a string.
        char sense[4] = {};
        ASSERT_EQ(QVRgetsense(t.env, lp, sense, 0, 2), 0);
        EXPECT_EQ(std::string(sense), "EEE");
        ASSERT_EQ(QVRlpopt(t.env, lp), 0);
        double obj = 0;
        ASSERT_EQ(QVRgetobjval(t.env, lp, &obj), 0);
        // The LP is solved by another routine, so its objective is compared within a tolerance
        // rather than exactly.
        EXPECT_NEAR(obj, optimum, 1e-9);
        QVRfreeprob(t.env, &lp);
    }
    EXPECT_EQ(t.errors.all(), "");

    const struct {
        const char *name, *type;
        int status;
    } kRefused[] = {{"x.xyz", nullptr, 1424}, {"x.net", "ABCD", 1424}, {"x", nullptr, 1424},
                    {"x.rlp", nullptr, 1424}};
    for (const auto &r : kRefused) {
        SCOPED_TRACE(r.name);
        // Drops earlier messages, so the comparison below sees this write's error alone.
        t.clear();
        EXPECT_EQ(QVRNETwriteprob(t.env, t.net, dir.file(r.name).c_str(), r.type), r.status);
        EXPECT_EQ(t.errors.all(), "QOVRA Error  1424: Invalid filetype.\n");
    }
}

TEST(NetFiles, WriteFailuresAreReportedOnce) {
    NetEnv t("three");
    load_three(t);
    // Both native formats go through the same failures, since each must report them by itself.
    for (const char *type : {"net", "min"}) {
        SCOPED_TRACE(type);
        t.clear();
        EXPECT_EQ(QVRNETwriteprob(t.env, t.net, "/nonexistent-dir/x.net", type), 1422);
        EXPECT_EQ(t.errors.all(),
                  "QOVRA Error  1422: Could not open file '/nonexistent-dir/x.net' for writing.\n");
        // A full disk: the file opens, the writes fail.
        t.clear();
        // Output this short may sit in a buffer until the file is closed, so a writer that ignored
        // the result of flushing or closing could report success here.
        EXPECT_EQ(QVRNETwriteprob(t.env, t.net, "/dev/full", type), 1422);
        EXPECT_EQ(t.errors.lines.size(), 1u);
    }
    t.clear();
    EXPECT_EQ(QVRNETwriteprob(t.env, t.net, nullptr, "net"), 1421);
    // An unnamed network cannot name the LP it is copied into.
    NetEnv u(nullptr);
    load_three(u);
    TempDir dir;
    // The type is given in capitals and the failure is 1004, not 1424, so the type itself was
    // accepted.
    EXPECT_EQ(QVRNETwriteprob(u.env, u.net, dir.file("x.mps").c_str(), "MPS"), 1004);
}

TEST(NetFiles, BasisFileLayoutAndRestart) {
    NetEnv t(nullptr);
    load_three(t);
    TempDir dir;
    const std::string bas = dir.file("x.bas");
    EXPECT_EQ(QVRNETbasewrite(t.env, t.net, bas.c_str()), 1262);   // no run yet
    const double optimum = solve(t);
    EXPECT_EQ(QVRNETbasewrite(t.env, t.net, ""), 1421);
    // The two refused writes above may have left messages, and the next check compares the whole
    // error text.
    t.clear();
    EXPECT_EQ(QVRNETbasewrite(t.env, t.net, "/dev/full"), 1422);   // the writes fail
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1422: Could not open file '/dev/full' for writing.\n");
    ASSERT_EQ(QVRNETbasewrite(t.env, t.net, bas.c_str()), 0);
    const std::string text = read_text(bas);
    // An unnamed network appears as "netbasis". The iteration count is taken from the solver
    // rather than fixed, as it may change with the algorithm.
    const std::string head = "NAME          netbasis  Iterations " +
                             std::to_string(QVRNETgetitcnt(t.env, t.net)) + "  Rows 3  Cols 3\n";
    EXPECT_EQ(text.rfind(head, 0), 0u);
    // Two of the three nodes pair with the two basic arcs; sm sits at its upper bound.
    EXPECT_EQ(count_lines(text, " XL "), 2);
    // The name is padded to eight characters, hence the blanks after sm.
    EXPECT_NE(text.find(" UL sm      \n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("ENDATA\n"));

    // Into a fresh copy read from a NET file: the next run starts optimal.
    const std::string net = dir.file("x.net");
    // NET keeps the node and arc names, by which the basis file refers to them.
    ASSERT_EQ(QVRNETwriteprob(t.env, t.net, net.c_str(), nullptr), 0);
    NetEnv u;
    ASSERT_EQ(QVRNETreadcopyprob(u.env, u.net, net.c_str()), 0);
    // The basis is read after the network, since it can only be matched to nodes and arcs already
    // there.
    ASSERT_EQ(QVRNETreadcopybase(u.env, u.net, bas.c_str()), 0);
    EXPECT_EQ(solve(u), optimum);
    // Zero iterations is the real proof: the right optimum alone would also come from a start
    // without the basis.
    EXPECT_EQ(QVRNETgetitcnt(u.env, u.net), 0);
}

TEST(NetFiles, BasisOfAnUnnamedNetworkRestartsWithDefaultNames) {
    NetEnv t(nullptr);
    TempDir dir;
    ASSERT_EQ(QVRNETreadcopyprob(t.env, t.net, fixture("small.min").c_str()), 0);
    const double optimum = solve(t);
    const std::string bas = dir.file("small.bas");
    ASSERT_EQ(QVRNETbasewrite(t.env, t.net, bas.c_str()), 0);
    // Writing the basis needs names, and the network has to be as nameless afterwards as before.
    EXPECT_FALSE(net_has_names(t.net));   // the names were made for the write only
    // The network started without a name and took the file's name, without its folder, from the
    // read.
    EXPECT_EQ(read_text(bas).rfind("NAME          small.min  Iterations ", 0), 0u);

    NetEnv u;
    ASSERT_EQ(QVRNETreadcopyprob(u.env, u.net, fixture("small.min").c_str()), 0);
    // Both copies come from one file in the same order, so default names made for each agree and
    // the basis matches.
    ASSERT_EQ(QVRNETreadcopybase(u.env, u.net, bas.c_str()), 0);
    // Reading a basis must not leave default names behind either.
    EXPECT_FALSE(net_has_names(u.net));
    EXPECT_EQ(solve(u), optimum);
    EXPECT_EQ(QVRNETgetitcnt(u.env, u.net), 0);
}

}  // namespace

namespace {

// Every allocation of a read fails in turn: each failure is 1001, printed once, and leaves the
// network empty with the growth parameters as they were; without failures the read succeeds.
TEST(NetFiles, ReadsAndWritesThatRunOutOfMemoryFailCleanly) {
    for (const char *seed : {"every_section.net", "small.min"}) {
        SCOPED_TRACE(seed);
        const std::string path = fixture(seed);
        NetEnv t;
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_ROWGROWTH, 7), 0);
        // With -1 no allocation fails. This first run shows how many allocations a full read
        // makes, which sets the range of k below.
        mem_fail_allocation(-1);
        ASSERT_EQ(QVRNETreadcopyprob(t.env, t.net, path.c_str()), 0);
        const long total = mem_allocations_counted();
        const NetView expected = t.view();
        ASSERT_GT(total, 2);
        int failures = 0;
        for (long k = 0; k < total; ++k) {
            SCOPED_TRACE(k);
            t.clear();
            mem_fail_allocation(k);
            const int status = QVRNETreadcopyprob(t.env, t.net, path.c_str());
            // Switched off before the checks, whose own allocations must not be the ones to fail.
            mem_fail_allocation(-1);
            if (status == 0) continue;   // the allocation was one the read could do without
            ++failures;
            EXPECT_EQ(status, QVRERR_NO_MEMORY);
            EXPECT_EQ(t.errors.lines.size(), 1u);
            // On the first round the network still holds the data of the complete read, so finding
            // it empty shows that a failed read clears earlier contents too.
            EXPECT_EQ(QVRNETgetnumnodes(t.env, t.net), 0);
            EXPECT_EQ(QVRNETgetnumarcs(t.env, t.net), 0);
            int row = 0;
            QVRgetintparam(t.env, QVR_PARAM_ROWGROWTH, &row);
            EXPECT_EQ(row, 7);
        }
        // Guards against a loop in which the injected failures never reached the reader and every
        // round passed by continue.
        EXPECT_GT(failures, 2);
        ASSERT_EQ(QVRNETreadcopyprob(t.env, t.net, path.c_str()), 0);
        // The same environment, after all those failures, still reads the file to the same result.
        EXPECT_EQ(t.view(), expected);
    }

    // A NET write of an unnamed network keeps no default names after a failure either.
    NetEnv t;
    load_three(t);
    // Takes the names away again so that the writer has to create default ones, the allocations
    // this part is about.
    net_clear_names(t.net);
    TempDir dir;
    const std::string path = dir.file("x.net");
    mem_fail_allocation(-1);
    ASSERT_EQ(QVRNETwriteprob(t.env, t.net, path.c_str(), nullptr), 0);
    const long total = mem_allocations_counted();
    // Kept as the reference for the final write.
    const std::string text = read_text(path);
    int failures = 0;
    for (long k = 0; k < total; ++k) {
        SCOPED_TRACE(k);
        mem_fail_allocation(k);
        const int status = QVRNETwriteprob(t.env, t.net, path.c_str(), nullptr);
        mem_fail_allocation(-1);
        failures += status != 0;
        EXPECT_TRUE(status == 0 || status == QVRERR_NO_MEMORY);
        // Holds for rounds that succeed as well as for those that fail.
        EXPECT_FALSE(net_has_names(t.net));
    }
    EXPECT_GT(failures, 0);
    ASSERT_EQ(QVRNETwriteprob(t.env, t.net, path.c_str(), nullptr), 0);
    // A failed round may leave any contents in the file, so only this last, undisturbed write is
    // compared with the reference.
    EXPECT_EQ(read_text(path), text);
}

}  // namespace
