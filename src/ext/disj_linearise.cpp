// Linearisation of disjunctive constraints through the model's additions. With D disjuncts,
// binaries y_0 .. y_(D-1) become the next D columns and one row asks that `required` of them
// be 1. The big-M form adds, for a disjunct row a x (sense) b, the row a x + hi y_d <= b + hi
// (and a x + lo y_d >= b + lo), lo and hi the activity bounds of a x - b clipped to the M
// limit: with y_d = 1 the disjunct row holds, with y_d = 0 the bounds imply the row. The
// disaggregated form copies each column once per disjunct that uses it, ties the copies to
// the column, states each disjunct row on its copies scaled by y_d and bounds the copies'
// sums by y_d.
#include <cmath>
#include <cstdint>

#include "env/error_codes.h"
#include "env/memory.h"
#include "ext/disjunctive.h"
#include "model/model.h"
#include "model/operations.h"

namespace {

constexpr double kInf = 1e20;
constexpr double kHalfInf = 5e19;
constexpr double kTiny = 1e-10;   // smaller coefficients get no copy in the disaggregated form

double clip(double v) { return v > kHalfInf ? kInf : v < -kHalfInf ? -kInf : v; }

// The rows one linearisation adds, in the form of the model's row addition, with room for at
// most the counts given to open.
struct RowBuild {
    int rows = 0, nz = 0;
    double *rhs = nullptr;
    char *sense = nullptr;
    int *beg = nullptr;
    int *ind = nullptr;
    double *val = nullptr;
    int open(int row_room, int nz_room) {
        rhs = alloc_array<double>(static_cast<size_t>(row_room));
        sense = alloc_array<char>(static_cast<size_t>(row_room));
        beg = alloc_array<int>(static_cast<size_t>(row_room));
        ind = alloc_array<int>(static_cast<size_t>(nz_room));
        val = alloc_array<double>(static_cast<size_t>(nz_room));
        return rhs && sense && beg && ind && val ? 0 : QVRERR_NO_MEMORY;
    }
    ~RowBuild() {
        mem_free(&rhs);
        mem_free(&sense);
        mem_free(&beg);
        mem_free(&ind);
        mem_free(&val);
    }
    void start(double b, char s) {
        beg[rows] = nz;
        rhs[rows] = b;
        sense[rows++] = s;
    }
    void add(int j, double v) {
        ind[nz] = j;
        val[nz++] = v;
    }
    int commit(Environment *env, Problem *lp) const {
        return lp_add_rows(env, lp, 0, rows, nz, rhs, sense, beg, ind, val, nullptr, nullptr);
    }
};

// The bounds of the columns pmin..pmax the constraint uses.
struct ColumnBox {
    int pmin = 0, pmax = -1;
    double *lb = nullptr, *ub = nullptr;
    ~ColumnBox() {
        mem_free(&lb);
        mem_free(&ub);
    }
    int span() const { return pmax - pmin + 1; }
    int load(Environment *env, Problem *lp, const DisjunctiveData *d) {
        if (d->nonzeros == 0) return 0;
        pmin = pmax = lin_entry_position(d->columns[0]);
        for (int k = 1; k < d->nonzeros; ++k) {
            const int p = lin_entry_position(d->columns[k]);
            pmin = p < pmin ? p : pmin;
            pmax = p > pmax ? p : pmax;
        }
        if (pmin < 0) return QVRERR_BAD_ARGUMENT;
        lb = alloc_array<double>(static_cast<size_t>(span()));
        ub = alloc_array<double>(static_cast<size_t>(span()));
        if (!lb || !ub) return QVRERR_NO_MEMORY;
        int status = lp_get_lb(env, lp, lb, pmin, pmax);
        return status ? status : lp_get_ub(env, lp, ub, pmin, pmax);
    }
};

// Columns to add: objective 0, bounds and types per column.
struct NewColumns {
    int n = 0;
    double *obj = nullptr, *lb = nullptr, *ub = nullptr;
    char *ctype = nullptr;
    ~NewColumns() {
        mem_free(&obj);
        mem_free(&lb);
        mem_free(&ub);
        mem_free(&ctype);
    }
    // n binaries first; the caller fills the rest.
    int open(int count, int binaries) {
        n = count;
        obj = alloc_zeroed<double>(static_cast<size_t>(n));
        lb = alloc_zeroed<double>(static_cast<size_t>(n));
        ub = alloc_array<double>(static_cast<size_t>(n));
        ctype = alloc_array<char>(static_cast<size_t>(n));
        if (!obj || !lb || !ub || !ctype) return QVRERR_NO_MEMORY;
        for (int k = 0; k < binaries; ++k) {
            ub[k] = 1.0;
            ctype[k] = 'B';
        }
        return 0;
    }
    int commit(Environment *env, Problem *lp) const {
        return lp_new_cols(env, lp, n, obj, lb, ub, ctype, nullptr);
    }
};

// The 'E' row y_0 + ... + y_(D-1) = required over the binaries from column first.
void required_row(RowBuild &rows, const DisjunctiveData *d, int first) {
    rows.start(d->required, 'E');
    for (int k = 0; k < d->disjuncts; ++k) rows.add(first + k, 1.0);
}

}  // namespace

double disj_sat_product(double bound, double value) {
    const double big = std::fmax(std::fabs(bound), std::fabs(value));
    const double small = std::fmin(std::fabs(bound), std::fabs(value));
    if (big >= 1 && kInf / std::ceil(big) <= small) return (bound < 0) != (value < 0) ? -kInf : kInf;
    return clip(bound * value);
}

double disj_sat_sum(double a, double b) {
    const double hi = std::fmax(a, b), lo = std::fmin(a, b);
    if (hi >= 0 && lo >= kInf + std::floor(-hi)) return kInf;
    if (lo <= 0 && hi <= -kInf - lo) return -kInf;
    return clip(a + b);
}

int disj_row_activity_bounds(int count, LinColumnEntry *const *columns, const double *values,
                             double start, const double *lower, const double *upper,
                             double *min, double *max, int offset) {
    if (!columns || !values || !lower || !upper || !min || !max) return QVRERR_NULL_POINTER;
    double lo = start, hi = start;
    for (int k = 0; k < count; ++k) {
        const int j = lin_entry_position(columns[k]) - offset;
        const double v = values[k];
        lo = disj_sat_sum(lo, disj_sat_product(v >= 0 ? lower[j] : upper[j], v));
        hi = disj_sat_sum(hi, disj_sat_product(v >= 0 ? upper[j] : lower[j], v));
    }
    *min = lo;
    *max = hi;
    return 0;
}

int disj_linearise(Environment *env, Problem *lp, LinObject *object) {
    const DisjunctiveData *d = static_cast<const DisjunctiveData *>(object->type_data);
    if (!d->linearise) return 0;
    int status = lp_make_current(env, lp);
    if (status) return status;
    return d->formulation ? disj_linearise_hull(env, lp, d) : disj_linearise_bigm(env, lp, d);
}

int disj_linearise_bigm(Environment *env, Problem *lp, const DisjunctiveData *d) {
    const int n = lp->data->cols, nd = d->disjuncts;
    long long row_room = 1, nz_room = nd;
    for (int r = 0; r < d->rows; ++r) {
        const int twice = d->senses[r] == 'E' ? 2 : 1;
        row_room += twice;
        nz_room += static_cast<long long>(twice) * (disj_coefs_end(d, r) - disj_coefs_begin(d, r) + 1);
    }
    if (nz_room > INT32_MAX) return QVRERR_NO_MEMORY;
    ColumnBox box;
    RowBuild rows;
    NewColumns binaries;
    int status = box.load(env, lp, d);
    if (!status) status = rows.open(static_cast<int>(row_room), static_cast<int>(nz_room));
    if (!status) status = binaries.open(nd, nd);
    if (!status) status = binaries.commit(env, lp);
    if (status) return status;
    required_row(rows, d, n);
    for (int k = 0; k < nd; ++k)
        for (int r = disj_rows_begin(d, k); r < disj_rows_end(d, k); ++r) {
            const int b = disj_coefs_begin(d, r), e = disj_coefs_end(d, r);
            double lo = 0, hi = 0;
            status = disj_row_activity_bounds(e - b, d->columns + b, d->values + b, -d->rhs[r],
                                              box.lb, box.ub, &lo, &hi, box.pmin);
            if (status) return status;
            lo = std::fmax(lo, -d->m_limit);
            hi = std::fmin(hi, d->m_limit);
            const char s = d->senses[r];
            for (int pass = 0; pass < 2; ++pass) {
                const bool upper_row = pass == 0;
                if (upper_row ? s == 'G' : s == 'L') continue;
                const double m = upper_row ? hi : lo;
                rows.start(d->rhs[r] + m, upper_row ? 'L' : 'G');
                for (int c = b; c < e; ++c) rows.add(lin_entry_position(d->columns[c]), d->values[c]);
                rows.add(n + k, m);
            }
        }
    return rows.commit(env, lp);
}

int disj_linearise_hull(Environment *env, Problem *lp, const DisjunctiveData *d) {
    const int n = lp->data->cols, nd = d->disjuncts;
    ColumnBox box;
    int status = box.load(env, lp, d);
    if (status) return status;
    const int span = d->nonzeros ? box.span() : 0;
    // Copies in the order met, disjunct by disjunct: copy c is of column copy_col[c] (an
    // offset from pmin); the copies of disjunct k are first_copy[k] .. first_copy[k + 1] - 1.
    // slot holds, per column, its copy in the disjunct at hand (-1 outside it); per_col and
    // by_col list each column's copies in disjunct order.
    int *copy_col = alloc_array<int>(static_cast<size_t>(d->nonzeros));
    int *first_copy = alloc_array<int>(static_cast<size_t>(nd) + 1);
    int *slot = alloc_array<int>(static_cast<size_t>(span));
    int *per_col = alloc_zeroed<int>(static_cast<size_t>(span) + 1);
    int *by_col = alloc_array<int>(static_cast<size_t>(d->nonzeros));
    int *fill = alloc_array<int>(static_cast<size_t>(span) + 1);
    if (!copy_col || !first_copy || !slot || !per_col || !by_col || !fill) status = QVRERR_NO_MEMORY;
    int copies = 0, tied = 0;
    if (!status) {
        for (int j = 0; j < span; ++j) slot[j] = -1;
        for (int k = 0; k < nd; ++k) {
            first_copy[k] = copies;
            for (int r = disj_rows_begin(d, k); r < disj_rows_end(d, k); ++r)
                for (int c = disj_coefs_begin(d, r); c < disj_coefs_end(d, r); ++c) {
                    const int j = lin_entry_position(d->columns[c]) - box.pmin;
                    if (std::fabs(d->values[c]) < kTiny || slot[j] >= 0) continue;
                    slot[j] = copies;
                    copy_col[copies++] = j;
                }
            for (int c = first_copy[k]; c < copies; ++c) slot[copy_col[c]] = -1;
        }
        first_copy[nd] = copies;
        for (int c = 0; c < copies; ++c) ++per_col[copy_col[c] + 1];
        for (int j = 0; j < span; ++j) {
            tied += per_col[j + 1] > 0;
            per_col[j + 1] += per_col[j];
            fill[j] = per_col[j];
        }
        for (int c = 0; c < copies; ++c) by_col[fill[copy_col[c]]++] = c;
    }
    // Rows: the required row, one per tied column, one per disjunct row, two per disjunct.
    const long long row_room = 1LL + tied + d->rows + 2LL * nd;
    const long long nz_room = nd + static_cast<long long>(tied) + copies + d->nonzeros + d->rows +
                              2LL * (copies + nd);
    RowBuild rows;
    NewColumns added;
    if (!status && nz_room > INT32_MAX) status = QVRERR_NO_MEMORY;
    if (!status) status = rows.open(static_cast<int>(row_room), static_cast<int>(nz_room));
    if (!status) status = added.open(nd + copies, nd);
    if (!status) {
        for (int c = 0; c < copies; ++c) {
            added.lb[nd + c] = box.lb[copy_col[c]];
            added.ub[nd + c] = box.ub[copy_col[c]];
            added.ctype[nd + c] = 'C';
        }
        status = added.commit(env, lp);
    }
    if (!status) {
        const int copy0 = n + nd;   // column of copy 0
        required_row(rows, d, n);
        // -x_j + (its copies, in disjunct order) = 0, columns in position order.
        for (int j = 0; j < span; ++j) {
            if (per_col[j] == per_col[j + 1]) continue;
            rows.start(0.0, 'E');
            rows.add(box.pmin + j, -1.0);
            for (int q = per_col[j]; q < per_col[j + 1]; ++q) rows.add(copy0 + by_col[q], 1.0);
        }
        // Each disjunct row on the disjunct's copies, minus b_r y_d, right-hand side 0.
        for (int k = 0; k < nd; ++k) {
            for (int c = first_copy[k]; c < first_copy[k + 1]; ++c) slot[copy_col[c]] = c;
            for (int r = disj_rows_begin(d, k); r < disj_rows_end(d, k); ++r) {
                rows.start(0.0, d->senses[r]);
                for (int c = disj_coefs_begin(d, r); c < disj_coefs_end(d, r); ++c) {
                    const int copy = slot[lin_entry_position(d->columns[c]) - box.pmin];
                    if (std::fabs(d->values[c]) >= kTiny && copy >= 0)
                        rows.add(copy0 + copy, d->values[c]);
                }
                rows.add(n + k, -d->rhs[r]);
            }
            for (int c = first_copy[k]; c < first_copy[k + 1]; ++c) slot[copy_col[c]] = -1;
        }
        // The copies of a disjunct lie within its binary times their columns' bounds, in sum.
        for (int k = 0; k < nd; ++k)
            for (int pass = 0; pass < 2; ++pass) {
                const double *bound = pass == 0 ? box.lb : box.ub;
                double sum = 0;
                int terms = 0;
                for (int c = first_copy[k]; c < first_copy[k + 1]; ++c)
                    if (std::fabs(bound[copy_col[c]]) >= kTiny) {
                        sum += bound[copy_col[c]];
                        ++terms;
                    }
                if (terms == 0) continue;
                rows.start(0.0, pass == 0 ? 'G' : 'L');
                for (int c = first_copy[k]; c < first_copy[k + 1]; ++c)
                    if (std::fabs(bound[copy_col[c]]) >= kTiny) rows.add(copy0 + c, 1.0);
                rows.add(n + k, -sum);
            }
        status = rows.commit(env, lp);
    }
    mem_free(&copy_col);
    mem_free(&first_copy);
    mem_free(&slot);
    mem_free(&per_col);
    mem_free(&by_col);
    mem_free(&fill);
    return status;
}
