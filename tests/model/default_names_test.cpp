/*
 * Checks how default names continue the numbers already in use, first the base number and name
 * width alone, then the names built from them.
 */
#include "env/default_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/memory.h"

namespace {

TEST(DefaultNames, NumberAndWidth) {
    struct Case {
        const char *name;
        int counter;
        std::vector<const char *> existing;
        int n;
        int status, base, width;
    };
    // The base is the last number taken and the width covers letter, digits and NUL: base 99 makes
    // the next name c100, width 5. With c0009 and c12 the longer digit string sets the base to 9,
    // so c10 follows, width 4.
    const Case cases[] = {
        {"counter used as is", 99, {}, 1, 0, 99, 5},
        {"no counter, no names", -1, {}, 3, 0, 0, 3},
        {"largest number in use", -1, {"c1", "c7", "c10", "crow", "x99", "c"}, 1, 0, 10, 4},
        {"longest digit string wins", -1, {"c0009", "c12"}, 1, 0, 9, 4},
        {"ten digits", -1, {"c1", "c1234567890"}, 1, 1209, -1, 0},
        {"counter beyond the limit", 1000000000, {"c5"}, 1, 0, 5, 3},
        {"too many names", -1, {}, 2100000000, 1001, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int counter = c.counter, width = 0;
        int start = static_cast<int>(c.existing.size());
        int status = lp_next_default_number(start, start + c.n, 'c',
                                            c.existing.empty() ? nullptr : c.existing.data(),
                                            &counter, &width);
        EXPECT_EQ(status, c.status);
        // A failed call must leave the counter as it was.
        EXPECT_EQ(counter, c.status ? c.counter : c.base);
        if (!c.status) {
            EXPECT_EQ(width, c.width);
        }
    }
}

TEST(DefaultNames, MakeBuildsNamesAfterTheBase) {
    const char *existing[] = {"x3", "y"};
    char **names = alloc_array<char *>(1);   // whatever was held is freed
    char *store = nullptr;
    int storecap = 0, counter = -1;
    // Positions 2 to 11 are filled; x3 is the highest number in use, so the ten names run from x4
    // to x13.
    ASSERT_EQ(lp_make_default_names(2, 12, &names, 20, &store, &storecap, 'x', existing, &counter),
              0);
    EXPECT_EQ(counter, 13);
    EXPECT_EQ(storecap, 40);   // 10 names of width 4 (x, two digits, NUL)
    std::vector<std::string> got(names, names + 10);
    EXPECT_EQ(got.front(), "x4");
    EXPECT_EQ(got.back(), "x13");
    mem_free(&names);
    mem_free(&store);
}

}  // namespace
