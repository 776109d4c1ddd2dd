// LP postsolve: the replay of the postsolve stack, newest entry first, that turns the reduced
// problem's solution into values and basis statuses of every row and column of the original
// problem.
//
// Duals and reduced costs are held in the convention of a minimisation of sigma * c (sigma the
// objective sense); slacks are rhs - a x until the fold turns 'G' rows into a x - rhs.
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/start.h"
#include "model/vectors.h"
#include "presolve/presolve.h"
#include "model/quadratic.h"

namespace {

double dot_pi(const PostsolveEntry *e, const double *pi, int from = 0) {
    double s = 0.0;
    for (int k = from; k < e->count; ++k) s += e->val[k] * pi[e->ind[k]];
    return s;
}

// Sum of val[k] * x[ind[k]] over pairs from..to-1.
double dot_x(const PostsolveEntry *e, const double *x, int from, int to) {
    double s = 0.0;
    for (int k = from; k < to; ++k) s += e->val[k] * x[e->ind[k]];
    return s;
}

// The live-copy test: the column is kept in step and the reduction's recorded bound may have
// been overtaken by a later change of the problem's bounds.
bool live_copy(const PresolveData *p, int k) { return p->keep_state && p->col_state[k] >= 0; }

// A forcing row at the low end (high false) or the high end of its activity: the column
// with the best ratio of reduced cost to coefficient becomes basic and prices the row.
void undo_forcing(const PostsolveEntry *e, int *rstat, int *cstat, double *pi, double *dj,
                  bool high) {
    const int i = e->index;
    double best = 0.0;
    int best_col = -1;
    for (int k = 0; k < e->count; ++k) {
        const int j = e->ind[k];
        const double a = e->val[k];
        if (a == 0.0) continue;
        const double q = dj[j] / a;
        // At the low end a positive coefficient sits at the column's lower bound.
        const bool at_lower = (a > 0) != high;
        cstat[j] = at_lower ? 0 : 2;
        const bool candidate = at_lower ? dj[j] < 0 : dj[j] > 0;
        if (candidate && (high ? q > best : q < best)) {
            best = q;
            best_col = j;
        }
    }
    if (best_col < 0) {
        rstat[i] = 1;
        return;
    }
    rstat[i] = 0;
    cstat[best_col] = 1;
    pi[i] = best;
    for (int k = 0; k < e->count; ++k) dj[e->ind[k]] -= best * e->val[k];
}

}  // namespace

void post_undo_stack(Environment *env, Problem *lp, int *rstat, int *cstat, double *x,
                     double *slack, double *pi, double *dj, int values_only) {
    const PresolveData *p = lp->presolve;
    const LpData *d = lp->data;
    const double sigma = p->obj_sense;
    const double eps = run_lp(env)->epopt;
    const bool basis = !values_only;
    for (const PostsolveEntry *e = p->stack; e; e = e->prev) {
        const int kind = e->kind;
        switch (kind) {
        case RK_DOMINATED_MIN:
        case RK_DOMINATED_MAX: {
            const int j = e->index;
            double value = kind == RK_DOMINATED_MIN ? e->d2 : e->d1;
            int winner = -1;
            double acc = 0.0;
            for (int k = e->count - 1; k >= 1; --k) {
                if (e->ind[k] >= 0) {
                    acc += e->val[k] * x[e->ind[k]];
                    continue;
                }
                const int r = -e->ind[k] - 1;
                rstat[r] = 1;
                const double cand = acc + e->val[k];
                if (kind == RK_DOMINATED_MIN ? cand < value : cand > value) {
                    value = cand;
                    winner = r;
                }
                acc = 0.0;
                --k;   // the (-1, a_rj) pair in front of it
            }
            x[j] = value;
            if (winner < 0) {
                cstat[j] = kind == RK_DOMINATED_MIN ? 2 : 0;
            } else {
                cstat[j] = 1;
                rstat[winner] = 0;
            }
            break;
        }
        case RK_FIXED:
        case RK_AT_LOWER:
        case RK_AT_UPPER: {
            const int j = e->index;
            x[j] = kind == RK_AT_UPPER ? e->d2 : e->d1;
            dj[j] += sigma * e->d0 - dot_pi(e, pi);
            if (kind == RK_FIXED) cstat[j] = dj[j] < -eps ? 2 : 0;
            else cstat[j] = kind == RK_AT_LOWER ? 0 : 2;
            break;
        }
        case RK_SINGLETON_LB:
        case RK_SINGLETON_UB: {
            const int i = e->index, j = e->ind[0];
            const double a = e->val[0];
            const bool lower = kind == RK_SINGLETON_LB;
            if (live_copy(p, j) &&
                (lower ? d->lb[j] > e->d1 + kPreAtBound : d->ub[j] < e->d2 - kPreAtBound))
                break;
            if (basis) {
                if (cstat[j] == (lower ? 0 : 2)) {
                    cstat[j] = 1;
                    rstat[i] = 0;
                    pi[i] = dj[j] / a;
                    dj[j] = 0.0;
                } else if (cstat[j] == 1 || cstat[j] == (lower ? 2 : 0)) {
                    rstat[i] = 1;
                }
            } else if (lower ? dj[j] > 0 : dj[j] < 0) {
                pi[i] = dj[j] / a;
                dj[j] = 0.0;
            } else if (dj[j] == 0.0) {
                pi[i] = 0.0;
            }
            break;
        }
        case RK_SINGLETON_FIX: {
            const int i = e->index, j = e->ind[0];
            pi[i] = dj[j] / e->val[0];
            dj[j] = 0.0;
            cstat[j] = 1;
            rstat[i] = 0;
            x[j] = e->d0 / e->val[0];
            break;
        }
        case RK_FORCING_LOW: undo_forcing(e, rstat, cstat, pi, dj, false); break;
        case RK_FORCING_HIGH: undo_forcing(e, rstat, cstat, pi, dj, true); break;
        case RK_SUBSTITUTED: {
            const int i = e->index, j = e->ind[0];
            cstat[j] = 1;
            pi[i] = e->val[1] / e->val[0];
            dj[j] = 0.0;
            rstat[i] = 0;
            x[j] = (e->val[2] - dot_x(e, x, 3, e->count)) / e->val[0];
            break;
        }
        case RK_FREE_SINGLETON:
        case RK_IMPLIED_FREE_SINGLETON: {
            const int i = e->index, j = e->ind[0];
            if (cstat[j] < 0) cstat[j] = kind == RK_FREE_SINGLETON ? rstat[i] : 2 - rstat[i];
            rstat[i] = 0;
            x[j] = (e->val[2] - dot_x(e, x, 3, e->count)) / e->val[0];
            pi[i] += e->val[1] / e->val[0];
            dj[j] = e->val[1] - e->val[0] * pi[i];
            break;
        }
        case RK_FREE_ZERO: {
            const int j = e->index;
            cstat[j] = 3;
            x[j] = 0.0;
            dj[j] = sigma * e->d0 - dot_pi(e, pi);
            break;
        }
        case RK_AGG_SUBSTITUTION: {
            const int j = e->index, r = e->ind[1], mm = e->count;
            double s = 0.0;
            for (int k = 2; k <= mm + 1; ++k) s += e->val[k] * pi[e->ind[k]];
            pi[r] = (sigma * e->val[0] - s) / e->val[1];
            rstat[r] = 0;
            cstat[j] = 1;
            dj[j] = 0.0;
            const int total = e->ind[mm + 2];
            x[j] = (e->val[mm + 2] - dot_x(e, x, mm + 3, total)) / e->val[1];
            break;
        }
        case RK_AGG_LOWER:
        case RK_AGG_UPPER:
        case RK_AGG_BOTH: {
            const int k = e->ind[0], j = e->ind[1];
            const double a = e->val[0], b = e->val[1];
            const int r = e->index;
            x[j] = (e->val[2] - a * x[k]) / b;
            if (live_copy(p, k)) {
                bool low_test = kind == RK_AGG_LOWER ||
                                (kind == RK_AGG_BOTH && (basis ? cstat[k] == 0 : dj[k] >= 0));
                bool up_test = kind == RK_AGG_UPPER ||
                               (kind == RK_AGG_BOTH && (basis ? cstat[k] == 2 : dj[k] < 0));
                if (low_test && d->lb[k] > e->d1 + kPreAtBound) break;
                if (up_test && d->ub[k] < e->d2 - kPreAtBound) break;
            }
            bool in_use;
            if (basis)
                in_use = kind == RK_AGG_LOWER ? cstat[k] == 0
                         : kind == RK_AGG_UPPER ? cstat[k] == 2
                                                : (cstat[k] == 0 || cstat[k] == 2);
            else
                in_use = kind == RK_AGG_LOWER ? dj[k] >= 0
                         : kind == RK_AGG_UPPER ? dj[k] <= 0
                                                : dj[k] != 0;
            if (!in_use) break;
            const double w = pi[r];
            pi[r] = w + dj[k] / a;
            dj[j] = b * (w - pi[r]);
            dj[k] = 0.0;
            if (basis) {
                const int s = cstat[k];
                cstat[k] = 1;
                if (dj[j] < -eps) cstat[j] = 2;
                else if (dj[j] > eps) cstat[j] = 0;
                else if (s == 0) cstat[j] = a * b >= 0 ? 2 : 0;
                else cstat[j] = a * b <= 0 ? 2 : 0;
            }
            break;
        }
        case RK_DUPLICATE: {
            const int k = e->index, j = e->ind[2];
            const double rho = e->val[2], t = x[k];
            dj[j] = dj[k] / rho;
            // k moved off its base value in the direction its bound allows (up from a lower
            // bound, down from an upper one); a move the other way belongs to j.
            const double g = e->ind[0] == 2 ? -1.0 : 1.0;
            if (basis && cstat[k] == 3) {
                x[k] = e->val[0];
                x[j] = e->val[1];
                cstat[k] = e->ind[0];
                cstat[j] = e->ind[1];
            } else if (g * t >= 0) {
                x[j] = e->val[1];
                x[k] = e->val[0] + t;
                if (basis) cstat[j] = e->ind[1];
            } else {
                x[j] = e->val[1] + rho * t;
                x[k] = e->val[0];
                if (basis) {
                    cstat[j] = cstat[k];
                    cstat[k] = e->ind[0];
                }
            }
            break;
        }
        case RK_DUPLICATE_SPLIT: {
            const int k = e->index, j = e->ind[2];
            const double rho = e->val[2], t = x[k];
            dj[j] = dj[k] / rho;
            const double u = e->val[1] / rho + e->val[0];
            const double g = rho > 0 ? 1.0 : -1.0;
            if (g * t <= g * u) {
                x[j] = e->val[1];
                x[k] = t - e->val[1] / rho;
                if (basis) cstat[j] = e->ind[1];
            } else {
                x[j] = rho * (t - e->val[0]);
                x[k] = e->val[0];
                if (basis) {
                    cstat[j] = rho > 0 ? cstat[k] : 2 - cstat[k];
                    cstat[k] = e->ind[0];
                }
            }
            break;
        }
        case RK_DUAL_PRICED: {
            const int j = e->index, i = e->ind[0];
            const double a = e->val[0];
            dj[j] = sigma * e->d0 - a * pi[i];
            const double q = slack[i] / a;
            if (basis && (rstat[i] == 1 || rstat[i] == 3)) {
                if (dj[j] < -eps) cstat[j] = 2;
                else if (dj[j] > eps) cstat[j] = 0;
                else {
                    cstat[j] = rstat[i];
                    rstat[i] = 0;
                    x[j] = q;
                    slack[i] = 0.0;
                }
            } else if (basis) {
                cstat[j] = e->d1 > -kPreInf ? 0 : 2;
            } else if ((e->d1 <= -kPreInf && q < 0) || (e->d2 >= kPreInf && q > 0)) {
                x[j] = q;
                slack[i] = 0.0;
            }
            break;
        }
        case RK_PARALLEL_ROW: {
            const int i = e->index, l = e->ind[2];
            if (basis && rstat[i] == 1) break;
            if ((e->ind[0] == 'L' && pi[i] > eps) || (e->ind[0] == 'G' && pi[i] < -eps)) {
                pi[l] = e->val[2] * pi[i];
                pi[i] = 0.0;
                rstat[l] = rstat[i];
                rstat[i] = 1;
            }
            break;
        }
        case RK_QUADRATIC: {
            const int j = e->index;
            x[j] = e->d1;
            dj[j] = sigma * e->d0;
            cstat[j] = dj[j] == 0.0 ? 1 : dj[j] < 0 ? 2 : 0;
            break;
        }
        case RK_QUADRATIC_ROW:
            dj[e->index] = sigma * dot_x(e, x, 0, e->count);
            break;
        case RK_RANGED_PAIR:
            if (basis && cstat[e->index] == 1) rstat[e->ind[0]] = 1;
            break;
        default: break;   // shifts of cone columns carry nothing for LP values
        }
    }
    if (basis && lp_has_qobj(lp)) return;
    // Columns removed at an original bound without an entry, then every slack afresh.
    const double *rs = nullptr, *cs = nullptr;
    if (lp_is_scaled(lp, nullptr)) {
        rs = d->row_scale;
        cs = d->col_scale;
    }
    for (int j = 0; j < d->range_end; ++j) {
        const int st = p->col_state[j];
        if (st != PCS_MIP_AT_LB && st != PCS_MIP_AT_UB) continue;
        double v = st == PCS_MIP_AT_LB ? d->lb[j] : d->ub[j];
        x[j] = cs ? v / cs[j] : v;
        double s = 0.0;
        for (int q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
            s += pi[d->matind[q]] * d->matval[q] * (rs ? rs[d->matind[q]] : 1.0);
        dj[j] = (sigma * d->obj[j] - s) * (cs ? cs[j] : 1.0);
    }
    pre_slacks_from_x(lp, x, slack, 1);
}

void post_check_strengthened(Environment *, Problem *lp, int *cstat, int *rstat,
                             const double *x, const double *slack, int *changes) {
    const PresolveData *p = lp->presolve;
    const LpData *d = lp->data;
    const unsigned char *f = p->bs_flags;
    *changes = 0;
    bool trouble = false;
    for (int j = 0; j < d->cols && !trouble; ++j)
        trouble = ((f[j] & 2) && cstat[j] == 0) || ((f[j] & 1) && cstat[j] == 2);
    for (int j = d->cols; j < d->range_end && !trouble; ++j) {
        const int r = d->matind[d->matbeg[j]];
        trouble = ((f[j] & 2) && rstat[r] == 0) || ((f[j] & 1) && rstat[r] == 2);
    }
    if (!trouble) return;
    const double tau = p->eprhs;
    for (int j = 0; j < d->cols; ++j) {
        if ((cstat[j] == 0 && std::fabs(x[j] - d->lb[j]) > tau) ||
            (cstat[j] == 2 && std::fabs(x[j] - d->ub[j]) > tau)) {
            cstat[j] = 3;
            ++*changes;
        }
    }
    for (int j = d->cols; j < d->range_end; ++j) {
        const int r = d->matind[d->matbeg[j]];
        if ((rstat[r] == 0 && std::fabs(x[j] - d->lb[j]) > tau) ||
            (rstat[r] == 2 && std::fabs(x[j] - d->ub[j]) > tau)) {
            rstat[r] = 3;
            ++*changes;
        }
    }
    for (int i = 0; i < d->rows; ++i) {
        if (rstat[i] == 0 && std::fabs(slack[i]) > tau) {
            rstat[i] = 3;
            ++*changes;
        }
    }
}

// The basis-mode installation hands lp_install_start the caller's conventions, which it
// converts into the internal ones itself: 'G' slacks as rhs - a x, a ranged row's slack as the
// value of its range column, duals and reduced costs of the problem's own objective sense.
static int install_start(Environment *env, Problem *lp, const int *cstat, const int *rstat,
                         const double *x, const double *slack, const double *pi,
                         const double *dj, bool values, bool duals) {
    const LpData *d = lp->data;
    const PresolveData *p = lp->presolve;
    const double sigma = p->obj_sense;
    double *cs = nullptr, *cpi = nullptr, *cdj = nullptr;
    int status = 0;
    if (values) {
        cs = alloc_array<double>(std::max(d->rows, 1));
        if (!cs) return QVRERR_NO_MEMORY;
        for (int i = 0; i < d->rows; ++i) cs[i] = d->sense[i] == 'G' ? -slack[i] : slack[i];
        for (int j = d->cols; j < d->range_end; ++j) cs[d->matind[d->matbeg[j]]] = x[j];
    }
    if (duals) {
        cpi = alloc_array<double>(std::max(d->rows, 1));
        cdj = alloc_array<double>(std::max(d->cols, 1));
        if (!cpi || !cdj) {
            status = QVRERR_NO_MEMORY;
            goto done;
        }
        for (int i = 0; i < d->rows; ++i) cpi[i] = sigma * pi[i];
        for (int j = 0; j < d->cols; ++j) cdj[j] = sigma * dj[j];
    }
    status = lp_install_start(env, lp, cstat, rstat, values ? x : nullptr, cs, cdj, cpi,
                              START_POSTSOLVE);
done:
    mem_free(&cs);
    mem_free(&cpi);
    mem_free(&cdj);
    return status;
}

// The values of the reduced problem, read through its handle; a failure is printed at once.
static int reduced_solution(Environment *env, Problem *red, double *x, double *pi, double *slack,
                            double *dj) {
    int status = lp_frame_query(env, &red);
    if (!status) status = lp_solution(env, red, nullptr, nullptr, x, pi, slack, dj);
    return err_finish(env, status);
}

int post_lp_solution(Environment *env, Problem *lp, int mode, int *rstat, int *cstat, int m,
                     int n, const int *row_map, const int *col_state) {
    PresolveData *p = lp->presolve;
    Problem *red = p->reduced;
    const bool values_only = mode == POST_VALUES;
    double *pi = alloc_zeroed<double>(std::max(m, 1));
    double *slack = alloc_zeroed<double>(std::max(m, 1));
    double *x = alloc_zeroed<double>(std::max(n, 1));
    double *dj = alloc_zeroed<double>(std::max(n, 1));
    double *rx = nullptr, *rpi = nullptr, *rslack = nullptr, *rdj = nullptr;
    int status = 0;
    bool ok = pi && slack && x && dj;
    if (ok && red) {
        const int rn = std::max(red->data->range_end, 1), rm = std::max(red->data->rows, 1);
        rx = alloc_zeroed<double>(rn);
        rdj = alloc_zeroed<double>(rn);
        rpi = alloc_zeroed<double>(rm);
        rslack = alloc_zeroed<double>(rm);
        ok = rx && rdj && rpi && rslack;
    }
    if (!ok) {
        msg_print(env->chan_error, "%s", err_text_format(env, Err::UnpresolveStartMemory));
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    if (red && reduced_solution(env, red, rx, rpi, rslack, rdj) == 0) {
        if (p->dual_form == 1)
            post_map_dual_values(red, col_state, row_map, p->obj_sense, n, m, x, pi, slack, dj,
                                 rx, rpi, rslack, rdj);
        else
            post_map_values(col_state, row_map, p->obj_sense, n, m, x, pi, slack, dj, rx, rpi,
                            rslack, rdj);
    }
    post_undo_stack(env, lp, rstat, cstat, x, slack, pi, dj, values_only);
    post_fold_slack_columns(values_only, lp->data, rstat, cstat, x, slack, col_state, m);
    if (lp->solution) {
        const LpData *d = lp->data;
        double obj = d->obj_offset;
        for (int j = 0; j < d->cols; ++j) obj += d->obj[j] * x[j];
        lp->solution->objval = obj;
    }
    {
        int changes = 0;
        if (!values_only && env->mip_settings->bndstrenind == 1 && p->bs_flags)
            post_check_strengthened(env, lp, cstat, rstat, x, slack, &changes);
        const LpData *d = lp->data;
        if (values_only) {
            SolutionState *sol = lp->solution;
            if (sol) {
                for (int i = 0; i < d->rows; ++i) {
                    if (sol->slack) sol->slack[i] = slack[i];
                    if (sol->pi) sol->pi[i] = pi[i];
                }
                for (int j = 0; j < d->range_end; ++j) {
                    if (sol->x) sol->x[j] = x[j];
                    if (sol->dj) sol->dj[j] = dj[j];
                }
                const SolutionState *rs = red ? red->solution : nullptr;
                if (!red) {
                    sol->primal_feasible = sol->dual_feasible = 1;
                } else if (rs) {
                    const bool dual = p->dual_form == 1;
                    sol->primal_feasible = dual ? rs->dual_feasible : rs->primal_feasible;
                    sol->dual_feasible = dual ? rs->primal_feasible : rs->dual_feasible;
                } else {
                    sol->primal_feasible = sol->dual_feasible = 0;
                }
            }
        } else {
            const bool all = run_lp(env)->finalfactor == 0 && red && red->status == SOLSTAT_OPTIMAL;
            status = install_start(env, lp, cstat, rstat, x, slack, pi, dj, all || changes > 0,
                                   all);
            if (status) {
                msg_print(env->chan_error, "%s", err_text_format(env, Err::UnpresolveBasisLoad));
            }
        }
    }
done:
    mem_free(&pi);
    mem_free(&slack);
    mem_free(&x);
    mem_free(&dj);
    mem_free(&rx);
    mem_free(&rpi);
    mem_free(&rslack);
    mem_free(&rdj);
    return status;
}
