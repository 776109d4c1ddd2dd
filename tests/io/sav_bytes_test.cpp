/*
 * Checks the byte helpers for SAV files: counted writes and reads on a stdio stream, a read that
 * allocates its own block, and in-place reversal of 4- and 8-byte values. Data goes to a temporary
 * stream and is read back in the order written; failed writes give 1562 and failed reads 1561.
 */
#include "io/sav_bytes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "env/memory.h"

namespace {

TEST(SavBytes, WriteReadAndShortRead) {
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const int32_t ints[3] = {1, -2, 0x01020304};
    const double vals[2] = {1.5, -1e20};
    ASSERT_EQ(sav_write_bytes(f, sizeof ints, ints), 0);
    ASSERT_EQ(sav_write_bytes(f, sizeof vals, vals), 0);
    ASSERT_EQ(sav_write_bytes(f, 0, nullptr), 0);
    // A refused write must add no bytes, or the end-of-file reads below would find them.
    EXPECT_EQ(sav_write_bytes(f, -1, ints), 1562);
    // C requires repositioning between writing and reading the same stream.
    std::rewind(f);

    int32_t back[3] = {0, 0, 0};
    ASSERT_EQ(sav_read_bytes(f, sizeof back, back), 0);
    EXPECT_EQ(std::memcmp(back, ints, sizeof ints), 0);
    ASSERT_EQ(sav_read_bytes(f, 0, nullptr), 0);
    void *block = nullptr;
    ASSERT_EQ(sav_alloc_read(f, sizeof vals, &block, 1), 0);
    EXPECT_EQ(std::memcmp(block, vals, sizeof vals), 0);
    mem_free_and_null(&block);

    // At the end: an empty read still succeeds, any byte more is 1561 and leaves no block.
    ASSERT_EQ(sav_alloc_read(f, 0, &block, 1), 0);
    // Even an empty read hands over a block, which the caller must free.
    ASSERT_NE(block, nullptr);
    mem_free_and_null(&block);
    EXPECT_EQ(sav_read_bytes(f, 1, back), 1561);
    EXPECT_EQ(sav_alloc_read(f, 4, &block, 1), 1561);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(sav_alloc_read(f, -4, &block, 1), 1561);
    EXPECT_EQ(block, nullptr);
    std::fclose(f);
}

TEST(SavBytes, ShortWriteToAReadOnlyStream) {
    FILE *f = std::fopen("/dev/null", "rb");
    ASSERT_NE(f, nullptr);
    int32_t v = 7;
    EXPECT_EQ(sav_write_bytes(f, 4, &v), 1562);
    std::fclose(f);
}

TEST(SavBytes, SwapReversesEachValueAndTwiceRestores) {
    int32_t a[2] = {0x01020304, -2};
    sav_swap4_array(a, 2);
    EXPECT_EQ(a[0], 0x04030201);
    // -2 is 0xFFFFFFFE, so its lowest byte FE moves to the top.
    EXPECT_EQ(a[1], static_cast<int32_t>(0xFEFFFFFF));
    sav_swap4(&a[0]);
    EXPECT_EQ(a[0], 0x01020304);

    double d[2] = {1.0, -3.25};
    unsigned char bytes[8];
    sav_swap8_array(d, 2);
    // The reversed value is inspected as bytes because it is no longer a meaningful double.
    std::memcpy(bytes, &d[0], 8);
    EXPECT_EQ(bytes[0], 0x3f);   // 1.0 is 3ff0000000000000: high byte first after reversal
    EXPECT_EQ(bytes[1], 0xf0);
    sav_swap8_array(d, 2);
    EXPECT_EQ(d[0], 1.0);
    EXPECT_EQ(d[1], -3.25);
    sav_swap8(&d[1]);
    sav_swap8(&d[1]);
    EXPECT_EQ(d[1], -3.25);
}

}  // namespace
