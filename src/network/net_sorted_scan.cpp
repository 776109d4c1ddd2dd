// The sorted strategy's pricing of the run's arcs with 512-bit vectors; the plain form is the
// pricing's own loop (net_pricing.cpp).
//
// The wide form prices eight arcs a step. Each lane keeps the first smallest value of its
// own arcs, and the lanes are settled at the end by value and then by the earliest arc in the
// scan's order, which is the arc that the plain form's "if (v < best)" in sequence keeps. The
// pairs that qualify are compressed in their order and stored under a mask, so nothing is
// written past them. A last partial step repeats its last arc in the lanes past the end and
// leaves them out, so that no step reads past its arcs.
#include "network/net_sorted_scan.h"

#include <cstddef>

#include "env/cpu_features.h"

#if QOVRA_WIDE_FORMS
// The intrinsics' own undefined values read as uninitialised to some compilers' flow
// analysis once inlined; the warning is theirs, not this file's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop


namespace {

// The per-lane best of a wide scan: value, place, and the position in the scan's order that
// breaks ties between lanes.
struct WideBest {
    __m512d value;
    __m256i place;
    __m256i order;
};

QOVRA_WIDE_TARGET inline WideBest wide_best_start(const NetSortedScan &s) {
    return {_mm512_set1_pd(s.best), _mm256_set1_epi32(-1), _mm256_set1_epi32(-1)};
}

// Folds the lanes into scan->best and chosen: the smallest value below the starting best,
// the earliest lane position among equal ones.
QOVRA_WIDE_TARGET inline void wide_best_settle(NetSortedScan *scan, const WideBest &w) {
    const __mmask8 improved =
        _mm512_cmp_pd_mask(w.value, _mm512_set1_pd(scan->best), _CMP_LT_OQ);
    if (!improved) return;
    const double least = _mm512_mask_reduce_min_pd(improved, w.value);
    const __mmask8 ties =
        _mm512_mask_cmp_pd_mask(improved, w.value, _mm512_set1_pd(least), _CMP_EQ_OQ);
    const int earliest =
        _mm512_mask_reduce_min_epi32(ties, _mm512_castsi256_si512(w.order));
    const __mmask8 pick = _mm256_mask_cmpeq_epi32_mask(ties, w.order, _mm256_set1_epi32(earliest));
    const __m256i lane = _mm256_set1_epi32(__builtin_ctz(pick));
    scan->best = _mm512_cvtsd_f64(_mm512_permutexvar_pd(_mm512_castsi256_si512(lane), w.value));
    scan->chosen = _mm256_cvtsi256_si32(_mm256_permutevar8x32_epi32(w.place, lane));
}

// The records of eight arcs, lane i's arc being record(i), as two vectors of four.
template <class Record>
QOVRA_WIDE_TARGET inline void wide_load_records(Record record, __m512i *first4, __m512i *last4) {
    const auto load = [&](int i) QOVRA_WIDE_TARGET {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(&record(i)));
    };
    *first4 = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_set_m128i(load(1), load(0))),
                                 _mm256_set_m128i(load(3), load(2)), 1);
    *last4 = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_set_m128i(load(5), load(4))),
                                _mm256_set_m128i(load(7), load(6)), 1);
}

// The priced values of eight arcs, lane i's arc being record(i), whose records first4 and
// last4 hold. The potentials of the ends are loaded one by one: gathers of these scattered
// entries run slower here than plain loads.
template <class Record>
QOVRA_WIDE_TARGET inline __m512d wide_priced_values(const NetSortedScan &s, Record record,
                                              __m512i first4, __m512i last4) {
    // Two quad words a record, the cost and the ends: the costs, then the from-ends in dwords
    // 0..7 and the to-ends in 8..15.
    const __m512d cost = _mm512_castsi512_pd(
        _mm512_permutex2var_epi64(first4, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), last4));
    const __m512i ends = _mm512_permutex2var_epi32(
        first4, _mm512_setr_epi32(2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31),
        last4);
    const double *pi = s.pi;
    const int32_t *place = s.place;
    const auto at = [&](int32_t end) { return pi[place[end & kNetEndBits]]; };
    const __m512d pi_from = _mm512_setr_pd(
        at(record(0).from), at(record(1).from), at(record(2).from), at(record(3).from),
        at(record(4).from), at(record(5).from), at(record(6).from), at(record(7).from));
    const __m512d pi_to =
        _mm512_setr_pd(at(record(0).to), at(record(1).to), at(record(2).to), at(record(3).to),
                       at(record(4).to), at(record(5).to), at(record(6).to), at(record(7).to));
    const __m512d d = _mm512_add_pd(_mm512_sub_pd(cost, pi_from), pi_to);
    // Class bits: the from-end's sign "moves down", the to-end's "free".
    const __mmask16 signs = _mm512_movepi32_mask(ends);
    const __mmask8 down = static_cast<__mmask8>(signs);
    const __mmask8 free_arc = static_cast<__mmask8>(signs >> 8);
    const __mmask8 turn = _mm512_cmp_pd_mask(d, _mm512_set1_pd(-kNetPriceTie), _CMP_GT_OQ);
    // -d: at the upper bound, or free and not clearly negative; 0 in the tree or fixed.
    const __mmask8 negate = static_cast<__mmask8>((down & ~free_arc) | (free_arc & ~down & turn));
    const __m512d negated = _mm512_xor_pd(d, _mm512_set1_pd(-0.0));
    const __m512d value = _mm512_mask_mov_pd(d, negate, negated);
    return _mm512_maskz_mov_pd(static_cast<__mmask8>(~(down & free_arc)), value);
}

// Stores the pairs (place, value) of the lanes in keep at pairs[0..), in lane order.
QOVRA_WIDE_TARGET inline void wide_store_pairs(NetCandidate *pairs, __m256i place, __m512d value,
                                         __mmask8 keep) {
    static_assert(sizeof(NetCandidate) == 16 && offsetof(NetCandidate, value) == 8,
                  "a pair is its place's quad word and its value's");
    const __m512i places = _mm512_cvtepu32_epi64(_mm256_maskz_compress_epi32(keep, place));
    const __m512i values = _mm512_castpd_si512(_mm512_maskz_compress_pd(keep, value));
    const __m512i low = _mm512_permutex2var_epi64(
        places, _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11), values);
    const __m512i high = _mm512_permutex2var_epi64(
        places, _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15), values);
    const uint32_t words = (1u << (2 * __builtin_popcount(keep))) - 1;
    _mm512_mask_storeu_epi64(pairs, static_cast<__mmask8>(words), low);
    _mm512_mask_storeu_epi64(pairs + 4, static_cast<__mmask8>(words >> 8), high);
}

// Keeps, records the lanes' best, and stores the qualifying pairs of one step; returns how
// many it stored.
QOVRA_WIDE_TARGET inline int wide_take(const NetSortedScan &s, WideBest *w, NetCandidate *out,
                                 __m256i place, __m256i order, __m512d value, __mmask8 active) {
    const __mmask8 keep =
        _mm512_mask_cmp_pd_mask(active, value, _mm512_set1_pd(s.threshold), _CMP_NGE_UQ);
    const __mmask8 better = _mm512_mask_cmp_pd_mask(active, value, w->value, _CMP_LT_OQ);
    w->value = _mm512_mask_mov_pd(w->value, better, value);
    w->place = _mm256_mask_mov_epi32(w->place, better, place);
    w->order = _mm256_mask_mov_epi32(w->order, better, order);
    wide_store_pairs(out, place, value, keep);
    return __builtin_popcount(keep);
}

}  // namespace

QOVRA_WIDE_TARGET int net_sorted_reprice_wide(NetSortedScan *scan, NetCandidate *pairs, int length) {
    const NetSortedScan s = *scan;
    WideBest w = wide_best_start(s);
    const __m512i place_dwords =
        _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int kept = 0;
    // Eight pairs from k on, lane i's arc at record(i); the lanes past count repeat the last
    // arc and are left out.
    const auto step = [&](int k, int count, auto record) QOVRA_WIDE_TARGET {
        const __mmask8 active = static_cast<__mmask8>((1u << count) - 1);
        const uint32_t pair_words = (1u << (2 * count)) - 1;
        // The places, read before the stores below overwrite any of them.
        const __m512i low = _mm512_maskz_loadu_epi64(static_cast<__mmask8>(pair_words), pairs + k);
        const __m512i high =
            _mm512_maskz_loadu_epi64(static_cast<__mmask8>(pair_words >> 8), pairs + k + 4);
        const __m256i place =
            _mm512_castsi512_si256(_mm512_permutex2var_epi32(low, place_dwords, high));
        __m512i first4, last4;
        wide_load_records(record, &first4, &last4);
        const __m512d value = wide_priced_values(s, record, first4, last4);
        const __m256i order = _mm256_add_epi32(_mm256_set1_epi32(k), lane);
        kept += wide_take(s, &w, pairs + kept, place, order, value, active);
    };
    int k = 0;
    for (; k + 8 <= length; k += 8)
        step(k, 8, [&](int i) -> const NetRunArc & { return s.arcs[pairs[k + i].arc]; });
    if (k < length) {
        const int last = length - 1 - k;
        step(k, last + 1, [&](int i) -> const NetRunArc & {
            return s.arcs[pairs[k + (i < last ? i : last)].arc];
        });
    }
    wide_best_settle(scan, w);
    return kept;
}

QOVRA_WIDE_TARGET int net_sorted_scan_block_wide(NetSortedScan *scan, int first, int end,
                                           NetCandidate *pairs, int kept, int capacity) {
    const NetSortedScan s = *scan;
    WideBest w = wide_best_start(s);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const auto step = [&](int p, int count, auto record, __m512i first4, __m512i last4)
                          QOVRA_WIDE_TARGET {
        const __mmask8 active = static_cast<__mmask8>((1u << count) - 1);
        const __m512d value = wide_priced_values(s, record, first4, last4);
        const __m256i place = _mm256_add_epi32(_mm256_set1_epi32(p), lane);
        kept += wide_take(s, &w, pairs + kept, place, place, value, active);
    };
    // Steps while the count cannot reach the capacity within one, so that the plain form's
    // cap on the count never binds inside a step; the rest goes the plain way.
    int p = first;
    for (; p + 8 <= end && kept + 8 <= capacity; p += 8) {
        step(p, 8, [&](int i) -> const NetRunArc & { return s.arcs[p + i]; },
             _mm512_loadu_si512(s.arcs + p), _mm512_loadu_si512(s.arcs + p + 4));
    }
    if (p < end && kept + (end - p) <= capacity) {
        const int last = end - 1 - p;
        const auto record = [&](int i) -> const NetRunArc & {
            return s.arcs[p + (i < last ? i : last)];
        };
        __m512i first4, last4;
        wide_load_records(record, &first4, &last4);
        step(p, last + 1, record, first4, last4);
        p = end;
    }
    wide_best_settle(scan, w);
    if (p < end) kept = net_sorted_scan_block(scan, p, end, pairs, kept, capacity);
    return kept;
}

#else

int net_sorted_reprice_wide(NetSortedScan *scan, NetCandidate *pairs, int length) {
    return net_sorted_reprice(scan, pairs, length);
}

int net_sorted_scan_block_wide(NetSortedScan *scan, int first, int end, NetCandidate *pairs,
                               int kept, int capacity) {
    return net_sorted_scan_block(scan, first, end, pairs, kept, capacity);
}

#endif
