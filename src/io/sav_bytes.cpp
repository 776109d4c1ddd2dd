/*
 * Moves counted blocks between a stream and memory, and reverses 4- and 8-byte values in place for
 * data written in the other byte order.
 */
#include "io/sav_bytes.h"

#include <algorithm>
#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"

int sav_read_bytes(FILE *file, int n, void *buffer) {
    if (n < 0) return Err::ShortSavFile;
    if (n == 0) return 0;
    // With an item size of 1, fread returns a byte count, so a block cut inside its last value
    // counts as short too.
    return std::fread(buffer, 1, static_cast<size_t>(n), file) == static_cast<size_t>(n)
            ? 0 : Err::ShortSavFile;
}

int sav_write_bytes(FILE *file, int n, const void *buffer) {
    if (n < 0) return Err::SavWrite;
    if (n == 0) return 0;
    return std::fwrite(buffer, 1, static_cast<size_t>(n), file) == static_cast<size_t>(n) ? 0 : Err::SavWrite;
}

int sav_alloc(void **cell, int n, int minimum) {
    *cell = nullptr;
    if (n < 0) return QVRERR_NO_MEMORY;
    // For n = 0 and minimum = 0 this asks for 1 byte, so a NULL cell means failure, not an empty
    // array.
    size_t bytes = static_cast<size_t>(std::max({n, minimum, 1}));
    *cell = mem_alloc_aligned(bytes);
    return *cell ? 0 : QVRERR_NO_MEMORY;
}

int sav_alloc_read(FILE *file, int n, void **cell, int minimum) {
    *cell = nullptr;
    // Tested before sav_alloc, which would report a negative count as out of memory.
    if (n < 0) return Err::ShortSavFile;
    int status = sav_alloc(cell, n, minimum);
    if (!status) status = sav_read_bytes(file, n, *cell);
    if (status) mem_free_and_null(cell);
    return status;
}

void sav_swap4(int32_t *value) {
    uint32_t u;
    std::memcpy(&u, value, 4);
    u = __builtin_bswap32(u);
    std::memcpy(value, &u, 4);
}

void sav_swap8(double *value) {
    // The reversed bits stay in an integer, since as a double they may form a NaN pattern.
    uint64_t u;
    std::memcpy(&u, value, 8);
    u = __builtin_bswap64(u);
    std::memcpy(value, &u, 8);
}

void sav_swap4_array(int32_t *values, int n) {
    for (int k = 0; k < n; ++k) sav_swap4(values + k);
}

void sav_swap8_array(double *values, int n) {
    for (int k = 0; k < n; ++k) sav_swap8(values + k);
}
