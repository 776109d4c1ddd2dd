// A constraint matrix held column-wise with its row-wise copy, as the barrier's ordering and
// symbolic factorisation read it (BarMatrix). Shared by the symbolic bench and the tests.
#pragma once
#include <algorithm>
#include <vector>

#include "barrier/bar_normal.h"
#include "model_files.h"

struct NormalMatrix {
    int m = 0, n = 0;
    std::vector<int> beg, end, ind;       // column-wise, rows ascending
    std::vector<double> val;
    std::vector<int> rowbeg, rowcol, rowpos;
    std::vector<int> dense;               // per column: nonzero when dense
    std::vector<int> conebeg{0}, conemem;  // cones: starts and member columns
    BarMatrix view{};                     // rhs and sense: set by the user, kept by rebuilds

    // From columns of (row, value) pairs.
    NormalMatrix(int rows, const ModelColumns &cols)
        : m(rows), n(static_cast<int>(cols.size())) {
        for (const auto &c : cols) {
            beg.push_back(static_cast<int>(ind.size()));
            auto sorted = c;
            std::sort(sorted.begin(), sorted.end());
            for (auto [r, v] : sorted) {
                ind.push_back(r);
                val.push_back(v);
            }
            end.push_back(static_cast<int>(ind.size()));
        }
        dense.assign(n, 0);
        rebuild_rows();
    }
    // The row-wise copy from the column-wise arrays; call after the rows were permuted.
    void rebuild_rows() {
        rowbeg.assign(m + 1, 0);
        rowcol.assign(ind.size() + 1, 0);
        rowpos.assign(ind.size() + 1, 0);
        for (int r : ind) ++rowbeg[r + 1];
        for (int i = 0; i < m; ++i) rowbeg[i + 1] += rowbeg[i];
        std::vector<int> at(rowbeg.begin(), rowbeg.end() - 1);
        for (int j = 0; j < n; ++j)
            for (int q = beg[j]; q < end[j]; ++q) {
                rowcol[at[ind[q]]] = j;
                rowpos[at[ind[q]]++] = q;
            }
        double *rhs = view.rhs;
        char *sense = view.sense;
        view = BarMatrix{m,           n,           beg.data(),    end.data(),
                         ind.data(),  val.data(),  rhs,           sense,
                         rowbeg.data(), rowcol.data(), rowpos.data(), dense.data(),
                         static_cast<int>(conebeg.size()) - 1, conebeg.data(), conemem.data()};
    }
    void add_cone(const std::vector<int> &members) {
        conemem.insert(conemem.end(), members.begin(), members.end());
        conebeg.push_back(static_cast<int>(conemem.size()));
        rebuild_rows();
    }
    std::vector<int> dense_list() const {
        std::vector<int> cols;
        for (int j = 0; j < n; ++j)
            if (dense[j]) cols.push_back(j);
        return cols;
    }
};
