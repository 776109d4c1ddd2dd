// Times the conic reformulation of quadratic constraints that presolve makes: generated QCPs
// of 10^3 to 10^5 constraints of 10 terms each over twice as many columns, once with diagonal
// constraints (10 squares) and once with general ones (4 squares and the 6 products of their
// columns, diagonally dominant, so each is factored). Per problem it prints the constraints,
// the terms, the rows and columns the reformulation adds, the time of the reformulation alone
// (normalised copies, classification, factors) and of the whole record creation with the load
// of the working model, and both times per million terms, which stay flat when the work grows
// linearly with the terms. Times are processor seconds of the running thread. The last
// column fingerprints the loaded working model (its entries, bounds, costs, rows and cones),
// so two builds can be shown to make the same one.
//
// Usage: bench_qc_conic [largest constraint count (default 100000)] [diagonal|general]
//        [--repeat N (best of N runs per size, default 1)]
#include <ctime>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <random>
#include <vector>

#include "model/model.h"
#include "presolve/presolve.h"
#include "presolve/qc_conic.h"
#include "qovra.h"

namespace {

// Seconds of this thread's processor time: on a shared machine the wall clock also counts the
// time other programs held the processor.
double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A QCP of count constraints over 2 count free columns.
QVRLPptr make_problem(QVRENVptr env, int count, bool general, unsigned seed) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "qcbench");
    const int n = 2 * count;
    std::vector<double> obj(n, 0.0), lb(n, -1e20), ub(n, 1e20);
    QVRnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr);
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> col(0, n - 1);
    std::vector<int> qr, qc;
    std::vector<double> qv;
    for (int i = 0; i < count; ++i) {
        qr.clear(), qc.clear(), qv.clear();
        std::vector<int> cols;
        while (static_cast<int>(cols.size()) < (general ? 4 : 10)) {
            const int j = col(gen);
            bool seen = false;
            for (int c : cols) seen = seen || c == j;
            if (!seen) cols.push_back(j);
        }
        for (int c : cols) qr.push_back(c), qc.push_back(c), qv.push_back(2.0);
        if (general)
            for (int a = 0; a < 4; ++a)
                for (int b = a + 1; b < 4; ++b)
                    qr.push_back(cols[a]), qc.push_back(cols[b]), qv.push_back(0.5);
        QVRaddqconstr(env, lp, 0, static_cast<int>(qr.size()), 1.0, 'L', nullptr, nullptr,
                      qr.data(), qc.data(), qv.data(), nullptr);
    }
    return lp;
}

// FNV-1a over the bytes of n items at data, continuing from h.
template <class T> uint64_t fnv(uint64_t h, const T *data, long long n) {
    const unsigned char *b = reinterpret_cast<const unsigned char *>(data);
    for (long long k = 0; k < n * static_cast<long long>(sizeof(T)); ++k)
        h = (h ^ b[k]) * 1099511628211ull;
    return h;
}

// A fingerprint of presolve's working model and cones after the load: equal fingerprints
// mean the same columns, entries, bounds, costs, rows and cones, bit for bit.
uint64_t fingerprint(const PresolveData *p) {
    uint64_t h = 14695981039346656037ull;
    h = fnv(h, &p->nrows, 1);
    h = fnv(h, &p->ncols, 1);
    for (int j = 0; j < p->ncols; ++j) {
        const int len = p->col_end[j] - p->col_beg[j];
        h = fnv(h, &len, 1);
        h = fnv(h, p->row_ind + p->col_beg[j], len);
        h = fnv(h, p->col_val + p->col_beg[j], len);
    }
    h = fnv(h, p->lb, p->ncols);
    h = fnv(h, p->ub, p->ncols);
    h = fnv(h, p->obj, p->ncols);
    h = fnv(h, p->rhs, p->nrows);
    h = fnv(h, p->sense, p->nrows);
    if (const ConeSet *c = p->qcp_rec) {
        for (int j = 0; j < c->ncols; ++j) h = fnv(h, c->memb + c->beg[j], c->cnt[j]);
        h = fnv(h, c->constant, c->ncones);
    }
    return h;
}

}  // namespace

int main(int argc, char **argv) {
    int largest = 100000, repeat = 1;
    bool kinds[2] = {true, true};   // diagonal, general
    for (int a = 1; a < argc; ++a) {
        if (!std::strcmp(argv[a], "--repeat") && a + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++a]));
        } else if (!std::strcmp(argv[a], "diagonal") || !std::strcmp(argv[a], "general")) {
            const bool general = argv[a][0] == 'g';
            kinds[0] = !general;
            kinds[1] = general;
        } else {
            largest = std::atoi(argv[a]);
        }
    }
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) return 1;
    std::printf("%-8s %8s %9s %9s %9s %10s %10s %12s %12s  %-16s\n", "kind", "qcs", "terms",
                "rows", "cols", "reform_s", "create_s", "reform_s/Mt", "create_s/Mt", "model check");
    for (bool general : {false, true}) {
        if (!kinds[general ? 1 : 0]) continue;
        for (int count = 1000; count <= largest; count *= 10) {
            QVRLPptr lp = make_problem(env, count, general, 12345u + count);
            const double terms = 10.0 * count;
            double reform = 1e300, create = 1e300;
            int rows = -1, cols = -1;
            uint64_t check = 0;
            for (int r = 0; r < repeat && !status; ++r) {
                double t0 = cpu_now();
                QcConicRecord *rec = nullptr;
                status = qc_conic_record_create(env, lp, 3, 0, &rec);
                reform = std::min(reform, cpu_now() - t0);
                rows = rec ? rec->new_rows : -1, cols = rec ? rec->new_cols : -1;
                qc_conic_free(&rec);
                t0 = cpu_now();
                if (!status) status = pre_create(env, lp, -1, 0, 0, 0, 0);
                create = std::min(create, cpu_now() - t0);
                if (!status) check = fingerprint(lp->presolve);
                pre_free(env, lp);
            }
            if (status) std::printf("status %d\n", status);
            std::printf("%-8s %8d %9.0f %9d %9d %10.4f %10.4f %12.4f %12.4f  %016llx\n",
                        general ? "general" : "diagonal", count, terms, rows, cols, reform,
                        create, reform / terms * 1e6, create / terms * 1e6,
                        static_cast<unsigned long long>(check));
            QVRfreeprob(env, &lp);
        }
    }
    QVRcloseQOVRA(&env);
    return 0;
}
