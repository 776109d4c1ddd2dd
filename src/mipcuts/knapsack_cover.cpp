/*
 * Turns single rows into 0-1 knapsacks and searches them for lifted cover cuts that the LP point
 * violates. A flagging pass tries both orientations of the rows over the global bounds and records
 * those that give a knapsack. The separator, which needs these flags, rebuilds the flagged
 * knapsacks and passes each item list to the search, which writes the cut into buffers that the
 * separator then hands to the pool or the local store. One dense accumulator serves all rows of a
 * pass, which works because each knapsack build leaves it at zero.
 */
#include "mipcuts/knapsack_cover.h"

#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "env/sort.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/sep_workspace.h"

namespace {

constexpr double kInf = 1e20;
constexpr double kNoWeight = 1e37;     // table entry of a coefficient sum no item set reaches
constexpr double kAtBound = 1e-5;      // an item this close to 0 or 1 is at that value
constexpr double kMinViolation = 0.1;  // least violation of a cover cut kept

}  // namespace

// Sums the item coefficients per column in acc while tracking the row's least and greatest
// activity, then takes absolute values. For 3x + 4y - 2z <= 4 over binaries the least activity is
// -2, so the capacity is 6 and the weights are 3, 4 and 2 with z complemented; their total 9
// exceeds 6 and three items result.
void cut_knapsack_row(const SepRows *rows, const double *lb, const double *ub,
                      const int *partner, int row, int orientation, int all_unit, double *acc,
                      int *count, int *item_col, double *item_w, int *item_compl,
                      double *capacity) {
    *count = -1;
    *capacity = 0.0;
    const char sense = rows->sense[row];
    const bool fits = orientation == 0 ? (sense == 'L' || sense == 'E')
                                       : (sense == 'G' || sense == 'E');
    if (!fits) return;
    const RowCopy *rc = rows->copy;
    const double s = orientation == 0 ? 1.0 : -1.0;
    double minact = 0.0, maxact = 0.0;
    bool min_inf = false, max_inf = false;
    int listed = 0;
    for (int p = rc->beg[row]; p < rc->end[row]; ++p) {
        const int c = rc->ind[p];
        const double a = rc->val[p];
        const double lo = lb[c], up = ub[c];
        if (a > 0) {
            if (lo <= -kInf) min_inf = true; else minact += a * lo;
            if (up >= kInf) max_inf = true; else maxact += a * up;
        } else {
            if (up >= kInf) min_inf = true; else minact += a * up;
            if (lo <= -kInf) max_inf = true; else maxact += a * lo;
        }
        const double l = s * a;
        const char t = sep_ctype(rows, c);
        int target = -1;
        double add = 0.0;
        if (t == 'B') {
            if (lo == 0.0 && up == 1.0 && std::fabs(l) > 1e-10) {
                target = c;
                add = l;
            }
        } else if (t != 'b' && partner && partner[c] >= 0 && l < 0) {
            // With x <= up z and l < 0, l x is at least l up z, so the row stays valid when that
            // product replaces the column: -2x with x <= 5z gives z the coefficient -10. A
            // positive l would turn the inequality round.
            const int z = partner[c];
            if (lb[z] == 0.0 && ub[z] == 1.0 && up < kInf) {
                target = z;
                add = l * up;
            }
        }
        if (target < 0) continue;
        // A sum that cancels to 0 can list its column twice. The loop below gives the whole sum to
        // the first occurrence and zeroes it, so the second one is dropped.
        if (acc[target] == 0.0) item_col[listed++] = target;
        acc[target] += add;
    }
    if (min_inf) minact = -kInf;
    if (max_inf) maxact = kInf;
    // The least activity already counts items of negative weight at one, so complementing them
    // needs no further shift of b. Reversed, the capacity is -rhs minus the least value of -a x,
    // which is maxact - rhs.
    const double b = orientation == 0 ? rows->rhs[row] - minact : maxact - rows->rhs[row];
    int k = 0;
    double total = 0.0;
    bool unit = true;
    for (int i = 0; i < listed; ++i) {
        const int c = item_col[i];
        const double w = acc[c];
        // Done for dropped items too and ahead of the return below, since the next row relies on
        // acc being 0.
        acc[c] = 0.0;
        if (w > 1e-10 || w < -1e-10) {
            item_col[k] = c;
            item_w[k] = std::fabs(w);
            item_compl[k] = w < 0 ? 1 : 0;
            unit = unit && item_w[k] == 1.0;
            total += item_w[k];
            ++k;
        }
    }
    *capacity = b;
    // Items that all fit together have no cover. This also turns away rows of infinite activity,
    // whose capacity is near 1e20; the capacity is reported even then.
    if (total < b + 1e-10 || (all_unit && unit)) return;
    *count = k;
}

// Works on the residual capacity r. It starts at b, falls by the weights of the items fixed at
// one, and serves the starting set and its first lifting; the down-lifting then gives those
// weights back, so r is b again when the items at zero are lifted.
int cut_cover_search(SeparatorWorkspace *ws, int k, double b, const int *col, double *w,
                     int *compl_flags, const double *x, int *len, double *rhs, int *cut_col,
                     double *cut_coef) {
    *len = 0;
    if (!ws) return QVRERR_NULL_POINTER;
    if (!(ws->flags & SEP_USE_COVER)) {
        const int status = cut_ws_reserve(ws, 2L * ws->n, 0, SEP_USE_COVER);
        if (status) return status;
    }
    if (k > ws->n) return 0;
    // Replaces w z by -w (1 - z) for negative w and adds -w to the capacity: -3z + 2y <= 1 becomes
    // 3z' + 2y <= 4. All flags are overwritten, so the weights must still carry their signs here.
    if (ws->complement) {
        for (int j = 0; j < k; ++j) {
            compl_flags[j] = w[j] < 0 ? 1 : 0;
            if (w[j] < 0) {
                w[j] = -w[j];
                b += w[j];
            }
        }
    }
    if (b < 0) return 0;
    int *order = ws->iarr[0];      // candidates; later the cut's items by ratio
    int *bound_list = ws->iarr[1]; // items at zero from the front, at one from the back
    int *coef = ws->iarr[2];       // integer cut coefficient per item, 0 outside the cut
    double *sw = ws->darr[0];      // weights of the cover, descending
    double *val = ws->darr[2];     // xbar per item
    int ncand = 0, nzero = 0, none = 0;
    double r = b;
    for (int j = 0; j < k; ++j) {
        coef[j] = 0;
        const double v = compl_flags[j] ? 1.0 - x[col[j]] : x[col[j]];
        val[j] = v;
        // An item at one that no longer fits the residual capacity stays a candidate. The two
        // lists grow towards each other in one array and cannot meet, as each item enters at most
        // one of them.
        if (v < kAtBound) bound_list[nzero++] = j;
        else if (v > 1.0 - kAtBound && w[j] + 1e-6 < r) {
            bound_list[k - 1 - none++] = j;
            r -= w[j];
        } else {
            order[ncand++] = j;
        }
    }
    const double t = r > 1.0 ? 1e-6 * std::fabs(r) : 1e-6;
    if (ncand == 0) return 0;
    // Initial cover: candidates by weight, then (the library's unstable sort) by value.
    sort_idx_by_dbl_desc(ncand, w, order);
    sort_idx_by_dbl_desc(ncand, val, order);
    double W = 0.0, L = 0.0;
    int ns = 0, rest = 0;
    for (int i = 0; i < ncand; ++i) {
        const int j = order[i];
        // The chosen items fit together, so the inequality with right side ns that they start is
        // satisfied by any 0-1 point. A violation can come only from the coefficients lifted in
        // afterwards.
        if (W + w[j] < r + t) {
            W += w[j];
            coef[j] = 1;
            L += val[j];
            sw[ns++] = w[j];
        } else {
            order[rest++] = j;
        }
    }
    double cut_rhs = ns;
    // Up-lifting of the other candidates against the cover's weights.
    for (int a = 0; a < ns; ++a) {   // selection sort, descending
        int best = a;
        for (int c = a + 1; c < ns; ++c)
            if (sw[c] > sw[best]) best = c;
        std::swap(sw[a], sw[best]);
    }
    if (cut_ws_grow_table(ws, 2L * ns + 2)) return 1;
    double *q = ws->table;           // q[h]: sum of the h largest cover weights
    double *g = q + ns + 1;          // g[k]: sum of the k smallest cover weights
    q[0] = 0.0;
    for (int h = 1; h <= ns; ++h) q[h] = q[h - 1] + sw[h - 1];
    g[0] = 0.0;
    for (int h = 1; h <= ns; ++h) g[h] = g[h - 1] + sw[ns - h];
    for (int i = 0; i < rest; ++i) {
        const int j = order[i];
        const double wj = w[j];
        int m = -1;
        // Finds the least number m of starting items that must leave before j fits, freeing the
        // heaviest first. If j does not fit even alone, it gets ns + 1, which forces it to zero.
        for (int h = 0; h <= ns; ++h)
            if (wj <= (r + t - W) + q[h]) {
                m = h;
                break;
            }
        int a;
        if (m < 0) {
            a = ns + 1;
        } else if (m >= 1 && wj - t <= q[m]) {
            // Each lifted item may lower g, which then holds the least weight for a coefficient
            // sum. If the sum ns - m + 1 fits beside j, coefficient m would be too large. With r =
            // 10 and starting weights 5 and 4, an item of weight 8 gets 2 and lowers g[2] to 8;
            // one of weight 3 gets 1 and lowers it to 7; a second of weight 3 then leaves 7 plus
            // the tolerance, above g[2], and gets 0.
            if (r + t - wj > g[ns - m + 1]) {
                a = m - 1;
            } else {
                a = m;
                // Downwards, so that g[c - m] does not yet include j and j is counted once.
                for (int c = ns; c >= m; --c) g[c] = std::min(g[c], wj + g[c - m]);
            }
        } else {
            a = m;
        }
        if (a > 0) {
            coef[j] = a;
            L += a * val[j];
        }
    }
    // Tested this early because the later steps hardly change the violation: an item at one adds
    // its coefficient to both sides, and an item at zero adds next to nothing.
    if (!(L - ns > kMinViolation)) return 0;
    // Down-lifting of the items at one, heaviest first, on the exact table F[v]: the least
    // weight of cut items whose coefficients sum to v.
    if (none > 0) {
        int *ones = bound_list + (k - none);
        sort_idx_by_dbl_desc(none, w, ones);
        long s = 0;
        for (int j = 0; j < k; ++j) s += coef[j];
        if (cut_ws_grow_table(ws, s + 1)) return 1;
        double *F = ws->table;
        F[0] = 0.0;
        for (long v = 1; v <= s; ++v) F[v] = kNoWeight;
        for (int j = 0; j < k; ++j)
            if (coef[j] > 0)
                for (long v = s; v >= coef[j]; --v) F[v] = std::min(F[v], F[v - coef[j]] + w[j]);
        for (int i = 0; i < none; ++i) {
            const int j = ones[i];
            // Setting j to zero frees its weight, and o is the largest coefficient sum that then
            // fits. The excess over the right side becomes j's coefficient and o the new right
            // side. With cut items 4 and 4, right side 1, r = 5 and w[j] = 3, the sum 2 weighs 8
            // and fits, so j gets 1 and the right side becomes 2.
            const double u = t + w[j] + r;
            // Given back even when j gets no coefficient, because j is free again from here on.
            r += w[j];
            long o = 0;
            for (long v = s; v >= 0; --v)
                if (F[v] < u) {
                    o = v;
                    break;
                }
            const long d = o - static_cast<long>(cut_rhs);
            if (d < 1) continue;
            // The entries up to s must survive the growth, and F is fetched again because the
            // table may have moved.
            if (cut_ws_grow_table(ws, s + d + 1)) return 1;
            F = ws->table;
            for (long v = s + 1; v <= s + d; ++v) F[v] = kNoWeight;
            s += d;
            coef[j] = static_cast<int>(d);
            cut_rhs = static_cast<double>(o);
            for (long l = s; l >= d; --l) {
                F[l] = std::min(F[l], w[j] + F[l - d]);
                if (F[l] < r) break;
            }
        }
    }
    // Up-lifting of the items at zero, heaviest first, bounded by the linear relaxation of
    // the knapsack over the cut's items kept in ratio order.
    if (nzero > 0) {
        sort_idx_by_dbl_desc(nzero, w, bound_list);
        if (cut_ws_grow_table(ws, k)) return 1;
        double *ratio = ws->table;   // ratio per item; the table is free again here
        int nc = 0;
        double U = 0.0, s = 0.0;
        for (int j = 0; j < k; ++j) {
            if (coef[j] <= 0) continue;
            // The large factor puts weightless items first, since they use no capacity.
            ratio[j] = w[j] > 0 ? coef[j] / w[j] : 1e13 * coef[j];
            order[nc++] = j;
            U += w[j];
            s += coef[j];
        }
        sort_idx_by_dbl_desc(nc, ratio, order);
        for (int i = 0; i < nzero; ++i) {
            const int j = bound_list[i];
            const double wj = w[j];
            double a;
            // If the whole cut fits beside j, its largest activity is s and no bound is needed.
            if (U < r + t - wj) {
                a = cut_rhs - s;
            } else {
                double E = 0.0, taken = 0.0;
                const double room = r + t - wj;
                for (int p = 0; p < nc; ++p) {
                    const int c = order[p];
                    if (taken + w[c] <= room) {
                        taken += w[c];
                        E += coef[c];
                    } else {
                        // The first item that does not fit enters as a fraction, which makes E an
                        // upper bound on the activity beside j. With weights 4 and 4, coefficients
                        // 1, right side 1, r = 5 and wj = 3, E is 2 / 4 = 0.5, which rounds down
                        // to 0, and j gets 1.
                        const double left = r - wj - taken;
                        if (left > t) E += left * ratio[c];
                        break;
                    }
                }
                a = cut_rhs - std::floor(E + t);
                // Keeps the cast to int below in range; the item is then left out.
                if (a >= 2.1e9) a = 0.0;
            }
            if (a < 1.0) continue;
            coef[j] = static_cast<int>(a);
            ratio[j] = wj > 0 ? a / wj : 1e13 * a;
            // Inserts j by ratio, because the bound for the next item needs the order to stay
            // descending.
            int p = nc++;
            while (p > 0 && ratio[order[p - 1]] < ratio[j]) {
                order[p] = order[p - 1];
                --p;
            }
            order[p] = j;
            U += wj;
            s += a;
        }
    }
    int n = 0;
    for (int j = 0; j < k; ++j) {
        if (coef[j] <= 0) continue;
        double a = coef[j];
        // Returns to the original column: a (1 - x) moves a to the right side, so 2(1 - x) + y <=
        // 2 becomes -2x + y <= 0.
        if (compl_flags[j]) {
            cut_rhs -= a;
            a = -a;
        }
        cut_col[n] = col[j];
        cut_coef[n++] = a;
    }
    *rhs = cut_rhs;
    *len = n;
    return 0;
}

int cut_mark_cover_rows(const SepRows *rows, const double *glb, const double *gub,
                        const int *partner, int **flags, int *count) {
    *count = 0;
    const size_t n = static_cast<size_t>(std::max(rows->cols, 1));
    int *mark = alloc_zeroed<int>(static_cast<size_t>(std::max(rows->rows, 1)));
    double *acc = alloc_zeroed<double>(n);
    int *icol = alloc_array<int>(n);
    int *compl_flags = alloc_array<int>(n);
    double *iw = alloc_array<double>(n);
    int status = mark && acc && icol && compl_flags && iw ? 0 : QVRERR_NO_MEMORY;
    if (!status) {
        for (int i = 0; i < rows->rows; ++i) {
            for (int o = 0; o < 2; ++o) {
                int k = -1;
                double b = 0.0;
                cut_knapsack_row(rows, glb, gub, partner, i, o, 1, acc, &k, icol, iw,
                                 compl_flags, &b);
                if (k > 1) {
                    mark[i] |= o == 0 ? 1 : 2;
                    ++*count;
                }
            }
        }
        // The old array is released only once all allocations have succeeded, so on failure the
        // caller keeps its flags. Clearing mark passes ownership on and keeps the cleanup below
        // from freeing the new array.
        mem_free(flags);
        *flags = mark;
        mark = nullptr;
    }
    mem_free(&mark);
    mem_free(&acc);
    mem_free(&icol);
    mem_free(&compl_flags);
    mem_free(&iw);
    return status;
}

int cut_sep_cover(const CoverSepInput *in, int limit, CutPool *pool, int slot, CutStore *local,
                  int global_on, int local_on, int *nglobal, int *nlocal) {
    *nglobal = 0;
    *nlocal = 0;
    const SepRows *rows = in->rows;
    if (!in->cover_flags || limit <= 0) return 0;
    // Local covers need a store and both node bound arrays; without them that pass is switched
    // off.
    local_on = local_on && local && in->nlb && in->nub;
    const size_t n = static_cast<size_t>(std::max(rows->cols, 1));
    SeparatorWorkspace *ws = cut_ws_create(0, rows->cols);
    int *cut_col = alloc_array<int>(n);
    double *cut_coef = alloc_array<double>(n);
    double *acc = alloc_zeroed<double>(n);
    int *icol = alloc_array<int>(n);
    double *iw = alloc_array<double>(n);
    int *compl_flags = alloc_array<int>(n);
    int status = ws && cut_col && cut_coef && acc && icol && iw && compl_flags
                     ? 0 : QVRERR_NO_MEMORY;
    for (int i = 0; i < rows->rows && !status; ++i) {
        // One orientation yields at most one cut, so a row started just below the limit can end
        // one above it.
        if (*nglobal + *nlocal >= limit) break;
        for (int o = 0; o < 2 && !status; ++o) {
            if (!(in->cover_flags[i] & (o == 0 ? 1 : 2))) continue;
            bool global_cut = false;
            // The node bounds are tried only when the global pass gave no cut, since a global cut
            // holds beyond this node.
            for (int pass = 0; pass < 2 && !status; ++pass) {
                const bool global = pass == 0;
                if (global ? !global_on : (!local_on || global_cut)) continue;
                int k = -1, len = 0;
                double b = 0.0, rhs = 0.0;
                cut_knapsack_row(rows, global ? in->glb : in->nlb, global ? in->gub : in->nub,
                                 in->partner, i, o, 1, acc, &k, icol, iw, compl_flags, &b);
                if (k <= 1) continue;
                status = cut_cover_search(ws, k, b, icol, iw, compl_flags, in->x, &len, &rhs,
                                          cut_col, cut_coef);
                // Must come before the general status test, which would otherwise end the whole
                // separation.
                if (status == 1) {   // the lifting table cannot grow: skip this knapsack
                    status = 0;
                    continue;
                }
                if (status || len <= 0) continue;
                int duplicate = 0, number = -1;
                if (global) {
                    status = cut_pool_add_fields(pool, slot, CUT_COVER, len, rhs, 'L', cut_col,
                                                 cut_coef, &duplicate, &number);
                    if (!status) ++*nglobal;
                    global_cut = true;
                } else {
                    status = cut_store_add_fields(local, CUT_COVER, len, rhs, 'L', cut_col,
                                                  cut_coef, &duplicate, &number, 0);
                    if (!status) ++*nlocal;
                }
            }
        }
    }
    cut_ws_free(&ws);
    mem_free(&cut_col);
    mem_free(&cut_coef);
    mem_free(&acc);
    mem_free(&icol);
    mem_free(&iw);
    mem_free(&compl_flags);
    return status;
}
