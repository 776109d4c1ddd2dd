// The internal column space: one range column per ranged row behind the structural columns,
// then one slack column per 'L' or 'G' row. With them every row reads
// a_i x + (internal column) = rhs_i.
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "model/model.h"
#include "model/quadratic.h"

// Makes internal column i the range column of row k with its entry at position j.
static void set_range_column(LpData *d, int i, int j, int k) {
    const bool scaled = d->row_scale && d->col_scale;
    const bool saved = d->saved_row_scale && d->saved_col_scale;
    d->matbeg[i] = j;
    d->matcnt[i] = 1;
    d->matind[j] = k;
    d->matval[j] = -1.0;
    d->obj[i] = 0.0;
    d->lb[i] = 0.0;
    d->ub[i] = 0.0;
    // The range column's factor is 1 / r_k, so its scaled entry stays -1.0.
    if (saved) d->saved_col_scale[i] = 1.0 / d->saved_row_scale[k];
    double r = d->rngval[k];
    if (scaled) {
        if (r > 0)
            d->ub[i] = r > kInfThreshold ? kInfBound : r * d->col_scale[i];
        else
            d->lb[i] = r >= -kInfThreshold ? r * d->col_scale[i] : -kInfBound;
    } else if (r > 0) {
        d->ub[i] = r;
    } else {
        d->lb[i] = r;
    }
    if (d->ctype) d->ctype[i] = 'C';
}

// The steps after the range columns are placed: no quadratic term on them, and clamped bounds
// and ends for the internal columns from first on.
static int finish_range_columns(Problem *lp, int first) {
    LpData *d = lp->data;
    if (lp->qp) {
        // Q never involves a range column.
        QMatrix *q = lp->qp->qmatrix;
        for (int c = d->cols; c < d->range_end; ++c) {
            q->qcolpos[c] = -1;
            q->qdiag[c] = 0.0;
        }
    }
    if (!d->matend) {
        d->matend = alloc_array<int>(d->col_capacity);
        if (!d->matend) return QVRERR_NO_MEMORY;
    }
    for (int c = first; c < d->range_end; ++c) {
        // NaN bounds fail both comparisons and are held as infinite too.
        if (!(d->lb[c] > -kInfThreshold)) d->lb[c] = -kInfBound;
        if (!(d->ub[c] < kInfThreshold)) d->ub[c] = kInfBound;
        d->matend[c] = d->matbeg[c] + d->matcnt[c];
    }
    return 0;
}

int lp_build_range_columns(Problem *lp) {
    if (!lp_is_valid(lp)) {
        if (lp && lp->data) mem_free(&lp->data->matend);
        return QVRERR_NO_PROBLEM;
    }
    LpData *d = lp->data;
    if (d->rngval) {
        int i = d->cols;
        int j = d->cols > 0 ? d->matbeg[d->cols - 1] + d->matcnt[d->cols - 1] : 0;
        for (int k = 0; k < d->rows; ++k) {
            if (d->sense[k] != 'R') continue;
            if (i >= d->col_capacity || j >= d->nz_capacity) {
                mem_free(&d->matend);
                return Err::RangeColumnsNoRoom;
            }
            set_range_column(d, i, j, k);
            ++i;
            ++j;
        }
        d->range_end = i;
    } else {
        d->range_end = d->cols;
    }
    return finish_range_columns(lp, 0);
}

bool lp_range_columns_movable(const LpData *d) {
    if (!d->rngval || d->range_end <= d->cols) return false;
    for (int i = d->cols; i < d->range_end; ++i)
        if (d->matcnt[i] != 1) return false;
    return true;
}

void lp_move_range_columns_up(LpData *d, int k) {
    for (int i = d->range_end - 1; i >= d->cols; --i) {
        d->matbeg[i + k] = d->matbeg[i];
        d->matcnt[i + k] = d->matcnt[i];
    }
}

int lp_rebuild_moved_range_columns(Problem *lp, int first, int count) {
    LpData *d = lp->data;
    int j = d->cols > 0 ? d->matbeg[d->cols - 1] + d->matcnt[d->cols - 1] : 0;
    // Each entry moves down or stays (the range columns lay behind the last structural
    // column's end before), so reading them in order reads each row before it is overwritten.
    for (int t = 0; t < count; ++t) {
        int i = d->cols + t;
        set_range_column(d, i, j + t, d->matind[d->matbeg[i]]);
    }
    d->range_end = d->cols + count;
    return finish_range_columns(lp, first);
}

int lp_alloc_slack_columns(Problem *lp) {
    LpData *d = lp->data;
    if (d->slack_row && d->slack_sign) return 0;
    mem_free(&d->slack_row);
    mem_free(&d->slack_sign);
    d->slack_row = alloc_array<int>(d->row_capacity);
    d->slack_sign = alloc_array<double>(d->row_capacity);
    if (d->slack_row && d->slack_sign) return 0;
    mem_free(&d->slack_row);
    mem_free(&d->slack_sign);
    return QVRERR_NO_MEMORY;
}

int lp_build_slack_columns(Problem *lp) {
    if (!lp_is_valid(lp)) return QVRERR_NO_PROBLEM;
    LpData *d = lp->data;
    int status = lp_alloc_slack_columns(lp);
    if (status) return status;
    int k = 0;
    for (int i = 0; i < d->rows; ++i) {
        if (d->sense[i] == 'L') {
            d->slack_sign[k] = 1.0;
            d->slack_row[k++] = i;
        } else if (d->sense[i] == 'G') {
            d->slack_sign[k] = -1.0;
            d->slack_row[k++] = i;
        }
    }
    d->slack_end = d->range_end + k;
    spx_reset_slack_count(lp);
    return 0;
}

void spx_reset_slack_count(Problem *lp) {
    if (lp && lp->data) lp->data->artificial_end = lp->data->slack_end;
}

void lp_free_matend(Problem *lp) {
    if (lp_is_valid(lp)) mem_free(&lp->data->matend);
}

void lp_free_slack_columns(Problem *lp) {
    if (!lp_is_valid(lp)) return;
    mem_free(&lp->data->slack_sign);
    mem_free(&lp->data->slack_row);
}
