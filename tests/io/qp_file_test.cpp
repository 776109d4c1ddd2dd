// Q-only files: the written layout, reading back (negated for a maximisation), the reader's
// errors and warnings, installing a file's Q in a problem, the public QP models through Q-only
// and SAV files, and mutated files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../env/data_dir.h"
#include "env/random.h"
#include "io_env.h"
#include "model/model.h"
#include "qovra.h"
#include "tiny_lp.h"

namespace {

using QEntries = std::map<std::pair<int, int>, double>;   // (row, column) -> value

// The arrays QVRqpread hands out, freed at the end.
struct QpRead {
    // Starts nonzero so that a read counts as successful only once QVRqpread has returned 0.
    int status = -1;
    // The call fills these four pointers and the object owns them from then on. Keep one object
    // per read: a copy would hold the same pointers and free the arrays twice.
    int *beg = nullptr, *cnt = nullptr, *ind = nullptr;
    double *val = nullptr;
    // Goes in as the spare room wanted and comes back as the total length of ind and val, so 4
    // entries read with a room of 3 give 7.
    int space = 0;

    QpRead(QVRENVptr env, const std::string &path, int numcols, int colspace,
           const char *const *names, int room = 0) {
        space = room;
        // The call's result is only stored, so that a test can expect a failure as well as a
        // success. The const_cast is there because the parameter takes char ** while the tests
        // hold constant names; names may also be null.
        status = QVRqpread(env, path.c_str(), numcols, colspace, const_cast<char **>(names), &beg,
                           &cnt, &ind, &val, &space);
    }
    ~QpRead() { QVRfree(beg), QVRfree(cnt), QVRfree(ind), QVRfree(val); }
    // Call this only after a status of 0, since beg is null after a refused read. Each column is
    // walked by its own start and count, so unused room between or behind the columns does not
    // matter. The map drops the order of the entries but keeps an entry whose value is 0.
    QEntries entries(int ncols) const {
        QEntries q;
        for (int j = 0; j < ncols; ++j)
            for (int k = beg[j]; k < beg[j] + cnt[j]; ++k) q[{ind[k], j}] = val[k];
        return q;
    }
};

// Every entry of lp's Q through QVRgetquad.
QEntries quad_entries(QVRENVptr env, QVRLPptr lp) {
    const int n = QVRgetnumcols(env, lp), nz = QVRgetnumqpnz(env, lp);
    // The extra element keeps data() usable and the room passed below at least 1 when Q has no
    // entries.
    std::vector<int> beg(static_cast<size_t>(std::max(n, 1))), ind(static_cast<size_t>(nz) + 1);
    std::vector<double> val(static_cast<size_t>(nz) + 1);
    int nzcnt = 0, surplus = 0;
    QEntries q;
    // With no columns the range 0 to n - 1 would end at -1, so the empty map is returned before
    // the call.
    if (n == 0) return q;
    EXPECT_EQ(QVRgetquad(env, lp, &nzcnt, beg.data(), ind.data(), val.data(), nz + 1, &surplus,
                         0, n - 1),
              0);
    // QVRgetquad gives starts but no counts, so a column ends where the next one starts and the
    // last one ends at nzcnt. For TINYQP beg is {0, 2} and nzcnt is 4: column 0 takes positions 0
    // and 1, column 1 takes 2 and 3.
    for (int j = 0; j < n; ++j)
        for (int k = beg[j]; k < (j + 1 < n ? beg[j + 1] : nzcnt); ++k) q[{ind[k], j}] = val[k];
    return q;
}

// TINYQP: min x1^2 + x1*x2 + x2^2 (Q = [2 1; 1 2] in x'Qx/2) subject to x1 + x2 >= 1.
QVRLPptr make_tinyqp(QVRENVptr env, bool names = true) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "tinyqp");
    // Both columns have a single entry of 1 in row 0, which makes the constraint x1 + x2 >= 1. An
    // upper bound of 1e20 means none.
    double obj[2] = {0, 0}, rhs[1] = {1}, val[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {1e20, 1e20};
    char sense[1] = {'G'};
    int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 0};
    const char *cn[2] = {"x1", "x2"};
    // Without names a null list is passed, so the problem stores none; the tests of default and
    // missing names rely on this.
    EXPECT_EQ(QVRcopylpwnames(env, lp, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub,
                              nullptr, names ? const_cast<char **>(cn) : nullptr, nullptr),
              0);
    // Q is given in full, both triangles, column by column: positions 0 and 1 are column 0 with
    // values 2 and 1, positions 2 and 3 are column 1 with values 1 and 2. Halving x'Qx turns the
    // two off-diagonal 1s into the single term x1*x2.
    int qb[2] = {0, 2}, qc[2] = {2, 2}, qi[4] = {0, 1, 0, 1};
    double qv[4] = {2, 1, 1, 2};
    EXPECT_EQ(QVRcopyquad(env, lp, qb, qc, qi, qv), 0);
    return lp;
}

const char *kColumns[2] = {"x1", "x2"};
// The off-diagonal pair appears under both (1, 0) and (0, 1), because the reader returns the whole
// matrix even where a file lists one triangle.
const QEntries kTinyQ = {{{0, 0}, 2}, {{1, 0}, 1}, {{0, 1}, 1}, {{1, 1}, 2}};

TEST_F(FileTest, QpFileLayoutAndReadBack) {
    QVRLPptr lp = make_tinyqp(c.env);
    const std::string q = path("q.qp");
    ASSERT_EQ(QVRqpwrite(c.env, lp, q.c_str()), 0) << c.error;
    EXPECT_EQ(read_file(q), "NAME          tinyqp\n"
                            "QMATRIX\n"
                            "    x1        x1                   2\n"
                            "    x1        x2                   1\n"
                            "    x2        x1                   1\n"
                            "    x2        x2                   2\n"
                            "ENDATA\n");
    EXPECT_EQ(c.warning, "");
    {
        // Room for 5 columns is allowed although the file is read over 2; the column space may
        // exceed the number of columns but not fall below it.
        QpRead r(c.env, q, 2, 5, kColumns, 3);
        ASSERT_EQ(r.status, 0) << c.error;
        EXPECT_EQ(r.entries(2), kTinyQ);
        EXPECT_EQ(r.space, 4 + 3);   // the entries read and the room asked for
    }
    // Each column's entries come back by row, whatever order the file lists them in.
    write_file(q, "NAME  q\nQMATRIX\n    x2  x2  2\n    x2  x1  1\n    x1  x2  1\n"
                  "    x1  x1  2\nENDATA\n");
    {
        QpRead r(c.env, q, 2, 2, kColumns);
        ASSERT_EQ(r.status, 0) << c.error;
        // The raw arrays are compared here because entries() goes through a sorted map and would
        // hide a wrong order. Column 0 must hold rows 0, 1 with values 2, 1, and column 1 the same
        // rows with values 1, 2.
        for (int j = 0; j < 2; ++j) {
            EXPECT_EQ(std::vector<int>(r.ind + r.beg[j], r.ind + r.beg[j] + r.cnt[j]),
                      (std::vector<int>{0, 1}));
            EXPECT_EQ(std::vector<double>(r.val + r.beg[j], r.val + r.beg[j] + r.cnt[j]),
                      (std::vector<double>{j == 0 ? 2.0 : 1.0, j == 0 ? 1.0 : 2.0}));
        }
    }
    // A maximisation writes -Q, which reads back as such; so does the compressed file.
    ASSERT_EQ(QVRchgobjsen(c.env, lp, -1), 0);
    const std::string gz = path("max.qp.gz");
    ASSERT_EQ(QVRqpwrite(c.env, lp, gz.c_str()), 0) << c.error;
    QpRead r(c.env, gz, 2, 2, kColumns);
    ASSERT_EQ(r.status, 0) << c.error;
    QEntries negated = kTinyQ;
    // Negating both triangles and the diagonal gives the expected matrix, since the file carries
    // no sense and the sign is the only trace of the maximisation.
    for (auto &e : negated) e.second = -e.second;
    EXPECT_EQ(r.entries(2), negated);
    QVRfreeprob(c.env, &lp);
}

// Columns without names are written and read by their default names.
TEST_F(FileTest, QpFileDefaultNames) {
    QVRLPptr lp = make_tinyqp(c.env, false);
    const std::string q = path("unnamed.qp");
    ASSERT_EQ(QVRqpwrite(c.env, lp, q.c_str()), 0) << c.error;
    EXPECT_EQ(c.warning, "Default variable names x1, x2 ... to be created.\n");
    EXPECT_NE(read_file(q).find("    x2        x1                   1\n"), std::string::npos);
    // A null name list makes the reader match against x1 and x2, the same names the writer has
    // just generated.
    QpRead r(c.env, q, 2, 2, nullptr);
    ASSERT_EQ(r.status, 0) << c.error;
    EXPECT_EQ(r.entries(2), kTinyQ);
    const char *partly[2] = {nullptr, "x2"};   // a missing name is its default name
    QpRead p(c.env, q, 2, 2, partly);
    ASSERT_EQ(p.status, 0) << c.error;
    EXPECT_EQ(p.entries(2), kTinyQ);
    QVRfreeprob(c.env, &lp);
}

TEST_F(FileTest, QpFileErrors) {
    const struct {
        const char *name;
        const char *text;
        int status;
        const char *error;
    } cases[] = {
        {"no NAME line", "QMATRIX\n    x1  x1  2\nENDATA\n", 1441,
         "QOVRA Error  1441: Line 1: No NAME section.\n"},
        {"no section header", "NAME  q\nCOLUMNS\n    x1  x1  2\nENDATA\n", 1461,
         "QOVRA Error  1461: Line 2: No QMATRIX section.\n"},
        {"pair listed in both triangles", "NAME  q\nQUADOBJ\n    x1  x2  1\n    x2  x1  1\nENDATA\n",
         5011, "QOVRA Error  5011: Duplicate entry in 'objective' for pair 'x1' and 'x2'.\n"},
        {"bad number", "NAME  q\nQMATRIX\n    x1  x1  2..5\nENDATA\n", 1434, "Line 3"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // Messages pile up in c.error, so it is emptied for each case; otherwise the count of
        // exactly one error below would include earlier cases.
        c.clear();
        const std::string q = path("bad.qp");
        write_file(q, k.text);
        QpRead r(c.env, q, 2, 2, kColumns);
        EXPECT_EQ(r.status, k.status);
        EXPECT_NE(c.error.find(k.error), std::string::npos) << c.error;
        EXPECT_EQ(count_of(c.error, "QOVRA Error"), 1) << c.error;
        // A refused read must leave the caller's pointers null, so there is nothing to free and no
        // half-built matrix to use.
        EXPECT_EQ(r.beg, nullptr);
        EXPECT_EQ(r.val, nullptr);
        EXPECT_EQ(r.space, 0);
    }
}

// QUADOBJ lists one triangle; unknown names are skipped with twenty warnings and a count of
// the rest; a file without ENDATA (and with an empty value field) still gives its matrix.
TEST_F(FileTest, QpFileWarnings) {
    // The x2 x1 entry must come back in both triangles for the result to equal kTinyQ. The valid
    // x2 x2 entry added after the unknown names shows that reading goes on past the warnings.
    std::string unknown = "NAME  q\nQUADOBJ\n    x1  x1  2\n    x2  x1  1\n";
    for (int k = 0; k < 25; ++k) unknown += "    x1  nope" + std::to_string(k) + "  1\n";
    unknown += "    x2  x2  2\nENDATA\n";
    const std::string q = path("warn.qp");
    write_file(q, unknown);
    {
        QpRead r(c.env, q, 2, 2, kColumns);
        ASSERT_EQ(r.status, 0) << c.error;
        EXPECT_EQ(r.entries(2), kTinyQ);
        EXPECT_EQ(count_of(c.warning, "Warning, line "), 20);
        EXPECT_NE(c.warning.find("Warning, line 5:  'nope0' is not a variable.\n"),
                  std::string::npos);
        EXPECT_EQ(c.warning.substr(c.warning.rfind("Warning, line")),
                  "Warning, line 24:  'nope19' is not a variable.\n"
                  "5 quadratic matrix warnings not printed.\n");
    }
    c.clear();
    write_file(q, "NAME  q\nQMATRIX\n    x1  x1  2\n    x2  x2\n");
    QpRead r(c.env, q, 2, 2, kColumns);
    ASSERT_EQ(r.status, 0) << c.error;
    // The x2 x2 line has no value and is stored as an explicit 0. The map comparison tells that
    // apart from a missing entry.
    EXPECT_EQ(r.entries(2), (QEntries{{{0, 0}, 2}, {{1, 1}, 0}}));
    EXPECT_EQ(c.warning, "Line 4:  Unrecognized section indicator.\n"
                         "Warning:  'ENDATA' missing.\n"
                         "Warning:  Empty numeric fields read as zeros.\n");
}

TEST_F(FileTest, QpFileArgumentAndWriteErrors) {
    const std::string q = path("q.qp");
    QVRLPptr lp = make_tinyqp(c.env);
    // The file is written first, so the refusals below come from the arguments and not from a file
    // that cannot be opened.
    ASSERT_EQ(QVRqpwrite(c.env, lp, q.c_str()), 0);
    int *b = nullptr, *n = nullptr, *i = nullptr, space = 0;
    double *v = nullptr;
    // The first three calls break the column counts: none at all, space for 2 when 3 are asked
    // for, and a negative number.
    EXPECT_EQ(QVRqpread(c.env, q.c_str(), 0, 0, nullptr, &b, &n, &i, &v, &space), 1003);
    EXPECT_EQ(QVRqpread(c.env, q.c_str(), 3, 2, nullptr, &b, &n, &i, &v, &space), 1003);
    EXPECT_EQ(QVRqpread(c.env, q.c_str(), -1, 2, nullptr, &b, &n, &i, &v, &space), 1003);
    EXPECT_EQ(QVRqpread(c.env, nullptr, 2, 2, nullptr, &b, &n, &i, &v, &space), 1004);
    EXPECT_EQ(QVRqpread(c.env, q.c_str(), 2, 2, nullptr, &b, &n, nullptr, &v, &space), 1004);
    // A negative room is refused with the same code as a bad column count.
    space = -1;
    EXPECT_EQ(QVRqpread(c.env, q.c_str(), 2, 2, nullptr, &b, &n, &i, &v, &space), 1003);
    EXPECT_EQ(QVRqpread(nullptr, q.c_str(), 2, 2, nullptr, &b, &n, &i, &v, &space), 1002);
    c.clear();
    // space is read as well as written, so the -1 has to go before the next call; the absent file
    // is then the only thing wrong with it.
    space = 0;
    EXPECT_EQ(QVRqpread(c.env, path("absent").c_str(), 2, 2, nullptr, &b, &n, &i, &v, &space),
              1423);
    EXPECT_EQ(b, nullptr);

    c.clear();
    EXPECT_EQ(QVRqpwrite(c.env, lp, ""), 1421);
    EXPECT_EQ(QVRqpwrite(c.env, lp, nullptr), 1421);
    EXPECT_EQ(c.error, "QOVRA Error  1421: File name not specified.\n"
                       "QOVRA Error  1421: File name not specified.\n");
    const std::string unwritable = "/nonexistent-qovra-folder/q.qp";
    c.clear();
    EXPECT_EQ(QVRqpwrite(c.env, lp, unwritable.c_str()), 1422);
    EXPECT_EQ(c.error, "QOVRA Error  1422: Could not open file '" + unwritable + "' for writing.\n");
    // A long name is printed cut to 255 characters.
    const std::string long_name = "/nonexistent-qovra-folder/" + std::string(300, 'q');
    c.clear();
    EXPECT_EQ(QVRqpwrite(c.env, lp, long_name.c_str()), 1422);
    EXPECT_EQ(c.error,
              "QOVRA Error  1422: Could not open file '" + long_name.substr(0, 255) + "' for writing.\n");
    // An LP without a Q is refused even though the path can be written.
    QVRLPptr plain = make_tiny(c.env);
    c.clear();
    EXPECT_EQ(QVRqpwrite(c.env, plain, q.c_str()), 5004);
    EXPECT_EQ(c.error, "QOVRA Error  5004: Not a quadratic program.\n");
    QVRfreeprob(c.env, &plain);
    QVRfreeprob(c.env, &lp);
}

TEST_F(FileTest, ReadCopyQpInstallsTheFilesQ) {
    QVRLPptr qp = make_tinyqp(c.env);
    const std::string q = path("tiny.qp");
    ASSERT_EQ(QVRqpwrite(c.env, qp, q.c_str()), 0);
    // An LP over the same column names becomes the QP.
    int status = 0;
    QVRLPptr lp = QVRcreateprob(c.env, &status, "lp");
    double obj[2] = {0, 0}, lb[2] = {0, 0}, ub[2] = {1e20, 1e20};
    // The names matter here: QVRreadcopyqp matches the file's entries to the problem's own column
    // names. No rows are needed.
    ASSERT_EQ(QVRnewcols(c.env, lp, 2, obj, lb, ub, nullptr, const_cast<char **>(kColumns)), 0);
    ASSERT_EQ(QVRreadcopyqp(c.env, lp, q.c_str()), 0) << c.error;
    EXPECT_EQ(QVRgetprobtype(c.env, lp), 5);
    EXPECT_EQ(quad_entries(c.env, lp), quad_entries(c.env, qp));
    EXPECT_EQ(quad_entries(c.env, lp), kTinyQ);

    // Unlike QVRqpread with a null name list, installing does not fall back on default names, so
    // the call fails although x1 and x2 would match the file.
    QVRLPptr unnamed = make_tinyqp(c.env, false);
    c.clear();
    EXPECT_EQ(QVRreadcopyqp(c.env, unnamed, q.c_str()), 1219);
    EXPECT_EQ(c.error, "QOVRA Error  1219: No names exist.\n");
    // A fixed problem is not a single problem, whatever its working problem is.
    Problem *p = reinterpret_cast<Problem *>(unnamed);
    p->type = PROB_FIXED_MILP;
    // lp is only lent to unnamed for this one call. The link and the type are both put back before
    // the frees, because lp is freed by its own call.
    p->sub = reinterpret_cast<Problem *>(lp);
    EXPECT_EQ(QVRreadcopyqp(c.env, unnamed, q.c_str()), 1023);
    p->sub = nullptr;
    p->type = PROB_QP;
    EXPECT_EQ(QVRreadcopyqp(c.env, nullptr, q.c_str()), 1009);
    QVRfreeprob(c.env, &unnamed), QVRfreeprob(c.env, &lp), QVRfreeprob(c.env, &qp);
}

// Every public QP model: its Q through a Q-only file (read into arrays and into the problem)
// and through SAV and compressed SAV files comes back entry for entry.
TEST_F(FileTest, PublicQpModelsRoundTrip) {
    const std::string folder = test_data_dir() + "/maros-meszaros";
    // The models are optional data, so an absent folder skips the test; a folder that exists but
    // holds no model fails it through the count at the end.
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " is absent";
    int models = 0;
    for (const auto &e : std::filesystem::directory_iterator(folder)) {
        const std::string file = e.path().string();
        if (!file.ends_with(".qps.gz")) continue;
        SCOPED_TRACE(file);
        int status = 0;
        QVRLPptr lp = QVRcreateprob(c.env, &status, "m");
        ASSERT_EQ(QVRreadcopyprob(c.env, lp, file.c_str(), nullptr), 0) << c.error;
        // Taken before the problem is touched, as the reference for every later comparison. The
        // values are compared exactly, so a coefficient that the text file rounds would fail. The
        // match also needs a minimisation, since QVRqpwrite negates Q otherwise.
        const QEntries q = quad_entries(c.env, lp);
        const int n = QVRgetnumcols(c.env, lp);
        const std::string qfile = path("m.qp");
        ASSERT_EQ(QVRqpwrite(c.env, lp, qfile.c_str()), 0) << c.error;
        {
            // The column names are taken straight from the problem's data, the same names the file
            // was written from.
            QpRead r(c.env, qfile, n, n, reinterpret_cast<Problem *>(lp)->data->colnames);
            ASSERT_EQ(r.status, 0) << c.error;
            EXPECT_EQ(r.entries(n), q);
        }
        // The problem already has this Q, so the equality below also shows that the file's matrix
        // replaces the old one and is not added to it.
        ASSERT_EQ(QVRreadcopyqp(c.env, lp, qfile.c_str()), 0) << c.error;
        EXPECT_EQ(quad_entries(c.env, lp), q);
        for (const char *name : {"m.sav", "m.sav.gz"}) {
            ASSERT_EQ(QVRsavwrite(c.env, lp, path(name).c_str()), 0) << c.error;
            QVRLPptr back = QVRcreateprob(c.env, &status, "back");
            ASSERT_EQ(QVRreadcopyprob(c.env, back, path(name).c_str(), nullptr), 0) << c.error;
            EXPECT_EQ(quad_entries(c.env, back), q) << name;
            QVRfreeprob(c.env, &back);
        }
        QVRfreeprob(c.env, &lp);
        ++models;
    }
    EXPECT_GT(models, 0);
}

// Mutated Q-only files give a status, never a crash (run it under the sanitizers); what reads
// holds column lists inside the room handed out, over the columns asked for.
TEST_F(FileTest, MutatedQpFilesAreReadOrRefusedCleanly) {
    QVRLPptr lp = make_tinyqp(c.env);
    const std::string seed_path = path("seed.qp");
    ASSERT_EQ(QVRqpwrite(c.env, lp, seed_path.c_str()), 0);
    const std::string seed = read_file(seed_path);
    // A second starting text, so that both section kinds are mutated: the written seed uses
    // QMATRIX, this one lists a single triangle under QUADOBJ.
    const std::string quadobj = "NAME x\nQUADOBJ\n    x1  x2  1.5e3\n    x2  x2  -4\n"
                                "    x1  x1  1\nENDATA\n";
    // A fixed start gives the same mutants on each run, so a failing one can be reproduced.
    uint32_t state = 4711;
    auto next = [&](uint32_t n) {
        return static_cast<uint32_t>(rng_next_int_state(&state)) * 32768u % n;
    };
    // The list of pieces keeps a pointer into this string, so it has to be declared first and stay
    // unchanged.
    const std::string long_name(300, 'n');
    const char *pieces[] = {" ", "\n", "x1", "x2", "1e400", "QMATRIX\n", "ENDATA", "*",
                            long_name.c_str(), "\t", "-", "NAME"};
    const std::string mutant_path = path("mutant.qp");
    int read_ok = 0;
    for (int k = 0; k < 400; ++k) {
        // The text alternates with k % 2 and the mutation with k % 3, so six rounds cover each
        // pairing: k = 1 inserts into the QMATRIX seed, k = 2 cuts the QUADOBJ text.
        std::string b = k % 2 ? seed : quadobj;
        switch (k % 3) {
        case 0:   // a few random bytes
            for (int t = 0; t < 3; ++t) b[next(static_cast<uint32_t>(b.size()))] =
                static_cast<char>(next(256));
            break;
        case 1:   // a piece of the grammar inserted anywhere
            b.insert(next(static_cast<uint32_t>(b.size())), pieces[next(12)]);
            break;
        default:  // cut short
            // The new length is a remainder of the old one and so smaller: at least the last
            // character goes.
            b.resize(next(static_cast<uint32_t>(b.size())));
            break;
        }
        write_file(mutant_path, b);
        QpRead r(c.env, mutant_path, 2, 3, kColumns, static_cast<int>(next(4)));
        // A refusal is a valid outcome; the destructor of r runs on this path too, so each round
        // releases what it read.
        if (r.status != 0) continue;
        ++read_ok;
        ASSERT_NE(r.beg, nullptr);
        // Runs over the 3 columns of space, not just the 2 read, so the spare column must have a
        // valid start and count as well. Row indices still have to stay below 2.
        for (int j = 0; j < 3; ++j) {
            ASSERT_GE(r.beg[j], 0);
            ASSERT_LE(r.beg[j] + r.cnt[j], r.space);
            for (int t = r.beg[j]; t < r.beg[j] + r.cnt[j]; ++t) {
                ASSERT_GE(r.ind[t], 0);
                ASSERT_LT(r.ind[t], 2);
            }
        }
    }
    // Without one successful read the checks in the loop would never have run and the test would
    // pass without showing anything.
    EXPECT_GT(read_ok, 0);
    QVRfreeprob(c.env, &lp);
}

}  // namespace
