// Implied-bound cuts from the implication table.
#include "mipcuts/implied_bound_cut.h"

#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/cut_store.h"

namespace {

constexpr double kThreshold = 1e-6;        // an implied bound must beat the bound by this
constexpr double kFixedRange = 1e-10;      // columns with a smaller range get no cut
constexpr double kInfinite = 1e20;         // bounds at or beyond this are infinite
constexpr double kSignificance = 0.01;     // violation needed, relative to the column's range
constexpr double kRowSignificance = 0.05;  // violation needed of a row slack, relative to it

// +1 for an 'L' row, -1 for every other sense.
double slack_sign(char sense) { return sense == 'L' ? 1.0 : -1.0; }

bool column_trigger(const ImplicationTable *t, int cols, int e) { return t->binary[e] < cols; }
bool row_trigger(const ImplicationTable *t, int e) { return t->binary[e] >= t->n; }

// Hands ind/val (nnz entries) to the pool as an implied-bound cut; raises *count when new.
int add_cut(CutPool *pool, int slot, int nnz, double rhs, int *ind, double *val, int *count) {
    int duplicate = 0;
    const int status = cut_pool_add_fields(pool, slot, CUT_IMPLIED_BOUND, nnz, rhs, 'L', ind,
                                           val, &duplicate, nullptr);
    if (!status && !duplicate) ++*count;
    return status;
}

// Is delta a significant violation of a column with bounds l and u?
bool significant(double delta, double l, double u) {
    const bool lower = l > -kInfinite, upper = u < kInfinite;
    if (lower && upper) return delta > kSignificance * (u - l);
    if (lower) return delta > kSignificance * std::fabs(l + 1.0);
    if (upper) return delta > kSignificance * std::fabs(u + 1.0);
    return false;
}

}  // namespace

double row_slack_at(const RowCopy *copy, int row, double rhs, char sense, const double *x) {
    double activity = 0.0;
    for (int p = copy->beg[row]; p < copy->end[row]; ++p) activity += copy->val[p] * x[copy->ind[p]];
    return slack_sign(sense) * (rhs - activity);
}

double impl_value_at(const ImplicationTable *t, int e, const double *lb, const double *ub,
                     const double *x, const double *slacks) {
    const int z = t->binary[e], i = t->implied[e];
    double d = z < t->n ? x[z] : slacks[z - t->n];
    if (t->trigger[e] == 1) d = 1.0 - d;
    const double bound = i >= t->n ? 0.0 : t->kind[e] == 'U' ? ub[i] : lb[i];
    const double c = t->value[e];
    return c + d * (bound - c);
}

void impl_best_for(const ImplicationTable *t, int cols, const double *lb, const double *ub,
                   int index, char kind, const double *x, const double *slacks, int *entry,
                   double *bound) {
    int head = 0;
    double best = 0.0;
    bool lower = true;
    if (index >= t->n) {
        head = t->head_second[index];
        best = kThreshold;
    } else if (kind == 'U') {
        head = t->head_first[index];
        best = ub[index] - kThreshold;
        lower = false;
    } else {
        head = t->head_second[index];
        best = lb[index] + kThreshold;
    }
    *entry = -1;
    for (int e = head; e >= 0; e = t->next_implied[e]) {
        if (row_trigger(t, e) ? !slacks : !column_trigger(t, cols, e)) continue;
        const double v = impl_value_at(t, e, lb, ub, x, slacks);
        if (lower ? v > best : v < best) {
            best = v;
            *entry = e;
        }
    }
    *bound = best;
}

void impl_cut_row(const ImplicationTable *t, int e, const double *lb, const double *ub,
                  int ind[2], double coef[2], double *rhs) {
    const int i = t->implied[e];
    const double c = t->value[e];
    ind[0] = t->binary[e];
    ind[1] = i;
    double scale = 0.0;
    if (t->kind[e] == 'U') {
        coef[0] = t->trigger[e] == 0 ? c - ub[i] : ub[i] - c;
        coef[1] = 1.0;
        *rhs = t->trigger[e] == 0 ? c : ub[i];
        scale = std::max(std::fabs(c), std::fabs(ub[i]));
    } else {
        coef[0] = t->trigger[e] == 0 ? lb[i] - c : c - lb[i];
        coef[1] = -1.0;
        *rhs = t->trigger[e] == 0 ? -c : -lb[i];
        scale = std::max(std::fabs(c), std::fabs(lb[i]));
    }
    if (scale > 1.0) {
        coef[0] /= scale;
        coef[1] /= scale;
        *rhs /= scale;
    }
}

int cut_sep_implied_bound(const ImpliedBoundInput *in, int limit, CutPool *pool, int slot,
                          int *count) {
    *count = 0;
    const ImplicationTable *t = in->table;
    if (!t || t->count == 0 || limit <= 0) return 0;
    const SepRows *rows = in->rows;
    const RowCopy *copy = rows->copy;
    const int cols = rows->cols, m = std::min(t->m, rows->rows);
    const double *lb = in->lb, *ub = in->ub, *x = in->x;
    int *ind = in->ind_buf;
    double *val = in->val_buf;
    double *slack = alloc_zeroed<double>(static_cast<size_t>(std::max(t->m, 1)));
    if (!slack) return QVRERR_NO_MEMORY;
    // The rows that entries name, as a trigger or as the implied index of a column-triggered
    // entry, are marked (NaN) and then get their slack at x; the others keep 0.
    for (int e = 0; e < t->count; ++e) {
        const int r = row_trigger(t, e) ? t->binary[e] - t->n
                      : t->implied[e] >= t->n ? t->implied[e] - t->n
                                              : -1;
        if (r >= 0 && r < m) slack[r] = NAN;
    }
    for (int r = 0; r < m; ++r)
        if (std::isnan(slack[r])) slack[r] = row_slack_at(copy, r, rows->rhs[r], rows->sense[r], x);
    int status = 0;
    // Column phase: the implied lower, then upper bound of each non-binary column.
    for (int j = 0; j < cols && j < t->n && *count < limit && !status; ++j) {
        if (sep_ctype(rows, j) == 'B' || !(ub[j] - lb[j] > kFixedRange)) continue;
        for (const char kind : {'L', 'U'}) {
            if (*count >= limit || status) break;
            int e = -1;
            double beta = 0.0;
            impl_best_for(t, cols, lb, ub, j, kind, x, slack, &e, &beta);
            const double delta = kind == 'U' ? x[j] - beta : beta - x[j];
            if (e < 0 || !(delta > 0.0) || !significant(delta, lb[j], ub[j])) continue;
            int pair_ind[2];
            double pair_coef[2], rhs = 0.0;
            impl_cut_row(t, e, lb, ub, pair_ind, pair_coef, &rhs);
            if (!row_trigger(t, e)) {
                status = add_cut(pool, slot, 2, rhs, pair_ind, pair_coef, count);
                continue;
            }
            // The trigger is the slack of row rho: replace it by s (rhs_rho - a_rho x).
            const int rho = t->binary[e] - t->n;
            if (rho >= m) continue;
            const double gamma = pair_coef[0], s = slack_sign(rows->sense[rho]);
            int nnz = 0;
            bool has_column = false;
            for (int p = copy->beg[rho]; p < copy->end[rho]; ++p) {
                ind[nnz] = copy->ind[p];
                val[nnz] = -s * gamma * copy->val[p];
                if (ind[nnz] == j) {
                    val[nnz] += pair_coef[1];
                    has_column = true;
                }
                ++nnz;
            }
            if (!has_column) {
                if (nnz >= in->buf_len) continue;
                ind[nnz] = j;
                val[nnz++] = pair_coef[1];
            }
            status = add_cut(pool, slot, nnz, rhs - s * gamma * rows->rhs[rho], ind, val, count);
        }
    }
    // Row phase: an implied lower bound on a row's slack above its value at x.
    for (int r = 0; r < m && *count < limit && !status; ++r) {
        int e = -1;
        double beta = 0.0;
        // Only entries triggered by a binary column can be written as the row plus the
        // trigger; without slacks the search leaves out those a row slack triggers.
        impl_best_for(t, cols, lb, ub, t->n + r, 'L', x, nullptr, &e, &beta);
        if (e < 0 || !(beta - slack[r] > kRowSignificance * (beta + 1.0))) continue;
        const double s = slack_sign(rows->sense[r]);
        const int z = t->binary[e];
        int nnz = 0, at = -1;
        for (int p = copy->beg[r]; p < copy->end[r]; ++p) {
            if (copy->ind[p] == z) at = nnz;
            ind[nnz] = copy->ind[p];
            val[nnz++] = s * copy->val[p];
        }
        if (at < 0) {
            if (nnz >= in->buf_len) continue;
            at = nnz;
            ind[nnz] = z;
            val[nnz++] = 0.0;
        }
        const double c = t->value[e];
        double rhs = s * rows->rhs[r];
        if (t->trigger[e] == 1) {
            val[at] += c;            // slack >= c z
        } else {
            val[at] -= c;            // slack >= c (1 - z)
            rhs -= c;
        }
        status = add_cut(pool, slot, nnz, rhs, ind, val, count);
    }
    mem_free(&slack);
    return status;
}
