// A cut as the separators return it, read by the mipcuts tests: length, right-hand side,
// columns and coefficients, with the status of the call that made it.
#pragma once
#include <vector>

struct Cut {
    int status = 0;
    int len = 0;
    double rhs = 0.0;
    std::vector<int> col;
    std::vector<double> coef;

    // Room for n entries.
    explicit Cut(int n = 0) : col(n, -1), coef(n, 0.0) {}
    // Coefficient of column j in the cut (0 when absent).
    double at(int j) const {
        for (int p = 0; p < len; ++p)
            if (col[p] == j) return coef[p];
        return 0.0;
    }
    // Entries of column j.
    int occurrences(int j) const {
        int k = 0;
        for (int p = 0; p < len; ++p) k += col[p] == j;
        return k;
    }
    double activity(const std::vector<double> &x) const {
        double a = 0.0;
        for (int p = 0; p < len; ++p) a += coef[p] * x[col[p]];
        return a;
    }
};
