/*
 * Supplies a fallback name for a row or column that has none, using callbacks and text buffers
 * kept in the environment, and separately sets process environment variables from caller text.
 */
#include "env/utility.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/memory.h"

static const char *names_default(Environment *env, const char **names, int count, int index,
                                 NameCallbackFn fn, char *buffer, char letter) {
    // With count 0 every index ends here, before names is read.
    if (index < 0 || index > count - 1) return "";
    // A null entry in a given array falls through for that index alone, so a partly named problem
    // still gets a name everywhere.
    if (names && names[index]) return names[index];
    if (fn) return fn(env->name_fn_data, index, buffer);
    // Index 4 with letter 'x' gives "x5".
    std::snprintf(buffer, kNameBufferSize, "%c%ld", letter, static_cast<long>(index) + 1);
    return buffer;
}

const char *names_default_column(Environment *env, const char **names, int count, int index) {
    return names_default(env, names, count, index, env->col_name_fn, env->col_name_buf, 'x');
}

const char *names_default_row(Environment *env, const char **names, int count, int index) {
    return names_default(env, names, count, index, env->row_name_fn, env->row_name_buf, 'c');
}

// The setting is split at its first '=' and stored by setenv, which copies both parts: the
// caller's text is never kept by the process environment, so it may be freed or reused.
int util_put_env(const char *setting) {
    if (!setting) return -1;
    const char *eq = std::strchr(setting, '=');
    // An empty name is refused, but an empty value passes; "A=b=c" sets A to "b=c".
    if (!eq || eq == setting) return -1;
    size_t len = static_cast<size_t>(eq - setting);
    char *name = alloc_array<char>(len + 1);
    if (!name) return -1;
    std::memcpy(name, setting, len);
    name[len] = '\0';
    // Only the name needed a terminated copy, since the value already runs to the end of setting;
    // the final 1 replaces an existing variable.
    int rc = setenv(name, eq + 1, 1);
    mem_free(&name);
    return rc == 0 ? 0 : -1;
}

void names_set_functions(Environment *env, void *userdata, NameCallbackFn column_fn,
                         NameCallbackFn row_fn, NameCallbackFn qc_fn) {
    // One userdata pointer is shared, so a new call replaces it for all three functions; a null
    // column or row function brings back the numbered names.
    env->name_fn_data = userdata;
    env->col_name_fn = column_fn;
    env->row_name_fn = row_fn;
    env->qc_name_fn = qc_fn;
}
