/*
 * Derives pricing weights from nonzero counts and a cheap bound on inverse fill, and runs the
 * state machine in kind that decides when they are computed, updated or dropped. A refactorisation
 * fills the weights for dual or primal use; under the two dual kinds each basis change then
 * adjusts the rows it touched. Callers steer this through invalidate and set_kind, which change
 * kind and at most reset the weights to 1.0, leaving recomputation to the next refactorisation
 * call. Save and restore bracket a stretch in which PW_NONE keeps the hooks idle.
 */
#include "simplex/pricing_weights.h"

#include <algorithm>
#include <cstdint>

#include "env/error_codes.h"
#include "env/memory.h"
#include "linalg/lu_factor.h"
#include "model/model.h"
#include "simplex/dual_state.h"
#include "simplex/simplex_work.h"

namespace {

// Rounds up to a multiple of 16: three doubles, 24 bytes, take 32.
size_t align16(size_t n) { return (n + 15) & ~size_t(15); }

int column_count(const LpData *d, int j) { return j < d->range_end ? d->matcnt[j] : 1; }

// c0 = 0.5 * (nonzeros per free column beyond one), from the simplex work record's counts.
double weight_offset(const LpData *d, const SimplexWork *w) {
    if (!w || d->range_end - w->fixed_count <= 0) return 1.0;
    // With active_nnz 300, range_end 100, slack_end 150 and fixed_count 20, extra is 250 and the
    // offset 0.5 * 250 / 80 = 1.5625.
    uint32_t extra = static_cast<uint32_t>(w->active_nnz) + static_cast<uint32_t>(d->range_end) -
                     static_cast<uint32_t>(d->slack_end);
    return 0.5 * extra / double(d->range_end - w->fixed_count);
}

// Bounds the nonzeros of each row of the inverse by one structural pass over the factor:
// values start at 1, flow along U in triangular order and along L backwards in position
// order, each target adding its source's value, capped at m. Result per basis slot.
void estimate_rows(const LuFactor *f, double *est_slot, double *v) {
    const int m = f->dim;
    std::fill(v, v + m, 1.0);
    for (int t = 0; t < m; ++t) {   // U: row p of U reaches the rows of its entries' slots
        int p = f->order_to_pos[t];
        for (int k = f->u_row_beg[p]; k < f->u_row_end[p]; ++k) {
            int q = f->order_to_pos[f->slot_to_order[f->u_row_ind[k]]];
            // The cap stops sums over many paths from growing without limit: with m = 50, 30 + 40
            // gives 50.
            v[q] = std::min(double(m), v[q] + v[p]);
        }
    }
    for (int p = m - 1; p >= 0; --p) {   // L: column p feeds the positions of its rows
        for (int k = f->l_col_beg[p]; k < f->l_col_end[p]; ++k) {
            int q = f->row_to_pos[f->l_col_ind[k]];
            // Here v[p] is the entry that grows; as p descends, positions above p already hold
            // their final values.
            v[p] = std::min(double(m), v[p] + v[q]);
        }
    }
    for (int d = 0; d < m; ++d) est_slot[d] = v[f->order_to_pos[f->slot_to_order[d]]];
}

}  // namespace

size_t spx_weights_bytes(int n) { return 3 * align16(sizeof(double) * size_t(std::max(n, 1))); }

void spx_weights_init(PricingWeights *w, void *storage, int n, int rows, int columns,
                      int no_weights) {
    // Without storage the array pointers stay as they are, so they must already be set: the reset
    // at the end writes len weights.
    if (storage) {
        char *b = static_cast<char *>(storage);
        size_t a = align16(sizeof(double) * size_t(std::max(n, 1)));
        w->weights = reinterpret_cast<double *>(b);
        w->estimates = reinterpret_cast<double *>(b + a);
        w->counts = reinterpret_cast<double *>(b + 2 * a);
    }
    w->len = n;
    w->offset = -1.0;
    w->cap = 0.2 * rows;
    if (no_weights)
        w->kind = PW_NONE;
    else
        w->kind = double(rows) * double(columns) >= 3e7 ? PW_DUAL_WANTED : PW_NOT_KEPT;
    spx_weights_reset(w);
}

// Touches neither kind nor the estimates and counts.
void spx_weights_reset(PricingWeights *w) { std::fill(w->weights, w->weights + w->len, 1.0); }

void spx_weights_after_refactor_dual(PricingWeights *w, const LpData *d, const LuFactor *f,
                                     const int *head, const SimplexWork *work) {
    if (w->kind == PW_NOT_KEPT || w->kind == PW_NONE) return;
    const int m = d->rows;
    // Returning before kind changes leaves a wanted computation pending for the next
    // refactorisation.
    if (!f || !head || m > w->len) return;
    w->offset = weight_offset(d, work);
    w->cap = 0.2 * m;
    // counts doubles as the pass's work vector before it receives the column counts.
    estimate_rows(f, w->estimates, w->counts);
    int dense_rows = 0;
    for (int i = 0; i < m; ++i) {
        // Counted before the cap is applied: with m = 400 the cap is 80, and no capped estimate
        // could exceed 100.
        if (w->estimates[i] > 100.0) ++dense_rows;
        w->estimates[i] = std::min(w->cap, w->estimates[i]);
    }
    const bool stale = w->kind == PW_STALE || w->kind == PW_DUAL_STALE;
    // Up to a fifth of the rows may be dense, 200 of 1000; stale kinds skip this test and stay
    // stale, so they are recomputed each time.
    if (stale || 0.2 * m >= dense_rows) {
        for (int i = 0; i < m; ++i) {
            w->counts[i] = column_count(d, head[i]);
            // A column of 4 nonzeros with offset 1.5 and row estimate 10 gets 5.5 / 110 = 0.05.
            w->weights[i] = (w->counts[i] + w->offset) / (100.0 + w->estimates[i]);
        }
        w->kind = stale ? PW_DUAL_STALE : PW_DUAL_VALID;
    } else {
        if (w->kind != PW_DUAL_WANTED) spx_weights_reset(w);
        w->kind = PW_NOT_KEPT;
    }
}

void spx_weights_after_pivot(PricingWeights *w, const LpData *d, const SimplexWork *sw,
                             int rho_length) {
    if (w->kind != PW_DUAL_VALID && w->kind != PW_DUAL_STALE) return;
    const int r = sw ? sw->last_leave_slot : -1;
    // A bound flip has no leaving slot (-1) and changes no basic column.
    if (r < 0 || r >= w->len) return;
    w->counts[r] = column_count(d, sw->last_enter);
    const double s = rho_length;
    const IndexedVector *col = &sw->row_vector;
    auto visit = [&](auto &&fn) {
        // A negative nnz means the index list is not valid, so the values are scanned.
        if (col->nnz >= 0) {
            for (int k = 0; k < col->nnz; ++k) fn(col->indices[k]);
        } else {
            for (int i = 0; i < col->dim; ++i)
                if (col->values[i] != 0.0) fn(i);
        }
    };
    visit([&](int i) { w->estimates[i] = std::min(w->estimates[i] + s, w->cap); });
    // Row r is replaced, not added to, so this must follow the first visit and precede the second,
    // which computes the weights from the final estimates.
    w->estimates[r] = s;
    visit([&](int i) { w->weights[i] = (w->offset + w->counts[i]) / (100.0 + w->estimates[i]); });
}

void spx_weights_after_refactor_primal(PricingWeights *w, const LpData *d, const LuFactor *f,
                                       const SimplexWork *work) {
    if (w->kind == PW_NONE) return;
    // Fill of more than a tenth, such as 1101 factor entries for 1000 in the basis, gives up the
    // weights; without a factor the test is skipped.
    if (f && f->factor_nnz > 1.1 * f->basis_nnz) {
        if (w->kind == PW_DUAL_VALID || w->kind == PW_PRIMAL_VALID) spx_weights_reset(w);
        w->kind = PW_NOT_KEPT;
    }
    // Valid primal weights do not depend on the basis head, so a new factor alone is no reason to
    // recompute them.
    if (w->kind == PW_PRIMAL_VALID || w->kind == PW_NOT_KEPT) return;
    const double c0 = weight_offset(d, work);
    w->offset = c0;
    const int n = std::min(w->len, d->slack_end);
    for (int j = 0; j < n; ++j)
        w->weights[j] = j < d->cols ? 1.0 / (c0 + d->matcnt[j]) : 1.0 / (1.0 + c0);
    w->kind = PW_PRIMAL_VALID;
}

// A second call turns either specific stale kind into PW_STALE; PW_NONE is left alone.
void spx_weights_invalidate(PricingWeights *w) {
    if (w->kind == PW_DUAL_VALID)
        w->kind = PW_DUAL_STALE;
    else if (w->kind == PW_PRIMAL_VALID)
        w->kind = PW_PRIMAL_STALE;
    else if (w->kind != PW_NONE)
        w->kind = PW_STALE;
}

void spx_weights_set_kind(PricingWeights *w, int k) {
    auto quiet = [](int kind) {
        return kind == PW_DUAL_WANTED || kind == PW_NOT_KEPT || kind == PW_NONE;
    };
    switch (k) {
    case PW_DUAL_WANTED:
    case PW_NOT_KEPT:
    case PW_NONE:
        if (!quiet(w->kind)) spx_weights_reset(w);
        w->kind = k;
        break;
    // Validity cannot be granted by request: unless that kind already holds, either request ends
    // in PW_DUAL_WANTED.
    case PW_DUAL_VALID:
    case PW_PRIMAL_VALID:
        if (w->kind == k) break;
        if (!quiet(w->kind)) spx_weights_reset(w);
        w->kind = PW_DUAL_WANTED;
        break;
    // For a stale request the current kind decides: asking for PW_DUAL_STALE under PW_PRIMAL_VALID
    // gives PW_PRIMAL_STALE.
    default:
        if (w->kind == PW_DUAL_VALID)
            w->kind = PW_DUAL_STALE;
        else if (w->kind == PW_PRIMAL_VALID)
            w->kind = PW_PRIMAL_STALE;
        else if (w->kind != k)
            w->kind = PW_STALE;
        break;
    }
}

static bool holds_weights(int kind) {
    return kind == PW_DUAL_VALID || kind == PW_PRIMAL_VALID || kind == PW_DUAL_STALE ||
           kind == PW_PRIMAL_STALE;
}

int spx_weights_save(PricingWeights *w, PricingWeightsSave *save) {
    save->kind = w->kind;
    save->weights = nullptr;
    if (holds_weights(w->kind)) {
        save->weights = alloc_array<double>(w->len);
        // On failure w keeps its kind and weights, since both change only after the copy
        // succeeded.
        if (!save->weights) return QVRERR_NO_MEMORY;
        std::copy(w->weights, w->weights + w->len, save->weights);
        spx_weights_reset(w);
    }
    w->kind = PW_NONE;
    return 0;
}

// Needs the same len as at the save. Estimates and counts are not part of the copy.
void spx_weights_restore(PricingWeights *w, PricingWeightsSave *save) {
    w->kind = save->kind;
    if (holds_weights(save->kind) && save->weights)
        std::copy(save->weights, save->weights + w->len, w->weights);
    mem_free(&save->weights);
    save->kind = PW_NOT_KEPT;
}
