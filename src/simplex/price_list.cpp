/*
 * Selects the index with the most negative key, a value optionally divided by its norm and
 * multiplied by its weight, either by scanning all values or from an indexed heap. The caller
 * changes values, reports the changed indices through an update, then asks for the best; the
 * update chooses between scan and heap from the running average of changes. The heap is built
 * lazily by a selection and afterwards only repaired by updates, so every changed value must be
 * reported or the list reset. Scaled and unscaled calls share one heap and must not be mixed while
 * it is filled.
 */
#include "simplex/price_list.h"

#include "simplex/pricing_weights.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Covers the two index arrays, each rounded up to a multiple of eight bytes, and n doubles. For n
// = 5 the items start at 24, the keys at 48 and end at 88, within the 96 bytes returned.
int heap_buffer_bytes(int n) { return (n / 2) * 16 + n * 8 + 24; }

// The list only points into the buffer, which must outlive it and be aligned for doubles. The
// positions stay unset until the first heap build; updates do not read them while the heap is
// empty.
void heap_init_in_buffer(PriceList *list, void *buffer, int n, PricingWeights *weights) {
    char *base = static_cast<char *>(buffer);
    list->count = n;
    list->positions = reinterpret_cast<int32_t *>(base);
    list->items = reinterpret_cast<int32_t *>(base + (n / 2) * 8 + 8);
    list->keys = reinterpret_cast<double *>(base + (n / 2) * 16 + 16);
    list->size_sum = 0.0;
    list->calls = 0;
    list->first_call = 1;
    list->full_scan = 1;
    list->heap.heap = nullptr;
    list->heap.keys = nullptr;
    list->heap.positions = nullptr;
    list->heap.count = 0;
    list->heap.capacity = -1;
    list->weights = weights;
}

namespace {

inline double weight_of(const PriceList *list, int i) {
    return list->weights ? list->weights->weights[i] : 1.0;
}

inline double key_of(const PriceList *list, const double *values, const double *norms, int i) {
    double v = norms ? values[i] / norms[i] : values[i];
    return v * weight_of(list, i);
}

void update(PriceList *list, const double *values, const double *norms, int k,
            const int *changed) {
    // Called even while scanning, because it also adds k to the history that decides when the heap
    // pays off.
    list->full_scan = spx_pricelist_mode(list, k);
    IndexedHeap *h = &list->heap;
    if (list->full_scan) {
        // The changes of this round are not applied to the heap, so its keys would go stale;
        // emptying it forces a rebuild when heap mode returns.
        h->count = 0;
        return;
    }
    if (h->count == 0) return;   // rebuilt at the next selection
    for (int t = 0; t < k; ++t) {
        int b = changed[t];
        bool listed = list->positions[b] >= 0;
        // Only negative values are candidates, so an index whose value reached zero or above
        // leaves the heap.
        if (values[b] >= 0.0) {
            if (listed) heap_remove(h, b, 0.0);
        } else {
            double key = key_of(list, values, norms, b);
            if (listed)
                heap_change_key(h, b, key);
            else
                heap_push(h, b, key);
        }
    }
}

// Full scan of the unscaled keys: the first index of the smallest key values[i] * weights[i]
// among the negative values (weights NULL: 1.0), -1 when none. Blocks of eight are tested
// together without a branch per value: the running best (never above zero) falls rarely, so
// nearly every block is passed by one well-predicted branch. The block test compares the keys
// alone; a block with a key below the best is then gone through value by value with the full
// test, so a key that comes from a value of the wrong sign is still never taken.
template <bool kWeighted>
int scan_smallest_key(const double *values, const double *weights, int n) {
    double best_key = 0.0;
    int answer = -1;
    auto key = [&](int i) { return kWeighted ? values[i] * weights[i] : values[i]; };
    int i = 0;
#if defined(__SSE2__)
    __m128d best = _mm_set1_pd(best_key);
    // Captures best by reference, so each block is compared with the value last broadcast after an
    // improvement.
    auto below = [&](int at) __attribute__((always_inline)) {
        __m128d k = _mm_loadu_pd(values + at);
        if (kWeighted) k = _mm_mul_pd(k, _mm_loadu_pd(weights + at));
        return _mm_cmplt_pd(k, best);
    };
    for (; i + 8 <= n; i += 8) {
        const __m128d hit = _mm_or_pd(_mm_or_pd(below(i), below(i + 2)),
                                      _mm_or_pd(below(i + 4), below(i + 6)));
        if (!_mm_movemask_pd(hit)) continue;
        // Repeats the test in index order because the best may fall within the block; the strict
        // comparison keeps the first of equal keys.
        for (int k = 0; k < 8; ++k)
            if (values[i + k] < 0.0 && key(i + k) < best_key) {
                best_key = key(i + k);
                answer = i + k;
            }
        best = _mm_set1_pd(best_key);
    }
#endif
    // Handles the remainder, or the whole array without SSE2. With n = 19, two blocks cover 0 to
    // 15 and this loop takes 16 to 18.
    for (; i < n; ++i)
        if (values[i] < 0.0 && key(i) < best_key) {
            best_key = key(i);
            answer = i;
        }
    return answer;
}

int best(PriceList *list, const double *values, const double *norms) {
    if (list->first_call) {
        // Charges the initial pass over the whole list to the work average used by
        // spx_pricelist_mode.
        list->size_sum += list->count;
        list->first_call = 0;
    }
    ++list->calls;
    const int n = list->count;
    int answer = -1;
    if (list->full_scan && !norms) {
        answer = list->weights ? scan_smallest_key<true>(values, list->weights->weights, n)
                               : scan_smallest_key<false>(values, nullptr, n);
    } else if (list->full_scan) {
        double best_key = 0.0;
        for (int i = 0; i < n; ++i) {
            if (values[i] >= 0.0) continue;
            double key = key_of(list, values, norms, i);
            if (key < best_key) {
                best_key = key;
                answer = i;
            }
        }
    } else {
        IndexedHeap *h = &list->heap;
        if (h->count == 0) {
            int cnt = 0;
            for (int i = 0; i < n; ++i) {
                // Every index is marked as absent first, since updates use a nonnegative position
                // as the sign of membership.
                list->positions[i] = -1;
                if (values[i] < 0.0) {
                    double key = key_of(list, values, norms, i);
                    if (key < 0.0) {
                        list->items[cnt++] = i;
                        // Keys are stored by index, while items is packed with the candidates
                        // only.
                        list->keys[i] = key;
                    }
                }
            }
            heap_build_from_list(h, cnt, list->items, list->keys, list->positions);
        }
        if (h->count > 0) answer = heap_top(h);
    }
    // Without a candidate the history is dropped and the list starts again in full-scan mode.
    if (answer < 0) {
        list->calls = 0;
        list->size_sum = 0.0;
        list->full_scan = 1;
        list->first_call = 1;
        list->heap.count = 0;
    }
    return answer;
}

}  // namespace

// Weighs the average number of changes per selection against the list length, with a gap that
// prevents flipping back and forth. A scan gives way to the heap below n / 10, the heap to a scan
// from n / 5: with n = 1000, an average of 150 keeps whichever mode is in use.
int spx_pricelist_mode(PriceList *list, int k) {
    double sum = k + list->size_sum;
    // Fewer than ten selections are too few to judge, so the mode stays; this also keeps the
    // division below away from zero calls.
    if (list->calls < 10) {
        list->size_sum = sum;
        return list->full_scan;
    }
    // Halving both numbers keeps the average while letting older rounds fade.
    if (list->calls >= 100) {
        list->calls /= 2;
        sum *= 0.5;
    }
    list->size_sum = sum;
    // An empty heap would first have to be built, so one pass over the list is added to the work.
    double a = (sum + (list->heap.count == 0 ? list->count : 0)) / list->calls;
    const double n = list->count;
    return (10.0 * a >= n && (list->full_scan || 5.0 * a >= n)) ? 1 : 0;
}

void spx_pricelist_update(PriceList *list, const double *values, int k, const int *changed) {
    update(list, values, nullptr, k, changed);
}

// The heap stores finished keys, so an index whose norm alone changed must also be listed in
// changed.
void spx_pricelist_update_scaled(PriceList *list, const double *values, const double *norms,
                                 int k, const int *changed) {
    update(list, values, norms, k, changed);
}

int spx_pricelist_best(PriceList *list, const double *values) {
    return best(list, values, nullptr);
}

int spx_pricelist_best_scaled(PriceList *list, const double *values, const double *norms) {
    return best(list, values, norms);
}

// Forces the next selection to read all values afresh, but keeps the mode and the work history,
// unlike a selection that finds no candidate.
void spx_pricelist_reset(PriceList *list) {
    list->first_call = 1;
    list->heap.count = 0;
}
