// Bound tightening from the cones of the working model: a cone whose columns leave it no room
// proves the problem infeasible, a cone with one column left becomes bounds on it, and a cone
// that holds only at its columns' extreme values fixes them there.
#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "presolve/presolve.h"
#include "presolve/qc_conic.h"

namespace {

enum ConeState : unsigned char {
    CONE_ACTIVE = 0,
    CONE_SINGLE = 1,     // one column left: it takes bounds and the cone goes
    CONE_TIGHT = 2,      // no room left: every column sits at its extreme value
    CONE_INACTIVE = 3,
};

// Installs l, u as column j's bounds in the arrays given and, when those are not the
// record's own, in the record's with its activity limits.
void set_bounds(PresolveData *p, double *lb, double *ub, int j, double l, double u) {
    const double ol = p->lb[j], ou = p->ub[j];
    lb[j] = l;
    ub[j] = u;
    if (ol == l && ou == u) return;
    int lflag = 0, uflag = 0;
    double dl, du;
    if (ol > -kPreInf || l <= -kPreInf) dl = l - ol; else { dl = l; lflag = 1; }
    if (ou < kPreInf || u >= kPreInf) du = ou - u; else { du = -u; uflag = 1; }
    pre_apply_column_bounds(p, j, dl, lflag, du, uflag, p->col_beg, p->col_end, p->row_ind,
                            p->col_val, l, u);
}

// The active cones renumbered: inactive ones leave every membership list, the constants
// and the cone-to-constraint map; a column left in no cone loses its cone protection.
void compact_cones(PresolveData *p, const unsigned char *state, int *renumber) {
    ConeSet *cs = p->qcp_rec;
    int kept = 0;
    for (int k = 0; k < cs->ncones; ++k) {
        renumber[k] = state[k] == CONE_INACTIVE ? -1 : kept;
        if (renumber[k] < 0) continue;
        cs->constant[kept] = cs->constant[k];
        cs->cone_constraint[kept++] = cs->cone_constraint[k];
    }
    if (kept == cs->ncones) return;
    for (int j = 0; j < cs->ncols && j < p->ncols; ++j) {
        if (p->col_count[j] < 0 || cs->cnt[j] == 0) continue;
        int *m = cs->memb + cs->beg[j];
        int n = 0;
        for (int e = 0; e < cs->cnt[j]; ++e) {
            const int k = m[e] < 0 ? ~m[e] : m[e];
            if (renumber[k] < 0) continue;
            m[n++] = m[e] < 0 ? ~renumber[k] : renumber[k];
        }
        cs->cnt[j] = n;
        if (n == 0 && p->protect && p->protect[j] >= 2) p->protect[j] -= 2;
    }
    if (p->qc_record && p->qcp_map)
        for (int i = 0; i < p->qc_record->count; ++i)
            if (p->qcp_map[i] >= 0) p->qcp_map[i] = renumber[p->qcp_map[i]];
    cs->ncones = kept;
}

}  // namespace

int qc_presolve_cone_bounds(Environment *env, PresolveData *p, double *lb, double *ub) {
    ConeSet *cs = p->qcp_rec;
    if (!cs || cs->ncones == 0) return 0;
    const int nc = cs->ncones, n = std::min(cs->ncols, p->ncols);
    const double w = p->eprhs, C = 10000.0 * w * w;
    unsigned char *state = alloc_zeroed<unsigned char>(static_cast<size_t>(nc));
    double *sum = alloc_array<double>(static_cast<size_t>(nc));
    int *count = alloc_array<int>(static_cast<size_t>(nc));
    if (!state || !sum || !count) {
        mem_free(&state);
        mem_free(&sum);
        mem_free(&count);
        return QVRERR_NO_MEMORY;
    }
    int status = 0;
    for (int pass = 0; pass < nc && !status; ++pass) {
        for (int k = 0; k < nc; ++k) {
            sum[k] = -cs->constant[k];
            count[k] = 0;
        }
        // What each cone has left: the head's largest square against the members' least.
        for (int j = 0; j < n && !status; ++j) {
            if (p->col_count[j] < 0) continue;
            const int *m = cs->memb + cs->beg[j];
            for (int e = 0; e < cs->cnt[j]; ++e) {
                const int k = m[e] < 0 ? ~m[e] : m[e];
                if (state[k] != CONE_ACTIVE) continue;
                ++count[k];
                if (m[e] < 0) {
                    if (ub[j] < -w) {
                        status = PRE_INFEASIBLE_OR_UNBOUNDED;
                        break;
                    }
                    if (ub[j] < 0.0) set_bounds(p, lb, ub, j, std::min(lb[j], 0.0), 0.0);
                    sum[k] += ub[j] * ub[j];
                } else if (lb[j] < 0.0 && ub[j] <= 0.0) {
                    sum[k] -= ub[j] * ub[j];
                } else if (lb[j] >= 0.0) {
                    sum[k] -= lb[j] * lb[j];
                }
            }
        }
        if (status) break;
        bool marked = false;
        for (int k = 0; k < nc && !status; ++k) {
            if (state[k] != CONE_ACTIVE) continue;
            if (sum[k] < -C) status = PRE_INFEASIBLE_OR_UNBOUNDED;
            else if (count[k] == 0) state[k] = CONE_INACTIVE;
            else if (count[k] == 1) state[k] = CONE_SINGLE, marked = true;
            else if (sum[k] < C) state[k] = CONE_TIGHT, marked = true;
        }
        if (status || !marked) break;
        // The bounds the marked cones give their columns.
        for (int j = 0; j < n && !status; ++j) {
            if (p->col_count[j] < 0 || cs->cnt[j] == 0) continue;
            const double l = lb[j], u = ub[j];
            double nl = l, nu = u;
            bool touched = false;
            const int *m = cs->memb + cs->beg[j];
            for (int e = 0; e < cs->cnt[j]; ++e) {
                const bool head = m[e] < 0;
                const int k = head ? ~m[e] : m[e];
                if (state[k] != CONE_SINGLE && state[k] != CONE_TIGHT) continue;
                touched = true;
                const double c = cs->constant[k];
                if (head && state[k] == CONE_SINGLE) {
                    nl = std::max(nl, std::sqrt(std::max(c, 0.0)));
                } else if (head) {
                    nl = std::max(nl, u);
                } else if (state[k] == CONE_SINGLE) {
                    const double r = std::sqrt(std::max(-c, 0.0));
                    nu = std::min(nu, r);
                    nl = std::max(nl, -r);
                } else if (l < 0.0 && u <= 0.0) {
                    nl = std::max(nl, u);
                } else if (l < 0.0) {
                    nu = std::min(nu, 0.0);
                    nl = std::max(nl, 0.0);
                } else {
                    nu = std::min(nu, l);
                }
            }
            if (!touched) continue;
            if (nl > nu + w) {
                status = PRE_INFEASIBLE_OR_UNBOUNDED;
                break;
            }
            if (nu - nl >= kPreAtBound) {
                if (nl > l + kPreAtBound || nu < u - kPreAtBound) {
                    set_bounds(p, lb, ub, j, nl, nu);
                    if (p->change_mode) pre_mark_changed(p->change_mode, j, 1, 0, p);
                }
                continue;
            }
            // No room left: the column is fixed at nl and leaves the working model.
            set_bounds(p, lb, ub, j, nl, nl);
            status = p->is_mip ? pre_record_fixed_value(p, j, nl)
                               : pre_push_removal(p, j, RK_FIXED,
                                                  std::max(p->col_count[j], 0), p->row_count,
                                                  p->col_beg, p->col_end, p->row_ind,
                                                  p->col_val, p->obj[j], nl, nl, 0);
            if (!status) status = pre_fix_column(env, p, j, 0);
        }
        for (int k = 0; k < nc; ++k)
            if (state[k] == CONE_SINGLE || state[k] == CONE_TIGHT) state[k] = CONE_INACTIVE;
    }
    if (!status) compact_cones(p, state, count);
    mem_free(&state);
    mem_free(&sum);
    mem_free(&count);
    return status;
}
