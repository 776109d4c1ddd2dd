// The open-node tree of a stopped search written to a tree file and read back in its place:
// the search resumes to the optimum of an uninterrupted run, with nodes in memory and with
// node-file blocks, and damaged files fail with a code, never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "env/error_codes.h"
#include "env/errors.h"
#include "io/tree_columns.h"
#include "io/tree_state.h"
#include "io_env.h"
#include "../mip/knapsack_model.h"
#include "mip/mip_context.h"
#include "mip/tree.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "qovra.h"

namespace {

// The model's item count, also passed as the column count wherever per-column arrays are copied,
// written or checked, so these uses must change together.
constexpr int kItems = 30;

QVRLPptr knapsack(QVRENVptr env) { return correlated_knapsack(env, kItems); }

// Returns void because ASSERT_EQ needs that; a failed assertion leaves only this helper, not the
// calling test.
void search_settings(QVRENVptr env, int nodefile, double workmem) {
    // The first entry names std::pair so that the element type can be deduced; the remaining
    // braced entries then convert to it.
    for (auto [param, value] :
         {std::pair{QVR_PARAM_PREIND, 0}, {QVR_PARAM_NODESEL, 1}, {QVR_PARAM_HEURFREQ, -1},
          {QVR_PARAM_MIPTHREADS, 1}, {QVR_PARAM_NODEFILEIND, nodefile}})
        ASSERT_EQ(QVRsetintparam(env, param, value), 0);
    ASSERT_EQ(QVRsetdblparam(env, QVR_PARAM_WORKMEM, workmem), 0);
}

// Uses EXPECT_EQ since a function returning a value cannot use ASSERT_EQ; after a failed call the
// test goes on with whatever z holds.
double mip_objective(QVRENVptr env, QVRLPptr lp) {
    double z = 0.0;
    EXPECT_EQ(QVRgetmipobjval(env, lp, &z), 0);
    return z;
}

// Null until the problem has a MIP record, so callers fetch it after QVRmipopt.
MipContext *context_of(QVRLPptr lp) {
    Problem *p = reinterpret_cast<Problem *>(lp);
    return p->mip ? p->mip->context : nullptr;
}

// The stream must stand at the end of what was written, because ftell supplies the length before
// the rewind.
std::string file_bytes(FILE *f) {
    std::string bytes(static_cast<size_t>(ftell(f)), '\0');
    rewind(f);
    EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    return bytes;
}

// Reads into the context the problem already has, replacing its tree, and returns the status with
// its sign unchanged.
int read_tree(QVRENVptr env, QVRLPptr lp, const std::string &bytes) {
    FILE *f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    // A stream switched from writing to reading needs a reposition in between.
    rewind(f);
    const int status =
        tre_read_tree(env, context_of(lp), f, TreNodeCheck{kItems, 0, nullptr});
    fclose(f);
    return status;
}

struct Case {
    const char *name;
    int nodefile;
    double workmem;
};

// An uninterrupted run supplies the optimum; each case then stops at 60 nodes, sends column data
// and tree through files, and resumes in the same context.
TEST(TreeState, StoppedSearchResumesFromTheTreeReadBack) {
    CapturedEnv ref;
    search_settings(ref.env, 0, 2048.0);
    QVRLPptr whole = knapsack(ref.env);
    ASSERT_EQ(QVRmipopt(ref.env, whole), 0);
    ASSERT_EQ(QVRgetstat(ref.env, whole), 101);
    const double optimum = mip_objective(ref.env, whole);
    QVRfreeprob(ref.env, &whole);

    // A work memory of 0.0 with a nonzero node-file setting makes the search form blocks, which
    // the block_count check below confirms.
    for (const Case &c : {Case{"nodes in memory", 0, 2048.0}, Case{"blocks in memory", 1, 0.0},
                          Case{"blocks in files", 2, 0.0}}) {
        SCOPED_TRACE(c.name);
        CapturedEnv t;
        search_settings(t.env, c.nodefile, c.workmem);
        QVRLPptr lp = knapsack(t.env);
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_NODELIM, 60), 0);
        ASSERT_EQ(QVRmipopt(t.env, lp), 0);
        ASSERT_EQ(QVRgetnodecnt(t.env, lp), 60);
        MipContext *ctx = context_of(lp);
        ASSERT_NE(ctx, nullptr);
        ASSERT_NE(ctx->tree, nullptr);
        // Open nodes must remain, or resuming would prove nothing about the tree read back.
        const int open = tree_open_count(ctx->tree);
        ASSERT_GT(open, 0);
        if (c.nodefile) {
            EXPECT_GT(ctx->tree->block_count, 0);
        }
        // Taken before the read, as ctx->tree is replaced there; later checks go through ctx again
        // instead of a saved tree pointer.
        const int blocks = ctx->tree->block_count;
        const double best = ctx->tree->best_bound;

        // The per-column data go out, are overwritten, and come back.
        ASSERT_NE(ctx->pseudo_state, nullptr);
        const std::vector<double> down(ctx->down_pseudo, ctx->down_pseudo + kItems);
        const std::vector<int> state(ctx->pseudo_state, ctx->pseudo_state + kItems);
        const std::vector<double> lb(ctx->global_lb, ctx->global_lb + kItems);
        FILE *cf = tmpfile();
        ASSERT_EQ(tre_write_column_data(cf, ctx, kItems), 0);
        // Overwriting the arrays keeps a read that restores nothing from passing on the old
        // values.
        std::fill(ctx->down_pseudo, ctx->down_pseudo + kItems, -7.0);
        std::fill(ctx->pseudo_state, ctx->pseudo_state + kItems, 0);
        std::fill(ctx->global_lb, ctx->global_lb + kItems, -1.0);
        rewind(cf);
        ASSERT_EQ(tre_read_column_data(cf, ctx, kItems), 0);
        fclose(cf);
        EXPECT_EQ(std::vector<double>(ctx->down_pseudo, ctx->down_pseudo + kItems), down);
        EXPECT_EQ(std::vector<int>(ctx->pseudo_state, ctx->pseudo_state + kItems), state);
        EXPECT_EQ(std::vector<double>(ctx->global_lb, ctx->global_lb + kItems), lb);

        FILE *f = tmpfile();
        ASSERT_EQ(tre_write_tree(f, ctx->tree), 0);
        const std::string bytes = file_bytes(f);
        fclose(f);
        ASSERT_EQ(read_tree(t.env, lp, bytes), 0);
        ASSERT_NE(ctx->tree, nullptr);
        EXPECT_EQ(tree_open_count(ctx->tree), open);
        EXPECT_EQ(ctx->tree->block_count, blocks);
        EXPECT_EQ(ctx->tree->best_bound, best);

        // The limit has to exceed the 60 nodes already counted and still fit an int.
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_NODELIM, 2100000000), 0);
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_ADVIND, 1), 0);
        ASSERT_EQ(QVRmipopt(t.env, lp), 0);
        EXPECT_EQ(QVRgetstat(t.env, lp), 101);
        // A resumed run that ends at once without handling a further node fails here.
        EXPECT_GT(QVRgetnodecnt(t.env, lp), 60);
        EXPECT_DOUBLE_EQ(mip_objective(t.env, lp), optimum);
        QVRfreeprob(t.env, &lp);
    }
}

// The tree of a stopped search with blocks, cut short at every length and with bytes
// changed throughout: every read ends with 0 or a tree-file code.
TEST(TreeState, DamagedTreesFailCleanly) {
    CapturedEnv t;
    search_settings(t.env, 1, 0.0);
    QVRLPptr lp = knapsack(t.env);
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_NODELIM, 30), 0);
    ASSERT_EQ(QVRmipopt(t.env, lp), 0);
    MipContext *ctx = context_of(lp);
    ASSERT_NE(ctx, nullptr);
    FILE *f = tmpfile();
    ASSERT_EQ(tre_write_tree(f, ctx->tree), 0);
    const std::string bytes = file_bytes(f);
    fclose(f);
    // Zero is accepted because a changed byte may equal the old one or still form a readable
    // value.
    auto acceptable = [](int s) {
        return s == 0 || s == Err::ShortTreFile || s == Err::TreIncompatible ||
               s == Err::TempRead || s == Err::TreeMemory || s == QVRERR_NO_MEMORY;
    };
    // The step grows with the length: every length up to 16 is tried, then 18, and for instance
    // 160 would be followed by 171.
    for (size_t n = 0; n < bytes.size(); n += 1 + n / 16) {
        const int s = read_tree(t.env, lp, bytes.substr(0, n));
        // Success is not accepted here: no tested prefix may pass for a whole tree.
        EXPECT_TRUE(s == Err::ShortTreFile || s == Err::TreIncompatible) << n << ": " << s;
    }
    // The fixed seed makes a failing round repeatable; unsigned arithmetic wraps by definition.
    uint32_t seed = 12345;
    for (int round = 0; round < 400; ++round) {
        // Each round damages a fresh copy, but the context is shared, so a read starts from
        // whatever the previous one left there.
        std::string bad = bytes;
        // One to four changes: round 0 makes one, round 3 four, round 4 one again.
        for (int k = 0; k < 1 + round % 4; ++k) {
            seed = seed * 1664525u + 1013904223u;
            // Position and value come from the upper bits, since the low bits of such a generator
            // repeat with short periods.
            const size_t at = (seed >> 8) % bad.size();
            seed = seed * 1664525u + 1013904223u;
            bad[at] = static_cast<char>(seed >> 24);
        }
        const int s = read_tree(t.env, lp, bad);
        EXPECT_TRUE(acceptable(s)) << round << ": " << s;
    }
    // Freeing the problem also has to cope with the context as the last damaged read left it.
    QVRfreeprob(t.env, &lp);
}

}  // namespace
