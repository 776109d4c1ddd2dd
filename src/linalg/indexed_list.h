// IndexedList: a set of distinct indices from a fixed universe 0..U-1, each with one double,
// with constant-time membership, insertion, update and removal. Entry order is arbitrary: a
// removal moves the last entry into the freed position.
#pragma once

struct IndexedList {
    int capacity;      // entries items/values can hold; 0 until the first insertion
    int length;        // entries held, length <= capacity
    int removed;       // running count of removals: +1 per removed entry, +length per clear
    int universe;      // U, number of possible indices; fixed by svec_list_init
    int *items;        // items[0..length): the listed indices
    double *values;    // values[p]: value of the index at position p
    int *positions;    // positions[i]: position of index i in items, -1 when unlisted; U entries
};

void svec_list_init(IndexedList *list, int universe);
int svec_list_grow(IndexedList *list);                         // 0 or QVRERR_NO_MEMORY
int svec_list_put(IndexedList *list, int i, double x);         // 0 or QVRERR_NO_MEMORY
int svec_list_find(const IndexedList *list, int i);            // position or -1
void svec_list_remove(IndexedList *list, int i);
void svec_list_remove_at(IndexedList *list, int p);
void svec_list_swap(IndexedList *list, int p, int q);
// Position p holds index i (not listed elsewhere) with value x; the index it held leaves.
void svec_list_replace_at(IndexedList *list, int p, int i, double x);
void svec_list_clear(IndexedList *list);
// Drops every item whose status is not BS_FREE (nonbasic free or superbasic).
void svec_list_keep_status3(IndexedList *list, const int *status);
void svec_list_free(IndexedList *list);

// Dense exchange.
void svec_list_sub_from(const IndexedList *list, double *y);            // y[i] -= value
void svec_list_gather(const IndexedList *list, double *y, const int *map);  // y[map[i]] = value

// Search and summation kernels; see indexed_list.cpp for the exact rules.
int svec_list_argmax_abs(const IndexedList *list, const double *a, const int *flags, double t);
int svec_list_argmax_gap(const IndexedList *list, const double *a, const double *b,
                         const double *c, const int *flags, double t);
double svec_list_box_minimum(const IndexedList *list, const int *map, int limit,
                             const double *lo, const double *hi);
double svec_list_status_infeasibility(const IndexedList *list, const int *map,
                                      const int *status, int limit);
double svec_list_bound_product(const IndexedList *list, const int *map, const int *status,
                               int limit, const double *lo, const double *hi);
