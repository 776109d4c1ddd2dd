// Starting basis of the simplex runs.
#include "simplex/start_basis.h"

#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/sort.h"
#include "linalg/simplex_code.h"
#include "simplex/lu_refactor.h"
#include "model/model.h"
#include "model/problem_factor.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_states.h"
#include "simplex/spx_columns.h"
#include "simplex/crash.h"
#include "simplex/simplex_work.h"
#include "simplex/superbasis.h"

// With two finite bounds a zero bound wins, the lower one first, then the bound smaller in
// magnitude, the upper on a tie. So [-5, 3] and [-4, 4] give BS_UPPER, and [2, 8] gives BS_LOWER.
void spx_bound_status(const LpData *d, int j, int *cstat) {
    const double l = d->lb[j], u = d->ub[j];
    const bool lf = l > -kInfBound, uf = u < kInfBound;
    if (!lf && !uf)
        cstat[j] = BS_FREE;
    else if (!lf)
        cstat[j] = BS_UPPER;
    else if (!uf)
        cstat[j] = BS_LOWER;
    else if (l == 0.0)
        cstat[j] = BS_LOWER;
    else if (u == 0.0 || std::fabs(u) <= std::fabs(l))
        cstat[j] = BS_UPPER;
    else
        cstat[j] = BS_LOWER;
}

// Only a column with two finite bounds has a choice; the sign of dj then picks the side that is
// dual feasible when minimising.
void spx_bound_status_by_dj(const LpData *d, int j, int *cstat, const double *dj) {
    if (d->lb[j] > -kInfBound && d->ub[j] < kInfBound)
        cstat[j] = dj[j] >= 0.0 ? BS_LOWER : BS_UPPER;
    else
        spx_bound_status(d, j, cstat);
}

void spx_slack_basis(Problem *lp, int *cstat, int *head) {
    LpData *d = lp->data;
    const int m = d->rows;
    for (int j = 0; j < d->range_end; ++j) spx_bound_status(d, j, cstat);
    int next = d->range_end, nb = 0;
    for (int i = 0; i < m; ++i) {
        // E and R rows stay open in this pass and get an appended slack below. The other rows take
        // the logicals in row order: senses L, E, G with range_end 10 give heads 10, -1, 11.
        if (d->sense[i] == 'E' || d->sense[i] == 'R') {
            head[i] = -1;
            continue;
        }
        cstat[next] = BS_BASIC;
        head[i] = next++;
        ++nb;
    }
    if (nb < m) {
        spx_reset_slack_count(lp);
        for (int i = 0; i < m; ++i) {
            if (head[i] >= 0) continue;
            const int j = spx_append_slack(lp, i);
            cstat[j] = BS_BASIC;
            head[i] = j;
        }
    }
}

// Tries the sources of a basis in turn and stops at the first that succeeds: the present basis if
// advind is set, the start statuses, a superbasis from start values, a crash, and last the slack
// basis. That last one writes every head entry and every structural and range status, so it does
// not depend on what a failed builder left behind.
void spx_build_start_basis(Environment *env, Problem *lp, int *cstat, int *head, int advind) {
    int basis_valid = 0;
    if (lp_has_simplex_basis(lp, &basis_valid)) {
        lp->solution->basis_valid = 0;
        if (advind) return;
    }
    svec_list_clear(&lp->solution->psb_list);
    svec_list_clear(&lp->solution->dsb_list);
    lp_note_change(env, lp, ChangeCode::StartingBasisBuilt);
    // Must come before lp->work is read below, since a pending FREE_SIMPLEX_WORK bit frees that
    // record.
    spx_apply_effects(lp);
    // The builders other than the slack basis factor their basis: they need a run's records.
    const int method = lp->work && lp->factor ? lp->solution->method : 0;
    if (advind) {
        if (lp_start_has_basis(lp) && spx_advanced_basis(env, lp, cstat, head) == 0) return;
        if (method == SOLN_PRIMAL && lp_start_has_primal(lp) &&
            spx_primal_superbasis(env, lp, cstat, head) == 0)
            return;
        if (method == SOLN_DUAL && lp_start_has_dual(lp) &&
            spx_dual_superbasis(env, lp, cstat, head) == 0)
            return;
    }
    if (method == SOLN_PRIMAL && spx_crash_primal(env, lp, cstat, head) == 0) return;
    if (method == SOLN_DUAL && spx_crash_dual(env, lp, cstat, head) == 0) return;
    spx_slack_basis(lp, cstat, head);
}

namespace {

// Work arrays of the completion of a user basis.
struct AdvancedWork {
    int *candidates = nullptr;
    double *keys = nullptr;
    int *excluded = nullptr;
    int *slot_flags = nullptr;
    int *row_flags = nullptr;
    CrashRow *rows = nullptr;
    ~AdvancedWork() {
        mem_free(&candidates);
        mem_free(&keys);
        mem_free(&excluded);
        mem_free(&slot_flags);
        mem_free(&row_flags);
        mem_free(&rows);
    }
};

// Fills the basis up to m columns around the pivoting part of the present one; 0, SPX_NO_BASIS or
// QVRERR_NO_MEMORY.
int complete_basis(Environment *env, Problem *lp, int *cstat, int *head, int *nb, double mk,
                   double t2, bool *repaired) {
    LpData *d = lp->data;
    const int m = d->rows, s_end = d->slack_end;
    AdvancedWork a;
    a.candidates = alloc_array<int>(std::max(s_end, 1));
    a.keys = alloc_zeroed<double>(std::max(s_end, 1));
    a.excluded = alloc_zeroed<int>(std::max(d->artificial_end, 1));
    a.slot_flags = alloc_zeroed<int>(std::max(m, 1));
    a.row_flags = alloc_zeroed<int>(std::max(m, 1));
    a.rows = alloc_array<CrashRow>(std::max(m, 1));
    if (!a.candidates || !a.keys || !a.excluded || !a.slot_flags || !a.row_flags || !a.rows)
        return QVRERR_NO_MEMORY;
    // Collected before the factorisation, so a basic column that spx_keep_pivoted drops is not
    // offered again to the crash fill.
    int ncand = 0;
    for (int j = 0; j < s_end; ++j)
        if (cstat[j] != BS_BASIC) a.candidates[ncand++] = j;
    int status = spx_order_candidates(env, d, a.keys, a.candidates, ncand);
    if (status) return status;
    status = lu_factor_with_retry(env, lp, *nb, head, a.slot_flags, a.row_flags, nullptr, mk, t2);
    if (status != 0 && status != SPX_REPAIRED) return SPX_NO_BASIS;
    const int before = *nb;
    spx_keep_pivoted(lp, cstat, head, nb, a.slot_flags, a.row_flags, a.rows, a.excluded,
                     KeepPivotedRule{1.0, kSpxUnlimited, true, false});
    if (*nb < before) *repaired = true;
    spx_crash_fill(lp, cstat, head, nb, a.candidates, ncand, a.rows, a.excluded);
    int logical = 0;
    for (int p = 0; p < *nb; ++p)
        if (head[p] >= d->range_end) ++logical;
    // Counts at least the logicals that already exist, so appending cannot take their number past
    // m. With m = 10, 7 existing logicals and 4 of them basic, it starts at 7 and at most 3 are
    // appended.
    logical = std::max(logical, d->artificial_end - d->range_end);
    for (int i = 0; i < m && *nb < m && logical < m; ++i) {
        if (a.rows[i].covered) continue;
        const int j = spx_append_slack(lp, i);
        cstat[j] = BS_BASIC;
        head[(*nb)++] = j;
        a.rows[i].covered = 1;
        ++logical;
    }
    return 0;
}

// Status of a nonbasic structural or range column from its start status and start value.
void status_from_start_value(const LpData *d, int j, int start_status, double x, int *cstat) {
    const double l = d->lb[j], u = d->ub[j];
    switch (start_status) {
    case BS_BASIC:
        // A column that lost its place in the basis becomes superbasic, held as BS_FREE, when x
        // lies strictly between its bounds; otherwise it goes to the nearer bound. With bounds [0,
        // 10], x = 4 gives BS_FREE and x = 10 gives BS_UPPER.
        if (l + 1e-13 < x && x < u - 1e-13)
            cstat[j] = BS_FREE;
        else
            cstat[j] = u - x <= x - l ? BS_UPPER : BS_LOWER;
        break;
    case BS_LOWER:
        // When the lower bound is infinite and x is not below the upper bound, the status already
        // in cstat stands. BS_UPPER mirrors this.
        if (l > -kInfBound)
            cstat[j] = BS_LOWER;
        else if (x < u - 1e-13)
            cstat[j] = BS_FREE;
        break;
    case BS_UPPER:
        if (u < kInfBound)
            cstat[j] = BS_UPPER;
        else if (x > l + 1e-13)
            cstat[j] = BS_FREE;
        break;
    case BS_FREE:
        cstat[j] = BS_FREE;
        break;
    default:
        break;
    }
}

}   // namespace

// Fits the start statuses to the bounds, counting basic columns in nb, builds head from cstat,
// fills a shortage first with slacks for basic E rows and then through complete_basis, and
// refactors the result. Returns 0 only when nb equals m. lp->start must hold both cstat and rstat.
int spx_advanced_basis(Environment *env, Problem *lp, int *cstat, int *head) {
    LpData *d = lp->data;
    const StartInfo *st = lp->start;
    const int *sc = st->cstat, *sr = st->rstat;
    const int m = d->rows, n = d->cols;
    SimplexWork *w = lp->work;
    double mk = w ? w->markowitz : 0.01;
    double t2 = w ? w->pivot_tol : 1e-8;
    int nb = 0;
    bool inconsistent = false, repaired = false, completed = false;
    // The status the bounds give is overridden only where the requested one is possible, so
    // BS_LOWER without a finite lower bound falls back to BS_UPPER or BS_FREE. Once nb reaches m,
    // a further basic column stays nonbasic and marks the start inconsistent.
    auto apply = [&](int j, int s) {
        spx_bound_status(d, j, cstat);
        const double l = d->lb[j], u = d->ub[j];
        switch (s) {
        case BS_LOWER:
            if (l > -kInfBound) cstat[j] = BS_LOWER;
            break;
        case BS_BASIC:
            if (nb < m) {
                cstat[j] = BS_BASIC;
                ++nb;
            } else {
                inconsistent = true;
            }
            break;
        case BS_UPPER:
            if (u < kInfBound) cstat[j] = BS_UPPER;
            break;
        case BS_FREE:
            if (l <= -kInfBound && u >= kInfBound) cstat[j] = BS_FREE;
            break;
        default:
            break;
        }
    };
    for (int j = 0; j < n; ++j) apply(j, sc[j]);
    if (!inconsistent) {
        int basic_rows = 0;
        for (int i = 0; i < m; ++i) basic_rows += sr[i] == BS_BASIC;
        // Columns and rows together must name exactly m basics: with m = 5 and 3 basic columns, 2
        // rows have to be basic.
        if (basic_rows + nb != m) inconsistent = true;
    }
    if (inconsistent) {
        mk = std::max(mk, 0.1);
        t2 = std::max(t2, 0.001);
    }
    for (int j = n; j < d->range_end; ++j) {
        const int s = sr[spx_logical_row(d, j)];
        // Tested before apply, which would set inconsistent and so change the decisions taken
        // after the refactorisation.
        if (s == BS_BASIC && nb >= m) {
            spx_bound_status(d, j, cstat);
            continue;
        }
        apply(j, s);
    }
    for (int j = d->range_end; j < d->artificial_end; ++j) cstat[j] = BS_LOWER;
    for (int j = d->range_end; j < d->slack_end && nb < m; ++j) {
        if (sr[d->slack_row[j - d->range_end]] != BS_BASIC) continue;
        cstat[j] = BS_BASIC;
        ++nb;
    }
    int k = 0;
    for (int j = 0; j < d->slack_end; ++j)
        if (cstat[j] == BS_BASIC) head[k++] = j;
    nb = k;
    spx_reset_slack_count(lp);
    for (int i = 0; i < m && nb < m; ++i) {
        // The slack loop above found no logical to make basic for such a row, so its basic status
        // is honoured by an appended one.
        if (d->sense[i] != 'E' || sr[i] != BS_BASIC) continue;
        const int j = spx_append_slack(lp, i);
        cstat[j] = BS_BASIC;
        head[nb++] = j;
    }
    int status = 0;
    if (nb < m) {
        completed = true;
        status = complete_basis(env, lp, cstat, head, &nb, mk, t2, &repaired);
    }
    if (status == 0 && nb == m) {
        const int r = spx_refactor_basis(env, lp, &mk, t2, 0, nullptr);
        if (r) repaired = true;
        // The refactorisation gets mk by address and may change it. The run adopts the value only
        // when the start was consistent and needed no completion; otherwise it stays local to this
        // build.
        if (!inconsistent && !completed && w) w->markowitz = mk;
        // A second factorisation is made only while a tolerance can still be raised: 0.01 and 1e-8
        // become 0.1 and 0.001, but a start already at those values is not factored again.
        if (((r == SPX_REPAIRED && !inconsistent) || r == Err::BasisSingular) && (mk < 0.1 ||
                                                                                  t2 < 0.001)) {
            mk = std::max(mk, 0.1);
            t2 = std::max(t2, 0.001);
            spx_refactor_basis(env, lp, &mk, t2, 0, nullptr);
        }
        const int *flags = w ? w->col_flags : nullptr;
        auto excluded = [&](int j) { return flags && flags[j] == CF_EXCLUDED; };
        // In a primal run with start values, nonbasic columns whose status differs from the start
        // are placed by their value and may become superbasic. Columns flagged as excluded keep
        // their status.
        if (lp_start_has_primal(lp) && lp->solution->method == SOLN_PRIMAL) {
            for (int j = 0; j < d->range_end; ++j) {
                if (cstat[j] == BS_BASIC || excluded(j)) continue;
                const int s = j < n ? sc[j] : sr[spx_logical_row(d, j)];
                if (cstat[j] == s) continue;
                const double x = j < n ? st->x[j] : st->slack[spx_logical_row(d, j)];
                status_from_start_value(d, j, s, x, cstat);
            }
            for (int j = d->range_end; j < d->slack_end; ++j) {
                const int i = d->slack_row[j - d->range_end];
                if (cstat[j] == BS_BASIC || cstat[j] == sr[i]) continue;
                if (sr[i] == BS_FREE || st->slack[i] > 1e-13) cstat[j] = BS_FREE;
            }
            // The collector reads lp->solution->cstat, so the cstat passed in has to be that
            // array. If it fails, the BS_FREE statuses are withdrawn to what the bounds give, so
            // that no superbasic is left without a value in psb_list.
            if (spx_collect_primal_superbasics(env, lp)) {
                for (int j = 0; j < d->slack_end; ++j) {
                    if (cstat[j] != BS_FREE) continue;
                    if (j < d->range_end)
                        spx_bound_status(d, j, cstat);
                    else
                        cstat[j] = BS_LOWER;
                }
            }
        } else if (repaired) {
            for (int j = 0; j < d->range_end; ++j) {
                if (cstat[j] == BS_BASIC || excluded(j)) continue;
                const int s = j < n ? sc[j] : sr[spx_logical_row(d, j)];
                if (cstat[j] == s) continue;
                if (s == BS_LOWER && d->lb[j] > -kInfBound) cstat[j] = BS_LOWER;
                if (s == BS_UPPER && d->ub[j] < kInfBound) cstat[j] = BS_UPPER;
            }
        }
    }
    if (status == 0 && nb < m) status = SPX_NO_BASIS;
    if (status) msg_print(env->chan_warning, "Advanced basis not built.\n");
    return status;
}

// Walks the candidates in order and gives each accepted column a row to pivot on, until nb reaches
// m. On entry rows must already describe the columns in the basis, because covered, count and thr
// decide which rows remain open and which columns are refused.
void spx_crash_fill(Problem *lp, int *cstat, int *head, int *nb, const int *candidates,
                    int ncand, CrashRow *rows, const int *excluded) {
    const LpData *d = lp->data;
    const int m = d->rows;
    const int *flags = lp->work ? lp->work->col_flags : nullptr;
    for (int c = 0; c < ncand && *nb < m; ++c) {
        const int j = candidates[c];
        // The flags are allocated for columns below slack_end only, so the index test must come
        // before the lookup.
        if (cstat[j] == BS_BASIC || (excluded && excluded[j]) ||
            (flags && j < d->slack_end && flags[j] == CF_EXCLUDED))
            continue;
        int row = -1;
        double pivot = 0.0;
        if (j >= d->range_end) {
            const int i = d->slack_row[j - d->range_end];
            if (!rows[i].covered) {
                row = i;
                // This makes thr 0.01 * 1e75 = 1e73, so ordinary entries of later columns in this
                // row do not get them rejected.
                pivot = kSpxUnlimited;
            }
        } else {
            const int *ind = d->matind + d->matbeg[j];
            const double *val = d->matval + d->matbeg[j];
            const int n = d->matcnt[j];
            // First choice is a row with count 0. No column counted so far has an entry there, so
            // a pivot in it keeps the new column independent of them whatever its other entries
            // are.
            double best = 0.99;
            for (int k = 0; k < n; ++k) {
                const CrashRow &r = rows[ind[k]];
                if (r.covered || r.count != 0) continue;
                if (std::fabs(val[k]) > best) {
                    best = std::fabs(val[k]);
                    row = ind[k];
                }
            }
            if (row >= 0) {
                pivot = best;
            } else {
                // Otherwise a row that is touched but uncovered may serve, provided the column's
                // entries in covered rows stay within thr. A row covered with pivot 5 has thr
                // 0.05, so an entry of 0.2 there rejects the column.
                best = 1e-10;
                bool reject = false;
                for (int k = 0; k < n && !reject; ++k) {
                    const CrashRow &r = rows[ind[k]];
                    const double a = std::fabs(val[k]);
                    if (r.covered) {
                        if (a > r.thr) reject = true;
                    } else if (a > best) {
                        best = a;
                        row = ind[k];
                    }
                }
                if (reject) row = -1;
                pivot = best;
            }
        }
        if (row < 0) continue;
        cstat[j] = BS_BASIC;
        head[(*nb)++] = j;
        rows[row].covered = 1;
        rows[row].thr = 0.01 * pivot;
        if (j >= d->range_end) {
            ++rows[row].count;
        } else {
            for (int k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k)
                ++rows[d->matind[k]].count;
        }
    }
}

// Reorders candidates by class, then by ascending key, so that the columns least restricted by
// bounds come first: free, then one-sided with zero strictly inside, then other one-sided columns
// and logicals, then boxed. keys is indexed by column, so it must reach the largest candidate
// index.
int spx_order_candidates(Environment *env, const LpData *d, double *keys, int *candidates,
                         int ncand) {
    int *cls = alloc_array<int>(std::max(ncand, 1));
    if (!cls) return QVRERR_NO_MEMORY;
    const int craind = run_lp(env)->craind;
    double scale = 0.0;
    if (craind != 0) {
        double big = 0.0;
        for (int c = 0; c < ncand; ++c) {
            const int j = candidates[c];
            if (j < d->cols) big = std::max(big, std::fabs(d->obj[j]));
        }
        // Costs shift a key by at most 0.01 in size: with big = 50, objsen = 1 and craind = 1 the
        // scale is 1/5000, and a cost of 50 adds 0.01. Any other nonzero craind reverses the sign.
        if (big > 1e-10) scale = (craind == 1 ? 1.0 : -1.0) * d->objsen / (100.0 * big);
    }
    int counts[4] = {0, 0, 0, 0};
    for (int c = 0; c < ncand; ++c) {
        const int j = candidates[c];
        int k;
        double key;
        if (j >= d->range_end) {
            k = 2;
            key = 0.0;
        } else {
            const double l = d->lb[j], u = d->ub[j];
            const bool lf = l > -kInfBound, uf = u < kInfBound;
            if (!lf && !uf) {
                k = 0;
                key = 0.0;
            } else if (lf && !uf) {
                k = l < 0.0 ? 1 : 2;
                key = l;
            } else if (!lf) {
                k = u > 0.0 ? 1 : 2;
                key = -u;
            } else {
                k = 3;
                // Wider boxes sort first: [0, 10] has key -10 and [0, 1] has key -1.
                key = l - u;
            }
            if (scale != 0.0 && j < d->cols) key += scale * d->obj[j];
        }
        keys[j] = key;
        cls[c] = k;
        ++counts[k];
    }
    int *sorted = alloc_array<int>(std::max(ncand, 1));
    if (!sorted) {
        mem_free(&cls);
        return QVRERR_NO_MEMORY;
    }
    // Counts of 2, 0, 3, 1 give starts 0, 2, 2, 5. pos advances while the classes are filled;
    // start stays put because the sort of each class needs its origin.
    int start[4], pos[4];
    start[0] = 0;
    for (int k = 1; k < 4; ++k) start[k] = start[k - 1] + counts[k - 1];
    std::copy(start, start + 4, pos);
    for (int c = 0; c < ncand; ++c) sorted[pos[cls[c]]++] = candidates[c];
    for (int k = 0; k < 4; ++k)
        if (counts[k] > 1) sort_idx_by_dbl_asc(counts[k], keys, sorted + start[k]);
    std::copy(sorted, sorted + ncand, candidates);
    mem_free(&sorted);
    mem_free(&cls);
    return 0;
}

// The first pass only asks whether a BS_FREE column needs listing, and the second stores index and
// value. Logical and range columns qualify at once, as do structurals with a finite bound, which
// are listed even at value 0.
int spx_collect_primal_superbasics(Environment *env, Problem *lp) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    const StartInfo *st = lp->start;
    const double eps = run_lp(env)->eprhs;
    svec_list_clear(&sol->psb_list);
    bool needed = false;
    for (int j = 0; j < d->slack_end && !needed; ++j) {
        if (sol->cstat[j] != BS_FREE) continue;
        if (j >= d->cols)
            needed = true;
        else
            needed = d->lb[j] > -kInfBound || d->ub[j] < kInfBound || !st || !st->x ||
                     std::fabs(st->x[j]) > eps;
    }
    if (!needed) return 0;
    for (int j = 0; j < d->slack_end; ++j) {
        if (sol->cstat[j] != BS_FREE) continue;
        double v = 0.0;
        if (j < d->cols) {
            v = st && st->x ? st->x[j] : 0.0;
            const bool is_free = d->lb[j] <= -kInfBound && d->ub[j] >= kInfBound;
            // A free column resting at zero is an ordinary nonbasic: with eps 1e-6, a value of
            // 1e-9 is skipped and 2 is listed.
            if (is_free && std::fabs(v) <= eps) continue;
        } else {
            v = st && st->slack ? st->slack[spx_logical_row(d, j)] : 0.0;
        }
        v = std::clamp(v, -kInfThreshold, kInfThreshold);
        const int status = svec_list_put(&sol->psb_list, j, v);
        if (status) return status;
    }
    return 0;
}
