// Tree files: the per-column data of a saved run.
#pragma once
#include <cstdint>
#include <cstdio>

struct MipContext;

// Four items, each a flag and, when present, its arrays of cols entries: the pseudo-cost
// states with the down and up pseudo-costs; the cutoff-fixing thresholds with their sides (a
// byte each); the global lower bounds; the global upper bounds.
int tre_write_column_data(FILE *file, const MipContext *ctx, int32_t cols);
// Reads them into the context's arrays, making those that are absent. A state below -1, a NaN
// pseudo-cost, a side other than 'L', 'U' or 0, or a global lower bound above its upper bound
// gives Err::TreIncompatible.
int tre_read_column_data(FILE *file, MipContext *ctx, int32_t cols);
