// Without a final factorisation, an optimal presolved solve whose carried-back point is
// feasible both ways ends as it stands: no run on the caller's model, and the same solution
// and basis as the finishing run would give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "model/sub_records.h"
#include "../simplex/spx_fixture.h"
#include "../env/data_dir.h"

namespace {

struct Result {
    int status = -1, stat = 0;
    double obj = 0;
    std::vector<double> x, pi, slack, dj;
    std::vector<int> cstat, rstat;
    bool factored = false;   // a run on the caller's model built a factor
    int dnorms = -1;         // dual norms kept in the start
};

Result solve(SpxFixture &f, int finalfactor) {
    Result r;
    Environment *env = f.env();
    Problem *lp = f.lp;
    QVRsetintparam(env, QVR_PARAM_PREIND, 1);
    QVRsetintparam(env, QVR_PARAM_FINALFACTOR, finalfactor);
    r.status = QVRlpopt(env, lp);
    const int n = QVRgetnumcols(env, lp), m = QVRgetnumrows(env, lp);
    r.x.resize(n);
    r.dj.resize(n);
    r.cstat.resize(n);
    r.pi.resize(m);
    r.slack.resize(m);
    r.rstat.resize(m);
    if (r.status) return r;
    EXPECT_EQ(QVRsolution(env, lp, &r.stat, &r.obj, r.x.data(), r.pi.data(), r.slack.data(),
                          r.dj.data()),
              0);
    EXPECT_EQ(QVRgetbase(env, lp, r.cstat.data(), r.rstat.data()), 0);
    r.factored = lp->factor != nullptr;
    r.dnorms = lp->start ? lp->start->dnorm_count : -1;
    return r;
}

void expect_near(const std::vector<double> &a, const std::vector<double> &b, const char *what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t k = 0; k < a.size(); ++k)
        EXPECT_NEAR(a[k], b[k], 1e-7 * (1 + std::fabs(b[k]))) << what << "[" << k << "]";
}

// Compares the two ends; returns whether the unfactored end took the direct finish.
bool compare(SpxFixture &with, SpxFixture &without) {
    Result a = solve(with, 1), b = solve(without, 0);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(a.stat, 1);
    EXPECT_EQ(b.stat, 1);
    EXPECT_NEAR(b.obj, a.obj, 1e-9 * (1 + std::fabs(a.obj)));
    expect_near(b.x, a.x, "x");
    expect_near(b.pi, a.pi, "pi");
    expect_near(b.slack, a.slack, "slack");
    expect_near(b.dj, a.dj, "dj");
    EXPECT_EQ(b.cstat, a.cstat);
    EXPECT_EQ(b.rstat, a.rstat);
    EXPECT_TRUE(a.factored);
    if (b.factored) return false;
    // Dual pricing kind 0 keeps unit norms for the next run.
    EXPECT_EQ(b.dnorms, QVRgetnumrows(without.env(), without.lp));
    return true;
}

}  // namespace

TEST(Finish, UnfactoredEndMatchesTheFinishingRun) {
    int direct = 0;
    std::vector<std::string> paths = {std::string(QOVRA_FIXTURES) + "/small_lp.mps"};
    const std::string dir = test_data_dir() + "/netlib/";
    if (FILE *probe = std::fopen((dir + "brandy.mps.gz").c_str(), "r")) {
        std::fclose(probe);
        for (const char *name : {"sc50a", "brandy", "boeing2", "recipe", "adlittle"})
            paths.push_back(dir + name + ".mps.gz");
    }
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        SpxFixture a, b;
        ASSERT_EQ(QVRreadcopyprob(a.env(), a.lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(QVRreadcopyprob(b.env(), b.lp, path.c_str(), nullptr), 0);
        const bool ended_direct = compare(a, b);
        if (path == paths[0]) {
            EXPECT_TRUE(ended_direct);   // the fixture's end is direct
        }
        direct += ended_direct;
    }
    {
        // The fixture as a maximisation of the negated objective: the same point, with the
        // duals and reduced costs in the caller's sense.
        SCOPED_TRACE("maximise");
        SpxFixture a, b;
        for (SpxFixture *f : {&a, &b}) {
            ASSERT_EQ(QVRreadcopyprob(f->env(), f->lp, paths[0].c_str(), nullptr), 0);
            const int n = QVRgetnumcols(f->env(), f->lp);
            std::vector<double> c(n);
            std::vector<int> ind(n);
            ASSERT_EQ(QVRgetobj(f->env(), f->lp, c.data(), 0, n - 1), 0);
            for (int j = 0; j < n; ++j) {
                ind[j] = j;
                c[j] = -c[j];
            }
            ASSERT_EQ(QVRchgobj(f->env(), f->lp, n, ind.data(), c.data()), 0);
            ASSERT_EQ(QVRchgobjsen(f->env(), f->lp, -1), 0);
        }
        EXPECT_TRUE(compare(a, b));
        double obj = 0;
        ASSERT_EQ(QVRgetobjval(b.env(), b.lp, &obj), 0);
        EXPECT_NEAR(obj, 10.5, 1e-9);
    }
    // The direct end is the rule for an accurate reduced optimum, not a rare exception: among
    // the public models too, when they are present.
    if (paths.size() > 1) {
        EXPECT_GE(direct, 2);
    }
}
