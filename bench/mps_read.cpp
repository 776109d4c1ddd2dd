// Reads generated MPS files of growing size and prints the time per coefficient, which stays
// flat when the reader is linear. Usage: bench_mps_read [largest coefficient count]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qovra.h"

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

int main(int argc, char **argv) {
    long largest = argc > 1 ? std::atol(argv[1]) : 10000000L;
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) return 1;
    std::printf("%12s %8s %12s %10s\n", "coefficients", "status", "sec", "ns/coef");
    for (long nz = 100000; nz <= largest; nz *= 10) {
        std::string path = "bench_mps_read_" + std::to_string(nz) + ".mps";
        write_model(path, nz);
        int ncols, nrows, objsen, cs = 0, rs = 0, ns = 0, cns = 0, rns = 0;
        double *obj, *rhs, *matval, *lb, *ub, *rng;
        char *sense, *pn, *on, *rn, *gn, *bn, *cstore, *rstore;
        int *beg, *cnt, *ind;
        char **cname, **rname;
        auto t0 = std::chrono::steady_clock::now();
        status = QVRmpsread(env, path.c_str(), &ncols, &nrows, nullptr, &objsen, &obj, &rhs,
                            &sense, &beg, &cnt, &ind, &matval, &lb, &ub, &rng, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, &pn, &on, &rn, &gn, &bn, &cname,
                            &cstore, &rname, &rstore, nullptr, nullptr, &cs, &rs, &ns, nullptr,
                            nullptr, &cns, &rns, nullptr);
        double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%12ld %8d %12.3f %10.1f\n", nz, status, sec, 1e9 * sec / nz);
        if (!status) {
            void *blocks[] = {obj, rhs, matval, lb, ub, rng, sense, pn, on, rn, gn, bn,
                              cstore, rstore, beg, cnt, ind, cname, rname};
            for (void *b : blocks) QVRfree(b);
        }
        std::remove(path.c_str());
    }
    QVRcloseQOVRA(&env);
    return 0;
}
