// The primal simplex tests' shared pieces: a run through the export with its solution, two
// small LPs, a run up to an iteration limit, a hand-set ratio-test column and a log search.
#pragma once

#include <string>
#include <vector>

#include "spx_fixture.h"
#include "simplex/simplex_work.h"

namespace {

struct Result {
    int status = -1, stat = -1;
    double obj = 0.0;
    std::vector<double> x, pi;
};

inline Result primal(SpxFixture &f) {
    Result r;
    r.status = QVRprimopt(f.env(), f.lp);
    r.x.resize(f.lp->data->cols);
    r.pi.resize(f.lp->data->rows);
    if (r.status == 0)
        QVRsolution(f.env(), f.lp, &r.stat, &r.obj, r.x.data(), r.pi.data(), nullptr, nullptr);
    return r;
}

// Three rows and six columns, optimal after a few pivots from the slack basis.
inline DenseLp six_columns() {
    DenseLp m;
    m.obj = {-1, -2, -3, -1, -2, -1};
    m.rows = {{1, 1, 1, 1, 1, 1}, {1, 2, 3, 0, 1, 0}, {0, 1, 1, 2, 0, 1}};
    m.sense = "LLL";
    m.rhs = {4, 6, 5};
    return m;
}

// min x subject to x >= 1: phase 1 ends on the optimum after one pivot.
inline DenseLp one_row() {
    DenseLp m;
    m.obj = {1};
    m.rows = {{1}};
    m.sense = "G";
    m.rhs = {1};
    return m;
}

// Loads m and runs the primal up to an iteration limit; true when it stopped there.
inline bool run_to_limit(SpxFixture &f, const DenseLp &m, int itlim) {
    QVRsetintparam(f.env(), QVR_PARAM_ITLIM, itlim);
    return f.load(m) == 0 && primal(f).stat == 10;
}

// The pivot column of a hand-set ratio test: entries a0 and a1 in rows 0 and 1.
inline IndexedVector *hand_column(Problem *lp, double a0, double a1) {
    IndexedVector *alpha = &lp->work->row_vector;
    svec_indexed_clear(alpha);
    alpha->values[0] = a0, alpha->values[1] = a1;
    alpha->indices[0] = 0, alpha->indices[1] = 1;
    alpha->nnz = 2;
    return alpha;
}

inline bool has_line(const Capture &c, const std::string &text) {
    for (const std::string &l : c.lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

}   // namespace
