// Primal pricing: the choice of the entering column among the nonbasic columns whose reduced
// cost is attractive. Every pricer works on the reduced costs the iteration keeps current;
// they differ in the weight that scales them: none (full pricing, and the sectioned partial
// scan that stops once it has enough candidates), the devex reference weights, or the exact
// steepest-edge norms 1 + ||B^-1 a_j||^2.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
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
#include "simplex/spx_columns.h"

namespace {

constexpr double kNormCap = 1e8;

bool is_norms(int kind) { return kind == PPRICE_STEEPEST || kind == PPRICE_STEEPEST_SLACK; }

// Candidate measure of column j (larger is better), 0 when it is not attractive.
inline double measure(const PrimalSimplexState *s, int kind, int st, double dj, int j, double t) {
    double v;
    if (st == BS_FREE) {
        v = std::fabs(dj);
        if (v <= t) return 0.0;
    } else {
        if (dj >= -t) return 0.0;
        v = -dj;
    }
    if (kind == PPRICE_DEVEX) return v / s->ref_weights[j];
    if (is_norms(kind)) return v * v / s->ref_weights[j];
    return v;
}

}  // namespace

int primal_pricer_create(Environment *env, Problem *lp) {
    PrimalSimplexState *s = lp->primal;
    const int kind = s->pricing_kind;
    if (kind < PPRICE_PARTIAL || kind > PPRICE_FULL) return Err::BadPricingIndicator;
    const int nr = lp->data->range_end;
    if (primal_kind_is_partial(kind)) {
        const int limit = env->lp_settings->pricelim;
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
        s->target = target;
        s->sections = std::max(nr / target, 1);
        s->next_section = 0;
    }
    s->cand_count = lp->work->size_class;
    return 0;
}

void primal_se_reset_weights(Problem *lp) {
    PrimalSimplexState *s = lp->primal;
    const int *cstat = lp->solution->cstat;
    for (int j = 0; j < s->cols; ++j) {
        s->ref_weights[j] = 1.0;
        s->in_ref[j] = cstat[j] != BS_BASIC;
    }
    std::fill(s->row_ref, s->row_ref + s->rows, (unsigned char)0);
}

double primal_norm_exact(Problem *lp, int j, IndexedVector *work) {
    PackedVector col{};
    svec_column_view(lp, j, &col);
    svec_indexed_clear(work);
    lu_ftran_sparse(lp->factor, work, &col);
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
    if (!env->lp_settings->simdisplay) return;
    msg_print(env->chan_results, "%s", text);
    msg_flush_channel(env->chan_results);
}

// Stops the norm initialisation once the run's time limit has passed.
struct Deadline {
    Environment *env;
    double at;
    int *stop;
    Deadline(Environment *e, int *s) : env(e), at(kSpxUnlimited), stop(s) {
        const double tilim = e->lp_settings->tilim;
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
        norms[j] = primal_norm_exact(lp, j, &s->tau);
        if (deadline.passed()) return;
    }
}

// Norms by rows of B^-1 A: gamma_j = 1 + sum_i (e_i^T B^-1 a_j)^2. A basic column alone in
// some row r of the basis has the inverse row e_r^T / a_r, so its contribution is row r of
// the matrix scaled by 1 / a_r^2, without a solve. 0, or 1001 without work memory.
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
            norms[j] = primal_norm_exact(lp, j, &s->tau);
            ++computed;
        }
    }
    if (computed > 0 && env->lp_settings->simdisplay)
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
    if (lp_start_has_pnorms(lp) && env->lp_settings->advind) {
        norms_from_start(env, lp, norms);
    } else if (s->pricing_kind == PPRICE_STEEPEST_SLACK || slack_basis) {
        norms_slack_basis(lp, norms);
    } else if (s->cols > 2 * d->rows) {
        if (norms_rowwise(env, lp, norms, stop)) norms_columnwise(env, lp, norms, stop);
    } else {
        norms_columnwise(env, lp, norms, stop);
    }
    for (int j = 0; j < s->cols; ++j) norms[j] = std::min(norms[j], kNormCap);
}

int primal_switch_to_devex(Environment *env, Problem *lp) {
    PrimalSimplexState *s = lp->primal;
    if (s->pricing_kind != PPRICE_AUTO) return 0;
    const LuFactor *f = lp->factor;
    const SolutionState *sol = lp->solution;
    const double h = (double)(unsigned)lp->work->active_nnz - f->basis_nnz;
    const double l = f->factor_nnz + 1e-10;
    const double q = sol->itcnt / (s->cols + 1e-10);
    const bool change = (lp_is_perturbed(lp) && env->lp_settings->perind == 0 && h < 5.0 * l) ||
                        (s->phase == 2 && 9.0 * l > 4.0 * h) ||
                        (lp->data->rows >= 1000 && 2.0 * l > 3.0 * h) || h / l < 2.0 * q;
    if (!change) return 0;
    s->pricing_kind = PPRICE_DEVEX;
    s->dj_marker = kPrimalRefresh;
    primal_se_reset_weights(lp);
    spx_progress_mark(&s->progress, lp);
    if (env->lp_settings->simdisplay)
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

int primal_price(Problem *lp, double t) {
    PrimalSimplexState *s = lp->primal;
    const SolutionState *sol = lp->solution;
    const int *cstat = sol->cstat;
    const double *dj = sol->dj;
    const int *flags = lp->work->col_flags;
    const int kind = s->pricing_kind;
    const int n = s->cols;
    int best = -1, best_free = -1;
    double best_v = 0.0, best_free_v = 0.0;
    auto consider = [&](int j) {
        const int st = cstat[j];
        if (st == BS_BASIC || flags[j] != CF_PRICED) return;
        const double v = measure(s, kind, st, dj[j], j, t);
        if (v <= 0.0) return;
        // A free column with a clear reduced cost enters first: it never leaves again.
        if (st == BS_FREE && std::fabs(dj[j]) > 1e-5) {
            if (v > best_free_v) {
                best_free_v = v;
                best_free = j;
            }
            return;
        }
        if (v > best_v) {
            best_v = v;
            best = j;
        }
    };
    if (primal_kind_is_partial(kind)) {
        // Sections c, c + e, c + 2e, ... scanned cyclically until the candidates found pass
        // the target; the next scan starts after the section that stopped this one.
        const int e = s->sections;
        int found = 0;
        for (int step = 0; step < e; ++step) {
            const int c = (s->next_section + step) % e;
            for (int j = c; j < n; j += e) {
                if (cstat[j] != BS_BASIC && flags[j] == CF_PRICED &&
                    measure(s, kind, cstat[j], dj[j], j, t) > 0.0)
                    ++found;
                consider(j);
            }
            if (found > s->target) {
                s->next_section = (c + 1) % e;
                break;
            }
        }
    } else {
        for (int j = 0; j < n; ++j) consider(j);
    }
    return best_free >= 0 ? best_free : best;
}

void primal_weights_after_pivot(Problem *lp, int r, int p, int q, const IndexedVector *alpha,
                                const IndexedVector *pivot_row) {
    PrimalSimplexState *s = lp->primal;
    const LpData *d = lp->data;
    const int kind = s->pricing_kind;
    const double ar = alpha->values[r];
    if (ar == 0.0) return;
    const int *cstat = lp->solution->cstat;
    if (kind == PPRICE_DEVEX) {
        double sum = s->in_ref[q] ? 1.0 : 0.0;
        auto add = [&](int i) {
            const bool in = i == r ? (p < s->cols && s->in_ref[p]) : s->row_ref[i];
            if (in) sum += alpha->values[i] * alpha->values[i];
        };
        if (alpha->nnz >= 0)
            for (int t = 0; t < alpha->nnz; ++t) add(alpha->indices[t]);
        else
            for (int i = 0; i < alpha->dim; ++i) add(i);
        const double w = std::sqrt(sum);
        const double wq = s->ref_weights[q];
        const unsigned char q_in = s->in_ref[q];
        if ((w >= 1.0 && wq > 2.0 * w) || (w < 1.0 && wq > 2.0)) {
            // The new framework is the nonbasic set after this pivot: q is basic, p is not.
            primal_se_reset_weights(lp);
            if (p < s->cols) s->in_ref[p] = 1;
            s->in_ref[q] = 0;
            return;
        }
        const double tq = w / std::fabs(ar);
        for (int k = 0; k < pivot_row->nnz; ++k) {
            const int j = pivot_row->indices[k];
            if (j >= s->cols || j == q) continue;
            const double v = std::fabs(pivot_row->values[j]) * tq;
            if (v > s->ref_weights[j]) s->ref_weights[j] = v;
        }
        s->row_ref[r] = q_in;
        if (p < s->cols) s->ref_weights[p] = std::max(tq, 1.0);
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
    lu_btran_dense(lp->factor, dense, dense);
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
