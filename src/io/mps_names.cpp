/*
 * Collects names in one growing character pool and finds them again by text through a hash index.
 * Names are added first, then the index is built over the finished pool, and lookups and the
 * export follow. Items are held as offsets, not pointers, so the pool can move while it grows.
 */
#include "io/mps_names.h"

#include <cstring>

#include "env/error_codes.h"
#include "env/hash_index.h"
#include "env/memory.h"

// FNV-1a over the bytes of a NUL-terminated name.
static unsigned mps_name_hash(const void *key, unsigned nbucket) {
    // Bytes are read as unsigned so that characters above 127 hash alike whether or not plain char
    // is signed.
    const unsigned char *p = static_cast<const unsigned char *>(key);
    uint32_t h = 2166136261u;
    for (; *p; ++p) h = (h ^ *p) * 16777619u;
    return h % nbucket;
}

static int mps_name_equal(const void *a, const void *b) {
    return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0;
}

int mps_names_add(MpsNameList *list, const char *name) {
    size_t len = std::strlen(name) + 1;
    if (list->used + len > list->pool_cap) {
        // Growth is by half until the name fits: with 4090 of 4096 bytes used, a name of 10 bytes
        // with its NUL gives 6144. name must not point into this pool, which may move here.
        size_t cap = list->pool_cap < 4096 ? 4096 : list->pool_cap;
        while (cap < list->used + len) cap += cap / 2;
        if (!realloc_array(&list->pool, cap)) return QVRERR_NO_MEMORY;
        list->pool_cap = cap;
    }
    if (list->count == list->item_cap) {
        int cap = list->item_cap < 1024 ? 1024 : list->item_cap + list->item_cap / 2;
        if (!realloc_array(&list->offset, static_cast<size_t>(cap))) return QVRERR_NO_MEMORY;
        list->item_cap = cap;
    }
    std::memcpy(list->pool + list->used, name, len);
    list->offset[list->count++] = list->used;
    list->used += len;
    return 0;
}

int mps_names_build_index(MpsNameList *list) {
    int status = 0;
    hash_free(&list->index);
    list->index = hash_create(mps_name_hash, mps_name_equal, list->count, &status);
    if (!list->index) return status ? status : QVRERR_NO_MEMORY;
    for (int i = 0; i < list->count; ++i) {
        const char *name = mps_names_get(list, i);
        // For the names x, y, x the third is skipped, so looking up x gives 0, while count stays
        // 3.
        if (hash_find(list->index, name) >= 0) continue;   // a repeat keeps the first
        status = hash_insert(list->index, name, i);
        if (status) return status;
    }
    return 0;
}

int mps_names_find(const MpsNameList *list, const char *name) {
    // Before the index is built the answer is also -1, the same as for an unknown name.
    return list->index ? hash_find(list->index, name) : -1;
}

void mps_names_free(MpsNameList *list) {
    hash_free(&list->index);
    mem_free(&list->pool);
    mem_free(&list->offset);
    list->used = list->pool_cap = 0;
    list->count = list->item_cap = 0;
}

int mps_names_export(const MpsNameList *list, const int *map, int n, int slots, int extra_bytes,
                     char ***pointers, char **store, int *store_bytes) {
    size_t bytes = 0;
    for (int k = 0; k < n; ++k) bytes += std::strlen(mps_names_get(list, map[k])) + 1;
    size_t total = bytes + static_cast<size_t>(extra_bytes);
    // Keeps the store at one byte or more when there are no names and no extra bytes.
    if (total < 1) total = 1;
    if (total > static_cast<size_t>(INT32_MAX)) return Err::ProblemTooLarge;
    char *s = alloc_array<char>(total);
    char **p = alloc_zeroed<char *>(static_cast<size_t>(slots));
    if (!s || !p) {
        mem_free(&s);
        mem_free(&p);
        return QVRERR_NO_MEMORY;
    }
    size_t at = 0;
    for (int k = 0; k < n; ++k) {
        const char *name = mps_names_get(list, map[k]);
        size_t len = std::strlen(name) + 1;
        std::memcpy(s + at, name, len);
        // With names ab and c and map {1, 0}, the store holds c, NUL, ab, NUL; p[0] is at byte 0
        // and p[1] at byte 2. slots must be at least n.
        p[k] = s + at;
        at += len;
    }
    if (at < total) std::memset(s + at, 0, total - at);
    *pointers = p;
    *store = s;
    *store_bytes = static_cast<int>(total);
    return 0;
}
