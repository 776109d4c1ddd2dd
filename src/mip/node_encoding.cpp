// Node encoding: the packed words of an open node (bound changes since the root and the
// parent's basis), written when the node enters the tree and read when it is processed.
//
// Explicit values that the bit fields do not hold (integer columns of the explicit class,
// continuous columns, any value of a problem with sets or extension constraints) are stored
// whole as the double's 64 bits in two words, high word first: one signed word a value would
// cut a fractional continuous bound and any bound beyond 2^31.
#include "mip/node_encoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"
#include "mip/node.h"
#include "model/lin_container.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/start.h"
#include "model/sub_records.h"

namespace {

constexpr double kInfinite = 1e20;          // bounds beyond this are infinite
constexpr double kFieldLowerMax = 2.1e9;    // a bit-field column's base stays an int
constexpr int kFieldRangeLimit = 1 << 11;   // ranges of bit-field columns stay below this
constexpr int kWholeValueWidth = 64;        // an explicit value stored as a double
constexpr int kBasic = 1;                   // basis status of a basic column or row
constexpr int kAtUpper = 2;                 // basis status of a column at its upper bound
constexpr int kGrowBy = 20;                 // entries a full bound-change list grows by

// Shifting a 32-bit value by 32 is undefined, so a full-word width is answered separately. A width
// of 10 gives 0x3ff.
uint32_t width_mask(int width) {
    return width >= 32 ? 0xffffffffu : (1u << width) - 1u;
}

bool is_field_class(int k) { return k >= NODE_CLASS_FIELD_FIRST && k <= NODE_CLASS_FIELD_LAST; }

// The words of n explicit entries under the layout's widths.
int explicit_words(const MipWork *w, int n) {
    // Whole values are counted apart because node_words_needed divides by 32 / width, which is
    // zero for a width of 64. With 10-bit indices and whole values, 3 entries take 1 word of
    // kinds, 1 of indices and 6 of values, 8 together.
    const int values = w->value_width == kWholeValueWidth ? 2 * n
                                                          : node_words_needed(n, w->value_width);
    return node_words_needed(n, 2) + node_words_needed(n, w->index_width) + values;
}

// Scratch arrays of at least n entries each; false when out of memory (arrays kept).
bool scratch_reserve(MipWork *w, int n) {
    // Growing replaces the arrays without copying their contents, so callers must reserve before
    // they fill scratch or take pointers into it.
    if (n <= w->scratch_capacity) return true;
    int32_t *a = alloc_array<int32_t>(static_cast<size_t>(n));
    int32_t *b = alloc_array<int32_t>(static_cast<size_t>(n));
    int32_t *c = alloc_array<int32_t>(static_cast<size_t>(n));
    char *k = alloc_array<char>(static_cast<size_t>(n));
    // The four arrays are replaced together or not at all, so scratch_capacity holds for each of
    // them.
    if (!a || !b || !c || !k) {
        mem_free(&a);
        mem_free(&b);
        mem_free(&c);
        mem_free(&k);
        return false;
    }
    mem_free(&w->scratch_a);
    mem_free(&w->scratch_b);
    mem_free(&w->scratch_c);
    mem_free(&w->scratch_kinds);
    w->scratch_a = a;
    w->scratch_b = b;
    w->scratch_c = c;
    w->scratch_kinds = k;
    w->scratch_capacity = n;
    return true;
}

// Appends an entry to a list without merging, growing it by kGrowBy when full.
int bcl_append(BoundChangeList *list, int column, char kind, double value) {
    // Unlike bcl_add, this bypasses node_bcl_add, so repeated changes of one column stay as
    // separate entries in their given order. node_encode depends on that to keep its list an exact
    // record.
    if (list->length >= list->capacity &&
        node_bcl_reserve(list, list->capacity + kGrowBy) != 0)
        return Err::TreeOutOfMemory;
    list->columns[list->length] = column;
    list->kinds[list->length] = kind;
    list->values[list->length] = value;
    ++list->length;
    return 0;
}

// A change added to the thread's list; a full list grows by kGrowBy first.
int bcl_add(BoundChangeList *list, int column, char kind, double value, const char *ctype) {
    // A null ctype means that the columns are continuous, and node_bcl_add is then told 'C'.
    if (list->length >= list->capacity &&
        node_bcl_reserve(list, list->capacity + kGrowBy) != 0)
        return Err::TreeOutOfMemory;
    return node_bcl_add(list, column, kind, value, ctype ? ctype[column] : 'C');
}

// The explicit value of an entry as the layout stores it.
void pack_values(const MipWork *w, int n, const BoundChangeList *list, uint32_t *dest,
                 int32_t *scratch) {
    // The bits are split by shifts, so the high word comes first whatever the byte order of the
    // machine. The value 1.0 becomes 0x3ff00000 followed by 0. The scratch array is not touched on
    // this path.
    if (w->value_width == kWholeValueWidth) {
        for (int i = 0; i < n; ++i) {
            uint64_t bits;
            std::memcpy(&bits, &list->values[i], sizeof bits);
            dest[2 * i] = static_cast<uint32_t>(bits >> 32);
            dest[2 * i + 1] = static_cast<uint32_t>(bits);
        }
        return;
    }
    // Narrow widths are chosen by node_layout_build when there are no explicit-class integers,
    // sets or extension constraints, so the entries here are binaries or bit-field columns. A
    // bit-field value is stored as its offset: base 5 and value 9 store 4.
    for (int i = 0; i < n; ++i) {
        const int j = list->columns[i];
        const int k = w->column_class[j];
        const double base = is_field_class(k) ? w->base[j] : 0.0;
        scratch[i] = static_cast<int32_t>(list->values[i] - base);
    }
    node_pack_bits(n, scratch, nullptr, dest, w->value_width, width_mask(w->value_width));
}

// Inverse of pack_values. For whole values src is read directly and narrow may be unfilled;
// otherwise narrow holds the unpacked offsets and the column's base is added back, so a stored 4
// with base 5 gives 9.
double unpack_value(const MipWork *w, const uint32_t *src, int i, const int32_t *narrow,
                    int column) {
    if (w->value_width == kWholeValueWidth) {
        const uint64_t bits = (static_cast<uint64_t>(src[2 * i]) << 32) | src[2 * i + 1];
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    const int k = w->column_class[column];
    return narrow[i] + (is_field_class(k) ? w->base[column] : 0);
}

// Copies an attachment item: src non-empty gives *dst a copy, else *dst is freed.
template <class T, class Create, class Copy, class Free, class Empty>
int copy_item(T **dst, const T *src, Create create, Copy copy, Free free_fn, Empty empty) {
    // An absent or empty source also clears what the node held before, so no item of an earlier
    // encoding survives a new one.
    if (!src || empty(src)) {
        free_fn(dst);
        return 0;
    }
    int status = 0;
    // An existing destination object is reused, and a new one is created only when the node has
    // none.
    if (!*dst) {
        *dst = create(&status);
        if (!*dst) return QVRERR_NO_MEMORY;
    }
    return copy(*dst, src);
}

// Copies the caller's lists into the node's attachment, which must already exist; the caller keeps
// its own. The first failure skips the copies that follow, but the test for an empty attachment
// still runs.
int copy_attachment_items(BbNode *node, const BoundUndoList *undo, const NodeIntItem *int_item,
                          const NodeCutList *cuts, const BoundChangeList *node_bounds) {
    NodeAttachment *att = node->attachment;
    int status = copy_item(
        &att->undo, undo, node_undolist_create, node_undolist_copy, node_undolist_free,
        [](const BoundUndoList *l) { return l->length == 0; });
    if (!status)
        status = copy_item(&att->int_item, int_item, node_intitem_create, node_intitem_copy,
                           node_intitem_free, [](const NodeIntItem *) { return false; });
    if (!status)
        status = copy_item(&att->bounds, node_bounds, node_bcl_create, node_bcl_copy,
                           node_bcl_free, [](const BoundChangeList *l) { return l->length == 0; });
    if (!status) {
        // Cut lists do not go through copy_item because their create function has another
        // signature: it takes a size and returns a status. The rule is the same, with an absent or
        // empty list freeing the node's old one.
        if (!cuts || node_cutlist_count(cuts) == 0) {
            node_cutlist_free(&att->cuts);
        } else {
            if (!att->cuts) status = node_cutlist_create(node_cutlist_count(cuts), nullptr,
                                                         &att->cuts);
            if (!status) status = node_cutlist_copy(att->cuts, cuts);
        }
    }
    // An attachment left with nothing in it is released, so later code must test node->attachment
    // before using it.
    if (node_attachment_is_empty(node->attachment)) node_attachment_free(&node->attachment);
    return status;
}

// Replaces the node's words by the block of count words (owned by the node afterwards).
void install_words(BbNode *node, uint32_t *words, int count) {
    // The old block is freed first, so words must not be the node's present block. A null block
    // with a count of 0 is valid and leaves the node without words.
    mem_free(&node->packed);
    node->packed = words;
    node->packed_count = count;
}

// Drops the packed state once it has been used. With kind 'F', node_decode returns at once and
// node_form_fits accepts the node without looking at words. The attachment and row_count are left
// as they are.
void make_fresh(BbNode *node) {
    mem_free(&node->packed);
    node->packed_count = 0;
    node->explicit_count = 0;
    node->binfix_form = NODE_FORM_NONE;
    node->intbound_form = NODE_FORM_NONE;
    node->kind = 'F';
}

bool has_extensions(const LinContainer *lin) { return lin_object_count(lin) > 0; }

}  // namespace

// ---- Bit packing -----------------------------------------------------------------------------

int node_words_needed(int n, int width) {
    // An entry does not straddle two words; the leftover bits of a word stay unused. With width 10
    // a word holds 3 entries, so 7 entries need (7 - 1) / 3 + 1 = 3 words. The width must lie
    // between 1 and 32.
    if (n <= 0) return 0;
    return (n - 1) / (32 / width) + 1;
}

// Fills words from the high end: the values 1, 2, 3 at width 2 give 0x6c000000. With an index the
// values are gathered from source[index[i]]. It returns the words used so callers can step their
// pointer, and for n = 0 it touches nothing, so dest may then be null.
int node_pack_bits(int n, const int32_t *source, const int32_t *index, uint32_t *dest,
                   int width, uint32_t mask) {
    const int per_word = 32 / width;
    for (int i = 0; i < n; ++i) {
        const int word = i / per_word;
        const int slot = i % per_word;
        // Clearing a word at its first slot means dest need not be zeroed beforehand, and unused
        // slots at the end read as zero.
        if (slot == 0) dest[word] = 0;
        // Bits above the width are cut off without notice, so callers must bring values into range
        // first.
        const uint32_t v = static_cast<uint32_t>(index ? source[index[i]] : source[i]) & mask;
        dest[word] |= v << ((per_word - 1 - slot) * width);
    }
    return node_words_needed(n, width);
}

// Inverse of node_pack_bits with the same n and width. With an index the values are scattered to
// dest[index[i]] and other entries of dest keep what they had, so the caller must preset those.
// Values come back without sign extension.
int node_unpack_bits(int n, const uint32_t *source, const int32_t *index, int32_t *dest,
                     int width, uint32_t mask) {
    const int per_word = 32 / width;
    for (int i = 0; i < n; ++i) {
        const int slot = i % per_word;
        const uint32_t v = (source[i / per_word] >> ((per_word - 1 - slot) * width)) & mask;
        const int32_t value = static_cast<int32_t>(v);
        if (index) dest[index[i]] = value;
        else dest[i] = value;
    }
    return node_words_needed(n, width);
}

// Two bits a kind, in the slot order of node_pack_bits: the kinds L, U, B give 0x18000000. A
// character other than 'L' or 'U' is stored as code 2 and comes back as 'B', a change of both
// bounds.
int node_pack_kinds(int n, const char *kinds, uint32_t *dest) {
    const int per_word = 16;
    for (int i = 0; i < n; ++i) {
        const int slot = i % per_word;
        if (slot == 0) dest[i / per_word] = 0;
        const uint32_t code = kinds[i] == 'L' ? 0u : kinds[i] == 'U' ? 1u : 2u;
        dest[i / per_word] |= code << ((per_word - 1 - slot) * 2);
    }
    return node_words_needed(n, 2);
}

int node_unpack_kinds(int n, const uint32_t *source, char *kinds) {
    // Code 3 is not written by node_pack_kinds; its table entry keeps the two-bit lookup within
    // the array.
    static const char kKinds[4] = {'L', 'U', 'B', 'B'};
    const int per_word = 16;
    for (int i = 0; i < n; ++i) {
        const int slot = i % per_word;
        kinds[i] = kKinds[(source[i / per_word] >> ((per_word - 1 - slot) * 2)) & 3u];
    }
    return node_words_needed(n, 2);
}

int node_alloc_packed(BbNode *node, const MipWork *layout, int fixed_words,
                      int explicit_entries) {
    // The size depends on the layout's index and value widths, so the layout must be built before
    // this call and stay the same while the words are in use.
    const int count = fixed_words + explicit_words(layout, explicit_entries);
    if (count == 0) {
        install_words(node, nullptr, 0);
        return 0;
    }
    uint32_t *words = alloc_zeroed<uint32_t>(static_cast<size_t>(count));
    // On failure the node still has its previous words, since they are replaced only after the
    // allocation succeeds.
    if (!words) return Err::TreeOutOfMemory;
    install_words(node, words, count);
    return 0;
}

// ---- Layout ----------------------------------------------------------------------------------

int node_layout_build(Environment *, const Problem *lp, MipWork *w) {
    // Sorts the columns into storage classes and derives the widths and block sizes that encoding
    // and decoding share. Words packed under one layout can be read only under the same layout, so
    // a rebuild must not come between node_encode and node_decode of a node.
    const LpData *d = lp->data;
    const int cols = d->cols;
    if (cols > w->cols) return QVRERR_NO_MEMORY;   // the record was made for another problem
    const char *ctype = d->ctype;
    const SosData *sos = d->sos;
    const LinContainer *lin = d->lin;
    // scratch_a is used without a reserve call, so it must already have room for the problem's
    // columns.
    int32_t *marked = w->scratch_a;   // continuous columns that must keep a 2-bit status
    std::fill(marked, marked + cols, 0);
    if (sos)
        for (int p = 0; p < sos->beg[sos->count]; ++p) marked[sos->ind[p]] = 1;
    if (has_extensions(lin))
        for (int j = 0; j < cols; ++j)
            if (lin_column_is_referenced(lin, j)) marked[j] = 1;
    // Classes: 0, then the continuous columns of class 1 (kept as class 1), 2, 3-11, 12.
    int size[kNodeClasses] = {};
    for (int j = 0; j < cols; ++j) {
        const char t = ctype ? ctype[j] : 'C';
        int k = -1;
        w->base[j] = 0;
        w->range[j] = 0;
        if (t == 'C') {
            // A column with bounds [0, infinity) has one finite bound, so a single bit, basic or
            // not, restores its status. Other continuous columns may rest at an upper bound and
            // need two bits.
            k = d->lb[j] == 0.0 && d->ub[j] >= kInfinite && !marked[j] ? NODE_CLASS_STATUS1
                                                                      : NODE_CLASS_STATUS2;
        } else if (t == 'B') {
            k = NODE_CLASS_BINARY;
        } else if (t == 'I') {
            k = NODE_CLASS_EXPLICIT;
            const double lb = d->lb[j], ub = d->ub[j];
            // The column stays in the explicit class if a bound is infinite, the bounds cross, or
            // the range is too wide for a bit field.
            if (lb > -kInfinite && ub < kInfinite && lb < kFieldLowerMax) {
                const double base = std::trunc(lb);
                const double r = std::trunc(ub) - base;
                if (r >= 0 && r < kFieldRangeLimit) {
                    // Class c holds offsets of c - 1 bits, and the first class wide enough is
                    // taken. Bounds [3, 9] give base 3 and range 6; class 3 reaches only 3, class
                    // 4 reaches 7, so 3-bit fields are used. A range beyond the last class leaves
                    // the column explicit.
                    for (int c = NODE_CLASS_FIELD_FIRST; c <= NODE_CLASS_FIELD_LAST; ++c)
                        if (r <= static_cast<double>((1 << (c - 1)) - 1)) {
                            k = c;
                            break;
                        }
                    if (is_field_class(k)) {
                        w->base[j] = static_cast<int>(base);
                        w->range[j] = static_cast<int>(r);
                    }
                }
            }
        }
        w->column_class[j] = k;
        if (k >= 0) ++size[k];
    }
    // Starts in the order: class 0, the continuous part of class 1, then classes 2..12.
    int start[kNodeClasses + 1] = {};
    // A counting sort: start holds the class offsets, and the pass below fills order (place to
    // column) and position (column to place). Within a class, columns keep ascending index.
    start[NODE_CLASS_STATUS1] = 0;
    start[NODE_CLASS_STATUS2] = size[NODE_CLASS_STATUS1];
    int next = start[NODE_CLASS_STATUS2] + size[NODE_CLASS_STATUS2];
    for (int k = NODE_CLASS_BINARY; k <= NODE_CLASS_END; ++k) {
        start[k] = next;
        if (k < NODE_CLASS_END) next += size[k];
    }
    int fill[kNodeClasses];
    std::copy(start, start + kNodeClasses, fill);
    for (int j = 0; j < cols; ++j) {
        const int k = w->column_class[j];
        // A column of a type not handled above gets position -1 and does not appear in order, so
        // no status is stored for it.
        w->position[j] = k >= 0 ? fill[k] : -1;
        if (k >= 0) w->order[fill[k]++] = j;
    }
    w->placed = next;
    for (int k = 0; k < kNodeClasses; ++k) {
        w->class_start[k] = start[k];
        // The size of this class runs to the end of the placed columns, so its two-bit block also
        // holds the statuses of binaries and integers. Their own classes add only the bound data.
        w->class_size[k] = k == NODE_CLASS_STATUS2 ? next - start[NODE_CLASS_STATUS2] : size[k];
    }
    w->class_size[NODE_CLASS_END] = 0;
    w->class_words[NODE_CLASS_STATUS1] = node_words_needed(w->class_size[0], 1);
    w->class_words[NODE_CLASS_STATUS2] = node_words_needed(w->class_size[1], 2);
    w->class_words[NODE_CLASS_BINARY] = node_words_needed(size[NODE_CLASS_BINARY], 1);
    int widest = 0;
    for (int k = NODE_CLASS_FIELD_FIRST; k <= NODE_CLASS_FIELD_LAST; ++k) {
        // Two blocks a class, one for lower and one for upper offsets. As k rises, the last class
        // in use sets the widest field.
        w->class_words[k] = 2 * node_words_needed(size[k], k - 1);
        if (size[k] > 0) widest = k - 1;
    }
    w->class_words[NODE_CLASS_EXPLICIT] = 0;
    w->class_words[NODE_CLASS_END] = 0;
    // With one bit a row is kept only as basic or not; two bits keep its status value whole.
    w->row_status_width = d->range_end > d->cols ? 2 : 1;
    // Finds the smallest width that can hold cols - 1: both 1000 and 1024 columns give 10 bits.
    w->index_width = 1;
    while ((1LL << w->index_width) < cols) ++w->index_width;
    w->index_span = 1 << w->index_width;
    w->has_continuous = (sos && sos->count > 0) || has_extensions(lin);
    // One width serves all explicit entries, so a single column that needs a whole value makes the
    // list use 64 bits. With bit-field columns the widest offset decides, and with neither one bit
    // is enough for a binary's 0 or 1.
    if (size[NODE_CLASS_EXPLICIT] > 0 || w->has_continuous) w->value_width = kWholeValueWidth;
    else if (widest > 0) w->value_width = widest;
    else w->value_width = 1;
    // The span is 0 for wide values, because 1 << 64 is not a valid shift of an int.
    w->value_span = w->value_width < 31 ? 1 << w->value_width : 0;
    return 0;
}

// ---- Encoding --------------------------------------------------------------------------------

namespace {

enum EntryGroup : int { GROUP_DROPPED, GROUP_CONTINUOUS, GROUP_BINARY, GROUP_FIELD, GROUP_WIDE };

// Decides which part of the packed words a change goes to. Continuous changes are dropped unless
// the problem has sets or extension constraints; a null ctype, or a type other than 'B' and 'I',
// counts as continuous.
EntryGroup entry_group(const MipWork *w, const char *ctype, int j) {
    const char t = ctype ? ctype[j] : 'C';
    if (t == 'B') return GROUP_BINARY;
    if (t == 'I') return is_field_class(w->column_class[j]) ? GROUP_FIELD : GROUP_WIDE;
    return w->has_continuous ? GROUP_CONTINUOUS : GROUP_DROPPED;
}

// A binary change that leaves [0, 1] as it is carries nothing.
bool binary_no_op(char kind, double value) {
    // A 'B' change fixes the column and so is not a no-op, whatever its value.
    return (kind == 'L' && value <= 0.0) || (kind == 'U' && value >= 1.0);
}

// The fixed value a binary change gives: 1 for a raised lower bound, 0 for a lowered upper.
bool binary_fixed_at_one(char kind, double value) {
    return kind == 'L' ? value > 0.5 : kind == 'U' ? value >= 1.0 : value > 0.5;
}

}  // namespace

int node_encode(Environment *env, Problem *lp, MipWork *w, const char *ctype, const SosData *,
                const LinContainer *, BbNode *node, const BoundChangeList *changes,
                const BoundUndoList *undo, const NodeIntItem *int_item, const NodeCutList *cuts,
                const BoundChangeList *node_bounds) {
    if (!node->attachment && node_attachment_create(&node->attachment) != 0)
        return QVRERR_NO_MEMORY;
    node_norms_save(env, lp, node->attachment);
    // Scratch is sized for the larger of its uses: scratch_c holds lower and upper offsets side by
    // side, hence 2 * cols. The reserve must come before the pointers below are taken.
    const int cols = w->cols;
    const int rows = lp->data->rows;
    const int n = node_bcl_length(changes);
    if (!scratch_reserve(w, std::max({2 * cols, rows, n}) + 1)) return Err::TreeOutOfMemory;
    // The explicit entries are gathered in w->bounds, so changes must be a different list.
    BoundChangeList *ex = node_bcl_clear(w->bounds);
    if (n > 0 && node_bcl_reserve(ex, n) != 0) return Err::TreeOutOfMemory;
    int status = 0;
    // Without a usable basis both forms stay NONE and no fixed blocks are written. node_decode
    // recognises that state by the two forms and drops the LP's start.
    const bool basis = lp_start_has_basis(lp) && cols == lp->data->cols;
    char binform = NODE_FORM_NONE;
    char intform = NODE_FORM_NONE;
    int fixed_words = 0;
    int32_t *cst = w->scratch_a;
    int32_t *rst = w->scratch_b;
    int32_t *lower = w->scratch_c;
    int32_t *upper = w->scratch_c + cols;
    if (!basis) {
        for (int e = 0; e < n && !status; ++e) {
            const int j = changes->columns[e];
            if (entry_group(w, ctype, j) != GROUP_DROPPED)
                status = bcl_append(ex, j, changes->kinds[e], changes->values[e]);
        }
    } else {
        // Working copies, because the statuses are altered below for fixed binaries and for
        // one-bit storage, while the LP's own basis must stay unchanged.
        std::memcpy(cst, lp->start->cstat, sizeof(int32_t) * static_cast<size_t>(cols));
        std::memcpy(rst, lp->start->rstat, sizeof(int32_t) * static_cast<size_t>(rows));
        int binaries = 0, fields = 0;
        for (int e = 0; e < n; ++e) {
            const EntryGroup g = entry_group(w, ctype, changes->columns[e]);
            binaries += g == GROUP_BINARY;
            fields += g == GROUP_FIELD;
        }
        int field_words = 0;
        for (int k = NODE_CLASS_FIELD_FIRST; k <= NODE_CLASS_FIELD_LAST; ++k)
            field_words += w->class_words[k];
        // The smaller form wins and a tie goes to dense. 1000 binaries need 32 bitmap words; 5
        // changes with 10-bit indices and whole values need 1 + 2 + 10 = 13, so they are stored
        // explicitly. With no binaries 0 < 0 fails and an empty dense block is chosen.
        binform = explicit_words(w, binaries) < w->class_words[NODE_CLASS_BINARY]
                      ? NODE_FORM_EXPLICIT : NODE_FORM_DENSE;
        intform = explicit_words(w, fields) < field_words ? NODE_FORM_EXPLICIT : NODE_FORM_DENSE;
        fixed_words = w->class_words[NODE_CLASS_STATUS1] + w->class_words[NODE_CLASS_STATUS2] +
                      node_words_needed(rows, w->row_status_width);
        if (binform == NODE_FORM_DENSE) fixed_words += w->class_words[NODE_CLASS_BINARY];
        if (intform == NODE_FORM_DENSE) {
            fixed_words += field_words;
            for (int k = NODE_CLASS_FIELD_FIRST; k <= NODE_CLASS_FIELD_LAST; ++k)
                for (int p = w->class_start[k]; p < w->class_start[k] + w->class_size[k]; ++p) {
                    const int j = w->order[p];
                    // Offsets 0 and range mean the root bounds, and node_decode emits no change
                    // for them.
                    lower[j] = 0;
                    upper[j] = w->range[j];
                }
        }
        if (binform == NODE_FORM_EXPLICIT && intform == NODE_FORM_EXPLICIT) {
            for (int e = 0; e < n && !status; ++e) {
                const int j = changes->columns[e];
                if (entry_group(w, ctype, j) != GROUP_DROPPED)
                    status = bcl_append(ex, j, changes->kinds[e], changes->values[e]);
            }
        } else {
            // Dense parts first, with what they cannot hold made explicit: basic binaries
            // (their status cannot carry the fixed value) and the wide integers.
            for (int e = 0; e < n && !status; ++e) {
                const int j = changes->columns[e];
                const char kind = changes->kinds[e];
                const double v = changes->values[e];
                const EntryGroup g = entry_group(w, ctype, j);
                if (g == GROUP_BINARY && binform == NODE_FORM_DENSE) {
                    // A no-op must not set the status or the bitmap, or the decoder would turn it
                    // into a fixing.
                    if (binary_no_op(kind, v)) continue;
                    // For a nonbasic binary the status carries the value: at upper means fixed at
                    // 1, 0 means fixed at 0. A basic one must keep its basic status, so its change
                    // goes to the explicit list.
                    if (cst[j] == kBasic) {
                        status = bcl_append(ex, j, kind, v);
                    } else {
                        cst[j] = binary_fixed_at_one(kind, v) ? kAtUpper : 0;
                    }
                } else if (g == GROUP_WIDE && intform == NODE_FORM_DENSE) {
                    // Columns of the explicit class have no bit field, so their changes are listed
                    // even when the integer form is dense.
                    status = bcl_append(ex, j, kind, v);
                } else if (g == GROUP_FIELD && intform == NODE_FORM_DENSE) {
                    // With base 3, a lower bound of 5 is stored as offset 2. A 'B' change sets
                    // both ends, and a later change of the same bound replaces the earlier one.
                    const int offset = static_cast<int>(std::lround(v)) - w->base[j];
                    if (kind != 'U') lower[j] = offset;
                    if (kind != 'L') upper[j] = offset;
                }
            }
            for (int e = 0; e < n && !status; ++e)
                if (entry_group(w, ctype, changes->columns[e]) == GROUP_CONTINUOUS)
                    status = bcl_append(ex, changes->columns[e], changes->kinds[e],
                                        changes->values[e]);
            // The groups taken here are the ones the first pass left out, so no change is listed
            // twice.
            for (int e = 0; e < n && !status; ++e) {
                const EntryGroup g = entry_group(w, ctype, changes->columns[e]);
                if ((g == GROUP_BINARY && binform == NODE_FORM_EXPLICIT) ||
                    ((g == GROUP_FIELD || g == GROUP_WIDE) && intform == NODE_FORM_EXPLICIT))
                    status = bcl_append(ex, changes->columns[e], changes->kinds[e],
                                        changes->values[e]);
            }
        }
    }
    // Up to here the node's words have not been touched, so an error leaves the previous block in
    // place.
    if (status) return status;
    const int explicit_n = ex->length;
    const int total = fixed_words + explicit_words(w, explicit_n);
    uint32_t *words = nullptr;
    if (total > 0 && !(words = alloc_zeroed<uint32_t>(static_cast<size_t>(total))))
        return Err::TreeOutOfMemory;
    // The blocks follow in a fixed order: one-bit statuses, two-bit statuses, binary bitmap if
    // dense, row statuses, field bounds if dense, then explicit kinds, columns and values.
    // node_decode and node_form_fits step through the same order, so a change here must be made in
    // all three.
    uint32_t *p = words;
    if (basis) {
        const int *order = w->order;
        const int s0 = w->class_start[NODE_CLASS_STATUS1];
        // Statuses are reduced to 0 or 1 before packing; masking alone would turn a status of 3
        // into 1, which means basic.
        for (int q = s0; q < s0 + w->class_size[NODE_CLASS_STATUS1]; ++q)
            cst[order[q]] = cst[order[q]] == kBasic;
        p += node_pack_bits(w->class_size[NODE_CLASS_STATUS1], cst, order + s0, p, 1, 1u);
        const int s1 = w->class_start[NODE_CLASS_STATUS2];
        p += node_pack_bits(w->class_size[NODE_CLASS_STATUS2], cst, order + s1, p, 2, 3u);
        if (binform == NODE_FORM_DENSE) {
            // Bit i (class order) set for a binary fixed by a change, least significant first.
            for (int e = 0; e < n; ++e) {
                const int j = changes->columns[e];
                if (entry_group(w, ctype, j) != GROUP_BINARY ||
                    binary_no_op(changes->kinds[e], changes->values[e]))
                    continue;
                // Basic binaries were put in the explicit list above, so a bit here would make the
                // decoder fix them a second time, by a status that does not hold the value.
                if (lp->start->cstat[j] == kBasic) continue;
                const int i = w->position[j] - w->class_start[NODE_CLASS_BINARY];
                // The bits are combined by OR, which relies on the block having been allocated
                // zeroed.
                p[i / 32] |= 1u << (i % 32);
            }
            p += w->class_words[NODE_CLASS_BINARY];
        }
        if (w->row_status_width == 1)
            for (int i = 0; i < rows; ++i) rst[i] = rst[i] == kBasic;
        p += node_pack_bits(rows, rst, nullptr, p, w->row_status_width,
                            width_mask(w->row_status_width));
        if (intform == NODE_FORM_DENSE)
            for (int k = NODE_CLASS_FIELD_FIRST; k <= NODE_CLASS_FIELD_LAST; ++k) {
                const int sk = w->class_start[k], nk = w->class_size[k];
                // All lower offsets of a class come before its upper ones, and each block starts
                // on a new word. node_decode reads them in the same order.
                p += node_pack_bits(nk, lower, order + sk, p, k - 1, width_mask(k - 1));
                p += node_pack_bits(nk, upper, order + sk, p, k - 1, width_mask(k - 1));
            }
    }
    p += node_pack_kinds(explicit_n, ex->kinds, p);
    p += node_pack_bits(explicit_n, ex->columns, nullptr, p, w->index_width,
                        width_mask(w->index_width));
    // scratch_a can be reused because the column statuses it held are already packed.
    pack_values(w, explicit_n, ex, p, w->scratch_a);
    install_words(node, words, total);
    node->explicit_count = explicit_n;
    // The row count is kept because the LP may have a different number of rows when the node is
    // decoded, and the length of the row block depends on it.
    node->row_count = rows;
    node->binfix_form = binform;
    node->intbound_form = intform;
    node->kind = 'T';
    // The words are already installed at this point, so a failure returned from here concerns the
    // attachment only.
    return copy_attachment_items(node, undo, int_item, cuts, node_bounds);
}

// ---- Decoding --------------------------------------------------------------------------------

int node_apply_branching(const BbNode *node, const char *ctype, const double *glb,
                         const double *gub, BoundChangeList *bounds, BoundUndoList *undo) {
    const char t = node->branch_type;
    const int j = node->branch_column;
    const bool up = t == 'U' || t == 'u';
    // A node without a branching column or with another branch type adds no change, which counts
    // as success.
    if (j < 0 || !(up || t == 'D' || t == 'd')) return 0;
    // The small shift keeps a value just below an integer from being rounded down a whole unit. A
    // value of 2.4 gives 2, so the up branch sets the lower bound to 3 and the down branch the
    // upper bound to 2.
    const double v = std::floor(node->branch_value + 1e-10);
    const char kind = up ? 'L' : 'U';
    const double value = up ? v + 1.0 : v;
    // The undo entry is recorded before the list is changed, since it is derived from the list as
    // it stands. Missing global bounds count as infinite.
    if (undo) {
        const double prev_lb = glb ? glb[j] : -kInfinite;
        const double prev_ub = gub ? gub[j] : kInfinite;
        const int status =
            node_undolist_add_from_bcl(undo, bounds, j, kind, value, prev_lb, prev_ub);
        if (status) return status;
    }
    const char type = ctype ? ctype[j] : 'C';
    if (type == 'I' || type == 'B') {
        int lower_pos = -1, upper_pos = -1;
        node_bcl_find(bounds, j, &lower_pos, &upper_pos);
        // An existing bound of an integer column is only tightened: a held lower bound of 4 stays
        // when the branch asks for 3. Without a matching entry the change is appended below.
        const int pos = up ? lower_pos : upper_pos;
        if (pos >= 0) {
            double &held = bounds->values[pos];
            held = up ? std::max(held, value) : std::min(held, value);
            return 0;
        }
    }
    return bcl_append(bounds, j, kind, value);
}

// Checks that the node's counts and column indices agree with the layout, without changing
// anything. It is meant to run before node_decode, which steps through the words without such
// checks.
bool node_form_fits(const MipWork *w, const BbNode *node) {
    if (node->kind != 'T') return true;
    const char bin = node->binfix_form, field = node->intbound_form;
    if (bin < NODE_FORM_NONE || bin > NODE_FORM_EXPLICIT || field < NODE_FORM_NONE ||
        field > NODE_FORM_EXPLICIT || node->row_count < 0 || node->explicit_count < 0 ||
        node->packed_count < 0 || (node->packed_count > 0 && !node->packed))
        return false;
    // The words the decoder reads, counted as it reads them.
    int64_t words = 0;
    // Same condition as statuses in node_decode: one form other than NONE is enough for the status
    // blocks to be present.
    if (bin != NODE_FORM_NONE || field != NODE_FORM_NONE) {
        words += node_words_needed(w->class_size[NODE_CLASS_STATUS1], 1);
        words += node_words_needed(w->class_size[NODE_CLASS_STATUS2], 2);
        if (bin == NODE_FORM_DENSE) words += w->class_words[NODE_CLASS_BINARY];
        words += node_words_needed(node->row_count, w->row_status_width);
        if (field == NODE_FORM_DENSE)
            for (int k = NODE_CLASS_FIELD_FIRST; k <= NODE_CLASS_FIELD_LAST; ++k)
                words += 2 * static_cast<int64_t>(node_words_needed(w->class_size[k], k - 1));
    }
    // A column's lower and upper bound at most.
    const int n = node->explicit_count;
    // The count is bounded before explicit_words multiplies it.
    if (n > 2 * static_cast<int64_t>(w->cols)) return false;
    const int64_t kinds = node_words_needed(n, 2);
    // Spare words at the end are accepted; only a block that is too short is rejected.
    if (words + explicit_words(w, n) > node->packed_count) return false;
    // Every explicit entry names a column of the problem.
    const uint32_t *p = node->packed + words + kinds;
    const int per_word = 32 / w->index_width;
    const uint32_t mask = width_mask(w->index_width);
    for (int i = 0; i < n; ++i) {
        const uint32_t v = (p[i / per_word] >> ((per_word - 1 - i % per_word) * w->index_width)) &
                           mask;
        // The index width can express more than the columns that exist: 1000 columns use 10 bits,
        // which reach 1023. node_decode uses the index to address column arrays, so it must be in
        // range.
        if (v >= static_cast<uint32_t>(w->cols)) return false;
    }
    return true;
}

int node_decode(Environment *env, Problem *lp, MipWork *w, const LinContainer *lin,
                const char *ctype, const double *glb, const double *gub, BbNode *node,
                int basis_only, BoundChangeList *bounds, BoundUndoList **undo,
                NodeIntItem **int_item) {
    if (node->kind != 'T') return 0;
    const bool statuses = node->binfix_form != NODE_FORM_NONE ||
                          node->intbound_form != NODE_FORM_NONE;
    // With only the basis asked for and none stored, the node stays packed and the LP keeps its
    // present start.
    if (!statuses && basis_only) return 0;
    const int cols = w->cols;
    const int lp_rows = lp->data->rows;
    const int node_rows = node->row_count;
    const int n = node->explicit_count;
    if (!scratch_reserve(w, std::max({2 * cols, lp_rows, node_rows, n}) + 1))
        return Err::TreeOutOfMemory;
    int32_t *cst = w->scratch_a;
    int32_t *rst = w->scratch_b;
    int32_t *lower = w->scratch_c;
    int32_t *upper = w->scratch_c + cols;
    const uint32_t *p = node->packed;
    const uint32_t *bitmap = nullptr;
    NodeAttachment *att = node->attachment;
    int status = 0;
    if (statuses) {
        const int *order = w->order;
        // Unpacking sets only the placed columns, so the others need a defined status of 0.
        std::fill(cst, cst + cols, 0);
        const int s0 = w->class_start[NODE_CLASS_STATUS1];
        p += node_unpack_bits(w->class_size[NODE_CLASS_STATUS1], p, order + s0, cst, 1, 1u);
        const int s1 = w->class_start[NODE_CLASS_STATUS2];
        p += node_unpack_bits(w->class_size[NODE_CLASS_STATUS2], p, order + s1, cst, 2, 3u);
        if (node->binfix_form == NODE_FORM_DENSE) {
            // The bitmap is only remembered here, because its changes are added after the basis is
            // installed and not at all for basis_only.
            bitmap = p;
            p += w->class_words[NODE_CLASS_BINARY];
        }
        // Rows may have been added or removed since encoding. Statuses are read for the rows both
        // have, and rows beyond the stored ones become basic.
        const int stored = std::min(node_rows, lp_rows);
        node_unpack_bits(stored, p, nullptr, rst, w->row_status_width,
                         width_mask(w->row_status_width));
        // The pointer moves by the stored row count, not by the number just read; otherwise the
        // field bounds would be read from the wrong word when the LP has fewer rows.
        p += node_words_needed(node_rows, w->row_status_width);
        for (int i = stored; i < lp_rows; ++i) rst[i] = kBasic;
        if (lp_start_has_basis(lp)) {
            std::memcpy(lp->start->cstat, cst, sizeof(int32_t) * static_cast<size_t>(cols));
            std::memcpy(lp->start->rstat, rst, sizeof(int32_t) * static_cast<size_t>(lp_rows));
        } else {
            if (!lp->start && lp_new_start(lp) != 0) return QVRERR_NO_MEMORY;
            status = lp_install_start(env, lp, cst, rst, nullptr, nullptr, nullptr, nullptr,
                                      START_MIP);
            if (status) return status;
        }
        lp_note_change(env, lp, ChangeCode::NodeBasisInstalled);
        // Norms are restored after the basis they were saved with is in place.
        if (att && att->norms && (status = node_norms_restore(env, lp, att)) != 0) return status;
        // The node keeps its words and kind 'T' here, so a full decode can still follow.
        if (basis_only) return 0;
        if (bitmap) {
            const int s2 = w->class_start[NODE_CLASS_BINARY];
            for (int i = 0; i < w->class_size[NODE_CLASS_BINARY] && !status; ++i) {
                if (!((bitmap[i / 32] >> (i % 32)) & 1u)) continue;
                const int j = order[s2 + i];
                // The bit says that the binary is fixed and the restored status says where: at
                // upper gives a lower bound of 1, otherwise an upper bound of 0.
                status = cst[j] == kAtUpper ? bcl_add(bounds, j, 'L', 1.0, ctype)
                                            : bcl_add(bounds, j, 'U', 0.0, ctype);
            }
        }
        if (node->intbound_form == NODE_FORM_DENSE)
            for (int k = NODE_CLASS_FIELD_FIRST; k <= NODE_CLASS_FIELD_LAST && !status; ++k) {
                const int sk = w->class_start[k], nk = w->class_size[k];
                p += node_unpack_bits(nk, p, order + sk, lower, k - 1, width_mask(k - 1));
                p += node_unpack_bits(nk, p, order + sk, upper, k - 1, width_mask(k - 1));
                for (int q = sk; q < sk + nk && !status; ++q) {
                    const int j = order[q];
                    // Only offsets that differ from the root bounds become changes. With base 3
                    // and range 6, a lower offset of 2 gives a lower bound of 5, while an upper
                    // offset of 6 gives nothing.
                    if (lower[j] > 0) status = bcl_add(bounds, j, 'L', w->base[j] + lower[j], ctype);
                    if (!status && upper[j] < w->range[j])
                        status = bcl_add(bounds, j, 'U', w->base[j] + upper[j], ctype);
                }
            }
    } else {
        // With no stored basis, the start left from another node is removed so that it is not
        // taken for this one's.
        lp_free_start(lp);
        lp_note_change(env, lp, ChangeCode::NodeBasisInstalled);
    }
    if (status) return status;
    // Explicit entries: kinds, columns, values.
    char *kinds = w->scratch_kinds;
    // scratch_b and scratch_c are used again here: the row statuses have been handed to the LP and
    // the field offsets turned into changes.
    int32_t *columns = w->scratch_b;
    int32_t *narrow = w->scratch_c;
    p += node_unpack_kinds(n, p, kinds);
    p += node_unpack_bits(n, p, nullptr, columns, w->index_width, width_mask(w->index_width));
    // For whole values p stays at the value words and unpack_value reads them directly; narrow is
    // then left unfilled.
    if (w->value_width != kWholeValueWidth)
        node_unpack_bits(n, p, nullptr, narrow, w->value_width, width_mask(w->value_width));
    for (int i = 0; i < n && !status; ++i)
        status = bcl_add(bounds, columns[i], kinds[i], unpack_value(w, p, i, narrow, columns[i]),
                         ctype);
    if (status) return status;
    // The list is moved, not copied: the caller's old one is freed, it takes over the node's, and
    // the node's pointer is cleared so that there is one owner.
    if (att && att->undo && undo) {
        node_undolist_free(undo);
        *undo = att->undo;
        att->undo = nullptr;
    }
    // The integer item is handed over only for problems with extension constraints; otherwise it
    // stays with the attachment.
    if (has_extensions(lin) && att && att->int_item && int_item) {
        node_intitem_free(int_item);
        *int_item = att->int_item;
        att->int_item = nullptr;
    }
    // The branch comes after the stored changes because it must tighten the parent's bounds, which
    // have to be in the list by then.
    status = node_apply_branching(node, ctype, glb, gub, bounds,
                                  has_extensions(lin) && undo ? *undo : nullptr);
    if (status) return status;
    // The words are released only after full success; an error before this leaves the node at kind
    // 'T' with its words. A second call on the finished node does nothing.
    make_fresh(node);
    return 0;
}
