// The reduced problem: the decision to hand the optimiser the dual, the summary of presolve,
// the compaction of the working model and the construction of the reduced problem from it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/dense_estimate.h"
#include "model/model.h"
#include "model/model_data.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "presolve/presolve.h"
#include "presolve/presolve_mip.h"
#include "presolve/presolve_qp.h"
#include "presolve/qc_conic.h"

namespace {

// The live part of presolve's working model, both ways, with the live rows and columns
// numbered consecutively: what the dense-column model of the barrier reads.
struct LiveMatrix {
    int rows = 0, cols = 0;
    int *colbeg = nullptr;   // cols+1: live column k at rowind[colbeg[k] .. colbeg[k+1])
    int *rowind = nullptr;
    int *rowbeg = nullptr;   // rows+1: live row i at colind[rowbeg[i] .. rowbeg[i+1])
    int *colind = nullptr;
    int *hist = nullptr;     // max(rows, cols)+1: the length histogram being judged
    double *fill = nullptr;  // max(rows, cols)+1

    bool build(const PresolveData *p) {
        int *rmap = alloc_array<int>((size_t)std::max(p->nrows, 1));
        if (!rmap) return false;
        for (int i = 0; i < p->nrows; ++i) rmap[i] = p->row_count[i] >= 0 ? rows++ : -1;
        long long nnz = 0;
        for (int j = 0; j < p->ncols; ++j)
            if (p->col_count[j] >= 0) {
                ++cols;
                nnz += p->col_count[j];
            }
        const size_t big = (size_t)std::max(rows, cols) + 1;
        colbeg = alloc_zeroed<int>((size_t)cols + 1);
        rowbeg = alloc_zeroed<int>((size_t)rows + 1);
        rowind = alloc_array<int>((size_t)std::max(nnz, 1LL));
        colind = alloc_array<int>((size_t)std::max(nnz, 1LL));
        hist = alloc_array<int>(big);
        fill = alloc_array<double>(big);
        const bool ok = colbeg && rowbeg && rowind && colind && hist && fill;
        if (ok) {
            int k = 0, at = 0;
            for (int j = 0; j < p->ncols; ++j) {
                if (p->col_count[j] < 0) continue;
                colbeg[k] = at;
                for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
                    const int r = rmap[p->row_ind[q]];
                    if (r < 0) continue;
                    rowind[at++] = r;
                    ++rowbeg[r + 1];
                }
                ++k;
            }
            colbeg[cols] = at;
            for (int i = 0; i < rows; ++i) rowbeg[i + 1] += rowbeg[i];
            int *next = hist;   // row fill positions, hist is free until the estimates
            for (int i = 0; i < rows; ++i) next[i] = rowbeg[i];
            for (int c = 0; c < cols; ++c)
                for (int q = colbeg[c]; q < colbeg[c + 1]; ++q) colind[next[rowind[q]]++] = c;
        }
        mem_free(&rmap);
        if (!ok) release();   // what was had before the failure
        return ok;
    }
    void release() {
        for (int **a : {&colbeg, &rowind, &rowbeg, &colind, &hist}) mem_free(a);
        mem_free(&fill);
    }
    // Histogram of the lines of beg (nlines of them, each of at most dim entries).
    void histogram(const int *beg, int nlines, int dim) {
        std::fill(hist, hist + dim + 1, 0);
        for (int k = 0; k < nlines; ++k) ++hist[std::min(beg[k + 1] - beg[k], dim)];
    }
    // The first estimate: each length class k weighted by k(k-1)/2, judged over dim rows.
    double pair_estimate(const int *beg, int dim, int nlines) {
        histogram(beg, nlines, dim);
        fill[0] = 0.0;
        for (int k = 1; k <= dim; ++k) fill[k] = hist[k] * 0.5 * k * (k - 1.0);
        int threshold = 0;
        double cost = 0.0;
        chol_dense_threshold_choose(dim, hist, fill, &threshold, &cost);
        return cost;
    }
    // The refined estimate of A A' (primal) or A' A (dual) with the fill model.
    int fill_estimate(Environment *env, bool primal, double *cost) {
        const int dim = primal ? rows : cols, n = primal ? cols : rows;
        const int *beg = primal ? colbeg : rowbeg, *ind = primal ? rowind : colind;
        const int *tbeg = primal ? rowbeg : colbeg, *tind = primal ? colind : rowind;
        histogram(beg, n, dim);
        int status = chol_dense_fill_estimate(env, hist, fill, n, nullptr, beg, beg + 1, ind, dim,
                                              nullptr, tbeg, nullptr, tind);
        if (status) return status;
        int threshold = 0;
        chol_dense_threshold_choose(dim, hist, fill, &threshold, cost);
        return 0;
    }
};

}  // namespace

int pre_form_dual(Environment *env, PresolveData *p) {
    const LpSettings *s = run_lp(env);
    if (p->mode == 1 || p->mode == 2) {
        // A tall LP: the dual has a basis a quarter of the size.
        if (p->nrows >= 4 * p->ncols && p->nrows >= 5000) {
            p->dual_form = 1;
            if (s->simdisplay && s->predisp)
                msg_print(env->chan_results, "DUAL formed by presolve\n");
        } else {
            p->dual_form = -1;
        }
        return 0;
    }
    // The barrier: the dual is formed when its normal matrix A'A promises much less fill
    // than the primal's A A', both judged by the barrier's dense-column model.
    p->dual_form = -1;
    LiveMatrix lm;
    if (p->ncols > 5 * p->nrows) return 0;
    if (!lm.build(p)) return QVRERR_NO_MEMORY;
    int status = 0;
    double primal = 0.0, dual = 0.0;
    if (lm.rows == 0 || lm.cols == 0) goto done;
    primal = lm.pair_estimate(lm.colbeg, lm.rows, lm.cols);
    dual = lm.pair_estimate(lm.rowbeg, lm.cols, lm.rows);
    if (primal < 5000.0 || 2.0 * primal < dual) goto done;
    status = lm.fill_estimate(env, true, &primal);
    if (!status) status = lm.fill_estimate(env, false, &dual);
    if (!status && 1.1 * dual + 1000.0 < primal) {
        p->dual_form = 1;
        if (run_bar(env)->bardisplay > 0 && s->predisp)
            msg_print(env->chan_results, "DUAL formed by presolve\n");
    }
done:
    lm.release();
    return status;
}

int pre_resize_arrays(Problem *lp, int cols, int rows, int nnz) {
    PresolveData *p = lp->presolve;
    const size_t c = std::max(cols, 1), r = std::max(rows, 1), z = std::max(nnz, 1);
    bool ok = realloc_array(&p->col_beg, c + 1) && realloc_array(&p->col_len, c) &&
              realloc_array(&p->obj, c) && realloc_array(&p->lb, c) &&
              realloc_array(&p->ub, c) && realloc_array(&p->rhs, r) &&
              realloc_array(&p->sense, r) && realloc_array(&p->row_ind, z) &&
              realloc_array(&p->col_val, z);
    if (ok && p->q_diag) ok = realloc_array(&p->q_diag, c);
    if (ok && p->ctype) ok = realloc_array(&p->ctype, c);
    if (ok && p->col_name_store) ok = realloc_array(&p->col_names, c);
    if (ok && p->row_name_store) ok = realloc_array(&p->row_names, r);
    return ok ? 0 : QVRERR_NO_MEMORY;
}

int pre_build_dual(Problem *lp, int *cols, int *rows, int *objsen) {
    PresolveData *p = lp->presolve;
    const int n = *cols, m = *rows;
    const double sigma = *objsen;
    // Row-wise copy of the compacted primal: the dual's column-wise matrix.
    int *rcount = alloc_zeroed<int>(std::max(m, 1));
    int *cend = alloc_array<int>(std::max(n, 1));
    int *rbeg = alloc_array<int>(std::max(m, 1) + 1);
    int *rend = alloc_array<int>(std::max(m, 1));
    const int nnz = n > 0 ? p->col_beg[n - 1] + p->col_len[n - 1] : 0;
    int extra = 0;
    for (int j = 0; j < n; ++j) {
        const bool lfin = p->lb[j] > -kPreInf, ufin = p->ub[j] < kPreInf;
        if (lfin && p->lb[j] != 0.0) ++extra;
        if (ufin && !(p->ub[j] == 0.0 && p->lb[j] != 0.0)) ++extra;
    }
    const int dcols = m + extra, dnz = nnz + extra;
    int *dind = alloc_array<int>(std::max(dnz, 1));
    double *dval = alloc_array<double>(std::max(dnz, 1));
    double *dobj = alloc_array<double>(std::max(dcols, 1));
    double *dlb = alloc_array<double>(std::max(dcols, 1));
    double *dub = alloc_array<double>(std::max(dcols, 1));
    int *dbeg = alloc_array<int>(std::max(dcols, 1) + 1);
    int *dlen = alloc_array<int>(std::max(dcols, 1));
    double *drhs = alloc_array<double>(std::max(n, 1));
    char *dsense = alloc_array<char>(std::max(n, 1));
    char **dcolnames = nullptr;
    char *dstore = nullptr;
    int dstore_size = 0;
    int status = 0;
    if (!rcount || !cend || !rbeg || !rend || !dind || !dval || !dobj || !dlb || !dub || !dbeg ||
        !dlen || !drhs || !dsense) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    for (int j = 0; j < n; ++j) {
        cend[j] = p->col_beg[j] + p->col_len[j];
        for (int q = p->col_beg[j]; q < cend[j]; ++q) ++rcount[p->row_ind[q]];
    }
    pre_transpose_filtered(m, n, rcount, p->col_beg, cend, p->row_ind, p->col_val, rbeg, rend,
                           dind, dval, 1e-13);
    // Dual columns 0..m-1: the primal rows.
    for (int i = 0; i < m; ++i) {
        dbeg[i] = rbeg[i];
        dlen[i] = rend[i] - rbeg[i];
        dobj[i] = p->rhs[i];
        if (p->dual_lb && p->dual_ub) {
            dlb[i] = p->dual_lb[i];
            dub[i] = p->dual_ub[i];
        } else {
            // The sign of a row's dual follows from its sense and the objective sense.
            const char s = p->sense[i];
            const bool nonneg = (s == 'G') == (sigma > 0);
            dlb[i] = s == 'E' ? -kPreInf : nonneg ? 0.0 : -kPreInf;
            dub[i] = s == 'E' ? kPreInf : nonneg ? kPreInf : 0.0;
        }
    }
    {
        int c = m, pos = rend[m > 0 ? m - 1 : 0];
        if (m == 0) pos = 0;
        if (p->row_name_store) {
            // The dual's columns are named after the primal rows, z%d and w%d behind them.
            dstore_size = p->row_name_store_size + 17 * extra;
            dcolnames = alloc_zeroed<char *>(std::max(dcols, 1));
            dstore = alloc_zeroed<char>(std::max(dstore_size, 1));
            if (!dcolnames || !dstore) {
                status = QVRERR_NO_MEMORY;
                goto done;
            }
            std::memcpy(dstore, p->row_name_store, p->row_name_store_size);
            for (int i = 0; i < m; ++i)
                if (p->row_names[i])
                    dcolnames[i] = dstore + (p->row_names[i] - p->row_name_store);
        }
        for (int j = 0; j < n; ++j) {
            const double l = p->lb[j], u = p->ub[j];
            const bool lfin = l > -kPreInf, ufin = u < kPreInf;
            for (int side = 0; side < 2; ++side) {
                bool make = side == 0 ? (lfin && l != 0.0) : (ufin && !(u == 0.0 && l != 0.0));
                if (!make) continue;
                dbeg[c] = pos;
                dlen[c] = 1;
                dind[pos] = j;
                dval[pos++] = side == 0 ? sigma : -sigma;
                dobj[c] = side == 0 ? sigma * l : -sigma * u;
                dlb[c] = 0.0;
                dub[c] = kPreInf;
                if (dcolnames) {
                    char *slot = dstore + p->row_name_store_size + 17 * (c - m);
                    std::snprintf(slot, 17, "%c%d", side == 0 ? 'z' : 'w', j);
                    dcolnames[c] = slot;
                }
                ++c;
            }
            drhs[j] = p->obj[j];
            const char a = sigma > 0 ? 'L' : 'G', b = sigma > 0 ? 'G' : 'L';
            dsense[j] = l == 0.0 ? a : u != 0.0 ? 'E' : b;
        }
        dbeg[dcols] = pos;
    }
    // Swap the names: the dual's rows are the primal columns.
    if (p->row_name_store) mem_free(&p->row_names);
    mem_free(&p->row_name_store);
    if (p->col_name_store) {
        p->row_names = p->col_names;
        p->row_name_store = p->col_name_store;
        p->row_name_store_size = p->col_name_store_size;
    } else {
        p->row_names = nullptr;
        p->row_name_store_size = 0;
    }
    p->col_names = dcolnames;
    p->col_name_store = dstore;
    p->col_name_store_size = dstore_size;
    dcolnames = nullptr;
    dstore = nullptr;
    std::swap(p->col_beg, dbeg);
    std::swap(p->col_len, dlen);
    std::swap(p->row_ind, dind);
    std::swap(p->col_val, dval);
    std::swap(p->obj, dobj);
    std::swap(p->lb, dlb);
    std::swap(p->ub, dub);
    std::swap(p->rhs, drhs);
    std::swap(p->sense, dsense);
    *cols = dcols;
    *rows = n;
    *objsen = -*objsen;
done:
    mem_free(&rcount);
    mem_free(&cend);
    mem_free(&rbeg);
    mem_free(&rend);
    mem_free(&dind);
    mem_free(&dval);
    mem_free(&dobj);
    mem_free(&dlb);
    mem_free(&dub);
    mem_free(&dbeg);
    mem_free(&dlen);
    mem_free(&drhs);
    mem_free(&dsense);
    mem_free(&dcolnames);
    mem_free(&dstore);
    return status;
}

int pre_build_reduced(Environment *env, Problem *lp) {
    PresolveData *p = lp->presolve;
    const LpData *d = lp->data;
    int objsen = p->obj_sense >= 0 ? 1 : -1;
    int r = 0;
    const bool own_rows = p->row_name_store != nullptr, own_cols = p->col_name_store != nullptr;
    for (int i = 0; i < p->nrows; ++i) {
        if (p->row_count[i] >= 0) {
            p->row_map[i] = r;
            p->rhs[r] = p->rhs[i];
            p->sense[r] = p->sense[i];
            if (p->dual_lb && p->dual_ub) {
                p->dual_lb[r] = p->dual_lb[i];
                p->dual_ub[r] = p->dual_ub[i];
            }
            if (own_rows) p->row_names[r] = p->row_names[i];
            ++r;
        } else if (p->row_map[i] >= 0) {
            p->row_map[i] = -1;
        }
    }
    int c = 0, pos = 0;
    for (int j = 0; j < p->ncols; ++j) {
        const bool sos = p->ctype && p->ctype[j] >= 'a' && p->ctype[j] <= 'z';
        if (p->col_count[j] < 0 && !sos) continue;
        // A member of a live set stays even when presolve fixed it. Its value is already in
        // the right-hand sides and the objective offset: it keeps only its bounds.
        const bool fixed_member = p->col_count[j] < 0;
        const int b = p->col_beg[j], e = fixed_member ? b : p->col_end[j];
        p->col_state[j] = c;
        p->lb[c] = p->lb[j];
        p->ub[c] = p->ub[j];
        p->obj[c] = fixed_member ? 0.0 : p->obj[j];
        if (p->q_diag) p->q_diag[c] = p->q_diag[j];
        if (p->ctype) {
            char t = p->ctype[j];
            if (j < p->ncols_orig) {
                if (t >= 'a' && t <= 'z') t = (char)(t - 'a' + 'A');
                // A binary column keeps the problem's bounds unless presolve fixed it.
                if (t == 'B' && j < d->cols && d->ctype && d->ctype[j] == 'B' &&
                    p->lb[c] != p->ub[c]) {
                    p->lb[c] = d->lb[j];
                    p->ub[c] = d->ub[j];
                }
                if (t == 'I' && p->lb[c] == 0.0 && p->ub[c] == 1.0) t = 'B';
            }
            p->ctype[c] = t;
        }
        if (own_cols) p->col_names[c] = p->col_names[j];
        p->col_beg[c] = pos;
        for (int q = b; q < e; ++q) {
            const int i = p->row_ind[q];
            if (p->row_count[i] <= 0) continue;
            p->row_ind[pos] = p->row_map[i];
            p->col_val[pos++] = p->col_val[q];
        }
        p->col_len[c] = pos - p->col_beg[c];
        ++c;
    }
    p->col_beg[c] = pos;
    int cols = c, rows = r, status = 0;
    // The cones of a problem with quadratic constraints; the build sizes the arrays itself.
    QConstraintSet *qcset = nullptr;
    if (p->qcp_rec) status = pre_build_cones(env, lp, &cols, &rows, &pos, &qcset);
    if (status) return status;
    if (p->dual_form == 1) {
        status = pre_build_dual(lp, &cols, &rows, &objsen);
    } else if (!qcset) {
        status = pre_resize_arrays(lp, cols, rows, pos);
    }
    if (status) {
        qc_set_free(&qcset);
        return status;
    }
    const int nnz = cols > 0 ? p->col_beg[cols - 1] + p->col_len[cols - 1] : 0;
    ModelData *m = nullptr;
    status = model_data_create(&m);
    if (status) {
        qc_set_free(&qcset);
        return status;
    }
    m->qcset = qcset;
    // The reduced problem adopts the record's arrays: they hold exactly its items.
    m->cols = cols, m->rows = rows, m->objsen = objsen;
    m->obj = std::exchange(p->obj, nullptr), m->lb = std::exchange(p->lb, nullptr);
    m->ub = std::exchange(p->ub, nullptr), m->rhs = std::exchange(p->rhs, nullptr);
    m->sense = std::exchange(p->sense, nullptr);
    m->matbeg = std::exchange(p->col_beg, nullptr), m->matcnt = std::exchange(p->col_len, nullptr);
    m->matind = std::exchange(p->row_ind, nullptr), m->matval = std::exchange(p->col_val, nullptr);
    m->ctype = std::exchange(p->ctype, nullptr);
    m->col_room = std::max(cols, 1), m->row_room = std::max(rows, 1);
    m->nz_room = std::max(nnz, 1);
    // Names of a store of the record's own go with it; borrowed pointers are not handed on.
    if (p->col_name_store) {
        m->colname = std::exchange(p->col_names, nullptr);
        m->colstore = std::exchange(p->col_name_store, nullptr);
        m->colstore_room = std::exchange(p->col_name_store_size, 0);
    } else {
        p->col_names = nullptr;
    }
    if (p->row_name_store) {
        m->rowname = std::exchange(p->row_names, nullptr);
        m->rowstore = std::exchange(p->row_name_store, nullptr);
        m->rowstore_room = std::exchange(p->row_name_store_size, 0);
    } else {
        p->row_names = nullptr;
    }
    m->probname = mem_strdup(d->name ? d->name : "");
    Problem *red = nullptr;
    if (!m->probname) {
        model_data_free(&m);
        status = QVRERR_NO_MEMORY;
    } else {
        status = lp_build_model(env, &m, ModelChecks::None, &red);
    }
    if (status) return status;
    // The record owns the reduced problem; it is freed with the record, not with the
    // environment's list.
    env_disown_object(env, OWNED_PROBLEM, red);
    // Callbacks made while the reduced problem is solved report the caller's problem.
    red->owner = lp->owner;
    red->data->obj_offset = p->obj_offset;
    red->data->unit_structure = p->dual_form == 1 ? 0 : d->unit_structure;
    p->reduced = red;
    if (p->q_diag) {
        status = pre_qp_install_reduced(env, lp, red);
        if (status) return status;
    } else if (lp_has_qobj(lp) && !red->qp && !run_lp(env)->drop_empty_quad) {
        // A quadratic objective that went into the cones (or folded away) leaves the reduced
        // problem an all-zero Q when empty quadratic parts are kept.
        status = qp_copy_empty_q(env, red);
        if (status) return status;
    }
    // The sets with members left and the priority order go along, and the extension
    // constraints, rewritten over the reduced columns.
    if (p->dual_form == 1) return 0;
    if (p->is_mip) {
        status = pre_sos_copy_to_reduced(env, lp, red, p->col_state);
        if (status) return status;
    }
    return lin_transfer_to_presolved(env, lp, red, p->col_state);
}

int pre_finish(Environment *env, Problem *lp, PresolveData *p) {
    const LpSettings *s = run_lp(env);
    pre_release_work(lp, p->dual_form != -1);
    const bool mip = p->is_mip != 0;
    int symmetry_change = 0;   // what the symmetry detection did to the reduced problem
    const char *kind = mip ? (lp_has_qobj(lp) ? "MIQP" : lp_has_qconstrs(lp) ? "MIQCP" : "MIP")
                           : (lp_has_qobj(lp) ? "QP" : lp_has_qconstrs(lp) ? "QCP" : "LP");
    const bool done = p->rows_removed > 0 || p->cols_removed > 0 || p->coefs_changed > 0 ||
                      (mip && p->bounds_improved) || p->agg_substitutions > 0 ||
                      (p->dual_form == 1 && !mip && !lp_is_qp(lp)) || lp_has_qconstrs(lp) ||
                      p->q_added_cols > 0;
    if (!done) {
        if (p->bs_flags && p->bndstrenind != 1) {
            int count = 0;
            for (int j = 0; j < p->ncols_orig; ++j) {
                if (p->orig_lb[j] <= -kPreInf && p->lb[j] > -kPreInf) ++count;
                if (p->orig_ub[j] >= kPreInf && p->ub[j] < kPreInf) ++count;
            }
            if (10 * count < p->ncols_orig) mem_free(&p->bs_flags);
        }
        if (!p->bs_flags && !p->force_reduced && !p->symmetry) goto nothing;
    }
    if (s->simdisplay) {
        if (s->preind) {
            if (p->rows_removed || p->cols_removed)
                msg_print(env->chan_results, "%s Presolve eliminated %d rows and %d columns.\n", kind,
                       p->rows_removed, p->cols_removed);
            if (mip && p->coefs_changed)
                msg_print(env->chan_results, "%s Presolve modified %d coefficients.\n", kind,
                       p->coefs_changed);
        } else if (p->rows_removed || p->cols_removed) {
            msg_print(env->chan_results, "Reduced presolve eliminated %d rows and %d columns.\n",
                   p->rows_removed, p->cols_removed);
        }
        if (s->aggind && p->agg_substitutions)
            msg_print(env->chan_results, "Aggregator did %d substitutions.\n", p->agg_substitutions);
    }
    if (s->aggind) {
        p->rows_removed += p->agg_substitutions;
        p->cols_removed += p->agg_substitutions;
    }
    if (p->rows_removed == p->nrows && p->cols_removed == p->ncols) {
        if (s->simdisplay) msg_print(env->chan_results, "All rows and columns eliminated.\n");
        p->reduced = nullptr;
    } else {
        int status = pre_build_reduced(env, lp);
        if (!status && (s->reduce & 1) && !mip && !lp_has_qobj(lp) && !lp_has_qconstrs(lp))
            status = pre_implied_free_bounds(p->reduced, p);
        // Lazy constraints are no part of the reduced problem's rows: an ordering of its
        // copies could cut off every solution that satisfies them.
        if (!status && mip && p->symmetry && !lp_has_qobj(lp) && !lp->data->lazy_constraints)
            status = symm_detect(env, p->reduced, &symmetry_change);
        if (status) return status;
        if (s->simdisplay && (done || symmetry_change == 2)) {
            const LpData *rd = p->reduced->data;
            int nz = 0;
            for (int j = 0; j < rd->cols; ++j) nz += rd->matcnt[j];
            msg_print(env->chan_results, "Reduced %s has %d rows, %d columns, and %d nonzeros.\n",
                   kind, rd->rows, rd->cols, nz);
        }
    }
    pre_release_arrays(lp);
    // The pool's first blocks are sized for many reductions; those nothing was taken from
    // would stay empty beside the reduced run.
    pre_pool_trim(p);
    if (done || p->bs_flags || p->force_reduced || symmetry_change) return 0;
nothing:
    if (s->simdisplay && (s->preind || s->aggind))
        msg_print(env->chan_results, "No %s presolve or aggregator reductions.\n", kind);
    pre_free(env, lp);
    return 0;
}
