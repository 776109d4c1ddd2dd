// The convexity of a quadratic objective before MIP presolve: a convex Q is taken as it is; a
// non-convex Q over binary columns is presolved with its diagonal raised until it is convex,
// the raise moved into the presolved linear objective (x^2 = x on a binary column), while the
// problem keeps its own Q.
#include "mip/mip_qp_convexity.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/model.h"
#include "model/quadratic.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "qp/qp_convexify.h"
#include "qp/qp_factor.h"

namespace {

constexpr double kRaiseTol = 1e-10;   // a candidate above the diagonal by more raises it

// A factoring status the search of a convex diagonal goes on after.
bool factored_or_not_convex(int status) {
    return status == 0 || std::abs(status) == Err::QNotPsd;
}

// The working vectors of qp_make_psd_binary.
struct DiagonalSearch {
    double *saved = nullptr;   // Q's own diagonal, per structural column
    double *lower = nullptr;   // by compact position
    double *upper = nullptr;
    bool alloc(int ncols, int nq) {
        saved = alloc_array<double>(static_cast<size_t>(std::max(ncols, 1)));
        lower = alloc_array<double>(static_cast<size_t>(std::max(nq, 1)));
        upper = alloc_array<double>(static_cast<size_t>(std::max(nq, 1)));
        return saved && lower && upper;
    }
    ~DiagonalSearch() {
        mem_free(&saved);
        mem_free(&lower);
        mem_free(&upper);
    }
};

}  // namespace

int qp_diag_shift_finish(Environment *env, Problem *lp, int flag, const double *diag,
                         const double *saved, bool factored) {
    QpData *qp = lp->qp;
    const QMatrix *q = qp->qmatrix;
    // The record reads the factor of the Q it copies: a factor of another diagonal goes.
    int status = factored ? (qp_set_diagonal(qp->qmatrix, diag), 0)
                          : qp_diag_install_factored(env, lp, diag);
    if (!factored_or_not_convex(status)) return status;
    status = pre_create(env, lp, -1, flag, 0, 0, 0);
    if (status) return status;
    PresolveData *p = lp->presolve;
    const int n = lp->data->cols;
    for (int j = 0; j < n; ++j) {
        const double raise = q->qdiag[j] - saved[j];
        if (raise == 0.0) continue;
        p->obj[j] -= 0.5 * raise;
        ++p->coefs_changed;
    }
    return 0;
}

int qp_make_psd_binary(Environment *env, Problem *lp, int flag) {
    QpData *qp = lp->qp;
    QMatrix *q = qp->qmatrix;
    const int ncols = lp->data->cols, nq = q->nqcols;
    const double sense = lp->data->objsen;
    DiagonalSearch v;
    if (!v.alloc(ncols, nq)) return QVRERR_NO_MEMORY;
    std::copy(q->qdiag, q->qdiag + ncols, v.saved);
    qp_diag_shift_bounds(q, sense, v.lower, v.upper);
    // A convex Q whose diagonal some candidate exceeds bounds the search from above itself.
    bool raises = false;
    for (int t = 0; t < nq && !raises; ++t)
        raises = sense * (v.upper[t] - q->qdiag[q->qcols[t]]) > kRaiseTol;
    const bool upper_convex = raises && qp_is_psd_quick(lp);
    if (upper_convex)
        for (int t = 0; t < nq; ++t) v.upper[t] = q->qdiag[q->qcols[t]];
    const int steps = upper_convex ? 5 : 10;
    int status = qp_open_diag_room(q);
    const bool opened = status == 0;
    if (!status) {
        // The small diagonal first: often enough.
        status = qp_diag_install_factored(env, lp, v.lower);
        if (factored_or_not_convex(status)) {
            if (status == 0 && qp_is_psd_quick(lp)) {
                status = qp_diag_shift_finish(env, lp, flag, v.lower, v.saved, true);
            } else {
                status = 0;
                if (!upper_convex) {
                    status = qp_diag_install_factored(env, lp, v.upper);
                    if (factored_or_not_convex(status) && !(status == 0 && qp_is_psd_quick(lp)))
                        status = Err::QNotPsd;
                }
                for (int k = 0; k < steps && !status; ++k)
                    status = qp_diag_bisect_step(env, lp, v.lower, v.upper);
                if (!status) status = qp_diag_shift_finish(env, lp, flag, v.upper, v.saved, false);
            }
        }
    }
    qp_factor_free(&qp->qfactor);
    qp_restore_diag(q, v.saved, ncols);
    if (opened) qp_close_gaps(q, ncols);
    return status;
}

int qp_convexity_for_mip(Environment *env, Problem *lp, int flag) {
    // The factorisations of Q run without the barrier's display.
    RunOptions quiet = run_options_current(env);
    quiet.bar.bardisplay = 0;
    RunScope scope(env, &quiet);
    const QMatrix *q = lp->qp->qmatrix;
    if (q->separable || !q->qbeg) {
        if (qp_is_psd_quick(lp) || qp_all_q_binary(lp)) return pre_create(env, lp, -1, flag, 0, 0, 0);
        return Err::QNotPsd;
    }
    if (qp_all_q_binary(lp)) return qp_make_psd_binary(env, lp, flag);
    if (qp_is_psd_quick(lp)) return pre_create(env, lp, -1, flag, 0, 0, 0);
    return Err::QNotPsd;
}

int mip_qp_presolve_record(Environment *env, Problem *lp, int mode, int *psd) {
    QpData *qp = lp->qp;
    int status = 0;
    if (qp_fixed_q_test(lp, nullptr)) {
        status = *psd ? qp_convexity_for_mip(env, lp, mode) : pre_create(env, lp, -1, mode, 0, 0, 0);
    } else {
        const LpSettings *s = run_lp(env);
        *psd = s->reduce <= 1 ? 0 : env->qp_settings->qpmakepsdind;
        int factored = 0;
        if (!qp->qmatrix->separable) factored = qp_factor(env, qp, lp->data->objsen);
        if (!factored_or_not_convex(factored)) {
            status = factored;
        } else if (qp_is_psd_quick(lp)) {
            status = *psd ? qp_convexity_for_mip(env, lp, mode)
                   : factored == 0 ? pre_create(env, lp, -1, mode, 0, 0, 0)
                                   : factored;
        } else {
            status = *psd ? qp_convexity_for_mip(env, lp, mode) : Err::QNotPsd;
        }
    }
    qp_factor_free(&qp->qfactor);
    if (std::abs(status) == Err::QNotPsd) {
        // The record is not left behind a Q the search cannot take.
        if (lp->presolve) pre_free(env, lp);
        return status < 0 ? status : err_print(env, Err::QNotPsd, "objective");
    }
    return status;
}
