// The graph of A*A' of a model file: one vertex per row, rows adjacent when a column holds
// both. Shared by the ordering bench and the ordering tests.
#pragma once
#include <string>
#include <vector>

#include "model_files.h"
#include "qovra.h"

// Fills rows[i] with the neighbours of row i (no self entry, no duplicates); false when the
// file cannot be read.
inline bool read_normal_graph(QVRENVptr env, const std::string &path,
                              std::vector<std::vector<int>> *rows) {
    ModelColumns cols;
    int m = 0;
    if (!read_model_columns(env, path, &cols, &m)) return false;
    std::vector<std::vector<int>> cols_of(m);
    for (int j = 0; j < static_cast<int>(cols.size()); ++j)
        for (auto [r, v] : cols[j]) cols_of[r].push_back(j);
    rows->assign(m, {});
    std::vector<int> mark(m, -1);
    for (int i = 0; i < m; ++i) {
        mark[i] = i;
        for (int j : cols_of[i])
            for (auto [r, v] : cols[j])
                if (mark[r] != i) {
                    mark[r] = i;
                    (*rows)[i].push_back(r);
                }
    }
    return true;
}
