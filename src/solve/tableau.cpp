// Basis and tableau access on the problem's factor. Scratch vectors are allocated per call:
// these are caller-driven operations, not optimiser hot loops.
#include "solve/tableau.h"

#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "linalg/sparse_vector.h"
#include "model/model.h"
#include "model/start.h"
#include "model/validate.h"
#include "simplex/spx_columns.h"
#include "solve/problem_changes.h"

namespace {

// The factor and the basis header it was made for. A factor that was reset (storage kept,
// not valid) describes no basis: solving with it would read stale data.
int need_factor(const Problem *lp) {
    if (!lp_has_factor(lp) || !lp->solution || !lp->solution->head) return Err::NoFactor;
    return 0;
}

struct Factors {
    const LpData *d;
    const double *rs;   // row factors, NULL when unscaled
    const double *cs;   // matrix-column factors, NULL when unscaled
    explicit Factors(const Problem *lp) : d(lp->data), rs(nullptr), cs(nullptr) {
        if (lp_is_scaled(lp, nullptr)) {
            rs = d->row_scale;
            cs = d->col_scale;
        }
    }
    double row(int i) const { return rs ? rs[i] : 1.0; }
    // f_p for the internal column j basic at a position.
    double position(int j) const {
        if (!rs) return 1.0;
        if (j < d->range_end) return cs[j];
        if (j < d->artificial_end) return 1.0 / rs[d->slack_row[j - d->range_end]];
        return 1.0;
    }
};

// Row of the range or slack column j, -1 for other columns. The artificial slacks the simplex
// appends behind the slacks (the logicals of equality rows among them) are slack columns of
// their row too: an optimal basis may hold one.
int internal_row(const LpData *d, int j) {
    return j >= d->cols && j < d->artificial_end ? spx_logical_row(d, j) : -1;
}

int check_index(Environment *env, const char *name, int k, int count) {
    return err_check_begin_end(env, name, k, k, 0, count) ? 0 : QVRERR_INDEX_RANGE;
}

// The checks of a request by row position k with its output array out, on a problem that
// passed the handle checks: k below the row count, out given, and a factored basis.
int row_request(Environment *env, Problem *lp, const char *name, int k, const void *out) {
    int status = check_index(env, name, k, lp->data->rows);
    if (!status && !out) status = QVRERR_NULL_POINTER;
    if (!status) status = need_factor(lp);
    return status;
}

// y = B'^-1 rhs (sparse FTRAN), then x[p] = u * y_p / f_p over the m positions.
int ftran_to_user(Problem *lp, const PackedVector *rhs, double u, double *x) {
    const Factors fs(lp);
    const int m = lp->data->rows;
    IndexedVector y{};
    if (svec_indexed_alloc(&y, m)) return QVRERR_NO_MEMORY;
    lu_ftran_sparse(lp->factor, &y, rhs);
    const int *head = lp->solution->head;
    for (int p = 0; p < m; ++p) x[p] = 0.0;
    for (int k = 0; k < y.nnz; ++k) {
        int p = y.indices[k];
        x[p] = u * y.values[p] / fs.position(head[p]);
    }
    svec_indexed_free(&y);
    return 0;
}

// w = e_p^T B'^-1 / f_p by row (sparse BTRAN).
int btran_position(Problem *lp, int p, PackedVector *w) {
    const Factors fs(lp);
    if (svec_packed_alloc(w, lp->data->rows)) return QVRERR_NO_MEMORY;
    int index = p;
    double value = 1.0 / fs.position(lp->solution->head[p]);
    PackedVector rhs{1, &index, &value};
    lu_btran_sparse(lp->factor, w, &rhs);
    return 0;
}

}  // namespace

int tab_binvacol(Environment *env, Problem *lp, int j, double *x, const char *name) {
    const LpData *d = lp->data;
    int status = j >= 0 ? check_index(env, name, j, d->cols)
                        : check_index(env, name, -j - 1, d->rows);
    if (!status && !x) status = QVRERR_NULL_POINTER;
    if (!status) status = need_factor(lp);
    if (status) return status;
    const Factors fs(lp);
    if (j >= 0) {
        // The column as held (scaled); the user column is R A'_j c_j.
        PackedVector col{d->matcnt[j], d->matind + d->matbeg[j], d->matval + d->matbeg[j]};
        status = ftran_to_user(lp, &col, fs.cs ? fs.cs[j] : 1.0, x);
    } else {
        int r = -j - 1;
        double one = 1.0;
        PackedVector unit{1, &r, &one};
        status = ftran_to_user(lp, &unit, 1.0 / fs.row(r), x);
    }
    return status;
}

int tab_binvcol(Environment *env, Problem *lp, int i, double *x) {
    int status = row_request(env, lp, "QVRbinvcol", i, x);
    if (!status) {
        const Factors fs(lp);
        double value = 1.0 / fs.row(i);
        PackedVector unit{1, &i, &value};
        status = ftran_to_user(lp, &unit, 1.0, x);
    }
    return status;
}

int tab_binvrow(Environment *env, Problem *lp, int p, double *y) {
    int status = row_request(env, lp, "QVRbinvrow", p, y);
    PackedVector w{};
    if (!status) status = btran_position(lp, p, &w);
    if (!status) {
        const Factors fs(lp);
        for (int k = 0; k < lp->data->rows; ++k) y[k] = 0.0;
        for (int k = 0; k < w.length; ++k) y[w.indices[k]] = w.values[k] / fs.row(w.indices[k]);
    }
    svec_packed_free(&w);
    return status;
}

// Row p of B^-1 A over the structural columns: z_j = c_j (w . A'_j) for nonbasic columns,
// 0 for basic ones but the column basic at p itself, which is 1.
int tab_binvarow(Environment *env, Problem *lp, int p, double *z) {
    int status = row_request(env, lp, "QVRbinvarow", p, z);
    PackedVector w{};
    double *dense = nullptr;
    unsigned char *basic = nullptr;
    if (!status) status = btran_position(lp, p, &w);
    if (!status) {
        const LpData *d = lp->data;
        dense = alloc_zeroed<double>(d->rows);
        basic = alloc_zeroed<unsigned char>(d->cols);
        if (!dense || !basic) status = QVRERR_NO_MEMORY;
    }
    if (!status) {
        const LpData *d = lp->data;
        const Factors fs(lp);
        const int *head = lp->solution->head;
        svec_packed_scatter(dense, &w);
        for (int q = 0; q < d->rows; ++q)
            if (head[q] >= 0 && head[q] < d->cols) basic[head[q]] = 1;
        for (int j = 0; j < d->cols; ++j) {
            double v = 0.0;
            if (!basic[j]) {
                for (int k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k)
                    v += dense[d->matind[k]] * d->matval[k];
                if (fs.cs) v *= fs.cs[j];
            }
            z[j] = v;
        }
        if (head[p] >= 0 && head[p] < d->cols) z[head[p]] = 1.0;
    }
    svec_packed_free(&w);
    mem_free(&dense);
    mem_free(&basic);
    return status;
}

int tab_ftran(Problem *lp, double *x) {
    int status = x ? 0 : QVRERR_NULL_POINTER;
    if (!status) status = need_factor(lp);
    if (status) return status;
    const Factors fs(lp);
    const int m = lp->data->rows;
    const int *head = lp->solution->head;
    if (fs.rs)
        for (int k = 0; k < m; ++k) x[k] /= fs.rs[k];
    lu_ftran_dense(lp->factor, x, x);
    if (fs.rs)
        for (int p = 0; p < m; ++p) x[p] /= fs.position(head[p]);
    return 0;
}

int tab_btran(Problem *lp, double *y) {
    int status = y ? 0 : QVRERR_NULL_POINTER;
    if (!status) status = need_factor(lp);
    if (status) return status;
    const Factors fs(lp);
    const int m = lp->data->rows;
    double *rhs = alloc_array<double>(m);
    if (!rhs) return QVRERR_NO_MEMORY;
    const int *head = lp->solution->head;
    for (int p = 0; p < m; ++p) rhs[p] = y[p] / fs.position(head[p]);
    lu_btran_dense(lp->factor, y, rhs);
    if (fs.rs)
        for (int k = 0; k < m; ++k) y[k] /= fs.rs[k];
    mem_free(&rhs);
    return 0;
}

// The basis header: structural columns as themselves, range and slack columns as -i-1 for
// their row i; basic values unscaled.
int tab_get_bhead(Problem *lp, int *head, double *x) {
    int status = lp_has_simplex_basis(lp, nullptr) ? 0 : QVRERR_NO_SOLN;
    if (!status && x && !lp->solution->xb) status = QVRERR_NO_SOLN;
    if (status) return status;
    const LpData *d = lp->data;
    const SolutionState *s = lp->solution;
    const Factors fs(lp);
    for (int p = 0; p < d->rows; ++p) {
        int j = s->head[p];
        if (head) head[p] = j < d->cols ? j : -internal_row(d, j) - 1;
        if (x) x[p] = s->xb[p] / fs.position(j);
    }
    return 0;
}

int tab_get_ijrow(Problem *lp, int i, int j, int *p) {
    int status = p ? 0 : QVRERR_NULL_POINTER;
    if (status) return status;
    *p = -1;
    const LpData *d = lp->data;
    if (!lp_has_basic_solution(lp)) status = QVRERR_NO_SOLN;
    else if ((i >= 0 && j >= 0) || j >= d->cols || i >= d->rows) status = QVRERR_INDEX_RANGE;
    if (status) return status;
    const int *head = lp->solution->head;
    for (int q = 0; q < d->rows; ++q) {
        bool match = j < 0 ? (head[q] >= d->cols && internal_row(d, head[q]) == i) : head[q] == j;
        if (match) {
            *p = q;
            return 0;
        }
    }
    return Err::NotBasic;
}

int tab_get_obj_offset(const Problem *lp, double *offset) {
    if (!offset) return QVRERR_NULL_POINTER;
    *offset = lp->data->obj_offset;
    return 0;
}

// A full basis from partial statuses: unlisted columns sit at a finite bound (lower first)
// or are free, unlisted rows have their slack basic.
int tab_copy_partial_base(Environment *env, Problem *lp, int ccnt, const int *cindices,
                          const int *cstat, int rcnt, const int *rindices, const int *rstat) {
    int status = 0;
    if (ccnt < 0 || rcnt < 0) status = QVRERR_BAD_ARGUMENT;
    else if ((ccnt > 0 && (!cindices || !cstat)) || (rcnt > 0 && (!rindices || !rstat)))
        status = QVRERR_NULL_POINTER;
    else status = solve_problem_make_current(env, lp);
    if (status) return status;
    const LpData *d = lp->data;
    if (run_lp(env)->datacheck) {
        status = lp_check_indices_unique(env, 'c', d->cols, ccnt, cindices);
        if (!status) status = lp_check_basis_status(env, ccnt, cstat);
        if (!status) status = lp_check_indices_unique(env, 'r', d->rows, rcnt, rindices);
        if (!status) status = lp_check_basis_status(env, rcnt, rstat);
    } else {
        // The indices address our arrays, so they are kept in range even without DATACHECK.
        status = lp_check_indices(env, 'c', d->cols, ccnt, cindices);
        if (!status) status = lp_check_indices(env, 'r', d->rows, rcnt, rindices);
    }
    if (status) return status;
    int *cs = alloc_array<int>(d->cols);
    int *rs = alloc_array<int>(d->rows);
    if (!cs || !rs) status = QVRERR_NO_MEMORY;
    if (!status) {
        for (int j = 0; j < d->cols; ++j) cs[j] = -1;
        for (int k = 0; k < ccnt; ++k) cs[cindices[k]] = cstat[k];
        for (int j = 0; j < d->cols; ++j) {
            if (cs[j] != -1) continue;
            if (d->lb[j] > -kInfThreshold) cs[j] = BS_LOWER;
            else if (d->ub[j] < kInfThreshold) cs[j] = BS_UPPER;
            else cs[j] = BS_FREE;
        }
        for (int i = 0; i < d->rows; ++i) rs[i] = BS_BASIC;
        for (int k = 0; k < rcnt; ++k) rs[rindices[k]] = rstat[k];
        status = lp_install_start(env, lp, cs, rs, nullptr, nullptr, nullptr, nullptr,
                                  START_CALLER);
    }
    mem_free(&cs);
    mem_free(&rs);
    return status;
}

// The gradient: the tableau column of j and the basis header; failures are reported by the export.
int solve_get_grad(Environment *env, Problem *lp, int j, int *head, double *y) {
    int status = solve_problem_make_current(env, lp);
    if (status) return status;
    if (y) {
        status = tab_binvacol(env, lp, j, y, "QVRgetgrad");
        if (status) return status;
    }
    if (head) status = tab_get_bhead(lp, head, nullptr);
    return status;
}
