// The implication table record: creation, growth and adding entries.
#include "mipcuts/implication_table.h"

#include <algorithm>

#include "env/error_codes.h"
#include "env/memory.h"

namespace {

constexpr double kPartnerBoundLimit = 1e10;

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
    t->capacity = static_cast<int>(want);
    return 0;
}

int impl_table_add(ImplicationTable *t, const double *lb, const double *ub, int binary,
                   int implied, char kind, double value, int trigger_value) {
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
        if (implied < t->n && t->vub_partner[implied] < 0 && trigger_value == 0 &&
            kind == 'U' && value == 0.0 && lb[implied] == 0.0 &&
            ub[implied] < kPartnerBoundLimit)
            t->vub_partner[implied] = binary;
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
