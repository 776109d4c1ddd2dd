// Condition estimate of a factored basis.
#include <algorithm>
#include <cmath>

#include "linalg/lu_solve.h"

// Estimates conditioning from a BTRAN followed by an FTRAN: the growth of the largest |y| between
// them, times the largest entry of w. A failed BTRAN returns 1e75, and the 1e-13 floor prevents
// division by zero.
double lu_condition_estimate(LuFactor *f, double *w, double *y) {
    const int m = f->dim;
    double norm_b = 0.0;
    for (int i = 0; i < m; ++i) norm_b = std::max(norm_b, w[i]);
    if (lu_btran_condest(f, y, w) != 0) return 1e75;
    double ynorm = 1e-13;
    for (int i = 0; i < m; ++i) ynorm = std::max(ynorm, std::fabs(y[i]));
    lu_ftran_dense(f, y, y);
    double znorm = 0.0;
    for (int i = 0; i < m; ++i) znorm = std::max(znorm, std::fabs(y[i]));
    return znorm / ynorm * norm_b;
}
