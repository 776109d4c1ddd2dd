// A basis met in the LP relaxation of a boundary-control model on a 12 x 12 grid: the
// five-point columns (4 on the cell, -1 on each neighbour) of every cell except those in
// `missing`, and a column -e_r for each boundary cell r in `controlled`. It is well
// conditioned, yet threshold pivoting at 0.01 factors it with entries grown to about 1e7 and
// solves that miss its rows by about 2e-7 of their terms.
#pragma once
#include <algorithm>
#include <utility>
#include <vector>

struct GridControlBasis {
    static constexpr int kSide = 12;
    static constexpr int kRows = kSide * kSide;
    // Per column its (row, value) entries; the columns form a square nonsingular basis.
    std::vector<std::vector<std::pair<int, double>>> columns;

    GridControlBasis() {
        const std::vector<int> controlled = {2,  3,  7,   8,   10,  11,  35,  47,  84,
                                             95, 108, 119, 134, 135, 137, 138, 140, 142};
        const std::vector<int> missing = {2,  7,   10,  13,  35,  61,  76,  84,  95,
                                          108, 119, 125, 134, 135, 137, 138, 140, 142};
        for (int c = 0; c < kRows; ++c) {
            if (std::find(missing.begin(), missing.end(), c) != missing.end()) continue;
            const int r = c / kSide, s = c % kSide;
            std::vector<std::pair<int, double>> e{{c, 4.0}};
            if (r > 0) e.push_back({c - kSide, -1.0});
            if (r < kSide - 1) e.push_back({c + kSide, -1.0});
            if (s > 0) e.push_back({c - 1, -1.0});
            if (s < kSide - 1) e.push_back({c + 1, -1.0});
            std::sort(e.begin(), e.end());
            columns.push_back(e);
        }
        for (int c : controlled) columns.push_back({{c, -1.0}});
    }
};
