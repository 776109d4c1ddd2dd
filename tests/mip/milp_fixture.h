// A MILP built through the C interface for whole searches: dense rows, named columns, one
// search thread and no presolve unless a test asks for them, with the results and warning
// channels captured; results are read from the run's context and incumbent records.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/env.h"
#include "mip/incumbent.h"
#include "mip/mip_context.h"
#include "mip_fixture.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "qovra.h"

// A MILP built through the C interface, with the results and warning channels captured. Rows
// are dense; every column is named x1, x2, ...
struct Milp {
    TestEnv t;
    Capture results, warnings;
    QVRLPptr lp = nullptr;

    Milp(int objsen, const std::vector<double> &obj, const std::vector<std::vector<double>> &rows,
         const std::string &sense, const std::vector<double> &rhs, const std::string &ctype,
         std::vector<double> lb = {}, std::vector<double> ub = {})
        : Milp() {
        const int n = static_cast<int>(obj.size()), m = static_cast<int>(rows.size());
        lb.resize(n, 0.0);
        ub.resize(n, 1e20);
        const DenseColumns c(rows, n);
        std::vector<std::string> names;
        std::vector<char *> np;
        for (int j = 0; j < n; ++j) names.push_back("x" + std::to_string(j + 1));
        for (auto &s : names) np.push_back(s.data());
        EXPECT_EQ(QVRcopylpwnames(t.env, lp, n, m, objsen, obj.data(), rhs.data(), sense.data(),
                                  c.beg.data(), c.cnt.data(), c.ind.data(), c.val.data(), lb.data(),
                                  ub.data(), nullptr, np.data(), nullptr),
                  0);
        EXPECT_EQ(QVRcopyctype(t.env, lp, ctype.data()), 0);
    }
    // An empty problem.
    Milp() {
        QVRCHANNELptr res = nullptr, warn = nullptr;
        QVRgetchannels(t.env, &res, &warn, nullptr, nullptr);
        QVRaddfuncdest(t.env, res, &results, Capture::sink);
        QVRaddfuncdest(t.env, warn, &warnings, Capture::sink);
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "milp");
        set(QVR_PARAM_MIPTHREADS, 1);
        // The search runs on the model as given: presolve alone decides several of these.
        set(QVR_PARAM_PREIND, 0);
    }
    ~Milp() { QVRfreeprob(t.env, &lp); }

    Environment *env() { return t.env; }
    void set(int param, int value) { ASSERT_EQ(QVRsetintparam(t.env, param, value), 0); }
    void set(int param, double value) { ASSERT_EQ(QVRsetdblparam(t.env, param, value), 0); }
    int solve() { return QVRmipopt(t.env, lp); }
    int status() { return QVRgetstat(t.env, lp); }
    MipContext *ctx() { return lp->mip ? lp->mip->context : nullptr; }
    bool has_incumbent() { return ctx() && inc_exists(ctx()->incumbent); }
    // The incumbent objective and best bound in the problem's sense.
    double objective() { return lp->data->objsen * inc_objective(ctx()->incumbent); }
    double bound() { return lp->data->objsen * ctx()->best_bound; }
    int nodes() { return ctx()->nodes_done; }
    double iterations() { return ctx()->iterations; }
    std::string status_text() {
        char text[512] = "";
        QVRgetstatstring(t.env, status(), text);
        return text;
    }
};

// max x1 + x2 subject to 2 x1 + 2 x2 (sense) 3, binaries.
inline Milp problem_a(char sense) {
    return Milp(-1, {1, 1}, {{2, 2}}, std::string(1, sense), {3}, "BB");
}

