// In-place sorts of index, int and double arrays, none stable. Below 500 items a Shell sort
// with halving gaps; from 500 items a heap sort, so the work stays within n log n. Nothing is
// allocated. Equal keys may end in any order, but the order for given input is fixed.
#pragma once

// idx so that key[idx[0]] <= key[idx[1]] <= ...
void sort_idx_by_dbl_asc(int n, const double *key, int *idx);
// idx by key[idx[i]] descending.
void sort_idx_by_dbl_desc(int n, const double *key, int *idx);
// value ascending; carried[i] moves with value[i].
void sort_dbl_asc_with_int(int n, double *value, int *carried);
// value descending; carried moves along.
void sort_dbl_desc_with_int(int n, double *value, int *carried);
// value ascending; carried moves along.
void sort_int_asc_with_dbl(int n, double *carried, int *value);
// idx by key[idx[i]] ascending.
void sort_idx_by_int_asc(int n, const int *key, int *idx);
void sort_int_asc(int n, int *value);

// Sift-down steps of the heap sorts: position start within the first end positions, on the
// tree whose root 0 has the single child 1 and whose position k >= 1 has children 2k, 2k+1.
void sort_idx_by_dbl_heap_down(const double *key, int *idx, int start, int end);
void sort_idx_by_dbl_desc_heap_down(const double *key, int *idx, int start, int end);
void sort_dbl_asc_heap_down(double *value, int *carried, int start, int end);
void sort_dbl_desc_heap_down(double *value, int *carried, int start, int end);
void sort_int_asc_dbl_heap_down(double *carried, int *value, int start, int end);
void sort_idx_by_int_heap_down(const int *key, int *idx, int start, int end);
void sort_int_heap_down(int *value, int start, int end);

struct Environment;

// Index of key among names[order[0..count)] sorted ascending by unsigned bytes, or -1. Uses and
// updates the environment's sorted-name cursor; the answer never depends on it: a name held
// by several items gives the lowest of them.
int rd_find_sorted_name(Environment *env, const char **names, const char *key, const int *order,
                        int count);
// Sorts order (filled with 0..count-1 by the caller) by the names it points at.
void rd_sort_name_index(int count, const char **names, int *order);
