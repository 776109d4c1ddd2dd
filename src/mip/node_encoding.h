// Node encoding: an open node's bound changes since the root and the basis of its parent's
// LP packed into 32-bit words when it enters the tree, and unpacked into the node LP and the
// thread's lists when it is processed. Columns are put once per run into classes by what has
// to be stored about them (node_layout_build); per node, binary fixings and integer bounds
// take a dense bit form or an explicit list, whichever needs fewer words.
//
// Packed words, in order: class-0 column statuses (1 bit), class-1 column statuses (2 bits),
// the binary-fixing bitmap (bitmap form), row statuses (1 bit, 2 with ranged rows), the
// integer offsets of classes 3-11 (bit-field form: per class all lower offsets, then all upper
// offsets), then the explicit entries: kinds (2 bits), columns (index width), values (value
// width; 32 is one whole signed word).
#pragma once
#include <cstdint>

#include "mip/mip_thread.h"

struct Environment;
struct Problem;
struct SosData;
struct LinContainer;

// Column classes of the layout (the order of the column order).
enum NodeColumnClass : int {
    NODE_CLASS_STATUS1 = 0,      // continuous in [0, +inf), not in a set or an extension
                                 // constraint: a 1-bit status
    NODE_CLASS_STATUS2 = 1,      // every other placed column (spans classes 2-12): 2 bits
    NODE_CLASS_BINARY = 2,       // binaries: a bit of the fixing bitmap
    NODE_CLASS_FIELD_FIRST = 3,  // integers of range below 2^(k-1): offsets of k-1 bits
    NODE_CLASS_FIELD_LAST = 11,
    NODE_CLASS_EXPLICIT = 12,    // other integer columns: explicit entries only
    NODE_CLASS_END = 13,
};

// Forms of the binary fixings and of the integer bounds of an encoded node.
enum NodeSplitForm : char {
    NODE_FORM_NONE = 0,          // no basis stored: every change explicit
    NODE_FORM_DENSE = 1,         // bitmap, or bit fields
    NODE_FORM_EXPLICIT = 2,
};

// Builds the layout of the problem's columns in layout (a MipWork of the problem's size):
// classes, order, bases, ranges and widths. 0 or QVRERR_NO_MEMORY.
int node_layout_build(Environment *env, const Problem *lp, MipWork *layout);

// Encodes node: the bound changes since the root (changes) and, when lp's start holds a basis,
// its statuses; the norms of lp go into the node's attachment first, and copies of undo,
// int_item, cuts and node_bounds (each may be NULL) become its attachment items (an empty
// item is dropped, an empty attachment freed). sos and lin (may be NULL) decide whether
// continuous changes are kept. 0, QVRERR_NO_MEMORY or Err::TreeOutOfMemory, the node keeping
// its previous words on failure.
int node_encode(Environment *env, Problem *lp, MipWork *layout, const char *ctype,
                const SosData *sos, const LinContainer *lin, BbNode *node,
                const BoundChangeList *changes, const BoundUndoList *undo,
                const NodeIntItem *int_item, const NodeCutList *cuts,
                const BoundChangeList *node_bounds);

// Decodes a node of kind 'T' (an 'F' node needs nothing): the statuses into lp's start basis
// (rows beyond the node's row count basic) and the attachment's norms into lp; unless
// basis_only, the bound changes appended to bounds, the node's branching applied, its undo list
// moved into *undo and, with extension constraints, its int item into *int_item (both may be
// NULL), and the node becomes kind 'F'. glb and gub are the global bounds. 0,
// QVRERR_NO_MEMORY or Err::TreeOutOfMemory.
int node_decode(Environment *env, Problem *lp, MipWork *layout, const LinContainer *lin,
                const char *ctype, const double *glb, const double *gub, BbNode *node,
                int basis_only, BoundChangeList *bounds, BoundUndoList **undo,
                NodeIntItem **int_item);

// Whether a node of kind 'T' read from outside the run (a tree file) decodes under layout:
// its split forms known, its packed words as many as its forms, row count and explicit
// entries need, and every explicit entry's column inside the problem. Other kinds fit.
bool node_form_fits(const MipWork *layout, const BbNode *node);

// The change of the node's own branching ('U'/'u' up, 'D'/'d' down on its branching column at
// floor(branch value + 1e-10)) added to bounds (the tighter of an existing entry of the same
// kind kept for integer and binary columns), and recorded in undo (may be NULL) with the
// previous bounds from bounds or glb/gub. 0 or Err::TreeOutOfMemory.
int node_apply_branching(const BbNode *node, const char *ctype, const double *glb,
                         const double *gub, BoundChangeList *bounds, BoundUndoList *undo);

// ---- Bit packing -----------------------------------------------------------------------------

// Words needed for n values of w bits: 0 for n = 0, else (n - 1) / (32 / w) + 1.
int node_words_needed(int n, int width);
// Packs n values (source[index[i]] when index is given, else source[i]) of width bits into
// dest: 32 / width values a word, value i of a word at bit (m - 1 - i) * width, unused high
// bits 0. Values are masked with mask. Returns the words written.
int node_pack_bits(int n, const int32_t *source, const int32_t *index, uint32_t *dest,
                   int width, uint32_t mask);
// The reverse: dest[index[i]] (or dest[i]) receives value i. Returns the words read.
int node_unpack_bits(int n, const uint32_t *source, const int32_t *index, int32_t *dest,
                     int width, uint32_t mask);
// Bound kinds 'L', 'U', 'B' as 0, 1, 2 in 2-bit fields; returns the words.
int node_pack_kinds(int n, const char *kinds, uint32_t *dest);
int node_unpack_kinds(int n, const uint32_t *source, char *kinds);
// Allocates the node's packed words: fixed_words plus the explicit part for explicit_entries
// entries under the layout's widths. 0 or Err::TreeOutOfMemory with the node unchanged.
int node_alloc_packed(BbNode *node, const MipWork *layout, int fixed_words,
                      int explicit_entries);
