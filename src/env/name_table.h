// NameTable: an ordered list of names (rows, columns, arcs, nodes, quadratic constraints,
// names read from files) packed into one growable string pool, with a pointer per name and an
// optional HashIndex for lookup by name. Unnamed items get default names of a letter and a
// number. Its binary stream form inside SAV files is in io/names_sav.h.
//
// Invariant: the texts lie in the pool in index order (gaps may appear after deletions and
// renames), so the end of name n-1 is the end of the first n names; every index key is the
// pointer to the text of its position.
#pragma once
#include <cstdint>
#include <cstdio>

struct Environment;
struct HashIndex;

constexpr int32_t kNamesMaxCount = 524999999;
constexpr int32_t kNamesMaxBytes = 2099999999;

struct NameTable {
    HashIndex *index;         // name -> position, keys point into pool; NULL when not built
    char **names;             // names[i]: text of position i inside pool; capacity entries
    char *pool;               // the texts with their terminators; pool_capacity bytes
    int32_t compact;          // 1: texts in index order without gaps and used ends after the last
    int32_t grow_names;       // growth step in names (1000 for a new table)
    int32_t grow_bytes;       // growth step in bytes (6000 for a new table)
    int32_t capacity;         // entries of names, >= count
    int32_t count;            // names in the table
    int32_t pool_capacity;    // bytes of pool, >= used
    int32_t used;             // pool bytes in use, up to the end of the last text
    char letter;              // letter of the default names
    char default_buf[11];     // result of names_default_name: letter, up to 9 digits, NUL
    int32_t mode;             // 1: growth adds the step; else small requests double
    int32_t default_counter;  // -1: none; else the number after which default numbers follow
};

// A new table for n names and bytes pool bytes, with a hash index when with_index is set. *status
// (when given) 0, Err::ProblemTooLarge beyond the limits or QVRERR_NO_MEMORY; NULL on failure.
NameTable *names_create(int n, int bytes, char letter, int with_index, int *status);
void names_free(NameTable **table);
void names_clear(NameTable *table);
void names_truncate(NameTable *table, int n);
// A table around existing arrays from the library allocator, which it takes over: *names and
// *pool are set to NULL on success and left to the caller on failure (QVRERR_NO_MEMORY).
NameTable *names_wrap_arrays(char ***names, char **pool, int capacity, int count,
                             int pool_capacity, int used, char letter, int *status);
// Hands the arrays and sizes back (any output pointer may be NULL, then that array is freed)
// and frees the rest of the table; *table becomes NULL.
void names_unwrap_arrays(NameTable **table, char ***names, char **pool, int *compact,
                         int *capacity, int *count, int *pool_capacity, int *used);
int names_set_flag(NameTable *table, int mode);
int names_set_grow_names(NameTable *table, int step);
int names_set_grow_bytes(NameTable *table, int step);
int names_set_default_counter(NameTable *table, int counter);
int names_build_hash(NameTable *table);

const char *names_get(const NameTable *table, int i);
int names_count(const NameTable *table);
// Position of name, the last of equal names, or -1.
int names_find(const NameTable *table, const char *name);
// Position of name, appended when absent; -1 for a NULL table or name, for a table without
// an index, and (with *status set) when appending fails.
int names_find_or_add(NameTable *table, const char *name, int *status);
// Copies names begin..end into buffer, each with its terminator, while they fit; pointers[i -
// begin] points at name i in buffer or is NULL when it did not fit. *surplus = buffer_bytes - bytes
// needed; QVRERR_NEGATIVE_SURPLUS when negative (not printed). QVRERR_NULL_POINTER,
// QVRERR_INDEX_RANGE on bad arguments.
int names_copy_out(const NameTable *table, char **pointers, char *buffer, int buffer_bytes,
                   int *surplus, int begin, int end);
// "%c%d" of the table's letter and i + 1 in the table's buffer; NULL for i < 0 or beyond
// nine digits.
const char *names_default_name(NameTable *table, int i);
// The hash and equality of name keys, in the form HashIndex takes.
unsigned names_hash(const void *text, unsigned buckets);
int names_equal(const void *a, const void *b);

// Appends n names; a NULL names array makes n default names, a NULL or empty entry one. 0,
// QVRERR_NULL_POINTER, QVRERR_INDEX_RANGE, Err::ProblemTooLarge, QVRERR_NO_MEMORY or
// Err::DefaultNames.
int names_add(NameTable *table, int n, const char **names);
int names_reserve(NameTable *table, int n, int bytes);
// Makes room for n names and bytes pool bytes; 0, Err::ProblemTooLarge or QVRERR_NO_MEMORY (table
// unchanged).
int names_grow(NameTable *table, int n, int bytes);
void names_compact(NameTable *table);
// Gives positions[k] the text texts[k], k < n. The texts must not point into the table's pool.
// 0, QVRERR_NULL_POINTER, QVRERR_INDEX_RANGE, Err::ProblemTooLarge or QVRERR_NO_MEMORY.
int names_rename(NameTable *table, int n, const int *positions, const char **texts);
// Every name starting with letter becomes the default name numbered offset + i + 1.
int names_reset_defaults(NameTable *table, char letter, int offset);
// marks[i] < 0 deletes name i (mark becomes -1); kept names move down and their new position
// is written into their mark.
void names_delete_set(NameTable *table, int *marks);
void names_delete_one(NameTable *table, int i);
void names_delete_range(NameTable *table, int first, int last);
// Warns on env's warning channel about repeated names, the extra name and names that also occur
// among other_names; the first five are printed, then a count of the rest. 0 or QVRERR_NO_MEMORY.
int names_warn_repeats(NameTable *table, const char *kind, const char *extra_name,
                       const char **other_names, int other_count, Environment *env);
