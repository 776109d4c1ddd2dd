// Round trips of the public models through the MPS writer (own names, compressed, generated
// names) and the dual writer's duals of the netlib models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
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

std::string temp_name(const std::string &model, const char *suffix) {
    return testing::TempDir() + "qovra_mpsw_" + std::to_string(getpid()) + "_" +
           std::filesystem::path(model).stem().stem().string() + suffix;
}

// A new problem holding the model file path (1009 and an empty problem when unreadable).
QVRLPptr read_model(CapturedEnv &ce, const std::string &path, const char *type = nullptr) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(ce.env, &status, "model");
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
        obj.resize(n), lb.resize(n), ub.resize(n), ctype.assign(n, 'C');
        rhs.resize(m), rng.assign(m, 0.0), sense.resize(m);
        int nz = QVRgetnumnz(env, lp), got = 0, surplus = 0;
        beg.resize(n + 1), ind.resize(std::max(nz, 1)), val.resize(std::max(nz, 1));
        if (n > 0) {
            QVRgetobj(env, lp, obj.data(), 0, n - 1);
            QVRgetlb(env, lp, lb.data(), 0, n - 1);
            QVRgetub(env, lp, ub.data(), 0, n - 1);
            QVRgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0, n - 1);
            if (QVRgetnumint(env, lp) + QVRgetnumbin(env, lp) + QVRgetnumsemicont(env, lp) +
                    QVRgetnumsemiint(env, lp) > 0)
                QVRgetctype(env, lp, ctype.data(), 0, n - 1);
        }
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
    static bool ready = (rd_init_char_classes(table), true);
    (void)ready;
    char text[kMpsFieldBytes];
    mps_format_field(text, v);
    double back = 0;
    rd_parse_number(nullptr, text, table, 0, &back);
    return back;
}

// The bound as the file states it: infinite ones as the library's infinity.
double bound_through_field(double v) { return std::fabs(v) >= 1e20 ? v : through_field(v); }

void compare(const Snapshot &a, const Snapshot &b) {
    ASSERT_EQ(b.n, a.n);
    ASSERT_EQ(b.m, a.m);
    EXPECT_EQ(b.objsen, 1);
    EXPECT_EQ(b.sense, a.sense);
    EXPECT_EQ(b.ctype, a.ctype);
    EXPECT_EQ(b.beg, a.beg);
    EXPECT_EQ(b.ind, a.ind);
    int bad = 0;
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
        original.take(ce.env, lp);
        double expected = 0.0;
        int expected_stat = 0;
        if (solve) {
            ASSERT_EQ(QVRlpopt(ce.env, lp), 0);
            expected_stat = QVRgetstat(ce.env, lp);
            if (expected_stat == SOLSTAT_OPTIMAL) QVRgetobjval(ce.env, lp, &expected);
        }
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
            if (solve && form.suffix == forms[0].suffix) {
                ASSERT_EQ(QVRlpopt(ce.env, back), 0);
                EXPECT_EQ(QVRgetstat(ce.env, back), expected_stat);
                double objval = 0.0;
                if (expected_stat == SOLSTAT_OPTIMAL && !QVRgetobjval(ce.env, back, &objval)) {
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
        EXPECT_NEAR(-QVRgetobjsen(ce.env, lp) * (dual + shift), primal,
                    1e-6 * std::max(1.0, std::fabs(primal)));
        QVRfreeprob(ce.env, &d);
        QVRfreeprob(ce.env, &lp);
        std::remove(path.c_str());
    }
}

}  // namespace
