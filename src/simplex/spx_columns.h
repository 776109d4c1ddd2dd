// Access to the simplex column space of a problem: structural columns, range columns, then
// logical slacks and appended artificial slacks, each logical with one entry in its row.
#pragma once
#include "linalg/basis_status.h"
#include "model/problem.h"
#include "model/sub_records.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_work.h"

// Column flags of SimplexWork::col_flags.
enum ColumnFlag : int {
    CF_PRICED = 0,
    CF_LISTED = 1,
    CF_EXCLUDED = 2,
    CF_DROPPED = 32,
    CF_TEMP_EXCLUDED = 33,
};

// Step and bound values standing for "unlimited".
constexpr double kSpxUnlimited = 1e75;

// y[row] += a * (column j) for any column of the space.
inline void spx_column_axpy(const LpData *d, int j, double a, double *y) {
    if (j < d->range_end) {
        const int *ind = d->matind + d->matbeg[j];
        const double *val = d->matval + d->matbeg[j];
        for (int k = 0, n = d->matcnt[j]; k < n; ++k) y[ind[k]] += a * val[k];
    } else {
        y[d->slack_row[j - d->range_end]] += a * d->slack_sign[j - d->range_end];
    }
}

// (column j)^T y for any column of the space.
inline double spx_column_dot(const LpData *d, int j, const double *y) {
    if (j < d->range_end) {
        const int *ind = d->matind + d->matbeg[j];
        const double *val = d->matval + d->matbeg[j];
        double s = 0.0;
        for (int k = 0, n = d->matcnt[j]; k < n; ++k) s += val[k] * y[ind[k]];
        return s;
    }
    return d->slack_sign[j - d->range_end] * y[d->slack_row[j - d->range_end]];
}

// Names of the per-position arrays of the simplex's part of a solution.
inline double *sol_basic_cost(SolutionState *s) { return s->basics->basic_cost; }
inline double *sol_basic_lower(SolutionState *s) { return s->basics->basic_lower; }
inline double *sol_basic_upper(SolutionState *s) { return s->basics->basic_upper; }

// Row of a range, slack or artificial column j (j >= LpData::cols).
inline int spx_logical_row(const LpData *d, int j) {
    return j < d->range_end ? d->matind[d->matbeg[j]] : d->slack_row[j - d->range_end];
}
