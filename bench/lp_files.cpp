// Writes and reads generated LP files of growing size and prints the time per coefficient of
// each, which stays flat when writer and reader are linear. Times are processor times of the
// process (so a busy machine does not blur them), with the wall time of the read beside; each
// is the median of several runs. On the same models it then times the calls a caller makes
// one item at a time: every column looked up by name, every row read, every column's type
// changed, three coefficients of every column set in one list, rows and columns added one per
// call with a query in between; their times per item stay flat when each call costs its own
// item, not the model.
// Usage: bench_lp_files [--runs N (at least, default 3)] [largest coefficient count]
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qovra.h"

// A model of nz coefficients, ten per column, with names, ranges of bounds and a few ranged
// rows, so that every section of the writer has work.
static QVRLPptr make_model(QVRENVptr env, long nz) {
    const int per_col = 10;
    int ncols = static_cast<int>(nz / per_col);
    int nrows = ncols / 5 + 1;
    std::vector<double> obj(ncols), lb(ncols, 0.0), ub(ncols, 1e20), rhs(nrows, 10.0),
        rng(nrows, 0.0), val;
    std::vector<int> beg(ncols), cnt(ncols, per_col), ind;
    std::vector<char> sense(nrows, 'L');
    std::vector<std::string> cn(ncols), rn(nrows);
    std::vector<char *> cp(ncols), rp(nrows);
    for (int j = 0; j < ncols; ++j) {
        obj[j] = 1.0 + j % 7 * 0.25;
        if (j % 3 == 0) ub[j] = 4.0;
        beg[j] = static_cast<int>(ind.size());
        for (int k = 0; k < per_col; ++k) {
            ind.push_back(static_cast<int>((j * 7919L + k * (nrows / per_col)) % nrows));
            val.push_back(k + 1.5);
        }
        cn[j] = "x" + std::to_string(j);
        cp[j] = cn[j].data();
    }
    for (int i = 0; i < nrows; ++i) {
        if (i % 50 == 0) sense[i] = 'R', rng[i] = 5.0;
        rn[i] = "r" + std::to_string(i);
        rp[i] = rn[i].data();
    }
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "gen");
    if (!status)
        status = QVRcopylpwnames(env, lp, ncols, nrows, 1, obj.data(), rhs.data(), sense.data(),
                                 beg.data(), cnt.data(), ind.data(), val.data(), lb.data(),
                                 ub.data(), rng.data(), cp.data(), rp.data());
    if (status) QVRfreeprob(env, &lp);
    return lp;
}

// One write and one read of a size: processor seconds of each and the read's wall seconds.
struct Timing {
    double write = 0, read = 0, read_wall = 0;
};

static int write_and_read(QVRENVptr env, QVRLPptr lp, const std::string &path, Timing *t) {
    std::clock_t c0 = std::clock();
    int status = QVRlpwrite(env, lp, path.c_str());
    std::clock_t c1 = std::clock();
    int ncols = 0, nrows = 0, objsen = 0, cs = 0, rs = 0, ns = 0, cns = 0, rns = 0;
    double *obj = nullptr, *rhs = nullptr, *matval = nullptr, *lb = nullptr, *ub = nullptr;
    char *sense = nullptr, *on = nullptr, *hn = nullptr, *cstore = nullptr, *rstore = nullptr;
    int *beg = nullptr, *cnt = nullptr, *ind = nullptr;
    char **cname = nullptr, **rname = nullptr;
    auto t2 = std::chrono::steady_clock::now();
    std::clock_t c2 = std::clock();
    if (!status)
        status = QVRlpread(env, path.c_str(), &ncols, &nrows, &objsen, &obj, &rhs, &sense, &beg,
                           &cnt, &ind, &matval, &lb, &ub, &on, &hn, &cname, &cstore, &rname,
                           &rstore, &cs, &rs, &ns, &cns, &rns);
    std::clock_t c3 = std::clock();
    auto t3 = std::chrono::steady_clock::now();
    t->write = double(c1 - c0) / CLOCKS_PER_SEC;
    t->read = double(c3 - c2) / CLOCKS_PER_SEC;
    t->read_wall = std::chrono::duration<double>(t3 - t2).count();
    void *blocks[] = {obj, rhs, matval, lb, ub, sense, on, hn, cstore, rstore, beg, cnt,
                      ind, cname, rname};
    for (void *b : blocks) QVRfree(b);
    return status;
}

// Processor seconds per item of four one-item-per-call loops over the model: the index of
// every column name, every row, a type for every column (which makes it a MIP), and a list
// of three of every column's coefficients set to their own values.
static int one_item_calls(QVRENVptr env, QVRLPptr lp, double *per_name, double *per_row_nz,
                          double *per_type, double *per_list) {
    const int ncols = QVRgetnumcols(env, lp), nrows = QVRgetnumrows(env, lp);
    const int nz = QVRgetnumnz(env, lp);
    std::vector<std::string> names(ncols);
    for (int j = 0; j < ncols; ++j) names[j] = "x" + std::to_string(j);
    int status = 0;
    std::clock_t c0 = std::clock();
    for (int j = 0; j < ncols && !status; ++j) {
        int index = -1;
        status = QVRgetcolindex(env, lp, names[j].c_str(), &index);
        if (!status && index != j) status = -1;
    }
    std::clock_t c1 = std::clock();
    std::vector<int> ind(ncols);
    std::vector<double> val(ncols);
    for (int i = 0; i < nrows && !status; ++i) {
        int got = 0, beg = 0, surplus = 0;
        status = QVRgetrows(env, lp, &got, &beg, ind.data(), val.data(), ncols, &surplus, i, i);
    }
    std::clock_t c2 = std::clock();
    for (int j = 0; j < ncols && !status; ++j) {
        const char type = j % 2 ? 'I' : 'C';
        status = QVRchgctype(env, lp, 1, &j, &type);
    }
    std::clock_t c3 = std::clock();
    for (int j = 0; j < ncols && !status; ++j) {
        int got = 0, beg = 0, surplus = 0;
        status = QVRgetcols(env, lp, &got, &beg, ind.data(), val.data(), ncols, &surplus, j, j);
        const int cols[3] = {j, j, j};
        if (!status && got >= 3) status = QVRchgcoeflist(env, lp, 3, ind.data(), cols, val.data());
    }
    std::clock_t c4 = std::clock();
    *per_list = double(c4 - c3) / CLOCKS_PER_SEC / std::max(ncols, 1);
    *per_name = double(c1 - c0) / CLOCKS_PER_SEC / std::max(ncols, 1);
    *per_row_nz = double(c2 - c1) / CLOCKS_PER_SEC / std::max(nz, 1);
    *per_type = double(c3 - c2) / CLOCKS_PER_SEC / std::max(ncols, 1);
    return status;
}

// Processor seconds per call of one row added per call and of one column added per call, each
// followed by a query that applies it (as a loop that adds cuts or columns between solves
// does), on the model without its names. Flat when a call costs its own item, not the model.
static int one_item_additions(QVRENVptr env, QVRLPptr lp, int calls, double *per_row,
                              double *per_col) {
    int status = QVRdelnames(env, lp);
    const int ncols = QVRgetnumcols(env, lp), nrows = QVRgetnumrows(env, lp);
    double got = 0;
    std::clock_t c0 = std::clock();
    for (int k = 0; k < calls && !status; ++k) {
        int beg = 0, ind[4];
        double val[4] = {1.0, -2.0, 0.5, 3.0}, rhs = 1.0;
        char sense = k % 2 ? 'L' : 'G';
        // Four distinct columns: the steps between them are not multiples of the count.
        for (int e = 0; e < 4; ++e) ind[e] = static_cast<int>((k * 7919L + e * 104729L) % ncols);
        status = QVRaddrows(env, lp, 0, 1, 4, &rhs, &sense, &beg, ind, val, nullptr, nullptr);
        if (!status) status = QVRgetrhs(env, lp, &got, nrows + k, nrows + k);
    }
    std::clock_t c1 = std::clock();
    for (int k = 0; k < calls && !status; ++k) {
        int beg = 0, ind[4];
        double val[4] = {1.0, -2.0, 0.5, 3.0}, obj = 1.0;
        for (int e = 0; e < 4; ++e) ind[e] = static_cast<int>((k * 7919L + e * 1031L) % nrows);
        status = QVRaddcols(env, lp, 1, 4, &obj, &beg, ind, val, nullptr, nullptr, nullptr);
        if (!status) status = QVRgetobj(env, lp, &got, ncols + k, ncols + k);
    }
    std::clock_t c2 = std::clock();
    *per_row = double(c1 - c0) / CLOCKS_PER_SEC / std::max(calls, 1);
    *per_col = double(c2 - c1) / CLOCKS_PER_SEC / std::max(calls, 1);
    return status;
}

// Columns added one per call to a model that keeps names, without names of their own, with a
// query between the calls: each call starts a batch that numbers its default name after the
// names already stored.
static int named_one_column_additions(QVRENVptr env, QVRLPptr lp, int calls, double *per_col) {
    const int ncols = QVRgetnumcols(env, lp), nrows = QVRgetnumrows(env, lp);
    int status = 0;
    double got = 0;
    std::clock_t c0 = std::clock();
    for (int k = 0; k < calls && !status; ++k) {
        int beg = 0, ind[2] = {static_cast<int>((k * 7919L) % nrows),
                               static_cast<int>((k * 7919L + 1031L) % nrows)};
        double val[2] = {1.0, -2.0}, obj = 1.0;
        if (ind[1] == ind[0]) ind[1] = (ind[0] + 1) % nrows;
        status = QVRaddcols(env, lp, 1, nrows > 1 ? 2 : 1, &obj, &beg, ind, val, nullptr,
                            nullptr, nullptr);
        if (!status) status = QVRgetobj(env, lp, &got, ncols + k, ncols + k);
    }
    *per_col = double(std::clock() - c0) / CLOCKS_PER_SEC / std::max(calls, 1);
    return status;
}

static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

int main(int argc, char **argv) {
    long largest = 10000000L;
    int min_runs = 3;
    for (int k = 1; k < argc; ++k) {
        if (std::string(argv[k]) == "--runs" && k + 1 < argc) min_runs = std::atoi(argv[++k]);
        else largest = std::atol(argv[k]);
    }
    min_runs = std::max(min_runs, 1);
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) return 1;
    std::printf("%12s %8s %5s %10s %12s %10s %12s %12s %10s %10s %10s %10s %10s %10s %16s\n",
                "coefficients", "status", "runs", "write s", "write ns/nz", "read s",
                "read ns/nz", "read wall s", "index ns", "row ns/nz", "ctype ns", "list ns",
                "addrow ns", "addcol ns", "named addcol ns");
    for (long nz = 100000; nz <= largest; nz *= 10) {
        std::string path = "bench_lp_files_" + std::to_string(nz) + ".lp";
        QVRLPptr lp = make_model(env, nz);
        if (!lp) return 1;
        // Small sizes run until a second has gone, so that a read of milliseconds is not
        // judged by one run's page faults and a busy machine's worst moment.
        std::vector<double> writes, reads, walls;
        double spent = 0;
        while (!status && (static_cast<int>(reads.size()) < min_runs ||
                           (spent < 1.0 && reads.size() < 25))) {
            Timing t;
            status = write_and_read(env, lp, path, &t);
            writes.push_back(t.write), reads.push_back(t.read), walls.push_back(t.read_wall);
            spent += t.write + t.read;
        }
        double per_name = 0, per_row_nz = 0, per_type = 0, per_list = 0;
        double per_addrow = 0, per_addcol = 0, per_named_addcol = 0;
        if (!status)
            status = one_item_calls(env, lp, &per_name, &per_row_nz, &per_type, &per_list);
        if (!status)
            status = named_one_column_additions(
                env, lp, static_cast<int>(std::max(2000L, nz / 100)), &per_named_addcol);
        // Calls in proportion to the model, so that the growth they cause is paid for in the
        // figure as it is in a long run.
        if (!status)
            status = one_item_additions(env, lp, static_cast<int>(std::max(2000L, nz / 100)),
                                        &per_addrow, &per_addcol);
        QVRfreeprob(env, &lp);
        double ws = median(writes), rsec = median(reads);
        std::printf(
            "%12ld %8d %5zu %10.3f %12.1f %10.3f %12.1f %12.3f %10.1f %10.1f %10.1f %10.1f "
            "%10.1f %10.1f %16.1f\n",
            nz, status, reads.size(), ws, 1e9 * ws / nz, rsec, 1e9 * rsec / nz, median(walls),
            1e9 * per_name, 1e9 * per_row_nz, 1e9 * per_type, 1e9 * per_list, 1e9 * per_addrow,
            1e9 * per_addcol, 1e9 * per_named_addcol);
        std::remove(path.c_str());
    }
    QVRcloseQOVRA(&env);
    return status ? 1 : 0;
}
