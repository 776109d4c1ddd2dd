// The KKT program of a QP (qp/qp_kkt.h): its build from the QP's data and the copy of the
// QP's bounds before a QP simplex run.
#include "qp/qp_kkt.h"

#include <algorithm>
#include <cstdint>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "model/model.h"
#include "model/model_data.h"
#include "model/operations.h"
#include "model/quadratic.h"
#include "simplex/simplex_work.h"

namespace {

// Q column by column: the QMatrix's lists, or one diagonal entry per column whose diagonal is
// not zero when Q is held separable (then a copy made here, freed by the destructor).
struct QColumns {
    const int *beg = nullptr, *cnt = nullptr, *ind = nullptr;
    const double *val = nullptr;
    int *own_beg = nullptr, *own_cnt = nullptr, *own_ind = nullptr;
    double *own_val = nullptr;
    ~QColumns() {
        mem_free(&own_beg);
        mem_free(&own_cnt);
        mem_free(&own_ind);
        mem_free(&own_val);
    }
    int take(const QMatrix *q, int n) {
        if (q->qbeg && q->qind && q->qcnt) {
            beg = q->qbeg;
            cnt = q->qcnt;
            ind = q->qind;
            val = q->qval;
            return 0;
        }
        own_beg = alloc_array<int>(std::max(n, 1));
        own_cnt = alloc_array<int>(std::max(n, 1));
        own_ind = alloc_array<int>(std::max(n, 1));
        own_val = alloc_array<double>(std::max(n, 1));
        if (!own_beg || !own_cnt || !own_ind || !own_val) return QVRERR_NO_MEMORY;
        int k = 0;
        for (int j = 0; j < n; ++j) {
            own_beg[j] = k;
            own_cnt[j] = 0;
            if (q->qdiag[j] == 0.0) continue;
            own_ind[k] = j;
            own_val[k++] = q->qdiag[j];
            own_cnt[j] = 1;
        }
        beg = own_beg;
        cnt = own_cnt;
        ind = own_ind;
        val = own_val;
        return 0;
    }
};

// The sign t_i of each row and the range column of each 'R' row (-1 for the other rows).
void row_signs(const LpData *d, int *sign, int *range_col) {
    int next = d->cols;
    for (int i = 0; i < d->rows; ++i) {
        range_col[i] = -1;
        switch (d->sense[i]) {
        case 'G': sign[i] = -1; break;
        case 'R':
            sign[i] = 1;
            if (next < d->range_end) {
                range_col[i] = next;
                sign[i] = d->matcnt[next] > 0 && d->matval[d->matbeg[next]] > 0.0 ? 1 : -1;
            }
            ++next;
            break;
        default: sign[i] = 1; break;
        }
    }
}

// Fills the arrays of the KKT program (sizes as in the header) into the model record.
void fill_program(const LpData *d, const QColumns &q, const int *sign, const int *range_col,
                  ModelData *md) {
    const int n = d->cols, m = d->rows, ncols = 2 * n + 3 * m, nrows = n + 2 * m;
    const int ycol = n + m, zcol = n + 2 * m;
    const double sigma = d->objsen;
    std::fill(md->obj, md->obj + ncols, 0.0);
    std::fill(md->sense, md->sense + nrows, 'E');
    for (int i = 0; i < m; ++i) md->rhs[i] = d->rhs[i];
    for (int j = 0; j < n; ++j) md->rhs[m + j] = sigma * d->obj[j];
    std::fill(md->rhs + m + n, md->rhs + nrows, 0.0);
    for (int j = 0; j < n; ++j) {
        md->lb[j] = d->lb[j];
        md->ub[j] = d->ub[j];
    }
    for (int i = 0; i < m; ++i) {
        double lo = 0.0, up = 0.0;
        if (range_col[i] >= 0) {
            lo = d->lb[range_col[i]];
            up = d->ub[range_col[i]];
        } else if (d->sense[i] != 'E' && d->sense[i] != 'R') {
            up = kInfBound;
        }
        md->lb[n + i] = lo;
        md->ub[n + i] = up;
    }
    std::fill(md->lb + ycol, md->lb + ncols, -kInfBound);
    std::fill(md->ub + ycol, md->ub + ncols, kInfBound);

    // Counts: x_j its A and Q entries, s_i one, y_i one plus its row's entries, z_p one.
    int *cnt = md->matcnt, *beg = md->matbeg;
    for (int j = 0; j < n; ++j) cnt[j] = d->matcnt[j] + q.cnt[j];
    for (int i = 0; i < m; ++i) cnt[n + i] = 1;
    for (int i = 0; i < m; ++i) cnt[ycol + i] = 1;
    for (int j = 0; j < n; ++j)
        for (int k = d->matbeg[j], e = k + d->matcnt[j]; k < e; ++k) ++cnt[ycol + d->matind[k]];
    for (int p = zcol; p < ncols; ++p) cnt[p] = 1;
    int total = 0;
    for (int c = 0; c < ncols; ++c) {
        beg[c] = total;
        total += cnt[c];
    }

    int *ind = md->matind;
    double *val = md->matval;
    for (int j = 0; j < n; ++j) {
        int out = beg[j];
        for (int k = d->matbeg[j], e = k + d->matcnt[j]; k < e; ++k) {
            ind[out] = d->matind[k];
            val[out++] = d->matval[k];
        }
        for (int k = q.beg[j], e = k + q.cnt[j]; k < e; ++k) {
            ind[out] = m + q.ind[k];
            val[out++] = -sigma * q.val[k];
        }
    }
    for (int i = 0; i < m; ++i) {
        ind[beg[n + i]] = i;
        val[beg[n + i]] = sign[i];
    }
    // Row i of A along the y columns: a running cursor per y column while A is scanned
    // column by column (increasing j), then t_i; the begins are put back afterwards.
    for (int j = 0; j < n; ++j)
        for (int k = d->matbeg[j], e = k + d->matcnt[j]; k < e; ++k) {
            const int c = ycol + d->matind[k];
            ind[beg[c]] = m + j;
            val[beg[c]++] = d->matval[k];
        }
    for (int i = 0; i < m; ++i) {
        const int c = ycol + i;
        ind[beg[c]] = n + m + i;
        val[beg[c]++] = sign[i];
        beg[c] -= cnt[c];
    }
    for (int p = 0; p < n + m; ++p) {
        ind[beg[zcol + p]] = m + p;
        val[beg[zcol + p]] = 1.0;
    }
}

}  // namespace

int qp_kkt_build(Environment *env, Problem *qp) {
    if (!qp->qp) return Err::NotQuadratic;
    qp_free_kkt(env, qp);
    lp_unscale(env, qp);
    const LpData *d = qp->data;
    const QMatrix *qm = qp->qp->qmatrix;
    const int n = d->cols, m = d->rows;
    const int ncols = 2 * n + 3 * m, nrows = n + 2 * m;
    int64_t annz = 0;
    for (int j = 0; j < n; ++j) annz += d->matcnt[j];
    QColumns q;
    int status = q.take(qm, n);
    int64_t qnnz = 0;
    for (int j = 0; !status && j < n; ++j) qnnz += q.cnt[j];
    const int64_t nnz = qnnz + 2 * annz + 2 * (int64_t)m + n + m;
    if (!status && nnz > INT32_MAX) status = Err::ProblemTooLarge;

    ModelData *md = nullptr;
    int *sign = nullptr, *range_col = nullptr;
    if (!status) status = model_data_create(&md);
    if (!status) {
        md->cols = ncols;
        md->rows = nrows;
        md->objsen = d->objsen;
        md->col_room = std::max(ncols, 1);
        md->row_room = std::max(nrows, 1);
        md->nz_room = std::max<int64_t>(nnz, 1);
        md->obj = alloc_array<double>(md->col_room);
        md->rhs = alloc_array<double>(md->row_room);
        md->sense = alloc_array<char>(md->row_room);
        md->matbeg = alloc_array<int>(md->col_room + 1);
        md->matcnt = alloc_array<int>(md->col_room);
        md->matind = alloc_array<int>(md->nz_room);
        md->matval = alloc_array<double>(md->nz_room);
        md->lb = alloc_array<double>(md->col_room);
        md->ub = alloc_array<double>(md->col_room);
        md->probname = mem_strdup("qpkkt");
        sign = alloc_array<int>(std::max(m, 1));
        range_col = alloc_array<int>(std::max(m, 1));
        if (!md->obj || !md->rhs || !md->sense || !md->matbeg || !md->matcnt || !md->matind ||
            !md->matval || !md->lb || !md->ub || !md->probname || !sign || !range_col)
            status = QVRERR_NO_MEMORY;
    }
    Problem *kkt = nullptr;
    if (!status) {
        row_signs(d, sign, range_col);
        fill_program(d, q, sign, range_col, md);
        // The constructor adopts the arrays and never scales.
        status = lp_build_model(env, &md, ModelChecks::None, &kkt);
    }
    model_data_free(&md);
    mem_free(&sign);
    mem_free(&range_col);
    if (status) return status;

    // The program is freed with its QP, never by the environment on its own.
    env_disown_object(env, OWNED_PROBLEM, kkt);
    kkt->data->obj_offset = d->obj_offset;
    kkt->type = qp->type;
    QpKktInfo *info = alloc_zeroed<QpKktInfo>(1);
    if (!info) {
        // Without its record the program would be taken for a plain LP by the next run.
        lp_free_model_problem(env, &kkt);
        return QVRERR_NO_MEMORY;
    }
    info->n = n;
    info->m = m;
    info->primal_count = n + m;
    info->partner_offset = n + 2 * m;
    info->bounds_current = 1;
    info->qcolpos = qm->qcolpos;
    info->obj_factor = 1.0;
    info->saved_obj_factor = 1.0;
    kkt->kkt = info;
    qp->qp->kkt = kkt;
    return 0;
}

void qp_kkt_copy_bounds(Environment *env, Problem *qp) {
    Problem *kkt = qp->qp ? qp->qp->kkt : nullptr;
    if (!kkt || !kkt->kkt) return;
    kkt->kkt->bounds_current = 1;
    lp_unscale(env, qp);
    const LpData *d = qp->data;
    LpData *k = kkt->data;
    const double *s = k->col_scale;
    auto put = [&](int to, double lo, double up) {
        const double f = s ? s[to] : 1.0;
        k->lb[to] = lo > -kInfBound ? lo * f : lo;
        k->ub[to] = up < kInfBound ? up * f : up;
    };
    for (int j = 0; j < d->cols; ++j) put(j, d->lb[j], d->ub[j]);
    int next = d->cols;
    for (int i = 0; i < d->rows; ++i) {
        if (d->sense[i] != 'R') continue;
        if (next < d->range_end) put(d->cols + i, d->lb[next], d->ub[next]);
        ++next;
    }
    spx_work_counts_stale(kkt);
    spx_work_fixed_list_stale(kkt);
}
