// The binary stream of a name table inside SAV files.
#pragma once
#include <cstdio>

struct NameTable;

// The binary stream of a table (present flag, header words, offsets, pool). Writing: 0, 1562
// or 1001. Reading: 0 with *table NULL for an absent table; 1561 for a short stream, 1563 for
// counts, offsets or a pool that do not describe a valid table, 1001; on failure *table is
// NULL. swap = 1 reverses every integer read.
int names_write_sav(FILE *stream, const NameTable *table);
int names_read_sav(FILE *stream, NameTable **table, int swap);
