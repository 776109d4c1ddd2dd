// Mapping a linear form over the original columns onto the columns that survive presolve:
// kept columns pass, columns fixed at a bound move into a constant. Substituted columns need
// the postsolve stack's expressions and are refused here (1003).
#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "model/model.h"
#include "presolve/presolve.h"

// Value of original column j in user units at the bound code names (-1 lower, -2 upper).
static double fixed_value(const Problem *lp, int j, int code) {
    const LpData *d = lp->data;
    double v = code == -1 ? d->lb[j] : d->ub[j];
    if (d->col_scale && d->row_scale) v /= d->col_scale[j];
    return v;
}

// reduced_index 1: output indices are reduced columns; 0: original columns.
static int crush(Environment *env, Problem *lp, int count, const int *cols, const double *vals,
                 int *outcount, double *constant, int *outcols, double *outvals,
                 int reduced_index) {
    *outcount = 0;
    *constant = 0.0;
    const PresolveData *p = lp->presolve;
    if (!p || !p->col_state) return QVRERR_BAD_ARGUMENT;
    if (count == 0) {
        msg_print(env->chan_warning, "Warning: form length is zero.\n");
        return 0;
    }
    int n = 0;
    double c = 0.0;
    for (int k = 0; k < count; ++k) {
        int j = cols[k];
        if (j < 0 || j >= p->ncols_lp || j >= lp->data->cols)
            return err_print(env, QVRERR_COL_INDEX_RANGE, j);
        int code = p->col_state[j];
        // Columns the LP stack records at an original bound read like the MIP codes.
        if (code == PCS_LP_AT_LB) code = PCS_MIP_AT_LB;
        if (code == PCS_LP_AT_UB) code = PCS_MIP_AT_UB;
        if (code >= 0) {
            outcols[n] = reduced_index ? code : j;
            outvals[n++] = vals[k];
        } else if (code == -1 || code == -2) {
            c += vals[k] * fixed_value(lp, j, code);
        } else {
            return QVRERR_BAD_ARGUMENT;
        }
    }
    *outcount = n;
    *constant = c;
    return 0;
}

int crush_form_wrapper(Environment *env, Problem *lp, int count, const int *cols,
                       const double *vals, int *outcount, double *constant, int *outcols,
                       double *outvals) {
    return crush(env, lp, count, cols, vals, outcount, constant, outcols, outvals, 0);
}

int pre_crush_form(Environment *env, Problem *lp, int len, const int *ind, const double *val,
                   int *plen_p, double *poffset_p, int *pind, double *pval) {
    int status = 0;
    if (len < 0) status = QVRERR_BAD_ARGUMENT;
    else if (!plen_p || !poffset_p || (len > 0 && (!ind || !val || !pind || !pval))) status =
            QVRERR_NULL_POINTER;
    else status = crush(env, lp, len, ind, val, plen_p, poffset_p, pind, pval, 1);
    return status;
}
