// Runs the MPS array reader on a file or a text and keeps every output for inspection.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "io_env.h"
#include "qovra.h"

// Calls the array reader with the addresses of its own pointers and sizes, so a test can look at
// the raw outputs and at the return code. The read method picks one of two entry points, read_rim
// also asks for the rim arrays, and read_text puts a text in a temporary file and hands it to one
// of these. The senses and coef methods interpret the arrays a read has filled. The object owns
// those arrays until its destructor frees them. A read overwrites the pointers without freeing
// them, so use one object per read and do not copy it.
struct MpsResult {
    // Stays -1 until one of the reads stores the library's return code here.
    int status = -1;
    int ncols = 0, nrows = 0, objsen = 0;
    double *obj = nullptr, *rhs = nullptr, *matval = nullptr, *lb = nullptr, *ub = nullptr,
           *rngval = nullptr;
    char *sense = nullptr;
    int *matbeg = nullptr, *matcnt = nullptr, *matind = nullptr;
    char *probname = nullptr, *objname = nullptr, *rhsname = nullptr, *rngname = nullptr,
         *bndname = nullptr;
    char **colname = nullptr, **rowname = nullptr;
    char *colstore = nullptr, *rowstore = nullptr;
    int colspace = 0, rowspace = 0, nzspace = 0, colnamespace = 0, rownamespace = 0;
    char *ctype = nullptr, *sostype = nullptr;
    int numsos = 0, numsosnz = 0;
    int *sosbeg = nullptr, *sosind = nullptr;
    double *soswt = nullptr;

    // Rim outputs (read_rim).
    int nrim = 0, rimspace = 0, rimnzspace = 0, rimnamespace = 0;
    int *rimrows = nullptr, *rimtypes = nullptr, *rimbeg = nullptr, *rimcnt = nullptr,
        *rimind = nullptr;
    double *rimval = nullptr;
    char **rimname = nullptr;
    char *rimstore = nullptr;

    // Uses the call without column types or SOSs, so ctype and the sos fields keep their null and
    // zero defaults.
    void read_rim(QVRENVptr env, const std::string &path) {
        status = QVRmpsread(env, path.c_str(), &ncols, &nrows, &nrim, &objsen, &obj, &rhs, &sense,
                            &matbeg, &matcnt, &matind, &matval, &lb, &ub, &rngval, &rimrows,
                            &rimtypes, &rimbeg, &rimcnt, &rimind, &rimval, &probname, &objname,
                            &rhsname, &rngname, &bndname, &colname, &colstore, &rowname,
                            &rowstore, &rimname, &rimstore, &colspace, &rowspace, &nzspace,
                            &rimspace, &rimnzspace, &colnamespace, &rownamespace, &rimnamespace);
    }
    // integer = 1 reads column types and SOSs too.
    void read(QVRENVptr env, const std::string &path, int integer = 1) {
        // Any nonzero value takes the first branch. Both calls pass nullptr in the rim positions,
        // so the rim fields keep their defaults.
        if (integer)
            status = QVRmpsmread(env, path.c_str(), &ncols, &nrows, nullptr, &objsen, &obj, &rhs,
                                 &sense, &matbeg, &matcnt, &matind, &matval, &lb, &ub, &rngval,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &probname,
                                 &objname, &rhsname, &rngname, &bndname, &colname, &colstore,
                                 &rowname, &rowstore, nullptr, nullptr, &colspace, &rowspace,
                                 &nzspace, nullptr, nullptr, &colnamespace, &rownamespace,
                                 nullptr, &ctype, &numsos, &numsosnz, &sostype, &sosbeg,
                                 &sosind, &soswt);
        else
            status = QVRmpsread(env, path.c_str(), &ncols, &nrows, nullptr, &objsen, &obj, &rhs,
                                &sense, &matbeg, &matcnt, &matind, &matval, &lb, &ub, &rngval,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &probname,
                                &objname, &rhsname, &rngname, &bndname, &colname, &colstore,
                                &rowname, &rowstore, nullptr, nullptr, &colspace, &rowspace,
                                &nzspace, nullptr, nullptr, &colnamespace, &rownamespace,
                                nullptr);
    }
    // Writes text to a temporary file and reads it.
    // integer = 2 reads in rim mode.
    void read_text(QVRENVptr env, const std::string &text, int integer = 1) {
        // The running test's name is part of the path, so this must be called from inside a test,
        // where current_test_info() is not null.
        std::string path = testing::TempDir() + "qovra_mps_" +
                           testing::UnitTest::GetInstance()->current_test_info()->name() + ".mps";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the read opens it. Binary mode keeps the line ends exactly as the test
        // wrote them.
        std::ofstream(path, std::ios::binary) << text;
        if (integer == 2)
            read_rim(env, path);
        else
            read(env, path, integer);
        std::remove(path.c_str());
    }
    // The length comes from nrows, so sense needs no terminating zero.
    std::string senses() const { return sense ? std::string(sense, nrows) : ""; }
    // Coefficient of (row, col), 0 when absent.
    double coef(int row, int col) const {
        // Column col occupies matcnt[col] entries from matbeg[col]: with a start of 5 and a count
        // of 3, entries 5, 6 and 7 are searched. The first match wins if a row is repeated. Needs
        // a read that has filled the matrix arrays and a col below ncols.
        for (int k = matbeg[col]; k < matbeg[col] + matcnt[col]; ++k)
            if (matind[k] == row) return matval[k];
        return 0.0;
    }
    ~MpsResult() {
        // Pointers the chosen read did not fill are still null and go through the same loop. A new
        // pointer output must be added here too, or it leaks.
        void *blocks[] = {obj,      rhs,     matval,  lb,      ub,      rngval,   sense,
                          matbeg,   matcnt,  matind,  probname, objname, rhsname, rngname,
                          bndname,  colname, rowname, colstore, rowstore, ctype,  sostype,
                          sosbeg,   sosind,  soswt,   rimrows, rimtypes, rimbeg,  rimcnt,
                          rimind,   rimval,  rimname, rimstore};
        for (void *b : blocks) QVRfree(b);
    }
};
