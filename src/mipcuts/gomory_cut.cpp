// The mixed-integer rounding of a tableau row and the bounds the row implies.
#include "mipcuts/gomory_cut.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mipcuts/extended_lp.h"
#include "mipcuts/flow_mir.h"

namespace {

constexpr double kInf = 1e20;            // infinite bound; an infinite activity sum
constexpr double kZero = 1e-10;          // zero test of coefficients
constexpr double kSlack = 1e-5;          // slack of the infeasibility test, least largest
                                         // coefficient, least violation
constexpr double kFinite = 1e17;         // activity sums below this are finite
constexpr double kRelativeTight = 1e-8;  // least relative coefficient without cut-row slacks
constexpr double kRelativeLoose = 1e-4;  // and with one
constexpr int kDenseCut = 32;            // a cut of more entries than this and more than
constexpr int kDenseShare = 16;          // 1/16 of the columns is gathered by a column pass
constexpr int kCoverShare = 2;           // as is one whose list holds half the columns

// A column that is listed in work (alpha and g start at 0 for it).
void touch(GomoryRowWork *w, int k) {
    if (w->mark[k]) return;
    w->mark[k] = 1;
    w->list[w->count++] = k;
    w->alpha[k] = 0.0;
    w->g[k] = 0.0;
}

void clear(const ExtendedLp *e, GomoryRowWork *w) {
    // A list covering most columns is cleared by sweeping the arrays whole.
    if (static_cast<long long>(w->count) * kCoverShare > e->N) {
        const size_t N = static_cast<size_t>(e->N);
        std::memset(w->alpha, 0, N * sizeof(double));
        std::memset(w->g, 0, N * sizeof(double));
        std::memset(w->mark, 0, N);
        std::memset(w->vub, 0, N);
        w->count = 0;
        return;
    }
    for (int q = 0; q < w->count; ++q) {
        const int k = w->list[q];
        w->alpha[k] = 0.0;
        w->g[k] = 0.0;
        w->mark[k] = 0;
        w->vub[k] = 0;
    }
    w->count = 0;
}

// Continuous structural columns whose variable upper bound x_k <= ub_k z holds with z at 0
// are measured through the bound's slack ub_k z - x_k: z takes alpha_k ub_k and the column's
// sign turns. True when a column was substituted.
bool substitute_upper_bounds(const ExtendedLp *e, const int *partner, GomoryRowWork *w) {
    bool any = false;
    const int listed = w->count;
    for (int q = 0; q < listed; ++q) {
        const int k = w->list[q];
        if (k >= e->n || w->alpha[k] == 0.0 || e->ctype[k] != 'C') continue;
        const int p = partner[k];
        if (p < 0 || e->status[p] != 0 || !(e->x[p] < kZero) || !(e->ub[k] < kInf)) continue;
        w->vub[k] = 1;
        any = true;
        touch(w, p);
        w->alpha[p] += w->alpha[k] * e->ub[k];
        w->alpha[k] = -w->alpha[k];
    }
    return any;
}

// Activity sums of the row over the nonbasic columns' ranges, and the parts of them the
// rounding keeps on each side.
struct RowSums {
    double P = 0.0, Q = 0.0;           // largest decrease and increase of x_j
    double down = 0.0, up = 0.0;       // what the rounding's down and up sides can give
    int down_inf = 0, up_inf = 0;      // columns of infinite range on each side
};

// The rounding coefficients g over the listed columns; false when a free or superbasic
// column other than j has an entry.
bool round_row(const ExtendedLp *e, int j, double f0, GomoryRowWork *w, RowSums *s) {
    // The side a column falls on follows the data, so the loop selects instead of branching;
    // a side not taken adds an exact 0 to its sums.
    const double f1 = 1.0 - f0;
    bool p_inf = false, q_inf = false;
    double P = 0.0, Q = 0.0, down = 0.0, up = 0.0;
    int down_inf = 0, up_inf = 0;
    for (int q = 0; q < w->count; ++q) {
        const int k = w->list[q];
        const double alpha = w->alpha[k];
        if (alpha == 0.0) continue;
        const int st = e->status[k];
        if (st == 1 || st == 3) {
            if (k == j) continue;
            return false;
        }
        const double a = st == 2 ? -alpha : alpha;
        const bool infinite = e->ub[k] >= kInf || e->lb[k] <= -kInf;
        const double range = infinite ? kInf : e->ub[k] - e->lb[k];
        const bool pos = a > 0.0, neg = a < 0.0;
        p_inf |= pos && infinite;
        q_inf |= neg && infinite;
        P += pos && !infinite ? a * range : 0.0;
        Q += neg && !infinite ? -a * range : 0.0;
        // Integer columns round by their fractional part, continuous ones by their sign.
        const double fk = a - std::floor(a);
        const bool integer = e->ctype[k] != 'C';
        const bool upper = integer ? fk >= f0 : !pos;
        const double num = integer ? (upper ? 1.0 - fk : fk) : (upper ? -a : a);
        double g = num / (upper ? f1 : f0);
        const double amount = infinite ? 0.0 : num * range;
        up += upper ? amount : 0.0;
        down += upper ? 0.0 : amount;
        up_inf += upper && infinite;
        down_inf += !upper && infinite;
        if (g < kZero) g = 0.0;
        w->g[k] = st == 2 ? -g : g;
    }
    s->P = p_inf ? kInf : P;
    s->Q = q_inf ? kInf : Q;
    s->down = down;
    s->up = up;
    s->down_inf = down_inf;
    s->up_inf = up_inf;
    return true;
}

// The cut sum g x >= rhs in structural columns: substitutions undone, bounds moved into the
// right-hand side, artificial columns replaced by their rows. Returns the least relative
// coefficient the cut may hold. substituted: a column of the list went through its variable
// upper bound.
double structural_cut(const ExtendedLp *e, const int *partner, bool substituted,
                      GomoryRowWork *w, double *rhs) {
    if (substituted) {
        for (int q = 0; q < w->count; ++q) {
            const int k = w->list[q];
            if (!w->vub[k] || !(std::fabs(w->g[k]) > kZero)) continue;
            w->g[partner[k]] += e->ub[k] * w->g[k];
            w->g[k] = -w->g[k];
        }
    }
    double r = 1.0;
    bool cut_slack = false, artificial = false;
    for (int q = 0; q < w->count; ++q) {
        const int k = w->list[q];
        const double g = w->g[k];
        if (g == 0.0) continue;
        if (k >= e->cut_slack_begin) cut_slack = true;
        if (k >= e->n) artificial = true;
        if (k >= e->nr) continue;
        if (e->status[k] == 0) r += g * e->lb[k];
        else if (e->status[k] == 2) r += g * e->ub[k];
    }
    // The list grows with the row entries; artificial columns are never added by it.
    const int listed = artificial ? w->count : 0;
    for (int q = 0; q < listed; ++q) {
        const int k = w->list[q];
        if (k < e->n || w->g[k] == 0.0) continue;
        const int i = e->art_row[k - e->n];
        const double h = -w->g[k] * e->val[e->beg[k]];
        if (h == 0.0) continue;
        r += h * e->rhs[i];
        for (int t = e->row_beg[i]; t < e->row_end[i]; ++t) {
            const int l = e->row_ind[t];
            touch(w, l);
            w->g[l] += h * e->row_val[t];
        }
        w->g[k] = 0.0;
    }
    *rhs = r;
    return cut_slack ? kRelativeLoose : kRelativeTight;
}

// Negated, normalised and checked: the cut in ind/val with its length, or 0 when rejected.
int normalised_cut(const ExtendedLp *e, const GomoryRowWork *w, double rhs, double limit,
                   int *ind, double *val, double *out_rhs) {
    // The structural columns in ascending order, as the pool keeps them: a dense cut by a
    // pass over the columns, a sparse one by sorting its list. A list covering most columns
    // goes straight to the column pass.
    int nnz = 0;
    const bool covering = static_cast<long long>(w->count) * kCoverShare > e->n;
    if (!covering) {
        for (int q = 0; q < w->count; ++q) {
            const int l = w->list[q];
            if (l < e->n && std::fabs(w->g[l]) > kZero) ind[nnz++] = l;
        }
    }
    if (covering || (nnz > kDenseCut && nnz * kDenseShare > e->n)) {
        nnz = 0;
        for (int l = 0; l < e->n; ++l)
            if (std::fabs(w->g[l]) > kZero) ind[nnz++] = l;
    } else {
        std::sort(ind, ind + nnz);
    }
    double largest = 0.0;
    for (int q = 0; q < nnz; ++q) {
        val[q] = -w->g[ind[q]];
        largest = std::max(largest, std::fabs(val[q]));
    }
    if (nnz == 0 || largest < kSlack) return 0;
    int kept = 0;
    double activity = 0.0;
    for (int q = 0; q < nnz; ++q) {
        const double v = val[q] / largest;
        if (std::fabs(v) <= kZero) continue;
        if (std::fabs(v) < limit) return 0;
        ind[kept] = ind[q];
        val[kept++] = v;
        activity += v * e->x[ind[q]];
    }
    if (kept == 0) return 0;
    rhs = -rhs / largest;
    if (!(activity - rhs >= kSlack)) return 0;
    *out_rhs = rhs;
    return kept;
}

}  // namespace

void cut_gomory_row(const ExtendedLp *e, int j, double xj, double epint, const int *partner,
                    GomoryRowWork *w, GomoryRowResult *res, int *ind, double *val) {
    *res = GomoryRowResult{GOMORY_ABANDONED, 0, 0.0, 0, 0.0, 0, 0.0};
    const double f0 = xj - std::floor(xj);
    const bool substituted = partner && substitute_upper_bounds(e, partner, w);
    RowSums s;
    if (!round_row(e, j, f0, w, &s)) {
        clear(e, w);
        return;
    }
    if (s.down_inf == 0 && s.up_inf == 0 && s.down < f0 - kSlack &&
        s.up < (1.0 - f0) - kSlack) {
        res->outcome = GOMORY_INFEASIBLE;
        clear(e, w);
        return;
    }
    res->outcome = GOMORY_ROW;
    const double new_ub = std::floor(s.Q + xj + epint);
    if (s.Q < kFinite && new_ub < e->ub[j] - kZero) {
        res->ub_set = 1;
        res->new_ub = new_ub;
    }
    const double new_lb = std::floor(xj - epint - s.P) + 1.0;
    if (s.P < kFinite && new_lb > e->lb[j] + kZero) {
        res->lb_set = 1;
        res->new_lb = new_lb;
    }
    if ((res->ub_set && new_ub < xj) || (res->lb_set && new_lb > xj)) {
        clear(e, w);
        return;
    }
    double rhs = 0.0;
    const double limit = structural_cut(e, partner, substituted, w, &rhs);
    int nnz = normalised_cut(e, w, rhs, limit, ind, val, &rhs);
    clear(e, w);
    if (nnz > 0) cut_tighten_coefs(e->ctype, e->lb, e->ub, &nnz, &rhs, 'L', ind, val);
    res->nnz = nnz;
    res->rhs = rhs;
}
