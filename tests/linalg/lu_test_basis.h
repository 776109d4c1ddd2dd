// A basis held densely in the test, factored by plain Gaussian elimination into the layout of
// LuFactor (L columns at the top of the row file, column-wise U, row-wise U and L), and a
// dense reference solver to compare every solve against.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "env/memory.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "linalg/lu_update.h"

// The simplex's steps of one update of factor f (m rows) replacing slot a by column col
// (dense by row): FTRAN with the spike kept, the cached row of U^-1, the update. Returns
// lu_update_core's answer.
inline int lu_test_update(LuFactor *f, int m, int a, const std::vector<double> &col, int *spare,
                          double *mult) {
    std::vector<int> idx;
    std::vector<double> val;
    for (int i = 0; i < m; ++i)
        if (col[i] != 0.0) idx.push_back(i), val.push_back(col[i]);
    PackedVector q{(int)idx.size(), idx.data(), val.data()};
    IndexedVector alpha;
    EXPECT_EQ(svec_indexed_alloc(&alpha, m), 0);
    lu_ftran_spike(f, &alpha, &q);
    double pivot = alpha.values[a];
    svec_indexed_free(&alpha);
    lu_btran_unit_upper(f, a, nullptr);
    int rc = lu_update_core(f, a, pivot, spare, mult);
    f->row_cache.length = 0;
    f->row_cache_index = -1;
    f->spike.length = 0;
    return rc;
}

struct TestBasis {
    int m;
    std::vector<double> b;   // column-major: b[i + m * d] = row i of slot d
    LuFactor *f = nullptr;

    TestBasis(int m_, std::vector<double> colmajor) : m(m_), b(std::move(colmajor)) {}
    ~TestBasis() { lu_factor_destroy(&f); }
    double &at(int i, int d) { return b[i + (size_t)m * d]; }

    // Builds the factor with the slots pivoted in `order` (identity when empty).
    // eta_capacity and automatic size the update file.
    // tight_rows packs the row file with no room to grow, so updates must move L out and grow
    // the file.
    void factor(std::vector<int> order = {}, bool dense_mode = false, int eta_capacity = 200,
                int automatic = 0, bool tight_rows = false) {
        lu_factor_destroy(&f);
        ASSERT_EQ(lu_factor_create(m, eta_capacity, automatic, &f), 0);
        if (order.empty())
            for (int d = 0; d < m; ++d) order.push_back(d);
        std::vector<double> a(b);   // column-major working copy
        std::vector<int> row_done(m, 0), slot_done(m, 0);
        std::vector<std::vector<std::pair<int, double>>> lcol(m), urow(m);
        for (int p = 0; p < m; ++p) {
            int d = order[p];
            int r = -1;
            double best = 0.0;
            for (int i = 0; i < m; ++i)
                if (!row_done[i] && std::fabs(a[i + m * d]) > best) {
                    best = std::fabs(a[i + m * d]);
                    r = i;
                }
            ASSERT_GE(r, 0) << "singular test basis";
            double piv = a[r + m * d];
            row_done[r] = slot_done[d] = 1;
            f->pos_to_row[p] = r;
            f->order_to_slot[p] = d;
            f->u_diag_inv[p] = 1.0 / piv;
            for (int s = 0; s < m; ++s)
                if (!slot_done[s] && a[r + m * s] != 0.0) urow[p].push_back({s, a[r + m * s] / piv});
            for (int i = 0; i < m; ++i) {
                if (row_done[i] || a[i + m * d] == 0.0) continue;
                double mult = a[i + m * d] / piv;
                lcol[p].push_back({i, -mult});
                a[i + m * d] = 0.0;
                for (int s = 0; s < m; ++s)
                    if (!slot_done[s]) a[i + m * s] -= mult * a[r + m * s];
            }
        }
        int lnnz = 0, unnz = 0;
        for (int p = 0; p < m; ++p) lnnz += (int)lcol[p].size(), unnz += (int)urow[p].size();
        f->l_free = 0;
        while (f->l_free < m && lcol[f->l_free].empty()) ++f->l_free;
        for (int p = 0; p < m; ++p) {
            f->order_to_pos[p] = f->pos_to_order[p] = p;
            f->slot_to_order[f->order_to_slot[p]] = p;
            f->row_to_pos[f->pos_to_row[p]] = p;
            f->u_row_len[p] = (int)urow[p].size();
        }
        // Row file: U rows with room below, L from the top.
        int cap = tight_rows ? unnz + lnnz + 1 : 4 * unnz + 2 * m + lnnz + 16;
        f->u_row_ind = alloc_array<int>(cap + 1);
        f->u_row_val = alloc_array<double>(cap);
        f->row_file_capacity = cap;
        f->l_col_ind = f->u_row_ind;
        f->l_col_val = f->u_row_val;
        int top = cap - 1;
        for (int p = 0; p < m; ++p) {
            int hi = top;
            for (auto &e : lcol[p]) {
                f->u_row_ind[top] = e.first;
                f->u_row_val[top] = e.second;
                --top;
            }
            f->l_col_beg[p] = top + 1;
            f->l_col_end[p] = hi + 1;
        }
        f->l_top = top;
        // Column-wise U with spare room for updates.
        int spare = tight_rows ? 1 : 4 * m + 64;
        f->u_col_capacity = unnz + spare;
        f->u_col_ind = alloc_array<int>(f->u_col_capacity);
        f->u_col_val = alloc_array<double>(f->u_col_capacity);
        f->u_col_spare_max = kLuEntryLimit;
        f->u_col_limit = std::min<long long>((long long)unnz + kLuEntryLimit, kLuEntryLimit);
        std::vector<std::vector<std::pair<int, double>>> ucol(m);
        for (int p = 0; p < m; ++p)
            for (auto &e : urow[p]) ucol[e.first].push_back({p, e.second});
        int at = 0;
        f->u_free = m;
        for (int d = 0; d < m; ++d) {
            f->u_col_beg[d] = at;
            f->u_col_count[d] = (int)ucol[d].size();
            for (auto &e : ucol[d]) f->u_col_ind[at] = e.first, f->u_col_val[at++] = e.second;
            f->u_col_end[d] = at;
        }
        for (int t = 0; t < m; ++t)
            if (!ucol[f->order_to_slot[t]].empty()) { f->u_free = t; break; }
        f->u_col_used = at;
        lu_rebuild_u_rows(f);
        // Row-wise L by position.
        std::vector<std::vector<std::pair<int, double>>> lrow(m);
        for (int q = m - 1; q >= 0; --q)
            for (auto &e : lcol[q]) lrow[f->row_to_pos[e.first]].push_back({q, e.second});
        f->dense_mode = dense_mode;
        if (!dense_mode) {
            f->l_row_beg = alloc_array<int>(m);
            f->l_row_end = alloc_array<int>(m);
            f->l_row_ind = alloc_array<int>(lnnz);
            f->l_row_val = alloc_array<double>(lnnz);
            f->l_row_capacity = lnnz;
            int k = 0;
            for (int p = 0; p < m; ++p) {
                f->l_row_beg[p] = k;
                for (auto &e : lrow[p]) f->l_row_ind[k] = e.first, f->l_row_val[k++] = e.second;
                f->l_row_end[p] = k;
            }
        }
        ASSERT_EQ(lu_eta_resize_entries(&f->etas, 8 * m + 64), 0);
        int bnnz = 0;
        for (double v : b) bnnz += v != 0.0;
        f->basis_nnz = f->basis_nnz_now = bnnz;
        f->factor_nnz = bnnz + (lnnz + unnz + m - bnnz);
        f->factor_size = f->factor_nnz - m;
        f->solve_cost = f->factor_nnz;
        f->avg_cost = 1e75;
        f->min_changed_order = m;
        f->update_count = 0;
        f->valid = 1;
    }

    // Builds the factor with the library's factorisation: signed unit columns become logical
    // columns, the others matrix columns. dense_block lowers the density at which the
    // factorisation hands the nucleus to its dense block so that the block runs.
    void factor_real(bool dense_block, int eta_capacity = 200, int automatic = 0) {
        lu_factor_destroy(&f);
        ASSERT_EQ(lu_factor_create(m, eta_capacity, automatic, &f), 0);
        if (dense_block) f->dense_density = 0.01;
        f->u_col_spare_max = kLuEntryLimit;
        std::vector<int> mat_cols, slack_cols;
        for (int d = 0; d < m; ++d) {
            int nz = 0;
            for (int i = 0; i < m; ++i) nz += at(i, d) != 0.0;
            (nz == 1 ? slack_cols : mat_cols).push_back(d);
        }
        mb.clear(), me.clear(), mi.clear(), mv.clear(), sr.clear(), ss.clear(), head.assign(m, 0);
        for (size_t k = 0; k < mat_cols.size(); ++k) {
            int d = mat_cols[k];
            mb.push_back((int)mi.size());
            for (int i = 0; i < m; ++i)
                if (at(i, d) != 0.0) mi.push_back(i), mv.push_back(at(i, d));
            me.push_back((int)mi.size());
            head[d] = (int)k;
        }
        for (size_t k = 0; k < slack_cols.size(); ++k) {
            int d = slack_cols[k];
            for (int i = 0; i < m; ++i)
                if (at(i, d) != 0.0) sr.push_back(i), ss.push_back(at(i, d));
            head[d] = (int)(mat_cols.size() + k);
        }
        mi.push_back(0), mv.push_back(0.0), sr.push_back(0), ss.push_back(0.0);
        LuBasisMatrix bm{m, (int)mat_cols.size(), mb.data(), me.data(), mi.data(), mv.data(),
                         sr.data(), ss.data()};
        FactorSizing sizes{3.0, 3.0, 8 * m + 64, 4 * m + 64};
        int *flags = nullptr;
        ASSERT_EQ(lu_factor_matrix(f, &bm, head.data(), m, &flags, 0, nullptr, 0.1, 1e-11,
                                   nullptr, &sizes),
                  0);
        mem_free(&flags);
        ASSERT_EQ(f->valid, 1);
    }
    std::vector<int> mb, me, mi, sr, head;
    std::vector<double> mv, ss;

    // Replaces slot a by column col (dense by row) through lu_test_update and, when the
    // update is made, in b. Returns lu_update_core's answer.
    int update(int a, const std::vector<double> &col, int *spare, double *mult) {
        int rc = lu_test_update(f, m, a, col, spare, mult);
        if (rc == 0)
            for (int i = 0; i < m; ++i) at(i, a) = col[i];
        return rc;
    }

    // x = B^-1 y by dense Gaussian elimination with partial pivoting on the current b.
    std::vector<double> solve(std::vector<double> y, bool transposed) const {
        std::vector<double> a(m * m);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j)
                a[i * m + j] = transposed ? b[j + (size_t)m * i] : b[i + (size_t)m * j];
        for (int c = 0; c < m; ++c) {
            int r = c;
            for (int i = c + 1; i < m; ++i)
                if (std::fabs(a[i * m + c]) > std::fabs(a[r * m + c])) r = i;
            for (int j = 0; j < m; ++j) std::swap(a[c * m + j], a[r * m + j]);
            std::swap(y[c], y[r]);
            for (int i = c + 1; i < m; ++i) {
                double mult = a[i * m + c] / a[c * m + c];
                if (mult == 0.0) continue;
                for (int j = c; j < m; ++j) a[i * m + j] -= mult * a[c * m + j];
                y[i] -= mult * y[c];
            }
        }
        for (int c = m - 1; c >= 0; --c) {
            double s = y[c];
            for (int j = c + 1; j < m; ++j) s -= a[c * m + j] * y[j];
            y[c] = s / a[c * m + c];
        }
        return y;
    }

    // Every work array the solves borrow is back in its rest state.
    void expect_work_clear() const {
        for (int i = 0; i < m; ++i) {
            ASSERT_EQ(f->outer_work[i], 0.0) << "outer_work " << i;
            ASSERT_EQ(f->pos_work[i], 0.0) << "pos_work " << i;
            ASSERT_EQ(f->outer_work2[i], 0.0) << "outer_work2 " << i;
            ASSERT_EQ(f->pos_work2[i], 0.0) << "pos_work2 " << i;
            ASSERT_EQ(f->pos_mark[i], 0) << "pos_mark " << i;
            ASSERT_EQ(f->row_mark[i], 0) << "row_mark " << i;
        }
    }
};

// A random sparse nonsingular basis: a mix of unit (slack) columns and random sparse columns
// with a dominant entry on a random permutation, so it is well conditioned.
// Every dense_every-th structural column gets m/4 extra entries (0: none). With cycle each
// structural column also meets the dominant row of the next one, so no singleton ordering
// makes the structural part triangular and the factorisation has a real nucleus.
inline std::vector<double> random_basis(int m, std::mt19937 &rng, double slack_share,
                                        int per_col, int dense_every = 0, bool cycle = false) {
    std::vector<double> b((size_t)m * m, 0.0);
    std::vector<int> perm(m);
    for (int i = 0; i < m; ++i) perm[i] = i;
    std::shuffle(perm.begin(), perm.end(), rng);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> row(0, m - 1);
    for (int d = 0; d < m; ++d) {
        int r = perm[d];
        if (u(rng) < 2 * slack_share - 1) {
            b[r + (size_t)m * d] = u(rng) < 0 ? -1.0 : 1.0;
            continue;
        }
        b[r + (size_t)m * d] = 4.0 + u(rng);
        int extra = dense_every && d % dense_every == 0 ? m / 4 : per_col;
        for (int k = 0; k < extra; ++k) b[row(rng) + (size_t)m * d] += u(rng) / (1 + extra / 4);
    }
    if (cycle) {
        std::vector<int> structural;
        for (int d = 0; d < m; ++d) {
            int nz = 0;
            for (int i = 0; i < m; ++i) nz += b[i + (size_t)m * d] != 0.0;
            if (nz > 1 || std::fabs(b[perm[d] + (size_t)m * d]) > 1.5) structural.push_back(d);
        }
        for (size_t k = 0; k < structural.size(); ++k) {
            int d = structural[k], next = structural[(k + 1) % structural.size()];
            if (next != d) b[perm[next] + (size_t)m * d] += 1.0;
        }
    }
    return b;
}

// The slots whose column is a signed unit vector first (as a factorisation takes column
// singletons first), then the rest in a shuffled order.
inline std::vector<int> slacks_first_order(const TestBasis &t, std::mt19937 &rng) {
    std::vector<int> unit, rest;
    for (int d = 0; d < t.m; ++d) {
        int nz = 0;
        for (int i = 0; i < t.m; ++i) nz += t.b[i + (size_t)t.m * d] != 0.0;
        (nz == 1 ? unit : rest).push_back(d);
    }
    std::shuffle(rest.begin(), rest.end(), rng);
    unit.insert(unit.end(), rest.begin(), rest.end());
    return unit;
}

inline double max_rel_err(const std::vector<double> &got, const std::vector<double> &want) {
    double e = 0.0, s = 1.0;
    for (double w : want) s = std::max(s, std::fabs(w));
    for (size_t i = 0; i < want.size(); ++i) e = std::max(e, std::fabs(got[i] - want[i]));
    return e / s;
}
