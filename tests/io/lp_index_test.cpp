// The LP reader's column-name index: names found at their positions through growth of the
// table, names that share their first eight bytes kept apart, and truncation (the undo of a
// failed line) leaving every kept name findable while the dropped ones are gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/name_table.h"
#include "io/lp_format.h"

namespace {

struct Columns {
    NameTable *names = nullptr;
    LpNameIndex index{};
    Columns() {
        int status = 0;
        names = names_create(4, 16, 'x', 0, &status);
        EXPECT_EQ(lpf_index_create(&index, 4), 0);
    }
    ~Columns() {
        names_free(&names);
        lpf_index_free(&index);
    }
    int find(const std::string &s) const {
        const int len = static_cast<int>(s.size());
        return lpf_index_find(&index, names, s.c_str(), len, lpf_name_key(s.c_str(), len));
    }
    int add(const std::string &s) {
        int status = 0;
        const int len = static_cast<int>(s.size());
        int at = lpf_index_find_or_add(&index, names, s.c_str(), len,
                                       lpf_name_key(s.c_str(), len), &status);
        EXPECT_EQ(status, 0);
        return at;
    }
};

// Short names, names of exactly eight bytes and long names with a common head.
std::vector<std::string> sample_names(int n) {
    std::vector<std::string> out;
    for (int k = 0; k < n; ++k) {
        switch (k % 3) {
        case 0: out.push_back("x" + std::to_string(k)); break;
        case 1: out.push_back(std::string("abcdefgh").substr(0, 8 - std::to_string(k).size()) +
                              std::to_string(k)); break;
        default: out.push_back("longprefix_" + std::to_string(k)); break;
        }
    }
    return out;
}

TEST(LpNameIndex, FindsEveryNameThroughGrowth) {
    Columns c;
    const std::vector<std::string> all = sample_names(5000);
    for (size_t k = 0; k < all.size(); ++k) ASSERT_EQ(c.add(all[k]), static_cast<int>(k));
    for (size_t k = 0; k < all.size(); ++k) {
        EXPECT_EQ(c.find(all[k]), static_cast<int>(k)) << all[k];
        EXPECT_EQ(c.add(all[k]), static_cast<int>(k)) << all[k];   // found, not added again
    }
    EXPECT_EQ(names_count(c.names), 5000);
    for (const char *absent : {"x", "longprefix_", "longprefix_5000", "abcdefg", "x49999"})
        EXPECT_EQ(c.find(absent), -1) << absent;
}

TEST(LpNameIndex, TruncationKeepsTheEarlierNames) {
    Columns c;
    const std::vector<std::string> all = sample_names(3000);
    for (const std::string &s : all) c.add(s);
    // Cut in steps, as repeated failed lines do, then add different names in the freed places.
    for (int keep : {2500, 1700, 1699, 40}) {
        lpf_index_truncate(&c.index, c.names, keep);
        ASSERT_EQ(names_count(c.names), keep);
        for (int k = 0; k < 3000; ++k)
            ASSERT_EQ(c.find(all[k]), k < keep ? k : -1) << all[k] << " keep " << keep;
    }
    EXPECT_EQ(c.add("new"), 40);
    EXPECT_EQ(c.add(all[41]), 41);
    EXPECT_EQ(c.find(all[39]), 39);
}

}  // namespace
