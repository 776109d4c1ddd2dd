// The starting basis of the QP simplex on a KKT program: the program's own basis from an
// earlier run, the QP's basis, the basis of the LP "qstart", the program's own start, or a
// crash basis.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/basis_status.h"
#include "model/model.h"
#include "model/quadratic.h"
#include "model/sub_records.h"
#include "qp/qp_simplex.h"
#include "simplex/qp_work.h"

namespace {

// Chooses and writes the starting basis as a status per KKT column plus the row-to-column head and
// its inverse. qpx_install_start drives the choice, trying the sources in order until one yields a
// basis, with the crash basis as the last resort. The builders make one member of each
// complementary pair basic and the other nonbasic, then hand the statuses to qpx_build_head. They
// write into the program's qp_work, so that record must exist first. The chosen basis also becomes
// the first checkpoint.
constexpr double kCrashMargin = 1e-10;   // a minimiser this close to a bound sits on it

bool infinite_lower(double l) { return l <= -kInfBound; }
bool infinite_upper(double u) { return u >= kInfBound; }

// A nonbasic primal position's status moved onto a bound it has.
int fit_status(int status, double l, double u) {
    // Meant for nonbasic statuses only, since a basic one would turn free when both bounds are
    // infinite. BS_LOWER with no lower bound and an upper bound of 5 becomes BS_UPPER; BS_FREE
    // with a lower bound becomes BS_LOWER.
    const bool lo = !infinite_lower(l), up = !infinite_upper(u);
    if (!lo && !up) return BS_FREE;
    if (status == BS_LOWER && !lo) return BS_UPPER;
    if (status == BS_UPPER && !up) return BS_LOWER;
    if (status == BS_FREE) return lo ? BS_LOWER : BS_UPPER;
    return status;
}

bool dual_method(const Problem *kkt) {
    return kkt->solution && kkt->solution->method == SOLN_DUAL;
}

}  // namespace

// Rows are filled in increasing column order. With columns 1, 3 and 4 basic and two rows, head
// becomes {1, 3} and column 4 gets headPos -1 although its status stays basic.
void qpx_build_head(Problem *kkt, QpSimplexWork *work, const int *status, int *head,
                    int *headPos) {
    const int columns = kkt->data->range_end, rows = kkt->data->rows;
    int row = 0;
    for (int j = 0; j < columns; ++j) {
        // A basis with more basic columns than rows places only as many as fit.
        if (status[j] == BS_BASIC && row < rows) {
            head[row] = j;
            headPos[j] = row++;
        } else {
            headPos[j] = -1;
        }
    }
    work->brokenPair = -1;
}

// Inverts an existing head without changing it. Columns absent from the head get -1, and head
// entries outside the column range are skipped.
void qpx_head_positions(Problem *kkt, QpSimplexWork *work, const int *head, int *headPos) {
    const int columns = kkt->data->range_end, rows = kkt->data->rows;
    std::fill(headPos, headPos + columns, -1);
    for (int r = 0; r < rows; ++r)
        if (head[r] >= 0 && head[r] < columns) headPos[head[r]] = r;
    work->brokenPair = -1;
}

// Returns 1 when a basis was written, or 0 with status and head untouched when neither program has
// one. The QP's start takes precedence over the KKT program's own.
int qpx_basis_from_qp_start(Environment *, Problem *qp, Problem *kkt, int *status, int *head) {
    const QpKktInfo *info = kkt->kkt;
    const int n = info->n, m = info->m, primal = info->primal_count;
    const int partner = info->partner_offset;
    const LpData *k = kkt->data;
    if (lp_start_has_basis(qp)) {
        const StartInfo *s = qp->start;
        for (int p = 0; p < primal; ++p) {
            status[p] = p < n ? s->cstat[p] : s->rstat[p - n];
            // Keeps one basic member per pair. The later fit_status call moves only nonbasic
            // positions, so it cannot upset this.
            status[partner + p] = status[p] == BS_BASIC ? BS_FREE : BS_BASIC;
            if (status[p] != BS_BASIC) status[p] = fit_status(status[p], k->lb[p], k->ub[p]);
        }
        for (int i = 0; i < m; ++i) status[primal + i] = BS_BASIC;
    } else if (kkt->start && kkt->start->cstat) {
        std::copy(kkt->start->cstat, kkt->start->cstat + k->range_end, status);
    } else {
        return 0;
    }
    qpx_build_head(kkt, kkt->qp_work, status, head, kkt->qp_work->headPos);
    return 1;
}

void qpx_crash_basis(Environment *env, Problem *qp, Problem *kkt, int *status, int *head) {
    const QpKktInfo *info = kkt->kkt;
    const int n = info->n, m = info->m, partner = info->partner_offset;
    const LpData *d = qp->data;
    for (int i = 0; i < m; ++i) {
        status[n + i] = BS_BASIC;
        status[n + m + i] = BS_BASIC;
        status[partner + n + i] = BS_FREE;
    }
    // Every column starts with its partner basic; only the interior minimiser case below reverses
    // a pair.
    for (int j = 0; j < n; ++j) status[partner + j] = BS_BASIC;

    if (!dual_method(kkt)) {
        for (int j = 0; j < n; ++j) {
            const double l = d->lb[j], u = d->ub[j];
            // Takes the finite bound nearer to zero: [-1, 5] gives the lower bound, [-5, 1] and
            // [-3, 0] the upper. A tie such as [-4, 4] goes to the upper.
            const bool lo = !infinite_lower(l), up = !infinite_upper(u);
            if (!lo && !up)
                status[j] = BS_FREE;
            else if (!lo)
                status[j] = BS_UPPER;
            else if (!up || l == 0.0 || (u != 0.0 && std::abs(u) > std::abs(l)))
                status[j] = BS_LOWER;
            else
                status[j] = BS_UPPER;
        }
    } else {
        // Curvature and cost in minimisation form. A column coupled to others by off-diagonal
        // entries is given a curvature of no use to the minimiser test, so it goes to a bound.
        const QMatrix *q = qp->qp->qmatrix;
        const double sense = d->objsen;
        const bool general = q->qbeg && q->qind && q->qcnt;
        double h = 0.0;
        // The most negative curvature, or zero when there is none or the matrix has only a
        // diagonal.
        for (int j = 0; general && j < n; ++j) h = std::min(h, sense * q->qdiag[j]);
        const int craind = run_lp(env)->craind;
        for (int j = 0; j < n; ++j) {
            double curv = sense * q->qdiag[j];
            const double c = sense * d->obj[j];
            if (general) {
                bool coupled = false;
                for (int e = q->qbeg[j], end = e + q->qcnt[j]; e < end && !coupled; ++e)
                    coupled = q->qind[e] != j;
                if (coupled) {
                    // Either way the result is not positive, which sends the column to the bound
                    // branch. With h = -2, a curvature of 3 becomes -7.
                    if (h == 0.0)
                        curv = -curv;
                    else if (curv > 0.0)
                        curv = 2.0 * h - curv;
                }
            }
            const double l = d->lb[j], u = d->ub[j];
            const bool lo = !infinite_lower(l), up = !infinite_upper(u);
            // With positive curvature and both bounds finite, the last test compares the objective
            // at the two bounds. For c = -3, curvature 2 and [0, 4], 6 > 8 fails and the lower
            // bound is taken: its value 0 beats 4.
            if (curv <= 0.0 || craind < 0) {
                if (!lo && !up)
                    status[j] = BS_FREE;
                else if (!lo)
                    status[j] = BS_UPPER;
                else if (!up)
                    status[j] = BS_LOWER;
                else if (curv <= 0.0)
                    status[j] = c < 0.0 ? BS_UPPER : BS_LOWER;
                else
                    status[j] = -2.0 * c > curv * (l + u) ? BS_UPPER : BS_LOWER;
            } else {
                // The unconstrained minimiser of the column's own quadratic. For c = -3 and
                // curvature 2 it is 1.5: inside [0, 4] the column becomes basic, while for [2, 4]
                // it goes to the lower bound.
                const double z = -c / curv;
                if (z < l + kCrashMargin) {
                    status[j] = BS_LOWER;
                } else if (z > u - kCrashMargin) {
                    status[j] = BS_UPPER;
                } else {
                    status[j] = BS_BASIC;
                    status[partner + j] = BS_FREE;
                }
            }
        }
    }
    qpx_build_head(kkt, kkt->qp_work, status, head, kkt->qp_work->headPos);
}

void qpx_install_start(Environment *env, Problem *qp, Problem *kkt, int *status, int *head,
                       int advanced, int hybrid, QpStartLpFn start_lp) {
    if (lp_has_qp_simplex_basis(kkt)) {
        // Cleared even when the basis is kept. With advanced set, status, head and the checkpoint
        // then stay as the earlier run left them.
        kkt->solution->basis_valid = 0;
        if (advanced) return;
    }
    lp_note_change(env, kkt, ChangeCode::StartingBasisBuilt);
    lp_reset_factor(kkt);
    bool done = false;
    // The guard holds back the KKT program's own start, which the call would otherwise fall
    // through to before the start LP had its turn.
    if (advanced && lp_start_has_basis(qp)) done = qpx_basis_from_qp_start(env, qp, kkt, status, head);
    // Only for the primal method. A start_lp result other than 0, or one that leaves no usable
    // basis, falls through to the next source.
    if (!done && !dual_method(kkt) && start_lp && (run_lp(env)->craind >= 0 || hybrid) &&
        start_lp(env, qp, hybrid) == 0)
        done = qpx_basis_from_qp_start(env, qp, kkt, status, head);
    if (!done && advanced) done = qpx_basis_from_qp_start(env, qp, kkt, status, head);
    if (!done) qpx_crash_basis(env, qp, kkt, status, head);

    QpSimplexWork *w = kkt->qp_work;
    // Only the primal statuses are kept.
    std::copy(status, status + kkt->kkt->primal_count, w->checkpointStatus);
    w->checkpointIteration = kkt->solution ? kkt->solution->itcnt : 0;
    w->checkpointEntering = -1;
    w->repairCount = 0;
}
