// The row lists of the column-wise matrix; see row_lists.h.
#include "model/row_lists.h"

#include "env/memory.h"
#include "model/model.h"

namespace {

// Counting sort by row: one pass counts, a running sum turns counts into starts, and a second pass
// files the entries. If an allocation fails, whatever was obtained is released and the result is
// null.
RowLists *build(const LpData *d) {
    const int m = d->rows, n = d->cols;
    long long nz = 0;
    for (int j = 0; j < n; ++j) nz += d->matcnt[j];
    RowLists *r = alloc_zeroed<RowLists>(1);
    if (!r) return nullptr;
    r->start = alloc_zeroed<int>((size_t)m + 1);
    r->col = alloc_array<int>((size_t)(nz > 0 ? nz : 1));
    r->pos = alloc_array<int>((size_t)(nz > 0 ? nz : 1));
    if (!r->start || !r->col || !r->pos) {
        row_lists_free(&r);
        return nullptr;
    }
    r->matind = d->matind;
    r->matbeg = d->matbeg;
    r->rows = m;
    r->cols = n;
    // Row i is counted in start[i + 1], so the running sum leaves its first place in start[i]:
    // rows of 2, 0 and 3 entries give 0, 2, 2, 5.
    for (int j = 0; j < n; ++j)
        for (int e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) ++r->start[d->matind[e] + 1];
    for (int i = 0; i < m; ++i) r->start[i + 1] += r->start[i];
    // Filling walks the columns in order, so each row lists its columns ascending; start[i]
    // moves to the end of row i and is moved back afterwards.
    for (int j = 0; j < n; ++j)
        for (int e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
            int k = r->start[d->matind[e]]++;
            r->col[k] = j;
            r->pos[k] = e;
        }
    // Going from the top down reads each value before it is overwritten; 2, 2, 5, 5 becomes 0, 2,
    // 2, 5 with start[0] reset.
    for (int i = m; i > 0; --i) r->start[i] = r->start[i - 1];
    r->start[0] = 0;
    return r;
}

// Rows begin..end are inclusive. The column is compared with d->cols first, because matbeg and
// matcnt are then indexed by it.
bool still_in_place(const RowLists *r, const LpData *d, int begin, int end) {
    for (int i = begin; i <= end; ++i)
        for (int k = r->start[i]; k < r->start[i + 1]; ++k) {
            int j = r->col[k], e = r->pos[k];
            if (j >= d->cols || e < d->matbeg[j] || e >= d->matbeg[j] + d->matcnt[j] ||
                d->matind[e] != i)
                return false;
        }
    return true;
}

}  // namespace

void row_lists_free(RowLists **lists) {
    if (!lists || !*lists) return;
    mem_free(&(*lists)->start);
    mem_free(&(*lists)->col);
    mem_free(&(*lists)->pos);
    mem_free(lists);
}

// The result stays owned by *lists, so a later call that rebuilds the lists invalidates a pointer
// kept from an earlier one.
const RowLists *row_lists_for(RowLists **lists, const LpData *d, int begin, int end) {
    RowLists *r = *lists;
    if (r && (r->matind != d->matind || r->matbeg != d->matbeg || r->rows != d->rows ||
              r->cols != d->cols || !still_in_place(r, d, begin, end)))
        row_lists_free(lists);
    if (!*lists) *lists = build(d);
    return *lists;
}
