// The semi-continuous reformulation around a MIP run and its undo.
#include "mip/semicont.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "mip/incumbent.h"
#include "mip/mip_context.h"
#include "model/changes.h"
#include "model/mip_ops.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/pending_cache.h"

namespace {

constexpr double kNoStartValue = 1e20;   // a MIP start value of this size counts as absent
constexpr double kWidthTol = 1e-10;      // bounds may cross by this much
constexpr size_t kNameBufferStart = 32;

bool semi(char type) { return type == 'S' || type == 'N'; }

const double *scale_of(const Problem *lp) {
    return lp_is_scaled(lp, nullptr) ? lp->data->col_scale : nullptr;
}

// The reformulation and its undo are no change of the caller's model: the search context of a
// run lives on the reformulated problem (a run continued under ADVIND finds it again), and the
// caller reads the run's status and incumbent after the undo. The other records the model
// changes make wrong go as usual.
class KeepRunRecords {
public:
    explicit KeepRunRecords(Problem *lp)
        : lp_(lp), status_(lp->status),
          context_marked_((lp->stale_records & FREE_MIP_CONTEXT) != 0) {}
    ~KeepRunRecords() {
        lp_->status = status_;
        if (!context_marked_) lp_->stale_records &= ~FREE_MIP_CONTEXT;
    }
    KeepRunRecords(const KeepRunRecords &) = delete;
    KeepRunRecords &operator=(const KeepRunRecords &) = delete;

private:
    Problem *lp_;
    int status_;
    bool context_marked_;
};

// The record and its arrays in one block, for count columns of lp and a start of
// start_count entries.
SemiContRecord *record_create(const LpData *d, int count, int start_count) {
    const long long map = std::max({static_cast<long long>(d->range_end) + count,
                                    static_cast<long long>(d->rows) + 2LL * count, 1LL});
    if (map > INT_MAX) return nullptr;
    const size_t head = (sizeof(SemiContRecord) + 15) / 16 * 16;
    const size_t ints =
        (sizeof(int) * (2 * static_cast<size_t>(count) + static_cast<size_t>(map)) + 15) / 16 *
        16;
    const size_t bytes = head + ints + sizeof(double) * static_cast<size_t>(count + start_count);
    char *block = alloc_zeroed<char>(bytes);
    if (!block) return nullptr;
    SemiContRecord *r = reinterpret_cast<SemiContRecord *>(block);
    r->columns = reinterpret_cast<int *>(block + head);
    r->lower = reinterpret_cast<double *>(block + head + ints);
    r->start_values = r->lower + count;
    r->start_entry = r->columns + count;
    r->undo_map = r->start_entry + count;
    r->undo_map_size = static_cast<int>(map);
    for (int i = 0; i < count; ++i) r->start_entry[i] = -1;
    r->first_row = r->first_col = -1;
    r->last_row = r->last_col = -2;
    return r;
}

// A name buffer that holds "XXXX_" + name: 32 characters at first, grown to the name's length
// + 16 when it holds fewer than length + 6.
struct NameBuffer {
    char *text = nullptr;
    size_t size = 0;
    ~NameBuffer() { mem_free(&text); }
    const char *make(const char *prefix, const char *name) {
        const size_t len = std::strlen(name);
        if (size < len + 6) {
            const size_t want = size == 0 && len + 6 <= kNameBufferStart ? kNameBufferStart
                                                                          : len + 16;
            char *grown = alloc_array<char>(want);
            if (!grown) return nullptr;
            mem_free(&text);
            text = grown;
            size = want;
        }
        std::snprintf(text, size, "%s_%s", prefix, name);
        return text;
    }
};

// Marks the 'S' members of special ordered sets with 's' for the lifetime of the object.
class MarkSetMembers {
public:
    explicit MarkSetMembers(LpData *d) : d_(d) { flip('S', 's'); }
    ~MarkSetMembers() { flip('s', 'S'); }
    MarkSetMembers(const MarkSetMembers &) = delete;
    MarkSetMembers &operator=(const MarkSetMembers &) = delete;

private:
    void flip(char from, char to) {
        const SosData *sos = d_->sos;
        if (!sos || !d_->ctype) return;
        for (int p = 0; p < sos->beg[sos->count]; ++p)
            if (d_->ctype[sos->ind[p]] == from) d_->ctype[sos->ind[p]] = to;
    }
    LpData *d_;
};

// Checks the bounds of every semi-continuous column in index order and lists the columns with
// their lower bounds (user units); -Err::BadSemiBounds after its message for the first column
// whose bounds fail.
int check_and_list(Environment *env, const Problem *lp, SemiContRecord *r) {
    const LpData *d = lp->data;
    const double *cs = scale_of(lp);
    int k = 0;
    for (int j = 0; j < d->cols; ++j) {
        if (!semi(d->ctype[j])) continue;
        const double s = cs ? cs[j] : 1.0;
        const double lb = d->lb[j] > -kInfBound ? d->lb[j] / s : d->lb[j];
        const double ub = d->ub[j] < kInfBound ? d->ub[j] / s : d->ub[j];
        if (!(ub < kInfBound && lb > -kInfBound && lb >= 0.0 && ub >= 0.0 &&
              ub - lb >= -kWidthTol))
            return err_print(env, Err::BadSemiBounds, j);
        r->columns[k] = j;
        r->lower[k++] = lb;
    }
    r->count = k;
    return 0;
}

// Queues binary, rows and coefficients of every listed column in the pending additions.
int queue_additions(Environment *env, Problem *lp, const SemiContRecord *r) {
    LpData *d = lp->data;
    const double *cs = scale_of(lp);
    const bool named = lp_has_colnames(lp) && lp_has_rownames(lp);
    const int cols0 = d->cols, rows0 = d->rows;
    NameBuffer names[3];
    const double zero = 0.0, one = 1.0;
    const char binary = 'B', lower_sense = 'G', upper_sense = 'L';
    int status = 0;
    for (int i = 0; i < r->count && !status; ++i) {
        const int j = r->columns[i], z = cols0 + i, row = rows0 + 2 * i;
        const double u = cs ? d->ub[j] / cs[j] : d->ub[j];
        char *bv = nullptr, *lb_name = nullptr, *ub_name = nullptr;
        if (named) {
            bv = const_cast<char *>(names[0].make("SCBV", d->colnames[j]));
            lb_name = const_cast<char *>(names[1].make("SCLB", d->colnames[j]));
            ub_name = const_cast<char *>(names[2].make("SCUB", d->colnames[j]));
            if (!bv || !lb_name || !ub_name) return QVRERR_NO_MEMORY;
        }
        status = lp_cache_add_cols(env, lp, 1, &zero, &zero, &one, &binary, named ? &bv : nullptr);
        if (!status)
            status = lp_cache_add_rows(env, lp, 1, &zero, &lower_sense, nullptr,
                                       named ? &lb_name : nullptr);
        if (!status)
            status = lp_cache_add_rows(env, lp, 1, &zero, &upper_sense, nullptr,
                                       named ? &ub_name : nullptr);
        const int rows[4] = {row, row, row + 1, row + 1};
        const int cols[4] = {j, z, j, z};
        const double vals[4] = {1.0, -r->lower[i], 1.0, -u};
        if (!status) status = lp_cache_add_triplets(env, lp, 4, rows, cols, vals);
    }
    return status;
}

// Appends one order entry per binary with the priority and direction of its column (0 and 0
// for a column without an entry). map: one int per column, scratch.
int extend_order(PriorityOrder *o, const SemiContRecord *r, int *map, int cols) {
    for (int j = 0; j < cols; ++j) map[j] = -1;
    for (int k = 0; k < o->count; ++k)
        if (o->cols[k] >= 0 && o->cols[k] < cols) map[o->cols[k]] = k;
    const int n = o->count + r->count;
    int *ind = alloc_array<int>(n);
    int *pri = o->priority ? alloc_array<int>(n) : nullptr;
    int *dir = o->direction ? alloc_array<int>(n) : nullptr;
    if (!ind || (o->priority && !pri) || (o->direction && !dir)) {
        mem_free(&ind), mem_free(&pri), mem_free(&dir);
        return QVRERR_NO_MEMORY;
    }
    std::memcpy(ind, o->cols, sizeof(int) * o->count);
    if (pri) std::memcpy(pri, o->priority, sizeof(int) * o->count);
    if (dir) std::memcpy(dir, o->direction, sizeof(int) * o->count);
    for (int i = 0; i < r->count; ++i) {
        const int k = map[r->columns[i]];
        ind[o->count + i] = r->first_col + i;
        if (pri) pri[o->count + i] = k >= 0 ? o->priority[k] : 0;
        if (dir) dir[o->count + i] = k >= 0 ? o->direction[k] : 0;
    }
    mem_free(&o->cols), mem_free(&o->priority), mem_free(&o->direction);
    o->cols = ind;
    o->priority = pri;
    o->direction = dir;
    o->count = n;
    return 0;
}

// Clears the start values of the 'S' columns outside sets and appends a value per binary: 0
// when its column's start value lies below l - EPRHS, else 1 (also without a value). The
// entries' values before are kept in the record. given: one double per column, scratch.
int extend_start(Environment *env, Problem *lp, MipStart *s, SemiContRecord *r,
                 double *given) {
    LpData *d = lp->data;
    for (int j = 0; j < d->cols; ++j) given[j] = kNoStartValue;
    for (int k = 0; k < s->count; ++k) {
        const int j = s->cols[k];
        if (j < 0 || j >= d->cols) continue;
        given[j] = s->values[k];
        const int *at = std::lower_bound(r->columns, r->columns + r->count, j);
        if (at != r->columns + r->count && *at == j) r->start_entry[at - r->columns] = k;
    }
    const int n = s->count + r->count;
    int *ind = alloc_array<int>(n);
    double *val = alloc_array<double>(n);
    if (!ind || !val) {
        mem_free(&ind), mem_free(&val);
        return QVRERR_NO_MEMORY;
    }
    std::memcpy(ind, s->cols, sizeof(int) * s->count);
    std::memcpy(val, s->values, sizeof(double) * s->count);
    std::memcpy(r->start_values, s->values, sizeof(double) * s->count);
    r->start_count = s->count;
    const double eprhs = run_lp(env)->eprhs;
    {
        MarkSetMembers marks(d);
        for (int k = 0; k < s->count; ++k)
            if (ind[k] >= 0 && ind[k] < d->cols && d->ctype[ind[k]] == 'S')
                val[k] = kNoStartValue;
    }
    for (int i = 0; i < r->count; ++i) {
        ind[s->count + i] = r->first_col + i;
        val[s->count + i] = r->lower[i] - eprhs > given[r->columns[i]] ? 0.0 : 1.0;
    }
    mem_free(&s->cols), mem_free(&s->values);
    s->cols = ind;
    s->values = val;
    s->count = n;
    return 0;
}

// Puts back the start values the reformulation changed; with an incumbent, an entry of a
// binary whose column is an 'S' column outside sets gives that column the incumbent's value
// (in the column's own entry when it has one, else in the binary's entry, which then names
// the column). Types are the caller's again.
void restore_start(Problem *lp, const SemiContRecord *r) {
    MipStart *s = lp->mip->start;
    if (!s || r->first_col < 0) return;
    LpData *d = lp->data;
    for (int k = 0; k < r->start_count && k < s->count; ++k)
        if (s->cols[k] < r->first_col) s->values[k] = r->start_values[k];
    const MipContext *ctx = lp->mip->context;
    const double *x = ctx ? inc_x(ctx->incumbent) : nullptr;
    if (!x) return;
    MarkSetMembers marks(d);
    for (int k = 0; k < s->count; ++k) {
        const int i = s->cols[k] - r->first_col;
        if (i < 0 || i >= r->count) continue;
        const int j = r->columns[i];
        if (d->ctype[j] != 'S') continue;
        const int own = r->start_entry[i];
        if (own >= 0 && own < s->count && s->cols[own] == j) {
            s->values[own] = x[j];
        } else {
            s->cols[k] = j;
            s->values[k] = x[j];
        }
    }
}

// The incumbent of a run holds values of the reformulated problem's columns, the binaries
// last: outside the run it offers the first first_col of them (the caller's columns), and a
// run continued on the reformulated problem takes them all again. A context found at the
// reformulation was made on this same reformulation, since every change of the caller's model
// frees it.
void set_incumbent_columns(Problem *lp, int from, int to) {
    MipContext *ctx = lp->mip ? lp->mip->context : nullptr;
    IncumbentRecord *inc = ctx ? ctx->incumbent : nullptr;
    if (inc && inc->cols == from) inc->cols = to;
}

}  // namespace

int sc_reformulate(Environment *env, Problem *lp) {
    LpData *d = lp->data;
    int count = 0;
    for (int j = 0; d->ctype && j < d->cols; ++j) count += semi(d->ctype[j]);
    if (count == 0) return 0;
    int status = lp_make_current(env, lp);
    if (status) return status;
    MipData *m = mip_data_ensure(lp);
    if (!m) return QVRERR_NO_MEMORY;
    const MipSettings *ms = run_mip(env);
    MipStart *start = ms->mipstart ? m->start : nullptr;
    PriorityOrder *order = ms->mipordind ? m->order : nullptr;
    sc_state_free(&m->semicont);
    m->semicont = record_create(d, count, start ? start->count : 0);
    if (!m->semicont) return QVRERR_NO_MEMORY;
    SemiContRecord *r = m->semicont;
    KeepRunRecords keep(lp);
    void *scratch = nullptr;
    status = check_and_list(env, lp, r);
    if (!status) status = queue_additions(env, lp, r);
    if (!status) {
        r->first_col = d->cols;
        r->first_row = d->rows;
        status = lp_cache_flush(env, lp, 1);
        r->last_col = d->cols - 1;
        r->last_row = d->rows - 1;
    }
    if (!status) {
        for (int i = 0; i < r->count; ++i) d->lb[r->columns[i]] = 0.0;
        r->lower_cleared = 1;
        if (order || start) {
            const size_t each = order ? sizeof(int) : sizeof(double);
            scratch = alloc_array<char>(each * static_cast<size_t>(d->cols));
            if (!scratch) status = QVRERR_NO_MEMORY;
        }
    }
    if (!status && order) status = extend_order(order, r, static_cast<int *>(scratch), d->cols);
    if (!status && start) {
        if (order) {
            mem_free(&scratch);
            scratch = alloc_array<double>(static_cast<size_t>(d->cols));
        }
        status = scratch ? extend_start(env, lp, start, r, static_cast<double *>(scratch))
                         : QVRERR_NO_MEMORY;
    }
    mem_free(&scratch);
    if (status) {
        lp_cache_clear(d->cache);
        sc_undo(env, lp);
        return status;
    }
    set_incumbent_columns(lp, r->first_col, r->last_col + 1);
    for (int i = 0; i < r->count; ++i) {
        char &t = d->ctype[r->columns[i]];
        if (t == 'S') {
            t = 'C';
            --d->num_noncontinuous;
        } else {
            t = 'I';
        }
    }
    return 0;
}

void sc_undo(Environment *env, Problem *lp) {
    SemiContRecord *r = lp->mip ? lp->mip->semicont : nullptr;
    if (!r) return;
    LpData *d = lp->data;
    KeepRunRecords keep(lp);
    for (int i = 0; i < r->count; ++i) {
        char &t = d->ctype[r->columns[i]];
        if (t == 'I') {
            t = 'N';
        } else if (t == 'C') {
            t = 'S';
            ++d->num_noncontinuous;
        }
    }
    restore_start(lp, r);
    // Only the added items go, in the record's map: the problem is current, and nothing else
    // refers to them (the user-cut and lazy-constraint pools, which a general column deletion
    // drops, stay).
    int status = lp_make_current(env, lp);
    const int last_col = d->cols - 1, last_row = d->rows - 1;
    if (!status && r->first_col >= 0 && r->first_col <= last_col) {
        lp_note_change(env, lp, ChangeCode::ColumnRangeDeleted);
        status = lp_delete_col_range(env, lp, r->first_col, last_col, r->undo_map,
                                     r->undo_map_size);
    }
    if (!status && r->first_row >= 0 && r->first_row <= last_row) {
        lp_note_change(env, lp, ChangeCode::RowRangeDeleted);
        status = lp_delete_row_range(env, lp, r->first_row, last_row, r->undo_map,
                                     r->undo_map_size);
    }
    const double *cs = scale_of(lp);
    for (int i = 0; r->lower_cleared && i < r->count; ++i) {
        const int j = r->columns[i];
        d->lb[j] = cs ? r->lower[i] * cs[j] : r->lower[i];
    }
    if (r->first_col >= 0 && mip_incumbent_present(lp))
        inc_delete_range(lp->mip->context->incumbent, r->first_row, r->last_row, r->first_col,
                         r->last_col);
    if (r->first_col >= 0) set_incumbent_columns(lp, r->last_col + 1, r->first_col);
    sc_state_free(&lp->mip->semicont);
}

void sc_state_free(SemiContRecord **record) { mem_free(record); }

void sc_clear_bound_data(const Problem *source, Problem *target) {
    const LpData *s = source->data;
    if (!s->ctype) return;
    LpData *t = target->data;
    for (int j = 0; j < s->cols && j < t->cols; ++j)
        if (semi(s->ctype[j])) t->lb[j] = 0.0;
}
