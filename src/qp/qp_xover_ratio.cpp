// The crossover's ratio test: how far an entering KKT column may move before a basic variable
// reaches its row bound, preferring the row of the entering column's complement (whose
// reaching zero restores complementarity), with the objective change along the step.
#include <cmath>

#include "linalg/lu_factor.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "qp/qp_positions.h"
#include "qp/qp_simplex.h"

namespace {

// Finds the step of an entering KKT column, the basic row that stops it and the objective change
// along the way. qpx_xover_ratio_test sets up the watched rows of the complementary pair, collects
// the blocking rows with qpx_xover_ratio_candidates and lets qpx_xover_ratio_choose pick one. When
// a picked row is already beyond its bound, that bound may be shifted and the choice repeated. The
// results go into the shared QpRatioWork, from which the basis update reads them, so its tol must
// be set before the test.
constexpr double kTinyEntry = 1e-13;     // entries at most this are no candidates
constexpr double kUsablePivot = 1e-9;    // a largest pivot below this blocks nothing
constexpr double kLargeChange = 100.0;   // objective changes beyond this check the pivot again
constexpr double kSmallPivot = 0.1;
constexpr double kBadChange = 1e-6;      // an objective change above this may shift a bound

// Position of row r among the nonzeros of a (for a dense vector any row counts).
bool listed(const IndexedVector *a, int r) {
    return r >= 0 && a->values[r] != 0.0;
}

// Basic values move by minus entry times u, so one member of the pair changes by -ap u while the
// other averages beta - 0.5 ad u over the step. For beta = 2, ap = ad = 1 and u = 2, the change is
// (2 - 1) * -2 = -2.
double change_at(double beta, double ap, double ad, double u) {
    return (beta - 0.5 * ad * u) * (-ap * u);
}

}  // namespace

// Returns the number of rows written, so the output arrays need room for each entry of the column.
// largest covers only rows with a finite bound in the direction of motion, not the whole column. A
// direction other than 1 or -1 yields no candidates.
int qpx_xover_ratio_candidates(int s, const IndexedVector *a, Problem *kkt, int *positions,
                               double *ratios, double *pivots, double *largest) {
    const QpxCtx c(kkt);
    const double *lo = sol_basic_lower(c.sol), *up = sol_basic_upper(c.sol), *xb = c.sol->xb;
    int count = 0;
    *largest = 0.0;
    if (s != 1 && s != -1) return 0;
    // A negative nnz marks a dense vector, where each index up to dim is a row.
    const int nz = a->nnz >= 0 ? a->nnz : a->dim;
    for (int t = 0; t < nz; ++t) {
        const int r = a->nnz >= 0 ? a->indices[t] : t;
        const double al = a->values[r];
        double ratio;
        // With s = 1 a positive entry drives the row down to its lower bound: a value 5, bound 1
        // and entry 2 give the ratio 2. A negative entry or the opposite direction aims at the
        // other bound. The ratio is negative when the value is already past that bound.
        if (al > kTinyEntry) {
            if (s > 0 ? lo[r] <= -kQpxInf : up[r] >= kQpxInf) continue;
            ratio = s > 0 ? (xb[r] - lo[r]) / al : (up[r] - xb[r]) / al;
        } else if (al < -kTinyEntry) {
            if (s > 0 ? up[r] >= kQpxInf : lo[r] <= -kQpxInf) continue;
            ratio = s > 0 ? (xb[r] - up[r]) / al : (lo[r] - xb[r]) / al;
        } else {
            continue;
        }
        positions[count] = r;
        ratios[count] = ratio;
        pivots[count] = std::fabs(al);
        if (pivots[count] > *largest) *largest = pivots[count];
        ++count;
    }
    return count;
}

// Two passes. The first finds the smallest ratio when every bound is relaxed by tol; the second
// takes the best scoring row whose true ratio fits under it. The result indexes the candidate
// arrays, not the rows, and is -1 when nothing qualifies.
int qpx_xover_ratio_choose(QpRatioWork *ratio, Problem *kkt, double limit, double *bound,
                           int preferred) {
    const QpxCtx c(kkt);
    double e = kQpxNoStep, big = 0.0;
    for (int t = 0; t < ratio->count; ++t) {
        // With tol = 1e-6, ratio 1.0 at pivot 0.01 relaxes to 1.0001 and ratio 1.00005 at pivot 2
        // to 1.0000505. Both true ratios fit under the smaller value, so with equal column counts
        // the pivot of 2 wins.
        const double v = ratio->ratios[t] + ratio->tol / ratio->pivots[t];
        if (v < e) e = v;
        if (ratio->pivots[t] > big) big = ratio->pivots[t];
    }
    // A row violated beyond the tolerance would otherwise give a negative bound.
    if (e < 0.0) e = 0.0;
    *bound = e;
    const double cap = std::fmin(e, limit + ratio->tol);
    int best = -1;
    double best_score = 0.0;
    for (int t = 0; t < ratio->count; ++t) {
        if (ratio->ratios[t] > cap) continue;
        const int r = ratio->positions[t];
        const double p = ratio->pivots[t];
        // The complement's row wins whatever its score, provided its pivot passes both the
        // absolute and the relative test.
        if (r == preferred && p >= ratio->pivot_tol && p >= ratio->pivot_tol * big) return t;
        const double score = p * ratio->col_counts[c.sol->head[r]];
        if (score > best_score) {
            best_score = score;
            best = t;
        }
    }
    return best;
}

// Returns 0, SPX_UNSAFE_PIVOT or SOLSTAT_UNBOUNDED. s may come in as 0 when the direction is not
// yet known; limit caps the move of the entering column itself.
int qpx_xover_ratio_test(Environment *env, QpRatioWork *ratio, Problem *kkt, int s,
                         double beta, double limit, const IndexedVector *a, int k) {
    const QpxCtx c(kkt);
    QpSimplexWork *w = c.qw;
    int leaving = -1, result = 0;
    double step = kQpxNoStep, change = kQpxNoStep, e = kQpxNoStep, scale = 0.0;
    double ap = 0.0, ad = 0.0;
    int watched1 = -1, watched2 = -1, preferred = -1;
    const bool dual_side = qpx_is_dual_side(w, kkt) != 0;
    const int pending = w->brokenPair;
    if (pending < 0) {
        const int q = w->pushComplementPos;
        if (dual_side) {
            // The entering column moves by +u, which in the minus-entry-times-u rule is an entry
            // of -1.
            ap = -1.0;
            if (listed(a, q)) { watched1 = q; ad = a->values[q]; }
        } else {
            ad = -1.0;
            if (listed(a, q)) { watched1 = q; ap = a->values[q]; }
        }
        preferred = watched1;
    } else {
        // A broken pair may have both members basic, so both rows are watched.
        const int rc = c.row_of(pending), rd = c.row_of(pending + c.offset);
        if (listed(a, rc)) { watched1 = rc; ap = a->values[rc]; }
        if (listed(a, rd)) { watched2 = rd; ad = a->values[rd]; }
        if (dual_side) {
            preferred = watched2 >= 0 ? watched2 : watched1;
        } else {
            preferred = watched1;
            if (watched1 >= 0 && s == 0) {
                const double *lo = sol_basic_lower(c.sol), *up = sol_basic_upper(c.sol);
                // Picks the direction that moves the watched row toward a finite bound: a positive
                // ap with a finite lower bound gives 1, since the row then falls.
                s = (ap > 0.0 && lo[rc] > -kQpxInf) || (ap < 0.0 && up[rc] < kQpxInf) ? 1 : -1;
            }
        }
    }
    // No direction could be found. The step is zero, and the pivot is reported unsafe only if the
    // factor carries updates.
    if (s == 0) {
        if (kkt->factor->update_count > 0) result = SPX_UNSAFE_PIVOT;
        s = 1;
        step = 0.0;
        change = 0.0;
    } else {
        ratio->count = qpx_xover_ratio_candidates(s, a, kkt, ratio->positions, ratio->ratios,
                                                  ratio->pivots, &ratio->max_pivot);
        // No row blocks, so the column takes the whole limit, or is unbounded without one. e keeps
        // its no-step value, which tells the basis update that no row bound set the step.
        if (ratio->max_pivot < kUsablePivot) {
            step = limit;
            if (limit >= kQpxNoStep)
                result = SOLSTAT_UNBOUNDED;
            else
                change = change_at(beta, ap, ad, s * limit);
        } else {
            // Each pass either decides or shifts a bound the blocking row had violated; the
            // passes are bounded by the candidates.
            int passes = 0;
            for (;;) {
                const int t = qpx_xover_ratio_choose(ratio, kkt, limit, &e, preferred);
                const int b = t >= 0 ? ratio->positions[t] : -1;
                // A limit shorter than the row bound turns the step into a push, except when a
                // watched row was chosen: that one leaves anyway.
                if (t < 0 || ((b != watched1 && b != watched2) && limit < e)) {
                    if (limit < e) {
                        step = limit;
                        change = change_at(beta, ap, ad, s * limit);
                    } else {
                        step = 0.0;
                        change = 0.0;
                    }
                    break;
                }
                leaving = b;
                step = ratio->ratios[t];
                change = change_at(beta, ap, ad, s * step);
                Perturbation *p = &w->perturbation;
                const double d = ratio->tol;
                // Only a clearly negative step or a rise in the objective is worth a shift.
                if (p->shifting && p->shift_count < p->shift_limit && ++passes <= ratio->count &&
                    (step < -10.0 * d || change > 10.0 * d || change > kBadChange)) {
                    const double x = c.sol->xb[b];
                    const double *lo = sol_basic_lower(c.sol), *up = sol_basic_upper(c.sol);
                    if (x < lo[b] || x > up[b]) {
                        const bool below = x < lo[b];
                        // Positions below the offset are primal and have their bound shifted; for
                        // the others the cost is shifted instead.
                        const int shifted = c.sol->head[b] < c.offset
                                                ? qpx_shift_bound_one(p, env, kkt, b, w->phase)
                                                : qpx_shift_cost_one(p, env, kkt, b, w->phase);
                        if (shifted) {
                            const double al = std::fabs(a->values[b]);
                            // Recomputed from the bounds after the shift, because the next pass
                            // chooses by this stored ratio.
                            ratio->ratios[t] = below ? (x - lo[b]) / al : (up[b] - x) / al;
                            leaving = -1;
                            continue;
                        }
                    }
                }
                scale = ratio->max_pivot;
                const double ab = std::fabs(a->values[b]);
                // max_pivot leaves out rows without a finite bound in the direction of motion, so
                // a doubtful pivot is measured against the whole column. If the candidates reach
                // 0.05 and the column holds a 4, scale becomes 4.
                if (change > kLargeChange || ab < kSmallPivot || scale < kSmallPivot) {
                    double whole = 0.0;
                    const int nz = a->nnz >= 0 ? a->nnz : a->dim;
                    for (int u = 0; u < nz; ++u) {
                        const int r = a->nnz >= 0 ? a->indices[u] : u;
                        whole = std::fmax(whole, std::fabs(a->values[r]));
                    }
                    const double g = scale;
                    scale = whole;
                    if (g / whole < 1e-13) { result = SOLSTAT_UNBOUNDED; break; }
                }
                if (ab < ratio->pivot_tol || ab / scale < ratio->pivot_tol || step < -10.0 * d)
                    result = SPX_UNSAFE_PIVOT;
                break;
            }
        }
    }
    ratio->leaving_row = leaving;
    // The step was a length until here; the stored one carries the direction.
    ratio->step = s * step;
    ratio->step_bound = e;
    ratio->obj_change = change;
    ratio->pivot = leaving >= 0 ? std::fabs(a->values[leaving]) : 0.0;
    if (leaving >= 0) {
        const int h = c.sol->head[leaving];
        // A leaving primal position rests on the bound it moved to: the lower when s times its
        // entry is positive, as its value was falling. Positions from the offset on become free.
        ratio->new_status = h >= c.offset ? BS_FREE : (s * a->values[leaving] > 0.0 ? BS_LOWER
                                                                                     : BS_UPPER);
    } else if (c.data->lb[k] <= -kQpxInf && c.data->ub[k] >= kQpxInf) {
        ratio->new_status = BS_FREE;
    } else {
        // With no leaving row the status is the entering column's own, at the bound it moves
        // toward, and reversed flips that direction.
        const bool up = (s > 0) != (w->reversed != 0);
        ratio->new_status = up ? BS_UPPER : BS_LOWER;
    }
    return result;
}
