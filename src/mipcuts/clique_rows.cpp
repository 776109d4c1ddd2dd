// Cliques implied by the rows of a MIP.
#include "mipcuts/clique_rows.h"

#include <cmath>

#include "env/sort.h"
#include "mipcuts/knapsack_cover.h"

namespace {

// Turns matrix rows into cliques of a shared table. clique_from_rows first tries an equality row
// whole; otherwise each applicable side becomes a knapsack, is screened by its two largest
// coefficients, has its columns rewritten as literals and is sorted for clique_from_knapsack. The
// same caller buffers serve every row, which works because the table copies the literals it is
// given. The closing rebuild then indexes the result by literal.
constexpr double kNone = -1e75;            // start of the largest-coefficient search
constexpr double kConflictScale = 1.000001; // two coefficients conflict above this x rhs
constexpr double kEqualTol = 1e-6;
constexpr int kKindPacking = 0;
constexpr int kKindKnapsack = 2;

}  // namespace

int row_is_set_partitioning(const SepRows *rows, int row) {
    const RowCopy *rc = rows->copy;
    double largest = -1e75, smallest = 1e75;
    int nonpositive = 0;
    for (int p = rc->beg[row]; p < rc->end[row]; ++p) {
        if (sep_ctype(rows, rc->ind[p]) != 'B') return 0;
        const double a = rc->val[p], mag = std::fabs(a);
        largest = std::fmax(largest, mag);
        smallest = std::fmin(smallest, mag);
        if (a <= 0.0) ++nonpositive;
    }
    // Complementing a literal moves its coefficient to the right-hand side: x - y + z = 0 gives 0
    // + 1 * 1 = 1, so x + (1 - y) + z = 1. An empty row fails here, since largest is still -1e75.
    return largest - smallest < kEqualTol &&
           std::fabs(rows->rhs[row] + nonpositive * smallest - largest) < kEqualTol;
}

int clique_from_knapsack(CliqueTable *t, int k, const int *lits, const double *q, double b,
                         double limit, int *work) {
    const double conflict = b * kConflictScale;
    // q ascends, so the sums of adjacent pairs do: e is the last pair that fits.
    int e = k - 2;
    while (e >= 0 && q[e] + q[e + 1] > conflict) --e;
    int j = e + 1;
    // Fewer than two literals, or a largest pair that fits, leaves no clique.
    if (j >= k - 1) return 0;
    const int kind = std::fabs(q[j] - b) < kEqualTol ? kKindPacking : kKindKnapsack;
    int status = clique_table_add(t, k - j, lits + j, kind, nullptr);
    // With q = 2, 3, 4, 5 and b = 6, the tail is 3, 4, 5; then 2 conflicts only with 5, giving the
    // clique 2, 5. j never moves back, because a smaller q[s] needs a partner at least as large.
    // The limit is tested before each addition, so the last clique can overshoot it.
    for (int s = e; s >= 0 && !status && t->total < limit; --s) {
        while (j < k && q[s] + q[j] <= conflict) ++j;
        if (j == k) break;
        work[0] = lits[s];
        for (int i = j; i < k; ++i) work[1 + i - j] = lits[i];
        status = clique_table_add(t, 1 + k - j, work, kKindKnapsack, nullptr);
    }
    return status;
}

int clique_from_rows(const CliqueRowsInput *in, CliqueTable *t) {
    const SepRows *rows = in->rows;
    const RowCopy *rc = rows->copy;
    long long nonzeros = 0;
    for (int i = 0; i < rows->rows; ++i) nonzeros += rc->end[i] - rc->beg[i];
    const double budget = std::trunc(static_cast<double>(nonzeros) * in->budget_factor);
    int *lits = in->literals;
    double *coef = in->coef;
    int status = 0;
    for (int i = 0; i < rows->rows && !status && t->total < budget; ++i) {
        const char sense = rows->sense[i];
        if (sense == 'E' && row_is_set_partitioning(rows, i)) {
            int k = 0;
            for (int p = rc->beg[i]; p < rc->end[i]; ++p)
                lits[k++] = rc->val[p] > 0.0 ? rc->ind[p] + 1 : ~rc->ind[p];
            status = clique_table_add(t, k, lits, kCliqueEquality, nullptr);
            continue;
        }
        for (int side = 0; side < 2 && !status; ++side) {
            if (side == 0 ? sense != 'L' && sense != 'E' : sense != 'G' && sense != 'E') continue;
            int k = 0;
            double b = 0.0;
            cut_knapsack_row(rows, in->lb, in->ub, in->partner, i, side, 0, in->acc, &k, lits,
                             coef, in->complemented, &b);
            double first = kNone, second = kNone;
            for (int r = 0; r < k; ++r) {
                if (coef[r] > first) {
                    second = first;
                    first = coef[r];
                } else if (coef[r] > second) {
                    second = coef[r];
                }
            }
            // With fewer than two entries second stays at kNone, so the side is skipped before the
            // sort.
            if (!(first + second > b)) continue;
            for (int r = 0; r < k; ++r)
                if (in->complemented[r]) lits[r] = ~lits[r];
                else lits[r] += 1;
            // The literals must move with their coefficients, as clique_from_knapsack pairs them
            // by position.
            sort_dbl_asc_with_int(k, coef, lits);
            status = clique_from_knapsack(t, k, lits, coef, b, budget, in->work);
        }
    }
    if (status) return status;
    return clique_table_rebuild(t, in->lb, in->ub);
}
