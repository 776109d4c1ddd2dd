// The algebra of the disjunctive cuts' active-set search and of their monoidal strengthening.
#include "mipcuts/disjunctive_cut.h"

#include <cmath>

namespace {

constexpr double kZero = 1e-10;   // zero test of a direction entry
constexpr double kOpen = 1e75;    // a ratio limit that is not reached

}  // namespace

void dcut_null_direction(int k, int W, const double *R, double *z) {
    for (int i = k + 1; i < W; ++i) z[i] = 0.0;
    z[k] = 1.0;
    for (int i = k - 1; i >= 0; --i) {
        const double *row = R + static_cast<long>(i) * W;
        double s = row[k];
        for (int l = i + 1; l < k; ++l) s += row[l] * z[l];
        z[i] = -s / row[i];
    }
}

DcutRatio dcut_ratio_test(int count, const double *z, const int *statuses, const int *columns,
                          const double *values) {
    DcutRatio r{kOpen, -1, -kOpen, -1};
    for (int d = 0; d < count; ++d) {
        const double zd = z[d];
        if (std::fabs(zd) < kZero) continue;
        const int s = statuses[columns[d]];
        if (s == 3) {
            r.t_up = 0.0;
            r.i_up = d;
            break;
        }
        if (s != 0 && s != 2) continue;
        const double limit = -values[d] / zd;
        // At the lower bound a falling value limits the positive step; at the upper a rising.
        const bool limits_up = s == 0 ? zd < 0.0 : zd > 0.0;
        if (limits_up) {
            if (limit < r.t_up) {
                r.t_up = limit;
                r.i_up = d;
            }
        } else if (limit > r.t_down) {
            r.t_down = limit;
            r.i_down = d;
        }
    }
    if (r.t_up < 0.0) r.t_up = 0.0;
    if (r.t_down > 0.0) r.t_down = 0.0;
    return r;
}

void dcut_add_row(int k, int W, const double *c, double *R) {
    double *row = R + static_cast<long>(k) * W;
    // w overwrites row k's first k entries, which the triangular form leaves unused.
    double *w = row;
    for (int i = 0; i < k; ++i) {
        double s = c[i];
        for (int l = 0; l < i; ++l) s -= w[l] * R[static_cast<long>(l) * W + i];
        w[i] = s / R[static_cast<long>(i) * W + i];
    }
    for (int i = k; i < W; ++i) {
        double s = c[i];
        for (int l = 0; l < k; ++l) s -= w[l] * R[static_cast<long>(l) * W + i];
        row[i] = s;
    }
    for (int i = 0; i < k; ++i) row[i] = 0.0;
}

void dcut_unit_row(int k, int W, int b, double *R) {
    double *row = R + static_cast<long>(k) * W;
    for (int i = 0; i < W; ++i) row[i] = 0.0;
    row[b] = 1.0;
}

void dcut_swap_columns(int k, int W, int b, double *R) {
    for (int r = 0; r <= k; ++r) {
        double *row = R + static_cast<long>(r) * W;
        const double t = row[k];
        row[k] = row[b];
        row[b] = t;
    }
}

double dcut_monoidal_change(int side, bool at_lower, double a, double U, double V) {
    // The split x_j - m t <= fl or x_j - m t >= fl + 1, t the column's distance from its bound,
    // holds at every integer point for every integer m; the best m lies next to the crossing of
    // the two sides' bounds on the column's coefficient.
    double r, s, f;
    if (side == 1) {
        r = std::floor(a / (V - U));
        if (!at_lower) {
            s = a - V * r;
            f = U * (-1.0 - r);
            return s < f ? s : f;
        }
        s = -U * r;
        f = V * (-1.0 - r) + a;
    } else {
        r = std::floor(a / (U - V));
        if (!at_lower) {
            s = -V * r;
            f = U * (-1.0 - r) + a;
            return s < f ? s : f;
        }
        s = V * (-1.0 - r);
        f = -U * r + a;
    }
    return s <= f ? f : s;
}
