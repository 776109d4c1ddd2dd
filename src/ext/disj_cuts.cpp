// Cuts of a disjunctive constraint at the root of the branch-and-cut search. With the optimal
// basis of the root LP, the most violated row of each violated disjunct is written over the
// nonbasic variables measured from their bounds (z >= 0, zero at the LP point): when the
// disjunct holds, sum w_k z_k / v >= 1 with v its violation. Summing the positive parts over
// the violated disjuncts gives sum pi_k z_k >= required - satisfied, which every point with
// enough disjuncts holding meets and the LP point does not. The cut is strengthened on
// integer columns and turned back into the structural columns.
#include <algorithm>
#include <cmath>

#include "env/callback_info.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "ext/disjunctive.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/problem.h"

namespace {

constexpr double kZero = 1e-10;          // zero coefficient, violation and slack coefficient
constexpr double kInfinite = 5e19;       // upper bounds above it are infinite
constexpr double kLeastLargest = 1e-5;   // the largest coefficient must reach it
constexpr double kLeastWithCutRow = 1e-4;
constexpr double kLeastPlain = 1e-8;
constexpr double kAtBound = 1e-9;        // relative distance of a nonbasic value to its bound

// Where a nonbasic structural column's term goes: its value itself (at 0, not below), its
// distance above the lower bound, or its distance below the upper bound. A nonbasic column
// away from its bounds (free or superbasic) has no sign the argument can use: a row that
// needs it gives no cut.
enum Block : char { BLOCK_PLAIN = 0, BLOCK_LOWER = 1, BLOCK_UPPER = 2, BLOCK_LOOSE = 3 };

// A dense vector over the structural columns in the three blocks and the row slacks.
struct CutVector {
    double *plain = nullptr;
    double *lower = nullptr;
    double *upper = nullptr;
    double *slack = nullptr;   // per row; 'E' rows never get an entry
};

// The work arrays of one call: column vectors from the thread's scratch pool where it has
// them, the others from the allocator.
struct Work {
    const LinNodeServices *svc;
    MipThread *thread;
    int n = 0, m = 0;
    double *cols[9] = {};       // w (3), cut (3), z, lb, ub
    bool pooled[9] = {};
    double *rows[3] = {};       // w slack, cut slack, y
    int *head = nullptr;
    int *position = nullptr;    // basis position of each basic structural column, else -1
    char *ctype = nullptr;
    char *block = nullptr;
    int *ind = nullptr;
    double *val = nullptr;

    bool make() {
        const size_t cn = static_cast<size_t>(std::max(n, 1));
        const size_t cm = static_cast<size_t>(std::max(m, 1));
        for (int k = 0; k < 9; ++k) {
            cols[k] = svc->scratch_get(thread, n);
            pooled[k] = cols[k] != nullptr;
            if (!cols[k]) cols[k] = alloc_array<double>(cn);
            if (!cols[k]) return false;
        }
        for (double *&r : rows)
            if (!(r = alloc_array<double>(cm))) return false;
        head = alloc_array<int>(cm);
        position = alloc_array<int>(cn);
        ctype = alloc_array<char>(cn);
        block = alloc_array<char>(cn);
        ind = alloc_array<int>(cn);
        val = alloc_array<double>(cn);
        return head && position && ctype && block && ind && val;
    }
    ~Work() {
        for (int k = 0; k < 9; ++k) {
            if (pooled[k]) svc->scratch_put(thread, &cols[k]);
            else mem_free(&cols[k]);
        }
        for (double *&r : rows) mem_free(&r);
        mem_free(&head);
        mem_free(&position);
        mem_free(&ctype);
        mem_free(&block);
        mem_free(&ind);
        mem_free(&val);
    }
    CutVector w() const { return {cols[0], cols[1], cols[2], rows[0]}; }
    CutVector cut() const { return {cols[3], cols[4], cols[5], rows[1]}; }
};

void clear(const CutVector &v, int n, int m) {
    std::fill_n(v.plain, n, 0.0);
    std::fill_n(v.lower, n, 0.0);
    std::fill_n(v.upper, n, 0.0);
    std::fill_n(v.slack, m, 0.0);
}

// The term t of nonbasic column j in the block where its value sits: an upper block entry
// counts against the distance below the bound, so it takes the opposite sign.
void add_term(const CutVector &v, const char *block, int j, double t) {
    switch (block[j]) {
    case BLOCK_LOWER: v.lower[j] += t; break;
    case BLOCK_UPPER: v.upper[j] -= t; break;
    default: v.plain[j] += t; break;
    }
}

bool is_integer(char c) { return c == 'B' || c == 'I'; }

// Lowers the integer columns' coefficients above r to r (a column at 1 or more meets the cut
// alone); the plain part only where the column cannot go below 0.
void strengthen(const Work &wk, const CutVector &cut, double r, bool blocks) {
    for (int j = 0; j < wk.n; ++j) {
        if (!is_integer(wk.ctype[j])) continue;
        if (blocks) {
            cut.lower[j] = std::min(cut.lower[j], r);
            cut.upper[j] = std::min(cut.upper[j], r);
        }
        if (wk.cols[7][j] >= -kZero) cut.plain[j] = std::min(cut.plain[j], r);
    }
}

// Unscaled coefficient of matrix entry k (row i, column j) and right-hand side of row i.
double coef(const LpData *d, bool scaled, int k, int j) {
    const double v = d->matval[k];
    return scaled ? v * d->row_scale[d->matind[k]] * d->col_scale[j] : v;
}
double rhs_of(const LpData *d, bool scaled, int i) {
    return scaled ? d->rhs[i] * d->row_scale[i] : d->rhs[i];
}

// The row in nonbasic terms into w; *viol its right-hand side less its activity at x, and
// *usable false when it needs a loose column or the slack of a ranged row (whose nonbasic
// value may sit at either end).
int expand_row(Environment *env, CallbackInfo *info, const Work &wk, const DisjunctiveData *d,
               int r, const double *x, double *viol, bool *usable) {
    const CutVector w = wk.w();
    clear(w, wk.n, wk.m);
    double activity = 0.0;
    // The basic columns' coefficients by basis position: x_P = beta_P - sum_G e_PG (x_G - x*_G)
    // - sum_i e_Pi s_i over the nonbasic variables, so together they need the one row
    // u' B^-1 of the tableau, u holding the coefficients at the columns' positions.
    double *y = wk.rows[2];
    std::fill_n(y, wk.m, 0.0);
    bool basic = false;
    for (int k = disj_coefs_begin(d, r); k < disj_coefs_end(d, r); ++k) {
        const int j = lin_entry_position(d->columns[k]);
        const double a = d->values[k];
        if (j < 0 || j >= wk.n || a == 0.0) continue;
        activity += a * x[j];
        const int p = wk.position[j];
        if (p < 0) {
            add_term(w, wk.block, j, a);
        } else {
            y[p] += a;
            basic = true;
        }
    }
    if (basic) {
        const int status = info->lin_services->btran(env, info, y);
        if (status) return status;
        // Row u' B^-1 A over the nonbasic structural columns, on the unscaled matrix.
        const LpData *ld = info->node->data;
        const bool scaled = lp_is_scaled(info->node, nullptr) != 0 && ld->row_scale &&
                            ld->col_scale;
        for (int g = 0; g < wk.n; ++g) {
            if (wk.position[g] >= 0) continue;
            double e = 0.0;
            for (int q = ld->matbeg[g], end = ld->matbeg[g] + ld->matcnt[g]; q < end; ++q)
                e += y[ld->matind[q]] * coef(ld, scaled, q, g);
            if (e != 0.0) add_term(w, wk.block, g, -e);
        }
        for (int i = 0; i < wk.m; ++i) {
            if (ld->sense[i] == 'E' || y[i] == 0.0) continue;
            w.slack[i] -= ld->sense[i] == 'L' ? y[i] : -y[i];
        }
    }
    *viol = d->rhs[r] - activity;
    *usable = true;
    for (int j = 0; j < wk.n; ++j) {
        if (std::fabs(w.plain[j]) <= kZero) w.plain[j] = 0.0;
        if (std::fabs(w.lower[j]) <= kZero) w.lower[j] = 0.0;
        if (std::fabs(w.upper[j]) <= kZero) w.upper[j] = 0.0;
        if (wk.block[j] == BLOCK_LOOSE && w.plain[j] != 0.0) *usable = false;
    }
    const char *sense = info->node->data->sense;
    for (int i = 0; i < wk.m; ++i) {
        if (std::fabs(w.slack[i]) <= kZero) w.slack[i] = 0.0;
        if (sense[i] == 'R' && w.slack[i] != 0.0) *usable = false;
    }
    return 0;
}

// Adds the positive quotients of w by v into the cut.
void add_scaled(const Work &wk, double v) {
    const CutVector w = wk.w(), cut = wk.cut();
    auto add = [v](double *to, const double *from, int count) {
        for (int k = 0; k < count; ++k) {
            const double q = from[k] / v;
            if (q > 0.0) to[k] += q;
        }
    };
    add(cut.plain, w.plain, wk.n);
    add(cut.lower, w.lower, wk.n);
    add(cut.upper, w.upper, wk.n);
    add(cut.slack, w.slack, wk.m);
}

// The row of disjunct k violated most at x (by more than tol), the first of equal
// violations; -1 when the disjunct holds.
int selected_row(const DisjunctiveData *d, int k, const double *x, int n, double tol) {
    int best = -1;
    double most = 0.0;
    for (int r = disj_rows_begin(d, k); r < disj_rows_end(d, k); ++r) {
        double activity = 0.0;
        for (int q = disj_coefs_begin(d, r); q < disj_coefs_end(d, r); ++q) {
            const int j = lin_entry_position(d->columns[q]);
            if (j >= 0 && j < n) activity += d->values[q] * x[j];
        }
        const double over = activity - d->rhs[r];
        const char s = d->senses[r];
        const bool violated = ((s == 'L' || s == 'E') && over > tol) ||
                              ((s == 'G' || s == 'E') && -over > tol);
        if (violated && std::fabs(over) > most) {
            most = std::fabs(over);
            best = r;
        }
    }
    return best;
}

}  // namespace

int disj_tableau_cuts(Environment *env, LinObject *object, int kind, CallbackInfo *info,
                      int limit) {
    (void)limit;
    DisjunctiveData *d = static_cast<DisjunctiveData *>(object->type_data);
    // The search's threads may call the slot at once: the pass count moves atomically.
    const int passes = __atomic_fetch_add(&d->cut_passes, 1, __ATOMIC_RELAXED);
    const LinNodeServices *svc = info ? info->lin_services : nullptr;
    if (!svc) return 0;
    MipThread *thread = nullptr;
    Problem *lp = nullptr;
    MipContext *ctx = nullptr;
    if (svc->get_thread(env, kind, info, &thread) || !thread) return 0;
    if (passes >= d->cut_pass_limit) return 0;
    if (svc->get_lp(env, kind, info, &lp) || !lp) return 0;
    if (svc->thread_nodes(thread) != 0) return 0;
    if (svc->get_mip(env, kind, info, &ctx) || !ctx) return 0;
    if (lp_is_qp(lp) || lp_is_qcp(lp)) return 0;
    if (svc->tableau_prepare(env, info)) {
        if (svc->thread_display(thread) != 0)
            msg_print(env->chan_warning, "Warning: cannot generate Gomory cuts.\n");
        return 0;
    }
    Work wk;
    wk.svc = svc;
    wk.thread = thread;
    wk.n = lp->data->cols;
    wk.m = lp->data->rows;
    if (!wk.make()) return QVRERR_NO_MEMORY;
    const int n = wk.n, m = wk.m;
    double *x = wk.cols[6];
    int status = lp_get_x(env, lp, x, 0, n - 1);
    if (status) return status;
    const double tol = run_lp(env)->eprhs;
    int violated = 0;
    int *selected = alloc_array<int>(static_cast<size_t>(std::max(d->disjuncts, 1)));
    if (!selected) return QVRERR_NO_MEMORY;
    for (int k = 0; k < d->disjuncts; ++k) {
        selected[k] = selected_row(d, k, x, n, tol);
        if (selected[k] >= 0) ++violated;
    }
    const int satisfied = d->disjuncts - violated;
    if (satisfied >= d->required) {
        mem_free(&selected);
        return 0;
    }
    // The LP point, bounds, types and basis; the point is read again after the tableau work
    // needs the z buffer.
    double *lb = wk.cols[7], *ub = wk.cols[8];
    status = svc->node_bounds(env, kind, info, lb, ub, 0, n - 1);
    if (!status) status = svc->get_ctype(env, kind, info, wk.ctype, 0, n - 1);
    if (!status) status = svc->basis_head(env, info, wk.head);
    double *xs = wk.val;   // the LP point while the cut is built; val is filled last
    if (!status) status = lp_get_x(env, lp, xs, 0, n - 1);
    if (status) {
        mem_free(&selected);
        return status;   // a negated code was printed already
    }
    std::fill_n(wk.position, n, -1);
    for (int p = 0; p < m; ++p)
        if (wk.head[p] >= 0 && wk.head[p] < n) wk.position[wk.head[p]] = p;
    for (int j = 0; j < n; ++j) {
        const double near = kAtBound * std::max(1.0, std::fabs(xs[j]));
        wk.block[j] = BLOCK_PLAIN;
        if (wk.position[j] >= 0) continue;
        if (lb[j] != 0.0 && std::fabs(xs[j] - lb[j]) <= near) wk.block[j] = BLOCK_LOWER;
        else if (ub[j] < kInfinite && std::fabs(xs[j] - ub[j]) <= near) wk.block[j] = BLOCK_UPPER;
        else if (std::fabs(xs[j]) > near || lb[j] < 0.0) wk.block[j] = BLOCK_LOOSE;
    }
    const CutVector cut = wk.cut();
    clear(cut, n, m);
    double r = d->required - satisfied;
    bool made = true;
    for (int k = 0; k < d->disjuncts && !status && made; ++k) {
        if (selected[k] < 0) continue;
        double viol = 0.0;
        bool usable = true;
        status = expand_row(env, info, wk, d, selected[k], xs, &viol, &usable);
        if (status) break;
        if (std::fabs(viol) <= kZero || !usable) made = false;
        else add_scaled(wk, viol);
    }
    mem_free(&selected);
    if (status) return status;
    if (!made) return 0;
    strengthen(wk, cut, r, true);
    // Back to the structural columns: a slack s of row i is sigma (rhs_i - a_i x).
    const LpData *ld = lp->data;
    const bool scaled = lp_is_scaled(lp, nullptr) != 0 && ld->row_scale && ld->col_scale;
    const int cut_rows = svc->cut_row_start(ctx);
    bool cut_row_used = false;
    for (int i = 0; i < m; ++i) {
        if (cut.slack[i] < kZero) continue;
        const double sigma = ld->sense[i] == 'L' ? 1.0 : -1.0;
        r -= sigma * cut.slack[i] * rhs_of(ld, scaled, i);
        if (i >= cut_rows) cut_row_used = true;
    }
    for (int j = 0; j < n; ++j)
        for (int k = ld->matbeg[j], e = ld->matbeg[j] + ld->matcnt[j]; k < e; ++k) {
            const int i = ld->matind[k];
            if (cut.slack[i] < kZero) continue;
            const double sigma = ld->sense[i] == 'L' ? 1.0 : -1.0;
            cut.plain[j] -= sigma * cut.slack[i] * coef(ld, scaled, k, j);
        }
    for (int j = 0; j < n; ++j) {
        cut.plain[j] += cut.lower[j];
        r += cut.lower[j] * lb[j];
        cut.plain[j] -= cut.upper[j];
        r -= cut.upper[j] * ub[j];
    }
    bool nonnegative = r > -kZero;
    for (int j = 0; j < n && nonnegative; ++j)
        if (cut.plain[j] <= -kZero) nonnegative = false;
    if (nonnegative) strengthen(wk, cut, r, false);
    int count = 0;
    double largest = 0.0;
    for (int j = 0; j < n; ++j)
        if (std::fabs(cut.plain[j]) >= kZero) {
            wk.ind[count] = j;
            wk.val[count++] = cut.plain[j];
            largest = std::max(largest, std::fabs(cut.plain[j]));
        }
    if (count == 0 || largest < kLeastLargest) return 0;
    const double least = cut_row_used ? kLeastWithCutRow : kLeastPlain;
    for (int q = 0; q < count; ++q) {
        wk.val[q] /= largest;
        if (std::fabs(wk.val[q]) < least) return 0;
    }
    r /= largest;
    return svc->add_cut(env, info, kind, count, r, 'G', wk.ind, wk.val);
}

int disj_cut_callback(Environment *env, LinObject *object, int kind, CallbackInfo *info,
                      int limit, int skip) {
    const DisjunctiveData *d = static_cast<const DisjunctiveData *>(object->type_data);
    if (!d || !d->cuts || skip) return 0;
    return disj_tableau_cuts(env, object, kind, info, limit);
}
