// The pricing candidate list: candidates with their keys in one caller-owned buffer, selected
// either by a full scan or through an embedded indexed heap over the same arrays.
#pragma once
#include <cstdint>

#include "env/indexed_heap.h"

struct PricingWeights;

struct PriceList {
    int32_t count;              // n: candidates the buffer is laid out for
    int32_t *positions;         // heap position of each candidate or -1; buffer offset 0
    int32_t *items;             // candidate numbers; buffer offset (n / 2) * 8 + 8
    double *keys;               // key per candidate; buffer offset (n / 2) * 16 + 16
    double size_sum;            // running sum of list sizes over the selections
    int32_t calls;              // selections made
    int32_t first_call;         // 1: the next selection first adds count to size_sum
    int32_t full_scan;          // 1: select by scanning every candidate; 0: through the heap
    IndexedHeap heap;           // over positions/items/keys, given them on every rebuild
    PricingWeights *weights;    // the pricer's weights record; not owned
};

// Bytes of the buffer of a candidate list of n items: (n / 2) * 16 + n * 8 + 24.
int heap_buffer_bytes(int n);
// Lays the list's three arrays out in buffer (of heap_buffer_bytes(n) bytes, 16-aligned) and
// resets its counters; the embedded heap is emptied until the list is built.
void heap_init_in_buffer(PriceList *list, void *buffer, int n, PricingWeights *weights);

// Running-average decision after a call that changed k entries: 1 full scan, 0 heap.
int spx_pricelist_mode(PriceList *list, int k);
// Values of k changed indices were updated: the heap follows them (key value * weight, only
// negative values are candidates) unless the list scans.
void spx_pricelist_update(PriceList *list, const double *values, int k, const int *changed);
// The best candidate (smallest negative key), -1 when none; after -1 the list scans again.
int spx_pricelist_best(PriceList *list, const double *values);
// The next selection counts a full pass; the heap is emptied, the mode kept.
void spx_pricelist_reset(PriceList *list);
// The same with the key value / norm * weight.
void spx_pricelist_update_scaled(PriceList *list, const double *values, const double *norms,
                                 int k, const int *changed);
int spx_pricelist_best_scaled(PriceList *list, const double *values, const double *norms);
