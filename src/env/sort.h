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

// Quickselect of position k of a[0..n) by key(a[i]): Hoare partitions around the middle key,
// narrowing to the side that holds k, until nothing before k has a larger key than anything
// from k on. The order within the two parts is left as it falls; nothing is allocated.
template <class T, class Key>
void sort_select_position(T *a, int n, int k, Key key) {
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        const double pivot = key(a[lo + (hi - lo) / 2]);
        int i = lo, j = hi;
        while (i <= j) {
            while (key(a[i]) < pivot) ++i;
            while (key(a[j]) > pivot) --j;
            if (i <= j) {
                T t = a[i];
                a[i++] = a[j];
                a[j--] = t;
            }
        }
        // [lo, j] <= pivot <= [i, hi]; anything between equals the pivot.
        if (k <= j) hi = j;
        else if (k >= i) lo = i;
        else break;
    }
}

// The same quickselect, with the same exchanges and so the same final order, for callers that
// run it often: a partition's scans stop, left to right, at the places whose key is at least
// the pivot and, right to left, at those at most the pivot; each swap exchanges the next two
// stops while they have not crossed, and no scan reads a place a swap wrote before the scans
// cross. So the stops are listed first, from the keys as they stand, without a branch per
// item, and the swaps pair them off: one unforeseen branch per partition instead of one per
// item. work holds 2n entries.
template <class T, class Key>
void sort_select_position_listed(T *a, int n, int k, Key key, int *work) {
    int *low = work, *high = work + n;
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        const double pivot = key(a[lo + (hi - lo) / 2]);
        int lows = 0, highs = 0;
        for (int x = lo, y = hi; x <= hi; ++x, --y) {   // both lists in one pass
            low[lows] = x;
            lows += key(a[x]) >= pivot;
            high[highs] = y;
            highs += key(a[y]) <= pivot;
        }
        // Round r starts with the scans at i and j; a scan that finds no stop of its own
        // before the other's last swap halts on that swap's place, one past j or before i.
        int i = lo, j = hi;
        for (int r = 0;; ++r) {
            const int stop_i = r < lows && low[r] <= j ? low[r] : j + 1;
            const int stop_j = r < highs && high[r] >= i ? high[r] : i - 1;
            if (stop_i > stop_j) {
                i = stop_i;
                j = stop_j;
                break;
            }
            T t = a[stop_i];
            a[stop_i] = a[stop_j];
            a[stop_j] = t;
            i = stop_i + 1;
            j = stop_j - 1;
            if (i > j) break;
        }
        if (k <= j) hi = j;
        else if (k >= i) lo = i;
        else break;
    }
}

struct Environment;

// Index of key among names[order[0..count)] sorted ascending by unsigned bytes, or -1. Uses and
// updates the environment's sorted-name cursor; the answer never depends on it: a name held
// by several items gives the lowest of them.
int rd_find_sorted_name(Environment *env, const char **names, const char *key, const int *order,
                        int count);
// Sorts order (filled with 0..count-1 by the caller) by the names it points at.
void rd_sort_name_index(int count, const char **names, int *order);
