// The conic reformulation of quadratic constraints in presolve: what each constraint becomes
// in the working model (rows, columns, cones), the convexity verdicts and their messages, the
// convexification over binaries, fixed cone columns, and failures part way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/memory.h"
#include "model/problem.h"
#include "model/qconstraint.h"
#include "presolve/presolve.h"
#include "presolve/qc_conic.h"
#include "qovra.h"

namespace {

struct Term { int row, col; double val; };

// A problem of n columns x0, x1, ... (named, with one named row x0 <= 100 when named) to which
// quadratic constraints are added.
struct QcpModel {
    TestEnv t;
    QVRLPptr lp = nullptr;
    QcpModel(const std::vector<double> &lb, const std::vector<double> &ub, bool named = true) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "qcp");
        std::vector<std::string> names;
        std::vector<char *> ptrs;
        for (size_t j = 0; j < lb.size(); ++j) names.push_back("x" + std::to_string(j));
        for (auto &s : names) ptrs.push_back(s.data());
        std::vector<double> obj(lb.size(), 0.0);
        EXPECT_EQ(QVRnewcols(t.env, lp, static_cast<int>(lb.size()), obj.data(), lb.data(),
                             ub.data(), nullptr, named ? ptrs.data() : nullptr), 0);
        if (named) {
            const double rhs = 100.0;
            const int beg = 0, ind = 0;
            const double val = 1.0;
            char row[] = "r0";
            char *rows[] = {row};
            EXPECT_EQ(QVRaddrows(t.env, lp, 0, 1, 1, &rhs, "L", &beg, &ind, &val, nullptr, rows),
                      0);
        }
    }
    ~QcpModel() { QVRfreeprob(t.env, &lp); }
    int add(const std::vector<std::pair<int, double>> &lin, const std::vector<Term> &quad,
            double rhs, char sense = 'L', const char *name = nullptr) {
        std::vector<int> li, qr, qc;
        std::vector<double> lv, qv;
        for (auto [j, v] : lin) li.push_back(j), lv.push_back(v);
        for (const Term &q : quad) qr.push_back(q.row), qc.push_back(q.col), qv.push_back(q.val);
        return QVRaddqconstr(t.env, lp, static_cast<int>(li.size()), static_cast<int>(qr.size()),
                             rhs, sense, li.data(), lv.data(), qr.data(), qc.data(), qv.data(),
                             name);
    }
    PresolveData *create() {
        EXPECT_EQ(pre_create(t.env, lp, -1, 0, 0, 0, 0), 0) << t.errors.all();
        return lp->presolve;
    }
};

// One row of the working model: its entries by column, its sense and right-hand side.
struct WorkRow {
    std::map<int, double> at;
    char sense;
    double rhs;
};
WorkRow work_row(const PresolveData *p, int i) {
    WorkRow r{{}, p->sense[i], p->rhs[i]};
    for (int j = 0; j < p->ncols; ++j)
        for (int e = p->col_beg[j]; e < p->col_end[j]; ++e)
            if (p->row_ind[e] == i) r.at[j] = p->col_val[e];
    return r;
}
// Memberships of column j: cone k, or ~k for its head.
std::vector<int> memberships(const PresolveData *p, int j) {
    const ConeSet *c = p->qcp_rec;
    return std::vector<int>(c->memb + c->beg[j], c->memb + c->beg[j] + c->cnt[j]);
}

TEST(QcConic, WhatEachConstraintBecomes) {
    // Columns x0, x1, x2 (x2 >= 0); the problem's own row is row 0, its columns 0..2.
    QcpModel m({-10, -10, 0}, {10, 10, 10});
    ASSERT_EQ(m.add({}, {{0, 0, 1}, {1, 1, 1}}, 4, 'L', "disc"), 0);               // kind 1
    ASSERT_EQ(m.add({}, {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, 0, 'L', "cone"), 0);   // kind 2
    ASSERT_EQ(m.add({}, {{0, 0, -1}}, -1, 'G', "flip"), 0);                        // x0^2 <= 1
    ASSERT_EQ(m.add({{1, 2}}, {{0, 0, 0}}, 3, 'L', "lin"), 0);                     // kind -1
    ASSERT_EQ(m.add({}, {{0, 1, 0}}, -1e-7, 'L', "none"), 0);                      // kind -2
    ASSERT_EQ(m.add({{0, 1}}, {{1, 1, 1}}, 2, 'L', "rot"), 0);                     // rotated
    PresolveData *p = m.create();
    const QcConicRecord *rec = p->qc_record;
    ASSERT_EQ(rec->count, 6);
    EXPECT_EQ(std::vector<int>(rec->kinds, rec->kinds + 6),
              (std::vector<int>{QC_DIAGONAL, QC_CONE, QC_DIAGONAL, QC_LINEAR, QC_EMPTY,
                                QC_DIAGONAL}));
    const QConstraint *flip = rec->constraints[2];
    EXPECT_EQ(flip->sense, 'L');
    EXPECT_EQ(flip->rhs, 1.0);
    ASSERT_EQ(flip->quad_count, 1);
    EXPECT_EQ(flip->quad_val[0], 1.0);
    // Rows: disc 2, flip 1, lin 1, rot 1 + 2; columns: disc 2, flip 1, rot 1 + 2.
    EXPECT_EQ(rec->new_rows, 7);
    EXPECT_EQ(rec->new_cols, 6);
    EXPECT_EQ(p->nrows, 8);
    EXPECT_EQ(p->ncols, 9);
    const ConeSet *cs = p->qcp_rec;
    ASSERT_EQ(cs->ncones, 4);
    EXPECT_EQ(std::vector<int>(p->qcp_map, p->qcp_map + 6), (std::vector<int>{0, 1, 2, -1, -1, 3}));
    // disc: x0 - y1 = 0, x1 - y2 = 0, one cone over y1, y2 with constant -4.
    WorkRow r1 = work_row(p, 1), r2 = work_row(p, 2);
    EXPECT_EQ(r1.at, (std::map<int, double>{{0, 1.0}, {3, -1.0}}));
    EXPECT_EQ(r2.at, (std::map<int, double>{{1, 1.0}, {4, -1.0}}));
    EXPECT_TRUE(r1.sense == 'E' && r1.rhs == 0.0 && r2.sense == 'E' && r2.rhs == 0.0);
    EXPECT_EQ(memberships(p, 3), std::vector<int>{0});
    EXPECT_EQ(memberships(p, 4), std::vector<int>{0});
    EXPECT_EQ(p->lb[3], -1e20);
    EXPECT_EQ(cs->constant[0], -4.0);
    // cone: no row, the cone over x0, x1 with head x2; x0 and x1 belong to three cones.
    EXPECT_EQ(memberships(p, 2), std::vector<int>{~1});
    EXPECT_EQ(memberships(p, 0), (std::vector<int>{1}));
    EXPECT_EQ(memberships(p, 1), (std::vector<int>{1}));
    EXPECT_EQ(cs->constant[1], 0.0);
    // flip: x0 - y = 0, constant -1; lin: the row 2 x1 <= 3.
    EXPECT_EQ(work_row(p, 3).at, (std::map<int, double>{{0, 1.0}, {5, -1.0}}));
    EXPECT_EQ(cs->constant[2], -1.0);
    WorkRow lin = work_row(p, 4);
    EXPECT_EQ(lin.at, (std::map<int, double>{{1, 2.0}}));
    EXPECT_TRUE(lin.sense == 'L' && lin.rhs == 3.0);
    // rot: x1 - y = 0, then 0.5 x0 + u = 1.5 and 0.5 x0 + w = 0.5: u head (lb 0), w member.
    EXPECT_EQ(work_row(p, 5).at, (std::map<int, double>{{1, 1.0}, {6, -1.0}}));
    WorkRow u = work_row(p, 6), w = work_row(p, 7);
    EXPECT_EQ(u.at, (std::map<int, double>{{0, 0.5}, {7, 1.0}}));
    EXPECT_EQ(w.at, (std::map<int, double>{{0, 0.5}, {8, 1.0}}));
    EXPECT_TRUE(u.rhs == 1.5 && w.rhs == 0.5);
    EXPECT_EQ(memberships(p, 7), std::vector<int>{~3});
    EXPECT_EQ(memberships(p, 8), std::vector<int>{3});
    EXPECT_EQ(p->lb[7], 0.0);
    EXPECT_EQ(p->lb[8], -1e20);
    EXPECT_EQ(cs->constant[3], 0.0);
    // The cone columns are protected; names follow the reformulation's own numbering.
    for (int j : {0, 1, 2, 3, 4, 5, 6, 7, 8}) EXPECT_GE(p->protect[j], 2) << j;
    EXPECT_STREQ(p->col_names[3], "QCV0");
    EXPECT_STREQ(p->col_names[8], "QCV5");
    EXPECT_STREQ(p->col_names[2], "x2");
    EXPECT_STREQ(p->row_names[1], "QCR0");
    EXPECT_STREQ(p->row_names[7], "QCR6");
    EXPECT_STREQ(p->row_names[0], "r0");
    // The row-wise copy agrees with the columns.
    for (int i = 0; i < p->nrows; ++i) {
        std::map<int, double> rowwise;
        for (int e = p->row_beg[i]; e < p->row_end[i]; ++e) rowwise[p->row_col[e]] = p->row_val[e];
        EXPECT_EQ(rowwise, work_row(p, i).at) << i;
        EXPECT_EQ(p->row_count[i], static_cast<int>(rowwise.size())) << i;
    }
}

// The working model's two copies after the load: every column by strictly ascending rows and
// every row by strictly ascending columns, each without unused room, holding the same entries.
void expect_copies_agree(const PresolveData *p) {
    std::map<std::pair<int, int>, double> by_column, by_row;
    for (int j = 0; j < p->ncols; ++j) {
        EXPECT_EQ(p->col_beg[j + 1], p->col_end[j]) << j;
        for (int e = p->col_beg[j]; e < p->col_end[j]; ++e) {
            if (e > p->col_beg[j]) {
                EXPECT_LT(p->row_ind[e - 1], p->row_ind[e]) << j;
            }
            by_column[{p->row_ind[e], j}] = p->col_val[e];
        }
        EXPECT_EQ(p->col_count[j], p->col_end[j] - p->col_beg[j]) << j;
    }
    for (int i = 0; i < p->nrows; ++i) {
        if (i + 1 < p->nrows) {
            EXPECT_EQ(p->row_beg[i + 1], p->row_end[i]) << i;
        }
        for (int e = p->row_beg[i]; e < p->row_end[i]; ++e) {
            if (e > p->row_beg[i]) {
                EXPECT_LT(p->row_col[e - 1], p->row_col[e]) << i;
            }
            by_row[{i, p->row_col[e]}] = p->row_val[e];
        }
        EXPECT_EQ(p->row_count[i], p->row_end[i] - p->row_beg[i]) << i;
    }
    EXPECT_EQ(by_column, by_row);
    EXPECT_EQ(p->nnz, static_cast<int>(by_column.size()));
}

TEST(QcConic, RowAndColumnCopiesAgree) {
    // Linear parts given by descending columns, a general Q whose factor order is not the
    // column order, an objective, and (second case) a linear term whose half is too small to
    // store, so that a loaded column keeps unused room until the load closes it.
    for (const double small : {1.0, 1.5e-13}) {
        SCOPED_TRACE(small);
        QcpModel m({-10, -10, -10, -10, 0}, {10, 10, 10, 10, 10});
        ASSERT_EQ(m.add({{3, 1}, {1, 2}, {0, -1}}, {{0, 0, 0}}, 5), 0);              // linear
        ASSERT_EQ(m.add({{4, 1}, {2, 1}}, {{3, 3, 1}, {1, 1, 2}}, 3), 0);            // rotated
        ASSERT_EQ(m.add({{2, 1}}, {{3, 3, 4}, {3, 0, 1}, {0, 0, 4}, {2, 2, 1}, {2, 0, 1}}, 9),
                  0);                                                                 // general
        ASSERT_EQ(m.add({{0, 1}, {1, small}}, {{2, 2, 1}}, 2), 0);
        const int beg[] = {0, 1, 2, 3, 4}, cnt[] = {1, 1, 0, 0, 0}, ind[] = {0, 1};
        const double val[] = {1.0, 2.0};
        ASSERT_EQ(QVRcopyquad(m.t.env, m.lp, beg, cnt, ind, val), 0);
        PresolveData *p = m.create();
        ASSERT_EQ(p->qc_record->kinds[2], QC_GENERAL);
        EXPECT_GT(p->nrows, 10);
        expect_copies_agree(p);
    }
}

TEST(QcConic, ObjectiveGetsAnEpigraphColumn) {
    for (int sense : {1, -1}) {
        SCOPED_TRACE(sense);
        QcpModel m({-10, -10}, {10, 10}, false);
        ASSERT_EQ(m.add({}, {{0, 0, 1}}, 1), 0);
        // 0.5 (x0^2 + x1^2) in the objective's own sense: sense x0^2 / 2 + sense x1^2 / 2.
        const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 1};
        const double val[] = {1.0 * sense, 1.0 * sense};
        ASSERT_EQ(QVRchgobjsen(m.t.env, m.lp, sense), 0);
        ASSERT_EQ(QVRcopyquad(m.t.env, m.lp, beg, cnt, ind, val), 0) << m.t.errors.all();
        PresolveData *p = m.create();
        const QcConicRecord *rec = p->qc_record;
        ASSERT_EQ(rec->count, 2);
        EXPECT_EQ(rec->objective_included, 1);
        EXPECT_EQ(rec->kinds[1], QC_DIAGONAL);
        // Rows: the constraint's y, the objective's two y, then -0.5 t + u = 0.5 and
        // -0.5 t + w = -0.5; columns y, y, y, t, u, w.
        ASSERT_EQ(p->nrows, 5);
        ASSERT_EQ(p->ncols, 8);
        const int t = 5, u = 6, w = 7;
        EXPECT_EQ(p->obj[t], sense);
        EXPECT_EQ(p->lb[t], 0.0);
        WorkRow a = work_row(p, 3), b = work_row(p, 4);
        EXPECT_EQ(a.at, (std::map<int, double>{{t, -0.5}, {u, 1.0}}));
        EXPECT_EQ(b.at, (std::map<int, double>{{t, -0.5}, {w, 1.0}}));
        EXPECT_TRUE(a.rhs == 0.5 && b.rhs == -0.5);
        EXPECT_EQ(memberships(p, u), std::vector<int>{~1});
        EXPECT_EQ(memberships(p, w), std::vector<int>{1});
        EXPECT_TRUE(memberships(p, t).empty());
        // Each objective y row: sqrt(0.5) x_j - y = 0.
        EXPECT_NEAR(work_row(p, 1).at[0], std::sqrt(0.5), 1e-15);
        EXPECT_NEAR(work_row(p, 2).at[1], std::sqrt(0.5), 1e-15);
    }
}

TEST(QcConic, GeneralRowsReproduceTheQuadraticForm) {
    // 2x^2 + 2xy + 2y^2 <= 1.
    QcpModel m({-10, -10}, {10, 10}, false);
    ASSERT_EQ(m.add({}, {{0, 0, 2}, {0, 1, 2}, {1, 1, 2}}, 1), 0);
    PresolveData *p = m.create();
    ASSERT_EQ(p->qc_record->kinds[0], QC_GENERAL);
    ASSERT_EQ(p->nrows, 2);
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> pick(-3.0, 3.0);
    for (int trial = 0; trial < 20; ++trial) {
        const double x = pick(gen), y = pick(gen);
        double sum = 0.0;
        for (int i = 0; i < p->nrows; ++i) {
            WorkRow r = work_row(p, i);
            ASSERT_EQ(r.rhs, 0.0);
            // a x + b y - y_k = 0.
            const double yk = r.at[0] * x + r.at[1] * y;
            sum += yk * yk;
            EXPECT_EQ(memberships(p, 2 + i), std::vector<int>{0});
        }
        EXPECT_NEAR(sum, 2 * x * x + 2 * x * y + 2 * y * y, 1e-12);
    }
    EXPECT_EQ(p->qcp_rec->constant[0], -1.0);
}

TEST(QcConic, ManyGeneralConstraintsKeepTheirOwnRows) {
    // 60 constraints x'Qx <= 1, each over three of eight columns with a random diagonally
    // dominant Q: the rows kept for each one (their store grows many times) must give back
    // its own quadratic form through its own cone.
    const int n = 8, count = 60;
    QcpModel m(std::vector<double>(n, -10), std::vector<double>(n, 10), false);
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> off(-1.0, 1.0);
    std::vector<std::vector<Term>> forms;
    for (int i = 0; i < count; ++i) {
        std::vector<int> cols(n);
        for (int j = 0; j < n; ++j) cols[j] = j;
        std::shuffle(cols.begin(), cols.end(), gen);
        std::vector<Term> quad;
        for (int a = 0; a < 3; ++a) {
            quad.push_back({cols[a], cols[a], 3.0 + a});
            for (int b = a + 1; b < 3; ++b) quad.push_back({cols[a], cols[b], off(gen)});
        }
        ASSERT_EQ(m.add({}, quad, 1), 0);
        forms.push_back(quad);
    }
    PresolveData *p = m.create();
    const ConeSet *cs = p->qcp_rec;
    ASSERT_EQ(cs->ncones, count);
    std::uniform_real_distribution<double> pick(-2.0, 2.0);
    std::vector<double> x(n);
    for (double &v : x) v = pick(gen);
    std::vector<double> sum(count, 0.0);
    for (int y = n; y < p->ncols; ++y) {
        ASSERT_EQ(memberships(p, y).size(), 1u);
        const int k = memberships(p, y)[0];
        ASSERT_EQ(p->col_end[y] - p->col_beg[y], 1);
        const int r = p->row_ind[p->col_beg[y]];
        double value = 0.0;
        for (int e = p->row_beg[r]; e < p->row_end[r]; ++e)
            if (p->row_col[e] < n) value += p->row_val[e] * x[p->row_col[e]];
        sum[k] += value * value;
    }
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(p->qc_record->kinds[i], QC_GENERAL);
        double form = 0.0;
        for (const Term &t : forms[i]) form += t.val * x[t.row] * x[t.col];
        EXPECT_NEAR(sum[p->qcp_map[i]], form, 1e-10) << i;
    }
}

TEST(QcConic, FixedConeColumnsMoveIntoTheConstant) {
    QcpModel m({-10, -10, 0}, {10, 10, 10});
    ASSERT_EQ(m.add({}, {{0, 0, 1}, {1, 1, 1}}, 4), 0);
    ASSERT_EQ(m.add({}, {{0, 0, 1}, {2, 2, -1}}, 0), 0);
    PresolveData *p = m.create();
    ConeSet *cs = p->qcp_rec;
    const int y1 = 3;   // the first y of the first cone
    p->lb[y1] = p->ub[y1] = 0.5;
    ASSERT_EQ(pre_fix_column(m.t.env, p, y1, 0), 0);
    EXPECT_EQ(cs->constant[0], -4.0 + 0.25);
    EXPECT_EQ(cs->cnt[y1], 0);
    p->lb[2] = p->ub[2] = 3.0;   // the head of the second cone
    ASSERT_EQ(pre_fix_column(m.t.env, p, 2, 1), 0);
    EXPECT_EQ(cs->constant[1], -9.0);
    p->lb[0] = 2.0;              // x0: a member of the second cone only
    ASSERT_EQ(pre_fix_column(m.t.env, p, 0, 0), 0);
    EXPECT_EQ(cs->constant[1], -5.0);
    EXPECT_EQ(cs->constant[0], -3.75);
}

TEST(QcConic, BinaryConvexification) {
    // 2 x0 x1 <= 1 over binaries, with QPMAKEPSDIND on.
    QcpModel m({0, 0}, {1, 1}, false);
    ASSERT_EQ(m.add({}, {{0, 1, 2}}, 1), 0);
    ASSERT_EQ(QVRcopyctype(m.t.env, m.lp, "BB"), 0);
    ASSERT_EQ(QVRsetintparam(m.t.env, QVR_PARAM_QPMAKEPSDIND, 1), 0);
    QcConicRecord *rec = nullptr;
    ASSERT_EQ(qc_conic_record_create(m.t.env, m.lp, 3, 1, &rec), 0) << m.t.errors.all();
    const QConstraint *q = rec->constraints[0];
    const double d = 2.0000000002;
    ASSERT_EQ(q->quad_count, 3);
    EXPECT_EQ(q->quad_row[0], 0);
    EXPECT_DOUBLE_EQ(q->quad_val[0], d);
    EXPECT_EQ(q->quad_val[1], 2.0);
    EXPECT_DOUBLE_EQ(q->quad_val[2], d);
    ASSERT_EQ(q->lin_count, 2);
    EXPECT_DOUBLE_EQ(q->lin_val[0], -d);
    EXPECT_DOUBLE_EQ(q->lin_val[1], -d);
    EXPECT_EQ(rec->kinds[0], QC_GENERAL);
    for (int x0 : {0, 1})
        for (int x1 : {0, 1}) {
            double lhs = 0.0;
            const double x[] = {double(x0), double(x1)};
            for (int t = 0; t < q->quad_count; ++t)
                lhs += q->quad_val[t] * x[q->quad_row[t]] * x[q->quad_col[t]];
            for (int e = 0; e < q->lin_count; ++e) lhs += q->lin_val[e] * x[q->lin_ind[e]];
            EXPECT_NEAR(lhs, 2.0 * x0 * x1, 1e-9);
        }
    qc_conic_free(&rec);
    EXPECT_EQ(rec, nullptr);
    // A diagonal constraint over binaries becomes linear: 3 x0^2 + x0 <= 2 is 4 x0 <= 2.
    QcpModel lin({0, 0}, {1, 1}, false);
    ASSERT_EQ(lin.add({{0, 1}}, {{0, 0, 3}}, 2), 0);
    ASSERT_EQ(QVRcopyctype(lin.t.env, lin.lp, "BB"), 0);
    ASSERT_EQ(qc_conic_record_create(lin.t.env, lin.lp, 3, 1, &rec), 0);
    EXPECT_EQ(rec->kinds[0], QC_LINEAR);
    ASSERT_EQ(rec->constraints[0]->lin_count, 1);
    EXPECT_EQ(rec->constraints[0]->lin_val[0], 4.0);
    qc_conic_free(&rec);
}

// QVRpresolve on a problem with quadratic constraints: the verdicts and their messages; the
// barrier parameters read as before whatever happens.
TEST(QcConic, PresolveVerdicts) {
    struct Case {
        const char *name;
        int status;
        const char *message;
    };
    const Case cases[] = {
        {"convex", 0, ""},
        {"x^2 - z^2 with z free", 5002,
         "QOVRA Error  5002: Q in 'q1' is not positive semi-definite.\n"},
        {"x^2 + 4xy + y^2", 5002, "QOVRA Error  5002: Q in 'q1' is not positive semi-definite.\n"},
        {"2xy over continuous columns", 5002,
         "QOVRA Error  5002: Q in 'q1' is not positive semi-definite.\n"},
        {"non-convex objective", 5002,
         "QOVRA Error  5002: Q in objective is not positive semi-definite.\n"},
        {"xy + x <= -5 fixed", 1101,
         "QOVRA Error  1101: Presolve determines problem is infeasible or unbounded.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        QcpModel m({-10, -10}, {10, 10}, false);
        if (name == "convex") {
            ASSERT_EQ(m.add({{0, 1}}, {{0, 0, 2}, {0, 1, 2}, {1, 1, 2}}, 1, 'L', "q1"), 0);
        } else if (name == "x^2 - z^2 with z free") {
            ASSERT_EQ(m.add({}, {{0, 0, 1}, {1, 1, -1}}, 0, 'L', "q1"), 0);
        } else if (name == "x^2 + 4xy + y^2") {
            ASSERT_EQ(m.add({}, {{0, 0, 1}, {0, 1, 4}, {1, 1, 1}}, 1, 'L', "q1"), 0);
        } else if (name == "2xy over continuous columns") {
            ASSERT_EQ(QVRsetintparam(m.t.env, QVR_PARAM_QPMAKEPSDIND, 1), 0);
            ASSERT_EQ(m.add({}, {{0, 1, 2}}, 1, 'L', "q1"), 0);
        } else if (name == "non-convex objective") {
            ASSERT_EQ(m.add({}, {{0, 0, 1}}, 1, 'L', "q1"), 0);
            const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 1};
            const double val[] = {1.0, -1.0};
            ASSERT_EQ(QVRcopyquad(m.t.env, m.lp, beg, cnt, ind, val), 0);
        } else {
            ASSERT_EQ(m.add({{0, 1}}, {{0, 1, 1}}, -5, 'L', "q1"), 0);
            const int idx[] = {0, 1};
            const double one[] = {1.0, 1.0};
            ASSERT_EQ(QVRchgbds(m.t.env, m.lp, 2, idx, "BB", one), 0);
        }
        ASSERT_EQ(QVRsetintparam(m.t.env, QVR_PARAM_BARDISPLAY, 2), 0);
        ASSERT_EQ(QVRsetintparam(m.t.env, QVR_PARAM_BAROOC, 1), 0);
        EXPECT_EQ(QVRpresolve(m.t.env, m.lp, 4), c.status);
        EXPECT_EQ(m.t.errors.all(), c.message);
        EXPECT_EQ(m.lp->presolve != nullptr, c.status == 0);
        int display = 0, ooc = 0;
        QVRgetintparam(m.t.env, QVR_PARAM_BARDISPLAY, &display);
        QVRgetintparam(m.t.env, QVR_PARAM_BAROOC, &ooc);
        EXPECT_EQ(display, 2);
        EXPECT_EQ(ooc, 1);
    }
}

TEST(QcConic, FoldedConstraintKeepsItsRightHandSide) {
    // x0 x1 + x0 <= -5 with both fixed at 1 folds to 0 <= -7.
    QcpModel m({1, 1}, {1, 1}, false);
    ASSERT_EQ(m.add({{0, 1}}, {{0, 1, 1}}, -5), 0);
    const QConstraint *src = m.lp->qconstrs->constraints[0];
    QConstraint *q = nullptr;
    ASSERT_EQ(qc_init(src->lin_count, src->quad_count, &q), 0);
    qc_normalize_copy(m.lp, 1, q, src);
    EXPECT_EQ(q->lin_count, 0);
    EXPECT_EQ(q->quad_count, 0);
    EXPECT_EQ(q->rhs, -7.0);
    qc_free(&q);
}

TEST(QcConic, FailedAllocationsLeaveNothing) {
    // A general constraint with a linear part, a diagonal one and an objective.
    auto build = [](QcpModel &m) {
        EXPECT_EQ(m.add({{1, 1}}, {{0, 0, 2}, {0, 1, 2}, {1, 1, 2}}, 1, 'L', "g"), 0);
        EXPECT_EQ(m.add({}, {{2, 2, 1}}, 4, 'L', "d"), 0);
        const int beg[] = {0, 1, 2}, cnt[] = {1, 1, 0}, ind[] = {0, 1};
        const double val[] = {1.0, 1.0};
        EXPECT_EQ(QVRcopyquad(m.t.env, m.lp, beg, cnt, ind, val), 0);
    };
    long total = 0;
    {
        QcpModel m({-10, -10, -10}, {10, 10, 10});
        build(m);
        mem_fail_allocation(-1);
        ASSERT_EQ(QVRpresolve(m.t.env, m.lp, 4), 0);
        total = mem_allocations_counted();
    }
    ASSERT_GT(total, 0);
    for (long k = 0; k < total; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
        QcpModel m({-10, -10, -10}, {10, 10, 10});
        build(m);
        ASSERT_EQ(QVRsetintparam(m.t.env, QVR_PARAM_BAROOC, 1), 0);
        mem_fail_allocation(k);
        const int status = QVRpresolve(m.t.env, m.lp, 4);
        mem_fail_allocation(-1);
        // A reduction that finds no work space skips its work; any other failure is 1001
        // and leaves no record.
        EXPECT_TRUE(status == 0 || status == 1001) << status;
        if (status) {
            EXPECT_EQ(m.lp->presolve, nullptr);
        }
        int ooc = 0;
        QVRgetintparam(m.t.env, QVR_PARAM_BAROOC, &ooc);
        EXPECT_EQ(ooc, 1);
        EXPECT_EQ(QVRpresolve(m.t.env, m.lp, 4), 0);
    }
}

}  // namespace
