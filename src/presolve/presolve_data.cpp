// The presolve record: creation and loading of the working model, release, the entry pool,
// the pushes of postsolve entries, row activity limits and the filtered transpose.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "ext/ext.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/quadratic.h"
#include "presolve/presolve.h"
#include "presolve/presolve_mip.h"
#include "presolve/presolve_mip_rows.h"
#include "presolve/presolve_qp.h"
#include "presolve/qc_conic.h"

namespace {

// Entries smaller than this are dropped from the working model.
constexpr double kDropTol = 1e-13;
// Source lines between asking for a line's append places and writing them.
constexpr int kTransposeAhead = 8;

// Cut-pool records start with their row count.
int pool_rows(const void *pool) { return pool ? *static_cast<const int *>(pool) : 0; }

// Copies a name store and rebases the pointers into it; names outside the store are copied
// behind it. Returns QVRERR_NO_MEMORY on failure.
int copy_names(char **src_names, const char *src_store, int src_size, int count, int cap,
               int store_size, char ***out_names, char **out_store) {
    char **names = alloc_zeroed<char *>(cap);
    char *store = alloc_zeroed<char>(store_size);
    if (!names || !store) {
        mem_free(&names);
        mem_free(&store);
        return QVRERR_NO_MEMORY;
    }
    if (src_store && src_size > 0) std::memcpy(store, src_store, std::min(src_size, store_size));
    for (int k = 0; k < count; ++k) {
        const char *s = src_names[k];
        if (s && s >= src_store && s < src_store + src_size) names[k] = store + (s - src_store);
    }
    *out_names = names;
    *out_store = store;
    return 0;
}

}  // namespace

// ---- Pool -------------------------------------------------------------------------------

void *pre_pool_block(PresolveData *p, long bytes) {
    void *block = mem_alloc_aligned(bytes > 0 ? (size_t)bytes : 1);
    PoolBlockLink *link = alloc_zeroed<PoolBlockLink>(1);
    if (!block || !link) {
        mem_free(&block);
        mem_free(&link);
        return nullptr;
    }
    link->block = block;
    link->next = p->pool_blocks;
    p->pool_blocks = link;
    return block;
}

void pre_pool_free(PresolveData *p) {
    PoolBlockLink *link = p->pool_blocks;
    while (link) {
        PoolBlockLink *next = link->next;
        mem_free(&link->block);
        mem_free(&link);
        link = next;
    }
    p->pool_blocks = nullptr;
    if (p->pool) {
        p->pool->entry_block = nullptr;
        p->pool->val_block = nullptr;
        p->pool->ind_block = nullptr;
    }
}

namespace {

// Frees one pool block and its link.
void pool_drop_block(PresolveData *p, void *block) {
    for (PoolBlockLink **at = &p->pool_blocks; *at; at = &(*at)->next) {
        if ((*at)->block != block) continue;
        PoolBlockLink *link = *at;
        *at = link->next;
        mem_free(&link->block);
        mem_free(&link);
        return;
    }
}

}  // namespace

void pre_pool_trim(PresolveData *p) {
    PostsolvePool *pool = p->pool;
    if (!pool) return;
    if (pool->entry_block && pool->entries_used == 0) {
        pool_drop_block(p, pool->entry_block);
        pool->entry_block = nullptr;
    }
    if (pool->val_block && pool->vals_used == 0) {
        pool_drop_block(p, pool->val_block);
        pool->val_block = nullptr;
    }
    if (pool->ind_block && pool->inds_used == 0) {
        pool_drop_block(p, pool->ind_block);
        pool->ind_block = nullptr;
    }
}

int pre_pool_init(PresolveData *p, int rows, int cols, int nnz, double fraction) {
    PostsolvePool *pool = p->pool;
    pool->entry_cap = (int)(fraction * (rows + cols)) + 1;
    pool->val_cap = pool->ind_cap = (int)(fraction * nnz) + 8;
    pool->entries_used = pool->vals_used = pool->inds_used = 0;
    pool->entry_block = pre_pool_block(p, (long)pool->entry_cap * sizeof(PostsolveEntry));
    pool->val_block =
        static_cast<double *>(pre_pool_block(p, (long)pool->val_cap * sizeof(double)));
    pool->ind_block = static_cast<int *>(pre_pool_block(p, (long)pool->ind_cap * sizeof(int)));
    if (!pool->entry_block || !pool->val_block || !pool->ind_block) {
        pre_pool_free(p);
        return QVRERR_NO_MEMORY;
    }
    return 0;
}

// n items from a value or index block of the pool, or from a fresh block of cap items (of
// n, when more) once the current one runs short; NULL when no block can be had.
template <class T> static T *pool_slice(PresolveData *p, T **block, int *used, int cap, int n) {
    if (*block && *used + n < cap) {
        T *slice = *block + *used;
        *used += n;
        return slice;
    }
    int size = std::max(cap, n);
    T *fresh = static_cast<T *>(pre_pool_block(p, (long)size * sizeof(T)));
    if (!fresh) return nullptr;
    *block = fresh;
    *used = n;
    return fresh;
}

PostsolveEntry *pre_pool_take(PresolveData *p, int n) {
    PostsolvePool *pool = p->pool;
    const size_t esize = p->is_mip ? sizeof(MipPostsolveEntry) : sizeof(PostsolveEntry);
    char *entry;
    if (pool->entry_block && pool->entries_used < pool->entry_cap) {
        entry = static_cast<char *>(pool->entry_block) + esize * pool->entries_used++;
    } else {
        void *b = pre_pool_block(p, (long)pool->entry_cap * sizeof(PostsolveEntry));
        if (!b) return nullptr;
        pool->entry_block = b;
        pool->entries_used = 1;
        entry = static_cast<char *>(b);
    }
    double *val = nullptr;
    int *ind = nullptr;
    if (n > 0) {
        val = pool_slice(p, &pool->val_block, &pool->vals_used, pool->val_cap, n);
        if (!val) return nullptr;
        ind = pool_slice(p, &pool->ind_block, &pool->inds_used, pool->ind_cap, n);
        if (!ind) return nullptr;
    }
    if (p->is_mip) {
        MipPostsolveEntry *e = reinterpret_cast<MipPostsolveEntry *>(entry);
        e->ind = ind;
        e->val = val;
    } else {
        PostsolveEntry *e = reinterpret_cast<PostsolveEntry *>(entry);
        e->ind = ind;
        e->val = val;
    }
    return reinterpret_cast<PostsolveEntry *>(entry);
}

// ---- Pushes -----------------------------------------------------------------------------

// State of a column removed at value v: at an original bound or at another value.
static void set_removed_state(PresolveData *p, int col, double v) {
    if (p->col_state[col] == PCS_MERGED) return;
    if (col >= p->ncols_orig) {
        p->col_state[col] = PCS_VALUE;
    } else if (std::fabs(v - p->orig_lb[col]) <= kPreAtBound) {
        p->col_state[col] = PCS_LP_AT_LB;
    } else if (std::fabs(v - p->orig_ub[col]) <= kPreAtBound) {
        p->col_state[col] = PCS_LP_AT_UB;
    } else {
        p->col_state[col] = PCS_VALUE;
    }
}

int pre_push_removal(PresolveData *p, int index, int kind, int n, const int *other_count,
                     const int *beg, const int *end, const int *ind, const double *val,
                     double cost_or_rhs, double lower, double upper, int which) {
    PostsolveEntry *e = pre_pool_take(p, n);
    if (!e) return QVRERR_NO_MEMORY;
    double v = which == 0 ? lower : which == 1 ? upper : 0.0;
    if (which != -1) set_removed_state(p, index, v);
    e->kind = kind;
    e->index = index;
    e->count = n;
    if (which == -1) e->row = {cost_or_rhs, lower, upper};
    else e->col = {cost_or_rhs, lower, upper};
    if (n > 0) {
        int k = 0;
        for (int q = beg[index]; q < end[index] && k < n; ++q) {
            if (other_count[ind[q]] <= 0) continue;
            e->ind[k] = ind[q];
            e->val[k++] = val[q];
        }
        e->count = k;
    }
    const bool at_value = kind == RK_FIXED || kind == RK_AT_LOWER || kind == RK_AT_UPPER;
    if (p->q_diag && at_value) e->col.cost += p->q_diag[index] * v;
    e->prev = p->stack;
    p->stack = e;
    // The column's Q row follows, so that postsolve adds its Q x before the linear part.
    if (p->q_len && at_value && p->q_len[index] > 1) return pre_push_quadratic_row(p, index);
    return 0;
}

int pre_record_fixed_value(PresolveData *p, int col, double value) {
    if (p->col_state[col] != PCS_MERGED && col < p->ncols_orig) {
        if (std::fabs(value - p->orig_lb[col]) <= kPreAtBound) {
            p->col_state[col] = PCS_MIP_AT_LB;
            return 0;
        }
        if (std::fabs(value - p->orig_ub[col]) <= kPreAtBound) {
            p->col_state[col] = PCS_MIP_AT_UB;
            return 0;
        }
    }
    MipPostsolveEntry *e = reinterpret_cast<MipPostsolveEntry *>(pre_pool_take(p, 0));
    if (!e) return QVRERR_NO_MEMORY;
    if (p->col_state[col] != PCS_MERGED) p->col_state[col] = PCS_VALUE;
    e->col = col;
    e->count = -1;
    e->value = value;
    e->prev = p->mip_list;
    p->mip_list = e;
    return 0;
}

int pre_push_triple(PresolveData *p, int kind, int index, int i1, double c1, int i2, double c2,
                    int i3, double c3) {
    PostsolveEntry *raw = pre_pool_take(p, 3);
    if (!raw) return QVRERR_NO_MEMORY;
    if (kind == RK_DUPLICATE || kind == RK_DUPLICATE_SPLIT) {
        p->col_state[index] = PCS_MERGED;
        p->col_state[i3] = PCS_MERGED;
    }
    if (p->is_mip) {
        MipPostsolveEntry *e = reinterpret_cast<MipPostsolveEntry *>(raw);
        e->col = index;
        e->count = 3;
        e->value = 0.0;
        e->ind[0] = kind == RK_DUPLICATE_SPLIT ? -3 : -4;
        e->val[0] = c1;
        e->ind[1] = i1;
        e->val[1] = c2;
        e->ind[2] = i3;
        e->val[2] = c3;
        e->prev = p->mip_list;
        p->mip_list = e;
        (void)i2;
        return 0;
    }
    raw->kind = kind;
    raw->index = index;
    raw->count = 3;
    raw->col = {0.0, 0.0, 0.0};   // no payload: the pairs hold everything
    raw->ind[0] = i1;
    raw->val[0] = c1;
    raw->ind[1] = i2;
    raw->val[1] = c2;
    raw->ind[2] = i3;
    raw->val[2] = c3;
    raw->prev = p->stack;
    p->stack = raw;
    return 0;
}

int pre_push_created(PresolveData *p, int index, double value) {
    PostsolveEntry *e = pre_pool_take(p, 0);
    if (!e) return QVRERR_NO_MEMORY;
    e->kind = RK_CONE_SHIFT;
    e->index = index;
    e->count = 0;
    e->cone = {value, {0.0, 0.0}};
    e->prev = p->stack;
    p->stack = e;
    return 0;
}

// ---- Activity limits and transpose ------------------------------------------------------

// The bounds the activity limits take: pushed outward by a few units in the last place, so
// that the limits are never tighter than the exact ones; an infinite bound gives 0.0 and is
// counted instead.
static inline double activity_upper(double u) {
    return u >= kPreInf ? 0.0 : u * (u > 0 ? 1.0000000000000002 : 0.9999999999999997);
}
static inline double activity_lower(double l) {
    return l <= -kPreInf ? 0.0 : l * (l > 0 ? 0.9999999999999997 : 1.0000000000000002);
}

namespace {

// Adds column entry a to the limits of its row, from the column's outward-pushed bounds u and
// l and whether they are infinite.
template <class Limits>
inline void add_entry(Limits &r, double a, double u, double l, bool uinf, bool linf) {
    if (a > 0) {
        if (uinf) ++r.max_inf; else r.max_act += a * u;
        if (linf) ++r.min_inf; else r.min_act += a * l;
    } else {
        if (linf) ++r.max_inf; else r.max_act += a * l;
        if (uinf) ++r.min_inf; else r.min_act += a * u;
    }
}

// The limits of the rows into lim[0..m) (zero on entry), column by column in index order.
template <class Limits> void column_limits(const PresolveData *p, Limits lim) {
    for (int j = 0; j < p->ncols; ++j) {
        if (p->col_count[j] < 1) continue;
        const bool uinf = p->ub[j] >= kPreInf, linf = p->lb[j] <= -kPreInf;
        const double u = activity_upper(p->ub[j]), l = activity_lower(p->lb[j]);
        for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
            const int i = p->row_ind[q];
            if (p->row_count[i] < 1) continue;
            auto &&r = lim[i];
            add_entry(r, p->col_val[q], u, l, uinf, linf);
        }
    }
}

}  // namespace

void pre_row_activity_bounds(PresolveData *p) {
    const int m = p->nrows;
    // Every row's limits start at 0 and take the entries in the same order either way.
    RowLimits *packed = alloc_zeroed<RowLimits>(std::max(m, 1));
    if (packed) {
        column_limits(p, packed);
        for (int i = 0; i < m; ++i) {
            p->max_act[i] = packed[i].max_act;
            p->min_act[i] = packed[i].min_act;
            p->max_inf[i] = packed[i].max_inf;
            p->min_inf[i] = packed[i].min_inf;
        }
        mem_free(&packed);
        return;
    }
    std::fill(p->max_act, p->max_act + m, 0.0);
    std::fill(p->min_act, p->min_act + m, 0.0);
    std::fill(p->max_inf, p->max_inf + m, 0);
    std::fill(p->min_inf, p->min_inf + m, 0);
    column_limits(p, RowLimitArrays{p->max_act, p->min_act, p->max_inf, p->min_inf});
}

void pre_row_activity_one(PresolveData *p, int r) {
    RowLimits lim{0.0, 0.0, 0, 0};
    for (int q = p->row_beg[r]; q < p->row_end[r]; ++q) {
        const int j = p->row_col[q];
        if (p->col_count[j] < 1) continue;
        add_entry(lim, p->row_val[q], activity_upper(p->ub[j]), activity_lower(p->lb[j]),
                  p->ub[j] >= kPreInf, p->lb[j] <= -kPreInf);
    }
    p->max_act[r] = lim.max_act;
    p->min_act[r] = lim.min_act;
    p->max_inf[r] = lim.max_inf;
    p->min_inf[r] = lim.min_inf;
}

void pre_transpose_filtered(int target_lines, int source_lines, const int *target_count,
                            const int *src_beg, const int *src_end, const int *src_ind,
                            const double *src_val, int *dst_beg, int *dst_end, int *dst_ind,
                            double *dst_val, double tol) {
    // dst_beg[t + 1] is the append cursor of line t; afterwards it is the end of line t.
    int start = 0;
    dst_beg[0] = 0;
    for (int t = 0; t < target_lines; ++t) {
        const int room = target_count[t] > 0 ? target_count[t] : 0;
        dst_beg[t + 1] = start;
        dst_end[t] = start + room;
        start += room;
    }
    // The targets of consecutive entries lie all over: the append places of the entries of
    // the line a few ahead are asked for before they are written.
    for (int s = 0; s < source_lines; ++s) {
        if (s + kTransposeAhead < source_lines) {
            const int sa = s + kTransposeAhead;
            for (int q = src_beg[sa]; q < src_end[sa]; ++q) {
                const int at = dst_beg[src_ind[q] + 1];
                __builtin_prefetch(dst_ind + at, 1);
                __builtin_prefetch(dst_val + at, 1);
            }
        }
        for (int q = src_beg[s]; q < src_end[s]; ++q) {
            if (!(std::fabs(src_val[q]) > tol)) continue;
            const int t = src_ind[q];
            if (target_count[t] <= 0) continue;
            const int pos = dst_beg[t + 1]++;
            dst_ind[pos] = s;
            dst_val[pos] = src_val[q];
        }
    }
}

// ---- Release ----------------------------------------------------------------------------

void pre_release_work(Problem *lp, int keep_row_copy) {
    PresolveData *p = lp ? lp->presolve : nullptr;
    if (!p) return;
    mem_free(&p->min_act);
    mem_free(&p->max_inf);
    mem_free(&p->min_inf);
    mem_free(&p->row_int_count);
    mem_free(&p->ref_point);
    pre_sweep_free(p);
    if (!keep_row_copy) {
        mem_free(&p->row_beg);
        mem_free(&p->row_end);
        mem_free(&p->row_col);
        mem_free(&p->row_val);
        mem_free(&p->max_act);
    }
}

void pre_release_arrays(Problem *lp) {
    PresolveData *p = lp ? lp->presolve : nullptr;
    if (!p) return;
    mem_free(&p->row_beg);
    mem_free(&p->row_end);
    mem_free(&p->row_col);
    mem_free(&p->row_val);
    mem_free(&p->max_act);
    mem_free(&p->col_end);
    mem_free(&p->row_count);
    mem_free(&p->col_count);
    mem_free(&p->dual_lb);
    mem_free(&p->dual_ub);
    mem_free(&p->agg_growth);
    mem_free(&p->protect);
    qc_cone_set_free(&p->qcp_rec);
    mem_free(&p->qcp_map);
    mem_free(&p->work_upper);
    mem_free(&p->work_lower);
    p->work_cap = 0;
}

int pre_free(Environment *env, Problem *lp) {
    if (!lp || !lp->presolve) return 0;
    PresolveData *p = lp->presolve;
    if (p->keep_state == PRE_KEEP_PROTECTED) return 2;
    if (p->reduced) {
        // The factor workspace multipliers grown on the reduced problem carry over.
        if (lp->data && p->reduced->data) {
            const FactorSizing &grown = p->reduced->factor_sizing;
            FactorSizing &own = lp->factor_sizing;
            own.rfile_mult = std::max(own.rfile_mult, grown.rfile_mult);
            own.cfile_mult = std::max(own.cfile_mult, grown.cfile_mult);
        }
        // Its optimisers' records are freed with it by the solve layer.
        lp_release_problem(env, lp, &p->reduced);
    }
    pre_release_work(lp, 0);
    pre_release_arrays(lp);
    mem_free(&p->col_beg);
    mem_free(&p->col_len);
    mem_free(&p->row_ind);
    mem_free(&p->col_val);
    mem_free(&p->lb);
    mem_free(&p->ub);
    mem_free(&p->rhs);
    mem_free(&p->obj);
    mem_free(&p->q_beg);
    mem_free(&p->q_len);
    mem_free(&p->q_ind);
    mem_free(&p->q_val);
    mem_free(&p->q_diag);
    mem_free(&p->sense);
    mem_free(&p->ctype);
    if (p->col_name_store) mem_free(&p->col_names);
    mem_free(&p->col_name_store);
    if (p->row_name_store) mem_free(&p->row_names);
    mem_free(&p->row_name_store);
    mem_free(&p->row_map);
    mem_free(&p->col_state);
    mem_free(&p->agg_growth);
    mem_free(&p->status_map);
    mem_free(&p->origin_map);
    mem_free(&p->bound_values);
    mem_free_and_null(&p->crush_list);
    mem_free_and_null(&p->merge_list);
    for (int t = 0; p->thread_work && t < p->threads; ++t) mem_free(&p->thread_work[t]);
    mem_free(&p->thread_work);
    mem_free(&p->bs_flags);
    qc_conic_free(&p->qc_record);
    pre_pool_free(p);
    mem_free(&p->pool);
    mem_free(&lp->presolve);
    return 0;
}

// ---- Creation and loading ---------------------------------------------------------------

// Loads the problem into the record. With load_bounds, the load-time bounds have already
// written the bounds the rows imply into lb and ub (structural columns) and marked the rows
// they show redundant with -1 in row_map: those rows are not loaded, and a MIP keeps the
// tightened bounds while an LP goes on from its own.
static int pre_load_problem(PresolveData *p, Problem *lp, bool load_bounds) {
    const LpData *d = lp->data;
    int m = p->nrows, n = p->ncols;
    for (int i = 0; i < m; ++i) {
        p->rhs[i] = d->rhs[i];
        p->sense[i] = d->sense[i] == 'R' ? 'E' : d->sense[i];
        p->row_count[i] = 0;
        if (!load_bounds) p->row_map[i] = 0;
    }
    const bool tightened = load_bounds && p->is_mip;
    for (int j = 0; j < n; ++j) {
        if (tightened && j < d->cols) {
            if (p->lb[j] > d->lb[j] + kPreAtBound || p->ub[j] < d->ub[j] - kPreAtBound)
                ++p->bounds_improved;
            continue;
        }
        p->lb[j] = d->lb[j];
        p->ub[j] = d->ub[j];
    }
    if (p->is_mip && d->ctype) {
        for (int j = 0; j < n; ++j) {
            p->ctype[j] = j < d->cols ? d->ctype[j] : 'C';
            if (p->ctype[j] == 'B') {
                p->lb[j] = std::max(0.0, p->lb[j]);
                p->ub[j] = std::min(1.0, p->ub[j]);
            }
        }
        pre_sos_mark_members(lp, p->ctype);
    }
    if (p->protect && lp->protected_cols) {
        const ProtectedColumns *pc = lp->protected_cols;
        for (int k = 0; k < pc->count; ++k)
            if (pc->cols[k] >= 0 && pc->cols[k] < n) p->protect[pc->cols[k]] = 1;
    }
    if (p->protect) lin_protect_columns(d->lin, p->protect, n);
    // A QP whose Q is separated gets room behind each quadratic column for its factor entries.
    const bool separating = p->q_diag && !pre_qp_copies_q(lp, p->mode);
    const int *qcolpos = nullptr, *colfactnz = nullptr;
    if (separating) qp_pre_get_q_maps(lp, &qcolpos, &colfactnz);
    else if (p->q_diag) pre_qp_load(p, lp);
    // Column-wise load; the row-wise copy and the sorted column-wise copy follow from it.
    int pos = 0;
    bool sorted = true;   // every column's rows strictly increase
    for (int j = 0; j < n; ++j) {
        p->col_beg[j] = pos;
        p->obj[j] = d->obj[j];
        p->col_state[j] = 0;
        for (int q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
            if (!(std::fabs(d->matval[q]) > kDropTol)) continue;
            if (load_bounds && p->row_map[d->matind[q]] < 0) continue;
            if (pos > p->col_beg[j] && d->matind[q] <= p->row_ind[pos - 1]) sorted = false;
            p->row_ind[pos] = d->matind[q];
            p->col_val[pos++] = d->matval[q];
            ++p->row_count[d->matind[q]];
        }
        p->col_len[j] = p->col_count[j] = pos - p->col_beg[j];
        p->col_end[j] = pos;
        // Room for the entries the conic reformulation or the separation of Q adds.
        if (p->qc_record) pos += p->qc_record->col_counts[j];
        if (colfactnz && j < d->cols && qcolpos[j] >= 0) {
            pos += colfactnz[qcolpos[j]];
            sorted = false;   // the sort closes the room
        }
    }
    p->col_beg[n] = pos;
    p->nnz = pos;
    if (p->qc_record) {
        // The loaded rows' row-wise copy; the build appends its own rows to it in their
        // order, and they hold the only entries of the new columns.
        pre_transpose_filtered(m, n, p->row_count, p->col_beg, p->col_end, p->row_ind,
                               p->col_val, p->row_beg, p->row_end, p->row_col, p->row_val,
                               kDropTol);
        const int status = qc_conic_build_reduced(p, p->qc_record, &pos);
        if (status) return status;
        m = p->nrows;
        n = p->ncols;
        // The build appends rows in order, so its columns stay sorted; room left by entries
        // too small to store is closed by the sort.
        sorted = sorted && p->nnz == pos;
    }
    // Names.
    if (p->col_name_store) {
        // Range columns follow the ranged rows in order: one walk over the rows finds them.
        int next_row = 0;
        for (int j = d->cols; j < d->range_end; ++j) {
            int row = -1;
            while (next_row < m && d->sense[next_row] != 'R') ++next_row;
            if (next_row < m) row = next_row++;
            char *slot = p->col_name_store + p->col_name_store_size - 17 * (p->col_cap - j);
            std::snprintf(slot, 17, "Rg%d", row);
            p->col_names[j] = slot;
        }
    }
    if (separating) {
        const int status = qp_pre_separate_q(lp);
        if (status) return status;
        m = p->nrows;
        n = p->ncols;
        sorted = sorted && p->q_added_cols == 0;
    }
    if (!p->qc_record)
        pre_transpose_filtered(m, n, p->row_count, p->col_beg, p->col_end, p->row_ind,
                               p->col_val, p->row_beg, p->row_end, p->row_col, p->row_val,
                               kDropTol);
    // Sorting the columns by row index through the row-wise copy: columns already in that
    // order would come back exactly as they are.
    if (!sorted)
        pre_transpose_filtered(n, m, p->col_count, p->row_beg, p->row_end, p->row_col,
                               p->row_val, p->col_beg, p->col_end, p->row_ind, p->col_val,
                               kDropTol);
    p->col_beg[n] = p->nnz;
    if (load_bounds) {
        for (int i = 0; i < m; ++i) {
            if (p->row_map[i] >= 0) continue;
            p->row_count[i] = -1;
            ++p->rows_removed;
        }
    }
    return 0;
}

int pre_create(Environment *env, Problem *lp, int mode, int force_reduced, int extra_rows,
               int extra_cols, int extra_nz) {
    const LpSettings *s = run_lp(env);
    const MipSettings *ms = env->mip_settings;
    LpData *d = lp->data;
    const bool mip = lp_is_mip(lp) != 0;
    const bool dual_red = s->reduce >= 2;
    if (mip && pool_rows(d->lazy_constraints) > 0 && dual_red) {
        msg_print(env->chan_error, "Must turn off dual presolve reductions ");
        msg_print(env->chan_error, "(QVR_PARAM_REDUCE) when lazy constraints are present\n");
        return PRE_BAD_PARAM;
    }
    if (mip && pool_rows(d->user_cuts) > 0 && dual_red && s->prelinear == 1) {
        msg_print(env->chan_error, "Must turn off non-linear reductions ");
        msg_print(env->chan_error, "(QVR_PARAM_PRELINEAR) when user cuts are present\n");
        return PRE_BAD_PARAM;
    }
    pre_free(env, lp);
    if (lp->presolve) return 0;   // a protected record stays
    PresolveData *p = alloc_zeroed<PresolveData>(1);
    if (!p) return QVRERR_NO_MEMORY;
    lp->presolve = p;
    const int rows = d->rows, cols = d->range_end;
    const bool quadratic = lp_is_qp(lp) || lp_has_qconstrs(lp);
    // The conic reformulation of quadratic constraints, with the room it needs.
    int added_rows = 0, added_cols = 0, added_nz = 0;
    if (lp_has_qconstrs(lp)) {
        const int status =
            qc_conic_record_create(env, lp, s->reduce, env->qp_settings->qpmakepsdind,
                                   &p->qc_record);
        if (status) return status;
        added_rows = p->qc_record->new_rows;
        added_cols = p->qc_record->new_cols;
        added_nz = p->qc_record->new_nz;
    }
    // The separation of a general Q adds the lines and entries its caller asks room for.
    const bool separating = pre_qp_separates_q(lp, mode);
    if (separating && !lp->qp->qmatrix->separable) {
        added_rows += std::max(extra_rows, 0);
        added_cols += std::max(extra_cols, 0);
        added_nz += std::max(extra_nz, 0);
    }

    p->mode = mode;
    p->preind = s->preind;
    p->prepass = s->prepass;
    p->reduce = s->reduce;
    p->prelinear = s->prelinear;
    p->knapsack_on = s->knapsack_on;
    p->singleton_prices_on = s->singleton_prices_on;
    p->load_bounds = s->load_bounds;
    p->agg_all_rows = s->agg_all_rows;
    p->coef_strengthen_on = s->coef_strengthen_on;
    p->clique_rows_on = s->clique_rows_on;
    p->row_cancel_on = s->row_cancel_on;
    p->ranged_row_pairs_on =
        lp_has_qconstrs(lp) || (separating && !lp->qp->qmatrix->separable)
            ? 0 : s->ranged_row_pairs_on;
    p->agg_pivot_tol = s->agg_pivot_tol;
    p->agg_growth_limit = s->agg_growth_limit;
    p->aggind = s->aggind;
    p->depind = s->depind;
    p->predual = s->predual;
    if (mip || quadratic) {
        p->dual_form = -1;
    } else {
        p->dual_form = s->predual;
        if (p->dual_form == 0 && mode != 1 && mode != 2 && mode != 4) p->dual_form = -1;
    }
    p->coredind = mip ? ms->coeredind : 0;
    p->effslackind = mip ? ms->effslackind : 0;
    p->bndstrenind = ms->bndstrenind;
    p->symmetry = mip ? ms->symmetry : 0;
    p->aggfill = s->aggfill;
    p->force_reduced = force_reduced;
    p->qpmakepsdind = env->qp_settings->qpmakepsdind;
    p->sweep_limit = 2100000000;
    p->obj_offset = d->obj_offset;
    p->obj_sense = d->objsen == -1 ? -1.0 : 1.0;
    p->ncols_lp = d->cols;
    p->user_cols_known = d->cols;
    p->ncols = p->ncols_orig = cols;
    p->nrows = rows;
    p->threads = std::max(thr_threads_for(env, THREADS_LP), 1);
    p->is_mip = mip ? 1 : 0;
    p->n_nonc = d->num_noncontinuous;
    p->eprhs = s->eprhs;
    p->epopt = s->epopt;
    p->epint = mip ? ms->epint : 0.0;
    p->orig_lb = d->lb;
    p->orig_ub = d->ub;
    p->crush_list_len = p->merge_list_len = -1;
    bool ranged = false;
    for (int i = 0; i < rows; ++i) ranged = ranged || d->sense[i] == 'R';
    p->keep_state = (p->dual_form != 1 && p->ranged_row_pairs_on == 0 && p->preind && !quadratic &&
                     !mip &&
                     !ranged && lp->type != PROB_NODE_LP && (p->reduce == 1 || p->reduce == 2))
                        ? PRE_KEEP_LIVE
                        : PRE_KEEP_PLAIN;

    p->row_cap = std::max(rows + added_rows, 1);
    p->col_cap = std::max(cols + added_cols, 1);
    const int rc = p->row_cap, cc = p->col_cap;
    // Every per-row and per-column array is written whole by the load and the activity limits.
    p->col_beg = pre_alloc_zeroed_written<int>(cc + 1);
    p->col_len = pre_alloc_zeroed_written<int>(cc);
    p->rhs = pre_alloc_zeroed_written<double>(rc);
    p->obj = pre_alloc_zeroed_written<double>(cc);
    p->sense = pre_alloc_zeroed_written<char>(rc);
    p->col_state = pre_alloc_zeroed_written<int>(cc);
    p->lb = pre_alloc_zeroed_written<double>(cc);
    p->ub = pre_alloc_zeroed_written<double>(cc);
    p->row_map = pre_alloc_zeroed_written<int>(rc);
    p->pool = alloc_zeroed<PostsolvePool>(1);
    p->col_end = pre_alloc_zeroed_written<int>(cc);
    p->row_beg = pre_alloc_zeroed_written<int>(rc + 1);
    p->row_end = pre_alloc_zeroed_written<int>(rc);
    p->row_count = pre_alloc_zeroed_written<int>(rc);
    p->col_count = pre_alloc_zeroed_written<int>(cc);
    p->max_act = pre_alloc_zeroed_written<double>(rc);
    p->min_act = pre_alloc_zeroed_written<double>(rc);
    p->max_inf = pre_alloc_zeroed_written<int>(rc);
    p->min_inf = pre_alloc_zeroed_written<int>(rc);
    if (mip) p->ctype = alloc_zeroed<char>(cc);
    if (mip) p->row_int_count = alloc_zeroed<int>(rc);
    const bool protect = lp->protected_cols || quadratic || lin_object_count(d->lin) > 0;
    if (protect) p->protect = alloc_zeroed<unsigned char>(cc);
    p->thread_work = alloc_zeroed<double *>(p->threads);
    if (!p->col_beg || !p->col_len || !p->rhs || !p->obj || !p->sense || !p->col_state ||
        !p->lb || !p->ub || !p->row_map || !p->pool || !p->col_end || !p->row_beg ||
        !p->row_end || !p->row_count || !p->col_count || !p->max_act || !p->min_act ||
        !p->max_inf || !p->min_inf || (mip && (!p->ctype || !p->row_int_count)) ||
        (protect && !p->protect) || !p->thread_work)
        return QVRERR_NO_MEMORY;

    if (pre_qp_copies_q(lp, mode) && pre_qp_alloc(p, lp)) return QVRERR_NO_MEMORY;
    if (separating) {
        p->q_diag = alloc_zeroed<double>(cc);
        if (!p->q_diag) return QVRERR_NO_MEMORY;
    }

    // Load-time bounds: one round of the bounds the rows imply, which also finds the rows
    // that can never bind; those are left out of the record from the start.
    const bool load_bounds = p->load_bounds && (s->reduce & 1) && !quadratic;
    if (load_bounds) {
        const int status = pre_basic_bounds(env, lp, p->lb, p->ub, p->row_map);
        if (status) return status;
    }
    int nnz = 0;
    for (int j = 0; j < cols; ++j) {
        if (!load_bounds) {
            nnz += d->matcnt[j];
            continue;
        }
        for (int q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
            nnz += p->row_map[d->matind[q]] >= 0;
    }
    nnz += added_nz;
    p->nz_cap = std::max(nnz, 1);
    if (pre_pool_init(p, rows + added_rows, cols + added_cols, nnz, s->pre_pool_fraction))
        return QVRERR_NO_MEMORY;
    // The matrix arrays are written whole by the load, and the transposes and the reductions
    // reach them all over.
    p->row_col = pre_alloc_zeroed_written<int>(p->nz_cap);
    p->row_val = pre_alloc_zeroed_written<double>(p->nz_cap);
    p->row_ind = pre_alloc_zeroed_written<int>(p->nz_cap);
    p->col_val = pre_alloc_zeroed_written<double>(p->nz_cap);
    if (!p->row_col || !p->row_val || !p->row_ind || !p->col_val) return QVRERR_NO_MEMORY;

    if (d->colnames && d->colname_store && d->colname_store_capacity > 0) {
        p->col_name_store_size = cc * 17 + d->colname_store_capacity - d->cols * 17;
        if (copy_names(d->colnames, d->colname_store, d->colname_store_capacity, d->cols, cc,
                       p->col_name_store_size, &p->col_names, &p->col_name_store))
            return QVRERR_NO_MEMORY;
    } else {
        p->col_names = d->colnames;
    }
    if (d->rownames && d->rowname_store && d->rowname_store_capacity > 0) {
        p->row_name_store_size = d->rowname_store_capacity + 17 * (rc - rows);
        if (copy_names(d->rownames, d->rowname_store, d->rowname_store_capacity, rows, rc,
                       p->row_name_store_size, &p->row_names, &p->row_name_store))
            return QVRERR_NO_MEMORY;
    } else {
        p->row_names = d->rownames;
    }
    int status = pre_load_problem(p, lp, load_bounds);
    // A start to check the reductions against, when asked for and the model allows it.
    if (!status && s->presolve_retry == 2 && !lp_has_qconstrs(lp) && !p->ranged_row_pairs_on &&
        lp_start_has_primal(lp) && !(lp_is_qp(lp) && mode == 4))
        status = pre_check_mip_start(env, lp);
    return status;
}

int lp_keep_presolved(const Problem *lp) {
    if (lp && lp->presolve && lp->presolve->keep_state) return 1;
    if (!lp_is_valid(lp) || !lp_status_unfinished(lp)) return 0;
    const PresolveData *pre = lp->presolve;
    if (!pre) return 1;
    const Problem *red = pre->reduced;
    if (!red) return 0;
    return lp_start_has_basis(red) || lp_start_has_primal(red) || red->barrier;
}

int lp_presolve_params_match(const Environment *env, const Problem *lp, PresolveMode mode) {
    if (!lp || !lp->presolve) return 0;
    const PresolveData *p = lp->presolve;
    const LpSettings *s = run_lp(env);
    return p->preind == s->preind && p->prepass == s->prepass && p->aggind == s->aggind &&
           p->depind == s->depind && p->aggfill == s->aggfill && p->predual == s->predual &&
           p->reduce == s->reduce && p->prelinear == s->prelinear &&
           (mode == PRESOLVE_FOR_ANY || mode == p->mode);
}
