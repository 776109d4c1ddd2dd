// A generated LP with far more columns than rows, for the sifting bench and tests: min c'x,
// Ax >= b (a few rows Ax <= 40), 0 <= x <= 10, with a few positive entries per column and
// every row covered, so it is feasible and bounded. A few columns cost nothing but may give
// only a little, so that the optimum uses many columns.
#pragma once
#include <cstdint>
#include <vector>

#include "qovra.h"

inline int load_wide_lp(QVRENVptr env, QVRLPptr lp, int rows, int ratio, uint32_t seed = 7) {
    const int cols = rows * ratio;
    uint32_t s = seed;
    auto next = [&s]() {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0;   // [0, 1)
    };
    std::vector<double> obj(cols), lb(cols, 0.0), ub(cols, 10.0), rhs(rows), val;
    std::vector<int> beg(cols), cnt(cols), ind;
    std::vector<char> sense(rows, 'G');
    for (int i = 0; i < rows; ++i) {
        rhs[i] = 1.0 + 9.0 * next();
        if (i % 7 == 3) {
            sense[i] = 'L';
            rhs[i] = 40.0;
        }
    }
    for (int j = 0; j < cols; ++j) {
        obj[j] = 1.0 + 4.0 * next();
        if (j % 97 == 5) {   // free help for a row, but only a little
            obj[j] = 0.0;
            ub[j] = 0.05;
        }
        beg[j] = static_cast<int>(ind.size());
        const int k = 2 + static_cast<int>(3 * next());
        for (int e = 0; e < k; ++e) {
            int row = e == 0 ? j % rows : static_cast<int>(next() * rows);
            for (int q = beg[j]; q < static_cast<int>(ind.size()); ++q)
                if (ind[q] == row) {
                    row = (row + 1) % rows;
                    q = beg[j] - 1;   // check the new row against all again
                }
            ind.push_back(row);
            val.push_back(0.5 + next());
        }
        cnt[j] = static_cast<int>(ind.size()) - beg[j];
    }
    return QVRcopylp(env, lp, cols, rows, 1, obj.data(), rhs.data(), sense.data(), beg.data(),
                     cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr);
}
