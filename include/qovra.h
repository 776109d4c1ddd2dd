/* qovra: the callable library of a mathematical-optimisation solver.
 * The plain C interface: opaque handles, caller-owned arrays, integer status returns.
 * Usable from C99 and C++. Every function returns 0 on success or a positive error code. */
#ifndef QOVRA_H
#define QOVRA_H

#include <stdio.h>

#if defined(QOVRA_BUILDING)
#define QVR_API __attribute__((visibility("default")))
#else
#define QVR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handles ---------------------------------------------------------------------------- */
typedef struct Environment *QVRENVptr;
typedef const struct Environment *QVRCENVptr;
typedef struct Problem *QVRLPptr;
typedef const struct Problem *QVRCLPptr;
typedef struct Channel *QVRCHANNELptr;
typedef struct NetProblem *QVRNETptr;

/* A message destination function: called once per message with the formatted text. */
typedef void (*QVRMsgDestFn)(void *handle, const char *text);
/* A name function: returns the name of item index (0-based), its own text or buffer. */
typedef const char *(*QVRNameFn)(void *userdata, int index, char *buffer);

/* ---- Error codes ------------------------------------------------------------------------ */
#define QVRERR_NO_MEMORY            1001
#define QVRERR_NO_ENVIRONMENT       1002
#define QVRERR_BAD_ARGUMENT         1003
#define QVRERR_NULL_POINTER         1004
#define QVRERR_CALLBACK             1006
#define QVRERR_NO_PROBLEM           1009
#define QVRERR_BAD_PARAM_NUM        1013
#define QVRERR_PARAM_TOO_SMALL      1014
#define QVRERR_PARAM_TOO_BIG        1015
#define QVRERR_NOT_FOR_MIP          1017
#define QVRERR_NOT_FOR_QP           1018
#define QVRERR_CHILD_OF_CHILD       1019
#define QVRERR_TOO_MANY_THREADS     1020
#define QVRERR_CANT_CLOSE_CHILD     1021
#define QVRERR_NOT_ONE_PROBLEM      1023
#define QVRERR_STR_PARAM_TOO_LONG   1026
#define QVRERR_BAD_PARAM_NAME       1028
#define QVRERR_NOT_FOR_QCP          1031
#define QVRERR_NULL_CHANNEL         1051
#define QVRERR_FILE_NOT_FOUND_MSG   1052
#define QVRERR_FUNC_NOT_FOUND_MSG   1053
#define QVRERR_INDEX_RANGE          1200
#define QVRERR_COL_INDEX_RANGE      1201
#define QVRERR_ROW_INDEX_RANGE      1203
#define QVRERR_INDEX_RANGE_LOW      1205
#define QVRERR_INDEX_RANGE_HIGH     1206
#define QVRERR_NEGATIVE_SURPLUS     1207
#define QVRERR_ARRAY_TOO_LONG       1208
#define QVRERR_NO_SOLN              1217
#define QVRERR_NO_FILENAME          1421
#define QVRERR_FAIL_OPEN_WRITE      1422
#define QVRERR_FAIL_OPEN_READ       1423
#define QVRERR_BAD_FILETYPE         1424

/* ---- Environment (env/environment.cpp) -------------------------------------------------- */
QVR_API QVRENVptr QVRopenQOVRA(int *status);
QVR_API int QVRcloseQOVRA(QVRENVptr *env);
QVR_API QVRENVptr QVRparenv(QVRENVptr env, int *status);
QVR_API int QVRfreeparenv(QVRENVptr env, QVRENVptr *child);
QVR_API const char *QVRversion(QVRCENVptr env);
QVR_API int QVRgetchannels(QVRENVptr env, QVRCHANNELptr *results, QVRCHANNELptr *warning,
                           QVRCHANNELptr *error, QVRCHANNELptr *log);
QVR_API int QVRflushstdchannels(QVRENVptr env);
QVR_API int QVREgetThreadNumber(QVRCENVptr env);
/* end of environment */

/* ---- Error texts (env/errors.cpp) ------------------------------------------------------- */
QVR_API const char *QVRgeterrorstring(QVRCENVptr env, int code, char *buffer);
/* end of error texts */

/* ---- Channels and messages (env/channels.cpp) ------------------------------------------- */
QVR_API QVRCHANNELptr QVRaddchannel(QVRENVptr env);
QVR_API void QVRdelchannel(QVRENVptr env, QVRCHANNELptr *channel);
QVR_API void QVRdisconnectchannel(QVRENVptr env, QVRCHANNELptr channel);
QVR_API void QVRflushchannel(QVRENVptr env, QVRCHANNELptr channel);
QVR_API int QVRaddfpdest(QVRENVptr env, QVRCHANNELptr channel, FILE *stream);
QVR_API int QVRdelfpdest(QVRENVptr env, QVRCHANNELptr channel, FILE *stream);
QVR_API int QVRaddfuncdest(QVRENVptr env, QVRCHANNELptr channel, void *handle, QVRMsgDestFn fn);
QVR_API int QVRdelfuncdest(QVRENVptr env, QVRCHANNELptr channel, void *handle, QVRMsgDestFn fn);
QVR_API int QVRmsg(QVRCHANNELptr channel, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
QVR_API int QVRmsgstr(QVRCHANNELptr channel, const char *text);
QVR_API int QVRsetlogfile(QVRENVptr env, FILE *stream);
QVR_API int QVRgetlogfile(QVRCENVptr env, FILE **stream);
/* end of channels */

/* ---- Memory and utilities (env/memory.cpp, env/utility.cpp) ----------------------------- */
QVR_API void *QVRmalloc(int size);
QVR_API void QVRfree(void *ptr);
QVR_API void *QVRrealloc(void *ptr, int size);
QVR_API void *QVRmemcpy(void *dst, const void *src, unsigned n);   /* overlapping-safe */
QVR_API int QVRstrlen(const char *text);
QVR_API char *QVRstrcpy(char *dst, const char *src);
/* Sets a variable of the process environment from "NAME=value"; 0, or -1 on failure. */
QVR_API int QVRputenv(const char *setting);
QVR_API FILE *QVRfopen(const char *name, const char *mode);
QVR_API int QVRfclose(FILE *stream);
QVR_API int QVRfputs(const char *text, FILE *stream);
/* 1e75: a parameter bound at or beyond it means no limit. */
QVR_API double QVREgetbigreal(QVRCENVptr env);
/* Installs the name functions used when a problem carries no names; any may be NULL. */
QVR_API int QVREsetnamefunctions(QVRENVptr env, void *userdata, QVRNameFn column_fn,
                                 QVRNameFn row_fn, QVRNameFn qc_fn);
/* end of memory and utilities */

/* ---- Parameters (env/params*.cpp) ------------------------------------------------------- */
/* end of parameters */

/* ---- Parameter files (env/param_file.cpp) ----------------------------------------------- */
/* end of parameter files */

/* ---- Threads and locks (env/threads.cpp) ------------------------------------------------ */
/* A task of a parallel run: called once per argument; its result is passed on only when the
 * run falls back to one thread. */
typedef int (*QVRThreadTaskFn)(void *argument);
/* A table of thread services a host installs to replace the library's own thread start and
 * every lock operation. run must call fn once for each of args[0..n-1] and return only when
 * every call has finished. The table stays owned by the host. */
struct ThreadHook {
    void (*init_lock)(struct ThreadHook *table);
    void (*free_lock)(struct ThreadHook *table);
    int (*run)(struct ThreadHook *table, QVRThreadTaskFn fn, int n, void **args);
    void (*enter_lock)(struct ThreadHook *table);
    void (*leave_lock)(struct ThreadHook *table);
};
/* Installs (or with NULL removes) the table; the handle is not checked. Returns table. */
QVR_API struct ThreadHook *QVREsetJNI(QVRENVptr env, struct ThreadHook *table);
/* A spin lock on a caller's word: waits until *word is 0 and sets it to 1 atomically. */
QVR_API int *QVREgeneric_lock(int *word);
QVR_API void QVREgeneric_unlock(int *word);
/* end of threads and locks */

/* ---- Callbacks (env/callbacks.cpp) ------------------------------------------------------ */
/* end of callbacks */

/* ---- Problem creation, checks and scaling (model/) -------------------------------------- */
QVR_API int QVRfreeprob(QVRENVptr env, QVRLPptr *lp);
/* end of problem creation */

/* ---- Model copy and queries (model/) ---------------------------------------------------- */
/* end of model copy and queries */

/* ---- Model changes (model/) ------------------------------------------------------------- */
/* end of model changes */

/* ---- Starts and solution queries (model/) ----------------------------------------------- */
/* end of starts and solution queries */

/* ---- Basis and tableau access (linalg/) ------------------------------------------------- */
/* end of basis and tableau access */

/* ---- Optimisers (simplex/) -------------------------------------------------------------- */
/* end of optimisers */

/* ---- Files (io/) ------------------------------------------------------------------------ */
/* end of files */

/* ---- Presolve (presolve/) --------------------------------------------------------------- */
/* end of presolve */

/* ---- Network problems (network/) -------------------------------------------------------- */
QVR_API int QVRNETfreeprob(QVRENVptr env, QVRNETptr *net);
/* end of network problems */

#ifdef __cplusplus
}
#endif

#endif
