// Rows of a MIP as the separators read them (a row copy with senses, right-hand sides and
// column types), written as (column, coefficient) entries in the order the copy holds them.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "mipcuts/sep_rows.h"

// Rows given as (column, coefficient) entries in the order the row copy holds them.
struct SparseRows {
    std::vector<int> beg, end, ind;
    std::vector<double> val, rhs;
    std::string sense, ctype;
    RowCopy copy{};
    SepRows view{};

    SparseRows(const std::vector<std::vector<std::pair<int, double>>> &rows, std::string s,
               std::vector<double> r, std::string types)
        : rhs(std::move(r)), sense(std::move(s)), ctype(std::move(types)) {
        for (const auto &row : rows) {
            beg.push_back(static_cast<int>(ind.size()));
            for (const auto &[j, a] : row) {
                ind.push_back(j);
                val.push_back(a);
            }
            end.push_back(static_cast<int>(ind.size()));
        }
        beg.push_back(static_cast<int>(ind.size()));
        ind.push_back(0);
        val.push_back(0.0);
        copy.rows = static_cast<int>(rows.size());
        copy.beg = beg.data();
        copy.end = end.data();
        copy.ind = ind.data();
        copy.val = val.data();
        view = SepRows{&copy, rhs.data(), sense.data(), ctype.data(), copy.rows,
                       static_cast<int>(ctype.size())};
    }
    SparseRows(const SparseRows &) = delete;   // the views point into the vectors
    SparseRows &operator=(const SparseRows &) = delete;
};
