// Gomory fractional cuts: the whole search on a small model, the separator on its root LP
// (its checks, budget, fixing against the gap, limits and the cut of the small model), and
// the rounding of hand-made tableau rows (free columns, coefficient ranges, variable upper
// bound substitution).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "../env/data_dir.h"
#include "mip_fixture.h"
#include "separator_fixture.h"
#include "env/settings.h"
#include "env/timer.h"
#include "mip/cut_tableau.h"
#include "mip/incumbent.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node_loop.h"
#include "mip/node_lp_solve.h"
#include "mip/root_data.h"
#include "mipcuts/cut_check.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/extended_lp.h"
#include "mipcuts/gomory_cut.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/solution_status.h"
#include "qovra.h"
#include "solve/solve.h"

namespace {

constexpr int kFamilies[] = {QVR_PARAM_CLIQUES,   QVR_PARAM_COVERS,    QVR_PARAM_FLOWCOVERS,
                             QVR_PARAM_IMPLBD,    QVR_PARAM_GUBCOVERS, QVR_PARAM_FRACCUTS,
                             QVR_PARAM_FLOWPATHS, QVR_PARAM_MIRCUTS,   QVR_PARAM_DISJCUTS,
                             QVR_PARAM_LOCALCOVERS};

// A MILP by dense rows, with the warning and results channels captured, under the settings
// of these tests: no presolve, probing or heuristics, VARSEL 1, MIPDISPLAY 1, every cut
// family off.
struct Milp {
    TestEnv t;
    Capture warnings, results;
    QVRLPptr lp = nullptr;
    Milp(int objsen, const std::vector<double> &obj, const std::vector<std::vector<double>> &rows,
         const std::string &sense, const std::vector<double> &rhs, const std::string &ctype) {
        QVRCHANNELptr res = nullptr, warn = nullptr;
        QVRgetchannels(t.env, &res, &warn, nullptr, nullptr);
        QVRaddfuncdest(t.env, res, &results, Capture::sink);
        QVRaddfuncdest(t.env, warn, &warnings, Capture::sink);
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "gomory");
        for (auto [param, value] : {std::pair{QVR_PARAM_PREIND, 0}, {QVR_PARAM_PROBE, -1},
                                    {QVR_PARAM_HEURFREQ, -1}, {QVR_PARAM_VARSEL, 1},
                                    {QVR_PARAM_MIPDISPLAY, 1}, {QVR_PARAM_MIPTHREADS, 1}})
            set(param, value);
        for (int p : kFamilies) set(p, -1);
        if (obj.empty()) return;   // a model read from a file follows
        const int n = static_cast<int>(obj.size()), m = static_cast<int>(rows.size());
        std::vector<double> lb(n, 0.0), ub(n, 1e20);
        const DenseColumns c(rows, n);
        EXPECT_EQ(QVRcopylp(t.env, lp, n, m, objsen, obj.data(), rhs.data(), sense.data(),
                            c.beg.data(), c.cnt.data(), c.ind.data(), c.val.data(), lb.data(),
                            ub.data(), nullptr),
                  0);
        EXPECT_EQ(QVRcopyctype(t.env, lp, ctype.data()), 0);
    }
    ~Milp() { QVRfreeprob(t.env, &lp); }
    void set(int param, int value) { ASSERT_EQ(QVRsetintparam(t.env, param, value), 0); }
};

// max 5 x1 + 4 x2 with 6 x1 + 4 x2 <= 24 and x1 + 2 x2 <= 6, x integer: root point (3, 1.5),
// optimum 20 at (4, 0).
Milp small_model() {
    return Milp(-1, {5, 4}, {{6, 4}, {1, 2}}, "LL", {24, 6}, "II");
}

// The small model's root as a search sets it up, up to its evaluated LP (3, 1.5): the node LP
// point of the separator, with the warning channel captured.
struct Root {
    SeparatorFixture f{-1, {5, 4}, {{6, 4}, {1, 2}}, "LL", {24, 6}, "II", {0, 0}, {1e20, 1e20}};
    Capture warnings;
    Environment *env = f.env();
    Problem *lp = f.lp;
    MipContext *ctx = nullptr;
    MipThread *th = nullptr;
    Problem *node_lp = nullptr;

    // callback: the informational MIP callback of the run, or NULL.
    explicit Root(QVRLpCallbackFn callback = nullptr) {
        if (callback) {
            EXPECT_EQ(QVRsetmipcallbackfunc(env, callback, nullptr), 0);
        }
        QVRCHANNELptr warn = nullptr;
        QVRgetchannels(env, nullptr, &warn, nullptr, nullptr);
        QVRaddfuncdest(env, warn, &warnings, Capture::sink);
        EXPECT_EQ(f.setup(), 0);
        ctx = f.ctx();
        th = f.thread();
        node_lp = f.node_lp();
    }
    // Solves the node LP again after a change and evaluates it; the verdict.
    int resolve() {
        EXPECT_EQ(QVRdualopt(env, node_lp), 0);
        int verdict = -1;
        EXPECT_EQ(mip_eval_node_solution(env, ctx, node_lp, th, lp->data->ctype, nullptr,
                                         &verdict, inc_cutoff(ctx->incumbent), nullptr),
                  0);
        return verdict;
    }
    int separate(int limit, int *count) {
        return cut_sep_gomory(env, lp, node_lp, ctx, th, limit, ctx->cut_pool, 0, count);
    }
    const CutStore *cuts() const { return ctx->cut_pool->new_cuts[0]; }
    double node_bound(int j, bool upper) {
        double v = 0.0;
        EXPECT_EQ(upper ? QVRgetub(env, node_lp, &v, j, j) : QVRgetlb(env, node_lp, &v, j, j),
                  0);
        return v;
    }
};

// Every cut of the store holds at every integer point of the small model.
void expect_valid_on_small_model(const CutStore *store) {
    for (int x1 = 0; x1 <= 4; ++x1)
        for (int x2 = 0; x2 <= 3; ++x2) {
            if (6 * x1 + 4 * x2 > 24 || x1 + 2 * x2 > 6) continue;
            const double x[2] = {double(x1), double(x2)};
            for (int c = 0; c < store->count; ++c) {
                const CutEntry &e = store->entries[c];
                double act = 0.0;
                for (int q = 0; q < e.nnz; ++q) act += e.val[q] * x[e.ind[q]];
                EXPECT_LE(act, e.rhs + 1e-9) << "cut " << c << " at " << x1 << "," << x2;
            }
        }
}

TEST(GomoryCuts, SmallModelSolvedAtTheRoot) {
    for (int fraccuts : {2, -1}) {
        SCOPED_TRACE(fraccuts);
        Milp m = small_model();
        m.set(QVR_PARAM_FRACCUTS, fraccuts);
        ASSERT_EQ(QVRmipopt(m.t.env, m.lp), 0);
        double z = 0.0;
        ASSERT_EQ(QVRgetmipobjval(m.t.env, m.lp, &z), 0);
        EXPECT_NEAR(z, 20.0, 1e-9);
        const std::string log = m.results.all();
        if (fraccuts == 2) {
            EXPECT_NE(log.find("Gomory fractional cuts applied: 1\n"), std::string::npos) << log;
            EXPECT_EQ(QVRgetnodecnt(m.t.env, m.lp), 0);
        } else {
            EXPECT_EQ(log.find("Gomory fractional cuts applied"), std::string::npos) << log;
        }
    }
}

// At the root point (3, 1.5) the row of x2 gives x1 + x2 <= 4, and the bound x2 <= 4 it
// implies; the cut holds at every integer point.
TEST(GomoryCuts, RowOfTheSmallModel) {
    Root r;
    ASSERT_EQ(r.th->cand_count, 1);
    int count = 0;
    ASSERT_EQ(r.separate(10, &count), 0);
    EXPECT_EQ(count, 1);
    const CutStore *s = r.cuts();
    ASSERT_EQ(s->count, 1);
    const CutEntry &e = s->entries[0];
    EXPECT_EQ(e.type, CUT_GOMORY);
    ASSERT_EQ(e.nnz, 2);
    EXPECT_NEAR(e.val[0], 1.0, 1e-9);
    EXPECT_NEAR(e.val[1], 1.0, 1e-9);
    EXPECT_NEAR(e.rhs, 4.0, 1e-9);
    EXPECT_NEAR(r.node_bound(1, true), 4.0, 1e-9);
    EXPECT_NEAR(r.ctx->global_ub[1], 4.0, 1e-9);
    expect_valid_on_small_model(s);
}

// A QP node LP gives nothing at all; a node LP without an optimal basic solution gives the
// warning, only with MIPDISPLAY not 0.
TEST(GomoryCuts, NodeLpsThatGiveNothing) {
    {
        Root r;
        const double q[2] = {1.0, 1.0};
        ASSERT_EQ(QVRcopyqpsep(r.env, r.node_lp, q), 0);
        int count = -1;
        EXPECT_EQ(r.separate(10, &count), 0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(r.cuts()->count, 0);
        EXPECT_TRUE(r.warnings.all().empty()) << r.warnings.all();
    }
    for (int display : {1, 0}) {
        SCOPED_TRACE(display);
        Root r;
        r.th->display = display;
        // A changed objective leaves the node LP without an optimal solution.
        const int j = 0;
        const double cost = -1.0;
        ASSERT_EQ(QVRchgobj(r.env, r.node_lp, 1, &j, &cost), 0);
        int count = -1;
        EXPECT_EQ(r.separate(10, &count), 0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(r.warnings.all(), display ? "Warning: cannot generate Gomory cuts.\n" : "");
    }
}

// With FRACCUTS and FRACPASS 0 the cut rows may hold less than four times the entries of the
// model rows (slacks counted): 7 redundant rows of 3 entries beside 6 leave a budget, 8 none.
TEST(GomoryCuts, NonzeroBudgetOfTheAutomaticSetting) {
    for (int extra : {7, 8}) {
        SCOPED_TRACE(extra);
        Root r;
        r.ctx->frac_cuts = 0;
        for (int k = 0; k < extra; ++k) {
            const int beg = 0, ind[2] = {0, 1};
            const double val[2] = {1.0, 1.0}, rhs = 100.0 + k;
            const char sense = 'L';
            ASSERT_EQ(QVRaddrows(r.env, r.node_lp, 0, 1, 2, &rhs, &sense, &beg, ind, val,
                                 nullptr, nullptr),
                      0);
        }
        ASSERT_EQ(r.resolve(), NODE_FRACTIONAL);
        int count = -1;
        ASSERT_EQ(r.separate(10, &count), 0);
        EXPECT_EQ(count, extra == 7 ? 1 : 0);
        EXPECT_EQ(r.cuts()->count, extra == 7 ? 1 : 0);
    }
}

// An up estimate at least the gap fixes x2 at its floor (counted, no cut); both estimates at
// least the gap move both bounds.
TEST(GomoryCuts, FixingAgainstTheGap) {
    for (bool both : {false, true}) {
        SCOPED_TRACE(both);
        Root r;
        double score = 0.0;
        ASSERT_EQ(cut_rank_candidates(r.env, r.node_lp, r.th, &score), 0);
        const double down = r.th->deg_down[0], up = r.th->deg_up[0];
        ASSERT_GT(up, down);
        ASSERT_GT(down, 0.0);
        const double gap = both ? down : 0.5 * (up + down);
        r.ctx->incumbent->shared.cutoff = r.th->node_objective + gap;
        int count = -1;
        ASSERT_EQ(r.separate(10, &count), 0);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(r.cuts()->count, 0);
        EXPECT_NEAR(r.node_bound(1, true), 1.0, 1e-9);
        EXPECT_NEAR(r.ctx->global_ub[1], 1.0, 1e-9);
        EXPECT_NEAR(r.node_bound(1, false), both ? 2.0 : 0.0, 1e-9);
        EXPECT_NEAR(r.ctx->global_lb[1], both ? 2.0 : 0.0, 1e-9);
    }
}

// Fractional parts outside (EPINT, 1 - EPINT) score 0; the best score is taken first and
// equal scores in candidate order, each once.
TEST(GomoryCuts, CandidateRanking) {
    Root r;
    double score = -1.0;
    ASSERT_EQ(cut_rank_candidates(r.env, r.node_lp, r.th, &score), 0);
    EXPECT_GT(score, 0.0);
    r.th->epint = 0.5;   // x2 = 1.5 is no longer strictly inside (epint, 1 - epint)
    ASSERT_EQ(cut_rank_candidates(r.env, r.node_lp, r.th, &score), 0);
    EXPECT_EQ(score, 0.0);
    double scores[] = {0.0, 2.0, 5.0, 2.0, 0.0, 5.0};
    std::vector<int> order;
    for (int i; (i = cut_take_best_candidate(scores, 6)) >= 0;) order.push_back(i);
    EXPECT_EQ(order, (std::vector<int>{2, 5, 1, 3, 0, 4}));
}

// The time limit ends the candidate loop with 108, or 107 with an incumbent.
TEST(GomoryCuts, TimeLimitAmongTheCandidates) {
    for (bool incumbent : {false, true}) {
        SCOPED_TRACE(incumbent);
        Root r;
        if (incumbent) r.ctx->incumbent->shared.node = 0;
        r.th->time_limit = -1.0;
        int count = -1;
        EXPECT_EQ(r.separate(10, &count), incumbent ? MIPSTAT_TIMELIM_FEAS
                                                    : MIPSTAT_TIMELIM_INFEAS);
        EXPECT_EQ(count, 0);
    }
}

// The watch calls the informational callback with its where-code once 0.5 s have passed,
// with the share done readable, and a nonzero return stops with 114, or 113 with an
// incumbent.
struct SeenByCallback {
    int where = -1;
    double done = -1.0;
};
SeenByCallback seen;
int stop_callback(QVRENVptr env, void *cbdata, int wherefrom, void *) {
    if (wherefrom != 108) return 0;
    seen.where = wherefrom;
    QVRgetcallbackinfo(env, cbdata, wherefrom, 116, &seen.done);
    return 1;
}

TEST(GomoryCuts, CallbackStopsTheLoop) {
    Root r(stop_callback);
    CallbackInfo info;
    mcb_info_init(&info, r.lp, r.lp, r.ctx, r.env, r.node_lp, r.lp->mip, r.lp->data->ctype,
                  nullptr, nullptr, 0);
    SeparatorWatch w;
    sep_watch_init(&w, r.env, r.ctx, r.th, &info, 108, &r.ctx->gomory_done, "%f %d %d\n");
    seen = SeenByCallback{};
    EXPECT_EQ(sep_watch_check(&w, 1, 4), 0);   // too soon
    EXPECT_EQ(seen.where, -1);
    w.last_callback -= 1.0;
    EXPECT_EQ(sep_watch_check(&w, 3, 4), MIPSTAT_ABORT_INFEAS);
    EXPECT_EQ(seen.where, 108);
    EXPECT_DOUBLE_EQ(seen.done, 0.75);
    // With an incumbent the stop is 113.
    r.ctx->incumbent->shared.node = 0;
    w.last_callback -= 1.0;
    EXPECT_EQ(sep_watch_check(&w, 1, 4), MIPSTAT_ABORT_FEAS);
    EXPECT_DOUBLE_EQ(seen.done, 0.25);
}

// Public models with Gomory cuts alone: the optima of the table, the cut-validity check quiet
// with an optimal solution found under the library's defaults without Gomory cuts as its
// reference, and every Gomory cut left in the pool holding at that solution.
TEST(GomoryCuts, PublicModelsUnderTheValidityCheck) {
    const std::string dir = test_data_dir() + "/miplib3";
    if (!file_exists(dir + "/optimal.tsv")) GTEST_SKIP() << "no public models in " << dir;
    const auto table = read_optimal_table(dir + "/optimal.tsv");
    int with_cuts = 0;
    for (const char *name : {"p0033", "flugpl", "lseu", "egout", "mod008", "p0201", "khb05250",
                             "stein27", "misc03", "air03", "dcmulti", "vpm1"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name + ".mps.gz";
        const double z = std::stod(table.at(name));
        std::vector<double> reference;
        for (int checked : {0, 1}) {
            Milp m(1, {}, {}, "", {}, "");
            if (!checked) {
                ASSERT_EQ(QVRsetdefaults(m.t.env), 0);
            }
            ASSERT_EQ(QVRreadcopyprob(m.t.env, m.lp, path.c_str(), nullptr), 0);
            m.set(QVR_PARAM_MIPDISPLAY, 0);
            m.set(QVR_PARAM_MIPTHREADS, 1);
            m.set(QVR_PARAM_FRACCUTS, checked ? 2 : -1);
            ASSERT_EQ(QVRsetdblparam(m.t.env, QVR_PARAM_EPGAP, 1e-9), 0);
            ASSERT_EQ(QVRsetdblparam(m.t.env, QVR_PARAM_TILIM, 60.0), 0);
            if (checked) {
                ASSERT_EQ(cut_check_set_reference(reference.data(),
                                                  static_cast<int>(reference.size())),
                          0);
            }
            const int status = QVRmipopt(m.t.env, m.lp);
            cut_check_set_reference(nullptr, 0);
            ASSERT_EQ(status, 0) << m.t.errors.all();
            const int stat = QVRgetstat(m.t.env, m.lp);
            ASSERT_TRUE(stat == MIPSTAT_OPTIMAL || stat == MIPSTAT_OPTIMAL_TOL) << stat;
            double obj = 0.0;
            ASSERT_EQ(QVRgetmipobjval(m.t.env, m.lp, &obj), 0);
            EXPECT_NEAR(obj, z, 1e-6 * (1.0 + std::fabs(z)));
            if (!checked) {
                reference.resize(QVRgetnumcols(m.t.env, m.lp));
                ASSERT_EQ(QVRgetmipx(m.t.env, m.lp, reference.data(), 0,
                                     static_cast<int>(reference.size()) - 1),
                          0);
                continue;
            }
            const CutStore *cuts = m.lp->mip->context->cut_pool->global;
            for (int c = 0; c < cuts->count; ++c) {
                const CutEntry &e = cuts->entries[c];
                if (e.type != CUT_GOMORY || e.nnz < 0) continue;
                ++with_cuts;
                double act = 0.0, size = 1.0 + std::fabs(e.rhs);
                for (int q = 0; q < e.nnz; ++q) {
                    act += e.val[q] * reference[e.ind[q]];
                    size += std::fabs(e.val[q] * reference[e.ind[q]]);
                }
                EXPECT_LE(act - e.rhs, 1e-6 * size) << "cut " << c;
            }
        }
    }
    EXPECT_GT(with_cuts, 0);
}

// The equality-form copy of an LP with an 'L', a ranged, a 'G' and an 'E' row (max x1 + x2
// over x in [0, 10], x1 = x2): the range and slack columns with their entries, every row an
// equation at the solution, the derived slack bounds and the types. A range column at a
// fractional upper bound stays continuous; at a whole one it becomes integer.
TEST(ExtendedLpCopy, ColumnsValuesBoundsAndTypes) {
    for (double range : {2.5, 3.0}) {
        for (int scaind : {-1, 1}) {
            SCOPED_TRACE(std::to_string(range) + " SCAIND " + std::to_string(scaind));
            TestEnv t;
            ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_SCAIND, scaind), 0);
            int status = 0;
            QVRLPptr lp = QVRcreateprob(t.env, &status, "copy");
            const std::vector<std::vector<double>> rows = {
                {1, 2}, {2, 2}, {1000, -0.5}, {1, -1}};
            const DenseColumns c(rows, 2);
            const double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {10, 10};
            const double rhs[4] = {4, 1, -1, 0}, rng[4] = {0, range, 0, 0};
            ASSERT_EQ(QVRcopylp(t.env, lp, 2, 4, -1, obj, rhs, "LRGE", c.beg.data(),
                                c.cnt.data(), c.ind.data(), c.val.data(), lb, ub, rng),
                      0);
            ASSERT_EQ(QVRlpopt(t.env, lp), 0);
            EXPECT_EQ(lp_is_scaled(lp, nullptr) != 0, scaind == 1);
            ExtendedLp e{};
            ASSERT_EQ(elp_build(t.env, lp, "II", 4, ELP_INTEGRAL_SLACKS, &e), 0);
            EXPECT_EQ(e.n, 2);
            EXPECT_EQ(e.nr, 3);
            ASSERT_EQ(e.N, 5);
            EXPECT_EQ(e.cut_slack_begin, 5);
            // Range column of row 1, slack of row 0 (+1), slack of row 2 (-1).
            EXPECT_EQ(std::vector<int>(e.art_row, e.art_row + 3), (std::vector<int>{1, 0, 2}));
            EXPECT_EQ(e.val[e.beg[2]], -1.0);
            EXPECT_EQ(e.val[e.beg[3]], 1.0);
            EXPECT_EQ(e.val[e.beg[4]], -1.0);
            for (int i = 0; i < e.m; ++i) {
                double act = 0.0;
                for (int q = e.row_beg[i]; q < e.row_end[i]; ++q) {
                    act += e.row_val[q] * e.x[e.row_ind[q]];
                    if (q > e.row_beg[i]) {
                        EXPECT_LT(e.row_ind[q - 1], e.row_ind[q]);
                    }
                    if (e.row_ind[q] < 2) {
                        EXPECT_NEAR(e.row_val[q], rows[i][e.row_ind[q]], 1e-12);
                    }
                }
                EXPECT_NEAR(act, rhs[i], 1e-9) << "row " << i;
            }
            const double x1 = (1.0 + range) / 4.0;
            EXPECT_NEAR(e.x[0], x1, 1e-9);
            EXPECT_NEAR(e.x[2], range, 1e-9);   // the range column at its upper bound
            EXPECT_EQ(e.status[2], 2);
            EXPECT_NEAR(e.ub[2], range, 1e-9);
            EXPECT_EQ(e.ctype[2], range == 3.0 ? 'I' : 'C');
            // Row 0: 4 - (least activity 0) = 4, whole; row 2: 1000 * 10 - (-1), not whole.
            EXPECT_EQ(e.ub[3], 4.0);
            EXPECT_EQ(e.ctype[3], 'I');
            EXPECT_NEAR(e.ub[4], 10001.0, 1e-6);
            EXPECT_EQ(e.ctype[4], 'C');
            elp_free(&e);
            QVRfreeprob(t.env, &lp);
        }
    }
}

// ---- Rounding of hand-made rows --------------------------------------------------------

// A copy of n structural columns and one 'L' row per given row (its slack after them); the
// rows given after model_rows are cut rows. Statuses, bounds, values and types by column.
struct HandRow {
    ExtendedLp e{};
    std::vector<int> beg, end, cnt, ind, row_beg, row_end, row_cnt, row_ind, art_row, status;
    std::vector<double> val, lb, ub, rhs, row_val, x;
    std::string ctype;
    std::vector<double> alpha, g;
    std::vector<int> list;
    std::vector<char> mark, vub;

    HandRow(int n, const std::vector<std::vector<double>> &rows, std::vector<double> rhs_in,
            int model_rows, const std::string &types, std::vector<double> l,
            std::vector<double> u, std::vector<double> xv, std::vector<int> st)
        : status(std::move(st)), lb(std::move(l)), ub(std::move(u)), rhs(std::move(rhs_in)),
          x(std::move(xv)), ctype(types) {
        const int m = static_cast<int>(rows.size()), N = n + m;
        for (int j = 0; j < N; ++j) {
            beg.push_back(static_cast<int>(ind.size()));
            for (int i = 0; i < m; ++i) {
                const double a = j < n ? rows[i][j] : (j - n == i ? 1.0 : 0.0);
                if (a != 0.0) ind.push_back(i), val.push_back(a);
            }
            end.push_back(static_cast<int>(ind.size()));
            cnt.push_back(end.back() - beg.back());
        }
        beg.push_back(static_cast<int>(ind.size()));
        for (int i = 0; i < m; ++i) {
            row_beg.push_back(static_cast<int>(row_ind.size()));
            for (int j = 0; j < n; ++j)
                if (rows[i][j] != 0.0) row_ind.push_back(j), row_val.push_back(rows[i][j]);
            row_ind.push_back(n + i), row_val.push_back(1.0);
            row_end.push_back(static_cast<int>(row_ind.size()));
            row_cnt.push_back(row_end.back() - row_beg.back());
            art_row.push_back(i);
        }
        row_beg.push_back(static_cast<int>(row_ind.size()));
        e = ExtendedLp{m,       n,          n,           N,          model_rows, n + model_rows,
                       beg.data(), end.data(), cnt.data(), ind.data(), val.data(), lb.data(),
                       ub.data(), rhs.data(), row_cnt.data(), row_beg.data(), row_end.data(),
                       row_ind.data(), row_val.data(), art_row.data(), x.data(), status.data(),
                       ctype.data()};
        alpha.assign(N, 0.0);
        g.assign(N, 0.0);
        list.assign(N, 0);
        mark.assign(N, 0);
        vub.assign(N, 0);
    }
    // Rounds the row x_j + sum a_k x_k = x_j* given by its entries.
    GomoryRowResult round(int j, const std::vector<std::pair<int, double>> &row,
                          const int *partner, std::vector<int> *cut_ind,
                          std::vector<double> *cut_val) {
        GomoryRowWork w{alpha.data(), g.data(), list.data(), 0, mark.data(), vub.data()};
        for (auto [k, a] : row) {
            alpha[k] = a;
            mark[k] = 1;
            list[w.count++] = k;
        }
        cut_ind->assign(e.n, 0);
        cut_val->assign(e.n, 0.0);
        GomoryRowResult res;
        cut_gomory_row(&e, j, x[j], 1e-5, partner, &w, &res, cut_ind->data(), cut_val->data());
        // By column, as the pool stores it.
        std::vector<std::pair<int, double>> cut;
        for (int q = 0; q < res.nnz; ++q) cut.push_back({(*cut_ind)[q], (*cut_val)[q]});
        std::sort(cut.begin(), cut.end());
        cut_ind->clear();
        cut_val->clear();
        for (auto [k, v] : cut) cut_ind->push_back(k), cut_val->push_back(v);
        for (size_t k = 0; k < alpha.size(); ++k) {
            EXPECT_EQ(alpha[k], 0.0);
            EXPECT_EQ(g[k], 0.0);
            EXPECT_EQ(mark[k], 0);
        }
        return res;
    }
};

// The small model's row of x2 by hand (x0 = x1, x1 = x2, slacks 2 and 3): the same cut; with
// a free column in it nothing; made infeasible by short slack ranges, the infeasible outcome.
TEST(GomoryRows, SmallModelRowByHand) {
    struct Case {
        int slack_status;     // status of the second slack
        double slack_ub;      // its upper bound
        int outcome;
        int nnz;
    };
    for (const Case c : {Case{0, 6.0, GOMORY_ROW, 2}, Case{3, 6.0, GOMORY_ABANDONED, 0},
                         Case{0, 0.1, GOMORY_INFEASIBLE, 0}}) {
        SCOPED_TRACE(c.outcome);
        const double s1_ub = c.outcome == GOMORY_INFEASIBLE ? 0.1 : 24.0;
        HandRow h(2, {{6, 4}, {1, 2}}, {24, 6}, 2, "IIII", {0, 0, 0, 0},
                  {1e20, 1e20, s1_ub, c.slack_ub}, {3, 1.5, 0, 0}, {1, 1, 0, c.slack_status});
        std::vector<int> ind;
        std::vector<double> val;
        const GomoryRowResult res = h.round(1, {{1, 1.0}, {2, -0.125}, {3, 0.75}}, nullptr,
                                            &ind, &val);
        EXPECT_EQ(res.outcome, c.outcome);
        EXPECT_EQ(res.nnz, c.nnz);
        if (c.nnz == 2) {
            EXPECT_EQ(ind, (std::vector<int>{0, 1}));
            EXPECT_NEAR(val[0], 1.0, 1e-12);
            EXPECT_NEAR(val[1], 1.0, 1e-12);
            EXPECT_NEAR(res.rhs, 4.0, 1e-12);
            EXPECT_TRUE(res.ub_set);
            EXPECT_EQ(res.new_ub, 4.0);
            EXPECT_FALSE(res.lb_set);
        }
    }
}

// Relative coefficient limits: x0 - x1 + small x2 + 1e-3 s = 0.5 (x1, x2 continuous at 0,
// s the slack of a row x1 + s <= 10) gives the cut x1 + 1.001 small x2 >= 0.49 after
// normalisation. A coefficient below 1e-8 of the largest rejects the cut, and below 1e-4
// once the slack of a cut row takes part.
TEST(GomoryRows, RelativeCoefficientLimits) {
    struct Case {
        double small;      // the smallest coefficient relative to the largest
        bool cut_row;      // the slack belongs to a cut row
        bool kept;
    };
    for (const Case c : {Case{1e-3, false, true}, Case{1e-6, false, true},
                         Case{1e-9, false, false}, Case{1e-3, true, true},
                         Case{1e-6, true, false}}) {
        SCOPED_TRACE(std::to_string(c.small) + (c.cut_row ? " cut row" : ""));
        HandRow h(3, {{0, 1, 0}}, {10}, c.cut_row ? 0 : 1, "ICCC", {0, 0, 0, 0},
                  {1e20, 1e20, 1e20, 1e20}, {0.5, 0, 0, 10}, {1, 0, 0, 0});
        std::vector<int> ind;
        std::vector<double> val;
        const GomoryRowResult res =
            h.round(0, {{0, 1.0}, {1, -1.0}, {2, c.small}, {3, 1e-3}}, nullptr, &ind, &val);
        EXPECT_EQ(res.outcome, GOMORY_ROW);
        EXPECT_EQ(res.nnz > 0, c.kept);
        if (res.nnz > 0) {
            ASSERT_EQ(res.nnz, 2);
            EXPECT_NEAR(val[0], -1.0, 1e-12);
            EXPECT_NEAR(val[1], -c.small * 2.0 / 1.998, 1e-15);
            EXPECT_NEAR(res.rhs, -0.98 / 1.998, 1e-12);
        }
    }
}

// Variable upper bound substitution: x1 continuous in [0, 20] with x1 <= 20 z (z = x2 binary
// at 0) is measured through the bound's slack 20 z - x1, so z takes 20 times x1's entry.
TEST(GomoryRows, VariableUpperBoundSubstitution) {
    // Columns: x0 integer basic at 0.5, x1 and x3 continuous at 0, x2 binary at 0; one row
    // x0 + x1 + x2 + x3 <= 30 whose slack x4 is basic. The tableau row:
    // x0 - 0.2 x1 + 0.25 x2 + 0.5 x3 = 0.5.
    auto make = [] {
        return HandRow(4, {{1, 1, 1, 1}}, {30}, 1, "ICBCC", {0, 0, 0, 0, 0},
                       {10, 20, 1, 1e20, 1e20}, {0.5, 0, 0, 0, 29.5}, {1, 0, 0, 0, 1});
    };
    const std::vector<std::pair<int, double>> row = {{0, 1.0}, {1, -0.2}, {2, 0.25}, {3, 0.5}};
    // Points (x1, z, x3) of the row with x0 integral and x1 <= 20 z.
    auto expect_valid = [](const std::vector<double> &val, double rhs) {
        const double points[][3] = {{0, 0, 1}, {3.75, 1, 0}, {18.75, 1, 0}, {0, 1, 0.5}};
        for (const auto &p : points)
            EXPECT_LE(val[0] * p[0] + val[1] * p[1] + val[2] * p[2], rhs + 1e-12) << p[0];
    };
    std::vector<int> ind;
    std::vector<double> val;
    // Without partners: g = 0.2 / 0.5, 0.25 / 0.5 and 0.5 / 0.5: -0.4 x1 - 0.5 z - x3 <= -1.
    HandRow plain = make();
    GomoryRowResult res = plain.round(0, row, nullptr, &ind, &val);
    ASSERT_EQ(res.nnz, 3);
    EXPECT_EQ(ind, (std::vector<int>{1, 2, 3}));
    EXPECT_NEAR(val[0], -0.4, 1e-12);
    EXPECT_NEAR(val[1], -0.5, 1e-12);
    EXPECT_NEAR(val[2], -1.0, 1e-12);
    EXPECT_NEAR(res.rhs, -1.0, 1e-12);
    expect_valid(val, res.rhs);
    // Through the partner: alpha(z) = 0.25 - 0.2 * 20 = -3.75 (g = 0.25 / 0.5), the bound's
    // slack 0.2 (g = 0.4); back in x1 and z: -0.4 x1 + 8.5 z + x3 >= 1.
    const int partner[4] = {-1, 2, -1, -1};
    HandRow sub = make();
    res = sub.round(0, row, partner, &ind, &val);
    ASSERT_EQ(res.nnz, 3);
    EXPECT_EQ(ind, (std::vector<int>{1, 2, 3}));
    EXPECT_NEAR(val[0], 0.4 / 8.5, 1e-12);
    EXPECT_NEAR(val[1], -1.0, 1e-12);
    EXPECT_NEAR(val[2], -1.0 / 8.5, 1e-12);
    EXPECT_NEAR(res.rhs, -1.0 / 8.5, 1e-12);
    expect_valid(val, res.rhs);
    // A partner off its lower bound is not used.
    HandRow off = make();
    off.x[2] = 0.5;
    res = off.round(0, row, partner, &ind, &val);
    ASSERT_EQ(res.nnz, 3);
    EXPECT_NEAR(val[0], -0.4, 1e-12);
}

}  // namespace
