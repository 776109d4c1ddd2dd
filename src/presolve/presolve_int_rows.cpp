// The MIP reductions on integer rows: the MIP row array that selects all-integer rows, the
// binary-type fix-up, integer rows divided to integral coefficients with a rounded right-hand
// side (and rows of integer column singletons solved outright), coefficients of integer
// columns cut down to the row's slack, and the strengthening of binary rows with the two entry
// routines that change or delete one matrix entry in both copies.
//
// None of these needs a postsolve record: they keep every integer-feasible point of the
// working model (the singleton rows keep an optimal one), and the MIP list restores column
// values only.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/sort.h"
#include "model/lin_container.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "presolve/presolve_mip_rows.h"

namespace {

constexpr double kIntegralTol = 1e-10;     // a coefficient this close above an integer is one
constexpr double kSameMagnitude = 1e-13;   // relative agreement of equal magnitudes
constexpr double kGcdLimit = 2100000000.0; // magnitudes from here on end the gcd (it is 1)
constexpr double kNoMin = 1e75;            // start of a minimum over the row's entries
constexpr double kTinyEntry = 1e-10;       // entries below this leave a strengthened row

bool noncontinuous(char t) { return t != 'C' && t != 'c'; }

bool live_col(const PresolveData *p, int j) { return p->col_count[j] > 0; }

// Position of row r in column j's segment; -1 when absent.
int col_entry(const PresolveData *p, int j, int r) {
    for (int q = p->col_beg[j]; q < p->col_end[j]; ++q)
        if (p->row_ind[q] == r) return q;
    return -1;
}

// Sets the entry (r, j) at row-wise position q to v in both copies.
void set_entry(PresolveData *p, int r, int q, double v) {
    const int j = p->row_col[q];
    p->row_val[q] = v;
    const int k = col_entry(p, j, r);
    if (k >= 0) p->col_val[k] = v;
}

// Deletes item from the segment [beg, *end) of ind and val, keeping the order of the others;
// false when it is not there.
bool drop_from_segment(int beg, int *end, int *ind, double *val, int item) {
    for (int q = beg; q < *end; ++q) {
        if (ind[q] != item) continue;
        for (int r = q + 1; r < *end; ++r) {
            ind[r - 1] = ind[r];
            val[r - 1] = val[r];
        }
        --*end;
        return true;
    }
    return false;
}

// What the scan of an all-integer row found.
struct RowScan {
    bool integral = true;   // every live coefficient integral
    bool equal = true;      // every live magnitude equal
    double magnitude = 0.0; // the magnitude last agreed on (the first one without agreement)
    int max_col_count = 0;  // largest live count of the row's columns
};

RowScan scan_row(const PresolveData *p, int i) {
    RowScan s;
    bool first = true;
    for (int q = p->row_beg[i]; q < p->row_end[i]; ++q) {
        const int j = p->row_col[q];
        if (!live_col(p, j)) continue;
        const double v = p->row_val[q], a = std::fabs(v);
        if (s.integral && v - std::floor(v + kIntegralTol) > kIntegralTol) s.integral = false;
        if (first) {
            s.magnitude = a;
            first = false;
        } else if (s.equal) {
            if (std::fabs(a / s.magnitude - 1.0) <= kSameMagnitude) s.magnitude = a;
            else s.equal = false;
        }
        s.max_col_count = std::max(s.max_col_count, p->col_count[j]);
        if (!s.integral && !s.equal) break;
    }
    return s;
}

// The divisor of an all-integer row: the common magnitude, else the gcd of integral
// coefficients; 0 for none.
double row_divisor(const PresolveData *p, int i, const RowScan &s) {
    if (s.equal && s.magnitude > kSameMagnitude) return s.magnitude;
    if (!s.integral) return 0.0;
    int g = s.magnitude < kGcdLimit ? (int)std::floor(s.magnitude + kIntegralTol) : 1;
    for (int q = p->row_beg[i]; q < p->row_end[i] && g > 1; ++q) {
        if (!live_col(p, p->row_col[q])) continue;
        const double a = std::fabs(p->row_val[q]);
        g = a < kGcdLimit ? mip_gcd(g, (int)std::floor(a + kIntegralTol)) : 1;
    }
    return g > kSameMagnitude ? (double)g : 0.0;
}

// Divides row i by d in both copies, with its right-hand side and activity limits.
void divide_row(PresolveData *p, int i, double d) {
    const double inv = 1.0 / d;
    for (int q = p->row_beg[i]; q < p->row_end[i]; ++q)
        if (live_col(p, p->row_col[q])) set_entry(p, i, q, p->row_val[q] * inv);
    p->rhs[i] *= inv;
    p->max_act[i] /= d;
    p->min_act[i] /= d;
}

// Work arrays of the singleton-row step, made for the first row that may be solved and kept
// for the rest of the call.
struct SingletonWork {
    int n = 0;                // columns of the working model
    int *cols = nullptr;      // the row's columns in row order
    int *order = nullptr;     // positions into cols by ascending cost
    double *cost = nullptr;   // per position: the cost in the minimising sense
    // 0 or QVRERR_NO_MEMORY.
    int ready() {
        if (cols) return 0;
        cols = alloc_array<int>(2 * (size_t)n);
        cost = alloc_array<double>(n);
        if (!cols || !cost) return QVRERR_NO_MEMORY;
        order = cols + n;
        return 0;
    }
    ~SingletonWork() {
        mem_free(&cols);
        mem_free(&cost);
    }
};

// Column j fixed at value and removed from the working model at its upper bound.
int fix_at(Environment *env, PresolveData *p, int j, double value) {
    p->lb[j] = p->ub[j] = value;
    int status = pre_record_fixed_value(p, j, value);
    return status ? status : pre_fix_column(env, p, j, 1);
}

// A row of equal coefficients over integer columns that appear in no other row, each with
// lower bound 0: the columns of negative cost go to their upper bounds (not for an equality),
// the rest of the right-hand side goes to the cheapest columns first, and the others stay at
// 0. The row is left empty.
int solve_singleton_row(Environment *env, PresolveData *p, int i, SingletonWork *w) {
    int m = 0;
    double s = 0.0;
    for (int q = p->row_beg[i]; q < p->row_end[i]; ++q) {
        const int j = p->row_col[q];
        if (!live_col(p, j)) continue;
        const double v = p->row_val[q];
        if (m == 0) s = v;
        const char t = p->ctype[j];
        // Columns that extension constraints or a quadratic part keep are no singletons.
        const bool kept = p->protect && p->protect[j] >= 2;
        if (t < 'A' || t > 'Z' || p->lb[j] != 0.0 || s * v < 0 || kept) return 0;
        w->cols[m++] = j;
    }
    const double b = p->rhs[i];
    const char sense = p->sense[i];
    if (!(s * b > 0)) return 0;
    if (s > 0 && (b > p->max_act[i] || sense == 'L')) return 0;
    if (s < 0 && (b < p->min_act[i] || sense == 'G')) return 0;
    for (int t = 0; t < m; ++t) {
        w->order[t] = t;
        w->cost[t] = p->obj_sense < 0 ? -p->obj[w->cols[t]] : p->obj[w->cols[t]];
    }
    sort_idx_by_dbl_asc(m, w->cost, w->order);
    int k = 0;
    if (sense != 'E')
        while (k < m && w->cost[w->order[k]] < 0) ++k;
    int status = 0;
    int t = 0;
    for (; t < k && !status; ++t) {
        const int j = w->cols[w->order[t]];
        status = fix_at(env, p, j, std::floor(p->ub[j] + kIntegralTol));
    }
    double R = std::floor(p->rhs[i] / s + kIntegralTol);
    for (; t < m && R > kIntegralTol && !status; ++t) {
        const int j = w->cols[w->order[t]];
        status = fix_at(env, p, j, std::min(std::floor(p->ub[j] + kIntegralTol), R));
        R = std::floor(p->rhs[i] / s + kIntegralTol);
    }
    for (; t < m && !status; ++t) {
        const int j = w->cols[w->order[t]];
        status = pre_record_fixed_value(p, j, p->lb[j]);
        if (!status) status = pre_fix_column(env, p, j, 0);
    }
    if (status) return status;
    p->max_act[i] = p->min_act[i] = 0.0;
    return 0;
}

// One all-integer row of the end-of-pass step.
int integer_row(Environment *env, Problem *lp, PresolveData *p, int i, bool singletons,
                SingletonWork *w) {
    const RowScan s = scan_row(p, i);
    const double d = row_divisor(p, i, s);
    if (d != 0.0 && d != 1.0) divide_row(p, i, d);
    if (!s.integral && !s.equal) return 0;
    const double tol = std::max(p->epint, 1e-5);
    const double b = p->rhs[i];
    if (b - std::floor(b + tol) > tol) {
        const char sense = p->sense[i];
        if (sense == 'E') {
            if (run_lp(env)->predisp && i < lp->data->rows) {
                char buf[32];
                msg_print(env->chan_results, "Integer infeasible equality row '%.255s'.\n",
                          pre_row_name(lp, i, buf));
            }
            return PRE_INFEASIBLE_OR_UNBOUNDED;
        }
        if (sense == 'L') p->rhs[i] = std::floor(b);
        else if (sense == 'G') p->rhs[i] = std::ceil(b);
        ++p->coefs_changed;
        if (p->change_mode) pre_mark_changed(p->change_mode, i, 0, 0, p);
    }
    if (!singletons || !s.equal || s.max_col_count != 1 || p->max_inf[i] || p->min_inf[i])
        return 0;
    const int status = w->ready();
    return status ? status : solve_singleton_row(env, p, i, w);
}

// The three phases on binary row i; g is 1 for an 'L' row and -1 for a 'G' row, so that
// c = g a is a coefficient of the row in its <= form. True when an entry was set to 0.
bool strengthen_binary_row(PresolveData *p, int i, double g, bool *changed) {
    const double eps = p->eprhs;
    const int beg = p->row_beg[i], end = p->row_end[i];
    // Phase 1: from the minimum activity, an entry whose slack no other entry can fill
    // takes the whole slack S1.
    double m = kNoMin, neg = 0.0;
    for (int q = beg; q < end; ++q) {
        if (!live_col(p, p->row_col[q])) continue;
        const double c = g * p->row_val[q];
        m = std::min(m, std::fabs(c));
        if (c < 0) neg += c;
    }
    const double S1 = g * p->rhs[i] - neg;
    for (int q = beg; q < end; ++q) {
        const int j = p->row_col[q];
        if (!live_col(p, j)) continue;
        const double a = p->row_val[q], c = g * a;
        if (!(std::fabs(a) < S1 - eps && std::fabs(a) + m > S1 + eps)) continue;
        const double d = c <= 0 ? -(c + S1) : S1 - c, shift = c <= 0 ? d : 0.0;
        pre_change_entry(p, i, j, a, g * d);
        p->row_val[q] = a + g * d;
        p->rhs[i] += g * shift;
        *changed = true;
    }
    // Phase 2: the same from the maximum activity, with the excess S2 over the right-hand
    // side.
    double pos = 0.0;
    m = kNoMin;
    for (int q = beg; q < end; ++q) {
        if (!live_col(p, p->row_col[q])) continue;
        const double c = g * p->row_val[q];
        m = std::min(m, std::fabs(c));
        if (c > 0) pos += c;
    }
    const double S2 = pos - g * p->rhs[i];
    for (int q = beg; q < end; ++q) {
        const int j = p->row_col[q];
        if (!live_col(p, j)) continue;
        const double a = p->row_val[q];
        if (!(std::fabs(a) < S2 - eps && std::fabs(a) + m > S2 + eps)) continue;
        const double cc = -g * a, T = std::max(0.5 * S2, S2 - m);
        const double d = cc <= 0 ? -(cc + T) : T - cc, shift = cc <= 0 ? d : 0.0;
        pre_change_entry(p, i, j, a, -g * d);
        p->row_val[q] = a - g * d;
        p->rhs[i] -= g * shift;
        *changed = true;
    }
    // Phase 3: entries that together stay below the excess S3 can never decide the row.
    pos = 0.0;
    for (int q = beg; q < end; ++q) {
        if (!live_col(p, p->row_col[q])) continue;
        const double c = g * p->row_val[q];
        if (c > 0) pos += c;
    }
    const double S3 = pos - g * p->rhs[i], L = S3 - eps;
    double Z = 0.0;
    for (int q = beg; q < end; ++q) {
        if (!live_col(p, p->row_col[q])) continue;
        const double a = std::fabs(p->row_val[q]);
        if (a < L) Z += a;
    }
    if (!(Z > 0 && Z < L)) return false;
    for (int q = beg; q < end; ++q) {
        const int j = p->row_col[q];
        if (!live_col(p, j)) continue;
        const double a = p->row_val[q];
        if (!(std::fabs(a) < L)) continue;
        pre_change_entry(p, i, j, a, -a);
        p->row_val[q] = 0.0;
        if (-g * a <= 0) p->rhs[i] -= a;
    }
    *changed = true;
    return true;
}

}  // namespace

void pre_row_int_counts(PresolveData *p) {
    int *count = p->row_int_count;
    if (!count) return;
    std::fill(count, count + p->nrows, 0);
    for (int j = 0; j < p->ncols; ++j) {
        if (!live_col(p, j) || !noncontinuous(p->ctype[j])) continue;
        for (int q = p->col_beg[j]; q < p->col_end[j]; ++q)
            if (p->row_count[p->row_ind[q]] > 0) ++count[p->row_ind[q]];
    }
}

void pre_row_int_drop_column(PresolveData *p, int j) {
    if (!p->row_int_count || !noncontinuous(p->ctype[j])) return;
    for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) --p->row_int_count[p->row_ind[q]];
}

void pre_mark_binaries(PresolveData *p) {
    if (!p->ctype) return;
    const bool listed = p->change_mode && p->sweep_col_start < p->ncols_lp;
    const int n = listed ? p->sweep_col_start : p->ncols_lp;
    for (int t = 0; t < n; ++t) {
        const int j = listed ? p->sweep_col_list[t] : t;
        if (!live_col(p, j) || p->ctype[j] != 'I' || p->lb[j] != 0.0 || p->ub[j] != 1.0) continue;
        p->ctype[j] = 'B';
        if (p->change_mode) pre_mark_changed(p->change_mode, j, 1, 0, p);
    }
}

int pre_integer_equality_rows(Environment *env, Problem *lp) {
    PresolveData *p = lp->presolve;
    if (!p->row_int_count) return 0;
    SingletonWork w;
    w.n = std::max(p->ncols, 1);
    // Solving a row by its costs is a dual reduction: none while extension constraints, which
    // may refer to any column, are present.
    const bool singletons = !lp_is_qp(lp) && !lp_has_qconstrs(lp) && p->reduce >= 2 &&
                            lin_object_count(lp->data->lin) == 0;
    const PreLines rows = pre_pass_rows(p);
    int status = 0;
    for (int k = 0; k < rows.n && !status; ++k) {
        const int i = rows[k];
        if (p->row_count[i] < 2 || p->row_count[i] != p->row_int_count[i]) continue;
        status = integer_row(env, lp, p, i, singletons, &w);
    }
    return status;
}

void pre_coef_reduction(PresolveData *p) {
    if (!p->ctype) return;
    const double E = 100 * p->eprhs;
    const PreLines rows = pre_sweep_rows(p);
    for (int k = 0; k < rows.n; ++k) {
        const int i = rows[k];
        if (p->row_count[i] < 1) continue;
        double J;
        int K;
        if (p->sense[i] == 'L' && p->max_inf[i] == 0) {
            J = p->max_act[i] - p->rhs[i];
            K = 1;
        } else if (p->sense[i] == 'G' && p->min_inf[i] == 0) {
            J = p->rhs[i] - p->min_act[i];
            K = -1;
        } else {
            continue;
        }
        if (!(J > E)) continue;
        if (p->coredind != 2 && J - std::floor(J + kIntegralTol) > kIntegralTol) continue;
        for (int q = p->row_beg[i]; q < p->row_end[i]; ++q) {
            const int j = p->row_col[q];
            if (!live_col(p, j) || !noncontinuous(p->ctype[j])) continue;
            const double a = p->row_val[q];
            if (!(std::fabs(a) > J + (1 + std::fabs(a)) * kIntegralTol)) continue;
            // The coefficient becomes P J; R is what it loses.
            const double P = a >= 0 ? 1.0 : -1.0, R = a - P * J;
            const double l = p->lb[j], u = p->ub[j];
            const bool lfin = l > -kPreInf, ufin = u < kPreInf;
            if (a > 0) {
                if (ufin) p->max_act[i] -= R * u;
                if (lfin) p->min_act[i] -= R * l;
            } else {
                if (ufin) p->min_act[i] -= R * u;
                if (lfin) p->max_act[i] -= R * l;
            }
            // The right-hand side keeps the points where the column is at its far bound. A
            // fractional bound is no value the column takes: its integer neighbour inside is.
            const double W = K * P > 0 ? std::floor(u + kIntegralTol) : std::ceil(l - kIntegralTol);
            if (W != 0.0) {
                p->rhs[i] -= R * W;
                p->coefs_changed += 2;
            } else {
                p->coefs_changed += 1;
            }
            set_entry(p, i, q, P * J);
            if (p->change_mode) {
                pre_mark_line(p, CHANGE_SWEEP, j, 1);
                pre_mark_line(p, CHANGE_SWEEP, i, 0);
            }
        }
    }
}

void pre_binary_row_strengthening(PresolveData *p) {
    if (!p->row_int_count) return;
    const PreLines rows = pre_pass_rows(p);
    for (int k = 0; k < rows.n; ++k) {
        const int i = rows[k];
        if (p->row_count[i] < 2 || p->row_count[i] != p->row_int_count[i]) continue;
        const char sense = p->sense[i];
        if (sense != 'L' && sense != 'G') continue;
        bool binary = true;
        for (int q = p->row_beg[i]; q < p->row_end[i] && binary; ++q) {
            const int j = p->row_col[q];
            binary = !live_col(p, j) || (p->ctype[j] != 'I' && p->ctype[j] != 'i');
        }
        if (!binary) continue;
        bool changed = false;
        const bool zeroed = strengthen_binary_row(p, i, sense == 'G' ? -1.0 : 1.0, &changed);
        if (changed && p->change_mode) pre_mark_changed(p->change_mode, i, 0, 0, p);
        if (!zeroed) continue;
        // Backwards, so that a deletion moves only entries already seen.
        for (int q = p->row_end[i] - 1; q >= p->row_beg[i]; --q) {
            const int j = p->row_col[q];
            if (live_col(p, j) && std::fabs(p->row_val[q]) < kTinyEntry) pre_drop_entry(p, i, j);
        }
    }
}

void pre_change_entry(PresolveData *p, int row, int col, double old_value, double change) {
    const double l = p->lb[col], u = p->ub[col];
    if (old_value > 0) {
        p->min_act[row] += change * l;
        p->max_act[row] += change * u;
    } else {
        p->min_act[row] += change * u;
        p->max_act[row] += change * l;
    }
    const int k = col_entry(p, col, row);
    if (k >= 0) p->col_val[k] += change;
    ++p->coefs_changed;
}

void pre_drop_entry(PresolveData *p, int row, int col) {
    if (drop_from_segment(p->row_beg[row], &p->row_end[row], p->row_col, p->row_val, col)) {
        --p->row_count[row];
        if (p->row_int_count && noncontinuous(p->ctype[col])) --p->row_int_count[row];
    }
    if (drop_from_segment(p->col_beg[col], &p->col_end[col], p->row_ind, p->col_val, row))
        --p->col_count[col];
}
