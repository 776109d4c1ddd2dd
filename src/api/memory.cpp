// Utility exports: the library's allocator, string and file services for callers in other
// languages, error texts, name functions, the thread-service table and spin locks. The C
// runtime services take a NULL text, stream or word as a failure (NULL, EOF, 0) or as nothing
// to do, instead of passing it on to the runtime.
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/threads.h"
#include "env/utility.h"

extern "C" QVR_API void *QVRmalloc(int size) {
    if (size < 0) return nullptr;
    return mem_alloc_aligned(size ? static_cast<size_t>(size) : 1);
}

extern "C" QVR_API void QVRfree(void *ptr) {
    mem_free_and_null(&ptr);
}

extern "C" QVR_API void *QVRrealloc(void *ptr, int size) {
    if (size < 0) return nullptr;
    return mem_realloc_aligned(ptr, size ? static_cast<size_t>(size) : 1);
}

extern "C" QVR_API void *QVRmemcpy(void *dst, const void *src, unsigned n) {
    if (!n || !dst || !src) return dst;  // nothing to copy, or no block to copy from or into
    return std::memmove(dst, src, n);
}

extern "C" QVR_API int QVRstrlen(const char *text) {
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

extern "C" QVR_API char *QVRstrcpy(char *dst, const char *src) {
    if (!dst || !src) return dst;
    return std::strcpy(dst, src);
}

extern "C" QVR_API int QVRputenv(const char *setting) {
    return util_put_env(setting);
}

extern "C" QVR_API FILE *QVRfopen(const char *name, const char *mode) {
    if (!name || !mode) return nullptr;
    return std::fopen(name, mode);
}

extern "C" QVR_API int QVRfclose(FILE *stream) {
    return stream ? std::fclose(stream) : EOF;
}

extern "C" QVR_API int QVRfputs(const char *text, FILE *stream) {
    return text && stream ? std::fputs(text, stream) : EOF;
}

extern "C" QVR_API double QVREgetbigreal(QVRCENVptr) {
    return kBigReal;
}

extern "C" QVR_API const char *QVRgeterrorstring(QVRCENVptr env, int code, char *buffer) {
    return err_string(env, code, buffer);
}

extern "C" QVR_API int QVREsetnamefunctions(QVRENVptr env, void *userdata, QVRNameFn column_fn,
                                            QVRNameFn row_fn, QVRNameFn qc_fn) {
    int status = 0;
    if (!env_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else names_set_functions(env, userdata, column_fn, row_fn, qc_fn);
    if (status) err_report(env, &status);
    return status;
}

// The handle is not validated (a host installs the table while setting up), but a NULL
// handle must not crash the host.
extern "C" QVR_API ThreadHook *QVREsetJNI(Environment *env, ThreadHook *table) {
    if (env) env->thread_hook = table;
    return table;
}

extern "C" QVR_API ThreadHook *QVREgetJNI(const Environment *env) {
    return env ? env->thread_hook : nullptr;
}

extern "C" QVR_API int *QVREgeneric_lock(int *word) {
    return word ? thr_lock_word(word) : nullptr;
}

extern "C" QVR_API void QVREgeneric_unlock(int *word) {
    if (word) thr_unlock_word(word);
}
