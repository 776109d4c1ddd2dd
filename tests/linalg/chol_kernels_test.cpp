// Dense kernels of the supernodal factorisation against sums in long double: every kernel
// choice and every dispatch path (widths 1 and 2, the general kernel, the tiled kernels with
// full and partial tiles and slices) must give the reference within rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "env/env.h"
#include "env/settings.h"
#include "linalg/chol_kernels.h"
#include "qovra.h"

namespace {

std::vector<double> random_values(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (double &x : v) x = u(gen);
    return v;
}

// A rectangle update problem: below source rows against len in-block rows of S, scattered
// into a target with gaps (relative rows and columns skip every third slot).
struct RectCase {
    int below, len, ws, sstride, wt;
    std::vector<double> l, s, target;
    std::vector<int> rr, rc;
    RectCase(int below_, int len_, int ws_, int sstride_)
        : below(below_), len(len_), ws(ws_), sstride(sstride_), wt(2 * len_) {
        l = random_values(static_cast<size_t>(below) * ws, 1 + below + ws);
        s = random_values(static_cast<size_t>(len) * sstride, 7 + len + ws);
        for (int j = 0, c = 0; j < len; ++j, ++c) rc.push_back(c % 3 == 2 ? ++c : c);
        for (int i = 0, r = 0; i < below; ++i, ++r) rr.push_back(r % 3 == 2 ? ++r : r);
        target = random_values(static_cast<size_t>(rr.back() + 1) * wt, 3);
    }
    std::vector<double> run(CholKernel kernel) const {
        std::vector<double> t = target, tile(kCholTileBuffer + 1);
        // An odd start of the tile buffer makes the packed kernel align it itself.
        chol_rect_update(below, len, ws, l.data(), s.data(), t.data(), sstride, wt, rr.data(),
                         rc.data(), tile.data() + 1, kernel);
        return t;
    }
    std::vector<double> reference() const {
        std::vector<double> t = target;
        for (int i = 0; i < below; ++i)
            for (int j = 0; j < len; ++j) {
                long double sum = 0;
                for (int k = 0; k < ws; ++k)
                    sum += static_cast<long double>(l[i * ws + k]) * s[j * sstride + k];
                t[rr[i] * wt + rc[j]] = static_cast<double>(t[rr[i] * wt + rc[j]] - sum);
            }
        return t;
    }
};

void expect_close(const std::vector<double> &got, const std::vector<double> &want, int ws) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k)
        ASSERT_NEAR(got[k], want[k], 1e-15 * ws * 8) << "entry " << k;
}

TEST(CholKernels, RectangleUpdateMatchesReferenceOnEveryPath) {
    struct Shape { int below, len, ws, sstride; };
    const Shape shapes[] = {
        {5, 4, 1, 1},     {5, 4, 2, 3},     {9, 7, 5, 5},      // straight loops, general
        {28, 28, 27, 27},                                       // general: width 27
        {28, 28, 28, 28},                                       // tiled: one full tile
        {61, 30, 29, 30},                                       // slices of 28 and 1
        {57, 29, 60, 61},                                       // odd stride
        {3, 40, 56, 56},                                        // short last tile
    };
    for (const Shape &sh : shapes) {
        SCOPED_TRACE(testing::Message() << "below " << sh.below << " len " << sh.len << " ws "
                                        << sh.ws << " stride " << sh.sstride);
        RectCase c(sh.below, sh.len, sh.ws, sh.sstride);
        std::vector<double> want = c.reference();
        for (CholKernel k : {CholKernel::Plain, CholKernel::Prefetch, CholKernel::Sse2})
            expect_close(c.run(k), want, sh.ws);
    }
}

TEST(CholKernels, TiledAndGeneralKernelsAgree) {
    // The same 28 by 28 source once as width 28 (tiled) and once cut to width 27 (general)
    // plus the missing column: both give the same values up to rounding.
    RectCase tiled(28, 28, 28, 28);
    RectCase general = tiled;
    general.ws = 27;
    general.sstride = 27;
    general.l.clear();
    general.s.clear();
    for (int i = 0; i < 28; ++i)
        for (int k = 0; k < 27; ++k) {
            general.l.push_back(tiled.l[i * 28 + k]);
            general.s.push_back(tiled.s[i * 28 + k]);
        }
    std::vector<double> a = tiled.run(CholKernel::Plain);
    std::vector<double> b = general.run(CholKernel::Plain);
    for (int i = 0; i < 28; ++i)
        for (int j = 0; j < 28; ++j)
            b[tiled.rr[i] * tiled.wt + tiled.rc[j]] -= tiled.l[i * 28 + 27] * tiled.s[j * 28 + 27];
    expect_close(a, b, 28);
}

TEST(CholKernels, PackedKernelFallsBackToPlainOnOddStride) {
    // An odd stride of the scaled rows keeps every tile on the plain compute: bit for bit.
    RectCase c(57, 29, 60, 61);
    EXPECT_EQ(c.run(CholKernel::Sse2), c.run(CholKernel::Plain));
}

TEST(CholKernels, TriangleUpdateMatchesReference) {
    for (int ws : {1, 2, 3, 8, 31}) {
        for (int len : {1, 2, 5, 8}) {
            SCOPED_TRACE(testing::Message() << "ws " << ws << " len " << len);
            int sstride = ws + (ws > 2);
            std::vector<double> l = random_values(len * ws, ws), s = random_values(len * sstride, len);
            std::vector<int> rc;
            for (int i = 0; i < len; ++i) rc.push_back(2 * i);   // every other target column
            int wt = 2 * len;
            std::vector<double> tri = random_values(wt * (wt + 1) / 2, 5), want = tri;
            for (int i = 0; i < len; ++i)
                for (int j = 0; j <= i; ++j) {
                    long double sum = 0;
                    for (int k = 0; k < ws; ++k) sum += static_cast<long double>(l[i * ws + k]) * s[j * sstride + k];
                    double &t = want[rc[i] * (rc[i] + 1) / 2 + rc[j]];
                    t = static_cast<double>(t - sum);
                }
            chol_tri_update(len, ws, l.data(), s.data(), sstride, tri.data(), rc.data());
            expect_close(tri, want, ws);
        }
    }
}

TEST(CholKernels, RectangleSolveAppliesTriangleAndPivots) {
    for (int w : {3, 4, 7}) {
        for (int rows : {1, 2, 5}) {
            SCOPED_TRACE(testing::Message() << "w " << w << " rows " << rows);
            std::vector<double> tri = random_values(w * (w + 1) / 2, w);
            std::vector<double> rpiv = random_values(w, 9);
            rpiv[1] = 0.0;   // a zero pivot: its column of L is zero
            std::vector<double> rect = random_values(rows * w, rows), want = rect;
            for (int r = 0; r < rows; ++r) {
                std::vector<long double> t(w);
                for (int j = 0; j < w; ++j) {
                    long double sum = rect[r * w + j];
                    for (int k = 0; k < j; ++k) sum -= t[k] * tri[j * (j + 1) / 2 + k];
                    t[j] = sum;
                    want[r * w + j] = static_cast<double>(t[j] * rpiv[j]);
                }
            }
            std::vector<double> scratch(2 * w);
            chol_rect_solve(rows, w, rect.data(), tri.data(), rpiv.data(), scratch.data());
            expect_close(rect, want, 4 * w);
            for (int r = 0; r < rows; ++r) EXPECT_EQ(rect[r * w + 1], 0.0);
        }
    }
}

TEST(CholKernels, ChoiceFollowsHiddenParameterAndFeatures) {
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    ASSERT_NE(env, nullptr);
    struct Case { int value; CholKernel want; };
    const Case cases[] = {
        {-1, CholKernel::Plain}, {1, CholKernel::Prefetch}, {2, CholKernel::Sse2},
        {0, cpu_has_sse2() ? CholKernel::Sse2
                           : cpu_has_prefetch() ? CholKernel::Prefetch : CholKernel::Plain},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(QVRsetintparam(env, 3026, c.value), 0);
        EXPECT_EQ(chol_kernel_choice(env), c.want) << c.value;
    }
#if defined(__x86_64__)
    EXPECT_TRUE(cpu_has_sse2());   // every x86-64 processor has it
    EXPECT_TRUE(cpu_has_prefetch());
#endif
    QVRcloseQOVRA(&env);
}

}  // namespace
