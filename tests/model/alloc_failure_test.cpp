// Calls that fail for want of memory leave the problem exactly as it was: every allocation of
// each call fails in turn, and after each failure the problem reads back as before, takes the
// same call again and still solves to its optimum.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "env/memory.h"
#include "qovra.h"

namespace {

using Call = std::function<int(QVRENVptr, QVRLPptr)>;

const std::string kModel = std::string(QOVRA_FIXTURES) + "/small_lp.mps";
constexpr double kOptimum = -10.5;   // none of the calls below moves it

// Everything the queries say about the model.
struct Model {
    std::vector<double> obj, lb, ub, rhs, val;
    std::string sense;
    std::vector<int> beg, ind;
    bool operator==(const Model &) const = default;
};

Model read_back(QVRENVptr env, QVRLPptr lp) {
    Model m;
    const int n = QVRgetnumcols(env, lp), rows = QVRgetnumrows(env, lp);
    const int nz = QVRgetnumnz(env, lp);
    m.obj.resize(n);
    m.lb.resize(n);
    m.ub.resize(n);
    m.beg.resize(n);
    m.rhs.resize(rows);
    m.sense.resize(rows);
    m.ind.resize(nz);
    m.val.resize(nz);
    if (n > 0) {
        EXPECT_EQ(QVRgetobj(env, lp, m.obj.data(), 0, n - 1), 0);
        EXPECT_EQ(QVRgetlb(env, lp, m.lb.data(), 0, n - 1), 0);
        EXPECT_EQ(QVRgetub(env, lp, m.ub.data(), 0, n - 1), 0);
        int got = 0, surplus = 0;
        EXPECT_EQ(QVRgetcols(env, lp, &got, m.beg.data(), m.ind.data(), m.val.data(), nz,
                             &surplus, 0, n - 1),
                  0);
    }
    if (rows > 0) {
        EXPECT_EQ(QVRgetrhs(env, lp, m.rhs.data(), 0, rows - 1), 0);
        EXPECT_EQ(QVRgetsense(env, lp, m.sense.data(), 0, rows - 1), 0);
    }
    return m;
}

double solve(QVRENVptr env, QVRLPptr lp) {
    double obj = 0;
    EXPECT_EQ(QVRlpopt(env, lp), 0);
    EXPECT_EQ(QVRgetobjval(env, lp, &obj), 0);
    return obj;
}

// An environment and the fixture's problem, read and prepared before any allocation is made
// to fail.
struct Loaded {
    QVRENVptr env = nullptr;
    QVRLPptr lp = nullptr;
    explicit Loaded(const Call &prepare) {
        int status = 0;
        env = QVRopenQOVRA(&status);
        lp = QVRcreateprob(env, &status, "alloc");
        EXPECT_EQ(QVRreadcopyprob(env, lp, kModel.c_str(), nullptr), 0);
        if (prepare) {
            EXPECT_EQ(prepare(env, lp), 0);
        }
    }
    ~Loaded() {
        QVRfreeprob(env, &lp);
        QVRcloseQOVRA(&env);
    }
};

// Fails allocation k of the call for every k the call makes; a failure must be 1001 and leave
// the problem as it was, and the call then succeeds without changing the optimum.
void sweep(const Call &prepare, const Call &call) {
    long total = 0;
    {
        Loaded t(prepare);
        mem_fail_allocation(-1);
        ASSERT_EQ(call(t.env, t.lp), 0);
        total = mem_allocations_counted();
        EXPECT_NEAR(solve(t.env, t.lp), kOptimum, 1e-9);
    }
    for (long k = 0; k < total; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
        // Read back right after the failure, and on a second problem take the call again
        // first: a query may tidy what the failure left, so each path gets its own problem.
        for (bool again_first : {false, true}) {
            Loaded t(prepare);
            const Model before = read_back(t.env, t.lp);
            mem_fail_allocation(k);
            const int status = call(t.env, t.lp);
            mem_fail_allocation(-1);
            if (status == 0) break;   // the call did without that block
            EXPECT_EQ(status, 1001);
            if (again_first) {
                EXPECT_EQ(call(t.env, t.lp), 0);
            } else {
                EXPECT_TRUE(read_back(t.env, t.lp) == before);
                EXPECT_NEAR(solve(t.env, t.lp), kOptimum, 1e-9);
                EXPECT_EQ(call(t.env, t.lp), 0);
            }
            EXPECT_NEAR(solve(t.env, t.lp), kOptimum, 1e-9);
        }
    }
}

// Columns and rows that leave the optimum where it is: free of cost, or never binding.
int new_cols(QVRENVptr env, QVRLPptr lp) {
    const double obj[2] = {0, 0}, lb[2] = {0, 0}, ub[2] = {1, 2};
    return QVRnewcols(env, lp, 2, obj, lb, ub, nullptr, nullptr);
}
int new_rows(QVRENVptr env, QVRLPptr lp) {
    const double rhs[2] = {1, -2};
    const char sense[2] = {'L', 'G'};
    return QVRnewrows(env, lp, 2, rhs, sense, nullptr, nullptr);
}
TEST(AllocationFailure, NewColumnsAndRowsLeaveTheProblemAsItWas) {
    // The prepared calls leave items pending, so the swept call grows arrays in use.
    const struct { const char *name; Call prepare, call; } cases[] = {
        {"new columns", nullptr, new_cols},
        {"new rows", nullptr, new_rows},
        {"new columns onto pending ones", new_cols, new_cols},
        {"new rows onto pending ones", new_rows, new_rows},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sweep(c.prepare, c.call);
    }
}

}  // namespace
