// GUB cover cuts: lifted covers of knapsack rows whose items the clique table's generalised
// upper bounds group.
#include "mipcuts/gub_cover.h"

#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "mipcuts/clique_table.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/cut_store.h"
#include "mipcuts/knapsack_cover.h"
#include "mipcuts/sep_workspace.h"

namespace {

constexpr double kNoMinimum = 1e75;
constexpr double kFitTol = 1e-10;        // two coefficients fit when their sum is below b + this
constexpr double kLargeRhs = 1e6;        // from here the cover tolerance is relative
constexpr double kRelTol = 1e-12;
constexpr double kAbsTol = 1e-6;
constexpr double kIntegral = 1e-6;       // LP values within this of 0 or 1 are integral
constexpr double kMinViolation = 0.1;
constexpr int kNotPlaced = -3;           // position mark of knapsack item i: kNotPlaced - i
constexpr int kOutside = -2;             // position mark of a column outside the knapsack

// The workspace's arrays of the GUB search, by their use.
struct GubArrays {
    int *col;        // per member: its column
    int *sign;       // +1 plain literal, -1 complement; doubled for the GUB's slack
    int *status;     // 1 in the cover, -1 not, 0 undecided
    int *lifted;     // the member's coefficient in the cut
    int *start;      // per GUB its first member; gubs + 1 entries
    int *order;      // GUBs in lifting order
    int *done;       // per GUB: lifted
    int *position;   // per column: member position, kOutside, or kNotPlaced - item
    int *counter;    // per clique: unplaced knapsack columns it holds
    int *touched;    // cliques whose counter was raised
    double *coef;    // per member its coefficient
    double *value;   // per member its LP value
    double *gub_sum; // per GUB: LP values of its members outside the cover
    double *least;   // C: least weight of k cover members of GUBs not yet lifted
    double *reach;   // G: least weight of lifted members reaching a lifted value
};

GubArrays gub_arrays(SeparatorWorkspace *ws) {
    return GubArrays{ws->iarr[0], ws->iarr[1], ws->iarr[2], ws->iarr[3], ws->iarr[4],
                     ws->iarr[5], ws->iarr[6], ws->iarr[7], ws->iarr[8], ws->iarr[9],
                     ws->darr[0], ws->darr[1], ws->darr[2], ws->darr[3], ws->darr[4]};
}

// The literal value of a member at x.
double member_value(const GubArrays &a, int i, const double *x) {
    const double v = x[a.col[i]];
    return a.sign[i] > 0 ? v : 1.0 - v;
}

// Calls f(clique) for every clique holding either literal of column j.
template <class F> void for_cliques_of(const CliqueTable *t, int j, F f) {
    for (int q = 0; q < t->occ_count_neg[j]; ++q) f(t->occ_neg[j][q]);
    for (int q = 0; q < t->occ_count_pos[j]; ++q) f(t->occ_pos[j][q]);
}

// The cover's lifting: coefficients of the members outside the cover, GUB by GUB, with the
// least weights of the lifted members. b is the knapsack's right-hand side, beta = b + tol,
// n the cover size, cover_coef ascending with their GUBs in cover_gub.
void gub_lift(const GubArrays &a, int gubs, int n, double b, double beta,
              const double *cover_coef, const int *cover_gub) {
    double *least = a.least, *reach = a.reach;
    for (int v = 0; v <= n; ++v) reach[v] = v * b;
    for (int g = 0; g < gubs; ++g) {
        a.order[g] = g;
        a.done[g] = 0;
    }
    // Exchange sort by descending outside value; a GUB moves forward only on a larger sum.
    for (int p = 0; p < gubs; ++p)
        for (int q = p + 1; q < gubs; ++q)
            if (a.gub_sum[a.order[q]] > a.gub_sum[a.order[p]]) std::swap(a.order[p], a.order[q]);
    for (int p = 0; p < gubs; ++p) {
        const int g = a.order[p];
        a.done[g] = 1;
        least[0] = 0.0;
        int have = 0;
        for (int c = 0; c < n; ++c)
            if (!a.done[cover_gub[c]]) {
                least[have + 1] = least[have] + cover_coef[c];
                ++have;
            }
        for (int k = have + 1; k <= n; ++k) least[k] = k * b;
        for (int i = a.start[g]; i < a.start[g + 1]; ++i) {
            if (a.status[i] == 1) continue;
            const double r = beta - a.coef[i];
            int k = n;
            while (k >= 0 && least[k] > r) --k;
            int z = std::max(k, 0);
            for (int v = 1; k >= 0 && k + v <= n; ++v) {
                while (k >= 0 && least[k] + reach[v] > r) --k;
                if (k >= 0) z = std::max(z, k + v);
            }
            a.lifted[i] = n - 1 - z;
        }
        for (int d = n; d >= 0; --d)
            for (int i = a.start[g]; i < a.start[g + 1]; ++i) {
                const int alpha = a.lifted[i];
                if (alpha >= 1 && alpha <= d)
                    reach[d] = std::min(reach[d], a.coef[i] + reach[d - alpha]);
            }
    }
}

// Whether sum lifted x member <= n - 1 holds at every point of the GUB knapsack (at most one
// member of each GUB, weight at most b): the least weight reaching a lifted total of n or more,
// by a multiple-choice knapsack over the lifted totals. The lifting above works on tables of
// non-negative weights; a slack of negative weight lets a point free room that those tables do
// not see, so its result is checked before it is used.
bool gub_cut_holds(const GubArrays &a, int gubs, int n, double b) {
    int low = 0;   // GUBs that can lower the total (their members' lifts are at least -1)
    for (int g = 0; g < gubs; ++g) {
        bool lowers = false;
        for (int i = a.start[g]; i < a.start[g + 1]; ++i) lowers |= a.lifted[i] < 0;
        low += lowers;
    }
    // Totals -low .. n + low, the last standing for itself or more: what later GUBs can take
    // off it still leaves n.
    const int range = 2 * low + n + 1;
    double *least = alloc_array<double>(2 * static_cast<size_t>(range));
    if (!least) return false;
    double *next = least + range;
    constexpr double kUnreached = 1e300;
    std::fill(least, least + range, kUnreached);
    least[low] = 0.0;
    for (int g = 0; g < gubs; ++g) {
        std::copy(least, least + range, next);
        for (int i = a.start[g]; i < a.start[g + 1]; ++i) {
            const int alpha = a.lifted[i];
            const double w = a.coef[i];
            if (alpha <= 0 && w >= 0.0) continue;   // no better than taking none of the GUB
            for (int u = 0; u < range; ++u) {
                if (least[u] >= kUnreached) continue;
                const int v = std::min(std::max(u + alpha, 0), range - 1);
                next[v] = std::min(next[v], least[u] + w);
            }
        }
        std::swap(least, next);
    }
    double reach = kUnreached;
    for (int v = low + n; v < range; ++v) reach = std::min(reach, least[v]);
    mem_free(least < next ? &least : &next);
    return reach > b + 1e-9 * std::max(1.0, std::fabs(b));
}

}  // namespace

int gub_row_test(int k, double b, const int *col, const double *coef, double *minima,
                 int *touched, const CliqueTable *table) {
    const double room = b + kFitTol;
    int found = 0, count = 0;
    for (int i = 0; i < k && !found; ++i) {
        const double d = coef[i];
        for_cliques_of(table, col[i], [&](int c) {
            if (found) return;
            const double f = minima[c];
            if (d + f <= room) {
                found = 1;
                return;
            }
            if (f == kNoMinimum) touched[count++] = c;
            minima[c] = std::min(f, d);
        });
    }
    for (int q = 0; q < count; ++q) minima[touched[q]] = kNoMinimum;
    return found;
}

int cut_gub_setup(const SepRows *rows, const double *lb, const double *ub, const int *partner,
                  const CliqueTable *table, int **flags, int *count) {
    *count = 0;
    if (!table || table->count == 0 || !table->occ_pos) return 0;
    const int m = rows->rows;
    const size_t n = static_cast<size_t>(std::max(rows->cols, 1));
    const size_t cliques = static_cast<size_t>(std::max(table->count, 1));
    if (!*flags) *flags = alloc_zeroed<int>(static_cast<size_t>(std::max(m, 1)));
    double *acc = alloc_zeroed<double>(n);
    int *col = alloc_array<int>(n);
    int *compl_flags = alloc_array<int>(n);
    double *coef = alloc_array<double>(n);
    double *minima = alloc_array<double>(cliques);
    int *touched = alloc_array<int>(cliques);
    int status = *flags && acc && col && compl_flags && coef && minima && touched
                     ? 0 : QVRERR_NO_MEMORY;
    if (!status) std::fill(minima, minima + cliques, kNoMinimum);
    for (int i = 0; i < m && !status; ++i) {
        int &f = (*flags)[i];
        f &= ~(kGubRowBelow | kGubRowAbove);
        for (int side = 0; side < 2; ++side) {
            int k = 0;
            double b = 0.0;
            cut_knapsack_row(rows, lb, ub, partner, i, side, 1, acc, &k, col, coef, compl_flags,
                             &b);
            if (k > 1 && gub_row_test(k, b, col, coef, minima, touched, table)) {
                f |= side == 0 ? kGubRowBelow : kGubRowAbove;
                ++*count;
            }
        }
    }
    mem_free(&acc);
    mem_free(&col);
    mem_free(&compl_flags);
    mem_free(&coef);
    mem_free(&minima);
    mem_free(&touched);
    return status;
}

void gub_partition(SeparatorWorkspace *ws, int k, double b, const int *col, const double *coef,
                   const CliqueTable *table, int *gubs) {
    const GubArrays a = gub_arrays(ws);
    int touched = 0;
    for (int i = 0; i < k; ++i) {
        a.position[col[i]] = kNotPlaced - i;
        for_cliques_of(table, col[i], [&](int c) {
            if (a.counter[c]++ == 0) a.touched[touched++] = c;
        });
    }
    int members = 0, g = 0;
    // Places item i as the next member with the sign of its literal in the GUB.
    auto place = [&](int i, int sign) {
        const int j = col[i];
        a.col[members] = j;
        a.sign[members] = sign;
        a.coef[members] = coef[i];
        a.position[j] = members++;
        for_cliques_of(table, j, [&](int c) { --a.counter[c]; });
    };
    for (;;) {
        int best = -1;
        for (int q = 0; q < touched; ++q)
            if (best < 0 || a.counter[a.touched[q]] > a.counter[best]) best = a.touched[q];
        if (best < 0 || a.counter[best] < 2) break;
        const int size = table->size[best];
        const int *lits = table->lits[best];
        double first = kNoMinimum, second = kNoMinimum;
        for (int s = 0; s < size; ++s) {
            const int mark = a.position[clique_lit_col(lits[s])];
            if (mark > kNotPlaced) continue;
            const double mag = std::fabs(coef[kNotPlaced - mark]);
            if (mag < first) {
                second = first;
                first = mag;
            } else if (mag < second) {
                second = mag;
            }
        }
        if (first + second >= b + kFitTol) {
            a.counter[best] = 0;
            continue;
        }
        a.start[g++] = members;
        for (int s = 0; s < size; ++s) {
            const int mark = a.position[clique_lit_col(lits[s])];
            if (mark <= kNotPlaced) place(kNotPlaced - mark, lits[s] > 0 ? 1 : -1);
        }
    }
    for (int i = 0; i < k; ++i)
        if (a.position[col[i]] <= kNotPlaced) {
            a.start[g++] = members;
            place(i, 1);
        }
    a.start[g] = members;
    for (int q = 0; q < touched; ++q) a.counter[a.touched[q]] = 0;
    *gubs = g;
}

int gub_cover_core(SeparatorWorkspace *ws, int k, double b, const int *col, const double *coef,
                   const int *compl_flags, const double *x, const CliqueTable *table,
                   int *cut_len, double *cut_rhs, int *cut_col, double *cut_coef) {
    *cut_len = 0;
    *cut_rhs = 0.0;
    if (!ws || !table) return QVRERR_NULL_POINTER;
    if (!(ws->flags & SEP_USE_GUB_COVER)) {
        const int status = cut_ws_reserve(ws, 0, table->count, SEP_USE_GUB_COVER);
        if (status) return status;
    }
    if (k < 2 || k > ws->n || !table->occ_pos) return 0;
    const double tol = b >= kLargeRhs ? kRelTol * b : kAbsTol;
    const GubArrays a = gub_arrays(ws);
    // The knapsack over the columns themselves: a complemented item reads -coef x.
    double *signed_coef = a.value;   // free until the LP values are set
    for (int i = 0; i < k; ++i) {
        signed_coef[i] = coef[i];
        if (!ws->complement && compl_flags && compl_flags[i]) {
            signed_coef[i] = -coef[i];
            b -= coef[i];
        }
    }
    int gubs = 0;
    gub_partition(ws, k, b, col, signed_coef, table, &gubs);
    for (int i = 0; i < k; ++i) a.position[col[i]] = kOutside;
    bool grouped = false;
    for (int g = 0; g < gubs && !grouped; ++g) grouped = a.start[g + 1] - a.start[g] > 1;
    if (!grouped) return 0;
    // Each member in its clique literal; then the least member of every GUB stands for the
    // slack, so that exactly one member of each GUB is one.
    for (int i = 0; i < k; ++i)
        if (a.sign[i] < 0) {
            b -= a.coef[i];
            a.coef[i] = -a.coef[i];
        }
    for (int g = 0; g < gubs; ++g) {
        int low = a.start[g];
        for (int i = low + 1; i < a.start[g + 1]; ++i)
            if (a.coef[i] < a.coef[low]) low = i;
        const double c = a.coef[low];
        for (int i = a.start[g]; i < a.start[g + 1]; ++i) a.coef[i] -= c;
        a.coef[low] = -c;
        a.sign[low] *= 2;
        b -= c;
        // Members by descending coefficient (GUBs are short).
        for (int i = a.start[g] + 1; i < a.start[g + 1]; ++i)
            for (int h = i; h > a.start[g] && a.coef[h] > a.coef[h - 1]; --h) {
                std::swap(a.coef[h], a.coef[h - 1]);
                std::swap(a.col[h], a.col[h - 1]);
                std::swap(a.sign[h], a.sign[h - 1]);
            }
    }
    bool fractional = false;
    for (int g = 0; g < gubs; ++g) {
        double sum = 0.0;
        int slack = -1;
        for (int i = a.start[g]; i < a.start[g + 1]; ++i) {
            a.value[i] = member_value(a, i, x);
            sum += a.value[i];
            if (std::abs(a.sign[i]) == 2) slack = i;
        }
        a.value[slack] = 1.0 - sum;
        for (int i = a.start[g]; i < a.start[g + 1]; ++i)
            fractional |= a.value[i] > kIntegral && a.value[i] < 1.0 - kIntegral;
    }
    if (!fractional) return 0;
    // The cover: the member at one of each GUB, then the largest values of undecided GUBs.
    const double beta = b + tol;
    double weight = 0.0;
    int undecided = 0;
    for (int g = 0; g < gubs; ++g) {
        int in = -1;
        for (int i = a.start[g]; i < a.start[g + 1]; ++i) {
            a.status[i] = 0;
            if (in < 0 && a.value[i] > 1.0 - kIntegral) in = i;
        }
        if (in < 0) {
            ++undecided;
            continue;
        }
        for (int i = a.start[g]; i < a.start[g + 1]; ++i) a.status[i] = i == in ? 1 : -1;
        weight += a.coef[in];
    }
    while (weight < beta && undecided > 0) {
        int best = -1;
        for (int i = 0; i < k; ++i)
            if (a.status[i] == 0 && (best < 0 || a.value[i] > a.value[best])) best = i;
        int g = 0;
        while (a.start[g + 1] <= best) ++g;
        for (int i = a.start[g]; i < a.start[g + 1]; ++i) a.status[i] = i == best ? 1 : -1;
        weight += a.coef[best];
        --undecided;
    }
    while (weight < beta) {
        int swap = -1, swap_gub = -1;
        for (int g = 0; g < gubs; ++g)
            for (int i = a.start[g] + 1; i < a.start[g + 1]; ++i)
                if (a.status[i] == 1 && (swap < 0 || a.value[i] < a.value[swap])) {
                    swap = i;
                    swap_gub = g;
                }
        if (swap < 0) return 0;
        const int first = a.start[swap_gub];
        a.status[swap] = -1;
        a.status[first] = 1;
        weight += a.coef[first] - a.coef[swap];
    }
    // Minimal: drop the least valued member whose removal keeps the weight above beta.
    for (;;) {
        int drop = -1;
        for (int i = 0; i < k; ++i)
            if (a.status[i] == 1 && weight - a.coef[i] > beta &&
                (drop < 0 || a.value[i] < a.value[drop]))
                drop = i;
        if (drop < 0) break;
        a.status[drop] = -1;
        weight -= a.coef[drop];
    }
    // The cover's coefficients ascending with their GUBs; cut_coef and cut_col serve.
    int n = 0;
    for (int g = 0; g < gubs; ++g) {
        a.gub_sum[g] = 0.0;
        for (int i = a.start[g]; i < a.start[g + 1]; ++i) {
            if (a.status[i] == 1) {
                a.lifted[i] = 1;
                cut_coef[n] = a.coef[i];
                cut_col[n++] = g;
            } else {
                a.gub_sum[g] += a.value[i];
            }
        }
    }
    for (int c = 1; c < n; ++c)
        for (int h = c; h > 0 && cut_coef[h] < cut_coef[h - 1]; --h) {
            std::swap(cut_coef[h], cut_coef[h - 1]);
            std::swap(cut_col[h], cut_col[h - 1]);
        }
    gub_lift(a, gubs, n, b, beta, cut_coef, cut_col);
    double lhs = 0.0;
    for (int i = 0; i < k; ++i) lhs += a.lifted[i] * a.value[i];
    if (lhs - (n - 1) < kMinViolation || !gub_cut_holds(a, gubs, n, b)) return 0;
    // Back to the columns: the slacks first, then the complemented literals.
    double rhs = n - 1;
    for (int g = 0; g < gubs; ++g) {
        for (int i = a.start[g]; i < a.start[g + 1]; ++i) {
            if (std::abs(a.sign[i]) != 2) continue;
            const int slack = a.lifted[i];
            for (int h = a.start[g]; h < a.start[g + 1]; ++h) a.lifted[h] -= slack;
            a.lifted[i] = -slack;
            rhs -= slack;
        }
    }
    int len = 0;
    for (int i = 0; i < k; ++i) {
        double alpha = a.lifted[i];
        if (a.sign[i] < 0) {
            rhs -= alpha;
            alpha = -alpha;
        }
        if (alpha != 0.0) {
            cut_col[len] = a.col[i];
            cut_coef[len++] = alpha;
        }
    }
    *cut_len = len;
    *cut_rhs = rhs;
    return 0;
}

int cut_sep_gub_cover(const GubSepInput *in, int limit, CutPool *pool, int slot, int *count) {
    *count = 0;
    const CliqueTable *table = in->table;
    if (limit <= 0 || !table || table->count == 0 || !in->flags) return 0;
    const SepRows *rows = in->rows;
    SeparatorWorkspace *ws = cut_ws_create(0, rows->cols);
    int status = ws ? 0 : QVRERR_NO_MEMORY;
    for (int i = 0; i < rows->rows && !status && *count < limit; ++i) {
        for (int side = 0; side < 2 && !status; ++side) {
            if (!(in->flags[i] & (side == 0 ? kGubRowBelow : kGubRowAbove))) continue;
            int k = 0;
            double b = 0.0;
            cut_knapsack_row(rows, in->lb, in->ub, in->partner, i, side, 1, in->acc, &k,
                             in->item_col, in->item_coef, in->item_compl, &b);
            if (k < 2) continue;
            int len = 0;
            double rhs = 0.0;
            status = gub_cover_core(ws, k, b, in->item_col, in->item_coef, in->item_compl,
                                    in->x, table, &len, &rhs, in->cut_col, in->cut_coef);
            if (status || len <= 0) continue;
            int duplicate = 0, entry = 0;
            status = cut_pool_add_fields(pool, slot, CUT_GUB_COVER, len, rhs, 'L', in->cut_col,
                                         in->cut_coef, &duplicate, &entry);
            if (!status) ++*count;
        }
    }
    cut_ws_free(&ws);
    return status;
}
