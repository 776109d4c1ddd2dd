#include "env/params.h"

#include <cstring>

#include "env/env.h"

int prm_registry_init(Environment *env) {
    std::memset(&env->registry, 0, sizeof env->registry);
    return 0;
}

void prm_registry_free(Environment *env) {
    std::memset(&env->registry, 0, sizeof env->registry);
}

int prm_init_tables(Environment *) {
    return 0;
}
