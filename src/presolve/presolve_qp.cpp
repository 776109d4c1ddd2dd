// The quadratic objective of a QP in its presolve record: the copy taken at load, the kind 24
// entries and fixed-column terms that keep the objective exact while columns leave, the
// fixing of isolated quadratic columns, and the Q installed on the reduced problem.
#include "presolve/presolve_qp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/model.h"
#include "model/quadratic.h"
#include "presolve/presolve.h"

namespace {

// Columns narrower than this are fixed already.
constexpr double kMinWidth = 1e-10;

const QMatrix *qmatrix_of(const Problem *lp) {
    return lp->qp ? lp->qp->qmatrix : nullptr;
}

bool is_integer_type(const PresolveData *p, int j) {
    return p->ctype && p->ctype[j] != 'C' && p->ctype[j] != 'c';
}

// The kind 23 entry of a column fixed at value v, its reduced cost 0 there.
int push_qp_entry(PresolveData *p, int col, double cost, double v) {
    PostsolveEntry *e = pre_pool_take(p, 0);
    if (!e) return QVRERR_NO_MEMORY;
    e->kind = RK_QUADRATIC;
    e->index = col;
    e->count = 0;
    e->quad = {cost, v, v};
    e->prev = p->stack;
    p->stack = e;
    return 0;
}

// Whether column j takes no part in Q beyond its diagonal.
bool only_diagonal(const PresolveData *p, int j) {
    if (!p->q_len) return true;
    const int b = p->q_beg[j];
    for (int e = b; e < b + p->q_len[j]; ++e)
        if (p->q_ind[e] != j) return false;
    return true;
}

}  // namespace

bool pre_qp_copies_q(const Problem *lp, int mode) {
    if (!lp_has_qobj(lp) || lp_has_qconstrs(lp) || !qmatrix_of(lp)) return false;
    return lp_is_mip(lp) || mode == 1 || mode == 2;
}

int pre_qp_alloc(PresolveData *p, const Problem *lp) {
    const QMatrix *q = qmatrix_of(lp);
    p->q_diag = alloc_zeroed<double>(std::max(p->col_cap, 1));
    if (!p->q_diag) return QVRERR_NO_MEMORY;
    if (q->separable) return 0;
    const int ncols = lp->data->cols;
    int nz = 0;
    for (int j = 0; j < ncols; ++j) nz += q->qcnt[j];
    p->q_nz = nz;
    p->q_beg = alloc_zeroed<int>(p->col_cap + 1);
    p->q_len = alloc_zeroed<int>(std::max(p->col_cap, 1));
    p->q_ind = alloc_array<int>(std::max(nz, 1));
    p->q_val = alloc_array<double>(std::max(nz, 1));
    if (!p->q_beg || !p->q_len || !p->q_ind || !p->q_val) return QVRERR_NO_MEMORY;
    return 0;
}

void pre_qp_load(PresolveData *p, const Problem *lp) {
    const QMatrix *q = qmatrix_of(lp);
    const int ncols = lp->data->cols;
    for (int j = 0; j < p->ncols; ++j) p->q_diag[j] = j < ncols ? q->qdiag[j] : 0.0;
    if (p->q_beg) {
        int pos = 0;
        for (int j = 0; j < p->ncols; ++j) {
            p->q_beg[j] = pos;
            if (j < ncols) {
                for (int e = q->qbeg[j]; e < q->qbeg[j] + q->qcnt[j]; ++e) {
                    if (q->qval[e] == 0.0) continue;
                    p->q_ind[pos] = q->qind[e];
                    p->q_val[pos++] = q->qval[e];
                }
            }
            p->q_len[j] = pos - p->q_beg[j];
        }
        p->q_beg[p->ncols] = pos;
    }
    if (p->protect)
        for (int j = 0; j < p->ncols; ++j)
            if (p->q_diag[j] != 0.0) p->protect[j] += 2;
}

int pre_push_quadratic_row(PresolveData *p, int col) {
    const int b = p->q_beg[col], len = p->q_len[col];
    int n = 0;
    for (int e = b; e < b + len; ++e) n += p->q_ind[e] != col && p->col_count[p->q_ind[e]] >= 0;
    PostsolveEntry *e = pre_pool_take(p, n);
    if (!e) return QVRERR_NO_MEMORY;
    e->kind = RK_QUADRATIC_ROW;
    e->index = col;
    e->col = {0.0, 0.0, 0.0};
    int k = 0;
    for (int t = b; t < b + len; ++t) {
        const int c = p->q_ind[t];
        if (c == col || p->col_count[c] < 0) continue;
        e->ind[k] = c;
        e->val[k++] = p->q_val[t];
    }
    e->count = k;
    e->prev = p->stack;
    p->stack = e;
    return 0;
}

void pre_qp_fix_column(PresolveData *p, int col, double v) {
    if (!p->q_len) {
        p->obj_offset += v * (v * p->q_diag[col]) * 0.5;
        return;
    }
    const int b = p->q_beg[col];
    for (int t = b; t < b + p->q_len[col]; ++t) {
        const int k = p->q_ind[t];
        const double q = p->q_val[t];
        if (k == col) {
            p->obj_offset += v * (v * q) * 0.5;
            continue;
        }
        p->obj[k] += v * q;
        // The twin entry (col, k) leaves column k's list; the entries behind it move up.
        const int kb = p->q_beg[k], ke = kb + p->q_len[k];
        for (int s = kb; s < ke; ++s) {
            if (p->q_ind[s] != col) continue;
            std::copy(p->q_ind + s + 1, p->q_ind + ke, p->q_ind + s);
            std::copy(p->q_val + s + 1, p->q_val + ke, p->q_val + s);
            --p->q_len[k];
            break;
        }
    }
    p->q_len[col] = 0;
}

int qp_pre_fix_isolated_columns(Environment *env, PresolveData *p) {
    if (p->q_diag && p->reduce >= 2) {
        // The columns a separation added count too: a Y_k whose row left is fixed at 0.
        for (int j = 0; j < p->ncols; ++j) {
            const double q = p->q_diag[j], l = p->lb[j], u = p->ub[j];
            if (p->col_count[j] != 0 || q == 0.0 || u - l < kMinWidth) continue;
            if (!only_diagonal(p, j)) continue;
            const double c = p->obj[j];
            const double o = -c / q;
            if (o < l) {
                p->ub[j] = l;
            } else if (o > u) {
                p->lb[j] = u;
            } else if (!is_integer_type(p, j)) {
                // The MIP list takes the value when the column checks remove the column.
                if (!p->is_mip) {
                    const int status = push_qp_entry(p, j, 0.0, o);
                    if (status) return status;
                }
                p->lb[j] = p->ub[j] = o;
            } else {
                // The better of the two integers around the minimiser; a tie takes the upper.
                const double t = std::floor(o);
                const double w = std::min(t + 1.0, u);
                auto f = [&](double v) { return p->obj_sense * v * (c + 0.5 * q * v); };
                const double v = f(w) > f(t) ? t : w;
                p->lb[j] = p->ub[j] = v;
            }
        }
    }
    return pre_check_columns(env, p);
}

int pre_qp_install_reduced(Environment *env, Problem *lp, Problem *red) {
    PresolveData *p = lp->presolve;
    const int cols = red->data->cols;
    int status = 0;
    bool installed = false;
    if (p->q_len) {
        // Compacting in place: the kept columns come in increasing order and keep only entries
        // of kept columns, so each one's entries move down or stay.
        int pos = 0, c = 0;
        for (int j = 0; j < p->ncols && c < cols; ++j) {
            const bool sos = p->ctype && p->ctype[j] >= 'a' && p->ctype[j] <= 'z';
            if (p->col_count[j] < 0 && !sos) continue;
            const int b = p->q_beg[j], len = p->q_len[j];
            p->q_beg[c] = pos;
            for (int t = b; t < b + len; ++t) {
                const int k = p->q_ind[t];
                const bool kept = p->col_count[k] >= 0 ||
                                  (p->ctype && p->ctype[k] >= 'a' && p->ctype[k] <= 'z');
                if (!kept || p->col_state[k] < 0) continue;
                p->q_ind[pos] = p->col_state[k];
                p->q_val[pos++] = p->q_val[t];
            }
            p->q_len[c] = pos - p->q_beg[c];
            ++c;
        }
        mem_free(&p->q_diag);
        if (pos > 0) {
            // The arrays of the new Q hold the reduced problem's column capacity.
            const int cap = std::max(red->data->col_capacity, 1);
            int *beg = alloc_array<int>(cap), *len = alloc_zeroed<int>(cap);
            if (!beg || !len) {
                mem_free(&beg);
                mem_free(&len);
                return QVRERR_NO_MEMORY;
            }
            std::copy(p->q_beg, p->q_beg + cols, beg);
            std::copy(p->q_len, p->q_len + cols, len);
            for (int j = cols; j < cap; ++j) beg[j] = pos;
            mem_free(&p->q_beg);
            mem_free(&p->q_len);
            status = qp_copy_q_checked(env, red, &beg, &len, &p->q_ind, &p->q_val, p->q_nz);
            installed = !status;
        }
        mem_free(&p->q_beg);
        mem_free(&p->q_len);
        mem_free(&p->q_ind);
        mem_free(&p->q_val);
        if (status) return status;
    } else if (p->q_diag) {
        bool any = false;
        for (int j = 0; j < cols && !any; ++j) any = p->q_diag[j] != 0.0;
        if (any) {
            const int cap = std::max(red->data->col_capacity, 1);
            if (cap > cols && !realloc_array(&p->q_diag, (size_t)cap)) return QVRERR_NO_MEMORY;
            for (int j = cols; j < cap; ++j) p->q_diag[j] = 0.0;
            status = qp_copy_q_separable(env, red, &p->q_diag);
            if (status) return status;
            installed = true;
        }
        mem_free(&p->q_diag);
    }
    if (!installed && !run_lp(env)->drop_empty_quad) {
        status = qp_copy_empty_q(env, red);
        if (status) return status;
    }
    lp_set_type_from_data(red);
    return 0;
}

// ---- Separation of Q --------------------------------------------------------------------

bool pre_qp_separates_q(const Problem *lp, int mode) {
    return lp_has_qobj(lp) && !lp_has_qconstrs(lp) && qmatrix_of(lp) && !pre_qp_copies_q(lp, mode);
}

void qp_pre_get_q_maps(const Problem *lp, const int **colpos, const int **colfactnz) {
    const QMatrix *q = qmatrix_of(lp);
    *colpos = q ? q->qcolpos : nullptr;
    const QFactor *f = lp->qp ? lp->qp->qfactor : nullptr;
    *colfactnz = q && !q->separable && f && f->chol ? f->colfactnz : nullptr;
}

namespace {

// The end of the last name a store holds among the first count pointers: where the next name
// goes.
int store_end(char *const *names, const char *pool, int count) {
    int end = 0;
    for (int k = 0; k < count; ++k) {
        if (!names[k]) continue;
        const int at = static_cast<int>(names[k] - pool);
        end = std::max(end, at + static_cast<int>(std::strlen(names[k])) + 1);
    }
    return end;
}

// Writes "<prefix><k>" for k = 0 .. count-1 into names[first + k], behind the store's last
// name, growing the store (and moving the first pointers with it) when it lacks room.
int append_names(char **names, char **pool, int *size, int first, int count, const char *prefix) {
    if (!*pool || count <= 0) return 0;
    int at = store_end(names, *pool, first);
    char buf[24];
    for (int k = 0; k < count; ++k) {
        const int len = std::snprintf(buf, sizeof buf, "%s%d", prefix, k) + 1;
        if (at + len > *size) {
            // Room for this name and the rest, each as long as this one at most again.
            const int grown = std::max(2 * *size, at + len * (count - k) + len);
            char *fresh = alloc_zeroed<char>(static_cast<size_t>(grown));
            if (!fresh) return QVRERR_NO_MEMORY;
            std::memcpy(fresh, *pool, static_cast<size_t>(*size));
            for (int t = 0; t < first + k; ++t)
                if (names[t]) names[t] = fresh + (names[t] - *pool);
            mem_free(pool);
            *pool = fresh;
            *size = grown;
        }
        std::memcpy(*pool + at, buf, static_cast<size_t>(len));
        names[first + k] = *pool + at;
        at += len;
    }
    return 0;
}

}  // namespace

int qp_pre_names(char **colnames, char **colpool, int *colpool_size, int firstcol,
                 char **rownames, char **rowpool, int *rowpool_size, int firstrow, int count) {
    int status = append_names(colnames, colpool, colpool_size, firstcol, count, "QY");
    if (!status) status = append_names(rownames, rowpool, rowpool_size, firstrow, count, "QR");
    return status;
}

int qp_pre_separate_q(Problem *lp) {
    PresolveData *p = lp->presolve;
    const QMatrix *q = qmatrix_of(lp);
    const int structural = lp->data->cols;
    if (q->separable) {
        for (int j = 0; j < p->ncols; ++j) {
            p->q_diag[j] = j < structural ? q->qdiag[j] : 0.0;
            if (p->protect && p->q_diag[j] != 0.0) p->protect[j] += 2;
        }
        return 0;
    }
    const QFactor *f = lp->qp->qfactor;
    if (!f || !f->chol) return QVRERR_NOT_FOR_QP;
    const int n = f->n;
    const double sigma = p->obj_sense;
    for (int j = 0; j < p->ncols; ++j) p->q_diag[j] = 0.0;
    // The reserved room behind each quadratic column is handed back; the factor's entries fill
    // it again below.
    for (int t = 0; t < n; ++t) {
        const int j = q->qcols[t];
        p->col_end[j] = p->col_beg[j] + p->col_count[j];
    }
    const int first_row = p->nrows, first_col = p->ncols;
    p->q_added_cols = n;
    int pos = p->col_beg[first_col];   // behind every column's segment and room
    QFactorColumn col;
    if (!col.alloc(n)) return QVRERR_NO_MEMORY;
    auto put = [&](int j, int r, double v) {
        const int slot = p->col_end[j]++;
        p->row_ind[slot] = r;
        p->col_val[slot] = v;
        ++p->row_count[r];
    };
    for (int k = 0; k < n; ++k) {
        const int r = p->nrows++;
        p->rhs[r] = 0.0;
        p->sense[r] = 'E';
        p->row_count[r] = 0;
        p->row_map[r] = 0;
        const bool dropped = f->pivstat[k] != 0;
        if (!dropped) {
            // Column k of the scaled factor: the entries the factoring counted as room.
            const int count = qp_scaled_factor_column(f->chol, k, &col);
            for (int e = 0; e < count; ++e) put(q->qcols[f->perm[col.rows[e]]], r, col.vals[e]);
        }
        const int y = p->ncols++;
        p->col_beg[y] = pos;
        p->col_end[y] = pos;
        p->obj[y] = 0.0;
        p->lb[y] = dropped ? 0.0 : -kPreInf;
        p->ub[y] = dropped ? 0.0 : kPreInf;
        p->q_diag[y] = sigma;
        p->col_state[y] = 0;
        if (p->ctype) p->ctype[y] = 'C';
        if (p->protect) p->protect[y] = 2;
        put(y, r, -1.0);
        pos = p->col_end[y];
    }
    long long nnz = 0;
    for (int j = 0; j < p->ncols; ++j) {
        p->col_len[j] = p->col_count[j] = p->col_end[j] - p->col_beg[j];
        nnz += p->col_count[j];
    }
    p->col_beg[p->ncols] = pos;
    p->nnz = static_cast<int>(nnz);
    return qp_pre_names(p->col_names, &p->col_name_store, &p->col_name_store_size, first_col,
                        p->row_names, &p->row_name_store, &p->row_name_store_size, first_row, n);
}
