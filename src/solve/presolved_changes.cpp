// Keeping a live presolved copy in step with changes of the original problem. A live copy is
// offered each change first: when the change can be expressed on the reduced problem without
// invalidating its reductions it is applied there too (the record protected meanwhile), else
// a warning is printed and the record freed. QVRpreaddrows and QVRprechgobj rewrite rows and
// objective changes over the surviving columns first so that they can be carried over.
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/settings.h"
#include "model/changes.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/start.h"
#include "model/sub_records.h"
#include "model/validate.h"
#include "presolve/presolve.h"
#include "solve/presolved_changes.h"
#include "solve/problem_changes.h"

static const char kRowsWarning[] = "Warning: Adding rows to the presolved model fails.\n";
static const char kColsWarning[] = "Warning: Adding columns to the presolved model fails.\n";
static const char kBdsWarning[] = "Warning: Changing bounds of the presolved model fails.\n";
static const char kObjWarning[] = "Warning: Changing obj. of the presolved model fails.\n";
static const char kRhsWarning[] = "Warning: Changing rhs of the presolved model fails.\n";
static const char kPreObjWarning[] =
    "Warning: Changing the objective of the presolved model fails.\n";

// Inner exports report their own failures: pass them on as already printed.
static int inner(int status) { return status > 0 ? -status : status; }
// The internal changes and queries return their failures unprinted: print them at once, before
// any warning of the step, and pass them on as already printed.
static int printed(Environment *env, int status) {
    if (status > 0) err_report(env, &status);
    return inner(status);
}

// ---- Protocol -----------------------------------------------------------------------------

PresolveData *solve_presolved_live(Problem *lp) {
    PresolveData *pre = lp->presolve;
    return pre && pre->keep_state != PRE_KEEP_PLAIN ? pre : nullptr;
}

void solve_presolved_protect(PresolveData *pre) { pre->keep_state = PRE_KEEP_PROTECTED; }

void solve_presolved_refuse(Environment *env, Problem *lp, const char *warning) {
    if (warning) msg_print(env->chan_warning, "%s", warning);
    if (lp->presolve) lp->presolve->keep_state = PRE_KEEP_PLAIN;
    pre_free(env, lp);
}

void solve_presolved_fail(PresolveData *pre) { pre->keep_state = PRE_KEEP_PLAIN; }

void solve_presolved_end(Environment *env, Problem *lp, int status) {
    PresolveData *pre = lp->presolve;
    if (!pre) return;
    if (pre->keep_state != PRE_KEEP_PLAIN) pre->keep_state = PRE_KEEP_LIVE;
    if (status) pre_free(env, lp);
}

int solve_presolved_reduce_mode(const PresolveData *pre) { return pre->reduce; }
Problem *solve_presolved_reduced(const PresolveData *pre) { return pre->reduced; }
int solve_presolved_row_count(const PresolveData *pre) { return pre->nrows; }

// A copy not kept in step goes with any addition: added in place, the change code drops it
// at once; items that wait in the cache would drop it only at the flush, and until then the
// copy would still be handed out as the reduced problem of the changed problem.
static void drop_stale_copy(Environment *env, Problem *lp) {
    if (lp->presolve) pre_free(env, lp);
}

// Crush codes of the record (the column statuses of the crush maps), made when missing.
static const int *crush_codes(Problem *lp) {
    int *map = nullptr;
    return crush_column_maps(lp, &map, nullptr) ? nullptr : map;
}

// ---- Rows ---------------------------------------------------------------------------------

static bool any_ranged(int n, const char *senses);

int solve_presolved_accepts_rows(PresolveData *pre, int newcols, int newrows, int newnz,
                                 const char *senses, const int *colind) {
    if (pre->reduce > 1 || !pre->reduced || newcols > 0 || any_ranged(newrows, senses))
        return 0;
    if (pre->is_mip) return 1;
    for (int e = 0; e < newnz; ++e) {
        int j = colind[e];
        if (j < 0 || j >= pre->ncols_lp || !pre->col_state || pre->col_state[j] < -2) return 0;
    }
    return 1;
}

static bool any_ranged(int n, const char *senses) {
    if (!senses) return false;
    for (int i = 0; i < n; ++i)
        if (senses[i] == 'R') return true;
    return false;
}

int solve_presolved_add_rows(Environment *env, Problem *lp, int newrows, int newnz,
                             const double *rhs, const char *senses, const int *rowbeg,
                             const int *colind, const double *values, char **rownames) {
    PresolveData *pre = lp->presolve;
    Problem *red = pre->reduced;
    int status = 0;
    const int ncols = lp->data->cols > 0 ? lp->data->cols : 1;
    double *rrhs = alloc_array<double>((size_t)newrows);
    int *rbeg = alloc_array<int>((size_t)newrows);
    int *tind = newnz > 0 ? alloc_array<int>((size_t)ncols) : nullptr;
    double *tval = newnz > 0 ? alloc_array<double>((size_t)ncols) : nullptr;
    int cap = newnz + ncols, total = 0;
    int *rind = newnz > 0 ? alloc_array<int>((size_t)cap) : nullptr;
    double *rval = newnz > 0 ? alloc_array<double>((size_t)cap) : nullptr;
    const int red_first = lp_total_rows(red);
    const int orig_first = lp_total_rows(lp);
    if (!rrhs || !rbeg || (newnz > 0 && (!tind || !tval || !rind || !rval))) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    for (int i = 0; i < newrows; ++i) {
        rrhs[i] = rhs ? rhs[i] : 0.0;
        rbeg[i] = total;
        if (newnz <= 0) continue;
        int b = rowbeg[i], e = i + 1 < newrows ? rowbeg[i + 1] : newnz;
        int len = 0;
        double constant = 0.0;
        status = crush_form_core(env, lp, e - b, colind + b, values + b, &len, &constant, tind,
                                 tval, 1);
        if (status) goto done;
        rrhs[i] -= constant;
        if (total + len > cap) {
            cap = 2 * (total + len);
            if (!realloc_array(&rind, (size_t)cap) || !realloc_array(&rval, (size_t)cap)) {
                status = QVRERR_NO_MEMORY;
                goto done;
            }
        }
        for (int k = 0; k < len; ++k) {
            rind[total] = tind[k];
            rval[total++] = tval[k];
        }
    }
    status = printed(env, solve_problem_add_rows(env, red, 0, newrows, total, rrhs, senses, rbeg,
                                                 rind, rval, nullptr, rownames));
    if (status) goto done;
    {
        int c = orig_first + newrows;
        if (pre->row_cap < c) {
            if (!realloc_array(&pre->row_map, (size_t)c + 100)) {
                status = QVRERR_NO_MEMORY;
                goto done;
            }
            pre->row_cap = c + 100;
        }
        for (int i = 0; i < newrows; ++i) pre->row_map[orig_first + i] = red_first + i;
        pre->nrows = c;
    }
done:
    mem_free(&rrhs);
    mem_free(&rbeg);
    mem_free(&tind);
    mem_free(&tval);
    mem_free(&rind);
    mem_free(&rval);
    return status;
}

int solve_presolved_offer_rows(Environment *env, Problem *lp, int newcols, int newrows, int newnz,
                               const double *rhs, const char *senses, const int *rowbeg,
                               const int *colind, const double *values, char **rownames) {
    PresolveData *pre = solve_presolved_live(lp);
    if (!pre) {
        drop_stale_copy(env, lp);
        return 0;
    }
    if (!solve_presolved_accepts_rows(pre, newcols, newrows, newnz, senses, colind)) {
        solve_presolved_refuse(env, lp, kRowsWarning);
        return 0;
    }
    solve_presolved_protect(pre);
    int status = solve_presolved_add_rows(env, lp, newrows, newnz, rhs, senses, rowbeg, colind,
                                          values, rownames);
    if (status) solve_presolved_fail(pre);
    return status;
}

// ---- Columns ------------------------------------------------------------------------------

int solve_presolved_add_cols(Environment *env, Problem *lp, int newcols, int newnz,
                             const double *obj, const int *colbeg, const int *rowind,
                             const double *values, const double *lb, const double *ub,
                             char **colnames) {
    PresolveData *pre = lp->presolve;
    Problem *red = pre->reduced;
    const int red_first = lp_total_cols(red);
    const int orig_first = lp_total_cols(lp);
    int status = printed(env, solve_problem_add_cols(env, red, newcols, newnz, obj, colbeg, rowind,
                                                     values, lb, ub, colnames));
    if (status) return status;
    const int c = orig_first + newcols;
    if (pre->col_cap < c) {
        size_t n = (size_t)c + 100;
        if (!realloc_array(&pre->col_state, n)) return QVRERR_NO_MEMORY;
        if (pre->status_map && !realloc_array(&pre->status_map, n)) return QVRERR_NO_MEMORY;
        if (pre->origin_map && !realloc_array(&pre->origin_map, n)) return QVRERR_NO_MEMORY;
        if (pre->bs_flags && !realloc_array(&pre->bs_flags, n)) return QVRERR_NO_MEMORY;
        // The scatter arrays and fixed values are sized by col_cap: made again on next use.
        for (int t = 0; t < pre->threads; ++t) mem_free(&pre->thread_work[t]);
        mem_free(&pre->bound_values);
        pre->col_cap = c + 100;
    }
    for (int k = 0; k < newcols; ++k) {
        int j = orig_first + k, r = red_first + k;
        pre->col_state[j] = r;
        if (pre->status_map) pre->status_map[j] = r;
        if (pre->origin_map) pre->origin_map[r] = j;
        if (pre->bs_flags) pre->bs_flags[j] = 0;
    }
    // The new columns are original columns: the crush codes built from here on must take
    // them from col_state like every other original column.
    pre->ncols_lp = c;
    pre->ncols = pre->ncols_orig = c;
    return 0;
}

int solve_presolved_offer_cols(Environment *env, Problem *lp, int newcols, int newnz,
                               const double *obj, const int *colbeg, const int *rowind,
                               const double *values, const double *lb, const double *ub,
                               char **colnames) {
    PresolveData *pre = solve_presolved_live(lp);
    if (!pre) {
        drop_stale_copy(env, lp);
        return 0;
    }
    const LpData *d = lp->data;
    // Columns presolve added sit right after the original ones, where the new columns go.
    if (!pre->reduced || pre->reduce != 2 || d->range_end != d->cols ||
        pre->ncols != pre->ncols_orig || lp_total_rows(lp) != lp_total_rows(pre->reduced)) {
        solve_presolved_refuse(env, lp, kColsWarning);
        return 0;
    }
    int status = solve_presolved_add_cols(env, lp, newcols, newnz, obj, colbeg, rowind, values, lb,
                                          ub, colnames);
    if (status) solve_presolved_fail(pre);
    else solve_presolved_protect(pre);
    return status;
}

// ---- Objective ----------------------------------------------------------------------------

int solve_presolved_accepts_obj(PresolveData *pre, int count, const int *cols, const double *) {
    if (pre->reduce >= 2 || !pre->reduced) return 0;
    if (pre->is_mip) return 1;
    for (int k = 0; k < count; ++k)
        if (cols[k] >= pre->ncols_lp || !pre->col_state || pre->col_state[cols[k]] < 0) return 0;
    return 1;
}

int solve_presolved_chg_obj(Environment *env, Problem *lp, int count, const int *cols,
                            const double *values) {
    PresolveData *pre = lp->presolve;
    Problem *red = pre->reduced;
    const int n = lp->data->cols, rn = red->data->cols;
    int status = 0;
    double constant = 0.0;
    int outn = 0;
    double *cur = alloc_array<double>((size_t)(n > 0 ? n : 1));
    double *rcur = alloc_array<double>((size_t)(rn > 0 ? rn : 1));
    int *ind = alloc_array<int>((size_t)(n > count ? n : count) + 1);
    double *val = alloc_array<double>((size_t)(n > count ? n : count) + 1);
    int *all = alloc_array<int>((size_t)(n > 0 ? n : 1));
    if (!cur || !rcur || !ind || !val || !all) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    if (n > 0) status = printed(env, lp_get_obj(env, lp, cur, 0, n - 1));
    if (status) goto done;
    if (pre->is_mip) {
        for (int k = 0; k < count; ++k) cur[cols[k]] = values[k];
        for (int j = 0; j < n; ++j) all[j] = j;
        status = crush_form_core(env, lp, n, all, cur, &outn, &constant, ind, val, 1);
        if (status) goto done;
    } else {
        if (rn > 0) status = printed(env, lp_get_obj(env, red, rcur, 0, rn - 1));
        if (status) goto done;
        for (int k = 0; k < count; ++k) {
            int r = pre->col_state[cols[k]];
            ind[outn] = r;
            val[outn++] = values[k] - cur[cols[k]] + rcur[r];
        }
    }
    status = printed(env, solve_problem_chg_obj(env, red, outn, ind, val));
    if (!status && constant != 0.0) {
        red->data->obj_offset = constant + lp->data->obj_offset;
        pre->obj_offset = red->data->obj_offset;
    }
done:
    mem_free(&cur);
    mem_free(&rcur);
    mem_free(&ind);
    mem_free(&val);
    mem_free(&all);
    return status;
}

int solve_presolved_offer_obj(Environment *env, Problem *lp, int count, const int *cols,
                              const double *values) {
    PresolveData *pre = solve_presolved_live(lp);
    if (!pre) return 0;
    if (!solve_presolved_accepts_obj(pre, count, cols, values)) {
        solve_presolved_refuse(env, lp, kObjWarning);
        return 0;
    }
    solve_presolved_protect(pre);
    int status = solve_presolved_chg_obj(env, lp, count, cols, values);
    if (status) solve_presolved_fail(pre);
    return status;
}

// ---- Bounds -------------------------------------------------------------------------------

// Current bounds of every column of p in user units; 0 or a status.
static int all_bounds(Environment *env, Problem *p, double **lb, double **ub) {
    int n = p->data->cols;
    *lb = alloc_array<double>((size_t)(n > 0 ? n : 1));
    *ub = alloc_array<double>((size_t)(n > 0 ? n : 1));
    if (!*lb || !*ub) return QVRERR_NO_MEMORY;
    if (n == 0) return 0;
    int status = printed(env, lp_get_lb(env, p, *lb, 0, n - 1));
    if (!status) status = printed(env, lp_get_ub(env, p, *ub, 0, n - 1));
    return status;
}

int solve_presolved_accepts_bds(Environment *env, Problem *lp, int count, const int *cols,
                                const char *lu, const double *bd) {
    PresolveData *pre = lp->presolve;
    if (!pre || !pre->reduced || pre->reduce >= 3) return 0;
    double *lb = nullptr, *ub = nullptr;
    int accept = all_bounds(env, lp, &lb, &ub) == 0;
    const int *codes = pre->reduce == 2 ? crush_codes(lp) : pre->col_state;
    if (!codes) accept = 0;
    for (int k = 0; accept && k < count; ++k) {
        int j = cols[k];
        double v = bd[k];
        if (j < 0 || j >= lp->data->cols || j >= pre->ncols_lp || codes[j] < 0) {
            accept = 0;
            break;
        }
        if (pre->reduce < 2) {
            switch (lu[k]) {
            case 'L': accept = v >= lb[j]; break;
            case 'U': accept = v <= ub[j]; break;
            case 'B': accept = lb[j] <= v && v <= ub[j]; break;
            default: accept = 0;
            }
        } else {
            switch (lu[k]) {
            case 'L': accept = v <= lb[j]; break;
            case 'U': accept = v >= ub[j]; break;
            case 'B': accept = v >= ub[j] && v <= lb[j]; break;
            default: accept = 0;
            }
        }
    }
    mem_free(&lb);
    mem_free(&ub);
    return accept;
}

int solve_presolved_chg_bds(Environment *env, Problem *lp, int count, const int *cols,
                            const char *lu, const double *bd) {
    PresolveData *pre = lp->presolve;
    Problem *red = pre->reduced;
    const bool relax = pre->reduce >= 2;
    const int *codes = relax ? crush_codes(lp) : pre->col_state;
    double *rlb = nullptr, *rub = nullptr;
    int *ind = alloc_array<int>((size_t)count);
    char *which = alloc_array<char>((size_t)count);
    double *val = alloc_array<double>((size_t)count);
    int kept = 0;
    int status = all_bounds(env, red, &rlb, &rub);
    if (!status && (!ind || !which || !val || !codes)) status = QVRERR_NO_MEMORY;
    for (int k = 0; !status && k < count; ++k) {
        int r = codes[cols[k]];
        double v = bd[k];
        bool lo, up;
        if (relax) {
            lo = v < rlb[r];
            up = v > rub[r];
        } else {
            lo = v > rlb[r];
            up = v < rub[r];
        }
        char w = 0;
        if (lu[k] == 'L') w = lo ? 'L' : 0;
        else if (lu[k] == 'U') w = up ? 'U' : 0;
        else if (relax) w = lo && up ? 'B' : lo ? 'L' : up ? 'U' : 0;
        else {
            bool below = v <= rlb[r], above = v >= rub[r];
            w = below && above ? 0 : below ? 'U' : above ? 'L' : 'B';
        }
        if (!w) continue;
        ind[kept] = r;
        which[kept] = w;
        val[kept++] = v;
    }
    if (!status && kept > 0)
        status = printed(env, solve_problem_chg_bds(env, red, kept, ind, which, val));
    mem_free(&rlb);
    mem_free(&rub);
    mem_free(&ind);
    mem_free(&which);
    mem_free(&val);
    return status;
}

int solve_presolved_offer_bds(Environment *env, Problem *lp, int count, const int *cols,
                              const char *lu, const double *bd) {
    if (!solve_presolved_live(lp)) return 0;
    if (lp_pending_cols(lp) > 0) {
        int status = solve_problem_make_current(env, lp);
        if (status) return status;
    }
    PresolveData *pre = solve_presolved_live(lp);
    if (!pre) return 0;
    if (!solve_presolved_accepts_bds(env, lp, count, cols, lu, bd)) {
        solve_presolved_refuse(env, lp, kBdsWarning);
        return 0;
    }
    solve_presolved_protect(pre);
    int status = solve_presolved_chg_bds(env, lp, count, cols, lu, bd);
    if (status) solve_presolved_fail(pre);
    return status;
}

// ---- Right-hand sides and objective sense -------------------------------------------------

int solve_presolved_offer_rhs(Environment *env, Problem *lp, int count, const int *rows,
                              const double *values) {
    PresolveData *pre = solve_presolved_live(lp);
    if (!pre) return 0;
    if (!pre->reduced || pre->reduce != 2 ||
        lp_total_rows(lp) != lp_total_rows(pre->reduced)) {
        solve_presolved_refuse(env, lp, kRhsWarning);
        return 0;
    }
    // A reduced row's rhs already holds the contributions of the columns presolve fixed in
    // it: the change goes over as the difference to the row's current rhs.
    Problem *red = pre->reduced;
    const int m = lp->data->rows;
    double *val = alloc_array<double>((size_t)(count > 0 ? count : 1));
    int status = !val ? QVRERR_NO_MEMORY : 0;
    for (int k = 0; !status && k < count; ++k) {
        const int i = rows[k];
        double cur = 0.0, reduced = 0.0;
        if (i < m) status = printed(env, lp_get_rhs(env, lp, &cur, i, i));
        if (!status && i < m) status = printed(env, lp_get_rhs(env, red, &reduced, i, i));
        val[k] = values[k] - cur + reduced;
    }
    if (!status) status = printed(env, solve_problem_chg_rhs(env, red, count, rows, val));
    mem_free(&val);
    if (status) solve_presolved_fail(pre);
    else solve_presolved_protect(pre);
    return status;
}

void solve_presolved_objsen(Environment *env, Problem *lp, int sense) {
    PresolveData *pre = solve_presolved_live(lp);
    if (!pre || !pre->reduced || pre->reduce >= 2) return;
    solve_presolved_protect(pre);
    solve_problem_chg_obj_sen(env, pre->reduced, sense);
    // The dual uncrush and postsolve work in the minimisation form of the sense the copy now
    // has. Substitutions keep the removed column's cost in that form: it changes sign too.
    const double s = sense == -1 ? -1.0 : 1.0;
    if (s != pre->obj_sense && !pre->is_mip) {
        for (PostsolveEntry *e = pre->stack; e; e = e->prev)
            if (e->kind == RK_SUBSTITUTED || e->kind == RK_FREE_SINGLETON ||
                e->kind == RK_IMPLIED_FREE_SINGLETON)
                e->val[1] = -e->val[1];
    }
    pre->obj_sense = s;
}

// ---- Rewriting changes --------------------------------------------------------------------

// Whether rows and objectives rewritten over the surviving columns describe the same problem
// as the caller's: the copy has a reduced problem to take them, and its reductions are primal
// only, so fixed columns keep their values and substitutions hold at every feasible point. A
// column fixed or dropped by a dual argument may move once a row or a cost changes.
static bool rewrite_keeps_problem(const PresolveData *pre) {
    return pre->reduced && pre->reduce <= 1;
}

int solve_pre_add_rows(Environment *env, Problem *lp, int rcnt, int nzcnt,
                       const double *rhs, const char *sense, const int *rmatbeg,
                       const int *rmatind, const double *rmatval,
                       char **rowname) {
    int status = 0;
    int *ind = nullptr;
    double *val = nullptr;
    PresolveData *pre = nullptr;
    if (!status && (rcnt < 0 || nzcnt < 0)) status = QVRERR_BAD_ARGUMENT;
    if (status || rcnt == 0) goto out;
    if (nzcnt > 0 && (!rmatbeg || !rmatind || !rmatval)) {
        status = QVRERR_NULL_POINTER;
        goto out;
    }
    if (lp_datacheck_on(env)) {
        status = lp_check_senses(env, rcnt, sense);
        if (!status) status = lp_check_numbers(env, rcnt, rhs);
        if (!status)
            status = lp_check_sparse_lists(env, 'c', lp_total_cols(lp), rcnt, nzcnt, rmatbeg,
                                           rmatind, rmatval);
        if (!status) status = lp_check_name_array(env, rcnt, rowname);
        if (status) goto out;
    }
    // The list layout addresses the caller's arrays: checked before any index is read.
    if (nzcnt > 0) status = lp_check_begin_ascending(env, rcnt, nzcnt, rmatbeg);
    if (!status && nzcnt > 0)
        status = lp_check_index_range(env, 'c', lp_total_cols(lp), nzcnt - rmatbeg[0],
                                      rmatind + rmatbeg[0]);
    if (status) goto out;
    // Rows are rewritten over the surviving columns only when the copy can take them: a
    // rewritten row replaces the caller's row in the original problem too, which is sound
    // only while every reduction holds for every feasible point (no dual reductions).
    pre = solve_presolved_live(lp);
    if (pre && (any_ranged(rcnt, sense) || !rewrite_keeps_problem(pre))) solve_presolved_fail(pre);
    pre = solve_presolved_live(lp);
    if (!pre) {
        msg_print(env->chan_warning, "%s", kRowsWarning);
        pre_free(env, lp);
        return solve_problem_add_rows(env, lp, 0, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind,
                                      rmatval, nullptr, rowname);
    }
    {
        int n = lp_total_cols(lp) > 0 ? lp_total_cols(lp) : 1;
        ind = alloc_array<int>((size_t)n);
        val = alloc_array<double>((size_t)n);
        if (!ind || !val) {
            status = QVRERR_NO_MEMORY;
            goto out;
        }
    }
    for (int i = 0; i < rcnt && !status; ++i) {
        double r = rhs ? rhs[i] : 0.0;
        char s = sense ? sense[i] : 'E';
        int len = 0, zero = 0;
        int b = nzcnt > 0 ? rmatbeg[i] : 0;
        int e = nzcnt > 0 ? (i + 1 < rcnt ? rmatbeg[i + 1] : nzcnt) : 0;
        const int *rind = rmatind + b;
        const double *rval = rmatval + b;
        if (e > b) {
            double constant = 0.0;
            status = crush_form_wrapper(env, lp, e - b, rmatind + b, rmatval + b, &len, &constant,
                                        ind, val);
            if (status) break;
            r -= constant;
            rind = ind;
            rval = val;
        }
        status = printed(env, solve_problem_add_rows(env, lp, 0, 1, len, &r, &s, &zero, rind, rval,
                                          nullptr, rowname ? rowname + i : nullptr));
    }
out:
    mem_free(&ind);
    mem_free(&val);
    return status;
}

int solve_pre_chg_obj(Environment *env, Problem *lp, int cnt, const int *indices,
                      const double *values) {
    int status = 0;
    int *ind = nullptr;
    int *last = nullptr;
    double *delta = nullptr, *val = nullptr;
    PresolveData *pre = nullptr;
    if (!status && cnt < 0) status = QVRERR_BAD_ARGUMENT;
    if (status || cnt == 0) goto out;
    if (!indices || !values) {
        status = QVRERR_NULL_POINTER;
        goto out;
    }
    if (lp_datacheck_on(env)) {
        status = lp_check_indices(env, 'c', lp_total_cols(lp), cnt, indices);
        if (!status) status = lp_check_numbers(env, cnt, values);
        if (status) goto out;
    }
    status = lp_check_index_range(env, 'c', lp_total_cols(lp), cnt, indices);
    if (status) goto out;
    // As for rows: the rewritten objective replaces the caller's in the original problem, so
    // a copy made with dual reductions, or without a reduced problem, is dropped instead.
    pre = solve_presolved_live(lp);
    if (pre && !rewrite_keeps_problem(pre)) solve_presolved_fail(pre);
    for (int k = 0; pre && k < cnt; ++k)
        if (indices[k] >= lp->data->cols) solve_presolved_fail(pre);
    pre = solve_presolved_live(lp);
    if (!pre) {
        msg_print(env->chan_warning, "%s", kPreObjWarning);
        pre_free(env, lp);
        return solve_problem_chg_obj(env, lp, cnt, indices, values);
    }
    {
        const LpData *d = lp->data;
        int n = d->cols > cnt ? d->cols : cnt;
        ind = alloc_array<int>((size_t)n);
        val = alloc_array<double>((size_t)n);
        delta = alloc_array<double>((size_t)cnt);
        last = alloc_array<int>((size_t)d->cols + (size_t)cnt + 1);
        if (!ind || !val || !delta || !last) {
            status = QVRERR_NO_MEMORY;
            goto out;
        }
        auto user_obj = [d](int j) {
            return d->col_scale && d->row_scale ? d->obj[j] * d->col_scale[j] : d->obj[j];
        };
        // A column listed twice takes its last value, as in a plain objective change. The
        // crush would keep an earlier change when the last one is no change at all, so only
        // the last entry of each column goes into the list of changes.
        int *cols = last + d->cols;
        for (int k = 0; k < cnt; ++k) last[indices[k]] = k;
        int dcnt = 0;
        for (int k = 0; k < cnt; ++k) {
            if (last[indices[k]] != k) continue;
            cols[dcnt] = indices[k];
            delta[dcnt++] = values[k] - user_obj(indices[k]);
        }
        int len = 0;
        double constant = 0.0;
        status = crush_form_wrapper(env, lp, dcnt, cols, delta, &len, &constant, ind, val);
        if (status) goto out;
        for (int k = 0; k < len; ++k) val[k] += user_obj(ind[k]);
        status = printed(env, solve_problem_chg_obj(env, lp, len, ind, val));
        if (!status && constant != 0.0) {
            // The objective now differs by the constant, also where no coefficient changed
            // (a column presolve fixed): an objective value held from before no longer
            // belongs to the problem, as after any other objective change.
            lp->data->obj_offset += constant;
            lp_clear_status(lp);
            if (lp->presolve) {
                lp->presolve->obj_offset += constant;
                if (Problem *red = lp->presolve->reduced) {
                    red->data->obj_offset += constant;
                    lp_clear_status(red);
                }
            }
        }
    }
out:
    mem_free(&ind);
    mem_free(&val);
    mem_free(&delta);
    mem_free(&last);
    return status;
}

// ---- A caller's start ---------------------------------------------------------------------

int solve_crush_start(Environment *env, Problem *lp, const double *x, const double *pi) {
    if (!x && !pi) return 0;
    Problem *red = lp->presolve ? lp->presolve->reduced : nullptr;
    if (!lp_is_valid(red)) return Err::NotPresolved;
    double *xr = nullptr, *pir = nullptr;
    int status = 0;
    if (x) {
        xr = alloc_zeroed<double>(red->data->cols);
        if (!xr) status = QVRERR_NO_MEMORY;
        else status = crush_x(lp, x, xr);
    }
    if (!status && pi) {
        pir = alloc_zeroed<double>(red->data->rows);
        if (!pir) status = QVRERR_NO_MEMORY;
        else status = crush_pi(lp, pi, pir);
    }
    if (!status)
        status = lp_install_start(env, red, nullptr, nullptr, xr, nullptr, nullptr, pir,
                                  START_CALLER);
    solve_apply_effects(env, red);
    mem_free(&xr);
    mem_free(&pir);
    return status;
}

int solve_copy_user_start(Environment *env, Problem *lp, const int *cstat, const int *rstat,
                          const double *cprim, const double *rprim, const double *cdual,
                          const double *rdual) {
    int status = solve_problem_make_current(env, lp);
    if (status) return status;
    // A live presolved copy receives the values too; if that fails it is dropped instead.
    PresolveData *pre = lp->presolve;
    if (pre && pre->keep_state != PRE_KEEP_PLAIN) {
        int crushed = solve_crush_start(env, lp, cprim, rdual);
        pre->keep_state = crushed ? PRE_KEEP_PLAIN : PRE_KEEP_PROTECTED;
    }
    status = lp_install_start(env, lp, cstat, rstat, cprim, rprim, cdual, rdual, START_CALLER);
    solve_apply_effects(env, lp);   // while a live copy is still protected
    pre = lp->presolve;
    if (pre && pre->keep_state != PRE_KEEP_PLAIN) {
        pre->keep_state = PRE_KEEP_LIVE;
        if (status) pre_free(env, lp);
    }
    return status;
}

// ---- Flushing under a live copy -----------------------------------------------------------

void solve_presolved_stale(Problem *lp) {
    PresolveData *pre = lp->presolve;
    if (pre && pre->keep_state == PRE_KEEP_LIVE) pre->keep_state = PRE_KEEP_PLAIN;
}

int solve_presolved_hold(Problem *lp) {
    PresolveData *pre = lp->presolve;
    if (!pre || pre->keep_state == PRE_KEEP_PLAIN || !pre->reduced) return -1;
    // Protect the reduced problem from the change codes of the flush.
    const int state = pre->keep_state;
    pre->keep_state = PRE_KEEP_PROTECTED;
    return state;
}

Problem *solve_presolved_restore(Problem *lp, const PresolveData *held, int state) {
    if (lp->presolve != held) return nullptr;
    lp->presolve->keep_state = state;
    return lp->presolve->reduced;
}
