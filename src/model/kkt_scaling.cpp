// Scale factors of the KKT program of a QP.
//
// With m QP rows and P = n + m primal columns, KKT rows 0..m-1 are the primal rows and row
// m + p the stationarity row of primal column p; columns P..P+m-1 are the row duals y and
// column n + 2m + p the reduced cost z_p of primal column p. The factors tie each primal
// column p to its stationarity row (r_{m+p} = h c_p) and give the dual columns the reciprocal
// factors (y_i: r_i / h, z_p: 1 / (h c_p)), so that the scaled Q block stays symmetric, every
// z entry stays 1.0 and the scaled program is again the KKT program of the scaled QP, with
// the objective divided by h. The factors follow the model's convention: held values are
// a / (r_i c_j).
#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "model/model.h"
#include "model/quadratic.h"

namespace {

constexpr double kOwnEntryMin = 1e-13;   // own-row entries at or below this are not flagged
constexpr double kNone = 1e75;           // no value found yet

// The factor h from the smallest flagged own-row entry dmin and the nonzero right-hand sides
// of the stationarity rows: about a hundredth of their largest magnitude (kept within 1e6
// times the smallest), limited by the own-row entries, and 1.0 when that comes out below 2.
double kkt_factor(const LpData *d, int m, double dmin) {
    if (dmin <= 0.01) return 1.0;
    double o = 1.0, e = kNone;
    for (int i = m; i < d->rows; ++i) {
        const double v = std::fabs(d->rhs[i]);
        if (v == 0.0) continue;
        o = std::max(o, v);
        e = std::min(e, v);
    }
    if (e < 1.0) e = 1.0;
    o = std::min(o, 1e6 * e);
    double h = o <= 1e4 * dmin ? 0.01 * o : 100.0 * dmin;
    if (h < 2.0) h = 1.0;
    return h;
}

}  // namespace

int qp_kkt_scale(Problem *lp) {
    QpKktInfo *info = lp->kkt;
    LpData *d = lp->data;
    lp_drop_scaling(lp);
    const int m = info->m, primal = info->primal_count, zcol = info->partner_offset;
    d->saved_row_scale = alloc_array<double>(std::max(d->row_capacity, 1));
    d->saved_col_scale = alloc_array<double>(std::max(d->col_capacity, 1));
    unsigned char *flag = alloc_zeroed<unsigned char>(std::max(primal, 1));
    if (!d->saved_row_scale || !d->saved_col_scale || !flag) {
        mem_free(&flag);
        lp_drop_scaling(lp);
        return QVRERR_NO_MEMORY;
    }
    double *r = d->saved_row_scale, *c = d->saved_col_scale;
    std::fill(r, r + d->row_capacity, 0.0);

    // Primal columns whose first entry in their own stationarity row is positive.
    double dmin = kNone;
    for (int p = 0; p < primal; ++p) {
        for (int k = d->matbeg[p], e = k + d->matcnt[p]; k < e; ++k) {
            if (d->matind[k] != m + p) continue;
            const double v = d->matval[k];
            if (v > kOwnEntryMin) {
                flag[p] = 1;
                c[p] = v;
                dmin = std::min(dmin, v);
            }
            break;
        }
    }
    const double h = kkt_factor(d, m, dmin);
    info->saved_obj_factor = h;
    for (int p = 0; p < primal; ++p)
        if (flag[p]) c[p] = std::sqrt(c[p] / h);

    // Primal rows: large enough for every entry of the columns with two or more entries.
    for (int p = 0; p < primal; ++p) {
        if (d->matcnt[p] < 2) continue;
        const double t = flag[p] ? c[p] : 1.0;
        for (int k = d->matbeg[p], e = k + d->matcnt[p]; k < e; ++k) {
            const int i = d->matind[k];
            const double a = std::fabs(d->matval[k]);
            if (i < m && t * r[i] < a) r[i] = a / t;
        }
    }
    for (int i = 0; i < m; ++i)
        if (r[i] == 0.0) r[i] = 1.0;

    // The other primal columns: their largest entry relative to the row factors.
    for (int p = 0; p < primal; ++p) {
        if (flag[p]) continue;
        double w = 0.0;
        for (int k = d->matbeg[p], e = k + d->matcnt[p]; k < e; ++k) {
            const int i = d->matind[k];
            const double a = std::fabs(d->matval[k]);
            if (i < m && w * r[i] < a) w = a / r[i];
        }
        c[p] = w != 0.0 ? w : 1.0;
    }

    for (int p = 0; p < primal; ++p) r[m + p] = h * c[p];
    for (int i = 0; i < m; ++i) c[primal + i] = r[i] / h;
    for (int p = 0; p < primal; ++p) c[zcol + p] = 1.0 / (h * c[p]);
    std::fill(r + d->rows, r + d->row_capacity, 1.0);
    std::fill(c + d->cols, c + d->col_capacity, 1.0);
    d->scaling_mode = 0;
    mem_free(&flag);
    return 0;
}
