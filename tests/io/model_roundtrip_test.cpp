// Random small models with every feature the model files hold (ranged rows of both signs,
// every column type and bound kind, both SOS types, diagonal and full quadratic objectives,
// names or none) written as SAV, MPS and LP files, plain and compressed, and read back. The
// values are integers and halves, which every format writes exactly, so the model that comes
// back must be the one written, apart from what each format changes by design: MPS minimises
// the negated objective of a maximisation and reads an integer column bounded by [0, 1] as
// binary; LP numbers columns by first use and writes a ranged row as an equality with its "Rg"
// column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "env/name_table.h"
#include "io_env.h"
#include "model/qconstraint.h"
#include "model_snapshot.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/problem.h"
#include "model/quadratic.h"
#include "qovra.h"
#include "tiny_lp.h"

namespace {

TEST(ModelRoundTrip, RandomModelsThroughEveryFormat) {
    CapturedEnv ce;
    const std::string dir = temp_dir();
    std::mt19937 rng(20261215);
    for (int seed = 0; seed < 40; ++seed) {
        QVRLPptr lp = random_model(ce.env, rng);
        const Snapshot written = snapshot(ce.env, lp);
        std::vector<std::string> suffixes = {"sav", "mps", "lp"};
        if (seed % 8 == 0) {   // compressed files go through a gzip process: a few suffice
            for (const char *gz : {"sav.gz", "mps.gz", "lp.gz"}) suffixes.push_back(gz);
        }
        for (const std::string &suffix : suffixes) {
            SCOPED_TRACE("model " + std::to_string(seed) + " as " + suffix);
            const std::string path = dir + "/m." + suffix;
            ce.clear();
            ASSERT_EQ(QVRwriteprob(ce.env, lp, path.c_str(), nullptr), 0) << ce.error;
            ce.clear();
            int status = 0;
            QVRLPptr back = QVRcreateprob(ce.env, &status, "back");
            ASSERT_EQ(QVRreadcopyprob(ce.env, back, path.c_str(), nullptr), 0) << ce.error;
            // An MPS file of a model without right-hand sides has an RHS section without a set
            // name, which the reader names.
            if (suffix.rfind("mps", 0) == 0)
                ce.warning.erase(0, ce.warning.rfind("Warning:  Blank RHS name changed to 'rhs'.\n", 0) == 0 ? 44 : 0);
            EXPECT_EQ(ce.warning, "");
            expect_same(expected(written, suffix.substr(0, suffix.find('.'))), snapshot(ce.env, back));
            QVRfreeprob(ce.env, &back);
        }
        QVRfreeprob(ce.env, &lp);
    }
    std::filesystem::remove_all(dir);
}

// The random models again, with values scaled to magnitudes around and past the +-37 decimal
// exponents that the number readers take, names of up to 250 characters from the characters
// that every format carries, an objective named like a row, a row named "obj", and
// semi-continuous columns without a lower bound. Every format gives back the same model to
// the last bit or two.
TEST(ModelRoundTrip, RandomModelsWithExtremeValuesAndNames) {
    CapturedEnv ce;
    const std::string dir = temp_dir();
    std::mt19937 rng(20261216);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const double scales[] = {1e37, 1e38, 1e45, 1e50, 1e-37, 1e-38, 1e-45, 1e-50, 1};
    auto scaled = [&](double v) { return v * scales[pick(0, 8)]; };
    const std::string chars = "abcdfgABCDFG0123456789_.!\"#$%&'(),;?@{}~";
    auto odd_name = [&](char kind, int k) {
        std::string t(1, chars[pick(0, 11)]);   // a letter, but not e or E
        for (int c = pick(0, 3) ? pick(0, 6) : pick(150, 240); c > 0; --c)
            t += chars[pick(0, static_cast<int>(chars.size()) - 1)];
        return t + kind + std::to_string(k);
    };
    for (int seed = 0; seed < 40; ++seed) {
        QVRLPptr lp = random_model(ce.env, rng);
        const int n = QVRgetnumcols(ce.env, lp), m = QVRgetnumrows(ce.env, lp);
        double v = 0;
        for (int j = 0; j < n; ++j) {
            if (pick(0, 1)) {
                QVRgetobj(ce.env, lp, &v, j, j);
                v = scaled(v);
                QVRchgobj(ce.env, lp, 1, &j, &v);
            }
            for (int i = 0; i < m; ++i)
                if (QVRgetcoef(ce.env, lp, i, j, &v) == 0 && v != 0 && pick(0, 2) == 0)
                    QVRchgcoef(ce.env, lp, i, j, scaled(v));
        }
        for (int i = 0; i < m; ++i) {
            QVRgetrhs(ce.env, lp, &v, i, i);
            v = scaled(v);
            QVRchgrhs(ce.env, lp, 1, &i, &v);
            char sense = 'L';
            QVRgetsense(ce.env, lp, &sense, i, i);
            if (sense == 'R' && QVRgetrngval(ce.env, lp, &v, i, i) == 0) {
                v = scaled(v);
                QVRchgrngval(ce.env, lp, 1, &i, &v);
            }
        }
        if (QVRgetnumqpnz(ce.env, lp) > 0) {
            const double s = scales[pick(0, 8)];
            for (int a = 0; a < n; ++a)
                for (int b = a; b < n; ++b)
                    if (QVRgetqpcoef(ce.env, lp, a, b, &v) == 0 && v != 0) QVRchgqpcoef(ce.env, lp, a, b, v * s);
        }
        std::vector<char> type(n + 1, 'C');
        if (QVRgetctype(ce.env, lp, type.data(), 0, n - 1) == 0)
            for (int j = 0; j < n; ++j)
                if (type[j] == 'S' && pick(0, 1)) QVRchgbds(ce.env, lp, 1, &j, "L", (v = -1e20, &v));
        if (pick(0, 1)) {
            for (int j = 0; j < n; ++j) QVRchgname(ce.env, lp, 'c', j, odd_name('c', j).c_str());
            for (int i = 0; i < m; ++i) QVRchgname(ce.env, lp, 'r', i, odd_name('r', i).c_str());
        }
        if (m > 1) {
            QVRchgname(ce.env, lp, 'r', 1, "obj");
            QVRcopyobjname(ce.env, lp, names_of(ce.env, lp, false, 1, 'c')[0].c_str());
        }
        const Snapshot written = snapshot(ce.env, lp);
        for (const std::string suffix : {"sav", "mps", "lp"}) {
            SCOPED_TRACE("model " + std::to_string(seed) + " as " + suffix);
            const std::string path = dir + "/m." + suffix;
            ASSERT_EQ(QVRwriteprob(ce.env, lp, path.c_str(), nullptr), 0) << ce.error;
            int status = 0;
            QVRLPptr back = QVRcreateprob(ce.env, &status, "back");
            ASSERT_EQ(QVRreadcopyprob(ce.env, back, path.c_str(), nullptr), 0) << ce.error;
            Snapshot want = expected(written, suffix);
            for (auto &[name, c] : want.cols)   // a range past 1e17 is an infinite bound
                c.lb = c.lb <= -1e17 ? -1e20 : c.lb, c.ub = c.ub >= 1e17 ? 1e20 : c.ub;
            expect_same(want, snapshot(ce.env, back), 1e-15);
            QVRfreeprob(ce.env, &back);
        }
        QVRfreeprob(ce.env, &lp);
    }
    std::filesystem::remove_all(dir);
}

// Values whose decimal exponent lies beyond the +-37 that the number readers take (objective,
// matrix, right-hand sides, ranges, SOS weights) come back from every format; MPS number fields
// hold at most 25 characters, so a value they cannot carry fails the write instead of giving a
// file that reads as another model.
TEST(ModelRoundTrip, ValuesBeyondTheReadersExponents) {
    CapturedEnv ce;
    const std::string dir = temp_dir();
    const double obj[3] = {1.5e38, -2.5e-40, 7}, rhs[2] = {3e39, -1e-45}, rng[2] = {0, 2e40};
    const double lb[3] = {0, 0, 0}, ub[3] = {1e20, 1e20, 1e20};
    const double val[4] = {1e-38, -4.25e50, 3e45, 1.25e-50};
    const int beg[3] = {0, 2, 3}, cnt[3] = {2, 1, 1}, ind[4] = {0, 1, 0, 1};
    int status = 0;
    QVRLPptr lp = QVRcreateprob(ce.env, &status, "extreme");
    ASSERT_EQ(QVRcopylp(ce.env, lp, 3, 2, 1, obj, rhs, "GR", beg, cnt, ind, val, lb, ub, rng), 0);
    const int sbeg[1] = {0}, sind[2] = {0, 2};
    const double swt[2] = {2e-40, 1e40};
    ASSERT_EQ(QVRcopysos(ce.env, lp, 1, 2, "1", nullptr, sbeg, sind, swt), 0);
    const Snapshot written = snapshot(ce.env, lp);
    auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::fabs(b); };
    for (const std::string suffix : {"mps", "lp", "sav"}) {
        SCOPED_TRACE(suffix);
        const std::string path = dir + "/m." + suffix;
        ASSERT_EQ(QVRwriteprob(ce.env, lp, path.c_str(), nullptr), 0) << ce.error;
        QVRLPptr back = QVRcreateprob(ce.env, &status, "back");
        ASSERT_EQ(QVRreadcopyprob(ce.env, back, path.c_str(), nullptr), 0) << ce.error;
        Snapshot want = expected(written, suffix), got = snapshot(ce.env, back);
        ASSERT_EQ(want.cols.size(), got.cols.size());
        for (const auto &[name, c] : want.cols) {
            SCOPED_TRACE(name);
            const Snapshot::Column &g = got.cols[name];
            EXPECT_TRUE(near(g.obj, c.obj)) << g.obj;
            ASSERT_EQ(g.entries.size(), c.entries.size());
            for (const auto &[row, v] : c.entries) EXPECT_TRUE(near(g.entries.at(row), v)) << g.entries.at(row);
        }
        for (size_t i = 0; i < want.rhs.size(); ++i) {
            EXPECT_TRUE(near(got.rhs[i], want.rhs[i])) << got.rhs[i];
            EXPECT_TRUE(near(got.rng[i], want.rng[i])) << got.rng[i];
        }
        ASSERT_EQ(got.sets.size(), 1u);
        for (size_t k = 0; k < 2; ++k)
            EXPECT_TRUE(near(got.sets[0].second[k].second, want.sets[0].second[k].second));
        QVRfreeprob(ce.env, &back);
    }
    // Past about 1e58 no 25 characters hold the value: MPS refuses, LP still writes it.
    ASSERT_EQ(QVRchgcoef(ce.env, lp, 0, 0, 1e60), 0);
    EXPECT_EQ(QVRwriteprob(ce.env, lp, (dir + "/big.mps").c_str(), nullptr), 1650);
    ASSERT_EQ(QVRwriteprob(ce.env, lp, (dir + "/big.lp").c_str(), nullptr), 0) << ce.error;
    QVRLPptr back = QVRcreateprob(ce.env, &status, "back");
    ASSERT_EQ(QVRreadcopyprob(ce.env, back, (dir + "/big.lp").c_str(), nullptr), 0) << ce.error;
    double coef = 0;
    EXPECT_EQ(QVRgetcoef(ce.env, back, 0, 0, &coef), 0);
    EXPECT_NEAR(coef, 1e60, 1e45);
    QVRfreeprob(ce.env, &back);
    QVRfreeprob(ce.env, &lp);
    std::filesystem::remove_all(dir);
}

// What an MPS file cannot say as the model says it is written so that it reads back as the
// same model: an objective named like a row, a semi-continuous column without a lower bound,
// binary columns with bounds other than [0, 1].
TEST(ModelRoundTrip, MpsWritesWhatItsReaderTakes) {
    CapturedEnv ce;
    const std::string dir = temp_dir();
    const struct {
        const char *objname;        // nullptr: none
        const char *rows[2];
        const char *objname_back;
    } cases[] = {
        {"r", {"obj", "r"}, "obj1"},
        {"r", {"r", "s"}, "obj"},
        {nullptr, {"obj1", "obj"}, "obj2"},
        {"obj", {"obj", "obj2"}, "obj1"},
        {"my obj", {"r", "s"}, "obj"},
        {"$obj", {"r", "s"}, "obj"},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.objname_back);
        const double obj[4] = {1, 2, 3, 4}, rhs[2] = {5, 6}, val[4] = {1, 1, 1, 1};
        const double lb[4] = {-1e20, 0, 0, 0}, ub[4] = {5, 1, 1, 1};
        const int beg[4] = {0, 1, 2, 3}, cnt[4] = {1, 1, 1, 1}, ind[4] = {0, 1, 0, 1};
        const char *cn[4] = {"s", "b0", "b1", "bw"};
        int status = 0;
        QVRLPptr lp = QVRcreateprob(ce.env, &status, "names");
        ASSERT_EQ(QVRcopylpwnames(ce.env, lp, 4, 2, 1, obj, rhs, "LL", beg, cnt, ind, val, lb, ub,
                                  nullptr, const_cast<char **>(cn), const_cast<char **>(t.rows)),
                  0);
        if (t.objname) {
            ASSERT_EQ(QVRcopyobjname(ce.env, lp, t.objname), 0);
        }
        ASSERT_EQ(QVRcopyctype(ce.env, lp, "SBBB"), 0);
        const int bj[4] = {0, 1, 2, 3};
        const double bv[4] = {-1e20, 0, 1, -1};
        ASSERT_EQ(QVRchgbds(ce.env, lp, 4, bj, "LULL", bv), 0);
        ASSERT_EQ(QVRchgbds(ce.env, lp, 1, bj + 3, "U", ub + 2), 0);   // bw: [-1, 1]
        const std::string path = dir + "/m.mps";
        ASSERT_EQ(QVRwriteprob(ce.env, lp, path.c_str(), nullptr), 0) << ce.error;
        QVRLPptr back = QVRcreateprob(ce.env, &status, "back");
        ASSERT_EQ(QVRreadcopyprob(ce.env, back, path.c_str(), nullptr), 0) << ce.error;
        char name[32];
        int surplus = 0;
        ASSERT_EQ(QVRgetobjname(ce.env, back, name, sizeof name, &surplus), 0);
        EXPECT_STREQ(name, t.objname_back);
        EXPECT_EQ(names_of(ce.env, back, false, 2, 'c'), std::vector<std::string>(t.rows, t.rows + 2));
        // The fixed binaries read back as integer columns with their bounds (the same values
        // allowed); the one with bounds [-1, 1] as the binary the MIP makes of it.
        char type[5] = {};
        double l[4], u[4];
        ASSERT_EQ(QVRgetctype(ce.env, back, type, 0, 3), 0);
        ASSERT_EQ(QVRgetlb(ce.env, back, l, 0, 3), 0);
        ASSERT_EQ(QVRgetub(ce.env, back, u, 0, 3), 0);
        EXPECT_STREQ(type, "SIIB");
        EXPECT_EQ(std::vector<double>(l, l + 4), (std::vector<double>{-1e20, 0, 1, 0}));
        EXPECT_EQ(std::vector<double>(u, u + 4), (std::vector<double>{5, 0, 1, 1}));
        QVRfreeprob(ce.env, &back);
        QVRfreeprob(ce.env, &lp);
    }
    std::filesystem::remove_all(dir);
}

// An LP file writes a ranged row as an equality with a range column named "Rg" and the row's
// name; when a column already has that name the range column takes a suffix, so that the
// file does not merge the two columns.
TEST(ModelRoundTrip, LpRangeColumnsKeepClearOfColumnNames) {
    CapturedEnv ce;
    const std::string dir = temp_dir();
    const double obj[3] = {1, 2, 3}, rhs[2] = {1, 4}, rng[2] = {2, -3}, val[4] = {1, 5, 1, 1};
    const double lb[3] = {0, -1, 0}, ub[3] = {1e20, 6, 1e20};
    const int beg[3] = {0, 2, 3}, cnt[3] = {2, 1, 1}, ind[4] = {0, 1, 0, 1};
    const char *cn[3] = {"x", "Rgr", "Rgs.1"}, *rn[2] = {"r", "s"};
    int status = 0;
    QVRLPptr lp = QVRcreateprob(ce.env, &status, "ranges");
    ASSERT_EQ(QVRcopylpwnames(ce.env, lp, 3, 2, 1, obj, rhs, "RR", beg, cnt, ind, val, lb, ub, rng,
                              const_cast<char **>(cn), const_cast<char **>(rn)),
              0);
    Snapshot want = snapshot(ce.env, lp);
    for (int i = 0; i < 2; ++i) {   // the range columns as the reader makes them
        Snapshot::Column c;
        c.lb = std::min(rng[i], 0.0), c.ub = std::max(rng[i], 0.0);
        c.entries[i] = -1;
        want.cols[i == 0 ? "Rgr.1" : "Rgs"] = c;
        want.senses[i] = 'E', want.rng[i] = 0;
    }
    const std::string path = dir + "/m.lp";
    ASSERT_EQ(QVRwriteprob(ce.env, lp, path.c_str(), nullptr), 0) << ce.error;
    QVRLPptr back = QVRcreateprob(ce.env, &status, "back");
    ASSERT_EQ(QVRreadcopyprob(ce.env, back, path.c_str(), nullptr), 0) << ce.error;
    expect_same(want, snapshot(ce.env, back));
    QVRfreeprob(ce.env, &back);
    QVRfreeprob(ce.env, &lp);
    std::filesystem::remove_all(dir);
}

// A quadratic constraint that has lost its quadratic terms (their columns deleted) or holds
// only zero terms stays a quadratic constraint through every format, with its linear part, sense
// and right-hand side; an LP file cannot leave its bracket empty nor let the reader drop it.
TEST(ModelRoundTrip, QuadraticConstraintsWithoutTermsStayQuadratic) {
    CapturedEnv ce;
    const std::string dir = temp_dir();
    const double obj[3] = {1, 2, 3}, rhs[1] = {4}, val[2] = {1, 1}, lb[3] = {0, 0, 0};
    const double ub[3] = {1e20, 1e20, 1e20};
    const int beg[3] = {0, 1, 2}, cnt[3] = {1, 1, 0}, ind[2] = {0, 0};
    const char *cn[3] = {"x", "y", "z"}, *rn[1] = {"r"};
    int status = 0;
    QVRLPptr lp = QVRcreateprob(ce.env, &status, "qc");
    ASSERT_EQ(QVRcopylpwnames(ce.env, lp, 3, 1, 1, obj, rhs, "L", beg, cnt, ind, val, lb, ub,
                              nullptr, const_cast<char **>(cn), const_cast<char **>(rn)),
              0);
    Problem *p = reinterpret_cast<Problem *>(lp);
    ASSERT_EQ(qc_set_create(&p->qconstrs), 0);
    const int lin[2] = {0, 1}, zrow[1] = {2}, zero_row[2] = {0, 1}, zero_col[2] = {1, 1};
    const double lv[2] = {2, -1}, zv[1] = {5}, zeros[2] = {0, 0};
    // "gone": the square of z, whose column is deleted below; "naught": terms of value zero.
    ASSERT_EQ(qc_append(p->qconstrs, 2, 1, 7, 'G', lin, lv, zrow, zrow, zv, "gone"), 0);
    ASSERT_EQ(qc_append(p->qconstrs, 1, 2, -3, 'L', lin + 1, lv, zero_row, zero_col, zeros,
                        "naught"),
              0);
    lp_set_type_from_data(p);
    ASSERT_EQ(QVRdelcols(ce.env, lp, 2, 2), 0);
    ASSERT_EQ(p->qconstrs->constraints[0]->quad_count, 0);
    for (const std::string suffix : {"lp", "mps", "sav"}) {
        SCOPED_TRACE(suffix);
        const std::string path = dir + "/m." + suffix;
        ASSERT_EQ(QVRwriteprob(ce.env, lp, path.c_str(), nullptr), 0) << ce.error;
        QVRLPptr back = QVRcreateprob(ce.env, &status, "back");
        ASSERT_EQ(QVRreadcopyprob(ce.env, back, path.c_str(), nullptr), 0) << ce.error;
        EXPECT_EQ(QVRgetnumrows(ce.env, back), 1);
        EXPECT_EQ(QVRgetprobtype(ce.env, back), 10);
        const QConstraintSet *set = reinterpret_cast<Problem *>(back)->qconstrs;
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->count, 2);
        const struct {
            const char *name;
            char sense;
            double rhs;
            std::vector<std::pair<int, double>> lin;
        } want[2] = {{"gone", 'G', 7, {{0, 2}, {1, -1}}}, {"naught", 'L', -3, {{1, 2}}}};
        for (int k = 0; k < 2; ++k) {
            const QConstraint &q = *set->constraints[k];
            EXPECT_STREQ(names_get(set->names, k), want[k].name);
            EXPECT_EQ(q.sense, want[k].sense);
            EXPECT_EQ(q.rhs, want[k].rhs);
            std::vector<std::pair<int, double>> got;
            for (int e = 0; e < q.lin_count; ++e) got.push_back({q.lin_ind[e], q.lin_val[e]});
            EXPECT_EQ(got, want[k].lin);
            for (int e = 0; e < q.quad_count; ++e) EXPECT_EQ(q.quad_val[e], 0.0);
        }
        QVRfreeprob(ce.env, &back);
    }
    // Without any column the constraints have nothing to name: an LP file gives them back as
    // rows without entries, with their senses and right-hand sides.
    ASSERT_EQ(QVRdelcols(ce.env, lp, 0, 1), 0);
    const std::string path = dir + "/none.lp";
    ASSERT_EQ(QVRwriteprob(ce.env, lp, path.c_str(), nullptr), 0) << ce.error;
    QVRLPptr back = QVRcreateprob(ce.env, &status, "back");
    ASSERT_EQ(QVRreadcopyprob(ce.env, back, path.c_str(), nullptr), 0) << ce.error;
    EXPECT_EQ(QVRgetnumrows(ce.env, back), 3);
    char senses[4] = {};
    double rhs_back[3];
    ASSERT_EQ(QVRgetsense(ce.env, back, senses, 0, 2), 0);
    ASSERT_EQ(QVRgetrhs(ce.env, back, rhs_back, 0, 2), 0);
    EXPECT_STREQ(senses, "LGL");
    EXPECT_EQ(std::vector<double>(rhs_back, rhs_back + 3), (std::vector<double>{4, 7, -3}));
    QVRfreeprob(ce.env, &back);
    QVRfreeprob(ce.env, &lp);
    std::filesystem::remove_all(dir);
}

// Quadratic constraints are rows of an MPS file, whose reader refuses a repeated row name: a
// constraint named like a row or like an earlier constraint (its default name included) is
// written under the first free name with a suffix, and the file reads back.
TEST(ModelRoundTrip, MpsQuadraticConstraintNamesKeepClearOfRows) {
    CapturedEnv ce;
    const std::string dir = temp_dir();
    const double obj[2] = {1, 1}, rhs[2] = {1, 2}, val[2] = {1, 1}, lb[2] = {0, 0};
    const double ub[2] = {1e20, 1e20};
    const int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 1};
    const char *cn[2] = {"x", "y"}, *rn[2] = {"r", "q1"};
    int status = 0;
    QVRLPptr lp = QVRcreateprob(ce.env, &status, "qcnames");
    ASSERT_EQ(QVRcopylpwnames(ce.env, lp, 2, 2, 1, obj, rhs, "LG", beg, cnt, ind, val, lb, ub,
                              nullptr, const_cast<char **>(cn), const_cast<char **>(rn)),
              0);
    Problem *p = reinterpret_cast<Problem *>(lp);
    ASSERT_EQ(qc_set_create(&p->qconstrs), 0);
    const int col[1] = {0};
    const double one[1] = {1};
    const char *given[3] = {"r", nullptr, "r"};   // the second takes the default name q1
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(qc_append(p->qconstrs, 0, 1, k + 1.0, 'L', nullptr, nullptr, col, col, one,
                            given[k]),
                  0);
    lp_set_type_from_data(p);
    const std::string path = dir + "/m.mps";
    ASSERT_EQ(QVRwriteprob(ce.env, lp, path.c_str(), nullptr), 0) << ce.error;
    QVRLPptr back = QVRcreateprob(ce.env, &status, "back");
    ASSERT_EQ(QVRreadcopyprob(ce.env, back, path.c_str(), nullptr), 0) << ce.error;
    EXPECT_EQ(names_of(ce.env, back, false, QVRgetnumrows(ce.env, back), 'c'),
              (std::vector<std::string>{"r", "q1"}));
    const QConstraintSet *set = reinterpret_cast<Problem *>(back)->qconstrs;
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->count, 3);
    const char *written[3] = {"r.1", "q1.1", "r.2"};
    for (int k = 0; k < 3; ++k) {
        EXPECT_STREQ(names_get(set->names, k), written[k]);
        EXPECT_EQ(set->constraints[k]->rhs, k + 1.0);
    }
    QVRfreeprob(ce.env, &back);
    QVRfreeprob(ce.env, &lp);
    std::filesystem::remove_all(dir);
}

// A product of two names of 250 characters, in the objective's bracket and in a quadratic
// constraint, is longer than the line an LP reader takes; the file still reads back.
TEST(ModelRoundTrip, LpProductsOfLongNamesReadBack) {
    CapturedEnv ce;
    const std::string dir = temp_dir();
    const std::string a = "a" + std::string(249, 'x'), b = "b" + std::string(249, 'y');
    const char *cn[2] = {a.c_str(), b.c_str()};
    const double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {1e20, 1e20};
    const int beg[2] = {0, 0}, cnt[2] = {0, 0}, ind[1] = {0};
    const double val[1] = {0}, rhs[1] = {0};
    int status = 0;
    QVRLPptr lp = QVRcreateprob(ce.env, &status, "long");
    ASSERT_EQ(QVRcopylpwnames(ce.env, lp, 2, 0, 1, obj, rhs, "L", beg, cnt, ind, val, lb,
                              ub, nullptr, const_cast<char **>(cn), nullptr),
              0);
    const int qb[2] = {0, 2}, qc[2] = {2, 1}, qi[3] = {0, 1, 0};
    const double qv[3] = {2, 1.5, 1.5};
    ASSERT_EQ(QVRcopyquad(ce.env, lp, qb, qc, qi, qv), 0);
    Problem *p = reinterpret_cast<Problem *>(lp);
    ASSERT_EQ(qc_set_create(&p->qconstrs), 0);
    const int row[1] = {1}, col[1] = {0};
    const double three[1] = {3};
    ASSERT_EQ(qc_append(p->qconstrs, 0, 1, 4, 'L', nullptr, nullptr, row, col, three, "q"), 0);
    lp_set_type_from_data(p);
    const std::string path = dir + "/m.lp";
    ASSERT_EQ(QVRwriteprob(ce.env, lp, path.c_str(), nullptr), 0) << ce.error;
    QVRLPptr back = QVRcreateprob(ce.env, &status, "back");
    ASSERT_EQ(QVRreadcopyprob(ce.env, back, path.c_str(), nullptr), 0) << ce.error;
    EXPECT_EQ(names_of(ce.env, back, true, 2, 'x'), (std::vector<std::string>{a, b}));
    double q01 = 0, q00 = 0;
    EXPECT_EQ(QVRgetqpcoef(ce.env, back, 0, 1, &q01), 0);
    EXPECT_EQ(QVRgetqpcoef(ce.env, back, 0, 0, &q00), 0);
    EXPECT_EQ(q01, 1.5);
    EXPECT_EQ(q00, 2);
    const QConstraintSet *set = reinterpret_cast<Problem *>(back)->qconstrs;
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->count, 1);
    double sum = 0;   // the term 3 x_a x_b, however the reader splits it between the triangles
    const QConstraint *q0 = set->constraints[0];
    for (int e = 0; e < q0->quad_count; ++e) sum += q0->quad_val[e];
    EXPECT_EQ(sum, 3);
    QVRfreeprob(ce.env, &back);
    QVRfreeprob(ce.env, &lp);
    std::filesystem::remove_all(dir);
}

// The parts of a model beside its matrix, by names: each quadratic constraint's linear part and
// the coefficient of each product of two columns in its quadratic part (however the terms are
// split between the triangles), and the rows of the user-cut and lazy-constraint pools.
struct SideParts {
    using Terms = std::map<std::string, double>;
    struct Qc {
        std::string name;
        char sense;
        double rhs;
        Terms lin;
        std::map<std::pair<std::string, std::string>, double> quad;
    };
    std::vector<Qc> qcs;
    std::vector<std::tuple<char, double, Terms>> pools[2];   // user cuts, lazy constraints
};

SideParts side_parts(QVRENVptr env, QVRLPptr lp) {
    SideParts s;
    const Problem *p = reinterpret_cast<const Problem *>(lp);
    const std::vector<std::string> cn = names_of(env, lp, true, QVRgetnumcols(env, lp), 'x');
    for (int k = 0; p->qconstrs && k < p->qconstrs->count; ++k) {
        const QConstraint &q = *p->qconstrs->constraints[k];
        const char *name = names_get(p->qconstrs->names, k);
        SideParts::Qc c{name ? name : "", q.sense, q.rhs, {}, {}};
        for (int e = 0; e < q.lin_count; ++e) c.lin[cn[q.lin_ind[e]]] += q.lin_val[e];
        for (int e = 0; e < q.quad_count; ++e)
            c.quad[std::minmax(cn[q.quad_row[e]], cn[q.quad_col[e]])] += q.quad_val[e];
        std::erase_if(c.lin, [](const auto &t) { return t.second == 0; });   // files drop zeros
        std::erase_if(c.quad, [](const auto &t) { return t.second == 0; });
        s.qcs.push_back(c);
    }
    const UserRowPool *pools[2] = {p->data->user_cuts, p->data->lazy_constraints};
    for (int w = 0; w < 2; ++w)
        for (int i = 0; pools[w] && i < pools[w]->rcnt; ++i) {
            SideParts::Terms row;
            const int end = i + 1 < pools[w]->rcnt ? pools[w]->beg[i + 1] : pools[w]->nzcnt;
            for (int k = pools[w]->beg[i]; k < end; ++k) row[cn[pools[w]->ind[k]]] += pools[w]->val[k];
            s.pools[w].emplace_back(pools[w]->sense[i], pools[w]->rhs[i], row);
        }
    return s;
}

void expect_same_parts(const SideParts &a, const SideParts &b) {
    ASSERT_EQ(a.qcs.size(), b.qcs.size());
    for (size_t k = 0; k < a.qcs.size(); ++k) {
        SCOPED_TRACE("quadratic constraint " + a.qcs[k].name);
        EXPECT_EQ(a.qcs[k].name, b.qcs[k].name);
        EXPECT_EQ(a.qcs[k].sense, b.qcs[k].sense);
        EXPECT_EQ(a.qcs[k].rhs, b.qcs[k].rhs);
        EXPECT_EQ(a.qcs[k].lin, b.qcs[k].lin);
        EXPECT_EQ(a.qcs[k].quad, b.qcs[k].quad);
    }
    for (int w = 0; w < 2; ++w) EXPECT_EQ(a.pools[w], b.pools[w]) << (w ? "lazy" : "cuts");
}

// The random models again with quadratic constraints (products given in either triangle or
// both, repeated, on the same column twice), user cuts and lazy constraints, and a quadratic
// objective changed coefficient by coefficient. Deleting a column takes it out of the
// objective's Q, the constraints, the sets and the types alike and frees the pools; every format
// gives the model back, each with the parts it carries.
TEST(ModelRoundTrip, RandomQuadraticAndMipPartsThroughEveryFormat) {
    CapturedEnv ce;
    const std::string dir = temp_dir();
    std::mt19937 rng(20261217);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int seed = 0; seed < 30; ++seed) {
        SCOPED_TRACE("model " + std::to_string(seed));
        QVRLPptr lp = random_model(ce.env, rng);
        Problem *p = reinterpret_cast<Problem *>(lp);
        const int n = QVRgetnumcols(ce.env, lp);
        for (int t = pick(0, 3); t > 0; --t)   // both triangles, as the API sets them
            QVRchgqpcoef(ce.env, lp, pick(0, n - 1), pick(0, n - 1), pick(-4, 4) / 2.0);
        ASSERT_EQ(qc_set_create(&p->qconstrs), 0);
        for (int k = pick(1, 3); k > 0; --k) {
            std::vector<int> lin, row, col;
            std::vector<double> lv, qv;
            for (int t = pick(0, 3); t > 0; --t) lin.push_back(pick(0, n - 1)), lv.push_back(pick(-6, 6) / 2.0);
            for (int t = pick(1, 4); t > 0; --t) {
                row.push_back(pick(0, n - 1)), col.push_back(pick(0, n - 1)), qv.push_back(pick(-6, 6) / 2.0);
                if (pick(0, 3) == 0) row.push_back(col.back()), col.push_back(row[row.size() - 2]), qv.push_back(qv.back());
            }
            const std::string name = "qc" + std::to_string(k);
            ASSERT_EQ(qc_append(p->qconstrs, static_cast<int>(lin.size()),
                                static_cast<int>(row.size()), pick(-8, 8) / 2.0,
                                pick(0, 1) ? 'L' : 'G', lin.data(), lv.data(), row.data(),
                                col.data(), qv.data(), name.c_str()),
                      0);
        }
        lp_set_type_from_data(p);
        for (int w = 0; w < 2; ++w) {
            const double rhs[2] = {pick(-4, 4) / 2.0, pick(-4, 4) / 2.0};
            const int beg[2] = {0, 1}, ind[3] = {pick(0, n - 1), 0, n - 1};
            const double val[3] = {1.5, -2, 3};
            ASSERT_EQ((w ? QVRaddlazyconstraints : QVRaddusercuts)(ce.env, lp, 2, n > 1 ? 3 : 2, rhs, w ? "GE" : "LE", beg, ind, val), 0);
        }
        if (pick(0, 1) && n > 1 && names_of(ce.env, lp, true, 1, 'x')[0] == "n0") {
            const int gone = pick(0, n - 1);
            Snapshot want = snapshot(ce.env, lp);
            SideParts parts = side_parts(ce.env, lp);
            const std::string name = "n" + std::to_string(gone);
            want.cols.erase(name);
            for (auto &[c, col] : want.cols) col.q.erase(name);
            for (auto &[type, members] : want.sets)
                std::erase_if(members, [&](const auto &m) { return m.first == name; });
            for (auto &q : parts.qcs) {
                q.lin.erase(name);
                std::erase_if(q.quad, [&](const auto &t) { return t.first.first == name || t.first.second == name; });
            }
            parts.pools[0].clear(), parts.pools[1].clear();
            ASSERT_EQ(QVRdelcols(ce.env, lp, gone, gone), 0);
            expect_same(want, snapshot(ce.env, lp));
            expect_same_parts(parts, side_parts(ce.env, lp));
        }
        const Snapshot written = snapshot(ce.env, lp);
        const SideParts parts = side_parts(ce.env, lp);
        for (const std::string suffix : {"sav", "mps", "lp"}) {
            SCOPED_TRACE(suffix);
            const std::string path = dir + "/m." + suffix;
            ASSERT_EQ(QVRwriteprob(ce.env, lp, path.c_str(), nullptr), 0) << ce.error;
            int status = 0;
            QVRLPptr back = QVRcreateprob(ce.env, &status, "back");
            ASSERT_EQ(QVRreadcopyprob(ce.env, back, path.c_str(), nullptr), 0) << ce.error;
            // Sets that lost all their members come back as sets without members.
            expect_same(expected(written, suffix), snapshot(ce.env, back));
            SideParts want_parts = parts;
            if (suffix == "mps") want_parts.pools[0].clear(), want_parts.pools[1].clear();
            expect_same_parts(want_parts, side_parts(ce.env, back));
            QVRfreeprob(ce.env, &back);
        }
        QVRfreeprob(ce.env, &lp);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
