/*
 * Keeps an ordered list of C strings in one growable pool, with a pointer per position and an
 * optional hash index whose keys are those same pointers. Additions pass from names_add through
 * append_texts or add_default_names to append_text, while names_grow makes room and carries
 * pointers and keys along when the pool moves. Deletions drop pointers and leave gaps, which
 * names_compact closes later, relying on texts lying in position order. Pointers, keys, count,
 * used and the compact flag describe one state, so a change to one must be matched in the others.
 */
#include "env/name_table.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/hash_index.h"
#include "env/memory.h"
#include "env/sort.h"
#include "env/default_names.h"

// Byte offset of p from the start of the block whose old address was base.
static size_t offset_from(const char *p, uintptr_t base) {
    // Works on integers because base may belong to a block realloc has already released, where
    // pointer subtraction is undefined.
    return static_cast<size_t>(reinterpret_cast<uintptr_t>(p) - base);
}

// Bytes of name i, terminator included.
static int64_t text_bytes(const NameTable *t, int i) {
    return static_cast<int64_t>(std::strlen(t->names[i])) + 1;
}

// Pool bytes up to the end of name i.
static int64_t end_of_name(const NameTable *t, int i) {
    // Covers names 0 to i, gaps included, because the texts lie in position order. With "ab" at
    // offset 0 and "xyz" at offset 5, the end of name 1 is 5 + 4 = 9.
    return static_cast<int64_t>(t->names[i] - t->pool) + text_bytes(t, i);
}

// New capacity for a request: growth mode 1 adds the step; otherwise a request below the step
// is doubled and a larger one gets the step added.
static int64_t grown_size(int64_t request, int32_t step, int32_t mode) {
    // With a step of 6000, a request of 100 becomes 6100 in mode 1 and 200 otherwise; 7000 becomes
    // 13000 either way. The result is 64-bit since it can pass INT32_MAX before names_grow cuts it
    // to the limit.
    if (mode == 1) return request + step;
    return request < step ? 2 * request : request + step;
}

// Failures meet at one exit, where names_free releases what was built and sets t to NULL, so NULL
// is returned exactly when the status is not 0. That works on a half-built table because
// alloc_zeroed leaves the pointers not yet reached at NULL.
NameTable *names_create(int n, int bytes, char letter, int with_index, int *status) {
    int st = 0;
    NameTable *t = nullptr;
    if (n > kNamesMaxCount || bytes > kNamesMaxBytes) {
        st = Err::ProblemTooLarge;
        goto done;
    }
    t = alloc_zeroed<NameTable>(1);
    if (!t) {
        st = QVRERR_NO_MEMORY;
        goto done;
    }
    if (with_index) {
        t->index = hash_create(names_hash, names_equal, std::max(n, 0), &st);
        if (st) goto done;
    }
    t->compact = 1;
    t->grow_names = 1000;
    t->grow_bytes = 6000;
    t->mode = 1;
    t->default_counter = -1;
    t->letter = letter;
    // Zero or negative sizes still give one entry and six bytes, so both arrays exist and both
    // capacities are positive.
    t->capacity = std::max(n, 1);
    t->pool_capacity = std::max(bytes, 6);
    t->names = alloc_array<char *>(static_cast<size_t>(t->capacity));
    t->pool = alloc_zeroed<char>(static_cast<size_t>(t->pool_capacity));
    if (!t->names || !t->pool) st = QVRERR_NO_MEMORY;
done:
    if (st) names_free(&t);
    if (status) *status = st;
    return t;
}

void names_free(NameTable **table) {
    NameTable *t = *table;
    if (!t) return;
    hash_free(&t->index);
    mem_free(&t->names);
    mem_free(&t->pool);
    mem_free(table);
}

// Keeps the arrays and their capacities for reuse. The default numbering is reset too, whereas
// names_truncate leaves the counter alone.
void names_clear(NameTable *table) {
    if (!table) return;
    table->count = 0;
    table->used = 0;
    table->compact = 1;
    table->default_counter = -1;
    if (table->index) hash_truncate(table->index, 0);
}

void names_truncate(NameTable *table, int n) {
    if (!table) return;
    if (n < 0) n = 0;
    if (n >= table->count) return;
    // The dropped texts stay as bytes beyond used, and the next append overwrites them. Cutting at
    // the end of name n-1 adds no gap, so compact keeps its value.
    table->used = n < 1 ? 0 : static_cast<int32_t>(end_of_name(table, n - 1));
    table->count = n;
    if (table->index) hash_truncate(table->index, n);
}

// The sizes are taken as given, so they must match the arrays, and the texts must lie in position
// order. compact starts at 0 because the pool may hold gaps. No index is made here;
// names_build_hash can add one.
NameTable *names_wrap_arrays(char ***names, char **pool, int capacity, int count,
                             int pool_capacity, int used, char letter, int *status) {
    NameTable *t = alloc_zeroed<NameTable>(1);
    if (!t) {
        if (status) *status = QVRERR_NO_MEMORY;
        return nullptr;
    }
    t->names = *names;
    t->pool = *pool;
    *names = nullptr;
    *pool = nullptr;
    t->compact = 0;
    t->mode = 1;
    t->grow_names = 100;
    t->grow_bytes = 600;
    t->default_counter = -1;
    t->letter = letter;
    t->capacity = capacity;
    t->count = count;
    t->pool_capacity = pool_capacity;
    t->used = used;
    if (status) *status = 0;
    return t;
}

// An array without an output pointer stays in the table and is released with it. When *table is
// NULL no output is written, so the caller must not rely on them being set.
void names_unwrap_arrays(NameTable **table, char ***names, char **pool, int *compact,
                         int *capacity, int *count, int *pool_capacity, int *used) {
    NameTable *t = *table;
    if (!t) return;
    if (names) {
        *names = t->names;
        // Cleared so that names_free below does not release an array the caller now owns.
        t->names = nullptr;
    }
    if (pool) {
        *pool = t->pool;
        t->pool = nullptr;
    }
    if (compact) *compact = t->compact;
    if (capacity) *capacity = t->capacity;
    if (count) *count = t->count;
    if (pool_capacity) *pool_capacity = t->pool_capacity;
    if (used) *used = t->used;
    names_free(table);
}

int names_set_flag(NameTable *table, int mode) {
    if (table) table->mode = mode;
    return mode;
}

// A negative step counts as 0, and with 0 a growth gives exactly the room requested, so the next
// append past it reallocates again. The value after this correction is returned even when table is
// NULL.
int names_set_grow_names(NameTable *table, int step) {
    if (step < 0) step = 0;
    if (table) table->grow_names = step;
    return step;
}

int names_set_grow_bytes(NameTable *table, int step) {
    if (step < 0) step = 0;
    if (table) table->grow_bytes = step;
    return step;
}

int names_set_default_counter(NameTable *table, int counter) {
    if (table) table->default_counter = counter;
    return counter;
}

// A failed insert drops the whole index: names_find trusts an index that exists, so a half-filled
// one would hide names, while without one it falls back to a scan.
int names_build_hash(NameTable *table) {
    if (!table || table->index) return 0;
    int status = 0;
    table->index = hash_create(names_hash, names_equal, table->count, &status);
    for (int i = 0; !status && i < table->count; ++i)
        status = hash_insert(table->index, table->names[i], i);
    if (status) hash_free(&table->index);
    return status;
}

// The pointer leads into the pool, so it holds only until an operation moves, compacts or rewrites
// the texts.
const char *names_get(const NameTable *table, int i) {
    if (!table || i < 0 || i >= table->count) return nullptr;
    return table->names[i];
}

int names_count(const NameTable *table) { return table ? table->count : -1; }

int names_find(const NameTable *table, const char *name) {
    if (!table || !name) return -1;
    if (table->index) return hash_find(table->index, name);
    // Scans from the end so that the last of several equal names wins.
    for (int i = table->count - 1; i >= 0; --i)
        if (std::strcmp(table->names[i], name) == 0) return i;
    return -1;
}

// An absent name is appended at the end, hence the result count - 1. An empty name that is not
// found makes names_add append a default name instead, so the position returned then holds a
// generated text.
int names_find_or_add(NameTable *table, const char *name, int *status) {
    if (!table || !name || !table->index) return -1;
    int i = names_find(table, name);
    if (i >= 0) return i;
    int st = names_add(table, 1, &name);
    if (st) {
        if (status) *status = st;
        return -1;
    }
    return table->count - 1;
}

int names_copy_out(const NameTable *table, char **pointers, char *buffer, int buffer_bytes,
                   int *surplus, int begin, int end) {
    if (!table || !pointers) return QVRERR_NULL_POINTER;
    if (begin < 0 || end > table->count - 1) return QVRERR_INDEX_RANGE;
    if (end < begin) return 0;
    if (buffer_bytes > 0 && !buffer) return QVRERR_NULL_POINTER;
    int64_t needed = 0;
    bool fits = true;
    for (int i = begin; i <= end; ++i) {
        int64_t len = text_bytes(table, i);
        // Once one name does not fit, the later ones are skipped too, even shorter ones, but their
        // bytes still count. With 5 buffer bytes and "ab", "cdef", "g", only "ab" is copied,
        // needed ends at 3 + 5 + 2 = 10 and the surplus is -5.
        if (fits && needed + len <= buffer_bytes) {
            std::memcpy(buffer + needed, table->names[i], static_cast<size_t>(len));
            pointers[i - begin] = buffer + needed;
        } else {
            fits = false;
            pointers[i - begin] = nullptr;
        }
        needed += len;
    }
    // Without surplus the call returns 0 even if names were left out; the NULL entries in pointers
    // then show which.
    if (!surplus) return 0;
    int64_t s = static_cast<int64_t>(buffer_bytes) - needed;
    *surplus = s < INT32_MIN ? INT32_MIN : static_cast<int>(s);
    return s < 0 ? QVRERR_NEGATIVE_SURPLUS : 0;
}

const char *names_default_name(NameTable *table, int i) {
    // The bound keeps i + 1 at nine digits or fewer, so letter, digits and terminator fill at most
    // the 11 bytes of default_buf. Each call overwrites the previous result.
    if (!table || i < 0 || i > 999999998) return nullptr;
    std::snprintf(table->default_buf, sizeof table->default_buf, "%c%d", table->letter, i + 1);
    return table->default_buf;
}

// Computes h = 31 * h + c modulo 2^32: "ab" gives 97 * 31 + 98 = 3105, so slot 5 of 100 buckets.
// Reading through signed char makes bytes above 127 count the same whether plain char is signed or
// not. buckets must not be 0.
unsigned names_hash(const void *text, unsigned buckets) {
    uint32_t h = 0;
    for (const signed char *p = static_cast<const signed char *>(text); *p; ++p)
        h = 31u * h + static_cast<uint32_t>(static_cast<int32_t>(*p));
    return h % buckets;
}

int names_equal(const void *a, const void *b) {
    return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0;
}

// Grows the pool first and the pointer array second, each only when too small. If the second step
// fails, the larger pool stays, with pointers and keys already valid for it.
int names_grow(NameTable *table, int n, int bytes) {
    NameTable *t = table;
    if (!t) return QVRERR_NULL_POINTER;
    if (t->pool_capacity < bytes) {
        if (bytes > kNamesMaxBytes) return Err::ProblemTooLarge;
        int64_t cap = std::min<int64_t>(grown_size(bytes, t->grow_bytes, t->mode), kNamesMaxBytes);
        uintptr_t old = reinterpret_cast<uintptr_t>(t->pool);
        // Reallocating through a copy leaves t->pool on its intact block if the call fails.
        char *p = t->pool;
        if (!realloc_array(&p, static_cast<size_t>(cap))) return QVRERR_NO_MEMORY;
        // New bytes start cleared, so gaps that later reach a file hold no stale memory.
        std::memset(p + t->pool_capacity, 0, static_cast<size_t>(cap - t->pool_capacity));
        if (p != t->pool) {
            // The texts moved with the block: every pointer and index key follows.
            for (int i = 0; i < t->count; ++i) {
                // A text 12 bytes into the old block is 12 bytes into the new one. names_hash
                // depends on the text and not its address, so the key pointer changes but the hash
                // does not.
                t->names[i] = p + offset_from(t->names[i], old);
                if (t->index) hash_set_key(t->index, t->names[i], i);
            }
        }
        t->pool = p;
        t->pool_capacity = static_cast<int32_t>(cap);
    }
    if (t->capacity < n) {
        if (n > kNamesMaxCount) return Err::ProblemTooLarge;
        int64_t cap = std::min<int64_t>(grown_size(n, t->grow_names, t->mode), kNamesMaxCount);
        if (!realloc_array(&t->names, static_cast<size_t>(cap))) return QVRERR_NO_MEMORY;
        t->capacity = static_cast<int32_t>(cap);
    }
    return 0;
}

// Compacts first so that used counts no gaps, and never asks for less than the table already
// holds.
int names_reserve(NameTable *table, int n, int bytes) {
    if (!table) return 0;
    names_compact(table);
    return names_grow(table, std::max(n, table->count), std::max(bytes, table->used));
}

void names_compact(NameTable *table) {
    NameTable *t = table;
    if (!t || t->compact) return;
    int64_t w = 0;
    // Going upwards is safe for texts still to be read because they lie in position order, so dst
    // is never beyond names[i]. With "ab" at 0 and "c" at 10, "c" moves to 3 and used becomes 5.
    // Source and target may overlap, hence memmove.
    for (int i = 0; i < t->count; ++i) {
        int64_t len = text_bytes(t, i);
        char *dst = t->pool + w;
        if (dst != t->names[i]) {
            std::memmove(dst, t->names[i], static_cast<size_t>(len));
            t->names[i] = dst;
            if (t->index) hash_set_key(t->index, dst, i);
        }
        w += len;
    }
    t->used = static_cast<int32_t>(w);
    t->compact = 1;
}

// Appends one text of len characters at the end of the pool and enters it in the index.
// On failure the table is as before.
static int append_text(NameTable *t, const char *text, int64_t len) {
    // Checked in 64 bits before the sum is narrowed to int for names_grow.
    if (t->used + len + 1 > kNamesMaxBytes) return Err::ProblemTooLarge;
    int status = names_grow(t, t->count + 1, static_cast<int>(t->used + len + 1));
    if (status) return status;
    char *dst = t->pool + t->used;
    std::memcpy(dst, text, static_cast<size_t>(len) + 1);
    // The index comes before count and used change: if the insert fails, the copied bytes lie
    // beyond used and belong to no name.
    if (t->index) {
        status = hash_insert(t->index, dst, t->count);
        if (status) return status;
    }
    t->names[t->count++] = dst;
    t->used += static_cast<int32_t>(len + 1);
    return 0;
}

// Appends non-empty texts: one growth for all, then one copy each.
static int append_texts(NameTable *t, int n, const char *const *texts) {
    // The texts are read again after the pool may have been compacted or moved, so they must lie
    // outside it.
    int64_t needed = 0;
    for (int k = 0; k < n; ++k) needed += static_cast<int64_t>(std::strlen(texts[k])) + 1;
    if (static_cast<int64_t>(t->count) + n > kNamesMaxCount) return Err::ProblemTooLarge;
    if (t->used + needed > kNamesMaxBytes) return Err::ProblemTooLarge;
    // Closing gaps may save the growth: with capacity 100, used 90 of which 30 are gaps, and 20
    // bytes needed, used falls to 60 and 80 bytes fit.
    if (t->pool_capacity < t->used + needed) names_compact(t);
    // The names_grow calls inside append_text then find the room ready. If an index insert fails
    // midway, the names appended before it stay in the table.
    int status = names_grow(t, t->count + n, static_cast<int>(t->used + needed));
    for (int k = 0; !status && k < n; ++k)
        status = append_text(t, texts[k], static_cast<int64_t>(std::strlen(texts[k])));
    return status;
}

// n default names after the table's counter (or after the largest number in use).
static int add_default_names(NameTable *t, int n) {
    char **made = nullptr;
    char *store = nullptr;
    int storecap = 0;
    // A local copy, written back only on success, so a failed call leaves the numbering where it
    // was.
    int counter = t->default_counter;
    int status = lp_make_default_names(t->count, t->count + n, &made, n, &store, &storecap,
                                       t->letter, t->names, &counter);
    if (status) return status;
    if (t->count > 0) {
        status = append_texts(t, n, made);
        mem_free(&made);
        mem_free(&store);
    } else {
        // An empty table takes the new arrays as its own. The names lie at a fixed width in
        // the store, so the pool has gaps.
        mem_free(&t->names);
        mem_free(&t->pool);
        t->names = made;
        t->pool = store;
        t->capacity = n;
        t->count = n;
        t->pool_capacity = storecap;
        // Counts the whole store as used, so the next append goes behind it and not into the
        // fixed-width slots.
        t->used = storecap;
        t->compact = 0;
        if (t->index) {
            for (int i = 0; !status && i < n; ++i) status = hash_insert(t->index, made[i], i);
            // An index failure empties the table again but keeps the new arrays, which names_free
            // will release.
            if (status) {
                hash_truncate(t->index, 0);
                t->count = 0;
                t->used = 0;
            }
        }
    }
    if (!status) t->default_counter = counter;
    return status;
}

// With no names array, all n defaults are made in one go. With no empty entry, append_texts adds
// the batch at once; a mix is added one by one to keep the caller's order.
int names_add(NameTable *table, int n, const char **names) {
    if (!table) return QVRERR_NULL_POINTER;
    if (n < 0) return QVRERR_INDEX_RANGE;
    if (n == 0) return 0;
    if (!names) return add_default_names(table, n);
    int status = 0;
    bool any_empty = false;
    int64_t needed = 0;
    for (int k = 0; k < n; ++k) {
        if (!names[k] || !names[k][0]) {
            any_empty = true;
            // An estimate for a default name not yet made; a longer one gets its room when it is
            // appended.
            needed += 8;
        } else {
            needed += static_cast<int64_t>(std::strlen(names[k])) + 1;
        }
    }
    if (!any_empty) {
        status = append_texts(table, n, names);
    } else {
        if (static_cast<int64_t>(table->count) + n > kNamesMaxCount) return Err::ProblemTooLarge;
        if (table->used + needed > kNamesMaxBytes) return Err::ProblemTooLarge;
        if (table->pool_capacity < table->used + needed) names_compact(table);
        status = names_grow(table, table->count + n, static_cast<int>(table->used + needed));
        // One at a time: each given name moves the counter on by one here, each default name
        // through the default-name maker.
        for (int k = 0; !status && k < n; ++k)
            status = (names[k] && names[k][0]) ? names_add(table, 1, &names[k])
                                               : add_default_names(table, 1);
    }
    if (status) return status;
    // A counter that would pass INT32_MAX falls to -1, meaning none, instead of overflowing.
    if (table->default_counter >= 0)
        table->default_counter = table->default_counter <= INT32_MAX - n
                                     ? table->default_counter + n : -1;
    return 0;
}

// Growing "x1" to "row12" takes 5 - 2 + 1 = 4 extra bytes: the old slot of 3 becomes 7, enough for
// the 6 bytes of the new text.
struct NameGrowth {
    int32_t pos;     // renamed position
    int32_t bytes;   // extra bytes it needs: new length - old length + 1
};

// Checks all arguments, opens gaps for the texts that get longer, then writes the texts. A
// position may occur twice: its growths add up and the last text stays.
int names_rename(NameTable *table, int n, const int *positions, const char **texts) {
    NameTable *t = table;
    if (!t) return QVRERR_NULL_POINTER;
    if (n <= 0) return n < 0 ? QVRERR_INDEX_RANGE : 0;
    if (!positions || !texts) return QVRERR_NULL_POINTER;
    for (int k = 0; k < n; ++k) {
        if (positions[k] < 0 || positions[k] >= t->count) return QVRERR_INDEX_RANGE;
        if (!texts[k]) return QVRERR_NULL_POINTER;
    }
    NameGrowth *grow = alloc_array<NameGrowth>(static_cast<size_t>(n));
    if (!grow) return QVRERR_NO_MEMORY;
    int m = 0;
    int64_t total = 0;
    for (int k = 0; k < n; ++k) {
        int64_t oldlen = static_cast<int64_t>(std::strlen(t->names[positions[k]]));
        int64_t newlen = static_cast<int64_t>(std::strlen(texts[k]));
        if (newlen > oldlen) {
            if (newlen - oldlen + 1 > kNamesMaxBytes) {
                mem_free(&grow);
                return Err::ProblemTooLarge;
            }
            grow[m++] = {positions[k], static_cast<int32_t>(newlen - oldlen + 1)};
            total += newlen - oldlen + 1;
        }
    }
    if (m > 0) {
        // The walk below takes grown names from the highest position down, while the caller's
        // positions may come in any order.
        std::sort(grow, grow + m,
                  [](const NameGrowth &a, const NameGrowth &b) { return a.pos < b.pos; });
        names_compact(t);
        int status = t->used + total > kNamesMaxBytes ? Err::ProblemTooLarge
                     : names_grow(t, t->count, static_cast<int>(t->used + total));
        if (status) {
            mem_free(&grow);
            return status;
        }
        // From the last name backwards, each name moves right by the growth of the grown
        // names before it, which leaves each grown name a gap behind it for its new text.
        int64_t shift = total;
        // Example: of names 0 to 3, name 1 grows by 4 bytes and name 3 by 2, so shift starts at 6.
        // At i = 3 it drops to 4 and name 3 moves by 4, as does name 2; at i = 1 it reaches 0 and
        // the walk ends. Going backwards, a name moves only into space already vacated.
        int g = m - 1;
        for (int i = t->count - 1; i >= 0 && shift > 0; --i) {
            while (g >= 0 && grow[g].pos >= i) shift -= grow[g--].bytes;
            if (shift == 0) break;
            char *dst = t->names[i] + shift;
            std::memmove(dst, t->names[i], static_cast<size_t>(text_bytes(t, i)));
            t->names[i] = dst;
            if (t->index) hash_set_key(t->index, dst, i);
        }
        t->used += static_cast<int32_t>(total);
    }
    mem_free(&grow);
    // The error returns all lie above, so a failed call leaves the old texts, though perhaps
    // compacted or in a larger pool. Each new text now fits its old slot or the gap opened behind
    // it.
    for (int k = 0; k < n; ++k) {
        int p = positions[k];
        std::strcpy(t->names[p], texts[k]);
        if (t->index) hash_rename_slot(t->index, t->names[p], p);
    }
    // Shorter texts and the spare byte of each growth leave gaps.
    t->compact = 0;
    return 0;
}

// letter selects the names to replace, while the new ones start with the table's own letter. With
// offset 10, the name at position 4 gets number 15.
int names_reset_defaults(NameTable *table, char letter, int offset) {
    NameTable *t = table;
    if (!t) return QVRERR_NULL_POINTER;
    char text[24];
    int longer = 0;
    for (int i = 0; i < t->count; ++i) {
        if (t->names[i][0] != letter) continue;
        std::snprintf(text, sizeof text, "%c%lld", t->letter,
                      static_cast<long long>(offset) + i + 1);
        // A shorter text fits its old slot, so it is written at once and stays even if the
        // allocation for the second pass fails.
        if (std::strlen(text) < std::strlen(t->names[i])) {
            std::strcpy(t->names[i], text);
            if (t->index) hash_rename_slot(t->index, t->names[i], i);
            t->compact = 0;
        } else {
            ++longer;
        }
    }
    if (!longer) return 0;
    // The names that need as much room or more are renamed in one pass.
    constexpr int kWidth = 24;
    int *pos = alloc_array<int>(static_cast<size_t>(longer));
    const char **texts = alloc_array<const char *>(static_cast<size_t>(longer));
    char *store = alloc_array<char>(static_cast<size_t>(longer) * kWidth);
    int status = 0;
    if (!pos || !texts || !store) {
        status = QVRERR_NO_MEMORY;
    } else {
        int k = 0;
        for (int i = 0; i < t->count && k < longer; ++i) {
            // When both letters are the same, names shortened above turn up again here, and the
            // equality test below passes over them.
            if (t->names[i][0] != letter) continue;
            char *s = store + static_cast<size_t>(k) * kWidth;
            std::snprintf(s, kWidth, "%c%lld", t->letter, static_cast<long long>(offset) + i + 1);
            if (std::strcmp(s, t->names[i]) == 0 || std::strlen(s) < std::strlen(t->names[i]))
                continue;   // renamed in place above
            pos[k] = i;
            texts[k++] = s;
        }
        // k may be 0 when the counted names already had their default text; names_rename then
        // returns 0 without touching the table.
        status = names_rename(t, k, pos, texts);
    }
    mem_free(&pos);
    mem_free(&texts);
    mem_free(&store);
    return status;
}

// Marks {0, -5, 0} become {0, -1, 1}. Pointers move down but texts stay put, so position order
// holds and used is unchanged until names_compact closes the gaps.
void names_delete_set(NameTable *table, int *marks) {
    NameTable *t = table;
    if (!t || !marks) return;
    int kept = 0;
    for (int i = 0; i < t->count; ++i) {
        if (marks[i] < 0) {
            marks[i] = -1;
            if (t->index) hash_remove_slot(t->index, i);
            continue;
        }
        // Going upwards, slot kept has already been removed or moved away by the time name i takes
        // it.
        if (kept != i) {
            t->names[kept] = t->names[i];
            if (t->index) hash_move_slot(t->index, i, kept);
        }
        marks[i] = kept++;
    }
    t->count = kept;
    t->compact = 0;
}

// Both ends are included, and an invalid range changes nothing. Deleting 1 to 2 of five names
// moves 3 to 1 and 4 to 2 and leaves a count of 3.
void names_delete_range(NameTable *table, int first, int last) {
    NameTable *t = table;
    if (!t || first < 0 || last >= t->count || last < first) return;
    int k = last - first + 1;
    if (t->index)
        for (int i = first; i <= last; ++i) hash_remove_slot(t->index, i);
    for (int i = last + 1; i < t->count; ++i) {
        t->names[i - k] = t->names[i];
        if (t->index) hash_move_slot(t->index, i, i - k);
    }
    t->count -= k;
    t->compact = 0;
}

void names_delete_one(NameTable *table, int i) { names_delete_range(table, i, i); }

// Prints the first five repeats and counts all of them.
struct RepeatPrinter {
    Environment *env;
    const char *kind;
    int found;
    void report(const char *name) {
        // The count goes up before the environment is tested, so found also covers repeats that
        // are not printed.
        if (found++ < 5 && env_valid(env)) msg_print(env->chan_warning, "%s '%s' repeats.\n", kind, name);
    }
};

int names_warn_repeats(NameTable *table, const char *kind, const char *extra_name,
                       const char **other_names, int other_count, Environment *env) {
    if (!table) return 0;
    NameTable *t = table;
    const char *word = kind ? kind : "";
    RepeatPrinter out{env, word, 0};
    const char **names = const_cast<const char **>(t->names);
    int *order = nullptr, *other_order = nullptr;
    int status = 0;
    // The index gives one position per text, so every other position with that text is a repeat:
    // three equal names give two reports. The sorted branch gets the same number by comparing
    // neighbours.
    if (t->index) {
        for (int i = 0; i < t->count; ++i)
            if (names_find(t, names[i]) != i) out.report(names[i]);
        if (extra_name && names_find(t, extra_name) >= 0) out.report(extra_name);
    } else {
        // alloc_array asks for one element when the table is empty, so NULL here means memory ran
        // out.
        order = alloc_array<int>(static_cast<size_t>(t->count));
        if (!order) return QVRERR_NO_MEMORY;
        for (int i = 0; i < t->count; ++i) order[i] = i;
        rd_sort_name_index(t->count, names, order);
        for (int k = 1; k < t->count; ++k)
            if (std::strcmp(names[order[k]], names[order[k - 1]]) == 0) out.report(names[order[k]]);
        if (extra_name && env && rd_find_sorted_name(env, names, extra_name, order, t->count) >= 0)
            out.report(extra_name);
    }
    if (other_names && other_count > 0 && env) {
        other_order = alloc_array<int>(static_cast<size_t>(other_count));
        if (!other_order) {
            status = QVRERR_NO_MEMORY;
        } else {
            // Sorting the other names once lets each table name be looked up in that order instead
            // of compared with all of them.
            for (int i = 0; i < other_count; ++i) other_order[i] = i;
            rd_sort_name_index(other_count, other_names, other_order);
            for (int i = 0; i < t->count; ++i)
                if (rd_find_sorted_name(env, other_names, names[i], other_order, other_count) >= 0)
                    out.report(names[i]);
        }
    }
    // Eight repeats give five warnings and "3 repeated ...". The first letter of kind is lowered
    // because it now stands inside the sentence.
    if (out.found > 5 && env_valid(env))
        msg_print(env->chan_warning, "%d repeated %c%s warnings not printed.\n", out.found - 5,
               word[0] ? std::tolower(static_cast<unsigned char>(word[0])) : ' ',
               word[0] ? word + 1 : "");
    mem_free(&order);
    mem_free(&other_order);
    return status;
}
