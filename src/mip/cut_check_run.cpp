// The cut-validity check during a search: its reference on the searched problem, when it
// applies, and its message.
#include "mip/cut_check_run.h"

#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "mip/mip_context.h"
#include "mipcuts/cut_check.h"
#include "mipcuts/cut_store.h"
#include "model/model.h"
#include "presolve/presolve.h"

namespace {

constexpr double kBoundTolerance = 1e-6;      // x* may leave a node bound by this much
constexpr double kObjectiveTolerance = 1e-9;  // relative: an incumbent this close is as good

// Bound v of column j of d, unscaled.
double unscaled_bound(const LpData *d, int j, double v) {
    // Infinite bounds skip the division: a factor above 1 would otherwise turn one into a large
    // finite number.
    if (d->col_scale && d->row_scale && v > -kInfBound && v < kInfBound) return v / d->col_scale[j];
    return v;
}

}  // namespace

int mip_cut_check_prepare(Problem *user, Problem *lp) {
    int n = 0;
    const double *given = cut_check_reference(&n);
    if (!given) return 0;
    // Here the search columns are the caller's own, so the reference passes through uncrushed; its
    // length is compared with the columns only in mip_cut_check_applies.
    if (user == lp || !user->presolve) return cut_check_set_run_reference(given, n);
    const int cols = lp->data->cols;
    double *crushed = alloc_array<double>(std::max(cols, 1));
    if (!crushed) return QVRERR_NO_MEMORY;
    // The length test comes first, so crush_x never reads a reference of the wrong size.
    const bool fits = n == user->data->cols && crush_x(user, given, crushed) == 0;
    // A reference that does not fit is no error: the null pointer leaves the run without one, and
    // mip_cut_check_applies then returns 0.
    const int status = cut_check_set_run_reference(fits ? crushed : nullptr, cols);
    mem_free(&crushed);
    return status;
}

int mip_cut_check_applies(const Problem *lp, const MipContext *ctx, const Problem *node_lp) {
    int n = 0;
    const double *x = cut_check_run_reference(&n);
    const LpData *d = lp->data;
    if (!x || n != d->cols || !node_lp || node_lp->data->cols < n) return 0;
    if (inc_exists(ctx->incumbent)) {
        double z = d->obj_offset;
        for (int j = 0; j < n; ++j) z += d->obj[j] * x[j];
        // The factor objsen makes smaller better. With z = -500 the slack is 5e-7, so an incumbent
        // of -500 disarms the check.
        z *= d->objsen;
        if (inc_objective(ctx->incumbent) <= z + kObjectiveTolerance * std::max(1.0, std::fabs(z)))
            return 0;
    }
    const LpData *nd = node_lp->data;
    for (int j = 0; j < n; ++j) {
        const double l = unscaled_bound(nd, j, nd->lb[j]), u = unscaled_bound(nd, j, nd->ub[j]);
        // Outside these bounds the node's subtree has already excluded x, and a cut valid only
        // there may remove it. At l = 200 the slack is 2e-4.
        if (x[j] < l - kBoundTolerance * std::max(1.0, std::fabs(l)) ||
            x[j] > u + kBoundTolerance * std::max(1.0, std::fabs(u)))
            return 0;
    }
    return 1;
}

int mip_cut_check_report(Environment *env, int status) {
    int type = -1;
    double violation = 0.0;
    // The failure record is consulted only for a refused cut, and must then set type, which
    // indexes kCutTypeLetters below.
    if (status != -Err::CutInvalid || !cut_check_failure(&type, &violation)) return status;
    msg_print(env->chan_error,
              "Cut check: a cut of type %d ('%c') cuts off the reference solution by %g.\n", type,
              kCutTypeLetters[type], violation);
    return status;
}
