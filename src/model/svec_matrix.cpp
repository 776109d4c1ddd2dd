/*
 * Presents matrix columns and slack columns in one form and computes with them. The column view
 * points straight into the problem's arrays, with a slack appearing as a column of one entry, so
 * the product loop needs no case for slacks. The scatter function tells the same kinds apart by
 * index to place values in caller arrays.
 */
#include "model/svec_matrix.h"

#include "model/problem.h"

void svec_column_view(const LpData *d, int j, PackedVector *out) {
    if (j < d->range_end) {
        const int beg = d->matbeg[j];
        out->length = d->matend[j] - beg;
        out->indices = d->matind + beg;
        out->values = d->matval + beg;
        return;
    }
    // With range_end = 6, column 8 is slack k = 2.
    const int k = j - d->range_end;
    out->length = 1;
    out->indices = d->slack_row + k;
    out->values = d->slack_sign + k;
}

// Output positions are kept 1-based in marks so that 0 means "row not reached yet"; only the
// rows reached are reset, so the cost follows the entries touched.
void svec_matrix_times_packed(const LpData *d, PackedVector *out, const PackedVector *x,
                              int *marks) {
    int n = 0;
    int *oi = out->indices;
    double *ov = out->values;
    PackedVector col;
    for (int k = 0; k < x->length; ++k) {
        const double xj = x->values[k];
        svec_column_view(d, x->indices[k], &col);
        for (int e = 0; e < col.length; ++e) {
            int r = col.indices[e];
            // The minus sign is what makes the result -A x.
            double v = -xj * col.values[e];
            if (!marks[r]) {
                oi[n] = r;
                ov[n] = v;
                marks[r] = ++n;
            } else {
                ov[marks[r] - 1] += v;
            }
        }
    }
    // An entry whose terms cancel to zero still counts in the length.
    out->length = n;
    for (int k = 0; k < n; ++k) marks[oi[k]] = 0;
}

void svec_list_scatter_solution(const IndexedList *list, const Problem *lp, double *x,
                                double *slack) {
    const LpData *d = lp->data;
    for (int p = 0; p < list->length; ++p) {
        const int i = list->items[p];
        const double v = list->values[p];
        if (i < d->cols) x[i] = v;
        else if (i < d->range_end) slack[d->matind[d->matbeg[i]]] = v;
        else slack[d->slack_row[i - d->range_end]] = v;
    }
}
