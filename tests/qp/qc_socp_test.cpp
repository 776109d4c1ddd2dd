// Problems with quadratic constraints solved end to end: presolve's cones and their bound
// tightening, the cones of the reduced problem, the conic barrier and the primal postsolve,
// on the small models of tests/fixtures/socp.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/params.h"
#include "model/model.h"
#include "model/problem.h"
#include "model/sub_records.h"
#include "model/qconstraint.h"
#include "presolve/presolve.h"
#include "presolve/qc_conic.h"
#include "qovra.h"

namespace {

const std::string kDir = std::string(QOVRA_FIXTURES) + "/socp/";

// The optimum of each model from optimal.tsv; NaN for an infeasible one.
std::map<std::string, double> optima() {
    std::map<std::string, double> out;
    std::ifstream in(kDir + "optimal.tsv");
    std::string name, value;
    while (in >> name >> value) out[name] = value == "infeasible" ? NAN : std::stod(value);
    return out;
}

struct Model {
    TestEnv t;
    QVRLPptr lp = nullptr;
    explicit Model(const std::string &file) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "socp");
        EXPECT_EQ(QVRreadcopyprob(t.env, lp, (kDir + file).c_str(), nullptr), 0) << t.errors.all();
    }
    ~Model() { QVRfreeprob(t.env, &lp); }
    double objective() {
        double v = 0.0;
        EXPECT_EQ(QVRgetobjval(t.env, lp, &v), 0);
        return v;
    }
    std::vector<double> x() {
        std::vector<double> v(QVRgetnumcols(t.env, lp));
        EXPECT_EQ(QVRgetx(t.env, lp, v.data(), 0, static_cast<int>(v.size()) - 1), 0);
        return v;
    }
};

void expect_near_rel(double got, double want, double tol) {
    EXPECT_NEAR(got, want, tol * std::max(1.0, std::fabs(want)));
}

TEST(QcSocp, FixturesByBarrierAndQpOptimiser) {
    // Also with hidden parameter 1086 at 0: a reduced problem whose objective lost its Q
    // (S5's went into a cone) keeps an all-zero Q.
    const auto opt = optima();
    ASSERT_EQ(opt.size(), 6u);
    struct Run { int drop, preind; bool qpopt; };
    std::vector<Run> runs;
    for (int drop : {1, 0})
        for (int preind : {0, 1})
            for (bool qpopt : {false, true}) runs.push_back({drop, preind, qpopt});
    for (const auto &[name, value] : opt) {
        for (const Run &r : runs) {
            SCOPED_TRACE(name + " preind " + std::to_string(r.preind) +
                         (r.qpopt ? " qpopt" : " baropt") + " 1086 " + std::to_string(r.drop));
            Model m(name + ".mps");
            ASSERT_EQ(QVRsetintparam(m.t.env, kHiddenDropEmptyQuad, r.drop), 0);
            ASSERT_EQ(QVRsetintparam(m.t.env, QVR_PARAM_PREIND, r.preind), 0);
            ASSERT_EQ(QVRsetintparam(m.t.env, QVR_PARAM_QPMETHOD, 0), 0);
            const int status = r.qpopt ? QVRqpopt(m.t.env, m.lp) : QVRbaropt(m.t.env, m.lp);
            ASSERT_EQ(status, 0) << m.t.errors.all();
            if (std::isnan(value)) {
                EXPECT_EQ(QVRgetstat(m.t.env, m.lp), 3);
                continue;
            }
            EXPECT_EQ(QVRgetstat(m.t.env, m.lp), 1);
            expect_near_rel(m.objective(), value, 1e-6);
        }
    }
}

// Column j of the model by name.
int column(Model &m, const char *name) {
    int j = -1;
    EXPECT_EQ(QVRgetcolindex(m.t.env, m.lp, name, &j), 0);
    return j;
}

TEST(QcSocp, GreaterFormAndQueriesAfterTheSolve) {
    // S1 as -x^2 - y^2 >= -4 gives the same optimum, and the solution meets the constraint.
    for (bool greater : {false, true}) {
        SCOPED_TRACE(greater ? "G form" : "L form");
        Model m("S1.mps");
        if (greater) {
            ASSERT_EQ(QVRdelqconstrs(m.t.env, m.lp, 0, 0), 0);
            const int q[] = {0, 1};
            const double v[] = {-1.0, -1.0};
            ASSERT_EQ(QVRaddqconstr(m.t.env, m.lp, 0, 2, -4.0, 'G', nullptr, nullptr, q, q, v,
                                    "q1"),
                      0);
        }
        ASSERT_EQ(QVRbaropt(m.t.env, m.lp), 0) << m.t.errors.all();
        ASSERT_EQ(QVRgetstat(m.t.env, m.lp), 1);
        expect_near_rel(m.objective(), 2.0 * std::sqrt(2.0), 1e-6);
        double slack = 1.0, xqxax = 0.0;
        ASSERT_EQ(QVRgetqconstrslack(m.t.env, m.lp, &slack, 0, 0), 0);
        ASSERT_EQ(QVRgetxqxax(m.t.env, m.lp, &xqxax, 0, 0), 0);
        EXPECT_NEAR(slack, 0.0, 1e-6);
        EXPECT_NEAR(xqxax, greater ? -4.0 : 4.0, 1e-6);
    }
}

TEST(QcSocp, CrossoverIsRefused) {
    // No crossover exists for quadratic constraints: asking for one is refused up front.
    struct Case { int method, crossalg; };
    for (const Case c : {Case{'p', 0}, Case{0, 2}, Case{2, -1}}) {
        SCOPED_TRACE(std::to_string(c.method) + " " + std::to_string(c.crossalg));
        Model m("S1.mps");
        ASSERT_EQ(QVRsetintparam(m.t.env, QVR_PARAM_BARCROSSALG, c.crossalg), 0);
        EXPECT_EQ(QVRhybbaropt(m.t.env, m.lp, c.method), QVRERR_NOT_FOR_QCP);
        EXPECT_NE(m.t.errors.all().find("1031"), std::string::npos);
    }
    Model m("S1.mps");
    ASSERT_EQ(QVRhybbaropt(m.t.env, m.lp, 'n'), 0);
    EXPECT_EQ(QVRgetstat(m.t.env, m.lp), 1);
}

TEST(QcSocp, ReducedProblemCarriesTheCones) {
    {
        // S2's cone x^2 + y^2 <= t^2 is one constraint of the reduced problem, head first.
        Model m("S2.mps");
        ASSERT_EQ(QVRpresolve(m.t.env, m.lp, -1), 0) << m.t.errors.all();
        QVRLPptr red = nullptr;
        ASSERT_EQ(QVRgetredlp(m.t.env, m.lp, &red), 0);
        ASSERT_NE(red, nullptr);
        ASSERT_EQ(QVRgetnumqconstrs(m.t.env, red), 1);
        int nlin = 0, nquad = 0, ls = 0, qs = 0;
        double rhs = 1.0;
        char sense = 0;
        int row[8], col[8];
        double val[8];
        ASSERT_EQ(QVRgetqconstr(m.t.env, red, &nlin, &nquad, &rhs, &sense, nullptr, nullptr, 0,
                                &ls, row, col, val, 8, &qs, 0),
                  0);
        EXPECT_EQ(nlin, 0);
        EXPECT_EQ(sense, 'L');
        EXPECT_EQ(rhs, 0.0);
        int heads = 0, members = 0;
        for (int t = 0; t < nquad; ++t) {
            EXPECT_EQ(row[t], col[t]);
            heads += val[t] == -1.0;
            members += val[t] == 1.0;
        }
        EXPECT_EQ(heads, 1);
        EXPECT_EQ(members, nquad - 1);
    }
    {
        // S1 without reductions: the reformulation's lines and the head the build adds for
        // x^2 + y^2 <= 4, bounded by 2.
        Model m("S1.mps");
        ASSERT_EQ(QVRsetintparam(m.t.env, QVR_PARAM_REDUCE, 0), 0);
        ASSERT_EQ(QVRpresolve(m.t.env, m.lp, -1), 0) << m.t.errors.all();
        QVRLPptr red = nullptr;
        ASSERT_EQ(QVRgetredlp(m.t.env, m.lp, &red), 0);
        ASSERT_NE(red, nullptr);
        auto names = [&](bool rows) {
            std::vector<std::string> out;
            const int n = rows ? QVRgetnumrows(m.t.env, red) : QVRgetnumcols(m.t.env, red);
            for (int k = 0; k < n; ++k) {
                char buf[64], *name[1];
                int surplus = 0;
                const int st = rows ? QVRgetrowname(m.t.env, red, name, buf, 64, &surplus, k, k)
                                    : QVRgetcolname(m.t.env, red, name, buf, 64, &surplus, k, k);
                EXPECT_EQ(st, 0);
                out.push_back(name[0]);
            }
            return out;
        };
        EXPECT_EQ(names(false), (std::vector<std::string>{"x", "y", "QCV0", "QCV1", "CV0"}));
        EXPECT_EQ(names(true), (std::vector<std::string>{"QCR0", "QCR1", "CR0"}));
        double rhs[3];
        ASSERT_EQ(QVRgetrhs(m.t.env, red, rhs, 0, 2), 0);
        EXPECT_EQ(rhs[2], 2.0);
        char name[32];
        int surplus = 0;
        ASSERT_EQ(QVRgetqconstrname(m.t.env, red, name, 32, &surplus, 0), 0);
        EXPECT_STREQ(name, "q1");
    }
}

// The model min z s.t. x^2 + y^2 - z^2 <= 0 with the bounds given, columns x, y, z.
struct ConeModel : Model {
    ConeModel(double xl, double xu, double yl, double yu, double zl, double zu)
        : Model("S2.mps") {
        // S2 with its row dropped and its columns renamed by position: x, y, t.
        EXPECT_EQ(QVRdelrows(t.env, lp, 0, 0), 0);
        const int idx[] = {1, 1, 2, 2, 0, 0};
        const double b[] = {xl, xu, yl, yu, zl, zu};
        EXPECT_EQ(QVRchgbds(t.env, lp, 6, idx, "LULULU", b), 0);
    }
    PresolveData *create() {
        EXPECT_EQ(pre_create(t.env, lp, -1, 0, 0, 0, 0), 0) << t.errors.all();
        return lp->presolve;
    }
};

TEST(QcSocp, ConeBoundTightening) {
    {
        // Head t on [0, 1] with member x on [2, 3]: 1 - 4 leaves no room.
        ConeModel m(2, 3, -1e20, 1e20, 0, 1);
        PresolveData *p = m.create();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->qcp_rec->ncones, 1);
        EXPECT_EQ(qc_presolve_cone_bounds(m.t.env, p, p->lb, p->ub), 1101);
        pre_free(m.t.env, m.lp);
        ASSERT_EQ(QVRbaropt(m.t.env, m.lp), 0);
        EXPECT_EQ(QVRgetstat(m.t.env, m.lp), 3);
    }
    {
        // Head t on [0, 2], x on [2, 5], y on [-1, 1]: 4 - 4 = 0, the cone is tight and fixes
        // t at 2, x at 2 and y at 0; the cone leaves the set.
        ConeModel m(2, 5, -1, 1, 0, 2);
        PresolveData *p = m.create();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(qc_presolve_cone_bounds(m.t.env, p, p->lb, p->ub), 0);
        const int x = column(m, "x"), y = column(m, "y"), t = column(m, "t");
        for (const auto &[j, v] : {std::pair{t, 2.0}, std::pair{x, 2.0}, std::pair{y, 0.0}}) {
            EXPECT_LT(p->col_count[j], 0) << j;
            EXPECT_EQ(p->lb[j], v) << j;
            EXPECT_EQ(p->ub[j], v) << j;
        }
        EXPECT_EQ(p->qcp_rec->ncones, 0);
        pre_free(m.t.env, m.lp);
        ASSERT_EQ(QVRbaropt(m.t.env, m.lp), 0);
        ASSERT_EQ(QVRgetstat(m.t.env, m.lp), 1);
        expect_near_rel(m.objective(), 2.0, 1e-6);
    }
    {
        // A head with upper bound -1e-12, within the tolerance, is taken as 0.
        ConeModel m(-1, 1, -1, 1, -1e-11, -1e-12);
        PresolveData *p = m.create();
        ASSERT_NE(p, nullptr);
        const int t = column(m, "t");
        ASSERT_EQ(qc_presolve_cone_bounds(m.t.env, p, p->lb, p->ub), 0);
        EXPECT_EQ(p->ub[t], 0.0);
    }
}

TEST(QcSocp, ShiftedAndReflectedMembers) {
    // S2 with x >= 1.2 (a member moved to a lower bound of 0) and with y <= 0.8 (a member
    // reflected): both meet the optimum at (1.2, 0.8), the moves undone by the postsolve.
    for (const char *bound : {"x L 1.2", "y U 0.8"}) {
        SCOPED_TRACE(bound);
        Model m("S2.mps");
        const bool lower = bound[2] == 'L';
        const int j = column(m, lower ? "x" : "y");
        const double v = lower ? 1.2 : 0.8;
        ASSERT_EQ(QVRchgbds(m.t.env, m.lp, 1, &j, lower ? "L" : "U", &v), 0);
        ASSERT_EQ(QVRpresolve(m.t.env, m.lp, -1), 0);
        int shifts = 0;
        for (const PostsolveEntry *e = m.lp->presolve->stack; e; e = e->prev)
            shifts += e->kind == RK_CONE_SHIFT;
        EXPECT_EQ(shifts, 1);
        ASSERT_EQ(QVRbaropt(m.t.env, m.lp), 0) << m.t.errors.all();
        ASSERT_EQ(QVRgetstat(m.t.env, m.lp), 1);
        expect_near_rel(m.objective(), std::sqrt(2.08), 1e-6);
        const std::vector<double> x = m.x();
        EXPECT_NEAR(x[column(m, "x")], 1.2, 1e-5);
        EXPECT_NEAR(x[column(m, "y")], 0.8, 1e-5);
    }
}

// Fixes the model's columns 0 and 1 at x and y and adds the columns z1, z2 (cost 1) with the
// rows z1 + z2 ? 1 and z1 + 2 z2 ? 1.5, senses as given.
void fix_and_add_lp(Model &m, double x, double y, const char *senses) {
    const int idx[] = {0, 1};
    const double v[] = {x, y};
    ASSERT_EQ(QVRchgbds(m.t.env, m.lp, 2, idx, "BB", v), 0);
    const double c[] = {1.0, 1.0};
    ASSERT_EQ(QVRnewcols(m.t.env, m.lp, 2, c, nullptr, nullptr, nullptr, nullptr), 0);
    const int beg[] = {0, 2}, ind[] = {2, 3, 2, 3};
    const double val[] = {1.0, 1.0, 1.0, 2.0}, rhs[] = {1.0, 1.5};
    ASSERT_EQ(QVRaddrows(m.t.env, m.lp, 0, 2, 4, rhs, senses, beg, ind, val, nullptr, nullptr),
              0);
}

TEST(QcSocp, NothingLeftForTheConicBarrier) {
    {
        // Every quadratic constraint folds away (its columns fixed): the reduced problem is the
        // LP max z1 + z2 s.t. z1 + z2 <= 1, z1 + 2 z2 <= 1.5, solved by the linear barrier.
        Model m("S4.mps");
        fix_and_add_lp(m, 0.25, 0.25, "LL");
        ASSERT_EQ(QVRpresolve(m.t.env, m.lp, -1), 0);
        QVRLPptr red = nullptr;
        ASSERT_EQ(QVRgetredlp(m.t.env, m.lp, &red), 0);
        ASSERT_NE(red, nullptr);
        EXPECT_EQ(QVRgetprobtype(m.t.env, red), PROB_LP);
        ASSERT_EQ(QVRbaropt(m.t.env, m.lp), 0) << m.t.errors.all();
        ASSERT_EQ(QVRgetstat(m.t.env, m.lp), 1);
        expect_near_rel(m.objective(), 1.5, 1e-6);
    }
    {
        // Presolve removes everything: status 1 without a barrier iteration, and the primal
        // postsolve's flags 1 and 1.
        Model m("S1.mps");
        const int idx[] = {0, 1};
        const double v[] = {1.0, -1.0};
        ASSERT_EQ(QVRchgbds(m.t.env, m.lp, 2, idx, "BB", v), 0);
        ASSERT_EQ(QVRbaropt(m.t.env, m.lp), 0) << m.t.errors.all();
        ASSERT_EQ(QVRgetstat(m.t.env, m.lp), 1);
        EXPECT_EQ(QVRgetbaritcnt(m.t.env, m.lp), 0);
        EXPECT_EQ(m.objective(), 0.0);
        int pfeas = 0, dfeas = 0;
        ASSERT_EQ(QVRsolninfo(m.t.env, m.lp, nullptr, nullptr, &pfeas, &dfeas), 0);
        EXPECT_EQ(pfeas, 1);
        EXPECT_EQ(dfeas, 1);
    }
}

TEST(QcSocp, EmptyQuadraticPartsOfTheReducedProblem) {
    // Hidden parameter 1086 decides whether the reduced problem keeps quadratic parts that
    // presolve emptied: at 0 an objective whose Q went into the cones (or folded away) leaves
    // an all-zero Q, and a set of quadratic constraints left without a cone stays attached.
    struct Case { bool fold; int drop; int type; bool q; int qcs; };
    const Case cases[] = {
        {false, 1, PROB_QCP, false, 1}, {false, 0, PROB_QCP, true, 1},
        {true, 1, PROB_LP, false, 0},   {true, 0, PROB_QCP, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fold ? "folded" : "S5") + " 1086 " + std::to_string(c.drop));
        Model m("S5.mps");
        ASSERT_EQ(QVRsetintparam(m.t.env, kHiddenDropEmptyQuad, c.drop), 0);
        double want = 0.52;
        if (c.fold) {
            // x and y fixed: the objective's 0.09 + 0.49 and the constraint fold away; left is
            // the LP min z1 + z2 s.t. z1 + z2 >= 1, z1 + 2 z2 >= 1.5 with optimum 1.
            fix_and_add_lp(m, 0.3, 0.7, "GG");
            want = 1.58;
        }
        ASSERT_EQ(QVRpresolve(m.t.env, m.lp, -1), 0) << m.t.errors.all();
        QVRLPptr red = nullptr;
        ASSERT_EQ(QVRgetredlp(m.t.env, m.lp, &red), 0);
        ASSERT_NE(red, nullptr);
        EXPECT_EQ(QVRgetprobtype(m.t.env, red), c.type);
        EXPECT_EQ(red->qp != nullptr, c.q);
        EXPECT_EQ(QVRgetnumqpnz(m.t.env, red), 0);
        EXPECT_EQ(QVRgetnumqconstrs(m.t.env, red), c.qcs);
        ASSERT_EQ(QVRbaropt(m.t.env, m.lp), 0) << m.t.errors.all();
        ASSERT_EQ(QVRgetstat(m.t.env, m.lp), 1);
        expect_near_rel(m.objective(), want, 1e-6);
    }
}

TEST(QcSocp, MipPresolveTightensFromTheCones) {
    // The cone step at the end of the MIP presolve: with x integer, a head t on [0, 1] and a
    // member x on [2, 3] is infeasible, and t on [0, 2], x on [2, 5], y on [-1, 1] fixes every
    // column, so no reduced problem is left.
    {
        ConeModel m(2, 3, -1e20, 1e20, 0, 1);
        const int x = column(m, "x");
        ASSERT_EQ(QVRchgctype(m.t.env, m.lp, 1, &x, "I"), 0);
        EXPECT_EQ(QVRpresolve(m.t.env, m.lp, -1), 1101);
        EXPECT_NE(m.t.errors.all().find("1101"), std::string::npos);
    }
    {
        ConeModel m(2, 5, -1, 1, 0, 2);
        const int x = column(m, "x");
        ASSERT_EQ(QVRchgctype(m.t.env, m.lp, 1, &x, "I"), 0);
        ASSERT_EQ(QVRpresolve(m.t.env, m.lp, -1), 0) << m.t.errors.all();
        ASSERT_NE(m.lp->presolve, nullptr);
        EXPECT_EQ(m.lp->presolve->reduced, nullptr);
    }
}

TEST(QcSocp, PrimalPostsolveWithoutReducedProblem) {
    Model m("S1.mps");
    const int idx[] = {0, 1};
    const double v[] = {1.0, 1.0};
    ASSERT_EQ(QVRchgbds(m.t.env, m.lp, 2, idx, "BB", v), 0);
    ASSERT_EQ(QVRpresolve(m.t.env, m.lp, -1), 0);
    ASSERT_NE(m.lp->presolve, nullptr);
    ASSERT_EQ(m.lp->presolve->reduced, nullptr);
    ASSERT_EQ(lp_ensure_solution(m.lp, SOLN_BARRIER), 0);
    m.lp->solution->itcnt = 7;
    m.lp->solution->bar_itcnt = 9;
    ASSERT_EQ(post_uncrush(m.t.env, m.lp, POST_PRIMAL), 0);
    const SolutionState *sol = m.lp->solution;
    EXPECT_EQ(sol->primal_feasible, 1);
    EXPECT_EQ(sol->dual_feasible, 1);
    EXPECT_EQ(sol->itcnt, 0);
    EXPECT_EQ(sol->bar_itcnt, 0);
    EXPECT_EQ(sol->x[0], 1.0);
    EXPECT_EQ(sol->x[1], 1.0);
    EXPECT_EQ(sol->objval, 2.0);
}

// A model of blocks: block b has columns x (n of them, x >= 0), m rows y_i = F_i x with
// free y, the cone ||y|| <= t_b and the cost t_b plus a small linear cost on x; one row
// sums every x to 1. Each cone makes its rows one dense block of the factor: two blocks of
// 220 rows are work enough for the factor to be split between two threads.
QVRLPptr block_model(QVRENVptr env, int blocks, int n, int m) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "blocks");
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int per = n + m + 1, total = blocks * per;
    std::vector<double> obj(total, 0.0), lb(total, 0.0), ub(total, 1e20);
    for (int b = 0; b < blocks; ++b) {
        for (int j = 0; j < n; ++j) obj[b * per + j] = 0.1 * (u(gen) + 1.0);
        for (int i = 0; i < m; ++i) lb[b * per + n + i] = -1e20;
        obj[b * per + n + m] = 1.0;
    }
    EXPECT_EQ(QVRnewcols(env, lp, total, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    std::vector<int> beg, ind;
    std::vector<double> val, rhs;
    std::string sense;
    for (int b = 0; b < blocks; ++b)
        for (int i = 0; i < m; ++i) {
            beg.push_back(static_cast<int>(ind.size()));
            for (int j = 0; j < n; ++j) {
                ind.push_back(b * per + j);
                val.push_back(u(gen));
            }
            ind.push_back(b * per + n + i);
            val.push_back(-1.0);
            rhs.push_back(0.0);
            sense += 'E';
        }
    beg.push_back(static_cast<int>(ind.size()));
    for (int b = 0; b < blocks; ++b)
        for (int j = 0; j < n; ++j) ind.push_back(b * per + j), val.push_back(1.0);
    rhs.push_back(1.0);
    sense += 'E';
    EXPECT_EQ(QVRaddrows(env, lp, 0, static_cast<int>(rhs.size()), static_cast<int>(ind.size()),
                         rhs.data(), sense.c_str(), beg.data(), ind.data(), val.data(), nullptr,
                         nullptr),
              0);
    for (int b = 0; b < blocks; ++b) {
        std::vector<int> q;
        std::vector<double> v;
        for (int i = 0; i < m; ++i) q.push_back(b * per + n + i), v.push_back(1.0);
        q.push_back(b * per + n + m);
        v.push_back(-1.0);
        EXPECT_EQ(QVRaddqconstr(env, lp, 0, static_cast<int>(q.size()), 0.0, 'L', nullptr,
                                nullptr, q.data(), q.data(), v.data(), nullptr),
                  0);
    }
    return lp;
}

TEST(QcSocp, ThreadedRunsRepeat) {
    // Two runs on two barrier threads give the same point bit for bit.
    std::vector<double> first;
    int first_iterations = -1;
    for (int run = 0; run < 2; ++run) {
        TestEnv t;
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_BARTHREADS, 2), 0);
        QVRLPptr lp = block_model(t.env, 2, 300, 220);
        ASSERT_EQ(QVRbaropt(t.env, lp), 0) << t.errors.all();
        ASSERT_EQ(QVRgetstat(t.env, lp), 1);
        std::vector<double> x(QVRgetnumcols(t.env, lp));
        ASSERT_EQ(QVRgetx(t.env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        if (run == 0) {
            first = x;
            first_iterations = QVRgetbaritcnt(t.env, lp);
        } else {
            EXPECT_EQ(x, first);
            EXPECT_EQ(QVRgetbaritcnt(t.env, lp), first_iterations);
        }
        QVRfreeprob(t.env, &lp);
    }
}


}  // namespace
