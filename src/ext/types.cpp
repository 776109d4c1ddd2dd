// The registry of extension-constraint types: the environment's table of type records.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "ext/disjunctive.h"
#include "ext/ext.h"

int lin_type_register(Environment *env, int index, decltype(LinTypeRecord::after_add) after_add,
                      decltype(LinTypeRecord::build_data) build_data,
                      decltype(LinTypeRecord::free_data) free_data,
                      decltype(LinTypeRecord::linearise) linearise,
                      decltype(LinTypeRecord::check_infeasible) check_infeasible,
                      decltype(LinTypeRecord::sav_write) sav_write,
                      decltype(LinTypeRecord::sav_read) sav_read) {
    // A negative index is refused before anything is allocated, and the new record is complete
    // before the table is touched.
    if (index < 0) return QVRERR_BAD_ARGUMENT;
    // Zeroing leaves the cut, global-bound and fixing slots empty, so registering an index again
    // drops those callbacks until lin_type_set_cut_callback sets them anew.
    LinTypeRecord *rec = alloc_zeroed<LinTypeRecord>(1);
    if (!rec) return QVRERR_NO_MEMORY;
    rec->free_data = free_data;
    rec->after_add = after_add;
    rec->build_data = build_data;
    rec->linearise = linearise;
    rec->check_infeasible = check_infeasible;
    rec->sav_write = sav_write;
    rec->sav_read = sav_read;
    // Without a table the old size counts as 0, whatever lin_type_count holds.
    const int old = env->lin_types ? env->lin_type_count : 0;
    if (!env->lin_types || index >= old) {
        if (!realloc_array(&env->lin_types, static_cast<size_t>(index) + 1)) {
            // The record is not in the table yet, so it has to be freed here; lin_type_count still
            // has its old value.
            mem_free(&rec);
            return QVRERR_NO_MEMORY;
        }
        // With 2 slots and index 4 the table grows to 5, and slots 2, 3 and 4 become NULL. Lookups
        // rely on NULL to recognise an unregistered type.
        for (int i = old; i <= index; ++i) env->lin_types[i] = nullptr;
        env->lin_type_count = index + 1;
    }
    // The table owns its records: an earlier one is freed before its slot is overwritten, and
    // pointers to it become invalid.
    mem_free(&env->lin_types[index]);
    env->lin_types[index] = rec;
    return 0;
}

int lin_type_set_cut_callback(Environment *env, int index,
                              decltype(LinTypeRecord::separate_cuts) separate_cuts,
                              decltype(LinTypeRecord::global_bounds) global_bounds,
                              decltype(LinTypeRecord::propagate_fixing) propagate_fixing) {
    // The range tests must come before the slot is read; the last test catches gaps left by
    // growth.
    if (!env->lin_types || index < 0 || index >= env->lin_type_count || !env->lin_types[index])
        return QVRERR_BAD_ARGUMENT;
    LinTypeRecord *rec = env->lin_types[index];
    // All three slots are overwritten, so a NULL argument clears a callback set earlier.
    rec->separate_cuts = separate_cuts;
    rec->global_bounds = global_bounds;
    rec->propagate_fixing = propagate_fixing;
    return 0;
}

int lin_register_builtin_types(Environment *env) {
    const int status = lin_type_register(env, 1, disj_after_add, disj_data_create,
                                         disj_data_free, disj_linearise, nullptr,
                                         disj_sav_write, disj_sav_read);
    // The callback can be set only once slot 1 holds a record, hence the status test first.
    return status ? status : lin_type_set_cut_callback(env, 1, disj_cut_callback, nullptr, nullptr);
}
