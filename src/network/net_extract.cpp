// The extraction of a network from an LP: rows whose coefficients scale to +1 and -1 with at
// most one of each per column become nodes, the columns met and the slacks of the accepted
// inequality rows arcs, with a dummy node for the arcs that have one end.
//
// The rows are decided one at a time, greedily. Accepted rows fall into scale classes whose
// members' factors are tied together by the columns they share; a union-find with a factor on
// every link keeps the classes, so that the whole extraction is linear in the nonzeros.
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/model.h"
#include "model/problem.h"
#include "network/network.h"

namespace {

// Coefficients at or below this in size are not entries.
constexpr double kZeroCoef = 1e-13;
// Two scaled values, or a value and +-1, agree within this.
constexpr double kScaleTol = 1e-8;
// Bounds beyond these count as infinite for the arcs.
constexpr double kLargeBound = 9e19;

enum ColumnState : int8_t { COL_UNMET = 0, COL_MET_ONCE = 1, COL_CLOSED = 2 };

// The LP in user units, read from its data with the scaling taken out.
struct LpView {
    const LpData *d;
    const double *rs, *cs;   // active scale factors, or NULL
    int rows, cols, internal;   // internal: structural and range columns
    explicit LpView(const Problem *lp) : d(lp->data) {
        LpData *scaled = nullptr;
        const bool on = lp_is_scaled(lp, &scaled);
        rs = on ? d->row_scale : nullptr;
        cs = on ? d->col_scale : nullptr;
        rows = d->rows;
        cols = d->cols;
        internal = d->range_end > d->cols ? d->range_end : d->cols;
    }
    double coef(int e, int j) const {
        return cs ? d->matval[e] * rs[d->matind[e]] * cs[j] : d->matval[e];
    }
    double obj(int j) const { return cs ? d->obj[j] * cs[j] : d->obj[j]; }
    double rhs(int i) const { return rs ? d->rhs[i] * rs[i] : d->rhs[i]; }
    double lb(int j) const {
        const double v = d->lb[j];
        return cs && v > -kInfBound ? v / cs[j] : v;
    }
    double ub(int j) const {
        const double v = d->ub[j];
        return cs && v < kInfBound ? v / cs[j] : v;
    }
    // The row of range column j (its one entry).
    int range_row(int j) const { return d->matind[d->matbeg[j]]; }
    char sense(int i) const { return d->sense[i] == 'R' ? 'E' : d->sense[i]; }
};

// The work of one extraction; every array sized once.
struct Work {
    int32_t *row_start = nullptr;   // rows + 1: the row-wise copy of the entries
    int32_t *row_col = nullptr;
    double *row_val = nullptr;
    int32_t *order = nullptr;       // rows: the order of the tries
    int32_t *length_start = nullptr;   // internal columns + 2: the sort of the rows by length
    int32_t *range_col = nullptr;   // rows: the range column of an 'R' row, else -1
    int8_t *accepted = nullptr;     // rows: 1 accepted, 0 rejected or not tried
    int8_t *col_state = nullptr;    // internal columns: ColumnState
    int32_t *col_row = nullptr;     // internal columns: the row of the first entry
    double *col_factor = nullptr;   // internal columns: 1 / the first entry, then the factor
    double *row_factor = nullptr;   // rows: the accepted rows' factors at the end
    int32_t *mark = nullptr;        // rows: the column a class's check began at, by root
    double *mark_value = nullptr;   // rows: that column's scaled value, by root
    NetScaleClasses classes{};
    ~Work() {
        mem_free(&row_start);
        mem_free(&row_col);
        mem_free(&row_val);
        mem_free(&order);
        mem_free(&length_start);
        mem_free(&range_col);
        mem_free(&accepted);
        mem_free(&col_state);
        mem_free(&col_row);
        mem_free(&col_factor);
        mem_free(&row_factor);
        mem_free(&mark);
        mem_free(&mark_value);
        mem_free(&classes.parent);
        mem_free(&classes.size);
        mem_free(&classes.factor);
    }
};

int allocate(Work *w, const LpView &lp) {
    const size_t m = static_cast<size_t>(lp.rows) + 1, n = static_cast<size_t>(lp.internal) + 1;
    size_t nz = 1;
    for (int j = 0; j < lp.internal; ++j) nz += static_cast<size_t>(lp.d->matcnt[j]);
    w->row_start = alloc_zeroed<int32_t>(m + 1);
    w->row_col = alloc_array<int32_t>(nz);
    w->row_val = alloc_array<double>(nz);
    w->order = alloc_array<int32_t>(m);
    w->length_start = alloc_array<int32_t>(n + 2);
    w->range_col = alloc_array<int32_t>(m);
    w->accepted = alloc_zeroed<int8_t>(m);
    w->col_state = alloc_zeroed<int8_t>(n);
    w->col_row = alloc_array<int32_t>(n);
    w->col_factor = alloc_array<double>(n);
    w->row_factor = alloc_array<double>(m);
    w->mark = alloc_array<int32_t>(m);
    w->mark_value = alloc_array<double>(m);
    w->classes.parent = alloc_array<int32_t>(m);
    w->classes.size = alloc_array<int32_t>(m);
    w->classes.factor = alloc_array<double>(m);
    const bool ok = w->row_start && w->row_col && w->row_val && w->order && w->length_start &&
                    w->range_col && w->accepted &&
                    w->col_state && w->col_row && w->col_factor && w->row_factor && w->mark &&
                    w->mark_value && w->classes.parent && w->classes.size && w->classes.factor;
    return ok ? 0 : QVRERR_NO_MEMORY;
}

// The entries of the structural and range columns, row by row, in column order.
void transpose(const LpView &lp, Work *w) {
    const LpData *d = lp.d;
    int32_t *start = w->row_start;
    for (int i = 0; i < lp.rows; ++i) w->range_col[i] = -1;
    for (int j = lp.cols; j < lp.internal; ++j) w->range_col[lp.range_row(j)] = j;
    for (int j = 0; j < lp.internal; ++j)
        for (int e = d->matbeg[j], end = e + d->matcnt[j]; e < end; ++e)
            if (std::fabs(lp.coef(e, j)) > kZeroCoef) ++start[d->matind[e] + 2];
    for (int i = 2; i <= lp.rows + 1; ++i) start[i] += start[i - 1];
    for (int j = 0; j < lp.internal; ++j) {
        for (int e = d->matbeg[j], end = e + d->matcnt[j]; e < end; ++e) {
            const double a = lp.coef(e, j);
            if (std::fabs(a) <= kZeroCoef) continue;
            const int32_t k = start[d->matind[e] + 1]++;
            w->row_col[k] = j;
            w->row_val[k] = a;
        }
    }
}

bool differ(double a, double b) {
    if (a == 0.0 || b == 0.0) return true;
    const double gap = std::fabs(a - b);
    return gap >= kScaleTol && gap >= kScaleTol * std::fabs(a);
}

// Whether row i can join the network as things stand.
bool row_fits(const NetExtractMap *map, Work *w, int i) {
    const int32_t begin = w->row_start[i], end = w->row_start[i + 1];
    const bool unit = map->scaling < 2;
    for (int32_t k = begin; k < end; ++k) {
        const int j = w->row_col[k];
        const double a = w->row_val[k];
        if (unit && std::fabs(std::fabs(a) - 1.0) >= kScaleTol) return false;
        if (w->col_state[j] == COL_CLOSED) return false;
    }
    // The columns met once: under the pure mode each must close with the opposite sign; two of
    // the same class must ask the same factor of this row.
    bool fits = true;
    int32_t k = begin;
    for (; k < end && fits; ++k) {
        const int j = w->row_col[k];
        if (w->col_state[j] != COL_MET_ONCE) continue;
        int root = 0;
        const double column = w->col_factor[j] / net_x_row_scale_get(&w->classes, w->col_row[j],
                                                                      &root);
        const double value = w->row_val[k] * column;
        if (map->scaling == 0 && std::fabs(value + 1.0) >= kScaleTol) fits = false;
        else if (w->mark[root] < 0) {
            w->mark[root] = i;
            w->mark_value[root] = value;
        } else if (differ(w->mark_value[root], value)) {
            fits = false;
        }
    }
    // The marks go again (only the roots set above carry one).
    for (int32_t c = begin; c < k; ++c) {
        const int j = w->row_col[c];
        if (w->col_state[j] != COL_MET_ONCE) continue;
        int root = 0;
        net_x_row_scale_get(&w->classes, w->col_row[j], &root);
        w->mark[root] = -1;
    }
    return fits;
}

// Takes row i in: its own class, joined with the class of each column it closes; the
// columns it meets first take it as their first row.
void accept_row(Work *w, int i) {
    NetScaleClasses *c = &w->classes;
    c->parent[i] = i;
    c->size[i] = 1;
    c->factor[i] = 1.0;
    w->accepted[i] = 1;
    for (int32_t k = w->row_start[i], end = w->row_start[i + 1]; k < end; ++k) {
        const int j = w->row_col[k];
        const double a = w->row_val[k];
        if (w->col_state[j] == COL_UNMET) {
            w->col_state[j] = COL_MET_ONCE;
            w->col_row[j] = i;
            w->col_factor[j] = 1.0 / a;
            continue;
        }
        // The column's entry in its first row is +1 once scaled; this one must be -1.
        int column_root = 0, row_root = 0;
        const double first = net_x_row_scale_get(c, w->col_row[j], &column_root);
        const double own = net_x_row_scale_get(c, i, &row_root);
        w->col_state[j] = COL_CLOSED;
        if (row_root == column_root) continue;
        net_x_row_scale_merge(c, row_root, column_root, -first / (own * a * w->col_factor[j]));
    }
}

// Decides every row in turn; returns the rows tried.
int net_x_select_rows(const NetExtractMap *map, Work *w, int rows) {
    int32_t *count = w->mark;   // the entry counts, before the marks take the array
    for (int i = 0; i < rows; ++i) count[i] = w->row_start[i + 1] - w->row_start[i];
    const int tried = net_x_row_order(rows, count, map->pure != 0, w->order, w->length_start);
    for (int i = 0; i < rows; ++i) w->mark[i] = -1;
    for (int t = 0; t < tried; ++t) {
        const int i = w->order[t];
        if (row_fits(map, w, i)) accept_row(w, i);
    }
    return tried;
}

// The factors of the accepted rows, then of the met columns (entry +1 in the first row).
void read_factors(Work *w, const LpView &lp) {
    int root = 0;
    for (int i = 0; i < lp.rows; ++i)
        if (w->accepted[i]) w->row_factor[i] = net_x_row_scale_get(&w->classes, i, &root);
    for (int j = 0; j < lp.internal; ++j)
        if (w->col_state[j] != COL_UNMET) w->col_factor[j] /= w->row_factor[w->col_row[j]];
}

bool is_slack_row(const LpView &lp, int i) { return lp.sense(i) != 'E'; }

// The nodes ([dummy], then the accepted rows) and arcs (the met columns, then the slacks of the
// accepted inequality rows), and the rows left out after the nodes.
int net_x_build_maps(NetExtractMap *map, const Work *w, const LpView &lp) {
    bool dummy = false;
    int nodes = 0, arcs = 0;
    for (int i = 0; i < lp.rows; ++i) {
        if (!w->accepted[i]) continue;
        ++nodes;
        if (is_slack_row(lp, i)) dummy = true, ++arcs;
    }
    for (int j = 0; j < lp.internal; ++j) {
        if (w->col_state[j] == COL_MET_ONCE) dummy = true;
        if (w->col_state[j] != COL_UNMET) ++arcs;
    }
    map->node_rows = alloc_array<int32_t>(static_cast<size_t>(lp.rows) + 1);
    map->arc_cols = alloc_array<int32_t>(arcs > 0 ? static_cast<size_t>(arcs) : 1);
    map->node_factors = alloc_array<double>(static_cast<size_t>(lp.rows) + 1);
    map->arc_factors = alloc_array<double>(arcs > 0 ? static_cast<size_t>(arcs) : 1);
    if (!map->node_rows || !map->arc_cols || !map->node_factors || !map->arc_factors)
        return QVRERR_NO_MEMORY;
    int k = 0;
    if (dummy) {
        map->node_factors[k] = 1.0;
        map->node_rows[k++] = kNetDummyRow;
    }
    for (int i = 0; i < lp.rows; ++i) {
        if (!w->accepted[i]) continue;
        map->node_factors[k] = w->row_factor[i];
        map->node_rows[k++] = i;
    }
    map->node_count = k;
    for (int i = 0; i < lp.rows; ++i)   // rejected
        if (!w->accepted[i] && w->row_start[i + 1] > w->row_start[i]) map->node_rows[k++] = i;
    for (int i = 0; i < lp.rows; ++i)   // empty
        if (w->row_start[i + 1] == w->row_start[i]) map->node_rows[k++] = i;
    int a = 0;
    for (int j = 0; j < lp.internal; ++j) {
        if (w->col_state[j] == COL_UNMET) continue;
        map->arc_factors[a] = std::fabs(w->col_factor[j]);
        map->arc_cols[a++] = j < lp.cols ? j : -(lp.range_row(j) + 1);
    }
    for (int i = 0; i < lp.rows; ++i) {
        if (!w->accepted[i] || !is_slack_row(lp, i)) continue;
        map->arc_factors[a] = 1.0;
        map->arc_cols[a++] = -(i + 1);
    }
    map->arc_count = a;
    map->lp_rows = lp.rows;
    map->lp_cols = lp.cols;
    return 0;
}

// The arrays of the network, filled from the map and the factors.
struct NetArrays {
    double *supply = nullptr, *low = nullptr, *up = nullptr, *obj = nullptr;
    int32_t *from = nullptr, *to = nullptr, *node_of_row = nullptr;
    char **node_names = nullptr, **arc_names = nullptr;
    ~NetArrays() {
        mem_free(&supply);
        mem_free(&low);
        mem_free(&up);
        mem_free(&obj);
        mem_free(&from);
        mem_free(&to);
        mem_free(&node_of_row);
        mem_free(&node_names);
        mem_free(&arc_names);
    }
};

char kDummyName[] = " dummy";

int net_x_build_network(Environment *env, const NetExtractMap *map, const Work *w,
                        const LpView &lp, NetProblem *net, bool names) {
    const int nn = map->node_count, na = map->arc_count;
    const bool dummy = nn > 0 && map->node_rows[0] == kNetDummyRow;
    const size_t nodes = nn > 0 ? nn : 1, arcs = na > 0 ? na : 1;
    NetArrays x;
    x.supply = alloc_array<double>(nodes);
    x.low = alloc_array<double>(arcs);
    x.up = alloc_array<double>(arcs);
    x.obj = alloc_array<double>(arcs);
    x.from = alloc_array<int32_t>(arcs);
    x.to = alloc_array<int32_t>(arcs);
    x.node_of_row = alloc_array<int32_t>(static_cast<size_t>(lp.rows) + 1);
    const bool named = names && lp.d->rownames && lp.d->colnames;
    if (named) {
        x.node_names = alloc_array<char *>(nodes);
        x.arc_names = alloc_array<char *>(arcs);
    }
    if (!x.supply || !x.low || !x.up || !x.obj || !x.from || !x.to || !x.node_of_row ||
        (named && (!x.node_names || !x.arc_names)))
        return QVRERR_NO_MEMORY;
    for (int i = 0; i < lp.rows; ++i) x.node_of_row[i] = -1;
    double total = 0.0;
    for (int k = dummy ? 1 : 0; k < nn; ++k) {
        const int i = map->node_rows[k];
        x.node_of_row[i] = k;
        x.supply[k] = lp.rhs(i) * w->row_factor[i];
        total += x.supply[k];
        if (named) x.node_names[k] = lp.d->rownames[i];
    }
    if (dummy) {
        x.supply[0] = -total;
        if (named) x.node_names[0] = kDummyName;
    }
    for (int a = 0; a < na; ++a) {
        int32_t c = map->arc_cols[a];
        if (c < 0 && w->range_col[-(c + 1)] >= 0) c = w->range_col[-(c + 1)];
        if (c < 0) {   // the slack of row r
            const int r = -(c + 1);
            const bool positive = w->row_factor[r] > 0;
            const bool out = lp.sense(r) == 'L' ? positive : !positive;
            x.from[a] = out ? x.node_of_row[r] : 0;
            x.to[a] = out ? 0 : x.node_of_row[r];
            x.low[a] = 0.0;
            x.up[a] = kNetInfinity;
            x.obj[a] = 0.0;
            if (named) x.arc_names[a] = lp.d->rownames[r];
            continue;
        }
        // The column's ends: where its scaled entry is +1, the from-node; a missing end is the
        // dummy node.
        const double g = w->col_factor[c], u = std::fabs(g);
        int from = 0, to = 0;
        for (int e = lp.d->matbeg[c], end = e + lp.d->matcnt[c]; e < end; ++e) {
            const int i = lp.d->matind[e];
            if (!w->accepted[i] || std::fabs(lp.coef(e, c)) <= kZeroCoef) continue;
            if (lp.coef(e, c) * w->row_factor[i] * u > 0) from = x.node_of_row[i];
            else to = x.node_of_row[i];
        }
        x.from[a] = from;
        x.to[a] = to;
        const double lb = lp.lb(c), ub = lp.ub(c);
        x.low[a] = lb < -kLargeBound ? -kNetInfinity : lb / u;
        x.up[a] = ub > kLargeBound ? kNetInfinity : ub / u;
        x.obj[a] = u * lp.obj(c);
        if (named)
            x.arc_names[a] = c < lp.cols ? lp.d->colnames[c] : lp.d->rownames[lp.range_row(c)];
    }
    net_reset(net);
    int status = net_copy(env, net, lp.d->objsen, nn, x.supply, x.node_names, na, x.from, x.to,
                          x.low, x.up, x.obj, x.arc_names);
    if (!status && lp.d->name) status = net_set_name(net, lp.d->name);
    return status;
}

void print_summary(Environment *env, const NetExtractMap *map) {
    bool slacks = false;
    for (int a = 0; a < map->arc_count && !slacks; ++a) slacks = map->arc_cols[a] < 0;
    msg_print(env->chan_results, "Extracted network with %d nodes", map->node_count);
    msg_print(env->chan_results, " and %d arcs", map->arc_count);
    if (slacks) msg_print(env->chan_results, ", including slacks");
    msg_print(env->chan_results, ".\n");
}

}  // namespace

NetExtractMap *net_x_map_create(Environment *env, int *status) {
    NetExtractMap *map = alloc_zeroed<NetExtractMap>(1);
    *status = map ? 0 : QVRERR_NO_MEMORY;
    if (!map) return nullptr;
    const int mode = run_lp(env)->netfind;
    map->pure = mode == 1;
    map->scaling = mode == 1 ? 0 : mode == 2 ? 1 : 2;
    map->stop_at_first = 0;
    return map;
}

void net_x_map_clear(NetExtractMap *map) {
    mem_free(&map->node_rows);
    mem_free(&map->arc_cols);
    mem_free(&map->node_factors);
    mem_free(&map->arc_factors);
    map->lp_rows = map->lp_cols = map->arc_count = map->node_count = 0;
}

void net_x_map_free(NetExtractMap **map) {
    if (!map || !*map) return;
    net_x_map_clear(*map);
    mem_free(map);
}

bool net_x_map_is_valid(const NetExtractMap *map) {
    return map && map->node_rows && map->arc_cols;
}

int net_x_row_order(int rows, const int32_t *count, bool pure, int32_t *order,
                    int32_t *start) {
    int tried = 0;
    if (pure) {
        for (int i = 0; i < rows; ++i)
            if (count[i] > 0) order[tried++] = i;
        return tried;
    }
    // A counting sort by length, stable, so that ties stay in index order.
    int longest = 0;
    for (int i = 0; i < rows; ++i) longest = count[i] > longest ? count[i] : longest;
    for (int l = 0; l <= longest + 1; ++l) start[l] = 0;
    for (int i = 0; i < rows; ++i)
        if (count[i] > 0) ++start[count[i] + 1];
    for (int l = 1; l <= longest + 1; ++l) start[l] += start[l - 1];
    for (int i = 0; i < rows; ++i)
        if (count[i] > 0) order[start[count[i]]++] = i;
    return longest > 0 ? start[longest] : 0;
}

double net_x_row_scale_get(NetScaleClasses *c, int row, int *root) {
    // Up to the root multiplying the factors, then each node of the path straight to the root
    // with the product from it.
    double product = 1.0;
    int v = row;
    while (c->parent[v] != v) {
        product *= c->factor[v];
        v = c->parent[v];
    }
    *root = v;
    double rest = product;
    for (int u = row; c->parent[u] != u;) {
        const int next = c->parent[u];
        const double own = c->factor[u];
        c->parent[u] = v;
        c->factor[u] = rest;
        rest /= own;
        u = next;
    }
    return product;
}

void net_x_row_scale_merge(NetScaleClasses *c, int a, int b, double ratio) {
    // factor(a) = ratio * factor(b): a hung under b links with ratio, b under a with 1/ratio.
    if (c->size[a] <= c->size[b]) {
        c->parent[a] = b;
        c->factor[a] = ratio;
        c->size[b] += c->size[a];
    } else {
        c->parent[b] = a;
        c->factor[b] = 1.0 / ratio;
        c->size[a] += c->size[b];
    }
}

int net_x_extract(Environment *env, NetExtractMap *map, Problem *lp, NetProblem *net,
                  bool names) {
    if (!lp_is_valid(lp) || !net_is_valid(net) || !map) return QVRERR_NO_PROBLEM;
    net_x_map_clear(map);
    int status = lp_make_current(env, lp);
    if (status) {
        net_reset(net);
        return status;
    }
    const LpView view(lp);
    Work w;
    status = allocate(&w, view);
    if (!status) {
        transpose(view, &w);
        net_x_select_rows(map, &w, view.rows);
        read_factors(&w, view);
        status = net_x_build_maps(map, &w, view);
    }
    if (!status) status = net_x_build_network(env, map, &w, view, net, names);
    if (status) {
        net_x_map_clear(map);
        net_reset(net);
        return status;
    }
    if (run_lp(env)->simdisplay > 0) print_summary(env, map);
    return 0;
}

void net_x_colmap_get(const NetExtractMap *map, int32_t *colmap) {
    for (int a = 0; a < map->arc_count; ++a) colmap[a] = map->arc_cols[a];
}

void net_x_rowmap_get(const NetExtractMap *map, int32_t *rowmap) {
    for (int k = 0; k < map->node_count; ++k) rowmap[k] = map->node_rows[k];
}
