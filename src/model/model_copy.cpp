// Loading a whole linear model into a problem in one call, installing a model built in a
// problem of its own in one step, and the two name setters.
//
// The copy replaces every model array, the start and all derived records, and turns the
// problem into a plain LP; the problem keeps its own name and objective name. Begin and count
// arrays are checked against the span of the matrix arrays on every call, and so are the
// values no model can hold, so both are refused before anything is written; the costlier list
// checks run under DATACHECK. The file readers' variant always runs the list checks and lets
// the problem take over the arrays the reader built, where they have the room it needs,
// instead of copying them.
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
#include "env/settings.h"
#include "model/engine_ops.h"
#include "model/growth.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/pending_cache.h"
#include "model/quadratic.h"
#include "model/validate.h"

namespace {

struct LpArrays {
    int cols, rows, objsen;
    const double *obj, *rhs;
    const char *sense;
    const int *beg, *cnt, *ind;
    const double *val, *lb, *ub, *rngval;
    char *const *colnames, *const *rownames;
    // Reader copies: the list checks run whatever DATACHECK says, and the arrays above, which
    // are take's, may be taken over; NULL for a caller's arrays, which are only copied.
    bool check_lists;
    ReaderArrays *take;
};

// Which of a reader's arrays the problem takes over instead of copying them.
struct Takeover {
    bool matrix;     // matind and matval
    bool cols;       // obj, lb, ub, matbeg, matcnt
    bool rows;       // rhs, sense and rngval
    int colstore;    // bytes of the column-name store taken with its pointers; 0 none
    int rowstore;    // the same for the row names
};

// Frees *mine and puts *theirs in its place; *theirs is cleared.
template <class T> void take_array(T **mine, T **theirs) {
    mem_free(mine);
    *mine = *theirs;
    *theirs = nullptr;
}

// The reader's column arrays in place of the problem's; nothing when they are taken already.
void take_col_arrays(LpData *d, ReaderArrays *r) {
    if (!r->obj) return;
    take_array(&d->obj, &r->obj);
    take_array(&d->lb, &r->lb);
    take_array(&d->ub, &r->ub);
    take_array(&d->matbeg, &r->matbeg);
    take_array(&d->matcnt, &r->matcnt);
}

// The same for the row arrays; the range values only when the reader has them.
void take_row_arrays(LpData *d, ReaderArrays *r) {
    if (!r->rhs) return;
    take_array(&d->rhs, &r->rhs);
    take_array(&d->sense, &r->sense);
    if (r->rngval) take_array(&d->rngval, &r->rngval);
}

int64_t round_up4(int64_t n) { return (n + 3) & ~int64_t(3); }

// Bytes the names of one kind take in a store: one NUL each plus their lengths.
int64_t name_bytes(char *const *names, int n) {
    int64_t total = n;
    for (int i = 0; i < n; ++i) total += (int64_t)std::strlen(names[i]);
    return total;
}

// Every column's span lies inside the matrix arrays, whose extent is the end of the last
// column; with entries, every row index lies inside the rows, and every value is finite.
// Checked on every copy, since the copy writes into the problem's arrays by these spans, and
// in the one pass over the entries that comes before anything is written; a caller that runs
// the full list check leaves the entries to it.
int check_spans(Environment *env, const LpArrays &a, bool entries, int64_t *span) {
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

// What decides whether the arrays can be a model at all, whatever DATACHECK is: the objective
// sense, finite numbers, known sense letters and no missing name. A refusal comes before
// anything is written, so the problem stays as it was.
int check_model(Environment *env, const LpArrays &a) {
    int status = lp_check_objsen(env, a.objsen);
    if (!status) status = lp_check_col_values(env, a.cols, a.obj, a.lb, a.ub, a.colnames);
    if (!status)
        status = lp_check_row_values(env, a.rows, a.rhs, a.sense, a.rngval, a.rownames);
    return status;
}

// Makes the problem a plain LP: MIP data, column types and quadratic parts are freed.
int make_plain_lp(Environment *env, Problem *lp) {
    if (lp->type == PROB_LP) return 0;
    int status = lp_make_current(env, lp);
    if (status) return status;
    bool check = env->lp_settings->datacheck != 0;
    bool quadratic = lp->qp || lp->qconstrs;
    if (lp->data->ctype) {
        if (lp->presolve) lp_engine_ops().presolve_free(env, lp);
        lp_free_sub_problem(env, lp);
        lp_free_node_problem(env, lp);
        if (lp_is_valid(lp) && lp->mip) {
            if (lp->mip->context) lp_engine_ops().mip_context_free(env, lp);
            mip_data_release(lp);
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
        qc_set_free(&lp->qconstrs);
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

// Lays count names one after another from the start of store.
void lay_names(char **names, char *store, char *const *given, int count) {
    char *pos = store;
    for (int i = 0; i < count; ++i) {
        size_t len = std::strlen(given[i]) + 1;
        std::memcpy(pos, given[i], len);
        names[i] = pos;
        pos += len;
    }
}

// Bytes of a store for count names of bytes bytes, with 17 bytes for every spare item of the
// capacity cap.
int64_t name_store_size(int64_t bytes, int cap, int count) {
    return round_up4(bytes + (int64_t)kNameBytesPerItem * (cap - count));
}

// A fresh pointer array and store for count names of bytes bytes and the spare items of cap.
int fresh_names(char ***names, char **store, int *storecap, int cap, int count, int64_t bytes) {
    int64_t size = name_store_size(bytes, cap, count);
    if (size > (INT_MAX & ~3)) return Err::ProblemTooLarge;
    *names = alloc_array<char *>((size_t)cap);
    *store = alloc_array<char>((size_t)size);
    if (!*names || !*store) {
        drop_names(names, store, storecap);
        return QVRERR_NO_MEMORY;
    }
    *storecap = (int)size;
    return 0;
}

// Room for the new model in the problem's arrays. Nothing of the model is written here, so a
// failure leaves it as it was.
int reserve_copy_room(Environment *env, Problem *lp, const LpArrays &a, int64_t span,
                      Takeover *take) {
    int status = 0;
    LpData *d = lp->data;
    int64_t colbytes = 0, rowbytes = 0;
    if (a.colnames) colbytes = name_bytes(a.colnames, a.cols);
    if (a.rownames) rowbytes = name_bytes(a.rownames, a.rows);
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
    // A problem that holds no rows or columns takes the reader's column and row arrays before
    // it grows, so that growing finds them large enough instead of allocating arrays that are
    // dropped at once: should a later step fail, it still holds no rows or columns, and arrays
    // larger than its capacities are allowed. Growth may move the taken arrays, so the
    // caller's pointers into them are not read afterwards.
    const LpSettings *s = env->lp_settings;
    if (a.take && d->cols == 0 && d->rows == 0 && d->range_end == 0) {
        if (a.take->col_room >= std::max<int64_t>(d->col_capacity, need_cols + s->colgrowth)) {
            take_col_arrays(d, a.take);
            take->cols = true;
        }
        if (a.take->row_room >= std::max<int64_t>(d->row_capacity, need_rows + s->rowgrowth)) {
            take_row_arrays(d, a.take);
            take->rows = true;
        }
    }
    // Adopted matrix arrays bring their own room: the present ones are not grown.
    status = lp_grow(env, lp, (int)need_cols, (int)need_rows, take->matrix ? 0 : (int)need_nz,
                     had_colnames ? (int)colbytes : 0, had_rownames ? (int)rowbytes : 0);
    if (status) return status;
    d = lp->data;
    // The reader's column and row arrays are taken when they hold the grown capacities.
    take->cols = take->cols || (a.take && a.take->col_room >= d->col_capacity);
    take->rows = take->rows || (a.take && a.take->row_room >= d->row_capacity);
    // So are the names of a kind the problem holds none of, with pointer arrays of the same
    // room, when their store has the room fresh_names would give.
    if (take->cols && a.colnames && !had_colnames) {
        const int64_t size = name_store_size(colbytes, d->col_capacity, a.cols);
        if (size <= a.take->colstore_room && size <= (INT_MAX & ~3)) take->colstore = (int)size;
    }
    if (take->rows && a.rownames && !had_rownames) {
        const int64_t size = name_store_size(rowbytes, d->row_capacity, a.rows);
        if (size <= a.take->rowstore_room && size <= (INT_MAX & ~3)) take->rowstore = (int)size;
    }
    bool fresh_cols = false;
    if (a.rngval && !d->rngval && !take->rows) {
        // Zeroed: the kept model reads these as the ranges of its rows should the copy fail.
        d->rngval = alloc_zeroed<double>((size_t)d->row_capacity);
        if (!d->rngval) return QVRERR_NO_MEMORY;
    }
    if (a.colnames && !had_colnames && !take->colstore) {
        drop_names(&d->colnames, &d->colname_store, &d->colname_store_capacity);
        status = fresh_names(&d->colnames, &d->colname_store, &d->colname_store_capacity,
                             d->col_capacity, a.cols, colbytes);
        if (status) return status;
        fresh_cols = true;
    }
    if (a.rownames && !had_rownames && !take->rowstore) {
        drop_names(&d->rownames, &d->rowname_store, &d->rowname_store_capacity);
        status = fresh_names(&d->rownames, &d->rowname_store, &d->rowname_store_capacity,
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
int copy_into(Environment *env, Problem *lp, const LpArrays &a, const Takeover &take) {
    LpData *d = lp->data;
    if (take.matrix) {
        take_array(&d->matind, &a.take->matind);
        take_array(&d->matval, &a.take->matval);
        d->nz_capacity = (int)a.take->nz_room;
    }
    if (take.cols) take_col_arrays(d, a.take);
    if (take.rows) take_row_arrays(d, a.take);
    if (d->rngval && !a.rngval) mem_free(&d->rngval);
    if (!a.colnames || take.colstore)
        drop_names(&d->colnames, &d->colname_store, &d->colname_store_capacity);
    if (!a.rownames || take.rowstore)
        drop_names(&d->rownames, &d->rowname_store, &d->rowname_store_capacity);
    if (take.colstore) {
        take_array(&d->colnames, &a.take->colname);
        take_array(&d->colname_store, &a.take->colstore);
        d->colname_store_capacity = take.colstore;
    }
    if (take.rowstore) {
        take_array(&d->rownames, &a.take->rowname);
        take_array(&d->rowname_store, &a.take->rowstore);
        d->rowname_store_capacity = take.rowstore;
    }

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

    if (a.rows > 0 && !take.rows) {
        std::memcpy(d->rhs, a.rhs, (size_t)a.rows * sizeof(double));
        std::memcpy(d->sense, a.sense, (size_t)a.rows);
        if (a.rngval) std::memcpy(d->rngval, a.rngval, (size_t)a.rows * sizeof(double));
    }
    if (a.rownames && !take.rowstore) lay_names(d->rownames, d->rowname_store, a.rownames, a.rows);
    if (a.cols > 0 && !take.cols) {
        std::memcpy(d->obj, a.obj, (size_t)a.cols * sizeof(double));
        std::memcpy(d->lb, a.lb, (size_t)a.cols * sizeof(double));
        std::memcpy(d->ub, a.ub, (size_t)a.cols * sizeof(double));
        std::memcpy(d->matbeg, a.beg, (size_t)a.cols * sizeof(int));
    }
    // Kept entries (value not zero) are packed from the column's own begin; taken arrays are
    // packed in place, which moves entries only behind a dropped one (a taken count array is
    // read for a column before its new count is written). Taken begins and counts are read
    // where the problem holds them, since growth may have moved them.
    const int *beg = take.cols ? d->matbeg : a.beg, *cnt = take.cols ? d->matcnt : a.cnt;
    bool any_entry = false;
    for (int j = 0; j < a.cols; ++j) {
        int b = beg[j], k = b;
        for (int e = b; e < b + cnt[j]; ++e) {
            if (!(std::fabs(a.val[e]) > 0.0)) continue;
            if (k != e || !take.matrix) {
                d->matind[k] = a.ind[e];
                d->matval[k] = a.val[e];
            }
            ++k;
        }
        d->matcnt[j] = k - b;
        any_entry = any_entry || k > b;
    }
    if (a.colnames && !take.colstore) lay_names(d->colnames, d->colname_store, a.colnames, a.cols);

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
    int status = check_model(env, a);
    // The list check covers the entries (it needs rows to address); without it the span check
    // scans them.
    const bool lists_cover = a.check_lists && a.rows > 0;
    if (!status) status = check_spans(env, a, !lists_cover, &span);
    // DATACHECK adds the costlier list checks: ascending begins, duplicate entries.
    const bool lists_checked = a.check_lists || env->lp_settings->datacheck;
    if (!status && lists_checked)
        status = lp_check_counted_lists(env, 'r', a.rows, a.cols, a.beg, a.cnt, a.ind, a.val);
    if (status) return status;
    // The matrix arrays are taken over when they hold the range columns behind the last
    // column; the reader that built them keeps them otherwise. Packing them in place needs
    // columns that do not overlap, which the list check has proven.
    Takeover take = {false, false, false, 0, 0};
    if (lists_checked && a.take && a.take->nz_room <= INT_MAX) {
        int64_t ranged = 0;
        for (int i = 0; i < a.rows; ++i) ranged += a.sense[i] == 'R';
        take.matrix = span + ranged <= a.take->nz_room && a.take->nz_room > 0;
    }
    // The empty cache of the new model exists before anything is written, and replaces the
    // old one (with whatever was pending) only when the copy succeeded.
    PendingCache *cache = nullptr;
    status = lp_cache_create(&cache, a.cols, a.rows);
    // Pending items are applied first: the room is measured on the model as it stands. The
    // MIP and quadratic parts are dropped only once the room is there, so a failure leaves a
    // MIP or QP as it was.
    if (!status && lp->type != PROB_LP) status = lp_make_current(env, lp);
    if (!status) status = reserve_copy_room(env, lp, a, span, &take);
    if (!status) status = make_plain_lp(env, lp);
    if (!status) status = copy_into(env, lp, a, take);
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

}  // namespace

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
                                     matind, matval, lb, ub, rngval, colname, rowname, false,
                                     nullptr});
    return status;
}

int lp_copy_lp_from_reader(Environment *env, Problem *lp, int numcols, int numrows, int objsen,
                           ReaderArrays *r, bool check_lists) {
    int status = 0;
    if (numcols < 0 || numrows < 0) status = QVRERR_BAD_ARGUMENT;
    else if (!r || !r->obj || !r->rhs || !r->sense || !r->matbeg || !r->matcnt || !r->matind ||
             !r->matval || !r->lb || !r->ub)
        status = QVRERR_NULL_POINTER;
    else
        status = copy_model(env, lp,
                            LpArrays{numcols, numrows, objsen, r->obj, r->rhs, r->sense,
                                     r->matbeg, r->matcnt, r->matind, r->matval, r->lb, r->ub,
                                     r->rngval, r->colname, r->rowname, check_lists, r});
    return status;
}

void lp_install_model(Environment *env, Problem *lp, Problem **staged) {
    Problem *next = *staged;
    LpData *d = lp->data;
    if (env->lp_settings->datacheck) {
        if (d->ctype) msg_print(env->chan_warning, "Freeing MIP data.\n");
        if (lp->qp) msg_print(env->chan_warning, "Freeing QP data.\n");
        if (lp->qconstrs) msg_print(env->chan_warning, "Freeing QCONSTR data.\n");
    }
    // The records derived from the old model go while it is still in place.
    lp_note_change(env, lp, ChangeCode::ModelReplaced);
    // The models trade places; the problem's own name and the simplex's working state stay.
    std::swap(*d, *next->data);
    const LpData *old = next->data;
    std::swap(d->name, next->data->name);
    d->rfile_mult = old->rfile_mult;
    d->cfile_mult = old->cfile_mult;
    d->tol_adapt = old->tol_adapt;
    d->feas_tol_param = old->feas_tol_param;
    d->opt_tol_param = old->opt_tol_param;
    d->feas_tol_work = old->feas_tol_work;
    d->opt_tol_work = old->opt_tol_work;
    std::swap(lp->type, next->type);
    std::swap(lp->qp, next->qp);
    std::swap(lp->qconstrs, next->qconstrs);
    std::swap(lp->mip, next->mip);
    lp_free_problem(env, staged);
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

void lp_take_obj_name(Problem *lp, char **objname) {
    mem_free(&lp->data->objname);
    lp->data->objname = *objname;
    *objname = nullptr;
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
