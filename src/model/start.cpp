// Starts, bases and pricing norms: the one installation routine, the copy of a start between
// problems, and the operations that hand a caller's start to the library.
#include "model/start.h"

#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/basis_status.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/validate.h"
#include "model/vectors.h"

namespace {

bool datacheck(const Environment *env) { return run_lp(env)->datacheck != 0; }

// The scale factors while the problem is scaled, else NULL (values pass unchanged).
const double *row_factors(const Problem *lp) {
    return lp_is_scaled(lp, nullptr) ? lp->data->row_scale : nullptr;
}
const double *col_factors(const Problem *lp) {
    return lp_is_scaled(lp, nullptr) ? lp->data->col_scale : nullptr;
}

// Checks both status arrays before allocating, so a rejected basis leaves the start without one.
// Expects the start that lp_new_start has just set up, since the two pointers are overwritten
// here.
int store_basis(Environment *env, Problem *lp, const int *cstat, const int *rstat) {
    const LpData *d = lp->data;
    if (datacheck(env)) {
        int status = lp_check_basis_status(env, d->rows, rstat);
        if (!status) status = lp_check_basis_status(env, d->cols, cstat);
        if (status) return status;
    }
    StartInfo *s = lp->start;
    // Sized by capacity, not by the present counts, which leaves room for added columns and rows;
    // only the first cols and rows entries are filled.
    s->cstat = alloc_array<int>(d->col_capacity);
    s->rstat = alloc_array<int>(d->row_capacity);
    if (!s->cstat || !s->rstat) {
        lp_free_start(lp);   // a start array that cannot be had takes the start with it
        return QVRERR_NO_MEMORY;
    }
    std::memcpy(s->cstat, cstat, sizeof(int) * d->cols);
    std::memcpy(s->rstat, rstat, sizeof(int) * d->rows);
    return 0;
}

// Checks a start's values by row and by column (when data checking is on), then gives the
// start room for them; a failed allocation drops the whole start.
int check_and_alloc(Environment *env, Problem *lp, const double *by_row, const double *by_col,
                    double **row_store, double **col_store) {
    const LpData *d = lp->data;
    int status = 0;
    if (datacheck(env)) {
        status = lp_check_numbers(env, d->rows, by_row);
        if (!status) status = lp_check_numbers(env, d->cols, by_col);
    }
    if (!status) {
        *col_store = alloc_array<double>(d->col_capacity);
        *row_store = alloc_array<double>(d->row_capacity);
        // Dropping the start also discards a basis or primal values stored earlier in the same
        // installation. The callers' pointer to the start must not be used after this, which is
        // why they test the status before writing any value.
        if (!*col_store || !*row_store) {
            lp_free_start(lp);
            status = QVRERR_NO_MEMORY;
        }
    }
    return status;
}

// Stores x and slack in the optimiser's form, the reverse of lp_start_user_values. A missing slack
// is computed from x first; if that scratch array cannot be had, the start is left as it was.
int store_primal(Environment *env, Problem *lp, const double *x, const double *slack) {
    const LpData *d = lp->data;
    double *computed = nullptr;
    if (!slack) {
        computed = alloc_array<double>(d->rows);
        if (!computed) return QVRERR_NO_MEMORY;
        pre_slacks_from_x(lp, x, computed, 0);
        slack = computed;
    }
    StartInfo *s = lp->start;
    int status = check_and_alloc(env, lp, slack, x, &s->slack, &s->x);
    if (!status) {
        const double *rs = row_factors(lp), *cs = col_factors(lp);
        // Columns multiply and rows divide by their factors. With factor 2, a user x of 6 is
        // stored as 12 and a slack of 6 as 3, or as -3 in a 'G' row, whose internal slack has the
        // opposite sign.
        for (int j = 0; j < d->cols; ++j) s->x[j] = cs ? x[j] * cs[j] : x[j];
        for (int i = 0; i < d->rows; ++i) {
            double v = rs ? slack[i] / rs[i] : slack[i];
            s->slack[i] = d->sense[i] == 'G' ? -v : v;
        }
    }
    // computed is still NULL when the caller supplied slack, so the caller's array is never freed
    // here.
    mem_free(&computed);
    return status;
}

// The dual counterpart of store_primal. pi is required, while a missing dj is derived from it
// before anything is stored.
int store_dual(Environment *env, Problem *lp, const double *dj, const double *pi) {
    const LpData *d = lp->data;
    double *computed = nullptr;
    if (!dj) {
        computed = alloc_array<double>(d->cols);
        if (!computed) return QVRERR_NO_MEMORY;
        pre_dj_from_pi(lp, pi, computed);
        dj = computed;
    }
    StartInfo *s = lp->start;
    int status = check_and_alloc(env, lp, pi, dj, &s->pi, &s->dj);
    if (!status) {
        const double *rs = row_factors(lp), *cs = col_factors(lp);
        // Duals are held for the internal sense, so a problem with objsen -1 has both arrays
        // negated.
        double sense = d->objsen == -1 ? -1.0 : 1.0;
        // Scaling runs opposite to the primal side: reduced costs divide by the column factor and
        // duals multiply by the row factor. With objsen -1 and row factor 2, a user pi of 3 is
        // stored as -6.
        for (int j = 0; j < d->cols; ++j) s->dj[j] = sense * (cs ? dj[j] / cs[j] : dj[j]);
        for (int i = 0; i < d->rows; ++i) s->pi[i] = sense * (rs ? pi[i] * rs[i] : pi[i]);
    }
    mem_free(&computed);
    return status;
}

}  // namespace

// Builds a start from whichever parts are given: a basis needs both status arrays, slack counts
// only along with x, and dj only along with pi. The parts are stored in the order basis, primal,
// dual, and the first failure stops the rest.
int lp_install_start(Environment *env, Problem *lp, const int *cstat, const int *rstat,
                     const double *x, const double *slack, const double *dj, const double *pi,
                     int mode) {
    bool basis = cstat && rstat;
    // Tested before lp_new_start, so a call with nothing to install leaves the existing start
    // alone.
    if (!basis && !x && !pi) return QVRERR_NULL_POINTER;
    int status = lp_new_start(lp);
    if (status) return status;
    if (basis) status = store_basis(env, lp, cstat, rstat);
    if (!status && x) status = store_primal(env, lp, x, slack);
    if (!status && pi) status = store_dual(env, lp, dj, pi);
    // A failed check or scratch array leaves the parts stored before; no change is announced.
    if (status) return status;
    // Any other mode installs the start without announcing a change.
    if (mode == START_CALLER) lp_note_change(env, lp, ChangeCode::StartInstalled);
    else if (mode == START_POSTSOLVE) lp_note_change(env, lp, ChangeCode::PostsolveStartInstalled);
    return 0;
}

// Undoes store_primal and store_dual. A NULL output is skipped by its loop condition, but each
// output given needs the matching array in the start. A stored slack of -3 in a 'G' row with
// factor 2 becomes 3, then 6.
void lp_start_user_values(const Problem *lp, double *x, double *slack, double *dj, double *pi) {
    const LpData *d = lp->data;
    const StartInfo *s = lp->start;
    const double *rs = row_factors(lp), *cs = col_factors(lp);
    const double sense = d->objsen == -1 ? -1.0 : 1.0;
    for (int j = 0; x && j < d->cols; ++j) x[j] = cs ? s->x[j] / cs[j] : s->x[j];
    for (int i = 0; slack && i < d->rows; ++i) {
        double v = d->sense[i] == 'G' ? -s->slack[i] : s->slack[i];
        slack[i] = rs ? v * rs[i] : v;
    }
    for (int j = 0; dj && j < d->cols; ++j) dj[j] = sense * (cs ? s->dj[j] * cs[j] : s->dj[j]);
    for (int i = 0; pi && i < d->rows; ++i) pi[i] = sense * (rs ? s->pi[i] / rs[i] : s->pi[i]);
}

// The stored start of src is turned back into the caller's form before it is installed on
// dst, so that the scaling, sense and objective sense of each problem apply to its own
// values. dst's pending additions are not applied here: this runs from the change
// bookkeeping of a flush, and applying them again would add them twice; the counts compared
// are the stored ones, and a later flush grows the start with the problem.
int lp_copy_start(Environment *env, Problem *src, Problem *dst) {
    if (!lp_is_valid(src) || !lp_is_valid(dst)) return QVRERR_NO_PROBLEM;
    if (!src->start) return Err::NoStartToCopy;
    const LpData *sd = src->data;
    if (sd->rows != dst->data->rows || sd->cols != dst->data->cols) return Err::StartSizeMismatch;
    const StartInfo *s = src->start;
    const int n = sd->cols, m = sd->rows;
    bool basis = s->cstat && s->rstat;
    int *cstat = basis ? alloc_array<int>(n) : nullptr;
    int *rstat = basis ? alloc_array<int>(m) : nullptr;
    // Each copy is allocated only if the source holds that array, so NULL stands for an absent
    // part and passes through the conversion and the installation as such.
    double *x = s->x ? alloc_array<double>(n) : nullptr;
    double *slack = s->slack ? alloc_array<double>(m) : nullptr;
    double *dj = s->dj ? alloc_array<double>(n) : nullptr;
    double *pi = s->pi ? alloc_array<double>(m) : nullptr;
    int status = 0;
    // A NULL copy means failure only where the source has the array, so each pointer is tested
    // together with its source.
    if ((basis && (!cstat || !rstat)) || (s->x && !x) || (s->slack && !slack) ||
        (s->dj && !dj) || (s->pi && !pi)) {
        status = QVRERR_NO_MEMORY;
        // All the copies are initialised above, so the cleanup can free them from here. A variable
        // with an initialiser declared at function level between this jump and the label would not
        // compile.
        goto done;
    }
    if (basis) {
        std::memcpy(cstat, s->cstat, sizeof(int) * n);
        std::memcpy(rstat, s->rstat, sizeof(int) * m);
    }
    lp_start_user_values(src, x, slack, dj, pi);
    status = lp_install_start(env, dst, cstat, rstat, x, slack, dj, pi, START_CALLER);
    // s was taken before the installation. When src and dst are the same problem, that
    // installation has renewed the start behind it, so s must not be read for the norms.
    if (!status && src != dst) {
        // Norms need no conversion. They go where dst's handle leads, as through the handle
        // checks of the norm exports; a failure is reported at once and otherwise ignored.
        if (lp_start_has_dnorms(src)) {
            Problem *to = dst;
            // lp_check_handle yields nonzero for a good handle, whereas lp_frame_query below
            // yields 0 on success, hence the different tests.
            int copied = lp_check_handle(&to) ? 0 : QVRERR_NO_PROBLEM;
            if (!copied) copied = lp_copy_dnorms(env, to, s->dnorm, s->dnorm_head, s->dnorm_count);
            err_finish(env, copied);
        }
        if (lp_start_has_pnorms(src)) {
            Problem *to = dst;
            int copied = lp_frame_query(env, &to);
            if (!copied)
                copied = lp_copy_pnorms(env, to, s->pnorm_col, s->pnorm_row, s->pnorm_count);
            // Only copied carries this failure; status stays 0, so the start counts as copied even
            // without its norms.
            err_finish(env, copied);
        }
    }
done:
    mem_free(&cstat);
    mem_free(&rstat);
    mem_free(&x);
    mem_free(&slack);
    mem_free(&dj);
    mem_free(&pi);
    return status;
}

// ---- Operations behind the exports -----------------------------------------------------

int lp_copy_base(Environment *env, Problem *lp, const int *cstat, const int *rstat) {
    // Installs a basis alone, with no primal or dual values. The problem is made current first, so
    // the arrays must cover the rows and columns it has after that.
    int status = lp_make_current(env, lp);
    if (!status && (!cstat || !rstat)) status = QVRERR_NULL_POINTER;
    if (!status)
        status = lp_install_start(env, lp, cstat, rstat, nullptr, nullptr, nullptr, nullptr,
                                  START_CALLER);
    return status;
}

// Attaches norms to the basis already in the start, so that basis must exist beforehand; it is
// tested even before the problem is made current. norm and head run in parallel over len entries,
// at most one per row.
int lp_copy_dnorms(Environment *env, Problem *lp, const double *norm, const int *head, int len) {
    int status = 0;
    if (!lp_start_has_basis(lp)) status = Err::NoBasis;
    else status = lp_make_current(env, lp);
    if (status) return status;
    const LpData *d = lp->data;
    if (len > d->rows) status = QVRERR_ARRAY_TOO_LONG;
    else if (!norm || !head) status = QVRERR_NULL_POINTER;
    else if (datacheck(env)) {
        status = lp_check_numbers(env, len, norm);
        // A head is j for column j and -i-1 for the slack of row i. With 3 rows and 5 columns the
        // heads run from -3 to 4, and the limits passed, -4 and 5, lie just outside.
        if (!status) status = lp_check_heads(env, 'c', -d->rows - 1, d->cols, len, head);
    }
    if (status) return status;
    StartInfo *s = lp->start;
    // The two arrays exist as a pair: existing ones are reused, and if either is missing both are
    // allocated anew. A failure here frees just the norms and keeps the basis, unlike a failure in
    // store_basis.
    if (!s->dnorm || !s->dnorm_head) {
        mem_free(&s->dnorm);
        mem_free(&s->dnorm_head);
        s->dnorm_count = 0;
        s->dnorm = alloc_array<double>(d->row_capacity);
        s->dnorm_head = alloc_array<int>(d->row_capacity);
        if (!s->dnorm || !s->dnorm_head) {
            mem_free(&s->dnorm);
            mem_free(&s->dnorm_head);
            return QVRERR_NO_MEMORY;
        }
    }
    // The count says how many entries are valid, so it is zero while they are replaced; a len of 0
    // thus clears the norms but keeps their arrays.
    s->dnorm_count = 0;
    if (len > 0) {
        std::memcpy(s->dnorm, norm, sizeof(double) * len);
        std::memcpy(s->dnorm_head, head, sizeof(int) * len);
        s->dnorm_count = len;
    }
    lp_note_change(env, lp, ChangeCode::DualNormsInstalled);
    return 0;
}

// len applies to the column norms only; rnorm must always hold one entry per row, and is checked
// and copied at that length. The basis test comes after the problem is made current, the other way
// round from lp_copy_dnorms.
int lp_copy_pnorms(Environment *env, Problem *lp, const double *cnorm, const double *rnorm,
                   int len) {
    int status = lp_make_current(env, lp);
    if (status) return status;
    const LpData *d = lp->data;
    if (!lp_start_has_basis(lp)) status = Err::NoBasis;
    else if (len > d->cols) status = QVRERR_ARRAY_TOO_LONG;
    else if (!cnorm || !rnorm) status = QVRERR_NULL_POINTER;
    else if (datacheck(env)) {
        status = lp_check_numbers(env, len, cnorm);
        if (!status) status = lp_check_numbers(env, d->rows, rnorm);
    }
    if (status) return status;
    StartInfo *s = lp->start;
    // Same pairing as for the dual norms: both arrays or neither, and a failed allocation leaves
    // the rest of the start in place.
    if (!s->pnorm_col || !s->pnorm_row) {
        mem_free(&s->pnorm_col);
        mem_free(&s->pnorm_row);
        s->pnorm_count = 0;
        s->pnorm_col = alloc_array<double>(d->col_capacity);
        s->pnorm_row = alloc_array<double>(d->row_capacity);
        if (!s->pnorm_col || !s->pnorm_row) {
            mem_free(&s->pnorm_col);
            mem_free(&s->pnorm_row);
            return QVRERR_NO_MEMORY;
        }
    }
    s->pnorm_count = 0;
    if (len > 0) std::memcpy(s->pnorm_col, cnorm, sizeof(double) * len);
    std::memcpy(s->pnorm_row, rnorm, sizeof(double) * d->rows);
    s->pnorm_count = len;
    return 0;
}

// Installs the basis, then works out the heads that dnorm belongs to. With columns 0 and 2 and the
// slack of row 1 basic in a problem of 3 rows, the heads are 0, 2, -2, and dnorm must follow that
// order.
int lp_copy_base_dnorms(Environment *env, Problem *lp, const int *cstat, const int *rstat,
                        const double *dnorm) {
    int status = lp_make_current(env, lp);
    if (!status && (!cstat || !rstat || !dnorm)) status = QVRERR_NULL_POINTER;
    if (!status)
        status = lp_install_start(env, lp, cstat, rstat, nullptr, nullptr, nullptr, nullptr,
                                  START_CALLER);
    if (status) return status;
    // Heads in basis order: basic columns ascending, then basic slacks ascending.
    const LpData *d = lp->data;
    // The basis is already installed by now, so this and later failures return an error but leave
    // it in place without these norms.
    int *heads = alloc_array<int>(d->rows);
    if (!heads) return QVRERR_NO_MEMORY;
    int count = 0;
    for (int j = 0; j < d->cols && !status; ++j) {
        if (cstat[j] != BS_BASIC) continue;
        // heads has room for one entry per row, so a further basic variable ends the count before
        // it could write past the array.
        if (count == d->rows) status = Err::NoBasis;
        else heads[count++] = j;
    }
    for (int i = 0; i < d->rows && !status; ++i) {
        if (rstat[i] != BS_BASIC) continue;
        if (count == d->rows) status = Err::NoBasis;
        else heads[count++] = -i - 1;
    }
    // A basis has exactly as many basic variables as rows. Too few is refused as well, since
    // lp_copy_dnorms is given the full row count and would read unset heads.
    if (!status && count < d->rows) status = Err::NoBasis;
    if (!status) status = lp_copy_dnorms(env, lp, dnorm, heads, d->rows);
    mem_free(&heads);
    return status;
}
