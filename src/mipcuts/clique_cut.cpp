// Clique cuts: cliques of the clique table violated at the node solution.
#include "mipcuts/clique_cut.h"

#include <algorithm>
#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"
#include "env/random.h"
#include "mipcuts/clique_table.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/cut_store.h"

namespace {

constexpr double kTakeWhole = 0.1;        // violation above which a table clique is tried whole
constexpr double kTight = -1e-6;          // a clique at least this violated is tight
constexpr double kSubsetValue = 0.05;     // literals of a tight clique kept above this value
constexpr double kFirstPass = 0.05;       // extension thresholds of the candidates
constexpr double kSecondPass = 0.00001;
constexpr double kMinViolation = 0.1;     // a candidate's least violation
constexpr double kSeedDistance = 0.1;     // single literals at least this far from 0 ...
constexpr unsigned kSeed = 2134;          // ... are extended from this random seed
constexpr int kNoLimit = 2100000000;
constexpr int kEmitWide = 1000;           // new literals of an emitted clique within the budget
constexpr int kEmitNarrow = 20;           // and beyond it
constexpr double kWorkPerColumn = 1000.0;
constexpr double kWorkBase = 5e7;
constexpr int kFirstCapacity = 100;

// Column j is written j+1 as itself and ~j, that is -(j+1), as its complement, so no literal is 0
// and the sign tells them apart. At x = 0.3 the two are worth 0.3 and 0.7.
double literal_value(int lit, const double *x) {
    const double v = x[clique_lit_col(lit)];
    return lit > 0 ? v : 1.0 - v;
}

// Depends on the order of the literals, so equal cliques are sure to hash alike only once sorted.
// Unsigned arithmetic wraps on overflow, which the mixing relies on.
unsigned candidate_hash(int size, const int *lits) {
    unsigned h = 2166136261u ^ static_cast<unsigned>(size);
    for (int k = 0; k < size; ++k) h = (h ^ static_cast<unsigned>(lits[k])) * 16777619u;
    return h;
}

// The slot of the candidate equal to lits in the list's index, or the empty slot where it
// would go.
int candidate_slot(const CliqueCandidateList *list, int size, const int *lits, bool *found) {
    const unsigned mask = static_cast<unsigned>(list->hash_size - 1);
    unsigned h = candidate_hash(size, lits) & mask;
    *found = false;
    // Linear probing needs an empty slot to stop at. The index has at least twice as many slots as
    // the list has room, so there is one; the mask wraps the step because the slot count is a
    // power of two.
    for (;; h = (h + 1) & mask) {
        const int c = list->hash_slot[h];
        if (c < 0) return static_cast<int>(h);
        if (list->size[c] == size &&
            std::memcmp(list->members[c], lits, sizeof(int) * size) == 0) {
            *found = true;
            return static_cast<int>(h);
        }
    }
}

// Room for one more candidate: 100 at first, then twice as many; the index is rebuilt.
int candidates_grow(CliqueCandidateList *list) {
    if (list->count < list->capacity) return 0;
    const int cap = list->capacity ? 2 * list->capacity : kFirstCapacity;
    int *size = alloc_zeroed<int>(cap);
    int **members = alloc_zeroed<int *>(cap);
    // Room for 100 candidates gives 256 slots, the first power of two not below 200.
    int slot_count = 1;
    while (slot_count < 2 * cap) slot_count *= 2;
    int *slots = alloc_array<int>(static_cast<size_t>(slot_count));
    // The list is still untouched here, so after a failure it can be used and freed as before.
    if (!size || !members || !slots) {
        mem_free(&size), mem_free(&members), mem_free(&slots);
        return QVRERR_NO_MEMORY;
    }
    std::copy(list->size, list->size + list->count, size);
    std::copy(list->members, list->members + list->count, members);
    mem_free(&list->size), mem_free(&list->members), mem_free(&list->hash_slot);
    list->size = size;
    list->members = members;
    list->hash_slot = slots;
    list->capacity = cap;
    list->hash_size = slot_count;
    // Slot positions depend on the size of the index, so the candidates are entered anew.
    // hash_slot and hash_size must already be the new ones, since candidate_slot reads them from
    // the list.
    std::fill(slots, slots + slot_count, -1);
    for (int c = 0; c < list->count; ++c) {
        bool found = false;
        slots[candidate_slot(list, size[c], members[c], &found)] = c;
    }
    return 0;
}

}  // namespace

void clique_candidates_free(CliqueCandidateList *list) {
    for (int c = 0; c < list->count; ++c) mem_free(&list->members[c]);
    mem_free(&list->size);
    mem_free(&list->members);
    mem_free(&list->hash_slot);
    list->count = list->capacity = list->hash_size = 0;
}

// Runs the higher threshold first so that literals of large value get in before small ones that
// could exclude them. The clique grows in place in lits, and weak or repeated results return 0
// without an entry.
int clique_candidate_add(const CliqueSepInput *in, CliqueCandidateList *list, int count,
                         int *lits, int *marks, double *weights, double *work) {
    const CliqueTable *t = in->table;
    int status = clique_extend(in->env, t, in->lb, in->ub, lits, &count, kNoLimit, in->x,
                               kFirstPass, nullptr, weights, marks, work, list->view);
    if (!status)
        status = clique_extend(in->env, t, in->lb, in->ub, lits, &count, kNoLimit, in->x,
                               kSecondPass, nullptr, weights, marks, work, list->view);
    if (status) return status;
    if (clique_violation(count, lits, in->x) < kMinViolation) return 0;
    // Sorting gives a clique one form, which both the hash and the memcmp of candidate_slot need.
    std::sort(lits, lits + count);
    bool found = false;
    if (list->capacity > 0) {
        candidate_slot(list, count, lits, &found);
        if (found) return 0;
    }
    if ((status = candidates_grow(list)) != 0) return status;
    int *copy = alloc_array<int>(static_cast<size_t>(std::max(count, 1)));
    if (!copy) return QVRERR_NO_MEMORY;
    std::copy(lits, lits + count, copy);
    const int c = list->count++;
    list->size[c] = count;
    list->members[c] = copy;
    // The slot is looked up again because growing may have rebuilt the index since the duplicate
    // test.
    list->hash_slot[candidate_slot(list, count, lits, &found)] = c;
    return 0;
}

int clique_seed_single_literals(const CliqueSepInput *in, CliqueCandidateList *list, int *lits,
                                int *marks, double *weights, double *work) {
    const CliqueTable *t = in->table;
    std::fill(marks, marks + 2 * static_cast<size_t>(t->n), -1);
    // A fixed seed makes the random order of the extensions in this phase repeatable.
    rng_set_seed(in->env, kSeed);
    const int n = std::min(in->cols, t->n);
    for (int j = 0; j < n; ++j) {
        for (int b = 0; b < 2; ++b) {
            // Both literals of a column can qualify: x = 0.4 gives 0.4 and 0.6, while x = 0.95
            // leaves the complement at 0.05 and out.
            const double distance = b == 0 ? in->x[j] : 1.0 - in->x[j];
            const int occurrences = b == 0 ? t->occ_count_pos[j] : t->occ_count_neg[j];
            if (!(distance > kSeedDistance) || occurrences < 1) continue;
            lits[0] = b == 0 ? j + 1 : ~j;
            if (int status = clique_candidate_add(in, list, 1, lits, marks, weights, work))
                return status;
        }
    }
    return 0;
}

int clique_emit(const CliqueSepInput *in, CutPool *pool, int slot, int count, int *lits,
                int *marks, double *weights, int *cuts, double *work, double work_limit) {
    std::sort(lits, lits + count);
    const int wide = *work < work_limit ? kEmitWide : kEmitNarrow;
    // No LP values guide this extension. Literals are worth at least 0 within the bounds, so
    // adding them does not lower the violation and makes the cut stronger.
    int status = clique_extend(in->env, in->table, in->lb, in->ub, lits, &count, wide, nullptr,
                               0.0, in->redcost, weights, marks, work);
    if (status) return status;
    // A clique holding both literals of a column cannot come from a tidied table; a cut of
    // more entries than the buffers hold would be one.
    if (count > in->all_cols) return 0;
    // A complemented literal 1 - x puts its constant on the right: literals 1 and -3 mean x0 + (1
    // - x2) <= 1, written x0 - x2 <= 0.
    double rhs = 1.0;
    for (int k = 0; k < count; ++k) {
        in->cut_ind[k] = clique_lit_col(lits[k]);
        in->cut_val[k] = lits[k] > 0 ? 1.0 : -1.0;
        if (lits[k] < 0) rhs -= 1.0;
    }
    int duplicate = 0, entry = 0;
    status = cut_pool_add_fields(pool, slot, CUT_CLIQUE, count, rhs, 'L', in->cut_ind,
                                 in->cut_val, &duplicate, &entry);
    if (!status && !duplicate) ++*cuts;
    return status;
}

int cut_sep_clique(const CliqueSepInput *in, int limit, CutPool *pool, int slot, int *count) {
    *count = 0;
    const CliqueTable *t = in->table;
    if (limit <= 0 || !t || t->count == 0 || !t->occ_pos) return 0;
    const size_t n2 = 2 * static_cast<size_t>(std::max(t->n, 1));
    int *lits = alloc_array<int>(2 * n2);
    int *marks = alloc_array<int>(n2);
    double *weights = alloc_array<double>(n2);
    CliqueCandidateList list{};
    double work = 0.0;
    int status = lits && marks && weights ? 0 : QVRERR_NO_MEMORY;
    if (!status) std::fill(marks, marks + n2, -1);
    // The literals the extensions by value may draw: most literals of a clique are 0 at x.
    int *view_beg = nullptr, *view_lits = nullptr;
    CliqueLitView view{nullptr, nullptr, kSecondPass};
    if (!status) {
        size_t total = 0;
        for (int c = 0; c < t->count; ++c) total += static_cast<size_t>(std::max(t->size[c], 0));
        view_beg = alloc_array<int>(static_cast<size_t>(t->count) + 1);
        view_lits = alloc_array<int>(std::max<size_t>(total, 1));
        // The view merely shortens the extensions. If its memory is lacking, list.view stays null,
        // status stays 0 and the separation goes on without it.
        if (view_beg && view_lits) {
            int at = 0;
            // view_beg[c] to view_beg[c+1] bound the kept literals of clique c: 2, 0 and 3 kept
            // give starts 0, 2, 2, 5. One view serves both thresholds because it is built at the
            // lower one.
            for (int c = 0; c < t->count; ++c) {
                view_beg[c] = at;
                for (int k = 0; k < t->size[c]; ++k)
                    if (literal_value(t->lits[c][k], in->x) > kSecondPass)
                        view_lits[at++] = t->lits[c][k];
            }
            view_beg[t->count] = at;
            view.beg = view_beg;
            view.lits = view_lits;
            list.view = &view;
        }
    }
    // The table's violated and tight cliques.
    for (int c = 0; c < t->count && !status && list.count < limit; ++c) {
        const int size = t->size[c];
        const int *members = t->lits[c];
        if (size < 1) continue;
        const double v = clique_violation(size, members, in->x);
        int kept = 0;
        if (v > kTakeWhole) {
            std::copy(members, members + size, lits);
            kept = size;
        } else if (v > kTight) {
            // Part of a clique is a clique too. Values 0.5, 0.48 and 0.02 sum to 1, so the first
            // two are kept and the extension looks for better partners; a single literal is left
            // to the next phase.
            for (int k = 0; k < size; ++k)
                if (literal_value(members[k], in->x) > kSubsetValue) lits[kept++] = members[k];
            if (kept < 2) kept = 0;
        }
        if (kept) status = clique_candidate_add(in, &list, kept, lits, marks, weights, &work);
    }
    // Single literals; a failure there only ends that phase.
    if (!status) clique_seed_single_literals(in, &list, lits, marks, weights, &work);
    const double work_limit = kWorkPerColumn * in->all_cols + kWorkBase;
    // The list may be longer than limit, since single literals are added without a check against
    // it. limit counts cuts new to the pool, so duplicates do not use it up.
    for (int c = 0; c < list.count && !status && *count < limit; ++c) {
        // Worked on in lits because the extension needs room beyond the candidate's own array.
        std::copy(list.members[c], list.members[c] + list.size[c], lits);
        status = clique_emit(in, pool, slot, list.size[c], lits, marks, weights, count, &work,
                             work_limit);
    }
    clique_candidates_free(&list);
    mem_free(&view_beg);
    mem_free(&view_lits);
    mem_free(&lits);
    mem_free(&marks);
    mem_free(&weights);
    return status;
}
