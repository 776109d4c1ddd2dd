// A problem's rows as texts, for tests that compare what linearisations added.
#pragma once
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qovra.h"

// Each row as "a*cJ + ... S rhs", terms in column order (up to 1000 entries in all).
inline std::vector<std::string> row_texts_of(QVRENVptr env, QVRLPptr p) {
    const int m = QVRgetnumrows(env, p);
    std::vector<std::string> out;
    if (m == 0) return out;
    int nz = 0, surplus = 0;
    std::vector<int> beg(m), ind(1000);
    std::vector<double> val(1000), rhs(m);
    std::vector<char> sense(m);
    EXPECT_EQ(QVRgetrows(env, p, &nz, beg.data(), ind.data(), val.data(), 1000, &surplus, 0,
                         m - 1), 0);
    QVRgetrhs(env, p, rhs.data(), 0, m - 1);
    QVRgetsense(env, p, sense.data(), 0, m - 1);
    for (int i = 0; i < m; ++i) {
        std::map<int, double> terms;
        for (int k = beg[i]; k < (i + 1 < m ? beg[i + 1] : nz); ++k) terms[ind[k]] += val[k];
        std::string t;
        char buf[64];
        for (auto [j, v] : terms) {
            std::snprintf(buf, sizeof buf, "%s%g*c%d", t.empty() ? "" : " + ", v, j);
            t += buf;
        }
        const char *s = sense[i] == 'L' ? "<=" : sense[i] == 'G' ? ">=" : "=";
        std::snprintf(buf, sizeof buf, " %s %g", s, rhs[i]);
        out.push_back(t + buf);
    }
    return out;
}
