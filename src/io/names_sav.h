// The binary stream of a name table inside SAV files.
#pragma once
#include <cstdio>

struct NameTable;

// The binary stream of a table (present flag, header words, offsets, pool). Writing: 0,
// Err::SavWrite or QVRERR_NO_MEMORY. Reading: 0 with *table NULL for an absent table;
// Err::ShortSavFile for a short stream, Err::SavIncompatible for counts, offsets or a pool that do
// not describe a valid table, QVRERR_NO_MEMORY; on failure *table is NULL. swap = 1 reverses every
// integer read.
int names_write_sav(FILE *stream, const NameTable *table);
int names_read_sav(FILE *stream, NameTable **table, int swap);
