// The lifted flow cover of one working row and the coefficient tightening of a cut.
#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/sort.h"
#include "mipcuts/flow_mir.h"
#include "mipcuts/sep_workspace.h"

namespace {

constexpr double kInf = 1e20;
constexpr double kHuge = 9.99999e19;   // capacities at or above this are unbounded
// Stands in as the ratio of an arc outside the candidates, as the start value of the minima A and
// B, and as an unreachable slack in cut_tighten_coefs.
constexpr double kNone = 1e75;

// The large arcs of the cover with their prefix sums and lifting offsets.
struct Lifting {
    int r;              // large arcs
    const double *S;    // S[k-1] = M_1 + ... + M_k
    // Moves the k-th breakpoint of lift_value down from S_k to S_k - rho_k; all zeros unless
    // cut_flow_cover finds room for the shift.
    const double *rho;  // rho[k-1]
    double lambda;
};

// Smallest k in 1..r with S_k >= m; r + 1 when none.
int first_sum_at_least(const Lifting &f, double m) {
    // S rises with k, so bisection works. With S = {8, 13} and m = 10 the answer is k = 2.
    int lo = 0, hi = f.r;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (f.S[mid] >= m) hi = mid; else lo = mid + 1;
    }
    return lo + 1;
}

// Gives an outflow arc outside the cover either the pair (1, -T) or (0, 0). With S = {8, 13} and
// lambda = 3, m = 7 falls in the first interval above 8 - 3 = 5, so T = 5; m = 9 lies on a flat
// piece (9 <= 13 - 3) and gets zeros.
void lift_continuous(const Lifting &f, double m, double X, double Y, double d, double *alpha,
                     double *beta) {
    *alpha = *beta = 0.0;
    const double sr = f.S[f.r - 1];
    double T;
    if (m > sr - f.lambda + 1e-6) {
        if (!(m < d - 1e-6)) return;
        T = sr - f.r * f.lambda;
    } else {
        // The clamp keeps S[k - 1] inside the array when rounding leaves m just above the last
        // sum.
        const int k = std::min(first_sum_at_least(f, m), f.r);
        if (m <= f.S[k - 1] - f.lambda) return;
        T = f.S[k - 1] - k * f.lambda;
    }
    // The pair is used if it raises the left side at the current point; otherwise zeros are kept.
    if (Y - T * X > 0) {
        *alpha = 1.0;
        *beta = -T;
    }
}

// A non-increasing step function of m that alternates flat pieces with slopes of -1. With S = {8,
// 13}, lambda = 3, zero rho and a large c: m = 4 gives 0, m = 7 gives 8 - 7 - 3 = -2, m = 9 gives
// -3. Beyond c the value stays at its level for m = c.
double lift_value(const Lifting &f, double m, double c) {
    const double sr = f.S[f.r - 1];
    if (m > c) return sr - c - f.r * f.lambda;
    if (m > sr - f.lambda) return sr - m - f.r * f.lambda;
    int lo = 0, hi = f.r - 1;   // smallest k with S_k - rho_k + 1e-10 > m, k = r when none
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        // A positive rho_k ends interval k early: with rho_1 = 1 above, m = 7.5 moves on to k = 2
        // and gives the full -3 instead of -2.5.
        if (f.S[mid] - f.rho[mid] + 1e-10 > m) hi = mid; else lo = mid + 1;
    }
    const int k = lo + 1;
    if (m <= f.S[k - 1] - f.lambda) return -(k - 1) * f.lambda;
    return f.S[k - 1] - m - k * f.lambda;
}

}  // namespace

// A return of 0 covers both outcomes, so callers must look at *len, which stays 0 when no cut was
// found. cut_col and cut_coef need room for two entries per term, since a non-binary column can
// add its partner as well.
int cut_flow_cover(SeparatorWorkspace *ws, int terms, double rhs, const int *col,
                   const double *coef, const double *lb, const double *ub, const char *ctype,
                   const double *x, const int *partner, double threshold, int *len,
                   double *cut_rhs, int *cut_col, double *cut_coef) {
    *len = 0;
    if (!ws || !partner) return QVRERR_NULL_POINTER;
    if (!(ws->flags & SEP_USE_FLOW_COVER)) {
        const int status = cut_ws_reserve(ws, 0, 0, SEP_USE_FLOW_COVER);
        if (status) return status;
        // add() below takes a negative entry to mean that the column is not yet in the cut, so the
        // map has to start at -1.
        std::fill_n(ws->iarr[3], ws->n, -1);
    }
    if (terms > ws->n) return 0;
    int *type = ws->iarr[0];
    int *status = ws->iarr[1];
    int *mark = ws->iarr[2];
    int *pos = ws->iarr[3];          // column -> cut entry; all -1 between calls
    double *m = ws->darr[0], *X = ws->darr[1], *Y = ws->darr[2], *ratio = ws->darr[3];
    double *alpha = ws->darr[4], *beta = ws->darr[5], *M = ws->darr[6], *S = ws->darr[7];
    // The flow set.
    bool fractional = false;
    // Positive coefficients become outflows and negative ones inflows, with capacity m, switch
    // value X and flow Y. A binary is its own switch with m = |a|; another column has m = |a| ub,
    // so a = -3 with ub = 5 is an inflow of capacity 15, switched by its partner or permanently on
    // without one.
    for (int i = 0; i < terms; ++i) {
        const int c = col[i];
        const double a = coef[i];
        if (lb[c] < 0) return 0;
        if (ctype[c] == 'B') {
            type[i] = a > 0 ? 2 : -2;
            m[i] = std::fabs(a);
            X[i] = x[c];
        } else {
            type[i] = a > 0 ? 1 : -1;
            if (ub[c] < 1e-10) return 0;
            // An infinite bound is not multiplied by |a|: a = 0.5 would give 5e19, which the kHuge
            // tests would take for a finite capacity.
            m[i] = ub[c] >= kInf ? kInf : std::fabs(a) * ub[c];
            X[i] = partner[c] >= 0 ? x[partner[c]] : 1.0;
        }
        Y[i] = std::fabs(a) * x[c];
        fractional = fractional || (X[i] > 1e-6 && X[i] < 0.999999);
    }
    if (!fractional) return 0;
    // Candidate cover.
    double bp = rhs, sum = 0.0;
    // Shares storage with mark, so the last read of order must come before the first write of
    // mark.
    int *order = mark;   // scratch for the sorts below; the marks are set afterwards
    int n2 = 0;
    for (int i = 0; i < terms; ++i) {
        status[i] = 0;
        ratio[i] = kNone;
        if (type[i] < 0) {
            if (m[i] > kHuge) continue;
            // Finite inflows are complemented: their capacity moves to the right side, and
            // choosing one here means keeping it out of C-. The cover is then a plain knapsack
            // whose chosen capacities must exceed bp.
            bp += m[i];
            if (Y[i] < m[i]) {
                status[i] = 1;
                ratio[i] = X[i] / m[i];
                sum += m[i];
            }
        } else if (Y[i] > 1e-6 && m[i] < kHuge) {
            ratio[i] = (1.0 - X[i]) / m[i];
            // Outflows below their variable bound m X are held back as a reserve and used when the
            // tight arcs cannot exceed bp.
            if (Y[i] <= m[i] * X[i] - 1e-6) {
                status[i] = 2;
                order[n2++] = i;
            } else {
                status[i] = 1;
                sum += m[i];
            }
        }
    }
    if (sum < bp + 1e-6) {
        // alpha serves as the sort key here, the slack m X - Y, so the reserve arcs nearest their
        // bound enter first. It is reset before the coefficients are built.
        for (int p = 0; p < n2; ++p) alpha[order[p]] = m[order[p]] * X[order[p]] - Y[order[p]];
        sort_idx_by_dbl_asc(n2, alpha, order);
        for (int p = 0; p < n2 && sum < bp + 1e-6; ++p) {
            status[order[p]] = 1;
            sum += m[order[p]];
        }
        if (sum < bp + 1e-6) return 0;
    }
    // The cover: arcs that cost nothing first, then by ratio; then drop what is not needed.
    double K = 0.0;
    int nrest = 0;
    for (int i = 0; i < terms; ++i)
        if (status[i] == 1 && ratio[i] < 1e-6) K += m[i];
    // order[] lists the other status-1 arcs by ratio ascending.
    for (int i = 0; i < terms; ++i)
        if (status[i] == 1 && !(ratio[i] < 1e-6)) order[nrest++] = i;
    sort_idx_by_dbl_asc(nrest, ratio, order);
    int taken = 0;
    while (K < bp + 1e-6 && taken < nrest) K += m[order[taken++]];
    if (K < bp + 1e-6) return 0;
    // Marks: status-1 arcs with ratio below 1e-6 and the first `taken` of order.
    for (int p = 0; p < taken; ++p) status[order[p]] = 3;   // 3: marked by ratio
    for (int i = 0; i < terms; ++i) mark[i] = status[i] == 3 || (status[i] == 1 && ratio[i] < 1e-6);
    // Arcs with a real ratio are tried for removal before the free ones. With bp = 17 and K = 25,
    // an arc of 6 goes (19 remains) and then an arc of 3 must stay, because 16 would no longer
    // cover.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < terms; ++i) {
            if (!mark[i] || (pass == 0) != (ratio[i] > 1e-6)) continue;
            if (K - m[i] > bp + 1e-6) {
                K -= m[i];
                mark[i] = 0;
            }
        }
    // Undoes the complement: from here a marked inflow is a member of C-.
    for (int i = 0; i < terms; ++i)
        if (type[i] < 0 && m[i] <= kHuge) mark[i] = !mark[i];
        else if (type[i] < 0) mark[i] = 0;   // an unbounded inflow never joins C-
    // The excess of the cover, positive because each choice and removal above kept K over bp by
    // the tolerance.
    const double lambda = K - bp;
    // Cover coefficients.
    double cr = rhs, d = rhs, mu = 0.0, A = kNone, B = kNone;
    int r = 0;
    for (int i = 0; i < terms; ++i) {
        alpha[i] = beta[i] = 0.0;
        if (type[i] < 0) d += m[i];
        if (type[i] < 0 && mark[i]) cr += m[i];
    }
    // Saved now because d may be replaced below for lift_continuous, while lift_value still needs
    // the full sum.
    const double cminus = d;   // b + all inflow capacities, the second argument of lift_value
    for (int i = 0; i < terms; ++i) {
        if (type[i] > 0 && mark[i]) {
            alpha[i] = 1.0;
            if (m[i] <= lambda + 1e-6) {
                mu += m[i];
            } else {
                // Stands for the term (m - lambda)(1 - X), its constant moved into cr. With m = 8
                // and lambda = 3, beta is -5 and cr drops by 5.
                beta[i] = lambda - m[i];
                cr += beta[i];
                A = std::min(A, m[i]);
                M[r++] = m[i];
            }
        } else if (type[i] < 0 && !mark[i]) {
            // Subtracts the smaller of Y and lambda X, which leaves the larger violation at this
            // point. With lambda = 3, X = 0.5 and Y = 1, the choice is -Y.
            if (Y[i] < X[i] * lambda) {
                alpha[i] = -1.0;
                mu += m[i];
            } else {
                beta[i] = -lambda;
                B = std::min(B, m[i]);
                if (m[i] > lambda + 1e-6) M[r++] = m[i];
            }
        }
    }
    // The lifting functions read S[r - 1], so at least one large arc is required.
    if (r == 0) return 0;
    std::sort(M, M + r, [](double p, double q) { return p > q; });
    double *rho = ratio;   // the ratios are no longer needed
    for (int k = 0; k < r; ++k) rho[k] = 0.0;
    if (B < A && mu < lambda) {
        int q = -1;
        for (int k = 0; k < r; ++k)
            if (M[k] < A) {
                q = k;
                break;
            }
        // q is the first capacity below A. For M = {8, 6, 4}, A = 8, lambda = 3 and mu = 0, q is 1
        // and the cap 3, giving rho = {2, 3, 0}.
        if (q >= 0 && q < r - 1) {
            const double cap = std::min(lambda, lambda - mu);
            if (q > 0) rho[q - 1] = std::min(A - M[q], cap);
            for (int k = q; k < r - 1; ++k)
                rho[k] = std::min(M[k] - M[k + 1] + (k > 0 ? rho[k - 1] : 0.0), cap);
            if (mu == 0.0) {
                // This d is at most S_r - lambda, so lift_continuous then gives zeros to arcs
                // beyond that limit.
                d = -lambda;
                for (int k = 0; k < q; ++k) d += M[k];
            }
        }
    }
    S[0] = M[0];
    for (int k = 1; k < r; ++k) S[k] = S[k - 1] + M[k];
    const Lifting f{r, S, rho, lambda};
    for (int i = 0; i < terms; ++i) {
        if (type[i] == 1 && !mark[i]) {
            lift_continuous(f, m[i], X[i], Y[i], d, &alpha[i], &beta[i]);
        } else if (type[i] == 2 && !mark[i]) {
            alpha[i] = 0.0;
            beta[i] = -lift_value(f, m[i], cminus);
            if (beta[i] < 1e-6) beta[i] = 0.0;
        } else if (type[i] < 0 && mark[i]) {
            alpha[i] = 0.0;
            // g is negative or zero; adding it to both beta and cr expresses the term -g (1 - X).
            const double g = lift_value(f, m[i], cminus);
            beta[i] = -g >= 1e-6 ? g : 0.0;
            cr += beta[i];
        }
    }
    double v = -cr;
    for (int i = 0; i < terms; ++i) v += alpha[i] * Y[i] + beta[i] * X[i];
    // Written as a negated comparison so that a NaN violation is rejected too.
    if (!(v > std::fabs(threshold))) return 0;
    // Output over the columns; pos maps a column to its cut entry.
    int n = 0;
    double out_rhs = cr;
    bool invalid = false;
    // Merges repeated columns, for example a partner shared by several arcs or one that also has
    // its own term in the row.
    auto add = [&](int c, double value) {
        if (pos[c] < 0) {
            pos[c] = n;
            cut_col[n] = c;
            cut_coef[n++] = 0.0;
        }
        cut_coef[pos[c]] += value;
    };
    for (int i = 0; i < terms; ++i) {
        const int c = col[i];
        const double a = std::fabs(coef[i]);
        if (type[i] == 1 || type[i] == -1) {
            // Dropping a tiny positive coefficient of a nonnegative column only weakens a <= cut,
            // but dropping a negative one strengthens it, so that discards the cut.
            if (std::fabs(alpha[i]) > 1e-6) add(c, alpha[i] * a);
            else invalid = invalid || alpha[i] < -1e-10;
            if (std::fabs(beta[i]) > 1e-6) {
                if (partner[c] >= 0) add(partner[c], beta[i]);
                else out_rhs -= beta[i];
            } else {
                invalid = invalid || beta[i] < -1e-10;
            }
        } else if (std::fabs(alpha[i]) > 1e-6 || std::fabs(beta[i]) > 1e-6) {
            // Flow and switch are the same column here: a = 8 with alpha = 1 and beta = -5 yields
            // coefficient 3.
            add(c, beta[i] + alpha[i] * a);
        } else {
            invalid = invalid || alpha[i] < -1e-10 || beta[i] < -1e-10;
        }
    }
    int kept = 0;
    for (int p = 0; p < n; ++p) {
        // Restores the map before any of the exits below, so a rejected cut leaves no entries for
        // the next call.
        pos[cut_col[p]] = -1;
        if (std::fabs(cut_coef[p]) <= 1e-6) {
            invalid = invalid || cut_coef[p] < -1e-10;
            continue;
        }
        cut_col[kept] = cut_col[p];
        cut_coef[kept++] = cut_coef[p];
    }
    if (invalid || kept == 0) return 0;
    // A negative threshold asks for violation per entry: -0.01 with 5 entries needs v above 0.05.
    if (threshold < 0 && v <= -threshold * kept) return 0;
    *cut_rhs = out_rhs;
    *len = kept;
    return 0;
}

void cut_tighten_coefs(const char *ctype, const double *lb, const double *ub, int *len,
                       double *rhs, char sense, int *col, double *coef) {
    if (sense == 'G') return;
    double maxact = 0.0;
    bool infinite = false;
    for (int p = 0; p < *len; ++p) {
        const int c = col[p];
        const double a = coef[p];
        if (a > 0) {
            if (ub[c] >= kInf) infinite = true; else maxact += a * ub[c];
        } else if (a < 0) {
            if (lb[c] <= -kInf) infinite = true; else maxact += a * lb[c];
        }
    }
    // Computed once, because each change below lowers the maximal activity and the right side by
    // the same amount. An infinite activity leaves just the removal of fixed columns.
    const double d = infinite ? kNone : maxact - *rhs;
    int kept = 0;
    for (int p = 0; p < *len; ++p) {
        const int c = col[p];
        double a = coef[p];
        if (std::fabs(ub[c] - lb[c]) <= 1e-10) {
            *rhs -= a * lb[c];
            continue;
        }
        // A cut that can never be violated (d < 0) keeps its coefficients.
        if (ctype && ctype[c] != 'C' && d >= 0 && std::fabs(a) > d + 1e-6) {
            // For 10x + y <= 12 with x binary and 0 <= y <= 5, d = 15 - 12 = 3. The coefficient
            // drops to 3 and the right side to 12 - 7 = 5; 3x + y <= 5 still gives y <= 2 at x =
            // 1, and y <= 5 at x = 0. The argument needs x to move in whole steps, hence the type
            // test.
            if (a > 0) {
                *rhs -= (a - d) * ub[c];
                a = d;
            } else {
                *rhs += (-a - d) * lb[c];
                a = -d;
            }
        }
        col[kept] = c;
        coef[kept++] = a;
    }
    *len = kept;
    if (std::fabs(*rhs) < 1e-13) *rhs = 0.0;
}
