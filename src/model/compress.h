// Packing the large arrays of an unpresolved problem with the word compressor while an
// optimiser works on its presolved copy, and unpacking them before postsolve needs them.
#pragma once

struct Environment;
struct Problem;

constexpr int kMaxPackedArrays = 30;

// Caller-owned, one per run; count is 0 before packing and after a successful unpacking.
struct CompressedArrays {
    int count;                          // packed arrays held, count <= kMaxPackedArrays
    double bytes_before;                // used bytes of every array considered, plus the
                                        // column-end array (dropped, not packed)
    double bytes_after;                 // the same with each packed array at its packed size
    void *slot[kMaxPackedArrays];       // address of the LpData pointer that held the array
    int used_size[kMaxPackedArrays];    // bytes packed
    int capacity_size[kMaxPackedArrays];// bytes the array had been allocated with
    char *packed[kMaxPackedArrays];     // the packed stream; owned
    int packed_size[kMaxPackedArrays];  // length of the stream
};

// Packs lb, ub, obj, rhs, the two name stores, matbeg, matcnt, matind and matval of lp into
// rec (those that shrink and for which there is memory; the rest stay in place), turns the
// name pointers into offsets into their stores and frees the column-end array. Until the
// arrays are unpacked only the presolved problem may be worked on.
void lp_compress_arrays(Environment *env, Problem *lp, CompressedArrays *rec);

// Restores every packed array with its full capacity, rebuilds the column-end array and turns the
// name offsets back into pointers; 0, or -Err::DecompressFailed (printed) when memory is short or a
// packed block is damaged. On failure nothing of lp changes and rec keeps every packed block, so
// the call may be repeated; lp_compressed_discard frees the blocks of a record given up.
int lp_uncompress_arrays(Environment *env, Problem *lp, CompressedArrays *rec);

// Unpacks the arrays that a failed unpacking left on lp (its packed record); 0 when nothing
// is left packed, else the failure (printed when env is valid). While arrays stay packed the
// problem counts as invalid, so no export reads them.
int lp_unpack_left_arrays(Environment *env, Problem *lp);

// Frees the packed blocks held by rec and sets its count to 0.
void lp_compressed_discard(CompressedArrays *rec);
