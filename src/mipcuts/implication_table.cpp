// The implication table record: creation, growth and adding entries.
#include "mipcuts/implication_table.h"

#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "mipcuts/propagate.h"

namespace {

// Stores bounds that binaries force on other columns and derives such bounds from the rows.
// impl_from_rows hands each bound it finds to impl_table_add, which writes one entry across seven
// parallel arrays, enlarging them through impl_table_grow when they are full, and puts it at the
// front of its lists. Lists link by entry number, not by address, so they survive a reallocation.
// impl_table_create has to run first, because adding relies on list heads and partners that start
// at -1.
constexpr double kPartnerBoundLimit = 1e10;
constexpr double kBoundLimit = 1e10;        // implied bounds only on columns bounded below it
constexpr double kLeastRange = 1e-10;       // a binary fixed closer than this triggers nothing
constexpr double kRangeShare = 0.9;         // an implication must remove > 10% of the range
constexpr double kIntegralShift = 1e-5;     // rounding slack of integer implied bounds

void free_entries(ImplicationTable *t) {
    mem_free(&t->next_trigger);
    mem_free(&t->next_implied);
    mem_free(&t->binary);
    mem_free(&t->trigger);
    mem_free(&t->kind);
    mem_free(&t->implied);
    mem_free(&t->value);
}

// Resizes the seven entry arrays to cap; true when all of them reached it.
bool resize_entries(ImplicationTable *t, int cap) {
    const size_t c = static_cast<size_t>(cap);
    // The call stands before "&& ok" so that a failure does not stop the remaining arrays from
    // being tried. An array that did grow is merely longer than the capacity says.
    bool ok = realloc_array(&t->next_trigger, c);
    ok = realloc_array(&t->next_implied, c) && ok;
    ok = realloc_array(&t->binary, c) && ok;
    ok = realloc_array(&t->trigger, c) && ok;
    ok = realloc_array(&t->kind, c) && ok;
    ok = realloc_array(&t->implied, c) && ok;
    ok = realloc_array(&t->value, c) && ok;
    return ok;
}

}  // namespace

int impl_table_create(ImplicationTable **slot, int m, int n, int maximum) {
    impl_table_free(slot);
    auto *t = alloc_zeroed<ImplicationTable>(1);
    if (!t) return QVRERR_NO_MEMORY;
    t->m = m;
    t->n = n;
    t->maximum = maximum;
    t->capacity = std::max(n / 10, 10);
    const size_t heads = static_cast<size_t>(n) + static_cast<size_t>(m);
    t->vub_partner = alloc_array<int>(static_cast<size_t>(n));
    t->head_first = alloc_array<int>(heads);
    t->head_second = alloc_array<int>(heads);
    if (!t->vub_partner || !t->head_first || !t->head_second ||
        !resize_entries(t, t->capacity)) {
        // The record was allocated zeroed, so arrays not yet obtained are null here and a
        // half-built table can go through the normal release.
        impl_table_free(&t);
        return QVRERR_NO_MEMORY;
    }
    std::fill(t->vub_partner, t->vub_partner + n, -1);
    std::fill(t->head_first, t->head_first + heads, -1);
    std::fill(t->head_second, t->head_second + heads, -1);
    *slot = t;
    return 0;
}

void impl_table_free(ImplicationTable **table) {
    if (!table || !*table) return;
    ImplicationTable *t = *table;
    mem_free(&t->vub_partner);
    mem_free(&t->head_first);
    mem_free(&t->head_second);
    free_entries(t);
    mem_free(table);
}

int impl_table_grow(ImplicationTable *t) {
    const long want = std::min(2L * t->capacity, static_cast<long>(t->maximum));
    if (want <= t->capacity) return 0;
    if (!resize_entries(t, static_cast<int>(want))) return QVRERR_NO_MEMORY;
    // Raised only after all seven arrays have grown, so the capacity never exceeds the shortest of
    // them. With capacity 10 and maximum 15 the new capacity is 15.
    t->capacity = static_cast<int>(want);
    return 0;
}

int impl_table_add(ImplicationTable *t, const double *lb, const double *ub, int binary,
                   int implied, char kind, double value, int trigger_value) {
    // Tested before the capacity, so a growth requested below always has room to gain at least one
    // entry.
    if (t->count >= t->maximum) return 0;
    if (t->count == t->capacity) {
        const int status = impl_table_grow(t);
        if (status) return status;
    }
    const int e = t->count;
    t->binary[e] = binary;
    t->implied[e] = implied;
    t->trigger[e] = trigger_value;
    t->kind[e] = kind;
    t->value[e] = value;
    t->next_trigger[e] = -1;
    if (binary < t->n) {
        // The first qualifying binary stays the partner; later ones are still stored as entries.
        // The value must be exactly 0, since only then does z = 0 together with a zero lower bound
        // fix the column at 0.
        if (implied < t->n && t->vub_partner[implied] < 0 && trigger_value == 0 &&
            kind == 'U' && value == 0.0 && lb[implied] == 0.0 &&
            ub[implied] < kPartnerBoundLimit)
            t->vub_partner[implied] = binary;
        // A reference to the head lets one push serve both lists: if entry 3 was newest and entry
        // 7 arrives, next_trigger[7] becomes 3 and the head becomes 7.
        int &head = trigger_value == 0 ? t->head_first[binary] : t->head_second[binary];
        t->next_trigger[e] = head;
        head = e;
    }
    int &head = kind == 'U' ? t->head_first[implied] : t->head_second[implied];
    t->next_implied[e] = head;
    head = e;
    ++t->count;
    return 0;
}

const int *impl_table_vub_partners(const ImplicationTable *t) {
    return t ? t->vub_partner : nullptr;
}

// Example: x - 10z <= 0 with x in [0, 10] and z listed first. The least activity is -10, so w = 10
// and the limit is 10 - 0.9 * 10 = 1. The coefficient 10 exceeds it, v = 0, and the entry says z =
// 0 forces x <= 0, which can also make z the partner of x.
int impl_from_rows(const SepRows *rows, const double *lb, const double *ub,
                   ImplicationTable *t) {
    const RowCopy *copy = rows->copy;
    for (int r = 0; r < rows->rows; ++r) {
        const char sense = rows->sense[r];
        if (sense != 'L' && sense != 'G' && sense != 'E') continue;
        const int beg = copy->beg[r], len = copy->end[r] - beg;
        const int *ind = copy->ind + beg;
        const double *val = copy->val + beg;
        int b = 0;
        while (b < len && sep_ctype(rows, ind[b]) == 'B') ++b;
        if (b == 0 || b == len) continue;
        // The row copy of the search lists the binaries by decreasing |coefficient|; then the
        // first binary at or below a column's limit ends the run of those that qualify.
        bool sorted = true;
        for (int k = 1; k < b && sorted; ++k) sorted = std::fabs(val[k]) <= std::fabs(val[k - 1]);
        double min_act = 0.0, neg_max_act = 0.0;
        int min_inf = 1, max_inf = 1;   // a reading the sense excludes counts as infinite
        if (sense != 'G') prop_min_activity(len, ind, val, lb, ub, 0, &min_act, &min_inf);
        if (sense != 'L') prop_min_activity(len, ind, val, lb, ub, 1, &neg_max_act, &max_inf);
        for (int pass = 0; pass < 2; ++pass) {
            double s = 0.0, w = 0.0;
            if (pass == 0) {
                if (sense == 'G' || min_inf > 0) continue;
                s = 1.0;
                w = rows->rhs[r] - min_act;
            } else {
                if (sense == 'L' || max_inf > 0) continue;
                s = -1.0;
                // The reading as >= is the negated row <= -rhs, so its room is -rhs less the least
                // activity of the negated row.
                w = -neg_max_act - rows->rhs[r];
            }
            for (int q = b; q < len; ++q) {
                const int c = ind[q];
                const char type = sep_ctype(rows, c);
                if (type == 'B') continue;
                const double at = std::fabs(val[q]);
                const bool upper = s * val[q] > 0.0;
                // Only the bound on the far side needs a test: the near one entered the least
                // activity, which is finite here.
                if (upper ? !(ub[c] < kBoundLimit) : !(lb[c] > -kBoundLimit)) continue;
                // Rearranged from v < 0.9 * (ub - lb), so the test on each binary needs no
                // division.
                const double limit = w - kRangeShare * at * (ub[c] - lb[c]);
                for (int k = 0; k < b; ++k) {
                    const double ak = std::fabs(val[k]);
                    if (!(ak > limit)) {
                        if (sorted) break;
                        continue;
                    }
                    const int z = ind[k];
                    // The least activity holds a free binary at its cheaper value, and moving it
                    // costs |a_k|. A fixed binary cannot move, so that charge would not apply.
                    if (!(ub[z] - lb[z] > kLeastRange)) continue;
                    const double v = (w - ak) / at;
                    double bound = upper ? lb[c] + v : ub[c] - v;
                    // The shift keeps a bound just short of an integer from losing a whole unit:
                    // 2.999995 gives 3 as an upper bound, while 3.7 also gives 3.
                    if (type != 'C')
                        bound = upper ? std::floor(bound + kIntegralShift)
                                      : std::ceil(bound - kIntegralShift);
                    const int trigger = s * val[k] > 0.0 ? 1 : 0;
                    // Ends the whole scan once the table is full, as further additions would be
                    // dropped; entries from earlier rows therefore take precedence.
                    if (t->count >= t->maximum) return 0;
                    const int status =
                        impl_table_add(t, lb, ub, z, c, upper ? 'U' : 'L', bound, trigger);
                    if (status) return status;
                }
            }
        }
    }
    return 0;
}
