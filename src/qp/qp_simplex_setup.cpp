// Set-up of the QP simplex on a KKT program: its work records, the run limits and the fixed
// primal positions taken out of the run.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/model.h"
#include "model/quadratic.h"
#include "model/sub_records.h"
#include "qp/qp.h"
#include "qp/qp_simplex.h"
#include "simplex/primal_state.h"
#include "simplex/qp_work.h"
#include "simplex/simplex_record.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

namespace {

// Builds, resets and frees the work record that the QP simplex keeps on a KKT program, and
// prepares the run's limits, right-hand side and objective constant. qpx_setup resets the record
// of an earlier run or allocates a new one, and both paths end in the same reset. One zeroed block
// holds the record, its tried lists, weights and heap, while the other arrays are separate
// allocations with their own release. qpx_fold_fixed_columns moves the excluded primal positions
// out of the rows, and its saved copy of the right-hand side later yields their share of the
// objective.
constexpr double kNoStep = 1e75;   // step and ratio bounds of a reset ratio test

size_t align16(size_t bytes) { return (bytes + 15) & ~size_t(15); }

// Byte offsets of the pieces of the QpSimplexWork block.
struct WorkLayout {
    size_t tried;     // triedPos, then triedRow
    size_t weights;   // spx_weights_bytes(P)
    size_t heap;      // heap_buffer_bytes(P)
    size_t total;
    // Each piece is rounded up to 16 bytes so that the next one starts aligned. With size_class 4,
    // a tried list of five ints needs 20 bytes and takes 32, so the weights start 64 bytes after
    // the tried lists.
    WorkLayout(int size_class, int primal) {
        const size_t tried_bytes = align16(sizeof(int) * size_t(size_class + 1));
        tried = align16(sizeof(QpSimplexWork));
        weights = tried + 2 * tried_bytes;
        heap = weights + align16(spx_weights_bytes(primal));
        total = heap + align16(size_t(heap_buffer_bytes(primal)));
    }
};

// The separate arrays of a new record; false when one cannot be allocated.
bool allocate_separate(QpSimplexWork *w, int primal, int columns, int rows) {
    // All allocations are attempted before the test, so a failure leaves no pointer unassigned and
    // qpx_setup can release the set through qpx_free_work.
    w->checkpointStatus = alloc_array<int>(primal);
    w->lower = alloc_array<double>(columns);
    w->upper = alloc_array<double>(columns);
    w->rhs = alloc_array<double>(rows);
    w->headPos = alloc_array<int>(columns);
    w->keys = alloc_array<double>(primal);
    w->keyWork = alloc_array<int>(primal);
    w->boundMark = alloc_zeroed<char>(primal);
    w->costMark = alloc_zeroed<char>(primal);
    w->shiftList = alloc_array<int>(primal);
    return w->checkpointStatus && w->lower && w->upper && w->rhs && w->headPos && w->keys &&
           w->keyWork && w->boundMark && w->costMark && w->shiftList;
}

// The part of the set-up every run repeats.
void reset_common(Environment *env, Problem *kkt, QpSimplexWork *w) {
    const LpSettings *s = run_lp(env);
    w->phase = 0;
    w->setupWord = 0;
    w->phase2Losses = 0;
    w->excludedCount = 0;
    w->restartWord = 0;
    spx_perturb_init(&w->perturbation, env, kkt);
    w->brokenPair = -1;
    w->lastLeaving = -1;
    w->checkpointEntering = -1;
    w->repairCount = 0;
    // The double nearest 2/3: an exact cube lands just below its integer root squared.
    w->checkpointInterval = (int)std::pow((double)w->columnCount, 0.6666666666666666) + 10;
    w->checkpointIteration = 0;
    w->fromShiftList = 0;
    w->boundListCount = 0;
    w->costListCount = 0;
    w->feasTol = s->eprhs;
    w->columnWork = 0;
    w->pricingMode = 0.0;
    const double own = spx_adaptive_feas_tol(env, kkt);
    // Takes the smaller of the adaptive tolerance and eprhs, so a shift size does not exceed the
    // feasibility tolerance of the run.
    w->shiftSize = w->shiftSize2 = own < s->eprhs ? own : s->eprhs;
    w->chosenRow = -1;
    w->recheckIteration = -1;
    w->pushComplementPos = -1;
    w->reversed = 0;
    w->refactor = qpx_refactor;
    spx_progress_init(&w->progress, env, kkt);
    w->column.length = 0;
}

// Index of position j in the increasing list cols[0..count), or -1.
int list_find(const int *cols, int count, int j) {
    // Binary search, so the list must be increasing. In {2, 5, 9}, 5 gives index 1, while 6 stops
    // at the 9 and gives -1; an empty list also gives -1.
    const int *e = cols + count, *p = std::lower_bound(cols, e, j);
    return p != e && *p == j ? int(p - cols) : -1;
}

}  // namespace

// Header, positions, ratios and pivots share one block, so a single free releases them. The int
// array is padded to 16 bytes to keep the doubles behind it aligned: three positions take 12 bytes
// and occupy 16. col_counts stays unset here and is filled in by qpx_setup.
QpRatioWork *qpx_ratio_work_new(Environment *, int capacity, int *status) {
    const int cap = std::max(capacity, 1);
    const size_t head = align16(sizeof(QpRatioWork));
    const size_t ints = align16(sizeof(int) * size_t(cap));
    char *block = static_cast<char *>(mem_calloc_aligned(1, head + ints + 2 * sizeof(double) * cap));
    if (!block) {
        *status = QVRERR_NO_MEMORY;
        return nullptr;
    }
    QpRatioWork *r = reinterpret_cast<QpRatioWork *>(block);
    r->capacity = cap;
    r->positions = reinterpret_cast<int *>(block + head);
    r->ratios = reinterpret_cast<double *>(block + head + ints);
    r->pivots = r->ratios + cap;
    // The ratio test applies this both as an absolute minimum and relative to the largest pivot.
    r->pivot_tol = 1e-8;
    qpx_ratio_reset(r);
    *status = 0;
    return r;
}

void qpx_ratio_work_free(QpRatioWork **ratio) { mem_free(ratio); }

// Clears only the outcome of the last test; capacity, arrays and pivot_tol survive.
void qpx_ratio_reset(QpRatioWork *ratio) {
    ratio->chosen = -1;
    ratio->new_status = 1;
    ratio->step_bound = kNoStep;
    ratio->best_ratio = kNoStep;
    ratio->scaled_step = 0.0;
}

// Returns 0 or QVRERR_NO_MEMORY. An existing record is reset in place and none of its arrays is
// resized here, so a program whose dimensions changed needs qpx_free_work first.
int qpx_setup(Environment *env, Problem *kkt) {
    const LpData *d = kkt->data;
    const int primal = std::max(kkt->kkt->primal_count, 1);
    const int rows = d->rows, columns = d->range_end;
    const int no_weights = run_lp(env)->spx_batch_pass == 0;
    QpSimplexWork *w = kkt->qp_work;
    if (w) {
        spx_weights_init(&w->weights, w->weights.weights, primal, rows, columns, no_weights);
        reset_common(env, kkt, w);
        return 0;
    }
    const int size_class = kkt->work ? kkt->work->size_class : 0;
    const WorkLayout layout(size_class, primal);
    char *block = static_cast<char *>(mem_calloc_aligned(1, layout.total));
    if (!block) return QVRERR_NO_MEMORY;
    w = reinterpret_cast<QpSimplexWork *>(block);
    // The record is attached before the separate allocations, because the failure path below finds
    // it through kkt.
    kkt->qp_work = w;
    w->primalCount = primal;
    w->columnCount = columns;
    w->rowCount = rows;
    w->sizeClass = size_class;
    w->triedPos = reinterpret_cast<int *>(block + layout.tried);
    // Half the distance between the two offsets, in ints: with size_class 4 that is 64 / 8 = 8
    // ints, which is the padded length of one list.
    w->triedRow = w->triedPos + (layout.weights - layout.tried) / (2 * sizeof(int));
    spx_weights_init(&w->weights, block + layout.weights, primal, rows, columns, no_weights);
    heap_init_in_buffer(&w->candidates, block + layout.heap, primal, &w->weights);
    w->ratio = nullptr;
    reset_common(env, kkt, w);
    int status = 0;
    if (!allocate_separate(w, primal, std::max(columns, 1), std::max(rows, 1)) ||
        svec_packed_alloc(&w->column, std::max(rows, 1))) {
        status = QVRERR_NO_MEMORY;
    } else {
        // One entry per row is enough, since a ratio test lists a row at most once.
        w->ratio = qpx_ratio_work_new(env, std::max(rows, 1), &status);
        // Borrowed from the program's data, not owned: freeing the ratio work leaves matcnt alone,
        // and matcnt must stay in place while the ratio test uses it.
        if (w->ratio) w->ratio->col_counts = d->matcnt;
    }
    if (status) qpx_free_work(kkt);
    return status;
}

// The separate arrays go first because their addresses are in the record. The tried lists, weights
// and heap lie inside the record's block and go with the last call.
void qpx_free_work(Problem *kkt) {
    if (!lp_is_valid(kkt) || !kkt->qp_work) return;
    QpSimplexWork *w = kkt->qp_work;
    mem_free(&w->checkpointStatus);
    mem_free(&w->lower);
    mem_free(&w->upper);
    mem_free(&w->rhs);
    mem_free(&w->headPos);
    mem_free(&w->keys);
    mem_free(&w->keyWork);
    mem_free(&w->boundMark);
    mem_free(&w->costMark);
    mem_free(&w->shiftList);
    svec_packed_free(&w->column);
    qpx_ratio_work_free(&w->ratio);
    mem_free(&kkt->qp_work);
}

void qpx_set_limits(Environment *env, Problem *kkt, int method) {
    const LpSettings *s = run_lp(env);
    SimplexWork *w = kkt->work;
    const int rows = kkt->data->rows;
    w->itlim = s->itlim;
    w->tilim = s->tilim;
    w->singtol = s->singtol;
    w->sing_limit = s->singlim;
    // qpx_setup copies this size class when it allocates a record, so a record built earlier keeps
    // the value it read then.
    w->size_class = primal_size_class(rows);
    w->sing_fix_threshold = primal_drop_allowance(rows, s->singlim);
    qpx_set_objective_limit(env, kkt, method);
}

void qpx_set_objective_limit(Environment *env, Problem *kkt, int method) {
    const LpSettings *s = run_lp(env);
    // The limit is stored in minimisation form, so maximising swaps the two settings and negates
    // them: for method 1, an objulim of 50 becomes -50. Other methods leave objlim unchanged.
    const bool minimise = kkt->data->objsen != -1;
    if (method == 1)
        kkt->work->objlim = minimise ? s->objllim : -s->objulim;
    else if (method == 2)
        kkt->work->objlim = minimise ? s->objulim : -s->objllim;
}

// Returns 0 or QVRERR_NO_MEMORY. Allocation comes before any change to the bounds or right-hand
// side, so a failure leaves the three arrays as they were.
int qpx_fold_fixed_columns(Problem *kkt, double *lower, double *upper, double *rhs,
                           double offset) {
    SimplexWork *w = kkt->work;
    const LpData *d = kkt->data;
    const int m = kkt->kkt->m, primal = kkt->kkt->primal_count;
    double constant = offset;
    w->obj_const = constant;
    if (w->fixed_list_valid) {
        // The list was built by an earlier call. Only the flags are set again; lower, upper and
        // rhs are not touched on this path.
        for (int t = 0; t < w->fixed_count; ++t) w->col_flags[w->fixed_cols[t]] = CF_EXCLUDED;
    } else if (w->fixed_count == 0) {
        w->fixed_list_valid = 1;
    } else {
        const int f = w->fixed_count;
        const int cap = w->fixed_list_capacity;
        // Reallocates when the list is too short or has over 200 entries to spare: a capacity of
        // 400 is kept for 200 positions but cut to 250 for 150.
        if (cap < f || cap > f + 200 || !w->fixed_row_work) {
            const int grown = f + 100;
            mem_free(&w->fixed_cols);
            mem_free(&w->fixed_lb);
            mem_free(&w->fixed_ub);
            mem_free(&w->fixed_row_work);
            w->fixed_list_capacity = 0;
            w->fixed_cols = alloc_array<int>(grown);
            w->fixed_lb = alloc_array<double>(grown);
            w->fixed_ub = alloc_array<double>(grown);
            w->fixed_row_work = alloc_array<double>(std::max(d->row_capacity, 1));
            if (!w->fixed_cols || !w->fixed_lb || !w->fixed_ub || !w->fixed_row_work) {
                mem_free(&w->fixed_cols);
                mem_free(&w->fixed_lb);
                mem_free(&w->fixed_ub);
                mem_free(&w->fixed_row_work);
                w->fixed_list_valid = 0;
                return QVRERR_NO_MEMORY;
            }
            w->fixed_list_capacity = grown;
        }
        // Only primal positions are folded; the count then covers the listed ones.
        int k = 0;
        // Ascending j gives the increasing order that list_find relies on, and the bounds are
        // saved before they are zeroed below.
        for (int j = 0; j < primal && k < f; ++j) {
            if (w->col_flags[j] != CF_EXCLUDED) continue;
            w->fixed_cols[k] = j;
            w->fixed_lb[k] = lower[j];
            w->fixed_ub[k] = upper[j];
            ++k;
        }
        w->fixed_count = k;
        // Saved before the shift, because the objective sum below needs the unshifted entries.
        std::copy(rhs, rhs + d->rows, w->fixed_row_work);
        for (int t = 0; t < k; ++t) {
            const int j = w->fixed_cols[t];
            // The position is held at its lower bound v. With its bounds at zero and v times its
            // column taken from the rows, the equations still hold: v = 2 with an entry 3 turns a
            // right-hand side of 10 into 4.
            const double v = w->fixed_lb[t];
            lower[j] = 0.0;
            upper[j] = 0.0;
            if (v == 0.0) continue;
            for (int e = d->matbeg[j], end = e + d->matcnt[j]; e < end; ++e)
                rhs[d->matind[e]] -= v * d->matval[e];
        }
        lp_solution_values_stale(kkt);
    }
    // The fixed positions' part of the QP objective, from the stationarity rows: own row
    // m + j holds -s q_jj, the row of another fixed position i > j holds -s q_ij, and the
    // saved right-hand side of row m + j is s c_j.
    double a = 0.0;
    // Runs for a reused list too, working from the saved bounds and rows, so the constant is
    // rebuilt on the new offset instead of accumulating.
    for (int t = 0; t < w->fixed_count; ++t) {
        const int j = w->fixed_cols[t];
        const double v = w->fixed_lb[t];
        if (v == 0.0) continue;
        for (int e = d->matbeg[j], end = e + d->matcnt[j]; e < end; ++e) {
            const int i = d->matind[e] - m;
            if (i < 0 || i >= primal) continue;
            if (i == j) {
                // The entry already carries a minus sign, so subtracting adds the curvature. With
                // s = 1, v = 2, q_jj = 3 and c_j = 5, this adds 6 and the linear term 10, giving
                // 16.
                a -= 0.5 * v * v * d->matval[e];
            } else if (i > j) {
                // Taking only i > j counts each pair once, which is why the one-half is absent
                // here.
                const int u = list_find(w->fixed_cols, w->fixed_count, i);
                if (u >= 0) a -= v * d->matval[e] * w->fixed_lb[u];
            }
        }
        a += v * w->fixed_row_work[m + j];
    }
    // The sum is in minimisation form; objsen turns it back to the program's own sense.
    constant += a * d->objsen;
    w->fixed_list_valid = 1;
    w->obj_const = constant;
    if (kkt->qp_work) kkt->qp_work->perturbation.saved_shift_objective = constant;
    return 0;
}
