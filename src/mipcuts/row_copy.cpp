// The row-wise copy with its objective row, the row slack classes and the dominance lists.
#include "mipcuts/row_copy.h"

#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "model/model.h"

namespace {

struct SortEntry {
    double magnitude;
    int ind;
    double val;
};

bool is_type(const char *ctype, int j, char type) { return ctype && ctype[j] == type; }

// Orders entries [0, n) of one row: binaries by decreasing magnitude, then general integers
// the same way, then the rest in their order. tmp holds at least n entries.
void order_row(const char *ctype, int n, int *ind, double *val, SortEntry *tmp) {
    // m runs on through both type passes and the last loop, so each group lands right behind the
    // one before. Columns 0 to 3 of types B, C, I, B with coefficients 2, 7, -4, -5 come out in
    // the order 3, 0, 2, 1. The sort is not stable, so entries of equal magnitude may end in
    // either order.
    int m = 0;
    for (const char type : {'B', 'I'}) {
        const int first = m;
        for (int k = 0; k < n; ++k)
            if (is_type(ctype, ind[k], type)) tmp[m++] = {std::fabs(val[k]), ind[k], val[k]};
        std::sort(tmp + first, tmp + m,
                  [](const SortEntry &a, const SortEntry &b) { return a.magnitude > b.magnitude; });
    }
    for (int k = 0; k < n; ++k)
        if (!is_type(ctype, ind[k], 'B') && !is_type(ctype, ind[k], 'I'))
            tmp[m++] = {0.0, ind[k], val[k]};
    for (int k = 0; k < n; ++k) {
        ind[k] = tmp[k].ind;
        val[k] = tmp[k].val;
    }
}

}  // namespace

void cut_rowmat_free(RowCopy *c) {
    mem_free(&c->beg);
    mem_free(&c->end);
    mem_free(&c->ind);
    mem_free(&c->val);
    mem_free(&c->obj_ind);
    mem_free(&c->obj_val);
    c->rows = -1;
    c->obj_count = 0;
    c->obj_constant = 0.0;
}

int cut_rowmat_build(const Problem *lp, RowCopy *c) {
    // Besides releasing old arrays this sets obj_count to 0, which the objective loop below uses
    // as its write position.
    cut_rowmat_free(c);
    const LpData *d = lp->data;
    const int m = d->rows, n = d->cols;
    int *count = alloc_zeroed<int>(std::max(m, 1));
    if (!count) return QVRERR_NO_MEMORY;
    int nnz = 0, objn = 0;
    for (int j = 0; j < n; ++j) {
        // This tolerance test must match the one in the transposing loop: the counts made here fix
        // where each row begins, and an entry kept there but not counted here would run into the
        // next row.
        for (int q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
            if (std::fabs(d->matval[q]) > kRowCopyTolerance) {
                ++count[d->matind[q]];
                ++nnz;
            }
        if (d->obj[j] != 0.0) ++objn;
    }
    c->beg = alloc_array<int>(m + 1);
    c->end = alloc_array<int>(std::max(m, 1));
    c->ind = alloc_array<int>(std::max(nnz, 1));
    c->val = alloc_array<double>(std::max(nnz, 1));
    c->obj_ind = alloc_array<int>(std::max(objn, 1));
    c->obj_val = alloc_array<double>(std::max(objn, 1));
    if (!c->beg || !c->end || !c->ind || !c->val || !c->obj_ind || !c->obj_val) {
        mem_free(&count);
        return QVRERR_NO_MEMORY;
    }
    // Transpose: rows in column order first, then each row reordered by column type.
    c->beg[0] = 0;
    // end starts equal to beg and serves as the write position of its row. Counts 2, 0, 3 give beg
    // 0, 2, 2, 5 and end 0, 2, 2; after the transpose end is 2, 2, 5.
    for (int i = 0; i < m; ++i) {
        c->beg[i + 1] = c->beg[i] + count[i];
        c->end[i] = c->beg[i];
    }
    int longest = objn;
    for (int i = 0; i < m; ++i) longest = std::max(longest, count[i]);
    mem_free(&count);
    for (int j = 0; j < n; ++j)
        for (int q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
            if (std::fabs(d->matval[q]) > kRowCopyTolerance) {
                const int pos = c->end[d->matind[q]]++;
                c->ind[pos] = j;
                c->val[pos] = d->matval[q];
            }
    const double sense = d->objsen;
    const double *scale = d->col_scale;
    for (int j = 0; j < n; ++j) {
        if (d->obj[j] == 0.0) continue;
        c->obj_ind[c->obj_count] = j;
        c->obj_val[c->obj_count++] = sense * d->obj[j] * (scale ? scale[j] : 1.0);
    }
    c->obj_constant = sense * d->obj_offset;
    c->rows = m;
    SortEntry *tmp = alloc_array<SortEntry>(std::max(longest, 1));
    if (!tmp) return QVRERR_NO_MEMORY;
    for (int i = 0; i < m; ++i)
        order_row(d->ctype, c->end[i] - c->beg[i], c->ind + c->beg[i], c->val + c->beg[i], tmp);
    order_row(d->ctype, c->obj_count, c->obj_ind, c->obj_val, tmp);
    mem_free(&tmp);
    return 0;
}

// Works from the widest slack the bounds allow, for an 'L' row the right-hand side less the
// smallest activity. With binaries, x + y <= 1 gives 1 - 0 = 1 and class 'B', x - y <= 0 gives 0 -
// (-1) = 1 and also 'B', while 2x + y <= 2 gives 2 and class 'I'.
void cut_classify_row_slacks(const Problem *lp, RowCopy *c, const double *glb,
                             const double *gub) {
    if (!c->slack_class || c->rows < 0) return;
    const LpData *d = lp->data;
    for (int i = 0; i < c->rows && i < d->rows; ++i) {
        const char sense = d->sense[i];
        if (sense == 'E') {
            c->slack_class[i] = 'C';
            continue;
        }
        // Activity bounds over the global bounds; an infinite side stays infinite.
        double lo = 0.0, hi = 0.0;
        bool lo_inf = false, hi_inf = false, continuous = false, all_binary = true;
        for (int q = c->beg[i]; q < c->end[i]; ++q) {
            const int j = c->ind[q];
            const double a = c->val[q];
            const char type = d->ctype ? d->ctype[j] : 'C';
            if (type == 'C' || std::fabs(a - std::round(a)) > 1e-10) continuous = true;
            if (type != 'B') all_binary = false;
            const double l = glb[j], u = gub[j];
            // Which bound makes the term smallest depends on the sign of a: with a = -2 and bounds
            // 0 and 3, the low end uses 3 and gives -6, the high end uses 0.
            const double at_lo = a > 0 ? l : u, at_hi = a > 0 ? u : l;
            if (at_lo <= -kInfBound || at_lo >= kInfBound) lo_inf = true;
            else lo += a * at_lo;
            if (at_hi <= -kInfBound || at_hi >= kInfBound) hi_inf = true;
            else hi += a * at_hi;
        }
        if (continuous) {
            c->slack_class[i] = 'C';
            continue;
        }
        double slack = sense == 'L' ? (lo_inf ? kInfBound : d->rhs[i] - lo)
                                    : (hi_inf ? kInfBound : hi - d->rhs[i]);
        c->slack_class[i] = all_binary && std::fabs(slack - 1.0) <= 1e-6 ? 'B' : 'I';
    }
}

void cut_dominance_lists_free(DominanceLists *dom) {
    if (dom->lists)
        for (int j = 0; j < dom->cols; ++j) mem_free(&dom->lists[j]);
    mem_free(&dom->lists);
    mem_free(&dom->lengths);
    dom->cols = 0;
}

namespace {

// Whether a row of the given sense, where j has coefficient a, admits a candidate k with
// coefficient v as one that can take over j's share.
bool candidate_passes(char sense, double a, double v) {
    const double eps = 1e-8 * std::fabs(a);
    switch (sense) {
    case 'E': return std::fabs(a - v) < eps;
    case 'L': return v > a - eps;
    case 'G': return v < a + eps;
    default: return false;
    }
}

// A row of j's that bounds j's share in the direction of a down branch.
bool refining_row(char sense, double a) {
    // In these rows a column that passes candidate_passes needs a nonzero coefficient of its own:
    // with a = 2 in an 'L' row it needs about 2 or more, and an absent column has 0. Scanning the
    // row's entries therefore meets every possible candidate.
    return sense == 'E' || (sense == 'L' && a > 0) || (sense == 'G' && a < 0);
}

// Tests whether trading a unit of k for a unit of j keeps one row satisfied. In an 'L' row bj = 2
// and bk = 3 hold, as the activity falls by 1; in a 'G' row the same pair fails. With bj = 0 eps
// is 0 too, so an 'E' row without j fails.
bool pair_row_holds(char sense, double bj, double bk) {
    const double eps = 1e-8 * std::fabs(bj);
    switch (sense) {
    case 'E': return std::fabs(bj - bk) < eps;
    case 'L': return bj < eps + bk;
    case 'G': return bj > bk - eps;
    default: return true;   // ranged rows are not tested
    }
}

}  // namespace

// For each column j that is not continuous, picks one short row as pivot, takes the columns in it
// as candidates, narrows them with further rows of j and runs the full pair test on those left.
// Column k is listed when j is clearly cheaper and passes pair_row_holds against k in every row of
// either.
int cut_find_dominated_columns(Environment *, const Problem *lp, const RowCopy *c,
                               DominanceLists *dom) {
    cut_dominance_lists_free(dom);
    const LpData *d = lp->data;
    const int n = d->cols, m = d->rows;
    if (n <= 0 || !d->ctype || c->rows < 0) return 0;
    dom->lengths = alloc_zeroed<int>(n);
    dom->lists = alloc_zeroed<int *>(n);
    int *scratch = alloc_array<int>(n);
    int *mark = alloc_zeroed<int>(n);
    double *col_j = alloc_zeroed<double>(std::max(m, 1));
    double *col_k = alloc_zeroed<double>(std::max(m, 1));
    int status = 0;
    if (!dom->lengths || !dom->lists || !scratch || !mark || !col_j || !col_k) {
        status = QVRERR_NO_MEMORY;
        mem_free(&dom->lengths);
        mem_free(&dom->lists);
    } else {
        dom->cols = n;
        int64_t nnz = 0;
        for (int j = 0; j < n; ++j) nnz += d->matcnt[j];
        const double budget =
            std::max(1000.0, 10.0 * (n * std::log2(std::max(n, 1)) + static_cast<double>(nnz)));
        double work = 0.0;
        int64_t total = 0;
        bool first = true;
        const double sense = d->objsen;
        auto row_len = [c](int r) { return c->end[r] - c->beg[r]; };
        for (int j = 0; j < n; ++j) {
            if (d->ctype[j] == 'C') continue;
            // The search ends after one budget while nothing is listed, but may use five once a
            // list exists. Columns not reached keep a null list and length 0.
            if (!first && ((total == 0 && work > budget) || (total > 0 && work > 5 * budget)))
                break;
            first = false;
            const int jb = d->matbeg[j], je = jb + d->matcnt[j];
            work += d->matcnt[j];
            // Pivot row: the cheapest row bounding j's share; an 'E' row counts half.
            int pivot = -1, best = 0;
            double a = 0.0;
            for (int q = jb; q < je; ++q) {
                const int r = d->matind[q];
                // Rows beyond the copy have no entry range to scan, so they cannot be the pivot;
                // the pair test still covers them, since it reads the problem's own columns.
                if (r >= c->rows || !refining_row(d->sense[r], d->matval[q])) continue;
                // An 'E' row of 40 entries scores 20 and wins over an 'L' row of 25. It admits
                // only equal coefficients, so it tends to leave fewer candidates.
                const int score = d->sense[r] == 'E' ? row_len(r) / 2 : row_len(r);
                if (pivot < 0 || score < best) {
                    pivot = r;
                    best = score;
                    a = d->matval[q];
                }
            }
            // No row in the copy limits j upward, so the shortest row of j serves instead. Columns
            // without an entry there are not considered, which can lose candidates but lists none
            // that fail the pair test.
            if (pivot < 0)
                for (int q = jb; q < je; ++q) {
                    const int r = d->matind[q];
                    if (r >= c->rows) continue;
                    if (pivot < 0 || row_len(r) < best) {
                        pivot = r;
                        best = row_len(r);
                        a = d->matval[q];
                    }
                }
            if (pivot < 0 || best > 500) continue;
            int passed = 0, round = 1;
            for (int q = c->beg[pivot]; q < c->end[pivot]; ++q)
                if (candidate_passes(d->sense[pivot], a, c->val[q])) {
                    mark[c->ind[q]] = 1;
                    ++passed;
                }
            // Refinement rows cut the candidates down while more than five are left.
            for (int q = jb; q < je; ++q) {
                const int r = d->matind[q];
                if (r == pivot || r >= c->rows || passed <= 5) continue;
                if (!refining_row(d->sense[r], d->matval[q])) continue;
                // mark[k] counts the rows k has passed and round the rows applied. After the pivot
                // and two refinement rows round is 3, and a column with mark 2 failed one of them.
                ++round;
                passed = 0;
                work += row_len(r);
                for (int p = c->beg[r]; p < c->end[r]; ++p) {
                    const int k = c->ind[p];
                    if (mark[k] > 0 && candidate_passes(d->sense[r], d->matval[q], c->val[p])) {
                        ++mark[k];
                        ++passed;
                    }
                }
            }
            // Spreads j over a dense array so that a row without j reads as 0. It is cleared entry
            // by entry below, which costs the length of the column and not m.
            for (int q = jb; q < je; ++q) col_j[d->matind[q]] = d->matval[q];
            int listed = 0;
            for (int q = c->beg[pivot]; q < c->end[pivot]; ++q) {
                const int k = c->ind[q];
                const bool candidate = mark[k] == round;
                // Marks are set only on columns of the pivot row, so this scan resets them all for
                // the next j. The reset has to come before the continue.
                mark[k] = 0;
                if (!candidate || k == j || d->ctype[k] == 'C') continue;
                const double ck = d->obj[k];
                // j must be cheaper by a margin. With sense 1 and costs 3 for j and 5 for k, 3 < 5
                // - 0.00006 holds; equal costs fail, so two identical columns never list each
                // other.
                if (!(sense * d->obj[j] < sense * ck - 1e-5 * (1.0 + std::fabs(ck)))) continue;
                // Pair test: every row of k, then every row of j.
                const int kb = d->matbeg[k], ke = kb + d->matcnt[k];
                for (int p = kb; p < ke; ++p) col_k[d->matind[p]] = d->matval[p];
                work += d->matcnt[k];
                bool holds = true;
                for (int p = kb; p < ke && holds; ++p) {
                    const int r = d->matind[p];
                    holds = pair_row_holds(d->sense[r], col_j[r], col_k[r]);
                }
                for (int p = jb; p < je && holds; ++p) {
                    const int r = d->matind[p];
                    holds = pair_row_holds(d->sense[r], col_j[r], col_k[r]);
                }
                // Runs even when the test stopped early, since the next candidate expects zeros.
                for (int p = kb; p < ke; ++p) col_k[d->matind[p]] = 0.0;
                if (holds) scratch[listed++] = k;
            }
            for (int q = jb; q < je; ++q) col_j[d->matind[q]] = 0.0;
            if (listed == 0) continue;
            int *list = alloc_array<int>(listed);
            if (!list) {
                status = QVRERR_NO_MEMORY;
                break;
            }
            std::copy(scratch, scratch + listed, list);
            dom->lists[j] = list;
            dom->lengths[j] = listed;
            total += listed;
        }
        if (total == 0 && !status) cut_dominance_lists_free(dom);
    }
    mem_free(&scratch);
    mem_free(&mark);
    mem_free(&col_j);
    mem_free(&col_k);
    return status;
}
