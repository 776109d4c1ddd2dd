// Column bounds from the prices that column singletons set. The continuous singletons of a row
// price its right-hand side: sorted by cost per unit of row activity they form a piecewise
// linear price function of the residual right-hand side. Walking a column up from its lower
// bound through the price functions of its rows tells where raising it stops lowering the
// objective; its upper bound moves there (and likewise its lower bound on the negated column).
// Rows whose right-hand side and entries keep every solution integral turn their continuous
// singletons into integer columns on the way.
//
// The step overwrites the activity limits of the rows it prices with those of the rows
// without their singletons; the caller recomputes every limit afterwards.
#include <cmath>
#include <initializer_list>

#include "env/memory.h"
#include "presolve/presolve.h"
#include "presolve/presolve_mip.h"

namespace {

constexpr int kMinSingletons = 5;       // fewer column singletons: the step does nothing
constexpr double kTol = 1e-10;
constexpr double kSlopeTol = 1e-13;
constexpr double kLargeTerm = 1e9;      // a bound times coefficient beyond this excludes a row
constexpr double kNoPrice = 1e75;       // an unbounded price
constexpr double kHugePrice = 5e74;     // a price beyond this is unbounded

enum EntryKind : int { KIND_OTHER = 0, KIND_UNIT_INTEGER = 1, KIND_PRICE_SETTER = 2 };
enum RowClass : int { ROW_EXCLUDED = -1, ROW_MIN_FINITE = 1, ROW_MAX_FINITE = 2, ROW_BOTH = 3 };
enum Direction : int { DIR_LOWER_UB = 1, DIR_RAISE_LB = 2 };

bool integral(double v) { return v - std::floor(v + kTol) <= kTol; }
bool unit(double a) { return std::fabs(std::fabs(a) - 1.0) <= kTol; }

// The work of one call. A row's price function is its points [pf_beg[r], pf_beg[r + 1]):
// pt_rhs the residual right-hand side and pt_price minus the row's dual price on the segment
// that starts there.
struct PriceWork {
    int *row_class = nullptr;   // per row: RowClass
    int *pf_beg = nullptr;      // per row (+1): first point of its price function
    double *pt_rhs = nullptr;   // per point
    double *pt_price = nullptr; // per point
    int *seg = nullptr;         // per row: the point whose segment holds the present position
    double *entry = nullptr;    // per row: the examined column's entry, in its orientation
    int *kind = nullptr;        // per live entry of the row being scanned: EntryKind
    double *bp_key = nullptr;   // breakpoints of the row being scanned: price per unit
    double *bp_width = nullptr; // and the activity they cover
    double *ev_val = nullptr;   // events the examined column's walk took: its value
    int *ev_code = nullptr;     // and the row
    double *heap_val = nullptr; // the next event of each row of the column, as a heap
    int *heap_row = nullptr;
    int points = 0;             // points in use

    bool alloc(int rows, int cols) {
        const int space = 2 * rows + cols + 1;
        row_class = alloc_array<int>(rows + 1);
        pf_beg = alloc_array<int>(rows + 1);
        pt_rhs = alloc_array<double>(space);
        pt_price = alloc_array<double>(space);
        seg = alloc_array<int>(rows + 1);
        entry = alloc_array<double>(rows + 1);
        kind = alloc_array<int>(cols + 1);
        bp_key = alloc_array<double>(cols + 1);
        bp_width = alloc_array<double>(cols + 1);
        ev_val = alloc_array<double>(space);
        ev_code = alloc_array<int>(space);
        heap_val = alloc_array<double>(rows + 1);
        heap_row = alloc_array<int>(rows + 1);
        return row_class && pf_beg && pt_rhs && pt_price && seg && entry && kind && bp_key &&
               bp_width && ev_val && ev_code && heap_val && heap_row;
    }
    void release() {
        mem_free(&row_class);
        mem_free(&pf_beg);
        mem_free(&pt_rhs);
        mem_free(&pt_price);
        mem_free(&seg);
        mem_free(&entry);
        mem_free(&kind);
        mem_free(&bp_key);
        mem_free(&bp_width);
        mem_free(&ev_val);
        mem_free(&ev_code);
        mem_free(&heap_val);
        mem_free(&heap_row);
    }
};

bool infinite_price(double s) { return s < -kHugePrice || s > kHugePrice; }

// Scans row r and, when its singletons can price it, stores its class and price function.
// false when the row's price interval is empty: the whole call is abandoned.
bool price_row(PresolveData *p, PriceWork &w, int r, int *usable) {
    w.row_class[r] = ROW_EXCLUDED;
    const int beg = p->row_beg[r], end = p->row_end[r];
    bool whole = integral(p->rhs[r]), unit_singleton = false;
    int len = 0, setters = 0;
    for (int q = beg; q < end; ++q) {
        const int j = p->row_col[q];
        if (p->col_count[j] < 1) continue;
        const double a = p->row_val[q], l = p->lb[j], u = p->ub[j];
        const bool lf = l > -kPreInf, uf = u < kPreInf;
        if ((!lf && !uf) || (lf && l * a < -kLargeTerm) || (uf && u * a > kLargeTerm))
            return true;
        int k = KIND_OTHER;
        if (p->col_count[j] == 1 && p->ctype[j] == 'C') {
            k = KIND_PRICE_SETTER;
            ++setters;
            if (whole) whole = unit(a) && (!lf || integral(l)) && (!uf || integral(u));
        } else if (p->col_count[j] == 1) {
            if (whole && unit(a)) {
                k = KIND_UNIT_INTEGER;
                unit_singleton = true;
            } else if (!integral(a)) {
                whole = false;
            }
        } else if (p->ctype[j] == 'C' || !integral(a)) {
            whole = false;
        }
        w.kind[len++] = k;
    }
    if (!setters && !(whole && unit_singleton)) return true;
    // Every integer solution of the rest makes the continuous singletons of an integral row
    // integral at some optimum: they become integer columns, and the integer unit singletons
    // price the row beside them.
    double mx = 0.0, mn = 0.0;
    int mx_inf = 0, mn_inf = 0;
    for (int q = beg, t = 0; q < end; ++q) {
        const int j = p->row_col[q];
        if (p->col_count[j] < 1) continue;
        int &k = w.kind[t++];
        if (whole && k == KIND_PRICE_SETTER) {
            p->ctype[j] = std::fabs(p->lb[j]) <= kTol && std::fabs(p->ub[j] - 1.0) <= kTol ? 'B'
                                                                                        : 'I';
        }
        if (whole && k == KIND_UNIT_INTEGER) k = KIND_PRICE_SETTER;
        if (k == KIND_PRICE_SETTER) continue;
        const double a = p->row_val[q], l = p->lb[j], u = p->ub[j];
        const bool lf = l > -kPreInf, uf = u < kPreInf;
        if (a > 0) {
            if (uf) mx += a * u; else ++mx_inf;
            if (lf) mn += a * l; else ++mn_inf;
        } else {
            if (lf) mx += a * l; else ++mx_inf;
            if (uf) mn += a * u; else ++mn_inf;
        }
    }
    p->max_act[r] = mx;
    p->max_inf[r] = mx_inf;
    p->min_act[r] = mn;
    p->min_inf[r] = mn_inf;
    int cls = ROW_BOTH;
    if (mx_inf && mn_inf) return true;
    if (mx_inf) cls = ROW_MIN_FINITE;
    else if (mn_inf) cls = ROW_MAX_FINITE;

    double lo = -kNoPrice, hi = kNoPrice, R = p->rhs[r];
    if (p->sense[r] == 'L') hi = 0.0;
    if (p->sense[r] == 'G') lo = 0.0;
    int nbp = 0;
    for (int q = beg, t = 0; q < end; ++q) {
        const int j = p->row_col[q];
        if (p->col_count[j] < 1) continue;
        if (w.kind[t++] != KIND_PRICE_SETTER) continue;
        const double a = p->row_val[q], l = p->lb[j], u = p->ub[j];
        const double ratio = p->obj[j] * p->obj_sense / a;
        const bool lf = l > -kPreInf, uf = u < kPreInf;
        if (lf && uf) {
            R -= a > 0 ? a * l : a * u;
            w.bp_key[nbp] = ratio;
            w.bp_width[nbp++] = (u - l) * std::fabs(a);
        } else if (lf) {
            R -= a * l;
            if (a <= 0) lo = std::max(lo, ratio); else hi = std::min(hi, ratio);
        } else {
            R -= a * u;
            if (a <= 0) hi = std::min(hi, ratio); else lo = std::max(lo, ratio);
        }
    }
    if (hi - lo < -kTol) return false;
    int kept = 0;
    for (int t = 0; t < nbp; ++t) {
        if (!(w.bp_width[t] > kTol)) continue;
        if (w.bp_key[t] <= lo) {
            R -= w.bp_width[t];
        } else if (w.bp_key[t] < hi) {
            w.bp_key[kept] = w.bp_key[t];
            w.bp_width[kept++] = w.bp_width[t];
        }
    }
    sort_pairs_by_key_asc(kept, w.bp_key, w.bp_width);
    int &n = w.points;
    w.pt_rhs[n] = R;
    w.pt_price[n++] = -lo;
    for (int t = 0; t < kept; ++t) {
        R -= w.bp_width[t];
        w.pt_rhs[n] = R;
        w.pt_price[n++] = -w.bp_key[t];
    }
    w.pt_rhs[n] = R;
    w.pt_price[n++] = -hi;
    w.row_class[r] = cls;
    ++*usable;
    return true;
}

// The directions column j may move in, from the classes and senses of its rows; 0 when none
// or when no row of it is priced.
int column_directions(const PresolveData *p, const PriceWork &w, int j) {
    int dirs = (p->lb[j] > -kPreInf ? DIR_LOWER_UB : 0) | (p->ub[j] < kPreInf ? DIR_RAISE_LB : 0);
    bool priced = false;
    for (int q = p->col_beg[j]; q < p->col_end[j] && dirs; ++q) {
        const int r = p->row_ind[q];
        const double v = p->col_val[q];
        if (p->row_count[r] < 1 || v == 0.0) continue;
        const int cls = w.row_class[r];
        if (cls == ROW_EXCLUDED) {
            if (p->sense[r] == 'E') dirs = 0;
            else if ((p->sense[r] == 'L' && v > 0) || (p->sense[r] == 'G' && v < 0))
                dirs &= DIR_LOWER_UB;
            else dirs &= DIR_RAISE_LB;
            continue;
        }
        priced = true;
        if (v <= 0)
            dirs &= cls == ROW_MIN_FINITE ? DIR_RAISE_LB : cls == ROW_MAX_FINITE ? DIR_LOWER_UB : 3;
        else
            dirs &= cls == ROW_MIN_FINITE ? DIR_LOWER_UB : cls == ROW_MAX_FINITE ? DIR_RAISE_LB : 3;
    }
    return priced ? dirs : 0;
}

// The walk of one column in one orientation: the slope of the objective along the column, the
// rows still on a segment of unbounded price, and the price functions' segments. Each row's
// events come in increasing order of the column's value, so they are merged lazily through a
// heap over the rows instead of all being made and sorted: the walk usually stops after a few.
struct Walk {
    PresolveData *p;
    PriceWork *w;
    double lo;          // the column's lower bound in this orientation
    double slope;
    int unbounded;
    int heap_size = 0;

    // The value of the next event of row r (v its entry), or false when it has none.
    bool next_event(int r, double *value) const {
        const double v = w->entry[r];
        const int b = w->pf_beg[r], e = w->pf_beg[r + 1];
        if (v <= 0) {
            const int t = w->seg[r];
            if (t > e - 2) return false;
            *value = (w->pt_rhs[t] - p->max_act[r]) / v + lo;
        } else {
            const int t = w->seg[r] - 1;
            if (t < b) return false;
            *value = (w->pt_rhs[t] - p->min_act[r]) / v + lo;
        }
        return true;
    }
    // Skips the events of row r at or below lo: its segment at the column's lower bound.
    void start_row(int r) {
        const double v = w->entry[r];
        const int b = w->pf_beg[r], e = w->pf_beg[r + 1];
        // The events not above lo form a prefix; its end by bisection.
        int lo_t = 0, hi_t = e - 1 - b;   // events 0 .. e - 2 - b, in order of their values
        while (lo_t < hi_t) {
            const int mid = (lo_t + hi_t) / 2;
            w->seg[r] = v <= 0 ? b + mid : e - 1 - mid;
            double x = 0.0;
            next_event(r, &x);
            if (x <= lo) lo_t = mid + 1; else hi_t = mid;
        }
        w->seg[r] = v <= 0 ? b + lo_t : e - 1 - lo_t;
    }
    void heap_push(int r, double value) {
        int i = heap_size++;
        while (i > 0) {
            const int parent = (i - 1) / 2;
            if (w->heap_val[parent] <= value) break;
            w->heap_val[i] = w->heap_val[parent];
            w->heap_row[i] = w->heap_row[parent];
            i = parent;
        }
        w->heap_val[i] = value;
        w->heap_row[i] = r;
    }
    void heap_pop() {
        const double value = w->heap_val[--heap_size];
        const int r = w->heap_row[heap_size];
        int i = 0;
        for (;;) {
            int c = 2 * i + 1;
            if (c >= heap_size) break;
            if (c + 1 < heap_size && w->heap_val[c + 1] < w->heap_val[c]) ++c;
            if (value <= w->heap_val[c]) break;
            w->heap_val[i] = w->heap_val[c];
            w->heap_row[i] = w->heap_row[c];
            i = c;
        }
        w->heap_val[i] = value;
        w->heap_row[i] = r;
    }
    // Moves row r one segment on (back when undo). false when the move enters a segment of
    // unbounded price (the slope is then 1e75).
    bool move(int r, bool undo) {
        const double v = w->entry[r], old = w->pt_price[w->seg[r]];
        w->seg[r] += (v <= 0) != undo ? 1 : -1;
        const double now = w->pt_price[w->seg[r]];
        if (infinite_price(now)) {
            if (infinite_price(old)) --unbounded;
            slope = kNoPrice;
            return false;
        }
        if (infinite_price(old)) {
            --unbounded;
            slope += v * now;
        } else {
            slope += (now - old) * v;
        }
        return true;
    }
    // Takes the next event: its row moves on and its following event joins the heap. The
    // event goes to the list of taken events (value and row) at position k.
    bool take(int k) {
        const int r = w->heap_row[0];
        w->ev_val[k] = w->heap_val[0];
        w->ev_code[k] = r;
        heap_pop();
        const bool finite = move(r, false);
        double x = 0.0;
        if (next_event(r, &x)) heap_push(r, x);
        return finite;
    }
};

// Where column j (orientation sign: its entries and cost times sign, bounds [lo, hi]) stops
// paying; hi when nowhere before it.
double column_limit(PresolveData *p, PriceWork &w, int j, double sign, double lo, double hi) {
    Walk walk{p, &w, lo, sign * p->obj[j] * p->obj_sense, 0};
    for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
        const int r = p->row_ind[q];
        const double v = sign * p->col_val[q];
        if (p->row_count[r] < 1 || v == 0.0 || w.row_class[r] == ROW_EXCLUDED) continue;
        w.entry[r] = v;
        walk.start_row(r);
        const double s = w.pt_price[w.seg[r]];
        if (s < -kHugePrice) {
            if (v <= 0) return hi;
            ++walk.unbounded;
        } else if (s > kHugePrice) {
            if (v >= 0) return hi;
            ++walk.unbounded;
        } else {
            walk.slope += s * v;
        }
        double x = 0.0;
        if (walk.next_event(r, &x)) walk.heap_push(r, x);
    }
    int taken = 0;
    double pos = lo;
    while (walk.heap_size > 0) {
        const bool paying = walk.unbounded ? walk.slope <= kHugePrice : walk.slope <= -kSlopeTol;
        if (!paying) break;
        if (w.heap_val[0] >= hi) {
            pos = w.heap_val[0];
            break;
        }
        walk.take(taken);
        pos = w.ev_val[taken++];
    }
    if (walk.unbounded || pos >= hi - kSlopeTol) return hi;
    if (walk.heap_size == 0 && walk.slope <= 0) return hi;
    if (taken == 0 || p->ctype[j] == 'C') return pos;

    // An integer column stops at ceil(pos) or one below, whichever costs less.
    const double c = std::ceil(pos);
    if (c - pos < kSlopeTol) return c;
    if (walk.slope > kHugePrice) return c - 1;
    if (pos - (c - 1) < kSlopeTol) return c - 1;
    // Up from pos to c; the events passed are listed behind the taken ones.
    const double slope0 = walk.slope;
    const int unbounded0 = walk.unbounded;
    double up = 0.0, at = pos;
    int k = taken;
    bool blocked = false;
    while (walk.heap_size > 0 && w.heap_val[0] <= c - kSlopeTol) {
        up += walk.slope * (w.heap_val[0] - at);
        at = w.heap_val[0];
        if (!walk.take(k++)) {
            blocked = true;
            break;
        }
    }
    if (!blocked) up += walk.slope * (c - at);
    if (blocked || walk.slope > kHugePrice) return c - 1;
    for (int t = k - 1; t >= taken; --t) walk.move(w.ev_code[t], true);
    walk.slope = slope0;
    walk.unbounded = unbounded0;
    // Down from pos to c - 1 over the events taken.
    double down = 0.0;
    at = pos;
    for (k = taken - 1; k >= 0 && w.ev_val[k] >= c - 1 - kSlopeTol; --k) {
        down -= walk.slope * (at - w.ev_val[k]);
        at = w.ev_val[k];
        if (!walk.move(w.ev_code[k], true)) return c;
    }
    down -= walk.slope * (at - (c - 1));
    if (walk.slope > kHugePrice) return c;
    return down < up + kSlopeTol ? c - 1 : c;
}

// Installs the new bound N (in the orientation sign) in place of hi and moves the activity
// limits of the column's rows with it.
void apply_limit(PresolveData *p, int j, double sign, double hi, double N) {
    if (sign > 0) p->ub[j] = N; else p->lb[j] = -N;
    for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
        const int r = p->row_ind[q];
        if (p->row_count[r] < 1) continue;
        const double v = sign * p->col_val[q];
        if (hi < kPreInf) {
            if (v <= 0) p->min_act[r] += v * (N - hi); else p->max_act[r] += v * (N - hi);
        } else if (v <= 0) {
            --p->min_inf[r];
            p->min_act[r] += v * N;
        } else {
            --p->max_inf[r];
            p->max_act[r] += v * N;
        }
    }
    if (p->change_mode) pre_mark_changed(p->change_mode, j, 1, 0, p);
}

}  // namespace

void sort_pairs_by_key_asc(int n, double *keys, double *items) {
    for (int gap = n / 2; gap > 0; gap /= 2) {
        for (int i = gap; i < n; ++i) {
            const double k = keys[i], v = items[i];
            int t = i;
            for (; t >= gap && keys[t - gap] > k; t -= gap) {
                keys[t] = keys[t - gap];
                items[t] = items[t - gap];
            }
            keys[t] = k;
            items[t] = v;
        }
    }
}

int pre_singleton_price_bounds(Environment *, PresolveData *p, int *result) {
    int singletons = 0;
    for (int j = 0; j < p->ncols; ++j) singletons += p->col_count[j] == 1;
    *result = -1;
    if (singletons < kMinSingletons) return 0;
    *result = 0;
    PriceWork w;
    if (!w.alloc(p->nrows, p->ncols)) {
        w.release();
        return QVRERR_NO_MEMORY;
    }
    int usable = 0;
    bool priced = true;
    for (int r = 0; r < p->nrows && priced; ++r) {
        w.pf_beg[r] = w.points;
        w.row_class[r] = ROW_EXCLUDED;
        if (p->row_count[r] > 0) priced = price_row(p, w, r, &usable);
    }
    w.pf_beg[p->nrows] = w.points;
    if (priced && (usable >= kMinSingletons || p->nrows <= 10 * usable)) {
        for (int j = 0; j < p->ncols; ++j) {
            if (p->col_count[j] < 2) continue;
            const int dirs = column_directions(p, w, j);
            for (const int d : {DIR_LOWER_UB, DIR_RAISE_LB}) {
                if (!(dirs & d)) continue;
                const double sign = d == DIR_LOWER_UB ? 1.0 : -1.0;
                const double lo = d == DIR_LOWER_UB ? p->lb[j] : -p->ub[j];
                const double hi = d == DIR_LOWER_UB ? p->ub[j] : -p->lb[j];
                const double N = column_limit(p, w, j, sign, lo, hi);
                if (!(lo - kTol < N && N < hi - kTol)) continue;
                apply_limit(p, j, sign, hi, N);
                ++p->bounds_improved;
                ++*result;
            }
        }
    }
    w.release();
    return 0;
}
