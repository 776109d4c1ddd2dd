/*
 * Creates, fills, grows and releases the scratch record that the cut separators share.
 * cut_ws_create makes an empty record and fixes its column count; cut_ws_reserve then walks a
 * table of groups and allocates only the arrays that are still null. Groups overlap in the arrays
 * they use, so one separator must not expect its contents to survive another's run. cut_ws_clear
 * drops the arrays but keeps the column count and the complement setting, so the record can be
 * reserved again, while cut_ws_free ends its life.
 */
#include "mipcuts/sep_workspace.h"

#include <algorithm>
#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"

namespace {

// The arrays of each group: int arrays by index (I1 is 0), double arrays by index.
struct Group {
    unsigned bit;
    int ints;      // I1 .. I<ints> of n entries (I9, I10 excluded, see below)
    int doubles;   // D1 .. D<doubles>
};
// The flow path bit has no entry here, so cut_ws_reserve passes over it without allocating or
// setting a flag.
constexpr Group kGroups[] = {
    {SEP_USE_COVER, 3, 3},
    {SEP_USE_GUB_COVER, 8, 5},
    {SEP_USE_FLOW_COVER, 4, 8},
    {SEP_USE_MIR, 3, 3},
};

}  // namespace

SeparatorWorkspace *cut_ws_create(int complement, int n) {
    SeparatorWorkspace *ws = alloc_zeroed<SeparatorWorkspace>(1);
    if (!ws) return nullptr;
    ws->n = std::max(n, 0);
    ws->complement = complement;
    return ws;
}

int cut_ws_grow_table(SeparatorWorkspace *ws, long need) {
    if (need <= ws->table_capacity) return 0;
    long size = 2L * ws->table_capacity;
    // Doubling keeps repeated growth cheap. From a capacity of 100, a need of 150 gives 200 and a
    // need of 300 gives 302. The limit tested next also keeps the size within the int that stores
    // it.
    if (size < need) size = need + 2;
    if (size > kLiftTableMax) return 1;
    double *grown = alloc_array<double>(static_cast<size_t>(size));
    if (!grown) return 1;
    if (ws->table) std::memcpy(grown, ws->table, sizeof(double) * ws->table_capacity);
    mem_free(&ws->table);
    ws->table = grown;
    ws->table_capacity = static_cast<int>(size);
    return 0;
}

int cut_ws_reserve(SeparatorWorkspace *ws, long table_size, int gub_size, unsigned bits) {
    if (!ws) return QVRERR_NULL_POINTER;
    // One spare entry: the GUB search keeps per-GUB starts and per-cover-size tables of one
    // more entry than it has members.
    const size_t n = static_cast<size_t>(std::max(ws->n, 1)) + 1;
    bool missing = false;
    for (const Group &g : kGroups) {
        if (!(bits & g.bit)) continue;
        for (int k = 0; k < g.ints; ++k) {
            if (!ws->iarr[k]) ws->iarr[k] = alloc_array<int>(n);
            missing |= !ws->iarr[k];
        }
        for (int k = 0; k < g.doubles; ++k) {
            if (!ws->darr[k]) ws->darr[k] = alloc_array<double>(n);
            missing |= !ws->darr[k];
        }
        if (g.bit == SEP_USE_COVER && table_size > ws->table_capacity &&
            cut_ws_grow_table(ws, table_size))
            missing = true;
        if (g.bit == SEP_USE_GUB_COVER) {
            const int size = std::max(gub_size, 1);
            // I9 and I10 share one capacity, so they are replaced as a pair; their old contents
            // are not carried over.
            if (size > ws->gub_capacity || !ws->iarr[8] || !ws->iarr[9]) {
                int *a = alloc_array<int>(static_cast<size_t>(size));
                int *b = alloc_array<int>(static_cast<size_t>(size));
                if (a && b) {
                    mem_free(&ws->iarr[8]);
                    mem_free(&ws->iarr[9]);
                    ws->iarr[8] = a;
                    ws->iarr[9] = b;
                    ws->gub_capacity = size;
                } else {
                    mem_free(&a);
                    mem_free(&b);
                    missing = true;
                }
            }
            if (ws->iarr[8]) std::fill_n(ws->iarr[8], std::max(gub_size, 0), 0);
            if (ws->iarr[7]) std::fill_n(ws->iarr[7], ws->n, -2);
        }
        // missing is not reset between groups, so after a failure no later group gets its bit in
        // this call, even if its arrays are in place.
        if (!missing) ws->flags |= g.bit;
    }
    return missing ? QVRERR_NO_MEMORY : 0;
}

void cut_ws_clear(SeparatorWorkspace *ws) {
    for (int *&a : ws->iarr) mem_free(&a);
    for (double *&a : ws->darr) mem_free(&a);
    mem_free(&ws->table);
    FlowPathArrays &fp = ws->path;
    for (int **a : {&fp.col_state, &fp.inflow_pos, &fp.arc, &fp.arc_step, &fp.row_state, &fp.path,
                    &fp.next})
        mem_free(a);
    for (double **a : {&fp.arc_value, &fp.step_value}) mem_free(a);
    fp.rows = 0;
    ws->table_capacity = 0;
    ws->gub_capacity = 0;
    ws->spare = 0;
    ws->flags = 0;
}

void cut_ws_free(SeparatorWorkspace **ws) {
    if (!ws || !*ws) return;
    cut_ws_clear(*ws);
    mem_free(ws);
}
