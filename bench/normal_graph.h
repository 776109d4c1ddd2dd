// The graph of A*A' of a model file: one vertex per row, rows adjacent when a column holds
// both. Shared by the ordering bench and the ordering tests.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "qovra.h"

// Fills rows[i] with the neighbours of row i (no self entry, no duplicates); false when the
// file cannot be read.
inline bool read_normal_graph(QVRENVptr env, const std::string &path,
                              std::vector<std::vector<int>> *rows) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "normal");
    if (!lp) return false;
    bool ok = QVRreadcopyprob(env, lp, path.c_str(), nullptr) == 0;
    int m = QVRgetnumrows(env, lp), n = QVRgetnumcols(env, lp), nz = QVRgetnumnz(env, lp);
    std::vector<int> beg(n + 1), ind(std::max(nz, 1));
    std::vector<double> val(std::max(nz, 1));
    int count = 0, surplus = 0;
    ok = ok && n > 0 &&
         QVRgetcols(env, lp, &count, beg.data(), ind.data(), val.data(), nz, &surplus, 0,
                    n - 1) == 0;
    QVRfreeprob(env, &lp);
    if (!ok) return false;
    beg[n] = count;
    std::vector<std::vector<int>> cols_of(m);
    for (int j = 0; j < n; ++j)
        for (int a = beg[j]; a < beg[j + 1]; ++a) cols_of[ind[a]].push_back(j);
    rows->assign(m, {});
    std::vector<int> mark(m, -1);
    for (int i = 0; i < m; ++i) {
        mark[i] = i;
        for (int j : cols_of[i])
            for (int a = beg[j]; a < beg[j + 1]; ++a)
                if (mark[ind[a]] != i) {
                    mark[ind[a]] = i;
                    (*rows)[i].push_back(ind[a]);
                }
    }
    return true;
}
