// Cloning a problem: a copy of the model, its names and its MIP and quadratic data in the same
// environment, in user units, without any derived record of the source.
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/memory.h"
#include "mip/mip.h"
#include "model/model.h"
#include "qp/qp.h"

// Copies a name array with its store: the pointers of the copy point into the copied store.
static int clone_names(char **names, const char *store, int n, int store_cap, char ***out_names,
                       char **out_store) {
    *out_names = alloc_zeroed<char *>(n);
    *out_store = alloc_array<char>(store_cap);
    // Whichever array was allocated stays in its out pointer for the caller to free.
    if (!*out_names || !*out_store) return 1001;
    std::memcpy(*out_store, store, store_cap);
    // A name keeps its offset: one that starts 6 bytes into store starts 6 bytes into the copy.
    // Null names stay null because the pointer array was zeroed.
    for (int i = 0; i < n; ++i)
        if (names[i]) (*out_names)[i] = *out_store + (names[i] - store);
    return 0;
}

// Fills dst, a problem that already exists, with the model of src: the arrays are copied,
// lp_construct builds a temporary problem from them, and the two data blocks are swapped. The type
// of dst is not updated here, so the caller sets it afterwards.
int lp_clone_model(Environment *env, Problem *dst, const Problem *src) {
    const LpData *s = src->data;
    const int n = s->cols, m = s->rows;
    int nz = 0;
    for (int j = 0; j < n; ++j) nz += s->matcnt[j];
    // Each ranged row needs a range column with one entry on top of the structural part: 3
    // columns, 7 entries and 2 ranged rows give col_cap 5 and nz_cap 9. The floor of 1 avoids
    // zero-length arrays for an empty model.
    const int ranged = s->range_end - s->cols;
    // Capacities of exactly the model plus its range columns.
    const int col_cap = n + ranged > 0 ? n + ranged : 1;
    const int row_cap = m > 0 ? m : 1;
    const int nz_cap = nz + ranged > 0 ? nz + ranged : 1;

    int st = 0;
    Problem *copy = nullptr;
    char *name = mem_strdup(s->name);
    double *obj = alloc_array<double>(col_cap), *lb = alloc_array<double>(col_cap);
    double *ub = alloc_array<double>(col_cap), *rhs = alloc_array<double>(row_cap);
    double *matval = alloc_array<double>(nz_cap);
    int *matbeg = alloc_array<int>(col_cap), *matcnt = alloc_array<int>(col_cap);
    int *matind = alloc_array<int>(nz_cap);
    char *sense = alloc_array<char>(row_cap);
    double *rngval = s->rngval ? alloc_array<double>(row_cap) : nullptr;
    char **colnames = nullptr, **rownames = nullptr;
    char *colstore = nullptr, *rowstore = nullptr;
    if (!name || !obj || !lb || !ub || !rhs || !matval || !matbeg || !matcnt || !matind ||
        !sense || (s->rngval && !rngval)) {
        st = 1001;
        goto done;
    }
    if (s->colnames && s->colname_store_capacity)
        st = clone_names(s->colnames, s->colname_store, n, s->colname_store_capacity, &colnames,
                         &colstore);
    if (!st && s->rownames && s->rowname_store_capacity)
        st = clone_names(s->rownames, s->rowname_store, m, s->rowname_store_capacity, &rownames,
                         &rowstore);
    if (st) goto done;
    {
        // Packs the columns without gaps: counts 2, 0 and 3 give starts 0, 2 and 2, wherever the
        // source columns begin. The enclosing braces matter because a goto to done may not enter
        // the scope of an initialised variable.
        int k = 0;
        for (int j = 0; j < n; ++j) {
            matbeg[j] = k;
            matcnt[j] = s->matcnt[j];
            std::memcpy(matind + k, s->matind + s->matbeg[j], sizeof(int) * s->matcnt[j]);
            std::memcpy(matval + k, s->matval + s->matbeg[j], sizeof(double) * s->matcnt[j]);
            k += s->matcnt[j];
        }
    }
    std::memcpy(obj, s->obj, sizeof(double) * n);
    std::memcpy(lb, s->lb, sizeof(double) * n);
    std::memcpy(ub, s->ub, sizeof(double) * n);
    std::memcpy(rhs, s->rhs, sizeof(double) * m);
    std::memcpy(sense, s->sense, m);
    if (rngval) std::memcpy(rngval, s->rngval, sizeof(double) * m);
    // The arrays go by address so that lp_construct can take them over; whatever the local
    // pointers still hold is freed at done.
    copy = lp_construct(env, &st, &name, n, m, s->objsen, &obj, &rhs, &sense, &matbeg, &matcnt,
                        &matind, &matval, &lb, &ub, &rngval, &colnames, &colstore, &rownames,
                        &rowstore, col_cap, row_cap, nz_cap,
                        colnames ? s->colname_store_capacity : 0,
                        rownames ? s->rowname_store_capacity : 0, nullptr);
    if (st) goto done;
    // The empty problem made first is replaced by the copy, record for record.
    {
        // After the swap copy holds the empty block dst came with, so freeing copy at done
        // releases that block and not the new model.
        LpData *old = dst->data;
        dst->data = copy->data;
        copy->data = old;
        dst->data->col_default_counter = s->col_default_counter;
        dst->data->row_default_counter = s->row_default_counter;
    }
    if (s->objname) {
        dst->data->objname = mem_strdup(s->objname);
        // The model is already in dst at this point, so a failure leaves dst filled but without
        // its objective name, and the caller has to discard it.
        if (!dst->data->objname) st = 1001;
    }
    dst->data->obj_offset = s->obj_offset;
done:
    if (copy) QVRfreeprob(env, &copy);
    mem_free(&name);
    mem_free(&obj);
    mem_free(&lb);
    mem_free(&ub);
    mem_free(&rhs);
    mem_free(&matval);
    mem_free(&matbeg);
    mem_free(&matcnt);
    mem_free(&matind);
    mem_free(&sense);
    mem_free(&rngval);
    mem_free(&colnames);
    mem_free(&colstore);
    mem_free(&rownames);
    mem_free(&rowstore);
    return st;
}

extern "C" QVR_API QVRLPptr QVRcloneprob(QVRENVptr env, QVRLPptr lp, int *status) {
    int st = 0;
    Problem *copy = nullptr;
    if (!env_is_valid(env)) {
        st = 1002;
        goto done;
    }
    if (!lp_is_valid(lp)) {
        st = 1009;
        goto done;
    }
    // Has to come before the copying, which reads the model arrays directly and does not look at
    // the pending additions.
    st = lp_make_current(env, lp);
    if (st) goto done;
    copy = QVRcreateprob(env, &st, lp->data->name);
    if (!copy) {
        st = -st;   // already reported
        goto done;
    }
    st = lp_clone_model(env, copy, lp);
    if (!st) st = mip_clone_data(env, copy, lp);
    if (!st) st = qp_clone_q(env, copy, lp);
    if (!st) st = qc_set_clone(env, copy, lp);
    if (!st && lp_is_scaled(lp, nullptr)) {
        // The copied values are scaled: bring them to user units with the source's factors,
        // borrowed for the moment, then rebuild the range columns the conversion touched.
        LpData *d = copy->data;
        d->saved_row_scale = lp->data->saved_row_scale;
        d->saved_col_scale = lp->data->saved_col_scale;
        lp_unscale_data(copy);
        // The factors belong to the source, and copy would treat them as its own, so both pointers
        // must be null again before anything can free copy.
        d->saved_row_scale = nullptr;
        d->saved_col_scale = nullptr;
        st = lp_build_range_columns(copy);
    }
    // Comes last because the type follows from ctype, the quadratic objective and the quadratic
    // constraints, which the steps above copy.
    if (!st) lp_set_type_from_data(copy);
done:
    if (st && copy) QVRfreeprob(env, &copy);
    if (st) err_report(env, &st);
    if (status) *status = st;
    return copy;
}
