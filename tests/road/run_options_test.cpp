// The caller's parameters stay as set through every optimiser and LP method: on success, on a
// stop by a limit, under allocation failure and in the concurrent optimiser. The drivers steer
// their sub-runs by options of their own, which a callback reading parameters during the run
// does not see.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/params.h"
#include "qovra.h"

namespace {

// Every parameter of the registry with its value, as text: number, type and value.
std::vector<std::string> snapshot(QVRENVptr env) {
    std::vector<std::string> out;
    const ParamRegistry &reg = env->registry;
    for (int r = 0; r < reg.range_count; ++r) {
        for (int number = reg.first[r]; number <= reg.last[r]; ++number) {
            int type = 0;
            if (prm_get_type(env, number, &type) || type == PARAM_VACANT) continue;
            std::string v = std::to_string(number) + ":";
            if (type == PARAM_INT) {
                int x = 0;
                prm_get_int(env, number, &x);
                v += std::to_string(x);
            } else if (type == PARAM_DBL) {
                double x = 0.0;
                prm_get_dbl(env, number, &x);
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.17g", x);
                v += buf;
            } else {
                char buf[kParamStrSize] = {};
                prm_get_str(env, number, buf);
                v += buf;
            }
            out.push_back(v);
        }
    }
    return out;
}

// A small LP that needs iterations and that presolve reduces: 6 rows, 8 columns, a free
// column and a fixed one.
int load(QVRENVptr env, QVRLPptr lp) {
    const int n = 8, m = 6;
    const double obj[n] = {-3, -2, -4, -1, -5, 2, -1, 0};
    const double rhs[m] = {10, 12, 8, 15, 9, 4};
    const char sense[m] = {'L', 'L', 'L', 'L', 'G', 'E'};
    const double lb[n] = {0, 0, 0, 0, 0, 0, -1e20, 1}, ub[n] = {5, 6, 4, 1e20, 3, 8, 1e20, 1};
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
        beg.push_back((int)ind.size());
        for (int i = 0; i < m; ++i) {
            const int a = (i * 7 + j * 3) % 5;
            if (a == 0 && !(j == 6 && i == 5)) continue;
            ind.push_back(i);
            val.push_back(j == 6 ? 1.0 : 0.5 + a);
        }
        cnt.push_back((int)ind.size() - beg.back());
    }
    return QVRcopylp(env, lp, n, m, 1, obj, rhs, sense, beg.data(), cnt.data(), ind.data(),
                     val.data(), lb, ub, nullptr);
}

struct Optimiser {
    const char *name;
    int lpmethod;   // set before the call
    std::function<int(QVRENVptr, QVRLPptr)> run;
};

std::vector<Optimiser> optimisers() {
    std::vector<Optimiser> out;
    // The network method (3) is refused by this build.
    for (int method : {0, 1, 2, 4, 5, 6})
        out.push_back({"lpopt", method, [](QVRENVptr e, QVRLPptr p) { return QVRlpopt(e, p); }});
    out.push_back({"primopt", 0, [](QVRENVptr e, QVRLPptr p) { return QVRprimopt(e, p); }});
    out.push_back({"dualopt", 0, [](QVRENVptr e, QVRLPptr p) { return QVRdualopt(e, p); }});
    out.push_back({"baropt", 0, [](QVRENVptr e, QVRLPptr p) { return QVRbaropt(e, p); }});
    out.push_back({"hybbaropt p", 0, [](QVRENVptr e, QVRLPptr p) { return QVRhybbaropt(e, p, 'p'); }});
    out.push_back({"hybbaropt d", 0, [](QVRENVptr e, QVRLPptr p) { return QVRhybbaropt(e, p, 'd'); }});
    out.push_back({"siftopt", 0, [](QVRENVptr e, QVRLPptr p) { return QVRsiftopt(e, p); }});
    return out;
}

// Settings a driver would adjust for a sub-run, given values of their own.
void set_caller_values(QVRENVptr env, int lpmethod) {
    ASSERT_EQ(QVRsetintparam(env, QVR_PARAM_LPMETHOD, lpmethod), 0);
    ASSERT_EQ(QVRsetintparam(env, QVR_PARAM_THREADS, 3), 0);
    ASSERT_EQ(QVRsetintparam(env, QVR_PARAM_ADVIND, 2), 0);
    ASSERT_EQ(QVRsetintparam(env, QVR_PARAM_PERIND, 0), 0);
    ASSERT_EQ(QVRsetintparam(env, QVR_PARAM_PREDUAL, 0), 0);
}

TEST(RunOptions, EveryOptimiserLeavesTheParametersAsSet) {
    struct Condition {
        const char *name;
        int itlim;       // -1: as set
        int fail_at;     // -1: no allocation fails
    };
    const Condition conditions[] = {
        {"success", -1, -1}, {"iteration limit", 1, -1}, {"allocation failure 3", -1, 3},
        {"allocation failure 40", -1, 40}, {"allocation failure 200", -1, 200}};
    for (const Optimiser &o : optimisers()) {
        for (const Condition &c : conditions) {
            TestEnv t;
            int status = 0;
            QVRLPptr lp = QVRcreateprob(t.env, &status, "run_options");
            ASSERT_EQ(load(t.env, lp), 0);
            set_caller_values(t.env, o.lpmethod);
            if (c.itlim >= 0) {
                ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_ITLIM, c.itlim), 0);
            }
            const std::vector<std::string> before = snapshot(t.env);
            if (c.fail_at >= 0) mem_fail_allocation(c.fail_at);
            const int code = o.run(t.env, lp);
            mem_fail_allocation(-1);
            if (c.fail_at < 0) {
                EXPECT_EQ(code, 0) << o.name << " " << o.lpmethod << " " << c.name;
            }
            EXPECT_EQ(snapshot(t.env), before) << o.name << " " << o.lpmethod << " " << c.name;
            QVRfreeprob(t.env, &lp);
        }
    }
}

// What the LP callback saw of the parameters during a run.
struct Seen {
    QVRENVptr env;
    std::vector<std::string> caller;
    int calls = 0, differing = 0;
};

int read_parameters(QVRENVptr, void *, int, void *handle) {
    Seen *s = static_cast<Seen *>(handle);
    ++s->calls;
    if (snapshot(s->env) != s->caller) ++s->differing;
    return 0;
}

TEST(RunOptions, ACallbackReadsTheCallersValuesDuringTheRun) {
    for (const Optimiser &o : optimisers()) {
        TestEnv t;
        int status = 0;
        QVRLPptr lp = QVRcreateprob(t.env, &status, "run_options");
        ASSERT_EQ(load(t.env, lp), 0);
        set_caller_values(t.env, o.lpmethod);
        Seen seen{t.env, {}};
        ASSERT_EQ(QVRsetlpcallbackfunc(t.env, read_parameters, &seen), 0);
        seen.caller = snapshot(t.env);
        EXPECT_EQ(o.run(t.env, lp), 0) << o.name << " " << o.lpmethod;
        EXPECT_GT(seen.calls, 0) << o.name << " " << o.lpmethod;
        EXPECT_EQ(seen.differing, 0) << o.name << " " << o.lpmethod;
        QVRfreeprob(t.env, &lp);
    }
}

}  // namespace
