// Read times of SAV against MPS files of the same problem: the largest netlib model (by file
// size) and a generated model of 10^7 nonzeros. Each file is read into a fresh problem at least
// three times (small files until half a second has gone) and the fastest read counts.
// Usage: bench_sav_read [--data DIR] [--nz N]
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "env/files.h"
#include "qovra.h"

namespace {

double fastest_read(QVRENVptr env, const std::string &path, const char *type, int *status) {
    // At least three reads, and more for small files until half a second has gone, so a
    // read of a millisecond is not judged by the page faults of its first run alone.
    double best = 1e300, spent = 0.0;
    for (int rep = 0; rep < 3 || (spent < 0.5 && rep < 200); ++rep) {
        QVRLPptr lp = QVRcreateprob(env, status, "bench");
        auto t0 = std::chrono::steady_clock::now();
        *status = QVRreadcopyprob(env, lp, path.c_str(), type);
        double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        QVRfreeprob(env, &lp);
        if (*status) return 0;
        best = std::min(best, sec);
        spent += sec;
    }
    return best;
}

// Prints one line: the problem read from the MPS file, written as SAV, both read back.
bool compare(QVRENVptr env, const std::string &name, const std::string &mps) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "src");
    status = QVRreadcopyprob(env, lp, mps.c_str(), "MPS");
    std::string sav = "bench_sav_read.sav";
    if (!status) status = QVRsavwrite(env, lp, sav.c_str());
    int rows = QVRgetnumrows(env, lp), cols = QVRgetnumcols(env, lp), nz = QVRgetnumnz(env, lp);
    QVRfreeprob(env, &lp);
    double tm = 0, ts = 0;
    if (!status) tm = fastest_read(env, mps, "MPS", &status);
    if (!status) ts = fastest_read(env, sav, "SAV", &status);
    std::remove(sav.c_str());
    if (status) {
        std::printf("%-10s failed with %d\n", name.c_str(), status);
        return false;
    }
    std::printf("%-10s %9d %9d %10d %10.3f %10.3f %7.1fx\n", name.c_str(), rows, cols, nz,
                1e3 * tm, 1e3 * ts, ts > 0 ? tm / ts : 0.0);
    return ts * 5 <= tm;
}

// The largest .mps.gz file of dir, decompressed to out; false when there is none.
bool largest_model(QVRENVptr env, const std::string &dir, const std::string &out,
                   std::string *name) {
    DIR *d = opendir(dir.c_str());
    if (!d) return false;
    std::string best;
    off_t best_size = -1;
    while (dirent *e = readdir(d)) {
        std::string file = e->d_name;
        struct stat st;
        if (file.size() < 7 || file.compare(file.size() - 7, 7, ".mps.gz") != 0) continue;
        if (stat((dir + "/" + file).c_str(), &st) == 0 && st.st_size > best_size)
            best = file, best_size = st.st_size;
    }
    closedir(d);
    if (best.empty()) return false;
    *name = best.substr(0, best.size() - 7);
    int status = 0;
    std::string path = dir + "/" + best;
    FILE *in = fio_open_read(reinterpret_cast<Environment *>(env), path.c_str(), "rb", "", 1, 1,
                             &status);
    FILE *o = std::fopen(out.c_str(), "wb");
    char buf[1 << 16];
    size_t n;
    while (in && o && (n = std::fread(buf, 1, sizeof buf, in)) > 0) std::fwrite(buf, 1, n, o);
    if (o) std::fclose(o);
    fio_close(path.c_str(), &in);
    return o != nullptr && status == 0;
}

// A generated LP of about nz nonzeros, 20 per column, in free-format MPS.
void generated_model(const std::string &path, long nz) {
    const long per_col = 20, ncols = nz / per_col, nrows = ncols / 4 + 1;
    FILE *f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "NAME gen\nROWS\n N cost\n");
    for (long i = 0; i < nrows; ++i) std::fprintf(f, " G r%ld\n", i);
    std::fprintf(f, "COLUMNS\n");
    for (long j = 0; j < ncols; ++j) {
        std::fprintf(f, " c%ld cost %ld\n", j, 1 + j % 13);
        for (long k = 0; k < per_col; ++k)   // rows j, j + step, ...: distinct within a column
            std::fprintf(f, " c%ld r%ld %.3f\n", j, (j + k * (nrows / per_col)) % nrows,
                         0.5 + (j * 31 + k) % 97 / 10.0);
    }
    std::fprintf(f, "RHS\n");
    for (long i = 0; i < nrows; ++i) std::fprintf(f, " rhs r%ld %ld\n", i, 1 + i % 7);
    std::fprintf(f, "BOUNDS\n");
    for (long j = 0; j < ncols; j += 2) std::fprintf(f, " UP bnd c%ld 10\n", j);
    std::fprintf(f, "ENDATA\n");
    std::fclose(f);
}

}  // namespace

int main(int argc, char **argv) {
    std::string dir = "../shared/data/netlib";
    long nz = 10000000L;
    for (int k = 1; k + 1 < argc; k += 2) {
        if (std::string(argv[k]) == "--data") dir = argv[k + 1];
        if (std::string(argv[k]) == "--nz") nz = std::atol(argv[k + 1]);
    }
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) return 1;
    std::printf("%-10s %9s %9s %10s %10s %10s %8s\n", "model", "rows", "cols", "nonzeros",
                "mps_ms", "sav_ms", "speedup");
    int ok = 0, lines = 0;
    std::string name, mps = "bench_sav_read.mps";
    if (largest_model(env, dir, mps, &name)) {
        ok += compare(env, name, mps), ++lines;
    } else {
        std::printf("no netlib models in %s\n", dir.c_str());
    }
    generated_model(mps, nz);
    ok += compare(env, "generated", mps), ++lines;
    std::remove(mps.c_str());
    std::printf("TOTAL      models %d  SAV at least 5x faster %d\n", lines, ok);
    QVRcloseQOVRA(&env);
    return ok == lines ? 0 : 1;
}
