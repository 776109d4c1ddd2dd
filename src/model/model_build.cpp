// Building a new problem from a model record in one step.
//
// The problem adopts the record's arrays. Each kind of item (columns, rows, entries) of a
// file's model gets as its capacity what the problem needs (the items and one range column,
// with its entry, per ranged row) and the growth parameters' room, or the record's room when
// that holds the need but not the growth room; an array with less room than the need is
// grown. Names are adopted with their store when it holds the room
// a problem keeps for them, and copied into a fresh store otherwise. The checks of a model
// copy run first, so a model that a copy would refuse is refused the same way, before
// anything is built.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/changes.h"
#include "model/growth.h"
#include "model/mip_ops.h"
#include "model/model.h"
#include "model/model_copy.h"
#include "model/model_data.h"
#include "model/operations.h"
#include "model/quadratic.h"
#include "model/sub_records.h"
#include "model/validate.h"

namespace {

constexpr int64_t kMaxCapacity = INT_MAX;
constexpr int64_t kMaxStore = INT_MAX & ~int64_t(3);

// The capacity of one kind of item: need and the growth room, or less where the record's
// arrays hold need but not that room.
int capacity_for(int64_t room, int64_t need, int growth) {
    int64_t cap = need + std::max(growth, 0);
    if (room >= need) cap = std::min(cap, room);
    return (int)std::min(cap, kMaxCapacity);
}

// Grows *p to cap entries when it holds fewer (room); an absent array stays absent.
template <class T> int fit(T **p, int64_t room, int cap) {
    if (!*p || room >= cap) return 0;
    return realloc_array(p, (size_t)cap) ? 0 : QVRERR_NO_MEMORY;
}

// A new problem record holding the model's sizes and no arrays yet; the defaults of a fresh
// problem.
int new_record(Environment *env, const ModelData *m, Problem **out) {
    Problem *lp = alloc_zeroed<Problem>(1);
    LpData *d = alloc_zeroed<LpData>(1);
    if (!lp || !d) {
        mem_free(&lp);
        mem_free(&d);
        return QVRERR_NO_MEMORY;
    }
    lp->self = lp;
    lp->owner = lp;
    lp->env = env;
    lp->status = SOLSTAT_NEW;
    lp->type = PROB_LP;
    lp->data = d;
    lp_sync_simplex_view(lp);
    d->rows = m->rows;
    d->cols = m->cols;
    d->objsen = m->objsen;
    d->range_end = d->slack_end = d->artificial_end = m->cols;
    d->unit_structure = -1;
    d->col_default_counter = -1;
    d->row_default_counter = -1;
    d->scaling_mode = -1;
    lp->factor_sizing = FactorSizing{run_lp(env)->rfilemul, run_lp(env)->cfilemul, 1, 1};
    *out = lp;
    return 0;
}

// The names of one kind into the problem: adopted with their store when it holds size bytes
// (the room a problem keeps; with trust, whatever room the record gives), else laid into a
// fresh store. The pointer array, of ptr_room entries, gets cap entries.
int take_names(char ***names, char **store, int64_t ptr_room, int64_t room, int64_t bytes,
               int count, int cap, bool trust, char ***to_names, char **to_store,
               int *to_capacity) {
    const int64_t size = trust ? std::min(room, kMaxStore) : lp_name_store_size(bytes, cap, count);
    const bool adopt = room > 0 && room >= size && size <= kMaxStore;
    if (!adopt && !trust) {
        int status = lp_fresh_names(to_names, to_store, to_capacity, cap, count, bytes);
        if (status) return status;
        lp_lay_names(*to_names, *to_store, *names, count);
        return 0;
    }
    if (!adopt) return 0;   // trusted names without a store: none
    *to_names = std::exchange(*names, nullptr);
    *to_store = std::exchange(*store, nullptr);
    *to_capacity = (int)size;
    return fit(to_names, ptr_room, cap);
}

// The LP part of the model into a new problem record: checks, capacities, arrays, names, the
// internal columns and the pending cache.
int build_lp(Environment *env, ModelData *m, ModelChecks checks, Problem **out) {
    const LpArrays a{m->cols,   m->rows, m->objsen, m->obj,    m->rhs,   m->sense,
                     m->matbeg, m->matcnt, m->matind, m->matval, m->lb, m->ub,
                     m->rngval, m->colname, m->rowname};
    const bool trust = checks == ModelChecks::None;
    int64_t span = m->cols > 0 ? (int64_t)m->matbeg[m->cols - 1] + m->matcnt[m->cols - 1] : 0;
    int status = 0;
    if (!trust) {
        status = lp_check_model_values(env, a);
        // The list check covers the entries (it needs rows to address); without it the span
        // check scans them. DATACHECK adds the list checks to a text file's model.
        const bool lists = checks == ModelChecks::Lists || run_lp(env)->datacheck;
        const bool lists_cover = checks == ModelChecks::Lists && m->rows > 0;
        if (!status) status = lp_check_column_spans(env, a, !lists_cover, &span);
        if (!status && lists)
            status = lp_check_counted_lists(env, 'r', a.rows, a.cols, a.beg, a.cnt, a.ind, a.val);
        if (status) return status;
    }
    int64_t colbytes = 0, rowbytes = 0;
    if (!trust && m->colname) colbytes = lp_name_bytes(m->colname, m->cols);
    if (!trust && m->rowname) rowbytes = lp_name_bytes(m->rowname, m->rows);
    if (colbytes > INT_MAX || rowbytes > INT_MAX) return Err::ProblemTooLarge;
    int ranged = 0;
    for (int i = 0; m->rngval && i < m->rows; ++i) ranged += m->sense[i] == 'R';
    const int64_t need_cols = std::max<int64_t>((int64_t)m->cols + ranged, 1);
    const int64_t need_rows = std::max<int64_t>(m->rows, 1);
    const int64_t need_nz = std::max<int64_t>(span + ranged, 1);
    if (need_cols > INT_MAX || need_nz > INT_MAX) return Err::ProblemTooLarge;
    // Entries of value 0 leave a checked model; they are moved up within their own column in
    // place when the columns lie in order without overlap, and copied into fresh arrays when
    // they do not.
    const bool in_place = trust || lp_columns_in_order(m->cols, m->matbeg, m->matcnt);

    // The library's own arrays come with the capacities it chose; none can be 0.
    if (trust && (m->col_room < 1 || m->row_room < 1 || m->nz_room < 1)) return Err::ZeroCapacity;

    Problem *lp = nullptr;
    status = new_record(env, m, &lp);
    if (status) return status;
    *out = lp;
    LpData *d = lp->data;
    const LpSettings *s = run_lp(env);
    if (trust) {
        d->col_capacity = (int)std::min(m->col_room, kMaxCapacity);
        d->row_capacity = (int)std::min(m->row_room, kMaxCapacity);
        d->nz_capacity = (int)std::min(m->nz_room, kMaxCapacity);
    } else {
        d->col_capacity = capacity_for(m->col_room, need_cols, s->colgrowth);
        d->row_capacity = capacity_for(m->row_room, need_rows, s->rowgrowth);
        d->nz_capacity = capacity_for(in_place ? m->nz_room : 0, need_nz, s->nzgrowth);
    }
    d->name = m->probname ? std::exchange(m->probname, nullptr) : mem_strdup("");
    d->obj = std::exchange(m->obj, nullptr);
    d->lb = std::exchange(m->lb, nullptr);
    d->ub = std::exchange(m->ub, nullptr);
    d->matbeg = std::exchange(m->matbeg, nullptr);
    d->matcnt = std::exchange(m->matcnt, nullptr);
    d->rhs = std::exchange(m->rhs, nullptr);
    d->sense = std::exchange(m->sense, nullptr);
    d->rngval = std::exchange(m->rngval, nullptr);
    if (!d->name) return QVRERR_NO_MEMORY;
    for (double **p : {&d->obj, &d->lb, &d->ub})
        if ((status = fit(p, m->col_room, d->col_capacity))) return status;
    for (int **p : {&d->matbeg, &d->matcnt})
        if ((status = fit(p, m->col_room, d->col_capacity))) return status;
    if ((status = fit(&d->rhs, m->row_room, d->row_capacity)) ||
        (status = fit(&d->sense, m->row_room, d->row_capacity)) ||
        (status = fit(&d->rngval, m->row_room, d->row_capacity)))
        return status;
    if (in_place) {
        d->matind = std::exchange(m->matind, nullptr);
        d->matval = std::exchange(m->matval, nullptr);
        if ((status = fit(&d->matind, m->nz_room, d->nz_capacity)) ||
            (status = fit(&d->matval, m->nz_room, d->nz_capacity)))
            return status;
    } else {
        d->matind = alloc_array<int>((size_t)d->nz_capacity);
        d->matval = alloc_array<double>((size_t)d->nz_capacity);
        if (!d->matind || !d->matval) return QVRERR_NO_MEMORY;
    }
    if (m->colname) {
        status = take_names(&m->colname, &m->colstore, m->col_room, m->colstore_room, colbytes,
                            m->cols, d->col_capacity, trust, &d->colnames, &d->colname_store,
                            &d->colname_store_capacity);
        if (status) return status;
    }
    if (m->rowname) {
        status = take_names(&m->rowname, &m->rowstore, m->row_room, m->rowstore_room, rowbytes,
                            m->rows, d->row_capacity, trust, &d->rownames, &d->rowname_store,
                            &d->rowname_store_capacity);
        if (status) return status;
    }

    if (!trust) {
        // Kept entries (value not zero) are packed from the column's own begin; in place this
        // moves entries only behind a dropped one, within the column.
        const int *ind = in_place ? d->matind : m->matind;
        const double *val = in_place ? d->matval : m->matval;
        for (int j = 0; j < m->cols; ++j) {
            int b = d->matbeg[j], k = b;
            for (int e = b, end = b + d->matcnt[j]; e < end; ++e) {
                if (!(std::fabs(val[e]) > 0.0)) continue;
                d->matind[k] = ind[e];
                d->matval[k] = val[e];
                ++k;
            }
            d->matcnt[j] = k - b;
        }
    }
    status = lp_build_range_columns(lp);
    if (!status) status = lp_build_slack_columns(lp);
    if (!status) status = lp_cache_create(&d->cache, m->cols, m->rows);
    if (!status) lp_set_type_from_data(lp);
    return status;
}

// Column types: checked under DATACHECK as a copy checks them, then adopted with the column
// capacity, every column past the structural ones continuous.
int build_ctype(Environment *env, Problem *lp, ModelData *m, ModelChecks checks) {
    LpData *d = lp->data;
    int status = 0;
    if (checks != ModelChecks::None && lp_datacheck_on(env))
        status = lp_check_ctypes(env, d->cols, m->ctype);
    if (!status) status = fit(&m->ctype, m->col_room, d->col_capacity);
    if (status) return status;
    char *ctype = std::exchange(m->ctype, nullptr);
    std::fill(ctype + d->cols, ctype + d->col_capacity, 'C');
    return mip_ctype_install_continuous(env, lp, ctype);
}

// The parts after the LP: each through the copy function that checks and installs it.
int build_parts(Environment *env, Problem *lp, ModelData *m, ModelChecks checks) {
    int status = 0;
    lp->data->objname = std::exchange(m->objname, nullptr);
    if (m->ctype) status = build_ctype(env, lp, m, checks);
    if (!status && m->numsos > 0)
        status = mip_copy_read_sos(env, lp, m->numsos, m->numsosnz, m->sostype, m->sospri,
                                   m->sosbeg, m->sosind, m->soswt);
    const struct {
        RowPoolKind kind;
        const UserRowPool *rows;
    } pools[] = {{RowPoolKind::UserCuts, m->user_cuts},
                 {RowPoolKind::LazyConstraints, m->lazy_constraints}};
    for (const auto &p : pools) {
        if (status || !p.rows || p.rows->rcnt < 1) continue;
        status = mip_rowpool_append(env, lp, p.kind, p.rows->rcnt, p.rows->nzcnt, p.rows->rhs,
                                    p.rows->sense, p.rows->beg, p.rows->ind, p.rows->val);
    }
    if (!status && model_data_q_entries(m) > 0)
        status = qp_copy_quad(env, lp, m->qbeg, m->qcnt, m->qind, m->qval);
    else if (!status && !m->qbeg && m->qval && m->q_room > 0)
        status = qp_copy_qpsep(env, lp, m->qval);
    // The problem takes the quadratic constraints; its type follows them.
    if (!status && m->qcset) {
        lp->qconstrs = std::exchange(m->qcset, nullptr);
        lp_note_change(env, lp, ChangeCode::QuadraticConstraintsChanged);
        lp_set_type_from_data(lp);
    }
    return status;
}

}  // namespace

int lp_build_model(Environment *env, ModelData **model, ModelChecks checks, Problem **out,
                   OwnedDestroyFn destroy) {
    ModelData *m = *model;
    Problem *lp = nullptr;
    int status = 0;
    *out = nullptr;
    if (!env_is_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else if (!m) status = QVRERR_NULL_POINTER;
    else if (m->cols < 0 || m->rows < 0) status = QVRERR_BAD_ARGUMENT;
    else if (!m->obj || !m->rhs || !m->sense || !m->matbeg || !m->matcnt || !m->matind ||
             !m->matval || !m->lb || !m->ub)
        status = QVRERR_NULL_POINTER;
    if (!status) status = build_lp(env, m, checks, &lp);
    if (!status) status = lp_register_owned(env, lp, destroy);
    if (!status) status = build_parts(env, lp, m, checks);
    if (status) lp_free_model_problem(env, &lp);
    model_data_free(model);
    *out = lp;
    return status;
}
