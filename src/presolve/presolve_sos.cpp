// Special ordered sets in the MIP presolve. Sets are not rows: presolve keeps their members
// from reductions that would break them (a member's working type is in lower case while its
// set is live), drops the sets that fixed members already settle, and hands the rest, with
// the priority order, to the reduced problem.
#include <cstdlib>

#include "env/channels.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/mip_ops.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "presolve/presolve_mip.h"

namespace {

bool lower_case(char t) { return t >= 'a' && t <= 'z'; }
bool upper_case(char t) { return t >= 'A' && t <= 'Z'; }

// A set constrains anything when it is of type '1' with more than one member or of type '2'
// with more than two; a set dropped by this presolve (its type negated) does not.
bool constrains(const SosData *s, int k) {
    const int size = s->beg[k + 1] - s->beg[k];
    return (s->type[k] == '1' && size > 1) || (s->type[k] == '2' && size > 2);
}

const SosData *sets_of(const Problem *lp) {
    const SosData *s = lp->data->sos;
    return s && s->count > 0 ? s : nullptr;
}

void mark_members(const SosData *s, char *ctype) {
    for (int k = 0; k < s->count; ++k) {
        if (!constrains(s, k)) continue;
        for (int q = s->beg[k]; q < s->beg[k + 1]; ++q) {
            char &t = ctype[s->ind[q]];
            if (upper_case(t)) t = (char)(t - 'A' + 'a');
        }
    }
}

// Fixes the members of a settled set that are not its nonzero members at 0. A member whose
// bounds exclude 0 cannot be 0: the fixed members and the bounds contradict the set.
int settle_set(Environment *env, PresolveData *p, const SosData *s, int k) {
    for (int q = s->beg[k]; q < s->beg[k + 1]; ++q) {
        const int j = s->ind[q];
        if (p->col_count[j] < 0 || (p->col_count[j] == 0 && p->lb[j] != 0.0)) {
            // Removed, or a nonzero member without entries: no longer a live member.
            if (lower_case(p->ctype[j])) p->ctype[j] = (char)(p->ctype[j] - 'a' + 'A');
            continue;
        }
        if (p->lb[j] > 0.0 || p->ub[j] < 0.0) return PRE_INFEASIBLE_OR_UNBOUNDED;
        int status = pre_record_fixed_value(p, j, 0.0);
        if (status) return status;
        const int which = p->lb[j] == 0.0 ? 0 : p->ub[j] == 0.0 ? 1 : 2;
        status = pre_fix_column(env, p, j, which);
        if (status) return status;
        if (lower_case(p->ctype[j])) p->ctype[j] = (char)(p->ctype[j] - 'a' + 'A');
    }
    return 0;
}

}  // namespace

void pre_sos_mark_members(const Problem *lp, char *ctype) {
    if (const SosData *s = sets_of(lp); s && ctype) mark_members(s, ctype);
}

int pre_sos_redundancy(Environment *env, Problem *lp, PresolveData *p) {
    const LpSettings *set = run_lp(env);
    SosData *s = lp->data->sos;
    int dropped = 0, status = 0;
    bool contradiction = false;
    for (int k = 0; s && k < s->count && !status; ++k) {
        if (!constrains(s, k)) continue;
        // The nonzero members: no live entry and a lower bound other than 0.
        int l = 0, pos_p = -1, pos_q = -1;
        for (int q = s->beg[k]; q < s->beg[k + 1]; ++q) {
            const int j = s->ind[q];
            if (p->col_count[j] > 0 || p->lb[j] == 0.0) continue;
            ++l;
            pos_p = pos_q;
            pos_q = q - s->beg[k];
        }
        if (l == 0) continue;
        bool settled = false;
        if (s->type[k] == '1') {
            contradiction = l > 1;
            settled = l == 1;
        } else {
            contradiction = l > 2 || (l == 2 && pos_q != pos_p + 1);
            settled = l == 2 && !contradiction;
        }
        if (contradiction) {
            status = PRE_INFEASIBLE_OR_UNBOUNDED;
            break;
        }
        if (!settled) continue;
        status = settle_set(env, p, s, k);
        if (status == PRE_INFEASIBLE_OR_UNBOUNDED) contradiction = true;
        if (status) break;
        s->type[k] = (char)-s->type[k];
        ++dropped;
    }
    if (!status && s) {
        // A member shared with a dropped set was given back its upper case.
        mark_members(s, p->ctype);
        if (dropped) status = pre_remove_empty_rows(env, lp);
    }
    if (contradiction && set->predisp)
        msg_print(env->chan_results, "Inconsistency between regular and SOS constraints.\n");
    if (set->simdisplay && dropped)
        msg_print(env->chan_results, "MIP presolve eliminated %d redundant SOS constraints.\n",
                  dropped);
    return status;
}

void pre_sos_restore_types(Problem *lp) {
    SosData *s = lp->data->sos;
    for (int k = 0; s && k < s->count; ++k)
        if (s->type[k] != '1' && s->type[k] != '2') s->type[k] = (char)-s->type[k];
}

int pre_sos_copy_to_reduced(Environment *env, Problem *lp, Problem *red, const int *col_map) {
    const SosData *s = sets_of(lp);
    int status = 0;
    char *types = nullptr;
    int *pri = nullptr, *beg = nullptr, *ind = nullptr, *dir = nullptr;
    double *wt = nullptr;
    if (s) {
        int sets = 0, members = 0;
        for (int k = 0; k < s->count; ++k) {
            if (!constrains(s, k)) continue;
            int kept = 0;
            for (int q = s->beg[k]; q < s->beg[k + 1]; ++q) kept += col_map[s->ind[q]] >= 0;
            if (kept > 0) ++sets, members += kept;
        }
        if (sets > 0) {
            types = alloc_array<char>(sets);
            beg = alloc_array<int>(sets + 1);
            ind = alloc_array<int>(members);
            wt = alloc_array<double>(members);
            if (s->priority) pri = alloc_array<int>(sets);
            if (!types || !beg || !ind || !wt || (s->priority && !pri)) {
                status = QVRERR_NO_MEMORY;
                goto done;
            }
            int t = 0, m = 0;
            for (int k = 0; k < s->count; ++k) {
                if (!constrains(s, k)) continue;
                const int first = m;
                for (int q = s->beg[k]; q < s->beg[k + 1]; ++q) {
                    const int c = col_map[s->ind[q]];
                    if (c < 0) continue;
                    ind[m] = c;
                    wt[m++] = s->wt[q];
                }
                if (m == first) continue;
                types[t] = s->type[k];
                if (pri) pri[t] = s->priority[k];
                beg[t++] = first;
            }
            beg[t] = m;
            status = mip_copy_sos(env, red, sets, members, types, pri, beg, ind, wt);
            if (status) {
                msg_print(env->chan_error, "%s", err_text_format(env, Err::UnpresolveSosCopy));
                status = -std::abs(status);
                goto done;
            }
        }
    }
    if (const PriorityOrder *o = lp->mip ? lp->mip->order : nullptr; o && o->count > 0) {
        mem_free(&ind);
        mem_free(&pri);
        ind = alloc_array<int>(o->count);
        if (o->priority) pri = alloc_array<int>(o->count);
        if (o->direction) dir = alloc_array<int>(o->count);
        if (!ind || (o->priority && !pri) || (o->direction && !dir)) {
            status = QVRERR_NO_MEMORY;
            goto done;
        }
        int n = 0;
        for (int e = 0; e < o->count; ++e) {
            const int c = col_map[o->cols[e]];
            if (c < 0) continue;
            ind[n] = c;
            if (pri) pri[n] = o->priority[e];
            if (dir) dir[n] = o->direction[e];
            ++n;
        }
        if (n > 0) {
            status = mip_copy_order(env, red, n, ind, pri, dir);
            if (status) {
                msg_print(env->chan_error, "%s",
                          err_text_format(env, Err::UnpresolvePriorityCopy));
                status = -std::abs(status);
            }
        }
    }
done:
    mem_free(&types);
    mem_free(&pri);
    mem_free(&beg);
    mem_free(&ind);
    mem_free(&dir);
    mem_free(&wt);
    return status;
}
