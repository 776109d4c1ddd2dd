// Loading a whole linear model into a problem in one call, installing a model built in a
// problem of its own in one step, and the two name setters.
//
// The copy replaces every model array, the start and all derived records, and turns the
// problem into a plain LP; the problem keeps its own name and objective name. Begin and count
// arrays are checked against the span of the matrix arrays on every call, and so are the
// values no model can hold, so both are refused before anything is written; the costlier list
// checks run under DATACHECK.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/growth.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/model_copy.h"
#include "model/operations.h"
#include "model/pending_cache.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "model/validate.h"

namespace {

// Makes the problem a plain LP: MIP data, column types and quadratic parts are freed. The
// presolve record, and the MIP records while they hold a search context (an engine's), are left
// as effects for the solve layer, which frees them when it applies the change.
int make_plain_lp(Environment *env, Problem *lp) {
    if (lp->type == PROB_LP) return 0;
    int status = lp_make_current(env, lp);
    if (status) return status;
    bool check = run_lp(env)->datacheck != 0;
    bool quadratic = lp->qp || lp->qconstrs;
    if (lp->data->ctype) {
        if (lp->presolve) lp->stale_records |= FREE_PRESOLVE;
        lp_release_sub_problem(env, lp);
        lp_release_node_problem(env, lp);
        if (lp_is_valid(lp) && lp->mip) {
            if (mip_data_holds_engine_records(lp)) lp->stale_records |= FREE_MIP_DATA;
            else mip_data_release(lp);
        }
        mip_data_free_problem_part(env, lp);
        lp->data->num_noncontinuous = 0;
        if (check) msg_print(env->chan_warning, "Freeing MIP data.\n");
    }
    if (lp->qp) {
        qp_free_all(env, lp);
        if (check) msg_print(env->chan_warning, "Freeing QP data.\n");
    }
    if (lp->qconstrs) {
        qc_set_free_in_problem(lp);
        if (check) msg_print(env->chan_warning, "Freeing QCONSTR data.\n");
    }
    lp_note_change(env, lp, ChangeCode::ProblemTypeChanged);
    if (quadratic) lp_note_change(env, lp, ChangeCode::QuadraticKindDropped);
    lp_set_type_from_data(lp);
    return 0;
}

// Frees the name arrays of one kind and forgets the store.
void drop_names(char ***names, char **store, int *storecap) {
    mem_free(names);
    mem_free(store);
    *storecap = 0;
}

// Room for the new model in the problem's arrays. Nothing of the model is written here, so a
// failure leaves it as it was.
int reserve_copy_room(Environment *env, Problem *lp, const LpArrays &a, int64_t span) {
    int status = 0;
    LpData *d = lp->data;
    int64_t colbytes = 0, rowbytes = 0;
    if (a.colnames) colbytes = lp_name_bytes(a.colnames, a.cols);
    if (a.rownames) rowbytes = lp_name_bytes(a.rownames, a.rows);
    if (colbytes > INT_MAX || rowbytes > INT_MAX) return Err::ProblemTooLarge;
    int ranged = 0;
    for (int i = 0; i < a.rows; ++i) ranged += a.sense[i] == 'R';
    // Stored names are kept (and their stores grown) only when the copy brings names.
    bool had_colnames =
        a.colnames && d->colname_store_capacity && d->colnames && d->colname_store;
    bool had_rownames =
        a.rownames && d->rowname_store_capacity && d->rownames && d->rowname_store;
    int64_t need_cols = std::max<int64_t>((int64_t)a.cols + ranged, 1);
    int64_t need_rows = std::max<int64_t>(a.rows, 1);
    int64_t need_nz = std::max<int64_t>(span + ranged, 1);
    if (need_cols > INT_MAX || need_nz > INT_MAX) return Err::ProblemTooLarge;
    status = lp_grow(env, lp, (int)need_cols, (int)need_rows, (int)need_nz,
                     had_colnames ? (int)colbytes : 0, had_rownames ? (int)rowbytes : 0);
    if (status) return status;
    d = lp->data;
    bool fresh_cols = false;
    if (a.rngval && !d->rngval) {
        // Zeroed: the kept model reads these as the ranges of its rows should the copy fail.
        d->rngval = alloc_zeroed<double>((size_t)d->row_capacity);
        if (!d->rngval) return QVRERR_NO_MEMORY;
    }
    if (a.colnames && !had_colnames) {
        drop_names(&d->colnames, &d->colname_store, &d->colname_store_capacity);
        status = lp_fresh_names(&d->colnames, &d->colname_store, &d->colname_store_capacity,
                                d->col_capacity, a.cols, colbytes);
        if (status) return status;
        fresh_cols = true;
    }
    if (a.rownames && !had_rownames) {
        drop_names(&d->rownames, &d->rowname_store, &d->rowname_store_capacity);
        status = lp_fresh_names(&d->rownames, &d->rowname_store, &d->rowname_store_capacity,
                                d->row_capacity, a.rows, rowbytes);
        if (status) {
            if (fresh_cols) drop_names(&d->colnames, &d->colname_store, &d->colname_store_capacity);
            return status;
        }
    }
    // The internal columns' arrays too, so building them below cannot fail for memory.
    status = lp_alloc_slack_columns(lp);
    if (status) return status;
    if (!d->matend) {
        if (!(d->matend = alloc_array<int>((size_t)d->col_capacity))) return QVRERR_NO_MEMORY;
        for (int j = 0; j < d->range_end; ++j) d->matend[j] = d->matbeg[j] + d->matcnt[j];
    }
    return 0;
}

// The new model written over the old one, into the room reserve_copy_room made.
int copy_into(Environment *env, Problem *lp, const LpArrays &a) {
    LpData *d = lp->data;
    if (d->rngval && !a.rngval) mem_free(&d->rngval);
    if (!a.colnames) drop_names(&d->colnames, &d->colname_store, &d->colname_store_capacity);
    if (!a.rownames) drop_names(&d->rownames, &d->rowname_store, &d->rowname_store_capacity);

    lp_note_change(env, lp, ChangeCode::ModelReplaced);
    d->objsen = a.objsen;
    d->cols = a.cols;
    d->rows = a.rows;
    d->range_end = d->slack_end = a.cols;
    spx_reset_slack_count(lp);
    d->num_noncontinuous = 0;
    d->col_default_counter = d->row_default_counter = -1;
    d->obj_offset = 0.0;
    d->eta_entry_room = d->u_spare_room = 1;

    if (a.rows > 0) {
        std::memcpy(d->rhs, a.rhs, (size_t)a.rows * sizeof(double));
        std::memcpy(d->sense, a.sense, (size_t)a.rows);
        if (a.rngval) std::memcpy(d->rngval, a.rngval, (size_t)a.rows * sizeof(double));
    }
    if (a.rownames) lp_lay_names(d->rownames, d->rowname_store, a.rownames, a.rows);
    if (a.cols > 0) {
        std::memcpy(d->obj, a.obj, (size_t)a.cols * sizeof(double));
        std::memcpy(d->lb, a.lb, (size_t)a.cols * sizeof(double));
        std::memcpy(d->ub, a.ub, (size_t)a.cols * sizeof(double));
        std::memcpy(d->matbeg, a.beg, (size_t)a.cols * sizeof(int));
    }
    // Kept entries (value not zero) are packed from the column's own begin.
    bool any_entry = false;
    for (int j = 0; j < a.cols; ++j) {
        int b = a.beg[j], k = b;
        for (int e = b; e < b + a.cnt[j]; ++e) {
            if (!(std::fabs(a.val[e]) > 0.0)) continue;
            d->matind[k] = a.ind[e];
            d->matval[k] = a.val[e];
            ++k;
        }
        d->matcnt[j] = k - b;
        any_entry = any_entry || k > b;
    }
    if (a.colnames) lp_lay_names(d->colnames, d->colname_store, a.colnames, a.cols);

    int status = lp_build_range_columns(lp);
    if (!status) status = lp_build_slack_columns(lp);
    if (status) return status;
    lp_set_type_from_data(lp);
    if (!any_entry) {
        lp_unscale(env, lp);
        lp_drop_scaling(lp);
    }
    return 0;
}

int copy_model(Environment *env, Problem *lp, const LpArrays &a) {
    int64_t span = 0;
    int status = lp_check_model_values(env, a);
    if (!status) status = lp_check_column_spans(env, a, true, &span);
    // DATACHECK adds the costlier list checks: ascending begins, duplicate entries.
    if (!status && run_lp(env)->datacheck)
        status = lp_check_counted_lists(env, 'r', a.rows, a.cols, a.beg, a.cnt, a.ind, a.val);
    if (status) return status;
    // The empty cache of the new model exists before anything is written, and replaces the
    // old one (with whatever was pending) only when the copy succeeded.
    PendingCache *cache = nullptr;
    status = lp_cache_create(&cache, a.cols, a.rows);
    // Pending items are applied first: the room is measured on the model as it stands. The
    // MIP and quadratic parts are dropped only once the room is there, so a failure leaves a
    // MIP or QP as it was.
    if (!status && lp->type != PROB_LP) status = lp_make_current(env, lp);
    if (!status) status = reserve_copy_room(env, lp, a, span);
    if (!status) status = make_plain_lp(env, lp);
    if (!status) status = copy_into(env, lp, a);
    if (status) {
        lp_cache_free(&cache);
        return status;
    }
    lp_cache_free(&lp->data->cache);
    lp->data->cache = cache;
    // The two row pools name columns of the model just replaced; an LP or QP keeps them past
    // the MIP data, so they go here.
    mip_rowpool_free(&lp->data->user_cuts);
    mip_rowpool_free(&lp->data->lazy_constraints);
    return 0;
}

int64_t round_up4(int64_t n) { return (n + 3) & ~int64_t(3); }

}  // namespace

int lp_check_column_spans(Environment *env, const LpArrays &a, bool entries, int64_t *span) {
    *span = 0;
    if (a.cols < 1) return 0;
    int64_t extent = (int64_t)a.beg[a.cols - 1] + a.cnt[a.cols - 1];
    if (a.beg[a.cols - 1] < 0 || a.cnt[a.cols - 1] < 0 || extent > INT_MAX)
        return QVRERR_INDEX_RANGE;
    for (int j = 0; j < a.cols; ++j) {
        if (a.beg[j] < 0 || a.cnt[j] < 0 || (int64_t)a.beg[j] + a.cnt[j] > extent)
            return QVRERR_INDEX_RANGE;
    }
    for (int j = 0; entries && j < a.cols; ++j) {
        for (int e = a.beg[j]; e < a.beg[j] + a.cnt[j]; ++e)
            if (a.ind[e] < 0 || a.ind[e] >= a.rows)
                return err_print(env, QVRERR_ROW_INDEX_RANGE, e);
        int status = lp_check_numbers(env, a.cnt[j], a.val + a.beg[j]);
        if (status) return status;
    }
    *span = extent;
    return 0;
}

int lp_check_model_values(Environment *env, const LpArrays &a) {
    int status = lp_check_objsen(env, a.objsen);
    if (!status) status = lp_check_col_values(env, a.cols, a.obj, a.lb, a.ub, a.colnames);
    if (!status)
        status = lp_check_row_values(env, a.rows, a.rhs, a.sense, a.rngval, a.rownames);
    return status;
}

bool lp_columns_in_order(int cols, const int *beg, const int *cnt) {
    for (int j = 0; j + 1 < cols; ++j)
        if ((int64_t)beg[j] + cnt[j] > beg[j + 1]) return false;
    return true;
}

int64_t lp_name_bytes(char *const *names, int n) {
    int64_t total = n;
    for (int i = 0; i < n; ++i) total += (int64_t)std::strlen(names[i]);
    return total;
}

void lp_lay_names(char **names, char *store, char *const *given, int count) {
    char *pos = store;
    for (int i = 0; i < count; ++i) {
        size_t len = std::strlen(given[i]) + 1;
        std::memcpy(pos, given[i], len);
        names[i] = pos;
        pos += len;
    }
}

int64_t lp_name_store_size(int64_t bytes, int cap, int count) {
    return round_up4(bytes + (int64_t)kNameBytesPerItem * (cap - count));
}

int lp_fresh_names(char ***names, char **store, int *storecap, int cap, int count,
                   int64_t bytes) {
    int64_t size = lp_name_store_size(bytes, cap, count);
    if (size > (INT_MAX & ~3)) return Err::ProblemTooLarge;
    *names = alloc_array<char *>((size_t)cap);
    *store = alloc_zeroed<char>((size_t)size);
    if (!*names || !*store) {
        mem_free(names);
        mem_free(store);
        *storecap = 0;
        return QVRERR_NO_MEMORY;
    }
    *storecap = (int)size;
    return 0;
}

int lp_copy_lp_with_names(Environment *env, Problem *lp, int numcols, int numrows, int objsen,
                          const double *obj, const double *rhs, const char *sense,
                          const int *matbeg, const int *matcnt, const int *matind,
                          const double *matval, const double *lb, const double *ub,
                          const double *rngval, char **colname, char **rowname) {
    int status = 0;
    if (numcols < 0 || numrows < 0) status = QVRERR_BAD_ARGUMENT;
    else if (!obj || !rhs || !sense || !matbeg || !matcnt || !matind || !matval || !lb || !ub)
        status = QVRERR_NULL_POINTER;
    else
        status = copy_model(env, lp,
                            LpArrays{numcols, numrows, objsen, obj, rhs, sense, matbeg, matcnt,
                                     matind, matval, lb, ub, rngval, colname, rowname});
    return status;
}

void lp_install_model(Environment *env, Problem *lp, Problem *next) {
    LpData *d = lp->data;
    if (run_lp(env)->datacheck) {
        if (d->ctype) msg_print(env->chan_warning, "Freeing MIP data.\n");
        if (lp->qp) msg_print(env->chan_warning, "Freeing QP data.\n");
        if (lp->qconstrs) msg_print(env->chan_warning, "Freeing QCONSTR data.\n");
    }
    // The records derived from the old model go while it is still in place.
    lp_note_change(env, lp, ChangeCode::ModelReplaced);
    // The models trade places; the problem's own name and the factor's file multipliers stay
    // (as does the simplex's own record, which hangs off the problem).
    std::swap(*d, *next->data);
    const LpData *old = next->data;
    std::swap(d->name, next->data->name);
    d->rfile_mult = old->rfile_mult;
    d->cfile_mult = old->cfile_mult;
    std::swap(lp->type, next->type);
    std::swap(lp->qp, next->qp);
    std::swap(lp->qconstrs, next->qconstrs);
    std::swap(lp->mip, next->mip);
}

int lp_copy_obj_name(Environment *, Problem *lp, const char *objname) {
    int status = 0;
    char *copy = nullptr;
    if (objname && !(copy = mem_strdup(objname))) status = QVRERR_NO_MEMORY;
    else {
        mem_free(&lp->data->objname);
        lp->data->objname = copy;
    }
    return status;
}

int lp_chg_prob_name(Environment *, Problem *lp, const char *probname) {
    int status = 0;
    if (!probname) status = QVRERR_NULL_POINTER;
    else {
        size_t len = std::strlen(probname) + 1;
        char *name = lp->data->name;
        if (!realloc_array(&name, len)) {
            status = QVRERR_NO_MEMORY;
        } else {
            std::memcpy(name, probname, len);
            lp->data->name = name;
        }
    }
    return status;
}
