// Renaming rows and columns. Pending items are renamed in the cache, stored ones through a
// name table wrapped around the problem's own arrays. A problem without names of the kind
// gets default names first, so that afterwards every item of the kind has a name.
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/changes.h"
#include "env/default_names.h"
#include "model/growth.h"
#include "model/model.h"
#include "model/name_lookup.h"
#include "model/operations.h"
#include "model/validate.h"

namespace {

// One kind of names of the LpData, seen through the same fields for rows and columns.
struct NameKind {
    // Pointers to the LpData fields rather than copies, so that when a rename or default naming
    // moves an array the problem sees the new one.
    char ***names;
    char **store;
    int *store_capacity;
    int *counter;
    int count;
    int capacity;
    char prefix;
    int growth;
};

NameKind kind_of(Environment *env, LpData *d, bool rows) {
    if (rows)
        return {&d->rownames, &d->rowname_store, &d->rowname_store_capacity,
                &d->row_default_counter, d->rows, d->row_capacity, 'c',
                run_lp(env)->rowgrowth};
    return {&d->colnames, &d->colname_store, &d->colname_store_capacity, &d->col_default_counter,
            d->cols, d->col_capacity, 'x', run_lp(env)->colgrowth};
}

// Works in a fixed order: the old names leave the index and the number scan, the arrays are lent
// to a name table, the table renames, the arrays come back, and the new names are filed. The steps
// before the rename read the old names and those after it the new ones, so none can move across
// it.
int rename_stored(Environment *env, Problem *lp, int count, const int *indices, char **names,
                  bool rows) {
    NameKind k = kind_of(env, lp->data, rows);
    // Bytes in use: up to the end of the name lying furthest into the store. Only a name that
    // grows needs them (the store is packed and widened); shorter or equal names are copied
    // in place, so a rename of one name need not measure all of them.
    bool grows = false;
    for (int i = 0; i < count && !grows; ++i) {
        int p = indices[i];
        // The range tests come first because the later terms read the name at p. An index or name
        // that cannot be measured counts as growing. Replacing "x10" by "x9" fits in place;
        // replacing it by "x100" needs 4 characters where 3 are held.
        grows = p < 0 || p >= k.count || !(*k.names)[p] || !names[i] ||
                std::strlen(names[i]) > std::strlen((*k.names)[p]);
    }
    int used = 0;
    for (int i = 0; grows && i < k.count; ++i) {
        const char *s = (*k.names)[i];
        if (!s) continue;
        // Offset, length and terminator: a 3-character name starting at byte 6 ends at 10.
        int end = (int)(s - *k.store) + (int)std::strlen(s) + 1;
        if (end > used) used = end;
    }
    // The name index re-files the renamed positions when it indexes the present array.
    NameLookup **lookup = rows ? &lp->data->row_lookup : &lp->data->col_lookup;
    // An index over another array or count cannot be re-filed by position. Freeing it leaves NULL,
    // which the unlink and link calls accept.
    if (*lookup && ((*lookup)->names != *k.names || (*lookup)->count != k.count))
        name_lookup_free(lookup);
    name_lookup_unlink(*lookup, count, indices);
    // The default-number scan follows a rename of one name; after a longer list it is
    // dropped, as positions may repeat in it.
    DefaultNumberScan *scan = rows ? &lp->data->row_number_scan : &lp->data->col_number_scan;
    const bool follow_scan = count == 1 && indices[0] >= 0 && indices[0] < k.count &&
                             default_scan_covers(scan, *k.names, k.count, k.prefix);
    // Must precede the rename, since the scan is told the old text.
    if (follow_scan) default_scan_forget(scan, (*k.names)[indices[0]]);
    else default_scan_drop(scan);
    int status = 0;
    NameTable *t = names_wrap_arrays(k.names, k.store, k.capacity, k.count, *k.store_capacity,
                                     used, k.prefix, &status);
    if (!t) {
        // The renamed positions are already out of their chains, so this index would miss them;
        // the next lookup builds a fresh one.
        name_lookup_free(lookup);
        default_scan_drop(scan);
        return status ? status : QVRERR_NO_MEMORY;
    }
    names_set_grow_names(t, k.growth);
    names_set_grow_bytes(t, k.growth * kNameBytesPerItem);
    status = names_rename(t, count, indices, (const char **)names);
    int capacity = 0;
    // Runs before the status is looked at, so that the problem gets its arrays and store size back
    // after a failed rename too.
    names_unwrap_arrays(&t, k.names, k.store, nullptr, &capacity, nullptr, k.store_capacity,
                        nullptr);
    if (status) {
        name_lookup_free(lookup);
        default_scan_drop(scan);
    } else {
        // Uses the array as it stands after unwrapping, which may not be the one the index was
        // built over.
        name_lookup_link(*lookup, *k.names, count, indices);
        if (scan->names) {
            scan->names = *k.names;
            default_scan_include(scan, (*k.names)[indices[0]]);
        }
    }
    return status;
}

// Checks the whole list before changing anything, makes sure names exist, then sends each item to
// the cache or to rename_stored by its index.
int rename(Environment *env, Problem *lp, int count, const int *indices, char **names,
           bool rows) {
    LpData *d = lp->data;
    const int total = rows ? lp_total_rows(lp) : lp_total_cols(lp);
    int status = 0;
    if (lp_datacheck_on(env) && count > 0) {
        status = lp_check_indices_unique(env, rows ? 'r' : 'c', total, count, indices);
        if (!status) status = lp_check_name_array(env, count, names);
        if (status) return status;
    }
    if (count > 0) {
        status = lp_check_index_range(env, rows ? 'r' : 'c', total, count, indices);
        if (status) return status;
        for (int k = 0; k < count; ++k)
            if (!names[k]) return QVRERR_NULL_POINTER;
    }
    lp_note_change(env, lp, ChangeCode::NamesChanged);
    NameKind k = kind_of(env, d, rows);
    if (k.count > 0 && (!*k.names || !*k.store || *k.store_capacity <= 0)) {
        name_lookup_free(rows ? &d->row_lookup : &d->col_lookup);
        default_scan_drop(rows ? &d->row_number_scan : &d->col_number_scan);
        status = lp_make_default_names(0, k.count, k.names, k.capacity, k.store, k.store_capacity,
                                       k.prefix, nullptr, k.counter);
        if (status) return status;
    }
    if (k.count > 0 && (!*k.names || !*k.store)) return Err::NoNames;
    // Placed after the default naming, so an empty list still leaves the stored items named.
    if (count <= 0) return 0;
    const int stored = k.count;
    int pending = 0;
    // Pending items are numbered after the stored ones: with 5 stored and 2 pending, indices 5 and
    // 6 belong to the cache.
    for (int i = 0; i < count; ++i) pending += indices[i] >= stored;
    PendingCache *c = d->cache;
    if (pending == 0) return rename_stored(env, lp, count, indices, names, rows);
    if (pending == count)
        return rows ? lp_cache_chg_rowname(c, stored, *k.names, &d->row_number_scan, count,
                                           indices, names)
                    : lp_cache_chg_colname(c, stored, *k.names, &d->col_number_scan, count,
                                           indices, names);
    int *pi = alloc_array<int>((size_t)pending), *si = alloc_array<int>((size_t)(count - pending));
    char **pn = alloc_array<char *>((size_t)pending);
    char **sn = alloc_array<char *>((size_t)(count - pending));
    if (!pi || !si || !pn || !sn) {
        status = QVRERR_NO_MEMORY;
    } else {
        // Both parts keep the caller's order. With 3 stored, indices 4, 1, 3 split into 4, 3 for
        // pi and 1 for si.
        int np = 0, ns = 0;
        for (int i = 0; i < count; ++i) {
            if (indices[i] >= stored) {
                pi[np] = indices[i];
                pn[np++] = names[i];
            } else {
                si[ns] = indices[i];
                sn[ns++] = names[i];
            }
        }
        status = rows ? lp_cache_chg_rowname(c, stored, *k.names, &d->row_number_scan, np, pi,
                                             pn)
                      : lp_cache_chg_colname(c, stored, *k.names, &d->col_number_scan, np, pi,
                                             pn);
        // The stored names are touched only once the cache has accepted its part.
        if (!status) status = rename_stored(env, lp, ns, si, sn, rows);
    }
    mem_free(&pi);
    mem_free(&si);
    mem_free(&pn);
    mem_free(&sn);
    return status;
}

}  // namespace

// Skips the checks, the change note and the default naming of rename; the names array must already
// exist, as rename_stored reads through it.
int lp_rename_stored_rows(Environment *env, Problem *lp, int count, const int *indices,
                          char **names) {
    return rename_stored(env, lp, count, indices, names, true);
}

int lp_rename_stored_cols(Environment *env, Problem *lp, int count, const int *indices,
                          char **names) {
    return rename_stored(env, lp, count, indices, names, false);
}

int lp_chg_row_name(Environment *env, Problem *lp, int cnt, const int *indices,
                    char **newname) {
    int status = 0;
    if (!status && cnt < 0) status = QVRERR_BAD_ARGUMENT;
    if (!status && cnt > 0 && (!indices || !newname)) status = QVRERR_NULL_POINTER;
    // A count of 0 returns 0 without reaching rename, so no default names are made.
    if (!status && cnt > 0) status = rename(env, lp, cnt, indices, newname, true);
    return status;
}

int lp_chg_col_name(Environment *env, Problem *lp, int cnt, const int *indices,
                    char **newname) {
    int status = 0;
    if (!status && (!indices || !newname)) status = QVRERR_NULL_POINTER;
    // A count of 0 does reach rename, which gives unnamed stored columns default names; both
    // pointers must be set even then.
    if (!status) status = rename(env, lp, cnt, indices, newname, false);
    return status;
}

int lp_chg_name(Environment *env, Problem *lp, int key, int ij,
                const char *newname) {
    int status = 0;
    if (!status && !newname) status = QVRERR_NULL_POINTER;
    if (status) return status;
    lp_note_change(env, lp, ChangeCode::NamesChanged);
    char *name = const_cast<char *>(newname);
    // The addresses of ij and name serve as lists of one entry, so the list form does the
    // checking.
    if (key == 'r') return lp_chg_row_name(env, lp, 1, &ij, &name);
    if (key == 'c') return lp_chg_col_name(env, lp, 1, &ij, &name);
    return 0;
}
