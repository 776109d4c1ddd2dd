// Builds small problems directly in the LP data block, for tests of the problem internals.
#pragma once
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "env/memory.h"
#include "model/model.h"
#include "model/model_data.h"

struct LpSpec {
    std::string sense;                                     // one letter per row
    std::vector<double> rhs;                               // per row (0 when empty)
    std::vector<double> rngval;                            // per row; empty = no range values
    std::vector<std::vector<std::pair<int, double>>> cols; // per column: (row, value) entries
    std::vector<double> lb, ub;                            // per column (0 and 1e20 when empty)
    std::vector<double> obj;                               // per column (0 when empty)
    int spare_cols = 4;                                    // capacity beyond the columns
    int spare_nz = 4;                                      // capacity beyond the entries
    const char *ctype = nullptr;                           // per column; NULL = none
};

template <class T> T *copy_to_block(const std::vector<T> &v, int n, T fill) {
    T *a = alloc_array<T>(n);
    for (int i = 0; i < n; ++i) a[i] = i < (int)v.size() ? v[i] : fill;
    return a;
}

inline Problem *build_lp(Environment *env, const LpSpec &s, int *status = nullptr) {
    int m = (int)s.sense.size(), n = (int)s.cols.size(), nz = 0;
    for (const auto &c : s.cols) nz += (int)c.size();
    int ccap = n + s.spare_cols, ncap = nz + s.spare_nz, rcap = m > 0 ? m : 1;
    ModelData *md = nullptr;
    int st = model_data_create(&md);
    Problem *lp = nullptr;
    if (!st) {
        md->cols = n, md->rows = m;
        md->col_room = ccap, md->row_room = rcap, md->nz_room = ncap;
        md->probname = mem_strdup("test");
        md->obj = copy_to_block(s.obj, ccap, 0.0);
        md->lb = copy_to_block(s.lb, ccap, 0.0);
        md->ub = copy_to_block(s.ub, ccap, 1e20);
        md->rhs = copy_to_block(s.rhs, rcap, 0.0);
        md->rngval = s.rngval.empty() ? nullptr : copy_to_block(s.rngval, rcap, 0.0);
        md->sense = alloc_array<char>(rcap);
        std::memcpy(md->sense, s.sense.data(), m);
        md->matbeg = alloc_array<int>(ccap), md->matcnt = alloc_array<int>(ccap);
        md->matind = alloc_array<int>(ncap);
        md->matval = alloc_array<double>(ncap);
        int k = 0;
        for (int j = 0; j < n; ++j) {
            md->matbeg[j] = k;
            md->matcnt[j] = (int)s.cols[j].size();
            for (auto [i, v] : s.cols[j]) {
                md->matind[k] = i;
                md->matval[k++] = v;
            }
        }
        if (s.ctype) {
            md->ctype = alloc_array<char>(ccap);
            std::memset(md->ctype, 'C', ccap);
            std::memcpy(md->ctype, s.ctype, n);
        }
        st = lp_build_model(env, &md, ModelChecks::None, &lp);
    }
    if (status) *status = st;
    return lp;
}

// The value held for entry (row, col) of a matrix column, or 0.
inline double held_coef(const Problem *lp, int row, int col) {
    const LpData *d = lp->data;
    for (int k = d->matbeg[col]; k < d->matbeg[col] + d->matcnt[col]; ++k)
        if (d->matind[k] == row) return d->matval[k];
    return 0.0;
}
