// The graph of A*A' of a model: one vertex per row, rows adjacent when a column holds both.
// Shared by the ordering bench and the ordering tests.
#pragma once
#include <string>
#include <vector>

#include "model_files.h"
#include "qovra.h"

// Fills rows[i] with the neighbours of row i (no self entry, no duplicates) for m rows and
// the columns given as (beg, cnt, ind) in QVRcopylp's form.
inline void normal_graph_of_columns(int m, int n, const int *beg, const int *cnt,
                                    const int *ind, std::vector<std::vector<int>> *rows) {
    std::vector<int> start(m + 1, 0);
    for (int j = 0; j < n; ++j)
        for (int q = beg[j]; q < beg[j] + cnt[j]; ++q) ++start[ind[q] + 1];
    for (int i = 0; i < m; ++i) start[i + 1] += start[i];
    std::vector<int> cols_of(start[m]), at(start.begin(), start.end() - 1);
    for (int j = 0; j < n; ++j)
        for (int q = beg[j]; q < beg[j] + cnt[j]; ++q) cols_of[at[ind[q]]++] = j;
    rows->assign(m, {});
    std::vector<int> mark(m, -1);
    for (int i = 0; i < m; ++i) {
        mark[i] = i;
        for (int e = start[i]; e < start[i + 1]; ++e) {
            const int j = cols_of[e];
            for (int q = beg[j]; q < beg[j] + cnt[j]; ++q)
                if (mark[ind[q]] != i) {
                    mark[ind[q]] = i;
                    (*rows)[i].push_back(ind[q]);
                }
        }
    }
}

// The same from a model file; false when the file cannot be read.
inline bool read_normal_graph(QVRENVptr env, const std::string &path,
                              std::vector<std::vector<int>> *rows) {
    ModelColumns cols;
    int m = 0;
    if (!read_model_columns(env, path, &cols, &m)) return false;
    const int n = static_cast<int>(cols.size());
    std::vector<int> beg(n), cnt(n), ind;
    for (int j = 0; j < n; ++j) {
        beg[j] = static_cast<int>(ind.size());
        for (auto [r, v] : cols[j]) ind.push_back(r);
        cnt[j] = static_cast<int>(cols[j].size());
    }
    normal_graph_of_columns(m, n, beg.data(), cnt.data(), ind.data(), rows);
    return true;
}
