#include "env/utility.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/memory.h"

static const char *names_default(Environment *env, const char **names, int count, int index,
                                 NameCallbackFn fn, char *buffer, char letter) {
    if (index < 0 || index > count - 1) return "";
    if (names && names[index]) return names[index];
    if (fn) return fn(env->name_fn_data, index, buffer);
    std::snprintf(buffer, kNameBufferSize, "%c%ld", letter, static_cast<long>(index) + 1);
    return buffer;
}

const char *names_default_column(Environment *env, const char **names, int count, int index) {
    return names_default(env, names, count, index, env->col_name_fn, env->col_name_buf, 'x');
}

const char *names_default_row(Environment *env, const char **names, int count, int index) {
    return names_default(env, names, count, index, env->row_name_fn, env->row_name_buf, 'c');
}

extern "C" {

QVR_API void *QVRmemcpy(void *dst, const void *src, unsigned n) {
    return std::memmove(dst, src, n);
}

QVR_API int QVRstrlen(const char *text) {
    return static_cast<int>(std::strlen(text));
}

QVR_API char *QVRstrcpy(char *dst, const char *src) {
    return std::strcpy(dst, src);
}

// The setting is split at its first '=' and stored by setenv, which copies both parts: the
// caller's text is never kept by the process environment, so it may be freed or reused.
QVR_API int QVRputenv(const char *setting) {
    if (!setting) return -1;
    const char *eq = std::strchr(setting, '=');
    if (!eq || eq == setting) return -1;
    size_t len = static_cast<size_t>(eq - setting);
    char *name = alloc_array<char>(len + 1);
    if (!name) return -1;
    std::memcpy(name, setting, len);
    name[len] = '\0';
    int rc = setenv(name, eq + 1, 1);
    mem_free(&name);
    return rc == 0 ? 0 : -1;
}

QVR_API FILE *QVRfopen(const char *name, const char *mode) {
    return std::fopen(name, mode);
}

QVR_API int QVRfclose(FILE *stream) {
    return std::fclose(stream);
}

QVR_API int QVRfputs(const char *text, FILE *stream) {
    return std::fputs(text, stream);
}

QVR_API double QVREgetbigreal(QVRCENVptr) {
    return kBigReal;
}

QVR_API int QVREsetnamefunctions(QVRENVptr env, void *userdata, QVRNameFn column_fn,
                                 QVRNameFn row_fn, QVRNameFn qc_fn) {
    int status = 0;
    if (!env_valid(env)) {
        status = 1002;
        goto done;
    }
    env->name_fn_data = userdata;
    env->col_name_fn = column_fn;
    env->row_name_fn = row_fn;
    env->qc_name_fn = qc_fn;
done:
    if (status) err_report(env, &status);
    return status;
}

}  // extern "C"
