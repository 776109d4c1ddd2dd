// Sparse vector forms of the linear-algebra code.
//
// PackedVector: a list of (index, value) pairs in the order they were added.
// IndexedVector: a dense value array of fixed dimension plus a list of the positions that may
// be nonzero (nnz = -1: the list is not valid and the vector counts as dense).
//
// Neither form records its capacity: the creator fixes it and every writer must respect it.
// Storage is either allocated (the vector owns it) or carved from a caller buffer laid out as
// the index array followed, at byte offset 8*floor(n/2)+8, by the value array.
#pragma once
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct PackedVector {
    int length;        // entries held, 0 <= length <= capacity fixed by the creator
    int *indices;      // indices[k]: index of entry k
    double *values;    // values[k]: value of entry k
};

struct IndexedVector {
    int dim;           // positions; length of values and capacity of indices
    int nnz;           // listed positions; -1 = list invalid, vector counts as dense
    int *indices;      // indices[0..nnz): listed positions, each at most once
    double *values;    // values[0..dim): every nonzero position is listed while nnz >= 0
};

// Marker that pivot-row products leave in place of an exact cancellation.
constexpr double kSvecCancelled = 1e-75;

// ---- IndexedVector ----
size_t svec_indexed_bytes(int n);                      // 8n + 8*floor(n/2) + 16
void svec_indexed_init(IndexedVector *v, void *buffer, int n);   // nnz = -1, values not cleared
// 0 or QVRERR_NO_MEMORY; a cleared vector on success
int svec_indexed_alloc(IndexedVector *v, int n);
void svec_indexed_free(IndexedVector *v);
void svec_indexed_clear(IndexedVector *v);             // all values 0.0, nnz = 0
inline void svec_indexed_push(IndexedVector *v, int i, double x) {
    v->values[i] = x;
    v->indices[v->nnz++] = i;
}
void svec_indexed_reindex(IndexedVector *v);           // list = nonzero positions, ascending
double svec_indexed_norm2(const IndexedVector *v);     // sum of squares
double svec_indexed_maxabs(const IndexedVector *v);    // largest |value|, 0.0 when all zero
void svec_indexed_axpy(double *y, double a, const IndexedVector *v);   // y += a v
void svec_indexed_add(double *y, const IndexedVector *v);              // y += v
void svec_indexed_add_abs(double *y, const IndexedVector *v);          // y += |v|
double svec_indexed_dot(const IndexedVector *v, const double *y);

// ---- dense ----
// y[k] += a * x[k] for k in [0, len), x and y apart. Two entries per instruction, each
// computed as the scalar form computes it.
inline void svec_dense_axpy(double *__restrict y, double a, const double *__restrict x, int len) {
    int k = 0;
#if defined(__SSE2__)
    const __m128d va = _mm_set1_pd(a);
    for (; k + 4 <= len; k += 4) {
        const __m128d p = _mm_mul_pd(va, _mm_loadu_pd(x + k));
        const __m128d q = _mm_mul_pd(va, _mm_loadu_pd(x + k + 2));
        _mm_storeu_pd(y + k, _mm_add_pd(_mm_loadu_pd(y + k), p));
        _mm_storeu_pd(y + k + 2, _mm_add_pd(_mm_loadu_pd(y + k + 2), q));
    }
#endif
    for (; k < len; ++k) y[k] += a * x[k];
}

// ---- PackedVector ----
int svec_packed_alloc(PackedVector *v, int n);         // 0 or QVRERR_NO_MEMORY; length 0
void svec_packed_init(PackedVector *v, void *buffer, int n);
void svec_packed_free(PackedVector *v);                // accepts NULL
inline void svec_packed_clear(PackedVector *v) { v->length = 0; }
inline void svec_packed_push(PackedVector *v, int i, double x) {
    v->indices[v->length] = i;
    v->values[v->length] = x;
    ++v->length;
}
void svec_packed_unit(PackedVector *v, int i);         // e_i
void svec_packed_add(double *y, const PackedVector *v);
void svec_packed_axpy(double *y, double a, const PackedVector *v);
double svec_packed_norm2(const PackedVector *v);
double svec_packed_dot(const PackedVector *v, const double *y);
void svec_packed_scatter(double *y, const PackedVector *v);   // y[indices[k]] = values[k]
