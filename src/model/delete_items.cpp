// Deleting rows, columns and names. A deletion closes the gap in every array indexed by row
// or column: the model, the matrix, the names, the saved scale factors, the start with its
// norms, and for columns the MIP priority order and start, the SOSs and the quadratic data.
// Every guard and allocation runs before the first array moves, so a refused or failed
// deletion leaves the problem as it was.
#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "model/changes.h"
#include "model/growth.h"
#include "model/lin_container.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/name_lookup.h"
#include "model/operations.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"

namespace {

// Moves a[i] to a[map[i]] for every kept i < n (map is increasing over the kept ones).
template <class T> void pack(T *a, const int *map, int n) {
    // The problem may not hold an optional array; its pointer is then NULL and there is nothing to
    // move, so callers pass such arrays without testing them.
    if (!a) return;
    // The ascending order matters: map[i] is at most i, so a value lands on a slot that has
    // already been read. Running downwards would overwrite kept values before they moved.
    for (int i = 0; i < n; ++i)
        if (map[i] >= 0 && map[i] != i) a[map[i]] = a[i];
}

// Fills map for deleting begin..end, both included. With n = 6, begin = 2 and end = 3, k is 2 and
// the map becomes 0, 1, -1, -1, 2, 3.
void range_map(int *map, int n, int begin, int end) {
    const int k = end - begin + 1;
    for (int i = 0; i < n; ++i) map[i] = i < begin ? i : (i <= end ? -1 : i - k);
}

// Converts a delete-status array in place: 1 -> -1, any other -> the next new index.
int set_map(int *delstat, int *map, int n) {
    int next = 0;
    for (int i = 0; i < n; ++i) {
        // A delstat of 0, 1, 5, 1, 0 becomes 0, -1, 1, -1, 2 and the result is 3, the number kept.
        // The same values go to map, which the deletion works from, and to the caller's array.
        map[i] = delstat[i] == 1 ? -1 : next++;
        delstat[i] = map[i];
    }
    return next;
}

// Drops the dual norms whose head is a deleted row (rows true) or column, and renumbers the other
// heads of that kind. A head holds column j as j and row r as -r-1, so with map[4] = 3 the row
// head -5 becomes -4.
void drop_norm_heads(int *heads, double *norms, int *count, const int *map, bool rows) {
    int kept = 0;
    for (int p = 0; p < *count; ++p) {
        int h = heads[p];
        bool is_row = h < 0;
        // Heads of the other kind keep their index, but they still move down over any dropped
        // entry so that heads and norms stay aligned.
        if (is_row == rows) {
            int old = rows ? -h - 1 : h;
            if (map[old] < 0) continue;
            h = rows ? -map[old] - 1 : map[old];
        }
        heads[kept] = h;
        norms[kept++] = norms[p];
    }
    *count = kept;
}

// Run after a row deletion. With no row left the model is unscaled before the scale factors go,
// since unscaling has to come while they are still held.
void unscale_if_empty(Environment *env, Problem *lp) {
    if (lp->data->rows == 0) {
        lp_unscale(env, lp);
        lp_drop_scaling(lp);
        return;
    }
    lp_drop_scaling_if_empty(env, lp);
}

// Deletes the rows whose map entry is -1; map gives the others their new index.
int delete_rows(Environment *env, Problem *lp, const int *map, int kept, int begin, int end,
                bool is_range) {
    LpData *d = lp->data;
    const int m = d->rows;
    // The guard can refuse or fail, so it comes before the first pack. A range is described by its
    // ends, a set by its map, and begin and end go unused for a set.
    int status = is_range ? lin_guard_delrows(env, lp, d->lin, begin, end)
                          : lin_guard_delsetrows(env, lp, d->lin, map);
    if (status) return status;
    if (StartInfo *s = lp->start) {
        // The dual norm list is indexed by position and mixes row and column heads, so it is
        // filtered by head. The other start arrays here are indexed by row and are simply packed.
        if (lp_start_has_dnorms(lp)) drop_norm_heads(s->dnorm_head, s->dnorm, &s->dnorm_count, map, true);
        if (lp_start_has_pnorms(lp)) pack(s->pnorm_row, map, m);
        pack(s->rstat, map, m);
        pack(s->slack, map, m);
        pack(s->pi, map, m);
    }
    pack(d->sense, map, m);
    pack(d->rhs, map, m);
    pack(d->saved_row_scale, map, m);
    pack(d->rngval, map, m);
    pack(d->rownames, map, m);
    for (int j = 0; j < d->cols; ++j) {
        // Entries are closed up inside their own column: matbeg stays and the freed room is left
        // at the column's end. A column at 10 with rows 0, 2, 3, 5 that loses row 2 ends with rows
        // 0, 2, 4, out = 13 and a count of 3.
        int out = d->matbeg[j];
        for (int e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
            int r = map[d->matind[e]];
            if (r < 0) continue;
            d->matind[out] = r;
            d->matval[out++] = d->matval[e];
        }
        d->matcnt[j] = out - d->matbeg[j];
        if (d->matend) d->matend[j] = out;
    }
    // The new row count has to be in place before the range and slack columns are built, because
    // those calls take their sizes from lp. The loop above stops at cols and does not renumber
    // range columns.
    d->rows = kept;
    status = lp_build_range_columns_with_room(env, lp);
    if (!status) status = lp_build_slack_columns(lp);
    unscale_if_empty(env, lp);
    return status;
}

// Removes entries of deleted columns from a column list and renumbers the rest; the extra
// arrays (may be NULL) stay aligned.
int pack_col_list(int n, int *cols, const int *map, int *a, int *b, double *v) {
    // The list need not be sorted, and its order is kept. Columns 4, 1, 3 with column 1 deleted
    // become 3, 2 and the result is 2.
    int kept = 0;
    for (int p = 0; p < n; ++p) {
        int nj = map[cols[p]];
        if (nj < 0) continue;
        cols[kept] = nj;
        if (a) a[kept] = a[p];
        if (b) b[kept] = b[p];
        if (v) v[kept] = v[p];
        ++kept;
    }
    return kept;
}

// delete_cols does not renumber the columns used in these two pools, so they are freed whole
// before the columns go. The warning appears when a pool really held rows.
void free_pools(Environment *env, Problem *lp) {
    LpData *d = lp->data;
    if (d->user_cuts && d->user_cuts->rcnt > 0) {
        msg_print(env->chan_warning, "Warning:  User cuts freed during column deletion.");
        mip_free_user_cuts(lp);
    }
    if (d->lazy_constraints && d->lazy_constraints->rcnt > 0) {
        msg_print(env->chan_warning, "Warning:  Lazy constraints freed during column deletion.");
        mip_free_lazy_constraints(env, lp);
    }
}

// Deletes the structural columns whose map entry is -1 (map covers cols entries).
int delete_cols(Environment *env, Problem *lp, int *map, int kept, int begin, int end,
                bool is_range) {
    LpData *d = lp->data;
    const int n = d->cols;
    const int ndel = n - kept;
    // map is extended over the range columns, which move down behind the kept columns.
    for (int j = n; j < d->range_end; ++j) map[j] = j - ndel;
    // The map already covers the range columns here, but the model itself is untouched, so a
    // refusal can still return directly.
    int status = is_range ? lin_guard_delcols(env, lp, d->lin, begin, end)
                          : lin_guard_delsetcols(env, lp, d->lin, map);
    if (status) return status;
    if (StartInfo *s = lp->start) {
        if (lp_start_has_dnorms(lp))
            drop_norm_heads(s->dnorm_head, s->dnorm, &s->dnorm_count, map, false);
        if (lp_start_has_pnorms(lp)) {
            // The column norms may cover fewer than n columns, so the loop stops at the shorter
            // length and the count is set to what was kept. With 3 norms for 5 columns, deleting
            // column 1 leaves 2.
            int c = s->pnorm_count < n ? s->pnorm_count : n, k = 0;
            for (int j = 0; j < c; ++j)
                if (map[j] >= 0) s->pnorm_col[k++] = s->pnorm_col[j];
            s->pnorm_count = k;
        }
        pack(s->cstat, map, n);
        pack(s->dj, map, n);
        pack(s->x, map, n);
    }
    // Deleted columns of a type other than 'C' are counted now, because packing ctype further down
    // overwrites their entries.
    int noncont = 0;
    if (d->ctype)
        for (int j = 0; j < n; ++j)
            if (map[j] < 0 && d->ctype[j] != 'C') ++noncont;
    // The arrays packed over re also carry the range columns behind the structural ones, while the
    // names, like the start arrays above, are packed over the n structural columns.
    const int re = d->range_end;
    pack(d->obj, map, re);
    pack(d->lb, map, re);
    pack(d->ub, map, re);
    // Only the column descriptors move. The entries in matind and matval stay where they are, so a
    // deleted column leaves an unused stretch that no descriptor points to.
    pack(d->matbeg, map, re);
    pack(d->matcnt, map, re);
    pack(d->matend, map, re);
    pack(d->saved_col_scale, map, re);
    pack(d->ctype, map, re);
    pack(d->colnames, map, n);
    if (lp->mip && lp->mip->order) {
        PriorityOrder *o = lp->mip->order;
        // Priorities and directions move with their columns, so an order keeps its sequence and
        // loses just the deleted columns.
        o->count = pack_col_list(o->count, o->cols, map, o->priority, o->direction, nullptr);
    }
    if (lp->mip && lp->mip->start) {
        MipStart *st = lp->mip->start;
        st->count = pack_col_list(st->count, st->cols, map, nullptr, nullptr, st->values);
    }
    if (SosData *sos = d->sos) {
        int out = 0;
        for (int k = 0; k < sos->count; ++k) {
            // Both ends are read before beg[k] is overwritten, and beg[k + 1] still has its old
            // value then. Sets {0, 1, 2} and {2, 4} with beg 0, 3, 5 lose column 2 and become {0,
            // 1} and {3} with beg 0, 2, 3. A set left without members keeps its place.
            int b = sos->beg[k], e = sos->beg[k + 1];
            sos->beg[k] = out;
            for (int p = b; p < e; ++p) {
                int nj = map[sos->ind[p]];
                if (nj < 0) continue;
                sos->ind[out] = nj;
                sos->wt[out++] = sos->wt[p];
            }
        }
        sos->beg[sos->count] = out;
    }
    if (is_range) {
        qp_delete_column_range(lp, begin, end);
        qc_delete_column_range(lp, begin, end);
    } else {
        qp_delete_column_set(lp, map);
        qc_delete_column_set(lp, map);
    }
    // The counts drop last, since the steps above work with the old ones. The range columns moved
    // down by ndel as well, so the end markers drop by the same amount as cols.
    d->cols -= ndel;
    d->range_end -= ndel;
    d->slack_end -= ndel;
    d->artificial_end -= ndel;
    d->num_noncontinuous -= noncont;
    lp_drop_scaling_if_empty(env, lp);
    return status;
}

// Map over the internal columns of lp (structural and range), or NULL after QVRERR_NO_MEMORY.
int *alloc_col_map(const Problem *lp) {
    // The size is range_end and not cols, because delete_cols writes map entries for the range
    // columns too. At least one entry is requested, so a problem without columns does not ask for
    // zero bytes.
    int n = lp->data->range_end > 0 ? lp->data->range_end : 1;
    return alloc_array<int>((size_t)n);
}

}  // namespace

// Goes straight to the deletion: it brings in no pending additions, notes no change and does not
// check the range, so the caller must pass 0 <= begin <= end < rows.
int lp_delete_row_range(Environment *env, Problem *lp, int begin, int end, int *given,
                        int given_size) {
    // lp_del_map_size is at least 1, so a given_size of 0 leads to an own allocation and given may
    // then be NULL.
    const bool own = given_size < lp_del_map_size(lp, true);
    int *map = own ? alloc_array<int>((size_t)(lp->data->rows > 0 ? lp->data->rows : 1)) : given;
    if (!map) return QVRERR_NO_MEMORY;
    range_map(map, lp->data->rows, begin, end);
    int status = delete_rows(env, lp, map, lp->data->rows - (end - begin + 1), begin, end, true);
    if (own) mem_free(&map);
    return status;
}

int lp_delete_col_range(Environment *env, Problem *lp, int begin, int end, int *given,
                        int given_size) {
    const bool own = given_size < lp_del_map_size(lp, false);
    // A caller's buffer must have room for the range columns as well as the structural ones, which
    // is what lp_del_map_size counts.
    int *map = own ? alloc_col_map(lp) : given;
    if (!map) return QVRERR_NO_MEMORY;
    range_map(map, lp->data->cols, begin, end);
    int status = delete_cols(env, lp, map, lp->data->cols - (end - begin + 1), begin, end, true);
    if (own) mem_free(&map);
    return status;
}

// Does the work of drop_norm_heads for a row range on bare arrays, without a map. Deleting rows 2
// to 3 drops head -3 (row 2) and turns -6 (row 5) into -4 (row 3); column heads are kept as they
// are.
void lp_dnorms_drop_rows(int *heads, double *norms, int *count, int begin, int end) {
    int kept = 0;
    const int k = end - begin + 1;
    for (int p = 0; p < *count; ++p) {
        int h = heads[p];
        if (h < 0) {
            int r = -h - 1;
            if (r >= begin && r <= end) continue;
            if (r > end) h = -(r - k) - 1;
        }
        heads[kept] = h;
        norms[kept++] = norms[p];
    }
    *count = kept;
}

// The column counterpart: deleting columns 2 to 3 drops heads 2 and 3 and turns 5 into 3, while
// negative heads, which stand for rows, pass unchanged.
void lp_dnorms_drop_cols(int *heads, double *norms, int *count, int begin, int end) {
    int kept = 0;
    const int k = end - begin + 1;
    for (int p = 0; p < *count; ++p) {
        int h = heads[p];
        if (h >= 0) {
            if (h >= begin && h <= end) continue;
            if (h > end) h -= k;
        }
        heads[kept] = h;
        norms[kept++] = norms[p];
    }
    *count = kept;
}

// Moves the tail down over the gap; with 5 rows, deleting 1 to 2 puts norms 3 and 4 at 1 and 2.
// The last k slots keep old values, so the caller must use the reduced row count.
void lp_pnorms_drop_rows(double *norms, int rows, int begin, int end) {
    const int k = end - begin + 1;
    for (int i = end + 1; i < rows; ++i) norms[i - k] = norms[i];
}

void lp_pnorms_drop_cols(double *norms, int *count, int begin, int end) {
    const int k = end - begin + 1, c = *count;
    for (int j = end + 1; j < c; ++j) norms[j - k] = norms[j];
    // The range may reach past the c norms held. With c = 10, deleting 2 to 4 leaves 7, deleting 8
    // to 12 leaves 8, and deleting from 10 on changes nothing.
    if (begin >= c) return;
    *count = end < c ? c - k : begin;
}

// given: a caller's buffer of given_size entries for the index map, used when it holds
// lp_del_map_size entries once the pending additions are in, or NULL.
static int delete_range(Environment *env, Problem *lp, int begin, int end, bool rows,
                        int *given, int given_size) {
    // Pending additions come in first, since they can raise the row and column counts that the
    // buffer test, the range test and the map rely on.
    int status = lp_make_current(env, lp);
    if (status) return status;
    if (given_size < lp_del_map_size(lp, rows)) given = nullptr;
    const int n = rows ? lp->data->rows : lp->data->cols;
    // end is inclusive. Past this test n is at least 1, so the row map below is never empty.
    if (begin > end || begin < 0 || end >= n) return QVRERR_INDEX_RANGE;
    if (rows) {
        int *map = given ? given : alloc_array<int>((size_t)n);
        if (!map) return QVRERR_NO_MEMORY;
        range_map(map, n, begin, end);
        // The guard refuses before anything changes, the change code included.
        status = lin_refuse_range(lp->data->lin, LIN_TABLE_ROWS, begin, end);
        if (!status) {
            lp_note_change(env, lp, ChangeCode::RowRangeDeleted);
            status = delete_rows(env, lp, map, n - (end - begin + 1), begin, end, true);
        }
        if (!given) mem_free(&map);
        return status;
    }
    int *map = given ? given : alloc_col_map(lp);
    if (!map) return QVRERR_NO_MEMORY;
    range_map(map, n, begin, end);
    status = lin_refuse_range(lp->data->lin, LIN_TABLE_COLUMNS, begin, end);
    if (!status) {
        // The change is noted after the refusal test and before any array moves.
        lp_note_change(env, lp, ChangeCode::ColumnRangeDeleted);
        free_pools(env, lp);
        status = delete_cols(env, lp, map, n - (end - begin + 1), begin, end, true);
    }
    if (!given) mem_free(&map);
    return status;
}

static int delete_set(Environment *env, Problem *lp, int *delstat, bool rows) {
    int status = 0;
    if (!delstat) status = QVRERR_NULL_POINTER;
    if (!status) status = lp_make_current(env, lp);
    if (status) return status;
    const int n = rows ? lp->data->rows : lp->data->cols;
    int *map = rows ? alloc_array<int>((size_t)(n > 0 ? n : 1)) : alloc_col_map(lp);
    if (!map) return QVRERR_NO_MEMORY;
    // A provisional map marks the deletions with -1 for the refusal test. delstat is not written
    // yet, so a refused deletion hands it back unchanged.
    for (int i = 0; i < n; ++i) map[i] = delstat[i] == 1 ? -1 : 0;
    status = lin_refuse_set(lp->data->lin, rows ? LIN_TABLE_ROWS : LIN_TABLE_COLUMNS, map, n);
    if (!status) {
        // From here delstat holds the caller's answer: the new index of each kept item, or -1.
        int kept = set_map(delstat, map, n);
        if (rows) {
            lp_note_change(env, lp, ChangeCode::RowSetDeleted);
            status = delete_rows(env, lp, map, kept, 0, 0, false);
        } else {
            lp_note_change(env, lp, ChangeCode::ColumnSetDeleted);
            free_pools(env, lp);
            status = delete_cols(env, lp, map, kept, 0, 0, false);
        }
    }
    mem_free(&map);
    return status;
}

int lp_del_rows(Environment *env, Problem *lp, int begin, int end) {
    return delete_range(env, lp, begin, end, true, nullptr, 0);
}

int lp_del_cols(Environment *env, Problem *lp, int begin, int end) {
    return delete_range(env, lp, begin, end, false, nullptr, 0);
}

// Entries an index map needs now; 5 structural columns with 2 range columns behind them need 7.
// Pending additions are not counted until they have been brought in.
int lp_del_map_size(const Problem *lp, bool rows) {
    const LpData *d = lp->data;
    return rows ? (d->rows > 0 ? d->rows : 1) : (d->range_end > 0 ? d->range_end : 1);
}

// A map with enough room holds the old-to-new indices after the deletion. One that is too small is
// not an error: a private map is used and the buffer stays untouched.
int lp_del_range_into(Environment *env, Problem *lp, int begin, int end, bool rows, int *map,
                      int map_size) {
    return delete_range(env, lp, begin, end, rows, map, map_size);
}

int lp_del_set_rows(Environment *env, Problem *lp, int *delstat) {
    return delete_set(env, lp, delstat, true);
}

int lp_del_set_cols(Environment *env, Problem *lp, int *delstat) {
    return delete_set(env, lp, delstat, false);
}

static int delete_names(Environment *env, Problem *lp, bool rows) {
    int status = lp_make_current(env, lp);
    if (!status) {
        LpData *d = lp->data;
        // The lookup and the scan record go together with the names, so neither outlives them.
        name_lookup_free(rows ? &d->row_lookup : &d->col_lookup);
        default_scan_drop(rows ? &d->row_number_scan : &d->col_number_scan);
        if (rows) {
            mem_free(&d->rownames);
            mem_free(&d->rowname_store);
            d->rowname_store_capacity = 0;
            d->row_default_counter = -1;
        } else {
            mem_free(&d->colnames);
            mem_free(&d->colname_store);
            d->colname_store_capacity = 0;
            d->col_default_counter = -1;
        }
    }
    return status;
}

int lp_delete_row_names(Environment *env, Problem *lp) { return delete_names(env, lp, true); }
int lp_delete_col_names(Environment *env, Problem *lp) { return delete_names(env, lp, false); }

// Row names go first; if that fails, the column names are left alone and the status is returned.
int lp_del_names(Environment *env, Problem *lp) {
    lp_note_change(env, lp, ChangeCode::NamesChanged);
    int status = lp_delete_row_names(env, lp);
    if (!status) status = lp_delete_col_names(env, lp);
    return status;
}
