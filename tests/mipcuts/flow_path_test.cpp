// Flow path cuts on small networks written as dense rows: the path of two flow rows of a
// fixed-charge model, the rows that may not start or extend a path, the path-length and gain
// limits of the growth, a binary shared by two arcs, and the validity of the cuts of random
// networks.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../env/capture.h"
#include "../mip/mip_fixture.h"

#include "env/error_codes.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/flow_path.h"
#include "mipcuts/sep_workspace.h"
#include "qovra.h"
#include "cut_result.h"

namespace {

// A model over dense rows held both by row and by column, with a node point and partners.
struct Network {
    std::vector<int> beg, end, ind;
    std::vector<double> val;
    std::vector<int> cbeg, ccnt, cind;
    std::vector<double> cval;
    std::vector<double> rhs, lb, ub, x;
    std::string sense, ctype;
    std::vector<int> partner;
    RowCopy copy{};

    Network(const std::vector<std::vector<double>> &rows, const std::string &s,
            std::vector<double> r, const std::string &types, std::vector<double> upper,
            std::vector<double> point, std::vector<int> partners)
        : rhs(std::move(r)), ub(std::move(upper)), x(std::move(point)), sense(s), ctype(types),
          partner(std::move(partners)) {
        const size_t n = ctype.size();
        lb.assign(n, 0.0);
        for (const auto &row : rows) {
            beg.push_back(static_cast<int>(ind.size()));
            for (size_t j = 0; j < n; ++j)
                if (row[j] != 0.0) {
                    ind.push_back(static_cast<int>(j));
                    val.push_back(row[j]);
                }
            end.push_back(static_cast<int>(ind.size()));
        }
        beg.push_back(static_cast<int>(ind.size()));
        for (size_t j = 0; j < n; ++j) {
            cbeg.push_back(static_cast<int>(cind.size()));
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i][j] != 0.0) {
                    cind.push_back(static_cast<int>(i));
                    cval.push_back(rows[i][j]);
                }
            ccnt.push_back(static_cast<int>(cind.size()) - cbeg.back());
        }
        ind.push_back(0);
        val.push_back(0.0);
        cind.push_back(0);
        cval.push_back(0.0);
        copy.rows = static_cast<int>(rows.size());
        copy.beg = beg.data();
        copy.end = end.data();
        copy.ind = ind.data();
        copy.val = val.data();
    }

    // The row copy points into this record's arrays.
    Network(const Network &) = delete;
    Network &operator=(const Network &) = delete;

    FlowPathProblem problem() const {
        return FlowPathProblem{static_cast<int>(ctype.size()), copy.rows, &copy, cbeg.data(),
                               ccnt.data(), cind.data(), cval.data(), rhs.data(),
                               sense.data(), ctype.data(), lb.data(), ub.data()};
    }
};

// The path from one row with the given limits.
Cut from_row(const Network &net, int start, int most_rows = 10, int least_rows = 2) {
    const int n = static_cast<int>(net.ctype.size());
    SeparatorWorkspace *ws = cut_ws_create(0, n);
    std::vector<int> copy = net.partner;
    Cut c(n);
    const FlowPathProblem p = net.problem();
    c.status = flow_path_from_row(ws, start, &p, net.x.data(), copy.data(), 0.1, most_rows,
                                  least_rows, &c.len, &c.rhs, c.col.data(), c.coef.data());
    EXPECT_EQ(copy, net.partner);   // the marks are gone
    cut_ws_free(&ws);
    return c;
}

// The separator over all rows; the cuts stored in the pool's slot.
struct PathRun {
    CutPool *pool = nullptr;
    int status = 0;
    int count = 0;
    std::vector<Cut> cuts;

    PathRun(const Network &net, bool partners, int limit = 100) {
        const int n = static_cast<int>(net.ctype.size());
        EXPECT_EQ(cut_pool_create(10, net.copy.rows, 1, &pool), 0);
        std::vector<int> copy(n), ind(n);
        std::vector<double> val(n);
        const FlowPathInput in{net.problem(),   net.x.data(), partners ? net.partner.data() : nullptr,
                               copy.data(),     ind.data(),   val.data()};
        status = cut_sep_flow_path(&in, limit, pool, 0, &count);
        const CutStore *store = pool->new_cuts[0];
        for (int i = 0; i < store->count; ++i) {
            Cut c(n);
            int type = -1;
            char s = 0;
            EXPECT_EQ(cut_store_get(store, i, &type, &c.len, &c.rhs, &s, c.col.data(),
                                    c.coef.data()),
                      0);
            EXPECT_EQ(type, CUT_FLOW_PATH);
            EXPECT_EQ(s, 'L');
            cuts.push_back(c);
        }
    }
    ~PathRun() { cut_pool_free(&pool); }
};

// Columns z1, z3 (binary), x1, x2, x3 in [0, 10]; x1 - x2 = 0, x2 + x3 = 3, x1 <= 10 z1,
// x3 <= 10 z3, at the LP optimum of min 5 z1 + z3 + x3: x1 = x2 = 3, z1 = 0.3.
Network fixed_charge(const std::string &sense = "EELL", double binary_in_row1 = 0.0) {
    return Network({{0, 0, 1, -1, 0}, {0, binary_in_row1, 0, 1, 1}, {-10, 0, 1, 0, 0},
                    {0, -10, 0, 0, 1}},
                   sense, {0, 3, 0, 0}, "BBCCC", {1, 1, 10, 10, 10}, {0.3, 0, 3, 3, 0},
                   {-1, -1, 0, -1, 1});
}

}  // namespace

TEST(FlowPath, PathOfTwoFlowRows) {
    PathRun run(fixed_charge(), true);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.count, 1);
    ASSERT_EQ(run.cuts.size(), 1u);
    const Cut &c = run.cuts[0];
    // x1 - 3 z1 <= 0: the flow into the path is bounded by its demand when z1 opens x1.
    EXPECT_EQ(c.len, 2);
    EXPECT_NEAR(c.at(2), 1.0, 1e-12);
    EXPECT_NEAR(c.at(0), -3.0, 1e-12);
    EXPECT_NEAR(c.rhs, 0.0, 1e-12);
    // No partner array or no row-wise copy: no cut; limit 0: none asked for.
    EXPECT_EQ(PathRun(fixed_charge(), false).count, 0);
    Network no_copy = fixed_charge();
    no_copy.copy.rows = -1;
    EXPECT_EQ(PathRun(no_copy, true).count, 0);
    EXPECT_EQ(PathRun(fixed_charge(), true, 0).count, 0);
}

TEST(FlowPath, RowsThatNeverStartOrExtendAPath) {
    struct Case {
        const char *what;
        Network net;
    };
    const Case cases[] = {
        {"the first row as 'G'", fixed_charge("GELL")},
        {"the second row as 'R'", fixed_charge("ERLL")},
        {"a binary in the second row", fixed_charge("EELL", 1.0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int start = 0; start < 4; ++start) EXPECT_EQ(from_row(c.net, start).len, 0);
        EXPECT_EQ(PathRun(c.net, true).count, 0);
    }
    // The rows of the binaries are no flow rows.
    EXPECT_EQ(from_row(fixed_charge(), 2).len, 0);
    EXPECT_EQ(from_row(fixed_charge(), 3).len, 0);
    EXPECT_EQ(from_row(fixed_charge(), 0).len, 2);
}

TEST(FlowPath, OneRowGivesNoCut) {
    // x1 + x3 = 3 with x1 <= 10 z1, x3 <= 10 z3 at x1 = x3 = 1.5, z = 0.1: the row alone is
    // violated by 2.4 (x1 + x3 - 3 z1 - 3 z3 <= 0), but a path needs two rows.
    const Network net({{0, 0, 1, 1}}, "E", {3}, "BBCC", {1, 1, 10, 10}, {0.1, 0.1, 1.5, 1.5},
                      {-1, -1, 0, 1});
    EXPECT_EQ(from_row(net, 0).len, 0);
    const Cut one = from_row(net, 0, 10, 1);
    ASSERT_EQ(one.len, 4);
    EXPECT_NEAR(one.at(0), -3.0, 1e-12);
    EXPECT_NEAR(one.at(1), -3.0, 1e-12);
}

namespace {

// The chain x0 -> row 0 -> x1 -> row 1 -> ... -> x_L with demand d_t at row t
// (x_t - x_{t+1} = d_t), x0 <= 100 z, the flows meeting the demands exactly at z = 0.5.
Network chain(const std::vector<double> &demand) {
    const int L = static_cast<int>(demand.size());
    const int n = L + 2;   // x0 .. x_L, then z
    std::vector<std::vector<double>> rows(L, std::vector<double>(n, 0.0));
    std::vector<double> x(n, 0.0), ub(n, 100.0);
    std::vector<int> partner(n, -1);
    for (int t = 0; t < L; ++t) {
        rows[t][t] = 1.0;
        rows[t][t + 1] = -1.0;
    }
    for (int t = L - 1; t >= 0; --t) x[t] = x[t + 1] + demand[t];
    x[L + 1] = 0.5;
    ub[L + 1] = 1.0;
    partner[0] = L + 1;
    return Network(rows, std::string(L, 'E'), demand, std::string(L + 1, 'C') + "B", ub, x,
                   partner);
}

}  // namespace

TEST(FlowPath, GrowthLimits) {
    // Every row but the last adds 0.005 to the estimate: ten rows stay below 0.1 and give no
    // cut; the eleventh row's demand of 5 would.
    std::vector<double> d(10, 0.01);
    d.push_back(5.0);
    const Network ten = chain(d);
    EXPECT_EQ(from_row(ten, 0).len, 0);
    const Cut eleven = from_row(ten, 0, 11);
    ASSERT_EQ(eleven.len, 3);
    EXPECT_NEAR(eleven.at(11 + 1), -5.1, 1e-9);   // z: the demand of all eleven rows
    EXPECT_NEAR(eleven.at(11), -1.0, 1e-12);      // the flow leaving the path
    // The second row lifts the estimate past 0.1: the path ends there, without the third
    // row's demand.
    const Network early = chain({0.01, 5.0, 5.0});
    const Cut two = from_row(early, 0);
    ASSERT_EQ(two.len, 3);
    EXPECT_NEAR(two.at(4), -5.01, 1e-9);
    EXPECT_NEAR(two.at(0), 1.0, 1e-12);
    EXPECT_NEAR(two.at(2), -1.0, 1e-12);
}

TEST(FlowPath, SharedBinaryEntersOnceWithTheLargerDemand) {
    // xa - x1 = 0.1, x1 + xb = 3 with xa <= 10 z, xb <= 10 z at z = 0.15: xa enters the path at
    // the first row (demand 3.1 to the end), xb at the second (demand 3); the cut is
    // xa + xb - 3.1 z <= 0.
    const Network net({{1, -1, 0, 0}, {0, 1, 1, 0}}, "EE", {0.1, 3}, "CCCB", {10, 10, 10, 1},
                      {1.6, 1.5, 1.5, 0.15}, {3, -1, 3, -1});
    const Cut c = from_row(net, 0);
    ASSERT_EQ(c.len, 3);
    EXPECT_EQ(c.occurrences(3), 1);
    EXPECT_NEAR(c.at(0), 1.0, 1e-12);
    EXPECT_NEAR(c.at(2), 1.0, 1e-12);
    EXPECT_NEAR(c.at(3), -3.1, 1e-12);
    EXPECT_NEAR(c.rhs, 0.0, 1e-12);
}

TEST(FlowPath, NullWorkspace) {
    const Network net = fixed_charge();
    const FlowPathProblem p = net.problem();
    std::vector<int> copy = net.partner, ind(5);
    std::vector<double> val(5);
    int nnz = 3;
    double rhs = 1.0;
    EXPECT_EQ(flow_path_from_row(nullptr, 0, &p, net.x.data(), copy.data(), 0.1, 10, 2, &nnz,
                                 &rhs, ind.data(), val.data()),
              QVRERR_NULL_POINTER);
    EXPECT_EQ(nnz, 0);
    EXPECT_EQ(flow_path_reserve(nullptr, 4), QVRERR_NULL_POINTER);
}

namespace {

// The optimum of the LP max (or min) obj x over dense rows with the given bounds; false when it
// has none.
bool lp_optimum(QVRENVptr env, int objsen, const std::vector<double> &obj,
                const std::vector<std::vector<double>> &rows, const std::string &sense,
                const std::vector<double> &rhs, const std::vector<double> &lb,
                const std::vector<double> &ub, double *value, std::vector<double> *x) {
    const int n = static_cast<int>(obj.size()), m = static_cast<int>(rows.size());
    const DenseColumns c(rows, n);
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "net");
    EXPECT_EQ(QVRcopylp(env, lp, n, m, objsen, obj.data(), rhs.data(), sense.data(),
                        c.beg.data(), c.cnt.data(), c.ind.data(), c.val.data(), lb.data(),
                        ub.data(), nullptr),
              0);
    EXPECT_EQ(QVRlpopt(env, lp), 0);
    const bool optimal = QVRgetstat(env, lp) == 1;
    if (optimal) {
        EXPECT_EQ(QVRgetobjval(env, lp, value), 0);
        if (x) {
            x->resize(n);
            EXPECT_EQ(QVRgetx(env, lp, x->data(), 0, n - 1), 0);
        }
    }
    QVRfreeprob(env, &lp);
    return optimal;
}

}  // namespace

// Random fixed-charge networks: arcs from outside, between nodes and to outside, node rows with
// demands as equalities or 'L' rows, variable upper bounds x <= u z on binaries (some shared).
// At the LP optimum of fixed costs every flow path cut found holds at every point of the
// network: each assignment of the binaries, the flows by LP.
TEST(FlowPath, CutsOfRandomNetworksAreValid) {
    TestEnv t;
    std::mt19937 rng(11);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int cuts = 0;
    for (int trial = 0; trial < 1500 && !HasFailure(); ++trial) {
        const int nodes = pick(3, 6), binaries = pick(2, 4);
        std::vector<std::pair<int, int>> arcs;   // (from, to), -1 outside
        for (int v = 0; v < nodes; ++v) {
            if (pick(0, 9) < 7) arcs.push_back({-1, v});
            if (pick(0, 9) < 3) arcs.push_back({v, -1});
        }
        for (int k = pick(nodes, 2 * nodes); k > 0; --k) {
            const int u = pick(0, nodes - 1), v = pick(0, nodes - 1);
            if (u != v) arcs.push_back({u, v});
        }
        const int a = static_cast<int>(arcs.size()), n = a + binaries;
        std::vector<double> lb(n, 0.0), ub(n, 1.0), cost(n, 0.0);
        std::vector<int> partner(n, -1);
        std::string ctype(a, 'C');
        ctype += std::string(binaries, 'B');
        std::vector<std::vector<double>> rows(nodes, std::vector<double>(n, 0.0));
        std::string sense;
        std::vector<double> rhs;
        for (int v = 0; v < nodes; ++v) {
            sense += pick(0, 2) == 0 ? 'L' : 'E';
            rhs.push_back(pick(0, 3));
        }
        for (int k = 0; k < a; ++k) {
            if (arcs[k].second >= 0) rows[arcs[k].second][k] = 1.0;
            if (arcs[k].first >= 0) rows[arcs[k].first][k] = -1.0;
            cost[k] = pick(0, 2);
            const bool bounded = pick(0, 9) < 8;
            ub[k] = bounded ? pick(2, 8) : 1e20;
            if (bounded && pick(0, 9) < 7) {
                partner[k] = a + pick(0, binaries - 1);
                std::vector<double> vub(n, 0.0);
                vub[k] = 1.0;
                vub[partner[k]] = -ub[k];
                rows.push_back(vub);
                sense += 'L';
                rhs.push_back(0.0);
            }
        }
        for (int b = a; b < n; ++b) cost[b] = pick(1, 10);
        double z = 0.0;
        std::vector<double> x;
        if (!lp_optimum(t.env, 1, cost, rows, sense, rhs, lb, ub, &z, &x)) continue;
        const Network net(rows, sense, rhs, ctype, ub, x, partner);
        PathRun run(net, true);
        ASSERT_EQ(run.status, 0);
        for (const Cut &c : run.cuts) {
            ++cuts;
            EXPECT_GT(c.activity(x) - c.rhs, 0.1);
            std::vector<double> obj(n, 0.0);
            for (int p = 0; p < c.len; ++p) obj[c.col[p]] = c.coef[p];
            for (int mask = 0; mask < (1 << binaries); ++mask) {
                std::vector<double> blb = lb, bub = ub;
                for (int b = 0; b < binaries; ++b) blb[a + b] = bub[a + b] = (mask >> b) & 1;
                double most = 0.0;
                if (lp_optimum(t.env, -1, obj, rows, sense, rhs, blb, bub, &most, nullptr)) {
                    EXPECT_LE(most, c.rhs + 1e-7) << "trial " << trial << " binaries " << mask;
                }
            }
        }
    }
    EXPECT_GT(cuts, 50);
}
