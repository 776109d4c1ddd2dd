// The flow cover and MIR separator: extended column space, substitution rows, start rows,
// aggregation, and the hand-off of each cut to the pool.
#include "mipcuts/flow_mir.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/mir_round.h"
#include "mipcuts/sep_workspace.h"

namespace {

constexpr double kInf = 1e20;
constexpr double kClip = 1e7;          // bounds this large count as infinite here
constexpr double kTiny = 1e-10;        // entries this small are dropped
constexpr double kPivotTol = 1e-13;
constexpr double kFlowThreshold = -0.1;
constexpr double kMirThreshold = 0.01 * -0.1;
constexpr int kDistanceInteger = -2;   // an integer column strictly inside its bounds

enum RowState : char { FREE = 0, USED = 1, NOT_CANDIDATE = 2, SUBSTITUTION = 3 };

// A sparse row over the extended columns: dense values, the list of nonzero positions and a
// membership mark. A column is in the row while its mark equals the row's stamp, so clearing
// takes a new stamp; a value counts only while its column is in (add starts it at 0).
struct SparseRow {
    double *val;
    int *ind;
    int *mark;
    int stamp;
    int n;
    double rhs;

    bool in(int j) const { return mark[j] == stamp; }
    void add(int j, double v) {
        if (mark[j] != stamp) {
            mark[j] = stamp;
            ind[n++] = j;
            val[j] = 0.0;
        }
        val[j] += v;
    }
    // add() of a column not in the row.
    void append_new(int j, double v) {
        mark[j] = stamp;
        ind[n++] = j;
        val[j] = v;
    }
    void clear() {
        if (stamp == INT_MAX) {   // marks of old stamps would come back: start afresh
            for (int p = 0; p < n; ++p) mark[ind[p]] = 0;
            stamp = 0;
        }
        ++stamp;
        n = 0;
        rhs = 0.0;
    }
    // Drops entries of magnitude at most kTiny (they leave the list).
    void prune() {
        int kept = 0;
        for (int p = 0; p < n; ++p) {
            const int j = ind[p];
            if (std::fabs(val[j]) <= kTiny) mark[j] = 0;
            else ind[kept++] = j;
        }
        n = kept;
    }
};

// Carves arrays out of one block: a first round of take() sums the sizes, allocate() gets the
// block, a second round of the same take() calls hands out the arrays, each 8-byte aligned.
struct BlockCarver {
    unsigned char *block = nullptr;
    size_t size = 0, at = 0;
    template <class T> void take(T **array, size_t count) {
        const size_t bytes = (count * sizeof(T) + 7) & ~size_t{7};
        if (block) *array = reinterpret_cast<T *>(block + at);
        at += bytes;
    }
    bool allocate() {
        size = at;
        at = 0;
        block = alloc_array<unsigned char>(size);
        return block != nullptr;
    }
};

struct Separator {
    const FlowMirInput *in;
    const SepRows *rows;
    const RowCopy *rc;
    int cols;              // internal columns; slack of row i is cols + i
    int ext;               // extended columns
    bool aggregate;
    double *lb, *ub, *x, *dist, *subcoef;
    char *type;
    int *partner, *subrow;
    char *state;
    int *ncont, *nint;
    int *cbeg, *crow;      // column-wise copy of the rows (structural columns)
    double *cval;
    SparseRow agg, work, cut;
    int *used;             // rows aggregated into the present start row
    int *inner;            // the aggregated row's continuous columns inside their bounds
    int nused;
    int *tcol;             // a row as arrays: start rows, working rows, cuts
    double *tval;
    int *ccol;
    double *cval_out;
    SeparatorWorkspace *ws;

    char sense(int i) const { return rows->sense[i]; }
    bool has_slack(int i) const { return aggregate && sense(i) != 'E'; }
    double slack_coef(int i) const { return sense(i) == 'G' ? -1.0 : 1.0; }
    char *fixed_col;       // per column of the rows: bounds within kTiny of each other
    bool fixed(int j) const { return fixed_col[j]; }
};

void row_activity(const Separator &s, int i, double *minact, double *maxact, double *act) {
    double lo = 0.0, hi = 0.0, a = 0.0;
    bool lo_inf = false, hi_inf = false;
    for (int p = s.rc->beg[i]; p < s.rc->end[i]; ++p) {
        const int j = s.rc->ind[p];
        const double c = s.rc->val[p];
        const double l = s.lb[j], u = s.ub[j];
        if (c > 0) {
            if (l <= -kInf) lo_inf = true; else lo += c * l;
            if (u >= kInf) hi_inf = true; else hi += c * u;
        } else {
            if (u >= kInf) lo_inf = true; else lo += c * u;
            if (l <= -kInf) hi_inf = true; else hi += c * l;
        }
        a += c * s.x[j];
    }
    *minact = lo_inf ? -kInf : lo;
    *maxact = hi_inf ? kInf : hi;
    *act = a;
}

// Distances of the columns to their bounds, the slack columns, the row counts and the
// substitution rows.
void setup_aggregation(Separator &s) {
    const SepRows *rows = s.rows;
    for (int i = 0; i < rows->rows; ++i) {
        double minact, maxact, act;
        row_activity(s, i, &minact, &maxact, &act);
        const int j = s.cols + i;
        const char sn = s.sense(i);
        s.lb[j] = 0.0;
        s.ub[j] = sn == 'L' ? (minact <= -kInf ? kInf : rows->rhs[i] - minact)
                : sn == 'G' ? (maxact >= kInf ? kInf : maxact - rows->rhs[i]) : kInf;
        s.x[j] = sn == 'G' ? act - rows->rhs[i] : rows->rhs[i] - act;
        s.type[j] = 'C';
        s.partner[j] = -1;
    }
    for (int j = 0; j < s.ext; ++j) {
        const double l = s.lb[j], u = s.ub[j], v = s.x[j];
        s.subrow[j] = -1;
        s.subcoef[j] = 0.0;
        if (v - l <= 1e-5 || u - v <= 1e-5) {
            s.dist[j] = 0.0;
        } else if (s.type[j] != 'C') {
            s.dist[j] = kDistanceInteger;
        } else {
            double dj = 2.0 * v > l + u ? u - v : v - l;
            const int z = s.partner[j];
            if (z >= 0) {
                const double slack = u * s.x[z] - v;
                if (slack < v && slack < dj) dj = slack < 1e-5 ? -1.0 : slack;
            }
            s.dist[j] = dj;
        }
    }
    // Column-wise copy of the rows, for the columns whose rows are looked up: those strictly
    // inside their bounds (distance above 0). Each column's rows in increasing order.
    auto listed = [&s](int j) { return s.dist[j] > 0; };
    const int nnz = s.rc->beg[rows->rows];
    for (int p = 0; p < nnz; ++p) {
        const int j = s.rc->ind[p];
        if (j < s.cols && listed(j)) ++s.cbeg[j + 1];
    }
    for (int j = 0; j < s.cols; ++j) s.cbeg[j + 1] += s.cbeg[j];
    int *fill = s.tcol;   // next free position per column
    for (int j = 0; j < s.cols; ++j) fill[j] = s.cbeg[j];
    for (int i = 0; i < rows->rows; ++i)
        for (int p = s.rc->beg[i]; p < s.rc->end[i]; ++p) {
            const int j = s.rc->ind[p];
            if (j >= s.cols || !listed(j)) continue;
            s.crow[fill[j]] = i;
            s.cval[fill[j]++] = s.rc->val[p];
        }
    for (int i = 0; i < rows->rows; ++i) {
        s.state[i] = s.in->candidate && s.in->candidate[i] ? FREE : NOT_CANDIDATE;
        int c = 0, g = 0;
        for (int p = s.rc->beg[i]; p < s.rc->end[i]; ++p) {
            const double dj = s.dist[s.rc->ind[p]];
            c += dj > 0;
            g += dj == kDistanceInteger;
        }
        if (s.has_slack(i) && s.dist[s.cols + i] > 0) ++c;
        s.ncont[i] = c;
        s.nint[i] = g;
    }
    // The columns given a substitution row that holds no other column inside its bounds,
    // listed in s.inner (unused until aggregation starts).
    int substituted = 0;
    for (int j = 0; j < rows->cols; ++j) {
        if (!(s.dist[j] > 0)) continue;
        int best = -1;
        double best_coef = 0.0;
        for (int p = s.cbeg[j]; p < s.cbeg[j + 1]; ++p) {
            const int r = s.crow[p];
            if (std::fabs(s.cval[p]) <= kPivotTol || s.ncont[r] > 2) continue;
            if (best < 0 || s.ncont[r] < s.ncont[best] ||
                (s.ncont[r] == s.ncont[best] && s.nint[r] < s.nint[best])) {
                best = r;
                best_coef = s.cval[p];
            }
        }
        if (best < 0) continue;
        if (s.ncont[best] == 1) {
            s.subrow[j] = best;
            s.subcoef[j] = best_coef;
            s.state[best] = SUBSTITUTION;
            s.dist[j] = -1.0;
            s.inner[substituted++] = j;
            continue;
        }
        const int entries = s.rc->end[best] - s.rc->beg[best] + (s.has_slack(best) ? 1 : 0);
        const double sd = s.has_slack(best) ? s.dist[s.cols + best] : 0.0;
        if (s.nint[best] <= 1 && s.sense(best) != 'E' && entries <= 3 && sd > 0 &&
            sd < s.dist[j] * std::fabs(best_coef)) {
            s.subrow[j] = best;
            s.subcoef[j] = best_coef;
            s.state[best] = SUBSTITUTION;
            s.dist[j] = sd / std::fabs(best_coef);
        }
    }
    // Every column of distance -1 counts as at its bound from now on. The substituted ones
    // leave the counts of their rows; a column its partner carries was never counted there.
    for (int k = 0; k < substituted; ++k) {
        const int j = s.inner[k];
        for (int p = s.cbeg[j]; p < s.cbeg[j + 1]; ++p) --s.ncont[s.crow[p]];
    }
    for (int j = 0; j < rows->cols; ++j)
        if (s.dist[j] == -1.0) s.dist[j] = 0.0;
}

// Adds w x (extended row r) to the sparse row; fixed columns go into the rhs at their lower
// bounds.
void add_row(const Separator &s, SparseRow &to, int r, double w) {
    to.rhs += w * s.rows->rhs[r];
    for (int p = s.rc->beg[r]; p < s.rc->end[r]; ++p) {
        const int j = s.rc->ind[p];
        const double v = w * s.rc->val[p];
        if (s.fixed(j)) to.rhs -= v * s.lb[j];
        else to.add(j, v);
    }
    if (s.has_slack(r)) to.add(s.cols + r, w * s.slack_coef(r));
}

// The working row: the aggregated row with every column that has a substitution row replaced
// through it.
void substitute_bounds(Separator &s) {
    s.work.clear();
    s.work.rhs = s.agg.rhs;
    for (int p = 0; p < s.agg.n; ++p) s.work.append_new(s.agg.ind[p], s.agg.val[s.agg.ind[p]]);
    for (int p = 0; p < s.agg.n; ++p) {
        const int j = s.agg.ind[p];
        if (j >= s.ext || s.subrow[j] < 0) continue;
        const double f = -s.agg.val[j] / s.subcoef[j];
        add_row(s, s.work, s.subrow[j], f);   // the column cancels (pruned below)
    }
    s.work.prune();
}

// The next row to aggregate: its index, or -1; *mult the multiplier.
int choose_aggregation_row(const Separator &s, double *mult) {
    int best = -1;
    double best_mult = 0.0;
    // The first pass lists the columns it looks at, in order, for the second.
    int inner = 0;
    for (int pass = 0; pass < 2 && best < 0; ++pass) {
        double best_score = 1e75;
        const int count = pass == 0 ? s.agg.n : inner;
        for (int p = 0; p < count; ++p) {
            int j;
            if (pass == 0) {
                j = s.agg.ind[p];
                if (j >= s.rows->cols || !(s.dist[j] > 0)) continue;
                s.inner[inner++] = j;
            } else {
                j = s.inner[p];
            }
            const double a = s.agg.val[j];
            for (int q = s.cbeg[j]; q < s.cbeg[j + 1]; ++q) {
                const int r = s.crow[q];
                const double c = s.cval[q];
                if (s.state[r] != FREE || std::fabs(c) <= kPivotTol) continue;
                const double m = -a / c;
                if (pass == 0) {
                    const double ratio = std::fabs(a / c);
                    if (s.ncont[r] != 1 || !(ratio > 0.1 && ratio < 10)) continue;
                    if (best < 0 || s.nint[r] < s.nint[best]) {
                        best = r;
                        best_mult = m;
                    }
                } else {
                    if (!(std::fabs(m) >= 0.1 && std::fabs(m) <= 10)) continue;
                    double score = 0.0;
                    for (int e = s.rc->beg[r]; e < s.rc->end[r]; ++e) {
                        const int k = s.rc->ind[e];
                        const double old = s.agg.in(k) ? s.agg.val[k] : 0.0;
                        const double growth = std::fabs(old + m * s.rc->val[e]) - std::fabs(old);
                        score += std::max(s.dist[k], 0.0) * growth;
                    }
                    if (s.has_slack(r)) score += std::max(s.dist[s.cols + r], 0.0) * std::fabs(m);
                    if (score < best_score) {
                        best_score = score;
                        best = r;
                        best_mult = m;
                    }
                }
            }
        }
    }
    *mult = best_mult;
    return best;
}

// Replaces every slack column of the cut by its row.
void unsubstitute_slacks(Separator &s, int *len, double *rhs) {
    SparseRow &c = s.cut;
    c.clear();
    c.rhs = *rhs;
    for (int p = 0; p < *len; ++p) {
        const int j = s.ccol[p];
        const double v = s.cval_out[p];
        if (j < s.cols) {
            c.add(j, v);
            continue;
        }
        const int i = j - s.cols;
        const double f = s.slack_coef(i) > 0 ? -v : v;
        c.rhs += f * s.rows->rhs[i];
        for (int e = s.rc->beg[i]; e < s.rc->end[i]; ++e) c.add(s.rc->ind[e], f * s.rc->val[e]);
    }
    c.prune();
    *len = c.n;
    for (int p = 0; p < c.n; ++p) {
        s.ccol[p] = c.ind[p];
        s.cval_out[p] = c.val[c.ind[p]];
    }
    *rhs = c.rhs;
    c.clear();
}

bool general_integer_inside(const Separator &s, const SparseRow &w) {
    for (int p = 0; p < w.n; ++p) {
        const int j = w.ind[p];
        if (s.type[j] == 'I' && s.x[j] - s.lb[j] > 1e-5 && s.ub[j] - s.x[j] > 1e-5) return true;
    }
    return false;
}

// One start row (already in s.agg) with aggregation limit L.
int flow_mir_row(Separator &s, int L, int mode, CutPool *pool, int slot, int *nflow,
                 int *nmir) {
    if (s.agg.n <= 1) return 0;
    if (L > 0) substitute_bounds(s);
    else {
        s.work.clear();
        s.work.rhs = s.agg.rhs;
        for (int p = 0; p < s.agg.n; ++p)
            s.work.append_new(s.agg.ind[p], s.agg.val[s.agg.ind[p]]);
    }
    s.nused = 0;
    int rows_used = 1;
    int status = 0;
    bool found = false;
    for (;;) {
        const int terms = s.work.n;
        for (int p = 0; p < terms; ++p) {
            s.tcol[p] = s.work.ind[p];
            s.tval[p] = s.work.val[s.work.ind[p]];
        }
        bool flow = mode == FLOWMIR_FLOW || mode == FLOWMIR_BOTH ||
                    (mode == FLOWMIR_CHOOSE && !general_integer_inside(s, s.work));
        bool mir = mode == FLOWMIR_MIR || (mode == FLOWMIR_CHOOSE && !flow);
        int len = 0, type = CUT_FLOW_COVER;
        double rhs = 0.0;
        if (flow)
            status = cut_flow_cover(s.ws, terms, s.work.rhs, s.tcol, s.tval, s.lb, s.ub, s.type,
                                    s.x, s.partner, kFlowThreshold, &len, &rhs, s.ccol,
                                    s.cval_out);
        if (!status && len == 0 && mode == FLOWMIR_BOTH) mir = true;
        if (!status && len == 0 && mir) {
            type = CUT_MIR;
            status = cut_cmir_round(s.ws, terms, s.work.rhs, s.tcol, s.tval, s.lb, s.ub, s.type,
                                    s.x, s.partner, kMirThreshold, &len, &rhs, s.ccol,
                                    s.cval_out);
        }
        if (status) break;
        if (len > 0) {
            unsubstitute_slacks(s, &len, &rhs);
            cut_tighten_coefs(s.type, s.lb, s.ub, &len, &rhs, 'L', s.ccol, s.cval_out);
            if (len > 0) {
                int duplicate = 0, number = -1;
                status = cut_pool_add_fields(pool, slot, type, len, rhs, 'L', s.ccol,
                                             s.cval_out, &duplicate, &number);
                if (status) break;
                ++*(type == CUT_FLOW_COVER ? nflow : nmir);
                found = true;
            }
            break;
        }
        if (rows_used >= L) break;
        double mult = 0.0;
        const int r = choose_aggregation_row(s, &mult);
        if (r < 0) break;
        s.state[r] = USED;
        s.used[s.nused++] = r;
        ++rows_used;
        add_row(s, s.agg, r, mult);
        s.agg.prune();
        substitute_bounds(s);
    }
    if (!found)
        for (int k = 0; k < s.nused; ++k) s.state[s.used[k]] = FREE;
    return status;
}

}  // namespace

int cut_sep_flow_mir(const FlowMirInput *in, int limit, int mode, int aggregation_limit,
                     CutPool *pool, int slot, int *nflow, int *nmir) {
    *nflow = 0;
    *nmir = 0;
    const SepRows *rows = in->rows;
    if (mode == FLOWMIR_BOTH) --limit;
    if (limit <= 0 || rows->rows <= 0) return 0;
    Separator s{};
    s.in = in;
    s.rows = rows;
    s.rc = rows->copy;
    s.cols = std::max(in->slack_base, in->cols);
    s.aggregate = aggregation_limit >= 1;
    s.ext = s.cols + (s.aggregate ? rows->rows : 0);
    const size_t n = static_cast<size_t>(std::max(s.ext, 1));
    const size_t m = static_cast<size_t>(std::max(rows->rows, 1));
    const int nnz = s.rc->beg[rows->rows];
    s.ws = cut_ws_create(0, s.ext);
    // Every array in one block: one allocation per call, whose memory the allocator keeps
    // for the next call where many small blocks would go back and come again page by page.
    const size_t cbeg_size = static_cast<size_t>(s.cols) + 2;
    const size_t entries = static_cast<size_t>(std::max(nnz, 1));
    BlockCarver carve;
    for (int pass = 0; pass < 2; ++pass) {
        carve.take(&s.lb, n), carve.take(&s.ub, n), carve.take(&s.x, n);
        carve.take(&s.dist, n), carve.take(&s.subcoef, n), carve.take(&s.tval, n);
        carve.take(&s.cval_out, n), carve.take(&s.cval, entries);
        for (SparseRow *r : {&s.agg, &s.work, &s.cut}) carve.take(&r->val, n);
        carve.take(&s.partner, n), carve.take(&s.subrow, n), carve.take(&s.tcol, n);
        carve.take(&s.ccol, n), carve.take(&s.ncont, m), carve.take(&s.nint, m);
        carve.take(&s.cbeg, cbeg_size), carve.take(&s.crow, entries), carve.take(&s.used, m);
        carve.take(&s.inner, n);
        for (SparseRow *r : {&s.agg, &s.work, &s.cut}) carve.take(&r->ind, n);
        carve.take(&s.type, n), carve.take(&s.state, m), carve.take(&s.fixed_col, n);
        for (SparseRow *r : {&s.agg, &s.work, &s.cut}) carve.take(&r->mark, n);
        if (pass == 0 && !carve.allocate()) break;
    }
    bool ok = s.ws && carve.block;
    // The distances, substitution coefficients and row counts are written for every column
    // and row before they are read (and only read when aggregating); a sparse row's values
    // only while their columns are in it.
    if (ok) {
        std::fill(s.cbeg, s.cbeg + cbeg_size, 0);
        for (SparseRow *r : {&s.agg, &s.work, &s.cut}) {
            std::fill(r->mark, r->mark + n, 0);
            r->stamp = 1;
            r->n = 0;
            r->rhs = 0.0;
        }
    }
    int status = ok ? 0 : QVRERR_NO_MEMORY;
    if (!status) {
        for (int j = 0; j < s.cols; ++j) {
            if (j >= in->cols) {   // a range column: never in a row of the copy
                s.lb[j] = s.ub[j] = s.x[j] = 0.0;
                s.type[j] = 'C';
                s.partner[j] = s.subrow[j] = -1;
                s.fixed_col[j] = 1;
                continue;
            }
            s.lb[j] = in->glb[j] <= -kClip ? -kInf : in->glb[j];
            s.ub[j] = in->gub[j] >= kClip ? kInf : in->gub[j];
            s.x[j] = in->x[j];
            s.type[j] = j < rows->cols ? sep_ctype(rows, j) : 'C';
            s.partner[j] = in->partner && std::fabs(in->glb[j]) <= kTiny ? in->partner[j] : -1;
            s.subrow[j] = -1;
            s.fixed_col[j] = std::fabs(s.ub[j] - s.lb[j]) <= kTiny;
        }
        if (s.aggregate) {
            setup_aggregation(s);
        } else {
            for (int i = 0; i < rows->rows; ++i)
                s.state[i] = in->candidate && in->candidate[i] ? FREE : NOT_CANDIDATE;
        }
    }
    for (int i = 0; i < rows->rows && !status; ++i) {
        if (*nflow + *nmir >= limit) break;
        if (in->stop && (status = in->stop(in->stop_data, i, rows->rows)) != 0) break;
        if (!in->candidate || !in->candidate[i]) continue;
        int L = aggregation_limit;
        if (!s.aggregate || s.state[i] == SUBSTITUTION) L = 0;
        else s.state[i] = USED;
        const char sn = s.sense(i);
        for (int o = 0; o < 2 && !status; ++o) {
            const double factor = o == 0 ? 1.0 : -1.0;
            if (o == 0 ? !(sn == 'L' || sn == 'E') : !(sn == 'G' || sn == 'E')) continue;
            if (o == 1 && *nflow + *nmir >= limit) break;
            // The start row: row i times the factor without its slack, fixed columns in the rhs.
            s.agg.clear();
            s.agg.rhs = factor * rows->rhs[i];
            for (int p = s.rc->beg[i]; p < s.rc->end[i]; ++p) {
                const int j = s.rc->ind[p];
                const double v = factor * s.rc->val[p];
                if (s.fixed(j)) s.agg.rhs -= v * s.ub[j];
                else s.agg.add(j, v);
            }
            status = flow_mir_row(s, L, mode, pool, slot, nflow, nmir);
        }
    }
    cut_ws_free(&s.ws);
    mem_free(&carve.block);
    return status;
}
