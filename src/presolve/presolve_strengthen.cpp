// Coefficient strengthening by probing binaries in the MIP presolve. Each binary column x_j is
// fixed at 0 and at 1 in turn; the bounds its rows then imply on their other columns are
// propagated one round, and the rows of x_j are judged under the probed bounds:
//   - a row that cannot hold proves x_j never takes the probed value: it is fixed at the other;
//   - an inequality left slack by d when x_j = 1 gets x_j's coefficient moved by d towards the
//     bound (a x_j + rest <= b becomes (a + d) x_j + rest <= b), and one left slack when
//     x_j = 0 gets the coefficient and the right-hand side moved by d the other way
//     ((a - d) x_j + rest <= b - d).
// The new row is tighter for every 0 <= x_j <= 1 and equal to the old one where x_j is at the
// probed value's opposite, so the integer points of the working model stay as they were, and
// nothing goes on the postsolve list but the fixed values.
//
// The probes count their work (rows evaluated and entries visited) against a limit, skip rows
// longer than a length limit, probe only when a row could react, and undo every temporary
// bound from a list of saved bounds rather than copying the bound arrays. Rows with two or
// more non-continuous entries keep their entries ordered by decreasing |(u - l) a|, so that
// the first entry tells whether a probe can move the row and the propagation can stop at the
// first entry too small to be tightened.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/sort.h"
#include "env/timer.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "presolve/presolve_mip_rows.h"

namespace {

// Temporary marks in row_count while a probe runs (the count is kept in row_count_saved).
constexpr int kMarkLong = -30;      // longer than the row-length limit: left out of the probe
constexpr int kMarkForcing = -20;   // the probe left the row no slack: its columns were fixed
constexpr int kMarkChanged = -10;   // the probe changed a coefficient of the row

constexpr double kSlackMin = 1e-10;       // a slack below this forces the row's columns
constexpr double kBoundLimit = 1e10;      // continuous bounds beyond this are not taken
constexpr double kIntBoundLimit = 2.1e9;  // integer bounds beyond this are not taken
constexpr double kZeroRatio = 1e-10;      // a new coefficient this small against the slack is 0
constexpr double kBigCoef = 1e6;          // coefficients whose limits are recomputed when
constexpr double kSmallRatio = 1e-10;     // a limit divided by them falls below this
constexpr double kSameKey = 1e-10;        // rows whose keys all lie this close stay unsorted
constexpr int kMinRowLimit = 50;

bool noncontinuous(char t) { return t != 'C' && t != 'c'; }

// The sort key of an entry: how far the entry can move its row's activity.
double entry_key(const PresolveData *p, int j, double a) {
    return std::fabs((p->ub[j] - p->lb[j]) * a);
}

// Row r's limits with x_j moved from its bounds [ol, ou] to v, from the stored limits.
void probed_limits(const PresolveData *p, int r, double a, double ol, double ou, double v,
                   double *M, double *N) {
    *M = p->max_inf[r] ? kPreInf : p->max_act[r] - a * (a > 0 ? ou : ol) + a * v;
    *N = p->min_inf[r] ? -kPreInf : p->min_act[r] - a * (a > 0 ? ol : ou) + a * v;
}

// The work arrays of one run of the probes.
struct ProbeArrays : ProbeWork {
    ProbeArrays() : ProbeWork{} {}
    int alloc(int n, int m) {
        const size_t nn = (size_t)std::max(n, 1);
        // The propagation saves each bound once, and forcing rows close each column once.
        capacity = (int)(3 * nn);
        saved_col = alloc_array<int>(3 * nn);
        saved_upper = alloc_array<unsigned char>(3 * nn);
        saved_value = alloc_array<double>(3 * nn);
        saved_flag = alloc_zeroed<unsigned char>(nn);
        row_count_saved = alloc_array<int>((size_t)std::max(m, 1));
        return saved_col && saved_upper && saved_value && saved_flag && row_count_saved
                   ? 0
                   : QVRERR_NO_MEMORY;
    }
    ~ProbeArrays() {
        mem_free(&saved_col);
        mem_free(&saved_upper);
        mem_free(&saved_value);
        mem_free(&saved_flag);
        mem_free(&row_count_saved);
    }
};

// Saves one bound of column col (upper 1) before the probe changes it; each bound once.
inline void save_bound(const PresolveData *p, ProbeWork *w, int col, int upper) {
    const unsigned char bit = upper ? 2 : 1;
    if (w->saved_flag[col] & bit) return;
    w->saved_flag[col] |= bit;
    w->saved_col[w->nsaved] = col;
    w->saved_upper[w->nsaved] = (unsigned char)upper;
    w->saved_value[w->nsaved++] = upper ? p->ub[col] : p->lb[col];
}

void mark_row(PresolveData *p, ProbeWork *w, int r, int mark) {
    w->row_count_saved[r] = p->row_count[r];
    p->row_count[r] = mark;
}

// Sets a probed bound of column k (upper 1) after saving the old one.
void set_probe_bound(PresolveData *p, ProbeWork *w, int k, int upper, double value) {
    save_bound(p, w, k, upper);
    (upper ? p->ub : p->lb)[k] = value;
}

// The new lower bound of column k from the propagation, when it improves enough to count.
void tighten_lower(PresolveData *p, ProbeWork *w, int k, double nl, double q, double tol) {
    const double l = p->lb[k];
    if (!noncontinuous(p->ctype[k])) {
        if (nl >= l + (1.0 - q) * kSlackMin && std::fabs(nl) <= kBoundLimit)
            set_probe_bound(p, w, k, 0, nl);
        return;
    }
    if (nl > l + tol) {
        nl = std::ceil(nl - tol);
        if (nl >= -kIntBoundLimit && nl > l) set_probe_bound(p, w, k, 0, nl);
    } else if (nl > l) {
        set_probe_bound(p, w, k, 0, nl);
    }
}

void tighten_upper(PresolveData *p, ProbeWork *w, int k, double nu, double q, double tol) {
    const double u = p->ub[k];
    if (!noncontinuous(p->ctype[k])) {
        if (nu <= u - (1.0 + q) * kSlackMin && std::fabs(nu) <= kBoundLimit)
            set_probe_bound(p, w, k, 1, nu);
        return;
    }
    if (nu < u - tol) {
        nu = std::floor(nu + tol);
        if (nu <= kIntBoundLimit && nu < u) set_probe_bound(p, w, k, 1, nu);
    } else if (nu < u) {
        set_probe_bound(p, w, k, 1, nu);
    }
}

// Propagates one side of row r in the form sigma (row) <= sigma rhs with slack d.
void propagate_side(PresolveData *p, ProbeWork *w, int r, double d, double sigma,
                    double *work) {
    const double tol = std::max(p->epint, 1e-5);
    const int beg = p->row_beg[r], end = p->row_end[r];
    const int *col = p->row_col, *count = p->col_count;
    const double *val = p->row_val;
    double *lb = p->lb, *ub = p->ub;
    int visited = 0;
    if (d >= kSlackMin) {
        const double reach = p->eprhs + d;
        for (int q = beg; q < end; ++q) {
            const int k = col[q];
            if (count[k] <= 0) continue;
            ++visited;
            const double l = lb[k], u = ub[k];
            if (l == u) continue;
            const double sa = sigma * val[q];
            if (std::fabs((l - u) * sa) < reach) break;
            const double step = d / sa;
            if (sa <= 0) tighten_lower(p, w, k, u + step, step, tol);
            else tighten_upper(p, w, k, l + step, step, tol);
        }
    } else {
        // No slack: every column sits at the bound that gives the row's least value. (The
        // second side of an equality finds the row marked already.)
        if (p->row_count[r] > 0) mark_row(p, w, r, kMarkForcing);
        unsigned char *saved_upper = w->saved_upper;
        int *saved_col = w->saved_col;
        double *saved_value = w->saved_value;
        int next = w->forced_from;
        for (int q = beg; q < end; ++q) {
            const int k = col[q];
            if (count[k] <= 0) continue;
            ++visited;
            const double l = lb[k], u = ub[k];
            if (!(l < u)) continue;
            // The bound that moves is saved first, at the end of the list, without its flag:
            // the range closes here, so nothing later in the probe moves this column again.
            // These bounds are restored before the propagation's, so a bound saved by both
            // gets the propagation's value, the one from before the probe.
            const int upper = sigma * val[q] > 0;
            --next;
            saved_col[next] = k;
            saved_upper[next] = (unsigned char)upper;
            saved_value[next] = upper ? u : l;
            if (upper) ub[k] = l;
            else lb[k] = u;
        }
        w->forced_from = next;
    }
    *work += visited;
}

// Moves the row-wise entry at position q to its place in the decreasing key order of row r.
void move_to_place(PresolveData *p, int r, int q) {
    const int col = p->row_col[q];
    const double val = p->row_val[q], key = entry_key(p, col, val);
    const int beg = p->row_beg[r], end = p->row_end[r];
    while (q > beg && entry_key(p, p->row_col[q - 1], p->row_val[q - 1]) < key) {
        p->row_col[q] = p->row_col[q - 1];
        p->row_val[q] = p->row_val[q - 1];
        --q;
    }
    while (q + 1 < end && entry_key(p, p->row_col[q + 1], p->row_val[q + 1]) > key) {
        p->row_col[q] = p->row_col[q + 1];
        p->row_val[q] = p->row_val[q + 1];
        ++q;
    }
    p->row_col[q] = col;
    p->row_val[q] = val;
}

}  // namespace

void pre_row_activity_eval(const PresolveData *p, int r, double *max, double *min) {
    const int *col = p->row_col, *count = p->col_count;
    const double *val = p->row_val, *lb = p->lb, *ub = p->ub;
    double hi = 0.0, lo = 0.0;
    bool hi_inf = false, lo_inf = false;
    for (int q = p->row_beg[r], end = p->row_end[r]; q < end; ++q) {
        const int j = col[q];
        if (count[j] <= 0) continue;
        const double a = val[q], l = lb[j], u = ub[j];
        // Both products are formed and one picked, with no branch on the sign. An infinite
        // bound is added as well: it only marks the sum, which is then not used, and the
        // finite sums see the same terms in the same order.
        const bool pos = a > 0;
        const double au = a * u, al = a * l;
        hi_inf |= std::fabs(pos ? u : l) >= kPreInf;
        lo_inf |= std::fabs(pos ? l : u) >= kPreInf;
        hi += pos ? au : al;
        lo += pos ? al : au;
    }
    *max = hi_inf ? kPreInf : hi;
    *min = lo_inf ? -kPreInf : lo;
}

void pre_set_row_coef(PresolveData *p, int r, int col, double value) {
    for (int q = p->row_beg[r]; q < p->row_end[r]; ++q) {
        if (p->row_col[q] != col) continue;
        p->row_val[q] = value;
        ++p->coefs_changed;
        return;
    }
}

void pre_resort_row_entry(PresolveData *p, int r, int col) {
    int q = p->row_beg[r];
    while (q < p->row_end[r] && p->row_col[q] != col) ++q;
    if (q == p->row_end[r]) return;
    const bool gone = p->col_count[col] <= 0;
    if (!gone && p->row_val[q] != 0.0) {
        move_to_place(p, r, q);
        return;
    }
    // Dropped, keeping the order of the others. A column that left its rows was taken off
    // their counts then.
    std::copy(p->row_col + q + 1, p->row_col + p->row_end[r], p->row_col + q);
    std::copy(p->row_val + q + 1, p->row_val + p->row_end[r], p->row_val + q);
    --p->row_end[r];
    if (gone) return;
    --p->row_count[r];
    if (p->row_int_count && noncontinuous(p->ctype[col])) --p->row_int_count[r];
}

void pre_probe_save_bound(PresolveData *p, ProbeWork *w, int col, int upper) {
    save_bound(p, w, col, upper);
}

int pre_probe_worthwhile(const PresolveData *p, int j, int v) {
    const double ol = p->lb[j], ou = p->ub[j];
    for (int e = p->col_beg[j]; e < p->col_end[j]; ++e) {
        const int r = p->row_ind[e];
        if (p->row_count[r] <= 0) continue;
        int q = p->row_beg[r];
        while (q < p->row_end[r] && p->col_count[p->row_col[q]] <= 0) ++q;
        if (q == p->row_end[r]) continue;
        const double key = entry_key(p, p->row_col[q], p->row_val[q]);
        double M, N;
        probed_limits(p, r, p->col_val[e], ol, ou, v, &M, &N);
        const char s = p->sense[r];
        if ((s == 'L' || s == 'E') && key > p->eprhs + (p->rhs[r] - N)) return 1;
        if ((s == 'G' || s == 'E') && key > p->eprhs + (M - p->rhs[r])) return 1;
    }
    return 0;
}

void pre_probe_propagate_row(PresolveData *p, ProbeWork *w, int r, double M, double N,
                             double *work) {
    const char s = p->sense[r];
    if ((s == 'L' || s == 'E') && N > -kPreInf) propagate_side(p, w, r, p->rhs[r] - N, 1.0, work);
    // An equality whose first side forced it has every column fixed: its second side has
    // nothing left to tighten.
    if ((s == 'G' || s == 'E') && M < kPreInf && p->row_count[r] != kMarkForcing)
        propagate_side(p, w, r, M - p->rhs[r], -1.0, work);
}

int pre_probe_binary(Environment *env, PresolveData *p, int j, int v, ProbeWork *w,
                     int row_limit, double *work) {
    if (!pre_probe_worthwhile(p, j, v)) return 0;
    const int beg = p->col_beg[j], end = p->col_end[j];
    const double ol = p->lb[j], ou = p->ub[j], e = p->eprhs;
    w->nsaved = 0;
    w->forced_from = w->capacity;
    set_probe_bound(p, w, j, 0, v);
    set_probe_bound(p, w, j, 1, v);
    for (int q = beg; q < end; ++q) {
        const int r = p->row_ind[q];
        if (p->row_count[r] > row_limit) mark_row(p, w, r, kMarkLong);
    }
    // One round of propagation through the rows of x_j.
    for (int q = beg; q < end; ++q) {
        const int r = p->row_ind[q];
        if (p->row_count[r] <= 0) continue;
        const double a = p->col_val[q];
        double M, N;
        probed_limits(p, r, a, ol, ou, v, &M, &N);
        // Limits of a large coefficient's row may have lost their digits to cancellation.
        if (std::fabs(a) > kBigCoef &&
            (std::fabs(M / a) < kSmallRatio || std::fabs(N / a) < kSmallRatio)) {
            pre_row_activity_eval(p, r, &M, &N);
            *work += p->row_count[r];
        }
        pre_probe_propagate_row(p, w, r, M, N, work);
    }
    // The rows judged under the probed bounds.
    bool infeasible = false;
    for (int q = beg; q < end && !infeasible; ++q) {
        const int r = p->row_ind[q];
        if (p->row_count[r] <= 0) continue;
        double M, N;
        pre_row_activity_eval(p, r, &M, &N);
        *work += p->row_count[r];
        const char s = p->sense[r];
        if (((s == 'L' || s == 'E') && p->rhs[r] + e < N) ||
            ((s == 'G' || s == 'E') && p->rhs[r] - e > M)) {
            infeasible = true;
            break;
        }
        double a = p->col_val[q], slack;
        if (s == 'L' && p->rhs[r] - e > M) {
            slack = p->rhs[r] - M;
            a += v == 1 ? slack : -slack;
            if (v == 0) p->rhs[r] -= slack;
        } else if (s == 'G' && p->rhs[r] + e < N) {
            slack = N - p->rhs[r];
            a += v == 1 ? -slack : slack;
            if (v == 0) p->rhs[r] += slack;
        } else {
            continue;
        }
        if (std::fabs(a / slack) < kZeroRatio) a = 0.0;
        p->col_val[q] = a;
        pre_set_row_coef(p, r, j, a);
        mark_row(p, w, r, kMarkChanged);
    }
    // A column whose range the probe emptied proves it infeasible too; it is seen before
    // either of its bounds is restored. A forcing row closed only open ranges, and nothing
    // moved them after, so the columns it saved need no look.
    {
        double *lb = p->lb, *ub = p->ub;
        const int *col = w->saved_col;
        const unsigned char *upper = w->saved_upper;
        const double *value = w->saved_value;
        unsigned char *flag = w->saved_flag;
        for (int k = w->forced_from; k < w->capacity; ++k)
            (upper[k] ? ub : lb)[col[k]] = value[k];
        for (int k = w->nsaved - 1; k >= 0; --k) {
            const int c = col[k];
            if (ub[c] + e < lb[c]) infeasible = true;
            (upper[k] ? ub : lb)[c] = value[k];
            flag[c] = 0;
        }
        w->nsaved = 0;
    }
    // Marks undone; the changed rows get their entry of x_j placed and their limits anew.
    for (int q = beg; q < end; ++q) {
        const int r = p->row_ind[q];
        const int mark = p->row_count[r];
        if (mark != kMarkLong && mark != kMarkForcing && mark != kMarkChanged) continue;
        p->row_count[r] = w->row_count_saved[r];
        if (mark != kMarkChanged) continue;
        pre_resort_row_entry(p, r, j);
        pre_row_activity_one(p, r);
        *work += 2.0 * p->row_count[r];
        if (p->col_val[q] == 0.0) p->row_ind[q] = -1;   // the row dropped it: so does x_j
    }
    int kept = beg;
    for (int q = beg; q < end; ++q) {
        if (p->row_ind[q] < 0) {
            --p->col_count[j];
            continue;
        }
        p->row_ind[kept] = p->row_ind[q];
        p->col_val[kept++] = p->col_val[q];
    }
    p->col_end[j] = kept;
    if (!infeasible) return 0;
    // x_j never takes v: it is fixed at the other value.
    const int which = v == 1 ? 0 : 1;
    int status = pre_record_fixed_value(p, j, which == 0 ? p->lb[j] : p->ub[j]);
    if (!status) status = pre_fix_column(env, p, j, which);
    if (status) return status;
    for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
        const int r = p->row_ind[q];
        if (p->row_count[r] > 0) pre_resort_row_entry(p, r, j);
    }
    return 0;
}

int pre_sort_mip_rows(Environment *, PresolveData *p) {
    int longest = 0;
    for (int i = 0; i < p->nrows; ++i)
        longest = std::max(longest, p->row_end[i] - p->row_beg[i]);
    const size_t len = (size_t)std::max(longest, 1);
    double *key = alloc_array<double>(len);
    int *order = alloc_array<int>(len), *cols = alloc_array<int>(len);
    double *vals = alloc_array<double>(len);
    int status = 0;
    if (!key || !order || !cols || !vals) status = QVRERR_NO_MEMORY;
    for (int i = 0; i < p->nrows && !status; ++i) {
        if (p->row_count[i] <= 0 || p->row_int_count[i] < 2) continue;
        const int beg = p->row_beg[i];
        int end = beg;
        for (int q = beg; q < p->row_end[i]; ++q) {
            if (p->col_count[p->row_col[q]] <= 0) continue;
            p->row_col[end] = p->row_col[q];
            p->row_val[end++] = p->row_val[q];
        }
        p->row_end[i] = end;
        p->row_count[i] = end - beg;
        const int n = end - beg;
        double hi = -1.0, lo = 1e300;
        for (int t = 0; t < n; ++t) {
            const double k = entry_key(p, p->row_col[beg + t], p->row_val[beg + t]);
            key[t] = -k;
            order[t] = t;
            hi = std::max(hi, k);
            lo = std::min(lo, k);
        }
        if (!(hi - lo > kSameKey)) continue;
        sort_idx_by_dbl_asc(n, key, order);
        std::copy(p->row_col + beg, p->row_col + end, cols);
        std::copy(p->row_val + beg, p->row_val + end, vals);
        for (int t = 0; t < n; ++t) {
            p->row_col[beg + t] = cols[order[t]];
            p->row_val[beg + t] = vals[order[t]];
        }
    }
    mem_free(&key);
    mem_free(&order);
    mem_free(&cols);
    mem_free(&vals);
    return status;
}

int pre_probe_binaries(Environment *env, PresolveData *p, int *cut_short) {
    *cut_short = 0;
    const int n = p->ncols;
    double entries = 0.0;
    for (int j = 0; j < n; ++j)
        if (p->col_count[j] > 0) entries += p->col_count[j];
    const double limit = 100.0 * n + 100000.0 + 10.0 * entries;
    const int row_limit =
        std::max(kMinRowLimit, (int)std::sqrt(1000.0 * limit / std::max(p->nrows, 1)));
    ProbeArrays w;
    int status = w.alloc(n, p->nrows);
    if (status) return status;
    const int changed0 = p->coefs_changed;
    double work = 0.0;
    for (int j = 0; j < n && !status; ++j) {
        // The limit grows fivefold once the probes have changed something.
        if (work > (p->coefs_changed == changed0 ? limit : 5.0 * limit)) {
            *cut_short = 1;
            break;
        }
        if (p->ctype[j] != 'B') continue;
        for (int v = 0; v <= 1 && !status; ++v) {
            if (p->col_count[j] <= 0 || std::fabs(p->lb[j]) > p->epint ||
                std::fabs(p->ub[j] - 1.0) > p->epint)
                break;
            status = pre_probe_binary(env, p, j, v, &w, row_limit, &work);
        }
    }
    return status;
}

int pre_coef_strengthening(Environment *env, Problem *lp, int *cut_short) {
    PresolveData *p = lp->presolve;
    *cut_short = 0;
    if (!p->ctype || !p->row_int_count) return 0;
    const double start = timer_precise_seconds();
    const int changed0 = p->coefs_changed;
    // The probes start from the stored activity limits: they are made exact once here, so
    // that no drift of the reductions before can reach a new coefficient.
    pre_row_activity_bounds(p);
    int status = pre_sort_mip_rows(env, p);
    if (!status) status = pre_probe_binaries(env, p, cut_short);
    // The fixings and dropped entries have kept the MIP row array; it is made anew all the
    // same, as after every step that rewrites rows.
    pre_row_int_counts(p);
    p->coefs_strengthened += p->coefs_changed - changed0;
    p->strengthen_seconds += timer_precise_seconds() - start;
    return status;
}
