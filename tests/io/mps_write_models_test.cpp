// Round trips of the public models through the MPS writer (own names, compressed, generated
// names) and the dual writer's duals of the netlib models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../env/data_dir.h"
#include "env/text_fields.h"
#include "io/mps_write.h"
#include "io_env.h"
#include "public_models.h"
#include "model/solution_status.h"
#include "qovra.h"

namespace {

// Checks the writers by reading their files back with the library's own reader. For a round trip,
// a Snapshot of the problem is taken through the query functions, the problem is written and read
// into a second problem, and compare matches the two snapshots after passing the expected numbers
// through the writer's field format. The dual tests instead solve both the primal and the dual
// read back from its file, and relate the two optima through the shift that the writer returns.
// CapturedEnv supplies the environment and the error text shown on failure.
std::string temp_name(const std::string &model, const char *suffix) {
    // The process id keeps test processes running at the same time apart. Taking the stem twice
    // drops two extensions, so a.mps.gz becomes a.mps and then a, before the new suffix is added.
    return testing::TempDir() + "qovra_mpsw_" + std::to_string(getpid()) + "_" +
           std::filesystem::path(model).stem().stem().string() + suffix;
}

// A new problem holding the model file path (1009 and an empty problem when unreadable).
QVRLPptr read_model(CapturedEnv &ce, const std::string &path, const char *type = nullptr) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(ce.env, &status, "model");
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a failed
    // read the problem is still returned, and the caller frees it in either case.
    EXPECT_EQ(QVRreadcopyprob(ce.env, lp, path.c_str(), type), 0) << ce.error;
    return lp;
}

// Everything the writer carries, through the query functions.
struct Snapshot {
    int n = 0, m = 0, objsen = 0;
    std::vector<double> obj, lb, ub, rhs, rng, val;
    std::vector<char> sense, ctype;
    std::vector<int> beg, ind;

    void take(QVRENVptr env, QVRLPptr lp) {
        n = QVRgetnumcols(env, lp), m = QVRgetnumrows(env, lp);
        objsen = QVRgetobjsen(env, lp);
        // The default 'C' stands when the problem has no discrete columns, since the types are
        // then not queried. Both snapshots of a continuous model therefore hold the same ctype.
        obj.resize(n), lb.resize(n), ub.resize(n), ctype.assign(n, 'C');
        rhs.resize(m), rng.assign(m, 0.0), sense.resize(m);
        int nz = QVRgetnumnz(env, lp), got = 0, surplus = 0;
        // At least one element is kept so that data() points to real storage even without
        // nonzeros. The extra place in beg is for the end of the last column.
        beg.resize(n + 1), ind.resize(std::max(nz, 1)), val.resize(std::max(nz, 1));
        // An empty problem would give the range 0 to -1, so the column queries are skipped, as are
        // the row queries below.
        if (n > 0) {
            QVRgetobj(env, lp, obj.data(), 0, n - 1);
            QVRgetlb(env, lp, lb.data(), 0, n - 1);
            QVRgetub(env, lp, ub.data(), 0, n - 1);
            QVRgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0, n - 1);
            if (QVRgetnumint(env, lp) + QVRgetnumbin(env, lp) + QVRgetnumsemicont(env, lp) +
                    QVRgetnumsemiint(env, lp) > 0)
                QVRgetctype(env, lp, ctype.data(), 0, n - 1);
        }
        // Closes the last column: column j runs from beg[j] up to beg[j + 1], and compare takes
        // beg[n] as the number of nonzeros.
        beg[n] = got;
        if (m > 0) {
            QVRgetrhs(env, lp, rhs.data(), 0, m - 1);
            QVRgetsense(env, lp, sense.data(), 0, m - 1);
            QVRgetrngval(env, lp, rng.data(), 0, m - 1);
        }
    }
};

// The value a number reads back as after the writer's 12-character field.
double through_field(double v) {
    static unsigned char table[256];
    // The comma expression fills the table during the one-time initialisation of ready, so later
    // calls reuse it.
    static bool ready = (rd_init_char_classes(table), true);
    (void)ready;
    char text[kMpsFieldBytes];
    // Formatting and parsing with the library's own routines gives the expected value the same
    // rounding as the file. For example, 1234567.890123 takes 14 characters and cannot pass a
    // 12-character field unchanged.
    mps_format_field(text, v);
    double back = 0;
    rd_parse_number(nullptr, text, table, 0, &back);
    return back;
}

// The bound as the file states it: infinite ones as the library's infinity.
double bound_through_field(double v) { return std::fabs(v) >= 1e20 ? v : through_field(v); }

void compare(const Snapshot &a, const Snapshot &b) {
    // The sizes are fatal checks because the loops below index b with the sizes of a. A fatal
    // failure leaves only this function, and the caller goes on.
    ASSERT_EQ(b.n, a.n);
    ASSERT_EQ(b.m, a.m);
    // The problem read back is expected to be a minimisation whatever the original was. Maximising
    // 3x (objsen -1) must come back as minimising -3x, hence the factor a.objsen on the costs
    // below.
    EXPECT_EQ(b.objsen, 1);
    EXPECT_EQ(b.sense, a.sense);
    EXPECT_EQ(b.ctype, a.ctype);
    EXPECT_EQ(b.beg, a.beg);
    EXPECT_EQ(b.ind, a.ind);
    int bad = 0;
    // The comparison is exact, since the expected side has already been rounded like the file. All
    // mismatches are counted but only the first five are reported, to keep the output of a large
    // model readable.
    auto same = [&](double got, double want) {
        if (got != want && ++bad <= 5) ADD_FAILURE() << got << " != " << want;
    };
    for (int j = 0; j < a.n; ++j) {
        same(b.obj[j], through_field(a.obj[j] * a.objsen));
        same(b.lb[j], bound_through_field(a.lb[j]));
        same(b.ub[j], bound_through_field(a.ub[j]));
    }
    for (int k = 0; k < a.beg[a.n]; ++k) same(b.val[k], through_field(a.val[k]));
    for (int i = 0; i < a.m; ++i) {
        same(b.rhs[i], through_field(a.rhs[i]));
        // RANGES holds |r|; the row type written gives the sign back.
        if (a.sense[i] == 'R')
            same(b.rng[i], a.rng[i] < 0 ? -through_field(-a.rng[i]) : through_field(a.rng[i]));
    }
}

void round_trip(const char *set, bool solve) {
    std::vector<std::string> files = public_models(set);
    if (files.empty()) GTEST_SKIP() << test_data_dir() << "/" << set << " is absent";
    for (const std::string &f : files) {
        SCOPED_TRACE(f);
        CapturedEnv ce;
        QVRLPptr lp = read_model(ce, f);
        Snapshot original;
        // Taken before any solve or write, so it describes the model as it was read.
        original.take(ce.env, lp);
        double expected = 0.0;
        int expected_stat = 0;
        if (solve) {
            ASSERT_EQ(QVRlpopt(ce.env, lp), 0);
            expected_stat = QVRgetstat(ce.env, lp);
            if (expected_stat == SOLSTAT_OPTIMAL) QVRgetobjval(ce.env, lp, &expected);
        }
        // The .txt form names its type both when written and when read, while the other two pass
        // null and leave only the path to tell the format.
        const struct {
            const char *suffix, *type;
        } forms[] = {{".mps", nullptr}, {".mps.gz", nullptr}, {".txt", "REW"}};
        for (const auto &form : forms) {
            SCOPED_TRACE(form.suffix);
            std::string path = temp_name(f, form.suffix);
            ASSERT_EQ(QVRwriteprob(ce.env, lp, path.c_str(), form.type), 0) << ce.error;
            QVRLPptr back = read_model(ce, path, form.type ? "MPS" : nullptr);
            Snapshot again;
            again.take(ce.env, back);
            compare(original, again);
            // Compares pointers to the same array element, so this is true for the first form only
            // and each model is solved again just once.
            if (solve && form.suffix == forms[0].suffix) {
                ASSERT_EQ(QVRlpopt(ce.env, back), 0);
                EXPECT_EQ(QVRgetstat(ce.env, back), expected_stat);
                double objval = 0.0;
                if (expected_stat == SOLSTAT_OPTIMAL && !QVRgetobjval(ce.env, back, &objval)) {
                    // The copy is a minimisation, so a maximum of 7 comes back as -7 and objsen -1
                    // restores it. The tolerance is relative with a floor: 0.005 at an optimum of
                    // 5000, and 1e-6 below 1 in size.
                    EXPECT_NEAR(objval * original.objsen, expected,
                                1e-6 * std::max(1.0, std::fabs(expected)));
                }
            }
            QVRfreeprob(ce.env, &back);
            std::remove(path.c_str());
        }
        QVRfreeprob(ce.env, &lp);
    }
}

TEST(MpsWriteRoundTrip, Netlib) { round_trip("netlib", true); }
// Passes false for solve, so these models are compared by their data only.
TEST(MpsWriteRoundTrip, Miplib3) { round_trip("miplib3", false); }

// The written dual of every netlib model with an optimum solves to the primal optimum through
// the shift: primal = -objsen * (dual + shift).
TEST(DualWrite, NetlibDualsMatchThePrimal) {
    std::vector<std::string> files = public_models("netlib");
    if (files.empty()) GTEST_SKIP() << test_data_dir() << "/netlib is absent";
    for (const std::string &f : files) {
        SCOPED_TRACE(f);
        CapturedEnv ce;
        QVRLPptr lp = read_model(ce, f);
        ASSERT_EQ(QVRlpopt(ce.env, lp), 0);
        // A model without an optimum has no value to compare with, so it is left out.
        if (QVRgetstat(ce.env, lp) != SOLSTAT_OPTIMAL) {
            QVRfreeprob(ce.env, &lp);
            continue;
        }
        double primal = 0, shift = 0, dual = 0;
        QVRgetobjval(ce.env, lp, &primal);
        std::string path = temp_name(f, ".dual.mps");
        ASSERT_EQ(QVRdualwrite(ce.env, lp, path.c_str(), &shift), 0) << ce.error;
        QVRLPptr d = read_model(ce, path);
        ASSERT_EQ(QVRlpopt(ce.env, d), 0);
        ASSERT_EQ(QVRgetstat(ce.env, d), SOLSTAT_OPTIMAL);
        QVRgetobjval(ce.env, d, &dual);
        // With objsen 1, a dual optimum of -10 and a shift of 3, the primal must be 7.
        EXPECT_NEAR(-QVRgetobjsen(ce.env, lp) * (dual + shift), primal,
                    1e-6 * std::max(1.0, std::fabs(primal)));
        QVRfreeprob(ce.env, &d);
        QVRfreeprob(ce.env, &lp);
        std::remove(path.c_str());
    }
}

// Small random LPs of every row sense and bound kind, minimised and maximised, some with row
// names that a bound variable of the dual could repeat: the written dual, read back, has the
// primal's optimum through the shift, is not optimal when the primal is infeasible, and is
// infeasible when the primal is unbounded. Its row duals give a primal point with the optimum.
TEST(DualWrite, RandomLpsSolveToThePrimal) {
    CapturedEnv ce;
    QVRsetintparam(ce.env, QVR_PARAM_PREIND, 0);
    const std::string path = temp_name("random", ".dual.mps");
    int optimal = 0;
    for (unsigned seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE(seed);
        // Each seed starts its own generator, so a failing seed shown in the trace can be rerun
        // without the ones before it.
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const int n = pick(1, 6), m = pick(1, 5), objsen = pick(0, 1) ? 1 : -1;
        std::vector<double> obj(n), lb(n), ub(n), rhs(m), rng_val(m, 0.0), val;
        std::vector<int> beg, cnt, ind;
        std::vector<char> sense(m);
        for (int j = 0; j < n; ++j) {
            obj[j] = pick(-4, 4);
            const double l = pick(-3, 3), w = pick(0, 4);
            // Read in pairs with ups: free, nonnegative, fixed at l, boxed, upper bound only, and
            // 0 to w. With l = -2 and w = 3, kind 3 gives -2 to 1 and kind 4 gives an upper bound
            // of 1 alone. A width of 0 makes kinds 3 and 5 fixed as well.
            const double lows[] = {-1e20, 0, l, l, -1e20, 0};
            const double ups[] = {1e20, 1e20, l, l + w, l + w, w};
            const int kind = pick(0, 5);
            lb[j] = lows[kind], ub[j] = ups[kind];
            beg.push_back(static_cast<int>(ind.size()));
            for (int i = 0; i < m; ++i)
                if (pick(0, 2) == 0) ind.push_back(i), val.push_back(pick(-8, 8) / 2.0);
            cnt.push_back(static_cast<int>(ind.size()) - beg.back());
        }
        for (int i = 0; i < m; ++i) {
            sense[i] = "LGER"[pick(0, 3)];
            rhs[i] = pick(-6, 6);
            // Both signs and zero occur, so ranges on either side of rhs and empty ones are
            // covered.
            if (sense[i] == 'R') rng_val[i] = pick(-4, 4);
        }
        // One spare entry keeps both arrays non-empty when no coefficient was drawn. It lies
        // outside every column's beg and cnt, so it is not part of the matrix.
        ind.push_back(0), val.push_back(0);
        std::vector<std::string> names;
        // The second form gives l1, u2, l3 and so on, the names meant to collide with those of the
        // dual's bound variables.
        for (int i = 0; i < m; ++i) names.push_back(pick(0, 1) ? "r" + std::to_string(i)
                                                               : "lu"[i % 2] + std::to_string(i + 1));
        std::vector<char *> rowname;
        // The loop variable must be a reference: the pointers lead into names, which must not
        // change until the copy call below is done.
        for (std::string &s : names) rowname.push_back(s.data());
        int status = 0;
        QVRLPptr lp = QVRcreateprob(ce.env, &status, "r");
        ASSERT_EQ(QVRcopylpwnames(ce.env, lp, n, m, objsen, obj.data(), rhs.data(), sense.data(),
                                  beg.data(), cnt.data(), ind.data(), val.data(), lb.data(),
                                  ub.data(), rng_val.data(), nullptr,
                                  pick(0, 1) ? rowname.data() : nullptr),
                  0);
        double shift = 0, primal = 0, dual = 0;
        // Written before the primal is solved, so the writer has only the problem data to work
        // from here.
        ASSERT_EQ(QVRdualwrite(ce.env, lp, path.c_str(), &shift), 0) << ce.error;
        ASSERT_EQ(QVRlpopt(ce.env, lp), 0);
        const int pstat = QVRgetstat(ce.env, lp);
        QVRLPptr d = read_model(ce, path);
        ASSERT_EQ(QVRlpopt(ce.env, d), 0);
        const int dstat = QVRgetstat(ce.env, d);
        if (pstat == SOLSTAT_OPTIMAL) {
            ++optimal;
            ASSERT_EQ(dstat, SOLSTAT_OPTIMAL);
            QVRgetobjval(ce.env, lp, &primal);
            QVRgetobjval(ce.env, d, &dual);
            EXPECT_NEAR(-objsen * (dual + shift), primal, 1e-7 * std::max(1.0, std::fabs(primal)));
            // Dual row r belongs to the r-th column that is not fixed: its dual is x_j.
            std::vector<double> pi(QVRgetnumrows(ce.env, d));
            QVRgetpi(ce.env, d, pi.data(), 0, static_cast<int>(pi.size()) - 1);
            double cx = 0;
            // The index r moves only past columns that are not fixed. If column 1 of three is
            // fixed at 2, the sum is obj[0] * pi[0] + obj[1] * 2 + obj[2] * pi[1].
            for (int j = 0, r = 0; j < n; ++j) cx += obj[j] * (lb[j] == ub[j] ? lb[j] : pi[r++]);
            EXPECT_NEAR(cx, primal, 1e-7 * std::max(1.0, std::fabs(primal)));
        } else if (pstat == SOLSTAT_UNBOUNDED) {
            EXPECT_TRUE(dstat == SOLSTAT_INFEASIBLE || dstat == SOLSTAT_INF_OR_UNBD) << dstat;
        } else {
            // An infeasible primal can have a dual that is infeasible or unbounded, so only an
            // optimum is ruled out.
            EXPECT_NE(dstat, SOLSTAT_OPTIMAL);
        }
        QVRfreeprob(ce.env, &d);
        QVRfreeprob(ce.env, &lp);
    }
    // Guards against a run that passes without testing much: at least 16 of the 120 seeds must
    // reach the optimal branch.
    EXPECT_GT(optimal, 15);
    std::remove(path.c_str());
}

}  // namespace
