// Block reads, writes and byte reversal of the library's binary files. Files hold int32 and float64
// values in the byte order of the machine that wrote them; a reader that finds the other order
// reverses each value in place after reading. Results are positive codes, not printed:
// Err::ShortSavFile for a short read, Err::SavWrite for a short write, QVRERR_NO_MEMORY when out of
// memory.
#pragma once
#include <cstdint>
#include <cstdio>

// Reads exactly n bytes into buffer; nothing for n = 0; Err::ShortSavFile for a short read or n <
// 0.
int sav_read_bytes(FILE *file, int n, void *buffer);
// Writes exactly n bytes; nothing for n = 0; Err::SavWrite for a short write or n < 0.
int sav_write_bytes(FILE *file, int n, const void *buffer);
// *cell = a new block of max(n, minimum) bytes (at least 1) from the library allocator;
// QVRERR_NO_MEMORY when out of memory or n < 0 (then *cell is NULL).
int sav_alloc(void **cell, int n, int minimum);
// sav_alloc, then reads n bytes into the block. On failure the block is freed, *cell is NULL
// and the code is Err::ShortSavFile (short read or n < 0) or QVRERR_NO_MEMORY.
int sav_alloc_read(FILE *file, int n, void **cell, int minimum);

void sav_swap4(int32_t *value);
void sav_swap8(double *value);
void sav_swap4_array(int32_t *values, int n);
void sav_swap8_array(double *values, int n);
