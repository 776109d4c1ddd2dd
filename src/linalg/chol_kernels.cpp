// Dense kernels of the supernodal factorisation and the processor features that choose the
// tiled rectangle kernel. Small updates use register-blocked loops (2 by 2: two rows against
// two rows, four accumulators); updates of at least 28 by 28 copy 28-row tiles of the source,
// 28 inner columns at a time, into a contiguous buffer and sweep every in-block row against
// the tile while it is in cache. This file is compiled without floating-point contraction, so
// every variant forms the same products and sums.
#include "linalg/chol_kernels.h"

#include <cstdint>
#include <cstring>

#include "env/env.h"
#include "env/run_options.h"
#include "env/settings.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr unsigned kFeatIdentify = 1u << 0;
constexpr unsigned kFeatStandardLeaves = 1u << 1;
constexpr unsigned kFeatPrefetch = 1u << 9;   // SSE or the extended multimedia set
constexpr unsigned kFeatSse = 1u << 10;
constexpr unsigned kFeatSse2 = 1u << 13;

// Sum over k < n of a[k] b[k], k increasing, unrolled four-fold on one accumulator.
inline double dot(const double *a, const double *b, int n) {
    double sum = 0.0;
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        sum += a[k] * b[k];
        sum += a[k + 1] * b[k + 1];
        sum += a[k + 2] * b[k + 2];
        sum += a[k + 3] * b[k + 3];
    }
    for (; k < n; ++k) sum += a[k] * b[k];
    return sum;
}

// The four dot products of rows a0, a1 against rows b0, b1 (2 by 2 blocking).
inline void dot2x2(const double *a0, const double *a1, const double *b0, const double *b1,
                   int n, double out[4]) {
    double s00 = 0.0, s01 = 0.0, s10 = 0.0, s11 = 0.0;
    for (int k = 0; k < n; ++k) {
        double x0 = a0[k], x1 = a1[k], y0 = b0[k], y1 = b1[k];
        s00 += x0 * y0;
        s01 += x0 * y1;
        s10 += x1 * y0;
        s11 += x1 * y1;
    }
    out[0] = s00;
    out[1] = s01;
    out[2] = s10;
    out[3] = s11;
}

// The same with the width fixed at compile time, so the inner loop unrolls fully.
template <int N>
inline void dot2x2_fixed(const double *a0, const double *a1, const double *b0, const double *b1,
                         double out[4]) {
    dot2x2(a0, a1, b0, b1, N, out);
}

// Rows [i0, i1) of L against in-block rows [0, len) of S over columns [k0, k0 + kw), with L
// given as rows of lstride doubles starting at column k0, S from its column k0.
template <bool kFull28>
void rect_block(int i0, int i1, int len, int kw, const double *l, int lstride, const double *s,
                int sstride, double *rect, int wt, const int *rr, const int *rc) {
    double d[4];
    int i = i0;
    for (; i + 1 < i1; i += 2) {
        const double *a0 = l + static_cast<long>(i - i0) * lstride, *a1 = a0 + lstride;
        double *t0 = rect + static_cast<long>(rr[i]) * wt, *t1 = rect + static_cast<long>(rr[i + 1]) * wt;
        int j = 0;
        for (; j + 1 < len; j += 2) {
            const double *b0 = s + static_cast<long>(j) * sstride, *b1 = b0 + sstride;
            if constexpr (kFull28) dot2x2_fixed<kCholTile>(a0, a1, b0, b1, d);
            else dot2x2(a0, a1, b0, b1, kw, d);
            t0[rc[j]] -= d[0];
            t0[rc[j + 1]] -= d[1];
            t1[rc[j]] -= d[2];
            t1[rc[j + 1]] -= d[3];
        }
        if (j < len) {
            const double *b0 = s + static_cast<long>(j) * sstride;
            t0[rc[j]] -= dot(a0, b0, kw);
            t1[rc[j]] -= dot(a1, b0, kw);
        }
    }
    if (i < i1) {
        const double *a0 = l + static_cast<long>(i - i0) * lstride;
        double *t0 = rect + static_cast<long>(rr[i]) * wt;
        for (int j = 0; j < len; ++j) t0[rc[j]] -= dot(a0, s + static_cast<long>(j) * sstride, kw);
    }
}

void plain_tile(int i0, int i1, int len, int kw, const double *tile, const double *s,
                int sstride, double *rect, int wt, const int *rr, const int *rc) {
    if (kw == kCholTile)
        rect_block<true>(i0, i1, len, kw, tile, kw, s, sstride, rect, wt, rr, rc);
    else
        rect_block<false>(i0, i1, len, kw, tile, kw, s, sstride, rect, wt, rr, rc);
}

#if defined(__SSE2__)
// Packed pairs of doubles: kw and sstride even, tile 16-byte aligned; the two halves of each
// sum are combined at the end.
void sse2_tile(int i0, int i1, int len, int kw, const double *tile, const double *s,
               int sstride, double *rect, int wt, const int *rr, const int *rc) {
    for (int i = i0; i < i1; ++i) {
        const double *a = tile + static_cast<long>(i - i0) * kw;
        double *t = rect + static_cast<long>(rr[i]) * wt;
        for (int j = 0; j < len; ++j) {
            const double *b = s + static_cast<long>(j) * sstride;
            __m128d acc = _mm_setzero_pd();
            for (int k = 0; k < kw; k += 2)
                acc = _mm_add_pd(acc, _mm_mul_pd(_mm_load_pd(a + k), _mm_loadu_pd(b + k)));
            double half[2];
            _mm_storeu_pd(half, acc);
            t[rc[j]] -= half[0] + half[1];
        }
    }
}
#endif

// The tiled kernels: tiles of 28 rows below, slices of 28 inner columns.
void rect_tiled(int below, int len, int ws, const double *lbelow, const double *s, double *rect,
                int sstride, int wt, const int *rr, const int *rc, double *buffer,
                CholKernel kernel) {
    double *tile = buffer;
    if (kernel == CholKernel::Sse2) {
        uintptr_t at = reinterpret_cast<uintptr_t>(buffer);
        if (at % 16) tile = buffer + 1;   // doubles are 8-aligned: one step reaches 16
    }
    for (int i0 = 0; i0 < below; i0 += kCholTile) {
        int i1 = i0 + kCholTile < below ? i0 + kCholTile : below;
        for (int k0 = 0; k0 < ws; k0 += kCholTile) {
            int kw = k0 + kCholTile < ws ? kCholTile : ws - k0;
            const double *src = lbelow + static_cast<long>(i0) * ws + k0;
            if (kernel == CholKernel::Prefetch) {
                for (int i = i0; i < i1; ++i, src += ws)
                    std::memcpy(tile + static_cast<long>(i - i0) * kw, src, kw * sizeof(double));
            } else {
                for (int i = i0; i < i1; ++i, src += ws)
                    for (int k = 0; k < kw; ++k) tile[static_cast<long>(i - i0) * kw + k] = src[k];
            }
            if (kernel == CholKernel::Prefetch && i1 < below) {
                // The next tile's rows, fetched past the caches' upper levels while this one
                // is swept.
                const char *next = reinterpret_cast<const char *>(lbelow + static_cast<long>(i1) * ws + k0);
                for (int i = i1; i < below && i < i1 + kCholTile; ++i, next += ws * sizeof(double))
                    __builtin_prefetch(next, 0, 0);
            }
            const double *sk = s + k0;
#if defined(__SSE2__)
            if (kernel == CholKernel::Sse2 && kw % 2 == 0 && sstride % 2 == 0) {
                sse2_tile(i0, i1, len, kw, tile, sk, sstride, rect, wt, rr, rc);
                continue;
            }
#endif
            plain_tile(i0, i1, len, kw, tile, sk, sstride, rect, wt, rr, rc);
        }
    }
}

inline long tri_at(int r, int k) { return static_cast<long>(r) * (r + 1) / 2 + k; }

}  // namespace

void chol_tri_update(int len, int ws, const double *lrows, const double *s, int sstride,
                     double *tri, const int *rc) {
    if (ws == 1) {
        for (int i = 0; i < len; ++i)
            for (int j = 0; j <= i; ++j) tri[tri_at(rc[i], rc[j])] -= lrows[i] * s[static_cast<long>(j) * sstride];
        return;
    }
    if (ws == 2) {
        for (int i = 0; i < len; ++i) {
            const double *a = lrows + static_cast<long>(i) * 2;
            for (int j = 0; j <= i; ++j) {
                const double *b = s + static_cast<long>(j) * sstride;
                double sum = a[0] * b[0];
                sum += a[1] * b[1];
                tri[tri_at(rc[i], rc[j])] -= sum;
            }
        }
        return;
    }
    double d[4];
    int i = 0;
    for (; i + 1 < len; i += 2) {
        const double *a0 = lrows + static_cast<long>(i) * ws, *a1 = a0 + ws;
        long r0 = tri_at(rc[i], 0), r1 = tri_at(rc[i + 1], 0);
        int j = 0;
        for (; j + 1 < i; j += 2) {
            const double *b0 = s + static_cast<long>(j) * sstride, *b1 = b0 + sstride;
            dot2x2(a0, a1, b0, b1, ws, d);
            tri[r0 + rc[j]] -= d[0];
            tri[r0 + rc[j + 1]] -= d[1];
            tri[r1 + rc[j]] -= d[2];
            tri[r1 + rc[j + 1]] -= d[3];
        }
        for (; j <= i; ++j) {   // the last one or two columns, up to the pair's diagonal
            const double *b0 = s + static_cast<long>(j) * sstride;
            tri[r0 + rc[j]] -= dot(a0, b0, ws);
            tri[r1 + rc[j]] -= dot(a1, b0, ws);
        }
        tri[r1 + rc[i + 1]] -= dot(a1, s + static_cast<long>(i + 1) * sstride, ws);
    }
    if (i < len) {
        const double *a0 = lrows + static_cast<long>(i) * ws;
        long r0 = tri_at(rc[i], 0);
        for (int j = 0; j <= i; ++j) tri[r0 + rc[j]] -= dot(a0, s + static_cast<long>(j) * sstride, ws);
    }
}

void chol_rect_update(int below, int len, int ws, const double *lbelow, const double *s,
                      double *rect, int sstride, int wt, const int *rr, const int *rc,
                      double *tile, CholKernel kernel) {
    if (ws == 1) {
        for (int i = 0; i < below; ++i) {
            double *t = rect + static_cast<long>(rr[i]) * wt;
            for (int j = 0; j < len; ++j) t[rc[j]] -= lbelow[i] * s[static_cast<long>(j) * sstride];
        }
        return;
    }
    if (ws == 2) {
        for (int i = 0; i < below; ++i) {
            const double *a = lbelow + static_cast<long>(i) * 2;
            double *t = rect + static_cast<long>(rr[i]) * wt;
            for (int j = 0; j < len; ++j) {
                const double *b = s + static_cast<long>(j) * sstride;
                double sum = a[0] * b[0];
                sum += a[1] * b[1];
                t[rc[j]] -= sum;
            }
        }
        return;
    }
    if (ws < kCholTile || len < kCholTile) {
        rect_block<false>(0, below, len, ws, lbelow, ws, s, sstride, rect, wt, rr, rc);
        return;
    }
    rect_tiled(below, len, ws, lbelow, s, rect, sstride, wt, rr, rc, tile, kernel);
}

void chol_rect_solve(int rows, int w, double *rect, const double *tri, const double *rpiv,
                     double *scratch) {
    double *t0 = scratch, *t1 = scratch + w;
    int i = 0;
    for (; i + 1 < rows; i += 2) {
        double *x0 = rect + static_cast<long>(i) * w, *x1 = x0 + w;
        int j = 0;
        for (; j + 1 < w; j += 2) {
            const double *p0 = tri + tri_at(j, 0), *p1 = tri + tri_at(j + 1, 0);
            double d[4];
            dot2x2(t0, t1, p0, p1, j, d);
            double u0 = x0[j] - d[0], u1 = x1[j] - d[2];
            t0[j] = u0;
            t1[j] = u1;
            t0[j + 1] = x0[j + 1] - (d[1] + u0 * p1[j]);
            t1[j + 1] = x1[j + 1] - (d[3] + u1 * p1[j]);
        }
        if (j < w) {
            const double *p0 = tri + tri_at(j, 0);
            t0[j] = x0[j] - dot(t0, p0, j);
            t1[j] = x1[j] - dot(t1, p0, j);
        }
        for (int k = 0; k < w; ++k) {
            x0[k] = t0[k] * rpiv[k];
            x1[k] = t1[k] * rpiv[k];
        }
    }
    if (i < rows) {
        double *x0 = rect + static_cast<long>(i) * w;
        for (int j = 0; j < w; ++j) t0[j] = x0[j] - dot(t0, tri + tri_at(j, 0), j);
        for (int k = 0; k < w; ++k) x0[k] = t0[k] * rpiv[k];
    }
}

namespace {

unsigned detect_cpu_features() {
#if defined(__x86_64__) || defined(__i386__)
    // x86-64 always has the identification instruction, SSE2 and the operating system's
    // support for its state, so no trial instruction is needed.
    unsigned a = 0, b = 0, c = 0, d = 0;
    unsigned word = kFeatIdentify;
    unsigned leaves = __get_cpuid_max(0, nullptr);
    if (leaves == 0) return word;
    word |= kFeatStandardLeaves;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        if (d & (1u << 25)) word |= kFeatPrefetch | kFeatSse;
        if (d & (1u << 26)) word |= kFeatSse2;
    }
    unsigned vendor[4] = {};
    __get_cpuid(0, &a, &vendor[0], &vendor[2], &vendor[1]);
    unsigned ext = __get_cpuid_max(0x80000000u, nullptr);
    if (ext >= 0x80000001u && std::memcmp(vendor, "AuthenticAMD", 12) == 0 &&
        __get_cpuid(0x80000001u, &a, &b, &c, &d) && (d & (1u << 22)))
        word |= kFeatPrefetch;
    return word;
#else
    return 0;
#endif
}

}  // namespace

// The identification instruction traps to the host under virtualisation and costs more than
// factoring a small matrix; the processor does not change, so it is asked once.
unsigned cpu_features() {
    static const unsigned word = detect_cpu_features();
    return word;
}

bool cpu_has_sse2() {
#if defined(__SSE2__)
    return (cpu_features() & kFeatSse2) != 0;
#else
    return false;   // the packed kernel is not built here
#endif
}

bool cpu_has_prefetch() { return (cpu_features() & kFeatPrefetch) != 0; }

CholKernel chol_kernel_choice(Environment *env) {
    int choice = run_bar(env)->bar_kernel;
    if (choice > 0) return static_cast<CholKernel>(choice);
    if (choice < 0) return CholKernel::Plain;
    if (cpu_has_sse2()) return CholKernel::Sse2;
    if (cpu_has_prefetch()) return CholKernel::Prefetch;
    return CholKernel::Plain;
}
