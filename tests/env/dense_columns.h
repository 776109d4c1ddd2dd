// The column lists a copy function takes, built from a small LP's dense rows.
#pragma once
#include <vector>

struct DenseColumns {
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
};

// Columns 0..n-1 of rows 0..m-1: each column's nonzeros in row order.
inline DenseColumns dense_columns(const std::vector<std::vector<double>> &rows, int m, int n) {
    DenseColumns c;
    c.beg.resize(n);
    c.cnt.resize(n);
    for (int j = 0; j < n; ++j) {
        c.beg[j] = (int)c.ind.size();
        for (int i = 0; i < m; ++i)
            if (rows[i][j] != 0.0) {
                c.ind.push_back(i);
                c.val.push_back(rows[i][j]);
            }
        c.cnt[j] = (int)c.ind.size() - c.beg[j];
    }
    return c;
}
