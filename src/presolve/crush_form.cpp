// Linear forms between a problem and its presolved copy. A form over the original columns is
// rewritten over the reduced columns by replacing each removed column with its fixed value
// or its substitution, oldest reduction first; a form over the reduced columns is rewritten
// over the original ones by splitting each merged or added column into the columns it stands
// for, newest merge first.
//
// The coefficients gather in the calling thread's scatter array W, which is all zero between
// calls; the positions touched are listed so that the output and every failure clean them.
// A listed position whose coefficient cancelled holds a marker value instead of 0 so that it
// is not listed twice.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "model/model.h"
#include "presolve/presolve.h"

namespace {

constexpr double kFormZero = 1e-13;     // coefficients this small count as zero
constexpr double kCrushMark = 1e-13;    // a listed position of the crush that cancelled
constexpr double kUncrushMark = 1e-25;  // likewise in the uncrush

// The scatter array of one call with its list of touched positions.
struct FormWork {
    double *w = nullptr;   // the thread's array, col_cap entries
    int *list = nullptr;   // touched positions; owned
    int count = 0;
    ~FormWork() { mem_free(&list); }
    void touch(int c, double v) {
        if (w[c] == 0.0) list[count++] = c;
        w[c] = v;
    }
    void clear() {
        for (int k = 0; k < count; ++k) w[list[k]] = 0.0;
        count = 0;
    }
};

// The checks the two form maps share, then the call's work: 0 or the code. An empty form
// gives zero outputs and a warning.
int form_setup(Environment *env, Problem *lp, int len, const void *ind, const void *val,
               int *plen, double *poffset, const void *oind, const void *oval,
               bool need_reduced, FormWork *fw) {
    if (!lp_is_single(lp)) return QVRERR_NOT_ONE_PROBLEM;
    PresolveData *p = lp->presolve;
    if (!p || (need_reduced && !p->reduced)) return Err::NotPresolved;
    if (lp_is_qp(lp) && p->mode != 1 && p->mode != 2) return QVRERR_NOT_FOR_QP;
    if (p->dual_form == 1) return Err::NotForDualForm;
    if (len < 0 || !ind || !val || !plen || !poffset || !oind || !oval)
        return QVRERR_BAD_ARGUMENT;
    if (len == 0) {
        *plen = 0;
        *poffset = 0.0;
        msg_print(env->chan_warning, "Warning: form length is zero.\n");
        return 0;
    }
    const int t = env->thread_number;
    if (t < 0 || t >= p->threads) return QVRERR_TOO_MANY_THREADS;
    fw->w = crush_scatter_array(p, t);
    fw->list = alloc_array<int>(std::max(p->ncols, 1));
    if (!fw->w || !fw->list) return QVRERR_NO_MEMORY;
    int *status_map = nullptr, *origin_map = nullptr;
    return crush_column_maps(lp, &status_map, need_reduced ? &origin_map : nullptr);
}

// Adds g to W[c] in a walk: a fresh position takes g when it is not negligible, a marked one
// likewise, and a sum that cancels becomes the marker. The result says how the count of
// pending removed columns changes when c is one.
int add_term(FormWork *fw, int c, double g, double mark) {
    double &w = fw->w[c];
    if (w == 0.0) {
        if (std::fabs(g) <= kFormZero) return 0;
        fw->touch(c, g);
        return 1;
    }
    if (std::fabs(w) <= mark) {
        if (std::fabs(g) <= kFormZero) return 0;
        w = g;
        return 1;
    }
    w += g;
    if (std::fabs(w) <= mark) {
        w = mark;
        return -1;
    }
    return 0;
}

// One removed column of the crush walk: j, the constant C of its value, and for a
// substitution the divisor A and the terms (ind, val)[from..to).
struct Removal {
    int j;
    double C, A;
    const int *ind;
    const double *val;
    int from, to;
};

Removal removal_lp(const PostsolveEntry *e) {
    Removal r{e->index, 0.0, 1.0, e->ind, e->val, 0, 0};
    switch (e->kind) {
    case RK_FIXED:
    case RK_AT_LOWER: r.C = e->col.lower; break;
    case RK_QUADRATIC: r.C = e->quad.value; break;
    case RK_AT_UPPER: r.C = e->col.upper; break;
    case RK_SINGLETON_FIX:
        r.j = e->ind[0];
        r.C = e->row.rhs / e->val[0];
        break;
    case RK_SUBSTITUTED:
    case RK_FREE_SINGLETON:
    case RK_IMPLIED_FREE_SINGLETON:
        r.j = e->ind[0];
        r.C = e->val[2] / e->val[0];
        r.A = e->val[0];
        r.from = 3;
        r.to = e->count;
        break;
    case RK_AGG_SUBSTITUTION:
        r.C = e->val[e->count + 2] / e->val[1];
        r.A = e->val[1];
        r.from = e->count + 3;
        r.to = e->ind[e->count + 2];
        break;
    default: break;   // a free column at 0
    }
    return r;
}

Removal removal_mip(const MipPostsolveEntry *e) {
    return {e->col, e->value, 1.0, e->ind, e->val, 0, e->count < 1 ? 0 : e->count};
}

// The crush walk: every removed column that carries a coefficient moves it into the constant
// and onto its terms. Returns the constant; stops once no removed column is pending.
template <class Entry>
double crush_walk(const PresolveData *p, FormWork *fw, int pending, bool mip,
                  Removal (*removal)(const Entry *)) {
    const int *status = p->status_map;
    const Entry *const *list = static_cast<const Entry *const *>(p->crush_list);
    double constant = 0.0;
    for (int k = 0; k < p->crush_list_len && pending > 0; ++k) {
        const Removal r = removal(list[k]);
        const double v = fw->w[r.j];
        if (std::fabs(v) <= kFormZero) continue;
        constant += v * r.C;
        fw->w[r.j] = kCrushMark;   // resolved; stays listed once
        // The LP entries store the row (A x_j + sum a x = b), the MIP ones x_j = C + sum a x.
        const double f = mip ? v : -v / r.A;
        for (int q = r.from; q < r.to; ++q) {
            const int c = r.ind[q];
            const int change = add_term(fw, c, f * r.val[q], kCrushMark);
            if (status[c] <= PCS_VALUE) pending += change;
        }
        if (mip || status[r.j] <= PCS_VALUE) --pending;
    }
    return constant;
}

// The uncrush walk: every merged or added column that carries a coefficient hands it on to
// the columns it stands for. Returns the constant.
template <class Entry>
double merge_walk(const PresolveData *p, FormWork *fw, int (*unpack)(const Entry *, int *,
                                                                     double *, int *)) {
    const Entry *const *list = static_cast<const Entry *const *>(p->merge_list);
    double constant = 0.0;
    for (int k = 0; k < p->merge_list_len; ++k) {
        const Entry *e = list[k];
        int i = 0, form = 0;
        double base = 0.0;
        const int count = unpack(e, &i, &base, &form);
        const double v = fw->w[i];
        if (std::fabs(v) <= kFormZero) continue;
        if (form == RK_DUPLICATE || form == RK_DUPLICATE_SPLIT) {
            const int j = e->ind[2];
            const double q = v / e->val[2];
            if (std::fabs(q) > kFormZero) {
                fw->touch(j, q);
                if (form == RK_DUPLICATE) constant -= q * e->val[1];
            }
            if (form == RK_DUPLICATE) constant -= v * e->val[0];
            continue;
        }
        for (int q = 1; q < count; ++q) {
            const double g = v * e->val[q];
            double &w = fw->w[e->ind[q]];
            if (w == 0.0) {
                if (std::fabs(g) > kFormZero) fw->touch(e->ind[q], g);
            } else {
                w += g;
                if (std::fabs(w) < kUncrushMark) w = kUncrushMark;
            }
        }
        constant += v * base;
        fw->w[i] = kUncrushMark;
    }
    return constant;
}

int unpack_lp(const PostsolveEntry *e, int *i, double *base, int *form) {
    *i = e->index;
    *base = e->kind == RK_RANGED_PAIR ? e->row.rhs : 0.0;   // duplicates have no constant
    *form = e->kind;
    return e->count;
}

int unpack_mip(const MipPostsolveEntry *e, int *i, double *base, int *form) {
    *i = e->col;
    *base = e->value;
    *form = e->count < 1    ? RK_RANGED_PAIR
            : e->ind[0] == -3 ? RK_DUPLICATE_SPLIT
            : e->ind[0] == -4 ? RK_DUPLICATE
                              : RK_RANGED_PAIR;
    return std::max(e->count, 0);
}

}  // namespace

int crush_form_core(Environment *env, Problem *lp, int len, const int *ind, const double *val,
                    int *plen, double *poffset, int *oind, double *oval, int reduced_index) {
    FormWork fw;
    int status = form_setup(env, lp, len, ind, val, plen, poffset, oind, oval, false, &fw);
    if (status || len == 0) return status;
    PresolveData *p = lp->presolve;
    const int *smap = p->status_map;
    const int internal = lp->data->range_end;
    int pending = 0, n = 0;
    double constant = 0.0;
    for (int k = 0; k < len && !status; ++k) {
        const int c = ind[k];
        if (c < 0 || c >= internal) {
            status = err_print(env, QVRERR_COL_INDEX_RANGE, c);
            break;
        }
        if (std::fabs(val[k]) <= kFormZero) continue;
        if (c >= p->ncols || smap[c] == PCS_MERGED) {
            status = Err::CrushForm;
            break;
        }
        if (fw.w[c] == 0.0 && smap[c] <= PCS_VALUE) ++pending;
        fw.touch(c, val[k]);
    }
    if (!status && pending > 0) {
        status = crush_lists_ready(p, true, false);
        if (!status)
            constant = p->is_mip ? crush_walk<MipPostsolveEntry>(p, &fw, pending, true, removal_mip)
                                 : crush_walk<PostsolveEntry>(p, &fw, pending, false, removal_lp);
    }
    // A coefficient left on a removed column that no entry resolves (one reached through a
    // chain of substitutions from a merged column) cannot be crushed.
    for (int k = 0; k < fw.count && !status; ++k) {
        const int c = fw.list[k], s = smap[c];
        if (std::fabs(fw.w[c]) > kFormZero && s < 0 && s != PCS_MIP_AT_LB &&
            s != PCS_MIP_AT_UB && s != PCS_LP_AT_LB && s != PCS_LP_AT_UB)
            status = Err::CrushForm;
    }
    if (!status) {
        for (int k = 0; k < fw.count; ++k) {
            const int c = fw.list[k], s = smap[c];
            const double v = fw.w[c];
            if (std::fabs(v) <= kFormZero) continue;
            if (s == PCS_MIP_AT_LB || s == PCS_LP_AT_LB) {
                constant += v * crush_own_bound(lp, c, 0);
            } else if (s == PCS_MIP_AT_UB || s == PCS_LP_AT_UB) {
                constant += v * crush_own_bound(lp, c, 1);
            } else {
                oind[n] = reduced_index ? s : c;
                oval[n++] = v;
            }
        }
        *plen = n;
        *poffset = constant;
    }
    fw.clear();
    return status;
}

int crush_form_wrapper(Environment *env, Problem *lp, int count, const int *cols,
                       const double *vals, int *outcount, double *constant, int *outcols,
                       double *outvals) {
    return crush_form_core(env, lp, count, cols, vals, outcount, constant, outcols, outvals, 0);
}

int uncrush_form(Environment *env, Problem *lp, int len, const int *ind, const double *val,
                 int *plen, double *poffset, int *oind, double *oval) {
    FormWork fw;
    int status = form_setup(env, lp, len, ind, val, plen, poffset, oind, oval, true, &fw);
    if (status || len == 0) return status;
    PresolveData *p = lp->presolve;
    const int rn = p->reduced->data->cols;
    int merged = 0;
    for (int k = 0; k < len; ++k) {
        const int c = ind[k];
        if (c < 0 || c >= rn) {
            status = err_print(env, QVRERR_COL_INDEX_RANGE, c);
            break;
        }
        if (std::fabs(val[k]) <= kFormZero) continue;
        const int j = p->origin_map[c];
        if (fw.w[j] == 0.0 && p->status_map[j] == PCS_MERGED) ++merged;
        fw.touch(j, val[k]);
    }
    double constant = 0.0;
    if (!status && merged > 0) {
        status = crush_lists_ready(p, false, true);
        if (!status)
            constant = p->is_mip ? merge_walk<MipPostsolveEntry>(p, &fw, unpack_mip)
                                 : merge_walk<PostsolveEntry>(p, &fw, unpack_lp);
    }
    if (!status) {
        int n = 0;
        for (int k = 0; k < fw.count; ++k) {
            const int j = fw.list[k];
            if (std::fabs(fw.w[j]) <= kFormZero) continue;
            oind[n] = j;
            oval[n++] = fw.w[j];
        }
        *plen = n;
        *poffset = constant;
    }
    fw.clear();
    return status;
}
