// Network files on whole models: the public minimum-cost-flow models read, solved and taken
// through every NET and DIMACS round trip, and damaged NET and DIMACS files, which must read
// cleanly or fail with a code and leave the network empty. In the sanitizer build the
// mutation run also proves that the readers stay inside their buffers and leak nothing.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../env/data_dir.h"
#include "net_file_helpers.h"

namespace {

// The data of a network with its nodes known by name (default names where it has none), so
// that networks whose nodes come in another order compare equal.
struct CanonArc {
    std::string from, to;
    double lb, ub, cost;
    bool operator==(const CanonArc &) const = default;
};
struct Canon {
    int objsen = 0;
    int nodes = 0;
    std::map<std::string, double> supply;
    std::vector<CanonArc> arcs;
    bool operator==(const Canon &) const = default;
};

Canon canon(NetEnv &t) {
    const NetView v = t.view();
    Canon c;
    c.objsen = v.objsen;
    c.nodes = static_cast<int>(v.supply.size());
    auto node = [&](int i) {
        return v.nodenames.empty() ? "n" + std::to_string(i + 1) : v.nodenames[i];
    };
    for (int i = 0; i < c.nodes; ++i) c.supply[node(i)] = v.supply[i];
    for (size_t j = 0; j < v.from.size(); ++j)
        c.arcs.push_back({node(v.from[j]), node(v.to[j]), v.lb[j], v.ub[j], v.obj[j]});
    return c;
}

double solve(NetEnv &t) {
    EXPECT_EQ(QVRNETprimopt(t.env, t.net), 0);
    EXPECT_EQ(QVRNETgetstat(t.env, t.net), 1);
    double obj = 0;
    EXPECT_EQ(QVRNETgetobjval(t.env, t.net, &obj), 0);
    return obj;
}

// The node and arc counts of a DIMACS text's problem line.
void problem_counts(const std::string &text, int *nodes, int *arcs) {
    std::istringstream in(text);
    std::string line, p, kind;
    while (std::getline(in, line))
        if (line.starts_with("p ")) {
            std::istringstream(line) >> p >> kind >> *nodes >> *arcs;
            return;
        }
}

TEST(NetFilesModels, PublicModelsReadSolveAndRoundTrip) {
    const std::string dir = test_data_dir() + "/mincostflow";
    const auto optimal = read_optimal_table(dir + "/optimal.tsv");
    if (optimal.empty()) GTEST_SKIP() << "no public min-cost-flow models in " << dir;
    TempDir tmp;
    for (const auto &[model, value] : optimal) {
        SCOPED_TRACE(model);
        const std::string path = dir + "/" + model + ".min.gz";
        NetEnv t;
        ASSERT_EQ(QVRNETreadcopyprob(t.env, t.net, path.c_str()), 0);
        int nodes = -1, arcs = -1;
        problem_counts(read_text(path), &nodes, &arcs);
        EXPECT_EQ(QVRNETgetnumnodes(t.env, t.net), nodes);
        EXPECT_EQ(QVRNETgetnumarcs(t.env, t.net), arcs);
        const double optimum = solve(t);
        EXPECT_EQ(optimum, std::stod(value));   // integral data: the optimum is exact
        const Canon original = canon(t);
        for (const char *name : {"r.net", "r.net.gz", "r.min", "r.min.gz"}) {
            SCOPED_TRACE(name);
            ASSERT_EQ(QVRNETwriteprob(t.env, t.net, tmp.file(name).c_str(), nullptr), 0);
            NetEnv u;
            ASSERT_EQ(QVRNETreadcopyprob(u.env, u.net, tmp.file(name).c_str()), 0);
            EXPECT_EQ(canon(u), original);
            EXPECT_EQ(solve(u), optimum);
        }
        // The basis of the optimum restarts a fresh copy without an iteration.
        const std::string bas = tmp.file(model + ".bas");
        ASSERT_EQ(QVRNETbasewrite(t.env, t.net, bas.c_str()), 0);
        NetEnv u;
        ASSERT_EQ(QVRNETreadcopyprob(u.env, u.net, path.c_str()), 0);
        ASSERT_EQ(QVRNETreadcopybase(u.env, u.net, bas.c_str()), 0);
        EXPECT_EQ(solve(u), optimum);
        EXPECT_EQ(QVRNETgetitcnt(u.env, u.net), 0);
    }
}

TEST(NetFilesModels, FixturesRoundTripThroughBothFormats) {
    TempDir tmp;
    for (const char *seed : {"every_section.net", "small.min"}) {
        SCOPED_TRACE(seed);
        NetEnv t;
        ASSERT_EQ(QVRNETreadcopyprob(t.env, t.net, fixture(seed).c_str()), 0);
        const Canon original = canon(t);
        for (const char *name : {"r.net", "r.min.gz"}) {
            SCOPED_TRACE(name);
            ASSERT_EQ(QVRNETwriteprob(t.env, t.net, tmp.file(name).c_str(), nullptr), 0);
            NetEnv u;
            ASSERT_EQ(QVRNETreadcopyprob(u.env, u.net, tmp.file(name).c_str()), 0);
            if (std::string(name).find(".min") == std::string::npos) {
                EXPECT_EQ(canon(u), original);
                continue;
            }
            // DIMACS keeps no names: nodes and arcs come back in their order, unnamed.
            NetView v = t.view(), w = u.view();
            v.nodenames.clear(), v.arcnames.clear();
            v.probname = w.probname;
            EXPECT_EQ(w, v);
        }
    }
}

std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

// One to three edits: bytes changed, removed or inserted, the text cut, lines repeated or
// dropped, a word replaced by one that belongs elsewhere in either format. No edit makes a
// count that a network could hold but memory could not: the largest word is beyond int32.
std::string mutate(std::string text, std::mt19937 &rng) {
    static const char *kWords[] = {"ARCS", "SUPPLY", "DEMAND", "BOUNDS", "OBJECTIVE",
                                   "ENDNETWORK", "NETWORK", "FREE", "INF", "-inf", "->", ":",
                                   "<=", ">=", "=", "1e38", "1e-38", "-1", "0", "3000000000",
                                   "nan", "p", "a", "n", "s", "c", "max", "*", "\\", ""};
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < edits && !text.empty(); ++k) {
        const size_t at = rng() % text.size();
        std::vector<std::string> lines = split_lines(text);
        const size_t line = rng() % lines.size();
        bool by_lines = false;
        switch (rng() % 7) {
        case 0: text[at] = static_cast<char>(rng() % 256); break;
        case 1: text.erase(at, 1 + rng() % 8); break;
        case 2: text.insert(at, 1, static_cast<char>(rng() % 256)); break;
        case 3: text.resize(at); break;
        case 4: lines.insert(lines.begin() + rng() % lines.size(), lines[line]), by_lines = true; break;
        case 5: lines.erase(lines.begin() + line), by_lines = true; break;
        default: {
            std::string &l = lines[line];
            const size_t b = l.find_first_not_of(" \t", rng() % (l.size() + 1));
            if (b == std::string::npos) break;
            size_t e = l.find_first_of(" \t\n", b);
            if (e == std::string::npos) e = l.size();
            l.replace(b, e - b, kWords[rng() % (sizeof kWords / sizeof *kWords)]);
            by_lines = true;
        }
        }
        if (by_lines) {
            text.clear();
            for (const std::string &l : lines) text += l;
        }
    }
    return text;
}

TEST(NetFilesModels, DamagedFilesReadCleanlyOrLeaveTheNetworkEmpty) {
    const std::string seeds[] = {read_text(fixture("every_section.net")),
                                 read_text(fixture("small.min"))};
    ASSERT_FALSE(seeds[0].empty());
    ASSERT_FALSE(seeds[1].empty());
    const std::set<int> codes = {0, 1434, 1435, 1530, 1531, 1537, 1538};
    std::mt19937 rng(110105);
    TempDir tmp;
    const std::string in = tmp.file("in.txt"), out = tmp.file("out.net");
    NetEnv t, u;
    int read = 0, failed = 0;
    for (int k = 0; k < 400; ++k) {
        const std::string text = mutate(seeds[k % 2], rng);
        write_text(in, text);
        t.clear();
        const int status = QVRNETreadcopyprob(t.env, t.net, in.c_str());
        ASSERT_TRUE(codes.count(status)) << "status " << status << " for\n" << text;
        if (status) {
            ++failed;
            EXPECT_EQ(QVRNETgetnumnodes(t.env, t.net), 0) << text;
            EXPECT_EQ(QVRNETgetnumarcs(t.env, t.net), 0) << text;
            EXPECT_EQ(t.errors.lines.size(), 1u) << text;
            continue;
        }
        ++read;
        // What was read can be written and read again.
        ASSERT_EQ(QVRNETwriteprob(t.env, t.net, out.c_str(), nullptr), 0) << text;
        const int again = QVRNETreadcopyprob(u.env, u.net, out.c_str());
        EXPECT_TRUE(again == 0 || again == 1435) << "status " << again << " for\n" << text;
    }
    // The run exercises both ends.
    EXPECT_GT(read, 40);
    EXPECT_GT(failed, 40);
}

}  // namespace
