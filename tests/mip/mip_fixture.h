// A small MIP built through the C interface, with the error, warning and results channels
// captured: columns x1..xn with the given types, costs and bounds, and one row holding every
// column (sum x <= 100).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/env.h"
#include "env/settings.h"
#include "model/model.h"
#include "qovra.h"

// The column-wise form of dense rows (rows[i][j] the coefficient of column j in row i): begins,
// counts, row indices and values, with one spare entry so that the arrays are never empty.
struct DenseColumns {
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    DenseColumns(const std::vector<std::vector<double>> &rows, int n) {
        const int m = static_cast<int>(rows.size());
        for (int j = 0; j < n; ++j) {
            beg.push_back(static_cast<int>(ind.size()));
            for (int i = 0; i < m; ++i)
                if (rows[i][j] != 0.0) {
                    ind.push_back(i);
                    val.push_back(rows[i][j]);
                }
            cnt.push_back(static_cast<int>(ind.size()) - beg.back());
        }
        ind.push_back(0);
        val.push_back(0.0);
    }
};

// Loads dense rows into lp as a minimisation MIP of the given column types; 0 or the first
// failing status.
inline int load_dense_mip(QVRENVptr env, QVRLPptr lp, const std::vector<double> &obj,
                          const std::vector<std::vector<double>> &rows, const std::string &sense,
                          const std::vector<double> &rhs, const std::string &ctype,
                          const std::vector<double> &lb, const std::vector<double> &ub) {
    const int n = static_cast<int>(obj.size()), m = static_cast<int>(rows.size());
    DenseColumns c(rows, n);
    int status = QVRcopylp(env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), c.beg.data(),
                           c.cnt.data(), c.ind.data(), c.val.data(), lb.data(), ub.data(),
                           nullptr);
    if (!status) status = QVRcopyctype(env, lp, ctype.data());
    return status;
}

struct MipModel {
    TestEnv t;
    Capture warnings, results;
    QVRLPptr lp = nullptr;
    int n = 0;

    // ctype empty: an LP of n columns; else one column per letter.
    MipModel(const std::string &ctype, std::vector<double> cost, std::vector<double> lb,
             std::vector<double> ub, int cols = 0)
        : n(ctype.empty() ? cols : static_cast<int>(ctype.size())) {
        QVRCHANNELptr res = nullptr, warn = nullptr;
        QVRgetchannels(t.env, &res, &warn, nullptr, nullptr);
        QVRaddfuncdest(t.env, warn, &warnings, Capture::sink);
        QVRaddfuncdest(t.env, res, &results, Capture::sink);
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "mip");
        cost.resize(n, 0.0);
        lb.resize(n, 0.0);
        ub.resize(n, 10.0);
        std::vector<double> val(n, 1.0);
        std::vector<int> beg(n), cnt(n, 1), ind(n, 0);
        std::vector<std::string> names(n);
        std::vector<char *> np(n);
        for (int j = 0; j < n; ++j) {
            beg[j] = j;
            names[j] = "x" + std::to_string(j + 1);
            np[j] = names[j].data();
        }
        if (n == 0) return;   // an empty problem
        double rhs = 100.0;
        char sense = 'L';
        char *rn = const_cast<char *>("r");
        EXPECT_EQ(QVRcopylpwnames(t.env, lp, n, 1, 1, cost.data(), &rhs, &sense, beg.data(),
                                  cnt.data(), ind.data(), val.data(), lb.data(), ub.data(),
                                  nullptr, np.data(), &rn),
                  0);
        if (!ctype.empty()) {
            EXPECT_EQ(QVRcopyctype(t.env, lp, ctype.data()), 0);
        }
    }
    ~MipModel() { QVRfreeprob(t.env, &lp); }

    Environment *env() { return t.env; }
    double lower(int j) {
        double v = 0;
        EXPECT_EQ(QVRgetlb(t.env, lp, &v, j, j), 0);
        return v;
    }
    double upper(int j) {
        double v = 0;
        EXPECT_EQ(QVRgetub(t.env, lp, &v, j, j), 0);
        return v;
    }
    void clear() {
        t.errors.lines.clear();
        warnings.lines.clear();
        results.lines.clear();
    }
};

// Occurrences of what in text.
inline int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}
