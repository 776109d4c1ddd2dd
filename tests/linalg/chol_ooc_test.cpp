// Out-of-core storage of the supernodal factor: factors and solves through the block files
// agree with the in-core ones, on every thread count and working-storage size; the plan; reads
// across block-file ends; the messages; the directory and transfer errors; and no file left
// behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "chol_test_matrix.h"
#include "env/error_codes.h"
#include "linalg/chol_ooc.h"
#include "../env/scratch_dir.h"
#include "../env/stop_request.h"
#include "qovra.h"

namespace {

namespace fs = std::filesystem;

// A factor of a DenseSym built with BAROOC on; the error and warning channels captured too.
struct OocFactor : DenseFactor {
    // The two sinks are registered by address, so an OocFactor has to stay in place while its
    // environment is in use.
    Capture errors, warnings;
    OocFactor() {
        QVRCHANNELptr res = nullptr, warn = nullptr, err = nullptr;
        QVRgetchannels(env, &res, &warn, &err, nullptr);
        QVRaddfuncdest(env, err, &errors, Capture::sink);
        QVRaddfuncdest(env, warn, &warnings, Capture::sink);
        QVRsetintparam(env, QVR_PARAM_BAROOC, 1);
        // Messages are off unless a test sets BARDISPLAY again after construction; BAROOC can be
        // put back to 0 in the same way, as the in-core references do. Either must happen before
        // build_ooc.
        QVRsetintparam(env, QVR_PARAM_BARDISPLAY, 0);
    }
    // blockdoubles, when positive, replaces the block-file size before the set-up.
    int build_ooc(DenseSym &m, int threads, double workmem_mb, const std::string &workdir,
                  int blockdoubles = 0) {
        QVRsetintparam(env, QVR_PARAM_BARTHREADS, threads);
        QVRsetdblparam(env, QVR_PARAM_WORKMEM, workmem_mb);
        QVRsetstrparam(env, QVR_PARAM_WORKDIR, workdir.c_str());
        // One DenseSym is built into several factors in turn, so it may still point at a factor
        // that has since been released.
        m.f = nullptr;
        int status = chol_factor_create(env, &f, m.n, m.n, threads);
        if (status) return status;
        // The size has to be replaced between the creation and chol_symbolic, because the set-up
        // that follows adjusts it and lays out the files by it: a request of 1 ends as the size of
        // the largest panel.
        if (blockdoubles > 0) f->oocstate.blockdoubles = blockdoubles;
        std::iota(f->perm, f->perm + m.n, 0);
        std::iota(f->iperm, f->iperm + m.n, 0);
        CholSource src{FactorMatrixKind::Quadratic, m.n, DenseSym::rows, &m};
        status = chol_symbolic(env, f, &src, nullptr);
        m.f = f;
        if (status) return status;
        return chol_factor_stats(env, f, FactorMatrixKind::Normal, false, threads, nullptr);
    }
    // L and D as stored: lval in core, the factor file out of core.
    std::vector<double> stored() const {
        std::vector<double> l(static_cast<size_t>(f->nnz));
        // Out of core lval is null, and a single read from position 0 collects all nnz entries,
        // however many block files they span. Both branches give the same layout, so the results
        // can be compared entry by entry.
        if (f->lval) {
            std::copy_n(f->lval, l.size(), l.begin());
        } else {
            EXPECT_EQ(chol_ooc_read(&f->oocstate, OocFile::Factor, 0,
                                    static_cast<int64_t>(l.size()), l.data()), 0);
        }
        return l;
    }
};

// Copies of what one factorisation and solve produced, so that they outlive the factor. l and diag
// are in factor order, x is in source order, and an updsize of 0 means that no update matrix is
// stored.
struct FactorRun {
    std::vector<double> l, diag, x;
    double updsize = 0.0;
};

// Factors m and solves A x = A xtrue through the factor (source order in and out).
FactorRun factor_and_solve(OocFactor &t, DenseSym &m, const std::vector<double> &xtrue) {
    FactorRun run;
    EXPECT_EQ(t.factor(m, FactorMatrixKind::Normal), 0);
    run.l = t.stored();
    run.diag.assign(t.f->diag, t.f->diag + t.f->n);
    const int n = m.n;
    // The right-hand side is formed in factor order, since chol_solve works in place in that
    // order. With perm = {2, 0, 1}, b[0] is row 2 of A times xtrue, and after the solve b[0] holds
    // x[2], which the last loop puts back in its place.
    std::vector<double> b(n, 0.0);
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j) b[k] += m.at(t.f->perm[k], j) * xtrue[j];
    EXPECT_EQ(chol_solve(t.f, b.data()), 0);
    run.x.resize(n);
    for (int k = 0; k < n; ++k) run.x[t.f->perm[k]] = b[k];
    run.updsize = t.f->oocstate.updsize;
    return run;
}

// max |a - b| over max |b|.
double rel_diff(const std::vector<double> &a, const std::vector<double> &b) {
    // One scale serves the whole vector, so small entries are not held to their own relative
    // accuracy: a = {1, 2.2} against b = {1, 2} gives 0.2 / 2 = 0.1. b needs a nonzero entry, and
    // a must be at least as long as b.
    double worst = 0.0, scale = 0.0;
    for (size_t i = 0; i < b.size(); ++i) {
        worst = std::max(worst, std::abs(a[i] - b[i]));
        scale = std::max(scale, std::abs(b[i]));
    }
    return worst / scale;
}

std::vector<double> known_solution(int n) {
    // The entries are nonzero and differ from one another, so a value put back at the wrong index
    // changes the comparison.
    std::vector<double> x(n);
    for (int j = 0; j < n; ++j) x[j] = std::sin(1.0 + j);
    return x;
}

// The first three numbers and the seed go to random_spd in this order. The block widths 260, 60
// and 12 fall one each above 112, between 28 and 112, and below 28.
struct MatrixCase { const char *name; int n, block, per_row; unsigned seed; };
const MatrixCase kMatrices[] = {
    {"trailing block wider than 112", 420, 260, 2, 7u},
    {"blocks between 28 and 112", 360, 60, 3, 11u},
    {"narrow supernodes", 400, 12, 2, 5u},
};

TEST(CholOoc, FactorsAndSolvesAgreeWithInCoreOnEveryThreadCount) {
    ScratchDir dir;
    for (const MatrixCase &c : kMatrices) {
        SCOPED_TRACE(c.name);
        DenseSym m = DenseSym::random_spd(c.n, c.block, c.per_row, c.seed);
        const std::vector<double> xtrue = known_solution(c.n);
        FactorRun core;
        double mb = 0.0;
        {
            OocFactor t;
            QVRsetintparam(t.env, QVR_PARAM_BAROOC, 0);
            ASSERT_EQ(t.build_ooc(m, 1, 128.0, dir.path), 0);
            core = factor_and_solve(t, m, xtrue);
            // nnz counts doubles of 8 bytes, so 131072 entries make 1 MB. The value is taken here
            // because the factor is released at the end of this block.
            mb = t.f->nnz * 8.0 / (1024.0 * 1024.0);
        }
        // Gathered over both storage sizes and all thread counts, since a single plan may need no
        // update matrix. The check after the loops makes sure that each matrix exercised the
        // update files at least once.
        bool update_matrix = false;
        // 1e-6 MB gives twice the largest panel: many windows.
        for (double workmem : {1e-6, 0.6 * mb}) {
            std::vector<FactorRun> runs;
            for (int threads : {1, 2, 4}) {
                SCOPED_TRACE("WORKMEM " + std::to_string(workmem) + ", threads " + std::to_string(threads));
                OocFactor t;
                ASSERT_EQ(t.build_ooc(m, threads, workmem, dir.path), 0);
                // Even the larger setting, 0.6 of the factor's size, cannot hold the whole factor,
                // so both settings must go out of core.
                ASSERT_EQ(t.f->ooc, 1);
                EXPECT_EQ(t.f->lval, nullptr);
                // The 1 is the temporary directory itself; with one factor file and one update
                // file the count is 3.
                EXPECT_EQ(dir.entries(), 1 + t.f->oocstate.nfactfiles + t.f->oocstate.nupdfiles);
                runs.push_back(factor_and_solve(t, m, xtrue));
                // This refers to an element of runs, which the next push_back may move, so it must
                // not be used beyond this iteration.
                const FactorRun &r = runs.back();
                update_matrix |= r.updsize > 0.0;
                EXPECT_LT(rel_diff(r.l, core.l), 1e-12);
                EXPECT_LT(rel_diff(r.diag, core.diag), 1e-12);
                EXPECT_LT(rel_diff(r.x, core.x), 1e-12);
                // The bound is looser than the one against core.x because the rounding error of
                // factorising and solving counts in full here, while the in-core run has much the
                // same error.
                EXPECT_LT(rel_diff(r.x, xtrue), 1e-10);
                // A second factorisation rewrites the files with the same values.
                FactorRun again = factor_and_solve(t, m, xtrue);
                EXPECT_EQ(again.l, r.l);
                EXPECT_EQ(again.x, r.x);
            }
            EXPECT_EQ(dir.entries(), 0);   // each factor's release removed its files
            for (size_t k = 1; k < runs.size(); ++k) {
                // Exact equality, not a tolerance: the thread count may not change a single bit of
                // the factor or the solution.
                EXPECT_EQ(runs[k].l, runs[0].l);
                EXPECT_EQ(runs[k].x, runs[0].x);
            }
        }
        EXPECT_TRUE(update_matrix) << "no plan of this matrix stored an update matrix";
    }
}

// A stop ends the out-of-core factorisation from within, with many windows and with subtrees
// in memory, the stop request and the time limit alike: the call returns the stop's status,
// the next factorisation without the stop equals the one in core, and freeing the factor
// leaves no file behind.
TEST(CholOoc, StopEndsTheFactorisationAndTheNextOneIsWhole) {
    ScratchDir dir;
    DenseSym m = DenseSym::random_spd(800, 640, 2, 13u);
    const std::vector<double> xtrue = known_solution(m.n);
    FactorRun core;
    double mb = 0.0;
    {
        OocFactor t;
        QVRsetintparam(t.env, QVR_PARAM_BAROOC, 0);
        ASSERT_EQ(t.build_ooc(m, 1, 128.0, dir.path), 0);
        core = factor_and_solve(t, m, xtrue);
        mb = t.f->nnz * 8.0 / (1024.0 * 1024.0);
    }
    for (double workmem : {1e-6, 0.6 * mb})
        for (int kind : {STOP_ABORTED, STOP_TIME_LIMIT}) {
            SCOPED_TRACE("WORKMEM " + std::to_string(workmem) + ", stop " + std::to_string(kind));
            OocFactor t;
            ASSERT_EQ(t.build_ooc(m, 1, workmem, dir.path), 0);
            ASSERT_EQ(t.f->ooc, 1);
            {
                // The stop request lasts only for this block, so that the factorisation after it
                // runs to the end.
                TestStop stop(t.env, kind);
                // The loader is filled by hand in order to pass the stop's watch to the numeric
                // phase.
                CholLoader loader{t.f, DenseSym::column, &m, FactorMatrixKind::Normal,
                                  &stop.watch};
                EXPECT_EQ(chol_factor_numeric(&loader, nullptr), kind);
            }
            // This reuses the factor that was stopped, so nothing the interrupted run left in
            // memory or in the files may show in the result.
            FactorRun r = factor_and_solve(t, m, xtrue);
            EXPECT_LT(rel_diff(r.l, core.l), 1e-12);
            EXPECT_LT(rel_diff(r.x, core.x), 1e-12);
        }
    EXPECT_EQ(dir.entries(), 0);
}

// The plan, on its own: a factor that fits is one subtree; otherwise a status-0 panel's parent
// is never left-looking and a subtree root's subtree fits.
TEST(CholOoc, PlanKeepsFittingSubtreesInMemory) {
    ScratchDir dir;
    DenseSym m = DenseSym::random_spd(420, 260, 2, 7u);
    OocFactor t;
    ASSERT_EQ(t.build_ooc(m, 1, 1e-6, dir.path), 0);
    const CholWorkspace *w = t.f->work;
    const int n = w->n;
    const int *pm = w->panelmap;
    std::vector<int> status(n, -1), scratch(n + 1);
    std::vector<double> cost(n + 1);
    // The plan is made in a state of its own, leaving the factor's untouched. Its arrays belong to
    // the vectors above, so it must not be released as a factor's state would be.
    CholOocState plan{};
    plan.pstatus = status.data();
    plan.scratch = scratch.data();
    for (int64_t avail : {static_cast<int64_t>(t.f->nnz), static_cast<int64_t>(w->largest_panel),
                          static_cast<int64_t>(t.f->nnz / 4)}) {
        SCOPED_TRACE("avail " + std::to_string(avail));
        chol_ooc_plan(w, &plan, avail, cost.data());
        if (avail >= t.f->nnz) {
            // pm[a] is the last column of the panel that starts at a, so pm[a] + 1 starts the next
            // one: pm[0] = 2 and pm[3] = 4 give the panels 0 and 3. The status is read at these
            // first columns only.
            for (int a = 0; a < n; a = pm[a] + 1) EXPECT_EQ(status[a], 0) << a;
            EXPECT_EQ(chol_ooc_update_size(w, &plan), 0.0);
            continue;
        }
        // Subtree sizes again, by the subtree's contiguous range ending at each panel.
        std::vector<int64_t> sub(n + 1, 0);
        bool left_looking = false;
        for (int a = 0; a < n; a = pm[a] + 1) {
            int wa = pm[a] - a + 1;
            // A parent comes after its children in column order, so sub[a] already holds their
            // totals here. Children of 3 and 5 under a panel of 10 make 18. The extra slot sub[n]
            // takes the totals of the roots.
            sub[a] += chol_panel_size(wa, w->colcnt[a]);
            // A panel that does not end its supernode has the next panel as parent. Otherwise the
            // parent is the supernode holding the first row below the panel's own columns: width 2
            // and rows {3, 4, 9, 12} lead to the one with column 9. With no such row the panel is
            // a root, marked by n.
            int head = chol_panel_head(w->supmap, a);
            int parent = pm[a] < w->supmap[head] ? pm[a] + 1
                         : w->colcnt[a] > wa ? chol_panel_head(w->supmap, w->rowlist[a][wa]) : n;
            sub[parent] += sub[a];
            left_looking |= status[a] == 2;
            if (status[a] == 0 && parent < n) {
                EXPECT_NE(status[parent], 2) << a;
            }
            // Panels inside a subtree kept in memory are checked as well as its root; their sums
            // are no larger, so the same limit holds.
            if (status[a] != 2) {
                EXPECT_LE(sub[a], avail) << a;
            }
        }
        // Without a left-looking panel the checks above would say little about how the plan splits
        // the factor.
        EXPECT_TRUE(left_looking);
    }
}

TEST(CholOoc, SinglePanelFactorIsOneSubtreeAndEqualsInCore) {
    ScratchDir dir;
    DenseSym m = DenseSym::random_spd(20, 20, 0, 3u);   // one full panel
    const std::vector<double> xtrue = known_solution(20);
    OocFactor core, ooc;
    QVRsetintparam(core.env, QVR_PARAM_BAROOC, 0);
    ASSERT_EQ(core.build_ooc(m, 1, 128.0, dir.path), 0);
    // This has to run before m is built into the second factor, since build_ooc points m at the
    // new one.
    FactorRun a = factor_and_solve(core, m, xtrue);
    ASSERT_EQ(ooc.build_ooc(m, 1, 1e-6, dir.path), 0);
    // 1e-6 MB is about 0.13 doubles, so the factor counts as too large to stay in core. The
    // storage is then raised to twice the largest panel, 420 doubles for a full triangle of 210,
    // and the only panel fits as one subtree without update files.
    ASSERT_EQ(ooc.f->ooc, 1);
    EXPECT_EQ(ooc.f->work->ntasks, 1);
    EXPECT_EQ(ooc.f->oocstate.pstatus[0], 0);
    EXPECT_EQ(ooc.f->oocstate.nupdfiles, 0);
    FactorRun b = factor_and_solve(ooc, m, xtrue);
    EXPECT_EQ(b.updsize, 0.0);
    EXPECT_EQ(b.l, a.l);
    EXPECT_EQ(b.diag, a.diag);
    EXPECT_EQ(b.x, a.x);
}

TEST(CholOoc, PanelReadsContinueInTheNextBlockFile) {
    ScratchDir dir;
    DenseSym m = DenseSym::random_spd(360, 60, 3, 11u);
    const std::vector<double> xtrue = known_solution(360);
    OocFactor whole, blocks;
    ASSERT_EQ(whole.build_ooc(m, 1, 1e-6, dir.path), 0);
    FactorRun a = factor_and_solve(whole, m, xtrue);
    EXPECT_EQ(whole.f->oocstate.nfactfiles, 1);
    // Block files of one largest panel each: most panels straddle two files.
    ASSERT_EQ(blocks.build_ooc(m, 1, 1e-6, dir.path, 1), 0);
    // The requested size of 1 is raised to the largest panel, so a panel reaches into two files at
    // most: with files of 100 entries, a panel of 60 starting at 70 takes 30 from each.
    EXPECT_EQ(blocks.f->oocstate.blockdoubles, blocks.f->work->largest_panel);
    EXPECT_GT(blocks.f->oocstate.nfactfiles, 2);
    FactorRun b = factor_and_solve(blocks, m, xtrue);
    // Threads and working storage are the same in both runs, so the split into files is the only
    // difference and the values must match exactly.
    EXPECT_EQ(b.l, a.l);
    EXPECT_EQ(b.x, a.x);
}

TEST(CholOoc, MessagesOfTheSetUp) {
    ScratchDir dir;
    DenseSym m = DenseSym::random_spd(200, 40, 2, 9u);
    for (int display : {0, 1, 2}) {
        SCOPED_TRACE("display " + std::to_string(display));
        OocFactor t;
        QVRsetintparam(t.env, QVR_PARAM_BARDISPLAY, display);
        ASSERT_EQ(t.build_ooc(m, 1, 1e-6, dir.path), 0);
        const CholOocState &st = t.f->oocstate;
        // Doubles per megabyte, 131072, because the sizes in the factor and its state are counted
        // in doubles.
        const double mb = 1024.0 * 1024.0 / 8.0;
        char line[1200];
        std::string out = t.results.all(), warn = t.warnings.all();
        if (display == 0) {
            EXPECT_EQ(warn, "");
            EXPECT_EQ(out.find("out-of-core"), std::string::npos);
            continue;
        }
        std::snprintf(line, sizeof line,
                      "WARNING: not enough working storage allocated, increasing to %.2fMB\n",
                      2.0 * t.f->work->largest_panel / mb);
        EXPECT_EQ(warn, line);
        EXPECT_EQ(st.wsize, 2 * static_cast<int64_t>(t.f->work->largest_panel));
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(std::string(st.dirname).rfind(dir.path + "/qvr", 0), 0u) << st.dirname;
        std::snprintf(line, sizeof line, "Creating directory %s for Barrier out-of-core files\n",
                      st.dirname);
        EXPECT_NE(out.find(line), std::string::npos) << out;
        std::snprintf(line, sizeof line, "Writing %.0fMB factor matrix and %.0fMB update matrix\n",
                      t.f->nnz / mb, st.updsize / mb);
        EXPECT_NE(out.find(line), std::string::npos) << out;
        // Both sides are truth values: the line must appear at display 2 and must be absent at
        // display 1.
        EXPECT_EQ(out.find("Out-of-core factorization with ") != std::string::npos, display == 2);
        struct stat info;
        ASSERT_EQ(stat(st.dirname, &info), 0);
        // The mask drops the file type bits from st_mode. Only the owner may enter the directory,
        // and the files below are readable and writable by the owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        char name[600];
        std::snprintf(name, sizeof name, "%s/qvrtmp0", st.dirname);
        ASSERT_EQ(stat(name, &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(dir.entries(), 0);
}

TEST(CholOoc, DirectoryErrorsLeaveNothingBehind) {
    ScratchDir dir;
    const std::string file = dir.path + "/plain";
    std::FILE *fp = std::fopen(file.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::fclose(fp);
    // A directory whose name fits, but whose temporary directory's does not.
    std::string deep = dir.path;
    while (deep.size() < 505) deep += "/" + std::string(std::min<size_t>(60, 505 - deep.size() - 1), 'd');
    // One where the temporary directory fits, but the block files' names do not.
    std::string nested = dir.path;
    while (nested.size() < 497) nested += "/" + std::string(std::min<size_t>(60, 497 - nested.size() - 1), 'e');
    // This directory must exist, so that the set-up gets past making its temporary directory and
    // fails on a block file's name. The loop adds a slash and at most 60 letters a round: from 440
    // characters it adds 1 + 56 and stops at 497.
    ASSERT_TRUE(fs::create_directories(nested));
    struct Case { const char *name; std::string workdir; int status; const char *message; };
    const Case cases[] = {
        {"missing directory", dir.path + "/no-such-dir", -QVRERR_FAIL_OPEN_WRITE, "Could not open file"},
        {"not a directory", file, -QVRERR_FAIL_OPEN_WRITE, "Could not open file"},
        {"directory name too long", deep, -QVRERR_FAIL_OPEN_WRITE, "Could not open file"},
        {"file names too long", nested, Err::TempOpen, "Trouble opening temporary file "},
    };
    DenseSym m = DenseSym::random_spd(200, 40, 2, 9u);
    // Counted after the plain file and the nested directories are made, so that they do not pass
    // for leftovers.
    const int before = dir.entries();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OocFactor t;
        EXPECT_EQ(t.build_ooc(m, 1, 1e-6, c.workdir), c.status);
        // A failed set-up gives up the workspace but leaves the factor object, which is released
        // with t.
        EXPECT_EQ(t.f->work, nullptr);
        // Exactly one message is expected, and the test has to stop here otherwise, because the
        // next check reads element 0.
        ASSERT_EQ(t.errors.lines.size(), 1u) << t.errors.all();
        EXPECT_NE(t.errors.lines[0].find(c.message), std::string::npos) << t.errors.all();
        EXPECT_EQ(dir.entries(), before);
    }
}

TEST(CholOoc, FailedTransfersAreReported) {
    ScratchDir dir;
    DenseSym m = DenseSym::random_spd(200, 40, 2, 9u);
    std::vector<double> x(200, 1.0);
    {
        OocFactor t;
        ASSERT_EQ(t.build_ooc(m, 1, 1e-6, dir.path), 0);
        ASSERT_EQ(t.factor(m, FactorMatrixKind::Normal), 0);
        // A block file cut short: the solve's read comes back short.
        ASSERT_EQ(std::fflush(t.f->oocstate.files[0]), 0);
        // Eight bytes leave a single double. The flush comes first because data still in the
        // stream's buffer could be written after the cut and lengthen the file again.
        ASSERT_EQ(ftruncate(fileno(t.f->oocstate.files[0]), 8), 0);
        EXPECT_EQ(chol_solve(t.f, x.data()), Err::TempRead);
    }
    {
        OocFactor t;
        ASSERT_EQ(t.build_ooc(m, 1, 1e-6, dir.path), 0);
        // A block file that cannot be written.
        char name[600];
        std::snprintf(name, sizeof name, "%s/qvrtmp0", t.f->oocstate.dirname);
        // A reference to the factor's own slot, so that the stream opened below is the one the
        // factor writes to.
        std::FILE *&slot = t.f->oocstate.files[0];
        std::fclose(slot);
        // Writing to a stream opened for reading fails, whatever the permissions of the file, so
        // the error also appears when the tests run as root.
        slot = std::fopen(name, "rb");
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(t.factor(m, FactorMatrixKind::Normal), Err::TempWrite);
    }
    // Both factors are gone by now, and a failed read or write must not keep their release from
    // removing the files.
    EXPECT_EQ(dir.entries(), 0);
}

}  // namespace
