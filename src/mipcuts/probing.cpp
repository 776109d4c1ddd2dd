// Probing over the rows, the clique table and the implication table.
#include "mipcuts/probing.h"

#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "mipcuts/clique_table.h"
#include "mipcuts/implication_table.h"
#include "mipcuts/index_queue.h"
#include "mipcuts/row_copy.h"
#include "model/problem.h"

namespace {

constexpr double kInf = 1e20;
// Both factors push a term downwards: 10 becomes slightly less than 10, and -10 slightly less than
// -10. Rounding therefore errs towards too small a minimum, and no bound is derived from an
// activity that was rounded up.
constexpr double kRoundDown = 0.9999999999999997;  // 1 - 3 x 2^-53: positive terms
constexpr double kRoundUp = 1.0000000000000002;    // 1 + 2^-52: other terms
constexpr double kMove = 1e-10;            // least bound change
constexpr double kSignificantShare = 0.001; // share of the domain that re-queues rows
constexpr double kFlatRow = 1e-6;          // activities this close only test the row
constexpr double kRowInfeasible = 0.001;   // slack below minus this proves infeasibility
// With a slack of 2, the quick test in propagate_row fixes a binary only when its coefficient is
// at least 2.00002 in size.
constexpr double kBinaryMargin = 1.00001;  // relative margin of the binary fixing test
constexpr double kContinuousLimit = 1e10;  // continuous bounds beyond it are not derived
constexpr double kIntegerLimit = 2.1e9;    // integer bounds beyond it are not applied
constexpr double kIntegerStep = 1e-5;      // rounding slack of integer bounds
constexpr double kRedundant = 1e-6;        // least slack of a redundant-row candidate
constexpr double kCoefficientDrop = 1e-6;  // smaller coefficients leave the matrix
constexpr double kCliqueLpSum = 1.1;       // LP sum a clique's two literals must exceed
constexpr double kFixedWidth = 1e-10;

// The undo log of one bound array: the first change of a column saves its value; an undo
// puts the saved values back and keeps the values the assumption gave in new_value.
struct BoundLog {
    double *bound;     // the logged array (lower or upper bounds)
    int count;         // entries
    int mark;          // entries when the mark was set
    int *cols;         // per entry its column
    double *saved;     // per entry the value before the first change
    double *new_value; // per entry the value under the assumption, filled by the undo
    int *pos;          // per column its entry, -1 when not logged
};

struct Candidate {     // a row left slack by d under binary value v
    int row;
    int v;
    double d;
};

// The delta is added to the entry rather than stored over it, so several changes of one position
// accumulate. A position without an entry starts from 0.
struct MatrixChange {
    int row;
    int col;
    double delta;
};

// Probes one candidate at a time: assume a value, propagate it through cliques, implications and
// rows, read the result off the bound logs, and undo it. The bounds and activities are modified in
// place during an assumption, so what the assumption forces must be read either before undo_logs
// or from new_value afterwards. setup must succeed before run is called.
class Prober {
public:
    Prober(const ProbeInput *in, ProbeResult *res) : in_(in), res_(res) {}
    ~Prober();
    int setup();
    int run();

private:
    const ProbeInput *in_;
    ProbeResult *res_;
    LpData *d_ = nullptr;
    RowCopy *rc_ = nullptr;
    // Matrix rows at or beyond rows_ are ignored. A candidate below m_ is a column, and candidate
    // m_ + r stands for the slack of row r.
    int rows_ = 0, m_ = 0;
    const char *ctype_ = nullptr;
    double *lb_ = nullptr, *ub_ = nullptr;
    // Least and greatest activity of each row over its finite terms. A value is a true bound on
    // the row only while the matching count of infinite terms below is 0. recompute rounds
    // outwards but shift does not, so the values can drift a little between recomputations.
    double *minact_ = nullptr, *maxact_ = nullptr;
    int *mininf_ = nullptr, *maxinf_ = nullptr;
    int *row_stamp_ = nullptr;
    // Raised before each marking pass, which makes all older row marks stale without clearing the
    // array.
    int stamp_ = 0;
    BoundLog logs_[3][2] = {};   // [direction 0, direction 1, permanent][lower, upper]
    // The log pair that set_bound writes to; use_logs must select it before any bound is changed.
    BoundLog *lo_ = nullptr, *up_ = nullptr;
    IndexQueue queue_{};
    Candidate *cands_ = nullptr;
    int ncands_ = 0;
    MatrixChange *changes_ = nullptr;
    int nchanges_ = 0, changes_cap_ = 0;
    int *seed_cols_ = nullptr;
    char *seed_kinds_ = nullptr;
    double *seed_values_ = nullptr;
    int *own_candidates_ = nullptr;
    // Matrix, row and clique entries touched so far, compared with the work limit between
    // candidates.
    double work_ = 0.0;
    int status_ = 0;

    bool is_binary(int j) const { return ctype_ && ctype_[j] == 'B'; }
    bool free_binary(int j) const { return is_binary(j) && lb_[j] == 0.0 && ub_[j] == 1.0; }
    void use_logs(int set) {
        lo_ = &logs_[set][0];
        up_ = &logs_[set][1];
    }
    void log_reset(BoundLog *log);
    void log_record(BoundLog *log, int j, double v);
    void row_min(int r, double s, double *act, int *inf);
    void recompute(int r);
    void shift(int j, char kind, double from, double to, bool significant);
    void set_bound(int j, char kind, double h);
    int propagate_row(int r, int side);
    void clique_consequences(int j);
    void implication_consequences();
    int fix_and_propagate(int count);
    int fix_one(int j, char kind, double v);
    void undo_logs();
    bool objective_infeasible(int x, int v);
    void collect_redundant(int v);
    bool pair_known(int a, int b) const;
    int add_implications(int set, int trigger, int trigger_value);
    int probe_binary(int x);
    int probe_row_slack(int r);
    int add_change(int row, int col, double delta);
    int change_coefficients(int x, int r0);
    int apply_changes();
};

// The bound arrays and the queue's two arrays come from the caller, so they are not freed here.
// The queue is only cleared, and only if setup got far enough to attach it.
Prober::~Prober() {
    for (auto &set : logs_)
        for (BoundLog &log : set) {
            mem_free(&log.cols);
            mem_free(&log.saved);
            mem_free(&log.new_value);
            mem_free(&log.pos);
        }
    if (queue_.flags) iqueue_clear(&queue_);
    mem_free(&minact_);
    mem_free(&maxact_);
    mem_free(&mininf_);
    mem_free(&maxinf_);
    mem_free(&row_stamp_);
    mem_free(&cands_);
    mem_free(&changes_);
    mem_free(&seed_cols_);
    mem_free(&seed_kinds_);
    mem_free(&seed_values_);
    mem_free(&own_candidates_);
}

// Only the positions in use are reset, so the cost follows the number of logged columns and not
// the size of the problem. A set must be reset before it serves a new assumption, or old saved
// values would be taken for the current ones.
void Prober::log_reset(BoundLog *log) {
    for (int e = 0; e < log->count; ++e) log->pos[log->cols[e]] = -1;
    log->count = 0;
    log->mark = 0;
}

// A column has at most one entry per log. If a lower bound goes from 0 to 2 and then to 5, the
// entry keeps 0, so the undo returns to the state before the assumption, and one slot per column
// is enough room.
void Prober::log_record(BoundLog *log, int j, double v) {
    if (log->pos[j] < 0) {
        log->pos[j] = log->count;
        log->cols[log->count] = j;
        log->saved[log->count++] = log->bound[j];
    }
    log->bound[j] = v;
}

// Minimum of s a x over the row's entries at the bounds, rounded so that it never exceeds
// the true minimum; infinite terms are counted instead.
void Prober::row_min(int r, double s, double *act, int *inf) {
    const int *ind = rc_->ind;
    const double *val = rc_->val;
    double sum = 0.0;
    int open = 0;
    for (int q = rc_->beg[r]; q < rc_->end[r]; ++q) {
        const int j = ind[q];
        const double a = s * val[q];
        // A positive coefficient is least at the lower bound, a negative one at the upper bound.
        const double b = a > 0.0 ? lb_[j] : ub_[j];
        if (b <= -kInf || b >= kInf) {
            ++open;
            continue;
        }
        const double term = a * b;
        sum += term > 0.0 ? term * kRoundDown : term * kRoundUp;
    }
    *act = sum;
    *inf = open;
}

void Prober::recompute(int r) {
    double act = 0.0;
    row_min(r, 1.0, &act, &mininf_[r]);
    minact_[r] = act;
    // The maximum is the negated minimum of the negated row, so the same downward rounding becomes
    // an upward one and the stored maximum does not fall below the true one.
    row_min(r, -1.0, &act, &maxinf_[r]);
    maxact_[r] = -act;
}

// Moves the row activities of column j's rows from bound value from to bound value to.
void Prober::shift(int j, char kind, double from, double to, bool significant) {
    const bool lower = kind == 'L';
    const bool from_inf = lower ? from <= -kInf : from >= kInf;
    const bool to_inf = lower ? to <= -kInf : to >= kInf;
    // An infinite bound is held in the count and a finite one in the sum. Moving a lower bound
    // from minus infinity to 3 with coefficient 2 lowers the count by 1 and adds 6; moving it back
    // raises the count and takes the 6 off again.
    const int di = (to_inf ? 1 : 0) - (from_inf ? 1 : 0);
    const double dv = from_inf ? (to_inf ? 0.0 : to) : (to_inf ? -from : to - from);
    const int beg = d_->matbeg[j], cnt = d_->matcnt[j];
    work_ += cnt;
    for (int q = beg; q < beg + cnt; ++q) {
        const int r = d_->matind[q];
        if (r >= rows_) continue;
        const double a = d_->matval[q];
        const char sense = d_->sense[r];
        const double range = in_->row_range ? in_->row_range[r] : kInf;
        // The least activity depends on lower bounds under positive coefficients and upper bounds
        // under negative ones; the other two combinations belong to the greatest activity.
        if ((a > 0.0) == lower) {
            minact_[r] += dv * a;
            mininf_[r] += di;
            // A row is queued only for the reading whose activity has just changed, and only when
            // that activity is finite and the sense allows the reading. Item r is the <= reading
            // and item rows_ + r the >= reading. A slack of at least the row's range is taken to
            // yield nothing.
            if (significant && mininf_[r] == 0 && sense != 'G' && sense != 'R' &&
                d_->rhs[r] - minact_[r] < range - kMove)
                iqueue_push(&queue_, r);
        } else {
            maxact_[r] += dv * a;
            maxinf_[r] += di;
            if (significant && maxinf_[r] == 0 && sense != 'L' && sense != 'R' &&
                maxact_[r] - d_->rhs[r] < range - kMove)
                iqueue_push(&queue_, rows_ + r);
        }
    }
}

// Tightens one bound, logs it and updates the activities. Values that would loosen the bound, or
// move it by less than 1e-10, are dropped, so callers may pass any derived value. A crossing value
// leaves the column fixed and is not reported here; infeasibility shows up only in the row tests.
void Prober::set_bound(int j, char kind, double h) {
    const double l = lb_[j], u = ub_[j];
    if (kind == 'L') {
        h = std::min(h, u);   // a crossing bound is clamped to the other one
        if (!(h >= l + kMove)) return;
        const bool was_inf = l <= -kInf;
        const double delta = was_inf ? h : h - l;
        // On the domain [0, 10] a move must be at least 0.01 to queue rows again. Smaller moves
        // still change the bound and the activities, but this threshold keeps long chains of tiny
        // tightenings from running on. With an infinite opposite bound the move is compared with
        // the size of the old bound instead.
        const bool significant = was_inf || (u < kInf ? delta >= kSignificantShare * (u - l)
                                                      : delta >= kSignificantShare * std::fabs(l));
        log_record(lo_, j, h);
        shift(j, 'L', l, h, significant);
    } else {
        h = std::max(h, l);
        if (!(h <= u - kMove)) return;
        const bool was_inf = u >= kInf;
        const double delta = was_inf ? h : u - h;
        const bool significant = was_inf || (l > -kInf ? delta >= kSignificantShare * (u - l)
                                                       : delta >= kSignificantShare * std::fabs(u));
        log_record(up_, j, h);
        shift(j, 'U', u, h, significant);
    }
}

// One reading of row r (side 0: <=, side 1: >=). 1 when the row is infeasible.
int Prober::propagate_row(int r, int side) {
    const char sense = d_->sense[r];
    if (sense == 'R') return 0;
    const double rhs = d_->rhs[r];
    // With both activities practically equal the row has no freedom left to derive bounds from, so
    // it is only checked against its right-hand side.
    if (mininf_[r] == 0 && maxinf_[r] == 0 && maxact_[r] - minact_[r] < kFlatRow) {
        if (sense == 'L') return minact_[r] > rhs + kRowInfeasible;
        if (sense == 'G') return maxact_[r] < rhs - kRowInfeasible;
        return std::fabs(minact_[r] - rhs) > kRowInfeasible;
    }
    const double s = side == 0 ? 1.0 : -1.0;
    double act = 0.0;
    int inf = 0;
    // The activity is summed afresh instead of using the running value, which discards drift from
    // shift before bounds are derived from it.
    row_min(r, s, &act, &inf);
    const int beg = rc_->beg[r], end = rc_->end[r];
    work_ += end - beg;
    if (side == 0) {
        minact_[r] = act;
        mininf_[r] = inf;
    } else {
        maxact_[r] = -act;
        maxinf_[r] = inf;
    }
    // With an infinite term in the minimum nothing is derived, not even for the column that causes
    // it.
    if (inf > 0) return 0;
    // For the >= reading both the row and its right-hand side are negated, so the slack equals the
    // greatest activity minus rhs. The bounds set below affect only the opposite activity, so this
    // slack stays valid for the whole pass over the row.
    const double slack = s * rhs - act;
    if (slack < -kRowInfeasible) return 1;
    const double range = in_->row_range ? in_->row_range[r] : kInf;
    if (slack >= range - kMove) return 0;
    int q = beg;
    // Moving a binary away from its value in the least activity costs |a|, so a coefficient above
    // the slack fixes it there. In 3x + 2y <= 2 with slack 2, x is fixed at 0, while y's
    // coefficient 2 is below 2.00002 and ends this loop. The general loop continues from the same
    // entry, so the remaining binaries are still looked at.
    for (; q < end && is_binary(rc_->ind[q]); ++q) {
        const int j = rc_->ind[q];
        const double a = rc_->val[q];
        if (std::fabs(a) < kBinaryMargin * slack) break;
        if (!free_binary(j)) continue;
        if (s * a <= 0.0) set_bound(j, 'L', 1.0);
        else set_bound(j, 'U', 0.0);
    }
    for (; q < end; ++q) {
        const int j = rc_->ind[q];
        const double t = s * rc_->val[q];
        const double l = lb_[j], u = ub_[j];
        const bool cont = !ctype_ || ctype_[j] == 'C';
        if (t > 0.0) {
            // The column can cross its whole domain within the slack, so the row says nothing
            // about it.
            if (slack >= t * (u - l) - kMove) continue;
            double bound = l + slack / t;
            if (cont) {
                if (bound > kContinuousLimit) continue;
            } else {
                // A lower bound of 0, slack 7 and coefficient 2 give 3.5 and so an upper bound of
                // 3. The 1e-5 keeps a value such as 3.999995 at 4 instead of cutting off a
                // feasible integer because of rounding.
                bound = std::floor(bound + kIntegerStep);
                if (bound > kIntegerLimit) continue;
            }
            if (bound < u - kMove) set_bound(j, 'U', bound);
        } else if (t < 0.0) {
            if (slack >= -t * (u - l) - kMove) continue;
            double bound = u + slack / t;
            if (cont) {
                if (bound < -kContinuousLimit) continue;
            } else {
                bound = std::ceil(bound - kIntegerStep);
                if (bound < -kIntegerLimit) continue;
            }
            if (bound > l + kMove) set_bound(j, 'L', bound);
        }
    }
    return 0;
}

// Column j, a binary now fixed: the other literals of every clique holding its true literal
// become false.
void Prober::clique_consequences(int j) {
    const CliqueTable *t = in_->cliques;
    if (!t || !t->occ_pos || j >= t->n) return;
    // Column j must already be fixed, since its lower bound alone decides which literal is true: j
    // + 1 for the value 1, -j - 1 for the value 0.
    const bool one = lb_[j] > 0.5;
    const int lit = one ? j + 1 : -j - 1;
    const int len = one ? t->occ_count_pos[j] : t->occ_count_neg[j];
    const int *list = one ? t->occ_pos[j] : t->occ_neg[j];
    for (int k = 0; k < len; ++k) {
        const int c = list[k];
        const int size = t->size[c];
        work_ += size;
        for (int p = 0; p < size; ++p) {
            const int other = t->lits[c][p];
            const int col = clique_lit_col(other);
            if (other == lit || col == j || col >= m_ || lb_[col] == ub_[col]) continue;
            // A positive literal becomes false when its column is 0, a negative one when its
            // column is 1.
            if (other > 0) set_bound(col, 'U', 0.0);
            else set_bound(col, 'L', 1.0);
        }
    }
}

// The implications of the binaries the current logs hold, for the values they now have.
void Prober::implication_consequences() {
    const ImplicationTable *t = in_->impl;
    if (!t) return;
    for (BoundLog *log : {up_, lo_}) {
        // The count is taken before the loop because set_bound can append to the log being read.
        // Entries appended to this log are not followed in this pass. The lower log is read
        // second, so it does include what the first pass added to it.
        const int count = log->count;
        for (int e = 0; e < count; ++e) {
            const int j = log->cols[e];
            if (!is_binary(j) || j >= t->n || lb_[j] != ub_[j]) continue;
            const int value = lb_[j] > 0.5 ? 1 : 0;
            for (int k = value ? t->head_second[j] : t->head_first[j]; k >= 0;
                 k = t->next_trigger[k]) {
                const int y = t->implied[k];
                if (y >= m_ || t->trigger[k] != value) continue;
                set_bound(y, t->kind[k], t->value[k]);
            }
        }
    }
}

// Sets the count seeds held in seed_cols_/seed_kinds_/seed_values_, follows the cliques of
// the binaries among them and the implication table, then propagates rows until quiet.
// 1 when infeasible.
int Prober::fix_and_propagate(int count) {
    // Leaves the bounds changed even when the result is infeasible; the caller decides whether to
    // call undo_logs or to keep them.
    iqueue_clear(&queue_);
    for (int k = 0; k < count; ++k) {
        const int j = seed_cols_[k];
        set_bound(j, seed_kinds_[k], seed_values_[k]);
        if (is_binary(j) && lb_[j] == ub_[j]) clique_consequences(j);
    }
    implication_consequences();
    // Entries before the mark come from the seeds, cliques and implications, those after it from
    // row propagation. probe_binary looks only past the mark for new conflicts, as the earlier
    // ones follow from relations already in the tables.
    lo_->mark = lo_->count;
    up_->mark = up_->count;
    int infeasible = 0;
    while (queue_.count > 0) {
        const int item = iqueue_pop(&queue_);
        const int side = item >= rows_ ? 1 : 0;
        if (propagate_row(item - side * rows_, side)) {
            infeasible = 1;
            break;
        }
    }
    iqueue_clear(&queue_);
    return infeasible;
}

int Prober::fix_one(int j, char kind, double v) {
    seed_cols_[0] = j;
    seed_kinds_[0] = kind;
    seed_values_[0] = v;
    return fix_and_propagate(1);
}

// Takes the current logs' changes back off the activities and the bound arrays.
void Prober::undo_logs() {
    for (BoundLog *log : {lo_, up_}) {
        const char kind = log == lo_ ? 'L' : 'U';
        for (int e = log->count - 1; e >= 0; --e) {
            const int j = log->cols[e];
            // The value under the assumption is kept before the bound is restored. The entries and
            // positions stay in the log, so both directions can be compared after their undo.
            // Passing false to shift prevents the restoration from queueing rows.
            log->new_value[e] = log->bound[j];
            shift(j, kind, log->bound[j], log->saved[e], false);
            log->bound[j] = log->saved[e];
        }
    }
}

// Objective test of direction v of binary x: the LP bound raised by the reduced costs of the
// logged moves of nonbasic columns. true when the cutoff cuts the direction off.
bool Prober::objective_infeasible(int x, int v) {
    const ProbeLp &lp = in_->lp_info;
    if (!lp.cstat || !lp.dj) return false;
    double c = lp.objective;
    // This reads the bounds under the assumption, so it has to run before undo_logs. A column with
    // status 0, a reduced cost of 2 and a lower bound raised from 0 to 3 adds 6 to the objective.
    for (int e = 0; e < lo_->count; ++e) {
        const int j = lo_->cols[e];
        if (lp.cstat[j] == 0 && std::fabs(lp.dj[j]) > kMove)
            c += lp.dj[j] * (lb_[j] - lo_->saved[e]);
    }
    for (int e = 0; e < up_->count; ++e) {
        const int j = up_->cols[e];
        if (lp.cstat[j] == 2 && std::fabs(lp.dj[j]) > kMove)
            c += lp.dj[j] * (up_->saved[e] - ub_[j]);
    }
    if (lp.cutoff < c) return true;
    // When the direction survives, the largest objective bound seen for x is remembered together
    // with the bound this direction moves: the lower one for v = 1, the upper one for v = 0.
    if (in_->fix_threshold && in_->fix_side && c > in_->fix_threshold[x]) {
        in_->fix_threshold[x] = c;
        in_->fix_side[x] = v == 1 ? 'L' : 'U';
    }
    return false;
}

// Rows of the columns changed in this direction that the assumption leaves slack by more than
// 1e-6 become candidates (row, v, slack).
void Prober::collect_redundant(int v) {
    // Must run before undo_logs, while the activities still reflect the assumption. The fresh
    // stamp lets each row be considered once even if several of its columns moved.
    ++stamp_;
    for (BoundLog *log : {lo_, up_})
        for (int e = 0; e < log->count; ++e) {
            const int j = log->cols[e];
            for (int q = d_->matbeg[j]; q < d_->matbeg[j] + d_->matcnt[j]; ++q) {
                const int r = d_->matind[q];
                if (r >= rows_ || row_stamp_[r] == stamp_) continue;
                row_stamp_[r] = stamp_;
                if (rc_->slack_class && rc_->slack_class[r] == 'B') continue;
                const char sense = d_->sense[r];
                const double rhs = d_->rhs[r];
                double slack = 0.0;
                // A >= row is redundant when its least activity already exceeds rhs. The running
                // value only preselects the row; the slack is measured after a recomputation,
                // because coefficients may later be moved by exactly this amount.
                if (sense == 'G' && mininf_[r] == 0 && minact_[r] > rhs + kRedundant) {
                    recompute(r);
                    slack = minact_[r] - rhs;
                } else if (sense == 'L' && maxinf_[r] == 0 && maxact_[r] < rhs - kRedundant) {
                    recompute(r);
                    slack = rhs - maxact_[r];
                }
                // The array holds two entries per row, enough for one candidate per row in each of
                // a binary's two directions.
                if (slack > kRedundant && ncands_ < 2 * rows_) cands_[ncands_++] = {r, v, slack};
            }
        }
}

// Whether the two literals already share a clique (occurrence lists are increasing).
bool Prober::pair_known(int a, int b) const {
    const CliqueTable *t = in_->cliques;
    const int ja = clique_lit_col(a), jb = clique_lit_col(b);
    const int na = a > 0 ? t->occ_count_pos[ja] : t->occ_count_neg[ja];
    const int nb = b > 0 ? t->occ_count_pos[jb] : t->occ_count_neg[jb];
    const int *la = a > 0 ? t->occ_pos[ja] : t->occ_neg[ja];
    const int *lb = b > 0 ? t->occ_pos[jb] : t->occ_neg[jb];
    // Both lists are walked in step, advancing the smaller clique index, so the cost is the sum of
    // their lengths. A common clique of size 0 does not count.
    for (int p = 0, q = 0; p < na && q < nb;) {
        if (la[p] < lb[q]) ++p;
        else if (la[p] > lb[q]) ++q;
        else if (t->size[la[p]] > 0) return true;
        else ++p, ++q;
    }
    return false;
}

// The changes of the non-binary columns that log set `set` holds become implications of
// trigger (a binary column or n + row for a row's slack) at trigger_value, where they say
// more than the bounds do now.
int Prober::add_implications(int set, int trigger, int trigger_value) {
    ImplicationTable *impl = in_->impl;
    for (int side = 0; side < 2; ++side) {
        const BoundLog &log = logs_[set][side];
        for (int e = 0; e < log.count; ++e) {
            const int y = log.cols[e];
            if (is_binary(y) || y >= impl->n) continue;
            // The value comes from new_value, which undo_logs fills, so the undo must come first.
            // The comparison below is then made with the bounds that hold without the assumption.
            const double value = log.new_value[e];
            int status = 0;
            if (side == 0 && value > lb_[y] + kMove)
                status = impl_table_add(impl, lb_, ub_, trigger, y, 'L', value, trigger_value);
            else if (side == 1 && value < ub_[y] - kMove)
                status = impl_table_add(impl, lb_, ub_, trigger, y, 'U', value, trigger_value);
            if (status) return status;
        }
    }
    return 0;
}

// Tries x = 0 and then x = 1, each in its own log set, and undoes both. An impossible direction
// fixes x at the other value. Otherwise the two logs are combined into permanent bounds,
// conflicts, implications and changes to redundant rows.
int Prober::probe_binary(int x) {
    ncands_ = 0;
    int failed = -1;
    for (int v = 0; v < 2 && failed < 0; ++v) {
        // Sets 0 and 1 keep the outcome of the two directions side by side, so the permanent
        // changes below go to set 2 and do not overwrite them.
        use_logs(v);
        log_reset(lo_);
        log_reset(up_);
        int infeasible = fix_one(x, v == 0 ? 'U' : 'L', v == 0 ? 0.0 : 1.0);
        if (!infeasible) infeasible = objective_infeasible(x, v);
        if (!infeasible) collect_redundant(v);
        undo_logs();
        if (infeasible) failed = v;
    }
    use_logs(2);
    if (failed >= 0) {
        // x can only take the other value; the fixing and its consequences stay.
        log_reset(lo_);
        log_reset(up_);
        if (failed == 0) fix_one(x, 'L', 1.0);
        else fix_one(x, 'U', 0.0);
        ++res_->fixed;
        return 0;
    }
    // Bounds that hold under both assumptions hold always.
    for (int side = 0; side < 2; ++side) {
        const BoundLog &a = logs_[0][side], &b = logs_[1][side];
        for (int e = 0; e < a.count; ++e) {
            const int j = a.cols[e];
            const int f = b.pos[j];
            // If the other direction left this bound alone, the weaker of the two values is the
            // old bound and nothing is gained.
            if (f < 0) continue;
            // If x = 0 gives y >= 3 and x = 1 gives y >= 5, then y >= 3 holds in either case. For
            // upper bounds the larger value is the one that holds in both.
            const double h = side == 0 ? std::min(a.new_value[e], b.new_value[f])
                                       : std::max(a.new_value[e], b.new_value[f]);
            // Compared with the present bound, because an earlier fixing in this loop may already
            // have moved it as far.
            if (side == 0 ? !(h >= lb_[j] + kMove) : !(h <= ub_[j] - kMove)) continue;
            // The set is emptied before each fixing, so that implication_consequences follows only
            // the columns this fixing moves. These changes are not undone.
            log_reset(lo_);
            log_reset(up_);
            fix_one(j, side == 0 ? 'L' : 'U', h);
            if (is_binary(j)) ++res_->fixed;
            else ++res_->tightened;
        }
    }
    // Binaries that row propagation moved under x = v conflict with x's literal for v.
    CliqueTable *cliques = in_->cliques;
    const double *lpx = in_->lp_info.x;
    auto literal_value = [lpx](int lit) {
        const int j = clique_lit_col(lit);
        return lit > 0 ? lpx[j] : 1.0 - lpx[j];
    };
    for (int v = 0; v < 2 && cliques && cliques->occ_pos; ++v) {
        const int lit = v == 0 ? -x - 1 : x + 1;
        for (int side = 0; side < 2; ++side) {
            const BoundLog &log = logs_[v][side];
            for (int e = log.mark; e < log.count; ++e) {
                const int y = log.cols[e];
                if (!is_binary(y) || y == x) continue;
                int other = 0;
                // If x = 1 forces y from 0 up to 1, then x = 1 and y = 0 exclude each other,
                // giving the literals x + 1 and -y - 1. If it forces y down to 0, the second
                // literal is y + 1, which says x + y <= 1.
                if (side == 0 && log.saved[e] == 0.0 && log.new_value[e] == 1.0) other = -y - 1;
                else if (side == 1 && log.saved[e] == 1.0 && log.new_value[e] == 0.0)
                    other = y + 1;
                if (!other) continue;
                // When an LP point is given, only pairs it violates clearly are stored: literal
                // values 0.6 and 0.6 sum to 1.2 and pass, 0.5 and 0.5 do not.
                if (lpx && !(literal_value(lit) + literal_value(other) > kCliqueLpSum)) continue;
                if (pair_known(lit, other)) continue;
                const int pair[2] = {lit, other};
                const int status = clique_table_add(cliques, 2, pair, kCliqueProbing, nullptr);
                if (status) return status;
            }
        }
    }
    // What x = v forces on other columns becomes an implication where it says more than the
    // bounds do now.
    ImplicationTable *impl = in_->impl;
    for (int v = 0; v < 2 && impl && x < impl->n; ++v) {
        const int status = add_implications(v, x, v);
        if (status) return status;
    }
    if (ncands_ == 0) return 0;
    // Where the matrix may be changed, the redundant rows are strengthened directly; otherwise
    // their slack is stored below as a lower bound on the row's slack, implied by x = v.
    if (in_->matrix_changes) return change_coefficients(x, -1);
    for (int k = 0; k < ncands_ && impl && x < impl->n; ++k) {
        const int status = impl_table_add(impl, lb_, ub_, x, impl->n + cands_[k].row, 'L',
                                          cands_[k].d, cands_[k].v);
        if (status) return status;
    }
    return 0;
}

// Probes the value 1 of a row's binary slack. Only log set 0 is used, since the value 0 is not
// probed.
int Prober::probe_row_slack(int r) {
    ncands_ = 0;
    use_logs(0);
    log_reset(lo_);
    log_reset(up_);
    const double sigma = d_->sense[r] == 'L' ? 1.0 : -1.0;
    int seeds = 0;
    for (int q = rc_->beg[r]; q < rc_->end[r]; ++q) {
        const int j = rc_->ind[q];
        if (!free_binary(j)) continue;
        seed_cols_[seeds] = j;
        // Each free binary goes to the value that leaves the row the most slack. In an 'L' row a
        // positive coefficient sends its column to 0 and a negative one to 1; in the other sense
        // it is the reverse.
        const bool down = sigma * rc_->val[q] > 0.0;
        seed_kinds_[seeds] = down ? 'U' : 'L';
        seed_values_[seeds++] = down ? 0.0 : 1.0;
    }
    const int infeasible = fix_and_propagate(seeds);
    if (!infeasible) collect_redundant(1);
    undo_logs();
    if (infeasible) {
        // The slack cannot be 1, so the row holds with equality.
        if (in_->matrix_changes) {
            // Later probes see the new sense too: run no longer probes this row's slack, and
            // propagation reads the row in both directions.
            d_->sense[r] = 'E';
            ++res_->senses_changed;
        }
        return 0;
    }
    if (in_->impl) {
        const int status = add_implications(0, in_->impl->n + r, 1);
        if (status) return status;
    }
    if (ncands_ > 0 && in_->matrix_changes) return change_coefficients(-1, r);
    return 0;
}

// Only gathers the change; the matrix is left alone until apply_changes, which can then make room
// for all insertions at once. The buffer starts at 16 entries, doubles when full and is reused by
// later calls.
int Prober::add_change(int row, int col, double delta) {
    if (nchanges_ == changes_cap_) {
        const int cap = std::max(16, 2 * changes_cap_);
        if (!realloc_array(&changes_, static_cast<size_t>(cap))) return QVRERR_NO_MEMORY;
        changes_cap_ = cap;
    }
    changes_[nchanges_++] = {row, col, delta};
    return 0;
}

// The candidates of a probed binary x (r0 < 0) or of the probed slack of row r0 strengthen
// the candidate rows.
int Prober::change_coefficients(int x, int r0) {
    nchanges_ = 0;
    int status = 0;
    // The signs turn a >= row into the <= form, so one set of formulas serves both senses.
    const double s0 = r0 >= 0 && d_->sense[r0] == 'L' ? 1.0 : -1.0;
    for (int k = 0; k < ncands_ && !status; ++k) {
        const Candidate &c = cands_[k];
        const double sr = d_->sense[c.row] == 'L' ? 1.0 : -1.0;
        if (r0 < 0) {
            // Take an 'L' row with rhs 10 whose greatest activity under x = 1 is 8, so d is 2.
            // Raising the coefficient of x by 2 leaves the row unchanged at x = 0 and uses up the
            // spare 2 at x = 1.
            if (c.v == 1) {
                status = add_change(c.row, x, sr * c.d);
            } else {
                // If the same slack of 2 appears under x = 0, rhs drops from 10 to 8 and the
                // coefficient of x by 2. At x = 1 both sides lose 2 and the row is as before. A
                // row that is a candidate in both directions can take both changes, since each
                // affects the row only at its own value of x.
                status = add_change(c.row, x, -sr * c.d);
                d_->rhs[c.row] -= sr * c.d;
            }
            continue;
        }
        if (c.row == r0) continue;
        // The probed slack is s0 (rhs0 - a0 x), and d times it is added to the candidate row. For
        // two 'L' rows this subtracts d a0 from the coefficients and d rhs0 from the right-hand
        // side. At slack 0 nothing changes; at slack 1 the spare d is used up.
        const double f = c.d * sr * s0;
        for (int q = rc_->beg[r0]; q < rc_->end[r0] && !status; ++q)
            status = add_change(c.row, rc_->ind[q], -f * rc_->val[q]);
        d_->rhs[c.row] -= f * d_->rhs[r0];
    }
    if (!status) status = apply_changes();
    return status;
}

// Applies the gathered coefficient changes to the column-wise matrix (entries of a column kept
// in increasing row order, room made once for every insertion), then rebuilds the row-wise
// copy and the activities of the rows changed.
int Prober::apply_changes() {
    if (nchanges_ == 0) return 0;
    const int ncols = d_->range_end;
    int *room = alloc_zeroed<int>(static_cast<size_t>(std::max(ncols, 1)));
    if (!room) return QVRERR_NO_MEMORY;
    bool short_of_room = false;
    // Counts the new entries per column before anything is moved. A missing position that occurs
    // twice among the changes is counted twice, which only reserves more room than needed.
    for (int k = 0; k < nchanges_; ++k) {
        const int h = changes_[k].col;
        const int beg = d_->matbeg[h], end = beg + d_->matcnt[h];
        const int *hit = std::lower_bound(d_->matind + beg, d_->matind + end, changes_[k].row);
        if (hit != d_->matind + end && *hit == changes_[k].row) continue;
        ++room[h];
        // A column may grow up to the start of the next one, the last column up to the end of the
        // arrays. This relies on the columns lying in index order.
        const int next = h + 1 < ncols ? d_->matbeg[h + 1] : d_->nz_capacity;
        short_of_room = short_of_room || end + room[h] > next;
    }
    if (short_of_room) {
        long long need = 0;
        // If one column lacks space, all columns are laid out again, each followed by its own
        // reserved gap. The new arrays are filled completely before the old ones are released, so
        // a failed allocation leaves the old matrix storage in place.
        for (int h = 0; h < ncols; ++h) need += d_->matcnt[h] + room[h];
        const size_t cap = static_cast<size_t>(std::max<long long>(need, d_->nz_capacity));
        int *ind = alloc_array<int>(std::max<size_t>(cap, 1));
        double *val = alloc_array<double>(std::max<size_t>(cap, 1));
        if (!ind || !val) {
            mem_free(&ind);
            mem_free(&val);
            mem_free(&room);
            return QVRERR_NO_MEMORY;
        }
        int pos = 0;
        for (int h = 0; h < ncols; ++h) {
            const int beg = d_->matbeg[h], cnt = d_->matcnt[h];
            std::copy(d_->matind + beg, d_->matind + beg + cnt, ind + pos);
            std::copy(d_->matval + beg, d_->matval + beg + cnt, val + pos);
            d_->matbeg[h] = pos;
            if (d_->matend) d_->matend[h] = pos + cnt;
            pos += cnt + room[h];
        }
        mem_free(&d_->matind);
        mem_free(&d_->matval);
        d_->matind = ind;
        d_->matval = val;
        d_->nz_capacity = static_cast<int>(cap);
    }
    mem_free(&room);
    ++stamp_;
    for (int k = 0; k < nchanges_; ++k) {
        const MatrixChange &c = changes_[k];
        const int beg = d_->matbeg[c.col];
        int end = beg + d_->matcnt[c.col];
        int p = static_cast<int>(std::lower_bound(d_->matind + beg, d_->matind + end, c.row) -
                                 d_->matind);
        if (p == end || d_->matind[p] != c.row) {
            // The tail of the column moves up by one place, copied from the back because source
            // and target overlap. The room made above guarantees that the next column is not
            // overwritten.
            std::copy_backward(d_->matind + p, d_->matind + end, d_->matind + end + 1);
            std::copy_backward(d_->matval + p, d_->matval + end, d_->matval + end + 1);
            d_->matind[p] = c.row;
            d_->matval[p] = 0.0;
            ++d_->matcnt[c.col];
            ++end;
        }
        d_->matval[p] += c.delta;
        // This also removes an entry that was just inserted with a tiny delta, or one that earlier
        // deltas have cancelled. Later changes search the column again, so the shifted positions
        // do no harm.
        if (std::fabs(d_->matval[p]) < kCoefficientDrop) {
            std::copy(d_->matind + p + 1, d_->matind + end, d_->matind + p);
            std::copy(d_->matval + p + 1, d_->matval + end, d_->matval + p);
            --d_->matcnt[c.col];
        }
        if (d_->matend) d_->matend[c.col] = beg + d_->matcnt[c.col];
        row_stamp_[c.row] = stamp_;
    }
    nchanges_ = 0;
    // Propagation reads the row-wise copy while shift reads the columns, so the copy has to be
    // rebuilt before the next bound change. The activities follow, because they are summed over
    // the copy.
    const int status = cut_rowmat_build(in_->lp, rc_);
    if (status) return status;
    for (int r = 0; r < rows_; ++r)
        if (row_stamp_[r] == stamp_) {
            recompute(r);
            ++res_->rows_strengthened;
        }
    return 0;
}

// Attaches the caller's arrays, allocates the working storage and computes the activities at the
// given bounds. On failure it returns at once and leaves the release to the destructor.
int Prober::setup() {
    d_ = in_->lp->data;
    rc_ = in_->rowcopy;
    rows_ = std::max(rc_->rows, 0);
    m_ = d_->cols;
    ctype_ = d_->ctype;
    lb_ = in_->lb;
    ub_ = in_->ub;
    const size_t n = static_cast<size_t>(std::max(m_, 1));
    const size_t r = static_cast<size_t>(std::max(rows_, 1));
    for (int set = 0; set < 3; ++set)
        for (int side = 0; side < 2; ++side) {
            BoundLog &log = logs_[set][side];
            // The logs point at the caller's bound arrays, so permanent tightenings are visible to
            // the caller without being copied back.
            log.bound = side == 0 ? lb_ : ub_;
            log.cols = alloc_array<int>(n);
            log.saved = alloc_array<double>(n);
            log.new_value = alloc_array<double>(n);
            log.pos = alloc_array<int>(n);
            if (!log.cols || !log.saved || !log.new_value || !log.pos) return QVRERR_NO_MEMORY;
            std::fill_n(log.pos, n, -1);
        }
    minact_ = alloc_array<double>(r);
    maxact_ = alloc_array<double>(r);
    mininf_ = alloc_array<int>(r);
    maxinf_ = alloc_array<int>(r);
    row_stamp_ = alloc_zeroed<int>(r);
    cands_ = alloc_array<Candidate>(2 * r);
    seed_cols_ = alloc_array<int>(n);
    seed_kinds_ = alloc_array<char>(n);
    seed_values_ = alloc_array<double>(n);
    if (!minact_ || !maxact_ || !mininf_ || !maxinf_ || !row_stamp_ || !cands_ ||
        !seed_cols_ || !seed_kinds_ || !seed_values_)
        return QVRERR_NO_MEMORY;
    // Each row can be queued once per reading, hence a size of twice the number of rows.
    queue_.items = in_->queue_items;
    queue_.flags = in_->queue_flags;
    queue_.size = 2 * rows_;
    queue_.head = queue_.count = 0;
    for (int i = 0; i < rows_; ++i) recompute(i);
    use_logs(0);
    return 0;
}

// Works through the given candidates, or through its own list if there is none, and stops at the
// first nonzero status.
int Prober::run() {
    const int *cand = in_->candidates;
    int count = in_->candidate_count;
    if (!cand) {
        // Every free binary in column order, then every row whose slack is binary.
        own_candidates_ = alloc_array<int>(static_cast<size_t>(std::max(m_ + rows_, 1)));
        if (!own_candidates_) return QVRERR_NO_MEMORY;
        count = 0;
        for (int j = 0; j < m_; ++j)
            if (free_binary(j)) own_candidates_[count++] = j;
        for (int i = 0; i < rows_ && rc_->slack_class; ++i)
            if (rc_->slack_class[i] == 'B') own_candidates_[count++] = m_ + i;
        cand = own_candidates_;
    }
    for (int k = 0; k < count; ++k) {
        // Checked only between candidates, so a probe that has begun is finished even if it passes
        // the limit. Reaching the limit is not an error.
        if (work_ >= in_->work_limit) break;
        if (in_->progress.check) {
            const int status = in_->progress.check(in_->progress.data,
                                                   static_cast<double>(k) / count);
            if (status) return status;
        }
        const int c = cand[k];
        // Marked before the tests below, so a candidate that is skipped also counts as probed.
        if (in_->probed) in_->probed[c] = 1;
        int status = 0;
        if (c < m_) {
            // Tested again here, because an earlier probe may have fixed the column since the list
            // was made.
            if (free_binary(c)) status = probe_binary(c);
        } else {
            const int r = c - m_;
            if (r < rows_ && d_->sense[r] != 'E' && d_->sense[r] != 'R' && rc_->slack_class &&
                rc_->slack_class[r] == 'B')
                status = probe_row_slack(r);
        }
        if (status) return status;
    }
    return 0;
}

}  // namespace

// Sums over range_end columns, the same span that apply_changes lays out, and in 64 bits so that
// the total does not overflow an int.
long long probe_matrix_nonzeros(const Problem *lp) {
    const LpData *d = lp->data;
    long long n = 0;
    for (int j = 0; j < d->range_end; ++j) n += d->matcnt[j];
    return n;
}

// Changes the caller's bounds, tables and, where allowed, the matrix in place. What was found
// before an error or a stop stays in effect.
int probe_engine_run(const ProbeInput *in, ProbeResult *result) {
    *result = ProbeResult{};
    result->nonzeros_before = result->nonzeros_after = probe_matrix_nonzeros(in->lp);
    // Without a usable row copy or queue storage there is nothing to propagate with. This returns
    // success with equal nonzero counts before and after.
    if (!in->rowcopy || in->rowcopy->rows < 0 || !in->queue_items || !in->queue_flags) return 0;
    Prober prober(in, result);
    int status = prober.setup();
    if (!status) status = prober.run();
    // Counted even when the run failed, since earlier probes may already have changed the matrix.
    result->nonzeros_after = probe_matrix_nonzeros(in->lp);
    return status;
}
