// Rows of a MIP as the separators read them (a row copy with senses, right-hand sides and
// column types), written as (column, coefficient) entries in the order the copy holds them.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "mipcuts/sep_rows.h"

// Rows given as (column, coefficient) entries in the order the row copy holds them. A copy or
// a move points its views at its own vectors.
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
        bind();
    }
    SparseRows(const SparseRows &o)
        : beg(o.beg), end(o.end), ind(o.ind), val(o.val), rhs(o.rhs), sense(o.sense),
          ctype(o.ctype), copy(o.copy) {
        bind();
    }
    SparseRows(SparseRows &&o) noexcept
        : beg(std::move(o.beg)), end(std::move(o.end)), ind(std::move(o.ind)),
          val(std::move(o.val)), rhs(std::move(o.rhs)), sense(std::move(o.sense)),
          ctype(std::move(o.ctype)), copy(o.copy) {
        bind();
    }
    SparseRows &operator=(const SparseRows &) = delete;

    // Points the copy and the view at the vectors.
    void bind() {
        copy.beg = beg.data();
        copy.end = end.data();
        copy.ind = ind.data();
        copy.val = val.data();
        view = SepRows{&copy, rhs.data(), sense.data(), ctype.data(), copy.rows,
                       static_cast<int>(ctype.size())};
    }
};

// The nonzero entries of dense rows (rows[i][j] the coefficient of column j), by column.
inline std::vector<std::vector<std::pair<int, double>>> dense_entries(
    const std::vector<std::vector<double>> &dense) {
    std::vector<std::vector<std::pair<int, double>>> rows;
    for (const auto &row : dense) {
        rows.emplace_back();
        for (size_t j = 0; j < row.size(); ++j)
            if (row[j] != 0.0) rows.back().push_back({static_cast<int>(j), row[j]});
    }
    return rows;
}
