// Cloning a problem: a copy of the model, its names and its MIP and quadratic data in the same
// environment, in user units, without any derived record of the source.
#include "env/env.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "mip/mip.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/qconstraint.h"
#include "qp/qp.h"
#include "solve/problem_changes.h"
#include "solve/problem_life.h"

Problem *lp_clone(Environment *env, Problem *lp, int *status) {
    int st = 0;
    Problem *copy = nullptr;
    st = solve_problem_make_current(env, lp);
    if (st) goto done;
    copy = solve_create_problem(env, &st, lp->data->name);
    if (!copy) goto done;
    {
        // The copy gets capacities of exactly the model.
        RunOptions exact = run_options_current(env);
        exact.lp.rowgrowth = exact.lp.colgrowth = exact.lp.nzgrowth = 0;
        const LpData *d = lp->data;
        {
            RunScope scope(env, &exact);
            st = lp_copy_lp_with_names(env, copy, d->cols, d->rows, d->objsen, d->obj, d->rhs,
                                       d->sense, d->matbeg, d->matcnt, d->matind, d->matval,
                                       d->lb, d->ub, d->rngval, d->colnames, d->rownames);
        }
        if (st) goto done;
        copy->data->obj_offset = d->obj_offset;
        if (d->objname) {
            st = lp_copy_obj_name(env, copy, d->objname);
            if (st) goto done;
        }
    }
    st = mip_clone_data(env, copy, lp);
    if (!st) st = qp_clone_q(env, copy, lp);
    if (!st) st = qc_set_clone(env, copy, lp);
    if (!st && lp_is_scaled(lp, nullptr)) {
        // The copied values are scaled: bring them to user units with the source's factors,
        // borrowed for the moment, then rebuild the range columns the conversion touched.
        LpData *d = copy->data;
        d->saved_row_scale = lp->data->saved_row_scale;
        d->saved_col_scale = lp->data->saved_col_scale;
        lp_unscale_data(copy);
        d->saved_row_scale = nullptr;
        d->saved_col_scale = nullptr;
        st = lp_build_range_columns(copy);
    }
    if (!st) lp_set_type_from_data(copy);
done:
    if (st && copy) solve_free_problem(env, &copy);
    if (status) *status = st;
    return copy;
}
