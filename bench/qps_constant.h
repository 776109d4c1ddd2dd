// The constant term of a QPS file's objective: the files of the public QP set give it as the
// right-hand side of the objective row (the objective is f(x) - rhs), which the MPS reader does
// not read. The bench and the tests add it to their results before comparing them with the
// table, whose values include it.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "env/files.h"

// -rhs of the objective row in the first RHS set of the file at path; 0.0 when it has none or
// the file cannot be read.
inline double qps_objective_constant(const std::string &path) {
    FILE *f = fio_open_read(nullptr, path.c_str(), "r", "", 1, 1, nullptr);
    if (!f) return 0.0;
    char line[1024], objname[256] = "", set[256] = "";
    int section = 0;   // 1 ROWS, 2 RHS
    double constant = 0.0;
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] != ' ' && line[0] != '\t') {
            section = !std::strncmp(line, "ROWS", 4) ? 1 : !std::strncmp(line, "RHS", 3) ? 2 : 0;
            continue;
        }
        char a[256] = "", b[256] = "", c[256] = "", d[256] = "", e[256] = "";
        const int n = std::sscanf(line, "%255s %255s %255s %255s %255s", a, b, c, d, e);
        if (section == 1 && n >= 2 && !objname[0] && (a[0] == 'N' || a[0] == 'n')) {
            std::strcpy(objname, b);
        } else if (section == 2 && n >= 3 && objname[0]) {
            if (!set[0]) std::strcpy(set, a);
            if (std::strcmp(set, a)) continue;
            if (!std::strcmp(b, objname)) constant = -std::atof(c);
            if (n >= 5 && !std::strcmp(d, objname)) constant = -std::atof(e);
        }
    }
    fio_close(path.c_str(), &f);
    return constant;
}
