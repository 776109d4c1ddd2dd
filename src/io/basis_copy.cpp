/*
 * Writes a problem's basis to a file, and installs a basis read from a file as the problem's
 * start. Reading goes through temporary status and value arrays: bas_read_core fills them by name,
 * align_values reconciles any values with the bounds, and solve_copy_user_start receives the
 * result. Writing only picks the source of the basis and leaves the format to the basis file
 * writers.
 */
#include "io/basis_copy.h"

#include <algorithm>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "io/basis_file.h"
#include "model/model.h"
#include "simplex/spx_columns.h"
#include "solve/presolved_changes.h"

namespace {

// Gives every column a value its status admits: a nonbasic column sits on a finite bound, and
// one whose bound is infinite moves to the other bound or becomes free at 0.
void align_values(const Problem *lp, int *cstat, double *x) {
    const LpData *d = lp->data;
    const double *cs = lp_is_scaled(lp, nullptr) ? d->col_scale : nullptr;
    for (int j = 0; j < d->cols; ++j) {
        // Stored bounds are divided by the column scale to match the file's unscaled values: a
        // stored 6 with scale 2 gives 3.
        const double lb = cs ? d->lb[j] / cs[j] : d->lb[j];
        const double ub = cs ? d->ub[j] / cs[j] : d->ub[j];
        // Infinity is tested on the stored bounds, because dividing by a scale could make an
        // infinite bound look finite.
        const bool has_lb = d->lb[j] > -kInfBound, has_ub = d->ub[j] < kInfBound;
        if (cstat[j] == BS_BASIC || cstat[j] == BS_FREE) continue;
        if (cstat[j] == BS_UPPER && has_ub) {
            x[j] = ub;
        } else if (cstat[j] == BS_LOWER && has_lb) {
            x[j] = lb;
        } else if (has_lb) {
            // The recorded bound is infinite here, so the status changes with the value: BS_UPPER
            // with bounds 0 and infinity becomes BS_LOWER at 0.
            cstat[j] = BS_LOWER;
            x[j] = lb;
        } else if (has_ub) {
            cstat[j] = BS_UPPER;
            x[j] = ub;
        } else {
            cstat[j] = BS_FREE;
            x[j] = 0.0;
        }
    }
}

}  // namespace

int bas_write_problem(Environment *env, Problem *lp, const char *filename) {
    // The last simplex run's basis takes precedence over the stored start.
    const bool solver = lp_has_simplex_basis(lp, nullptr) != 0;
    if (!solver && !lp_start_has_basis(lp)) return Err::NoBasis;
    const LpData *d = lp->data;
    if (!d->colnames)
        msg_print(env->chan_warning, "Default variable names x1, x2 ... to be created.\n");
    if (!d->rownames) msg_print(env->chan_warning, "Default row names c1, c2 ... to be created.\n");
    return solver ? bas_write_from_solver(env, lp, filename) : bas_write_stored(env, lp, filename);
}

int bas_readcopy(Environment *env, Problem *lp, const char *filename) {
    const LpData *d = lp->data;
    if (!d->colnames || !d->rownames) return Err::NoNames;
    // At least one element is requested, so that an empty problem does not ask for a zero-sized
    // array.
    int *cstat = alloc_array<int>(std::max(d->cols, 1));
    int *rstat = alloc_array<int>(std::max(d->rows, 1));
    double *xcol = nullptr, *xrow = nullptr;
    int status = 0;
    if (!cstat || !rstat) status = QVRERR_NO_MEMORY;
    if (!status)
        status = bas_read_core(env, filename, d->cols, d->rows, d->colnames, d->rownames, cstat,
                               rstat, &xcol, &xrow, d->sense, BAS_READ_NORMAL);
    // Values arrive only when the file held superbasic records; otherwise both pointers stay NULL
    // and the statuses are installed as read.
    if (!status && xcol && xrow) align_values(lp, cstat, xcol);
    if (!status)
        status = solve_copy_user_start(env, lp, cstat, rstat, xcol, xrow, nullptr, nullptr);
    mem_free(&cstat);
    mem_free(&rstat);
    mem_free(&xcol);
    mem_free(&xrow);
    return status;
}
