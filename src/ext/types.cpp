#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "ext/ext.h"

// The environment calls this when it closes.
static void lin_types_free_all(Environment *env) {
    for (int i = 0; i < env->lin_type_count; ++i) lin_type_free(&env->lin_types[i]);
    mem_free(&env->lin_types);
    env->lin_type_count = 0;
}

static int lin_add_type(Environment *env, int type_id, const char *name) {
    LinTypeRecord *rec = alloc_zeroed<LinTypeRecord>(1);
    if (!rec) return QVRERR_NO_MEMORY;
    rec->type_id = type_id;
    rec->name = name;
    if (!realloc_array(&env->lin_types, static_cast<size_t>(env->lin_type_count) + 1)) {
        mem_free(&rec);
        return QVRERR_NO_MEMORY;
    }
    env->lin_types[env->lin_type_count++] = rec;
    env->lin_types_free = lin_types_free_all;
    return 0;
}

int lin_register_builtin_types(Environment *env) {
    return lin_add_type(env, 1, "disjunctive");
}

const LinTypeRecord *lin_type_find(Environment *env, int type_id, int *status) {
    *status = 0;
    if (env->lin_type_count == 0) *status = lin_register_builtin_types(env);
    for (int i = 0; i < env->lin_type_count; ++i)
        if (env->lin_types[i]->type_id == type_id) return env->lin_types[i];
    return nullptr;
}

void lin_type_free(LinTypeRecord **type) {
    mem_free(type);
}
