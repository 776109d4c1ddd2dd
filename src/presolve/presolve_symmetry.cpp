// Symmetry of a reduced MIP: interchangeable copies of one structure (identical machines,
// bins, periods) whose columns can be permuted without changing the model. Columns and rows
// are split into classes by their types, bounds, senses and right-hand sides and refined by
// their signatures until no class splits; a class of columns seeds copies that grow through
// the rows, rows reached from two copies linking them. Every swap of two consecutive copies
// is checked to map the model onto itself; for the patterns that pass, the copies are ordered
// at one position (x_a - x_b <= 0 between consecutive copies) and the bounds that ordering
// implies through a linking row are installed, so that one of the equivalent arrangements is
// left to the search.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/channels.h"
#include "env/env.h"
#include "env/hash_words.h"
#include "env/memory.h"
#include "model/lin_container.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/problem.h"
#include "presolve/presolve.h"
#include "presolve/presolve_mip.h"

namespace {

constexpr double kTol = 1e-13;          // every comparison of doubles
constexpr double kBoundSlack = 1e-6;    // added before rounding an implied bound down
constexpr double kRoundDown = 1.0 - 0x1p-52, kRoundUp = 1.0 + 0x1p-52;
constexpr int kMinCols = 12, kMinRows = 6;
constexpr int kCheckWorkPerNz = 50;     // the swap checks stop past this work per nonzero

int cmp_dbl(double a, double b) { return a < b - kTol ? -1 : a > b + kTol ? 1 : 0; }

// The model as the detection sees it: the entries above kTol column-wise and row-wise.
struct SymmModel {
    int n = 0, m = 0;
    int *cbeg = nullptr, *cind = nullptr;      // columns: cbeg (n + 1), row indices
    double *cval = nullptr;
    int *rbeg = nullptr, *rend = nullptr, *rind = nullptr;   // rows: (m + 1), m, columns
    double *rval = nullptr;
    int *ccnt = nullptr, *rcnt = nullptr;
    char *ctype = nullptr;                     // per column; 'C' for range columns
    const double *lb = nullptr, *ub = nullptr, *obj = nullptr, *rhs = nullptr, *rng = nullptr;
    const char *sense = nullptr;
};

// Class work: classes are runs of order; a member's class is the position its run starts at.
struct SymmWork {
    int *ccls = nullptr, *rcls = nullptr;      // class per column and per row
    int *corder = nullptr, *rorder = nullptr;  // members, class by class
    int *csig_cls = nullptr, *rsig_cls = nullptr;   // signatures, along the two copies
    double *csig_val = nullptr, *rsig_val = nullptr;
    int *scratch_i = nullptr;                  // merge-sort scratch (max(n, m, nnz))
    double *scratch_d = nullptr;
    SymmGroupWork group{};                     // the grouped sorts' scratch
    // Pattern work.
    int *col_copy = nullptr;                   // per column: copy, -1 none
    int *row_copy = nullptr;                   // per row: copy, -1 none, -2 linking
    int *row_reach = nullptr;                  // per row: copy reaching it this level
    int *frontier = nullptr, *next = nullptr;  // columns of the present and next level
    int *touched = nullptr;                    // rows reached this level
    unsigned char *class_used = nullptr;       // per class id
    unsigned char *cdirty = nullptr, *rdirty = nullptr;   // lines to refine again
    int *map = nullptr;                        // per column: image under a swap
    double *mark_val = nullptr;                // per column: coefficient of a row's image
    int *mark_stamp = nullptr;
    int stamp = 0;
    long check_work = 0, check_budget = 0;
    // Per row: the swap (or position choice) whose answer it holds, that answer and the work
    // it took; a row met again within one swap gives the same answer for the same work.
    int *row_stamp = nullptr;
    int row_round = 0;
    long *row_cost = nullptr;
    unsigned char *row_found = nullptr;
    double *row_lo = nullptr, *row_hi = nullptr;   // activity limits, for the position choice
    int *row_lo_inf = nullptr, *row_hi_inf = nullptr;
};

// ---- Sorts ------------------------------------------------------------------------------

int col_key_cmp(const SymmModel &s, int a, int b) {
    if (s.ctype[a] != s.ctype[b]) return s.ctype[a] < s.ctype[b] ? -1 : 1;
    if (s.ccnt[a] != s.ccnt[b]) return s.ccnt[a] > s.ccnt[b] ? -1 : 1;
    const int l = cmp_dbl(s.lb[a], s.lb[b]);
    return l ? l : cmp_dbl(s.ub[a], s.ub[b]);
}

// Stable merge sort of one signature (class, value) by class, then value. Each pass merges
// from one pair of arrays into the other; the result is copied back once at the end.
void sort_signature(int len, int *cls, double *val, int *si, double *sd) {
    int *from_c = cls, *to_c = si;
    double *from_v = val, *to_v = sd;
    for (int width = 1; width < len; width *= 2) {
        for (int lo = 0; lo < len; lo += 2 * width) {
            const int mid = std::min(lo + width, len), hi = std::min(lo + 2 * width, len);
            int i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                const bool right = from_c[j] < from_c[i] ||
                                   (from_c[j] == from_c[i] && cmp_dbl(from_v[j], from_v[i]) < 0);
                if (right) { to_c[k] = from_c[j]; to_v[k++] = from_v[j++]; }
                else { to_c[k] = from_c[i]; to_v[k++] = from_v[i++]; }
            }
            while (i < mid) { to_c[k] = from_c[i]; to_v[k++] = from_v[i++]; }
            while (j < hi) { to_c[k] = from_c[j]; to_v[k++] = from_v[j++]; }
        }
        std::swap(from_c, to_c);
        std::swap(from_v, to_v);
    }
    if (from_c != cls) {
        std::copy(from_c, from_c + len, cls);
        std::copy(from_v, from_v + len, val);
    }
}

}  // namespace

int symm_vec_cmp(int len_a, const int *cls_a, const double *val_a, int len_b, const int *cls_b,
                 const double *val_b) {
    const int len = std::min(len_a, len_b);
    for (int t = 0; t < len; ++t) {
        if (cls_a[t] != cls_b[t]) return cls_a[t] < cls_b[t] ? -1 : 1;
        const int c = cmp_dbl(val_a[t], val_b[t]);
        if (c) return c;
    }
    return len_a == len_b ? 0 : len_a < len_b ? -1 : 1;
}

int symm_row_key_cmp(char sense_a, int count_a, double rhs_a, char sense_b, int count_b,
                     double rhs_b) {
    if (sense_a != sense_b) return sense_a < sense_b ? -1 : 1;
    if (count_a != count_b) return count_a < count_b ? -1 : 1;
    return cmp_dbl(rhs_a, rhs_b);
}

void symm_sort_cols(int count, int *order, const char *types, const int *counts,
                    const double *lb, const double *ub) {
    SymmModel s;
    s.ctype = const_cast<char *>(types);
    s.ccnt = const_cast<int *>(counts);
    s.lb = lb;
    s.ub = ub;
    for (int gap = count / 2; gap > 0; gap /= 2) {
        for (int i = gap; i < count; ++i) {
            const int v = order[i];
            int t = i;
            for (; t >= gap && col_key_cmp(s, order[t - gap], v) > 0; t -= gap)
                order[t] = order[t - gap];
            order[t] = v;
        }
    }
}

void symm_sort_rows(int count, int *order, const char *senses, const int *counts,
                    const double *rhs) {
    for (int gap = count / 2; gap > 0; gap /= 2) {
        for (int i = gap; i < count; ++i) {
            const int v = order[i];
            int t = i;
            for (; t >= gap && symm_row_key_cmp(senses[order[t - gap]], counts[order[t - gap]],
                                                rhs[order[t - gap]], senses[v], counts[v],
                                                rhs[v]) > 0;
                 t -= gap)
                order[t] = order[t - gap];
            order[t] = v;
        }
    }
}

void symm_sort_by_signature(int count, int *order, const int *counts, const int *starts,
                            const int *classes, const double *coefs) {
    auto cmp = [&](int a, int b) {
        return symm_vec_cmp(counts[a], classes + starts[a], coefs + starts[a], counts[b],
                            classes + starts[b], coefs + starts[b]);
    };
    for (int gap = count / 2; gap > 0; gap /= 2) {
        for (int i = gap; i < count; ++i) {
            const int v = order[i];
            int t = i;
            for (; t >= gap && cmp(order[t - gap], v) > 0; t -= gap) order[t] = order[t - gap];
            order[t] = v;
        }
    }
}

namespace {

// ---- Classes ----------------------------------------------------------------------------

// Signatures compared without the tolerance: by class, then value, entry by entry, then by
// length.
int exact_vec_cmp(int len_a, const int *cls_a, const double *val_a, int len_b, const int *cls_b,
                  const double *val_b) {
    const int len = std::min(len_a, len_b);
    for (int t = 0; t < len; ++t) {
        if (cls_a[t] != cls_b[t]) return cls_a[t] < cls_b[t] ? -1 : 1;
        if (val_a[t] != val_b[t]) return val_a[t] < val_b[t] ? -1 : 1;
    }
    return len_a == len_b ? 0 : len_a < len_b ? -1 : 1;
}

// Whether two signatures that differ differ beyond the tolerance where they first differ.
// When every two neighbours of the exact order are separated so, any two different signatures
// are (a chain of steps each within the tolerance or beyond it, one beyond, at the first place
// that differs), and the tolerance's comparison orders all signatures as the exact one does.
bool vec_separated(int len_a, const int *cls_a, const double *val_a, int len_b,
                   const int *cls_b, const double *val_b) {
    const int len = std::min(len_a, len_b);
    for (int t = 0; t < len; ++t) {
        if (cls_a[t] != cls_b[t]) return true;
        if (val_a[t] != val_b[t]) return cmp_dbl(val_a[t], val_b[t]) != 0;
    }
    return true;
}

// A hash that exactly equal signatures share.
uint64_t signature_hash(int len, const int *cls, const double *val) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(len);
    for (int t = 0; t < len; ++t) {
        h = hash_mix(h, static_cast<uint32_t>(cls[t]));
        h = hash_mix(h, value_bits(val[t]));
    }
    return h;
}

// Sorts the lines order[0..count) by a key as a sort by the tolerance's comparison would, in
// time near the count: the lines are grouped by exactly equal keys (found through hash_of,
// checked by exact), one line of each group is sorted by exact, and the groups are laid out in
// that order, each with its lines in the order they came. When each two neighbouring groups'
// keys differ beyond the tolerance where they first differ (separated), the tolerance orders
// all keys as exact does (see vec_separated), so the runs of equal keys fall where
// any sort by the tolerance puts them; the group of the line at each place is left in
// w.slot. False, with order untouched, when two different keys share a hash or two
// neighbouring groups are not separated: the caller sorts by tolerance.
template <class Hash, class Exact, class Separated>
bool group_sort(int count, int *order, SymmGroupWork &w, Hash hash_of, Exact exact,
                Separated separated) {
    int *keep = w.keep, *group = w.group, *first = w.first, *slot = w.slot;
    int *gorder = w.gorder, *gstart = w.gstart, *table = w.table;
    uint64_t *hash = w.hash;
    const int mask = w.table_mask;
    std::copy(order, order + count, keep);
    int groups = 0;
    bool clash = false;
    for (int i = 0; i < count; ++i) {
        const int l = keep[i];
        const uint64_t h = hash_finish(hash_of(l));
        hash[i] = h;
        for (int at = static_cast<int>(h & static_cast<uint64_t>(mask));; at = (at + 1) & mask) {
            const int g = table[at];
            if (g < 0) {
                table[at] = groups;
                slot[groups] = at;
                first[groups] = i;
                group[i] = groups++;
                break;
            }
            if (hash[first[g]] == h) {
                group[i] = g;
                clash = clash || exact(keep[first[g]], l) != 0;
                break;
            }
        }
    }
    for (int g = 0; g < groups; ++g) table[slot[g]] = -1;
    if (clash) return false;
    for (int g = 0; g < groups; ++g) gorder[g] = g;
    std::sort(gorder, gorder + groups,
              [&](int a, int b) { return exact(keep[first[a]], keep[first[b]]) < 0; });
    for (int r = 1; r < groups; ++r)
        if (!separated(keep[first[gorder[r - 1]]], keep[first[gorder[r]]])) return false;
    for (int g = 0; g < groups; ++g) gstart[g] = 0;
    for (int i = 0; i < count; ++i) ++gstart[group[i]];
    for (int r = 0, at = 0; r < groups; ++r) {
        const int g = gorder[r], size = gstart[g];
        gstart[g] = at;
        at += size;
    }
    for (int i = 0; i < count; ++i) {
        const int at = gstart[group[i]]++;
        order[at] = keep[i];
        slot[at] = group[i];
    }
    return true;
}

}  // namespace

bool symm_group_work_init(SymmGroupWork *g, int lines) {
    *g = SymmGroupWork{};
    const size_t n = static_cast<size_t>(lines > 0 ? lines : 0) + 1;
    size_t slots = 1;
    while (slots < 2 * n) slots *= 2;
    g->keep = alloc_array<int>(n);
    g->group = alloc_array<int>(n);
    g->first = alloc_array<int>(n);
    g->slot = alloc_array<int>(n);
    g->gorder = alloc_array<int>(n);
    g->gstart = alloc_array<int>(n);
    g->hash = alloc_array<uint64_t>(n);
    g->table = alloc_array<int>(slots);
    if (!g->keep || !g->group || !g->first || !g->slot || !g->gorder || !g->gstart ||
        !g->hash || !g->table) {
        symm_group_work_free(g);
        return false;
    }
    std::fill(g->table, g->table + slots, -1);
    g->table_mask = static_cast<int>(slots - 1);
    return true;
}

void symm_group_work_free(SymmGroupWork *g) {
    int **ints[] = {&g->keep, &g->group, &g->first, &g->slot, &g->gorder, &g->gstart, &g->table};
    for (int **a : ints) mem_free(a);
    mem_free(&g->hash);
    g->table_mask = 0;
}

bool symm_group_sort_by_signature(int count, int *order, const int *counts, const int *starts,
                                  const int *classes, const double *coefs, SymmGroupWork *g) {
    auto exact = [&](int a, int b) {
        return exact_vec_cmp(counts[a], classes + starts[a], coefs + starts[a], counts[b],
                             classes + starts[b], coefs + starts[b]);
    };
    auto separated = [&](int a, int b) {
        return vec_separated(counts[a], classes + starts[a], coefs + starts[a], counts[b],
                             classes + starts[b], coefs + starts[b]);
    };
    auto hash_of = [&](int l) {
        return signature_hash(counts[l], classes + starts[l], coefs + starts[l]);
    };
    if (group_sort(count, order, *g, hash_of, exact, separated)) return true;
    symm_sort_by_signature(count, order, counts, starts, classes, coefs);
    return false;
}

void symm_group_sort_cols(int count, int *order, const char *types, const int *counts,
                          const double *lb, const double *ub, SymmGroupWork *g) {
    auto hash_of = [&](int j) {
        uint64_t h = hash_mix(0x9E3779B97F4A7C15ull, static_cast<unsigned char>(types[j]));
        h = hash_mix(h, static_cast<uint32_t>(counts[j]));
        return hash_mix(hash_mix(h, value_bits(lb[j])), value_bits(ub[j]));
    };
    auto exact = [&](int a, int b) {
        if (types[a] != types[b]) return types[a] < types[b] ? -1 : 1;
        if (counts[a] != counts[b]) return counts[a] > counts[b] ? -1 : 1;
        if (lb[a] != lb[b]) return lb[a] < lb[b] ? -1 : 1;
        if (ub[a] != ub[b]) return ub[a] < ub[b] ? -1 : 1;
        return 0;
    };
    auto separated = [&](int a, int b) {
        if (types[a] != types[b] || counts[a] != counts[b]) return true;
        if (lb[a] != lb[b]) return cmp_dbl(lb[a], lb[b]) != 0;
        return cmp_dbl(ub[a], ub[b]) != 0;
    };
    if (!group_sort(count, order, *g, hash_of, exact, separated))
        symm_sort_cols(count, order, types, counts, lb, ub);
}

void symm_group_sort_rows(int count, int *order, const char *senses, const int *counts,
                          const double *rhs, SymmGroupWork *g) {
    auto hash_of = [&](int i) {
        const uint64_t h = hash_mix(0x9E3779B97F4A7C15ull, static_cast<unsigned char>(senses[i]));
        return hash_mix(hash_mix(h, static_cast<uint32_t>(counts[i])), value_bits(rhs[i]));
    };
    auto exact = [&](int a, int b) {
        if (senses[a] != senses[b]) return senses[a] < senses[b] ? -1 : 1;
        if (counts[a] != counts[b]) return counts[a] < counts[b] ? -1 : 1;
        if (rhs[a] != rhs[b]) return rhs[a] < rhs[b] ? -1 : 1;
        return 0;
    };
    auto separated = [&](int a, int b) {
        if (senses[a] != senses[b] || counts[a] != counts[b]) return true;
        return cmp_dbl(rhs[a], rhs[b]) != 0;
    };
    if (!group_sort(count, order, *g, hash_of, exact, separated))
        symm_sort_rows(count, order, senses, counts, rhs);
}

namespace {

// Assigns classes to the sorted members: consecutive members that compare equal share one.
// Returns the number of classes.
template <class Cmp> int classes_from_order(int count, const int *order, int *cls, Cmp cmp) {
    int classes = 0;
    for (int i = 0; i < count; ++i) {
        if (i == 0 || cmp(order[i - 1], order[i]) != 0) {
            cls[order[i]] = i;
            ++classes;
        } else {
            cls[order[i]] = cls[order[i - 1]];
        }
    }
    return classes;
}

// One refinement pass over the lines of one kind: each line's signature under the other
// kind's classes, each class sorted by signature and split where signatures differ. Returns
// the number of classes afterwards. dirty marks the lines whose signature may have changed
// since their class was last refined (a neighbour changed class); a class without one keeps
// the equal signatures it had and stays as it is, which is what its refinement would give.
// The marks are cleared; the lines of the other kind next to a line that changes class here
// are marked in other_dirty.
int refine(int lines, const int *beg, const int *cnt, const int *ind, const double *val,
           const int *other_cls, int *sig_cls, double *sig_val, int *order, int *cls,
           SymmWork &w, unsigned char *dirty, unsigned char *other_dirty) {
    int *si = w.scratch_i;
    double *sd = w.scratch_d;
    auto moved = [&](int l, int was) {
        if (cls[l] == was) return;
        for (int q = beg[l]; q < beg[l] + cnt[l]; ++q) other_dirty[ind[q]] = 1;
    };
    int classes = 0;
    for (int s = 0; s < lines;) {
        int e = s + 1;
        while (e < lines && cls[order[e]] == cls[order[s]]) ++e;
        bool any = false;
        for (int i = s; i < e; ++i) {
            any = any || dirty[order[i]];
            dirty[order[i]] = 0;
        }
        if (e - s == 1 || !any) {   // a line alone cannot split: no signature needed
            ++classes;
            s = e;
            continue;
        }
        const int was = cls[order[s]];
        for (int i = s; i < e; ++i) {
            const int l = order[i];
            for (int q = beg[l]; q < beg[l] + cnt[l]; ++q) {
                sig_cls[q] = other_cls[ind[q]];
                sig_val[q] = val[q];
            }
            sort_signature(cnt[l], sig_cls + beg[l], sig_val + beg[l], si, sd);
        }
        // A class whose signatures are all equal stays as it is (the sort would move
        // nothing); only the others are sorted.
        const int first = order[s];
        bool uniform = true;
        for (int i = s + 1; i < e && uniform; ++i) {
            const int l = order[i];
            uniform = symm_vec_cmp(cnt[first], sig_cls + beg[first], sig_val + beg[first],
                                   cnt[l], sig_cls + beg[l], sig_val + beg[l]) == 0;
        }
        if (uniform) {
            for (int i = s; i < e; ++i) {
                cls[order[i]] = s;
                moved(order[i], was);
            }
            ++classes;
            s = e;
            continue;
        }
        // Grouped, a new group starts a new signature; else neighbours are compared.
        const bool grouped = symm_group_sort_by_signature(e - s, order + s, cnt, beg, sig_cls,
                                                          sig_val, &w.group);
        const int *place_group = w.group.slot;
        for (int i = s; i < e; ++i) {
            const bool fresh =
                i == s || (grouped ? place_group[i - s] != place_group[i - s - 1]
                                   : symm_vec_cmp(cnt[order[i - 1]], sig_cls + beg[order[i - 1]],
                                                  sig_val + beg[order[i - 1]], cnt[order[i]],
                                                  sig_cls + beg[order[i]],
                                                  sig_val + beg[order[i]]) != 0);
            if (fresh) ++classes;
            cls[order[i]] = fresh ? i : cls[order[i - 1]];
            moved(order[i], was);
        }
        s = e;
    }
    return classes;
}

// ---- Patterns ---------------------------------------------------------------------------

struct Pattern {
    int flag;         // 1 when the objective differs between copies
    int copies;       // K
    int size;         // s
    int *members;     // K x s columns, copy by copy
    Pattern *next;
};

void free_patterns(Pattern **head) {
    while (*head) {
        Pattern *p = *head;
        *head = p->next;
        mem_free(&p->members);
        mem_free(&p);
    }
}

// Grows K copies from their seed columns level by level: a row reached from one copy hands its
// other columns to that copy, a row reached from two links them. grown lists every column
// given a copy. 0 when the copies clash, outgrow their share or end unequal; else their size.
int grow_copies(const SymmModel &md, SymmWork &w, int K, const int *seeds, int *sizes,
                int *grown, int *ngrown) {
    const int share = md.n / K;
    int nf = 0;
    *ngrown = 0;
    for (int k = 0; k < K; ++k) {
        w.col_copy[seeds[k]] = k;
        grown[(*ngrown)++] = seeds[k];
        w.frontier[nf++] = seeds[k];
        sizes[k] = 1;
    }
    while (nf > 0) {
        // Which copies reach each row at this level.
        int nt = 0;
        bool clash = false;
        for (int f = 0; f < nf; ++f) {
            const int c = w.frontier[f], k = w.col_copy[c];
            for (int q = md.cbeg[c]; q < md.cbeg[c + 1]; ++q) {
                const int r = md.cind[q];
                if (w.row_copy[r] == -2 || w.row_copy[r] == k) continue;
                if (w.row_copy[r] >= 0) {
                    clash = true;   // a row of another copy
                    continue;
                }
                if (w.row_reach[r] == -1) {
                    w.row_reach[r] = k;
                    w.touched[nt++] = r;
                } else if (w.row_reach[r] != k) {
                    w.row_reach[r] = -2;
                }
            }
        }
        int nn = 0;
        bool ok = !clash;
        for (int t = 0; t < nt && ok; ++t) {
            const int r = w.touched[t], k = w.row_reach[r];
            if (k == -2) {
                w.row_copy[r] = -2;   // linking: hands nothing
                continue;
            }
            w.row_copy[r] = k;
            for (int q = md.rbeg[r]; q < md.rend[r] && ok; ++q) {
                const int c = md.rind[q];
                if (w.col_copy[c] == k) continue;
                if (w.col_copy[c] >= 0 || w.class_used[w.ccls[c]] || ++sizes[k] > share) {
                    ok = false;
                    break;
                }
                w.col_copy[c] = k;
                grown[(*ngrown)++] = c;
                w.next[nn++] = c;
            }
        }
        for (int t = 0; t < nt; ++t) w.row_reach[w.touched[t]] = -1;
        if (!ok) return 0;
        std::swap(w.frontier, w.next);
        nf = nn;
    }
    for (int k = 1; k < K; ++k)
        if (sizes[k] != sizes[0]) return 0;
    return sizes[0];
}

// Whether swapping copies a and b of the pattern (position by position) maps every column
// onto one of the same type, bounds and cost, and every row onto a row of the model.
bool swap_is_symmetry(const SymmModel &md, SymmWork &w, const Pattern &pt, int a, int b) {
    const int s = pt.size;
    const int *ca = pt.members + (long)a * s, *cb = pt.members + (long)b * s;
    bool ok = true;
    for (int p = 0; p < s && ok; ++p) {
        const int x = ca[p], y = cb[p];
        ok = md.ctype[x] == md.ctype[y] && !cmp_dbl(md.lb[x], md.lb[y]) &&
             !cmp_dbl(md.ub[x], md.ub[y]) && !cmp_dbl(md.obj[x], md.obj[y]) &&
             md.cbeg[x + 1] - md.cbeg[x] == md.cbeg[y + 1] - md.cbeg[y];
        w.map[x] = y;
        w.map[y] = x;
    }
    const int round = ++w.row_round;
    for (int p = 0; p < s && ok; ++p) {
        for (const int c : {ca[p], cb[p]}) {
            for (int q = md.cbeg[c]; q < md.cbeg[c + 1] && ok; ++q) {
                const int r = md.cind[q];
                if (w.row_stamp[r] == round) {
                    w.check_work += w.row_cost[r];
                    ok = w.row_found[r] && w.check_work <= w.check_budget;
                    continue;
                }
                const long work_before = w.check_work;
                // The image of row r: its entries on the swapped columns.
                ++w.stamp;
                int first = -1;
                for (int t = md.rbeg[r]; t < md.rend[r]; ++t) {
                    const int img = w.map[md.rind[t]];
                    w.mark_stamp[img] = w.stamp;
                    w.mark_val[img] = md.rval[t];
                    if (first < 0 || md.cbeg[img + 1] - md.cbeg[img] <
                                         md.cbeg[first + 1] - md.cbeg[first])
                        first = img;
                }
                w.check_work += md.rend[r] - md.rbeg[r];
                bool found = false;
                for (int u = md.cbeg[first]; u < md.cbeg[first + 1] && !found; ++u) {
                    const int r2 = md.cind[u];
                    if (md.rcnt[r2] != md.rcnt[r] || md.sense[r2] != md.sense[r] ||
                        cmp_dbl(md.rhs[r2], md.rhs[r]) ||
                        (md.rng && md.sense[r] == 'R' && cmp_dbl(md.rng[r2], md.rng[r])))
                        continue;
                    found = true;
                    for (int t = md.rbeg[r2]; t < md.rend[r2] && found; ++t) {
                        const int c2 = md.rind[t];
                        found = w.mark_stamp[c2] == w.stamp && !cmp_dbl(w.mark_val[c2], md.rval[t]);
                    }
                    w.check_work += md.rend[r2] - md.rbeg[r2];
                }
                w.row_stamp[r] = round;
                w.row_cost[r] = w.check_work - work_before;
                w.row_found[r] = found;
                ok = found && w.check_work <= w.check_budget;
            }
        }
    }
    for (int p = 0; p < s; ++p) {
        w.map[ca[p]] = ca[p];
        w.map[cb[p]] = cb[p];
    }
    return ok;
}

// Finds the pattern seeded by the column class run [s, e) of corder; NULL when none (or
// QVRERR_NO_MEMORY in *status).
Pattern *find_pattern(const SymmModel &md, SymmWork &w, int s, int e, int *rowhits, int *seeds,
                      int *sizes, int *grown, int *status) {
    // The row holding the fewest members, at least two: each member there seeds a copy.
    int best = -1, K = 0, nt = 0;
    for (int i = s; i < e; ++i) {
        const int c = w.corder[i];
        for (int q = md.cbeg[c]; q < md.cbeg[c + 1]; ++q) {
            const int r = md.cind[q];
            if (rowhits[r]++ == 0) w.touched[nt++] = r;
        }
    }
    for (int t = 0; t < nt; ++t) {
        const int r = w.touched[t];
        if (rowhits[r] >= 2 && (K == 0 || rowhits[r] < K || (rowhits[r] == K && r < best))) {
            best = r;
            K = rowhits[r];
        }
    }
    for (int t = 0; t < nt; ++t) rowhits[w.touched[t]] = 0;
    if (best < 0) return nullptr;
    int k = 0;
    const int cls = w.ccls[w.corder[s]];
    for (int q = md.rbeg[best]; q < md.rend[best]; ++q)
        if (w.ccls[md.rind[q]] == cls) seeds[k++] = md.rind[q];
    w.row_copy[best] = -2;
    int ngrown = 0;
    const int size = grow_copies(md, w, K, seeds, sizes, grown, &ngrown);
    Pattern *pt = nullptr;
    bool ok = size > 0;
    // Every row class occurs equally often in every copy: the copies' rows sorted by class
    // and copy make each class run K blocks of one length, copy by copy.
    if (ok) {
        int nr = 0;
        for (int t = 0; t < ngrown; ++t) {
            const int c = grown[t];
            for (int q = md.cbeg[c]; q < md.cbeg[c + 1]; ++q) {
                const int r = md.cind[q];
                if (w.row_copy[r] < 0 || rowhits[r]) continue;
                rowhits[r] = 1;
                w.touched[nr++] = r;
            }
        }
        for (int t = 0; t < nr; ++t) rowhits[w.touched[t]] = 0;
        std::sort(w.touched, w.touched + nr, [&](int a, int b) {
            return w.rcls[a] != w.rcls[b] ? w.rcls[a] < w.rcls[b] : w.row_copy[a] < w.row_copy[b];
        });
        for (int a = 0; a < nr && ok;) {
            int b = a + 1;
            while (b < nr && w.rcls[w.touched[b]] == w.rcls[w.touched[a]]) ++b;
            const int per = (b - a) / K;
            ok = (b - a) % K == 0;
            for (int t = a; t < b && ok; ++t) ok = w.row_copy[w.touched[t]] == (t - a) / per;
            a = b;
        }
    }
    // The classes grown into copies are used, whatever the verdict on the pattern.
    if (size > 0)
        for (int t = 0; t < ngrown; ++t) w.class_used[w.ccls[grown[t]]] = 1;
    if (ok) {
        pt = alloc_zeroed<Pattern>(1);
        if (pt) pt->members = alloc_array<int>((size_t)K * size);
        if (!pt || !pt->members) {
            if (pt) mem_free(&pt);
            *status = QVRERR_NO_MEMORY;
            ok = false;
        }
    }
    if (ok) {
        pt->copies = K;
        pt->size = size;
        // Positions: within each copy the members by class, then by index.
        int *fill = sizes;
        for (int kk = 0; kk < K; ++kk) fill[kk] = 0;
        for (int t = 0; t < ngrown; ++t) {
            const int c = grown[t], kk = w.col_copy[c];
            pt->members[(long)kk * size + fill[kk]++] = c;
        }
        for (int kk = 0; kk < K; ++kk) {
            int *cp = pt->members + (long)kk * size;
            std::sort(cp, cp + size, [&](int a, int b) {
                return w.ccls[a] != w.ccls[b] ? w.ccls[a] < w.ccls[b] : a < b;
            });
        }
        const int first = pt->members[0], last = pt->members[size - 1];
        if (md.ctype[first] == 'C' && md.ctype[last] == 'C') ok = false;
        for (int kk = 1; kk < K && ok; ++kk)
            for (int p = 0; p < size; ++p)
                if (std::fabs(md.obj[pt->members[p]] - md.obj[pt->members[(long)kk * size + p]]) >
                    kTol)
                    pt->flag = 1;
        // A pattern with equal objectives is used only when every swap of consecutive copies
        // maps the model onto itself.
        for (int kk = 0; kk + 1 < K && ok && !pt->flag; ++kk)
            ok = swap_is_symmetry(md, w, *pt, kk, kk + 1);
    }
    // Clear the copy marks of what was grown.
    for (int t = 0; t < ngrown; ++t) {
        const int c = grown[t];
        w.col_copy[c] = -1;
        for (int q = md.cbeg[c]; q < md.cbeg[c + 1]; ++q) w.row_copy[md.cind[q]] = -1;
    }
    w.row_copy[best] = -1;
    if (!ok && pt) {
        mem_free(&pt->members);
        mem_free(&pt);
    }
    return ok ? pt : nullptr;
}

// ---- Bounds and ordering rows ------------------------------------------------------------

struct RowLimits {
    double lo = 0.0, hi = 0.0;   // finite parts of the minimum and maximum activity
    int lo_inf = 0, hi_inf = 0;
};

RowLimits row_limits(const SymmModel &md, const double *lb, const double *ub, int r) {
    RowLimits a;
    for (int t = md.rbeg[r]; t < md.rend[r]; ++t) {
        const int c = md.rind[t];
        const double v = md.rval[t];
        const double l = lb[c], u = ub[c];
        const double lo = v > 0 ? l : u, hi = v > 0 ? u : l;
        if (std::fabs(lo) >= kPreInf) ++a.lo_inf;
        else { const double term = v * lo; a.lo += term * (term > 0 ? kRoundDown : kRoundUp); }
        if (std::fabs(hi) >= kPreInf) ++a.hi_inf;
        else { const double term = v * hi; a.hi += term * (term > 0 ? kRoundUp : kRoundDown); }
    }
    return a;
}

// The sides of row r: the activity may not exceed *upper nor fall below *lower.
void row_sides(const SymmModel &md, int r, bool *has_upper, double *upper, bool *has_lower,
               double *lower) {
    const char sn = md.sense[r];
    double lo = md.rhs[r], hi = md.rhs[r];
    if (sn == 'R' && md.rng) {
        lo = md.rhs[r] + std::min(0.0, md.rng[r]);
        hi = md.rhs[r] + std::max(0.0, md.rng[r]);
    }
    *has_upper = sn == 'L' || sn == 'E' || sn == 'R';
    *has_lower = sn == 'G' || sn == 'E' || sn == 'R';
    *upper = hi;
    *lower = lo;
}

struct Choice {
    int pos = -1;        // position in the copies
    double a = 0.0;      // coefficient of the position's columns in the row (0: no row)
    double slack = 0.0;
    bool upper = false;  // the row bounds the activity from above
};

// The position and linking row along which the copies' bounds are tightened: the linking row
// holds the position's column of every copy with one coefficient; the smallest slack per
// coefficient and range wins, ties to the larger range.
Choice choose_position(const SymmModel &md, SymmWork &w, const Pattern &pt, double *lb,
                       double *ub) {
    const int K = pt.copies, s = pt.size;
    const int round = ++w.row_round;
    Choice best;
    double best_ratio = 0.0, best_range = 0.0;
    for (int p = 0; p < s; ++p) {
        const int c = pt.members[p];
        if (md.ctype[c] == 'C' || lb[c] <= -kPreInf || ub[c] >= kPreInf || ub[c] - lb[c] <= 0)
            continue;
        const double range = ub[c] - lb[c];
        for (int q = md.cbeg[c]; q < md.cbeg[c + 1]; ++q) {
            const int r = md.cind[q];
            const double a = md.cval[q];
            if (std::fabs(a) < kTol) continue;
            // Every copy's column at p in the row, with the same coefficient.
            ++w.stamp;
            for (int t = md.rbeg[r]; t < md.rend[r]; ++t) {
                w.mark_stamp[md.rind[t]] = w.stamp;
                w.mark_val[md.rind[t]] = md.rval[t];
            }
            bool linking = true;
            for (int k = 1; k < K && linking; ++k) {
                const int ck = pt.members[(long)k * s + p];
                linking = w.mark_stamp[ck] == w.stamp && !cmp_dbl(w.mark_val[ck], a);
            }
            if (!linking) continue;
            // The bounds stay as they are during the choice: each row's limits are summed once.
            if (w.row_stamp[r] != round) {
                const RowLimits lim = row_limits(md, lb, ub, r);
                w.row_stamp[r] = round;
                w.row_lo[r] = lim.lo;
                w.row_hi[r] = lim.hi;
                w.row_lo_inf[r] = lim.lo_inf;
                w.row_hi_inf[r] = lim.hi_inf;
            }
            RowLimits act;
            act.lo = w.row_lo[r];
            act.hi = w.row_hi[r];
            act.lo_inf = w.row_lo_inf[r];
            act.hi_inf = w.row_hi_inf[r];
            bool hu, hl;
            double up, low;
            row_sides(md, r, &hu, &up, &hl, &low);
            for (int side = 0; side < 2; ++side) {
                double slack;
                if (side == 0 && hu && act.lo_inf == 0) slack = up - act.lo;
                else if (side == 1 && hl && act.hi_inf == 0) slack = act.hi - low;
                else continue;
                if (slack < 0) slack = 0;
                const double ratio = slack / (std::fabs(a) * range);
                if (best.pos < 0 || ratio < best_ratio ||
                    (ratio == best_ratio && range > best_range)) {
                    best.pos = p;
                    best.a = a;
                    best.slack = slack;
                    best.upper = side == 0;
                    best_ratio = ratio;
                    best_range = range;
                }
            }
        }
    }
    if (best.pos >= 0) return best;
    for (int p = 0; p < s; ++p) {
        const int c = pt.members[p];
        if (md.ctype[c] != 'C' && ub[c] > lb[c]) {
            best.pos = p;
            return best;
        }
    }
    return best;
}

// Tightens the bounds of the pattern's copies at the chosen position and appends the
// ordering pairs to pairs (two columns each). Returns whether a bound moved.
bool order_copies(const Pattern &pt, const Choice &ch, const char *ctype, double *lb,
                  double *ub, int *pairs, int *npairs) {
    const int K = pt.copies, s = pt.size, p = ch.pos;
    auto col = [&](int k) { return pt.members[(long)k * s + p]; };
    bool moved = false;
    if (ch.a != 0.0) {
        const double step = std::fabs(ch.a);
        // Lowering upper bounds from the first copy when the row caps the columns' rise,
        // raising lower bounds from the last copy when it caps their fall.
        const bool lower_ub = (ch.a > 0) == ch.upper;
        for (int k = 0; k < K; ++k) {
            const int c = lower_ub ? col(k) : col(K - 1 - k);
            const double room = std::floor(ch.slack / (step * (K - k)) + kBoundSlack);
            if (lower_ub) {
                if (!(lb[c] + room < ub[c])) break;
                ub[c] = lb[c] + room;
            } else {
                if (!(ub[c] - room > lb[c])) break;
                lb[c] = ub[c] - room;
            }
            moved = true;
        }
    }
    if (s < 2) return moved;
    for (int k = 0; k + 1 < K; ++k) {
        const int a = col(k), b = col(k + 1);
        if (ctype[a] == 'C' || lb[a] >= ub[a] || lb[b] >= ub[b]) continue;
        pairs[(*npairs)++] = a;
        pairs[(*npairs)++] = b;
    }
    return moved;
}

void release(SymmModel &md, SymmWork &w) {
    mem_free(&md.cbeg);
    mem_free(&md.cind);
    mem_free(&md.cval);
    mem_free(&md.rbeg);
    mem_free(&md.rend);
    mem_free(&md.rind);
    mem_free(&md.rval);
    mem_free(&md.ccnt);
    mem_free(&md.rcnt);
    mem_free(&md.ctype);
    int **ints[] = {&w.ccls, &w.rcls, &w.corder, &w.rorder, &w.csig_cls, &w.rsig_cls,
                    &w.scratch_i, &w.col_copy, &w.row_copy, &w.row_reach, &w.frontier,
                    &w.next, &w.touched, &w.map, &w.mark_stamp, &w.row_stamp};
    for (int **a : ints) mem_free(a);
    mem_free(&w.csig_val);
    mem_free(&w.rsig_val);
    mem_free(&w.scratch_d);
    symm_group_work_free(&w.group);
    mem_free(&w.class_used);
    mem_free(&w.cdirty);
    mem_free(&w.rdirty);
    mem_free(&w.mark_val);
    mem_free(&w.row_cost);
    mem_free(&w.row_found);
    mem_free(&w.row_lo);
    mem_free(&w.row_hi);
    mem_free(&w.row_lo_inf);
    mem_free(&w.row_hi_inf);
}

// The working copy of the problem's matrix without its tiny entries, and the work arrays.
bool build(const Problem *lp, SymmModel &md, SymmWork &w) {
    const LpData *d = lp->data;
    const int n = d->range_end > d->cols ? d->range_end : d->cols, m = d->rows;
    md.n = n;
    md.m = m;
    int nnz = 0;
    for (int j = 0; j < n; ++j) nnz += d->matcnt[j];
    const int most = std::max(std::max(n, m), nnz) + 1;
    md.cbeg = alloc_array<int>(n + 1);
    md.cind = alloc_array<int>(nnz + 1);
    md.cval = alloc_array<double>(nnz + 1);
    md.rbeg = alloc_array<int>(m + 1);
    md.rend = alloc_array<int>(m + 1);
    md.rind = alloc_array<int>(nnz + 1);
    md.rval = alloc_array<double>(nnz + 1);
    md.ccnt = alloc_array<int>(n + 1);
    md.rcnt = alloc_zeroed<int>(m + 1);
    md.ctype = alloc_array<char>(n + 1);
    w.ccls = alloc_array<int>(n + 1);
    w.rcls = alloc_array<int>(m + 1);
    w.corder = alloc_array<int>(n + 1);
    w.rorder = alloc_array<int>(m + 1);
    w.csig_cls = alloc_array<int>(nnz + 1);
    w.rsig_cls = alloc_array<int>(nnz + 1);
    w.csig_val = alloc_array<double>(nnz + 1);
    w.rsig_val = alloc_array<double>(nnz + 1);
    w.scratch_i = alloc_array<int>(most);
    w.scratch_d = alloc_array<double>(most);
    w.col_copy = alloc_array<int>(n + 1);
    w.row_copy = alloc_array<int>(m + 1);
    w.row_reach = alloc_array<int>(m + 1);
    w.frontier = alloc_array<int>(n + 1);
    w.next = alloc_array<int>(n + 1);
    w.touched = alloc_array<int>(m + 1);
    w.class_used = alloc_zeroed<unsigned char>(n + 1);
    w.cdirty = alloc_array<unsigned char>(n + 1);
    w.rdirty = alloc_array<unsigned char>(m + 1);
    w.map = alloc_array<int>(n + 1);
    w.mark_val = alloc_array<double>(most);
    w.mark_stamp = alloc_zeroed<int>(most);
    w.row_stamp = alloc_zeroed<int>(m + 1);
    w.row_cost = alloc_array<long>(m + 1);
    w.row_found = alloc_array<unsigned char>(m + 1);
    w.row_lo = alloc_array<double>(m + 1);
    w.row_hi = alloc_array<double>(m + 1);
    w.row_lo_inf = alloc_array<int>(m + 1);
    w.row_hi_inf = alloc_array<int>(m + 1);
    if (!md.cbeg || !md.cind || !md.cval || !md.rbeg || !md.rend || !md.rind || !md.rval ||
        !md.ccnt || !md.rcnt || !md.ctype || !w.ccls || !w.rcls || !w.corder || !w.rorder ||
        !w.csig_cls || !w.rsig_cls || !w.csig_val || !w.rsig_val || !w.scratch_i ||
        !w.scratch_d || !w.col_copy || !w.row_copy || !w.row_reach || !w.frontier ||
        !w.next || !w.touched || !w.class_used || !w.map || !w.mark_val || !w.mark_stamp ||
        !w.cdirty || !w.rdirty || !w.row_stamp || !w.row_cost || !w.row_found ||
        !w.row_lo || !w.row_hi || !w.row_lo_inf || !w.row_hi_inf ||
        !symm_group_work_init(&w.group, std::max(n, m)))
        return false;
    std::fill(w.cdirty, w.cdirty + n + 1, static_cast<unsigned char>(1));
    std::fill(w.rdirty, w.rdirty + m + 1, static_cast<unsigned char>(1));
    int at = 0;
    for (int j = 0; j < n; ++j) {
        md.cbeg[j] = at;
        for (int q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
            if (!(std::fabs(d->matval[q]) > kTol)) continue;
            md.cind[at] = d->matind[q];
            md.cval[at++] = d->matval[q];
            ++md.rcnt[d->matind[q]];
        }
        md.ccnt[j] = at - md.cbeg[j];
        md.ctype[j] = j < d->cols && d->ctype ? d->ctype[j] : 'C';
        w.col_copy[j] = -1;
        w.map[j] = j;
        w.corder[j] = j;
    }
    md.cbeg[n] = at;
    int *cend = w.frontier;   // column ends, for the transpose only
    for (int j = 0; j < n; ++j) cend[j] = md.cbeg[j + 1];
    pre_transpose_filtered(m, n, md.rcnt, md.cbeg, cend, md.cind, md.cval, md.rbeg, md.rend,
                           md.rind, md.rval, kTol);
    for (int i = 0; i < m; ++i) {
        md.rbeg[i] = md.rend[i] - md.rcnt[i];
        w.row_copy[i] = -1;
        w.row_reach[i] = -1;
        w.rorder[i] = i;
    }
    md.lb = d->lb;
    md.ub = d->ub;
    md.obj = d->obj;
    md.rhs = d->rhs;
    md.rng = d->rngval;
    md.sense = d->sense;
    return true;
}

}  // namespace

int symm_detect(Environment *env, Problem *lp, int *change) {
    *change = 0;
    LpData *d = lp->data;
    const int n = d->range_end > d->cols ? d->range_end : d->cols;
    if (n < kMinCols || d->rows < kMinRows) return 0;
    // Sets, extension constraints and quadratic constraints are not part of what the swaps
    // are checked against.
    if ((d->sos && d->sos->count > 0) || lin_object_count(d->lin) > 0 || lp_has_qconstrs(lp))
        return 0;
    lp_unscale(env, lp);
    SymmModel md;
    SymmWork w;
    Pattern *patterns = nullptr;
    int *pairs = nullptr;
    int status = 0;
    if (!build(lp, md, w)) {
        release(md, w);
        return QVRERR_NO_MEMORY;
    }
    const int m = md.m;
    long nnz = md.cbeg[n];
    w.check_budget = kCheckWorkPerNz * (nnz + n + m);
    // Initial classes.
    symm_group_sort_cols(n, w.corder, md.ctype, md.ccnt, md.lb, md.ub, &w.group);
    int ncls = classes_from_order(n, w.corder, w.ccls,
                                  [&](int a, int b) { return col_key_cmp(md, a, b); });
    int nrcls = 0;
    if (ncls < n) {
        auto row_tol = [&](int a, int b) {
            return symm_row_key_cmp(md.sense[a], md.rcnt[a], md.rhs[a], md.sense[b],
                                    md.rcnt[b], md.rhs[b]);
        };
        symm_group_sort_rows(m, w.rorder, md.sense, md.rcnt, md.rhs, &w.group);
        nrcls = classes_from_order(m, w.rorder, w.rcls, row_tol);
    }
    if (ncls < n && nrcls < m) {
        // Refinement until a round splits nothing.
        for (;;) {
            const int c0 = ncls, r0 = nrcls;
            ncls = refine(n, md.cbeg, md.ccnt, md.cind, md.cval, w.rcls, w.csig_cls,
                          w.csig_val, w.corder, w.ccls, w, w.cdirty,
                          w.rdirty);
            if (ncls == n) break;
            nrcls = refine(m, md.rbeg, md.rcnt, md.rind, md.rval, w.ccls, w.rsig_cls,
                           w.rsig_val, w.rorder, w.rcls, w, w.rdirty,
                           w.cdirty);
            if (ncls == c0 && nrcls == r0) break;
        }
    }
    int equal = 0;
    if (ncls < n && nrcls < m) {
        int *rowhits = alloc_zeroed<int>(m + 1), *seeds = alloc_array<int>(n + 1);
        int *sizes = alloc_array<int>(n + 1), *grown = alloc_array<int>(n + 1);
        if (!rowhits || !seeds || !sizes || !grown) status = QVRERR_NO_MEMORY;
        Pattern **tail = &patterns;
        for (int s = 0; s < n && !status;) {
            int e = s + 1;
            while (e < n && w.ccls[w.corder[e]] == w.ccls[w.corder[s]]) ++e;
            if (e - s >= 2 && !w.class_used[w.ccls[w.corder[s]]]) {
                Pattern *pt = find_pattern(md, w, s, e, rowhits, seeds, sizes, grown, &status);
                if (pt) {
                    *tail = pt;
                    tail = &pt->next;
                    if (!pt->flag) ++equal;
                }
            }
            s = e;
        }
        mem_free(&rowhits);
        mem_free(&seeds);
        mem_free(&sizes);
        mem_free(&grown);
    }
    if (!status && equal == 1) msg_print(env->chan_results, "One symmetric pattern found.\n");
    else if (!status && equal > 1)
        msg_print(env->chan_results, "%d symmetric patterns found.\n", equal);
    // Bounds and ordering pairs, on the problem's own bounds.
    int npairs = 0;
    if (!status && equal) {
        long most = 0;
        for (const Pattern *pt = patterns; pt; pt = pt->next) most += 2L * pt->copies;
        pairs = alloc_array<int>(most + 1);
        if (!pairs) status = QVRERR_NO_MEMORY;
        for (const Pattern *pt = patterns; pt && !status; pt = pt->next) {
            if (pt->flag) continue;
            const Choice ch = choose_position(md, w, *pt, d->lb, d->ub);
            if (ch.pos < 0) continue;
            if (order_copies(*pt, ch, md.ctype, d->lb, d->ub, pairs, &npairs)) *change = 1;
        }
    }
    if (!status && npairs > 0) {
        const int rows = npairs / 2;
        int *beg = alloc_array<int>(rows + 1);
        double *val = alloc_array<double>(npairs), *rhs = alloc_zeroed<double>(rows);
        char *sense = alloc_array<char>(rows);
        if (!beg || !val || !rhs || !sense) {
            status = QVRERR_NO_MEMORY;
        } else {
            for (int k = 0; k < rows; ++k) {
                beg[k] = 2 * k;
                val[2 * k] = 1.0;
                val[2 * k + 1] = -1.0;
                sense[k] = 'L';
            }
            *change = 2;
            status = lp_add_rows(env, lp, 0, rows, npairs, rhs, sense, beg, pairs, val,
                                 nullptr, nullptr);
        }
        mem_free(&beg);
        mem_free(&val);
        mem_free(&rhs);
        mem_free(&sense);
    }
    if (!status) status = lp_make_current(env, lp);
    free_patterns(&patterns);
    mem_free(&pairs);
    release(md, w);
    return status;
}
