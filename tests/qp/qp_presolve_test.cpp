// QPs through presolve: the presolved solve agrees with the direct one, a fixed quadratic
// column moves its couplings into the objective, a QP whose quadratic terms all go is solved
// as an LP, the roads that skip or abandon presolve, the maps of a presolved QP, the summary
// lines, and the public QP models under the presolve settings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../bench/qps_constant.h"
#include "maros_models.h"
#include "../env/scratch_dir.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "presolve/presolve.h"
#include "qp_fixture.h"
#include "qp_solution.h"

namespace {

using OptFn = int (*)(QVRENVptr, QVRLPptr);

constexpr int kProbLp = 0;   // problem types
constexpr int kProbQp = 5;

struct Method {
    const char *name;
    OptFn opt;
    int number;
};
const Method kMethods[] = {{"primal", QVRprimopt, 1}, {"dual", QVRdualopt, 2}};

// A QP case with its warning and error channels captured.
struct PreRun : QpCase {
    Capture warnings, errors;
    explicit PreRun(int cols, std::vector<double> obj = {}, std::vector<double> lb = {},
                    std::vector<double> ub = {})
        : QpCase(cols, obj, lb, ub) {
        QVRCHANNELptr warn = nullptr, err = nullptr;
        QVRgetchannels(env, nullptr, &warn, &err, nullptr);
        QVRaddfuncdest(env, warn, &warnings, Capture::sink);
        QVRaddfuncdest(env, err, &errors, Capture::sink);
    }
    int stat() { return QVRgetstat(env, lp); }
    double obj() {
        double v = 0.0;
        QVRgetobjval(env, lp, &v);
        return v;
    }
};

// TINYQP with a third column fixed at 1 and Q = [[2,1,1],[1,2,0],[1,0,1]]: the optimum is
// x = (0, 1, 1) with objective 1.5 and the row's dual 2.
void make_fixed_x3(QpCase &p) {
    p.row({1, 1, 0}, 'G', 1.0);
    p.quad({2, 1, 1, 1, 2, 0, 1, 0, 1});
}

// min x1 + x2 + x3^2, x1 + x2 >= 1, x3 fixed at 2: optimum 5.
void make_qp_to_lp(QpCase &p) {
    p.row({1, 1, 0}, 'G', 1.0);
    p.diag({0, 0, 2});
}

}  // namespace

TEST(QpPresolve, TinyQpGivesTheDirectResultsAndTheTimeLine) {
    for (const Method &m : kMethods) {
        SCOPED_TRACE(m.name);
        Sol direct, presolved;
        {
            PreRun p(2);
            make_tinyqp(p);
            QVRsetintparam(p.env, QVR_PARAM_PREIND, 0);
            ASSERT_EQ(m.opt(p.env, p.lp), 0);
            direct = solution_of(p.env, p.lp);
        }
        PreRun p(2);
        make_tinyqp(p);
        QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, 1);
        ASSERT_EQ(m.opt(p.env, p.lp), 0);
        presolved = solution_of(p.env, p.lp);
        EXPECT_EQ(presolved.stat, 1);
        EXPECT_NEAR(presolved.obj, direct.obj, 1e-9);
        expect_near(presolved.x, direct.x, 1e-9, "x");
        expect_near(presolved.pi, direct.pi, 1e-9, "pi");
        expect_near(presolved.slack, direct.slack, 1e-9, "slack");
        expect_near(presolved.dj, direct.dj, 1e-9, "dj");
        EXPECT_EQ(count_of(p.results.all(), "Presolve time = "), 1) << p.results.all();
        // Nothing of TINYQP can go: the original is solved as it stands.
        EXPECT_EQ(count_of(p.results.all(), "No QP presolve or aggregator reductions.\n"), 1);
        EXPECT_EQ(p.errors.all(), "");
    }
}

TEST(QpPresolve, FixedColumnMovesItsCouplingsIntoTheObjective) {
    // The record keeps the fixed column's Q row for postsolve.
    {
        PreRun p(3, {}, {0, 0, 1}, {1e20, 1e20, 1});
        make_fixed_x3(p);
        ASSERT_EQ(QVRpresolve(p.env, p.lp, 2), 0);
        ASSERT_NE(p.lp->presolve, nullptr);
        int rows = 0;
        for (const PostsolveEntry *e = p.lp->presolve->stack; e; e = e->prev) {
            if (e->kind != RK_QUADRATIC_ROW) continue;
            ++rows;
            EXPECT_EQ(e->index, 2);
            ASSERT_EQ(e->count, 1);
            EXPECT_EQ(e->ind[0], 0);
            EXPECT_EQ(e->val[0], 1.0);
            // It is undone before the column's own entry, pushed just before it.
            ASSERT_NE(e->prev, nullptr);
            EXPECT_EQ(e->prev->kind, RK_FIXED);
        }
        EXPECT_EQ(rows, 1);
        QVRLPptr red = nullptr;
        ASSERT_EQ(QVRgetredlp(p.env, p.lp, &red), 0);
        ASSERT_NE(red, nullptr);
        EXPECT_EQ(QVRgetnumcols(p.env, red), 2);
        EXPECT_EQ(QVRgetprobtype(p.env, red), kProbQp);
        // x3 = 1 adds x1 to the linear part and 1/2 to the offset.
        double c[2] = {}, offset = 0.0;
        ASSERT_EQ(QVRgetobj(p.env, red, c, 0, 1), 0);
        ASSERT_EQ(QVRgetobjoffset(p.env, red, &offset), 0);
        EXPECT_EQ(c[0], 1.0);
        EXPECT_EQ(c[1], 0.0);
        EXPECT_EQ(offset, 0.5);
    }
    for (const Method &m : kMethods) {
        for (int preind : {0, 1}) {
            SCOPED_TRACE(std::string(m.name) + " PREIND " + std::to_string(preind));
            PreRun p(3, {}, {0, 0, 1}, {1e20, 1e20, 1});
            make_fixed_x3(p);
            QVRsetintparam(p.env, QVR_PARAM_PREIND, preind);
            ASSERT_EQ(m.opt(p.env, p.lp), 0);
            const Sol s = solution_of(p.env, p.lp);
            EXPECT_EQ(s.stat, 1);
            EXPECT_NEAR(s.obj, 1.5, 1e-9);
            expect_near(s.x, {0, 1, 1}, 1e-9, "x");
            EXPECT_NEAR(s.pi[0], 2.0, 1e-9);
            // dj = c + Qx - A'pi with Qx = (2, 2, 1).
            expect_near(s.dj, {0, 0, 1}, 1e-9, "dj");
            EXPECT_EQ(p.errors.all(), "");
        }
    }
}

TEST(QpPresolve, MaximisationCarriesTheSenseThroughPostsolve) {
    for (const Method &m : kMethods) {
        SCOPED_TRACE(m.name);
        PreRun p(3, {}, {0, 0, 1}, {1e20, 1e20, 1});
        p.row({1, 1, 0}, 'G', 1.0);
        p.quad({-2, -1, -1, -1, -2, 0, -1, 0, -1});
        QVRchgobjsen(p.env, p.lp, -1);
        ASSERT_EQ(m.opt(p.env, p.lp), 0);
        const Sol s = solution_of(p.env, p.lp);
        EXPECT_EQ(s.stat, 1);
        EXPECT_NEAR(s.obj, -1.5, 1e-9);
        expect_near(s.x, {0, 1, 1}, 1e-9, "x");
        EXPECT_NEAR(s.pi[0], -2.0, 1e-9);
        expect_near(s.dj, {0, 0, -1}, 1e-9, "dj");
    }
}

TEST(QpPresolve, IsolatedColumnsGoToTheirMinimiser) {
    // TINYQP with a third column in no row: 1/2 x3^2 + c3 x3 over [0, 10]. Its minimiser -c3
    // inside the bounds is kept with a zero reduced cost; outside, the nearer bound is taken.
    struct Case {
        double c3, x3, dj3;
    } const cases[] = {{-2.0, 2.0, 0.0}, {-20.0, 10.0, -10.0}, {3.0, 0.0, 3.0}};
    for (const Case &c : cases) {
        for (const Method &m : kMethods) {
            SCOPED_TRACE(std::string(m.name) + " c3 = " + std::to_string(c.c3));
            PreRun p(3, {0, 0, c.c3}, {0, 0, 0}, {1e20, 1e20, 10});
            p.row({1, 1, 0}, 'G', 1.0);
            p.quad({2, 1, 0, 1, 2, 0, 0, 0, 1});
            ASSERT_EQ(QVRpresolve(p.env, p.lp, m.number), 0);
            QVRLPptr red = nullptr;
            ASSERT_EQ(QVRgetredlp(p.env, p.lp, &red), 0);
            ASSERT_NE(red, nullptr);
            EXPECT_EQ(QVRgetnumcols(p.env, red), 2);
            // Only a minimiser inside the bounds is recorded as such.
            int minimisers = 0;
            for (const PostsolveEntry *e = p.lp->presolve->stack; e; e = e->prev)
                minimisers += e->kind == RK_QUADRATIC && e->index == 2;
            EXPECT_EQ(minimisers, c.dj3 == 0.0 ? 1 : 0);
            ASSERT_EQ(m.opt(p.env, p.lp), 0);
            const Sol s = solution_of(p.env, p.lp);
            EXPECT_EQ(s.stat, 1);
            EXPECT_NEAR(s.obj, 0.75 + c.c3 * c.x3 + 0.5 * c.x3 * c.x3, 1e-9);
            expect_near(s.x, {0.5, 0.5, c.x3}, 1e-9, "x");
            expect_near(s.dj, {0, 0, c.dj3}, 1e-9, "dj");
            int cstat[3] = {}, rstat[1] = {};
            ASSERT_EQ(QVRgetbase(p.env, p.lp, cstat, rstat), 0);
            EXPECT_EQ(cstat[2], c.dj3 == 0.0 ? 1 : c.dj3 < 0 ? 2 : 0);
        }
    }
}

TEST(QpPresolve, QpWithoutQuadraticTermsLeftIsSolvedAsAnLp) {
    for (int drop : {1, 0}) {
        for (const Method &m : kMethods) {
            SCOPED_TRACE(std::string(m.name) + " 1086 = " + std::to_string(drop));
            PreRun p(3, {1, 1, 0}, {0, 0, 2}, {1e20, 1e20, 2});
            make_qp_to_lp(p);
            QVRsetintparam(p.env, 1086, drop);
            ASSERT_EQ(QVRpresolve(p.env, p.lp, m.number), 0);
            QVRLPptr red = nullptr;
            ASSERT_EQ(QVRgetredlp(p.env, p.lp, &red), 0);
            if (red) {
                EXPECT_EQ(QVRgetprobtype(p.env, red), drop ? kProbLp : kProbQp);
            }
            ASSERT_EQ(m.opt(p.env, p.lp), 0);
            EXPECT_EQ(p.stat(), 1);
            EXPECT_NEAR(p.obj(), 5.0, 1e-9);
            const Sol s = solution_of(p.env, p.lp);
            EXPECT_NEAR(s.x[2], 2.0, 1e-12);
            EXPECT_NEAR(s.x[0] + s.x[1], 1.0, 1e-9);
            EXPECT_NEAR(s.pi[0], 1.0, 1e-9);
            EXPECT_NEAR(s.dj[2], 4.0, 1e-9);
            EXPECT_EQ(p.errors.all(), "");
        }
    }
}

TEST(QpPresolve, CallersBasisUnderAdvindSkipsPresolve) {
    for (const Method &m : kMethods) {
        SCOPED_TRACE(m.name);
        PreRun p(3, {}, {0, 0, 1}, {1e20, 1e20, 1});
        make_fixed_x3(p);
        // The optimal basis: x2 basic, x1 and x3 at their lower bounds, the row at its bound.
        int cstat[3] = {0, 1, 0}, rstat[1] = {0};
        ASSERT_EQ(QVRcopybase(p.env, p.lp, cstat, rstat), 0);
        QVRsetintparam(p.env, QVR_PARAM_ADVIND, 1);
        QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, 1);
        ASSERT_EQ(m.opt(p.env, p.lp), 0);
        EXPECT_EQ(count_of(p.results.all(), "Presolve time"), 0) << p.results.all();
        EXPECT_EQ(count_of(p.results.all(), "Presolve eliminated"), 0);
        EXPECT_EQ(p.stat(), 1);
        EXPECT_NEAR(p.obj(), 1.5, 1e-9);
        // Started at the optimum, the run has nothing to pivot.
        EXPECT_EQ(QVRgetitcnt(p.env, p.lp), 0);
    }
}

namespace {

// Stops the QP simplex at its first report; counts the reports.
int stop_qp_simplex(QVRENVptr, void *, int where, void *handle) {
    if (where != 9) return 0;
    ++*static_cast<int *>(handle);
    return 1;
}

}  // namespace

TEST(QpPresolve, StoppedPresolvedSolveEndsTheFinalRunAtOnce) {
    for (const Method &m : kMethods) {
        SCOPED_TRACE(m.name);
        PreRun p(3, {}, {0, 0, 1}, {1e20, 1e20, 1});
        make_fixed_x3(p);
        int reports = 0;
        ASSERT_EQ(QVRsetlpcallbackfunc(p.env, stop_qp_simplex, &reports), 0);
        ASSERT_EQ(m.opt(p.env, p.lp), 0);
        EXPECT_EQ(p.stat(), 13);
        // The presolved solve reported once and stopped; the final run made no iteration.
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(p.errors.all(), "");
    }
}

TEST(QpPresolve, PresolveWithoutMemoryWarnsAndSolvesTheOriginal) {
    // Every allocation of the run fails in turn: a failure inside presolve is warned about and
    // the QP is solved without it; any other leaves 1001 or the right optimum.
    long total = 0;
    {
        PreRun p(3, {}, {0, 0, 1}, {1e20, 1e20, 1});
        make_fixed_x3(p);
        mem_fail_allocation(-1);
        ASSERT_EQ(QVRdualopt(p.env, p.lp), 0);
        total = mem_allocations_counted();
    }
    ASSERT_GT(total, 0);
    int warned = 0;
    for (long nth = 0; nth < total; ++nth) {
        SCOPED_TRACE(nth);
        PreRun p(3, {}, {0, 0, 1}, {1e20, 1e20, 1});
        make_fixed_x3(p);
        mem_fail_allocation(nth);
        const int status = QVRdualopt(p.env, p.lp);
        mem_fail_allocation(-1);
        const bool warning = p.warnings.all() == "Insufficient memory for presolve.\n";
        warned += warning;
        if (warning) {
            EXPECT_EQ(status, 0);
        }
        if (status == 0) {
            EXPECT_EQ(p.stat(), 1);
            EXPECT_NEAR(p.obj(), 1.5, 1e-9);
        } else {
            EXPECT_EQ(status, QVRERR_NO_MEMORY);
        }
    }
    EXPECT_GT(warned, 0);
}

TEST(QpPresolve, DualsOfThePresolvedQpUncrushWithThePrimalValues) {
    double direct_pi = 0.0;
    {
        PreRun p(3, {}, {0, 0, 1}, {1e20, 1e20, 1});
        make_fixed_x3(p);
        QVRsetintparam(p.env, QVR_PARAM_PREIND, 0);
        ASSERT_EQ(QVRdualopt(p.env, p.lp), 0);
        direct_pi = solution_of(p.env, p.lp).pi[0];
    }
    PreRun p(3, {}, {0, 0, 1}, {1e20, 1e20, 1});
    make_fixed_x3(p);
    // A QP is presolved only for the primal or dual simplex.
    EXPECT_EQ(QVRpresolve(p.env, p.lp, 4), QVRERR_NOT_FOR_QP);
    EXPECT_EQ(QVRpresolve(p.env, p.lp, -1), QVRERR_NOT_FOR_QP);
    p.errors.lines.clear();
    ASSERT_EQ(QVRpresolve(p.env, p.lp, 2), 0);
    QVRLPptr red = nullptr;
    ASSERT_EQ(QVRgetredlp(p.env, p.lp, &red), 0);
    ASSERT_NE(red, nullptr);
    ASSERT_EQ(QVRdualopt(p.env, red), 0);
    const Sol r = solution_of(p.env, red);
    ASSERT_EQ(r.stat, 1);
    const double x[3] = {0, 1, 1};
    double pi[1] = {-7};
    ASSERT_EQ(QVRqpuncrushpi(p.env, p.lp, pi, r.pi.data(), x), 0);
    EXPECT_NEAR(pi[0], direct_pi, 1e-9);
    EXPECT_NEAR(pi[0], 2.0, 1e-9);
    double prex[2] = {}, back[3] = {-1, -1, -1};
    ASSERT_EQ(QVRcrushx(p.env, p.lp, x, prex), 0);
    ASSERT_EQ(QVRuncrushx(p.env, p.lp, back, prex), 0);
    expect_near({back, back + 3}, {0, 1, 1}, 1e-12, "x");
    EXPECT_EQ(p.errors.all(), "");

    // A linear program is refused without a line.
    PreRun l(2, {1, 1});
    l.row({1, 1}, 'G', 1.0);
    double lpi[1] = {}, lpre[1] = {}, lx[2] = {};
    EXPECT_EQ(QVRqpuncrushpi(l.env, l.lp, lpi, lpre, lx), Err::NotQuadratic);
    EXPECT_EQ(l.errors.all(), "");
}

TEST(QpPresolve, BoundsOfAQpAreNotStrengthened) {
    // x1 + x2 <= 1 implies x1, x2 <= 1; nothing else can go. Bounds strengthened on a QP
    // would keep a presolved copy for them alone.
    PreRun p(2, {-1, -1});
    p.row({1, 1}, 'L', 1.0);
    p.diag({1, 1});
    QVRsetintparam(p.env, QVR_PARAM_BNDSTRENIND, 1);
    QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, 1);
    ASSERT_EQ(QVRpresolve(p.env, p.lp, 2), 0);
    EXPECT_EQ(p.lp->presolve, nullptr);
    EXPECT_EQ(count_of(p.results.all(), "No QP presolve or aggregator reductions.\n"), 1);
    ASSERT_EQ(QVRdualopt(p.env, p.lp), 0);
    EXPECT_NEAR(p.obj(), -0.75, 1e-9);
}

TEST(QpPresolve, PresolvedQpIsWrittenForTheQpMethod) {
    ScratchDir dir;
    const std::string file = dir.path + "/reduced.sav";
    for (int qpmethod : {1, 2}) {
        SCOPED_TRACE(qpmethod);
        PreRun p(3, {}, {0, 0, 1}, {1e20, 1e20, 1});
        make_fixed_x3(p);
        QVRsetintparam(p.env, QVR_PARAM_QPMETHOD, qpmethod);
        double offset = -1.0;
        ASSERT_EQ(QVRpreslvwrite(p.env, p.lp, file.c_str(), &offset), 0);
        EXPECT_EQ(offset, 0.5);
        int error = 0;
        QVRLPptr back = QVRcreateprob(p.env, &error, "back");
        ASSERT_EQ(QVRreadcopyprob(p.env, back, file.c_str(), nullptr), 0);
        EXPECT_EQ(QVRgetprobtype(p.env, back), kProbQp);
        EXPECT_EQ(QVRgetnumcols(p.env, back), 2);
        EXPECT_EQ(QVRgetnumqpnz(p.env, back), 4);
        QVRfreeprob(p.env, &back);
    }
}

TEST(QpPresolve, SummaryLinesNameTheQp) {
    PreRun p(3, {}, {0, 0, 1}, {1e20, 1e20, 1});
    make_fixed_x3(p);
    QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, 1);
    ASSERT_EQ(QVRprimopt(p.env, p.lp), 0);
    EXPECT_EQ(count_of(p.results.all(), "QP Presolve eliminated 0 rows and 1 columns.\n"), 1) << p.results.all();
    EXPECT_EQ(count_of(p.results.all(), "Reduced QP has 1 rows, 2 columns, and 2 nonzeros.\n"), 1);
    EXPECT_NEAR(p.obj(), 1.5, 1e-9);
}

// ---- The public QP models under the presolve settings -------------------------------------

namespace {

// The models of the CTest run: small ones, quick under every setting. QOVRA_QP_PRESOLVE_ALL=1
// runs every model of the folder.
bool in_quick_set(const std::string &name) {
    static const char *const kQuick[] = {"HS21",   "HS35",   "HS118",    "GENHS28", "QAFIRO",
                                         "DUALC1", "DUAL1",  "PRIMALC1", "QPCBLEND", "LOTSCHD",
                                         "QSC205", "QADLITTL"};
    for (const char *q : kQuick)
        if (name == q) return true;
    return false;
}

// Models whose optimum is unique in x, pi and dj.
bool unique_optimum(const std::string &name) {
    return name == "HS21" || name == "HS35" || name == "GENHS28";
}

Sol solve_model(const std::string &path, OptFn opt, int preind, int reduce, int aggind,
                std::string *errors) {
    PreRun p(0);
    EXPECT_EQ(QVRreadcopyprob(p.env, p.lp, path.c_str(), nullptr), 0);
    QVRsetintparam(p.env, QVR_PARAM_PREIND, preind);
    QVRsetintparam(p.env, QVR_PARAM_REDUCE, reduce);
    QVRsetintparam(p.env, QVR_PARAM_AGGIND, aggind);
    EXPECT_EQ(opt(p.env, p.lp), 0);
    Sol s = solution_of(p.env, p.lp);
    s.obj += qps_objective_constant(path);
    *errors = p.errors.all();
    return s;
}

}  // namespace

TEST(QpPresolve, PublicModelsUnderEveryPresolveSetting) {
    const std::string dir = std::string(QOVRA_DATA) + "/maros-meszaros";
    const std::vector<MarosKnown> models = maros_models(dir);
    if (models.empty()) GTEST_SKIP() << "no QP models: " << dir << " is absent";
    const char *all = std::getenv("QOVRA_QP_PRESOLVE_ALL");
    const bool every = all && all[0] == '1';
    for (const MarosKnown &k : models) {
        if (!every && !in_quick_set(k.name)) continue;
        const std::string path = dir + "/" + k.name + ".qps.gz";
        for (const Method &m : kMethods) {
            std::string errors;
            const Sol direct = unique_optimum(k.name)
                                   ? solve_model(path, m.opt, 0, 3, -1, &errors)
                                   : Sol{};
            for (int reduce = 0; reduce <= 3; ++reduce) {
                for (int aggind : {0, 1}) {
                    SCOPED_TRACE(k.name + " " + m.name + " REDUCE " + std::to_string(reduce) +
                                 " AGGIND " + std::to_string(aggind));
                    const Sol s = solve_model(path, m.opt, 1, reduce, aggind, &errors);
                    EXPECT_EQ(s.stat, 1);
                    EXPECT_LE(std::fabs(s.obj - k.value),
                              1e-6 * std::max(1.0, std::fabs(k.value)))
                        << s.obj << " vs " << k.value;
                    EXPECT_EQ(errors, "");
                    if (!unique_optimum(k.name)) continue;
                    expect_near(s.x, direct.x, 1e-6, "x");
                    expect_near(s.pi, direct.pi, 1e-6, "pi");
                    expect_near(s.dj, direct.dj, 1e-6, "dj");
                }
            }
        }
    }
}
