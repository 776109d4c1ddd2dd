// A dense symmetric matrix as the supernodal factor reads it (pattern for the symbolic
// factorisation, column loader for the numeric one), and a factor built from it in the
// identity order (the amalgamation then renumbers it).
#pragma once
#include <numeric>
#include <random>
#include <vector>

#include "../env/capture.h"
#include "env/env.h"
#include "linalg/chol_numeric.h"

struct DenseSym {
    int n;
    std::vector<double> a;   // row-major, symmetric
    const CholFactor *f = nullptr;   // set once the factor exists: its perm maps the loads
    explicit DenseSym(int size) : n(size), a(static_cast<size_t>(size) * size, 0.0) {}
    double &at(int i, int j) { return a[static_cast<size_t>(i) * n + j]; }
    double at(int i, int j) const { return a[static_cast<size_t>(i) * n + j]; }
    void set(int i, int j, double v) { at(i, j) = v, at(j, i) = v; }

    // The symbolic factorisation runs in the identity order.
    static void rows(const void *data, int i, int *out, int *marks, int *count) {
        const DenseSym *m = static_cast<const DenseSym *>(data);
        for (int r = i + 1; r < m->n; ++r)
            if (m->at(r, i) != 0.0 && !marks[r]) {
                marks[r] = 1;
                out[(*count)++] = r;
            }
    }
    // Column j (factor position) of P A P'.
    static void column(const void *data, int j, double *w) {
        const DenseSym *m = static_cast<const DenseSym *>(data);
        int c = m->f->perm[j];
        for (int r = 0; r < m->n; ++r)
            if (m->at(r, c) != 0.0) w[m->f->iperm[r]] = m->at(r, c);
    }

    // A random sparse diagonally dominant matrix whose last `block` rows and columns are full,
    // so the factor has a wide trailing supernode.
    static DenseSym random_spd(int n, int block, int per_row, unsigned seed) {
        DenseSym m(n);
        std::mt19937 gen(seed);
        std::uniform_int_distribution<int> col(0, n - 1);
        std::uniform_real_distribution<double> val(-1.0, 1.0);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < per_row; ++k) {
                int j = col(gen);
                if (j != i) m.set(i, j, val(gen));
            }
        for (int i = n - block; i < n; ++i)
            for (int j = n - block; j < i; ++j) m.set(i, j, val(gen));
        for (int i = 0; i < n; ++i) {
            double sum = 1.0;
            for (int j = 0; j < n; ++j)
                if (j != i) sum += std::abs(m.at(i, j));
            m.at(i, i) = sum;
        }
        return m;
    }
};

// A factor of a DenseSym: symbolic factorisation, statistics with the workspace, and the
// numeric factorisation with the given kind.
struct DenseFactor : ResultsEnv {
    CholFactor *f = nullptr;
    CholLoader loader{};
    ~DenseFactor() { chol_factor_free(&f); }
    int build(DenseSym &m, int threads, const CholNormalInfo *info = nullptr) {
        int status = chol_factor_create(env, &f, m.n, m.n, threads);
        if (status) return status;
        std::iota(f->perm, f->perm + m.n, 0);
        std::iota(f->iperm, f->iperm + m.n, 0);
        CholSource src{FactorMatrixKind::Quadratic, m.n, DenseSym::rows, &m};
        status = chol_symbolic(env, f, &src, nullptr);
        if (status) return status;
        m.f = f;
        return chol_factor_stats(env, f, FactorMatrixKind::Quadratic, false, threads, info);
    }
    int factor(DenseSym &m, FactorMatrixKind kind, const int *skip = nullptr) {
        loader = CholLoader{f, DenseSym::column, &m, kind};
        return chol_factor_numeric(&loader, skip);
    }
    // L (unit diagonal) and D of the finished factor, dense, in factor positions.
    void dense_ld(std::vector<double> *l, std::vector<double> *d) const {
        int n = f->n;
        l->assign(static_cast<size_t>(n) * n, 0.0);
        d->assign(n, 0.0);
        std::vector<int> rows(n);
        std::vector<double> vals(n);
        for (int j = 0; j < n; ++j) {
            int count = 0;
            chol_get_column(f, j, &count, rows.data(), vals.data());
            (*d)[j] = vals[0];
            (*l)[static_cast<size_t>(j) * n + j] = 1.0;
            for (int k = 1; k < count; ++k) (*l)[static_cast<size_t>(rows[k]) * n + j] = vals[k];
        }
    }
};
