// One iteration of the QP simplex: the choice of the entering position (shift-removal lists,
// full scans or the candidate list), the trial of up to sizeClass candidates through the ratio
// test with the best rejected one taken at last, and the iteration log.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/random.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/utility.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "model/svec_matrix.h"
#include "qp/qp_positions.h"
#include "qp/qp_simplex.h"
#include "simplex/lu_refactor.h"
#include "simplex/spx_factor_hooks.h"

namespace {

// A pivot must pass this limit twice: by its own size and as a share of the largest pivot seen in
// the ratio test. A pivot of 1e-5 next to a largest of 1e4 passes the first test, but its share is
// 1e-9 and it fails the second. The same value is handed to the ratio test as its pivot tolerance.
constexpr double kGoodPivot = 1e-8;          // absolute and relative pivot of a good candidate
constexpr double kDecisiveViolation = 0.0005;// an unbounded verdict this clear stands
constexpr double kMarkowitzNote = 0.01;      // a raise of the threshold by more is announced

// Both conditions are needed: with the option on but the working tolerances away from the
// settings, a verdict still gets the full check.
bool early_accept(Environment *env, const Problem *kkt) {
    return run_lp(env)->spx_early_accept && qpx_tolerances_at_settings(env, kkt);
}

// The position's key in list mode after its mark changed.
void refresh_key(Problem *kkt, int position) {
    // A pricing mode of 1.0 or more scans the basis and reads the marks directly, so there is no
    // stored key to bring up to date.
    if (kkt->qp_work->pricingMode < 1.0) qpx_pricelist_update_cols(kkt, 1, &position);
}

// The two flags tell apart results that share a status. Optimal is set with 1, 1. Unbounded is set
// with 1, 0 when a ray was found from a phase 2 selection or trial, and with 0, 0 when phase 1 ran
// out of candidates.
void set_status(Problem *kkt, int status, int own, int other) {
    kkt->status = status;
    qpx_set_feasible_flags(kkt->solution, own, other);
}

// A negative position counts as not excluded, so callers may pass one without a test of their own.
bool excluded(const QpxCtx &c, int j) { return j >= 0 && c.flag(j) == CF_TEMP_EXCLUDED; }

// Takes the last usable entry of the mode's shift-removal list: the basic position of its row
// must still be marked (cost mode: a primal position; bound mode: the partner of one). Entries
// whose mark is gone are dropped from the end; excluded candidates are passed over. When the
// list runs out the objective is measured again.
bool from_shift_list(Problem *kkt, const QpxCtx &c, bool cost, int *entering) {
    QpSimplexWork *w = c.qw;
    // This is a reference, so entries dropped below stay dropped for later calls.
    int &count = cost ? w->costListCount : w->boundListCount;
    const char *mark = cost ? w->costMark : w->boundMark;
    const int before = count;
    for (int t = count - 1; t >= 0; --t) {
        const int r = w->shiftList[t];
        const int h = r >= 0 && r < c.rows ? c.sol->head[r] : -1;
        const int k = cost ? (c.is_primal(h) ? h : -1) : (c.is_partner(h) ? h - c.offset : -1);
        if (k < 0 || !mark[k]) {
            // Dead entries are dropped just while they form the tail. In a list of live, dead,
            // excluded, dead, the last one goes, the excluded one is passed over, the inner dead
            // one stays because the count must not cut off the excluded entry above it, and the
            // first is taken.
            if (t == count - 1) --count;
            continue;
        }
        // What enters is the complement of the basic position found: the partner h + offset in
        // cost mode, the primal position k in bound mode. Both halves of the pair are tested for
        // exclusion, since either may carry the mark.
        const int candidate = cost ? h + c.offset : k;
        if (excluded(c, candidate) || excluded(c, h)) continue;
        *entering = candidate;
        w->chosenRow = r;
        w->fromShiftList = 1;
        return true;
    }
    // The objective is measured only by the call that emptied the list. A list that was empty from
    // the start, or that still holds excluded entries, leaves the value alone.
    if (before > 0 && count == 0) c.sol->objval = qpx_objective(kkt);
    return false;
}

// Full scan of cost mode: the basic partner with the largest sign violation; a free
// complement far from zero is taken at once.
bool price_costs_full(const QpxCtx &c, double tol, int *entering) {
    // Starting from the tolerance makes it a strict lower limit: a violation equal to tol is not
    // chosen, and a scan without a larger one returns false.
    double best = tol;
    int found = -1;
    for (int r = 0; r < c.rows; ++r) {
        const int h = c.sol->head[r];
        if (!c.is_partner(h)) continue;
        const int k = h - c.offset;
        if (excluded(c, h) || excluded(c, k)) continue;
        const double d = c.sol->xb[r];
        double v = 0.0;
        // The status of the complement decides which sign is wrong: at its lower bound a negative
        // value violates, at its upper bound a positive one. Other statuses leave v at 0.0 and so
        // cannot win.
        switch (c.status(k)) {
        case BS_LOWER:
            v = -d;
            break;
        case BS_UPPER:
            v = d;
            break;
        case BS_FREE:
            // Either sign is wrong for a free position. With tol at 1e-6, a value of 5e-6 competes
            // with the rest by size, while 2e-5 ends the scan even if a larger violation lies in a
            // later row.
            v = std::fabs(d);
            if (v > 10.0 * tol) {
                *entering = k;
                c.qw->chosenRow = r;
                return true;
            }
            break;
        default:
            break;
        }
        if (v > best) {
            best = v;
            found = r;
        }
    }
    if (found < 0) return false;
    *entering = c.sol->head[found] - c.offset;
    c.qw->chosenRow = found;
    return true;
}

// Full scan of bound mode: the basic primal position farthest outside its working bounds.
bool price_bounds_full(const QpxCtx &c, double tol, int *entering) {
    double best = tol;
    int found = -1;
    for (int r = 0; r < c.rows; ++r) {
        const int h = c.sol->head[r];
        if (!c.is_primal(h) || excluded(c, h) || excluded(c, h + c.offset)) continue;
        const double x = c.sol->xb[r];
        // The working bounds are used, not those of the problem data, so a bound that has been
        // shifted outward no longer counts as violated here. An infinite side is never violated.
        const double l = c.qw->lower[h], u = c.qw->upper[h];
        double v = 0.0;
        if (l > -kQpxInf && x < l)
            v = l - x;
        else if (u < kQpxInf && x > u)
            v = x - u;
        if (v > best) {
            best = v;
            found = r;
        }
    }
    if (found < 0) return false;
    *entering = c.sol->head[found] + c.offset;
    c.qw->chosenRow = found;
    return true;
}

}  // namespace

int qpx_choose_entering(QpSimplexWork *work, Problem *kkt, int *entering) {
    const QpxCtx c(kkt);
    const bool cost = qpx_cost_mode(kkt) != 0;
    const double tol = work->feasTol;
    work->fromShiftList = 0;
    work->chosenRow = -1;
    // While a broken pair is recorded, pricing is bypassed: the complement of the last leaving
    // position enters, which continues the exchange. Without a last leaving position, the first
    // pair with neither half basic supplies the candidate. chosenRow stays -1 on this path.
    if (work->brokenPair >= 0) {
        int e = -1;
        if (work->lastLeaving >= 0) {
            e = c.complement(work->lastLeaving);
        } else {
            for (int k = 0; k < c.primal && e < 0; ++k)
                if (c.status(k) != BS_BASIC && c.status(k + c.offset) != BS_BASIC)
                    e = cost ? k + c.offset : k;
        }
        if (e < 0) return 0;
        *entering = e;
        return 1;
    }
    const int *cnt = cost ? &work->costListCount : &work->boundListCount;
    if (*cnt > 0 && from_shift_list(kkt, c, cost, entering)) return 1;
    work->fromShiftList = 0;
    if (work->pricingMode >= 1.0)
        return cost ? price_costs_full(c, tol, entering) : price_bounds_full(c, tol, entering);
    // Keys are indexed by primal position in both modes and are negative for a violation. With tol
    // at 1e-6, a best key of -3e-6 is taken and one of -5e-7 means that nothing is left to price.
    const int i = spx_pricelist_best(&work->candidates, work->keys);
    if (i < 0 || work->keys[i] >= -tol) return 0;
    if (cost) {
        *entering = i;
        work->chosenRow = c.row_of(i + c.offset);
    } else {
        *entering = i + c.offset;
        work->chosenRow = c.row_of(i);
    }
    return 1;
}

// ---- One candidate --------------------------------------------------------------------------

const IndexedVector *qpx_ftran_column(Problem *kkt, int j) {
    // The result lives in the shared row vector of the work record, so the next call overwrites
    // it. The solve also leaves a spike in the factor, which any path that gives up the pivot has
    // to empty.
    IndexedVector *col = &kkt->work->row_vector;
    svec_indexed_clear(col);
    PackedVector view{};
    svec_column_view(kkt->data, j, &view);
    lu_ftran_spike(kkt->factor, col, &view);
    return col;
}

// Returns -1 when the pivot should go ahead, 0 when the run has its answer, and SPX_UNSAFE_PIVOT
// when the candidate is refused. The trial record is filled before any of these, because the
// caller ranks refused candidates by it. With accept set, neither the ratio test's warning nor the
// pivot check can refuse.
int qpx_step_verdict(Problem *kkt, int st, int entering, int accept, const IndexedVector *col,
                     QpxTrial *out) {
    const QpRatioWork *rw = kkt->qp_work->ratio;
    LuFactor *f = kkt->factor;
    out->row = rw->leaving_row;
    out->pivot = rw->pivot;
    out->change = rw->obj_change;
    if (st == SOLSTAT_UNBOUNDED) {
        f->spike.length = 0;
        set_status(kkt, SOLSTAT_UNBOUNDED, 1, 0);
        kkt->solution->diverging = entering;
        return 0;
    }
    if (st == SPX_UNSAFE_PIVOT && !accept) {
        f->spike.length = 0;
        return SPX_UNSAFE_PIVOT;
    }
    const int l = rw->leaving_row;
    if (l >= 0 && !accept) {
        kkt->work->last_enter = entering;
        kkt->work->last_leave_slot = l;
        int check = 0;
        spx_check_pivot(kkt, std::fabs(col->values[l]), 0, &check);
        if (check) {
            f->spike.length = 0;
            return SPX_UNSAFE_PIVOT;
        }
    }
    return -1;
}

void qpx_step_failed(LuFactor *f) {
    f->row_cache_index = -1;
    f->row_cache.length = 0;
    f->spike.length = 0;
}

int qpx_try_entering(Environment *env, Problem *kkt, const QpxSteps *, int entering,
                     int accept, QpxTrial *out) {
    const QpxCtx c(kkt);
    QpSimplexWork *w = c.qw;
    SimplexWork *sw = c.work;
    LuFactor *f = kkt->factor;
    out->row = -1;
    out->pivot = 0.0;
    out->change = 0.0;
    const bool cost = qpx_cost_mode(kkt) != 0;
    const bool broken = w->brokenPair >= 0;
    const bool listed = w->fromShiftList != 0;
    int direction = 0;
    const double v = qpx_infeasibility(kkt, entering, w->chosenRow, &direction);
    // A violation that has shrunk below the tolerance or the current primal error is not worth a
    // pivot. The trial row is still -1 here, so the selection will not keep this candidate. Broken
    // pairs and listed positions skip the test because they enter for another reason than their
    // violation.
    if (!broken && !listed && (v < w->feasTol || v < sw->primal_error)) return SPX_UNSAFE_PIVOT;

    const IndexedVector *col = qpx_ftran_column(kkt, entering);

    // The largest step: the shift a listed position undoes, the box of a cost-mode position.
    const int k = c.is_partner(entering) ? entering - c.offset : entering;
    double max_step = kQpxNoStep;
    if (listed) {
        if (cost)
            max_step = std::fabs(c.data->rhs[c.m + k] - w->rhs[c.m + k]);
        else if (c.status(entering) == BS_UPPER)
            max_step = w->upper[entering] - c.data->ub[entering];
        else
            max_step = c.data->lb[entering] - w->lower[entering];
    } else if (cost && w->lower[entering] > -kQpxInf && w->upper[entering] < kQpxInf) {
        max_step = w->upper[entering] - w->lower[entering];
    }
    // Unlike the step limit, this value keeps its sign. With a data right-hand side of 2.0 and a
    // working one of 2.5, the limit is 0.5 and the driving value is -0.5.
    double driving = 0.0;
    if (broken)
        driving = c.value(w->brokenPair + c.offset);
    else if (listed && cost)
        driving = c.data->rhs[c.m + k] - w->rhs[c.m + k];
    else if (listed || cost)
        driving = w->chosenRow >= 0 ? c.sol->xb[w->chosenRow] : 0.0;

    QpRatioWork *rw = w->ratio;
    int st = qpx_ratio_test(env, rw, kkt, direction, driving, max_step, col, entering);
    const int verdict = qpx_step_verdict(kkt, st, entering, accept, col, out);
    if (verdict >= 0) return verdict;
    const int l = rw->leaving_row;
    // The objective limit may end the run before the pivot is made.
    if (early_accept(env, kkt) && w->phase == 2 && !broken && !listed &&
        w->perturbation.shift_count == 0 && !w->perturbation.active) {
        // The change is in minimisation terms, so the sense turns it into the user's objective and
        // back for the comparison. When maximising from 10 with a change of -3, j is 13 and sj is
        // -13, which passes a cost-mode limit of -12. The run then returns with the new objective
        // but an unchanged basis. Shifts and perturbation rule this out, as the objective would
        // belong to a modified problem.
        const double j = c.sol->objval + c.data->objsen * rw->obj_change;
        const double sj = c.data->objsen * j;
        if ((cost && sj < sw->objlim) || (!cost && sj > sw->objlim)) {
            c.sol->objval = j;
            f->spike.length = 0;
            return 0;
        }
    }
    st = qpx_pivot(env, kkt, l, rw->new_status, entering, rw->obj_change, col);
    if (st) qpx_step_failed(f);
    return st;
}

// ---- Selection among candidates -------------------------------------------------------------

namespace {

// Gives the tried candidates back to the pricing: marks cleared, keys refreshed.
void release_tried(Problem *kkt, int count) {
    // Positions no longer marked as excluded are skipped, which keeps excludedCount equal to the
    // marks it stands for.
    QpSimplexWork *w = kkt->qp_work;
    int *flags = kkt->work->col_flags;
    for (int t = 0; t < count; ++t) {
        const int j = w->triedPos[t];
        if (flags[j] != CF_TEMP_EXCLUDED) continue;
        flags[j] = CF_PRICED;
        w->excludedCount -= 1;
        refresh_key(kkt, j);
    }
}

}  // namespace

int qpx_select_and_pivot(Environment *env, Problem *kkt, const QpxSteps *steps, int entering) {
    QpSimplexWork *w = kkt->qp_work;
    SimplexWork *sw = kkt->work;
    // A broken pair prescribes its entering position, so there is no choice to widen and a single
    // trial is made.
    const int tries = w->brokenPair < 0 ? std::max(w->sizeClass, 1) : 1;
    w->ratio->pivot_tol = kGoodPivot;
    int kept = -1;          // index into triedPos of the kept candidate
    bool good = false;
    double kept_rel = -1.0, kept_change = 0.0;
    bool retried = false;
    int tried = 0;
    const int saved_limit = w->perturbation.shift_limit;
    for (;;) {
        int candidate = entering;
        for (int t = tried; t < tries; ++t) {
            if (t > 0 && !steps->choose(w, kkt, &candidate)) break;
            QpxTrial trial;
            const int st = steps->step(env, kkt, steps, candidate, 0, &trial);
            // Success, a final status and an error all end the selection here. Just an unsafe
            // pivot leads to the next candidate, and the shift limit has to be restored before
            // leaving.
            if (st != SPX_UNSAFE_PIVOT) {
                w->perturbation.shift_limit = saved_limit;
                return st;
            }
            // The mark must be set before the next choice, or pricing would offer the same
            // position again.
            if (sw->col_flags[candidate] != CF_TEMP_EXCLUDED) {
                sw->col_flags[candidate] = CF_TEMP_EXCLUDED;
                w->excludedCount += 1;
            }
            refresh_key(kkt, candidate);
            w->triedPos[t] = candidate;
            w->triedRow[t] = w->chosenRow;
            tried = t + 1;
            if (trial.row < 0) continue;
            const double largest = w->ratio->max_pivot;
            const double rel = largest > 0.0 ? trial.pivot / largest : 0.0;
            // Among good pivots the smallest objective change wins, so a change of -5 replaces one
            // of -2. Until a good one turns up, the largest relative pivot is kept as a fallback;
            // the first good one displaces it whatever its change.
            if (trial.pivot >= kGoodPivot && rel >= kGoodPivot) {
                if (!good || trial.change < kept_change) {
                    kept = t;
                    kept_change = trial.change;
                }
                good = true;
            } else if (!good && rel > kept_rel) {
                kept = t;
                kept_rel = rel;
            }
        }
        // With the shift limit reached, the same candidates once more with shifting free.
        const Perturbation *p = &w->perturbation;
        // The retried flag limits this to one extra round, so the outer loop runs at most twice.
        if (good && !retried && w->phase == 2 && p->shifting && p->shift_count >= p->shift_limit) {
            retried = true;
            release_tried(kkt, tried);
            tried = 0;
            kept = -1;
            good = false;
            kept_rel = -1.0;
            w->perturbation.shift_limit = kQpxShiftLimit;
            continue;
        }
        break;
    }
    w->perturbation.shift_limit = saved_limit;
    LuFactor *f = kkt->factor;
    if (!good && sw->markowitz < 0.1) {
        // A threshold that low may have let the factor become unstable.
        const double before = sw->markowitz;
        spx_raise_threshold(&sw->markowitz);
        if (sw->markowitz - before > kMarkowitzNote && run_lp(env)->simdisplay)
            msg_print(env->chan_warning, "Markowitz threshold set to %g\n", sw->markowitz);
    }
    // Trouble on an updated factor is first met with a fresh one.
    if (f->update_count > 0) {
        // After two or more updates the factor is always rebuilt; after exactly one, a random draw
        // decides, and the draw is made in that case alone. Without a rebuild the tried positions
        // remain marked, so the next pricing looks elsewhere.
        if (f->update_count > 1 || rng_next_double(env) > 0.5) {
            const int st = steps->refactor(env, kkt);
            if (st) return st;
        }
        return SPX_UNSAFE_PIVOT;
    }
    // The recorded iteration number lets this repair happen once per iteration count; otherwise
    // selection and pricing could repeat it without a pivot in between. If the phase falls back to
    // 1, the candidates were chosen for the wrong objective and pricing starts again.
    if (w->phase == 2 && w->brokenPair < 0 && w->recheckIteration != kkt->solution->itcnt &&
        !qpx_feasible_for_method(kkt, w->feasTol)) {
        w->recheckIteration = kkt->solution->itcnt;
        if (kkt->solution->method == SOLN_DUAL)
            qpx_shift_costs_all(&w->perturbation, env, kkt, 2);
        else
            qpx_shift_bounds_all(&w->perturbation, env, kkt, 2);
        qpx_update_phase(env, kkt, w->feasTol, 0);
        if (w->pricingMode < 1.0) qpx_pricelist_rebuild(kkt);
        if (w->phase == 1) return SPX_UNSAFE_PIVOT;
    }
    // This point is reached with no updates on the factor, so the verdict does not rest on
    // accumulated error. The position reported is the one pricing first proposed, not the last one
    // tried.
    if (kept < 0) {
        set_status(kkt, SOLSTAT_UNBOUNDED, 1, 0);
        kkt->solution->diverging = entering;
        return 0;
    }
    const int chosen = w->triedPos[kept];
    w->chosenRow = w->triedRow[kept];
    if (sw->col_flags[chosen] == CF_TEMP_EXCLUDED) {
        sw->col_flags[chosen] = CF_PRICED;
        w->excludedCount -= 1;
    }
    QpxTrial trial;
    // The kept candidate's list state is that of its own choice.
    w->fromShiftList = 0;
    // Later trials have overwritten the list state, so it is rebuilt: the position must still be
    // marked, and the basic position in its row must be the half that the shift list would have
    // looked for in this mode.
    if (w->brokenPair < 0) {
        const QpxCtx c(kkt);
        const int k = c.is_partner(chosen) ? chosen - c.offset : chosen;
        const bool cost = qpx_cost_mode(kkt) != 0;
        const char *mark = cost ? w->costMark : w->boundMark;
        if (mark[k] && w->chosenRow >= 0) {
            const int h = kkt->solution->head[w->chosenRow];
            w->fromShiftList = cost ? h == k : h == k + c.offset;
        }
    }
    int st = steps->step(env, kkt, steps, chosen, 1, &trial);
    if (st) return st;
    if (kkt->status == SOLSTAT_UNBOUNDED && f->update_count > 0) {
        if (w->phase != 1 && early_accept(env, kkt)) {
            int dir = 0;
            if (qpx_infeasibility(kkt, chosen, w->chosenRow, &dir) >= kDecisiveViolation) return 0;
        }
        set_status(kkt, SOLSTAT_NONE, 0, 0);
        const int repairs = w->repairCount;
        st = steps->refactor(env, kkt);
        if (st) return st;
        if (w->repairCount != repairs) return SPX_UNSAFE_PIVOT;
        st = steps->step(env, kkt, steps, chosen, 1, &trial);
    }
    return st;
}

// ---- Pricing and the iteration --------------------------------------------------------------

int qpx_price(Environment *env, Problem *kkt, const QpxSteps *steps, int *entering) {
    QpSimplexWork *w = kkt->qp_work;
    SimplexWork *sw = kkt->work;
    *entering = -1;
    if (steps->choose(w, kkt, entering)) return 0;
    bool refreshed = false;
    // Finding no candidate is not yet proof of optimality, as the values may have drifted over the
    // updates. The rebuild is skipped only under early acceptance, outside phase 1 and with
    // nothing excluded.
    if (kkt->factor->update_count > 0 &&
        !(early_accept(env, kkt) && w->excludedCount == 0 && w->phase != 1)) {
        const int st = steps->refactor(env, kkt);
        if (st) return st;
        refreshed = true;
    }
    // Excluded positions were hidden from the choice above, so they have to be released before any
    // final verdict.
    if (w->excludedCount > 0) {
        spx_clear_temp_excluded(kkt);
        w->excludedCount = 0;
        refreshed = true;
    }
    if (w->phase == 2 && !w->perturbation.active && sw->sing_repairs == 0 &&
        !qpx_feasible_for_method(kkt, w->feasTol)) {
        sw->phase2_rechecks += 1;
        qpx_update_phase(env, kkt, w->feasTol, 0);
        if (w->pricingMode < 1.0) qpx_pricelist_rebuild(kkt);
        if (steps->choose(w, kkt, entering)) return 0;
    } else if (refreshed) {
        if (w->pricingMode < 1.0) qpx_pricelist_rebuild(kkt);
        if (steps->choose(w, kkt, entering)) return 0;
    }
    *entering = -1;
    if (w->phase == 2) {
        set_status(kkt, SOLSTAT_OPTIMAL, 1, 1);
        return 0;
    }
    qpx_update_phase(env, kkt, w->feasTol, 0);
    if (w->pricingMode < 1.0) qpx_pricelist_rebuild(kkt);
    // Phase 1 has nothing left to improve and the phase update did not lift it, so the run ends.
    // If the update did reach phase 2, pricing gets one more chance, and finding nothing then
    // means optimal.
    if (w->phase == 1) {
        set_status(kkt, SOLSTAT_UNBOUNDED, 0, 0);
        return 0;
    }
    if (steps->choose(w, kkt, entering)) return 0;
    *entering = -1;
    set_status(kkt, SOLSTAT_OPTIMAL, 1, 1);
    return 0;
}

// Repeats pricing and selection until a pivot is made, a status is set or an error occurs. An
// unsafe pivot from the selection is absorbed here and leads to a new pricing.
int qpx_iterate(Environment *env, Problem *kkt, const QpxSteps *steps) {
    for (;;) {
        int entering = -1;
        int st = qpx_price(env, kkt, steps, &entering);
        if (st || kkt->status != SOLSTAT_NONE || entering < 0) return st;
        st = qpx_select_and_pivot(env, kkt, steps, entering);
        if (st != SPX_UNSAFE_PIVOT) return st;
    }
}

namespace {

int choose_step(QpSimplexWork *work, Problem *kkt, int *entering) {
    return qpx_choose_entering(work, kkt, entering);
}

// The entries are positional and must follow the member order of QpxSteps: choose, step, refactor.
const QpxSteps kDefaultSteps = {choose_step, qpx_try_entering, qpx_refactor};

}  // namespace

const QpxSteps *qpx_default_steps() { return &kDefaultSteps; }

// ---- Log --------------------------------------------------------------------------------------

void qpx_log_line(Environment *env, Problem *kkt) {
    const SolutionState *sol = kkt->solution;
    if (sol->itcnt == 1) msg_print(env->chan_results, "\nIteration log . . .\n");
    if (kkt->qp_work->phase == 1)
        msg_print(env->chan_results, "Iteration: %5d    Phase I obj   = %20.6f\n", sol->itcnt,
                  sol->objval);
    else
        msg_print(env->chan_results, "Iteration: %5d    Objective     = %20.6f\n", sol->itcnt,
                  sol->objval);
    msg_flush_channel(env->chan_results);
}

void qpx_log_detail(Environment *env, Problem *kkt) {
    const SolutionState *sol = kkt->solution;
    const SimplexWork *sw = kkt->work;
    const LpData *d = kkt->data;
    if (sol->itcnt == 1)
        msg_print(env->chan_results, "\nIteration           Objective     "
                                     "       In Variable           Out Variable\n");
    if (kkt->qp_work->phase == 1)
        msg_print(env->chan_results, "%6d  I", sol->itcnt);
    else
        msg_print(env->chan_results, "%6d   ", sol->itcnt);
    // Below 1e11 the fixed form needs at most 19 characters: a sign, 11 digits, the point and 6
    // decimals. It therefore fits the 20-wide column; larger values switch to exponent form to
    // keep the columns aligned.
    msg_print(env->chan_results, std::fabs(sol->objval) >= 1e11 ? "%20.6e" : "%20.6f",
              sol->objval);
    auto name = [&](int j) {
        return names_default_column(env, const_cast<const char **>(d->colnames), d->cols, j);
    };
    // An entering position with no leaving one that is still not basic has moved from one bound to
    // the other, and its present status tells which bound it reached.
    const int in = sw->last_enter, out = sw->last_leave;
    msg_print(env->chan_results, "%23.255s", in >= 0 ? name(in) : "");
    if (out >= 0 || in < 0 || sol->cstat[in] == BS_BASIC)
        msg_print(env->chan_results, "%23.255s\n", out >= 0 ? name(out) : "");
    else if (sol->cstat[in] == BS_UPPER)
        msg_print(env->chan_results, "    goes to upper bound\n");
    else
        msg_print(env->chan_results, "    goes to lower bound\n");
}
