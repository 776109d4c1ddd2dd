// Special ordered sets: installing, extending, deleting and returning them. Within a set the
// members are kept sorted by weight, and two weights closer than kSosWeightGap are refused,
// because branching on a set splits it between two weights.
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/sort.h"
#include "model/changes.h"
#include "model/lin_container.h"
#include "model/mip_ops.h"
#include "model/model.h"
#include "model/validate.h"

namespace {

// Argument checks shared by the copy and the addition, after the zero-size test:
// QVRERR_BAD_ARGUMENT, QVRERR_NULL_POINTER, the DATACHECK checks, and the begin and index checks
// that run always because the arrays are read through them.
int sos_check_args(Environment *env, const Problem *lp, int numsos, int numsosnz,
                   const char *types, const int *priorities, const int *begin,
                   const int *members, const double *weights) {
    if (numsos < 0 || numsosnz < 0) return QVRERR_BAD_ARGUMENT;
    if (!types || !begin || !members || !weights) return QVRERR_NULL_POINTER;
    const int cols = lp->data->cols;
    int status = 0;
    if (lp_datacheck_on(env)) {
        status = lp_check_sparse_lists(env, 'c', cols, numsos, numsosnz, begin, members, weights);
        if (!status) status = lp_check_sostypes(env, numsos, types);
        if (!status) status = lp_check_priorities(env, numsos, priorities);
        if (status) return status;
    }
    status = lp_check_begin_ascending(env, numsos, numsosnz, begin);
    if (!status)
        status = lp_check_index_range(env, 'c', cols, numsosnz - begin[0], members + begin[0]);
    return status;
}

// Sorts the members of sets first..count-1 by weight; Err::SosWeightsNotUnique when two weights of
// a set are closer than the gap.
int sos_sort_sets(SosData *s, int first) {
    for (int k = first; k < s->count; ++k) {
        const int b = s->beg[k], n = s->beg[k + 1] - b;
        sort_dbl_asc_with_int(n, s->wt + b, s->ind + b);
        for (int p = b + 1; p < b + n; ++p)
            if (s->wt[p] - s->wt[p - 1] < kSosWeightGap) return Err::SosWeightsNotUnique;
    }
    return 0;
}

}  // namespace

namespace {

int copy_sos(Environment *env, Problem *lp, int numsos, int numsosnz, const char *types,
             const int *priorities, const int *begin, const int *members, const double *weights,
             bool keep_empty_sets) {
    int status = lp_make_current(env, lp);
    if (status) return status;
    LpData *d = lp->data;
    // A refused copy changes nothing: the arguments are checked and the new sets built before
    // the column types are made and the old sets dropped.
    const bool empty = numsos == 0 || (numsosnz == 0 && !keep_empty_sets);
    static const int no_member = 0;
    static const double no_weight = 0.0;
    if (!empty && numsosnz == 0) {   // sets without members read nothing from these
        if (!members) members = &no_member;
        if (!weights) weights = &no_weight;
    }
    if (!empty)
        status = sos_check_args(env, lp, numsos, numsosnz, types, priorities, begin, members,
                                weights);
    if (status) return status;
    if (empty) {
        if (!d->ctype && (status = mip_ctype_alloc_continuous(env, lp)) != 0) return status;
        sos_free(&d->sos);
        lp_note_change(env, lp, ChangeCode::SetsChanged);
        lp_set_type_from_data(lp);
        return 0;
    }
    // The new sets are built and sorted before anything of the problem changes, so that a
    // refusal for close weights or a failed allocation keeps the sets the problem held.
    const int nz = numsosnz - begin[0];
    SosData *s = alloc_zeroed<SosData>(1);
    if (!s) return QVRERR_NO_MEMORY;
    s->type = alloc_array<char>(numsos);
    s->beg = alloc_array<int>(numsos + 1);
    s->ind = alloc_array<int>(nz);
    s->wt = alloc_array<double>(nz);
    if (priorities) s->priority = alloc_array<int>(numsos);
    if (!s->type || !s->beg || !s->ind || !s->wt || (priorities && !s->priority)) {
        sos_free(&s);
        return QVRERR_NO_MEMORY;
    }
    s->count = numsos;
    std::memcpy(s->type, types, numsos);
    if (priorities) std::memcpy(s->priority, priorities, sizeof(int) * numsos);
    for (int k = 0; k < numsos; ++k) s->beg[k] = begin[k] - begin[0];
    s->beg[numsos] = nz;
    std::memcpy(s->ind, members + begin[0], sizeof(int) * nz);
    std::memcpy(s->wt, weights + begin[0], sizeof(double) * nz);
    status = sos_sort_sets(s, 0);
    if (!status && !mip_data_ensure(lp)) status = QVRERR_NO_MEMORY;
    if (!status && !d->ctype) status = mip_ctype_alloc_continuous(env, lp);
    if (status) {
        sos_free(&s);
        return status;
    }
    sos_free(&d->sos);
    lp_note_change(env, lp, ChangeCode::SetsChanged);
    d->sos = s;
    lp_set_type_from_data(lp);
    return 0;
}

}  // namespace

int mip_copy_sos(Environment *env, Problem *lp, int numsos, int numsosnz, const char *types,
                 const int *priorities, const int *begin, const int *members,
                 const double *weights) {
    return copy_sos(env, lp, numsos, numsosnz, types, priorities, begin, members, weights,
                    false);
}

int mip_copy_read_sos(Environment *env, Problem *lp, int numsos, int numsosnz,
                      const char *types, const int *priorities, const int *begin,
                      const int *members, const double *weights) {
    return copy_sos(env, lp, numsos, numsosnz, types, priorities, begin, members, weights,
                    true);
}

int mip_add_sos(Environment *env, Problem *lp, int numsos, int numsosnz, const char *types,
                const int *priorities, const int *begin, const int *members,
                const double *weights) {
    int status = lp_make_current(env, lp);
    if (status) return status;
    LpData *d = lp->data;
    // The arguments are checked before the column types are made: a refused call, or one
    // that adds nothing, leaves an LP an LP.
    if (numsos != 0 && numsosnz != 0)
        status = sos_check_args(env, lp, numsos, numsosnz, types, priorities, begin, members,
                                weights);
    if (status || numsos == 0 || numsosnz == 0) return status;
    if (!d->sos)
        return mip_copy_sos(env, lp, numsos, numsosnz, types, priorities, begin, members,
                            weights);
    if (!d->ctype && (status = mip_ctype_alloc_continuous(env, lp)) != 0) return status;
    SosData *s = d->sos;
    const int old_sets = s->count, old_nz = s->beg[old_sets];
    const int sets = old_sets + numsos, nz = old_nz + numsosnz - begin[0];
    const bool fresh_priority = priorities && !s->priority;
    // The arrays grow in place and the old sets keep their places in them, so a failure at
    // any point leaves the sets the problem had: the count is raised only on success.
    bool grown = realloc_array(&s->type, sets) && realloc_array(&s->beg, sets + 1) &&
                 realloc_array(&s->ind, nz) && realloc_array(&s->wt, nz);
    if (grown && (priorities || s->priority)) {
        grown = realloc_array(&s->priority, sets);
        if (grown && fresh_priority) std::memset(s->priority, 0, sizeof(int) * old_sets);
    }
    if (!grown) {
        if (fresh_priority) mem_free(&s->priority);
        return QVRERR_NO_MEMORY;
    }
    std::memcpy(s->type + old_sets, types, numsos);
    for (int k = 0; s->priority && k < numsos; ++k)
        s->priority[old_sets + k] = priorities ? priorities[k] : 0;
    for (int k = 0; k < numsos; ++k) s->beg[old_sets + k] = old_nz + begin[k] - begin[0];
    s->beg[sets] = nz;
    std::memcpy(s->ind + old_nz, members + begin[0], sizeof(int) * (nz - old_nz));
    std::memcpy(s->wt + old_nz, weights + begin[0], sizeof(double) * (nz - old_nz));
    s->count = sets;
    status = sos_sort_sets(s, old_sets);
    if (status) {
        // Sets with repeated weights are refused; the sets before them stand.
        s->count = old_sets;
        s->beg[old_sets] = old_nz;
        if (fresh_priority) mem_free(&s->priority);
        return status;
    }
    lp_note_change(env, lp, ChangeCode::SetsChanged);
    lp_set_type_from_data(lp);
    return 0;
}

int mip_del_set_sos(Environment *env, Problem *lp, int *flags) {
    int status = lp_make_current(env, lp);
    if (status) return status;
    SosData *s = lp->data->sos;
    if (!s) return 0;
    if (!flags) return QVRERR_NULL_POINTER;
    // Sets that extension constraints added go only with them; the others may move.
    status = lin_guard_delsetsos(env, lp, lp->data->lin, flags);
    if (status) return status;
    lp_note_change(env, lp, ChangeCode::SetsChanged);
    int kept = 0, at = 0;
    for (int k = 0; k < s->count; ++k) {
        if (flags[k]) {
            flags[k] = -1;
            continue;
        }
        flags[k] = kept;
        const int b = s->beg[k], e = s->beg[k + 1];
        s->type[kept] = s->type[k];
        if (s->priority) s->priority[kept] = s->priority[k];
        s->beg[kept] = at;
        for (int p = b; p < e; ++p, ++at) {
            s->ind[at] = s->ind[p];
            s->wt[at] = s->wt[p];
        }
        ++kept;
    }
    s->beg[kept] = at;
    s->count = kept;
    if (kept == 0) sos_free(&lp->data->sos);
    return 0;
}

int mip_get_sos(Environment *env, Problem *lp, int *numsosnz, char *types, int *priorities,
                int *begin, int *members, double *weights, int space, int *surplus, int first,
                int last) {
    const SosData *s = lp->data->sos;
    if (!s) return Err::NoSos;
    if (!surplus) return QVRERR_NULL_POINTER;
    if (!err_check_begin_end(env, "QVRgetsos", first, last, 0, s->count))
        return QVRERR_INDEX_RANGE;
    const int base = s->beg[first], needed = s->beg[last + 1] - base;
    *surplus = space - needed;
    if (*surplus < 0 || space == 0) {
        if (begin)
            for (int k = first; k <= last; ++k) begin[k - first] = 0;
        if (*surplus >= 0) return 0;
        return space == 0 ? -QVRERR_NEGATIVE_SURPLUS : QVRERR_NEGATIVE_SURPLUS;
    }
    if (!numsosnz || !types || !begin || !members || !weights) return QVRERR_NULL_POINTER;
    *numsosnz = needed;
    for (int k = first; k <= last; ++k) {
        begin[k - first] = s->beg[k] - base;
        types[k - first] = s->type[k];
        if (priorities) priorities[k - first] = s->priority ? s->priority[k] : 0;
    }
    std::memcpy(members, s->ind + base, sizeof(int) * needed);
    std::memcpy(weights, s->wt + base, sizeof(double) * needed);
    return 0;
}
