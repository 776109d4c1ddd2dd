// The crush workspace of a presolve record: the entry lists the form walks go through, the
// column maps they read, and one scatter array per thread. Parallel branch-and-cut builds all
// of it before its threads start, so that the workers only read the shared parts and each
// writes its own array.
#include <algorithm>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "model/model.h"
#include "presolve/presolve.h"

namespace {

// Fills *list with the entries that match, oldest first (newest_first false) or newest
// first; the count goes to *len (0 leaves the array NULL). 0 or QVRERR_NO_MEMORY.
template <class Entry, class Match>
int build_list(const Entry *newest, Match match, bool newest_first, void **list, int *len) {
    int n = 0;
    for (const Entry *e = newest; e; e = e->prev) n += match(e) ? 1 : 0;
    const Entry **a = nullptr;
    if (n > 0) {
        a = alloc_array<const Entry *>(n);
        if (!a) return QVRERR_NO_MEMORY;
        int k = newest_first ? 0 : n;
        for (const Entry *e = newest; e; e = e->prev)
            if (match(e)) a[newest_first ? k++ : --k] = e;
    }
    *list = a;
    *len = n;
    return 0;
}

bool crush_kind(const PostsolveEntry *e) {
    switch (e->kind) {
    case RK_FIXED:
    case RK_AT_LOWER:
    case RK_AT_UPPER:
    case RK_SINGLETON_FIX:
    case RK_SUBSTITUTED:
    case RK_FREE_ZERO:
    case RK_FREE_SINGLETON:
    case RK_IMPLIED_FREE_SINGLETON:
    case RK_AGG_SUBSTITUTION:
    case RK_QUADRATIC: return true;
    default: return false;
    }
}

bool merge_kind(const PostsolveEntry *e) {
    return e->kind == RK_DUPLICATE || e->kind == RK_DUPLICATE_SPLIT || e->kind == RK_RANGED_PAIR;
}

}  // namespace

int crush_list_build_lp(PresolveData *p) {
    return build_list(p->stack, crush_kind, false, &p->crush_list, &p->crush_list_len);
}

int crush_list_build_mip(PresolveData *p) {
    // Fixed values and substitutions.
    auto match = [](const MipPostsolveEntry *e) { return e->count < 1 || e->ind[0] >= 0; };
    return build_list(p->mip_list, match, false, &p->crush_list, &p->crush_list_len);
}

int merge_list_build_lp(PresolveData *p) {
    return build_list(p->stack, merge_kind, true, &p->merge_list, &p->merge_list_len);
}

int merge_list_build_mip(PresolveData *p) {
    auto match = [](const MipPostsolveEntry *e) {
        return e->count < 1 || e->ind[0] == -3 || e->ind[0] == -4 || e->ind[0] == -5;
    };
    return build_list(p->mip_list, match, true, &p->merge_list, &p->merge_list_len);
}

int crush_lists_ready(PresolveData *p, bool crush, bool merge) {
    int status = 0;
    if (crush && p->crush_list_len == -1)
        status = p->is_mip ? crush_list_build_mip(p) : crush_list_build_lp(p);
    if (!status && merge && p->merge_list_len == -1)
        status = p->is_mip ? merge_list_build_mip(p) : merge_list_build_lp(p);
    return status;
}

double *crush_scatter_array(PresolveData *p, int t) {
    if (!p->thread_work[t]) p->thread_work[t] = alloc_zeroed<double>(std::max(p->col_cap, 1));
    return p->thread_work[t];
}

int crush_thread_workspace(Environment *, Problem *lp, int n) {
    PresolveData *p = lp->presolve;
    if (!p) return 0;
    if (n > p->threads) return QVRERR_TOO_MANY_THREADS;
    for (int t = 0; t < n; ++t)
        if (!crush_scatter_array(p, t)) return QVRERR_NO_MEMORY;
    int *status_map = nullptr, *origin_map = nullptr;
    int status = crush_column_maps(lp, &status_map, &origin_map);
    if (!status && !p->bound_values) status = crush_fixed_values(lp);
    if (!status) status = crush_lists_ready(p, true, true);
    return status;
}
