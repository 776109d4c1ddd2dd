// The maximisation twin of a quadratic problem: objective sense -1 with c and Q negated, so its
// optimum is the negated optimum of the problem. Shared by the QP bench and the QP road test.
#pragma once
#include <algorithm>
#include <vector>

#include "qovra.h"

// Turns lp into its twin in place; 0 or the first failing status.
inline int qp_make_twin(QVRENVptr env, QVRLPptr lp) {
    const int n = QVRgetnumcols(env, lp);
    if (n <= 0) return QVRchgobjsen(env, lp, -QVRgetobjsen(env, lp));
    std::vector<double> c(n);
    std::vector<int> idx(n);
    int status = QVRgetobj(env, lp, c.data(), 0, n - 1);
    if (status) return status;
    for (int j = 0; j < n; ++j) {
        idx[j] = j;
        c[j] = -c[j];
    }
    if ((status = QVRchgobj(env, lp, n, idx.data(), c.data()))) return status;
    const int nz = QVRgetnumqpnz(env, lp);
    if (nz > 0) {
        std::vector<int> beg(n + 1), cnt(n), ind(nz);
        std::vector<double> val(nz);
        int got = 0, surplus = 0;
        status = QVRgetquad(env, lp, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0,
                            n - 1);
        if (status) return status;
        beg[n] = got;
        for (int j = 0; j < n; ++j) cnt[j] = beg[j + 1] - beg[j];
        for (double &v : val) v = -v;
        status = QVRcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), val.data());
        if (status) return status;
    }
    return QVRchgobjsen(env, lp, -QVRgetobjsen(env, lp));
}
