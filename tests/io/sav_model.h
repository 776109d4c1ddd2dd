// Helpers of the SAV file tests: whole-file bytes, a walker that reverses the byte order of a
// SAV file as a host of the other order would have written it, and a comparison of two
// problems' data, names and types, bit for bit.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "model/mip_records.h"
#include "model/model.h"
#include "model/quadratic.h"
#include "qovra.h"

inline std::string file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void put_bytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline int32_t word_at(const std::string &b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

inline void set_word(std::string &b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }

// Offset of the first header value: after the six counted strings.
inline size_t sav_header_offset(const std::string &b) {
    size_t at = 0;
    for (int s = 0; s < 6; ++s) at += 1 + static_cast<unsigned char>(b[at]);
    return at;
}

// Reverses every int32 and float64 of a SAV file written on this host (a file with names,
// ranges, basis, column types, sets, Q, pools and quadratic constraints).
class SavReverser {
public:
    explicit SavReverser(std::string bytes) : b_(std::move(bytes)) {}
    std::string run() {
        at_ = sav_header_offset(b_);
        int32_t h[17];
        for (int k = 0; k < 17; ++k) h[k] = word();
        const int ncols = h[5], nrows = h[6], G = h[9], H = h[10], NZ = h[11];
        dbl(G), dbl(H), dbl(G), dbl(G), dbl(NZ), at_ += H;
        ints(G), ints(G), ints(NZ), dbl(H * h[1]);
        ints(ncols * h[2]), at_ += h[14], ints(nrows * h[3]), at_ += h[15];
        ints(ncols * h[0]), ints(nrows * h[0]);
        const int ctflag = word(), priflag = word(), numsos = word(), numsosnz = word();
        at_ += G * ctflag + numsos;
        ints(numsos * priflag), ints(numsos), ints(numsosnz), dbl(numsosnz);
        const int qn = word(), qflag = word();
        if (qn > 0) ints(G * qflag), ints(G * qflag), ints(qn * qflag), dbl(qn);
        for (int pool = 0; pool < 2; ++pool) {
            const int present = word(), rcnt = word(), nzcnt = word();
            if (present) dbl(rcnt), at_ += rcnt, ints(rcnt), ints(nzcnt), dbl(nzcnt);
        }
        if (word() != 0) {   // the quadratic constraints
            const int named = word(), count = word();
            for (int k = 0; k < count; ++k) {
                const int lin = word(), quad = word();
                dbl(1), word();   // rhs, sense
                ints(lin), dbl(lin), ints(quad), ints(quad), dbl(quad);
            }
            if (named && word() != 0) {   // the name table
                int32_t h[8];
                for (int k = 0; k < 8; ++k) {
                    h[k] = word_at(b_, at_);
                    if (k == 5) at_ += 4;   // the letter is the word's first byte in either order
                    else swap(4);
                }
                ints(h[3]), at_ += static_cast<size_t>(h[4]);   // offsets, pool
            }
        }
        EXPECT_EQ(at_, b_.size());
        return b_;
    }

private:
    std::string b_;
    size_t at_ = 0;
    void swap(size_t width) {
        for (size_t i = 0; i < width / 2; ++i) std::swap(b_[at_ + i], b_[at_ + width - 1 - i]);
        at_ += width;
    }
    int32_t word() {   // reads the value as written, then reverses it
        int32_t v = word_at(b_, at_);
        swap(4);
        return v;
    }
    void ints(int64_t n) { for (int64_t k = 0; k < n; ++k) swap(4); }
    void dbl(int64_t n) { for (int64_t k = 0; k < n; ++k) swap(8); }
};

template <class T> bool same_bits(const T *a, const T *b, int n) {
    return n <= 0 || (a && b && std::memcmp(a, b, sizeof(T) * static_cast<size_t>(n)) == 0);
}

// Two problems hold the same data, names and types bit for bit.
inline void expect_same_model(const Problem *a, const Problem *b) {
    const LpData *x = a->data, *y = b->data;
    ASSERT_EQ(x->cols, y->cols);
    ASSERT_EQ(x->rows, y->rows);
    const int n = x->cols, m = x->rows;
    EXPECT_EQ(x->objsen, y->objsen);
    EXPECT_EQ(a->type, b->type);
    EXPECT_TRUE(same_bits(x->obj, y->obj, n));
    EXPECT_TRUE(same_bits(x->lb, y->lb, n));
    EXPECT_TRUE(same_bits(x->ub, y->ub, n));
    EXPECT_TRUE(same_bits(x->rhs, y->rhs, m));
    EXPECT_TRUE(same_bits(x->sense, y->sense, m));
    EXPECT_EQ(!x->rngval, !y->rngval);
    if (x->rngval && y->rngval) {
        EXPECT_TRUE(same_bits(x->rngval, y->rngval, m));
    }
    for (int j = 0; j < n; ++j) {
        ASSERT_EQ(x->matcnt[j], y->matcnt[j]) << j;
        EXPECT_TRUE(same_bits(x->matind + x->matbeg[j], y->matind + y->matbeg[j], x->matcnt[j]));
        EXPECT_TRUE(same_bits(x->matval + x->matbeg[j], y->matval + y->matbeg[j], x->matcnt[j]));
    }
    EXPECT_EQ(!x->ctype, !y->ctype);
    if (x->ctype && y->ctype) {
        EXPECT_TRUE(same_bits(x->ctype, y->ctype, n));
    }
    EXPECT_EQ(!x->colnames, !y->colnames);
    for (int j = 0; x->colnames && y->colnames && j < n; ++j)
        EXPECT_STREQ(x->colnames[j], y->colnames[j]);
    EXPECT_EQ(!x->rownames, !y->rownames);
    for (int i = 0; x->rownames && y->rownames && i < m; ++i)
        EXPECT_STREQ(x->rownames[i], y->rownames[i]);
    EXPECT_STREQ(x->objname ? x->objname : "", y->objname ? y->objname : "");
    const SosData *s = x->sos, *t = y->sos;
    const int ns = s ? s->count : 0;
    ASSERT_EQ(ns, t ? t->count : 0);
    if (ns > 0) {
        EXPECT_TRUE(same_bits(s->type, t->type, ns));
        EXPECT_TRUE(same_bits(s->beg, t->beg, ns + 1));
        EXPECT_TRUE(same_bits(s->ind, t->ind, s->beg[ns]));
        EXPECT_TRUE(same_bits(s->wt, t->wt, s->beg[ns]));
    }
}
