// The count of integer infeasibilities of an LP solution: how many binary and integer columns
// take a fractional value, and how far from integral they are in sum.
#include <cmath>

#include "env/env.h"
#include "mip/mip.h"
#include "model/model.h"
#include "model/sub_records.h"
#include "simplex/spx_columns.h"

namespace {

// Fraction f = x - floor(x + tol) of a value, and its distance to the nearer integer.
bool fractional(double x, double tol, double *f) {
    *f = x - std::floor(x + tol);
    return *f > tol;
}

}  // namespace

void mip_int_infeasibilities(Environment *, Problem *lp, const char *ctype, double tol,
                             int within_bounds, int *count, double *sum, int *columns,
                             double *fractions) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    const bool scaled = d->col_scale && d->row_scale;
    int n = 0;
    double total = 0.0;
    auto examine = [&](int j, double x, int where) {
        if (!ctype || (ctype[j] != 'B' && ctype[j] != 'I')) return;
        double lo = d->lb[j], up = d->ub[j];
        if (scaled) {
            // Stored values and bounds carry the column scale factor.
            const double s = d->col_scale[j];
            x /= s;
            if (lo > -kInfBound) lo /= s;
            if (up < kInfBound) up /= s;
        }
        double f = 0.0;
        if (!fractional(x, tol, &f)) return;
        if (within_bounds && (x < lo || x > up)) return;
        if (columns) columns[n] = where;
        if (fractions) fractions[n] = f;
        ++n;
        total += f > 0.5 ? 1.0 - f : f;
    };
    int basis_valid = 0;
    if (sol && lp_has_simplex_basis(lp, &basis_valid) && sol->head && sol->xb) {
        // Only the basic structural columns can be fractional.
        for (int i = 0; i < d->rows; ++i)
            if (sol->head[i] < d->cols) examine(sol->head[i], sol->xb[i], i);
    } else if (sol && sol->x) {
        for (int j = 0; j < d->cols; ++j) examine(j, sol->x[j], j);
    }
    if (count) *count = n;
    if (sum) *sum = total;
}
