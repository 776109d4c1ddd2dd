#include "env/env.h"
#include "env/memory.h"
#include "ext/ext.h"

static int lin_add_type(Environment *env, int type_id, const char *name) {
    LinTypeRecord *rec = alloc_zeroed<LinTypeRecord>(1);
    if (!rec) return 1001;
    rec->type_id = type_id;
    rec->name = name;
    if (!realloc_array(&env->lin_types, static_cast<size_t>(env->lin_type_count) + 1)) {
        mem_free(&rec);
        return 1001;
    }
    env->lin_types[env->lin_type_count++] = rec;
    return 0;
}

int lin_register_builtin_types(Environment *env) {
    return lin_add_type(env, 1, "disjunctive");
}

void lin_type_free(LinTypeRecord **type) {
    mem_free(type);
}
