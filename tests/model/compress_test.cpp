/*
 * Packs the arrays of a model in place, unpacks them again and checks that the model comes back
 * bit for bit. A fixture loads the model and captures the results channel, and a snapshot taken
 * before packing holds the contents and capacities to compare with afterwards. The record filled
 * by the packing call holds the blocks, so the same record has to be passed to the unpacking call.
 * The tests cover the full round trip with its size report, arrays that do not shrink, and a
 * failed unpacking followed by a retry.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/env.h"
#include "model/compress.h"
#include "model/model.h"

// A structured LP (repeating coefficients and bounds, so every numeric array shrinks) with
// row and column names; obj can be filled with random doubles, which do not shrink.
struct CompressFixture {
    TestEnv t;
    Capture results;
    QVRLPptr lp = nullptr;
    static constexpr int n = 400, m = 60;
    explicit CompressFixture(bool random_obj, bool names = true) {
        QVRCHANNELptr res = nullptr;
        QVRgetchannels(t.env, &res, nullptr, nullptr, nullptr);
        QVRaddfuncdest(t.env, res, &results, Capture::sink);
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "packed");
        std::vector<double> obj(n), lb(n, 0.0), ub(n, 10.0), rhs(m, 5.0), val;
        std::vector<int> beg(n), cnt(n), ind;
        std::mt19937_64 gen(7);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int j = 0; j < n; ++j) {
            obj[j] = random_obj ? u(gen) : 1.0 + j % 3;
            beg[j] = (int)ind.size();
            // Column j has entries in rows j % 5, j % 5 + 5 and so on, 12 of them in 60 rows. The
            // starts handed over are thus 0, 12, 24 and so on, while counts, indices and values
            // repeat.
            for (int i = j % 5; i < m; i += 5) {
                ind.push_back(i);
                val.push_back(1.0 + i % 2);
            }
            cnt[j] = (int)ind.size() - beg[j];
        }
        std::string sense(m, 'L');
        std::vector<std::string> cn, rn;
        for (int j = 0; j < n; ++j) cn.push_back("col" + std::to_string(j));
        for (int i = 0; i < m; ++i) rn.push_back("row" + std::to_string(i));
        std::vector<char *> cp, rp;
        // Pointers are taken only after both name lists are complete, because a growing vector may
        // move its strings and leave earlier pointers dangling.
        for (auto &s : cn) cp.push_back(s.data());
        for (auto &s : rn) rp.push_back(s.data());
        EXPECT_EQ(QVRcopylpwnames(t.env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(),
                                  beg.data(), cnt.data(), ind.data(), val.data(), lb.data(),
                                  ub.data(), nullptr, names ? cp.data() : nullptr,
                                  names ? rp.data() : nullptr),
                  0);
    }
    // Runs before the members are destroyed, so the environment still exists when the problem is
    // freed.
    ~CompressFixture() { QVRfreeprob(t.env, &lp); }
};

// The arrays that packing may touch, copied by their used sizes.
struct Snapshot {
    std::vector<double> lb, ub, obj, rhs, matval;
    std::vector<int> matbeg, matcnt, matind;
    std::vector<std::string> colnames, rownames;
    int col_capacity, row_capacity, nz_capacity;
    // Has to be taken while the model is unpacked, since packed arrays are null in the model.
    explicit Snapshot(const LpData *d) {
        const int n = d->range_end, m = d->rows;
        int nz = 0;
        // The end of the furthest column, not the sum of the counts, so that the copy also covers
        // gaps between columns.
        for (int j = 0; j < n; ++j) nz = std::max(nz, d->matbeg[j] + d->matcnt[j]);
        lb.assign(d->lb, d->lb + n);
        ub.assign(d->ub, d->ub + n);
        obj.assign(d->obj, d->obj + n);
        rhs.assign(d->rhs, d->rhs + m);
        matbeg.assign(d->matbeg, d->matbeg + n);
        matcnt.assign(d->matcnt, d->matcnt + n);
        matind.assign(d->matind, d->matind + nz);
        matval.assign(d->matval, d->matval + nz);
        if (d->colnames)
            for (int j = 0; j < d->cols; ++j) colnames.emplace_back(d->colnames[j]);
        if (d->rownames)
            for (int i = 0; i < d->rows; ++i) rownames.emplace_back(d->rownames[i]);
        col_capacity = d->col_capacity;
        row_capacity = d->row_capacity;
        nz_capacity = d->nz_capacity;
    }
    // Bit-identical contents.
    template <class T> static bool same(const std::vector<T> &a, const T *b) {
        // Compares bytes, so 0.0 and -0.0 count as different, which == on doubles would miss. An
        // array still missing gives false instead of being read.
        return b && std::memcmp(a.data(), b, a.size() * sizeof(T)) == 0;
    }
    void expect_equal(const LpData *d) const {
        EXPECT_TRUE(same(lb, d->lb));
        EXPECT_TRUE(same(ub, d->ub));
        EXPECT_TRUE(same(obj, d->obj));
        EXPECT_TRUE(same(rhs, d->rhs));
        EXPECT_TRUE(same(matbeg, d->matbeg));
        EXPECT_TRUE(same(matcnt, d->matcnt));
        EXPECT_TRUE(same(matind, d->matind));
        EXPECT_TRUE(same(matval, d->matval));
        for (size_t j = 0; j < colnames.size(); ++j) EXPECT_STREQ(d->colnames[j], colnames[j].c_str());
        for (size_t i = 0; i < rownames.size(); ++i) EXPECT_STREQ(d->rownames[i], rownames[i].c_str());
        ASSERT_NE(d->matend, nullptr);
        // The column ends are not in the snapshot: packing drops them, and unpacking has to
        // rebuild them from starts and counts.
        for (int j = 0; j < d->range_end; ++j) EXPECT_EQ(d->matend[j], d->matbeg[j] + d->matcnt[j]);
        EXPECT_EQ(d->col_capacity, col_capacity);
        EXPECT_EQ(d->row_capacity, row_capacity);
        EXPECT_EQ(d->nz_capacity, nz_capacity);
    }
};

TEST(Compress, RoundTripsBitIdenticalAndReportsWhenAsked) {
    for (int display : {0, 1}) {
        SCOPED_TRACE(display);
        CompressFixture f(false);
        ASSERT_EQ(QVRsetintparam(f.t.env, QVR_PARAM_SIMDISPLAY, display), 0);
        LpData *d = f.lp->data;
        Snapshot before(d);
        CompressedArrays rec{};
        // Ten arrays are considered: the two bounds, objective, right-hand side, starts, counts,
        // indices, values and the two name stores. All but the starts shrink, which gives the
        // count of 9.
        lp_compress_arrays(f.t.env, f.lp, &rec);
        // The column starts of this model are all distinct and stay unpacked.
        EXPECT_EQ(rec.count, 9);
        EXPECT_NE(d->matbeg, nullptr);
        EXPECT_EQ(d->matval, nullptr);
        EXPECT_EQ(d->colname_store, nullptr);
        EXPECT_EQ(d->matend, nullptr);
        // Every array considered counts, packed or not; the column-end array only in the
        // first figure.
        const double nz = (double)before.matind.size();
        double names = 0;
        // A name takes its length plus the terminating NUL, so col7 takes 5 bytes; the 400 column
        // names take 2690 bytes and the 60 row names 350.
        for (const auto &s : before.colnames) names += (double)s.size() + 1;
        for (const auto &s : before.rownames) names += (double)s.size() + 1;
        // Three double arrays and two int arrays run over the column range, and a nonzero takes 12
        // bytes, 8 for its value and 4 for its index. The column ends are added below by capacity,
        // not by used size.
        const double used = 3 * 8.0 * d->range_end + 8.0 * d->rows + names +
                            2 * 4.0 * d->range_end + 12.0 * nz;
        EXPECT_DOUBLE_EQ(rec.bytes_before, used + 4.0 * d->col_capacity);
        double after = 4.0 * d->range_end;   // the unpacked starts
        for (int k = 0; k < rec.count; ++k) after += rec.packed_size[k];
        EXPECT_DOUBLE_EQ(rec.bytes_after, after);
        if (display) {
            ASSERT_EQ(f.results.lines.size(), 2u);
            // The time differs from run to run, so only the beginning of this line is compared.
            EXPECT_EQ(f.results.lines[0].rfind("Compression time = ", 0), 0u);
            char line[128];
            std::snprintf(line, sizeof line, "Compression reduced %.2f MB A matrix to %.2f MB\n",
                          rec.bytes_before / 1048576.0, rec.bytes_after / 1048576.0);
            EXPECT_EQ(f.results.lines[1], line);
        } else {
            EXPECT_TRUE(f.results.lines.empty());
        }
        ASSERT_EQ(lp_uncompress_arrays(f.t.env, f.lp, &rec), 0);
        EXPECT_EQ(rec.count, 0);
        before.expect_equal(d);
        EXPECT_TRUE(f.t.errors.lines.empty());
    }
}

TEST(Compress, IncompressibleArraysAndAbsentNamesStayInPlace) {
    CompressFixture f(true, false);
    LpData *d = f.lp->data;
    Snapshot before(d);
    // Kept to show that the objective stays in its own block; equal contents alone would also
    // allow a copy.
    double *obj = d->obj;
    CompressedArrays rec{};
    lp_compress_arrays(f.t.env, f.lp, &rec);
    EXPECT_EQ(d->obj, obj);
    for (int k = 0; k < rec.count; ++k) EXPECT_NE(rec.slot[k], (void *)&d->obj);
    // The bounds were packed, so the untouched objective is not the result of packing having done
    // nothing.
    EXPECT_EQ(d->lb, nullptr);
    EXPECT_EQ(d->colnames, nullptr);
    ASSERT_EQ(lp_uncompress_arrays(f.t.env, f.lp, &rec), 0);
    before.expect_equal(d);
}

TEST(Compress, DamagedBlockLeavesModelRecoverable) {
    CompressFixture f(false);
    LpData *d = f.lp->data;
    Snapshot before(d);
    CompressedArrays rec{};
    lp_compress_arrays(f.t.env, f.lp, &rec);
    ASSERT_EQ(rec.count, 9);
    const int k = rec.count - 1;
    const int size = rec.packed_size[k];
    // Only the recorded size changes, not the packed bytes, so putting the size back below fully
    // repairs the record for the second attempt.
    rec.packed_size[k] = 1;   // the stream now ends early
    EXPECT_EQ(lp_uncompress_arrays(f.t.env, f.lp, &rec), -1027);
    EXPECT_NE(f.t.errors.all().find("Decompression of unpresolved model failed"),
              std::string::npos);
    // Nothing was installed or dropped: the blocks are all still held.
    EXPECT_EQ(rec.count, 9);
    EXPECT_EQ(d->lb, nullptr);
    EXPECT_EQ(d->matend, nullptr);
    EXPECT_TRUE(lp_is_valid(f.lp));
    rec.packed_size[k] = size;
    ASSERT_EQ(lp_uncompress_arrays(f.t.env, f.lp, &rec), 0);
    before.expect_equal(d);
}
