// The names of the error codes against the error table: read from the headers' text, so a
// name added with a wrong number, a code named twice or a table code left unnamed fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "env/error_codes.h"
#include "env/errors.h"
#include "qovra.h"

namespace {

const std::string kSource = std::string(QOVRA_FIXTURES) + "/../..";

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Name -> value pairs of every "Name = 1234" (or "#define NAME 1234") in text.
std::vector<std::pair<std::string, int>> named_values(const std::string &text,
                                                      const std::regex &re) {
    std::vector<std::pair<std::string, int>> out;
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
        out.emplace_back((*it)[1].str(), std::stoi((*it)[2].str()));
    return out;
}

bool in_table(int code) {
    for (int e = 0; e < kErrorTableSize; ++e)
        if (kErrorTable[e].code == code) return true;
    return false;
}

}  // namespace

TEST(ErrorCodes, EveryTableCodeHasExactlyOneName) {
    const std::string codes = read_file(kSource + "/src/env/error_codes.h");
    const std::string header = read_file(kSource + "/include/qovra.h");
    ASSERT_FALSE(codes.empty());
    ASSERT_FALSE(header.empty());
    // The first enum names table codes, the second the internal statuses without text.
    const size_t split = codes.find("enum : int", codes.find("enum : int") + 1);
    ASSERT_NE(split, std::string::npos);
    const std::regex member(R"((\w+) = (\d+),)");
    auto table_names = named_values(codes.substr(0, split), member);
    auto textless = named_values(codes.substr(split), member);
    auto exported = named_values(header, std::regex(R"(#define (QVRERR_\w+)\s+(\d+))"));
    ASSERT_GT(table_names.size(), 200u);
    ASSERT_GT(exported.size(), 30u);

    std::map<int, std::string> by_value;
    for (const auto *list : {&table_names, &exported}) {
        for (const auto &[name, value] : *list) {
            EXPECT_TRUE(in_table(value)) << name << " = " << value << " has no table text";
            auto [it, fresh] = by_value.emplace(value, name);
            EXPECT_TRUE(fresh) << name << " and " << it->second << " both name " << value;
        }
    }
    for (const auto &[name, value] : textless) {
        EXPECT_FALSE(in_table(value)) << name << " = " << value << " belongs in the first enum";
        EXPECT_FALSE(by_value.count(value)) << name << " repeats " << value;
    }
    for (int e = 0; e < kErrorTableSize; ++e)
        EXPECT_TRUE(by_value.count(kErrorTable[e].code)) << kErrorTable[e].code << " is unnamed";
}

TEST(ErrorCodes, NamesPrintTheirOwnText) {
    // Spot checks through the compiled values, one per family of codes.
    struct Case { int code; const char *text; };
    const Case cases[] = {
        {Err::NotPresolved, "No presolved problem created"},
        {Err::NoBasis, "No basis exists"},
        {Err::BadBoundType, "Line %d: Unrecognized bound type '%s'"},
        {Err::NoIntSoln, "No integer feasible solution exists"},
        {Err::QNotSymmetric, "Q in %s is not symmetric"},
        {QVRERR_NO_SOLN, "No solution exists"},
    };
    for (const Case &c : cases) {
        int e = 0;
        while (e < kErrorTableSize && kErrorTable[e].code != c.code) ++e;
        ASSERT_LT(e, kErrorTableSize) << c.code;
        EXPECT_STREQ(kErrorTable[e].text, c.text);
    }
}
