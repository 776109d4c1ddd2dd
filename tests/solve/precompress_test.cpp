// Packing the caller's model while its presolved copy is solved: the solve and the model come
// out as without packing, and a model whose arrays cannot be unpacked is kept packed, never
// half restored or lost.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "model/compress.h"
#include "presolve/presolve.h"
#include "simplex/dual_simplex.h"
#include "solve/solve.h"
#include "../simplex/spx_fixture.h"
#include "../env/data_dir.h"

namespace {

// Everything a caller can read back after a solve: the solution and the model itself.
struct Outcome {
    int status = -1, stat = 0;
    double obj = 0;
    std::vector<double> x, pi, slack, dj, lb, ub, cost, rhs, matval;
    std::vector<int> matbeg, matind;
    std::vector<std::string> colnames, rownames;
    std::string results;
};

std::vector<std::string> names(Environment *env, Problem *lp, int count, bool cols) {
    std::vector<std::string> out;
    char buf[256];
    for (int k = 0; k < count; ++k) {
        char *name = nullptr;
        int surplus = 0;
        int status = cols ? QVRgetcolname(env, lp, &name, buf, sizeof buf, &surplus, k, k)
                          : QVRgetrowname(env, lp, &name, buf, sizeof buf, &surplus, k, k);
        out.push_back(status == 0 && name ? name : "?");
    }
    return out;
}

Outcome solve(const std::string &path, int precompress) {
    SpxFixture f;
    Outcome o;
    if (QVRreadcopyprob(f.env(), f.lp, path.c_str(), nullptr)) return o;
    QVRsetintparam(f.env(), QVR_PARAM_PREIND, 1);
    QVRsetintparam(f.env(), QVR_PARAM_SIMDISPLAY, 1);
    QVRsetintparam(f.env(), QVR_PARAM_PRECOMPRESS, precompress);
    o.status = QVRlpopt(f.env(), f.lp);
    Environment *env = f.env();
    Problem *lp = f.lp;
    const int n = QVRgetnumcols(env, lp), m = QVRgetnumrows(env, lp);
    o.x.resize(n);
    o.dj.resize(n);
    o.pi.resize(m);
    o.slack.resize(m);
    if (o.status == 0)
        QVRsolution(env, lp, &o.stat, &o.obj, o.x.data(), o.pi.data(), o.slack.data(),
                    o.dj.data());
    o.lb.resize(n);
    o.ub.resize(n);
    o.cost.resize(n);
    o.rhs.resize(m);
    QVRgetlb(env, lp, o.lb.data(), 0, n - 1);
    QVRgetub(env, lp, o.ub.data(), 0, n - 1);
    QVRgetobj(env, lp, o.cost.data(), 0, n - 1);
    QVRgetrhs(env, lp, o.rhs.data(), 0, m - 1);
    const int nz = QVRgetnumnz(env, lp);
    o.matbeg.resize(n);
    o.matind.resize(nz);
    o.matval.resize(nz);
    int got = 0, surplus = 0;
    QVRgetcols(env, lp, &got, o.matbeg.data(), o.matind.data(), o.matval.data(), nz, &surplus,
               0, n - 1);
    o.colnames = names(env, lp, n, true);
    o.rownames = names(env, lp, m, false);
    o.results = f.results.all();
    return o;
}

}  // namespace

TEST(Precompress, SameSolutionAndModelAsWithoutPacking) {
    std::vector<std::string> paths = {std::string(QOVRA_FIXTURES) + "/small_lp.mps"};
    const std::string dir = test_data_dir() + "/netlib/";
    if (FILE *probe = std::fopen((dir + "brandy.mps.gz").c_str(), "r")) {
        std::fclose(probe);
        for (const char *name : {"sc50a", "brandy", "boeing2", "recipe"})
            paths.push_back(dir + name + ".mps.gz");
    }
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        Outcome plain = solve(path, 0), packed = solve(path, 1);
        ASSERT_EQ(plain.status, 0);
        ASSERT_EQ(packed.status, 0);
        EXPECT_EQ(plain.results.find("Compression time"), std::string::npos);
        // Presolve left a copy to solve, so packing ran.
        ASSERT_NE(packed.results.find("Compression time = "), std::string::npos);
        EXPECT_NE(packed.results.find("Compression reduced "), std::string::npos);
        EXPECT_EQ(packed.stat, plain.stat);
        EXPECT_EQ(packed.obj, plain.obj);
        EXPECT_EQ(packed.x, plain.x);
        EXPECT_EQ(packed.pi, plain.pi);
        EXPECT_EQ(packed.slack, plain.slack);
        EXPECT_EQ(packed.dj, plain.dj);
        EXPECT_EQ(packed.lb, plain.lb);
        EXPECT_EQ(packed.ub, plain.ub);
        EXPECT_EQ(packed.cost, plain.cost);
        EXPECT_EQ(packed.rhs, plain.rhs);
        EXPECT_EQ(packed.matbeg, plain.matbeg);
        EXPECT_EQ(packed.matind, plain.matind);
        EXPECT_EQ(packed.matval, plain.matval);
        EXPECT_EQ(packed.colnames, plain.colnames);
        EXPECT_EQ(packed.rownames, plain.rownames);
    }
}

TEST(Precompress, UnpackingRestoresTheModelOrKeepsItPacked) {
    const std::string path = std::string(QOVRA_FIXTURES) + "/small_lp.mps";
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "intact");
        SpxFixture f;
        ASSERT_EQ(QVRreadcopyprob(f.env(), f.lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(pre_lp_presolve(f.env(), f.lp, PRESOLVE_FOR_DUAL), 0);
        ASSERT_NE(f.lp->presolve, nullptr);
        std::vector<double> ub(4);
        ASSERT_EQ(QVRgetub(f.env(), f.lp, ub.data(), 0, 3), 0);
        CompressedArrays rec{};
        lp_compress_arrays(f.env(), f.lp, &rec);
        ASSERT_GT(rec.count, 0);
        const int last = rec.count - 1, last_size = rec.packed_size[last];
        if (damaged) rec.packed_size[last] = 1;   // the last stream now ends early
        int status = solve_unpack_full_problem(f.env(), f.lp, &rec);
        EXPECT_EQ(rec.count, 0);
        if (!damaged) {
            EXPECT_EQ(status, 0);
            std::vector<double> after(4);
            ASSERT_EQ(QVRgetub(f.env(), f.lp, after.data(), 0, 3), 0);
            EXPECT_EQ(after, ub);
            EXPECT_EQ(QVRlpopt(f.env(), f.lp), 0);
            continue;
        }
        // Neither the retry after freeing the presolved copy nor anything else can restore
        // the arrays now: the model stays packed on the problem, which refuses to be used...
        EXPECT_EQ(status, -1027);
        EXPECT_EQ(f.lp->presolve, nullptr);
        ASSERT_NE(f.lp->packed, nullptr);
        EXPECT_FALSE(lp_is_valid(f.lp));
        EXPECT_EQ(QVRgetnumrows(f.env(), f.lp), 0);
        EXPECT_EQ(QVRlpopt(f.env(), f.lp), 1009);
        // ...until the unpacking can succeed (here: the stream is whole again), when the
        // model comes back as it was and solves.
        f.lp->packed->packed_size[last] = last_size;
        std::vector<double> after(4);
        ASSERT_EQ(QVRgetub(f.env(), f.lp, after.data(), 0, 3), 0);
        EXPECT_EQ(after, ub);
        EXPECT_EQ(f.lp->packed, nullptr);
        EXPECT_EQ(QVRlpopt(f.env(), f.lp), 0);
    }
}
