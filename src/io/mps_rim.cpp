// Rim vectors of the MPS reader: what a plain read throws away, kept for the caller. Free rows
// become type 1 vectors whose entries follow the matrix in its arrays; the second and later sets
// of RHS, RANGES and BOUNDS become vectors of types 2 to 5 in the rim arrays.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "io/mps_reader.h"

// Builds the rim vectors in the reader's growing arrays and finally moves them into an MpsExtras
// record. mps_collect_free_rows must run first, since it sizes the arrays and gives the free rows
// the lowest vector numbers. Each later set is then started, filled entry by entry and closed
// before mps_finish_rim_vectors compacts the sets and mps_store_rim hands over the result. The
// starts in rimbeg refer to two places: the matrix arrays for free rows, and rimind and rimval for
// set vectors. Failures are left in r->status or returned, with the arrays still owned by the
// reader.
constexpr int kRimLimit = 233333332;
constexpr int kRimNzLimit = 262499999;

// Same growth rule as the reader's other arrays: doubling while small, then by at least half.
static int rim_next_cap(const MpsGrowth *g, int *cap) {
    // At the limit no larger capacity exists, so growth fails here instead of returning the same
    // size.
    if (g->cap >= g->limit) return Err::ProblemTooLarge;
    int64_t c = g->cap;
    // With step 500, capacity 2 becomes 5, 500 becomes 1000 and 2000 becomes 3000. The 64-bit sum
    // cannot overflow before it is cut to the limit.
    int64_t n = c < g->step ? 2 * c + 1 : c + std::max<int64_t>(g->step, c / 2);
    *cap = static_cast<int>(std::min<int64_t>(n, g->limit));
    return 0;
}

// rimbeg has one slot more than the others, for the end of the last vector. cap changes only after
// all three arrays have grown, so after a failure it never overstates one.
static int rim_resize_vectors(MpsReader *r, int cap) {
    if (!realloc_array(&r->rimrows, size_t(cap)) || !realloc_array(&r->rimtypes, size_t(cap)) ||
        !realloc_array(&r->rimbeg, size_t(cap) + 1))
        return QVRERR_NO_MEMORY;
    r->rim.cap = cap;
    return 0;
}

// Grows the index and value arrays together; one capacity describes both.
static int rim_resize_entries(MpsReader *r, int cap) {
    if (!realloc_array(&r->rimind, size_t(cap)) || !realloc_array(&r->rimval, size_t(cap)))
        return QVRERR_NO_MEMORY;
    r->rimnz.cap = cap;
    return 0;
}

// Groups the free rows' coefficients by row with a counting pass, prefix sums and a filling pass.
// It needs the columns complete, matind still holding row numbers, and nfree equal to the count of
// 'N' rows left.
void mps_collect_free_rows(MpsReader *r, int rimspace, int rimnzspace) {
    // The caller's spare room and the free rows, in 64 bits: room beyond the rim's arrays is
    // refused before anything is allocated.
    const int nfree = r->nfree;
    const int64_t rimlen = int64_t{rimspace} + nfree;
    if (rimlen > kRimLimit || rimnzspace > kRimNzLimit) {
        r->status = Err::ProblemTooLarge;
        return;
    }
    // len starts with the requested room plus the free rows, while cnt stays 0 until vectors are
    // complete. Capacity is at least 1, so no array is requested with zero size.
    r->rim = {0, int(rimlen), std::max(int(rimlen), 1), 500, kRimLimit};
    r->rimnz = {0, rimnzspace, std::max(rimnzspace, 1), 1000, kRimNzLimit};
    int status = rim_resize_vectors(r, r->rim.cap);
    if (!status) status = rim_resize_entries(r, r->rimnz.cap);
    if (status) {
        r->status = status;
        return;
    }
    r->rimbeg[0] = 0;
    if (nfree == 0) return;

    // Slot of each free row among the vectors, and the entry count per free row.
    int nrows = r->rows.cnt;
    int *slot = alloc_array<int>(size_t(nrows));
    if (!slot) {
        r->status = QVRERR_NO_MEMORY;
        return;
    }
    // Senses N, L, N give slots 0, -1, 1.
    for (int i = 0, v = 0; i < nrows; ++i) slot[i] = r->sense[i] == 'N' ? v++ : -1;
    for (int v = 0; v <= nfree; ++v) r->rimbeg[v] = 0;
    // Counts go one place to the right, so that the sums below turn them into starts: counts 2 and
    // 3 become 0, 2, 5.
    for (int k = 0; k < r->nz.cnt; ++k) {
        int v = slot[r->matind[k]];
        if (v >= 0) ++r->rimbeg[v + 1];
    }
    for (int v = 0; v < nfree; ++v) r->rimbeg[v + 1] += r->rimbeg[v];
    r->free_nz = r->rimbeg[nfree];
    r->free_ind = alloc_array<int>(size_t(r->free_nz));
    r->free_val = alloc_array<double>(size_t(r->free_nz));
    int *next = alloc_array<int>(size_t(nfree));
    if (!r->free_ind || !r->free_val || !next) {
        mem_free(&slot);
        mem_free(&next);
        r->status = QVRERR_NO_MEMORY;
        return;
    }
    // A separate cursor per free row leaves the starts in rimbeg intact during the fill.
    for (int v = 0; v < nfree; ++v) next[v] = r->rimbeg[v];
    // Going through the columns in order leaves each free row's entries in ascending column order.
    for (int j = 0; j < r->cols.cnt; ++j)
        for (int k = r->matbeg[j]; k < r->matbeg[j + 1]; ++k) {
            int v = slot[r->matind[k]];
            if (v < 0) continue;
            r->free_ind[next[v]] = j;
            r->free_val[next[v]++] = r->matval[k];
        }
    for (int i = 0; i < nrows && !r->status; ++i) {
        int v = slot[i];
        if (v < 0) continue;
        // Slots rise with i, so names are added in vector order and name v belongs to vector v.
        r->rimrows[v] = i;
        r->rimtypes[v] = 1;
        r->status = mps_names_add(&r->rim_names, mps_row_name(r, i));
    }
    mem_free(&slot);
    mem_free(&next);
    r->rim_started = r->rim.cnt = nfree;
    // This overwrites the end of the last free row, so mps_store_rim must work out that row's
    // count from free_nz.
    r->rimbeg[nfree] = 0;   // set vectors start at the beginning of the rim entry arrays
}

void mps_add_rim_vector(MpsReader *r, const char *word, const char *set, int type, int first) {
    // Names are compared from vector first onwards only, so the caller decides which earlier
    // vectors may share a name.
    for (int v = first; v < r->rim_started; ++v) {
        if (type == 5 && v == r->rim_started - 1) continue;   // its own lower-bound vector
        if (std::strcmp(mps_names_get(&r->rim_names, v), set) != 0) continue;
        msg_print(r->env->chan_error, err_text_format(r->env, Err::PairRepeats), r->line_no, word,
                  set);
        // The negative code tells the caller that the message is already printed.
        r->status = -Err::PairRepeats;
        return;
    }
    int status = 0;
    // len includes the requested room, so growing by len keeps that room free behind the vectors.
    // With room 2 and no free rows, the first vector raises capacity from 2 to 5 and len to 3.
    if (r->rim.len >= r->rim.cap) {
        int cap = 0;
        status = rim_next_cap(&r->rim, &cap);
        if (!status) status = rim_resize_vectors(r, cap);
    }
    if (!status) status = mps_names_add(&r->rim_names, set);
    if (status) {
        r->status = status;
        return;
    }
    int v = r->rim_started++;
    r->rimtypes[v] = type;
    r->rimrows[v] = -1;
    // Start and end are equal, so a vector that gets no entries has length zero.
    r->rimbeg[v] = r->rimbeg[v + 1] = r->rimnz.cnt;
    ++r->rim.len;
    r->rim_open = 1;
}

// Appends to the vector started last; an earlier one cannot take more entries.
void mps_add_rim_entry(MpsReader *r, int index, double value) {
    if (r->rimnz.len >= r->rimnz.cap) {
        int cap = 0;
        int status = rim_next_cap(&r->rimnz, &cap);
        if (!status) status = rim_resize_entries(r, cap);
        if (status) {
            r->status = status;
            return;
        }
    }
    r->rimind[r->rimnz.cnt] = index;
    r->rimval[r->rimnz.cnt] = value;
    ++r->rimnz.cnt;
    ++r->rimnz.len;
    // Moves the open vector's end, which is also where the next vector will start.
    r->rimbeg[r->rim_started] = r->rimnz.cnt;
}

// Keeps an index and its value together while sorting.
struct RimEntry {
    int index;
    double value;
};

// Sorts the open vector by index, rejects repeated indices and only then counts it as closed.
void mps_close_rim_vector(MpsReader *r, const char *word, const char *set) {
    // Without an open vector the call does nothing, so closing twice is harmless.
    if (!r->rim_open) return;
    r->rim_open = 0;
    int v = r->rim_started - 1;
    int b = r->rimbeg[v], e = r->rimbeg[v + 1];
    bool sorted = true;
    // Equal neighbours pass as sorted; the duplicate check below catches them.
    for (int k = b + 1; k < e && sorted; ++k) sorted = r->rimind[k - 1] <= r->rimind[k];
    if (!sorted) {
        RimEntry *work = alloc_array<RimEntry>(size_t(e - b));
        if (!work) {
            r->status = QVRERR_NO_MEMORY;
            return;
        }
        for (int k = b; k < e; ++k) work[k - b] = {r->rimind[k], r->rimval[k]};
        std::sort(work, work + (e - b),
                  [](const RimEntry &x, const RimEntry &y) { return x.index < y.index; });
        for (int k = b; k < e; ++k) r->rimind[k] = work[k - b].index, r->rimval[k] = work[k - b].value;
        mem_free(&work);
    }
    // Sorting has put duplicates side by side: 3, 7, 3 is now 3, 3, 7 and fails at the second
    // entry.
    for (int k = b + 1; k < e; ++k) {
        if (r->rimind[k - 1] != r->rimind[k]) continue;
        int type = r->rimtypes[v];
        // Entries of types 2 and 3 are indexed by row, those of types 4 and 5 by column.
        const char *name = type <= 3 ? mps_row_name(r, r->rimind[k])
                                     : mps_names_get(&r->col_names, r->rimind[k]);
        msg_print(r->env->chan_error, err_text_format(r->env, Err::VectorRepeatedRow), word, set,
                  name);
        r->status = -Err::VectorRepeatedRow;
        return;
    }
    ++r->rim.cnt;
}

void mps_finish_rim_vectors(MpsReader *r) {
    if (r->rim.cnt > kMpsMaxItems) {
        r->status = Err::TooManyRimVectors;
        return;
    }
    if (r->rimnz.cnt > kMpsMaxItems) {
        r->status = Err::TooManyRimNonzeros;
        return;
    }
    int nfree = r->nfree;
    if (nfree > 0) {
        // Rows of RHS and RANGES entries become final rows; entries on free rows leave.
        int at = 0;
        // Compacts in place: at never passes k, and both bounds are read before the next start is
        // overwritten. If row_map sends 0, 2, 4 to 0, -1, 3, the entries 0 and 3 remain and at
        // grows by 2.
        for (int v = nfree; v < r->rim.cnt; ++v) {
            int b = r->rimbeg[v], e = r->rimbeg[v + 1];
            r->rimbeg[v] = at;
            bool rows = r->rimtypes[v] <= 3;
            for (int k = b; k < e; ++k) {
                int index = rows ? r->row_map[r->rimind[k]] : r->rimind[k];
                if (index < 0) continue;
                r->rimind[at] = index;
                r->rimval[at++] = r->rimval[k];
            }
        }
        r->rimbeg[r->rim.cnt] = at;
        // len loses just the dropped entries, keeping the requested room. It must be adjusted
        // before cnt changes.
        r->rimnz.len -= r->rimnz.cnt - at;
        r->rimnz.cnt = at;

        // The free rows' entries follow the matrix, after its array length.
        int64_t need = int64_t(r->nz.len) + r->free_nz;
        if (need > INT32_MAX) {
            r->status = Err::TooManyCoefs;
            return;
        }
        if (!realloc_array(&r->matind, size_t(need)) || !realloc_array(&r->matval, size_t(need))) {
            r->status = QVRERR_NO_MEMORY;
            return;
        }
        r->nz.cap = static_cast<int>(need);
        r->free_first = r->nz.len;
        std::memcpy(r->matind + r->nz.len, r->free_ind, size_t(r->free_nz) * sizeof(int));
        std::memcpy(r->matval + r->nz.len, r->free_val, size_t(r->free_nz) * sizeof(double));
        // Starts relative to the free-row copy become offsets in the matrix arrays: 0 and 2 become
        // 120 and 122 when free_first is 120.
        for (int v = 0; v < nfree; ++v) r->rimbeg[v] += r->free_first;
        r->nz.len = static_cast<int>(need);
        mem_free(&r->free_ind);
        mem_free(&r->free_val);
    }
}

int mps_store_rim(MpsReader *r, int name_bytes, MpsExtras *rim) {
    int len = r->rim.len, nzlen = r->rimnz.len, nvec = r->rim.cnt, nfree = r->nfree;
    // Neither vectors nor room were asked for, so rim is left as it came.
    if (len == 0) {
        mps_free_rim(r);
        return 0;
    }
    // The identity map exports the names in vector order.
    int *map = alloc_array<int>(size_t(std::max(nvec, 1)));
    r->rimcnt = alloc_array<int>(size_t(len));
    if (!map || !r->rimcnt) {
        mem_free(&map);
        return QVRERR_NO_MEMORY;
    }
    for (int v = 0; v < nvec; ++v) map[v] = v;
    char **names = nullptr;
    char *store = nullptr;
    int bytes = 0;
    int status = mps_names_export(&r->rim_names, map, nvec, len, name_bytes, &names, &store,
                                  &bytes);
    mem_free(&map);
    if (status) return status;
    // Cuts the arrays from capacity to len, which still includes the requested room.
    if (!realloc_array(&r->rimrows, size_t(len)) || !realloc_array(&r->rimtypes, size_t(len)) ||
        !realloc_array(&r->rimbeg, size_t(len) + 1) ||
        !realloc_array(&r->rimind, size_t(std::max(nzlen, 1))) ||
        !realloc_array(&r->rimval, size_t(std::max(nzlen, 1)))) {
        mem_free(&names);
        mem_free(&store);
        return QVRERR_NO_MEMORY;
    }
    // The single slot kept for an empty entry array is dropped, so the caller gets null for both.
    if (nzlen == 0) {
        mem_free(&r->rimind);
        mem_free(&r->rimval);
    }
    // The last free row cannot use the next start, which belongs to the set vectors. With starts
    // 120 and 122, free_first 120 and free_nz 5, its count is 5 - (122 - 120) = 3.
    for (int v = 0; v < nvec; ++v) {
        if (v < nfree - 1)
            r->rimcnt[v] = r->rimbeg[v + 1] - r->rimbeg[v];
        else if (v == nfree - 1)
            r->rimcnt[v] = r->free_nz - (r->rimbeg[v] - r->free_first);
        else
            r->rimcnt[v] = r->rimbeg[v + 1] - r->rimbeg[v];
    }
    rim->count = nvec;
    // Each exchange leaves null in the reader, so a later mps_free_rim cannot free what rim now
    // owns.
    rim->rows = std::exchange(r->rimrows, nullptr);
    rim->types = std::exchange(r->rimtypes, nullptr);
    rim->beg = std::exchange(r->rimbeg, nullptr);
    rim->cnt = std::exchange(r->rimcnt, nullptr);
    rim->ind = std::exchange(r->rimind, nullptr);
    rim->val = std::exchange(r->rimval, nullptr);
    rim->names = names;
    rim->store = store;
    rim->room = len;
    rim->nz_room = nzlen;
    rim->store_bytes = bytes;
    return 0;
}

// Resets the whole record after freeing, so no stale pointer or size remains.
void mps_extras_free(MpsExtras *rim) {
    mem_free(&rim->rows), mem_free(&rim->types), mem_free(&rim->beg), mem_free(&rim->cnt);
    mem_free(&rim->ind), mem_free(&rim->val), mem_free(&rim->names), mem_free(&rim->store);
    *rim = MpsExtras{};
}

// Also releases the temporary free-row copies, which remain in the reader when a step fails before
// they are moved behind the matrix.
void mps_free_rim(MpsReader *r) {
    mem_free(&r->rimrows);
    mem_free(&r->rimtypes);
    mem_free(&r->rimbeg);
    mem_free(&r->rimcnt);
    mem_free(&r->rimind);
    mem_free(&r->rimval);
    mem_free(&r->free_ind);
    mem_free(&r->free_val);
    mps_names_free(&r->rim_names);
}
