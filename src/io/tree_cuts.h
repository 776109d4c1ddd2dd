// Tree files: cut stores, index lists and cut pools of a saved run.
#pragma once
#include <cstdint>
#include <cstdio>

struct CutStore;
struct CutIndexList;
struct CutPool;

// A store: flag; entry and nonzero capacities; entries N; nonzeros used U; N 32-byte entry
// records; U column indices; U values; N start offsets.
int tre_write_cut_store(FILE *file, const CutStore *store);
// *out is the store read (NULL for an absent one). Every entry is checked against the
// nonzeros read and its columns against cols: Err::TreIncompatible otherwise.
int tre_read_cut_store(FILE *file, int32_t cols, CutStore **out);
// A list: flag; capacity; length; its entry numbers.
int tre_write_index_list(FILE *file, const CutIndexList *list);
// *out is the list read over store, every number inside the store's entries.
int tre_read_index_list(FILE *file, CutStore *store, CutIndexList **out);
// A pool: flag; global entry capacity; row count at creation; the applied counters by type;
// its global store; its active list.
int tre_write_cut_pool(FILE *file, const CutPool *pool);
// *out is a new pool with the stores read, the duplicate table rebuilt under the parallel-row
// test when parallel is set, and one thread slot.
int tre_read_cut_pool(FILE *file, int32_t cols, int parallel, CutPool **out);
