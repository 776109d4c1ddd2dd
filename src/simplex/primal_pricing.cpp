// Primal pricing: the choice of the entering column among the nonbasic columns whose reduced
// cost is attractive. Every pricer works on the reduced costs the iteration keeps current;
// they differ in the weight that scales them and in how they find the best one.
//
// Partial pricing keeps a short candidate list between iterations: each call re-prices the
// listed columns, tops the list up by scanning sections of the columns (section c holds the
// columns c, c + e, c + 2e, ...) until it holds more than the target, and takes the best. The
// heap pricers (devex reference weights, exact steepest-edge norms 1 + ||B^-1 a_j||^2, or no
// weight) keep a price per column in a PriceList that is re-keyed only where a pivot changed
// reduced costs or weights, and fall back to a full scan when most of them change.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/memory.h"
#include "env/timer.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "simplex/row_matrix.h"
#include "model/model.h"
#include "model/svec_matrix.h"
#include "qovra.h"
#include "simplex/perturbation.h"
#include "simplex/primal_state.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

namespace {

constexpr double kNormCap = 1e8;
constexpr double kNoPrice = 1e37;       // basic or marked columns: never a candidate
constexpr double kFreeBonus = 1e10;     // free columns with a clear reduced cost enter first

bool is_norms(int kind) { return kind == PPRICE_STEEPEST || kind == PPRICE_STEEPEST_SLACK; }

// Price of column j for the heap pricers, negative when attractive.
inline double heap_price(const PrimalSimplexState *s, const int *cstat, const int *flags,
                         const double *dj, int j) {
    if (cstat[j] == BS_BASIC || flags[j] != CF_PRICED) return kNoPrice;
    const double d = dj[j];
    switch (s->pricing_kind) {
    case PPRICE_DEVEX:
        return d / s->ref_weights[j];
    case PPRICE_STEEPEST:
    case PPRICE_STEEPEST_SLACK:
        return d * std::fabs(d) / s->ref_weights[j];
    default:
        return d;
    }
}

// Every price afresh, the free-column list rebuilt and the candidate list reset.
void recompute_prices(const SimplexView *view) {
    PrimalSimplexState *s = view->primal;
    const int *cstat = view->solution->cstat;
    const int *flags = view->work->col_flags;
    const double *dj = view->solution->dj;
    s->free_count = 0;
    for (int j = 0; j < s->cols; ++j) {
        s->prices[j] = heap_price(s, cstat, flags, dj, j);
        if (cstat[j] == BS_FREE) s->free_cols[s->free_count++] = j;
    }
    s->prices_stale = 0;
    spx_pricelist_reset(&s->list);
}

// Partial pricing's acceptance rule: the price of column j with tolerance t, or 0 when the
// column is not a candidate.
inline double partial_price(const PrimalSimplexState *s, int st, double d, int j, double t) {
    const double w = s->weights.weights[j];
    if (st == BS_BASIC) return 0.0;
    if (st == BS_FREE) {
        if (std::fabs(d) <= t) return 0.0;
        const double v = std::fabs(d * w);
        return std::fabs(d) > 1e-5 ? -kFreeBonus - v : -v;
    }
    return d < -t ? d * w : 0.0;
}

}  // namespace

void primal_prices_stale(const SimplexView *view) {
    if (view->primal) view->primal->prices_stale = 1;
}

void primal_pricer_notify(const SimplexView *view, int k, const int *cols) {
    PrimalSimplexState *s = view->primal;
    if (!s || primal_kind_is_partial(s->pricing_kind) || s->prices_stale) return;
    const int n = s->cols;
    if (3 * k > 2 * n) {
        s->prices_stale = 1;
        return;
    }
    const int *cstat = view->solution->cstat;
    const int *flags = view->work->col_flags;
    const double *dj = view->solution->dj;
    // Pivots never make a column free (a leaving column goes to a bound), so the free list
    // stays as the last recomputation built it, less the entries the walk drops.
    for (int t = 0; t < k; ++t) {
        const int j = cols[t];
        s->prices[j] = heap_price(s, cstat, flags, dj, j);
    }
    spx_pricelist_update(&s->list, s->prices, k, cols);
}

void primal_partial_release(const SimplexView *view) {
    PrimalSimplexState *s = view->primal;
    if (!s || !view->work) return;
    int *flags = view->work->col_flags;
    for (int t = 0; t < s->list_len; ++t)
        if (flags[s->part_cols[t]] == CF_LISTED) flags[s->part_cols[t]] = CF_PRICED;
    s->list_len = 0;
}

int primal_pricer_create(Environment *env, Problem *lp) {
    PrimalSimplexState *s = lp->primal;
    const int kind = s->pricing_kind;
    if (kind < PPRICE_PARTIAL || kind > PPRICE_FULL) return Err::BadPricingIndicator;
    // Marks of a list left by an earlier run would keep their columns from every scan.
    int *flags = lp->work->col_flags;
    for (int j = 0; j < s->cols; ++j)
        if (flags[j] == CF_LISTED) flags[j] = CF_PRICED;
    s->list_len = 0;
    s->prices_stale = 1;
    s->free_count = 0;
    s->cand_count = lp->work->size_class;
    s->part_refresh = 1;
    if (!primal_kind_is_partial(kind)) {
        // The heap pricers update the reduced costs through pivot rows of the row-wise copy.
        const int k = rowmat_build(lp);
        if (k) rowmat_free(lp);
        return k;
    }
    // Partial pricing prices from the duals and needs no pivot rows: without a dual state
    // that keeps the row-wise copy, it is not kept either.
    if (!lp->dual) rowmat_free(lp);
    const int nr = lp->data->range_end;
    const int limit = run_lp(env)->pricelim;
    int target;
    if (limit != 0) {
        target = std::min(limit, std::max(s->cols, 1));
    } else if (nr < 20 * s->rows) {
        target = nr < 100 ? 5 : nr < 500 ? 10 : nr < 1000 ? 15 : nr < 2000 ? 20
               : nr < 5000 ? 30 : 60;
    } else {
        static const int edges[] = {1000, 10000, 20000, 30000, 40000, 60000, 80000,
                                    120000, 160000, 200000};
        static const int values[] = {5, 10, 20, 25, 30, 35, 40, 45, 50, 55};
        target = 60;
        for (int k = 0; k < 10; ++k)
            if (nr < edges[k]) {
                target = values[k];
                break;
            }
    }
    s->initial_target = s->target = target;
    s->sections = std::max(nr / target, 1);
    s->next_section = 0;
    // A scan stops after the section that passed the target: the list holds at most the
    // target plus one section.
    const int cap = target + (s->cols + s->sections - 1) / s->sections + 2;
    if (cap > s->list_cap) {
        int *cols = alloc_array<int>(cap), *order = alloc_array<int>(cap);
        double *price = alloc_array<double>(cap);
        if (!cols || !order || !price) {
            mem_free(&cols);
            mem_free(&order);
            mem_free(&price);
            return QVRERR_NO_MEMORY;
        }
        mem_free(&s->part_cols);
        mem_free(&s->part_order);
        mem_free(&s->part_price);
        s->part_cols = cols;
        s->part_order = order;
        s->part_price = price;
        s->list_cap = cap;
    }
    return 0;
}

void primal_se_reset_weights(const SimplexView *view) {
    PrimalSimplexState *s = view->primal;
    const int *cstat = view->solution->cstat;
    for (int j = 0; j < s->cols; ++j) {
        s->ref_weights[j] = 1.0;
        s->in_ref[j] = cstat[j] != BS_BASIC;
    }
    std::fill(s->row_ref, s->row_ref + s->rows, (unsigned char)0);
    s->prices_stale = 1;
}

double primal_norm_exact(const SimplexView *view, int j, IndexedVector *work) {
    PackedVector col{};
    svec_column_view(view->data, j, &col);
    svec_indexed_clear(work);
    lu_ftran_sparse(view->factor, work, &col);
    double g = 1.0;
    if (work->nnz >= 0)
        for (int t = 0; t < work->nnz; ++t) g += work->values[work->indices[t]] *
                                                 work->values[work->indices[t]];
    else
        for (int i = 0; i < work->dim; ++i) g += work->values[i] * work->values[i];
    svec_indexed_clear(work);
    return g;
}

namespace {

bool fixed_column(const Problem *lp, int j) {
    return j < lp->data->range_end && lp->work->col_flags[j] == CF_EXCLUDED;
}

void show(Environment *env, const char *text) {
    if (!run_lp(env)->simdisplay) return;
    msg_print(env->chan_results, "%s", text);
    msg_flush_channel(env->chan_results);
}

// Stops the norm initialisation once the run's time limit has passed.
struct Deadline {
    Environment *env;
    double at;
    int *stop;
    Deadline(Environment *e, int *s) : env(e), at(kSpxUnlimited), stop(s) {
        const double tilim = run_lp(e)->tilim;
        if (s && tilim < 1e74) at = timer_elapsed(e) + tilim;
    }
    bool passed() {
        if (at >= kSpxUnlimited || timer_elapsed(env) <= at) return false;
        *stop = 1;
        return true;
    }
};

// Norms of a slack basis, where B^-1 a_j = a_j up to signs.
void norms_slack_basis(Problem *lp, double *norms) {
    const LpData *d = lp->data;
    const int *cstat = lp->solution->cstat;
    for (int j = 0; j < lp->primal->cols; ++j) {
        if (cstat[j] == BS_BASIC || fixed_column(lp, j)) {
            norms[j] = 1.0;
        } else if (j < d->range_end) {
            double g = 1.0;
            for (int k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k)
                g += d->matval[k] * d->matval[k];
            norms[j] = g;
        } else {
            norms[j] = 2.0;
        }
    }
}

void norms_columnwise(Environment *env, Problem *lp, double *norms, int *stop) {
    PrimalSimplexState *s = lp->primal;
    show(env, "Initializing primal norms . . .\n");
    Deadline deadline(env, stop);
    for (int j = 0; j < s->cols; ++j) norms[j] = 1.0;
    for (int j = 0; j < s->cols; ++j) {
        if (lp->solution->cstat[j] == BS_BASIC || fixed_column(lp, j)) continue;
        norms[j] = primal_norm_exact(spx_view(lp), j, &s->tau);
        if (deadline.passed()) return;
    }
}

// Norms by rows of B^-1 A: gamma_j = 1 + sum_i (e_i^T B^-1 a_j)^2. A basic column alone in
// some row r of the basis has the inverse row e_r^T / a_r, so its contribution is row r of
// the matrix scaled by 1 / a_r^2, without a solve. 0, or QVRERR_NO_MEMORY without work memory.
int norms_rowwise(Environment *env, Problem *lp, double *norms, int *stop) {
    PrimalSimplexState *s = lp->primal;
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    const int m = d->rows;
    int *count = alloc_zeroed<int>(std::max(m, 1));
    int *map = alloc_array<int>(std::max(m, 1));
    double *scale = alloc_array<double>(std::max(m, 1));
    if (!count || !map || !scale) {
        mem_free(&count);
        mem_free(&map);
        mem_free(&scale);
        return QVRERR_NO_MEMORY;
    }
    show(env, "Initializing primal norms rowwise . . .\n");
    Deadline deadline(env, stop);
    for (int i = 0; i < m; ++i) {
        const int j = sol->head[i];
        if (j >= d->range_end)
            ++count[spx_logical_row(d, j)];
        else
            for (int k = d->matbeg[j], e = k + d->matcnt[j]; k < e; ++k) ++count[d->matind[k]];
    }
    for (int i = 0; i < m; ++i) {
        const int j = sol->head[i];
        map[i] = -1;
        if (j >= d->range_end) {
            const int r = spx_logical_row(d, j);
            if (count[r] == 1) map[i] = r, scale[i] = 1.0;
            continue;
        }
        for (int k = d->matbeg[j], e = k + d->matcnt[j]; k < e; ++k)
            if (count[d->matind[k]] == 1 && d->matval[k] != 0.0) {
                map[i] = d->matind[k];
                scale[i] = 1.0 / (d->matval[k] * d->matval[k]);
                break;
            }
    }
    const int n = s->cols;
    std::fill(norms, norms + n, 1.0);
    const RowMatrix *rm = lp->rowmat;
    IndexedVector *prow = &s->pivot_row;
    bool stopped = false;
    for (int i = 0; i < m && !stopped; ++i) {
        if (map[i] >= 0) {
            const int r = map[i];
            for (int k = rm->row_start[r]; k < rm->row_end[r]; ++k) {
                const int j = rm->col_index[k];
                if (j < n) norms[j] += scale[i] * rm->value[k] * rm->value[k];
            }
            continue;
        }
        lu_btran_unit(lp->factor, &s->rho, i);
        svec_indexed_clear(prow);
        rowmat_pivot_row(prow, &s->rho, rm, sol->cstat, nullptr);
        for (int t = 0; t < prow->nnz; ++t) {
            const int j = prow->indices[t];
            if (j < n) norms[j] += prow->values[j] * prow->values[j];
        }
        svec_indexed_clear(prow);
        stopped = deadline.passed();
    }
    for (int j = 0; j < n; ++j)
        if (sol->cstat[j] == BS_BASIC || fixed_column(lp, j)) norms[j] = 1.0;
    mem_free(&count);
    mem_free(&map);
    mem_free(&scale);
    return 0;
}

// Norms saved in the start: columns beyond the saved count are computed.
void norms_from_start(Environment *env, Problem *lp, double *norms) {
    PrimalSimplexState *s = lp->primal;
    const LpData *d = lp->data;
    const StartInfo *st = lp->start;
    show(env, "Reinitializing primal norms . . .\n");
    int computed = 0;
    for (int j = 0; j < s->cols; ++j) {
        if (j >= d->cols) {
            norms[j] = st->pnorm_row[spx_logical_row(d, j)];
        } else if (j < st->pnorm_count) {
            norms[j] = st->pnorm_col[j];
        } else if (fixed_column(lp, j)) {
            norms[j] = 1.0;
        } else {
            norms[j] = primal_norm_exact(spx_view(lp), j, &s->tau);
            ++computed;
        }
    }
    if (computed > 0 && run_lp(env)->simdisplay)
        msg_print(env->chan_results, "Computed %d new norms.\n", computed);
}

}  // namespace

void primal_norms_start(Environment *env, Problem *lp, int *stop) {
    PrimalSimplexState *s = lp->primal;
    if (!is_norms(s->pricing_kind)) return;
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    double *norms = s->ref_weights;
    bool slack_basis = true;
    for (int i = 0; i < d->rows && slack_basis; ++i)
        if (sol->head[i] < d->range_end) slack_basis = false;
    if (lp_start_has_pnorms(lp) && run_lp(env)->advind) {
        norms_from_start(env, lp, norms);
    } else if (s->pricing_kind == PPRICE_STEEPEST_SLACK || slack_basis) {
        norms_slack_basis(lp, norms);
    } else if (s->cols > 2 * d->rows) {
        if (norms_rowwise(env, lp, norms, stop)) norms_columnwise(env, lp, norms, stop);
    } else {
        norms_columnwise(env, lp, norms, stop);
    }
    for (int j = 0; j < s->cols; ++j) norms[j] = std::min(norms[j], kNormCap);
    s->prices_stale = 1;
}

int primal_switch_to_devex(Environment *env, Problem *lp) {
    PrimalSimplexState *s = lp->primal;
    if (s->pricing_kind != PPRICE_AUTO) return 0;
    const LuFactor *f = lp->factor;
    const SolutionState *sol = lp->solution;
    const double h = (double)(unsigned)lp->work->active_nnz - f->basis_nnz;
    const double l = f->factor_nnz + 1e-10;
    const double q = sol->itcnt / (s->cols + 1e-10);
    const bool change = (lp_is_perturbed(lp) && run_lp(env)->perind == 0 && h < 5.0 * l) ||
                        (s->phase == 2 && 9.0 * l > 4.0 * h) ||
                        (lp->data->rows >= 1000 && 2.0 * l > 3.0 * h) || h / l < 2.0 * q;
    if (!change) return 0;
    // Devex prices through pivot rows of the row-wise copy. Without memory for it the run
    // stays with partial pricing and never tests the switch again.
    const int k = rowmat_build(lp);
    if (k) {
        if (k == QVRERR_NO_MEMORY) msg_print(env->chan_warning, "Not enough memory for devex.\n");
        rowmat_free(lp);
        s->pricing_kind = PPRICE_PARTIAL;
        return 0;
    }
    s->pricing_kind = PPRICE_DEVEX;
    primal_partial_release(spx_view(lp));
    s->dj_marker = kPrimalRefresh;
    primal_se_reset_weights(spx_view(lp));
    spx_progress_mark(&s->progress, lp);
    if (run_lp(env)->simdisplay)
        msg_print(env->chan_results, sol->itcnt == 0 ? "Using devex.\n" : "Switched to devex.\n");
    return 1;
}

int spx_kill_pnorms(Problem *lp) {
    if (!lp_is_valid(lp) || !lp_is_single(lp) || !lp_start_has_pnorms(lp)) return 0;
    mem_free(&lp->start->pnorm_col);
    mem_free(&lp->start->pnorm_row);
    lp->start->pnorm_count = 0;
    return 0;
}

namespace {

// Sorts the first len entries of the partial list by price, the first of equal prices
// first, and records the length. The position breaks ties, which gives the stable order
// without the temporary buffer a stable sort allocates on every call.
void sort_partial_list(PrimalSimplexState *s, int len) {
    int *cols = s->part_cols;
    double *price = s->part_price;
    int *order = s->part_order;
    double *sorted = s->dense;
    for (int k = 0; k < len; ++k) order[k] = k;
    std::sort(order, order + len,
              [&](int a, int b) { return price[a] < price[b] || (price[a] == price[b] && a < b); });
    for (int k = 0; k < len; ++k) {
        sorted[k] = price[order[k]];
        order[k] = cols[order[k]];
    }
    std::copy(order, order + len, cols);
    std::copy(sorted, sorted + len, price);
    s->list_len = len;
}

// One selection of the partial pricer with tolerance t; the column or -1, its reduced cost
// in the state's chosen value. The partial pricer keeps no reduced costs between iterations:
// it computes those it needs from the duals, which the iterations keep current.
int partial_select(const SimplexView *view, double t) {
    PrimalSimplexState *s = view->primal;
    SolutionState *sol = view->solution;
    const int *cstat = sol->cstat;
    double *dj = sol->dj;
    int *flags = view->work->col_flags;
    const int n = s->cols;
    int *cols = s->part_cols;
    double *price = s->part_price;
    auto fresh = [&](int j) { return dj[j] = primal_fresh_dj(view, j); };
    // Keep the best entries of the last sort. After a change of the duals they are priced
    // again; after a bound flip, which leaves the duals alone, their prices stand.
    const bool refresh = s->part_refresh || s->list_len == 0;
    int len = 0;
    for (int k = 0; k < s->list_len; ++k) {
        const int j = cols[k];
        if (flags[j] != CF_LISTED) continue;   // rejected or dropped since
        double v = 0.0;
        if (k < s->initial_target) v = refresh ? partial_price(s, cstat[j], fresh(j), j, t) : price[k];
        if (v < 0.0) {
            cols[len] = j;
            price[len++] = v;
        } else {
            flags[j] = CF_PRICED;
        }
    }
    s->part_refresh = 1;
    // Top the list up section by section, cyclically from where the last scan stopped.
    const int e = s->sections;
    int step = 0;
    for (; step < e; ++step) {
        const int c = (s->next_section + step) % e;
        for (int j = c; j < n; j += e) {
            if (flags[j] != CF_PRICED || cstat[j] == BS_BASIC) continue;
            const double v = partial_price(s, cstat[j], fresh(j), j, t);
            if (v >= 0.0) continue;
            flags[j] = CF_LISTED;
            cols[len] = j;
            price[len++] = v;
        }
        if (len > s->target) {
            s->next_section = (c + 1) % e;
            break;
        }
    }
    if (step == e && s->target > 2) --s->target;
    // With sparsity weights in the prices (kinds 2 and 7), and for free columns, whose price
    // carries a bonus, the chosen column's reduced cost is checked afresh; one that fell
    // within the tolerance leaves the list and the choice is made again.
    const int wkind = s->weights.kind;
    const bool check = wkind == PW_PRIMAL_VALID || wkind == PW_PRIMAL_STALE;
    for (;;) {
        sort_partial_list(s, len);
        if (len == 0) return -1;
        const int j = cols[0];
        if (!check && cstat[j] != BS_FREE) {
            s->part_chosen = price[0];
            return j;
        }
        // After a refresh every listed reduced cost came from the current duals in this call.
        const double d = refresh ? dj[j] : fresh(j);
        if (j >= view->data->range_end || std::fabs(d) >= t) {
            s->part_chosen = d;
            return j;
        }
        flags[j] = CF_PRICED;
        --len;
        cols[0] = cols[len];
        price[0] = price[len];
    }
}

// One selection of a heap pricer with tolerance t: a free column with a clear reduced cost
// first, then the best price of the list, with the best free column as the fallback.
int heap_select(const SimplexView *view, double t) {
    PrimalSimplexState *s = view->primal;
    if (s->prices_stale) recompute_prices(view);
    const int *cstat = view->solution->cstat;
    const int *flags = view->work->col_flags;
    const double *dj = view->solution->dj;
    int fallback = -1;
    double fallback_v = 0.0;
    for (int k = 0; k < s->free_count;) {
        const int j = s->free_cols[k];
        if (cstat[j] != BS_FREE) {
            s->free_cols[k] = s->free_cols[--s->free_count];
            continue;
        }
        ++k;
        if (flags[j] != CF_PRICED) continue;
        const double v = std::fabs(dj[j]);
        if (v > 1e-5) return j;
        if (v > fallback_v) {
            fallback_v = v;
            fallback = j;
        }
    }
    const int q = spx_pricelist_best(&s->list, s->prices);
    if ((q < 0 || dj[q] >= -t) && fallback_v > t) return fallback;
    return q;
}

// The nonbasic column with the most negative stored reduced cost below -t (the first of
// equal values), or -1.
int scan_reduced_costs(const SimplexView *view, double t) {
    const SolutionState *sol = view->solution;
    const int *cstat = sol->cstat;
    const int *flags = view->work->col_flags;
    const double *dj = sol->dj;
    int q = -1;
    double best = -t;
    for (int j = 0; j < view->primal->cols; ++j) {
        if (cstat[j] == BS_BASIC || (flags[j] != CF_PRICED && flags[j] != CF_LISTED)) continue;
        const double d = cstat[j] == BS_FREE ? -std::fabs(dj[j]) : dj[j];
        if (d < best) {
            best = d;
            q = j;
        }
    }
    return q;
}

}  // namespace

int primal_price(const SimplexView *view, double t) {
    PrimalSimplexState *s = view->primal;
    SolutionState *sol = view->solution;
    const bool partial = primal_kind_is_partial(s->pricing_kind);
    int q = partial ? partial_select(view, t) : heap_select(view, t);
    // The choice is confirmed on its reduced cost: the partial pricer's own value, or one
    // computed afresh from the duals for the heap pricers, whose stored values were updated
    // step by step. The partial pricer's value may be a weighted price; the column's reduced
    // cost, which the step takes for its dual step and objective change, is the one the
    // pricer left in place when it priced the column from the duals in force.
    while (q >= 0) {
        const double d = partial ? s->part_chosen : primal_fresh_dj(view, q);
        if (!partial) sol->dj[q] = d;
        primal_pricer_notify(view, 1, &q);
        // A basic column never enters: its stored price may be stale when its entry in the
        // pivot row of the step that made it basic was too small to be kept, and its fresh
        // reduced cost, zero in exact arithmetic, may pass the test on an ill-conditioned
        // basis.
        if (sol->cstat[q] != BS_BASIC && (sol->cstat[q] == BS_FREE ? std::fabs(d) > t : d < -t))
            return q;
        if (partial) {
            // A weighted price that does not hold up: prices without weights from here on,
            // from a list built afresh.
            spx_weights_set_kind(&s->weights, PW_NONE);
            primal_partial_release(view);
            s->part_refresh = 1;
            q = partial_select(view, t);
        } else {
            q = scan_reduced_costs(view, t);
        }
    }
    return -1;
}

namespace {

// The devex weight of the entering column q, w = sqrt(sum of alpha_i^2 over the reference
// rows, 1 for q itself when in the framework), scaled by the pivot: tq = w / |alpha_r|. When
// q's stored weight has grown far beyond w, the framework is reset to the nonbasic set after
// this pivot (prices go stale) and false is returned.
bool devex_entering_weight(const SimplexView *view, int r, int p, int q, const IndexedVector *alpha,
                           double *tq) {
    PrimalSimplexState *s = view->primal;
    const double *av = alpha->values;
    const unsigned char *row_ref = s->row_ref;
    const bool p_in = p < s->cols && s->in_ref[p];
    double sum = s->in_ref[q] ? 1.0 : 0.0;
    auto add = [&](int i) {
        const bool in = i == r ? p_in : row_ref[i];
        if (in) sum += av[i] * av[i];
    };
    if (alpha->nnz >= 0)
        for (int t = 0, nnz = alpha->nnz; t < nnz; ++t) add(alpha->indices[t]);
    else
        for (int i = 0, dim = alpha->dim; i < dim; ++i) add(i);
    const double w = std::sqrt(sum);
    const double wq = s->ref_weights[q];
    if ((w >= 1.0 && wq > 2.0 * w) || (w < 1.0 && wq > 2.0)) {
        // The new framework is the nonbasic set after this pivot: q is basic, p is not.
        primal_se_reset_weights(view);
        if (p < s->cols) s->in_ref[p] = 1;
        s->in_ref[q] = 0;
        return false;
    }
    *tq = w / std::fabs(av[r]);
    return true;
}

// The framework's end of a devex update: row r takes q's membership, p its new weight.
void devex_leaving_weight(PrimalSimplexState *s, int r, int p, unsigned char q_in, double tq) {
    s->row_ref[r] = q_in;
    if (p < s->cols) s->ref_weights[p] = std::max(tq, 1.0);
}

// One pass over the pivot row for devex: each column's reference weight (the larger of its
// own and |alpha_rj| * tq), its reduced cost moved by the dual step theta_d, and its price
// from both; q, entering the basis, is priced out. The weights, reduced costs and prices are
// those of the separate passes, column by column; the row copy lists columns below n only.
template <bool kWeights, bool kStep>
void devex_row_pass(PrimalSimplexState *s, const int *cstat, const int *flags, double *dj,
                    const IndexedVector *prow, int q, double tq, double theta_d) {
    const int n = s->cols, k = prow->nnz;
    const int *idx = prow->indices;
    const double *row = prow->values;
    double *ref = s->ref_weights, *prices = s->prices;
    for (int t = 0; t < k; ++t) {
        const int j = idx[t];
        if (j >= n) continue;
        const double a = row[j];
        double w = ref[j];
        if (kWeights && j != q) {
            // The larger of the two, written without a branch (a max instruction).
            const double v = std::fabs(a) * tq;
            w = v > w ? v : w;
            ref[j] = w;
        }
        double d = dj[j];
        if (kStep) {
            d += theta_d * a;
            dj[j] = d;
        }
        prices[j] = j == q || cstat[j] == BS_BASIC || flags[j] != CF_PRICED ? kNoPrice : d / w;
    }
}

// The separate passes, when the prices are not kept or go stale.
void devex_row_plain(PrimalSimplexState *s, double *dj, const IndexedVector *prow, int q,
                     bool weights, double tq, double theta_d) {
    const int n = s->cols, k = prow->nnz;
    const int *idx = prow->indices;
    const double *row = prow->values;
    double *ref = s->ref_weights;
    if (weights)
        for (int t = 0; t < k; ++t) {
            const int j = idx[t];
            if (j >= n || j == q) continue;
            const double v = std::fabs(row[j]) * tq, old = ref[j];
            ref[j] = v > old ? v : old;
        }
    if (theta_d != 0.0)
        for (int t = 0; t < k; ++t) {
            const int j = idx[t];
            if (j < n) dj[j] += theta_d * row[j];
        }
}

}  // namespace

bool primal_devex_after_pivot(const SimplexView *view, int r, int p, int q,
                              const IndexedVector *alpha, const IndexedVector *pivot_row,
                              double theta_d) {
    PrimalSimplexState *s = view->primal;
    double tq = 0.0;
    const unsigned char q_in = s->in_ref[q];
    const bool weights =
        alpha->values[r] != 0.0 && devex_entering_weight(view, r, p, q, alpha, &tq);
    double *dj = view->solution->dj;
    const int k = pivot_row->nnz;
    // The conditions under which primal_pricer_notify re-prices the row.
    const bool price = !s->prices_stale && 3 * k <= 2 * s->cols;
    if (!price) {
        devex_row_plain(s, dj, pivot_row, q, weights, tq, theta_d);
    } else {
        const int *cstat = view->solution->cstat, *flags = view->work->col_flags;
        if (weights) {
            if (theta_d != 0.0)
                devex_row_pass<true, true>(s, cstat, flags, dj, pivot_row, q, tq, theta_d);
            else
                devex_row_pass<true, false>(s, cstat, flags, dj, pivot_row, q, tq, theta_d);
        } else {
            if (theta_d != 0.0)
                devex_row_pass<false, true>(s, cstat, flags, dj, pivot_row, q, tq, theta_d);
            else
                devex_row_pass<false, false>(s, cstat, flags, dj, pivot_row, q, tq, theta_d);
        }
        spx_pricelist_update(&s->list, s->prices, k, pivot_row->indices);
    }
    if (weights) devex_leaving_weight(s, r, p, q_in, tq);
    return price;
}

void primal_weights_after_pivot(const SimplexView *view, int r, int p, int q,
                                const IndexedVector *alpha, const IndexedVector *pivot_row) {
    PrimalSimplexState *s = view->primal;
    const LpData *d = view->data;
    const int kind = s->pricing_kind;
    const double ar = alpha->values[r];
    if (ar == 0.0) return;
    const int *cstat = view->solution->cstat;
    if (kind == PPRICE_DEVEX) {
        const unsigned char q_in = s->in_ref[q];
        double tq;
        if (!devex_entering_weight(view, r, p, q, alpha, &tq)) return;
        devex_row_plain(s, view->solution->dj, pivot_row, q, true, tq, 0.0);
        devex_leaving_weight(s, r, p, q_in, tq);
        return;
    }
    if (!is_norms(kind)) return;
    // tau = B^-T alpha with the old basis; gamma_q = 1 + ||alpha||^2.
    const int m = s->rows;
    double *dense = s->dense;
    std::fill(dense, dense + m, 0.0);
    double g = 1.0;
    if (alpha->nnz >= 0)
        for (int t = 0; t < alpha->nnz; ++t) {
            const int i = alpha->indices[t];
            dense[i] = alpha->values[i];
            g += dense[i] * dense[i];
        }
    else
        for (int i = 0; i < m; ++i) {
            dense[i] = alpha->values[i];
            g += dense[i] * dense[i];
        }
    lu_btran_dense(view->factor, dense, dense);
    for (int k = 0; k < pivot_row->nnz; ++k) {
        const int j = pivot_row->indices[k];
        if (j >= s->cols || j == q) continue;
        // The row copy holds at-upper columns negated and the pivot row is -(rho^T A'):
        // undo both to get rho^T a_j.
        const double sign = cstat[j] == BS_UPPER ? -1.0 : 1.0;
        const double arj = -pivot_row->values[j] * sign;
        const double ratio = arj / ar;
        const double dot = spx_column_dot(d, j, dense);
        double gj = s->ref_weights[j] - 2.0 * ratio * dot + ratio * ratio * g;
        gj = std::max(gj, 1.0 + ratio * ratio);
        s->ref_weights[j] = std::min(gj, kNormCap);
    }
    if (p < s->cols) s->ref_weights[p] = std::min(std::max(g / (ar * ar), 1.0), kNormCap);
}
