// Tree files: the run record of a saved search (its scalars) and its per-row and per-column
// arrays that the root builds once: row classes, cover and GUB rows, row ranges, the
// extension-constraint column marks and the dominance lists.
#pragma once
#include <cstdint>
#include <cstdio>

struct MipContext;

// The run's switches, counters, bounds and statistics: int32 values, the applied counters by
// CutType, the heuristic counters, then float64 values.
int tre_write_run_scalars(FILE *file, const MipContext *ctx);
// Reads them into ctx. A run whose root was not processed, negative node counts, a cut switch
// outside -1..3 or a NaN bound gives Err::TreIncompatible.
int tre_read_run_scalars(FILE *file, MipContext *ctx);
// The per-row arrays, each a flag, a count and its entries: row classes, cover-row flags, GUB
// flags, row ranges with the objective range; then the extension-constraint marks per column.
int tre_write_root_arrays(FILE *file, const MipContext *ctx, int32_t rows, int32_t cols);
// Reads them, every count equal to the rows of the context's row copy (the row classes: rows,
// the problem's row count) and every value inside its kind's range, else Err::TreIncompatible.
int tre_read_root_arrays(FILE *file, MipContext *ctx, int32_t rows, int32_t cols);
// Dominance lists: flag; column count; a length per column; each non-empty list.
int tre_write_column_lists(FILE *file, const MipContext *ctx);
// Reads them over cols columns, every entry a column below cols.
int tre_read_column_lists(FILE *file, MipContext *ctx, int32_t cols);
