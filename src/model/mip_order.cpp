// Branching priority orders: the one the user installs and the ones generated from the model
// when QVR_PARAM_MIPORDTYPE asks for them and the user gave none.
//
// Generated orders: type 1 ranks the integer columns by the magnitude of their cost (larger
// cost, higher priority; costs within a quarter of the spread divided by the number of costed
// columns share a priority), type 3 by cost per matrix entry with the ranking reversed, and
// type 2 by bound range (binaries and semi-continuous columns first, then integers with the
// smallest range).
#include <cmath>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/settings.h"
#include "env/sort.h"
#include "model/changes.h"
#include "model/lin_container.h"
#include "model/mip_ops.h"
#include "model/model.h"
#include "model/validate.h"

int mip_copy_order(Environment *env, Problem *lp, int cnt, const int *indices,
                   const int *priorities, const int *directions) {
    int status = mip_frame_mip(env, lp);
    if (status) return status;
    // A count of 0 asks for no order. Any other call is checked in full and its order built
    // before the stored one goes, so a refused or failed call leaves that one in place.
    if (cnt == 0) {
        if (lp->mip) mip_order_free(&lp->mip->order);
        return 0;
    }
    if (!indices) return QVRERR_NULL_POINTER;
    if (cnt < 0) return QVRERR_BAD_ARGUMENT;
    const int cols = lp->data->cols;
    if (lp_datacheck_on(env)) {
        status = lp_check_indices_unique(env, 'c', cols, cnt, indices);
        if (!status) status = lp_check_priorities(env, cnt, priorities);
        if (!status) status = lp_check_directions(env, cnt, directions);
    }
    // The order's indices address column arrays in the search: checked always.
    if (!status) status = lp_check_index_range(env, 'c', cols, cnt, indices);
    if (status) return status;
    PriorityOrder *o = alloc_zeroed<PriorityOrder>(1);
    if (o) {
        o->cols = alloc_array<int>(cnt);
        if (priorities) o->priority = alloc_array<int>(cnt);
        if (directions) o->direction = alloc_array<int>(cnt);
    }
    const bool built =
        o && o->cols && (!priorities || o->priority) && (!directions || o->direction);
    MipData *m = built ? mip_data_ensure(lp) : nullptr;
    if (!m) {
        mip_order_free(&o);
        return QVRERR_NO_MEMORY;
    }
    o->count = cnt;
    std::memcpy(o->cols, indices, sizeof(int) * cnt);
    if (priorities) std::memcpy(o->priority, priorities, sizeof(int) * cnt);
    if (directions) std::memcpy(o->direction, directions, sizeof(int) * cnt);
    mip_order_free(&m->order);
    m->order = o;
    return 0;
}

int mip_order_in_use(Environment *env, Problem *lp, const PriorityOrder **order,
                     PriorityOrder **generated) {
    *generated = nullptr;
    const PriorityOrder *own = lp->mip ? lp->mip->order : nullptr;
    const int type = env->mip_settings->mipordtype;
    if (!own && type > 0) {
        PriorityOrder *g = alloc_zeroed<PriorityOrder>(1);
        if (!g) return QVRERR_NO_MEMORY;
        int status = mip_generate_order(env, lp, type, &g->count, &g->cols, &g->priority,
                                        &g->direction);
        if (status) {
            mip_order_free(&g);
            return status;
        }
        *order = *generated = g;
        return 0;
    }
    if (!own) return Err::NoPriorities;
    *order = own;
    return 0;
}

int mip_get_order(Environment *env, Problem *lp, int *cnt, int *indices, int *priorities,
                  int *directions, int space, int *surplus) {
    if (!surplus) return QVRERR_NULL_POINTER;
    const PriorityOrder *o = nullptr;
    PriorityOrder *generated = nullptr;
    int status = mip_order_in_use(env, lp, &o, &generated);
    if (status) return status;
    *surplus = space - o->count;
    if (*surplus < 0) {
        status = space == 0 ? -QVRERR_NEGATIVE_SURPLUS : QVRERR_NEGATIVE_SURPLUS;
    } else if (space > 0) {
        if (!cnt || !indices) {
            status = QVRERR_NULL_POINTER;
        } else {
            *cnt = o->count;
            for (int k = 0; k < o->count; ++k) {
                indices[k] = o->cols[k];
                if (priorities) priorities[k] = o->priority ? o->priority[k] : 0;
                if (directions) directions[k] = o->direction ? o->direction[k] : 0;
            }
        }
    }
    mip_order_free(&generated);
    return status;
}

namespace {

// Priorities by cost (types 1 and 3) into prio, over the columns marked non-continuous.
void order_by_cost(Environment *env, const Problem *lp, int type, const char *integer,
                   double *value, int *sorted, int *prio) {
    const LpData *d = lp->data;
    const int n = d->cols;
    LpData *scaled = nullptr;
    lp_is_scaled(lp, &scaled);
    int valued = 0;
    for (int j = 0; j < n; ++j) {
        value[j] = 0.0;
        const double c = std::fabs(d->obj[j]);
        if (!integer[j] || c <= 1e-10) continue;
        value[j] = scaled ? c * d->col_scale[j] : c;
        if (type == 3) value[j] = d->matcnt[j] > 0 ? value[j] / d->matcnt[j] : 0.0;
        ++valued;
    }
    int top = 1;
    if (valued > 0) {
        for (int j = 0; j < n; ++j) sorted[j] = j;
        sort_idx_by_dbl_asc(n, value, sorted);
        const double step = (value[sorted[n - 1]] - value[sorted[0]]) * 0.25 / valued;
        int current = 0;
        double previous = 0.0;
        for (int k = 0; k < n; ++k) {
            const int j = sorted[k];
            if (!integer[j]) continue;
            if (current == 0 || value[j] > previous + step) ++current;
            prio[j] = current;
            previous = value[j];
        }
        top = current;
    } else {
        for (int j = 0; j < n; ++j)
            if (integer[j]) prio[j] = 1;
    }
    if (env->mip_settings->mipdisplay != 0)
        msg_print(env->chan_results, "Generated priority order by %s",
                  type == 1 ? "decreasing cost.\n" : "increasing cost per coefficient count.\n");
    if (type == 3)
        for (int j = 0; j < n; ++j)
            if (prio[j] != 0) prio[j] = top - prio[j] + 1;
}

// Priorities by bound range (type 2) into prio; the widest finite integer range sets the
// scale.
void order_by_range(Environment *env, const Problem *lp, double *range, int *prio) {
    const LpData *d = lp->data;
    LpData *scaled = nullptr;
    lp_is_scaled(lp, &scaled);
    double widest = 0.0;
    for (int j = 0; j < d->cols; ++j) {
        const char t = d->ctype ? d->ctype[j] : 'C';
        range[j] = 0.0;
        if (t == 'B' || t == 'S') {
            range[j] = 1.0;
        } else if (t == 'I' || t == 'N') {
            double lo = d->lb[j], up = d->ub[j];
            if (lo > -kInfBound && up < kInfBound) {
                if (scaled) lo /= d->col_scale[j], up /= d->col_scale[j];
                if (lo < -2.1e9) lo = -1.05e9;
                if (up > 2.1e9) up = 1.05e9;
                range[j] = std::floor(up - lo);
                if (range[j] > widest) widest = range[j];
            } else {
                range[j] = kInfBound;
            }
        }
    }
    for (int j = 0; j < d->cols; ++j) {
        const char t = d->ctype ? d->ctype[j] : 'C';
        if (t == 'B' || t == 'S')
            prio[j] = static_cast<int>(widest + 2);
        else if (t == 'I' || t == 'N')
            prio[j] = range[j] < kInfThreshold ? static_cast<int>(widest + 2 - range[j]) : 1;
        else
            prio[j] = 0;
    }
    if (env->mip_settings->mipdisplay != 0)
        msg_print(env->chan_results, "Generated priority order by increasing bound range.\n");
}

}  // namespace

int mip_generate_order(Environment *env, Problem *lp, int type, int *count, int **columns,
                       int **priorities, int **directions) {
    *count = 0;
    *columns = *priorities = *directions = nullptr;
    if (type < 1 || type > 3) return QVRERR_BAD_ARGUMENT;
    const LpData *d = lp->data;
    const int n = d->cols;
    int *prio = alloc_zeroed<int>(n);
    double *value = alloc_array<double>(n);
    int *sorted = alloc_array<int>(n);
    char *integer = alloc_zeroed<char>(n);
    int status = prio && value && sorted && integer ? 0 : QVRERR_NO_MEMORY;
    if (!status && type == 2) {
        order_by_range(env, lp, value, prio);
    } else if (!status) {
        // SOS members and the columns of extension constraints branch like integer columns.
        for (int j = 0; j < n; ++j) integer[j] = d->ctype && d->ctype[j] != 'C';
        if (const SosData *s = d->sos)
            for (int p = 0; p < s->beg[s->count]; ++p) integer[s->ind[p]] = 1;
        if (d->lin)
            for (int j = 0; j < n; ++j)
                if (lin_column_is_referenced(d->lin, j)) integer[j] = 1;
        order_by_cost(env, lp, type, integer, value, sorted, prio);
    }
    int kept = 0;
    for (int j = 0; !status && j < n; ++j) kept += prio[j] != 0;
    if (!status) {
        *columns = alloc_array<int>(kept);
        *priorities = alloc_array<int>(kept);
        *directions = alloc_zeroed<int>(kept);
        if (!*columns || !*priorities || !*directions) status = QVRERR_NO_MEMORY;
    }
    if (!status) {
        int k = 0;
        for (int j = 0; j < n; ++j) {
            if (prio[j] == 0) continue;
            (*columns)[k] = j;
            (*priorities)[k++] = prio[j];
        }
        *count = kept;
    } else {
        mem_free(columns), mem_free(priorities), mem_free(directions);
    }
    mem_free(&prio), mem_free(&value), mem_free(&sorted), mem_free(&integer);
    return status;
}
