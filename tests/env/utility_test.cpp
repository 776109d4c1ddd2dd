/*
 * Covers the aligned allocator, the thin layer over C runtime services, the environment-variable
 * setter and the default row and column names. The allocator hands out addresses on 16-byte
 * boundaries and keeps, in the byte just before, the distance back to the block the runtime gave,
 * which is what must be resized or freed. Names come from the caller's array first, then from an
 * installed function, and last from the index. Null and other unusable arguments are tried
 * throughout, with the exact result expected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capture.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/utility.h"
#include "qovra.h"

namespace {

bool aligned16(const void *p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

TEST(Allocator, DistanceByteLocatesTheRuntimeBlock) {
    // The buffer itself is aligned, so the offset added to it is exactly the misalignment of the
    // pretended runtime block.
    alignas(16) unsigned char raw[64];
    struct Case {
        int offset;   // misalignment of the runtime block
        unsigned distance;
    };
    // The distance is 16 - offset and stays within 1 to 16. It is never 0, because the byte before
    // the user address has to hold it: an aligned block still moves up by 16, one at offset 15 by
    // 1.
    const Case cases[] = {{0, 16}, {1, 15}, {8, 8}, {15, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        unsigned char *r = raw + c.offset;
        void *user = mem_align_block(r);
        EXPECT_TRUE(aligned16(user));
        EXPECT_EQ(static_cast<unsigned char *>(user) - r, static_cast<long>(c.distance));
        EXPECT_EQ(static_cast<unsigned char *>(user)[-1], c.distance);
        EXPECT_EQ(mem_raw_block(user), r);
    }
    EXPECT_EQ(mem_align_block(nullptr), nullptr);
    EXPECT_EQ(mem_raw_block(nullptr), nullptr);
}

TEST(Allocator, ZeroSizeNullAndOverflowRequests) {
    void *p = QVRmalloc(0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned16(p));
    *static_cast<char *>(p) = 'x';   // one usable byte
    QVRfree(p);
    QVRfree(nullptr);
    // Unlike realloc in C, a null block is not treated as a new allocation.
    EXPECT_EQ(QVRrealloc(nullptr, 10), nullptr);
    EXPECT_EQ(mem_realloc_aligned(nullptr, 10), nullptr);
    // With a 64-bit size_t, (2^63 - 1) * 4 wraps to 2^64 - 4, and 16 bytes of padding on top would
    // wrap again to 12. The request must be refused, or the caller would get a tiny block for a
    // huge array.
    EXPECT_EQ(mem_calloc_aligned(SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(alloc_array<double>(SIZE_MAX / 4), nullptr);
    void *q = mem_alloc_aligned(8);
    mem_free_and_null(&q);
    EXPECT_EQ(q, nullptr);
    mem_free_and_null(&q);   // a cleared pointer is a no-op
}

TEST(Allocator, ResizeKeepsContentsAndAlignment) {
    // Sizes cross the runtime's small-bin, large-bin and mapped-block thresholds, so the
    // block moves between arenas while it grows and shrinks.
    const int sizes[] = {1, 7, 40, 1000, 5000, 300000, 3000000, 200, 0};
    int kept = 40;   // bytes whose contents are checked
    unsigned char *p = static_cast<unsigned char *>(QVRmalloc(kept));
    for (int i = 0; i < kept; ++i) p[i] = static_cast<unsigned char>(i * 7 + 3);
    for (int size : sizes) {
        SCOPED_TRACE(size);
        unsigned char *q = static_cast<unsigned char *>(QVRrealloc(p, size));
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(aligned16(q));
        // A shrink drops the bytes past the new size, so only the smaller of the two sizes can be
        // compared. Size 0 counts as 1, the one byte it still provides.
        int check = std::min(kept, std::max(size, 1));
        for (int i = 0; i < check; ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + 3));
        kept = check;
        // After a successful resize the old address is no longer valid.
        p = q;
    }
    QVRfree(p);

    void *z = mem_calloc_aligned(1000, 8);
    ASSERT_NE(z, nullptr);
    const unsigned char *zb = static_cast<unsigned char *>(z);
    for (int i = 0; i < 8000; ++i) ASSERT_EQ(zb[i], 0);
    mem_free_and_null(&z);
}

TEST(Utility, RuntimeServices) {
    char buf[16] = "abcdefgh";
    // A simple front-to-back copy would read bytes it had just overwritten and leave "abababab";
    // the expected "ababcdef" needs a copy that copes with overlap, like memmove.
    EXPECT_EQ(QVRmemcpy(buf + 2, buf, 6), buf + 2);   // overlapping ranges
    EXPECT_STREQ(buf, "ababcdef");
    EXPECT_EQ(QVRmemcpy(buf, buf + 4, 4), buf);
    EXPECT_STREQ(buf, "cdefcdef");
    EXPECT_EQ(QVRstrlen("hello"), 5);
    EXPECT_EQ(QVRstrlen(""), 0);
    EXPECT_EQ(QVRstrcpy(buf, "xy"), buf);
    EXPECT_STREQ(buf, "xy");
    // Answers without an environment.
    EXPECT_DOUBLE_EQ(QVREgetbigreal(nullptr), 1e75);

    std::string path = ::testing::TempDir() + "qovra_fputs.txt";
    FILE *f = QVRfopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_GE(QVRfputs("line\n", f), 0);
    EXPECT_EQ(QVRfclose(f), 0);
    // Read back with the standard functions, so the check does not lean on the services being
    // tested.
    f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[16] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    std::remove(path.c_str());
    EXPECT_STREQ(line, "line\n");
    EXPECT_EQ(QVRfopen("/nonexistent-dir/x", "r"), nullptr);
}

// Callers in other languages hand the runtime services what they hold, NULL included: a missing
// text, stream or word is a failure (NULL, EOF, 0) or nothing to do, never a crash.
TEST(Utility, RuntimeServicesTakeNullWithoutCrashing) {
    char buf[8] = "abc";
    EXPECT_EQ(QVRmemcpy(nullptr, buf, 4), nullptr);
    // A missing source leaves the destination as it was and still returns it; the comparison with
    // "abc" below confirms this for the string copy too.
    EXPECT_EQ(QVRmemcpy(buf, nullptr, 4), buf);
    EXPECT_EQ(QVRmemcpy(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(QVRstrlen(nullptr), 0);
    EXPECT_EQ(QVRstrcpy(buf, nullptr), buf);
    EXPECT_EQ(QVRstrcpy(nullptr, "xy"), nullptr);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(QVRfopen(nullptr, "r"), nullptr);
    EXPECT_EQ(QVRfopen("/tmp", nullptr), nullptr);
    EXPECT_EQ(QVRfclose(nullptr), EOF);
    EXPECT_EQ(QVRfputs("x", nullptr), EOF);
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(QVRfputs(nullptr, f), EOF);
    std::fclose(f);
    EXPECT_EQ(QVREgeneric_lock(nullptr), nullptr);
    QVREgeneric_unlock(nullptr);
}

TEST(Utility, PutenvCopiesTheSetting) {
    char setting[] = "QOVRA_UTILITY_TEST=first=value";
    ASSERT_EQ(QVRputenv(setting), 0);
    // The putenv of POSIX keeps the caller's pointer, so this overwrite would change the variable
    // if the setting had not been copied. The terminating zero is spared.
    std::memset(setting, 'z', sizeof setting - 1);   // the caller reuses its buffer
    ASSERT_NE(std::getenv("QOVRA_UTILITY_TEST"), nullptr);
    // The name ends at the first equals sign; later ones belong to the value.
    EXPECT_STREQ(std::getenv("QOVRA_UTILITY_TEST"), "first=value");
    // An empty value sets the variable to an empty string and does not remove it: getenv must
    // still find it.
    EXPECT_EQ(QVRputenv("QOVRA_UTILITY_TEST="), 0);
    EXPECT_STREQ(std::getenv("QOVRA_UTILITY_TEST"), "");
    // A setting needs an equals sign with a name in front of it.
    EXPECT_EQ(QVRputenv("NO_EQUALS_SIGN"), -1);
    EXPECT_EQ(QVRputenv("=value"), -1);
    EXPECT_EQ(QVRputenv(nullptr), -1);
    // The process environment outlives this test, so the variable is taken out again.
    unsetenv("QOVRA_UTILITY_TEST");
}

struct NameLog {
    // Starts at a value no lookup here passes, so a function that was never called can be told
    // apart.
    int index = -2;
    char *buffer = nullptr;
};
const char *log_name(void *data, int index, char *buffer) {
    NameLog *log = static_cast<NameLog *>(data);
    log->index = index;
    log->buffer = buffer;
    // The name goes into the buffer supplied by the library, which must hold 256 bytes; for rows
    // and columns the test finds it to be the environment's own name buffer.
    std::snprintf(buffer, 256, "user%d", index);
    return buffer;
}

TEST(Utility, DefaultNamesComeFromArrayFunctionOrNumber) {
    TestEnv t;
    Environment *env = t.env;
    // Indexes count from 0 but names from 1, so column 4 is "x5" and row 0 is "c1". The text sits
    // in a buffer of the environment, one for columns and one for rows, so the next generated name
    // of the same sort overwrites it.
    EXPECT_STREQ(names_default_column(env, nullptr, 5, 4), "x5");
    EXPECT_EQ(names_default_column(env, nullptr, 5, 4), env->col_name_buf);
    // An index outside 0 to count - 1 gives an empty string, not null.
    EXPECT_STREQ(names_default_column(env, nullptr, 5, 5), "");
    EXPECT_STREQ(names_default_column(env, nullptr, 5, -1), "");
    EXPECT_STREQ(names_default_row(env, nullptr, 3, 0), "c1");
    EXPECT_EQ(names_default_row(env, nullptr, 3, 0), env->row_name_buf);
    const char *names[] = {"alpha", "beta"};
    EXPECT_STREQ(names_default_row(env, names, 2, 1), "beta");

    NameLog log;
    // The column function comes before the row function. Here only rows have one, so columns keep
    // their numbered names.
    ASSERT_EQ(QVREsetnamefunctions(env, &log, nullptr, log_name, nullptr), 0);
    EXPECT_STREQ(names_default_row(env, nullptr, 10, 7), "user7");
    EXPECT_EQ(log.index, 7);
    EXPECT_EQ(log.buffer, env->row_name_buf);
    EXPECT_STREQ(names_default_row(env, names, 2, 0), "alpha");   // the array comes first
    EXPECT_STREQ(names_default_column(env, nullptr, 10, 7), "x8");   // no column function

    // Installing replaces the whole set: the row function passed as null is gone, and rows are
    // numbered again.
    ASSERT_EQ(QVREsetnamefunctions(env, &log, log_name, nullptr, nullptr), 0);
    EXPECT_STREQ(names_default_column(env, nullptr, 10, 2), "user2");
    EXPECT_EQ(log.buffer, env->col_name_buf);
    EXPECT_STREQ(names_default_row(env, nullptr, 10, 2), "c3");

    EXPECT_EQ(QVREsetnamefunctions(nullptr, &log, log_name, log_name, log_name), 1002);
}

}  // namespace
