// Times the conic reformulation of quadratic constraints that presolve makes: generated QCPs
// of 10^3 to 10^5 constraints of 10 terms each over twice as many columns, once with diagonal
// constraints (10 squares) and once with general ones (4 squares and the 6 products of their
// columns, diagonally dominant, so each is factored). Per problem it prints the constraints,
// the terms, the rows and columns the reformulation adds, the time of the reformulation alone
// (normalised copies, classification, factors) and of the whole record creation with the load
// of the working model, and both times per million terms, which stay flat when the work grows
// linearly with the terms.
//
// Usage: bench_qc_conic [largest constraint count (default 100000)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "model/model.h"
#include "presolve/presolve.h"
#include "presolve/qc_conic.h"
#include "qovra.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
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

}  // namespace

int main(int argc, char **argv) {
    const int largest = argc > 1 ? std::atoi(argv[1]) : 100000;
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) return 1;
    std::printf("%-8s %8s %9s %9s %9s %10s %10s %12s %12s\n", "kind", "qcs", "terms", "rows",
                "cols", "reform_s", "create_s", "reform_s/Mt", "create_s/Mt");
    for (bool general : {false, true}) {
        for (int count = 1000; count <= largest; count *= 10) {
            QVRLPptr lp = make_problem(env, count, general, 12345u + count);
            const double terms = 10.0 * count;
            auto t0 = Clock::now();
            QcConicRecord *rec = nullptr;
            status = qc_conic_record_create(env, lp, 3, 0, &rec);
            const double reform = seconds_since(t0);
            const int rows = rec ? rec->new_rows : -1, cols = rec ? rec->new_cols : -1;
            qc_conic_free(&rec);
            t0 = Clock::now();
            if (!status) status = pre_create(env, lp, -1, 0, 0, 0, 0);
            const double create = seconds_since(t0);
            pre_free(env, lp);
            if (status) std::printf("status %d\n", status);
            std::printf("%-8s %8d %9.0f %9d %9d %10.4f %10.4f %12.4f %12.4f\n",
                        general ? "general" : "diagonal", count, terms, rows, cols, reform,
                        create, reform / terms * 1e6, create / terms * 1e6);
            QVRfreeprob(env, &lp);
        }
    }
    QVRcloseQOVRA(&env);
    return 0;
}
