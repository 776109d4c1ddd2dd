// The leading part of tree files: the header that identifies the model and the presolve block,
// and the checks a reader makes against the problem before anything is restored.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "env/error_codes.h"
#include "io_env.h"
#include "io/tree_file.h"
#include "model/model.h"
#include "qovra.h"
#include "solve/problem_changes.h"

namespace {

// Three columns (x0 binary, x1 continuous, x2 integer) in two rows.
QVRLPptr small_mip(QVRENVptr env, int extra_cols = 0) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "tre");
    const int n = 3 + extra_cols;
    double obj[4] = {1, 2, 3, 4};
    char ctype[5] = "BCIC";
    const char *names[4] = {"x0", "x1", "x2", "x3"};
    EXPECT_EQ(QVRnewcols(env, lp, n, obj, nullptr, nullptr, ctype, const_cast<char **>(names)),
              0);
    const double rhs[2] = {4, 5};
    const char sense[2] = {'L', 'G'};
    const int beg[2] = {0, 3};
    const int ind[5] = {0, 1, 2, 1, 2};
    const double val[5] = {1, 1, 1, 2, 1};
    EXPECT_EQ(QVRaddrows(env, lp, 0, 2, 5, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    EXPECT_EQ(solve_problem_make_current(reinterpret_cast<Environment *>(env),
                                         reinterpret_cast<Problem *>(lp)), 0);
    return lp;
}

Problem *prob(QVRLPptr lp) { return reinterpret_cast<Problem *>(lp); }

std::string header_of(QVRENVptr env, QVRLPptr lp) {
    FILE *f = tmpfile();
    TrePresolveBlock block;
    EXPECT_EQ(tre_write_header(env, prob(lp), f, &block), 0);
    std::string bytes(static_cast<size_t>(ftell(f)), '\0');
    rewind(f);
    EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
    return bytes;
}

int read_back(QVRENVptr env, QVRLPptr lp, const std::string &bytes, TrePresolveBlock *b,
              double epint = 1e-5) {
    FILE *f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    const int status = tre_read_header(env, prob(lp), f, "run.tre", epint, b);
    fclose(f);
    return status < 0 ? -status : status;
}

void put_int(std::string *bytes, size_t at, int32_t v) { memcpy(bytes->data() + at, &v, 4); }

// Offset of the presolve block: version, name length, no name, five counts, two columns.
constexpr size_t kPresolveAt = 3 + 4 + 5 * 4 + 2 * 4;

TEST(TreeHeader, RoundTripAndModelChecks) {
    CapturedEnv c;
    QVRLPptr lp = small_mip(c.env);
    const std::string bytes = header_of(c.env, lp);
    ASSERT_EQ(bytes.size(), kPresolveAt + 4 * 13 + 8 * 4 + 8);
    TrePresolveBlock b;
    EXPECT_EQ(read_back(c.env, lp, bytes, &b), 0);
    EXPECT_EQ(b.presolved, 0);

    // A cut-short file at every length is a short read, never more.
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_EQ(read_back(c.env, lp, bytes.substr(0, n), &b), Err::ShortTreFile) << n;

    // Another version is refused before anything else is read; unprintable bytes escaped.
    c.clear();
    std::string other = bytes.substr(0, 3);
    other[2] = '\x01';
    EXPECT_EQ(read_back(c.env, lp, other, &b), Err::TreVersion);
    EXPECT_NE(c.error.find("Can't read TRE file written by QOVRA 90\\x01"), std::string::npos)
        << c.error;

    // Name lengths outside 0..510.
    for (int32_t len : {600, -1}) {
        std::string bad = bytes;
        put_int(&bad, 3, len);
        c.clear();
        EXPECT_EQ(read_back(c.env, lp, bad, &b), Err::TreIncompatible);
        EXPECT_NE(c.error.find("File 'run.tre' has an incompatible format"), std::string::npos);
    }

    // One more column and one more row: both mismatches are reported, the first decides.
    QVRLPptr wider = small_mip(c.env, 1);
    const double rhs = 1;
    ASSERT_EQ(QVRaddrows(c.env, wider, 0, 1, 0, &rhs, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr), 0);
    ASSERT_EQ(solve_problem_make_current(c.env, prob(wider)), 0);
    c.clear();
    EXPECT_EQ(read_back(c.env, wider, bytes, &b), Err::TreCols);
    EXPECT_EQ(count_of(c.error, "does not match the current problem."), 2) << c.error;
    EXPECT_NE(c.error.find("Number of constraints in TRE file:        2"), std::string::npos);

    // A saved integer column made continuous is named.
    QVRLPptr changed = small_mip(c.env);
    const int idx[2] = {1, 2};
    const char types[2] = {'I', 'C'};
    ASSERT_EQ(QVRchgctype(c.env, changed, 2, idx, types), 0);
    ASSERT_EQ(solve_problem_make_current(c.env, prob(changed)), 0);
    c.clear();
    EXPECT_EQ(read_back(c.env, changed, bytes, &b), Err::TreVarType);
    EXPECT_NE(c.error.find("for variable 'x2'"), std::string::npos) << c.error;

    // Listed columns out of order or outside the problem.
    for (int32_t j : {0, 3, -1}) {
        std::string bad = bytes;
        put_int(&bad, kPresolveAt - 4, j);
        EXPECT_EQ(read_back(c.env, lp, bad, &b), Err::TreIncompatible) << j;
    }
    QVRfreeprob(c.env, &lp);
    QVRfreeprob(c.env, &wider);
    QVRfreeprob(c.env, &changed);
}

TEST(TreeHeader, PresolvedSettingsAreCompared) {
    CapturedEnv c;
    QVRLPptr lp = small_mip(c.env);
    const std::string plain = header_of(c.env, lp);
    // A run on the problem itself reads whatever the presolve settings are.
    ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_AGGFILL, 3), 0);
    TrePresolveBlock b;
    EXPECT_EQ(read_back(c.env, lp, plain, &b), 0);

    // The same block marked presolved, holding the settings now in force (EPINT given as the
    // comparison value the reader uses), except the aggregator fill stored as 10.
    int32_t ints[11];
    ints[0] = 1;
    const int nums[11] = {QVR_PARAM_PREIND,    QVR_PARAM_PREPASS,     QVR_PARAM_REDUCE,
                          QVR_PARAM_PRELINEAR, QVR_PARAM_AGGIND,      QVR_PARAM_DEPIND,
                          QVR_PARAM_COEREDIND, QVR_PARAM_EFFSLACKIND, QVR_PARAM_BNDSTRENIND,
                          QVR_PARAM_SYMMETRY,  QVR_PARAM_AGGFILL};
    for (int i = 0; i < 11; ++i) ASSERT_EQ(QVRgetintparam(c.env, nums[i], &ints[i]), 0);
    ints[10] = 10;
    double dbls[4] = {0, 0, 0, 1e-9};
    ASSERT_EQ(QVRgetdblparam(c.env, 1055, &dbls[0]), 0);
    ASSERT_EQ(QVRgetdblparam(c.env, QVR_PARAM_EPRHS, &dbls[1]), 0);
    ASSERT_EQ(QVRgetdblparam(c.env, QVR_PARAM_EPOPT, &dbls[2]), 0);
    int psd = 0;
    ASSERT_EQ(QVRgetintparam(c.env, QVR_PARAM_QPMAKEPSDIND, &psd), 0);
    std::string presolved = plain;
    put_int(&presolved, kPresolveAt, 1);
    memcpy(presolved.data() + kPresolveAt + 4, ints, sizeof ints);
    memcpy(presolved.data() + kPresolveAt + 4 + 48, dbls, sizeof dbls);
    put_int(&presolved, kPresolveAt + 4 + 48 + 32, psd);
    c.clear();
    EXPECT_EQ(read_back(c.env, lp, presolved, &b, 1e-9), Err::TrePresolve);
    EXPECT_EQ(count_of(c.error, "Presolve setting for "), 1) << c.error;
    EXPECT_NE(c.error.find("Presolve setting for aggregator fill "), std::string::npos);
    // With the fill in force equal, the block reads; another integrality tolerance fails.
    ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_AGGFILL, 10), 0);
    EXPECT_EQ(read_back(c.env, lp, presolved, &b, 1e-9), 0);
    EXPECT_EQ(b.presolved, 1);
    EXPECT_EQ(b.ints[10], 10);
    c.clear();
    EXPECT_EQ(read_back(c.env, lp, presolved, &b, 1e-6), Err::TrePresolve);
    EXPECT_NE(c.error.find("integrality tolerance"), std::string::npos);
    // A presolved flag other than 0 or 1 is not a tree file of ours.
    put_int(&presolved, kPresolveAt, 7);
    EXPECT_EQ(read_back(c.env, lp, presolved, &b, 1e-9), Err::TreIncompatible);
    QVRfreeprob(c.env, &lp);
}

}  // namespace
