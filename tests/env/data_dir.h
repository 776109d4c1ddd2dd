// Where the tests find the public benchmark models: QOVRA_DATA_DIR when set (CI points it at
// an empty folder to prove every test passes without them), else the folder compiled in.
#pragma once
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

inline std::string test_data_dir() {
    const char *dir = std::getenv("QOVRA_DATA_DIR");
    return dir && *dir ? dir : QOVRA_DATA;
}

inline bool file_exists(const std::string &path) { return std::ifstream(path).good(); }

// The table of known results: model name to its optimum, "infeasible" or "unbounded".
inline std::map<std::string, std::string> read_optimal_table(const std::string &path) {
    std::map<std::string, std::string> table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
        table[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return table;
}
