// Refactorisation drivers and the singularity repair. The factorisation itself never fixes
// anything; these routines decide: cut the file multipliers once when memory runs out,
// switch the dense block off when it cannot be held, raise the Markowitz threshold when the
// factor is ill-conditioned, and replace the basic columns that could not be pivoted by
// slack columns of the rows left without a pivot. The factorisation on a problem and its
// memory retries are in model/problem_factor.cpp.
#include "simplex/lu_refactor.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/utility.h"
#include "linalg/indexed_list.h"
#include "linalg/lu_factor.h"
#include "linalg/simplex_code.h"
#include "simplex/row_matrix.h"
#include "model/model.h"
#include "model/problem.h"
#include "model/problem_factor.h"
#include "model/sub_records.h"
#include "model/svec_matrix.h"
#include "simplex/dual_state.h"
#include "simplex/pricing_weights.h"
#include "simplex/primal_state.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "simplex/spx_factor_hooks.h"

void spx_raise_threshold(double *threshold) {
    // Anything below 0.1 jumps straight to 0.1, and later calls add 0.1 up to the cap: 0.01
    // becomes 0.1, then 0.2, while 0.95 would give 1.05 and is held at 0.99999.
    double t = *threshold < 0.1 ? 0.1 : *threshold + 0.1;
    *threshold = t > 0.99999 ? 0.99999 : t;
}

static bool sim_display(const Environment *env) { return run_lp(env)->simdisplay != 0; }

static void warn(Environment *env, bool show, const char *fmt, ...) {
    if (!show) return;
    va_list ap;
    va_start(ap, fmt);
    msg_vprint(env->chan_warning, fmt, ap);
    va_end(ap);
}

// ---- refactorisation ------------------------------------------------------------------

int spx_refactor_basis(Environment *env, Problem *lp, double *threshold, double tolerance,
                       int keep, double *condition) {
    LpData *d = lp->data;
    LuFactor *f = lp->factor;
    SimplexWork *work = lp->work;
    SolutionState *sol = lp->solution;
    // The file multipliers as they stood on entry. Each compress call in the loop gets these same
    // values, whatever the sizing record holds by then.
    const double rmult0 = lp->factor_sizing.rfile_mult, cmult0 = lp->factor_sizing.cfile_mult;
    const bool show = sim_display(env);

    spx_clear_temp_excluded(lp);
    if (work) {
        work->feas_tol_used = 0.0;
        work->opt_tol_used = 0.0;
    }
    // The update count must be saved before it is zeroed two lines below. The eta file is emptied
    // with it, because those updates belong to the factor about to be replaced.
    f->updates_at_refactor = f->update_count;
    lu_eta_reset(&f->etas);
    f->update_count = 0;

    int *flags = nullptr;
    int st = lu_factor_core(lp, sol->head, d->rows, &flags, 0, nullptr, *threshold, tolerance,
                            condition);
    int repairs = 0;
    bool compressed = false, changed = false;
    // Each pass removes one cause of failure and factors again. Leaving by break keeps the failing
    // code in st for the caller, unless the branch sets another one.
    while (st != 0) {
        // Only singularity repairs count towards this limit. After the tenth one the factorisation
        // still runs once more, and its result decides.
        if (repairs >= 10) break;
        if (st == QVRERR_NO_MEMORY) {
            if (!lp_factor_compress_files(env, lp, &compressed, rmult0, cmult0)) break;
        } else if (st == SPX_DENSE_TOO_LARGE) {
            lp_factor_dense_off(env, lp);
        } else if (st == SPX_ILL_CONDITIONED) {
            // A rise matters to the pricing weights only after iterations have been made and when
            // it exceeds 0.01: 0.95 to 0.99999 counts, 0.99 to 0.99999 does not.
            double before = *threshold;
            spx_raise_threshold(threshold);
            if (sol->itcnt != 0 && *threshold - before > 0.01) changed = true;
        } else {
            // With QP work present no slack is swapped in. The loop ends with SPX_REPAIRED, the
            // basis head is left as it is, and the success block below is skipped because st is
            // not 0.
            if (lp->qp_work) {
                if (work) work->sing_repairs += 1;
                st = SPX_REPAIRED;
                break;
            }
            // The limit is consulted once per call, before the first repair. With a limit of 5,
            // the call that finds 5 raises the counter to 6 and gives up with the singular code.
            // The counter must rise before the repair, which compares it with sing_fix_threshold.
            if (repairs == 0 && keep == 1) {
                if (work) {
                    int before = work->sing_repairs;
                    work->sing_repairs = before + 1;
                    if (before >= work->sing_limit) break;
                }
                double t0 = *threshold;
                spx_raise_threshold(threshold);
                if (sol->itcnt != 0 && *threshold - t0 > 0.01) changed = true;
                warn(env, show, "Repairing basis singularity.\n");
            }
            int *slot_flags, *row_flags;
            // Splits the flags of the failed factorisation into two views, by basis slot and by
            // row. In both, nonzero means pivoted.
            lu_factor_flags(f, d->rows, flags, &slot_flags, &row_flags);
            // The repair rewrites sol->head in place, so the factorisation below sees the new
            // basis. Its only failure is lack of memory, hence the fixed code.
            if (spx_repair_singularity(env, lp, row_flags, slot_flags, keep) != 0) {
                st = QVRERR_NO_MEMORY;
                break;
            }
            ++repairs;
        }
        st = lu_factor_core(lp, sol->head, d->rows, &flags, 0, nullptr, *threshold, tolerance,
                            condition);
    }
    if (changed) {
        if (lp->dual && lp->dual->weights) spx_weights_invalidate(lp->dual->weights);
        warn(env, show, "Markowitz threshold set to %g\n", *threshold);
    }
    // Every exit from the loop is a break, so the flags are released here on all paths.
    mem_free(&flags);
    if (st == 0) {
        // The dual record compares its basic values with a refactorisation count, so the counter
        // rises only when a new factor really exists.
        if (work) work->refactor_count += 1;
        if (repairs > 0) st = SPX_REPAIRED;
        // The pricing weights of the running simplex follow the new factor.
        if (lp->primal && lp->solution && lp->solution->method == SOLN_PRIMAL)
            spx_weights_after_refactor_primal(&lp->primal->weights, d, f, work);
        else if (!lp->primal && lp->dual && lp->dual->weights)
            spx_weights_after_refactor_dual(lp->dual->weights, d, f,
                                            lp->solution ? lp->solution->head : nullptr, work);
    }
    // The saved spike and the cached row were computed with the old factor, so they are dropped
    // even when the refactorisation failed.
    f->spike.length = 0;
    f->row_cache.length = 0;
    f->row_cache_index = -1;
    return st;
}

// ---- singularity repair ---------------------------------------------------------------

double spx_repair_dual_value(const Problem *lp, int j) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    // Columns below slack_end have a stored reduced cost, and a negative one counts as 0. An
    // artificial slack has cost 0, so its value comes from the row dual alone: sign 1 and pi 2.5
    // give -2.5.
    if (j < d->slack_end) return std::fmax(0.0, sol->dj[j]);
    int k = j - d->range_end;
    return -d->slack_sign[k] * sol->pi[d->slack_row[k]];
}

static double column_norm2(const LpData *d, int j) {
    double s = 0.0;
    for (int k = d->matbeg[j]; k < d->matend[j]; ++k) s += d->matval[k] * d->matval[k];
    return s;
}

int spx_repair_singularity(Environment *env, Problem *lp, const int *row_flags,
                           const int *slot_flags, int keep) {
    LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    PrimalSimplexState *primal = lp->primal;
    DualSimplexState *dual = lp->dual;
    SimplexWork *work = lp->work;
    const int m = d->rows;
    const bool show = sim_display(env);
    const bool dual_mode = keep == 1 && dual != nullptr;
    // Past this count of repairs, offending columns and rows are also marked CF_DROPPED, beyond
    // being swapped out of the basis.
    const bool fixing = work && work->sing_repairs > work->sing_fix_threshold;
    const double *wlb = primal ? primal->work_lb : d->lb;
    const double *wub = primal ? primal->work_ub : d->ub;
    // A first weight that is not positive means there are no steepest-edge weights to carry along,
    // and all handling of dse below is skipped.
    double *dse = (dual && dual->se && dual->se->weights && dual->se->weights[0] > 0.0)
                      ? dual->se->weights
                      : nullptr;
    int *dflags = dual ? dual->row_marks : nullptr;
    int *head = sol->head;
    int *cstat = sol->cstat;
    double *xb = sol->xb;

    lp_note_change(env, lp, ChangeCode::SingularBasisRepaired);

    spx_apply_effects(lp);
    int *map = alloc_array<int>((size_t)m);
    if (!map) return QVRERR_NO_MEMORY;

    // Artificial slacks in the basis: remember their rows, then forget the columns.
    const int slack_end = d->slack_end;
    for (int i = 0; i < m; ++i) {
        int c = head[i];
        map[i] = c >= slack_end ? d->slack_row[c - d->range_end] : -1;
    }
    spx_reset_slack_count(lp);

    const char **colnames = (const char **)d->colnames;
    const char **rownames = (const char **)d->rownames;
    int k = 0;
    // Slots that pivoted are packed to the front, and the freed ones at the end are filled from
    // the rows without a pivot; both counts are equal, so head ends with m entries. Since k never
    // exceeds i, writing slot k cannot destroy a slot still to be read.
    for (int i = 0; i < m; ++i) {
        int c = head[i];
        double dval = 0.0;
        bool dlisted = false;
        if (dual_mode) {
            // Dual superbasics are keyed by slot, so the entry is taken out under i and put back
            // under k. For a column that leaves the basis it stays out.
            int pos = svec_list_find(&sol->dsb_list, i);
            if (pos >= 0) {
                dval = sol->dsb_list.values[pos];
                dlisted = true;
                svec_list_remove_at(&sol->dsb_list, pos);
            }
        }
        if (slot_flags[i]) {
            if (c >= slack_end) {
                // The reset above discarded the artificial columns, so a surviving one is created
                // again for its remembered row and may get a different index.
                c = spx_append_slack(lp, map[i]);
                cstat[c] = BS_BASIC;
            }
            // Head, row mark, weight and value describe the same slot and must move together.
            head[k] = c;
            if (dflags) dflags[k] = dflags[i];
            if (dlisted && svec_list_put(&sol->dsb_list, k, dval) != 0) {
                mem_free(&map);
                return QVRERR_NO_MEMORY;
            }
            if (dse) dse[k] = dse[i];
            xb[k] = xb[i];
            ++k;
            continue;
        }
        if (c >= slack_end) continue;   // an artificial slack that did not pivot is dropped
        if (c >= d->range_end) {
            warn(env, show, "Slack removed by singularity.\n");
            // A leaving slack goes to its lower bound and joins the row matrix, which holds the
            // nonbasic columns. The loop over unpivoted rows may take it back into the basis.
            cstat[c] = BS_LOWER;
            rowmat_add_column(spx_view(lp), c);
            continue;
        }
        // A structural or range column leaves the basis.
        if (fixing && primal) {
            if (c < d->cols) {
                warn(env, show, "Variable '%.255s' fixed because of singularity.\n",
                     names_default_column(env, colnames, d->cols, c));
                work->col_flags[c] = CF_DROPPED;
            } else {
                int row = d->matind[d->matbeg[c]];
                warn(env, show, "Variable 'range %.255s' caused singularity.\n",
                     names_default_row(env, rownames, m, row));
            }
        }
        double v = xb[i];
        int status = -1;
        // A value strictly between the working bounds is kept as a primal superbasic, so the point
        // does not move. If the list cannot take it, status stays -1 and the column goes to a
        // bound as below, with no error.
        if (keep == 1 && primal && v > wlb[c] && v < wub[c] && std::fabs(v) < 1e10 &&
            svec_list_put(&sol->psb_list, c, v) == 0) {
            status = BS_FREE;
            warn(env, show, "Added to superbasic list.\n");
        }
        if (status < 0) {
            // With one finite bound the column goes there. With two, keep 1 picks the nearer: for
            // bounds 0 and 10, value 7 goes to the upper, as does the tie at 5. Otherwise the
            // bound smaller in magnitude is taken, so -4 and 4 give the lower.
            bool lo_inf = d->lb[c] <= -kInfBound, up_inf = d->ub[c] >= kInfBound;
            if (lo_inf && up_inf)
                status = BS_FREE;
            else if (!lo_inf && up_inf)
                status = BS_LOWER;
            else if (lo_inf)
                status = BS_UPPER;
            else if (keep == 1)
                status = v - wlb[c] >= wub[c] - v ? BS_UPPER : BS_LOWER;
            else
                status = std::fabs(wlb[c]) <= std::fabs(wub[c]) ? BS_LOWER : BS_UPPER;
        }
        cstat[c] = status;
        rowmat_add_column(spx_view(lp), c);
        if (primal && primal->ref_weights) primal->ref_weights[c] = 1.0 + column_norm2(d, c);
    }

    // Rows without a pivot: 1 pivoted, 0 no slack, else -1 - (index of the row's slack).
    for (int r = 0; r < m; ++r) map[r] = row_flags[r] ? 1 : 0;
    for (int j = d->range_end; j < slack_end; ++j) {
        int r = d->slack_row[j - d->range_end];
        // Only a row still at 0 takes an index, so the first slack found for it wins. The offset
        // keeps every code negative: column 7 is stored as -8 and decoded as -1 + 8 = 7.
        if (map[r] == 0) map[r] = -1 - j;
    }
    const RowMatrix *rm = lp->rowmat;
    for (int r = 0; r < m; ++r) {
        if (map[r] == 1) continue;
        if (fixing && dual) {
            warn(env, show, "Dual '%.255s' fixed because of singularity.\n",
                 names_default_row(env, rownames, m, r));
            if (dflags) dflags[k] = CF_DROPPED;
        }
        xb[k] = 0.0;
        int j;
        if (map[r] < 0) {
            j = -1 - map[r];
            // A slack that was superbasic brings its value into the basis and must leave that
            // list, since it is now basic. Other entering columns start at 0.
            if (cstat[j] == BS_FREE) {
                int pos = svec_list_find(&sol->psb_list, j);
                if (pos >= 0) {
                    xb[k] = sol->psb_list.values[pos];
                    svec_list_remove_at(&sol->psb_list, pos);
                }
            }
            cstat[j] = BS_BASIC;
            // The column becomes basic, so it leaves the row matrix of nonbasic columns.
            rowmat_remove_column(spx_view(lp), j);
        } else {
            j = spx_append_slack(lp, r);
            cstat[j] = BS_BASIC;
        }
        head[k] = j;
        if (dual_mode) {
            double v = spx_repair_dual_value(lp, j);
            // Only a noticeable and finite-sized dual value is kept as a superbasic of slot k.
            // Smaller ones are treated as zero.
            if (std::fabs(v) > 1e-6 && std::fabs(v) < 1e10) {
                if (svec_list_put(&sol->dsb_list, k, v) != 0) {
                    mem_free(&map);
                    return QVRERR_NO_MEMORY;
                }
                warn(env, show, "Added to superbasic list.\n");
            }
        }
        if (dse) {
            // A new slot starts with weight 1. With full norms it is 2 plus the squares of the
            // row's stored entries, so entries 3 and 4 give 2 + 9 + 16 = 27.
            double w = 1.0;
            if (dual->pricing_kind == DPRICE_FULL_NORMS && rm) {
                w = 2.0;
                for (int q = rm->row_start[r]; q < rm->row_end[r]; ++q)
                    w += rm->value[q] * rm->value[q];
            }
            dse[k] = w;
        }
        ++k;
    }
    // The primal reference framework starts again from the repaired basis.
    const PrimalSimplexState *ps = lp->primal;
    // The reset comes last because it needs the finished head and column statuses.
    if (ps && sol->method == SOLN_PRIMAL && ps->pricing_kind >= PPRICE_DEVEX &&
        ps->pricing_kind <= PPRICE_STEEPEST_SLACK)
        primal_se_reset_weights(spx_view(lp));
    mem_free(&map);
    return 0;
}
