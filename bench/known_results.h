// The known results of a model folder: optimal.tsv holds one line per model, its name, a tab
// and its optimal objective or "infeasible" / "unbounded"; lines starting with '#' are notes.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct KnownResult {
    std::string name;
    std::string value;   // a number, "infeasible" or "unbounded"
};

// The lines of the table at path, in file order; false when it cannot be read.
inline bool read_known_results(const std::string &path, std::vector<KnownResult> *out) {
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '#' || line[0] == '\n') continue;
        char *tab = std::strchr(line, '\t');
        if (!tab) continue;
        *tab = '\0';
        std::string value(tab + 1);
        while (!value.empty() && std::strchr(" \r\n\t", value.back())) value.pop_back();
        out->push_back({line, value});
    }
    std::fclose(f);
    return true;
}
