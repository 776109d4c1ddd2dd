// Reads generated MPS files of growing size, writes each model back with the MPS writer and
// reads that file again, and prints the time per coefficient of each step, which stays flat
// when reader and writer are linear. Usage: bench_mps_read [largest coefficient count]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qovra.h"

// Drives one size at a time through a chain of steps: a generated file is read into plain arrays,
// loaded into a problem object, written out and read once more. One status variable links the
// steps, so a failure skips the steps after it and their times stay at -1. The generated model has
// ten row coefficients per column and about five columns per row, so its shape stays the same as
// the size grows.
static void write_model(const std::string &path, long nz) {
    const int per_col = 10;
    long ncols = nz / per_col;
    long nrows = ncols / 5 + 1;
    FILE *f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "NAME          gen\nROWS\n N  obj\n");
    for (long i = 0; i < nrows; ++i) std::fprintf(f, " L  r%ld\n", i);
    std::fprintf(f, "COLUMNS\n");
    for (long j = 0; j < ncols; ++j) {
        std::fprintf(f, "    x%ld  obj  1\n", j);
        for (int k = 0; k < per_col; ++k) {
            // The ten steps of nrows / 10 span less than nrows, so no row repeats: for nz 100000
            // there are 2001 rows, the step is 200 and the largest offset 1800. This needs at
            // least 10 rows, as the step would otherwise be 0.
            long row = (j * 7919 + k * (nrows / per_col)) % nrows;   // distinct within a column
            std::fprintf(f, "    x%ld  r%ld  %ld.5\n", j, row, k + 1L);
        }
    }
    std::fprintf(f, "RHS\n");
    for (long i = 0; i < nrows; ++i) std::fprintf(f, "    rhs  r%ld  10\n", i);
    std::fprintf(f, "BOUNDS\n");
    for (long j = 0; j < ncols; j += 3) std::fprintf(f, " UP bnd x%ld 4\n", j);
    std::fprintf(f, "ENDATA\n");
    std::fclose(f);
}

// Reads path with the array reader; the seconds taken, or -1 on failure.
static double timed_read(QVRENVptr env, const std::string &path, int *status) {
    int ncols, nrows, objsen, cs = 0, rs = 0, ns = 0, cns = 0, rns = 0;
    double *obj, *rhs, *matval, *lb, *ub, *rng;
    char *sense, *pn, *on, *rn, *gn, *bn, *cstore, *rstore;
    int *beg, *cnt, *ind;
    char **cname, **rname;
    auto t0 = std::chrono::steady_clock::now();
    *status = QVRmpsread(env, path.c_str(), &ncols, &nrows, nullptr, &objsen, &obj, &rhs, &sense,
                         &beg, &cnt, &ind, &matval, &lb, &ub, &rng, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, &pn, &on, &rn, &gn, &bn, &cname, &cstore,
                         &rname, &rstore, nullptr, nullptr, &cs, &rs, &ns, nullptr, nullptr, &cns,
                         &rns, nullptr);
    // Taken before the arrays are freed, so the time covers the read alone.
    double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The pointers above start uninitialised, so they are touched only after a successful read.
    if (*status) return -1;
    void *blocks[] = {obj, rhs, matval, lb, ub, rng, sense, pn, on, rn, gn, bn,
                      cstore, rstore, beg, cnt, ind, cname, rname};
    for (void *b : blocks) QVRfree(b);
    return sec;
}

int main(int argc, char **argv) {
    long largest = argc > 1 ? std::atol(argv[1]) : 10000000L;
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) return 1;
    std::printf("%12s %8s %10s %10s %10s %10s %12s %12s\n", "coefficients", "status", "read s",
                "read ns/nz", "write s", "write ns/nz", "reread s", "reread ns/nz");
    // The default limit gives three sizes, 100000, 1000000 and 10000000; a limit below 100000 runs
    // none.
    for (long nz = 100000; nz <= largest; nz *= 10) {
        std::string path = "bench_mps_read_" + std::to_string(nz) + ".mps";
        std::string written = "bench_mps_written_" + std::to_string(nz) + ".mps";
        write_model(path, nz);
        double read = timed_read(env, path, &status), write = -1, reread = -1;
        QVRLPptr lp = status ? nullptr : QVRcreateprob(env, &status, "gen");
        // The timed read has already freed its arrays, and the writer needs a problem object, so
        // the file is loaded again, untimed.
        if (lp) status = QVRreadcopyprob(env, lp, path.c_str(), nullptr);
        if (lp && !status) {
            auto t0 = std::chrono::steady_clock::now();
            status = QVRmpswrite(env, lp, written.c_str());
            write = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        if (lp) QVRfreeprob(env, &lp);
        // Overwrites status, so the printed code also covers the second read.
        if (!status) reread = timed_read(env, written, &status);
        // The objective entries, one per column, are not counted in nz. A skipped step shows -1 s,
        // which at nz 100000 prints as -10000.0 ns/nz.
        std::printf("%12ld %8d %10.3f %10.1f %10.3f %10.1f %12.3f %12.1f\n", nz, status, read,
                    1e9 * read / nz, write, 1e9 * write / nz, reread, 1e9 * reread / nz);
        std::remove(path.c_str());
        std::remove(written.c_str());
    }
    QVRcloseQOVRA(&env);
    return status ? 1 : 0;
}
