// The netlib models of the ordering benches and tests: the model names of a folder and the
// constraint matrix of one model file.
#pragma once
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "qovra.h"

using ModelColumns = std::vector<std::vector<std::pair<int, double>>>;

// The start of a model bench: "--data DIR" sets dir (default ../shared/data/netlib), every
// other argument names a model; without names, every .mps.gz file of dir, sorted. Returns an
// environment with the barrier's messages off, or NULL (after a message) when there is none
// or the folder cannot be read.
inline QVRENVptr open_model_bench(int argc, char **argv, std::string *dir,
                                  std::vector<std::string> *models) {
    *dir = "../shared/data/netlib";
    for (int k = 1; k < argc; ++k) {
        if (std::string(argv[k]) == "--data" && k + 1 < argc) *dir = argv[++k];
        else models->push_back(argv[k]);
    }
    if (models->empty()) {
        DIR *d = opendir(dir->c_str());
        if (!d) {
            std::fprintf(stderr, "no model folder %s\n", dir->c_str());
            return nullptr;
        }
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            size_t at = name.find(".mps.gz");
            if (at != std::string::npos && at + 7 == name.size())
                models->push_back(name.substr(0, at));
        }
        closedir(d);
        std::sort(models->begin(), models->end());
    }
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (env) QVRsetintparam(env, QVR_PARAM_BARDISPLAY, 0);
    return env;
}

// The columns of a model file as (row, value) pairs, and its row count; false when the file
// cannot be read.
inline bool read_model_columns(QVRENVptr env, const std::string &path, ModelColumns *cols,
                               int *m) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "model");
    if (!lp) return false;
    bool ok = QVRreadcopyprob(env, lp, path.c_str(), nullptr) == 0;
    int rows = QVRgetnumrows(env, lp), n = QVRgetnumcols(env, lp), nz = QVRgetnumnz(env, lp);
    std::vector<int> beg(n + 1), ind(std::max(nz, 1));
    std::vector<double> val(std::max(nz, 1));
    int count = 0, surplus = 0;
    ok = ok && n > 0 &&
         QVRgetcols(env, lp, &count, beg.data(), ind.data(), val.data(), nz, &surplus, 0,
                    n - 1) == 0;
    QVRfreeprob(env, &lp);
    if (!ok) return false;
    beg[n] = count;
    cols->assign(n, {});
    for (int j = 0; j < n; ++j)
        for (int a = beg[j]; a < beg[j + 1]; ++a) (*cols)[j].push_back({ind[a], val[a]});
    *m = rows;
    return true;
}
