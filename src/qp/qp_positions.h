// Position arithmetic of the QP simplex on a KKT program, shared by its source files: with P
// primal positions and the partner offset O (QpKktInfo), primal position p < P has its
// stationarity row m + p and its partner O + p; positions P..O-1 are the row duals.
#pragma once
#include "linalg/basis_status.h"
#include "model/problem.h"
#include "model/quadratic.h"
#include "model/solution_status.h"
#include "model/sub_records.h"
#include "simplex/qp_work.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

// The records of one KKT program that the QP simplex works on, taken once per call.
struct QpxCtx {
    LpData *data;
    SolutionState *sol;
    SimplexWork *work;
    QpSimplexWork *qw;
    int n, m, primal, offset, rows;
    explicit QpxCtx(Problem *kkt)
        : data(kkt->data), sol(kkt->solution), work(kkt->work), qw(kkt->qp_work),
          n(kkt->kkt->n), m(kkt->kkt->m), primal(kkt->kkt->primal_count),
          offset(kkt->kkt->partner_offset), rows(kkt->data->rows) {}
    bool is_primal(int j) const { return j >= 0 && j < primal; }
    bool is_partner(int j) const { return j >= offset && j < offset + primal; }
    // The other side of a complementary pair; -1 for a row dual.
    int complement(int j) const {
        return is_primal(j) ? j + offset : is_partner(j) ? j - offset : -1;
    }
    int status(int j) const { return sol->cstat[j]; }
    int flag(int j) const { return work->col_flags[j]; }
    int row_of(int j) const { return qw->headPos[j]; }
    // Value of a KKT column: basic value, working bound by status, or zero.
    double value(int j) const {
        switch (sol->cstat[j]) {
        case BS_BASIC:
            return qw->headPos[j] >= 0 ? sol->xb[qw->headPos[j]] : 0.0;
        case BS_LOWER:
            return qw->lower[j];
        case BS_UPPER:
            return qw->upper[j];
        default:
            return 0.0;
        }
    }
};

constexpr double kQpxInf = 1e20;          // bounds at or beyond it are infinite
constexpr double kQpxNoKey = 1e37;        // candidate key of a position that is no candidate
constexpr double kQpxFixedGap = 1e-10;    // bounds closer than this make a column fixed
constexpr double kQpxRestoreGap = 1e-13;  // a working value this close to the program's is its
constexpr int kQpxShiftLimit = 2100000000;
constexpr double kQpxNoStep = 1e75;      // a step or ratio without limit
