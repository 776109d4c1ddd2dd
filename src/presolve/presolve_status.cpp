// What presolve did with each row and column of the caller's problem: the column status map
// (reduced index or how the column left), the maps between original and reduced indices,
// the values of columns removed at a bound, the SOS index maps, and the protected-columns
// list a caller hands to the next presolve.
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/sub_records.h"
#include "model/validate.h"
#include "presolve/presolve.h"

namespace {

// The start of both status maps: col_state over the internal columns, merged for the columns
// presolve added.
void start_status(const PresolveData *p, int *status) {
    for (int j = 0; j < p->ncols; ++j)
        status[j] = j < p->ncols_orig ? p->col_state[j] : PCS_MERGED;
}

// Scans the half-open range from first up to but not including end. Negative entries are skipped
// before they can be used as an index into status.
bool any_merged(const int *status, const int *ind, int first, int end) {
    for (int q = first; q < end; ++q)
        if (ind[q] >= 0 && status[ind[q]] == PCS_MERGED) return true;
    return false;
}

}  // namespace

// status must have room for p->ncols entries, since start_status writes that many. The replay then
// only turns entries into PCS_MERGED and never takes that mark back, so each entry's test sees the
// marks left by all older ones.
int crush_column_status_lp(Problem *lp, int *status) {
    const PresolveData *p = lp->presolve;
    start_status(p, status);
    // The stack is newest first; the marks spread from older entries to newer ones.
    int count = 0;
    for (const PostsolveEntry *e = p->stack; e; e = e->prev) ++count;
    // At least one slot is requested, so an empty stack still gives an array and a null result can
    // only mean that memory ran out.
    const PostsolveEntry **order = alloc_zeroed<const PostsolveEntry *>(count > 0 ? count : 1);
    if (!order) return QVRERR_NO_MEMORY;
    int k = count;
    // Filling from the back puts the oldest entry at order[0]. With three entries the newest goes
    // to order[2], and the loop below then runs in the order the reductions were made.
    for (const PostsolveEntry *e = p->stack; e; e = e->prev) order[--k] = e;
    for (k = 0; k < count; ++k) {
        const PostsolveEntry *e = order[k];
        switch (e->kind) {
        case RK_SUBSTITUTED:
        case RK_FREE_SINGLETON:
        case RK_IMPLIED_FREE_SINGLETON:
            // ind[0] is the column that left and the columns it depends on start at ind[3], so the
            // scan begins there. One merged column among them is enough to mark it merged as well.
            if (any_merged(status, e->ind, 3, e->count)) status[e->ind[0]] = PCS_MERGED;
            break;
        case RK_AGG_SUBSTITUTION: {
            // The end of the column list is itself stored in ind, just before the list. With mm =
            // 2 it is read from ind[4] and the scan starts at ind[5].
            const int mm = e->count, total = e->ind[mm + 2];
            if (any_merged(status, e->ind, mm + 3, total)) status[e->index] = PCS_MERGED;
            break;
        }
        // Duplicates are marked without looking at other columns, and substitutions made later
        // that refer to them then pick up the mark.
        case RK_DUPLICATE:
        case RK_DUPLICATE_SPLIT: status[e->index] = PCS_MERGED; break;
        default: break;
        }
    }
    mem_free(&order);
    return 0;
}

int crush_column_status_mip(Problem *lp, int *status) {
    const PresolveData *p = lp->presolve;
    start_status(p, status);
    int count = 0;
    for (const MipPostsolveEntry *e = p->mip_list; e; e = e->prev) ++count;
    const MipPostsolveEntry **order =
        alloc_zeroed<const MipPostsolveEntry *>(count > 0 ? count : 1);
    if (!order) return QVRERR_NO_MEMORY;
    int k = count;
    for (const MipPostsolveEntry *e = p->mip_list; e; e = e->prev) order[--k] = e;
    for (k = 0; k < count; ++k) {
        const MipPostsolveEntry *e = order[k];
        // An entry without indices only carries a value, which crush_fixed_values reads, so ind
        // must not be touched here.
        if (e->count < 1) continue;
        const int first = e->ind[0];
        // The leading index selects the case: -3 and -4 mark the column outright, a value of zero
        // or more means that ind holds columns from position 0 on, and any other negative value
        // leaves the status as it was.
        if (first == -3 || first == -4) status[e->col] = PCS_MERGED;
        else if (first >= 0 && any_merged(status, e->ind, 0, e->count))
            status[e->col] = PCS_MERGED;
    }
    mem_free(&order);
    return 0;
}

// Each map is built on first request and then kept in the presolve data, so the pointers handed
// out belong to it and callers must not free them. Either argument may be null if that direction
// isn't wanted. A failed build stores nothing, so a later call tries again.
int crush_column_maps(Problem *lp, int **orig_to_red, int **red_to_orig) {
    PresolveData *p = lp->presolve;
    if (orig_to_red && !p->status_map) {
        int *map = alloc_zeroed<int>(p->col_cap > 0 ? p->col_cap : 1);
        if (!map) return QVRERR_NO_MEMORY;
        int status = p->is_mip ? crush_column_status_mip(lp, map) : crush_column_status_lp(lp, map);
        if (status) {
            mem_free(&map);
            return status;
        }
        p->status_map = map;
    }
    if (red_to_orig && !p->origin_map) {
        int *map = alloc_zeroed<int>(p->col_cap > 0 ? p->col_cap : 1);
        if (!map) return QVRERR_NO_MEMORY;
        for (int j = 0; j < p->col_cap; ++j) map[j] = -1;
        // Inverts col_state directly: col_state[7] = 4 gives map[4] = 7. Negative states are
        // skipped, and reduced columns that nobody claims keep the -1 set above.
        for (int j = 0; j < p->ncols; ++j)
            if (p->col_state[j] >= 0 && p->col_state[j] < p->col_cap) map[p->col_state[j]] = j;
        p->origin_map = map;
    }
    if (orig_to_red) *orig_to_red = p->status_map;
    if (red_to_orig) *red_to_orig = p->origin_map;
    return 0;
}

// The array is allocated once but refilled on each call, with 1e75 standing for a column that has
// no recorded value.
int crush_fixed_values(Problem *lp) {
    PresolveData *p = lp->presolve;
    if (!p) return Err::NotPresolved;
    if (!p->bound_values) {
        p->bound_values = alloc_zeroed<double>(p->col_cap > 0 ? p->col_cap : 1);
        if (!p->bound_values) return QVRERR_NO_MEMORY;
    }
    const LpData *d = lp->data;
    const double *scale = d->col_scale;
    for (int j = 0; j < p->col_cap; ++j) {
        double v = 1e75;
        if (j < p->ncols_orig && p->col_state[j] == PCS_MIP_AT_LB) v = d->lb[j];
        else if (j < p->ncols_orig && p->col_state[j] == PCS_MIP_AT_UB) v = d->ub[j];
        // The marker is left out of the division so that it stays exactly 1e75. A bound of 6 with
        // a scale of 2 is stored as 3.
        if (v != 1e75 && scale) v /= scale[j];
        p->bound_values[j] = v;
    }
    // Recorded values overwrite what the bounds gave and are stored without scaling. The walk runs
    // from newest to oldest, so the oldest entry wins if a column appears twice.
    for (const MipPostsolveEntry *e = p->mip_list; e; e = e->prev)
        if (e->count < 1 && e->col >= 0 && e->col < p->col_cap) p->bound_values[e->col] = e->value;
    return 0;
}

namespace {

// A set counts in the reduced problem when it still orders something: type 1 with two or
// more members, type 2 with three or more, and a member that survived.
bool sos_counts(const SosData *s, const PresolveData *p, int k) {
    // The size is that of the set in the caller's problem, not the number of survivors: a type 1
    // set of three members with one survivor still counts.
    const int size = s->beg[k + 1] - s->beg[k];
    if (!((s->type[k] == '1' && size > 1) || (s->type[k] == '2' && size > 2))) return false;
    for (int q = s->beg[k]; q < s->beg[k + 1]; ++q)
        if (p->col_state[s->ind[q]] >= 0) return true;
    return false;
}

// Both directions of the SOS mapping pass through here, and a null result leaves their output at
// -1.
const SosData *sos_pair(const Problem *lp) {
    const PresolveData *p = lp->presolve;
    if (!p || !p->reduced) return nullptr;
    const SosData *s = lp->data->sos;
    if (!s || s->count < 1 || !p->reduced->data->sos) return nullptr;
    return s;
}

}  // namespace

void crush_sos_to_reduced(Problem *lp, int s, int *t) {
    *t = -1;
    const SosData *sos = sos_pair(lp);
    if (!sos || s < 0 || s >= sos->count || !sos_counts(sos, lp->presolve, s)) return;
    int before = 0;
    // The reduced index is the number of counting sets before s. If sets 0 and 2 count and set 1
    // does not, s = 2 gives 1 and s = 1 gives -1.
    for (int k = 0; k < s; ++k) before += sos_counts(sos, lp->presolve, k);
    *t = before;
}

void crush_sos_to_original(Problem *lp, int *s, int t) {
    *s = -1;
    const SosData *sos = sos_pair(lp);
    if (!sos || t < 0) return;
    for (int k = 0, seen = 0; k < sos->count; ++k) {
        if (!sos_counts(sos, lp->presolve, k)) continue;
        // seen is compared before it grows, so t = 0 picks the first counting set. A t beyond the
        // last one leaves -1.
        if (seen++ == t) {
            *s = k;
            return;
        }
    }
}

int pre_get_prestat(Problem *lp, int *prestat, int *pcstat, int *prstat, int *ocvars,
                    int *orows) {
    if (!lp_is_single(lp)) return QVRERR_NOT_ONE_PROBLEM;
    if (!prestat && !pcstat && !prstat && !ocvars && !orows) return QVRERR_NULL_POINTER;
    PresolveData *p = lp->presolve;
    // Without presolve data the call succeeds and writes only prestat, so the other arrays keep
    // their old contents.
    if (!p) {
        if (prestat) *prestat = 0;
        return 0;
    }
    if (lp_is_qp(lp) && p->mode != 1 && p->mode != 2) return QVRERR_NOT_FOR_QP;
    if (p->dual_form == 1) return Err::NotForDualForm;
    const Problem *red = p->reduced;
    if (prestat) *prestat = red ? 1 : 2;
    const int n = p->ncols_lp;
    if (pcstat || ocvars) {
        int *map = nullptr;
        int status = crush_column_maps(lp, &map, nullptr);
        if (status) return status;
        // The map covers col_cap columns, but only the first ncols_lp are copied, which is the
        // room pcstat needs.
        if (pcstat) std::memcpy(pcstat, map, sizeof(int) * n);
        if (ocvars && red) {
            const int rn = red->data->cols;
            for (int k = 0; k < rn; ++k) ocvars[k] = -1;
            for (int j = 0; j < n; ++j)
                if (map[j] >= 0 && map[j] < rn) ocvars[map[j]] = j;
        }
    }
    // Without a reduced problem prstat, orows and ocvars stay unwritten, while pcstat has been
    // filled.
    if (red && (prstat || orows)) {
        const LpData *d = lp->data, *rd = red->data;
        if (orows)
            for (int r = 0; r < rd->rows; ++r) orows[r] = -1;
        for (int i = 0; i < d->rows; ++i) {
            int s = p->row_map[i];
            // An inequality mapped to an equality row is reported as -3. As s is negative from
            // here on, such a row is not entered in orows either.
            if (s >= 0 && d->sense[i] != 'E' && rd->sense[s] == 'E') s = -3;
            if (prstat) prstat[i] = s;
            if (orows && s >= 0) orows[s] = i;
        }
    }
    return 0;
}

// Returns k itself when there is no reduced problem, the map can't be built or k is out of range.
int pre_orig_col_ind(Problem *lp, int k) {
    if (!lp_is_valid(lp) || !lp->presolve || !lp->presolve->reduced) return k;
    int *map = nullptr;
    if (crush_column_maps(lp, nullptr, &map) || k < 0 || k >= lp->presolve->col_cap) return k;
    const int j = map[k], n = lp->data->cols;
    // Origins past the structural columns are encoded as negative numbers: with n = 10, j = 12
    // gives -3.
    return j < n ? j : n - j - 1;
}

// Searches row_map on each call and uses its raw values, without the -3 that pre_get_prestat
// substitutes.
int pre_orig_row_ind(Problem *lp, int r) {
    if (!lp_is_valid(lp) || !lp->presolve || !lp->presolve->reduced) return r;
    const PresolveData *p = lp->presolve;
    for (int i = 0; i < p->nrows; ++i)
        if (p->row_map[i] == r) return i;
    return -1;
}

int pre_copy_protected(Environment *env, Problem *lp, int count, const int *indices) {
    // The old list goes first, so a call that fails afterwards leaves no protected columns, and a
    // count of 0 serves to clear them.
    lp_free_protected(lp);
    if (count == 0) return 0;
    if (!indices) return QVRERR_NULL_POINTER;
    if (count < 0) return QVRERR_BAD_ARGUMENT;
    // Every index is checked whatever DATACHECK says: presolve marks protect[index] with it.
    int status = lp_check_index_list(env, 'c', lp->data->cols, count, indices,
                                     run_lp(env)->datacheck != 0);
    if (status) return status;
    ProtectedColumns *pc = alloc_zeroed<ProtectedColumns>(1);
    if (!pc) return QVRERR_NO_MEMORY;
    pc->cols = alloc_zeroed<int>(count);
    if (!pc->cols) {
        mem_free(&pc);
        return QVRERR_NO_MEMORY;
    }
    std::memcpy(pc->cols, indices, sizeof(int) * count);
    pc->count = count;
    // The list is attached only when complete, and it is a copy, so the caller keeps ownership of
    // indices.
    lp->protected_cols = pc;
    return 0;
}

int pre_get_protected(Problem *lp, int *count, int *indices, int space, int *surplus) {
    if (!surplus) return QVRERR_NULL_POINTER;
    const ProtectedColumns *pc = lp->protected_cols;
    const int have = pc ? pc->count : 0;
    *surplus = space - have;
    // A space of 0 acts as a size query: with five columns stored, surplus becomes -5 and the
    // negated code is returned. Neither count nor indices is written when space is short.
    if (*surplus < 0) return space == 0 ? -QVRERR_NEGATIVE_SURPLUS : QVRERR_NEGATIVE_SURPLUS;
    if (space > 0) {
        if (!count || !indices) return QVRERR_NULL_POINTER;
        *count = have;
        if (have) std::memcpy(indices, pc->cols, sizeof(int) * have);
    }
    return 0;
}
