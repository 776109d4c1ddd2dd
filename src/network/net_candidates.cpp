// The best-K selection of the sorted pricing strategy: a quickselect of Hoare partitions
// around the middle value. The plain form is the listed quickselect of env/sort.h; the wide
// form, for processors with the 512-bit vector instructions, lists the stops of a partition
// eight places per step with compares and compressions, and leaves exactly the same order,
// so that the pricing's ties, and with them the whole run, do not depend on the processor.
#include <cstddef>

#include "env/cpu_features.h"
#include "env/sort.h"
#include "network/network.h"

#if QOVRA_WIDE_FORMS
#include <immintrin.h>
#endif

static_assert(sizeof(NetCandidate) == 16 && offsetof(NetCandidate, value) == 8,
              "the wide selection reads a candidate's value as the odd double of its 16 bytes");

void net_candidates_select_plain(NetCandidate *pairs, int count, int keep, int32_t *work) {
    sort_select_position_listed(pairs, count, keep, [](const NetCandidate &c) { return c.value; },
                                work);
}

#if QOVRA_WIDE_FORMS

namespace {


// The ends of a partition: its scans stopped at i and j (j < i); the places between hold the
// pivot's value. Round r pairs off the stops low[r] and high[r] (low ascending, high
// descending); every earlier round swapped. A scan without a stop of its own before the
// other's last swap halts on that swap's place, and equal stops end after a swap in place.
struct Ends {
    int i, j;
};
inline Ends partition_ends(int r, int lo, int hi, int lows, int highs, int prev_low,
                           int prev_high, int next_low, int next_high) {
    const bool started = r > 0;
    const int i = started ? prev_low + 1 : lo;
    const int j = started ? prev_high - 1 : hi;
    const bool own_i = (r < lows) & (next_low <= j), own_j = (r < highs) & (next_high >= i);
    const int stop_i = own_i ? next_low : j + 1;
    const int stop_j = own_j ? next_high : i - 1;
    const int same = stop_i == stop_j;
    return {stop_i + same, stop_j - same};
}

// Narrows [lo, hi] to the side of the partition that holds k; an empty range [k, k] when k
// lies between the two sides, where every value is the pivot's.
inline void narrow(int k, Ends e, int *lo, int *hi) {
    const bool left = k <= e.j, right = k >= e.i;
    const int new_lo = left ? *lo : right ? e.i : k;
    const int new_hi = left ? e.j : right ? *hi : k;
    *lo = new_lo;
    *hi = new_hi;
}

// The values of eight candidates from the 16 doubles at p (two per candidate, the value
// second), picked by order; lanes that load masks leaves out read as zero.
QOVRA_WIDE_TARGET inline __m512d wide_values(const NetCandidate *p, __m512i order, __mmask8 first,
                                __mmask8 second) {
    const char *bytes = reinterpret_cast<const char *>(p);
    const __m512d a = _mm512_maskz_loadu_pd(first, bytes);
    const __m512d b = _mm512_maskz_loadu_pd(second, bytes + 64);
    return _mm512_permutex2var_pd(a, order, b);
}

// One partition's stops: low[0..lows) the places in [lo, hi] whose value is at least pivot,
// ascending; high[0..highs) those whose value is at most pivot, descending. Eight places per
// step from each end; a full step stores all eight lanes of its compressed places, which stay
// inside the list's length so far, and the last short step stores only what it keeps.
QOVRA_WIDE_TARGET void wide_stops(const NetCandidate *a, int lo, int hi, double pivot, int32_t *low,
                     int32_t *high, int *lows_out, int *highs_out) {
    const __m512d pv = _mm512_set1_pd(pivot);
    const __m512i up = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);     // lane t: value t
    const __m512i down = _mm512_set_epi64(1, 3, 5, 7, 9, 11, 13, 15);   // lane t: value 7 - t
    const __m256i steps = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    int lows = 0, highs = 0;
    int x = lo, y = hi;
    for (; x + 7 <= hi; x += 8, y -= 8) {
        const __m512d vx = wide_values(a + x, up, 0xFF, 0xFF);
        const __m512d vy = wide_values(a + y - 7, down, 0xFF, 0xFF);
        const __mmask8 at_least = _mm512_cmp_pd_mask(vx, pv, _CMP_GE_OQ);
        const __mmask8 at_most = _mm512_cmp_pd_mask(vy, pv, _CMP_LE_OQ);
        const __m256i px = _mm256_add_epi32(_mm256_set1_epi32(x), steps);
        const __m256i py = _mm256_sub_epi32(_mm256_set1_epi32(y), steps);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(low + lows),
                            _mm256_maskz_compress_epi32(at_least, px));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(high + highs),
                            _mm256_maskz_compress_epi32(at_most, py));
        lows += _mm_popcnt_u32(at_least);
        highs += _mm_popcnt_u32(at_most);
    }
    // The rest places x.. and ..y (none, or fewer than eight), through the doubles of the
    // candidates from x and from lo; for the high end, lane t reads candidate rest - 1 - t.
    const int rest = hi - x + 1;
    const __mmask8 lanes = static_cast<__mmask8>((1u << rest) - 1);
    const unsigned doubles = (1u << (2 * rest)) - 1;
    const __mmask8 first = static_cast<__mmask8>(doubles);
    const __mmask8 second = static_cast<__mmask8>(doubles >> 8);
    const __m512i back = _mm512_sub_epi64(_mm512_set1_epi64(2 * rest - 1),
                                          _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0));
    const __m512d vx = wide_values(a + x, up, first, second);
    const __m512d vy = wide_values(a + lo, back, first, second);
    const __mmask8 at_least = _mm512_mask_cmp_pd_mask(lanes, vx, pv, _CMP_GE_OQ);
    const __mmask8 at_most = _mm512_mask_cmp_pd_mask(lanes, vy, pv, _CMP_LE_OQ);
    const __m256i px = _mm256_add_epi32(_mm256_set1_epi32(x), steps);
    const __m256i py = _mm256_sub_epi32(_mm256_set1_epi32(y), steps);
    const int nx = _mm_popcnt_u32(at_least), ny = _mm_popcnt_u32(at_most);
    _mm256_mask_storeu_epi32(low + lows, static_cast<__mmask8>((1u << nx) - 1),
                             _mm256_maskz_compress_epi32(at_least, px));
    _mm256_mask_storeu_epi32(high + highs, static_cast<__mmask8>((1u << ny) - 1),
                             _mm256_maskz_compress_epi32(at_most, py));
    *lows_out = lows + nx;
    *highs_out = highs + ny;
}

// One partition of [lo, hi] around its middle value: the stops listed, then swapped pairwise.
QOVRA_WIDE_TARGET Ends wide_partition(NetCandidate *a, int lo, int hi, int32_t *low, int32_t *high) {
    int lows, highs;
    wide_stops(a, lo, hi, a[lo + (hi - lo) / 2].value, low, high, &lows, &highs);
    // The stops pair off in order while the low one lies before the high one: the places
    // swapped are all distinct, and every such round swaps as in the plain form.
    const int pairs = lows < highs ? lows : highs;
    int r = 0;
    for (; r < pairs && low[r] < high[r]; ++r) {
        __m128i *x = reinterpret_cast<__m128i *>(a + low[r]);
        __m128i *y = reinterpret_cast<__m128i *>(a + high[r]);
        const __m128i t = _mm_loadu_si128(x);
        _mm_storeu_si128(x, _mm_loadu_si128(y));
        _mm_storeu_si128(y, t);
    }
    // A list's first entry is read even when the list is empty (it then does not count).
    const int before = r > 0 ? r - 1 : 0;
    return partition_ends(r, lo, hi, lows, highs, low[before], high[before],
                          low[r < lows ? r : 0], high[r < highs ? r : 0]);
}

}  // namespace

QOVRA_WIDE_TARGET void net_candidates_select_wide(NetCandidate *a, int n, int k, int32_t *work) {
    int lo = 0, hi = n - 1;
    while (lo < hi) narrow(k, wide_partition(a, lo, hi, work, work + n), &lo, &hi);
}


#else

void net_candidates_select_wide(NetCandidate *pairs, int count, int keep, int32_t *work) {
    net_candidates_select_plain(pairs, count, keep, work);
}

#endif

void net_candidates_select_best(NetCandidate *pairs, int count, int keep, int32_t *work) {
    if (cpu_has_wide_vectors()) net_candidates_select_wide(pairs, count, keep, work);
    else net_candidates_select_plain(pairs, count, keep, work);
}
