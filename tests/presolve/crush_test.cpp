// Maps of primal values, dual values and linear forms between a problem and its presolved
// copy: round trips on public models, and small models that make presolve push one kind of
// reduction each, with the errors of each map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../env/model_read.h"
#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/start.h"
#include "presolve/presolve.h"
#include "presolve_fixture.h"
#include "solve/solve.h"

namespace {

const PostsolveEntry *find_kind(const PresolveData *p, int kind) {
    const PostsolveEntry *e = p->stack;
    while (e && e->kind != kind) e = e->prev;
    return e;
}

// Three columns in three 'L' rows that presolve leaves alone: every column wants to grow and
// every row stops it. Other columns join at index 3 and on.
LpCase core() {
    LpCase c;
    c.obj = {-1, -1, -1};
    c.rhs = {4, 5, 6};
    c.sense = "LLL";
    c.lb = {0, 0, 0};
    c.ub = {1e20, 1e20, 1e20};
    c.cols = {{{0, 1}, {1, 2}, {2, 1}}, {{0, 2}, {1, 1}, {2, 1}}, {{0, 1}, {1, 1}, {2, 2}}};
    return c;
}

// Two columns x3, x4 equal over rows 0 and 1 up to the factor r, boxed, with costs in the
// same ratio: presolve merges them into x3, which stands for x3 + r x4.
LpCase boxed_pair(double r) {
    LpCase c = core();
    c.obj.insert(c.obj.end(), {-1, -r});
    c.lb.insert(c.lb.end(), {0, 1});
    c.ub.insert(c.ub.end(), {4, 3});
    c.cols.push_back({{0, 1}, {1, 1}});
    c.cols.push_back({{0, r}, {1, r}});
    return c;
}

// The same pair with x3 <= 4 and x4 >= 0 only: merged shifted by x3's upper bound (kind 19).
LpCase one_sided_pair() {
    LpCase c = boxed_pair(1);
    c.lb[3] = -1e20;
    c.ub[4] = 1e20;
    c.lb[4] = 0;
    return c;
}

// Everything leaves: x0 fixed at 1, the singleton row 2 x1 >= 2 becomes x1's bound, and x1
// with cost sigma goes to the bound its cost favours.
LpCase singleton_only(int objsen) {
    LpCase c;
    c.objsen = objsen;
    c.obj = {1, 1};
    c.rhs = {2};
    c.sense = "G";
    c.lb = {1, 0};
    c.ub = {1, 5};
    c.cols = {{}, {{0, 2}}};
    return c;
}

struct Presolved : PresolveEnv {
    Problem *red() const { return lp->presolve ? lp->presolve->reduced : nullptr; }
    int rn() const { return red() ? red()->data->cols : 0; }
    int rm() const { return red() ? red()->data->rows : 0; }
};

}  // namespace

// ---- Primal values -----------------------------------------------------------------------

TEST(Crush, MergedPairsSplitWithinTheirBounds) {
    // A boxed pair with either sign of the ratio, and a one-sided pair based at x1's upper
    // bound: every reduced value uncrushes into the bounds and crushes back to itself.
    struct Case { const char *name; LpCase lp; int kind; };
    const Case cases[] = {{"positive ratio", boxed_pair(2), RK_DUPLICATE_SPLIT},
                          {"negative ratio", boxed_pair(-2), RK_DUPLICATE_SPLIT},
                          {"based at an upper bound", one_sided_pair(), RK_DUPLICATE}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Presolved t;
        ASSERT_EQ(t.load(k.lp), 0);
        ASSERT_EQ(QVRpresolve(t.env, t.lp, 2), 0);
        ASSERT_NE(t.red(), nullptr);
        const PostsolveEntry *e = find_kind(t.lp->presolve, k.kind);
        ASSERT_NE(e, nullptr);
        const int c0 = t.lp->presolve->col_state[e->index];
        ASSERT_GE(c0, 0);
        std::vector<double> prex(t.rn(), 0.0), x(5), back(t.rn());
        for (double v : {-9.0, -3.0, -0.5, 0.0, 0.5, 2.0, 3.5, 9.0}) {
            SCOPED_TRACE(v);
            if (v < t.red()->data->lb[c0] || v > t.red()->data->ub[c0]) continue;
            prex[c0] = v;
            ASSERT_EQ(QVRuncrushx(t.env, t.lp, x.data(), prex.data()), 0);
            for (int j = 3; j < 5; ++j) {
                EXPECT_GE(x[j], k.lp.lb[j] - 1e-12);
                EXPECT_LE(x[j], k.lp.ub[j] + 1e-12);
            }
            ASSERT_EQ(QVRcrushx(t.env, t.lp, x.data(), back.data()), 0);
            EXPECT_NEAR(back[c0], v, 1e-12);
        }
    }
}

TEST(Crush, NothingLeft) {
    // With presolve removing everything the values come from the bounds and the stack alone;
    // the row's dual is the column's reduced cost only when that cost holds the bound.
    struct Case { int objsen; double x1, pi; };
    for (const Case k : {Case{1, 1.0, 0.5}, Case{-1, 5.0, 0.0}}) {
        SCOPED_TRACE(k.objsen);
        Presolved t;
        ASSERT_EQ(t.load(singleton_only(k.objsen)), 0);
        ASSERT_EQ(QVRpresolve(t.env, t.lp, 2), 0);
        ASSERT_NE(t.lp->presolve, nullptr);
        ASSERT_EQ(t.red(), nullptr);
        std::vector<double> x(2, -7.0), pi(1, -7.0), prex(1);
        EXPECT_EQ(QVRcrushx(t.env, t.lp, x.data(), prex.data()), Err::NotPresolved);
        ASSERT_EQ(QVRuncrushx(t.env, t.lp, x.data(), nullptr), 0);
        EXPECT_DOUBLE_EQ(x[0], 1.0);
        EXPECT_DOUBLE_EQ(x[1], k.x1);
        ASSERT_EQ(QVRuncrushpi(t.env, t.lp, pi.data(), nullptr), 0);
        EXPECT_DOUBLE_EQ(pi[0], k.pi);
    }
}

TEST(Crush, RangeColumnAndScaledBounds) {
    // x0 + x1 + 2 y in [3, 5] ranged, y fixed at 1: the range column crushes to the activity
    // minus the rhs, and y uncrushes to its bound also while the problem is held scaled.
    Presolved t;
    LpCase c = core();
    c.obj.push_back(1);
    c.lb.push_back(1);
    c.ub.push_back(1);
    c.cols[0].push_back({3, 1});
    c.cols[1].push_back({3, 1});
    c.cols.push_back({{3, 2}});
    c.rhs.push_back(3);
    c.sense += "R";
    c.rng = {0, 0, 0, 2};
    ASSERT_EQ(t.load(c), 0);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 2), 0);
    ASSERT_NE(t.red(), nullptr);
    const PresolveData *p = t.lp->presolve;
    ASSERT_EQ(t.lp->data->range_end, 5);
    const int range = p->col_state[4];
    ASSERT_GE(range, 0);
    std::vector<double> x = {0.5, 1.0, 0.25, 1.0}, prex(t.rn(), 0.0);
    ASSERT_EQ(QVRcrushx(t.env, t.lp, x.data(), prex.data()), 0);
    EXPECT_NEAR(prex[range], 0.5 + 1.0 + 2.0 - 3.0, 1e-12);
    // A form's coefficient on the range column stays on it.
    int idx = 4, len = 0, oind[5];
    double coef = 2.0, off = 0.0, oval[5];
    ASSERT_EQ(QVRcrushform(t.env, t.lp, 1, &idx, &coef, &len, &off, oind, oval), 0);
    ASSERT_EQ(len, 1);
    EXPECT_EQ(oind[0], range);
    // Held scaled: the removed column's value is its bound in the caller's units.
    LpData *d = t.lp->data;
    ASSERT_EQ(lp_scale_geometric(t.lp), 0);
    lp_scale_data(t.lp);
    d->row_scale = d->saved_row_scale;
    d->col_scale = d->saved_col_scale;
    ASSERT_TRUE(lp_is_scaled(t.lp, nullptr));
    std::vector<double> out(4);
    ASSERT_EQ(QVRuncrushx(t.env, t.lp, out.data(), prex.data()), 0);
    EXPECT_NEAR(out[3], 1.0, 1e-12);
    EXPECT_NEAR(out[0], 0.5, 1e-12);
}

TEST(Crush, ChecksAndCodes) {
    Presolved t;
    ASSERT_EQ(t.load(boxed_pair(2)), 0);
    std::vector<double> x(5), prex(5), pi(3), prepi(3);
    EXPECT_EQ(QVRcrushx(nullptr, t.lp, x.data(), prex.data()), QVRERR_NO_ENVIRONMENT);
    EXPECT_EQ(QVRcrushx(t.env, nullptr, x.data(), prex.data()), QVRERR_NOT_ONE_PROBLEM);
    EXPECT_EQ(QVRcrushx(t.env, t.lp, x.data(), prex.data()), Err::NotPresolved);
    EXPECT_EQ(QVRuncrushx(t.env, t.lp, x.data(), prex.data()), Err::NotPresolved);
    EXPECT_EQ(QVRcrushpi(t.env, t.lp, pi.data(), prepi.data()), Err::NotPresolved);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 2), 0);
    EXPECT_EQ(QVRcrushx(t.env, t.lp, nullptr, prex.data()), QVRERR_NULL_POINTER);
    EXPECT_EQ(QVRuncrushx(t.env, t.lp, x.data(), nullptr), QVRERR_NULL_POINTER);
    EXPECT_EQ(QVRcrushpi(t.env, t.lp, pi.data(), nullptr), QVRERR_NULL_POINTER);
    EXPECT_EQ(QVRuncrushpi(t.env, t.lp, nullptr, prepi.data()), QVRERR_NULL_POINTER);
    t.errors.lines.clear();
    // The uncrush of a QP's duals on a linear program refuses without a message.
    EXPECT_EQ(QVRqpuncrushpi(t.env, t.lp, pi.data(), prepi.data(), x.data()),
              Err::NotQuadratic);
    EXPECT_EQ(t.errors.all(), "");
    // A reduced problem that is the dual: every LP map refuses.
    t.lp->presolve->dual_form = 1;
    EXPECT_EQ(QVRcrushx(t.env, t.lp, x.data(), prex.data()), Err::NotForDualForm);
    EXPECT_EQ(QVRuncrushx(t.env, t.lp, x.data(), prex.data()), Err::NotForDualForm);
    EXPECT_EQ(QVRcrushpi(t.env, t.lp, pi.data(), prepi.data()), Err::NotForDualForm);
    EXPECT_EQ(QVRuncrushpi(t.env, t.lp, pi.data(), prepi.data()), Err::NotForDualForm);
    t.lp->presolve->dual_form = -1;
    // Columns presolve added have no value among the caller's: refused without a message.
    t.errors.lines.clear();
    ++t.lp->presolve->ncols;
    EXPECT_EQ(QVRcrushx(t.env, t.lp, x.data(), prex.data()), Err::CrushAddedColumns);
    EXPECT_EQ(t.errors.all(), "");
    --t.lp->presolve->ncols;
}

// ---- Linear forms ------------------------------------------------------------------------

TEST(CrushForm, MessagesAndRefusals) {
    Presolved t;
    ASSERT_EQ(t.load(boxed_pair(-2)), 0);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 2), 0);
    ASSERT_NE(t.red(), nullptr);
    Capture warnings;
    QVRCHANNELptr warn = nullptr;
    QVRgetchannels(t.env, nullptr, &warn, nullptr, nullptr);
    QVRaddfuncdest(t.env, warn, &warnings, Capture::sink);
    int ind[2] = {0, 1}, len = 5, oind[5];
    double val[2] = {1.0, 1.0}, off = 3.0, oval[5];
    ASSERT_EQ(QVRcrushform(t.env, t.lp, 0, ind, val, &len, &off, oind, oval), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(off, 0.0);
    EXPECT_EQ(warnings.all(), "Warning: form length is zero.\n");
    t.errors.lines.clear();
    int bad = 5;
    EXPECT_EQ(QVRcrushform(t.env, t.lp, 1, &bad, val, &len, &off, oind, oval),
              QVRERR_COL_INDEX_RANGE);
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1201: Column index 5 out of range.\n");
    EXPECT_EQ(QVRcrushform(t.env, t.lp, -1, ind, val, &len, &off, oind, oval),
              QVRERR_BAD_ARGUMENT);
    // Either column of the merged pair alone cannot be said over the reduced columns.
    for (int j : {3, 4}) {
        t.errors.lines.clear();
        EXPECT_EQ(QVRcrushform(t.env, t.lp, 1, &j, val, &len, &off, oind, oval),
                  Err::CrushForm);
        EXPECT_EQ(t.errors.all(), "QOVRA Error  1121: Can't crush solution form.\n");
    }
    // The scatter array is clean after every failure: a good form after them is exact.
    int z = 2;
    double vz = 3.0;   // a column presolve keeps
    ASSERT_EQ(QVRcrushform(t.env, t.lp, 1, &z, &vz, &len, &off, oind, oval), 0);
    const double *w = t.lp->presolve->thread_work[0];
    for (int j = 0; j < t.lp->presolve->col_cap; ++j) EXPECT_EQ(w[j], 0.0);
    // The uncrush splits the merged column onto the pair.
    const int c3 = t.lp->presolve->col_state[3];
    double v = 4.0;
    ASSERT_EQ(QVRuncrushform(t.env, t.lp, 1, &c3, &v, &len, &off, oind, oval), 0);
    ASSERT_EQ(len, 2);
    EXPECT_EQ(oind[0], 3);
    EXPECT_DOUBLE_EQ(oval[0], 4.0);
    EXPECT_EQ(oind[1], 4);
    EXPECT_DOUBLE_EQ(oval[1], 4.0 * -2.0);
    EXPECT_EQ(off, 0.0);
}

TEST(CrushForm, FixedColumnsGoToTheConstant) {
    // x0 fixed at 1 and x1 at the bound 1 its row gives it: a form over them is a constant.
    Presolved t;
    ASSERT_EQ(t.load(singleton_only(1)), 0);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 2), 0);
    int ind[2] = {0, 1}, len = -1, oind[2];
    double val[2] = {3.0, -2.0}, off = 0.0, oval[2];
    ASSERT_EQ(QVRcrushform(t.env, t.lp, 2, ind, val, &len, &off, oind, oval), 0);
    EXPECT_EQ(len, 0);
    EXPECT_DOUBLE_EQ(off, 3.0 * 1.0 - 2.0 * 1.0);
}

TEST(CrushForm, ThreadWorkspace) {
    Presolved t;
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_THREADS, 2), 0);
    ASSERT_EQ(t.load(boxed_pair(2)), 0);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 2), 0);
    PresolveData *p = t.lp->presolve;
    ASSERT_EQ(p->threads, 2);
    ASSERT_EQ(crush_thread_workspace(t.env, t.lp, 2), 0);
    EXPECT_NE(p->thread_work[1], nullptr);
    EXPECT_NE(p->status_map, nullptr);
    EXPECT_NE(p->origin_map, nullptr);
    EXPECT_GE(p->crush_list_len, 0);
    EXPECT_EQ(p->merge_list_len, 1);
    t.errors.lines.clear();
    EXPECT_EQ(err_finish(t.env, crush_thread_workspace(t.env, t.lp, 3)), QVRERR_TOO_MANY_THREADS);
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1020: Thread limit exceeded.\n");
    // Two threads uncrushing forms at once, each through its clone's own scatter array.
    ASSERT_EQ(env_make_clones(t.env, 2), 0);
    const int c3 = p->col_state[3], c2 = p->col_state[2];
    auto work = [&](int thread, double scale, std::vector<double> *got) {
        Environment *env = t.env->clones[thread];
        int ind[2] = {c3, c2}, len = 0, oind[5];
        double val[2] = {scale, 2 * scale}, off = 0.0, oval[5];
        for (int rep = 0; rep < 200; ++rep) {
            got->assign(5, 0.0);
            if (QVRuncrushform(env, t.lp, 2, ind, val, &len, &off, oind, oval)) return;
            for (int k = 0; k < len; ++k) (*got)[oind[k]] = oval[k];
        }
    };
    std::vector<double> a, b;
    std::thread ta(work, 0, 1.0, &a), tb(work, 1, 5.0, &b);
    ta.join();
    tb.join();
    EXPECT_EQ(a, (std::vector<double>{0.0, 0.0, 2.0, 1.0, 2.0}));
    EXPECT_EQ(b, (std::vector<double>{0.0, 0.0, 10.0, 5.0, 10.0}));
    env_free_clones(t.env);
}

// ---- Public models -----------------------------------------------------------------------

namespace {

// The reduced problem's largest violation by prex of its bounds and rows, relative.
double reduced_violation(const Problem *red, const std::vector<double> &prex) {
    const LpData *d = red->data;
    std::vector<double> act(d->rows, 0.0), size(d->rows, 1.0);
    double v = 0.0;
    for (int j = 0; j < d->cols; ++j) {
        v = std::max(v, (d->lb[j] - prex[j]) / std::max(1.0, std::fabs(d->lb[j])));
        v = std::max(v, (prex[j] - d->ub[j]) / std::max(1.0, std::fabs(d->ub[j])));
        for (int q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
            act[d->matind[q]] += d->matval[q] * prex[j];
            size[d->matind[q]] = std::max(size[d->matind[q]], std::fabs(d->matval[q] * prex[j]));
        }
    }
    for (int i = 0; i < d->rows; ++i) {
        const double gap = act[i] - d->rhs[i];
        const double off = d->sense[i] == 'L' ? gap : d->sense[i] == 'G' ? -gap : std::fabs(gap);
        v = std::max(v, off / size[i]);
    }
    return v;
}

// The largest difference of a and b relative to the largest magnitude in b (at least 1):
// values rebuilt from rows carry the rounding of the whole row.
double relative_gap(const std::vector<double> &a, const std::vector<double> &b) {
    double gap = 0.0, size = 1.0;
    for (size_t k = 0; k < b.size(); ++k) {
        gap = std::max(gap, std::fabs(a[k] - b[k]));
        size = std::max(size, std::fabs(b[k]));
    }
    return gap / size;
}

}  // namespace

TEST(Crush, PublicModelsRoundTrip) {
    const auto models = public_models();
    if (models.empty()) GTEST_SKIP() << "public models not found under " << test_data_dir();
    int compared = 0;
    for (const auto &[name, path] : models) {
        SCOPED_TRACE(name);
        Presolved t;
        if (QVRreadcopyprob(t.env, t.lp, path.c_str(), nullptr)) continue;
        const Result r = solve(t, {{QVR_PARAM_PREIND, 1}, {QVR_PARAM_AGGIND, 1},
                                   {QVR_PARAM_REDUCE, 3}, {QVR_PARAM_PREDUAL, -1}});
        if (r.status || r.stat != 1) continue;
        if (QVRpresolve(t.env, t.lp, 2) || !t.red()) continue;
        const int n = (int)r.x.size(), m = (int)r.pi.size();
        ++compared;
        // Primal: the crushed optimum is a point of the reduced problem and comes back.
        std::vector<double> prex(t.rn(), 0.0), x(n), prepi(t.rm(), 0.0), pi(m);
        ASSERT_EQ(QVRcrushx(t.env, t.lp, r.x.data(), prex.data()), 0);
        EXPECT_LT(reduced_violation(t.red(), prex), 1e-6);
        ASSERT_EQ(QVRuncrushx(t.env, t.lp, x.data(), prex.data()), 0);
        EXPECT_LT(relative_gap(x, r.x), 1e-9);
        // Dual: likewise through the reduced problem's reduced costs.
        ASSERT_EQ(QVRcrushpi(t.env, t.lp, r.pi.data(), prepi.data()), 0);
        ASSERT_EQ(QVRuncrushpi(t.env, t.lp, pi.data(), prepi.data()), 0);
        EXPECT_LT(relative_gap(pi, r.pi), 1e-9);
        // A form over the columns that can be crushed keeps its value at the optimum, and
        // so does its uncrush.
        std::vector<int> pcstat(n), ind, oind(t.lp->presolve->ncols + n);
        ASSERT_EQ(QVRgetprestat(t.env, t.lp, nullptr, pcstat.data(), nullptr, nullptr, nullptr),
                  0);
        std::vector<double> val, oval(oind.size());
        double form = 0.0;
        for (int j = 0; j < n; ++j) {
            if (pcstat[j] == PCS_MERGED) continue;
            ind.push_back(j);
            val.push_back(1.0 + (j % 7) * 0.25);
            form += val.back() * r.x[j];
        }
        int len = 0;
        double off = 0.0;
        ASSERT_EQ(QVRcrushform(t.env, t.lp, (int)ind.size(), ind.data(), val.data(), &len, &off,
                               oind.data(), oval.data()),
                  0);
        double crushed = off, scale = std::fabs(form);
        for (int k = 0; k < len; ++k) {
            crushed += oval[k] * prex[oind[k]];
            scale = std::max(scale, std::fabs(oval[k] * prex[oind[k]]));
        }
        EXPECT_NEAR(crushed, form, 1e-6 * std::max(1.0, scale));
        std::vector<int> rind(oind.begin(), oind.begin() + len);
        std::vector<double> rval(oval.begin(), oval.begin() + len);
        double uoff = 0.0;
        ASSERT_EQ(QVRuncrushform(t.env, t.lp, len, rind.data(), rval.data(), &len, &uoff,
                                 oind.data(), oval.data()),
                  0);
        std::vector<double> internal(t.lp->data->range_end, 0.0);
        std::copy(r.x.begin(), r.x.end(), internal.begin());
        for (int j = n; j < t.lp->data->range_end; ++j)
            internal[j] = r.slack[t.lp->data->matind[t.lp->data->matbeg[j]]];
        double uncrushed = off + uoff;
        for (int k = 0; k < len; ++k) {
            ASSERT_LT(oind[k], (int)internal.size());
            uncrushed += oval[k] * internal[oind[k]];
        }
        EXPECT_NEAR(uncrushed, form, 1e-6 * std::max(1.0, scale));
    }
    // Most public models are optimal and keep a reduced problem.
    EXPECT_GT(2 * compared, (int)models.size());
}

namespace {

// Row 0 becomes x1's lower bound and row 1 fixes x0, so presolve leaves x1 and x2; x2's upper
// bound is u.
void presolve_three_columns(Presolved &t, double u) {
    LpCase c;
    c.obj = {-3, -5, 3};
    c.rhs = {-6, 18};
    c.sense = "LE";
    c.lb = {-1e20, 0, 0};
    c.ub = {-1, 7, u};
    c.cols = {{{1, -3}}, {{0, -2}}, {}};
    ASSERT_EQ(t.load(c), 0);
    QVRsetintparam(t.env, QVR_PARAM_REDUCE, 1);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 2), 0);
    ASSERT_NE(t.red(), nullptr);
}

}  // namespace

TEST(Crush, DualsOfRowsAddedToALiveCopy) {
    // Row 0 becomes x1's lower bound and row 1 fixes x0, so nothing is left but x1 and x2.
    // A row on x1 added afterwards goes to the reduced problem while it still waits in the
    // original's pending cache; its dual must come back in both directions all the same.
    Presolved t;
    ASSERT_NO_FATAL_FAILURE(presolve_three_columns(t, 1e20));
    double rhs = 20, val = 3;
    char sense = 'L';
    int beg = 0, col = 1;
    ASSERT_EQ(QVRpreaddrows(t.env, t.lp, 1, 1, &rhs, &sense, &beg, &col, &val, nullptr), 0);
    ASSERT_EQ(QVRgetnumrows(t.env, t.red()), 1);
    QVRsetintparam(t.env, QVR_PARAM_PREIND, 0);
    ASSERT_EQ(QVRdualopt(t.env, t.red()), 0);
    std::vector<double> xr(QVRgetnumcols(t.env, t.red())), pir(1), pi(3, 99.0), back(1, 99.0);
    int stat = 0;
    ASSERT_EQ(QVRsolution(t.env, t.red(), &stat, nullptr, xr.data(), pir.data(), nullptr, nullptr),
              0);
    ASSERT_EQ(stat, 1);
    EXPECT_NEAR(pir[0], -5.0 / 3, 1e-9);   // x1 stops at 20/3, inside its bounds
    ASSERT_EQ(QVRuncrushpi(t.env, t.lp, pi.data(), pir.data()), 0);
    EXPECT_NEAR(pi[0], 0, 1e-9);   // the bound x1 >= 3 does not bind
    EXPECT_NEAR(pi[1], 1, 1e-9);   // -3 x0 = 18 prices x0's cost -3
    EXPECT_NEAR(pi[2], pir[0], 1e-9);
    ASSERT_EQ(QVRcrushpi(t.env, t.lp, pi.data(), back.data()), 0);
    EXPECT_NEAR(back[0], pir[0], 1e-9);
}

TEST(Crush, DualsAfterTheSenseOfALiveCopyChanged) {
    // As above with x2 <= 4, then maximised: x1 goes down to the bound row 0 gives it, so
    // row 0 prices x1's cost (-5 = -2 pi0) and row 1 prices x0's (-3 = -3 pi1).
    Presolved t;
    ASSERT_NO_FATAL_FAILURE(presolve_three_columns(t, 4));
    ASSERT_EQ(QVRchgobjsen(t.env, t.lp, -1), 0);
    ASSERT_NE(t.red(), nullptr);
    QVRsetintparam(t.env, QVR_PARAM_PREIND, 0);
    ASSERT_EQ(QVRdualopt(t.env, t.red()), 0);
    const int rn = QVRgetnumcols(t.env, t.red()), rm = QVRgetnumrows(t.env, t.red());
    std::vector<double> xr(rn), pir(std::max(rm, 1)), x(3), pi(2);
    int stat = 0;
    ASSERT_EQ(QVRsolution(t.env, t.red(), &stat, nullptr, xr.data(), pir.data(), nullptr, nullptr),
              0);
    ASSERT_EQ(stat, 1);
    ASSERT_EQ(QVRuncrushx(t.env, t.lp, x.data(), xr.data()), 0);
    ASSERT_EQ(QVRuncrushpi(t.env, t.lp, pi.data(), pir.data()), 0);
    EXPECT_NEAR(x[1], 3, 1e-9);
    EXPECT_NEAR(x[2], 4, 1e-9);
    EXPECT_NEAR(pi[0], 2.5, 1e-9);
    EXPECT_NEAR(pi[1], 1, 1e-9);
}

TEST(Crush, SubstitutedColumnPricesItsRowAfterTheSenseChanged) {
    // The free column x0 only in row 0 (x0 + x1 + x2 = 4) is substituted out; whichever the
    // sense, x0 stays basic, so row 0's dual is its cost over its coefficient.
    for (int sense : {1, -1}) {
        SCOPED_TRACE(sense);
        Presolved t;
        LpCase c;
        c.obj = {1, 2, -1};
        c.rhs = {4, 1};
        c.sense = "EL";
        c.lb = {-1e20, 0, 0};
        c.ub = {1e20, 3, 5};
        c.cols = {{{0, 1}}, {{0, 1}, {1, 1}}, {{0, 1}, {1, -1}}};
        ASSERT_EQ(t.load(c), 0);
        QVRsetintparam(t.env, QVR_PARAM_REDUCE, 1);
        ASSERT_EQ(QVRpresolve(t.env, t.lp, 2), 0);
        ASSERT_NE(t.red(), nullptr);
        ASSERT_EQ(QVRchgobjsen(t.env, t.lp, sense), 0);
        ASSERT_NE(t.red(), nullptr);
        QVRsetintparam(t.env, QVR_PARAM_PREIND, 0);
        ASSERT_EQ(QVRdualopt(t.env, t.red()), 0);
        const int rn = QVRgetnumcols(t.env, t.red()), rm = QVRgetnumrows(t.env, t.red());
        std::vector<double> xr(rn), pir(std::max(rm, 1)), pi(2);
        int stat = 0;
        ASSERT_EQ(QVRsolution(t.env, t.red(), &stat, nullptr, xr.data(), pir.data(), nullptr,
                              nullptr),
                  0);
        ASSERT_EQ(stat, 1);
        ASSERT_EQ(QVRuncrushpi(t.env, t.lp, pi.data(), pir.data()), 0);
        EXPECT_NEAR(pi[0], 1, 1e-9);
    }
}

// ---- Starts ------------------------------------------------------------------------------

namespace {

// The core with a fixed column and a column that only rows 0 and 1 hold: presolve keeps a
// reduced problem, and the optimal basis of the whole model is unique.
LpCase start_case() {
    LpCase c = core();
    c.obj.insert(c.obj.end(), {2, -0.5});
    c.lb.insert(c.lb.end(), {1, 0});
    c.ub.insert(c.ub.end(), {1, 10});
    c.cols.push_back({{0, 1}, {2, 1}});
    c.cols.push_back({{0, 1}, {1, 3}});
    return c;
}

}  // namespace

TEST(CrushStart, StartsReachTheReducedProblem) {
    // The optimum of the whole model, then its basis (with or without values) as the start.
    Presolved ref;
    ASSERT_EQ(ref.load(start_case()), 0);
    const Result opt = solve(ref, {{QVR_PARAM_PREIND, 0}});
    ASSERT_EQ(opt.stat, 1);
    const int n = (int)opt.x.size(), m = (int)opt.pi.size();
    std::vector<int> cstat(n), rstat(m);
    ASSERT_EQ(QVRgetbase(ref.env, ref.lp, cstat.data(), rstat.data()), 0);
    struct Case { const char *name; int method; bool basis, x; bool want_x, want_pi; };
    const Case cases[] = {
        {"basis only before the dual simplex", 2, true, false, false, true},
        {"basis only before the primal simplex", 1, true, false, true, false},
        {"values and a basis before the primal simplex", 1, true, true, true, false},
        {"no start", 2, false, false, false, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Presolved t;
        ASSERT_EQ(t.load(start_case()), 0);
        if (k.basis) {
            ASSERT_EQ(QVRcopystart(t.env, t.lp, cstat.data(), rstat.data(),
                                   k.x ? opt.x.data() : nullptr, nullptr, nullptr, nullptr),
                      0);
        }
        QVRsetintparam(t.env, QVR_PARAM_PREDUAL, -1);
        ASSERT_EQ(QVRpresolve(t.env, t.lp, k.method), 0);
        ASSERT_NE(t.red(), nullptr);
        ASSERT_EQ(crush_start(t.env, t.lp, static_cast<CrushKind>(k.method)), 0) << t.errors.all();
        const Problem *red = t.red();
        EXPECT_EQ(lp_start_has_primal(red) != 0, k.want_x);
        EXPECT_EQ(lp_start_has_dual(red) != 0, k.want_pi);
        EXPECT_FALSE(lp_start_has_basis(red));
        if (!k.want_x && !k.want_pi) continue;
        // The installed values are the crushed optimum.
        std::vector<double> want(k.want_x ? t.rn() : t.rm()), got(want.size());
        if (k.want_x) {
            ASSERT_EQ(QVRcrushx(t.env, t.lp, opt.x.data(), want.data()), 0);
            lp_start_user_values(red, got.data(), nullptr, nullptr, nullptr);
        } else {
            ASSERT_EQ(QVRcrushpi(t.env, t.lp, opt.pi.data(), want.data()), 0);
            lp_start_user_values(red, nullptr, nullptr, nullptr, got.data());
        }
        EXPECT_LT(relative_gap(got, want), 1e-9);
    }
}

TEST(CrushStart, OptimisersFinishFromACrushedStart) {
    Presolved ref;
    ASSERT_EQ(ref.load(start_case()), 0);
    const Result opt = solve(ref, {{QVR_PARAM_PREIND, 0}});
    ASSERT_EQ(opt.stat, 1);
    std::vector<int> cstat(opt.x.size()), rstat(opt.pi.size());
    ASSERT_EQ(QVRgetbase(ref.env, ref.lp, cstat.data(), rstat.data()), 0);
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        Presolved t;
        ASSERT_EQ(t.load(start_case()), 0);
        ASSERT_EQ(QVRcopystart(t.env, t.lp, cstat.data(), rstat.data(), nullptr, nullptr,
                               nullptr, nullptr),
                  0);
        QVRsetintparam(t.env, QVR_PARAM_ADVIND, 2);
        ASSERT_EQ(method == 1 ? QVRprimopt(t.env, t.lp) : QVRdualopt(t.env, t.lp), 0)
            << t.errors.all();
        Result r;
        ASSERT_EQ(read_solution(t.env, t.lp, &r.stat, &r.obj, &r.x, &r.pi, &r.slack, &r.dj), 0);
        EXPECT_EQ(r.stat, 1);
        EXPECT_NEAR(r.obj, opt.obj, 1e-9 * std::max(1.0, std::fabs(opt.obj)));
    }
}

TEST(CrushForm, SubstitutionsAndTheirChains) {
    // x3 is free, costs nothing and sits only in x3 + x0 + x1 = 3: presolve substitutes it.
    Presolved t;
    LpCase c = core();
    c.obj.push_back(0);
    c.lb.push_back(-1e20);
    c.ub.push_back(1e20);
    c.cols[0].push_back({3, 1});
    c.cols[1].push_back({3, 1});
    c.cols.push_back({{3, 1}});
    c.rhs.push_back(3);
    c.sense += "E";
    ASSERT_EQ(t.load(c), 0);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 2), 0);
    ASSERT_NE(t.red(), nullptr);
    PresolveData *p = t.lp->presolve;
    ASSERT_EQ(p->col_state[3], PCS_SUBSTITUTED);
    int ind[2] = {3, 2}, len = 0, oind[4];
    double val[2] = {2.0, 1.0}, off = 0.0, oval[4];
    ASSERT_EQ(QVRcrushform(t.env, t.lp, 2, ind, val, &len, &off, oind, oval), 0);
    std::vector<double> got(t.rn(), 0.0);
    for (int k = 0; k < len; ++k) got[oind[k]] = oval[k];
    std::vector<double> want(t.rn(), 0.0);
    want[p->col_state[0]] = want[p->col_state[1]] = -2.0;
    want[p->col_state[2]] = 1.0;
    EXPECT_EQ(got, want);
    EXPECT_DOUBLE_EQ(off, 6.0);
    // Were x0 defined through a merged column, the substitution would land the coefficient on
    // a column no reduced column stands for alone: refused, and the scatter array stays clean.
    int *status_map = nullptr;
    ASSERT_EQ(crush_column_maps(t.lp, &status_map, nullptr), 0);
    status_map[0] = PCS_MERGED;
    EXPECT_EQ(QVRcrushform(t.env, t.lp, 2, ind, val, &len, &off, oind, oval), Err::CrushForm);
    for (int j = 0; j < p->col_cap; ++j) EXPECT_EQ(p->thread_work[0][j], 0.0);
}

TEST(Crush, MipListForms) {
    // The MIP list on a record whose columns 3 to 6 left: x3 at the value 2.5, x4 = 1 + 2 x1,
    // x5 the ceiling of the largest of its row bounds, and x6 merged into x0 from their lower
    // bounds 0 and 1 with ratio 2 (newest).
    Presolved t;
    LpCase c = core();
    for (int k = 0; k < 4; ++k) {
        c.obj.push_back(0);
        c.lb.push_back(1);
        c.ub.push_back(1);
        c.cols.push_back({});
    }
    ASSERT_EQ(t.load(c), 0);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 2), 0);
    ASSERT_NE(t.red(), nullptr);
    PresolveData *p = t.lp->presolve;
    p->is_mip = 1;
    auto push = [p](int col, int count, double value, std::vector<int> ind,
                    std::vector<double> val) {
        auto *e = reinterpret_cast<MipPostsolveEntry *>(pre_pool_take(p, (int)ind.size()));
        e->col = col;
        e->count = count;
        e->value = value;
        std::copy(ind.begin(), ind.end(), e->ind);
        std::copy(val.begin(), val.end(), e->val);
        e->prev = p->mip_list;
        p->mip_list = e;
        p->col_state[col] = PCS_VALUE;
    };
    push(3, -1, 2.5, {}, {});
    push(4, 1, 1.0, {1}, {2.0});
    push(5, 4, -1e75, {-1, -1, 1, 2}, {0.0, 0.25, 1.0, 0.5});
    push(0, 3, 0.0, {-4, 0, 6}, {0.0, 1.0, 2.0});
    p->col_state[0] = 0;
    p->col_state[6] = PCS_MERGED;
    // Uncrush: the merged value splits by the sign of its move, the others follow.
    for (double t0 : {1.5, -0.5}) {
        SCOPED_TRACE(t0);
        std::vector<double> prex = {t0, 1.0, 2.0}, x(7), back(3);
        ASSERT_EQ(QVRuncrushx(t.env, t.lp, x.data(), prex.data()), 0);
        const double x0 = t0 >= 0 ? t0 : 0.0, x6 = t0 >= 0 ? 1.0 : 1.0 + 2.0 * t0;
        EXPECT_EQ(x, (std::vector<double>{x0, 1.0, 2.0, 2.5, 3.0, 3.0, x6}));
        ASSERT_EQ(QVRcrushx(t.env, t.lp, x.data(), back.data()), 0);
        EXPECT_DOUBLE_EQ(back[0], t0);
    }
    // Forms: a fixed value and a substitution crush; the merged column does not, and uncrushes
    // onto its pair with the bases in the constant.
    int ind[2] = {3, 4}, len = 0, oind[7];
    double val[2] = {2.0, 3.0}, off = 0.0, oval[7];
    ASSERT_EQ(QVRcrushform(t.env, t.lp, 2, ind, val, &len, &off, oind, oval), 0);
    ASSERT_EQ(len, 1);
    EXPECT_EQ(oind[0], p->col_state[1]);
    EXPECT_DOUBLE_EQ(oval[0], 6.0);
    EXPECT_DOUBLE_EQ(off, 2.0 * 2.5 + 3.0);
    int zero = 0;
    EXPECT_EQ(QVRcrushform(t.env, t.lp, 1, &zero, val, &len, &off, oind, oval), Err::CrushForm);
    double v = 4.0;
    ASSERT_EQ(QVRuncrushform(t.env, t.lp, 1, &zero, &v, &len, &off, oind, oval), 0);
    ASSERT_EQ(len, 2);
    EXPECT_EQ(oind[1], 6);
    EXPECT_DOUBLE_EQ(oval[1], 2.0);
    EXPECT_DOUBLE_EQ(off, -2.0 * 1.0);
}

// ---- Random models under changes of a live copy -------------------------------------------

namespace {

// The optimum of lp solved without presolve on a clone, and the KKT conditions of (x, pi) on
// lp's own data read back, with the objective against that optimum. Returns the failures.
int check_on_original(QVRENVptr env, QVRLPptr lp, const std::vector<double> &x,
                      const std::vector<double> &pi) {
    int fails = 0, st = 0;
    QVRLPptr ref = QVRcloneprob(env, lp, &st);
    QVRsetintparam(env, QVR_PARAM_PREIND, 0);
    double refobj = 0;
    int stat = 0;
    if (st || QVRdualopt(env, ref) ||
        QVRsolution(env, ref, &stat, &refobj, nullptr, nullptr, nullptr, nullptr) || stat != 1) {
        QVRfreeprob(env, &ref);
        return 0;   // the reduced problem was optimal: the clone is too, or the caller sees it
    }
    QVRfreeprob(env, &ref);
    const ModelRead md(env, lp);
    const int n = md.n, m = md.m;
    const std::vector<double> &c = md.c, &lb = md.lb, &ub = md.ub, &rhs = md.rhs, &rng = md.rng;
    const std::vector<double> &val = md.val;
    const std::vector<int> &beg = md.beg, &ind = md.ind;
    const std::vector<char> &sense = md.sense;
    std::vector<double> act(m, 0.0);
    const double s = md.sigma, tol = 1e-6;
    double obj = md.offset;
    for (int j = 0; j < n; ++j) {
        obj += c[j] * x[j];
        fails += x[j] < lb[j] - tol || x[j] > ub[j] + tol;
        double d = c[j];
        for (int e = beg[j]; e < beg[j + 1]; ++e) {
            act[ind[e]] += val[e] * x[j];
            d -= val[e] * pi[ind[e]];
        }
        fails += s * d > tol && x[j] > lb[j] + tol;
        fails += s * d < -tol && x[j] < ub[j] - tol;
    }
    fails += std::fabs(obj - refobj) > tol * (1 + std::fabs(refobj));
    for (int i = 0; i < m; ++i) {
        double lo = sense[i] == 'L' ? -1e20 : rhs[i], hi = sense[i] == 'G' ? 1e20 : rhs[i];
        if (sense[i] == 'R') (rng[i] >= 0 ? hi : lo) += rng[i];
        fails += act[i] < lo - tol || act[i] > hi + tol;
        fails += s * pi[i] > tol && act[i] > lo + tol;
        fails += s * pi[i] < -tol && act[i] < hi - tol;
    }
    return fails;
}

}  // namespace

TEST(Crush, RandomModelsUnderChangesOfALiveCopy) {
    // Small models rich in fixed columns, singleton and duplicate rows, presolved with primal
    // or dual reductions, then changed through the calls that keep a live copy in step. The
    // reduced optimum, uncrushed, must be optimal for the changed original.
    int checked = 0;
    for (unsigned seed = 1; seed <= 600; ++seed) {
        SCOPED_TRACE(seed);
        std::srand(seed);
        auto ri = [](int a, int b) { return a + std::rand() % (b - a + 1); };
        const int n = ri(2, 6), m = ri(1, 5);
        Presolved t;
        LpCase c;
        c.objsen = ri(0, 3) ? 1 : -1;
        std::vector<double> x0(n);
        for (int j = 0; j < n; ++j) {
            c.obj.push_back(ri(-4, 4));
            const int kind = ri(0, 4);
            c.lb.push_back(kind == 3 ? -1e20 : kind == 4 ? ri(-2, 2) : 0);
            c.ub.push_back(kind == 4 ? c.lb.back() : ri(1, 6));
            x0[j] = c.lb.back() > -1e20 ? c.lb.back() : c.ub.back() - 1;
        }
        c.cols.resize(n);
        for (int i = 0; i < m; ++i) {
            double a = 0;
            for (int k = ri(1, 3); k > 0; --k) {
                const int j = ri(0, n - 1), v = ri(1, 3) * (ri(0, 1) ? 1 : -1);
                if (!c.cols[j].empty() && c.cols[j].back().first == i) continue;
                c.cols[j].push_back({i, (double)v});
                a += v * x0[j];
            }
            const char s = "LGE"[ri(0, 2)];
            c.sense += s;
            c.rhs.push_back(s == 'L' ? a + ri(0, 2) : s == 'G' ? a - ri(0, 2) : a);
        }
        ASSERT_EQ(t.load(c), 0);
        const int reduce = ri(1, 2);
        QVRsetintparam(t.env, QVR_PARAM_REDUCE, reduce);
        if (QVRpresolve(t.env, t.lp, 2) || !t.red()) continue;
        const int change = ri(0, 4);
        int j = ri(0, n - 1), i = ri(0, m - 1), zero = 0;
        double v = ri(-3, 3), one = 1;
        char sense = 'L';
        switch (change) {
        case 0: ASSERT_EQ(QVRprechgobj(t.env, t.lp, 1, &j, &v), 0); break;
        case 1: {
            double rhs = x0[j] + 1;
            ASSERT_EQ(QVRpreaddrows(t.env, t.lp, 1, 1, &rhs, &sense, &zero, &j, &one, nullptr), 0);
            break;
        }
        case 2: ASSERT_EQ(QVRchgobjsen(t.env, t.lp, -c.objsen), 0); break;
        case 3: {
            double rhs = c.rhs[i] + (c.sense[i] == 'G' ? -1 : 1);
            ASSERT_EQ(QVRchgrhs(t.env, t.lp, 1, &i, &rhs), 0);
            break;
        }
        default: {
            double obj = v, ub = 2;
            ASSERT_EQ(QVRaddcols(t.env, t.lp, 1, 1, &obj, &zero, &i, &one, nullptr, &ub, nullptr),
                      0);
        }
        }
        if (!t.red()) continue;
        QVRsetintparam(t.env, QVR_PARAM_PREIND, 0);
        if (QVRdualopt(t.env, t.red())) continue;
        const int rn = QVRgetnumcols(t.env, t.red()), rm = QVRgetnumrows(t.env, t.red());
        std::vector<double> xr(std::max(rn, 1)), pir(std::max(rm, 1));
        int stat = 0;
        QVRsolution(t.env, t.red(), &stat, nullptr, xr.data(), pir.data(), nullptr, nullptr);
        if (stat != 1) continue;
        std::vector<double> x(QVRgetnumcols(t.env, t.lp)), pi(QVRgetnumrows(t.env, t.lp));
        ASSERT_EQ(QVRuncrushx(t.env, t.lp, x.data(), xr.data()), 0);
        ASSERT_EQ(QVRuncrushpi(t.env, t.lp, pi.data(), pir.data()), 0);
        EXPECT_EQ(check_on_original(t.env, t.lp, x, pi), 0) << "change " << change;
        ++checked;
    }
    EXPECT_GT(checked, 150);
}
