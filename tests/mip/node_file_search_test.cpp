// Searches whose open nodes leave memory: a knapsack under best-bound selection, which keeps
// many nodes open, solved with no work memory under each node-file mode, resumed under a new
// rule, with a delete-node callback, and with a work directory that does not exist.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/env.h"
#include "env/settings.h"
#include "mip/mip_context.h"
#include "mip/tree.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "qovra.h"
#include "knapsack_model.h"
#include "temp_dir.h"

namespace {

// The item count has to give a search that outgrows memory: EveryModeReachesTheOptimumAndCleansUp
// asserts that the plain run takes more than 200 nodes, so fewer items may break it.
constexpr int kItems = 30;
constexpr int kFamilies[] = {QVR_PARAM_CLIQUES,   QVR_PARAM_COVERS,    QVR_PARAM_FLOWCOVERS,
                             QVR_PARAM_IMPLBD,    QVR_PARAM_GUBCOVERS, QVR_PARAM_FRACCUTS,
                             QVR_PARAM_FLOWPATHS, QVR_PARAM_MIRCUTS,   QVR_PARAM_DISJCUTS,
                             QVR_PARAM_LOCALCOVERS};


// max sum v x subject to sum w x <= C, x binary: strongly correlated values (v = w + 10).
struct Knapsack {
    // Declared first, so destroyed last: the destructor body frees lp while t.env still exists.
    TestEnv t;
    Capture results;
    QVRLPptr lp = nullptr;
    TempDir work{"nodefile_search"};
    // Initialised from work.path, so it must stay declared after work.
    std::string dir = work.path;

    // The arguments choose the node-file mode and the work memory; the other settings are fixed
    // here so that runs differ only in how nodes are stored. A test may still override one with
    // set() before QVRmipopt.
    explicit Knapsack(int nodefile, double workmem = 0.0) {
        QVRCHANNELptr res = nullptr;
        QVRgetchannels(t.env, &res, nullptr, nullptr, nullptr);
        QVRaddfuncdest(t.env, res, &results, Capture::sink);
        lp = correlated_knapsack(t.env, kItems);
        // Only the first entry names std::pair; the braces after it take their type from that one,
        // so it must stay first.
        for (auto [param, value] :
             {std::pair{QVR_PARAM_PREIND, 0}, {QVR_PARAM_NODESEL, 1}, {QVR_PARAM_VARSEL, 1},
              {QVR_PARAM_HEURFREQ, -1}, {QVR_PARAM_PROBE, -1}, {QVR_PARAM_MIPTHREADS, 1},
              {QVR_PARAM_MIPDISPLAY, 2}, {QVR_PARAM_MIPINTERVAL, 1},
              {QVR_PARAM_NODEFILEIND, nodefile}})
            set(param, value);
        for (int p : kFamilies) set(p, -1);
        EXPECT_EQ(QVRsetdblparam(t.env, QVR_PARAM_WORKMEM, workmem), 0);
        EXPECT_EQ(QVRsetstrparam(t.env, QVR_PARAM_WORKDIR, dir.c_str()), 0);
    }
    ~Knapsack() {
        QVRfreeprob(t.env, &lp);
    }
    // A failed ASSERT leaves only this function, so the caller goes on with the failure recorded.
    void set(int param, int value) { ASSERT_EQ(QVRsetintparam(t.env, param, value), 0); }
    double objective() {
        double z = 0.0;
        EXPECT_EQ(QVRgetmipobjval(t.env, lp, &z), 0);
        return z;
    }
    std::string log() const { return results.all(); }
};

// The optimum and node count without node files.
struct Reference {
    double objective;
    int nodes;
};
// Solved once, by whichever test calls first, and then kept for the whole program. Later callers
// get a copy of the two numbers, and the problem they came from is already freed.
Reference reference() {
    static Reference r = [] {
        Knapsack k(0);
        EXPECT_EQ(QVRmipopt(k.t.env, k.lp), 0);
        EXPECT_EQ(QVRgetstat(k.t.env, k.lp), 101);
        return Reference{k.objective(), QVRgetnodecnt(k.t.env, k.lp)};
    }();
    return r;
}

std::set<int> g_deleted;
int g_deleted_twice = 0;
// Insertion reports false for a number already in the set, so seqnums 4, 7, 4 leave two entries in
// g_deleted and g_deleted_twice at 1.
int count_delete(Environment *, int, void *, int seqnum, void *) {
    if (!g_deleted.insert(seqnum).second) ++g_deleted_twice;
    return 0;
}

}  // namespace

TEST(NodeFileSearch, EveryModeReachesTheOptimumAndCleansUp) {
    const Reference ref = reference();
    ASSERT_GT(ref.nodes, 200);   // enough open nodes for many blocks
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE("NODEFILEIND " + std::to_string(mode));
        Knapsack k(mode);
        ASSERT_EQ(QVRmipopt(k.t.env, k.lp), 0);
        EXPECT_EQ(QVRgetstat(k.t.env, k.lp), 101);
        EXPECT_NEAR(k.objective(), ref.objective, 1e-6);
        const std::string log = k.log();
        const std::string began = "Began writing nodes to disk (directory " + k.dir + "/qvr";
        const size_t at = log.find(began);
        if (mode == 1) {
            EXPECT_EQ(at, std::string::npos);
            EXPECT_NE(log.find(" MB after compression)\n"), std::string::npos) << log;
        } else {
            // This must stop the test: with npos the sum in the next line would wrap round and
            // compare some unrelated part of the log.
            ASSERT_NE(at, std::string::npos) << log;
            // The directory name goes on for six characters that vary from run to run, so they are
            // skipped and the ten characters of the closing text are compared.
            EXPECT_EQ(log.compare(at + began.size() + 6, 10, " created)\n"), 0) << log;
            EXPECT_EQ(log.find(began, at + 1), std::string::npos);   // one directory only
            EXPECT_NE(log.find("Nodefile size = "), std::string::npos) << log;
        }
        EXPECT_TRUE(TempDir::list(k.dir).empty());   // no work directory left
    }
}

TEST(NodeFileSearch, EveryRuleReachesTheOptimumWithBlocks) {
    const Reference ref = reference();
    for (int nodesel : {0, 2, 3}) {
        SCOPED_TRACE("NODESEL " + std::to_string(nodesel));
        Knapsack k(1);
        k.set(QVR_PARAM_NODESEL, nodesel);
        k.set(QVR_PARAM_BBINTERVAL, 7);
        ASSERT_EQ(QVRmipopt(k.t.env, k.lp), 0);
        EXPECT_EQ(QVRgetstat(k.t.env, k.lp), 101);
        EXPECT_NEAR(k.objective(), ref.objective, 1e-6);
        if (nodesel != 0) {   // depth first keeps few nodes open
            EXPECT_NE(k.log().find("Nodefile size = "), std::string::npos);
        }
    }
}

TEST(NodeFileSearch, StoppedRunResumesUnderDepthFirst) {
    const Reference ref = reference();
    Knapsack k(3);
    // A third of the full node count stops the search midway: 300 reference nodes would give a
    // limit of 100.
    k.set(QVR_PARAM_NODELIM, ref.nodes / 3);
    ASSERT_EQ(QVRmipopt(k.t.env, k.lp), 0);
    ASSERT_NE(QVRgetstat(k.t.env, k.lp), 101);
    // Without a block left over, the second QVRmipopt would have nothing to read back and the test
    // would prove nothing.
    ASSERT_GT(k.lp->mip->context->tree->block_count, 0);
    k.set(QVR_PARAM_NODELIM, 2100000000);
    k.set(QVR_PARAM_NODESEL, 0);
    ASSERT_EQ(QVRmipopt(k.t.env, k.lp), 0);
    EXPECT_EQ(QVRgetstat(k.t.env, k.lp), 101);
    EXPECT_NEAR(k.objective(), ref.objective, 1e-6);
    // Freed here and not left to the destructor, so that the directory is listed after the tree
    // has gone but while TempDir still exists.
    QVRfreeprob(k.t.env, &k.lp);
    EXPECT_TRUE(TempDir::list(k.dir).empty());
}

TEST(NodeFileSearch, DeleteNodeCallbackSeesEveryNodeOnce) {
    const Reference ref = reference();
    for (int mode : {1, 2}) {
        SCOPED_TRACE("NODEFILEIND " + std::to_string(mode));
        g_deleted.clear();
        g_deleted_twice = 0;
        Knapsack k(mode);
        // A node limit leaves nodes open, in memory and in blocks, for the tree's end.
        k.set(QVR_PARAM_NODELIM, ref.nodes / 2);
        k.t.env->mip_settings->delete_node_cb_fn = reinterpret_cast<MipCallbackFn>(count_delete);
        ASSERT_EQ(QVRmipopt(k.t.env, k.lp), 0);
        const int open = QVRgetnodeleftcnt(k.t.env, k.lp);
        ASSERT_GT(open, 20);
        // Nodes deleted during the run are already in the set. Only the growth from here on
        // belongs to QVRfreeprob, and it must equal the open count: with 50 nodes open, 50 new
        // numbers.
        const size_t before = g_deleted.size();
        QVRfreeprob(k.t.env, &k.lp);
        EXPECT_EQ(g_deleted.size() - before, static_cast<size_t>(open));
        EXPECT_EQ(g_deleted_twice, 0);
        k.t.env->mip_settings->delete_node_cb_fn = nullptr;
        EXPECT_TRUE(TempDir::list(k.dir).empty());
    }
}

TEST(NodeFileSearch, MissingWorkDirectoryEndsTheRun) {
    Knapsack k(2);
    // Replaces the valid directory that the constructor has set.
    ASSERT_EQ(QVRsetstrparam(k.t.env, QVR_PARAM_WORKDIR, "no-such-dir"), 0);
    EXPECT_EQ(QVRmipopt(k.t.env, k.lp), QVRERR_FAIL_OPEN_WRITE);
    int printed = 0;
    for (const std::string &l : k.t.errors.lines) printed += l.find("1422") != std::string::npos;
    EXPECT_EQ(printed, 1) << k.t.errors.all();
    const int stat = QVRgetstat(k.t.env, k.lp);
    double z = 0.0;
    // The failure may come before or after a first solution is found, so the expected status
    // depends on whether an objective can be had: 109 with one, 110 without.
    EXPECT_EQ(stat, QVRgetmipobjval(k.t.env, k.lp, &z) == 0 ? 109 : 110);
}
