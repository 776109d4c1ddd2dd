// Complemented mixed integer rounding: bound substitution, complementation, the divisor
// search and the write-back of the rounded row.
#include "mipcuts/mir_round.h"

#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/sort.h"
#include "mipcuts/sep_workspace.h"

namespace {

constexpr double kInf = 1e20;
constexpr double kSubstituteTol = 1e-6;     // a bound is substituted when ub z - 2 x < this
constexpr double kSubstituteFactor = 2.0;
constexpr double kInterior = 1e-5;          // candidates lie this far inside their bounds
constexpr double kInfiniteKey = 3e20;       // sort key of a candidate with an infinite bound
constexpr double kLeastRoundUp = 0.05;      // admissible 1 - f of the rounded right-hand side
constexpr double kMostRoundUp = 0.95;
constexpr double kZero = 1e-10;
constexpr double kMostRatio = 1e6;          // largest over smallest cut coefficient
constexpr double kDivisorScales[] = {1.0, 2.0, 4.0, 8.0};

// How an entry's variable is measured: from the column's lower or upper bound, or the slack
// ub z - x of a substituted bound from the column's lower or upper bound.
enum BoundKind : int {
    FROM_LOWER = 1,
    FROM_UPPER = -1,
    SLACK_FROM_LOWER = 2,
    SLACK_FROM_UPPER = -2,
};

// Marks in the partner array: column at entry p holds -2 - p while marked.
inline int mark_of(int p) { return -2 - p; }
inline bool marked(int v) { return v <= -2; }

bool is_integral(const char *ctype, int j) {
    return ctype && ctype[j] != 'C' && ctype[j] != 'S';
}

// F_f(y): the rounding function of the divisor's fractional part f.
inline double mir_function(double y, double f) {
    const double fl = std::floor(y);
    return fl + std::max(0.0, y - fl - f) / (1.0 - f);
}

// The working row over nonnegative variables.
struct MirRow {
    int *col;          // per entry: its column
    int *kind;         // per entry: BoundKind
    double *coef;      // per entry: coefficient of the measured variable
    double *dist;      // per entry: its value (x, or the slack), then its distance x'
    int count;         // entries
    int *cand;         // candidates: entry positions, in the order of the search
    double *key;       // their sort keys
    int ncand;
    double beta;       // right-hand side over the measured variables
    double cont;       // sum of -coef x' over the continuous entries
};

// The squared violation of the rounded row over its squared norm (candidates only) for the
// divisor delta; false when the rounding is not admissible or not violated.
bool divisor_score(const MirRow &r, double delta, double *score) {
    const double q = r.beta / delta;
    const double fl = std::floor(q);
    const double f = q - fl;
    if (!(1.0 - f > kLeastRoundUp && 1.0 - f < kMostRoundUp)) return false;
    double e = -fl - r.cont / (delta * (1.0 - f));
    double norm = 0.0;
    for (int c = 0; c < r.ncand; ++c) {
        const int p = r.cand[c];
        const double g = mir_function(r.coef[p] / delta, f);
        e += g * r.dist[p];
        norm += g * g;
    }
    if (!(e > 0.0) || !(norm > 0.0)) return false;
    *score = e * e / norm;
    return true;
}

// Replaces a column that has a nearly tight variable upper bound x <= ub z by the bound's
// slack, the binary z taking ub times the coefficient. Entries hold their values on return.
void substitute_variable_bounds(MirRow &r, int terms, const double *lb, const double *ub,
                       const double *x, int *partner, int capacity) {
    for (int e = 0; e < terms; ++e)
        if (partner[r.col[e]] == -1) partner[r.col[e]] = mark_of(e);
    for (int e = 0; e < terms; ++e) {
        const int j = r.col[e];
        const int z = partner[j];
        if (z < 0 || ub[j] >= kInf || std::fabs(lb[j]) > kZero ||
            ub[j] * x[z] - kSubstituteFactor * x[j] >= kSubstituteTol)
            continue;
        int at;
        if (marked(partner[z])) {
            at = -2 - partner[z];
        } else if (partner[z] == -1 && r.count < capacity) {
            at = r.count++;
            r.col[at] = z;
            r.kind[at] = FROM_LOWER;
            r.coef[at] = 0.0;
            r.dist[at] = x[z];
            partner[z] = mark_of(at);
        } else {
            continue;   // a binary with a partner of its own, or no room
        }
        const double a = r.coef[e];
        r.coef[at] += ub[j] * a;
        r.coef[e] = -a;
        r.dist[e] = ub[j] * x[z] - x[j];
        r.kind[e] = SLACK_FROM_LOWER;
    }
    for (int e = 0; e < r.count; ++e)
        if (marked(partner[r.col[e]])) partner[r.col[e]] = -1;
    int kept = 0;
    for (int e = 0; e < r.count; ++e) {
        if (r.coef[e] == 0.0) continue;
        r.col[kept] = r.col[e];
        r.kind[kept] = r.kind[e];
        r.coef[kept] = r.coef[e];
        r.dist[kept] = r.dist[e];
        ++kept;
    }
    r.count = kept;
}

// Measures every entry from a bound (dropping continuous entries that only relax the row) and
// lists the candidates for the divisor. False when an entry has no finite bound.
bool measure_from_bounds(MirRow &r, const double *lb, const double *ub, const char *ctype) {
    int kept = 0;
    r.ncand = 0;
    r.cont = 0.0;
    for (int e = 0; e < r.count; ++e) {
        const int j = r.col[e];
        const double a = r.coef[e], w = r.dist[e], l = lb[j], u = ub[j];
        const bool lower_finite = l > -kInf, upper_finite = u < kInf;
        const bool integral = is_integral(ctype, j);
        if (!lower_finite && !upper_finite) return false;
        int kind = r.kind[e];
        double coef, dist;
        if (lower_finite && (!upper_finite || l + u > 2.0 * w)) {
            dist = w - l;
            r.beta -= a * l;
            coef = a;
            if (!integral && a >= 0.0) continue;
        } else {
            dist = u - w;
            r.beta -= a * u;
            coef = -a;
            kind = -kind;
            if (!integral && a <= 0.0) continue;
        }
        r.col[kept] = j;
        r.kind[kept] = kind;
        r.coef[kept] = coef;
        r.dist[kept] = dist;
        if (!integral) {
            r.cont -= coef * dist;
        } else if (l + kInterior < w && w < u - kInterior) {
            r.cand[r.ncand] = kept;
            r.key[r.ncand] = lower_finite && upper_finite ? std::fabs(l + 2.0 * w - u)
                                                          : kInfiniteKey;
            ++r.ncand;
        }
        ++kept;
    }
    r.count = kept;
    return true;
}

// The cut position of column j, appended with coefficient 0 at its first use. Columns whose
// partner entry is -1 are marked with their position.
int cut_position(int j, int *partner, int *len, int *cut_col, double *cut_coef) {
    if (partner && marked(partner[j])) return -2 - partner[j];
    const int at = (*len)++;
    cut_col[at] = j;
    cut_coef[at] = 0.0;
    if (partner && partner[j] == -1) partner[j] = mark_of(at);
    return at;
}

}  // namespace

int cut_cmir_round(SeparatorWorkspace *ws, int terms, double rhs, const int *col,
                   const double *coef, const double *lb, const double *ub, const char *ctype,
                   const double *x, int *partner, double threshold, int *len, double *cut_rhs,
                   int *cut_col, double *cut_coef) {
    *len = 0;
    if (!ws) return QVRERR_NULL_POINTER;
    if (!(ws->flags & SEP_USE_MIR)) {
        const int status = cut_ws_reserve(ws, 0, 0, SEP_USE_MIR);
        if (status) return status;
    }
    if (terms <= 0 || terms > ws->n) return 0;
    MirRow r{ws->iarr[0], ws->iarr[1], ws->darr[0], ws->darr[1], terms,
             ws->iarr[2], ws->darr[2], 0, rhs, 0.0};
    // Without an integer column strictly inside its bounds, and without a partner that could
    // bring one in, no divisor exists: most rows end here.
    bool divisor_possible = false;
    for (int e = 0; e < terms && !divisor_possible; ++e) {
        const int j = col[e];
        divisor_possible = (partner && partner[j] >= 0) ||
                           (is_integral(ctype, j) && lb[j] + kInterior < x[j] &&
                            x[j] < ub[j] - kInterior);
    }
    if (!divisor_possible) return 0;
    for (int e = 0; e < terms; ++e) {
        const int j = col[e];
        r.col[e] = j;
        r.kind[e] = FROM_LOWER;
        r.coef[e] = coef[e];
        r.dist[e] = x[j];
    }
    if (partner) substitute_variable_bounds(r, terms, lb, ub, x, partner, ws->n);
    if (!measure_from_bounds(r, lb, ub, ctype) || r.ncand == 0) return 0;
    sort_dbl_asc_with_int(r.ncand, r.key, r.cand);

    // The divisor: each candidate's coefficient over 1, 2, 4 and 8.
    double best = threshold * threshold, delta = 0.0, score = 0.0;
    for (int c = 0; c < r.ncand; ++c) {
        const double a = std::fabs(r.coef[r.cand[c]]);
        for (double scale : kDivisorScales) {
            const double d = a / scale;
            if (d <= kZero) continue;
            if (divisor_score(r, d, &score) && score > best) {
                best = score;
                delta = d;
            }
        }
    }
    if (delta == 0.0) return 0;

    // Complementing further candidates, in order, while it improves the measure.
    for (int c = 0; c < r.ncand; ++c) {
        const int p = r.cand[c];
        const int j = r.col[p];
        if (lb[j] <= -kInf || ub[j] >= kInf) break;
        const double width = ub[j] - lb[j];
        const double old_coef = r.coef[p], old_dist = r.dist[p], old_beta = r.beta;
        r.dist[p] = width - old_dist;
        r.coef[p] = -old_coef;
        r.beta += width * r.coef[p];
        if (divisor_score(r, delta, &score) && score > best) {
            best = score;
            r.kind[p] = -r.kind[p];
        } else {
            r.coef[p] = old_coef;
            r.dist[p] = old_dist;
            r.beta = old_beta;
        }
    }

    // The rounded row, written back over the columns.
    const double q = r.beta / delta;
    const double fl = std::floor(q);
    const double f = q - fl;
    double out_rhs = fl;
    int n = 0;
    for (int e = 0; e < r.count; ++e) {
        const int j = r.col[e];
        const double g = is_integral(ctype, j) ? mir_function(r.coef[e] / delta, f)
                                               : r.coef[e] / (delta * (1.0 - f));
        if (std::fabs(g) <= kZero) continue;
        const int at = cut_position(j, partner, &n, cut_col, cut_coef);
        switch (r.kind[e]) {
        case FROM_LOWER:
            cut_coef[at] += g;
            out_rhs += g * lb[j];
            break;
        case FROM_UPPER:
            cut_coef[at] -= g;
            out_rhs -= g * ub[j];
            break;
        case SLACK_FROM_LOWER: {
            cut_coef[at] -= g;
            const int z = cut_position(partner[j], partner, &n, cut_col, cut_coef);
            cut_coef[z] += g * ub[j];
            out_rhs += g * lb[j];
            break;
        }
        default: {   // SLACK_FROM_UPPER
            cut_coef[at] += g;
            const int z = cut_position(partner[j], partner, &n, cut_col, cut_coef);
            cut_coef[z] -= g * ub[j];
            out_rhs -= g * ub[j];
            break;
        }
        }
    }
    if (partner)
        for (int p = 0; p < n; ++p)
            if (marked(partner[cut_col[p]])) partner[cut_col[p]] = -1;

    // Entries that vanished leave; the cut must be violated enough and not too badly scaled.
    int kept = 0;
    double largest = 0.0, smallest = kInf, activity = 0.0;
    for (int p = 0; p < n; ++p) {
        const double a = cut_coef[p];
        if (std::fabs(a) <= kZero) continue;
        cut_col[kept] = cut_col[p];
        cut_coef[kept] = a;
        largest = std::max(largest, std::fabs(a));
        smallest = std::min(smallest, std::fabs(a));
        activity += a * x[cut_col[p]];
        ++kept;
    }
    if (kept == 0) return 0;
    const double violation = (activity - out_rhs) / largest;
    const double least = std::fabs(threshold);
    if (!(largest < kMostRatio * smallest) || !(violation > least) ||
        (threshold <= 0.0 && violation < least * kept))
        return 0;
    *len = kept;
    *cut_rhs = out_rhs;
    return 0;
}
