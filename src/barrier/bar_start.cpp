// The starting points of the barrier: the default start from least-squares estimates shifted
// to safe values, the constant starts, and kappa from the starting gap.
#include <cmath>
#include <cstring>

#include "barrier/bar_kernels.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/chol_numeric.h"

namespace {

// t when t > s, -t when t < -s, else s.
double lift(double t, double s) { return t > s ? t : t < -s ? -t : s; }
// t when t >= s, -t when -t > s, else s.
double liftp(double t, double s) { return t >= s ? t : -t > s ? -t : s; }

bool finite_l(const BarrierProblem *bp, int j) { return bar_lower_finite(bp->lb[j]); }
bool finite_u(const BarrierProblem *bp, int j) { return bar_upper_finite(bp->ub[j]); }

// Resets the count together with the marks, since the two must agree.
void clear_marks(BarrierWork *w, int count) {
    for (int i = 0; i < count; ++i) w->pos_mark[i] = 0;
    w->pos_mark_count = 0;
}

}  // namespace

// The upper slacks in u count only when bit 1 of classes is set and u is not null; with no entries
// the result is 0.
double bar_max_abs_primal(int npos, int n, int classes, const double *x, const double *u) {
    double big = 0.0;
    for (int j = 0; j < npos; ++j) big = std::fmax(big, std::fabs(x[j]));
    if ((classes & 1) && u)
        for (int j = 0; j < n; ++j) big = std::fmax(big, std::fabs(u[j]));
    return big;
}

// Rows that already carry a mark keep it and are not counted again, so a permanent mark is not
// downgraded and *counter stays equal to the number of marked rows.
void bar_mark_zero_pivots(int *counter, int *marks, const CholFactor *f, int rows, int mark) {
    for (int i = 0; i < rows; ++i)
        if (marks[i] == 0 && f->diag[i] == 0.0) {
            marks[i] = mark;
            ++*counter;
        }
}

// Computes the primal minus the dual objective of the start, with bound terms, in minimisation
// sense. A negative gap of -7 gives kappa 7, which balances the gap equation of the homogeneous
// model; otherwise the caller's kappa stays, with 0 replaced by 1. tau must be set beforehand,
// because its ratio to kappa becomes the normaliser and fills the whole history.
void bar_start_kappa(const BarrierProblem *bp, BarrierIterate *it, BarrierWork *w) {
    const int n = bp->nall;
    double gap = 0.0;
    for (int j = 0; j < n; ++j) gap += bp->objsen * bp->obj[j] * it->x[j];
    for (int i = 0; i < bp->m; ++i) gap -= bp->rhs[i] * it->y[i];
    for (int j = 0; j < n; ++j) {
        if ((bp->bound_classes & 1) && finite_u(bp, j)) gap += bp->ub[j] * it->w[j];
        if ((bp->bound_classes & 2) && finite_l(bp, j)) gap -= bp->lb[j] * it->z[j];
    }
    if (gap < 0.0) it->kappa = -gap;
    double k = it->kappa;
    if (k == 0.0) it->kappa = k = 1.0;
    w->ratio_norm = it->tau / k;
    for (double &h : w->hist_tau_kappa) h = it->tau / k;
}

// Leaves b - A x0 in work, where x0 is a trial point built from the bounds. x is scratch space
// here, and theta-like weights are adjusted only when b is zero.
void bar_start_residual(const BarrierProblem *bp, int bzero, int classes, double *x,
                        double *work, const double *lb, const double *ub, const double *b,
                        double *weights) {
    const int n = bp->nall, m = bp->m, npos = n + m;
    // Here x0 would be zero, so the residual is b itself; x is left untouched on this path.
    if (!bzero && !(classes & 2)) {
        std::memcpy(work, b, sizeof(double) * (size_t)m);
        return;
    }
    for (int j = 0; j < npos; ++j) x[j] = 0.0;
    // With b zero, a zero trial point would give a zero right-hand side and an estimate without
    // information, hence the changed weights and the trial values taken from the bounds. In class
    // 3 the second loop puts columns without a lower bound back to 1.0.
    if (bzero) {
        if (classes & 1)
            for (int j = 0; j < n; ++j)
                if (ub[j] < kBarInf) weights[j] = 0.5;
        if (classes == 3)
            for (int j = 0; j < n; ++j)
                if (!(lb[j] > -kBarInf)) weights[j] = 1.0;
    }
    // The trial point is built in the slack-free part of x, then cleared again.
    for (int j = 0; j < n; ++j) {
        const bool fl = lb[j] > -kBarInf, fu = ub[j] < kBarInf;
        double v = 0.0;
        if (bzero) {
            if (classes == 1 && fu) v = ub[j] / 2;
            if (classes == 2 && fl) v = lb[j];
            if (classes == 3) v = fl && fu ? (ub[j] - lb[j]) / 2 : fl ? lb[j] : fu ? ub[j] : 0.0;
        } else if (fl && lb[j] != 0.0) {
            v = lb[j];
        } else if (classes == 3 && !fl && fu) {
            v = ub[j];
        }
        x[j] = v;
    }
    bar_mult_ax(bp, x, work);
    for (int i = 0; i < m; ++i) work[i] = b[i] - work[i];
    for (int j = 0; j < npos; ++j) x[j] = 0.0;
}

// Solves the normal equations with unit-like weights for a primal estimate, and for algorithms 2
// and 4 also for a dual one. From these it derives two sizes, ps and ds, and pushes x, s, z and w
// away from zero or their bounds by at least those amounts. The start need not satisfy the rows. A
// failed factorisation or solve returns its code with the point half written.
int bar_start_point(Environment *env, BarrierData *bd, const BarMatrix *a,
                    const BarDenseRows *d) {
    const BarrierProblem *bp = bd->problem;
    BarrierIterate *it = bd->iterate;
    BarrierWork *w = bd->work;
    const BarrierSettings *set = run_bar(env);
    // Bit 1 of F stands for finite upper bounds, bit 2 for lower bounds to be respected; without
    // bit 2, x is measured from zero.
    const int m = bp->m, n = bp->nall, npos = n + m, F = bp->bound_classes;
    const int alg = set->barstartalg, display = set->bardisplay;
    const double sig = bp->objsen;
    Channel *out = env->chan_results;
    clear_marks(w, npos);
    w->pfeas_mark = w->dfeas_mark = 0;
    double bnorm = 0.0, cnorm = 0.0;
    for (int i = 0; i < m; ++i) bnorm = std::fmax(bnorm, std::fabs(bp->rhs[i]));
    for (int j = 0; j < n; ++j) cnorm = std::fmax(cnorm, std::fabs(bp->obj[j]));
    const bool bzero = bnorm == 0.0;
    double *theta = w->theta, *v = w->scratch2;
    // Rows without a slack get weight 0, so their slack adds nothing to the normal matrix. This
    // must precede bar_start_residual, which may change the column weights.
    for (int j = 0; j < npos; ++j) theta[j] = j < n || bar_slack_row(bp->sense[j - n]) ? 1.0 : 0.0;
    bar_start_residual(bp, bzero, F, it->x, v, bp->lb, bp->ub, bp->rhs, theta);
    int status = bar_factor_normal(env, bd, a, d);
    if (status) return status;
    CholFactor *f = bd->factor;
    if (f->negpiv > 0 || f->tinypiv > 0)
        bar_mark_zero_pivots(&w->pos_mark_count, w->pos_mark, f, f->n, 1);
    // The factor can have more rows than the problem; the extra entries of the scratch vector must
    // be zero before the solve.
    for (int i = m; i < f->n; ++i) v[i] = 0.0;
    if ((status = chol_solve(f, v))) return status;
    // Marks from this factorisation must not carry over into the iterations.
    clear_marks(w, npos);
    bar_mult_aty(bp, v, it->x);
    // Dual estimate: y solves the normal equations for A (sigma c) when asked, else 0.
    for (int i = 0; i < m; ++i) it->y[i] = 0.0;
    if (alg == 2 || alg == 4) {
        double *c = w->scratch1;
        for (int j = 0; j < npos; ++j) c[j] = j < n ? sig * bp->obj[j] : 0.0;
        bar_mult_ax(bp, c, v);
        for (int i = m; i < f->n; ++i) v[i] = 0.0;
        if ((status = chol_solve(f, v))) return status;
        std::memcpy(it->y, v, sizeof(double) * (size_t)m);
    }
    bar_mult_aty(bp, it->y, it->z);
    // Reduced cost sigma c - A'y; a column without finite bounds has no bound dual, so it gets 0.
    for (int j = 0; j < n; ++j)
        it->z[j] = finite_l(bp, j) || finite_u(bp, j) ? sig * bp->obj[j] - it->z[j] : 0.0;
    for (int j = n; j < npos; ++j) it->z[j] = -it->z[j];
    // The system was solved for the distance from the trial point, so the lower bounds are added
    // back.
    if (F & 2)
        for (int j = 0; j < n; ++j)
            if (finite_l(bp, j)) it->x[j] += bp->lb[j];
    if (bzero && (F & 1))
        for (int j = 0; j < n; ++j)
            if (finite_u(bp, j)) {
                // s must be taken before x changes. With ub 10 and x 4, s becomes 3 and x becomes
                // 7, so x + s meets the bound exactly.
                it->s[j] = (bp->ub[j] - it->x[j]) / 2;
                it->x[j] = (it->x[j] + bp->ub[j]) / 2;
            }
    for (int i = 0; i < m; ++i)
        if (!bar_slack_row(bp->sense[i])) it->x[n + i] = 0.0;

    double ps;
    if (alg == 1 || alg == 2) {
        // Finds the worst bound violation. Starting at -1 makes ps0 at least 1; distances of -3
        // and 0.5 give ps0 = 3.
        double low = -1.0;
        if (F & 2) {
            for (int j = 0; j < n; ++j) {
                if (finite_l(bp, j))
                    low = std::fmin(low, it->x[j] - bp->lb[j]);
                else if (finite_u(bp, j))
                    low = std::fmin(low, bp->ub[j] - it->x[j]);
            }
            for (int j = n; j < npos; ++j) low = std::fmin(low, it->x[j]);
        } else {
            for (int j = 0; j < npos; ++j) low = std::fmin(low, it->x[j]);
        }
        if (bzero && (F & 1))
            for (int j = 0; j < n; ++j)
                if (finite_u(bp, j)) low = std::fmin(low, it->s[j]);
        const double ps0 = -low;
        if (display > 1) msg_print(out, "solved psafe was %20.13e\n", ps0);
        if (bzero) {
            ps = ps0;
        } else {
            // Picks a shift that suits both the violation and the size of b. With bnorm 50 and ps0
            // 1 it is 51; with bnorm 0.5 and ps0 1 it is 10; with bnorm 20 and ps0 4 it is 10.
            const double t = std::fmax(0.01 * bnorm, ps0);
            if (t >= 100)
                ps = t;
            else if (ps0 < 0.1 * bnorm)
                ps = 1 + bnorm < 100 ? 1 + bnorm : ps0;
            else if (bnorm <= ps0 && ps0 <= 1)
                ps = 10;
            else
                ps = bnorm > 10 ? std::fmax(ps0, 10.0) : std::fmax(ps0, 1.0);
        }
        if (F & 1) {
            double r = 1e20;
            for (int j = 0; j < n; ++j)
                if (finite_l(bp, j) && finite_u(bp, j)) r = std::fmin(r, bp->ub[j] - bp->lb[j]);
            // A very narrow box limits the shift: a width of 1e-6 caps ps at 11, and a width of 0
            // at 1. Otherwise a ps above 1000 is cut to 100.
            if (r < 0.001) {
                if (1 + 1e7 * r < ps) ps = 1 + 1e7 * r;
            } else if (ps > 1000) {
                ps = 100;
            }
        }
    } else {
        // Algorithms other than 1 and 2 use the mean distance from the bounds over all columns and
        // slacks, with 1 in place of a zero mean.
        double sum = 0.0;
        for (int j = 0; j < n; ++j) {
            if (!(F & 2))
                sum += std::fabs(it->x[j]);
            else if (finite_l(bp, j))
                sum += std::fabs(it->x[j] - bp->lb[j]);
            else if (finite_u(bp, j))
                sum += std::fabs(bp->ub[j] - it->x[j]);
            else
                sum += std::fabs(it->x[j]);
        }
        for (int j = n; j < npos; ++j) sum += std::fabs(it->x[j]);
        ps = sum / npos;
        if (ps == 0.0) ps = 1.0;
    }

    double ds = 1.0;
    if (alg == 1 || alg == 3) {
        // A primal shift above 12 carries over to the dual, limited by the costs: ps 60 gives 5
        // with cnorm 9, but 3 with cnorm 2.
        if (ps / 12 > 1) {
            ds = 0.1 * ps > 1 + cnorm ? 1 + cnorm : ps / 12;
        } else {
            bool sign_feasible = true;
            double sum = 0.0;
            for (int j = 0; j < n; ++j) {
                const double c = sig * bp->obj[j];
                // Costs are sign feasible when y = 0 already gives duals of the right sign: c >= 0
                // at a lower bound, c <= 0 where there is just an upper one. Then the mean cost
                // may raise ds above 1.
                if (finite_l(bp, j) ? c < 0.0 : finite_u(bp, j) && c > 0.0) sign_feasible = false;
                sum += std::fabs(bp->obj[j]);
            }
            if (sign_feasible) ds = std::fmax(1.0, sum / n);
        }
    } else {
        for (int j = 0; j < npos; ++j) ds = std::fmax(ds, std::fabs(it->z[j]));
    }
    // Free columns call for a dual shift of at least 1000, or the mean nonzero cost if that is
    // larger.
    if (bp->nfree > 0) {
        double sum = 0.0;
        int count = 0;
        for (int j = 0; j < n; ++j)
            if (bp->obj[j] != 0.0) {
                sum += std::fabs(bp->obj[j]);
                ++count;
            }
        ds = std::fmax(std::fmax(ds, count ? sum / count : 0.0), 1000.0);
    }
    ds = std::fmax(ds, 0.001 * cnorm);
    if (display > 1) {
        msg_print(out, "bnorm was %20.13e\n", bnorm);
        msg_print(out, "cnorm was %20.13e\n", cnorm);
        msg_print(out, " Primal safe is %20.13e\n", ps);
        msg_print(out, " Dual   safe is %20.13e\n", ds);
    }
    // Positive settings replace the computed shifts; the values displayed above are the computed
    // ones.
    if (set->bar_primal_start > 0.0) ps = set->bar_primal_start;
    if (set->bar_dual_start > 0.0) ds = set->bar_dual_start;
    w->primal_start = ps;
    w->dual_start = ds;

    for (int j = 0; j < n; ++j) {
        double &z = it->z[j];
        const bool fl = finite_l(bp, j), fu = finite_u(bp, j);
        if (F & 1) {
            double &wj = it->w[j];
            // For a boxed column both duals grow while z - w keeps the estimate: with ds 10, an
            // estimate of 3 gives 13 and 10, and -3 gives 10 and 13. One-sided columns take the
            // magnitude instead, at least ds.
            if (fl && fu) {
                if (z > 0) {
                    z += ds;
                    wj = ds;
                } else {
                    wj = ds - z;
                    z = ds;
                }
            } else if (fl) {
                z = lift(z, ds);
                wj = 0.0;
            } else if (fu) {
                wj = lift(z, ds);
                z = 0.0;
            } else {
                z = wj = 0.0;
            }
        } else {
            z = fl ? lift(z, ds) : 0.0;
        }
    }
    for (int i = 0; i < m; ++i)
        it->z[n + i] = !bar_slack_row(bp->sense[i]) ? 0.0 : lift(it->z[n + i], ds);

    for (int j = 0; j < n; ++j) {
        double &x = it->x[j];
        if (F == 0 || F == 1) {
            x = liftp(x, ps);
            if (F == 1) it->s[j] = finite_u(bp, j) ? liftp(bp->ub[j] - x, ps) : 0.0;
            continue;
        }
        // A point too close to or below its lower bound is mirrored or moved. With bound 2 and ps
        // 5, x = -8 becomes 12 and x = 3 becomes 7.
        if (finite_l(bp, j)) {
            const double dist = x - bp->lb[j];
            if (dist < ps) x = -dist > ps ? bp->lb[j] - dist : bp->lb[j] + ps;
        }
        if (F == 3) {
            if (finite_u(bp, j)) {
                it->s[j] = liftp(bp->ub[j] - x, ps);
                // With just an upper bound, x follows from the lifted s, so x + s equals the
                // bound; a boxed column may leave a residual here.
                if (!finite_l(bp, j)) x = bp->ub[j] - it->s[j];
            } else {
                it->s[j] = 0.0;
            }
        }
    }
    for (int i = 0; i < m; ++i)
        it->x[n + i] = !bar_slack_row(bp->sense[i]) ? 0.0 : liftp(it->x[n + i], ps);

    w->start_size = bar_max_abs_primal(npos, n, F, it->x, it->s) + 1.0;
    it->tau = it->dual_divisor = 1.0;
    it->kappa = 0.0;
    // kappa is preset to 1 so that a nonnegative gap leaves it positive.
    if (w->variant) {
        it->kappa = 1.0;
        bar_start_kappa(bp, it, w);
    }
    return 0;
}

// Sets each variable at a fixed distance from its bound, without a factorisation. With conic set,
// bounds are honoured column by column whatever the class bits say.
static void constant_start(Environment *env, BarrierData *bd, bool conic) {
    const BarrierProblem *bp = bd->problem;
    BarrierIterate *it = bd->iterate;
    BarrierWork *w = bd->work;
    const BarrierSettings *set = run_bar(env);
    const int m = bp->m, n = bp->nall, F = bp->bound_classes;
    // The conic loop marks problem rows only, while the other one can mark every row of the
    // factor, once a factor exists.
    clear_marks(w, conic ? m : (bd->factor ? bd->factor->n : m));
    w->pfeas_mark = w->dfeas_mark = 0;
    const double p = set->bar_primal_start > 0.0 ? set->bar_primal_start : 1.0;
    const double d = set->bar_dual_start > 0.0 ? set->bar_dual_start : 1.0;
    w->primal_start = p;
    w->dual_start = d;
    for (int j = 0; j < n; ++j) {
        if (conic || (F & 2)) {
            it->x[j] = finite_l(bp, j) ? bp->lb[j] + p : finite_u(bp, j) ? bp->ub[j] - p : 0.0;
            it->z[j] = finite_l(bp, j) ? p : 0.0;
        } else {
            it->x[j] = p;
            it->z[j] = d;
        }
    }
    // s may be null when the problem has no upper bounds to track.
    if (it->s && (conic || (F & 1)))
        for (int j = 0; j < n; ++j) {
            it->s[j] = finite_u(bp, j) ? p : 0.0;
            it->w[j] = finite_u(bp, j) ? d : 0.0;
        }
    // Rows without a slack keep both the slack and its dual at zero.
    for (int i = 0; i < m; ++i) {
        const bool e = !bar_slack_row(bp->sense[i]);
        it->x[n + i] = e ? 0.0 : p;
        it->z[n + i] = e ? 0.0 : d;
        it->y[i] = 0.0;
    }
    w->start_size = bar_max_abs_primal(n + m, n, F, it->x, it->s) + 1.0;
    // Both must be positive before bar_start_kappa, which reads tau and may keep this kappa.
    it->tau = it->dual_divisor = it->kappa = 1.0;
    bar_start_kappa(bp, it, w);
}

void bar_start_constant(Environment *env, BarrierData *bd) { constant_start(env, bd, false); }

void bar_start_constant_conic(Environment *env, BarrierData *bd) { constant_start(env, bd, true); }
