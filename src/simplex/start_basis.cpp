// Starting basis of the simplex runs.
#include "simplex/start_basis.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/memory.h"
#include "env/settings.h"
#include "env/sort.h"
#include "model/model.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_states.h"
#include "simplex/spx_columns.h"

void spx_bound_status(const LpData *d, int j, int *cstat) {
    const double l = d->lb[j], u = d->ub[j];
    const bool lf = l > -kInfBound, uf = u < kInfBound;
    if (!lf && !uf)
        cstat[j] = BS_FREE;
    else if (!lf)
        cstat[j] = BS_UPPER;
    else if (!uf)
        cstat[j] = BS_LOWER;
    else if (l == 0.0)
        cstat[j] = BS_LOWER;
    else if (u == 0.0 || std::fabs(u) <= std::fabs(l))
        cstat[j] = BS_UPPER;
    else
        cstat[j] = BS_LOWER;
}

void spx_bound_status_by_dj(const LpData *d, int j, int *cstat, const double *dj) {
    if (d->lb[j] > -kInfBound && d->ub[j] < kInfBound)
        cstat[j] = dj[j] >= 0.0 ? BS_LOWER : BS_UPPER;
    else
        spx_bound_status(d, j, cstat);
}

void spx_slack_basis(Problem *lp, int *cstat, int *head) {
    LpData *d = lp->data;
    const int m = d->rows;
    for (int j = 0; j < d->range_end; ++j) spx_bound_status(d, j, cstat);
    int next = d->range_end, nb = 0;
    for (int i = 0; i < m; ++i) {
        if (d->sense[i] == 'E' || d->sense[i] == 'R') {
            head[i] = -1;
            continue;
        }
        cstat[next] = BS_BASIC;
        head[i] = next++;
        ++nb;
    }
    if (nb < m) {
        spx_reset_slack_count(lp);
        for (int i = 0; i < m; ++i) {
            if (head[i] >= 0) continue;
            const int j = spx_append_slack(lp, i);
            cstat[j] = BS_BASIC;
            head[i] = j;
        }
    }
}

void spx_build_start_basis(Environment *env, Problem *lp, int *cstat, int *head, int advind) {
    int basis_valid = 0;
    if (lp_has_simplex_basis(lp, &basis_valid)) {
        lp->solution->basis_valid = 0;
        if (advind) return;
    }
    svec_list_clear(&lp->solution->psb_list);
    svec_list_clear(&lp->solution->dsb_list);
    lp_note_change(env, lp, 53);
    spx_slack_basis(lp, cstat, head);
}

void spx_crash_fill(Problem *lp, int *cstat, int *head, int *nb, const int *candidates,
                    int ncand, CrashRow *rows, const int *excluded) {
    const LpData *d = lp->data;
    const int m = d->rows;
    const int *flags = lp->work ? lp->work->col_flags : nullptr;
    for (int c = 0; c < ncand && *nb < m; ++c) {
        const int j = candidates[c];
        if (cstat[j] == BS_BASIC || (excluded && excluded[j]) ||
            (flags && j < d->slack_end && flags[j] == CF_EXCLUDED))
            continue;
        int row = -1;
        double pivot = 0.0;
        if (j >= d->range_end) {
            const int i = d->slack_row[j - d->range_end];
            if (!rows[i].covered) {
                row = i;
                pivot = kSpxUnlimited;
            }
        } else {
            const int *ind = d->matind + d->matbeg[j];
            const double *val = d->matval + d->matbeg[j];
            const int n = d->matcnt[j];
            double best = 0.99;
            for (int k = 0; k < n; ++k) {
                const CrashRow &r = rows[ind[k]];
                if (r.covered || r.count != 0) continue;
                if (std::fabs(val[k]) > best) {
                    best = std::fabs(val[k]);
                    row = ind[k];
                }
            }
            if (row >= 0) {
                pivot = best;
            } else {
                best = 1e-10;
                bool reject = false;
                for (int k = 0; k < n && !reject; ++k) {
                    const CrashRow &r = rows[ind[k]];
                    const double a = std::fabs(val[k]);
                    if (r.covered) {
                        if (a > r.thr) reject = true;
                    } else if (a > best) {
                        best = a;
                        row = ind[k];
                    }
                }
                if (reject) row = -1;
                pivot = best;
            }
        }
        if (row < 0) continue;
        cstat[j] = BS_BASIC;
        head[(*nb)++] = j;
        rows[row].covered = 1;
        rows[row].thr = 0.01 * pivot;
        if (j >= d->range_end) {
            ++rows[row].count;
        } else {
            for (int k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k)
                ++rows[d->matind[k]].count;
        }
    }
}

int spx_order_candidates(Environment *env, const LpData *d, double *keys, int *candidates,
                         int ncand) {
    int *cls = alloc_array<int>(std::max(ncand, 1));
    if (!cls) return 1001;
    const int craind = env->lp_settings->craind;
    double scale = 0.0;
    if (craind != 0) {
        double big = 0.0;
        for (int c = 0; c < ncand; ++c) {
            const int j = candidates[c];
            if (j < d->cols) big = std::max(big, std::fabs(d->obj[j]));
        }
        if (big > 1e-10) scale = (craind == 1 ? 1.0 : -1.0) * d->objsen / (100.0 * big);
    }
    int counts[4] = {0, 0, 0, 0};
    for (int c = 0; c < ncand; ++c) {
        const int j = candidates[c];
        int k;
        double key;
        if (j >= d->range_end) {
            k = 2;
            key = 0.0;
        } else {
            const double l = d->lb[j], u = d->ub[j];
            const bool lf = l > -kInfBound, uf = u < kInfBound;
            if (!lf && !uf) {
                k = 0;
                key = 0.0;
            } else if (lf && !uf) {
                k = l < 0.0 ? 1 : 2;
                key = l;
            } else if (!lf) {
                k = u > 0.0 ? 1 : 2;
                key = -u;
            } else {
                k = 3;
                key = l - u;
            }
            if (scale != 0.0 && j < d->cols) key += scale * d->obj[j];
        }
        keys[j] = key;
        cls[c] = k;
        ++counts[k];
    }
    int *sorted = alloc_array<int>(std::max(ncand, 1));
    if (!sorted) {
        mem_free(&cls);
        return 1001;
    }
    int start[4], pos[4];
    start[0] = 0;
    for (int k = 1; k < 4; ++k) start[k] = start[k - 1] + counts[k - 1];
    std::copy(start, start + 4, pos);
    for (int c = 0; c < ncand; ++c) sorted[pos[cls[c]]++] = candidates[c];
    for (int k = 0; k < 4; ++k)
        if (counts[k] > 1) sort_idx_by_dbl_asc(counts[k], keys, sorted + start[k]);
    std::copy(sorted, sorted + ncand, candidates);
    mem_free(&sorted);
    mem_free(&cls);
    return 0;
}

int spx_collect_primal_superbasics(Environment *env, Problem *lp) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    const StartInfo *st = lp->start;
    const double eps = env->lp_settings->eprhs;
    svec_list_clear(&sol->psb_list);
    bool needed = false;
    for (int j = 0; j < d->slack_end && !needed; ++j) {
        if (sol->cstat[j] != BS_FREE) continue;
        if (j >= d->cols)
            needed = true;
        else
            needed = d->lb[j] > -kInfBound || d->ub[j] < kInfBound || !st || !st->x ||
                     std::fabs(st->x[j]) > eps;
    }
    if (!needed) return 0;
    for (int j = 0; j < d->slack_end; ++j) {
        if (sol->cstat[j] != BS_FREE) continue;
        double v = 0.0;
        if (j < d->cols) {
            v = st && st->x ? st->x[j] : 0.0;
            const bool is_free = d->lb[j] <= -kInfBound && d->ub[j] >= kInfBound;
            if (is_free && std::fabs(v) <= eps) continue;
        } else {
            v = st && st->slack ? st->slack[spx_logical_row(d, j)] : 0.0;
        }
        v = std::clamp(v, -kInfThreshold, kInfThreshold);
        const int status = svec_list_put(&sol->psb_list, j, v);
        if (status) return status;
    }
    return 0;
}
