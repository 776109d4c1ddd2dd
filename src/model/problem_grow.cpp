// Growth of a problem's capacities.
#include <cstdint>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "model/model.h"
#include "model/quadratic.h"

// Reallocates the block's array and the caller's copy together; false on failure (both keep
// the old array).
template <class T> static bool grow_pair(T **block, T **caller, int n) {
    // The caller's variable is written only after the reallocation succeeded, so block and caller
    // agree on either outcome. A NULL caller grows the block alone.
    if (!realloc_array(block, n)) return false;
    if (caller) *caller = *block;
    return true;
}

// An optional array of the block: the argument must be given and equal when the block holds
// one (Err::GrowthArgMismatch); grown to n.
template <class T> static int grow_optional(T **block, T **caller, int n, int *failed) {
    // An absent array stays absent: nothing is allocated and the caller's variable is not touched.
    // A mismatch comes back as the return value, a memory shortage only through *failed, which is
    // never cleared here.
    if (!*block) return 0;
    if (!caller || *caller != *block) return Err::GrowthArgMismatch;
    if (!grow_pair(block, caller, n)) *failed = 1;
    return 0;
}

// A default-number scan that covered a name array which moved covers it at its new place.
static void follow_moved_names(DefaultNumberScan *scan, char **old_names, char **names) {
    // old_names may already be released, so it is only compared, not read through. A scan over
    // some other array keeps its pointer.
    if (old_names && scan->names == old_names) scan->names = names;
}

// A kept scale array grown from old_n to n, new items 1; the active scale follows it when it
// pointed at it.
static void grow_saved_scale(double **saved, double **active, int old_n, int n, int *failed) {
    if (!*saved) return;
    // This must be settled before the reallocation: once *saved has moved, the comparison could no
    // longer tell that the active scale shared the array.
    bool follows = *active == *saved;
    if (realloc_array(saved, n)) {
        // Filling starts at the old capacity, not at the number of items in use. With old_n 100
        // and n 150, items 100 to 149 become 1.0.
        for (int k = old_n; k < n; ++k) (*saved)[k] = 1.0;
    } else {
        *failed = 1;
    }
    // After a failed reallocation *saved still holds the old array, so this assignment then
    // changes nothing.
    if (follows) *active = *saved;
}

// Grows whichever start arrays exist, column and row ones separately; absent ones are not created,
// and a dimension that does not rise is skipped. The new tails are given no values here. It stops
// at the first failure, leaving the arrays already grown larger than the recorded capacity.
int lp_start_grow(StartInfo *s, int old_cols, int old_rows, int new_cols, int new_rows) {
    if (!s) return 0;
    if (new_cols > old_cols) {
        if (s->cstat && !realloc_array(&s->cstat, new_cols)) return QVRERR_NO_MEMORY;
        if (s->x && !realloc_array(&s->x, new_cols)) return QVRERR_NO_MEMORY;
        if (s->dj && !realloc_array(&s->dj, new_cols)) return QVRERR_NO_MEMORY;
        if (s->pnorm_col && !realloc_array(&s->pnorm_col, new_cols)) return QVRERR_NO_MEMORY;
    }
    if (new_rows > old_rows) {
        if (s->rstat && !realloc_array(&s->rstat, new_rows)) return QVRERR_NO_MEMORY;
        if (s->slack && !realloc_array(&s->slack, new_rows)) return QVRERR_NO_MEMORY;
        if (s->pi && !realloc_array(&s->pi, new_rows)) return QVRERR_NO_MEMORY;
        if (s->pnorm_row && !realloc_array(&s->pnorm_row, new_rows)) return QVRERR_NO_MEMORY;
        if (s->dnorm && !realloc_array(&s->dnorm, new_rows)) return QVRERR_NO_MEMORY;
        if (s->dnorm_head && !realloc_array(&s->dnorm_head, new_rows)) return QVRERR_NO_MEMORY;
    }
    return 0;
}

// Moves every name pointer of names[0..n) by the distance the store moved.
static void rebase_names(char **names, int n, const char *old_store, char *new_store) {
    // An unmoved store leaves every pointer valid, so there is nothing to do.
    if (!names || old_store == new_store) return;
    // The old store may be gone after its reallocation, so offsets are taken on integer addresses.
    // A name at 1012 in a store that began at 1000 has offset 12 and lands at new_store + 12.
    // Every non-null name must therefore point into the old store.
    uintptr_t base = reinterpret_cast<uintptr_t>(old_store);
    for (int i = 0; i < n; ++i)
        if (names[i]) names[i] = new_store + (reinterpret_cast<uintptr_t>(names[i]) - base);
}

// Works in stages: compare the requests with the recorded capacities, check the caller's pointers,
// reallocate group by group, then record the new capacities. The pointer arguments are the
// caller's own copies of the block's arrays and are updated as each array moves, so they stay
// usable even after an error return.
int lp_grow_capacity(Environment *env, Problem *lp, double **obj, double **rhs, char **sense,
                     int **matbeg, int **matcnt, int **matind, double **matval, double **lb,
                     double **ub, double **rngval, char ***colnames, char **colname_store,
                     char ***rownames, char **rowname_store, char **ctype, int col_capacity,
                     int row_capacity, int nz_capacity, int colname_store_capacity,
                     int rowname_store_capacity, int qp_nz) {
    LpData *d = lp->data;
    // A zero here is refused even if that dimension would not grow; zero name store capacities are
    // accepted and mean no growth.
    if (col_capacity == 0 || row_capacity == 0 || nz_capacity == 0) return Err::ZeroCapacity;
    // A request at or below the present capacity is ignored, so nothing shrinks.
    bool grow_cols = col_capacity > d->col_capacity;
    bool grow_rows = row_capacity > d->row_capacity;
    bool grow_nz = nz_capacity > d->nz_capacity;
    bool grow_cstore = colname_store_capacity > d->colname_store_capacity;
    bool grow_rstore = rowname_store_capacity > d->rowname_store_capacity;

    // Every argument is checked before anything moves, so a mismatch changes nothing.
    if (grow_cols) {
        // Arguments of a group that does not grow are not looked at and may be NULL.
        if (!obj || !matbeg || !matcnt || !lb || !ub) return QVRERR_NULL_POINTER;
        if (*obj != d->obj || *matbeg != d->matbeg || *matcnt != d->matcnt || *lb != d->lb ||
            *ub != d->ub)
            return Err::GrowthArgMismatch;
        // Optional arrays matter only when the block holds them; otherwise the argument is
        // ignored.
        if (d->colnames && (!colnames || *colnames != d->colnames)) return Err::GrowthArgMismatch;
        if (d->ctype && (!ctype || *ctype != d->ctype)) return Err::GrowthArgMismatch;
    }
    if (grow_rows) {
        if (!rhs || !sense) return QVRERR_NULL_POINTER;
        if (*rhs != d->rhs || *sense != d->sense) return Err::GrowthArgMismatch;
        if (d->rngval && (!rngval || *rngval != d->rngval)) return Err::GrowthArgMismatch;
        if (d->rownames && (!rownames || *rownames != d->rownames)) return Err::GrowthArgMismatch;
    }
    if (grow_nz) {
        if (!matind || !matval) return QVRERR_NULL_POINTER;
        if (*matind != d->matind || *matval != d->matval) return Err::GrowthArgMismatch;
    }
    if (grow_cstore) {
        // Growth cannot create a name store: one with a nonzero capacity and its pointer array
        // must already exist.
        if (!d->colname_store_capacity || !d->colname_store || !d->colnames || !colname_store)
            return QVRERR_NULL_POINTER;
        if (*colname_store != d->colname_store) return Err::GrowthArgMismatch;
    }
    if (grow_rstore) {
        if (!d->rowname_store_capacity || !d->rowname_store || !d->rownames || !rowname_store)
            return QVRERR_NULL_POINTER;
        if (*rowname_store != d->rowname_store) return Err::GrowthArgMismatch;
    }

    // The old sizes are read from the block, which is why its capacities must not be raised before
    // this call.
    int st = lp_start_grow(lp->start, d->col_capacity, d->row_capacity,
                           grow_cols ? col_capacity : d->col_capacity,
                           grow_rows ? row_capacity : d->row_capacity);
    if (st) return st;

    int failed = 0;
    if (grow_cols) {
        int n = col_capacity;
        // A failure does not stop the group: the remaining arrays are still tried, and the flag is
        // tested afterwards.
        if (!grow_pair(&d->obj, obj, n)) failed = 1;
        if (!grow_pair(&d->matbeg, matbeg, n)) failed = 1;
        if (!grow_pair(&d->matcnt, matcnt, n)) failed = 1;
        if (!grow_pair(&d->lb, lb, n)) failed = 1;
        if (!grow_pair(&d->ub, ub, n)) failed = 1;
        // matend has no counterpart among the arguments, so only the block's pointer needs
        // updating.
        if (d->matend && !realloc_array(&d->matend, n)) failed = 1;
        if (failed) return QVRERR_NO_MEMORY;
        char **old_names = d->colnames;
        // The returned status can be dropped because a mismatch was ruled out by the checks above;
        // only the memory flag counts.
        grow_optional(&d->colnames, colnames, n, &failed);
        follow_moved_names(&d->col_number_scan, old_names, d->colnames);
        grow_optional(&d->ctype, ctype, n, &failed);
        grow_saved_scale(&d->saved_col_scale, &d->col_scale, d->col_capacity, n, &failed);
        if (failed) return QVRERR_NO_MEMORY;
    }
    if (grow_rows) {
        int n = row_capacity;
        if (!grow_pair(&d->rhs, rhs, n)) failed = 1;
        if (!grow_pair(&d->sense, sense, n)) failed = 1;
        if (d->slack_row && !realloc_array(&d->slack_row, n)) failed = 1;
        if (d->slack_sign && !realloc_array(&d->slack_sign, n)) failed = 1;
        if (failed) return QVRERR_NO_MEMORY;
        grow_optional(&d->rngval, rngval, n, &failed);
        char **old_names = d->rownames;
        grow_optional(&d->rownames, rownames, n, &failed);
        follow_moved_names(&d->row_number_scan, old_names, d->rownames);
        grow_saved_scale(&d->saved_row_scale, &d->row_scale, d->row_capacity, n, &failed);
        if (failed) return QVRERR_NO_MEMORY;
    }
    if (grow_nz) {
        if (!grow_pair(&d->matind, matind, nz_capacity)) failed = 1;
        if (!grow_pair(&d->matval, matval, nz_capacity)) failed = 1;
        if (failed) return QVRERR_NO_MEMORY;
    }
    if (grow_cstore) {
        // The old address is kept because grow_pair overwrites it and the names are rebased
        // against it.
        char *old = d->colname_store;
        if (!grow_pair(&d->colname_store, colname_store, colname_store_capacity))
            return QVRERR_NO_MEMORY;
        // Only the names of existing columns are rebased, in the pointer array as it stands after
        // its own possible move above.
        rebase_names(d->colnames, d->cols, old, d->colname_store);
    }
    if (grow_rstore) {
        char *old = d->rowname_store;
        if (!grow_pair(&d->rowname_store, rowname_store, rowname_store_capacity))
            return QVRERR_NO_MEMORY;
        rebase_names(d->rownames, d->rows, old, d->rowname_store);
    }
    if (lp->qp) {
        // Passes the larger of request and present capacity: a request of 50 against a capacity of
        // 80 passes 80. The call does not depend on the grow flags, as qp_nz is a request of its
        // own.
        st = qp_grow_q(lp, col_capacity > d->col_capacity ? col_capacity : d->col_capacity, qp_nz);
        if (st) return st;
    }
    // The records sized by the old capacities go only now that every array has grown: a
    // failure above leaves the solution, factor and presolved copy as they were, and the
    // arrays already moved are merely larger than their recorded capacity.
    lp_note_change(env, lp,
                   grow_cols ? ChangeCode::ColumnCapacityGrown : ChangeCode::CapacityGrown);
    // Only dimensions that grew are recorded, so a smaller request cannot lower a capacity below
    // what is allocated.
    if (grow_cols) d->col_capacity = col_capacity;
    if (grow_rows) d->row_capacity = row_capacity;
    if (grow_nz) d->nz_capacity = nz_capacity;
    if (grow_cstore) d->colname_store_capacity = colname_store_capacity;
    if (grow_rstore) d->rowname_store_capacity = rowname_store_capacity;
    return 0;
}
