// Improvement of a candidate solution before it is offered: a local search over the integer
// columns of an integer-feasible node LP solution. Single columns move by one unit in the
// direction that lowers the objective while every row keeps its slack; then pairs move, one
// column in its improving direction and a partner by one unit, whenever the pair lowers the
// objective and keeps every row satisfied. Partners come from a hash of the columns' equality
// rows (columns in the same equality rows can trade places) or from the rows that the move
// would violate. A point that moved is completed by an LP over the continuous columns.
//
// Slacks are held in less-or-equal form: a 'G' row's slack and coefficients are negated, so a
// row holds when its slack is at least 0 (an equality row when it is 0), up to EPRHS. A ranged
// row ('R') is treated as an equality row: no move may change its activity.
#include <algorithm>
#include <cmath>

#include "env/memory.h"
#include "env/run_options.h"
#include "mip/heuristics.h"
#include "mip/incumbent.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_status.h"

namespace {

constexpr double kTiny = 1e-10;
constexpr int kBucketLengthLimit = 10000;   // longer buckets use the row scan
constexpr int kRowScanLimit = 5000;         // row entries the row scan reads
constexpr int kShortList = 10;              // a first row this short settles the candidates
constexpr int kListLengthLimit = 5000;      // column entries a long candidate list keeps
constexpr int kUnitPasses = 5;
constexpr int kMovingRounds = 3;

enum PartnerType : int {
    PARTNER_WORSENING = 0,   // moves one unit in its cost-worsening direction
    PARTNER_BOTH = 1,        // worsening first, then improving
    PARTNER_IMPROVING = 2,   // moves one unit in its cost-improving direction
    PARTNER_ALONE = 3,       // the column itself, not moving: a single move
};

bool is_integer(const LpData *d, int j) { return d->ctype && d->ctype[j] != 'C'; }
bool is_equality(const LpData *d, int r) { return d->sense[r] == 'E' || d->sense[r] == 'R'; }
double le_sign(const LpData *d, int r) { return d->sense[r] == 'G' ? -1.0 : 1.0; }
double min_cost(const LpData *d, int j) { return d->obj[j] * d->objsen; }
int worsening_step(const LpData *d, int k) { return min_cost(d, k) >= 0.0 ? 1 : -1; }

bool column_sorted(const LpData *d, int j) {
    const int b = d->matbeg[j], e = b + d->matcnt[j];
    for (int p = b + 1; p < e; ++p)
        if (d->matind[p] < d->matind[p - 1]) return false;
    return true;
}

// Coefficient of column k in row r (0 when absent).
double coefficient(const LpData *d, int k, int r) {
    for (int p = d->matbeg[k]; p < d->matbeg[k] + d->matcnt[k]; ++p)
        if (d->matind[p] == r) return d->matval[p];
    return 0.0;
}

// Whether one row with slack s stays satisfied after its less-or-equal activity changes by g.
bool row_holds(const LpData *d, int r, double s, double g, double eprhs) {
    if (std::fabs(g) < kTiny) g = 0.0;
    if (d->sense[r] == 'R') return g == 0.0;
    if (d->sense[r] == 'E') return !(std::fabs(s - g) > eprhs);
    return !(s - g < -eprhs);
}

// Moves column j by step: x, the objective and the slacks of its rows.
void apply_step(const LpData *d, int j, int step, double *x, double *slacks) {
    x[j] += step;
    for (int p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
        const int r = d->matind[p];
        slacks[r] -= step * d->matval[p] * le_sign(d, r);
    }
}

}  // namespace

int heur_unit_shift_pass(const LpData *d, const MipContext *ctx, double epint, double eprhs,
                         double *x, double *slacks, int *moves, double *objective) {
    const double *glb = ctx->global_lb, *gub = ctx->global_ub;
    for (int i = 0; i < d->cols; ++i) {
        if (!is_integer(d, i)) continue;
        const double c = min_cost(d, i);
        int step = 0;
        if (c > 0.0 && x[i] > glb[i] + epint) step = -1;
        else if (c < 0.0 && x[i] < gub[i] - epint) step = 1;
        if (step == 0) continue;
        bool allowed = true;
        for (int p = d->matbeg[i]; p < d->matbeg[i] + d->matcnt[i] && allowed; ++p) {
            const int r = d->matind[p];
            const double a = d->matval[p] * le_sign(d, r);
            if (is_equality(d, r)) allowed = false;
            else if (step > 0 && a > 0.0 && a - eprhs > slacks[r]) allowed = false;
            else if (step < 0 && a < 0.0 && -a - eprhs > slacks[r]) allowed = false;
        }
        if (!allowed) continue;
        apply_step(d, i, step, x, slacks);
        *objective += c * step;
        ++*moves;
    }
    return d->cols;
}

void heur_eq_row_buckets(const LpData *d, double epint, int *col_bucket, int *heads,
                         int *members, int *next, int *lengths) {
    const int n = d->cols;
    std::fill_n(heads, n + 2, -1);
    std::fill_n(lengths, n + 2, 0);
    for (int j = 0; j < n; ++j) {
        col_bucket[j] = 0;
        members[j] = j;
        next[j] = -1;
        if (!is_integer(d, j)) continue;
        long long h = -1;
        for (int p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const int r = d->matind[p];
            if (!is_equality(d, r)) continue;
            const double t = r * 1.6180339887;
            const long long spread = 11LL * n / (r + 1);
            h += static_cast<long long>(
                std::floor(n * (t - std::floor(t)) + static_cast<double>(spread) + epint));
        }
        if (h >= n) h %= n;
        const int b = static_cast<int>(h + 1);
        col_bucket[j] = b;
        next[j] = heads[b];
        heads[b] = j;
        lengths[b] += d->matcnt[j];
    }
}

void heur_bucket_partners(int j, int bucket, const int *heads, const int *next,
                          const int *members, int *list, int *types, int *count) {
    *count = 0;
    for (int e = heads[bucket]; e >= 0; e = next[e]) {
        const int k = members[e];
        if (k == j) continue;
        list[*count] = k;
        types[(*count)++] = j < k ? PARTNER_BOTH : PARTNER_WORSENING;
    }
}

void heur_row_partners(const LpData *d, const MipContext *ctx, double eprhs,
                       const double *slacks, int j, int d_step, int *votes0, int *votes2,
                       int *list, int *types, int *count) {
    const RowCopy &rc = ctx->rowcopy;
    *count = 0;
    int relevant = 0, scanned = 0, total = 0;
    for (int p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
        const int r = d->matind[p];
        const double h = d_step * d->matval[p] * le_sign(d, r);
        if (!(std::fabs(h) > kTiny)) continue;
        const bool equality = is_equality(d, r);
        if (!equality && !(h - slacks[r] > eprhs)) continue;
        ++relevant;
        if (r >= rc.rows) continue;
        total += rc.end[r] - rc.beg[r];
        if (total > kRowScanLimit) break;
        const double excess = equality ? h : h - slacks[r];
        const bool first = scanned == 0;
        for (int q = rc.beg[r]; q < rc.end[r]; ++q) {
            const int k = rc.ind[q];
            if (k == j || !is_integer(d, k)) continue;
            const double A = rc.val[q] * le_sign(d, r) * worsening_step(d, k);
            // The partner's change to the row is A for its worsening step, -A for its
            // improving one; the pair must leave the row satisfied.
            int type = -1;
            if (equality ? std::fabs(h + A) < eprhs : excess + A < eprhs)
                type = PARTNER_WORSENING;
            else if (k > j && (equality ? std::fabs(h - A) < eprhs : excess - A < eprhs))
                type = PARTNER_IMPROVING;
            if (type < 0) continue;
            int *votes = type == PARTNER_WORSENING ? votes0 : votes2;
            if (first) {
                list[*count] = k;
                types[(*count)++] = type;
                votes[k] = 1;
            } else if (votes[k] > 0) {
                ++votes[k];
            }
        }
        ++scanned;
        if (first && *count <= kShortList) break;
    }
    if (relevant == 0) {
        if (min_cost(d, j) * d_step < -kTiny) {
            list[0] = j;
            types[0] = PARTNER_ALONE;
            *count = 1;
        }
        return;
    }
    // Only candidates that every scanned row accepts stay; the votes are cleared on the way.
    int kept = *count;
    for (int i = 0; i < kept;) {
        const int k = list[i];
        int *votes = types[i] == PARTNER_WORSENING ? votes0 : votes2;
        const bool keep = votes[k] == scanned;
        votes[k] = 0;
        if (keep) {
            ++i;
            continue;
        }
        list[i] = list[kept - 1];
        types[i] = types[kept - 1];
        --kept;
        // The entry moved in keeps its vote until it is examined at position i.
    }
    if (kept > kShortList) {
        int length = 0, prefix = 0;
        while (prefix < kept && length + d->matcnt[list[prefix]] <= kListLengthLimit)
            length += d->matcnt[list[prefix++]];
        kept = prefix;
    }
    *count = kept;
}

void heur_pair_move_feasible(const LpData *d, const double *slacks, double eprhs, int j, int dj,
                             int k, int dk, int *feasible) {
    *feasible = 1;
    const int bj = d->matbeg[j], ej = bj + d->matcnt[j];
    const int bk = d->matbeg[k], ek = bk + d->matcnt[k];
    if (k == j) {
        for (int p = bj; p < ej; ++p) {
            const int r = d->matind[p];
            const double g = (dj + dk) * d->matval[p] * le_sign(d, r);
            if (!row_holds(d, r, slacks[r], g, eprhs)) {
                *feasible = 0;
                return;
            }
        }
        return;
    }
    if (column_sorted(d, j) && column_sorted(d, k)) {
        int p = bj, q = bk;
        while (p < ej || q < ek) {
            const int rp = p < ej ? d->matind[p] : d->rows;
            const int rq = q < ek ? d->matind[q] : d->rows;
            const int r = std::min(rp, rq);
            double g = 0.0;
            if (rp == r) g += dj * d->matval[p++];
            if (rq == r) g += dk * d->matval[q++];
            if (!row_holds(d, r, slacks[r], g * le_sign(d, r), eprhs)) {
                *feasible = 0;
                return;
            }
        }
        return;
    }
    // Unsorted columns: each row of j with k's entry there, then k's rows outside j.
    for (int p = bj; p < ej; ++p) {
        const int r = d->matind[p];
        const double g = dj * d->matval[p] + dk * coefficient(d, k, r);
        if (!row_holds(d, r, slacks[r], g * le_sign(d, r), eprhs)) {
            *feasible = 0;
            return;
        }
    }
    for (int q = bk; q < ek; ++q) {
        const int r = d->matind[q];
        if (coefficient(d, j, r) != 0.0) continue;
        if (!row_holds(d, r, slacks[r], dk * d->matval[q] * le_sign(d, r), eprhs)) {
            *feasible = 0;
            return;
        }
    }
}

int heur_shift_improve(Environment *env, MipContext *ctx, Problem *mip_prob, Problem *node_lp,
                       MipData *mipdata, int thread_index, double *cand_obj) {
    const int lpstat = lp_get_stat(node_lp);
    if (lpstat != SOLSTAT_OPTIMAL && lpstat != SOLSTAT_OPTIMAL_INFEAS) return 0;
    MipThread *t = mipdata->thread;
    const LpData *d = mip_prob->data;
    const int n = d->cols, m = d->rows;
    const double epint = t->epint, eprhs = run_lp(env)->eprhs;
    const double *glb = ctx->global_lb, *gub = ctx->global_ub;
    const size_t n2 = static_cast<size_t>(n) + 2;
    int *heads = alloc_array<int>(n2), *next = alloc_array<int>(n2);
    int *members = alloc_array<int>(n2), *col_bucket = alloc_array<int>(n2);
    int *lengths = alloc_array<int>(n2);
    int *list = alloc_array<int>(std::max(n, 1)), *types = alloc_array<int>(std::max(n, 1));
    int *votes0 = alloc_zeroed<int>(std::max(n, 1)), *votes2 = alloc_zeroed<int>(std::max(n, 1));
    double *x = alloc_array<double>(std::max(n, 1));
    double *slacks = alloc_array<double>(std::max(m, 1));
    int status = 0;
    if (!heads || !next || !members || !col_bucket || !lengths || !list || !types || !votes0 ||
        !votes2 || !x || !slacks)
        status = QVRERR_NO_MEMORY;
    double z = 0.0;
    if (!status && n > 0) status = lp_get_x(env, node_lp, x, 0, n - 1);
    if (!status && m > 0) status = lp_get_slack(env, node_lp, slacks, 0, m - 1);
    if (!status) status = lp_get_obj_val(env, node_lp, &z);
    int moves = 0;
    if (!status) {
        z *= d->objsen;
        *cand_obj = z;
        for (int r = 0; r < m; ++r) slacks[r] *= le_sign(d, r);
        for (int pass = 0; pass < kUnitPasses; ++pass) {
            const int before = moves;
            heur_unit_shift_pass(d, ctx, epint, eprhs, x, slacks, &moves, &z);
            if (moves == before) break;
        }
        heur_eq_row_buckets(d, epint, col_bucket, heads, members, next, lengths);
        const long long L1 = 20LL * n + 10000, L2 = 80LL * n + 40000;
        long long w = 0;
        int pairs = 0, moving_rounds = 0;
        bool moved = true;
        while (moved && moving_rounds < kMovingRounds) {
            moved = false;
            for (int j = 0; j < n; ++j) {
                if (!is_integer(d, j)) continue;
                const double cj = min_cost(d, j);
                int dir = 0;
                if (cj >= 0.0) dir = x[j] > glb[j] + epint ? -1 : 0;
                else dir = x[j] < gub[j] - epint ? 1 : 0;
                if (dir == 0) continue;
                int count = 0;
                const int b = col_bucket[j];
                if (b != 0 && lengths[b] <= kBucketLengthLimit)
                    heur_bucket_partners(j, b, heads, next, members, list, types, &count);
                else
                    heur_row_partners(d, ctx, eprhs, slacks, j, dir, votes0, votes2, list, types,
                                      &count);
                for (int i = 0; i < count; ++i) {
                    ++w;
                    const int k = list[i], type = types[i];
                    const double ck = min_cost(d, k);
                    int steps[2], nsteps = 0;
                    if (type == PARTNER_WORSENING || type == PARTNER_BOTH)
                        steps[nsteps++] = ck >= 0.0 ? 1 : -1;
                    if (type != PARTNER_WORSENING)
                        steps[nsteps++] = type == PARTNER_ALONE ? 0 : (ck >= 0.0 ? -1 : 1);
                    bool applied = false;
                    for (int s = 0; s < nsteps && !applied; ++s) {
                        const int e = steps[s];
                        if (!(ck * e + cj * dir <= -kTiny)) continue;
                        if (!(glb[k] - epint <= x[k] + e && x[k] + e <= gub[k] + epint)) continue;
                        int feasible = 0;
                        heur_pair_move_feasible(d, slacks, eprhs, j, dir, k, e, &feasible);
                        if (!feasible) continue;
                        z += ck * e + cj * dir;
                        apply_step(d, j, dir, x, slacks);
                        if (e != 0) apply_step(d, k, e, x, slacks);
                        ++pairs;
                        applied = true;
                    }
                    if (applied) {
                        moved = true;
                        break;
                    }
                }
                if (count > 0 && ((pairs == 0 && w > L1) || w > L2)) break;
            }
            if (moved) ++moving_rounds;
        }
        moves += pairs;
    }
    if (!status && moves > 0 && z < inc_cutoff(ctx->incumbent)) {
        status = heur_fix_integer_columns(env, mip_prob, node_lp, x, epint);
        if (!status)
            status = heur_solve_node_lp(env, ctx, mip_prob, node_lp, t, thread_index, nullptr,
                                        cand_obj);
    }
    mem_free(&heads);
    mem_free(&next);
    mem_free(&members);
    mem_free(&col_bucket);
    mem_free(&lengths);
    mem_free(&list);
    mem_free(&types);
    mem_free(&votes0);
    mem_free(&votes2);
    mem_free(&x);
    mem_free(&slacks);
    return std::abs(status);
}
