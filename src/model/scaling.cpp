// Scaling of the constraint matrix in place. With r_i the factor of row i and c_j that of
// matrix column j, the held values are a_ij / (r_i c_j), rhs_i / r_i, obj_j / c_j, finite
// bounds times c_j; range values are never scaled (their columns' bounds are). While scaled,
// the active factor pointers point at the saved arrays; every value handed out is unscaled.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/quadratic.h"

// Magnitudes at or below this are treated as zero by the scaling tests and passes.
constexpr double kScaleZero = 1e-13;
// The geometric passes stop after this many even while the spread still improves.
constexpr int kGeometricPassLimit = 20;

int lp_scaling_needed(const LpData *d) {
    double mx = 0.0, mn = 0.0;
    bool any = false;
    for (int j = 0; j < d->cols; ++j) {
        for (int k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k) {
            double t = std::fabs(d->matval[k]);
            if (!(t > kScaleZero)) continue;
            if (!any) {
                mx = mn = t;
                any = true;
            } else {
                if (t > mx) mx = t;
                if (t < mn) mn = t;
            }
        }
    }
    if (!any) return 0;
    return mx > 10.0 || mn < 0.1 || mx / mn > 10.0;
}

int lp_has_saved_scaling(const Problem *lp) {
    return lp_is_valid(lp) && lp->data->saved_row_scale && lp->data->saved_col_scale;
}

void lp_drop_scaling(Problem *lp) {
    if (!lp || !lp->data) return;
    LpData *d = lp->data;
    d->row_scale = nullptr;
    d->col_scale = nullptr;
    mem_free(&d->saved_row_scale);
    mem_free(&d->saved_col_scale);
    d->scaling_mode = -1;
}

static int alloc_saved_factors(LpData *d) {
    d->saved_row_scale = alloc_array<double>(d->row_capacity);
    d->saved_col_scale = alloc_array<double>(d->col_capacity);
    if (!d->saved_row_scale || !d->saved_col_scale) return QVRERR_NO_MEMORY;
    for (int i = 0; i < d->row_capacity; ++i) d->saved_row_scale[i] = 1.0;
    for (int j = 0; j < d->col_capacity; ++j) d->saved_col_scale[j] = 1.0;
    return 0;
}

// Largest magnitude a finite bound takes in the scaled problem when the factors are computed:
// well inside the magnitude at which a held bound counts as infinite, so that the bound stays
// finite under scaling and is given back unchanged.
constexpr double kScaledBoundMax = 1e16;

// The optimisers take a column whose bounds lie closer than this as fixed at its lower bound.
constexpr double kFixedWidth = 1e-10;
// Smallest distance between the finite bounds of a structural column that is not fixed for the
// caller, in the scaled problem: ten times the fixing width, so that a column the caller may move
// is not fixed by the scaling alone (its objective would then count it at its lower bound
// whatever bound the solution puts it at).
constexpr double kScaledWidthMin = 10 * kFixedWidth;

// Limits freshly computed factors so that every finite bound of the matrix columns (in user
// units while the factors are computed) stays within kScaledBoundMax once scaled. A structural
// column's factor is lowered; a range column keeps the factor 1 / r_i of its row, so the row's
// factor is raised instead. Both keep the scaling a scaling: the entries only shrink. A
// structural column with two finite bounds that are not within the fixing width of each other
// keeps them at least kScaledWidthMin apart (its factor is raised, within the limit above).
static void limit_factors_by_bounds(LpData *d) {
    double *r = d->saved_row_scale, *c = d->saved_col_scale;
    for (int j = 0; j < d->range_end; ++j) {
        double m = 0.0;
        if (d->lb[j] > -kInfBound) m = std::fabs(d->lb[j]);
        if (d->ub[j] < kInfBound) m = std::max(m, std::fabs(d->ub[j]));
        if (j < d->cols && d->lb[j] > -kInfBound && d->ub[j] < kInfBound) {
            const double width = d->ub[j] - d->lb[j];
            if (width >= kFixedWidth && width * c[j] < kScaledWidthMin)
                c[j] = std::min(kScaledWidthMin / width, kScaledBoundMax / m);
        }
        if (!(m * c[j] > kScaledBoundMax)) continue;
        if (j < d->cols) {
            c[j] = kScaledBoundMax / m;
        } else if (d->matcnt[j] > 0) {
            int i = d->matind[d->matbeg[j]];
            r[i] = m / kScaledBoundMax;
            c[j] = 1.0 / r[i];
        }
    }
}

bool lp_scaled_width_fits(const LpData *d, int j) {
    const double lo = d->lb[j], up = d->ub[j];
    if (!d->col_scale || !(lo > -kInfBound) || !(up < kInfBound) || up - lo >= kFixedWidth)
        return true;
    return (up - lo) / d->col_scale[j] < kFixedWidth;
}

bool lp_scaled_bound_fits(double v, double factor) {
    return !(std::fabs(v) < kInfThreshold) || std::fabs(v) * factor < kInfThreshold;
}

void lp_give_up_scaling(Environment *env, Problem *lp) {
    lp_unscale(env, lp);
    lp_drop_scaling(lp);
}

int lp_scale_equilibrate(Problem *lp) {
    lp_drop_scaling(lp);
    LpData *d = lp->data;
    if (alloc_saved_factors(d)) {
        lp_drop_scaling(lp);
        return QVRERR_NO_MEMORY;
    }
    double *r = d->saved_row_scale, *c = d->saved_col_scale;
    for (int i = 0; i < d->row_capacity; ++i) r[i] = 0.0;
    for (int j = 0; j < d->range_end; ++j)
        for (int k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k) {
            double t = std::fabs(d->matval[k]);
            if (t > r[d->matind[k]]) r[d->matind[k]] = t;
        }
    for (int i = 0; i < d->row_capacity; ++i)
        if (r[i] == 0.0) r[i] = 1.0;
    for (int j = 0; j < d->range_end; ++j) {
        double best = 0.0;
        for (int k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k) {
            double t = std::fabs(d->matval[k]) / r[d->matind[k]];
            if (t > best) best = t;
        }
        c[j] = best > 0.0 ? best : 1.0;
    }
    limit_factors_by_bounds(d);
    d->scaling_mode = 0;
    return 0;
}

int lp_scale_geometric(Problem *lp) {
    lp_drop_scaling(lp);
    LpData *d = lp->data;
    const int m = d->rows, n = d->range_end;
    const int nz = n > 0 ? d->matbeg[n - 1] + d->matcnt[n - 1] : 0;
    double *rmax = alloc_array<double>(m), *rmin = alloc_array<double>(m);
    double *t = alloc_array<double>(nz);
    int st = alloc_saved_factors(d);
    if (st || !rmax || !rmin || !t) {
        mem_free(&rmax);
        mem_free(&rmin);
        mem_free(&t);
        lp_drop_scaling(lp);
        return QVRERR_NO_MEMORY;
    }
    double *r = d->saved_row_scale, *c = d->saved_col_scale;
    const int *beg = d->matbeg, *cnt = d->matcnt, *ind = d->matind;
    for (int j = 0; j < n; ++j)
        for (int k = beg[j], e = beg[j] + cnt[j]; k < e; ++k) t[k] = std::fabs(d->matval[k]);

    // Spread of the unscaled columns.
    double cur = 1.0;
    for (int j = 0; j < n; ++j) {
        double mx = 0.0, mn = 1e75;
        for (int k = beg[j], e = beg[j] + cnt[j]; k < e; ++k) {
            if (!(t[k] > kScaleZero)) continue;
            if (t[k] > mx) mx = t[k];
            if (t[k] < mn) mn = t[k];
        }
        if (mx > 0.0 && mx / mn > cur) cur = mx / mn;
    }
    double prev = cur > 1.0 / 0.9 ? 1e75 : cur;
    for (int pass = 0; pass < kGeometricPassLimit && (cur < 0.9 * prev || cur > prev + 1e-10);
         ++pass) {
        for (int i = 0; i < m; ++i) {
            rmax[i] = 0.0;
            rmin[i] = 1e75;
        }
        for (int j = 0; j < n; ++j)
            for (int k = beg[j], e = beg[j] + cnt[j]; k < e; ++k) {
                if (!(t[k] > kScaleZero)) continue;
                double v = t[k] / c[j];
                int i = ind[k];
                if (v > rmax[i]) rmax[i] = v;
                if (v < rmin[i]) rmin[i] = v;
            }
        for (int i = 0; i < m; ++i)
            if (rmax[i] != 0.0) r[i] = std::sqrt(rmax[i] * rmin[i]);
        double spread = 1.0;
        for (int j = 0; j < n; ++j) {
            double mx = 0.0, mn = 1e75;
            for (int k = beg[j], e = beg[j] + cnt[j]; k < e; ++k) {
                if (!(t[k] > kScaleZero)) continue;
                double v = t[k] / r[ind[k]];
                if (v > mx) mx = v;
                if (v < mn) mn = v;
            }
            if (mx != 0.0) {
                c[j] = std::sqrt(mx * mn);
                if (mx / mn > spread) spread = mx / mn;
            }
        }
        prev = cur;
        cur = spread;
    }
    // Final equilibration on the geometric factors: the largest scaled entry of every row,
    // then of every column, becomes 1.
    for (int i = 0; i < m; ++i) rmax[i] = 0.0;
    for (int j = 0; j < n; ++j)
        for (int k = beg[j], e = beg[j] + cnt[j]; k < e; ++k) {
            if (!(t[k] > kScaleZero)) continue;
            double v = t[k] / c[j];
            if (v > rmax[ind[k]]) rmax[ind[k]] = v;
        }
    for (int i = 0; i < m; ++i)
        if (rmax[i] != 0.0) r[i] = rmax[i];
    for (int j = 0; j < n; ++j) {
        double mx = 0.0;
        for (int k = beg[j], e = beg[j] + cnt[j]; k < e; ++k) {
            if (!(t[k] > kScaleZero)) continue;
            double v = t[k] / r[ind[k]];
            if (v > mx) mx = v;
        }
        if (mx != 0.0) c[j] = mx;
    }
    limit_factors_by_bounds(d);
    mem_free(&rmax);
    mem_free(&rmin);
    mem_free(&t);
    d->scaling_mode = 1;
    return 0;
}

void lp_scale_data(Problem *lp) {
    LpData *d = lp->data;
    const double *r = d->saved_row_scale, *c = d->saved_col_scale;
    for (int j = 0; j < d->range_end; ++j) {
        int k0 = d->matbeg[j], e = k0 + d->matcnt[j], out = k0;
        for (int k = k0; k < e; ++k) {
            double v = d->matval[k] / (c[j] * r[d->matind[k]]);
            // Entries that vanish (or are not numbers) leave the column, in order.
            if (v == 0.0 || std::isnan(v)) continue;
            d->matind[out] = d->matind[k];
            d->matval[out++] = v;
        }
        d->matcnt[j] = out - k0;
        if (d->matend) d->matend[j] = out;
    }
    for (int i = 0; i < d->rows; ++i)
        if (d->rhs[i] != 0.0) d->rhs[i] /= r[i];
    for (int j = 0; j < d->range_end; ++j) {
        if (d->obj[j] != 0.0) d->obj[j] /= c[j];
        if (d->lb[j] > -kInfBound) d->lb[j] *= c[j];
        if (d->ub[j] < kInfBound) d->ub[j] *= c[j];
    }
    if (d->implied_lb && d->implied_ub)
        for (int j = 0; j < d->range_end; ++j) {
            if (d->implied_lb[j] > -kInfBound) d->implied_lb[j] *= c[j];
            if (d->implied_ub[j] < kInfBound) d->implied_ub[j] *= c[j];
        }
    qp_scale_q(lp, c);
    if (lp->kkt) {
        lp->kkt->obj_factor = lp->kkt->saved_obj_factor;
        if (lp->kkt->obj_factor != 0.0) d->obj_offset /= lp->kkt->obj_factor;
    }
}

void lp_unscale_data(Problem *lp) {
    LpData *d = lp->data;
    const double *r = d->saved_row_scale, *c = d->saved_col_scale;
    for (int j = 0; j < d->range_end; ++j)
        for (int k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k)
            d->matval[k] *= c[j] * r[d->matind[k]];
    for (int i = 0; i < d->rows; ++i)
        if (d->rhs[i] != 0.0) d->rhs[i] *= r[i];
    for (int j = 0; j < d->range_end; ++j) {
        if (d->obj[j] != 0.0) d->obj[j] *= c[j];
        if (d->lb[j] > -kInfBound) d->lb[j] /= c[j];
        if (d->ub[j] < kInfBound) d->ub[j] /= c[j];
    }
    if (d->implied_lb && d->implied_ub)
        for (int j = 0; j < d->range_end; ++j) {
            if (d->implied_lb[j] > -kInfBound) d->implied_lb[j] /= c[j];
            if (d->implied_ub[j] < kInfBound) d->implied_ub[j] /= c[j];
        }
    qp_unscale_q(lp, c);
    if (lp->kkt) {
        d->obj_offset *= lp->kkt->obj_factor;
        lp->kkt->obj_factor = 1.0;
    }
}

// Converts the start's values: scale 1 to the scaled form, 0 back to user units.
static void convert_start(Problem *lp, bool scale) {
    StartInfo *s = lp->start;
    LpData *d = lp->data;
    if (!s) return;
    const double *r = d->saved_row_scale, *c = d->saved_col_scale;
    if (s->x && s->slack) {
        for (int j = 0; j < d->cols; ++j) s->x[j] = scale ? s->x[j] * c[j] : s->x[j] / c[j];
        for (int i = 0; i < d->rows; ++i)
            s->slack[i] = scale ? s->slack[i] / r[i] : s->slack[i] * r[i];
    }
    if (s->dj && s->pi) {
        for (int j = 0; j < d->cols; ++j) s->dj[j] = scale ? s->dj[j] / c[j] : s->dj[j] * c[j];
        for (int i = 0; i < d->rows; ++i) s->pi[i] = scale ? s->pi[i] * r[i] : s->pi[i] / r[i];
    }
}

void lp_scale_start(Problem *lp) { convert_start(lp, true); }
void lp_unscale_start(Problem *lp) { convert_start(lp, false); }

void lp_unscale(Environment *env, Problem *lp) {
    if (!lp_is_scaled(lp, nullptr)) return;
    lp_note_change(env, lp, ChangeCode::ScalingChanged);
    lp_unscale_data(lp);
    lp_unscale_start(lp);
    lp->data->row_scale = nullptr;
    lp->data->col_scale = nullptr;
}

void lp_rescale(Environment *env, Problem *lp) {
    if (!lp_has_saved_scaling(lp) || lp_is_scaled(lp, nullptr)) return;
    lp_note_change(env, lp, ChangeCode::ScalingChanged);
    lp_scale_data(lp);
    lp_scale_start(lp);
    lp->data->row_scale = lp->data->saved_row_scale;
    lp->data->col_scale = lp->data->saved_col_scale;
}

void lp_compute_scaling(Environment *env, Problem *lp, int mode) {
    if (mode == -1) return;
    LpData *d = lp->data;
    if (!lp_scaling_needed(d)) {
        d->scaling_mode = -2;
        return;
    }
    int st;
    if (lp->kkt) {
        st = mode < 0 ? 0 : qp_kkt_scale(lp);
        d->scaling_mode = mode;
    } else if (mode == 0) {
        st = lp_scale_equilibrate(lp);
    } else if (mode == 1) {
        st = lp_scale_geometric(lp);
    } else {
        lp_rescale(env, lp);
        return;
    }
    if (st == 0)
        lp_rescale(env, lp);
    else if (st == QVRERR_NO_MEMORY)
        msg_print(env->chan_warning, "Not enough memory to scale.\n");
}

void lp_apply_scaling_param(Environment *env, Problem *lp, int mode) {
    LpData *d = lp->data;
    if (d->rows == 0 || d->cols == 0) {
        lp_unscale(env, lp);
        lp_drop_scaling(lp);
        return;
    }
    if (mode != d->scaling_mode) {
        // A matrix found not to need scaling keeps that verdict until a change drops it.
        if (d->scaling_mode != -2) {
            lp_unscale(env, lp);
            lp_drop_scaling(lp);
            lp_compute_scaling(env, lp, mode);
        }
        return;
    }
    if (lp_has_saved_scaling(lp) && !lp_is_scaled(lp, nullptr)) lp_rescale(env, lp);
}

int lp_unscale_prob(Environment *env, Problem *lp) {
    int st = lp_make_current(env, lp);
    if (st) return st;
    lp_unscale(env, lp);
    lp_drop_scaling(lp);
    return 0;
}
