// The default pricing of sifting: after every work-LP solve, which columns enter the work LP,
// which leave it, and whether the work LP keeps its method. A column's score is its reduced
// cost over a running weight that measures how far it has been from entering, per nonzero of
// the column; the most negative scores enter first, in batches that grow with the column count.
#include <algorithm>
#include <cmath>
#include <utility>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/basis_status.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/sub_records.h"
#include "simplex/sift_state.h"

namespace {

constexpr double kMinWeight = 1e-10;

// Columns one sifting iteration may bring into the work LP, by the column count.
int batch_size(int n) {
    if (n >= 10000000) return 20000;
    if (n >= 1000000) return 10000;
    if (n >= 100000) return 5000;
    if (n >= 10000) return 1000;
    return 500;
}

}  // namespace

int sift_pricing_data_create(SiftPricingData **out) {
    *out = alloc_zeroed<SiftPricingData>(1);
    return *out ? 0 : QVRERR_NO_MEMORY;
}

int sift_pricing_data_reserve(SiftPricingData *data, int n) {
    if (data->capacity >= n) return 0;
    double *x = alloc_array<double>(n), *dj = alloc_array<double>(n);
    double *score = alloc_array<double>(n), *weight = alloc_array<double>(n);
    int *cand = alloc_array<int>(n);
    if (!x || !dj || !score || !weight || !cand) {
        mem_free(&x);
        mem_free(&dj);
        mem_free(&score);
        mem_free(&weight);
        mem_free(&cand);
        return QVRERR_NO_MEMORY;
    }
    mem_free(&data->work_x);
    mem_free(&data->dj);
    mem_free(&data->score);
    mem_free(&data->weight);
    mem_free(&data->candidates);
    data->work_x = x;
    data->dj = dj;
    data->score = score;
    data->weight = weight;
    data->candidates = cand;
    data->capacity = n;
    return 0;
}

void sift_pricing_data_free(SiftPricingData **pp) {
    SiftPricingData *data = *pp;
    if (!data) return;
    mem_free(&data->work_x);
    mem_free(&data->dj);
    mem_free(&data->score);
    mem_free(&data->weight);
    mem_free(&data->candidates);
    mem_free(pp);
}

// Hoare's FIND on the index list: partitions around a middle key until the k-th place holds
// its order statistic; expected linear time, no allocation.
void sift_select_smallest(int *list, const double *keys, int n, int k) {
    if (k <= 0 || k >= n) return;
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        const double pivot = keys[list[lo + (hi - lo) / 2]];
        int i = lo, j = hi;
        while (i <= j) {
            while (keys[list[i]] < pivot) ++i;
            while (keys[list[j]] > pivot) --j;
            if (i <= j) std::swap(list[i++], list[j--]);
        }
        // [lo, j] <= pivot <= [i, hi]; the k-th place lies in one part or between them.
        if (k - 1 <= j) hi = j;
        else if (k - 1 >= i) lo = i;
        else break;
    }
}

int sift_default_pricing(SiftPricingData *data, Environment *env, SiftState *sift, void *) {
    const int m = sift_num_rows(sift), n = sift_num_cols(sift);
    const LpData *d = sift->sifted->data;
    if (sift->phase == 0) {
        if (sift_pricing_data_reserve(data, m + n)) return QVRERR_NO_MEMORY;
        for (int j = 0; j < n; ++j) data->weight[j] = std::max(std::fabs(d->obj[j]), kMinWeight);
        data->last_phase = 0;
        return 0;
    }
    const LpSettings *ps = run_lp(env);
    double delta = ps->epopt, delta_neg = -ps->epopt;
    const double eps = ps->eprhs;
    if (sift->phase == 1) {
        // Phase 1 entered again after phase 2 prices almost exactly.
        const double f = sift->iterations > sift->phase1_iterations ? 1e-16 : 0.001;
        delta *= f;
        delta_neg *= f;
    }
    const double sigma = sift->phase == 1 ? 1.0 : d->objsen;
    double *dj = data->dj, *wx = data->work_x, *weight = data->weight, *score = data->score;
    int *cand = data->candidates;
    int status = n > 0 ? sift_get_dj(sift, dj, 0, n - 1) : 0;
    if (status) return status;
    const int wc = sift->work_cols;
    if (wc > 0) {
        status = lp_get_x(env, sift->work, wx, 0, wc - 1);
        if (status) return status;
    }
    // The work LP's basis statuses in work positions, when it holds a solution state.
    const Problem *work = sift->work;
    const int *wstat = lp_has_soln_state(work) ? work->solution->cstat : nullptr;
    const double *lb = sift->pert_lb ? sift->pert_lb : d->lb;
    const double *ub = sift->pert_ub ? sift->pert_ub : d->ub;
    const int batch = batch_size(n);
    const bool consider_removal = sift->phase != data->last_phase;
    data->last_phase = sift->phase;
    const int cap = data->capacity;
    int nadd = 0, nremove = 0;
    for (int j = 0; j < n; ++j) {
        const double e = sigma * dj[j];
        const int state = sift->col_state[j];
        if (state != SIFT_IN_WORK) {
            const bool down = e < delta_neg && (state == SIFT_AT_LOWER || state == SIFT_FREE);
            const bool up = e > delta && (state == SIFT_AT_UPPER || state == SIFT_FREE);
            if (down || up) cand[nadd++] = j;
            continue;
        }
        const int p = sift->full_to_work[j];
        if (!consider_removal || p < sift->first_removable) continue;
        bool remove;
        if (wstat) {
            remove = (wstat[p] == BS_LOWER && e > delta) ||
                     (wstat[p] == BS_UPPER && e < delta_neg);
        } else {
            remove = (wx[p] <= lb[j] + eps && e > delta) || (wx[p] >= ub[j] - eps && e < delta_neg);
        }
        if (remove) cand[cap - 1 - nremove++] = j;
    }
    int method = sift->method;
    if (method == 0 || method == LPMETHOD_BARRIER || method == LPMETHOD_SIFTING)
        method = LPMETHOD_BARRIER;
    if (method == LPMETHOD_BARRIER && sift->crossover != -1 && nadd < m / 128 + 2) {
        // Few columns left to bring in: the work LP changes to a simplex and keeps its columns.
        data->last_phase = 0;
        return sift_set_method(sift, sift->crossover == 0 ? 1 : sift->crossover);
    }
    auto score_of = [&](int j) {
        return -std::fabs(dj[j] / weight[j]) / (d->matcnt[j] + 1.0);
    };
    if (nadd > batch) {
        for (int k = 0; k < nadd; ++k) score[cand[k]] = score_of(cand[k]);
        sift_select_smallest(cand, score, nadd, batch);
        nadd = batch;
    }
    int *remove_list = cand + cap - nremove;
    if (nremove > 0) {
        for (int k = 0; k < nremove; ++k) score[remove_list[k]] = score_of(remove_list[k]);
        const int keep = static_cast<int>(0.9 * nremove);
        sift_select_smallest(remove_list, score, nremove, keep);
        nremove = keep;
    }
    // Weights: D is the largest step that keeps every entering column's weight positive.
    const bool phase1 = sift->phase == 1;
    auto dprime = [&](int j) { return phase1 ? dj[j] + d->obj[j] : dj[j]; };
    double big_d = 1.0;
    for (int k = 0; k < nadd; ++k) {
        const int j = cand[k];
        const double a = std::fabs(dprime(j)) + weight[j];
        if (weight[j] < big_d * a) big_d = weight[j] / a;
    }
    for (int k = 0; k < n; ++k) {
        double w = (1.0 - big_d) * weight[k];
        const int state = sift->col_state[k];
        if (state == SIFT_IN_WORK) {
            w += big_d * std::fabs(dj[k]);
        } else {
            const double dp = dprime(k);
            const bool free_way_up = state == SIFT_AT_UPPER || state == SIFT_FREE;
            const bool free_way_down = state == SIFT_AT_LOWER || state == SIFT_FREE;
            if (dp >= 0) w += free_way_up ? -big_d * dp : big_d * dp;
            else w += free_way_down ? big_d * dp : -big_d * dp;
        }
        weight[k] = std::max(w, kMinWeight);
    }
    status = sift_del_cols(sift, remove_list, nremove);
    if (!status) status = sift_add_cols(sift, cand, nadd);
    if (!status) status = sift_set_method(sift, method);
    return status;
}
