#include "env/sort.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "env/env.h"

namespace {

// Below this many items the Shell sort's low overhead wins.
constexpr int kHeapSortFrom = 500;

// An order over positions 0..n-1 of the arrays being sorted: after(a, b) is true when the
// item at a belongs strictly after the item at b; swap exchanges the two items with
// everything that moves along.
struct IdxByDbl {
    const double *key;
    int *idx;
    bool after(int a, int b) const { return key[idx[a]] > key[idx[b]]; }
    void swap(int a, int b) const { std::swap(idx[a], idx[b]); }
};
struct IdxByDblDesc {
    const double *key;
    int *idx;
    bool after(int a, int b) const { return key[idx[a]] < key[idx[b]]; }
    void swap(int a, int b) const { std::swap(idx[a], idx[b]); }
};
struct DblAsc {
    double *value;
    int *carried;
    bool after(int a, int b) const { return value[a] > value[b]; }
    void swap(int a, int b) const {
        std::swap(value[a], value[b]);
        std::swap(carried[a], carried[b]);
    }
};
struct DblDesc {
    double *value;
    int *carried;
    bool after(int a, int b) const { return value[a] < value[b]; }
    void swap(int a, int b) const {
        std::swap(value[a], value[b]);
        std::swap(carried[a], carried[b]);
    }
};
struct IntAscDbl {
    double *carried;
    int *value;
    bool after(int a, int b) const { return value[a] > value[b]; }
    void swap(int a, int b) const {
        std::swap(value[a], value[b]);
        std::swap(carried[a], carried[b]);
    }
};
struct IdxByInt {
    const int *key;
    int *idx;
    bool after(int a, int b) const { return key[idx[a]] > key[idx[b]]; }
    void swap(int a, int b) const { std::swap(idx[a], idx[b]); }
};
struct IntAsc {
    int *value;
    bool after(int a, int b) const { return value[a] > value[b]; }
    void swap(int a, int b) const { std::swap(value[a], value[b]); }
};

// Gaps n/2, n/4, ..., 1; equal items are never swapped.
template <class Order> void shell_sort(const Order &o, int n) {
    for (int g = n / 2; g > 0; g /= 2)
        for (int i = 0; i + g < n; ++i)
            for (int j = i, k = i + g; j >= 0 && o.after(j, k); k = j, j -= g) o.swap(j, k);
}

// The tree puts the largest item (in target order) at 0: root 0 has the child 1 only, and
// position k >= 1 has the children 2k and 2k + 1; ties between children go to the right.
template <class Order> void heap_down(const Order &o, int a, int m) {
    for (;;) {
        int c = a == 0 ? 1 : 2 * a;
        if (c >= m) return;
        if (a > 0 && c + 1 < m && !o.after(c, c + 1)) c += 1;
        if (!o.after(c, a)) return;
        o.swap(a, c);
        a = c;
    }
}

template <class Order> void heap_sort(const Order &o, int n) {
    for (int a = n / 2; a >= 0; --a) heap_down(o, a, n);
    for (int m = n - 1; m >= 1; --m) {
        o.swap(0, m);
        heap_down(o, 0, m);
    }
}

// The heap sort of DblAsc with the sifted item held aside instead of swapped down step by
// step: the same comparisons, hence the same order, with half the stores.
void dbl_asc_heap_down(double *value, int *carried, int a, int m) {
    const double v = value[a];
    const int item = carried[a];
    for (;;) {
        int c = a == 0 ? 1 : 2 * a;
        if (c >= m) break;
        if (a > 0 && c + 1 < m && !(value[c] > value[c + 1])) c += 1;
        if (!(value[c] > v)) break;
        value[a] = value[c];
        carried[a] = carried[c];
        a = c;
    }
    value[a] = v;
    carried[a] = item;
}
// The sift-down from the root after an extraction, bottom up: the path of larger children
// does not depend on the sifted item, and along it the values never rise, so the item's place
// (above the first path value not larger than it) is found by walking the path to its end and
// back up, one comparison a level instead of two. Needs keys without NaN (the heap order).
void dbl_asc_root_down(double *value, int *carried, int m) {
    int path[40];   // positions below the root, 2^39 items deep at most
    int depth = 0;
    for (int a = 0;;) {
        int c = a == 0 ? 1 : 2 * a;
        if (c >= m) break;
        if (a > 0 && c + 1 < m && !(value[c] > value[c + 1])) c += 1;
        path[depth++] = c;
        a = c;
    }
    const double v = value[0];
    const int item = carried[0];
    int stop = depth;   // the item goes where path[stop - 1] was, or to the root at 0
    while (stop > 0 && !(value[path[stop - 1]] > v)) --stop;
    int to = 0;
    for (int d = 0; d < stop; ++d) {
        value[to] = value[path[d]];
        carried[to] = carried[path[d]];
        to = path[d];
    }
    value[to] = v;
    carried[to] = item;
}
void dbl_asc_heap_sort(double *value, int *carried, int n) {
    bool has_nan = false;
    for (int i = 0; i < n; ++i) has_nan |= value[i] != value[i];
    for (int a = n / 2; a >= 0; --a) dbl_asc_heap_down(value, carried, a, n);
    for (int m = n - 1; m >= 1; --m) {
        std::swap(value[0], value[m]);
        std::swap(carried[0], carried[m]);
        if (has_nan)
            dbl_asc_heap_down(value, carried, 0, m);
        else
            dbl_asc_root_down(value, carried, m);
    }
}
template <class Order> void sort_items(const Order &o, int n) {
    if (n < 2) return;
    if (n < kHeapSortFrom)
        shell_sort(o, n);
    else
        heap_sort(o, n);
}

}  // namespace

void sort_idx_by_dbl_asc(int n, const double *key, int *idx) { sort_items(IdxByDbl{key, idx}, n); }
void sort_idx_by_dbl_desc(int n, const double *key, int *idx) {
    sort_items(IdxByDblDesc{key, idx}, n);
}
void sort_dbl_asc_with_int(int n, double *value, int *carried) {
    if (n >= kHeapSortFrom)
        dbl_asc_heap_sort(value, carried, n);
    else
        sort_items(DblAsc{value, carried}, n);
}
void sort_dbl_desc_with_int(int n, double *value, int *carried) {
    sort_items(DblDesc{value, carried}, n);
}
void sort_int_asc_with_dbl(int n, double *carried, int *value) {
    if (std::is_sorted(value, value + std::max(n, 0))) return;   // cuts often come sorted
    sort_items(IntAscDbl{carried, value}, n);
}
void sort_idx_by_int_asc(int n, const int *key, int *idx) { sort_items(IdxByInt{key, idx}, n); }
void sort_int_asc(int n, int *value) { sort_items(IntAsc{value}, n); }

void sort_idx_by_dbl_heap_down(const double *key, int *idx, int start, int end) {
    heap_down(IdxByDbl{key, idx}, start, end);
}
void sort_idx_by_dbl_desc_heap_down(const double *key, int *idx, int start, int end) {
    heap_down(IdxByDblDesc{key, idx}, start, end);
}
void sort_dbl_asc_heap_down(double *value, int *carried, int start, int end) {
    dbl_asc_heap_down(value, carried, start, end);
}
void sort_dbl_desc_heap_down(double *value, int *carried, int start, int end) {
    heap_down(DblDesc{value, carried}, start, end);
}
void sort_int_asc_dbl_heap_down(double *carried, int *value, int start, int end) {
    heap_down(IntAscDbl{carried, value}, start, end);
}
void sort_idx_by_int_heap_down(const int *key, int *idx, int start, int end) {
    heap_down(IdxByInt{key, idx}, start, end);
}
void sort_int_heap_down(int *value, int start, int end) { heap_down(IntAsc{value}, start, end); }

static int rd_name_compare(const char *a, const char *b) {
    // strcmp compares as unsigned char, which is the order the readers sort by.
    return std::strcmp(a, b);
}

// Repeated names form a run of equal positions in the sorted order, which a search may enter
// anywhere: the answer is the lowest item index of the run, so that it never depends on where
// the search started. The cursor goes to the position after the run.
static int lowest_of_run(Environment *env, const char **names, const char *key, const int *order,
                         int count, int hit) {
    int best = order[hit];
    for (int k = hit - 1; k >= 0 && rd_name_compare(key, names[order[k]]) == 0; --k)
        best = std::min(best, order[k]);
    int end = hit + 1;
    for (; end < count && rd_name_compare(key, names[order[end]]) == 0; ++end)
        best = std::min(best, order[end]);
    env->sorted_name_cursor = end;
    return best;
}

int rd_find_sorted_name(Environment *env, const char **names, const char *key, const int *order,
                        int count) {
    if (!key) return -1;
    int lo = 0, hi = count - 1;
    int c = env->sorted_name_cursor;
    if (c >= 0 && c <= count - 1) {
        int cmp = rd_name_compare(key, names[order[c]]);
        if (cmp == 0) return lowest_of_run(env, names, key, order, count, c);
        if (cmp > 0)
            lo = c + 1;
        else
            hi = c - 1;
    }
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int cmp = rd_name_compare(key, names[order[mid]]);
        if (cmp == 0) return lowest_of_run(env, names, key, order, count, mid);
        if (cmp > 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

void rd_sort_name_index(int count, const char **names, int *order) {
    for (int g = count / 2; g > 0; g /= 2)
        for (int i = g; i < count; ++i)
            for (int j = i - g; j >= 0 && rd_name_compare(names[order[j]], names[order[j + g]]) > 0;
                 j -= g) {
                int t = order[j];
                order[j] = order[j + g];
                order[j + g] = t;
            }
}
