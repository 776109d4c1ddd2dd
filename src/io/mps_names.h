// The name lists of the MPS reader: names in one growing pool in item order, with a hash index
// built once the list is complete. At the end the names are laid out as the caller receives
// them: a pointer array with one slot per array item and one store, names back to back.
#pragma once
#include <cstddef>

struct HashIndex;

struct MpsNameList {
    char *pool;        // names in item order, each ended by NUL; pool[0..used)
    size_t used;       // bytes of pool in use
    size_t pool_cap;   // bytes allocated, >= used
    size_t *offset;    // offset[i]: start of name i in pool, i < count
    int count;         // names held
    int item_cap;      // slots allocated in offset, >= count
    HashIndex *index;  // over names 0..count-1, first occurrence of each text; NULL until built
};

// Appends name as item count; 0 or QVRERR_NO_MEMORY. Growth is geometric, so n names cost O(total
// bytes).
int mps_names_add(MpsNameList *list, const char *name);
inline const char *mps_names_get(const MpsNameList *list, int i) {
    return list->pool + list->offset[i];
}
// Builds the index over all names (the pool must not grow afterwards); 0, QVRERR_NO_MEMORY or
// Err::ProblemTooLarge.
int mps_names_build_index(MpsNameList *list);
// Index of the first name equal to name, or -1; needs the index.
int mps_names_find(const MpsNameList *list, const char *name);
void mps_names_free(MpsNameList *list);

// Lays out the names of items map[0..n) (item k of the result is name map[k]) into a new store
// of the used bytes plus extra_bytes (at least 1) and a pointer array of slots entries, the
// ones past n NULL. *store_bytes receives the store size. 0 or QVRERR_NO_MEMORY.
int mps_names_export(const MpsNameList *list, const int *map, int n, int slots, int extra_bytes,
                     char ***pointers, char **store, int *store_bytes);
