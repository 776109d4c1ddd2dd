// A constraint matrix held column-wise with its row-wise copy, as the barrier's ordering and
// symbolic factorisation read it (BarMatrix). Shared by the symbolic bench and the tests.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "barrier/bar_normal.h"
#include "qovra.h"

struct NormalMatrix {
    int m = 0, n = 0;
    std::vector<int> beg, end, ind;       // column-wise, rows ascending
    std::vector<double> val;
    std::vector<int> rowbeg, rowcol, rowpos;
    std::vector<int> dense;               // per column: nonzero when dense
    BarMatrix view{};                     // rhs and sense: set by the user, kept by rebuilds

    // From columns of (row, value) pairs.
    NormalMatrix(int rows, const std::vector<std::vector<std::pair<int, double>>> &cols)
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
        view = BarMatrix{m,           n,           beg.data(),    end.data(),
                         ind.data(),  val.data(),  view.rhs,      view.sense,
                         rowbeg.data(), rowcol.data(), rowpos.data(), dense.data()};
    }
    std::vector<int> dense_list() const {
        std::vector<int> cols;
        for (int j = 0; j < n; ++j)
            if (dense[j]) cols.push_back(j);
        return cols;
    }
};

// The constraint matrix of a model file; false when it cannot be read.
inline bool read_normal_matrix(QVRENVptr env, const std::string &path,
                               std::vector<std::vector<std::pair<int, double>>> *cols, int *m) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "normal");
    if (!lp) return false;
    bool ok = QVRreadcopyprob(env, lp, path.c_str(), nullptr) == 0;
    int rows = QVRgetnumrows(env, lp), n = QVRgetnumcols(env, lp), nz = QVRgetnumnz(env, lp);
    std::vector<int> beg(n + 1), ind(std::max(nz, 1));
    std::vector<double> val(std::max(nz, 1));
    int count = 0, surplus = 0;
    ok = ok && n > 0 &&
         QVRgetcols(env, lp, &count, beg.data(), ind.data(), val.data(), nz, &surplus, 0,
                    n - 1) == 0;
    QVRfreeprob(env, &lp);
    if (!ok) return false;
    beg[n] = count;
    cols->assign(n, {});
    for (int j = 0; j < n; ++j)
        for (int a = beg[j]; a < beg[j + 1]; ++a) (*cols)[j].push_back({ind[a], val[a]});
    *m = rows;
    return true;
}
