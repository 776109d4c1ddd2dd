// The QP presolve that makes Q separable: the presolved file of a QP, the refusal of a
// non-convex Q, the presolve and postsolve pair against direct solves, its edge cases (reduced
// presolve, a Q on fixed columns only, a dropped pivot, the aggregator line), and the convexity
// of a quadratic objective before MIP presolve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../bench/qps_constant.h"
#include "../env/scratch_dir.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "mip/mip_qp_convexity.h"
#include "model/sub_records.h"
#include "presolve/presolve.h"
#include "presolve/presolve_qp.h"
#include "qp/qp_factor.h"
#include "qp_fixture.h"
#include "qp_solution.h"
#include "solve/qp_presolve.h"

namespace {

// A QP case with its error channel captured.
struct SepCase : QpCase {
    Capture errors;
    explicit SepCase(int cols, std::vector<double> obj = {}, std::vector<double> lb = {},
                     std::vector<double> ub = {})
        : QpCase(cols, obj, lb, ub) {
        QVRCHANNELptr err = nullptr;
        QVRgetchannels(env, nullptr, nullptr, &err, nullptr);
        QVRaddfuncdest(env, err, &errors, Capture::sink);
    }
};

// The maximisation twin of TINYQP: -Q, so that the objective stays concave.
void make_tinyqp_max(QpCase &p) {
    make_tinyqp(p, {0, 0}, -1);
    int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
    double val[4] = {-2, -1, -1, -2};
    ASSERT_EQ(QVRcopyquad(p.env, p.lp, beg, cnt, ind, val), 0);
}

// The presolve and postsolve pair through internal calls: qp_presolve, the QP simplex on the
// reduced problem (no presolve of its own), and the values-only postsolve into a solution
// state of the original. The caller's parameters stay as they were for the presolve.
Sol presolved_solution(QVRENVptr env, QVRLPptr lp, int *status) {
    *status = qp_presolve(env, lp);
    if (*status) return {};
    // Presolve that found nothing leaves no record: the original is solved as it stands.
    if (!lp->presolve) {
        QVRsetintparam(env, QVR_PARAM_PREIND, 0);
        EXPECT_EQ(QVRdualopt(env, lp), 0);
        QVRsetintparam(env, QVR_PARAM_PREIND, 1);
        Sol s = solution_of(env, lp);
        lp_free_solution(lp);
        lp->status = SOLSTAT_NONE;
        return s;
    }
    Problem *red = lp->presolve->reduced;
    int preind = 1;
    QVRgetintparam(env, QVR_PARAM_PREIND, &preind);
    QVRsetintparam(env, QVR_PARAM_PREIND, 0);
    if (red) {
        EXPECT_EQ(QVRdualopt(env, red), 0);
    }
    QVRsetintparam(env, QVR_PARAM_PREIND, preind);
    EXPECT_EQ(lp_ensure_solution(lp, SOLN_BARRIER), 0);
    *status = post_uncrush(env, lp, POST_VALUES);
    lp->status = red ? red->status : SOLSTAT_OPTIMAL;
    lp->solution->basis_valid = 1;
    Sol s = solution_of(env, lp);
    pre_free(env, lp);
    return s;
}

Sol direct_solution(QVRENVptr env, QVRLPptr lp) {
    QVRsetintparam(env, QVR_PARAM_PREIND, 0);
    EXPECT_EQ(QVRdualopt(env, lp), 0);
    QVRsetintparam(env, QVR_PARAM_PREIND, 1);
    return solution_of(env, lp);
}

}  // namespace

TEST(QpSeparation, PresolvedFileHoldsQOnlyOnTheAddedColumns) {
    ScratchDir dir;
    const std::string file = dir.path + "/tiny.sav";
    SepCase p(2);
    make_tinyqp(p);
    const char *cols[2] = {"x1", "x2"};
    const char *rows[1] = {"cover"};
    ASSERT_EQ(QVRchgcolname(p.env, p.lp, 2, std::vector<int>{0, 1}.data(), const_cast<char **>(cols)), 0);
    ASSERT_EQ(QVRchgrowname(p.env, p.lp, 1, std::vector<int>{0}.data(), const_cast<char **>(rows)), 0);
    QVRsetintparam(p.env, QVR_PARAM_QPMETHOD, 0);
    double offset = -1.0;
    ASSERT_EQ(QVRpreslvwrite(p.env, p.lp, file.c_str(), &offset), 0);
    EXPECT_EQ(p.lp->presolve, nullptr);
    int error = 0;
    QVRLPptr back = QVRcreateprob(p.env, &error, "back");
    ASSERT_EQ(QVRreadcopyprob(p.env, back, file.c_str(), nullptr), 0);
    ASSERT_NE(back->qp, nullptr);
    const QMatrix *q = back->qp->qmatrix;
    EXPECT_EQ(q->separable, 1);
    const int n = QVRgetnumcols(p.env, back);
    int quadratic = 0;
    for (int j = 0; j < n; ++j) {
        char buf[32] = {}, *name = nullptr;
        int surplus = 0;
        ASSERT_EQ(QVRgetcolname(p.env, back, &name, buf, sizeof buf, &surplus, j, j), 0);
        const bool added = std::string(name).rfind("QY", 0) == 0;
        if (q->qdiag[j] != 0.0) {
            ++quadratic;
            EXPECT_TRUE(added) << name;
            EXPECT_EQ(q->qdiag[j], 1.0);
        }
    }
    EXPECT_GE(quadratic, 1);
    int added_rows = 0;
    for (int i = 0; i < QVRgetnumrows(p.env, back); ++i) {
        char buf[32] = {}, *name = nullptr;
        int surplus = 0;
        ASSERT_EQ(QVRgetrowname(p.env, back, &name, buf, sizeof buf, &surplus, i, i), 0);
        added_rows += std::string(name).rfind("QR", 0) == 0;
    }
    EXPECT_GE(added_rows, 1);
    ASSERT_EQ(QVRdualopt(p.env, back), 0);
    double obj = 0.0;
    ASSERT_EQ(QVRgetobjval(p.env, back, &obj), 0);
    EXPECT_NEAR(obj + offset, 0.75, 1e-9);
    QVRfreeprob(p.env, &back);
}

TEST(QpSeparation, NonConvexQIsRefusedOnceWithoutARecord) {
    ScratchDir dir;
    SepCase p(2);
    p.row({1, 1}, 'G', 1.0);
    p.quad({1, 2, 2, 1});
    double offset = 0.0;
    EXPECT_EQ(QVRpreslvwrite(p.env, p.lp, (dir.path + "/no.sav").c_str(), &offset),
              Err::QNotPsd);
    EXPECT_EQ(p.errors.all(), "QOVRA Error  5002: Q in objective is not positive semi-definite.\n");
    EXPECT_EQ(p.lp->presolve, nullptr);
    EXPECT_EQ(p.lp->qp->qfactor, nullptr);
}

// Internal differential on TINYQP and its maximisation twin: x, slack, pi and dj of the
// presolved road agree with the direct solve.
TEST(QpSeparation, TinyQpBothSensesAgreeWithTheDirectSolve) {
    for (int sense : {1, -1}) {
        SCOPED_TRACE(sense);
        SepCase p(2);
        if (sense > 0) {
            make_tinyqp(p);
        } else {
            make_tinyqp_max(p);
        }
        int status = 0;
        const Sol pre = presolved_solution(p.env, p.lp, &status);
        ASSERT_EQ(status, 0);
        const Sol direct = direct_solution(p.env, p.lp);
        EXPECT_NEAR(pre.obj, 0.75 * sense, 1e-9);
        expect_near(pre.x, direct.x, 1e-8, "x");
        expect_near(pre.slack, direct.slack, 1e-8, "slack");
        expect_near(pre.pi, direct.pi, 1e-8, "pi");
        expect_near(pre.dj, direct.dj, 1e-8, "dj");
        EXPECT_NEAR(pre.pi[0], 1.5 * sense, 1e-8);
    }
}

// A row that can never bind goes in the pass, its columns are then alone with their quadratic
// terms and go to their minimisers: nothing is left, the flags are set and the values come from
// the stack.
TEST(QpSeparation, PresolveThatRemovesEverythingTakesValuesFromTheStack) {
    for (int preind : {1, 0}) {
        SCOPED_TRACE(preind);
        SepCase p(2, {-2, -4}, {0, 0}, {10, 10});
        p.row({1, 1}, 'L', 30.0);
        p.diag({2, 2});
        QVRsetintparam(p.env, QVR_PARAM_PREIND, preind);
        QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, 1);
        ASSERT_EQ(qp_presolve(p.env, p.lp), 0);
        ASSERT_NE(p.lp->presolve, nullptr);
        EXPECT_EQ(p.lp->presolve->reduced, nullptr);
        EXPECT_EQ(count_of(p.results.all(), "All rows and columns eliminated.\n"), 1);
        ASSERT_EQ(lp_ensure_solution(p.lp, SOLN_BARRIER), 0);
        p.lp->solution->primal_feasible = p.lp->solution->dual_feasible = 0;
        ASSERT_EQ(post_uncrush(p.env, p.lp, POST_VALUES), 0);
        const SolutionState *s = p.lp->solution;
        EXPECT_EQ(s->primal_feasible, 1);
        EXPECT_EQ(s->dual_feasible, 1);
        EXPECT_DOUBLE_EQ(s->x[0], 1.0);
        EXPECT_DOUBLE_EQ(s->x[1], 2.0);
        EXPECT_DOUBLE_EQ(s->slack[0], 27.0);
        EXPECT_DOUBLE_EQ(s->objval, -5.0);
        EXPECT_DOUBLE_EQ(s->dj[0], 0.0);
        pre_free(p.env, p.lp);
    }
}

// Both columns fixed: the quadratic term is a constant, seen through the diagonal, with the
// off-diagonal part x1 x2 = 2 in the offset: 1 + 2 + 4.
TEST(QpSeparation, QOnFixedColumnsIsAConstantInTheOffset) {
    SepCase p(2, {0, 0}, {1, 2}, {1, 2});
    make_tinyqp(p);
    ASSERT_EQ(qp_presolve(p.env, p.lp), 0);
    ASSERT_NE(p.lp->presolve, nullptr);
    EXPECT_EQ(p.lp->presolve->reduced, nullptr);
    EXPECT_DOUBLE_EQ(p.lp->presolve->obj_offset, 7.0);
    EXPECT_EQ(p.lp->qp->qmatrix->separable, 0);
    ASSERT_EQ(lp_ensure_solution(p.lp, SOLN_BARRIER), 0);
    ASSERT_EQ(post_uncrush(p.env, p.lp, POST_VALUES), 0);
    EXPECT_DOUBLE_EQ(p.lp->solution->objval, 7.0);
}

// Q = [[1,1],[1,1]] has one usable pivot: the other's Y is fixed at 0 in a row of its own.
TEST(QpSeparation, DroppedPivotFixesItsColumnAtZero) {
    SepCase p(2, {1, 1});
    p.row({1, 1}, 'G', 1.0);
    p.quad({1, 1, 1, 1});
    QpData *qp = p.lp->qp;
    ASSERT_EQ(qp_factor(p.env, qp, 1.0), 0);
    const QFactor *f = qp->qfactor;
    ASSERT_EQ(f->n, 2);
    ASSERT_EQ(pre_create(p.env, p.lp, PRESOLVE_FOR_BARRIER, 0, 2, 2, 2 + f->nfactnz), 0);
    const PresolveData *r = p.lp->presolve;
    EXPECT_EQ(r->q_added_cols, 2);
    EXPECT_EQ(r->ncols, 4);
    EXPECT_EQ(r->nrows, 3);
    int dropped = 0;
    for (int k = 0; k < 2; ++k) {
        const int y = 2 + k, row = 1 + k;
        EXPECT_EQ(r->q_diag[y], 1.0);
        EXPECT_EQ(r->sense[row], 'E');
        if (f->pivstat[k] == 0) {
            EXPECT_EQ(r->lb[y], -1e20);
            EXPECT_GE(r->row_count[row], 2);
            continue;
        }
        ++dropped;
        EXPECT_EQ(r->lb[y], 0.0);
        EXPECT_EQ(r->ub[y], 0.0);
        EXPECT_EQ(r->row_count[row], 1);
    }
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(r->q_diag[0], 0.0);
    EXPECT_EQ(r->q_diag[1], 0.0);
    pre_free(p.env, p.lp);
    qp_factor_free(&qp->qfactor);
}

// The names of added lines go behind the last name of a store, which grows when full.
TEST(QpSeparation, NamesGrowAFullStore) {
    char *pool = static_cast<char *>(mem_alloc_aligned(6));
    std::memcpy(pool, "a\0bc\0", 6);
    char *cols[4] = {pool, pool + 2, nullptr, nullptr};
    int size = 6;
    char *rows[2] = {nullptr, nullptr};
    char *rowpool = nullptr;
    int rowsize = 0;
    ASSERT_EQ(qp_pre_names(cols, &pool, &size, 2, rows, &rowpool, &rowsize, 0, 2), 0);
    EXPECT_STREQ(cols[0], "a");
    EXPECT_STREQ(cols[1], "bc");
    EXPECT_STREQ(cols[2], "QY0");
    EXPECT_STREQ(cols[3], "QY1");
    EXPECT_EQ(cols[2], pool + 5);
    EXPECT_GE(size, 13);
    EXPECT_EQ(rows[0], nullptr);
    mem_free(&pool);
}

TEST(QpSeparation, AggregatorLineWithoutAggregation) {
    SepCase p(2);
    make_tinyqp(p);
    QVRsetintparam(p.env, QVR_PARAM_AGGIND, 0);
    QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, 1);
    QVRsetintparam(p.env, QVR_PARAM_PREDISP, 1);
    ASSERT_EQ(qp_presolve(p.env, p.lp), 0);
    EXPECT_EQ(count_of(p.results.all(), "Tried aggregator 0 times.\n"), 1) << p.results.all();
    EXPECT_EQ(p.lp->qp->qfactor, nullptr);
    pre_free(p.env, p.lp);
}

// ---- The public QP models ----------------------------------------------------------------

namespace {

std::vector<std::string> maros_models(const std::string &dir) {
    std::vector<std::string> out;
    std::ifstream in(dir + "/optimal.tsv");
    std::string line, name;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (fields >> name) out.push_back(name);
    }
    return out;
}

// Models whose optimum is unique in x, slack, pi and dj; on the others the presolved and the
// direct road may end at different optimal vertices of a degenerate face (same objective).
bool unique_optimum(const std::string &name) {
    static const char *const kUnique[] = {"CONT-050", "DUAL1",    "DUAL4",    "DUALC1",
                                          "GENHS28",  "HS118",    "HS21",     "HS35",
                                          "LOTSCHD",  "PRIMAL1",  "PRIMALC1", "QISRAEL",
                                          "QPCBLEND", "QPCBOEI1", "QSHIP04S", "YAO"};
    for (const char *u : kUnique)
        if (name == u) return true;
    return false;
}

// The largest violation of the optimality conditions of a QP by a solution in the caller's
// terms, relative to 1 + the magnitude of the terms: bounds and rows, the reduced costs
// against c + Qx - A'pi, their signs at the bounds and the signs of the duals.
double kkt_violation(const Problem *lp, const Sol &s) {
    const LpData *d = lp->data;
    const QMatrix *q = lp->qp->qmatrix;
    const double sense = d->objsen;
    double worst = 0.0;
    auto note = [&](double v, double scale) { worst = std::max(worst, v / (1.0 + scale)); };
    constexpr double kTol = 1e-6;
    for (int j = 0; j < d->cols; ++j) {
        double g = d->obj[j], scale = std::fabs(d->obj[j]);
        if (q->separable) {
            g += q->qdiag[j] * s.x[j];
        } else {
            for (int e = q->qbeg[j]; e < q->qbeg[j] + q->qcnt[j]; ++e) {
                g += q->qval[e] * s.x[q->qind[e]];
                scale = std::max(scale, std::fabs(q->qval[e] * s.x[q->qind[e]]));
            }
        }
        for (int e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
            g -= d->matval[e] * s.pi[d->matind[e]];
            scale = std::max(scale, std::fabs(d->matval[e] * s.pi[d->matind[e]]));
        }
        note(std::fabs(g - s.dj[j]), scale);
        note(std::max(0.0, d->lb[j] - s.x[j]), std::fabs(d->lb[j]));
        note(std::max(0.0, s.x[j] - d->ub[j]), std::fabs(d->ub[j]));
        const double dj = sense * s.dj[j];   // the minimisation form
        const bool at_lb = s.x[j] - d->lb[j] <= kTol * (1.0 + std::fabs(d->lb[j]));
        const bool at_ub = d->ub[j] - s.x[j] <= kTol * (1.0 + std::fabs(d->ub[j]));
        if (!at_lb) note(std::max(0.0, dj), scale);
        if (!at_ub) note(std::max(0.0, -dj), scale);
    }
    for (int i = 0; i < d->rows; ++i) {
        const double pi = sense * s.pi[i];
        const char sn = d->sense[i];
        if (sn == 'L') note(std::max(0.0, pi), 0.0);
        if (sn == 'G') note(std::max(0.0, -pi), 0.0);
        if (sn != 'E' && sn != 'R' && std::fabs(s.slack[i]) > kTol * (1.0 + std::fabs(d->rhs[i])))
            note(std::fabs(pi), 0.0);
        if (sn == 'L') note(std::max(0.0, -s.slack[i]), std::fabs(d->rhs[i]));
        if (sn == 'G') note(std::max(0.0, s.slack[i]), std::fabs(d->rhs[i]));
        if (sn == 'E') note(std::fabs(s.slack[i]), std::fabs(d->rhs[i]));
    }
    return worst;
}

}  // namespace

namespace {

// The maximisation twin of a minimisation QP: -c, -Q, the same optimum with the objective's
// sign turned.
void make_max_twin(QVRENVptr env, QVRLPptr lp) {
    const int n = QVRgetnumcols(env, lp);
    std::vector<double> c(n);
    std::vector<int> idx(n);
    ASSERT_EQ(QVRgetobj(env, lp, c.data(), 0, n - 1), 0);
    for (int j = 0; j < n; ++j) {
        c[j] = -c[j];
        idx[j] = j;
    }
    ASSERT_EQ(QVRchgobj(env, lp, n, idx.data(), c.data()), 0);
    int nz = 0, surplus = 0;
    QVRgetquad(env, lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1);
    const int space = -surplus;
    std::vector<int> beg(n), cnt(n), ind(std::max(space, 1));
    std::vector<double> val(std::max(space, 1));
    ASSERT_EQ(QVRgetquad(env, lp, &nz, beg.data(), ind.data(), val.data(), space, &surplus, 0,
                         n - 1),
              0);
    for (int j = 0; j < n; ++j) cnt[j] = (j + 1 < n ? beg[j + 1] : nz) - beg[j];
    for (double &v : val) v = -v;
    ASSERT_EQ(QVRcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), val.data()), 0);
    ASSERT_EQ(QVRchgobjsen(env, lp, -1), 0);
}

// One public model (or its maximisation twin) by both roads.
void check_model(const std::string &dir, const std::string &name, int sense) {
    const std::string path = dir + "/" + name + ".qps.gz";
    SepCase p(0);
    ASSERT_EQ(QVRreadcopyprob(p.env, p.lp, path.c_str(), nullptr), 0);
    if (sense < 0) make_max_twin(p.env, p.lp);
    int status = 0;
    const Sol pre = presolved_solution(p.env, p.lp, &status);
    ASSERT_EQ(status, 0);
    const Sol direct = direct_solution(p.env, p.lp);
    EXPECT_EQ(pre.stat, 1);
    EXPECT_LE(std::fabs(pre.obj - direct.obj), 1e-8 * std::max(1.0, std::fabs(direct.obj)));
    // Every postsolved solution is optimal: as close to the conditions as the direct one.
    EXPECT_LE(kkt_violation(p.lp, pre), std::max(1e-9, 2.0 * kkt_violation(p.lp, direct)));
    if (!unique_optimum(name)) return;
    expect_near(pre.x, direct.x, 1e-8, "x");
    expect_near(pre.slack, direct.slack, 1e-8, "slack");
    expect_near(pre.pi, direct.pi, 1e-8, "pi");
    expect_near(pre.dj, direct.dj, 1e-8, "dj");
}

}  // namespace

TEST(QpSeparation, PublicModelsAgreeWithTheDirectSolve) {
    const std::string dir = std::string(QOVRA_DATA) + "/maros-meszaros";
    const std::vector<std::string> models = maros_models(dir);
    if (models.empty()) GTEST_SKIP() << "no QP models: " << dir << " is absent";
    for (const std::string &name : models) {
        for (int sense : {1, -1}) {
            SCOPED_TRACE(name + (sense < 0 ? " max" : ""));
            check_model(dir, name, sense);
        }
    }
}

// Every allocation of the presolve failing in turn: the run either succeeds or fails with
// QVRERR_NO_MEMORY, and a failure leaves no record, no factor and Q's own form.
TEST(QpSeparation, FailedAllocationsOfThePresolveLeaveNothingBehind) {
    for (long nth = 0;; ++nth) {
        SCOPED_TRACE(nth);
        SepCase p(3, {1, 0, 0}, {0, 0, 1}, {1e20, 1e20, 1e20});
        p.row({1, 1, 1}, 'G', 1.0);
        p.row({1, -1, 0}, 'L', 2.0);
        p.quad({2, 1, 0, 1, 2, 1, 0, 1, 3});
        mem_fail_allocation(nth);
        const int status = qp_presolve(p.env, p.lp);
        const long counted = mem_allocations_counted();
        mem_fail_allocation(-1);
        EXPECT_EQ(p.lp->qp->qfactor, nullptr);
        EXPECT_EQ(p.lp->qp->qmatrix->separable, 0);
        if (status == 0) {
            // Some steps give up quietly without memory; the run ends once none failed.
            pre_free(p.env, p.lp);
            if (counted <= nth) break;
            continue;
        }
        EXPECT_EQ(status, QVRERR_NO_MEMORY);
        EXPECT_EQ(p.lp->presolve, nullptr);
    }
}

// The postsolve out of memory: one message, QVRERR_NO_MEMORY, and nothing stored.
TEST(QpSeparation, FailedAllocationsOfThePostsolveStoreNothing) {
    bool qp_message = false;
    for (long nth = 0;; ++nth) {
        SCOPED_TRACE(nth);
        SepCase p(2);
        make_tinyqp(p);
        ASSERT_EQ(qp_presolve(p.env, p.lp), 0);
        Problem *red = p.lp->presolve->reduced;
        ASSERT_NE(red, nullptr);
        QVRsetintparam(p.env, QVR_PARAM_PREIND, 0);
        ASSERT_EQ(QVRdualopt(p.env, red), 0);
        ASSERT_EQ(lp_ensure_solution(p.lp, SOLN_BARRIER), 0);
        p.lp->solution->x[0] = 123.0;
        mem_fail_allocation(nth);
        const int status = post_uncrush(p.env, p.lp, POST_VALUES);
        mem_fail_allocation(-1);
        pre_free(p.env, p.lp);
        if (status == 0) {
            EXPECT_NEAR(p.lp->solution->x[0], 0.5, 1e-9);
            break;
        }
        EXPECT_EQ(status, QVRERR_NO_MEMORY);
        EXPECT_EQ(p.lp->solution->x[0], 123.0);
        ASSERT_EQ(p.errors.lines.size(), 1u);
        if (p.errors.all().find("Not enough memory to compute solution to original QP") !=
            std::string::npos)
            qp_message = true;
    }
    EXPECT_TRUE(qp_message);
}

// A Q whose entries are all zero is held as an empty diagonal: the QP presolve treats the
// problem as an LP with a quadratic objective of no term.
TEST(QpSeparation, ZeroQGivesNoLines) {
    SepCase p(2, {1, 2});
    p.row({1, 1}, 'G', 1.0);
    int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {1, 0};
    double val[2] = {0.0, 0.0};
    ASSERT_EQ(QVRcopyquad(p.env, p.lp, beg, cnt, ind, val), 0);
    int status = 0;
    const Sol pre = presolved_solution(p.env, p.lp, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(pre.obj, 1.0, 1e-9);
}

// The presolved file of every public model, read back and solved, gives the model's optimum
// with the offset the write returned.
TEST(QpSeparation, PresolvedFilesOfThePublicModelsSolveToTheirOptimum) {
    const std::string dir = std::string(QOVRA_DATA) + "/maros-meszaros";
    const std::vector<std::string> models = maros_models(dir);
    if (models.empty()) GTEST_SKIP() << "no QP models: " << dir << " is absent";
    ScratchDir scratch;
    const std::string file = scratch.path + "/reduced.sav";
    for (const std::string &name : models) {
        SCOPED_TRACE(name);
        SepCase p(0);
        ASSERT_EQ(QVRreadcopyprob(p.env, p.lp, (dir + "/" + name + ".qps.gz").c_str(), nullptr), 0);
        double offset = 0.0;
        const int written = QVRpreslvwrite(p.env, p.lp, file.c_str(), &offset);
        if (written == Err::NotPresolved) continue;   // nothing to reduce: no file
        ASSERT_EQ(written, 0);
        const Sol direct = direct_solution(p.env, p.lp);
        int error = 0;
        QVRLPptr back = QVRcreateprob(p.env, &error, "back");
        ASSERT_EQ(QVRreadcopyprob(p.env, back, file.c_str(), nullptr), 0);
        QVRsetintparam(p.env, QVR_PARAM_PREIND, 0);
        ASSERT_EQ(QVRdualopt(p.env, back), 0);
        double obj = 0.0;
        EXPECT_EQ(QVRgetstat(p.env, back), 1);
        ASSERT_EQ(QVRgetobjval(p.env, back, &obj), 0);
        EXPECT_LE(std::fabs(obj + offset - direct.obj), 1e-7 * std::max(1.0, std::fabs(direct.obj)))
            << obj + offset << " vs " << direct.obj;
        QVRfreeprob(p.env, &back);
    }
}
