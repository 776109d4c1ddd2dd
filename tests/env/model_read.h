// The model a problem holds, read back through the public queries: the arrays a test needs
// to check a solution against the model from first principles (columns by their nonzeros).
#pragma once
#include <algorithm>
#include <vector>

#include "qovra.h"

struct ModelRead {
    int n = 0, m = 0;                         // columns, rows
    double sigma = 1.0, offset = 0.0;         // objective sense and constant
    std::vector<double> c, lb, ub, rhs, rng;  // rng holds 0 for rows that are not ranged
    std::vector<char> sense;
    std::vector<int> beg, ind;                // column j's nonzeros are beg[j]..beg[j+1)
    std::vector<double> val;

    ModelRead(QVRENVptr env, QVRLPptr lp)
        : n(QVRgetnumcols(env, lp)), m(QVRgetnumrows(env, lp)), sigma(QVRgetobjsen(env, lp)),
          c(n), lb(n), ub(n), rhs(m), rng(m, 0.0), sense(m), beg(n + 1),
          ind(QVRgetnumnz(env, lp) + 1), val(ind.size()) {
        int nz = 0, surplus = 0;
        QVRgetobj(env, lp, c.data(), 0, n - 1);
        QVRgetlb(env, lp, lb.data(), 0, n - 1);
        QVRgetub(env, lp, ub.data(), 0, n - 1);
        QVRgetrhs(env, lp, rhs.data(), 0, m - 1);
        QVRgetsense(env, lp, sense.data(), 0, m - 1);
        if (std::find(sense.begin(), sense.end(), 'R') != sense.end())
            QVRgetrngval(env, lp, rng.data(), 0, m - 1);
        QVRgetcols(env, lp, &nz, beg.data(), ind.data(), val.data(), (int)val.size(), &surplus, 0,
                   n - 1);
        beg[n] = nz;
        QVRgetobjoffset(env, lp, &offset);
    }
};
