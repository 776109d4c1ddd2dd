// Linearly dependent equality rows: found by factoring the equality rows, then removed when
// their right-hand side agrees with the combination of the other rows, or reported as
// infeasible when it plainly disagrees.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/lu_factor.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "model/model_data.h"
#include "model/operations.h"
#include "model/problem_factor.h"
#include "presolve/presolve.h"

// The live part of the working model as a problem of its own: live rows, live columns with
// their entries in live rows, zero costs and bounds [0, inf). map gets each working row's row
// in it (-1 for removed rows).
static Problem *working_model_problem(Environment *env, Problem *lp, int *map, int *status) {
    const PresolveData *p = lp->presolve;
    int m = 0, n = 0, nz = 0;
    for (int i = 0; i < p->nrows; ++i) map[i] = p->row_count[i] >= 0 ? m++ : -1;
    for (int j = 0; j < p->ncols; ++j) {
        if (p->col_count[j] < 0) continue;
        ++n;
        for (int q = p->col_beg[j]; q < p->col_end[j]; ++q)
            if (p->row_count[p->row_ind[q]] >= 0) ++nz;
    }
    ModelData *md = nullptr;
    Problem *tmp = nullptr;
    *status = model_data_create(&md);
    if (*status) return nullptr;
    const int cc = std::max(n, 1), rc = std::max(m, 1), zc = std::max(nz, 1);
    md->cols = n, md->rows = m;
    md->col_room = cc, md->row_room = rc, md->nz_room = zc;
    md->probname = mem_strdup(lp->data->name ? lp->data->name : "");
    md->obj = alloc_zeroed<double>(cc), md->lb = alloc_zeroed<double>(cc);
    md->ub = alloc_array<double>(cc), md->rhs = alloc_array<double>(rc);
    md->matval = alloc_array<double>(zc);
    md->sense = alloc_array<char>(rc);
    md->matbeg = alloc_array<int>(cc), md->matcnt = alloc_array<int>(cc);
    md->matind = alloc_array<int>(zc);
    if (!md->probname || !md->obj || !md->lb || !md->ub || !md->rhs || !md->matval ||
        !md->sense || !md->matbeg || !md->matcnt || !md->matind) {
        model_data_free(&md);
        *status = QVRERR_NO_MEMORY;
        return nullptr;
    }
    for (int i = 0; i < p->nrows; ++i) {
        if (map[i] < 0) continue;
        md->rhs[map[i]] = p->rhs[i];
        md->sense[map[i]] = p->sense[i];
    }
    int c = 0, pos = 0;
    for (int j = 0; j < p->ncols; ++j) {
        if (p->col_count[j] < 0) continue;
        md->matbeg[c] = pos;
        for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
            const int i = p->row_ind[q];
            if (p->row_count[i] < 0) continue;
            md->matind[pos] = map[i];
            md->matval[pos++] = p->col_val[q];
        }
        md->matcnt[c] = pos - md->matbeg[c];
        md->ub[c++] = kPreInf;
    }
    *status = lp_build_model(env, &md, ModelChecks::None, &tmp);
    if (tmp) env_disown_object(env, OWNED_PROBLEM, tmp);
    return tmp;
}

int pre_dependent_rows(Environment *env, Problem *lp, int early) {
    PresolveData *p = lp->presolve;
    const int rows = p->nrows;
    int *map = nullptr;
    Problem *tmp = nullptr, *target = lp;
    int status = 0, count = 0;
    int *flags = alloc_zeroed<int>(std::max(rows, 1));
    double *resid = alloc_zeroed<double>(std::max(rows, 1));
    if (!flags || !resid) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    if (!early) {
        map = alloc_array<int>(std::max(rows, 1));
        if (!map) {
            status = QVRERR_NO_MEMORY;
            goto done;
        }
        tmp = working_model_problem(env, lp, map, &status);
        if (!tmp) {
            if (!status) status = QVRERR_NO_MEMORY;
            goto done;
        }
        target = tmp;
    }
    // A failure of the finder only means that no dependent rows are removed.
    if (lu_find_dependent_rows(env, target, &count, flags, resid, 1e-8) || count == 0) goto done;
    for (int i = 0; i < rows; ++i) {
        const int t = early ? i : map[i];
        if (t < 0 || !flags[t]) continue;
        const double r = std::fabs(resid[t]);
        if (r > 100 * p->eprhs) {
            if (i < lp->data->rows && run_lp(env)->predisp) {
                char buf[32];
                msg_print(env->chan_results, "Row '%.255s' is dependent and infeasible.\n",
                       pre_row_name(lp, i, buf));
            }
            status = PRE_INFEASIBLE_OR_UNBOUNDED;
            goto done;
        }
        if (r < p->eprhs) {
            status = pre_remove_row(env, p, p->row_beg, p->row_end, p->row_col, p->row_count,
                                    p->col_count, i, 1);
            if (status) goto done;
        }
    }
done:
    if (tmp) lp_free_model_problem(env, &tmp);   // never optimised: no engine record
    mem_free(&map);
    mem_free(&flags);
    mem_free(&resid);
    return status;
}

int lu_find_dependent_rows(Environment *env, Problem *lp, int *count, int *row_flags,
                           double *trhs, double tolerance) {
    if (!lp_is_valid(lp)) return QVRERR_NO_PROBLEM;
    LpData *d = lp->data;
    const int m = d->rows;
    *count = 0;
    int equalities = 0;
    for (int r = 0; r < m; ++r) {
        row_flags[r] = d->sense[r] == 'E' ? 1 : 0;
        equalities += row_flags[r];
    }
    if (equalities == 0) return 0;

    LuFactor *saved = lp->factor;
    lp->factor = nullptr;
    int *mask = alloc_array<int>((size_t)m);
    int *cols = alloc_array<int>((size_t)d->cols);
    int st = (mask && cols) ? lp_setup_factor(env, lp) : QVRERR_NO_MEMORY;
    if (st == 0) {
        std::memcpy(mask, row_flags, (size_t)m * sizeof(int));
        for (int j = 0; j < d->cols; ++j) cols[j] = j;
        st = lu_factor_with_retry(env, lp, d->cols, cols, nullptr, row_flags, mask, 0.01,
                                  tolerance);
        if (st == SPX_REPAIRED) st = 0;
    }
    if (st == 0) {
        // The factor's row flags are 1 for pivoted and masked-out rows: what stays 0 is a
        // dependent equality row.
        int dependent = 0;
        for (int r = 0; r < m; ++r) {
            row_flags[r] = row_flags[r] ? 0 : 1;
            dependent += row_flags[r];
        }
        *count = dependent;
        if (dependent > 0) {
            // The trial left the pivot order and the L columns in place; carry the
            // right-hand side through them.
            const LuFactor *f = lp->factor;
            std::memcpy(trhs, d->rhs, (size_t)m * sizeof(double));
            int pivots = equalities - dependent;
            for (int p = 0; p < pivots; ++p) {
                double x = trhs[f->pos_to_row[p]];
                if (x == 0.0) continue;
                for (int q = f->l_col_beg[p]; q < f->l_col_beg[p] + f->l_col_end[p]; ++q)
                    trhs[f->l_col_ind[q]] += f->l_col_val[q] * x;
            }
        }
    }
    mem_free(&mask);
    mem_free(&cols);
    lp_free_factor(lp);
    lp->factor = saved;
    lp_sync_simplex_view(lp);   // the view follows the factor put back
    return st;
}
