// The crash of the crossover start on the QP's own matrix: cycles of a trial factorisation of
// the candidates, keeping the columns that pivot, refusing the others, and filling up with
// the best-scored columns, slacks and artificial slacks, until m columns factor; the basis
// then stands only when its factor is well conditioned.
#include <algorithm>

#include "env/error_codes.h"
#include "env/memory.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "model/problem_factor.h"
#include "qp/qp_xstart.h"
#include "simplex/lu_refactor.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "simplex/start_basis.h"

namespace {

constexpr int kCrashCycles = 10;
constexpr double kCrashMarkowitz = 0.1;     // least Markowitz threshold of the trial factors
constexpr double kCrashPivotTol = 0.01;     // pivot tolerance of the first trial factor
constexpr double kCrashCondition = 1e15;    // largest condition estimate of a crash basis
constexpr double kLogicalLimit = 1e75;      // row limit of a kept slack or artificial column

struct CrashWork {
    CrashRow *rows = nullptr;   // [m] one record per QP row
    int *rejected = nullptr;    // [marks] columns a trial factor left unpivoted
    int *slot = nullptr;        // [m] candidates that pivoted
    int *rowf = nullptr;        // [m] rows that received a pivot
    ~CrashWork() {
        mem_free(&rows);
        mem_free(&rejected);
        mem_free(&slot);
        mem_free(&rowf);
    }
};

// Refactors the m columns of cand as the QP's basis in a solution record of its own (the
// QP's solution stays as it is) and estimates its condition. 0, or Err::BasisSingular when
// the factor fails or the estimate exceeds kCrashCondition; QVRERR_NO_MEMORY.
int accept_crash_basis(Environment *env, Problem *qp, const int *cand) {
    LpData *d = qp->data;
    const int m = d->rows;
    SolutionState *kept = qp->solution;
    qp->solution = nullptr;
    int st = spx_ensure_solution(qp, SOLN_PRIMAL);
    if (!st) {
        SolutionState *s = qp->solution;
        std::fill(s->cstat, s->cstat + d->artificial_end, BS_LOWER);
        for (int r = 0; r < m; ++r) {
            s->head[r] = cand[r];
            s->cstat[cand[r]] = BS_BASIC;
        }
        double threshold = std::max(qp->work->markowitz, kCrashMarkowitz);
        lp_reset_factor(qp);
        st = spx_refactor_basis(env, qp, &threshold, qp->work->pivot_tol, 0, nullptr);
        double kappa = 0.0;
        if (!st) st = qpx_basis_kappa(env, qp, &kappa);
        if (st != QVRERR_NO_MEMORY && (st || kappa > kCrashCondition)) st = Err::BasisSingular;
    }
    lp_free_solution(qp);
    qp->solution = kept;
    lp_sync_simplex_view(qp);
    return st;
}

}  // namespace

void qpx_xstart_crash_pass(Problem *qp, int *mark, int *cand, int *ncand, const int *order,
                           int count, CrashRow *rows, const int *rejected) {
    // Marks are basis statuses: 1 (basic) for a chosen column, 0 for the others.
    spx_crash_fill(qp, mark, cand, ncand, order, std::min(count, qp->data->slack_end), rows,
                   rejected);
}

int qpx_xstart_crash(Environment *env, Problem *qp, const int *order, int *ncand, int *cand,
                     int *mark) {
    LpData *d = qp->data;
    const int n = d->cols, m = d->rows;
    const int marks = std::max(n + m, d->range_end + m);
    const SimplexWork *sw = qp->work;
    CrashWork cw;
    cw.rows = alloc_zeroed<CrashRow>(std::max(m, 1));
    cw.rejected = alloc_zeroed<int>(std::max(marks, 1));
    cw.slot = alloc_zeroed<int>(std::max(m, 1));
    cw.rowf = alloc_zeroed<int>(std::max(m, 1));
    if (!cw.rows || !cw.rejected || !cw.slot || !cw.rowf) return QVRERR_NO_MEMORY;
    const double threshold = std::max(sw->markowitz, kCrashMarkowitz);
    double tol = kCrashPivotTol;
    for (int t = 0; t < *ncand; ++t) mark[cand[t]] = 1;
    bool full = false;
    for (int cycle = 0; cycle < kCrashCycles && !full; ++cycle) {
        const int st = lu_factor_with_retry(env, qp, *ncand, cand, cw.slot, cw.rowf, nullptr,
                                            threshold, tol);
        if (st == 0 && *ncand == m) {
            full = true;
            break;
        }
        if (st == QVRERR_NO_MEMORY) return st;
        if (st != 0 && st != SPX_REPAIRED) return kQpxStartRejected;
        tol = std::max(0.1 * tol, sw->pivot_tol);
        if (st == 0) std::fill(cw.slot, cw.slot + *ncand, 1);
        spx_keep_pivoted(qp, mark, cand, ncand, cw.slot, cw.rowf, cw.rows, cw.rejected,
                         KeepPivotedRule{0.0, kLogicalLimit, false, true});
        if (cycle == 0) {
            qpx_xstart_crash_pass(qp, mark, cand, ncand, order, d->slack_end, cw.rows,
                                  cw.rejected);
        } else {
            for (int a = d->range_end; a < d->slack_end && *ncand < m; ++a) {
                CrashRow &r = cw.rows[d->slack_row[a - d->range_end]];
                if (r.covered || mark[a]) continue;
                mark[a] = 1;
                cand[(*ncand)++] = a;
                r = CrashRow{kLogicalLimit, r.count + 1, 1};
            }
        }
        spx_cover_rows(qp, mark, cand, ncand, cw.rows);
    }
    if (!full) return kQpxStartRejected;
    const int st = accept_crash_basis(env, qp, cand);
    if (st) return st;
    std::fill(mark, mark + marks, 0);
    for (int t = 0; t < m; ++t) mark[cand[t]] = 1;
    return 0;
}
