// Warm-start norms of a node: saved from the node LP, restored into a child's LP, serialised
// with the node.
#include <cstring>

#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/serial_bytes.h"
#include "mip/node.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/problem.h"

namespace {

// Frees through the addresses of the fields and zeroes the count with them, so the part reads as
// absent afterwards and can be filled again by node_norms_set_dual.
void drop_dual(NodeNorms *n) {
    mem_free(&n->dual_heads);
    mem_free(&n->dual_norms);
    n->dual_count = 0;
}

void drop_primal(NodeNorms *n) {
    mem_free(&n->primal_cols);
    mem_free(&n->primal_rows);
    n->primal_col_count = 0;
    n->primal_row_count = 0;
}

// Accepts a record that is NULL, which node_norms_save relies on after a failed allocation. The
// arrays go first because the record holds the only pointers to them.
void release(NodeNorms **norms) {
    if (!*norms) return;
    drop_dual(*norms);
    drop_primal(*norms);
    mem_free(norms);
}

// Two parallel blocks of n entries in place of *a and *b of old_n entries: new blocks only
// when the count changes, both made before either is replaced, so a failure changes nothing.
template <class A, class B> bool resize_pair(A **a, B **b, int old_n, int n) {
    // With both blocks present and the count unchanged, the caller overwrites the old entries in
    // place and no allocation can fail.
    if (*a && *b && old_n == n) return true;
    A *na = alloc_array<A>(static_cast<size_t>(n));
    B *nb = alloc_array<B>(static_cast<size_t>(n));
    if (!na || !nb) {
        mem_free(&na);
        mem_free(&nb);
        return false;
    }
    mem_free(a);
    mem_free(b);
    *a = na;
    *b = nb;
    return true;
}

// The negated form of an error of the norm functions, printed once here.
int reported(Environment *env, int status) {
    // err_report takes status by address, so the value negated is the one it leaves there. The
    // sign tells node_norms_restore's caller that the error has already been printed.
    err_report(env, &status);
    return -status;
}

// The dual part of the LP's norms into n; 0 or a status.
int save_dual(Environment *env, Problem *lp, NodeNorms *n) {
    int len = 0;
    // The call with NULL arrays obtains the length. A length of 0 is no error: the dual part stays
    // empty and the status is 0.
    int status = lp_get_dnorms(env, lp, nullptr, nullptr, &len);
    if (status || len <= 0) return status;
    double *norms = alloc_array<double>(static_cast<size_t>(len));
    int *heads = alloc_array<int>(static_cast<size_t>(len));
    status = norms && heads ? 0 : QVRERR_NO_MEMORY;
    int got = 0;
    if (!status) status = lp_get_dnorms(env, lp, norms, heads, &got);
    // The stored part is sized by got, the count the second call delivers, not by the len used for
    // the temporary arrays. node_norms_set_dual copies, so both temporaries are freed below on
    // success and failure alike.
    if (!status) status = node_norms_set_dual(n, got, norms, heads);
    mem_free(&norms);
    mem_free(&heads);
    return status;
}

int save_primal(Environment *env, Problem *lp, NodeNorms *n) {
    int len = 0;
    int status = lp_get_pnorms(env, lp, nullptr, nullptr, &len);
    if (status || len <= 0) return status;
    // The length query yields the number of column norms only; the array for the row norms is
    // sized by the LP's current row count, which is also what gets stored as primal_row_count.
    const int rows = lp->data->rows;
    double *cols = alloc_array<double>(static_cast<size_t>(len));
    double *row_norms = alloc_array<double>(static_cast<size_t>(rows));
    status = cols && row_norms ? 0 : QVRERR_NO_MEMORY;
    int got = 0;
    if (!status) status = lp_get_pnorms(env, lp, cols, row_norms, &got);
    if (!status) status = node_norms_set_primal(n, got, cols, rows, row_norms);
    mem_free(&cols);
    mem_free(&row_norms);
    return status;
}

}  // namespace

NodeNorms *node_norms_create() { return alloc_zeroed<NodeNorms>(1); }

void node_norms_free(NodeAttachment *att) {
    if (att) release(&att->norms);
}

// A count of 0 or less empties the part, and values and heads may then be NULL. Otherwise they
// must not point into n's own arrays: a changed count frees those before the copy is made.
int node_norms_set_dual(NodeNorms *n, int count, const double *values, const int *heads) {
    if (count <= 0) {
        drop_dual(n);
        return 0;
    }
    if (!resize_pair(&n->dual_norms, &n->dual_heads, n->dual_count, count))
        return QVRERR_NO_MEMORY;
    std::memcpy(n->dual_norms, values, sizeof(double) * static_cast<size_t>(count));
    std::memcpy(n->dual_heads, heads, sizeof(int32_t) * static_cast<size_t>(count));
    n->dual_count = count;
    return 0;
}

int node_norms_set_primal(NodeNorms *n, int col_count, const double *col_norms, int row_count,
                          const double *row_norms) {
    if (col_count <= 0) {
        drop_primal(n);
        return 0;
    }
    if (row_count < 0) row_count = 0;
    double *cols = n->primal_cols, *rows = n->primal_rows;
    // The two arrays are judged separately. With 10 columns and 4 rows stored, a call with 10
    // columns and 6 rows keeps the column array and allocates only a new row array.
    const bool cols_kept = cols && n->primal_col_count == col_count;
    const bool rows_kept = rows && n->primal_row_count == row_count;
    if (!cols_kept) cols = alloc_array<double>(static_cast<size_t>(col_count));
    if (!rows_kept) rows = alloc_array<double>(static_cast<size_t>(row_count));
    if (!cols || !rows) {
        // Only blocks made by this call may be freed here; a kept pointer still belongs to n,
        // whose part must survive the failure.
        if (!cols_kept) mem_free(&cols);
        if (!rows_kept) mem_free(&rows);
        return QVRERR_NO_MEMORY;
    }
    if (!cols_kept) mem_free(&n->primal_cols);
    if (!rows_kept) mem_free(&n->primal_rows);
    n->primal_cols = cols;
    n->primal_rows = rows;
    std::memcpy(cols, col_norms, sizeof(double) * static_cast<size_t>(col_count));
    if (row_count) std::memcpy(rows, row_norms, sizeof(double) * static_cast<size_t>(row_count));
    n->primal_col_count = col_count;
    n->primal_row_count = row_count;
    return 0;
}

// The old norms go first, so every early return and failure leaves the attachment empty rather
// than with norms of an earlier basis. The status is not passed on: a node without norms is a
// valid outcome.
void node_norms_save(Environment *env, Problem *lp, NodeAttachment *att) {
    node_norms_free(att);
    const LpSettings *s = run_lp(env);
    const bool dual = (s->dpriind == 2 || s->dpriind == 3) && lp_start_has_dnorms(lp);
    const bool primal = s->ppriind == 2 && lp_start_has_pnorms(lp);
    if (!dual && !primal) return;
    NodeNorms *n = node_norms_create();
    int status = n ? 0 : QVRERR_NO_MEMORY;
    if (!status && dual) status = save_dual(env, lp, n);
    if (!status && primal) status = save_primal(env, lp, n);
    // A record without either part is dropped too, since both length queries can succeed with 0.
    // The record is attached only once it is complete.
    if (status || (!n->dual_count && !n->primal_col_count)) {
        release(&n);
        return;
    }
    att->norms = n;
}

int node_norms_restore(Environment *env, Problem *lp, NodeAttachment *att) {
    NodeNorms *n = att ? att->norms : nullptr;
    if (!n) return 0;
    int status = lp_make_current(env, lp);
    if (status) return reported(env, status);
    const int rows = lp->data->rows;
    // A dual error is held back until the row norms have been extended, so the record grows to the
    // LP's rows even then. If that extension runs out of memory, QVRERR_NO_MEMORY is returned in
    // place of the dual error.
    int dual_status = 0;
    if (n->dual_count > 0) {
        // With 8 saved heads and an LP of 6 rows, the first 6 are installed; with 8 heads and 10
        // rows, all 8.
        const int len = n->dual_count < rows ? n->dual_count : rows;
        dual_status = lp_copy_dnorms(env, lp, n->dual_norms, n->dual_heads, len);
    }
    // lp_copy_pnorms below is given a column count but no row count, so the array has to cover the
    // LP's rows before the call. With 4 saved norms and 6 rows, entries 4 and 5 become 1.0.
    if (n->primal_col_count > 0 && rows > n->primal_row_count) {
        // Rows added since the norms were saved (cuts) start with norm 1.
        if (!realloc_array(&n->primal_rows, static_cast<size_t>(rows))) {
            // This frees the record n points to, so nothing may use n after it.
            node_norms_free(att);
            return QVRERR_NO_MEMORY;
        }
        for (int i = n->primal_row_count; i < rows; ++i) n->primal_rows[i] = 1.0;
        n->primal_row_count = rows;
    }
    if (dual_status) return reported(env, dual_status);
    if (n->primal_col_count > 0) {
        status = lp_copy_pnorms(env, lp, n->primal_cols, n->primal_rows, n->primal_col_count);
        if (status) return reported(env, status);
    }
    return 0;
}

NodeNorms *node_norms_from_parts(const NodeNorms *source) {
    if (!source) return nullptr;
    NodeNorms *n = node_norms_create();
    if (!n) return nullptr;
    // The second call is skipped when the first fails. Either failure releases the half-filled
    // copy and leaves n NULL, which is then the result.
    if (node_norms_set_dual(n, source->dual_count, source->dual_norms, source->dual_heads) ||
        node_norms_set_primal(n, source->primal_col_count, source->primal_cols,
                              source->primal_row_count, source->primal_rows))
        release(&n);
    return n;
}

void node_norms_delete_range(NodeNorms *n, int first_row, int last_row, int first_col,
                             int last_col) {
    if (!n) return;
    // A negative first index also counts as no range, so first_row and first_col are used as
    // positions only when their length is positive.
    const int nrow = last_row >= first_row && first_row >= 0 ? last_row - first_row + 1 : 0;
    const int ncol = last_col >= first_col && first_col >= 0 ? last_col - first_col + 1 : 0;
    if (nrow == 0 && ncol == 0) return;
    // Heads: column j, or -r-1 for the slack of row r.
    int kept = 0;
    // Compacts in place: kept never passes k, so an entry is read before its place is overwritten,
    // and the order of the survivors is unchanged.
    for (int k = 0; k < n->dual_count; ++k) {
        int h = n->dual_heads[k];
        if (h >= 0) {
            if (ncol && h >= first_col && h <= last_col) continue;
            // Deleting columns 2..4 turns head 7 into 4.
            if (ncol && h > last_col) h -= ncol;
        } else {
            // Head -6 is the slack of row 5; deleting rows 1..2 makes that row 3, so the head
            // becomes -4.
            int r = -h - 1;
            if (nrow && r >= first_row && r <= last_row) continue;
            if (nrow && r > last_row) r -= nrow;
            h = -r - 1;
        }
        n->dual_heads[kept] = h;
        n->dual_norms[kept] = n->dual_norms[k];
        ++kept;
    }
    // The arrays keep their old size when some entries survive; from here on dual_count alone says
    // how many are valid.
    if (kept == 0) drop_dual(n);
    else n->dual_count = kept;
    if (n->primal_col_count > 0) {
        // Closes the gap left by len entries from first, clamped to the entries stored: the norms
        // may cover fewer rows than the LP has. Of 10 entries, first 3 and len 2 move entries 5..9
        // down to 3 and leave 8; of 5 entries, first 3 and len 4 just leave 3.
        auto cut = [](double *a, int *count, int first, int len) {
            if (len == 0 || first >= *count) return;
            const int end = first + len < *count ? first + len : *count;
            std::memmove(a + first, a + end, sizeof(double) * static_cast<size_t>(*count - end));
            *count -= end - first;
        };
        int cols = n->primal_col_count;
        int rows = n->primal_row_count;
        cut(n->primal_cols, &cols, first_col, ncol);
        cut(n->primal_rows, &rows, first_row, nrow);
        // The column count decides whether the primal part exists, so row norms left without
        // columns are dropped as well.
        if (cols == 0) drop_primal(n);
        else {
            n->primal_col_count = cols;
            n->primal_row_count = rows;
        }
    }
}

// Must agree byte for byte with what node_norms_serialise writes: 12 for the counts, 8 + 4 for a
// dual entry, 8 for a primal norm. With 3 dual entries, 5 columns and 4 rows that is 12 + 36 + 72
// = 120.
int node_norms_serial_size(const NodeNorms *n) {
    if (!n) return 12;
    int bytes = 12;
    if (n->dual_count > 0) bytes += 12 * n->dual_count;
    if (n->primal_col_count > 0) bytes += 8 * (n->primal_col_count + n->primal_row_count);
    return bytes;
}

unsigned char *node_norms_serialise(const NodeNorms *n, unsigned char *p) {
    const int dual = n ? n->dual_count : 0;
    const int cols = n ? n->primal_col_count : 0;
    // Without columns the row count is written as 0, because node_norms_deserialise rejects rows
    // without columns.
    const int rows = n && cols > 0 ? n->primal_row_count : 0;
    p = ser_put_i32(p, dual);
    p = ser_put_i32(p, cols);
    p = ser_put_i32(p, rows);
    for (int i = 0; i < dual; ++i) p = ser_put_f64(p, n->dual_norms[i]);
    for (int i = 0; i < dual; ++i) p = ser_put_i32(p, n->dual_heads[i]);
    for (int j = 0; j < cols; ++j) p = ser_put_f64(p, n->primal_cols[j]);
    for (int i = 0; i < rows; ++i) p = ser_put_f64(p, n->primal_rows[i]);
    return p;
}

NodeNorms *node_norms_deserialise(const unsigned char **pos, const unsigned char *end,
                                  int *status) {
    const unsigned char *p = *pos;
    *status = 0;
    if (!ser_room(p, end, 3, 4)) {
        *status = Err::TempRead;
        return nullptr;
    }
    const int dual = ser_get_i32(p), cols = ser_get_i32(p + 4), rows = ser_get_i32(p + 8);
    p += 12;
    // The sizes are computed in 64 bits, since counts from a damaged form can be huge: 200000000
    // dual entries need 2400000000 bytes, more than an int holds. Room for the whole body is
    // checked before anything is allocated or read.
    const int64_t primal = cols > 0 ? static_cast<int64_t>(cols) + rows : 0;
    if (dual < 0 || cols < 0 || rows < 0 || (cols == 0 && rows != 0) ||
        !ser_room(p, end, 12 * static_cast<int64_t>(dual) + 8 * primal, 1)) {
        *status = Err::TempRead;
        return nullptr;
    }
    // An empty record still consumes its 12 bytes, so *pos moves past them. On the error returns
    // *pos stays where it was.
    if (dual == 0 && cols == 0) {
        *pos = p;
        return nullptr;
    }
    NodeNorms *n = node_norms_create();
    if (n && dual > 0) {
        n->dual_norms = alloc_array<double>(static_cast<size_t>(dual));
        n->dual_heads = alloc_array<int32_t>(static_cast<size_t>(dual));
        n->dual_count = dual;
    }
    if (n && cols > 0) {
        n->primal_cols = alloc_array<double>(static_cast<size_t>(cols));
        n->primal_rows = alloc_array<double>(static_cast<size_t>(rows));
        n->primal_col_count = cols;
        n->primal_row_count = rows;
    }
    // The allocations are checked together here; release copes with a record in which only some of
    // the arrays exist.
    if (!n || (dual > 0 && (!n->dual_norms || !n->dual_heads)) ||
        (cols > 0 && (!n->primal_cols || !n->primal_rows))) {
        if (n) release(&n);
        *status = QVRERR_NO_MEMORY;
        return nullptr;
    }
    for (int i = 0; i < dual; ++i, p += 8) n->dual_norms[i] = ser_get_f64(p);
    for (int i = 0; i < dual; ++i, p += 4) n->dual_heads[i] = ser_get_i32(p);
    for (int j = 0; j < cols; ++j, p += 8) n->primal_cols[j] = ser_get_f64(p);
    for (int i = 0; i < rows; ++i, p += 8) n->primal_rows[i] = ser_get_f64(p);
    *pos = p;
    return n;
}
