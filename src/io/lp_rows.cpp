// The growing records of the LP reader: row sets, the list of quadratic terms of a line and
// the column-wise store that sums quadratic coefficients.
#include <algorithm>

#include "env/error_codes.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "io/lp_format.h"
#include "qovra.h"

// ---- Row sets ------------------------------------------------------------------------------

int lpf_rowset_create(LpRowSet *set, int rows, int nonzeros) {
    *set = LpRowSet{};
    // A request for zero rows or entries still gets room for one, so no array has length zero and
    // the capacities start at 1 or more.
    rows = std::max(rows, 1);
    nonzeros = std::max(nonzeros, 1);
    set->begin = alloc_array<int>(static_cast<size_t>(rows) + 1);
    set->ind = alloc_array<int>(static_cast<size_t>(nonzeros));
    set->val = alloc_array<double>(static_cast<size_t>(nonzeros));
    set->sense = alloc_array<char>(static_cast<size_t>(rows));
    set->rhs = alloc_array<double>(static_cast<size_t>(rows));
    int status = 0;
    // The product is formed in 64 bits because 17 * rows passes the int range above 126322567
    // rows; the cap comes before the narrowing cast.
    int64_t bytes = std::min<int64_t>(int64_t{17} * rows, kNamesMaxBytes);
    set->names = names_create(rows, static_cast<int>(bytes), 'c', 0, &status);
    // One check after all the allocations is enough: the set was zeroed first, so the free routine
    // meets either a real pointer or NULL in each field.
    if (!set->begin || !set->ind || !set->val || !set->sense || !set->rhs || !set->names) {
        lpf_rowset_free(set);
        return QVRERR_NO_MEMORY;
    }
    names_set_flag(set->names, 1);
    names_set_grow_names(set->names, 4000);
    names_set_grow_bytes(set->names, 68000);
    // Entries go in one after the other: large pages spare the faults of first touch.
    mem_advise_large(set->ind, sizeof(int) * static_cast<size_t>(nonzeros));
    mem_advise_large(set->val, sizeof(double) * static_cast<size_t>(nonzeros));
    set->row_cap = rows;
    set->nz_cap = nonzeros;
    set->begin[0] = 0;
    return 0;
}

// Empties the set but keeps its arrays and capacities for reuse. It writes begin[0], so the set
// must have been created and not freed.
void lpf_rowset_clear(LpRowSet *set) {
    set->count = 0;
    set->nz = 0;
    set->begin[0] = 0;
    names_clear(set->names);
}

void lpf_rowset_free(LpRowSet *set) {
    mem_free(&set->begin);
    mem_free(&set->ind);
    mem_free(&set->val);
    mem_free(&set->sense);
    mem_free(&set->rhs);
    names_free(&set->names);
    set->count = set->nz = set->row_cap = set->nz_cap = 0;
}

// Gives the next size for a full array. With step 4000, 1 becomes 3, 4000 becomes 8000 and 10000
// becomes 15000. A result above limit is cut to it, so the error comes only once cap has reached
// limit; *out is then left unset.
int lpf_next_capacity(int cap, int step, int limit, int *out) {
    if (cap >= limit) return Err::ProblemTooLarge;
    // Past the step the growth is at least half the capacity, so n items cost O(n) copying.
    int64_t n = cap >= step ? int64_t{cap} + std::max(step, cap / 2) : 2 * int64_t{cap} + 1;
    *out = static_cast<int>(std::min<int64_t>(n, limit));
    return 0;
}

// Prepares for one more name of the greatest length with its terminator, whatever the real length
// turns out to be. The growth step scales with the table: at capacity 10000 and step_names 4000 it
// becomes 5000.
void lpf_names_room(NameTable *t, int step_names, int step_bytes) {
    if (t->count >= t->capacity) names_set_grow_names(t, std::max(step_names, t->capacity / 2));
    if (t->used + kLpNameMax + 1 > t->pool_capacity)
        names_set_grow_bytes(t, std::max(step_bytes, t->pool_capacity / 2));
}

// Call before writing row number count. begin gets one element more than the other arrays, for the
// end of the last row.
int lpf_rowset_grow_rows(LpRowSet *set) {
    if (set->count < set->row_cap) return 0;
    int cap = 0;
    int status = lpf_next_capacity(set->row_cap, 4000, kLpRowLimit, &cap);
    if (status) return status;
    if (!realloc_array(&set->begin, static_cast<size_t>(cap) + 1) ||
        !realloc_array(&set->sense, static_cast<size_t>(cap)) ||
        !realloc_array(&set->rhs, static_cast<size_t>(cap)))
        return QVRERR_NO_MEMORY;
    // Raised only after all three arrays have grown, so a failure midway never leaves row_cap
    // above the length of one of them.
    set->row_cap = cap;
    return 0;
}

// Appends one entry at the end. It neither touches begin or count nor looks for an earlier entry
// of the same column, so closing the row and merging repeats are left to the caller.
int lpf_rowset_add(LpRowSet *set, int col, double value) {
    if (set->nz >= set->nz_cap) {
        int cap = 0;
        int status = lpf_next_capacity(set->nz_cap, 60000, kLpNzLimit, &cap);
        if (status) return status;
        if (!realloc_array(&set->ind, static_cast<size_t>(cap)) ||
            !realloc_array(&set->val, static_cast<size_t>(cap)))
            return QVRERR_NO_MEMORY;
        // A grown array may lie at a new address, so the advice given at creation has to be
        // repeated.
        mem_advise_large(set->ind, sizeof(int) * static_cast<size_t>(cap));
        mem_advise_large(set->val, sizeof(double) * static_cast<size_t>(cap));
        set->nz_cap = cap;
    }
    set->ind[set->nz] = col;
    set->val[set->nz] = value;
    ++set->nz;
    return 0;
}

// ---- Quadratic terms -----------------------------------------------------------------------

int lpf_qterms_create(LpQuadTermList *list) {
    *list = LpQuadTermList{};
    list->col1 = alloc_array<int>(20);
    list->col2 = alloc_array<int>(20);
    list->coef = alloc_array<double>(20);
    if (!list->col1 || !list->col2 || !list->coef) {
        lpf_qterms_free(list);
        return QVRERR_NO_MEMORY;
    }
    list->cap = 20;
    return 0;
}

int lpf_qterms_add(LpQuadTermList *list, int col1, int col2, double coef) {
    if (list->count >= list->cap) {
        // Tested before doubling, so 2 * cap + 10 can neither overflow nor pass the limit. The
        // sizes run 20, 50, 110 and so on.
        if (list->cap > (kLpNzLimit - 10) / 2) return Err::ProblemTooLarge;
        int cap = 2 * list->cap + 10;
        if (!realloc_array(&list->col1, static_cast<size_t>(cap)) ||
            !realloc_array(&list->col2, static_cast<size_t>(cap)) ||
            !realloc_array(&list->coef, static_cast<size_t>(cap)))
            return QVRERR_NO_MEMORY;
        list->cap = cap;
    }
    list->col1[list->count] = col1;
    list->col2[list->count] = col2;
    list->coef[list->count] = coef;
    ++list->count;
    return 0;
}

void lpf_qterms_free(LpQuadTermList *list) {
    mem_free(&list->col1);
    mem_free(&list->col2);
    mem_free(&list->coef);
    list->count = list->cap = 0;
}

// ---- Quadratic store -----------------------------------------------------------------------

static int qstore_cover(LpQuadTermStore *s, int index) {
    // Heads exist for columns 0 to ncols - 1; a larger index extends them.
    if (index < s->ncols) return 0;
    int64_t n = s->ncols >= 12000 ? int64_t{s->ncols} + std::max(12000, s->ncols / 2)
                                  : 2 * int64_t{s->ncols} + 1;
    // A jump far ahead also leaves spare room: with 100 heads, index 5000 gives 10000 rather than
    // 201.
    n = std::max<int64_t>(n, 2 * int64_t{index});
    n = std::max<int64_t>(n, index + 1);
    if (n > kLpItemLimit) return Err::ProblemTooLarge;
    if (!realloc_array(&s->head, static_cast<size_t>(n))) return QVRERR_NO_MEMORY;
    // -1 marks an empty column; without it the list walks would follow garbage indices.
    std::fill(s->head + s->ncols, s->head + n, -1);
    s->ncols = static_cast<int>(n);
    return 0;
}

// Adds value at (col, row). Each column is a linked list in increasing row order, threaded through
// next, and holds a row at most once, so a repeated position is summed. The search is linear in
// the column's length.
int lpf_qstore_add(LpQuadTermStore *s, int col, int row, double value) {
    int status = qstore_cover(s, std::max(col, row));
    if (status) return status;
    // Find the entry of this row, or the place after which it belongs.
    int prev = -1;
    int at = s->head[col];
    while (at >= 0 && s->row[at] < row) {
        prev = at;
        at = s->next[at];
    }
    if (at >= 0 && s->row[at] == row) {
        s->val[at] += value;
        return 0;
    }
    // Reached only for a new position, so a full store can still sum into existing entries. prev
    // and at are indices, not pointers, and stay valid when the arrays move.
    if (s->nz >= s->cap) {
        if (s->cap >= kLpNzLimit) return Err::ProblemTooLarge;
        int64_t n = s->cap >= 60000 ? int64_t{s->cap} + std::max(60000, s->cap / 2)
                                    : 2 * int64_t{s->cap} + 1;
        n = std::min<int64_t>(n, kLpNzLimit);
        size_t m = static_cast<size_t>(n);
        if (!realloc_array(&s->next, m) || !realloc_array(&s->row, m) ||
            !realloc_array(&s->val, m))
            return QVRERR_NO_MEMORY;
        s->cap = static_cast<int>(n);
    }
    int k = s->nz++;
    s->row[k] = row;
    s->val[k] = value;
    // Links the entry between prev and at. If a column holds rows 1 and 5, adding row 4 makes it
    // point to row 5 and row 1 point to it.
    s->next[k] = at;
    if (prev < 0) s->head[col] = k;
    else s->next[prev] = k;
    return 0;
}

// Stores a symmetric matrix: a product is split over both triangles and a square goes whole on the
// diagonal. 6 x*y adds 3 at (x, y) and 3 at (y, x), while 4 x^2 adds 4 at (x, x). On an error the
// terms already added stay in the store.
int lpf_qstore_commit(const LpQuadTermList *list, LpQuadTermStore *store) {
    for (int k = 0; k < list->count; ++k) {
        int i = list->col1[k], j = list->col2[k];
        double c = list->coef[k];
        int status = i != j ? lpf_qstore_add(store, i, j, c / 2)
                            : lpf_qstore_add(store, i, i, c);
        if (!status && i != j) status = lpf_qstore_add(store, j, i, c / 2);
        if (status) return status;
    }
    return 0;
}

// The heads must be reset along with nz, or they would lead to slots that later entries reuse. The
// memory is kept.
void lpf_qstore_clear(LpQuadTermStore *s) {
    std::fill(s->head, s->head + s->ncols, -1);
    s->nz = 0;
}

void lpf_qstore_free(LpQuadTermStore *s) {
    mem_free(&s->head);
    mem_free(&s->next);
    mem_free(&s->row);
    mem_free(&s->val);
    *s = LpQuadTermStore{};
}

void lpf_qstore_to_columns(int n, const LpQuadTermStore *s, int *beg, int *cnt, int *ind,
                           double *val) {
    // Packs the lists into consecutive arrays, rows increasing within each column. ind and val
    // need room for the entries of the first n columns; sums that cancelled to zero are copied
    // too, and no closing beg[n] is written.
    int k = 0;
    for (int j = 0; j < n; ++j) {
        beg[j] = k;
        // The store may have fewer heads than the problem has columns; those beyond it come out
        // empty.
        for (int at = j < s->ncols ? s->head[j] : -1; at >= 0; at = s->next[at]) {
            ind[k] = s->row[at];
            val[k] = s->val[at];
            ++k;
        }
        cnt[j] = k - beg[j];
    }
}
