// Kernels on PackedVector and IndexedVector.
//
// Every IndexedVector kernel walks the list only when it is valid and short; otherwise it
// sweeps all dim positions, which needs no indirection. Both paths give the same values. The
// cut-offs trade the cost of an indirect access against a plain sequential one: about three
// listed entries cost as much as two (or, for clearing, three) swept positions.
#include "linalg/sparse_vector.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "env/error_codes.h"
#include "env/memory.h"

// Byte offset of the value array in a carved buffer: a multiple of 8 past the n ints.
static size_t carve_offset(int n) { return 8 * static_cast<size_t>(n / 2) + 8; }

size_t svec_indexed_bytes(int n) {
    return 8 * static_cast<size_t>(n) + 8 * static_cast<size_t>(n / 2) + 16;
}

// Indices of n at the start of a carved buffer, values behind them; both null without one.
static void carve(void *buffer, int n, int **indices, double **values) {
    if (!buffer) {
        *indices = nullptr;
        *values = nullptr;
        return;
    }
    *indices = static_cast<int *>(buffer);
    *values = reinterpret_cast<double *>(static_cast<char *>(buffer) + carve_offset(n));
}

void svec_indexed_init(IndexedVector *v, void *buffer, int n) {
    v->dim = n;
    v->nnz = -1;
    carve(buffer, n, &v->indices, &v->values);
}

int svec_indexed_alloc(IndexedVector *v, int n) {
    v->dim = 0;
    v->nnz = 0;
    v->indices = alloc_array<int>(n);
    v->values = alloc_array<double>(n);
    if (!v->indices || !v->values) {
        svec_indexed_free(v);
        return QVRERR_NO_MEMORY;
    }
    v->dim = n;
    v->nnz = -1;
    svec_indexed_clear(v);
    return 0;
}

void svec_indexed_free(IndexedVector *v) {
    mem_free(&v->indices);
    mem_free(&v->values);
    v->nnz = 0;
    v->dim = 0;
}

void svec_indexed_clear(IndexedVector *v) {
    const int nnz = v->nnz;
    if (nnz == 0) return;
    v->nnz = 0;
    double *x = v->values;
    if (nnz >= 0 && 3 * nnz < v->dim) {
        const int *idx = v->indices;
        int k = 0;
        for (; k + 4 <= nnz; k += 4) {   // four stores a step: the loop is mostly overhead
            x[idx[k]] = 0.0;
            x[idx[k + 1]] = 0.0;
            x[idx[k + 2]] = 0.0;
            x[idx[k + 3]] = 0.0;
        }
        for (; k < nnz; ++k) x[idx[k]] = 0.0;
    } else {
        for (int i = 0, n = v->dim; i < n; ++i) x[i] = 0.0;
    }
}

#if defined(__SSE2__)
namespace {
// For each 4-bit mask of nonzero positions among four: the set positions in ascending order,
// padded with zeros. One table row gives the offsets of a block's listed positions at once.
struct ReindexTable {
    alignas(16) int offsets[16][4];
    int count[16];
    constexpr ReindexTable() : offsets(), count() {
        for (int m = 0; m < 16; ++m) {
            int c = 0;
            for (int b = 0; b < 4; ++b)
                if (m & (1 << b)) offsets[m][c++] = b;
            count[m] = c;
        }
    }
};
constexpr ReindexTable kReindex;
}  // namespace
#endif

void svec_indexed_reindex(IndexedVector *v) {
    int cnt = 0;
    const double *x = v->values;
    int *idx = v->indices;
    const int n = v->dim;
    int i = 0;
#if defined(__SSE2__)
    // Four positions per step: two compares give the mask of nonzeros (NaN counts, -0.0 does
    // not, as with x != 0.0), a table row their offsets, and one store writes four indices of
    // which the first popcount are kept. cnt <= i, so the store stays inside the n slots.
    const __m128d zero = _mm_setzero_pd();
    for (; i + 4 <= n; i += 4) {
        const int lo = _mm_movemask_pd(_mm_cmpneq_pd(_mm_loadu_pd(x + i), zero));
        const int hi = _mm_movemask_pd(_mm_cmpneq_pd(_mm_loadu_pd(x + i + 2), zero));
        const int m = lo | (hi << 2);
        const __m128i off = _mm_load_si128(reinterpret_cast<const __m128i *>(kReindex.offsets[m]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(idx + cnt), _mm_add_epi32(off, _mm_set1_epi32(i)));
        cnt += kReindex.count[m];
    }
#endif
    // Branch-free compaction of the rest: each position is written at the next free slot and
    // kept only when nonzero. Pivot rows are often a third to a half full, where a branch on
    // each value mispredicts about every other position.
    for (; i < n; ++i) {
        idx[cnt] = i;
        cnt += x[i] != 0.0;
    }
    v->nnz = cnt;
}

double svec_indexed_norm2(const IndexedVector *v) {
    const double *x = v->values;
    double s = 0.0;
    if (v->nnz >= 0 && 3 * v->nnz < 2 * v->dim) {
        for (int k = 0; k < v->nnz; ++k) {
            double a = x[v->indices[k]];
            s += a * a;
        }
    } else {
        for (int i = 0; i < v->dim; ++i) s += x[i] * x[i];
    }
    return s;
}

double svec_indexed_maxabs(const IndexedVector *v) {
    const double *x = v->values;
    double best = 0.0;
    if (v->nnz >= 0 && 2 * v->nnz <= v->dim) {
        for (int k = 0; k < v->nnz; ++k) {
            double a = std::fabs(x[v->indices[k]]);
            if (a > best) best = a;
        }
    } else {
        for (int i = 0; i < v->dim; ++i) {
            double a = std::fabs(x[i]);
            if (a > best) best = a;
        }
    }
    return best;
}

void svec_indexed_axpy(double *y, double a, const IndexedVector *v) {
    const double *x = v->values;
    if (v->nnz >= 0 && 3 * v->nnz < 2 * v->dim) {
        for (int k = 0; k < v->nnz; ++k) {
            int i = v->indices[k];
            y[i] += a * x[i];
        }
    } else {
        for (int i = 0; i < v->dim; ++i) y[i] += a * x[i];
    }
}

void svec_indexed_add(double *y, const IndexedVector *v) {
    const double *x = v->values;
    if (v->nnz >= 0 && 3 * v->nnz <= 2 * v->dim) {
        for (int k = 0; k < v->nnz; ++k) {
            int i = v->indices[k];
            y[i] += x[i];
        }
    } else {
        for (int i = 0; i < v->dim; ++i) y[i] += x[i];
    }
}

void svec_indexed_add_abs(double *y, const IndexedVector *v) {
    const double *x = v->values;
    if (v->nnz >= 0 && 3 * v->nnz <= 2 * v->dim) {
        for (int k = 0; k < v->nnz; ++k) {
            int i = v->indices[k];
            y[i] += std::fabs(x[i]);
        }
    } else {
        for (int i = 0; i < v->dim; ++i) y[i] += std::fabs(x[i]);
    }
}

double svec_indexed_dot(const IndexedVector *v, const double *y) {
    const double *x = v->values;
    double s = 0.0;
    if (v->nnz >= 0 && 3 * v->nnz <= 2 * v->dim) {
        for (int k = 0; k < v->nnz; ++k) {
            int i = v->indices[k];
            s += x[i] * y[i];
        }
    } else {
        for (int i = 0; i < v->dim; ++i) s += x[i] * y[i];
    }
    return s;
}

int svec_packed_alloc(PackedVector *v, int n) {
    v->length = 0;
    v->values = alloc_array<double>(n);
    v->indices = alloc_array<int>(n);
    if (!v->values || !v->indices) {
        svec_packed_free(v);
        return QVRERR_NO_MEMORY;
    }
    return 0;
}

void svec_packed_init(PackedVector *v, void *buffer, int n) {
    v->length = 0;
    carve(buffer, n, &v->indices, &v->values);
}

void svec_packed_free(PackedVector *v) {
    if (!v) return;
    mem_free(&v->indices);
    mem_free(&v->values);
    v->length = 0;
}

void svec_packed_unit(PackedVector *v, int i) {
    v->length = 1;
    v->indices[0] = i;
    v->values[0] = 1.0;
}

void svec_packed_add(double *y, const PackedVector *v) {
    for (int k = 0; k < v->length; ++k) y[v->indices[k]] += v->values[k];
}

void svec_packed_axpy(double *y, double a, const PackedVector *v) {
    for (int k = 0; k < v->length; ++k) y[v->indices[k]] += a * v->values[k];
}

double svec_packed_norm2(const PackedVector *v) {
    double s = 0.0;
    for (int k = 0; k < v->length; ++k) s += v->values[k] * v->values[k];
    return s;
}

double svec_packed_dot(const PackedVector *v, const double *y) {
    double s = 0.0;
    for (int k = 0; k < v->length; ++k) s += v->values[k] * y[v->indices[k]];
    return s;
}

void svec_packed_scatter(double *y, const PackedVector *v) {
    for (int k = 0; k < v->length; ++k) y[v->indices[k]] = v->values[k];
}
