// The equality-form copy of the node LP and its tableau rows.
#include "mipcuts/extended_lp.h"

#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "linalg/lu_solve.h"
#include "linalg/sparse_vector.h"
#include "model/growth.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/problem.h"

namespace {

constexpr double kInf = 1e20;          // infinite bound
constexpr double kIntegralTol = 1e-10; // integrality of data
constexpr double kZero = 1e-10;        // zero test of the inverse row and the tableau row

bool integral(double v) { return std::fabs(v - std::floor(v + kIntegralTol)) <= kIntegralTol; }

// Room for every array of the record; false when memory is short.
bool allocate(ExtendedLp *e, int nnz) {
    const size_t N = static_cast<size_t>(std::max(e->N, 1));
    const size_t m = static_cast<size_t>(std::max(e->m, 1));
    const size_t z = static_cast<size_t>(std::max(nnz, 1));
    const size_t arts = static_cast<size_t>(std::max(e->N - e->n, 1));
    e->beg = alloc_array<int>(N + 1);
    e->end = alloc_array<int>(N);
    e->cnt = alloc_array<int>(N);
    e->ind = alloc_array<int>(z);
    e->val = alloc_array<double>(z);
    e->lb = alloc_array<double>(N);
    e->ub = alloc_array<double>(N);
    e->rhs = alloc_array<double>(m);
    e->row_cnt = alloc_array<int>(m);
    e->row_beg = alloc_array<int>(m + 1);
    e->row_end = alloc_array<int>(m);
    e->row_ind = alloc_array<int>(z);
    e->row_val = alloc_array<double>(z);
    e->art_row = alloc_array<int>(arts);
    e->x = alloc_array<double>(N);
    e->status = alloc_array<int>(N);
    e->ctype = alloc_array<char>(N);
    return e->beg && e->end && e->cnt && e->ind && e->val && e->lb && e->ub && e->rhs &&
           e->row_cnt && e->row_beg && e->row_end && e->row_ind && e->row_val && e->art_row &&
           e->x && e->status && e->ctype;
}

// The matrix, bounds and right-hand sides, unscaled when the node LP is scaled.
void fill_columns(const LpData *d, bool scaled, ExtendedLp *e) {
    const double *rs = scaled ? d->row_scale : nullptr;
    const double *cs = scaled ? d->col_scale : nullptr;
    int pos = 0;
    for (int k = 0; k < e->nr; ++k) {
        e->beg[k] = pos;
        const double c = cs ? cs[k] : 1.0;
        for (int q = d->matbeg[k], qe = d->matbeg[k] + d->matcnt[k]; q < qe; ++q) {
            const int i = d->matind[q];
            e->ind[pos] = i;
            e->val[pos++] = rs ? d->matval[q] * c * rs[i] : d->matval[q];
        }
        e->cnt[k] = pos - e->beg[k];
        e->end[k] = pos;
        const double l = d->lb[k], u = d->ub[k];
        e->lb[k] = cs && l > -kInf ? l / c : l;
        e->ub[k] = cs && u < kInf ? u / c : u;
        if (k >= e->n) e->art_row[k - e->n] = d->matind[d->matbeg[k]];
    }
    int k = e->nr;
    for (int i = 0; i < e->m; ++i) {
        e->rhs[i] = rs ? d->rhs[i] * rs[i] : d->rhs[i];
        const char s = d->sense[i];
        if (s != 'L' && s != 'G') continue;
        e->beg[k] = pos;
        e->ind[pos] = i;
        e->val[pos++] = s == 'L' ? 1.0 : -1.0;
        e->cnt[k] = 1;
        e->end[k] = pos;
        e->lb[k] = 0.0;
        e->ub[k] = kInf;
        e->art_row[k - e->n] = i;
        ++k;
    }
    e->beg[e->N] = pos;
}

// Row i's entries other than its last (the artificial column): the least (down) or greatest
// activity over the bounds; false when a bound it needs is infinite.
bool other_activity(const ExtendedLp *e, int i, bool greatest, double *out) {
    double sum = 0.0;
    for (int q = e->row_beg[i], qe = e->row_end[i] - 1; q < qe; ++q) {
        const double a = e->row_val[q];
        if (a == 0.0) continue;
        const int k = e->row_ind[q];
        const double b = (a > 0.0) == greatest ? e->ub[k] : e->lb[k];
        if (!(b > -kInf && b < kInf)) return false;
        sum += a * b;
    }
    *out = sum;
    return true;
}

// Slack upper bounds from the row activities, then the integer artificial columns.
void type_artificial_columns(ExtendedLp *e, bool integral_slacks) {
    for (int k = e->n; k < e->N; ++k) e->ctype[k] = 'C';
    if (!integral_slacks) return;
    for (int k = e->nr; k < e->N; ++k) {
        const int i = e->art_row[k - e->n];
        double act = 0.0;
        if (e->val[e->beg[k]] > 0.0) {
            if (other_activity(e, i, false, &act)) e->ub[k] = e->rhs[i] - act;
        } else if (other_activity(e, i, true, &act)) {
            e->ub[k] = act - e->rhs[i];
        }
    }
    for (int k = e->n; k < e->N; ++k) {
        const int i = e->art_row[k - e->n];
        if (!integral(e->rhs[i])) continue;
        // The rounding measures an integer column from the bound it sits at: a range column
        // whose lower bound, or whose upper bound while it sits there, is fractional stays
        // continuous (a slack's lower bound is 0 and it never sits at its upper bound).
        if (k < e->nr && (!integral(e->lb[k]) || (e->status[k] == 2 && !integral(e->ub[k]))))
            continue;
        bool whole = true;
        for (int q = e->row_beg[i]; q < e->row_end[i] && whole; ++q) {
            const int l = e->row_ind[q];
            if (l == k) continue;
            whole = e->ctype[l] != 'C' && integral(e->row_val[q]);
        }
        if (!whole) continue;
        e->ub[k] = std::floor(e->ub[k] + kIntegralTol);
        e->ctype[k] = e->ub[k] == 1.0 ? 'B' : 'I';
    }
}

// The column values and statuses of the node solution; the artificial columns take their
// row's value (a_i x + c_k x_k = rhs_i) and status.
int fill_solution(Environment *env, Problem *lp, const char *ctype, ExtendedLp *e) {
    double *slack = alloc_array<double>(std::max(e->m, 1));
    int *rstat = alloc_array<int>(std::max(e->m, 1));
    int status = slack && rstat ? 0 : QVRERR_NO_MEMORY;
    if (!status) {
        status = lp_solution(env, lp, nullptr, nullptr, e->x, nullptr, slack, nullptr);
        if (!status) status = lp_get_base(env, lp, e->status, rstat);
        if (status > 0) status = -status;
    }
    if (!status) {
        const char *sense = lp->data->sense;
        for (int k = e->n; k < e->N; ++k) {
            const int i = e->art_row[k - e->n];
            // The slack query reports rhs - a x, but a x - rhs for a ranged row.
            const double s = sense[i] == 'R' ? -slack[i] : slack[i];
            e->x[k] = s / e->val[e->beg[k]];
            e->status[k] = rstat[i];
        }
        for (int j = 0; j < e->n; ++j) e->ctype[j] = ctype ? ctype[j] : 'C';
    }
    mem_free(&slack);
    mem_free(&rstat);
    return status;
}

// The factor of basis position p's column in the scaled basis the factor holds: the column
// factor of a matrix or range column, one over the row factor of a logical.
double position_factor(const LpData *d, int j) {
    if (j < d->range_end) return d->col_scale[j];
    if (j < d->artificial_end) return 1.0 / d->row_scale[d->slack_row[j - d->range_end]];
    return 1.0;
}

}  // namespace

int elp_build(Environment *env, Problem *node_lp, const char *ctype, int model_rows,
              unsigned flags, ExtendedLp *e) {
    *e = ExtendedLp{};
    const LpData *d = node_lp->data;
    e->m = d->rows;
    e->n = d->cols;
    e->nr = std::max(d->range_end, d->cols);
    e->model_rows = std::min(std::max(model_rows, 0), d->rows);
    int slacks = 0, model_slacks = 0;
    for (int i = 0; i < e->m; ++i)
        if (d->sense[i] == 'L' || d->sense[i] == 'G') {
            ++slacks;
            if (i < e->model_rows) ++model_slacks;
        }
    e->N = e->nr + slacks;
    e->cut_slack_begin = e->nr + model_slacks;
    int nnz = slacks;
    for (int k = 0; k < e->nr; ++k) nnz += d->matcnt[k];
    if (!allocate(e, nnz)) {
        elp_free(e);
        return QVRERR_NO_MEMORY;
    }
    fill_columns(d, lp_is_scaled(node_lp, nullptr) != 0, e);
    lp_transpose_sum(e->beg, e->ind, e->val, e->m, e->N, e->row_beg, e->row_cnt, e->row_ind,
                     e->row_val);
    e->row_beg[e->m] = nnz;
    for (int i = 0; i < e->m; ++i) e->row_end[i] = e->row_beg[i] + e->row_cnt[i];
    const int status = fill_solution(env, node_lp, ctype, e);
    if (status) {
        elp_free(e);
        return status;
    }
    type_artificial_columns(e, (flags & ELP_INTEGRAL_SLACKS) != 0);
    return 0;
}

void elp_free(ExtendedLp *e) {
    mem_free(&e->beg);
    mem_free(&e->end);
    mem_free(&e->cnt);
    mem_free(&e->ind);
    mem_free(&e->val);
    mem_free(&e->lb);
    mem_free(&e->ub);
    mem_free(&e->rhs);
    mem_free(&e->row_cnt);
    mem_free(&e->row_beg);
    mem_free(&e->row_end);
    mem_free(&e->row_ind);
    mem_free(&e->row_val);
    mem_free(&e->art_row);
    mem_free(&e->x);
    mem_free(&e->status);
    mem_free(&e->ctype);
}

void elp_tableau_row(const ExtendedLp *e, Problem *node_lp, int p, PackedVector *y,
                    double *alpha, int *list, int *count, char *mark) {
    const LpData *d = node_lp->data;
    const bool scaled = lp_is_scaled(node_lp, nullptr) != 0;
    int index = p;
    double value = scaled ? 1.0 / position_factor(d, node_lp->solution->head[p]) : 1.0;
    PackedVector unit{1, &index, &value};
    lu_btran_sparse(node_lp->factor, y, &unit);
    int kept = 0;
    for (int q = 0; q < y->length; ++q) {
        const int i = y->indices[q];
        const double v = scaled ? y->values[q] / d->row_scale[i] : y->values[q];
        if (std::fabs(v) <= kZero) continue;
        y->indices[kept] = i;
        y->values[kept++] = v;
    }
    y->length = kept;
    int n = 0;
    for (int q = 0; q < kept; ++q) {
        const int i = y->indices[q];
        const double v = y->values[q];
        for (int r = e->row_beg[i]; r < e->row_end[i]; ++r) {
            const int k = e->row_ind[r];
            if (!mark[k]) {
                mark[k] = 1;
                list[n++] = k;
                alpha[k] = 0.0;
            }
            alpha[k] += v * e->row_val[r];
        }
    }
    for (int q = 0; q < n; ++q) {
        const int k = list[q];
        if (k < e->nr && std::fabs(alpha[k]) <= kZero) alpha[k] = 0.0;
    }
    *count = n;
}
