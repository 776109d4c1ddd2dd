/*
 * Moves a name table to and from a binary stream in one fixed order: present flag, header words,
 * offsets, pool bytes. The writer turns each name pointer into its distance from the pool start,
 * since addresses do not survive the process. The reader range-checks the counts, has the offsets
 * validated against the pool, and only then turns them back into pointers and hands the table out.
 */
#include "io/names_sav.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "io/sav_bytes.h"

// Stream words after the present flag.
enum SavNameWord {
    // The order is the stream layout, so moving an entry changes the format; SAV_WORDS comes to 8,
    // a header of 32 bytes.
    SAV_COMPACT, SAV_GROW_NAMES, SAV_GROW_BYTES, SAV_COUNT, SAV_USED, SAV_LETTER, SAV_MODE,
    SAV_RESERVED, SAV_WORDS
};

int names_write_sav(FILE *stream, const NameTable *table) {
    int32_t present = table ? 1 : 0;
    int status = sav_write_bytes(stream, 4, &present);
    if (status || !table) return status;
    // Zeroing gives the reserved word and the three bytes beside the letter a fixed value.
    int32_t head[SAV_WORDS] = {};
    head[SAV_COMPACT] = table->compact;
    head[SAV_GROW_NAMES] = table->grow_names;
    head[SAV_GROW_BYTES] = table->grow_bytes;
    head[SAV_COUNT] = table->count;
    head[SAV_USED] = table->used;
    std::memcpy(&head[SAV_LETTER], &table->letter, 1);   // the letter is the word's first byte
    head[SAV_MODE] = table->mode;
    status = sav_write_bytes(stream, sizeof head, head);
    if (status) return status;
    int32_t *offsets = alloc_array<int32_t>(static_cast<size_t>(table->count));
    if (!offsets) return QVRERR_NO_MEMORY;
    for (int i = 0; i < table->count; ++i)
        offsets[i] = static_cast<int32_t>(table->names[i] - table->pool);
    status = sav_write_bytes(stream, 4 * table->count, offsets);
    mem_free(&offsets);
    if (!status) status = sav_write_bytes(stream, table->used, table->pool);
    return status;
}

// Every offset must start a terminated text inside the pool, after the end of the text
// before it. *compact is set when the texts also lie without gaps and fill the pool.
static bool sav_names_valid(const int32_t *offsets, int count, const char *pool, int used,
                            bool *compact) {
    int64_t prev_end = 0;
    bool packed = true;
    for (int i = 0; i < count; ++i) {
        int64_t off = offsets[i];
        // Starting prev_end at 0 also refuses negative offsets, and repeated ones fail because
        // each text takes at least its terminator.
        if (off < prev_end || off >= used) return false;
        const void *nul = std::memchr(pool + off, 0, static_cast<size_t>(used - off));
        if (!nul) return false;
        if (off != prev_end) packed = false;
        prev_end = static_cast<const char *>(nul) - pool + 1;
    }
    *compact = packed && prev_end == used;
    return true;
}

int names_read_sav(FILE *stream, NameTable **table, int swap) {
    *table = nullptr;
    int32_t present = 0;
    int status = sav_read_bytes(stream, 4, &present);
    if (status) return status;
    // Unswapped, a flag of 1 in the other byte order would read as 16777216 and be refused.
    if (swap) sav_swap4(&present);
    if (present == 0) return 0;
    if (present != 1) return Err::SavIncompatible;
    int32_t head[SAV_WORDS];
    status = sav_read_bytes(stream, sizeof head, head);
    if (status) return status;
    char letter;
    // Taken before the swap, which would move the letter to the word's last byte.
    std::memcpy(&letter, &head[SAV_LETTER], 1);
    if (swap) sav_swap4_array(head, SAV_WORDS);
    int count = head[SAV_COUNT], used = head[SAV_USED];
    if (count < 0 || count > kNamesMaxCount || used < 0 || used > kNamesMaxBytes)
        return Err::SavIncompatible;

    void *offsets_block = nullptr, *pool_block = nullptr;
    NameTable *t = nullptr;
    bool compact = false;
    status = sav_alloc_read(stream, 4 * count, &offsets_block, 1);
    if (!status) status = sav_alloc_read(stream, used, &pool_block, 1);
    int32_t *offsets = static_cast<int32_t *>(offsets_block);
    char *pool = static_cast<char *>(pool_block);
    if (!status) {
        if (swap) sav_swap4_array(offsets, count);
        if (!sav_names_valid(offsets, count, pool, used, &compact)) status = Err::SavIncompatible;
    }
    if (!status) {
        t = alloc_zeroed<NameTable>(1);
        if (t) t->names = alloc_array<char *>(static_cast<size_t>(std::max(count, 1)));
        if (!t || !t->names) status = QVRERR_NO_MEMORY;
    }
    if (!status) {
        for (int i = 0; i < count; ++i) t->names[i] = pool + offsets[i];
        t->pool = pool;
        // The table owns the pool now; clearing the local keeps the cleanup below from releasing
        // it.
        pool = nullptr;
        // The stored flag counts only when the offsets bear it out.
        t->compact = head[SAV_COMPACT] == 1 && compact ? 1 : 0;
        t->grow_names = std::max(head[SAV_GROW_NAMES], 0);
        t->grow_bytes = std::max(head[SAV_GROW_BYTES], 0);
        t->capacity = std::max(count, 1);
        t->count = count;
        t->pool_capacity = std::max(used, 1);
        t->used = used;
        t->letter = letter;
        t->mode = head[SAV_MODE];
        t->default_counter = -1;
        *table = t;
        t = nullptr;
    }
    // Shared by both outcomes: after success only the offsets remain to be released, after a
    // failure whatever was allocated.
    names_free(&t);
    mem_free(&offsets);
    mem_free(&pool);
    return status;
}
