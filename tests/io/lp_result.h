// Runs the LP array readers on a text or a file and keeps every output for inspection.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "io_env.h"
#include "qovra.h"

// A temporary file named after the running test (and a tag), removed when it goes.
struct TempFile {
    std::string path;
    // Call it inside a running test: outside one current_test_info() is null. Two files in one
    // test need different tags or suffixes, or they share a path.
    explicit TempFile(const std::string &text, const char *suffix = ".lp", const char *tag = "") {
        // The process id keeps runs of the suite side by side (other checkouts) apart.
        path = testing::TempDir() + "qovra_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name() + tag + suffix;
        // The stream is a temporary, so it is flushed and closed when this statement ends, before
        // a reader opens the path.
        std::ofstream(path, std::ios::binary) << text;
    }
    ~TempFile() { std::remove(path.c_str()); }
};

// Holds one read: a second read would overwrite the pointers and lose the first blocks. Everything
// starts null, 0 or -1, so the destructor can run after a read of any kind.
struct LpResult {
    int status = -1;
    int ncols = 0, nrows = 0, objsen = 0;
    double *obj = nullptr, *rhs = nullptr, *matval = nullptr, *lb = nullptr, *ub = nullptr;
    char *sense = nullptr, *objname = nullptr, *rhsname = nullptr;
    int *matbeg = nullptr, *matcnt = nullptr, *matind = nullptr;
    char **colname = nullptr, **rowname = nullptr;
    char *colstore = nullptr, *rowstore = nullptr;
    int colspace = 0, rowspace = 0, nzspace = 0, colnamespace = 0, rownamespace = 0;
    char *ctype = nullptr;
    int *qbeg = nullptr, *qcnt = nullptr, *qind = nullptr;
    double *qval = nullptr;
    int qspace = 0;

    // kind 0: QVRlpread, 1: QVRlpmread, 2: QVRlpqread.
    void read(QVRENVptr env, const char *path, int kind = 2) {
// The three readers take these 23 outputs in the same order; the kinds differ in what follows
// them.
#define LP_OUTS                                                                                   \
    &ncols, &nrows, &objsen, &obj, &rhs, &sense, &matbeg, &matcnt, &matind, &matval, &lb, &ub,   \
        &objname, &rhsname, &colname, &colstore, &rowname, &rowstore, &colspace, &rowspace,     \
        &nzspace, &colnamespace, &rownamespace
        // Kind 0 leaves ctype and the Q arrays null, and kind 1 leaves the Q arrays null.
        if (kind == 0) status = QVRlpread(env, path, LP_OUTS);
        else if (kind == 1) status = QVRlpmread(env, path, LP_OUTS, &ctype);
        else status = QVRlpqread(env, path, LP_OUTS, &ctype, &qbeg, &qcnt, &qind, &qval, &qspace);
#undef LP_OUTS
    }
    void read_text(QVRENVptr env, const std::string &text, int kind = 2) {
        // The file goes when f does, at the end of this call; the arrays read from it stay.
        TempFile f(text);
        read(env, f.path.c_str(), kind);
    }
    // A name that is absent gives -1, so check the result before using it as an index.
    int col(const std::string &name) const {
        for (int j = 0; j < ncols; ++j)
            if (name == colname[j]) return j;
        return -1;
    }
    std::string senses() const { return sense ? std::string(sense, nrows) : ""; }
    // Scans the entries of column j; an absent entry reads as 0, like a stored zero.
    double coef(int row, int j) const {
        for (int k = matbeg[j]; k < matbeg[j] + matcnt[j]; ++k)
            if (matind[k] == row) return matval[k];
        return 0.0;
    }
    double q(int i, int j) const {
        for (int k = qbeg[j]; k < qbeg[j] + qcnt[j]; ++k)
            if (qind[k] == i) return qval[k];
        return 0.0;
    }
    ~LpResult() {
        // The name pointers and the name text are separate blocks, and each is freed as a whole.
        void *blocks[] = {obj,     rhs,      matval,   lb,    ub,     sense, objname,
                          rhsname, matbeg,   matcnt,   matind, colname, rowname, colstore,
                          rowstore, ctype,   qbeg,     qcnt,  qind,   qval};
        for (void *b : blocks) QVRfree(b);
    }
};

// Q of a problem (at most 64 entries) as (row, column) -> value over its structural columns.
inline std::map<std::pair<int, int>, double> quad_of(QVRENVptr env, QVRLPptr lp) {
    const int n = QVRgetnumcols(env, lp);
    std::vector<int> beg(static_cast<size_t>(n)), ind(64);
    std::vector<double> val(64);
    int nzcnt = 0, surplus = 0;
    // A fatal assertion needs a void function, so a failure is recorded here and the map is still
    // built.
    EXPECT_EQ(QVRgetquad(env, lp, &nzcnt, beg.data(), ind.data(), val.data(), 64, &surplus, 0,
                         n - 1),
              0);
    std::map<std::pair<int, int>, double> q;
    // Only starts are returned: with beg {0, 2} and nzcnt 3, column 0 owns entries 0 and 1, and
    // column 1 entry 2.
    for (int j = 0; j < n; ++j)
        for (int k = beg[j]; k < (j + 1 < n ? beg[j + 1] : nzcnt); ++k) q[{ind[k], j}] = val[k];
    return q;
}
