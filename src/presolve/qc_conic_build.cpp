// The rows, columns and cones of the conic reformulation in presolve's working model, and
// the cone constants of fixed columns.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "env/error_codes.h"
#include "env/memory.h"
#include "env/sort.h"
#include "model/qconstraint.h"
#include "presolve/presolve.h"
#include "presolve/qc_conic.h"

namespace {

constexpr double kDropTol = 1e-13;   // entries this small are not stored

bool kept(double v) { return std::fabs(v) > kDropTol; }

// The working model as the build extends it, with its cones' memberships. Those of a loaded
// column go into the room counted for it before the build; a new column's follow its opening,
// so the lists fill column by column.
struct ConicBuilder {
    PresolveData *p;
    ConeSet *cs;
    int *pos;          // next free matrix slot, behind every reserved room
    int first_row;     // first row and column the reformulation adds
    int first_col;
    int next_memb;     // next free membership slot, behind those of the loaded columns

    // A new row with room for len entries in the row-wise copy, behind the rows before it;
    // its entries fill the room by put, in ascending columns.
    int row(double rhs, char sense, int len) {
        const int r = p->nrows++;
        p->row_end[r] = p->row_beg[r];
        p->row_beg[r + 1] = p->row_beg[r] + len;
        p->rhs[r] = rhs;
        p->sense[r] = sense;
        p->row_count[r] = 0;
        p->row_map[r] = 0;
        if (p->row_name_store) {
            char *slot = p->row_name_store + p->row_name_store_size - 17 * (p->row_cap - r);
            std::snprintf(slot, 17, "QCR%d", r - first_row);
            p->row_names[r] = slot;
        }
        return r;
    }
    // A new column; its entries must follow before the next one is opened.
    int column(double lower, double cost) {
        const int j = p->ncols++;
        p->col_beg[j] = p->col_end[j] = *pos;
        p->lb[j] = lower;
        p->ub[j] = 1e20;
        p->obj[j] = cost;
        p->col_state[j] = 0;
        if (p->ctype) p->ctype[j] = 'C';
        if (p->protect) p->protect[j] = 0;
        cs->beg[j] = next_memb;
        cs->cnt[j] = 0;
        if (p->col_name_store) {
            char *slot = p->col_name_store + p->col_name_store_size - 17 * (p->col_cap - j);
            std::snprintf(slot, 17, "QCV%d", j - first_col);
            p->col_names[j] = slot;
        }
        return j;
    }
    // Entry (r, j): into the room behind a loaded column, or the open new column, and into
    // row r's room.
    void put(int j, int r, double v) {
        if (!kept(v)) return;
        int slot;
        if (j < first_col) {
            slot = p->col_end[j]++;
        } else {
            slot = (*pos)++;
            p->col_end[j] = *pos;
        }
        p->row_ind[slot] = r;
        p->col_val[slot] = v;
        ++p->row_count[r];
        const int at = p->row_end[r]++;
        p->row_col[at] = j;
        p->row_val[at] = v;
    }
    // Row r's entries by ascending column, once all are in.
    void sort_row(int r) {
        int *col = p->row_col + p->row_beg[r];
        const int n = p->row_end[r] - p->row_beg[r];
        for (int e = 1; e < n; ++e)
            if (col[e] < col[e - 1]) {
                sort_int_asc_with_dbl(n, p->row_val + p->row_beg[r], col);
                return;
            }
    }
    // Column j joins a cone: k as a member of cone k, ~k as its head. A new column must be
    // the one last opened.
    void member(int j, int code) {
        cs->memb[cs->beg[j] + cs->cnt[j]++] = code;
        if (j >= first_col) ++next_memb;
        if (p->protect) p->protect[j] |= 2;
    }
};

// Entries of the constraint's linear part that are stored at scale times their value.
int kept_count(const QConstraint *q, double scale) {
    int n = 0;
    for (int e = 0; e < q->lin_count; ++e) n += kept(scale * q->lin_val[e]);
    return n;
}

// Memberships the record's cones will hold.
long long membership_count(const QcConicRecord *rec) {
    long long total = 0;
    for (int i = 0; i < rec->count; ++i) {
        const QConstraint *q = rec->constraints[i];
        switch (rec->kinds[i]) {
        case QC_CONE: total += q->quad_count; break;
        case QC_GENERAL:
        case QC_DIAGONAL: total += rec->cone_row_counts[i]; break;   // y, u, w (and t)
        default: break;
        }
    }
    return total;
}

// The y rows and columns of general constraint i: sqrt(d_k) (L'x)_k - y_k = 0 per positive
// pivot, as the classification kept them (by ascending column).
void general_rows(ConicBuilder &b, const QcConicRecord *rec, int i, int cone) {
    const QcFactorRows &rows = rec->factor_rows;
    for (int k = rows.first[i]; k < rows.first[i + 1]; ++k) {
        const int r = b.row(0.0, 'E', rows.beg[k + 1] - rows.beg[k] + 1);
        for (int e = rows.beg[k]; e < rows.beg[k + 1]; ++e) b.put(rows.col[e], r, rows.val[e]);
        const int y = b.column(-1e20, 0.0);
        b.put(y, r, -1.0);
        b.member(y, cone);
    }
}

}  // namespace

void qc_cone_set_free(ConeSet **cones) {
    ConeSet *c = *cones;
    if (!c) return;
    mem_free(&c->beg);
    mem_free(&c->cnt);
    mem_free(&c->memb);
    mem_free(&c->constant);
    mem_free(&c->cone_constraint);
    mem_free(cones);
}

int qc_conic_build_reduced(PresolveData *p, const QcConicRecord *rec, int *pos) {
    const int ncols = p->ncols + rec->new_cols;
    const long long total = membership_count(rec);
    ConeSet *cs = alloc_zeroed<ConeSet>(1);
    p->qcp_rec = cs;
    p->qcp_map = alloc_array<int>(static_cast<size_t>(std::max(rec->count, 1)));
    int status = 0;
    if (!cs || !p->qcp_map) {
        status = QVRERR_NO_MEMORY;
    } else {
        cs->ncols = ncols;
        cs->ncones = rec->quad_count;
        cs->beg = alloc_array<int>(static_cast<size_t>(ncols));
        cs->cnt = alloc_zeroed<int>(static_cast<size_t>(ncols));
        cs->memb = alloc_array<int>(static_cast<size_t>(total));
        cs->constant = alloc_zeroed<double>(static_cast<size_t>(cs->ncones));
        cs->cone_constraint = alloc_array<int>(static_cast<size_t>(cs->ncones));
        if (!cs->beg || !cs->cnt || !cs->memb || !cs->constant || !cs->cone_constraint)
            status = QVRERR_NO_MEMORY;
    }
    if (status) return status;
    // The objective's constant and the additions of its convexification.
    p->obj_offset += rec->obj_constant;
    for (int e = 0; e < rec->obj_add_count; ++e) p->obj[rec->obj_add_col[e]] += rec->obj_add_val[e];

    // The loaded columns' memberships come from the standard cones over them, in cone order.
    for (int i = 0; i < rec->count; ++i)
        if (rec->kinds[i] == QC_CONE) {
            const QConstraint *q = rec->constraints[i];
            for (int t = 0; t < q->quad_count; ++t) ++cs->cnt[q->quad_col[t]];
        }
    int at = 0;
    for (int j = 0; j < p->ncols; ++j) {
        cs->beg[j] = at;
        at += cs->cnt[j];
        cs->cnt[j] = 0;
    }
    ConicBuilder b{p, cs, pos, p->nrows, p->ncols, at};
    int cone = 0;
    for (int i = 0; i < rec->count; ++i) {
        const QConstraint *q = rec->constraints[i];
        const int kind = rec->kinds[i];
        const bool objective = rec->objective_included && i == rec->count - 1;
        p->qcp_map[i] = -1;
        if (kind == QC_EMPTY) continue;
        if (kind == QC_LINEAR) {
            const int r = b.row(q->rhs, 'L', kept_count(q, 1.0));
            for (int e = 0; e < q->lin_count; ++e) b.put(q->lin_ind[e], r, q->lin_val[e]);
            b.sort_row(r);
            continue;
        }
        p->qcp_map[i] = cone;
        cs->cone_constraint[cone] = i;
        if (kind == QC_CONE) {
            for (int t = 0; t < q->quad_count; ++t)
                b.member(q->quad_col[t], q->quad_val[t] < 0.0 ? ~cone : cone);
            cs->constant[cone] = -q->rhs;
            ++cone;
            continue;
        }
        if (kind == QC_GENERAL) {
            general_rows(b, rec, i, cone);
        } else {
            // sqrt(|q_j|) x_j - y = 0; y a member for q_j >= 0, the head for q_j < 0.
            for (int t = 0; t < q->quad_count; ++t) {
                const double v = q->quad_val[t];
                const double s = std::sqrt(std::fabs(v));
                const int r = b.row(0.0, 'E', kept(s) + 1);
                b.put(q->quad_col[t], r, s);
                const int y = b.column(v >= 0.0 ? -1e20 : 0.0, 0.0);
                b.put(y, r, -1.0);
                b.member(y, v >= 0.0 ? cone : ~cone);
            }
        }
        // u (the cone's head) into r1 and w (a member) into r2, so that u^2 - w^2 is what the
        // two rows make it.
        auto head_and_member = [&](int r1, int r2) {
            const int u = b.column(0.0, 0.0);
            b.put(u, r1, 1.0);
            b.member(u, ~cone);
            const int w = b.column(-1e20, 0.0);
            b.put(w, r2, 1.0);
            b.member(w, cone);
        };
        if (objective) {
            // -0.5 t + u = 0.5 and -0.5 t + w = -0.5: u^2 - w^2 = t.
            const int r1 = b.row(0.5, 'E', 2), r2 = b.row(-0.5, 'E', 2);
            const int t = b.column(0.0, p->obj_sense);
            b.put(t, r1, -0.5);
            b.put(t, r2, -0.5);
            head_and_member(r1, r2);
        } else if (q->lin_count > 0) {
            // 0.5 a'x + u = 0.5 (b + 1) and 0.5 a'x + w = 0.5 (b - 1): u^2 - w^2 = b - a'x.
            const int len = kept_count(q, 0.5) + 1;
            const int r1 = b.row(0.5 * (q->rhs + 1.0), 'E', len);
            for (int e = 0; e < q->lin_count; ++e) b.put(q->lin_ind[e], r1, 0.5 * q->lin_val[e]);
            const int r2 = b.row(0.5 * (q->rhs - 1.0), 'E', len);
            for (int e = 0; e < q->lin_count; ++e) b.put(q->lin_ind[e], r2, 0.5 * q->lin_val[e]);
            head_and_member(r1, r2);
            b.sort_row(r1);
            b.sort_row(r2);
        } else {
            cs->constant[cone] = -q->rhs;
        }
        ++cone;
    }
    // Every column's live entries are its stored ones; the room a tiny entry left unused is
    // dropped when the load sorts the columns.
    long long nnz = 0;
    for (int j = 0; j < p->ncols; ++j) {
        p->col_len[j] = p->col_count[j] = p->col_end[j] - p->col_beg[j];
        nnz += p->col_count[j];
    }
    p->nnz = static_cast<int>(nnz);
    return 0;
}

void qc_cone_fix_column(ConeSet *cones, int col, double v) {
    if (!cones || col >= cones->ncols) return;
    const int *m = cones->memb + cones->beg[col];
    for (int e = 0; e < cones->cnt[col]; ++e) {
        if (m[e] < 0) cones->constant[~m[e]] -= v * v;
        else cones->constant[m[e]] += v * v;
    }
    cones->cnt[col] = 0;
}
