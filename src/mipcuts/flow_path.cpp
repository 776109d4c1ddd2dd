// Flow path cuts: classification of columns and rows, path growth by estimated violation, and
// the path inequality.
#include "mipcuts/flow_path.h"

#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/sep_workspace.h"

namespace {

constexpr double kZero = 1e-10;
constexpr double kLeastFlow = 1e-5;     // least flow on an arc that leads to the next row
constexpr double kInf = 1e20;
constexpr double kUnitLow = 0.9999999999;
constexpr double kUnitHigh = 1.0000000001;
constexpr double kLeastViolation = 0.1;
constexpr int kMostRows = 10;
constexpr int kLeastRows = 2;

// Column classes and path states (col_state). The classes hold between paths; the path states
// (below FIXED) go back to FLOW when a path is finished.
enum ColumnState : int {
    BACK_ARC_MET = -3,   // an inflow arc of a path row met leaving the row being added
    BACK_ARC = -2,       // an inflow arc of a path row that leaves a later one (outflow list)
    OUTFLOW = -1,        // coefficient -1 in a path row (outflow list)
    FLOW = 0,            // a flow column off the path
    INFLOW = 1,          // coefficient +1 in a path row
    INNER_ARC = 2,       // an outflow arc of a path row that enters a later one
    LEFT_OUT = 3,        // an outflow arc left out of the cut
    FIXED = 5,
    OTHER = 10,
};

enum RowState : int { FLOW_ROW = 0, ON_PATH = 9, OTHER_ROW = 10, LISTED = 11 };

// One path under construction over the workspace's arrays.
struct Path {
    FlowPathArrays &a;
    const FlowPathProblem *p;
    const double *x;
    const int *partner;    // the partner copy
    int n;                 // columns of the workspace
    int inflow;            // inflow arcs at the front of the arc list
    int outflow;           // outflow arcs at the back
    int h;                 // rows on the path
    const double *demands; // demand() of every row, or NULL

    int out_pos(int q) const { return n - 1 - q; }
    // The partner's value of an arc, 1.0 without partner.
    double open_value(int j) const {
        const int z = partner[j];
        return z >= 0 && z < p->cols ? x[z] : 1.0;
    }
    // rhs of row r less the fixed columns at the node values.
    double demand(int r) const { return demands ? demands[r] : row_demand(a, p, x, r); }
    static double row_demand(const FlowPathArrays &a, const FlowPathProblem *p, const double *x,
                             int r) {
        double l = p->rhs[r];
        const RowCopy *c = p->copy;
        for (int q = c->beg[r]; q < c->end[r]; ++q)
            if (a.col_state[c->ind[q]] == FIXED) l -= c->val[q] * x[c->ind[q]];
        return l;
    }
};

void flow_path_classify(SeparatorWorkspace *ws, const FlowPathProblem *p) {
    FlowPathArrays &a = ws->path;
    for (int j = 0; j < ws->n; ++j) {
        if (j >= p->cols) {
            a.col_state[j] = OTHER;
            continue;
        }
        const bool binary = p->ctype && p->ctype[j] == 'B';
        if (std::fabs(p->ub[j] - p->lb[j]) < kZero) a.col_state[j] = FIXED;
        else if (!binary && p->lb[j] >= -kZero) a.col_state[j] = FLOW;
        else a.col_state[j] = OTHER;
    }
    const RowCopy *c = p->copy;
    for (int i = 0; i < p->rows; ++i) {
        int state = p->sense[i] == 'G' || p->sense[i] == 'R' ? OTHER_ROW : FLOW_ROW;
        for (int q = c->beg[i]; q < c->end[i] && state == FLOW_ROW; ++q) {
            const int j = c->ind[q];
            const int cls = j < ws->n ? a.col_state[j] : OTHER;
            const double mag = std::fabs(c->val[q]);
            if (cls == OTHER || (cls == FLOW && (mag < kUnitLow || mag > kUnitHigh)))
                state = OTHER_ROW;
        }
        a.row_state[i] = state;
    }
    a.row_state[p->rows] = OTHER_ROW;
}

// The estimated violation that row r adds to the path; false when the row cannot join it.
bool flow_path_row_gain(Path &w, int r, double *gain) {
    FlowPathArrays &a = w.a;
    const RowCopy *c = w.p->copy;
    const double *x = w.x;
    const double *P = a.step_value;
    const double l = w.demand(r);
    const double o = l + P[w.h];
    double g = 0.0;
    bool usable = true;
    for (int q = c->beg[r]; q < c->end[r] && usable; ++q) {
        const int j = c->ind[q];
        const double v = c->val[q];
        switch (a.col_state[j]) {
        case FIXED:
            break;
        case OUTFLOW:
            if (v < -kZero) usable = false;
            else g += x[j];
            break;
        case INFLOW:
            if (v > kZero) {
                usable = false;
                break;
            }
            if (a.inflow_pos[j] >= 0) {
                const int at = a.inflow_pos[j];
                a.inflow_pos[j] = -2 - at;
                g -= x[j] - a.arc_value[at] * (o - P[a.arc_step[at]]);
            }
            g -= x[j];
            break;
        case FLOW:
            if (v <= kZero) {
                g -= x[j];
            } else {
                const double t = x[j] - l * w.open_value(j);
                if (t > kZero) g += t;
            }
            break;
        default:
            usable = false;
        }
    }
    for (int at = 0; at < w.inflow; ++at) {
        const int j = a.arc[at];
        const bool was_marked = a.inflow_pos[j] <= -2;
        a.inflow_pos[j] = at;
        const double cp = a.arc_value[at];
        const double d = o - P[a.arc_step[at]];
        if (was_marked || x[j] - cp * d <= kZero) g -= x[j] - cp * (d - l);
        else g -= l * cp;
    }
    *gain = g;
    return usable;
}

// Puts row r on the path at position h.
void flow_path_add_row(Path &w, int r) {
    FlowPathArrays &a = w.a;
    const RowCopy *c = w.p->copy;
    const double *x = w.x;
    double l = w.demand(r);
    for (int q = c->beg[r]; q < c->end[r]; ++q) {
        const int j = c->ind[q];
        int &state = a.col_state[j];
        if (state == OUTFLOW) {
            state = INNER_ARC;
        } else if (state == INFLOW) {
            state = BACK_ARC_MET;
            a.inflow_pos[j] = -1;   // leaves the inflow list (compacted below)
        } else if (state == FLOW && c->val[q] <= kZero) {
            state = OUTFLOW;
            const int at = w.out_pos(w.outflow++);
            a.arc[at] = j;
            a.arc_step[at] = w.h;
        } else if (state == FLOW) {
            state = INFLOW;
            const int at = w.inflow++;
            a.arc[at] = j;
            a.arc_step[at] = w.h;
            a.arc_value[at] = w.open_value(j);
            a.inflow_pos[j] = at;
        }
    }
    l = std::max(l, 0.0);
    double *P = a.step_value;
    P[w.h + 1] = P[w.h] + l;
    // Inflow arcs whose flow the demand met so far covers leave the list.
    int kept = 0;
    for (int at = 0; at < w.inflow; ++at) {
        const int j = a.arc[at];
        if (a.inflow_pos[j] != at) continue;
        const int s = a.arc_step[at];
        const double cp = a.arc_value[at];
        const bool keep = s < w.h ? (P[w.h + 1] - P[s]) * cp + kZero <= x[j]
                                  : l * cp + kZero < x[j];
        if (!keep) {
            a.inflow_pos[j] = -1;
            continue;
        }
        a.arc[kept] = j;
        a.arc_step[kept] = s;
        a.arc_value[kept] = cp;
        a.inflow_pos[j] = kept++;
    }
    w.inflow = kept;
    for (int q = c->beg[r]; q < c->end[r]; ++q) {
        const int j = c->ind[q];
        if (a.col_state[j] != BACK_ARC_MET) continue;
        a.col_state[j] = BACK_ARC;
        const int at = w.out_pos(w.outflow++);
        a.arc[at] = j;
        a.arc_step[at] = w.h;
    }
    a.row_state[r] = ON_PATH;
    a.path[w.h++] = r;
}

// The flow rows that an outflow arc with flow of row r enters; their count.
int flow_path_next_rows(Path &w, int r) {
    FlowPathArrays &a = w.a;
    const FlowPathProblem *p = w.p;
    const RowCopy *c = p->copy;
    int count = 0;
    for (int q = c->beg[r]; q < c->end[r]; ++q) {
        const int j = c->ind[q];
        if (a.col_state[j] != OUTFLOW || !(w.x[j] > kLeastFlow)) continue;
        for (int e = p->matbeg[j]; e < p->matbeg[j] + p->matcnt[j]; ++e) {
            const int i = p->matind[e];
            if (i >= p->rows || !(p->matval[e] > kZero) || a.row_state[i] != FLOW_ROW) continue;
            a.row_state[i] = LISTED;
            a.next[count++] = i;
        }
    }
    for (int k = 0; k < count; ++k) a.row_state[a.next[k]] = FLOW_ROW;
    return count;
}

// Returns the path's rows and their columns to their classes.
void release_path(Path &w) {
    FlowPathArrays &a = w.a;
    const RowCopy *c = w.p->copy;
    for (int t = 0; t < w.h; ++t) {
        const int r = a.path[t];
        for (int q = c->beg[r]; q < c->end[r]; ++q)
            if (a.col_state[c->ind[q]] < FIXED) a.col_state[c->ind[q]] = FLOW;
        a.row_state[r] = FLOW_ROW;
    }
}

// The path inequality of a path of at least two rows; *nnz 0 when it is not violated enough.
void path_cut(Path &w, const double *ub, int *partner_copy,
              double least_violation, int *nnz, double *rhs, int *ind, double *val) {
    FlowPathArrays &a = w.a;
    const RowCopy *c = w.p->copy;
    const double *x = w.x;
    double *S = a.step_value;
    // Outflow arcs: kept in the cut, or left out with their capacity added to the demand.
    for (int t = 0; t < w.h; ++t) S[t] = 0.0;
    for (int at = 0; at < w.inflow; ++at) S[a.arc_step[at]] += a.arc_value[at];
    for (int t = 1; t < w.h; ++t) S[t] += S[t - 1];
    double V = 0.0;
    for (int q = 0; q < w.outflow; ++q) {
        const int at = w.out_pos(q);
        const int j = a.arc[at];
        a.arc_value[at] = 0.0;
        if (a.col_state[j] >= 0) continue;
        if (ub[j] >= kInf || x[j] <= S[a.arc_step[at]] * ub[j]) {
            a.arc_value[at] = 1.0;
            V -= x[j];
        } else {
            a.col_state[j] = LEFT_OUT;
        }
    }
    // Demand from each path row to the end.
    S[w.h] = 0.0;
    for (int t = w.h - 1; t >= 0; --t) {
        const int r = a.path[t];
        double U = w.p->rhs[r];
        for (int q = c->beg[r]; q < c->end[r]; ++q) {
            const int j = c->ind[q];
            const int state = a.col_state[j];
            if (state == FIXED || (state == LEFT_OUT && c->val[q] < -kZero))
                U -= c->val[q] * ub[j];
            if (state < FIXED) a.col_state[j] = FLOW;
        }
        a.row_state[r] = FLOW_ROW;
        S[t] = S[t + 1] + std::max(U, 0.0);
    }
    // Inflow arcs whose flow exceeds their open demand stay, with that demand.
    int kept = 0;
    for (int at = 0; at < w.inflow; ++at) {
        const int j = a.arc[at];
        const double D = S[a.arc_step[at]];
        const double u = x[j] - D * a.arc_value[at];
        if (!(u > kZero)) continue;
        a.arc[kept] = j;
        a.arc_value[kept] = D;
        ++kept;
        V += u;
    }
    if (!(V >= least_violation)) return;
    int n = 0;
    double b = 0.0;
    for (int at = 0; at < kept; ++at) {
        const int j = a.arc[at];
        const double D = a.arc_value[at];
        ind[n] = j;
        val[n++] = 1.0;
        const int z = partner_copy[j];
        if (z < 0 || z >= w.p->cols || partner_copy[z] >= 0) {
            b += D;   // no partner (or one that cannot be marked): the arc counts as open
        } else if (D > kZero) {
            if (partner_copy[z] <= -2) {
                double &coef = val[-2 - partner_copy[z]];
                coef = std::min(coef, -D);
            } else {
                partner_copy[z] = -2 - n;
                ind[n] = z;
                val[n++] = -D;
            }
        }
    }
    for (int q = 0; q < w.outflow; ++q) {
        const int at = w.out_pos(q);
        if (a.arc_value[at] != 1.0) continue;
        ind[n] = a.arc[at];
        val[n++] = -1.0;
    }
    double activity = 0.0;
    for (int e = 0; e < n; ++e) {
        if (partner_copy[ind[e]] <= -2) partner_copy[ind[e]] = -1;
        activity += val[e] * x[ind[e]];
    }
    if (activity - b > least_violation) {
        *nnz = n;
        *rhs = b;
    }
}

}  // namespace

int flow_path_reserve(SeparatorWorkspace *ws, int rows) {
    if (!ws) return QVRERR_NULL_POINTER;
    FlowPathArrays &a = ws->path;
    const size_t n = static_cast<size_t>(std::max(ws->n, 1));
    const size_t m = static_cast<size_t>(std::max(rows, 0)) + 1;
    if (a.row_state && a.rows < rows) {
        for (int **p : {&a.row_state, &a.path, &a.next}) mem_free(p);
        mem_free(&a.step_value);
    }
    for (int **p : {&a.col_state, &a.inflow_pos, &a.arc, &a.arc_step})
        if (!*p) *p = alloc_array<int>(n);
    if (!a.arc_value) a.arc_value = alloc_array<double>(n);
    for (int **p : {&a.row_state, &a.path, &a.next})
        if (!*p) *p = alloc_array<int>(m);
    if (!a.step_value) a.step_value = alloc_array<double>(m);
    if (!a.col_state || !a.inflow_pos || !a.arc || !a.arc_step || !a.arc_value ||
        !a.row_state || !a.path || !a.next || !a.step_value)
        return QVRERR_NO_MEMORY;
    a.rows = std::max(a.rows, rows);
    std::fill_n(a.inflow_pos, n, -1);
    ws->flags |= SEP_USE_FLOW_PATH;
    return 0;
}

namespace {

// The workspace's arrays for p, classified; 0 or flow_path_reserve's error.
int path_arrays_ready(SeparatorWorkspace *ws, const FlowPathProblem *p) {
    if (!(ws->flags & SEP_USE_FLOW_PATH) || ws->path.rows < p->rows) {
        const int status = flow_path_reserve(ws, p->rows);
        if (status) return status;
        flow_path_classify(ws, p);
    }
    return 0;
}

// flow_path_from_row with the demand of every row given (NULL: summed when needed).
int path_from_row(SeparatorWorkspace *ws, int start, const FlowPathProblem *p, const double *x,
                  int *partner_copy, double least_violation, int most_rows, int least_rows,
                  const double *demands, int *nnz, double *rhs, int *ind, double *val) {
    *nnz = 0;
    *rhs = 0.0;
    if (!ws) return QVRERR_NULL_POINTER;
    if (const int status = path_arrays_ready(ws, p)) return status;
    FlowPathArrays &a = ws->path;
    if (most_rows < 2 || start < 0 || start >= p->rows || a.row_state[start] != FLOW_ROW)
        return 0;
    Path w{a, p, x, partner_copy, ws->n, 0, 0, 0, demands};
    a.step_value[0] = 0.0;
    double V = 0.0;
    if (!flow_path_row_gain(w, start, &V)) return 0;
    int r = start;
    for (;;) {
        flow_path_add_row(w, r);
        if (V > least_violation || w.h >= most_rows) break;
        const int count = flow_path_next_rows(w, r);
        int best = -1;
        double best_gain = 0.0;
        for (int k = 0; k < count; ++k) {
            double g = 0.0;
            if (flow_path_row_gain(w, a.next[k], &g) && g > best_gain) {
                best_gain = g;
                best = a.next[k];
            }
        }
        if (best < 0) break;
        V += best_gain;
        r = best;
    }
    for (int at = 0; at < w.inflow; ++at) a.inflow_pos[a.arc[at]] = -1;
    if (w.h < std::max(least_rows, 1)) {
        release_path(w);
        return 0;
    }
    path_cut(w, p->ub, partner_copy, least_violation, nnz, rhs, ind, val);
    return 0;
}

}  // namespace

int flow_path_from_row(SeparatorWorkspace *ws, int start, const FlowPathProblem *p,
                       const double *x, int *partner_copy, double least_violation, int most_rows,
                       int least_rows, int *nnz, double *rhs, int *ind, double *val) {
    return path_from_row(ws, start, p, x, partner_copy, least_violation, most_rows, least_rows,
                         nullptr, nnz, rhs, ind, val);
}

int cut_sep_flow_path(const FlowPathInput *in, int limit, CutPool *pool, int slot, int *count) {
    *count = 0;
    const FlowPathProblem *p = &in->problem;
    if (!in->partner || !p->copy || p->copy->rows < 0 || !p->ub || !p->lb || !in->x ||
        p->rows <= 0 || p->cols <= 0 || limit <= 0)
        return 0;
    SeparatorWorkspace *ws = cut_ws_create(0, p->cols);
    if (!ws) return QVRERR_NO_MEMORY;
    std::copy_n(in->partner, p->cols, in->partner_copy);
    // The fixed columns stay fixed and x stays as it is through the call: each row's demand
    // is summed once, for the paths of every start row.
    int status = path_arrays_ready(ws, p);
    double *demands = status ? nullptr : alloc_array<double>(static_cast<size_t>(p->rows));
    if (demands)
        for (int r = 0; r < p->rows; ++r) demands[r] = Path::row_demand(ws->path, p, in->x, r);
    for (int i = 0; i < p->rows && *count < limit && !status; ++i) {
        int nnz = 0;
        double rhs = 0.0;
        status = path_from_row(ws, i, p, in->x, in->partner_copy, kLeastViolation, kMostRows,
                               kLeastRows, demands, &nnz, &rhs, in->cut_ind, in->cut_val);
        if (!status && nnz > 0) {
            int duplicate = 0, entry = -1;
            status = cut_pool_add_fields(pool, slot, CUT_FLOW_PATH, nnz, rhs, 'L', in->cut_ind,
                                         in->cut_val, &duplicate, &entry);
            if (!status) ++*count;
        }
        if (status) break;
    }
    mem_free(&demands);
    cut_ws_free(&ws);
    return status;
}
