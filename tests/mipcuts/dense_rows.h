// Rows over columns with types given densely, held as the row-wise copy and the view the
// separators read.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "mipcuts/sep_rows.h"

// Turns dense rows into a row-wise sparse copy, leaving out exact zeros, and a view for the
// separators. Both point into this object's own vectors, so keep it in place and do not resize
// them while either is in use.
struct Rows {
    std::vector<int> beg, end, ind;
    std::vector<double> val, rhs;
    std::string sense, ctype;
    RowCopy copy{};
    SepRows view{};

    Rows(const std::vector<std::vector<double>> &dense, const std::string &s,
         std::vector<double> r, const std::string &types)
        : rhs(std::move(r)), sense(s), ctype(types) {
        for (const auto &row : dense) {
            beg.push_back(static_cast<int>(ind.size()));
            for (size_t j = 0; j < row.size(); ++j)
                if (row[j] != 0.0) {
                    ind.push_back(static_cast<int>(j));
                    val.push_back(row[j]);
                }
            end.push_back(static_cast<int>(ind.size()));
        }
        // Closes beg with the total; the padding entry after it lies outside every row. Rows {1,
        // 0, 2} and {0, 3, 0} give beg 0, 2, 3 and end 2, 3.
        beg.push_back(static_cast<int>(ind.size()));
        ind.push_back(0);
        val.push_back(0.0);
        copy.rows = static_cast<int>(dense.size());
        copy.beg = beg.data();
        copy.end = end.data();
        copy.ind = ind.data();
        copy.val = val.data();
        view = SepRows{&copy, rhs.data(), sense.data(), ctype.data(), copy.rows,
                       static_cast<int>(ctype.size())};
    }
};
