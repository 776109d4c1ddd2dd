// Dense kernels of the supernodal factorisation, on row-major blocks: a source block holds
// L(row, k) for the source panel's columns k, ws doubles per row; the scaled block S holds
// D[k] L(row, k) for the rows that fall in the target's diagonal block, sstride doubles per
// row; targets are addressed through relative indices. Every kernel subtracts the dot
// products over k in increasing order; the tiled variants subtract them slice by slice.
#pragma once

struct Environment;

// Dense-kernel choices of the rectangle update.
enum class CholKernel : int { Plain = 0, Prefetch = 1, Sse2 = 2 };

constexpr int kCholTile = 28;   // rows of a tile and inner columns of a slice
// Doubles of the tile buffer: one 28 by 28 tile and room to align it to 16 bytes.
constexpr int kCholTileBuffer = kCholTile * kCholTile + 2;

// Target triangle (packed lower, row r at r(r+1)/2) entries (rc[i], rc[i2]) for
// 0 <= i2 <= i < len: -= sum over k < ws of L(i, k) S(i2, k), L(i, k) = lrows[i*ws + k].
void chol_tri_update(int len, int ws, const double *lrows, const double *s, int sstride,
                     double *tri, const int *rc);
// Target rectangle (rows wt doubles apart) entries (rr[i], rc[i2]) for i < below, i2 < len:
// -= sum over k < ws of L(i, k) S(i2, k), L(i, k) = lbelow[i*ws + k]. Sources of width 28 or
// more against 28 or more in-block rows go through the tiled kernel of the choice; tile holds
// kCholTileBuffer doubles.
void chol_rect_update(int below, int len, int ws, const double *lbelow, const double *s,
                      double *rect, int sstride, int wt, const int *rr, const int *rc,
                      double *tile, CholKernel kernel);
// Solves each of the rows of rect (w doubles each, in place) against the panel's factored
// triangle tri (packed lower, unit L below its pivot slots): t[j] = x[j] - sum over k < j of
// t[k] P(j, k), then x[j] = t[j] * rpiv[j] (0.0 for a zero pivot). scratch holds 2w doubles.
void chol_rect_solve(int rows, int w, double *rect, const double *tri, const double *rpiv,
                     double *scratch);

// The processor's feature word: bit 0 identification available, bit 1 standard leaves,
// bits 9 and 10 SSE (bit 9 also the extended multimedia set), bit 13 SSE2. 0 when unknown.
unsigned cpu_features();
bool cpu_has_sse2();
bool cpu_has_prefetch();
// The kernel choice by kHiddenBarKernel: 0 automatic (SSE2 when available, else
// prefetch, else plain), 1 and 2 as given, -1 plain.
CholKernel chol_kernel_choice(Environment *env);
