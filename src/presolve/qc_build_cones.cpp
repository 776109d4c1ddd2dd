// The cones of the working model as quadratic constraints of the reduced problem: one
// constraint per cone that kept a column, -1 on its head and +1 on each member, rhs 0, sense
// 'L', over columns the barrier takes as they are. A member with a bound is moved to a lower
// bound of 0 (shifted, or reflected when only its upper bound is finite) and its value is
// carried into the cone by a free column of its own; a cone without a head gets one, bounded
// by the root of what its constant leaves; a positive constant becomes a member held at least
// at its root.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/model.h"
#include "model/problem.h"
#include "model/qconstraint.h"
#include "presolve/presolve.h"
#include "presolve/qc_conic.h"

namespace {

constexpr int kNameSlot = 17;   // bytes of one added name

// What the build adds, and where it stands while it is added.
struct ConeBuild {
    PresolveData *p;
    int cols, rows, pos;          // next reduced column, row and matrix slot
    int first_col, first_row;     // the first added column and row
    int *fill;                    // per reduced column: next free slot of its entries
    bool node;                    // names of a node relaxation
    char *col_names_at, *row_names_at;   // name slots of the added lines; NULL without names

    int row(double rhs, char sense) {
        const int r = rows++;
        p->rhs[r] = rhs;
        p->sense[r] = sense;
        if (row_names_at) {
            char *slot = row_names_at + kNameSlot * (r - first_row);
            std::snprintf(slot, kNameSlot, node ? "NCR%d" : "CR%d", r - first_row);
            p->row_names[r] = slot;
        }
        return r;
    }
    // A new column with one entry (row r, value a).
    int column(double lower, int r, double a) {
        const int j = cols++;
        p->lb[j] = lower;
        p->ub[j] = 1e20;
        p->obj[j] = 0.0;
        if (p->ctype) p->ctype[j] = 'C';
        p->col_beg[j] = pos;
        p->col_len[j] = 1;
        p->row_ind[pos] = r;
        p->col_val[pos++] = a;
        if (col_names_at) {
            char *slot = col_names_at + kNameSlot * (j - first_col);
            std::snprintf(slot, kNameSlot, node ? "NCV%d" : "CV%d", j - first_col);
            p->col_names[j] = slot;
        }
        return j;
    }
    // An entry of an existing column, into the room made behind its entries.
    void put(int c, int r, double a) {
        p->row_ind[fill[c]] = r;
        p->col_val[fill[c]++] = a;
        ++p->col_len[c];
    }
};

// A bigger copy of a name store, the pointers into it moved along. 0 or QVRERR_NO_MEMORY.
int grow_names(char ***names, char **store, int *size, int count, int extra) {
    char *bigger = alloc_zeroed<char>(static_cast<size_t>(*size) + static_cast<size_t>(extra));
    if (!bigger) return QVRERR_NO_MEMORY;
    std::memcpy(bigger, *store, static_cast<size_t>(*size));
    for (int k = 0; k < count; ++k) {
        char *q = (*names)[k];
        if (q && q >= *store && q < *store + *size) (*names)[k] = bigger + (q - *store);
    }
    mem_free(store);
    *store = bigger;
    *size += extra;
    return 0;
}

// How a member reaches its cone.
enum MemberForm : int {
    AS_IS = 0,       // free: the column itself
    LINKED = 1,      // a free column equal to it
    SHIFTED = 2,     // moved to x' = x - l, and a free column equal to x' + l
    REFLECTED = 3,   // moved to x' = u - x, and a free column equal to u - x'
};

}  // namespace

int pre_build_cones(Environment *env, Problem *lp, int *cols, int *rows, int *nnz,
                    QConstraintSet **out) {
    PresolveData *p = lp->presolve;
    *out = nullptr;
    const ConeSet *cs = p->qcp_rec;
    if (!cs) return 0;
    const int nc = cs->ncones, nw = std::min(cs->ncols, p->ncols), n0 = *cols;
    const double C = 10000.0 * p->eprhs * p->eprhs;
    const bool primal = (p->reduce & 1) != 0;
    int *head = alloc_array<int>(static_cast<size_t>(std::max(nc, 1)));
    int *mbeg = alloc_zeroed<int>(static_cast<size_t>(nc) + 1);
    int *form = alloc_zeroed<int>(static_cast<size_t>(std::max(n0, 1)));
    int *link = alloc_array<int>(static_cast<size_t>(std::max(n0, 1)));
    int *work_of = alloc_array<int>(static_cast<size_t>(std::max(n0, 1)));
    int *is_head = alloc_zeroed<int>(static_cast<size_t>(std::max(n0, 1)));
    int *memb = nullptr, *fill = nullptr;
    int *qrow = nullptr;
    double *qval = nullptr;
    QConstraintSet *set = nullptr;
    int status = head && mbeg && form && link && work_of && is_head ? 0 : QVRERR_NO_MEMORY;
    int live = 0, total = 0, new_cols = 0, new_rows = 0, new_nz = 0, widest = 1;
    if (status) goto done;
    std::fill_n(head, nc, -1);
    std::fill_n(link, n0, -1);
    // The kept columns of each cone, reduced indices.
    for (int j = 0; j < nw; ++j) {
        if (p->col_count[j] < 0 || cs->cnt[j] == 0) continue;
        const int c = p->col_state[j];
        work_of[c] = j;
        for (int e = cs->beg[j]; e < cs->beg[j] + cs->cnt[j]; ++e) {
            const int code = cs->memb[e];
            if (code < 0) {
                head[~code] = c;
                is_head[c] = 1;
            } else {
                ++mbeg[code + 1];
            }
        }
    }
    for (int k = 0; k < nc; ++k) mbeg[k + 1] += mbeg[k];
    total = mbeg[nc];
    memb = alloc_array<int>(static_cast<size_t>(std::max(total, 1)));
    if (!memb) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    for (int j = 0; j < nw; ++j) {
        if (p->col_count[j] < 0 || cs->cnt[j] == 0) continue;
        for (int e = cs->beg[j]; e < cs->beg[j] + cs->cnt[j]; ++e)
            if (cs->memb[e] >= 0) memb[mbeg[cs->memb[e]]++] = p->col_state[j];
    }
    for (int k = nc; k > 0; --k) mbeg[k] = mbeg[k - 1];
    mbeg[0] = 0;
    // Cones left without any column: satisfied, or not at all.
    for (int k = 0; k < nc; ++k) {
        const int size = mbeg[k + 1] - mbeg[k] + (head[k] >= 0);
        if (size == 0) {
            if (primal && cs->constant[k] > C) {
                status = PRE_INFEASIBLE_OR_UNBOUNDED;
                goto done;
            }
            continue;
        }
        ++live;
        widest = std::max(widest, size + 2);
        if (head[k] < 0) new_cols += 1, new_rows += 1, new_nz += 1;
        if (cs->constant[k] > 0.0) new_cols += 1, new_rows += 1, new_nz += 1;
        for (int e = mbeg[k]; e < mbeg[k + 1]; ++e) {
            const int c = memb[e];
            if (form[c] != AS_IS || (p->lb[c] <= -kPreInf && p->ub[c] >= kPreInf)) continue;
            // A bounded member; a MIP's and a head's keep their bounds for the barrier.
            form[c] = p->is_mip || is_head[c] ? LINKED
                      : p->lb[c] > -kPreInf   ? SHIFTED
                                              : REFLECTED;
            // The free column and its row; the upper bound of a moved one becomes a row.
            new_cols += 1, new_rows += 1, new_nz += 2;
            const bool upper_row = form[c] == SHIFTED && p->ub[c] < kPreInf;
            if (upper_row) new_rows += 1, new_nz += 1;
        }
    }
    if (live == 0 && run_lp(env)->drop_empty_quad) goto done;
    {
        const int cols1 = n0 + new_cols, rows1 = *rows + new_rows, nnz0 = *nnz;
        status = pre_resize_arrays(lp, cols1, rows1, nnz0 + new_nz);
        if (status) goto done;
        if (p->col_name_store && new_cols > 0)
            status = grow_names(&p->col_names, &p->col_name_store, &p->col_name_store_size, n0,
                                kNameSlot * new_cols);
        if (!status && p->row_name_store && new_rows > 0)
            status = grow_names(&p->row_names, &p->row_name_store, &p->row_name_store_size,
                                *rows, kNameSlot * new_rows);
        fill = alloc_array<int>(static_cast<size_t>(std::max(n0, 1)));
        qrow = alloc_array<int>(static_cast<size_t>(widest));
        qval = alloc_array<double>(static_cast<size_t>(widest));
        if (!status && (!fill || !qrow || !qval)) status = QVRERR_NO_MEMORY;
        if (!status) status = qc_set_create(&set);
        if (status) goto done;
        // Room behind each moved member for its new entries: the columns move up, last first.
        auto room = [&](int c) {
            return form[c] == AS_IS ? 0 : form[c] == SHIFTED && p->ub[c] < kPreInf ? 2 : 1;
        };
        int extra = 0;
        for (int c = 0; c < n0; ++c) extra += room(c);
        ConeBuild b{p, n0, *rows, nnz0 + extra, n0, *rows, fill, lp->type == PROB_NODE_QCP,
                    nullptr, nullptr};
        for (int c = n0 - 1; c >= 0; --c) {
            extra -= room(c);
            const int from = p->col_beg[c], to = from + extra;
            if (extra > 0) {
                std::memmove(p->row_ind + to, p->row_ind + from, sizeof(int) * p->col_len[c]);
                std::memmove(p->col_val + to, p->col_val + from, sizeof(double) * p->col_len[c]);
            }
            p->col_beg[c] = to;
            fill[c] = to + p->col_len[c];
        }
        if (p->col_name_store && new_cols > 0)
            b.col_names_at = p->col_name_store + p->col_name_store_size - kNameSlot * new_cols;
        if (p->row_name_store && new_rows > 0)
            b.row_names_at = p->row_name_store + p->row_name_store_size - kNameSlot * new_rows;
        for (int c = 0; c < n0 && !status; ++c) {
            if (form[c] == AS_IS) continue;
            const int j = work_of[c];
            double v = 0.0;   // x = x' + v (shifted), x = v - x' (reflected)
            if (form[c] == SHIFTED || form[c] == REFLECTED) {
                // The move: the objective's constant and the rows' right-hand sides take it.
                const bool shift = form[c] == SHIFTED;
                v = shift ? p->lb[c] : p->ub[c];
                if (v != 0.0) {
                    p->obj_offset += p->obj[c] * v;
                    for (int q = p->col_beg[c]; q < p->col_beg[c] + p->col_len[c]; ++q)
                        p->rhs[p->row_ind[q]] -= p->col_val[q] * v;
                    status = pre_push_created(p, shift ? j : -j - 1, v);
                }
                if (!shift) {
                    p->obj[c] = -p->obj[c];
                    for (int q = p->col_beg[c]; q < p->col_beg[c] + p->col_len[c]; ++q)
                        p->col_val[q] = -p->col_val[q];
                } else if (p->ub[c] < kPreInf) {
                    b.put(c, b.row(p->ub[c] - v, 'L'), 1.0);
                }
                p->lb[c] = 0.0;
                p->ub[c] = 1e20;
            }
            // The free column w standing for the member in its cones: w - x = 0,
            // w - x' = l or w + x' = u.
            const int r = b.row(v, 'E');
            b.put(c, r, form[c] == REFLECTED ? 1.0 : -1.0);
            link[c] = b.column(-1e20, r, 1.0);
        }
        if (status) goto done;
        // One constraint per cone with a column.
        const QConstraintSet *source = lp->qconstrs;
        const QcConicRecord *rec = p->qc_record;
        int index = 0;
        for (int k = 0; k < nc && !status; ++k) {
            const int kept = mbeg[k + 1] - mbeg[k] + (head[k] >= 0);
            if (kept == 0) continue;
            int t = 0;
            int h = head[k];
            if (h < 0) {
                const double c = cs->constant[k];
                const int r = b.row(c < 0.0 ? std::sqrt(-c) : 0.0, 'L');
                h = b.column(0.0, r, 1.0);
            }
            qrow[t] = h;
            qval[t++] = -1.0;
            for (int e = mbeg[k]; e < mbeg[k + 1]; ++e) {
                const int c = memb[e];
                qrow[t] = link[c] >= 0 ? link[c] : c;
                qval[t++] = 1.0;
            }
            // A cone with a head never has a negative constant: the reformulation gives such a
            // cone 0 or minus a right-hand side of at most 0, and a fixed member only adds its
            // square. A positive one joins the body: sum x^2 + c <= h^2 is the cone with a
            // member v >= sqrt(c), which it holds at its root.
            if (cs->constant[k] > 0.0) {
                const int r = b.row(std::sqrt(cs->constant[k]), 'G');
                qrow[t] = b.column(-1e20, r, 1.0);
                qval[t++] = 1.0;
            }
            char name[32];
            const int from = cs->cone_constraint[k];
            const char *given = nullptr;
            if (rec && rec->objective_included && from == rec->count - 1) {
                given = "OBJQPART";
            } else if (source && source->names && from < source->count) {
                given = qc_name(env, lp, from);
            } else {
                std::snprintf(name, sizeof name, "qc%d", index);
                given = name;
            }
            status = qc_append(set, 0, t, 0.0, 'L', nullptr, nullptr, qrow, qrow, qval, given);
            ++index;
        }
        if (status) goto done;
        *cols = b.cols;
        *rows = b.rows;
        *nnz = b.pos;
    }
    *out = set;
    set = nullptr;
done:
    qc_set_free(&set);
    mem_free(&head);
    mem_free(&mbeg);
    mem_free(&form);
    mem_free(&link);
    mem_free(&work_of);
    mem_free(&is_head);
    mem_free(&memb);
    mem_free(&fill);
    mem_free(&qrow);
    mem_free(&qval);
    return status;
}
