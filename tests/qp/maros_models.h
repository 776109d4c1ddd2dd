// The public QP models listed with their optimal objectives in the folder's optimal.tsv.
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct MarosKnown {
    std::string name;
    double value;
};

// The models of dir/optimal.tsv in its order; empty when the folder or the list is absent.
inline std::vector<MarosKnown> maros_models(const std::string &dir) {
    std::vector<MarosKnown> out;
    std::ifstream in(dir + "/optimal.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        MarosKnown k;
        if (fields >> k.name >> k.value) out.push_back(k);
    }
    return out;
}
