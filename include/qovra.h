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
typedef const struct NetProblem *QVRCNETptr;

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
#define QVR_PARAM_ADVIND                 1001
#define QVR_PARAM_AGGFILL                1002
#define QVR_PARAM_AGGIND                 1003
#define QVR_PARAM_BASINTERVAL            1004
#define QVR_PARAM_CFILEMUL               1005
#define QVR_PARAM_CLOCKTYPE              1006
#define QVR_PARAM_CRAIND                 1007
#define QVR_PARAM_DEPIND                 1008
#define QVR_PARAM_DPRIIND                1009
#define QVR_PARAM_PRICELIM               1010
#define QVR_PARAM_EPMRK                  1013
#define QVR_PARAM_EPOPT                  1014
#define QVR_PARAM_EPPER                  1015
#define QVR_PARAM_EPRHS                  1016
#define QVR_PARAM_IISIND                 1018
#define QVR_PARAM_SIMDISPLAY             1019
#define QVR_PARAM_ITLIM                  1020
#define QVR_PARAM_ROWREADLIM             1021
#define QVR_PARAM_NETFIND                1022
#define QVR_PARAM_COLREADLIM             1023
#define QVR_PARAM_NZREADLIM              1024
#define QVR_PARAM_OBJLLIM                1025
#define QVR_PARAM_OBJULIM                1026
#define QVR_PARAM_PERIND                 1027
#define QVR_PARAM_PERLIM                 1028
#define QVR_PARAM_PPRIIND                1029
#define QVR_PARAM_PREIND                 1030
#define QVR_PARAM_REINV                  1031
#define QVR_PARAM_REVERSEIND             1032
#define QVR_PARAM_RFILEMUL               1033
#define QVR_PARAM_SCAIND                 1034
#define QVR_PARAM_SCRIND                 1035
#define QVR_PARAM_SINGLIM                1037
#define QVR_PARAM_SINGTOL                1038
#define QVR_PARAM_TILIM                  1039
#define QVR_PARAM_XXXIND                 1041
#define QVR_PARAM_EFFSLACKIND            1042
#define QVR_PARAM_PREDISP                1043
#define QVR_PARAM_PREDUAL                1044
#define QVR_PARAM_ROWGROWTH              1046
#define QVR_PARAM_COLGROWTH              1047
#define QVR_PARAM_NZGROWTH               1048
#define QVR_PARAM_PREPASS                1052
#define QVR_PARAM_DATACHECK              1056
#define QVR_PARAM_REDUCE                 1057
#define QVR_PARAM_PRELINEAR              1058
#define QVR_PARAM_LPMETHOD               1062
#define QVR_PARAM_QPMETHOD               1063
#define QVR_PARAM_WORKDIR                1064
#define QVR_PARAM_WORKMEM                1065
#define QVR_PARAM_PRECOMPRESS            1066
#define QVR_PARAM_THREADS                1067
#define QVR_PARAM_SIFTDISPLAY            1076
#define QVR_PARAM_SIFTALG                1077
#define QVR_PARAM_SIFTITLIM              1078
#define QVR_PARAM_FINALFACTOR            1080
#define QVR_PARAM_BRDIR                  2001
#define QVR_PARAM_BTTOL                  2002
#define QVR_PARAM_CLIQUES                2003
#define QVR_PARAM_COEREDIND              2004
#define QVR_PARAM_COVERS                 2005
#define QVR_PARAM_CUTLO                  2006
#define QVR_PARAM_CUTUP                  2007
#define QVR_PARAM_EPAGAP                 2008
#define QVR_PARAM_EPGAP                  2009
#define QVR_PARAM_EPINT                  2010
#define QVR_PARAM_MIPDISPLAY             2012
#define QVR_PARAM_MIPINTERVAL            2013
#define QVR_PARAM_MIPTHREADS             2014
#define QVR_PARAM_INTSOLLIM              2015
#define QVR_PARAM_NODEFILEIND            2016
#define QVR_PARAM_NODELIM                2017
#define QVR_PARAM_NODESEL                2018
#define QVR_PARAM_OBJDIF                 2019
#define QVR_PARAM_MIPORDIND              2020
#define QVR_PARAM_RELOBJDIF              2022
#define QVR_PARAM_STARTALG               2025
#define QVR_PARAM_SUBALG                 2026
#define QVR_PARAM_TRELIM                 2027
#define QVR_PARAM_VARSEL                 2028
#define QVR_PARAM_BNDSTRENIND            2029
#define QVR_PARAM_HEURFREQ               2031
#define QVR_PARAM_MIPORDTYPE             2032
#define QVR_PARAM_CUTSFACTOR             2033
#define QVR_PARAM_RELAXPREIND            2034
#define QVR_PARAM_MIPSTART               2035
#define QVR_PARAM_PRESLVND               2037
#define QVR_PARAM_BBINTERVAL             2039
#define QVR_PARAM_FLOWCOVERS             2040
#define QVR_PARAM_IMPLBD                 2041
#define QVR_PARAM_PROBE                  2042
#define QVR_PARAM_GUBCOVERS              2044
#define QVR_PARAM_STRONGCANDLIM          2045
#define QVR_PARAM_STRONGITLIM            2046
#define QVR_PARAM_STRONGTHREADLIM        2047
#define QVR_PARAM_FRACCAND               2048
#define QVR_PARAM_FRACCUTS               2049
#define QVR_PARAM_FRACPASS               2050
#define QVR_PARAM_FLOWPATHS              2051
#define QVR_PARAM_MIRCUTS                2052
#define QVR_PARAM_DISJCUTS               2053
#define QVR_PARAM_AGGCUTLIM              2054
#define QVR_PARAM_MIPCBREDLP             2055
#define QVR_PARAM_CUTPASS                2056
#define QVR_PARAM_MIPEMPHASIS            2058
#define QVR_PARAM_SYMMETRY               2059
#define QVR_PARAM_DIVETYPE               2060
#define QVR_PARAM_RINSHEUR               2061
#define QVR_PARAM_SUBMIPNODELIM          2062
#define QVR_PARAM_LOCALCOVERS            2063
#define QVR_PARAM_BAREPCOMP              3002
#define QVR_PARAM_BARGROWTH              3003
#define QVR_PARAM_BAROBJRNG              3004
#define QVR_PARAM_BARALG                 3007
#define QVR_PARAM_BARCOLNZ               3009
#define QVR_PARAM_BARDISPLAY             3010
#define QVR_PARAM_BARITLIM               3012
#define QVR_PARAM_BARMAXCOR              3013
#define QVR_PARAM_BARORDER               3014
#define QVR_PARAM_BARTHREADS             3016
#define QVR_PARAM_BARSTARTALG            3017
#define QVR_PARAM_BARCROSSALG            3018
#define QVR_PARAM_BAROOC                 3019
#define QVR_PARAM_BARQCPEPCOMP           3020
#define QVR_PARAM_QPNZREADLIM            4001
#define QVR_PARAM_QPNZGROWTH             4002
#define QVR_PARAM_QPMAKEPSDIND           4010
#define QVR_PARAM_NETITLIM               5001
#define QVR_PARAM_NETEPOPT               5002
#define QVR_PARAM_NETEPRHS               5003
#define QVR_PARAM_NETPPRIIND             5004
#define QVR_PARAM_NETDISPLAY             5005

QVR_API int QVRsetdefaults(QVRENVptr env);
QVR_API int QVRsetintparam(QVRENVptr env, int whichparam, int newvalue);
QVR_API int QVRsetdblparam(QVRENVptr env, int whichparam, double newvalue);
QVR_API int QVRsetstrparam(QVRENVptr env, int whichparam, const char *newvalue);
QVR_API int QVRgetintparam(QVRCENVptr env, int whichparam, int *value);
QVR_API int QVRgetdblparam(QVRCENVptr env, int whichparam, double *value);
QVR_API int QVRgetstrparam(QVRCENVptr env, int whichparam, char *value);
QVR_API int QVRinfointparam(QVRCENVptr env, int whichparam, int *defvalue, int *minvalue,
                            int *maxvalue);
QVR_API int QVRinfodblparam(QVRCENVptr env, int whichparam, double *defvalue, double *minvalue,
                            double *maxvalue);
QVR_API int QVRinfostrparam(QVRCENVptr env, int whichparam, char *defvalue);
QVR_API int QVRgetparamname(QVRCENVptr env, int whichparam, char *name);
QVR_API int QVRgetparamnum(QVRCENVptr env, const char *name, int *whichparam);
/* end of parameters */

/* ---- Parameter files (env/param_file.cpp) ----------------------------------------------- */
QVR_API int QVRwriteparam(QVRENVptr env, const char *filename);
QVR_API int QVRreadcopyparam(QVRENVptr env, const char *filename);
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
/* The table QVREsetJNI installed; NULL when none (or for a NULL handle). */
QVR_API struct ThreadHook *QVREgetJNI(QVRCENVptr env);
/* A spin lock on a caller's word: waits until *word is 0 and sets it to 1 atomically. */
QVR_API int *QVREgeneric_lock(int *word);
QVR_API void QVREgeneric_unlock(int *word);
/* end of threads and locks */

/* ---- Callbacks (env/callbacks.cpp) ------------------------------------------------------ */
/* Informational callback of the LP optimisers: cbdata is the problem being solved and
 * wherefrom a code of the calling optimiser; a nonzero result asks it to stop. */
typedef int (*QVRLpCallbackFn)(QVRENVptr env, void *cbdata, int wherefrom, void *cbhandle);
/* Both return 0 or 1002 (not reported); a NULL function switches the callback off. The
 * getter writes each place that is not NULL. */
QVR_API int QVRsetlpcallbackfunc(QVRENVptr env, QVRLpCallbackFn callback, void *cbhandle);
QVR_API int QVRgetlpcallbackfunc(QVRENVptr env, QVRLpCallbackFn *callback, void **cbhandle);
/* The informational MIP callback (cbdata: the search's callback record) and the network
 * callback (cbdata: the network problem); same contract as the LP pair. */
QVR_API int QVRsetmipcallbackfunc(QVRENVptr env, QVRLpCallbackFn callback, void *cbhandle);
QVR_API int QVRgetmipcallbackfunc(QVRENVptr env, QVRLpCallbackFn *callback, void **cbhandle);
QVR_API int QVRsetnetcallbackfunc(QVRENVptr env, QVRLpCallbackFn callback, void *cbhandle);
QVR_API int QVRgetnetcallbackfunc(QVRENVptr env, QVRLpCallbackFn *callback, void **cbhandle);

/* Where codes: which optimiser calls the callback. */
#define QVR_CALLBACK_PRIMAL            1
#define QVR_CALLBACK_DUAL              2
#define QVR_CALLBACK_NETWORK           3
#define QVR_CALLBACK_PRIMAL_CROSSOVER  4
#define QVR_CALLBACK_DUAL_CROSSOVER    5
#define QVR_CALLBACK_BARRIER           6
#define QVR_CALLBACK_PRESOLVE          7
#define QVR_CALLBACK_QPBARRIER         8
#define QVR_CALLBACK_QPSIMPLEX         9
#define QVR_CALLBACK_MIP             101
#define QVR_CALLBACK_MIP_BRANCH      102
#define QVR_CALLBACK_MIP_NODE        103
#define QVR_CALLBACK_MIP_HEURISTIC   104
#define QVR_CALLBACK_MIP_SOLVE       105
#define QVR_CALLBACK_MIP_CUT         106
#define QVR_CALLBACK_MIP_PROBE       107
#define QVR_CALLBACK_MIP_FRACCUT     108
#define QVR_CALLBACK_MIP_DISJCUT     109
#define QVR_CALLBACK_MIP_FLOWMIR     110
#define QVR_CALLBACK_MIP_INCUMBENT   111
#define QVR_CALLBACK_MIP_DELETENODE  112
#define QVR_CALLBACK_MIP_BRANCH_NOSOLN 113

/* Items of QVRgetcallbackinfo, with the type the result place must hold. */
#define QVR_CALLBACK_INFO_PRIMAL_OBJ          1   /* double */
#define QVR_CALLBACK_INFO_DUAL_OBJ            2   /* double */
#define QVR_CALLBACK_INFO_PRIMAL_INFMEAS      3   /* double */
#define QVR_CALLBACK_INFO_DUAL_INFMEAS        4   /* double */
#define QVR_CALLBACK_INFO_PRIMAL_FEAS         5   /* int */
#define QVR_CALLBACK_INFO_DUAL_FEAS           6   /* int */
#define QVR_CALLBACK_INFO_ITCOUNT             7   /* int */
#define QVR_CALLBACK_INFO_CROSSOVER_PPUSH     8   /* int */
#define QVR_CALLBACK_INFO_CROSSOVER_PEXCH     9   /* int */
#define QVR_CALLBACK_INFO_CROSSOVER_DPUSH    10   /* int */
#define QVR_CALLBACK_INFO_CROSSOVER_DEXCH    11   /* int */
#define QVR_CALLBACK_INFO_CROSSOVER_SBCNT    12   /* int */
#define QVR_CALLBACK_INFO_PRESOLVE_ROWSGONE  13   /* int */
#define QVR_CALLBACK_INFO_PRESOLVE_COLSGONE  14   /* int */
#define QVR_CALLBACK_INFO_PRESOLVE_AGGSUBST  15   /* int */
#define QVR_CALLBACK_INFO_PRESOLVE_COEFFS    16   /* int */
#define QVR_CALLBACK_INFO_USER_PROBLEM       17   /* handle (QVRLPptr) */
#define QVR_CALLBACK_INFO_BEST_INTEGER      101   /* double */
#define QVR_CALLBACK_INFO_BEST_REMAINING    102   /* double */
#define QVR_CALLBACK_INFO_NODE_COUNT        103   /* int */
#define QVR_CALLBACK_INFO_NODES_LEFT        104   /* int */
#define QVR_CALLBACK_INFO_MIP_ITERATIONS    105   /* int */
#define QVR_CALLBACK_INFO_CUTOFF            106   /* double */
#define QVR_CALLBACK_INFO_CLIQUE_COUNT      107   /* int */
#define QVR_CALLBACK_INFO_COVER_COUNT       108   /* int */
#define QVR_CALLBACK_INFO_MIP_FEAS          109   /* int */
#define QVR_CALLBACK_INFO_FLOWCOVER_COUNT   110   /* int */
#define QVR_CALLBACK_INFO_GUBCOVER_COUNT    111   /* int */
#define QVR_CALLBACK_INFO_IMPLBD_COUNT      112   /* int */
#define QVR_CALLBACK_INFO_PROBE_PHASE       113   /* int */
#define QVR_CALLBACK_INFO_PROBE_PROGRESS    114   /* double */
#define QVR_CALLBACK_INFO_FRACCUT_COUNT     115   /* int */
#define QVR_CALLBACK_INFO_FRACCUT_PROGRESS  116   /* double */
#define QVR_CALLBACK_INFO_DISJCUT_COUNT     117   /* int */
#define QVR_CALLBACK_INFO_DISJCUT_PROGRESS  118   /* double */
#define QVR_CALLBACK_INFO_FLOWPATH_COUNT    119   /* int */
#define QVR_CALLBACK_INFO_MIRCUT_COUNT      120   /* int */
#define QVR_CALLBACK_INFO_FLOWMIR_PROGRESS  121   /* double */
#define QVR_CALLBACK_INFO_MY_THREAD_NUM     122   /* int */
#define QVR_CALLBACK_INFO_USER_THREADS      123   /* int */

/* Called from inside a callback with the arguments it received: writes the item into
 * result_p (which must hold the item's type) and returns 0; 1002 bad environment, 1003 a
 * where code or item the caller kind does not answer, 1006 a record the answer needs is
 * missing. Nothing is reported on the error channel. */
QVR_API int QVRgetcallbackinfo(QVRENVptr env, void *cbdata, int wherefrom, int which,
                               void *result_p);
/* end of callbacks */

/* ---- Problem creation, checks and scaling (model/) -------------------------------------- */
QVR_API QVRLPptr QVRcreateprob(QVRENVptr env, int *status, const char *name);
QVR_API QVRLPptr QVRcloneprob(QVRENVptr env, QVRLPptr lp, int *status);
QVR_API int QVRfreeprob(QVRENVptr env, QVRLPptr *lp);
QVR_API int QVRunscaleprob(QVRENVptr env, QVRLPptr lp);
/* end of problem creation */

/* ---- Model copy and queries (model/) ---------------------------------------------------- */
QVR_API int QVRcopylp(QVRENVptr env, QVRLPptr lp, int numcols, int numrows, int objsen,
                      const double *obj, const double *rhs, const char *sense, const int *matbeg,
                      const int *matcnt, const int *matind, const double *matval,
                      const double *lb, const double *ub, const double *rngval);
QVR_API int QVRcopylpwnames(QVRENVptr env, QVRLPptr lp, int numcols, int numrows, int objsen,
                            const double *obj, const double *rhs, const char *sense,
                            const int *matbeg, const int *matcnt, const int *matind,
                            const double *matval, const double *lb, const double *ub,
                            const double *rngval, char **colname, char **rowname);
QVR_API int QVRcopyobjname(QVRENVptr env, QVRLPptr lp, const char *objname);
QVR_API int QVRchgprobname(QVRENVptr env, QVRLPptr lp, const char *probname);
/* Applies every pending addition. */
QVR_API int QVRcompletelp(QVRENVptr env, QVRLPptr lp);
/* Batch additions held in the problem's pending-additions cache. */
QVR_API void *QVREgetCache(QVRLPptr lp);
QVR_API int QVREcacheNewCols(QVRENVptr env, QVRLPptr lp, int n, const double *obj,
                             const double *lb, const double *ub, const char *type, char **names);
QVR_API int QVREcacheNewRows(QVRENVptr env, QVRLPptr lp, int n, const double *rhs,
                             const char *sense, const double *rngval, char **names);
QVR_API int QVREcacheNewNZsByNZ(QVRENVptr env, QVRLPptr lp, int n, const int *rows,
                                const int *cols, const double *vals);
/* Counts include what waits in the pending-additions cache. */
QVR_API int QVRgetnumcols(QVRCENVptr env, QVRCLPptr lp);
QVR_API int QVRgetnumrows(QVRCENVptr env, QVRCLPptr lp);
QVR_API int QVRgetnumnz(QVRCENVptr env, QVRCLPptr lp);
QVR_API int QVREgetnumrownz(QVRCENVptr env, QVRCLPptr lp, const int *rowmark);
QVR_API int QVRgetobjsen(QVRCENVptr env, QVRCLPptr lp);
QVR_API int QVRgetprobtype(QVRCENVptr env, QVRCLPptr lp);
QVR_API int QVRgetstat(QVRCENVptr env, QVRCLPptr lp);
QVR_API char *QVRgetstatstring(QVRCENVptr env, int statind, char *buffer);
QVR_API int QVRgetobj(QVRCENVptr env, QVRCLPptr lp, double *obj, int begin, int end);
QVR_API int QVRgetrhs(QVRCENVptr env, QVRCLPptr lp, double *rhs, int begin, int end);
QVR_API int QVRgetsense(QVRCENVptr env, QVRCLPptr lp, char *sense, int begin, int end);
QVR_API int QVRgetlb(QVRCENVptr env, QVRCLPptr lp, double *lb, int begin, int end);
QVR_API int QVRgetub(QVRCENVptr env, QVRCLPptr lp, double *ub, int begin, int end);
QVR_API int QVRgetrngval(QVRCENVptr env, QVRCLPptr lp, double *rngval, int begin, int end);
QVR_API int QVRgetcols(QVRCENVptr env, QVRCLPptr lp, int *nzcnt, int *cmatbeg, int *cmatind,
                       double *cmatval, int cmatspace, int *surplus, int begin, int end);
QVR_API int QVRgetrows(QVRCENVptr env, QVRCLPptr lp, int *nzcnt, int *rmatbeg, int *rmatind,
                       double *rmatval, int rmatspace, int *surplus, int begin, int end);
QVR_API int QVRgetcoef(QVRCENVptr env, QVRCLPptr lp, int i, int j, double *coef);
QVR_API int QVRgetcolname(QVRCENVptr env, QVRCLPptr lp, char **name, char *namestore,
                          int storespace, int *surplus, int begin, int end);
QVR_API int QVRgetrowname(QVRCENVptr env, QVRCLPptr lp, char **name, char *namestore,
                          int storespace, int *surplus, int begin, int end);
QVR_API int QVRgetprobname(QVRCENVptr env, QVRCLPptr lp, char *buf, int bufspace, int *surplus);
QVR_API int QVRgetobjname(QVRCENVptr env, QVRCLPptr lp, char *buf, int bufspace, int *surplus);
QVR_API int QVRgetcolindex(QVRCENVptr env, QVRCLPptr lp, const char *name, int *index);
QVR_API int QVRgetrowindex(QVRCENVptr env, QVRCLPptr lp, const char *name, int *index);
/* end of model copy and queries */

/* ---- Model changes (model/) ------------------------------------------------------------- */
QVR_API int QVRaddrows(QVRENVptr env, QVRLPptr lp, int ccnt, int rcnt, int nzcnt,
                       const double *rhs, const char *sense, const int *rmatbeg,
                       const int *rmatind, const double *rmatval, char **colname,
                       char **rowname);
QVR_API int QVRaddcols(QVRENVptr env, QVRLPptr lp, int ccnt, int nzcnt, const double *obj,
                       const int *cmatbeg, const int *cmatind, const double *cmatval,
                       const double *lb, const double *ub, char **colname);
QVR_API int QVRnewrows(QVRENVptr env, QVRLPptr lp, int rcnt, const double *rhs,
                       const char *sense, const double *rngval, char **rowname);
QVR_API int QVRnewcols(QVRENVptr env, QVRLPptr lp, int ccnt, const double *obj,
                       const double *lb, const double *ub, const char *xctype, char **colname);
QVR_API int QVRpreaddrows(QVRENVptr env, QVRLPptr lp, int rcnt, int nzcnt, const double *rhs,
                          const char *sense, const int *rmatbeg, const int *rmatind,
                          const double *rmatval, char **rowname);
QVR_API int QVRprechgobj(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                         const double *values);
QVR_API int QVRchgobjsen(QVRENVptr env, QVRLPptr lp, int maxormin);
/* lu: 'L' lower, 'U' upper, 'B' both bounds of each listed column. */
QVR_API int QVRchgbds(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices, const char *lu,
                      const double *bd);
QVR_API int QVRtightenbds(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                          const char *lu, const double *bd);
QVR_API int QVRchgobj(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                      const double *values);
QVR_API int QVRchgrhs(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                      const double *values);
QVR_API int QVRchgrngval(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                         const double *values);
QVR_API int QVRchgsense(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                        const char *sense);
QVR_API int QVRdelrows(QVRENVptr env, QVRLPptr lp, int begin, int end);
QVR_API int QVRdelcols(QVRENVptr env, QVRLPptr lp, int begin, int end);
/* delstat: 1 deletes; on return each kept row (column) holds its new index, deleted ones -1. */
QVR_API int QVRdelsetrows(QVRENVptr env, QVRLPptr lp, int *delstat);
QVR_API int QVRdelsetcols(QVRENVptr env, QVRLPptr lp, int *delstat);
QVR_API int QVRdelnames(QVRENVptr env, QVRLPptr lp);
/* row -1: objective; column -1: right-hand side, -2: range value. */
QVR_API int QVRchgcoef(QVRENVptr env, QVRLPptr lp, int i, int j, double newvalue);
QVR_API int QVRchgcoeflist(QVRENVptr env, QVRLPptr lp, int numcoefs, const int *rowlist,
                           const int *collist, const double *vallist);
/* key 'r' renames a row, 'c' a column. */
QVR_API int QVRchgname(QVRENVptr env, QVRLPptr lp, int key, int ij, const char *newname);
QVR_API int QVRchgrowname(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                          char **newname);
QVR_API int QVRchgcolname(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                          char **newname);
/* end of model changes */

/* ---- Starts and solution queries (model/) ----------------------------------------------- */
QVR_API int QVRsolution(QVRENVptr env, QVRLPptr lp, int *lpstat, double *objval, double *x,
                        double *pi, double *slack, double *dj);
QVR_API int QVRsolninfo(QVRENVptr env, QVRLPptr lp, int *method, int *solntype, int *pfeasind,
                        int *dfeasind);
QVR_API int QVRgetobjval(QVRENVptr env, QVRLPptr lp, double *objval);
QVR_API int QVRgetx(QVRENVptr env, QVRLPptr lp, double *x, int begin, int end);
QVR_API int QVRgetpi(QVRENVptr env, QVRLPptr lp, double *pi, int begin, int end);
QVR_API int QVRgetslack(QVRENVptr env, QVRLPptr lp, double *slack, int begin, int end);
QVR_API int QVRgetdj(QVRENVptr env, QVRLPptr lp, double *dj, int begin, int end);
QVR_API int QVRgetax(QVRENVptr env, QVRLPptr lp, double *x, int begin, int end);
QVR_API int QVRgetmethod(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRslackfromx(QVRENVptr env, QVRLPptr lp, const double *x, double *slack);
QVR_API int QVRdjfrompi(QVRENVptr env, QVRLPptr lp, const double *pi, double *dj);
QVR_API int QVRqpdjfrompi(QVRENVptr env, QVRLPptr lp, const double *pi, const double *x,
                          double *dj);
QVR_API int QVRcopystart(QVRENVptr env, QVRLPptr lp, const int *cstat, const int *rstat,
                         const double *cprim, const double *rprim, const double *cdual,
                         const double *rdual);
QVR_API int QVRcopybase(QVRENVptr env, QVRLPptr lp, const int *cstat, const int *rstat);
QVR_API int QVRcopydnorms(QVRENVptr env, QVRLPptr lp, const double *norm, const int *head,
                          int len);
QVR_API int QVRcopypnorms(QVRENVptr env, QVRLPptr lp, const double *cnorm, const double *rnorm,
                          int len);
QVR_API int QVRcopybasednorms(QVRENVptr env, QVRLPptr lp, const int *cstat, const int *rstat,
                              const double *dnorm);
QVR_API int QVRgetbase(QVRENVptr env, QVRLPptr lp, int *cstat, int *rstat);
QVR_API int QVRgetbasednorms(QVRENVptr env, QVRLPptr lp, int *cstat, int *rstat, double *dnorm);
QVR_API int QVRgetdnorms(QVRENVptr env, QVRLPptr lp, double *norm, int *head, int *len);
QVR_API int QVRgetpnorms(QVRENVptr env, QVRLPptr lp, double *cnorm, double *rnorm, int *len);
QVR_API int QVRgetitcnt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRgetphase1cnt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRgetbaritcnt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRgetcrossppushcnt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRgetcrosspexchcnt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRgetcrossdpushcnt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRgetcrossdexchcnt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRgetpsbcnt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRgetdsbcnt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRgetijdiv(QVRENVptr env, QVRLPptr lp, int *idiv, int *jdiv);
QVR_API int QVRgetgrad(QVRENVptr env, QVRLPptr lp, int j, int *head, double *y);
QVR_API int QVRcangetbase(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRgetmipslack(QVRENVptr env, QVRLPptr lp, double *slack, int begin, int end);
/* end of starts and solution queries */

/* ---- Basis and tableau access (linalg/) ------------------------------------------------- */
QVR_API int QVRgetbhead(QVRENVptr env, QVRLPptr lp, int *head, double *x);
QVR_API int QVRbinvcol(QVRENVptr env, QVRLPptr lp, int i, double *x);
QVR_API int QVRbinvrow(QVRENVptr env, QVRLPptr lp, int p, double *y);
QVR_API int QVRbinvacol(QVRENVptr env, QVRLPptr lp, int j, double *x);
QVR_API int QVRbinvarow(QVRENVptr env, QVRLPptr lp, int p, double *z);
QVR_API int QVRftran(QVRENVptr env, QVRLPptr lp, double *x);
QVR_API int QVRbtran(QVRENVptr env, QVRLPptr lp, double *y);
QVR_API int QVRgetijrow(QVRENVptr env, QVRLPptr lp, int i, int j, int *p);
QVR_API int QVRgetobjoffset(QVRENVptr env, QVRLPptr lp, double *offset);
QVR_API int QVRcopypartialbase(QVRENVptr env, QVRLPptr lp, int ccnt, const int *cindices,
                               const int *cstat, int rcnt, const int *rindices,
                               const int *rstat);
/* end of basis and tableau access */

/* ---- Sensitivity analysis (analysis/) --------------------------------------------------- */
/* Intervals around the final simplex basis, entry k for row or column begin + k; infinite
 * ends are -1e20 and +1e20. QVRrhssa: each row's right-hand side over which the basis stays
 * primal feasible. QVRboundsa: each column's lower bound (lblower, lbupper) and upper bound
 * (ublower, ubupper); a pair is computed when both of its arrays are given, and one pair is
 * required. QVRErangesa: each row's lower limit (lolower, loupper) and upper limit (uplower,
 * upupper). QVRobjsa: each column's objective coefficient over which the basis stays
 * optimal. */
QVR_API int QVRrhssa(QVRENVptr env, QVRLPptr lp, int begin, int end, double *lower,
                     double *upper);
QVR_API int QVRboundsa(QVRENVptr env, QVRLPptr lp, int begin, int end, double *lblower,
                       double *lbupper, double *ublower, double *ubupper);
QVR_API int QVRErangesa(QVRENVptr env, QVRLPptr lp, int begin, int end, double *lolower,
                        double *loupper, double *uplower, double *upupper);
QVR_API int QVRobjsa(QVRENVptr env, QVRLPptr lp, int begin, int end, double *lower,
                     double *upper);
/* end of sensitivity analysis */

/* ---- Solution quality (analysis/) ------------------------------------------------------- */
/* QVRgetdblquality and QVRgetintquality: one measure of the current solution (a MIP's
 * incumbent) by its quality code, the value or the index where it occurs (column j as j, row
 * i as -i-1, -1 when nothing was found). QVRcheckax: the largest row residual of the solution,
 * unscaled for scaled 0, scaled otherwise, with its row in *index (may be NULL). QVRcheckpib:
 * the largest reduced-cost residual of a simplex basis, with its column j or -i-1 for the
 * range or slack variable of row i. QVRgetkappa: an estimate of the condition number of the
 * basis; QVRgetExactkappa: the exact one, ||B|| ||B^-1|| in the infinity norm, one solve per
 * row within the time limit. The four double functions return -1.0 after reporting an error. */
QVR_API int QVRgetdblquality(QVRENVptr env, QVRLPptr lp, double *value, int what);
QVR_API int QVRgetintquality(QVRENVptr env, QVRLPptr lp, int *value, int what);
QVR_API double QVRcheckax(QVRENVptr env, QVRLPptr lp, int *index, int scaled);
QVR_API double QVRcheckpib(QVRENVptr env, QVRLPptr lp, int *index, int scaled);
QVR_API double QVRgetkappa(QVRENVptr env, QVRLPptr lp);
QVR_API double QVRgetExactkappa(QVRENVptr env, QVRLPptr lp);
/* end of solution quality */

/* ---- Optimisers (simplex/) -------------------------------------------------------------- */
QVR_API int QVRkilldnorms(QVRLPptr lp);
QVR_API int QVRkillpnorms(QVRLPptr lp);
/* Each returns 0 or an error code; the solution status is stored on the problem. A method
 * whose engine this library does not provide is refused with 1292. */
QVR_API int QVRlpopt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRqpopt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRprimopt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRdualopt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRhybbaropt(QVRENVptr env, QVRLPptr lp, int method);
QVR_API int QVRbaropt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRhybnetopt(QVRENVptr env, QVRLPptr lp, int method);
QVR_API int QVRNETprimopt(QVRENVptr env, QVRNETptr net);
QVR_API int QVRmipopt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRpivotin(QVRENVptr env, QVRLPptr lp, const int *rlist, int rlen);
QVR_API int QVRpivotout(QVRENVptr env, QVRLPptr lp, const int *clist, int clen);
QVR_API int QVRstrongbranch(QVRENVptr env, QVRLPptr lp, const int *goodlist, int goodlen,
                            double *downpen, double *uppen, int itlim);
/* Single steps on the simplex basis. Indices name column j as j and row r as -(r + 1);
 * 2100000000 means none. */
QVR_API int QVRsetphase2(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRcheckpfeas(QVRENVptr env, QVRLPptr lp, int *infeasout);
QVR_API int QVRcheckdfeas(QVRENVptr env, QVRLPptr lp, int *infeasout);
QVR_API int QVRchecksoln(QVRENVptr env, QVRLPptr lp, int *lpstatus);
/* Ratio tests down and up for each listed variable; any output array may be NULL. In
 * QVRpratio the last two arguments come up first, then down. */
QVR_API int QVRpratio(QVRENVptr env, QVRLPptr lp, int *indices, int cnt, double *downratio,
                      double *upratio, int *downleave, int *upleave, int *downleavestatus,
                      int *upleavestatus, int *upstatus, int *downstatus);
QVR_API int QVRdratio(QVRENVptr env, QVRLPptr lp, int *indices, int cnt, double *downratio,
                      double *upratio, int *downenter, int *upenter, int *downstatus,
                      int *upstatus);
QVR_API int QVRmdleave(QVRENVptr env, QVRLPptr lp, const int *indices, int cnt,
                       double *downratio, double *upratio);
QVR_API int QVRpivot(QVRENVptr env, QVRLPptr lp, int enter, int leave, int leavestat);
/* end of optimisers */

/* ---- Sifting and the concurrent optimiser ----------------------------------------------- */
/* A sifting run's record: the handle a pricing routine uses to read the run and change its
 * work LP. The pricing is the library's own; an application cannot install another. */
typedef struct SiftState *QVRSIFTptr;
typedef int (*QVRSiftCallbackFn)(QVRENVptr env, QVRSIFTptr sift, void *reserved, void *handle);
QVR_API int QVRsiftopt(QVRENVptr env, QVRLPptr lp);
/* Iterations of the last sifting run (all, or those of phase 1); 0 after an error. */
QVR_API int QVRgetsiftitcnt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRgetsiftphase1cnt(QVRENVptr env, QVRLPptr lp);
/* Both return 0; the setter stores nothing, the getter stores NULL in both outputs. */
QVR_API int QVRsetsiftcallbackfunc(QVRENVptr env, QVRSiftCallbackFn callback, void *handle);
QVR_API int QVRgetsiftcallbackfunc(QVRENVptr env, QVRSiftCallbackFn *callback, void **handle);
/* Read through the record: -1 (or 1002, 1004) after a failed check of the handles. None of
 * them reports its code. Columns and rows are those of the sifted problem. */
QVR_API int QVRsiftgetphase(QVRENVptr env, QVRSIFTptr sift);
QVR_API int QVRsiftgetnumrows(QVRENVptr env, QVRSIFTptr sift);
QVR_API int QVRsiftgetnumcols(QVRENVptr env, QVRSIFTptr sift);
QVR_API int QVRsiftgetobjval(QVRENVptr env, QVRSIFTptr sift, double *objval);
QVR_API int QVRsiftgetdj(QVRENVptr env, QVRSIFTptr sift, double *dj, int begin, int end);
QVR_API int QVRsiftgetx(QVRENVptr env, QVRSIFTptr sift, double *x, int begin, int end);
QVR_API int QVRsiftgetpi(QVRENVptr env, QVRSIFTptr sift, double *pi, int begin, int end);
QVR_API int QVRsiftgetslack(QVRENVptr env, QVRSIFTptr sift, double *slack, int begin, int end);
/* Column changes of the work LP: every entry is checked first; a bad one changes nothing and
 * gives 1200. */
QVR_API int QVRsiftdelcols(QVRENVptr env, QVRSIFTptr sift, const int *list, int cnt);
QVR_API int QVRsiftaddcols(QVRENVptr env, QVRSIFTptr sift, const int *list, int cnt);
QVR_API int QVRsiftsetmethod(QVRENVptr env, QVRSIFTptr sift, int method);
/* Races the methods of the n child environments on copies of lp; the winner's basis is
 * installed on lp and lp is solved from it. 1020 when n exceeds the threads allowed. */
QVR_API int QVRconcurrentopt(QVRENVptr env, QVRENVptr *clones, QVRLPptr lp, int n);
/* end of sifting and concurrent */

/* ---- Files (io/) ------------------------------------------------------------------------ */
/* MPS array readers: the caller owns every array returned and frees it with QVRfree. The
 * space cells carry the requested room in and the final array length out. */
#define QVR_MPS_READ_ARGS                                                                          \
    QVRENVptr env, const char *filename, int *ncols_p, int *nrows_p, int *nrim_p, int *objsen_p, \
        double **obj_p, double **rhs_p, char **sense_p, int **matbeg_p, int **matcnt_p,         \
        int **matind_p, double **matval_p, double **lb_p, double **ub_p, double **rngval_p,     \
        int **rimrows_p, int **rimtypes_p, int **rimbeg_p, int **rimcnt_p, int **rimind_p,      \
        double **rimval_p, char **probname_p, char **objname_p, char **rhsname_p,              \
        char **rngname_p, char **bndname_p, char ***colname_p, char **colnamestore_p,          \
        char ***rowname_p, char **rownamestore_p, char ***rimname_p, char **rimnamestore_p,    \
        int *colspace_p, int *rowspace_p, int *nzspace_p, int *rimspace_p, int *rimnzspace_p,  \
        int *colnamespace_p, int *rownamespace_p, int *rimnamespace_p
QVR_API int QVRmpsread(QVR_MPS_READ_ARGS);
/* Reads a model file into lp; filetype (may be NULL) or else the name or content picks the
 * reader. */
QVR_API int QVRreadcopyprob(QVRENVptr env, QVRLPptr lp, const char *filename, const char *filetype);
/* Writes lp in the format of filetype (NULL: from the file name's extension). */
QVR_API int QVRwriteprob(QVRENVptr env, QVRLPptr lp, const char *filename, const char *filetype);
QVR_API int QVRmpsmread(QVR_MPS_READ_ARGS, char **ctype_p, int *numsos_p, int *numsosnz_p,
                        char **sostype_p, int **sosbeg_p, int **sosind_p, double **soswt_p);
/* QVRmpsqread adds the quadratic objective: column-wise begin, count, index and value arrays
 * and the quadratic nonzero space (in: extra entries; out: array length, 0 without Q). */
QVR_API int QVRmpsqread(QVR_MPS_READ_ARGS, char **ctype_p, int *numsos_p, int *numsosnz_p,
                        char **sostype_p, int **sosbeg_p, int **sosind_p, double **soswt_p,
                        int **qmatbeg_p, int **qmatcnt_p, int **qmatind_p, double **qmatval_p,
                        int *qmatspace_p);
/* LP-format array readers. A NULL or empty file name reads standard input interactively. The
 * objective and right-hand-side names come back as 256-byte blocks; every array belongs to the
 * caller (QVRfree). QVRlpmread adds column types, QVRlpqread column types and the quadratic
 * objective. */
#define QVR_LP_READ_ARGS                                                                           \
    QVRENVptr env, const char *filename, int *ncols_p, int *nrows_p, int *objsen_p,              \
        double **obj_p, double **rhs_p, char **sense_p, int **matbeg_p, int **matcnt_p,         \
        int **matind_p, double **matval_p, double **lb_p, double **ub_p, char **objname_p,      \
        char **rhsname_p, char ***colname_p, char **colnamestore_p, char ***rowname_p,         \
        char **rownamestore_p, int *colspace_p, int *rowspace_p, int *nzspace_p,                \
        int *colnamespace_p, int *rownamespace_p
QVR_API int QVRlpread(QVR_LP_READ_ARGS);
QVR_API int QVRlpmread(QVR_LP_READ_ARGS, char **ctype_p);
QVR_API int QVRlpqread(QVR_LP_READ_ARGS, char **ctype_p, int **qmatbeg_p, int **qmatcnt_p,
                       int **qmatind_p, double **qmatval_p, int *qmatspace_p);
/* Writes lp as an LP file with its own names (QVRlpwrite) or with generic names x1.., c1..
 * (QVRlprewrite); a name ending in .gz is written compressed. */
QVR_API int QVRlpwrite(QVRENVptr env, QVRLPptr lp, const char *filename);
QVR_API int QVRlprewrite(QVRENVptr env, QVRLPptr lp, const char *filename);
/* Writes lp as an MPS file with its own names (QVRmpswrite) or with generic names obj, x1..,
 * c1.., q1.. (QVRmpsrewrite); a name ending in .gz is written compressed. */
QVR_API int QVRmpswrite(QVRENVptr env, QVRLPptr lp, const char *filename);
QVR_API int QVRmpsrewrite(QVRENVptr env, QVRLPptr lp, const char *filename);
/* Writes the dual of the LP lp as an MPS file (a minimisation) and stores in *objshift the
 * constant c for which the primal optimum is -objsen * (dual optimum + c). */
QVR_API int QVRdualwrite(QVRENVptr env, QVRLPptr lp, const char *filename, double *objshift);
/* Solution reports of a basic LP solution. QVRsolwrite walks the objective row, the rows and
 * the columns and hands each line to the record callback; the header callback runs first and
 * every section is closed by the section-end callback. A callback returns 0 or an error code;
 * the first nonzero code stops the walk. */
typedef int (*QVRSolHeaderFn)(QVRENVptr env, QVRLPptr lp, void *handle);
typedef int (*QVRSolSectionFn)(void *handle);
typedef int (*QVRSolRecordFn)(void *handle, char marker, int number, const char *name,
                              const char *status, double activity, double second, double lower,
                              double upper, double dual);
QVR_API int QVRsolwrite(QVRENVptr env, QVRLPptr lp, QVRSolHeaderFn header,
                        QVRSolSectionFn rowsection, QVRSolSectionFn columnsection,
                        QVRSolRecordFn record, QVRSolSectionFn endsection, void *handle);
/* Writes the solution report in binary ("bin") or text ("txt") form; filetype (may be NULL)
 * or else the file name's extension picks the form. */
QVR_API int QVRwritesol(QVRENVptr env, QVRLPptr lp, const char *filename, const char *filetype);
QVR_API int QVRbinsolwrite(QVRENVptr env, QVRLPptr lp, const char *filename);
QVR_API int QVRtxtsolwrite(QVRENVptr env, QVRLPptr lp, const char *filename);
/* SAV files: the library's binary image of a problem (data in user units, names, basis, MIP,
 * quadratic, cut and quadratic-constraint data), read in either byte order. The array readers
 * return library-allocated arrays the caller frees with QVRfree; column arrays hold colspace
 * entries (structural columns first), and each reader ends with the basis statuses (NULL when
 * the file holds none). QVRsavmread adds column types and sets, QVRsavqread also Q. */
#define QVR_SAV_READ_ARGS                                                                          \
    QVRENVptr env, const char *filename, int *ncols_p, int *nrows_p, int *nthird_p,              \
        int *objsen_p, double **obj_p, double **rhs_p, char **sense_p, int **matbeg_p,          \
        int **matcnt_p, int **matind_p, double **matval_p, double **lb_p, double **ub_p,        \
        double **rngval_p, int **resa1_p, int **resa2_p, int **resa3_p, int **resa4_p,         \
        int **resbind_p, double **resbval_p, char **probname_p, char **objname_p,              \
        char **rhsname_p, char **rngname_p, char **bndname_p, char ***colname_p,               \
        char **colnamestore_p, char ***rowname_p, char **rownamestore_p, char ***thirdname_p,  \
        char **thirdnamestore_p, int *colspace_p, int *rowspace_p, int *nzspace_p,            \
        int *resacnt_p, int *resbcnt_p, int *colnamespace_p, int *rownamespace_p,              \
        int *thirdnamespace_p
#define QVR_SAV_MIP_ARGS                                                                           \
    char **ctype_p, int *numsos_p, int *numsosnz_p, char **sostype_p, int **sospri_p,           \
        int **sosbeg_p, int **sosind_p, double **soswt_p
QVR_API int QVRsavwrite(QVRENVptr env, QVRLPptr lp, const char *filename);
QVR_API int QVRsavread(QVR_SAV_READ_ARGS, int **cstat_p, int **rstat_p);
QVR_API int QVRsavmread(QVR_SAV_READ_ARGS, QVR_SAV_MIP_ARGS, int **cstat_p, int **rstat_p);
QVR_API int QVRsavqread(QVR_SAV_READ_ARGS, QVR_SAV_MIP_ARGS, int **qmatbeg_p, int **qmatcnt_p,
                        int **qmatind_p, double **qmatval_p, int *qnz_p, int **cstat_p,
                        int **rstat_p);
/* A randomly perturbed copy of lp written as a SAV file, lp itself unchanged: QVRpperwrite
 * moves right-hand sides and upper bounds, QVRdperwrite objective coefficients; each random
 * step is at most epsilon, and the environment's generator is seeded with 1 before and after. */
QVR_API int QVRpperwrite(QVRENVptr env, QVRLPptr lp, const char *filename, double epsilon);
QVR_API int QVRdperwrite(QVRENVptr env, QVRLPptr lp, const char *filename, double epsilon);
/* Reads a set-partitioning file (".par") into the arrays of a model: equality rows with
 * right-hand side 1, binary columns with coefficients 1, integer costs minimised. */
QVR_API int QVRparread(QVRENVptr env, const char *filename, int *ncols_p, int *nrows_p,
                       int *objsen_p, double **obj_p, double **rhs_p, char **sense_p,
                       int **matbeg_p, int **matcnt_p, int **matind_p, double **matval_p,
                       double **lb_p, double **ub_p, int *colspace_p, int *rowspace_p,
                       int *nzspace_p, char **ctype_p);
/* Basis files: statuses by names (0 at lower bound, 1 basic, 2 at upper bound, 3 free or
 * superbasic). QVRmbaseread fills cstat (ncols) and rstat (nrows) by the names given;
 * QVRmbasewrite writes the basis of the last simplex run or the stored starting basis;
 * QVRreadcopybase installs a basis file as lp's starting point. */
QVR_API int QVRmbaseread(QVRENVptr env, const char *filename, int ncols, int nrows,
                         char **colnames, char **rownames, int *cstat, int *rstat);
QVR_API int QVRmbasewrite(QVRENVptr env, QVRLPptr lp, const char *filename);
QVR_API int QVRreadcopybase(QVRENVptr env, QVRLPptr lp, const char *filename);
/* Vector files: the stored starting point by names (primal values, reduced costs, slacks and
 * duals), written from lp and read back as lp's starting point. */
QVR_API int QVRvecwrite(QVRENVptr env, QVRLPptr lp, const char *filename);
QVR_API int QVRreadcopyvec(QVRENVptr env, QVRLPptr lp, const char *filename);
/* end of files */

/* ---- Presolve (presolve/) --------------------------------------------------------------- */
/* Maps between lp and its presolved copy: a linear form over lp's columns onto the reduced
 * columns plus a constant, and back over the presolve column space; primal values of lp's
 * columns onto the reduced columns and back (prex may be NULL when presolve left nothing);
 * duals of lp's rows likewise; QVRqpuncrushpi for a QP also takes lp's primal values x. */
QVR_API int QVRcrushform(QVRENVptr env, QVRLPptr lp, int len, const int *ind, const double *val,
                         int *plen_p, double *poffset_p, int *pind, double *pval);
QVR_API int QVRuncrushform(QVRENVptr env, QVRLPptr lp, int len, const int *ind,
                           const double *val, int *plen_p, double *poffset_p, int *pind,
                           double *pval);
QVR_API int QVRcrushx(QVRENVptr env, QVRLPptr lp, const double *x, double *prex);
QVR_API int QVRuncrushx(QVRENVptr env, QVRLPptr lp, double *x, const double *prex);
QVR_API int QVRcrushpi(QVRENVptr env, QVRLPptr lp, const double *pi, double *prepi);
QVR_API int QVRuncrushpi(QVRENVptr env, QVRLPptr lp, double *pi, const double *prepi);
QVR_API int QVRqpuncrushpi(QVRENVptr env, QVRLPptr lp, double *pi, const double *prepi,
                           const double *x);
QVR_API int QVRpresolve(QVRENVptr env, QVRLPptr lp, int method);
QVR_API int QVRgetredlp(QVRENVptr env, QVRLPptr lp, QVRLPptr *redlp);
/* Presolves lp and writes the reduced problem as a SAV file; *objoffset_p receives the reduced
 * problem's objective offset. 1103 when presolve leaves no reduced problem. */
QVR_API int QVRpreslvwrite(QVRENVptr env, QVRLPptr lp, const char *filename, double *objoffset_p);
QVR_API int QVRfreepresolve(QVRENVptr env, QVRLPptr lp);
/* What presolve did: presolve status (0 none, 1 reduced problem, 2 nothing left), per original
 * column its reduced index or a negative code, per original row likewise (-3 an inequality that
 * became an equality), and the original column and row of each reduced one (-1 none). */
QVR_API int QVRgetprestat(QVRENVptr env, QVRLPptr lp, int *prestat_p, int *pcstat, int *prstat,
                          int *ocvars, int *ocrows);
/* Columns presolve must keep; read by the next presolve. */
QVR_API int QVRcopyprotected(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices);
QVR_API int QVRgetprotected(QVRENVptr env, QVRLPptr lp, int *cnt_p, int *indices, int pspace,
                            int *psurplus_p);
/* Column bounds the rows imply; with rstat, -1 marks a row that cannot bind. */
QVR_API int QVRbasicpresolve(QVRENVptr env, QVRLPptr lp, double *redlb, double *redub,
                             int *rstat);
/* The original column (a negative code for range and added columns) or row (-1 none) of a
 * reduced column or row. */
QVR_API int QVREgetorigcolind(QVRENVptr env, QVRLPptr lp, int j);
QVR_API int QVREgetorigrowind(QVRENVptr env, QVRLPptr lp, int i);
/* end of presolve */

/* ---- Infeasibility finder (analysis/) --------------------------------------------------- */
/* For an LP whose last simplex run ended infeasible: an irreducible infeasible subsystem,
 * stored on the problem. Bound statuses: 0 lower limit, 1 fixed, 2 upper limit, 3 (columns)
 * nonbasic free or superbasic. The IIS status is 1 complete, 2 partial (time limit). */
QVR_API int QVRfindiis(QVRENVptr env, QVRLPptr lp, int *iisnumrows, int *iisnumcols);
/* Copies the stored result; any pointer may be NULL. */
QVR_API int QVRgetiis(QVRCENVptr env, QVRCLPptr lp, int *iisstat, int *rowind, int *rowbdstat,
                      int *iisnumrows, int *colind, int *colbdstat, int *iisnumcols);
/* Prints the stored result on channel: display 1 lists its rows and columns with the limit
 * each contributes, display 2 writes it as a model in LP-file syntax (its rows, its column
 * bounds, the other columns of its rows free). 1701 without a result, 1003 for another
 * display. */
QVR_API int QVRdisplayiis(QVRENVptr env, QVRLPptr lp, QVRCHANNELptr channel, int display);
/* Feasibility relaxation: for an infeasible problem, the cheapest move of the weighted limits
 * (a weight above 0 per row's right-hand side, ranged row's range value, or column bound lets
 * that limit move, at a cost of the move divided by the weight) that makes it feasible; flag
 * nonzero then seeks the best objective among the cheapest moves. Each array may be NULL and
 * receives the relaxed limits. The model is restored; its solution is the relaxed point with
 * status 7 (8 with flag), or 120 (121) for a MIP. */
QVR_API int QVRfeasopt(QVRENVptr env, QVRLPptr lp, double *rhs, double *rng, double *lb,
                       double *ub, int flag);
/* Finds the subsystem unless one is stored for the current IISIND, and writes it in LP-file
 * syntax to filename (compressed when the name ends in .gz); 1422 when the file cannot be
 * opened or written. */
QVR_API int QVRiiswrite(QVRENVptr env, QVRLPptr lp, const char *filename);
/* end of infeasibility finder */

/* ---- Network problems (network/) -------------------------------------------------------- */
/* A minimum-cost-flow model: nodes with supplies (negative for demands), directed arcs with
 * bounds (upper bound 1e20 for none) and costs, optional names and an objective sense. Node
 * and arc indices are 0-based and checked by every function. Name arrays may be NULL; the
 * first names given to a network give every other node and arc a default name (n1, n2 ...
 * and a1, a2 ...). A function that fails leaves the network as it was. */
QVR_API QVRNETptr QVRNETcreateprob(QVRENVptr env, int *status, const char *name);
/* Reports nothing; 1004 for a NULL address, 0 and nothing freed for a handle that is none. */
QVR_API int QVRNETfreeprob(QVRENVptr env, QVRNETptr *net);
/* Replaces the whole network. */
QVR_API int QVRNETcopynet(QVRENVptr env, QVRNETptr net, int objsen, int nnodes,
                          const double *supply, char **nnames, int narcs, const int *fromnode,
                          const int *tonode, const double *low, const double *up,
                          const double *obj, char **anames);
QVR_API int QVRNETaddnodes(QVRENVptr env, QVRNETptr net, int nnodes, const double *supply,
                           char **names);
/* An arc end at or beyond the number of nodes adds the nodes up to it, with supply 0. */
QVR_API int QVRNETaddarcs(QVRENVptr env, QVRNETptr net, int narcs, const int *fromnode,
                          const int *tonode, const double *low, const double *up,
                          const double *obj, char **anames);
QVR_API int QVRNETchgobjsen(QVRENVptr env, QVRNETptr net, int maxormin);
QVR_API int QVRNETchgobj(QVRENVptr env, QVRNETptr net, int cnt, const int *indices,
                         const double *obj);
/* lu[i] 'L' lower, 'U' upper, 'B' both bounds; other letters are skipped. */
QVR_API int QVRNETchgbds(QVRENVptr env, QVRNETptr net, int cnt, const int *indices,
                         const char *lu, const double *bd);
QVR_API int QVRNETchgsupply(QVRENVptr env, QVRNETptr net, int cnt, const int *indices,
                            const double *supply);
/* Either node list may be NULL: that end stays. */
QVR_API int QVRNETchgarcnodes(QVRENVptr env, QVRNETptr net, int cnt, const int *indices,
                              const int *fromnode, const int *tonode);
QVR_API int QVRNETchgnodename(QVRENVptr env, QVRNETptr net, int cnt, const int *indices,
                              char **names);
QVR_API int QVRNETchgarcname(QVRENVptr env, QVRNETptr net, int cnt, const int *indices,
                             char **names);
/* key 'a' (or 'c') renames arc index, 'n' (or 'r') node index; other keys do nothing. */
QVR_API int QVRNETchgname(QVRENVptr env, QVRNETptr net, int key, int index, const char *name);
/* Entries equal to 1 delete; arcs that lose an end go too. Each array (either may be NULL)
 * comes back with every item's new index, -1 for a deleted one. */
QVR_API int QVRNETdelset(QVRENVptr env, QVRNETptr net, int *whichnodes, int *whicharcs);
QVR_API int QVRNETdelnodes(QVRENVptr env, QVRNETptr net, int begin, int end);
QVR_API int QVRNETdelarcs(QVRENVptr env, QVRNETptr net, int begin, int end);
/* Counts and sense; 0 for a bad handle. */
QVR_API int QVRNETgetnumnodes(QVRCENVptr env, QVRCNETptr net);
QVR_API int QVRNETgetnumarcs(QVRCENVptr env, QVRCNETptr net);
QVR_API int QVRNETgetobjsen(QVRCENVptr env, QVRCNETptr net);
/* Entries begin..end; a NULL array receives nothing. Costs come as given, whatever the sense. */
QVR_API int QVRNETgetsupply(QVRCENVptr env, QVRCNETptr net, double *supply, int begin, int end);
QVR_API int QVRNETgetlb(QVRCENVptr env, QVRCNETptr net, double *low, int begin, int end);
QVR_API int QVRNETgetub(QVRCENVptr env, QVRCNETptr net, double *up, int begin, int end);
QVR_API int QVRNETgetobj(QVRCENVptr env, QVRCNETptr net, double *obj, int begin, int end);
QVR_API int QVRNETgetarcnodes(QVRCENVptr env, QVRCNETptr net, int *fromnode, int *tonode,
                              int begin, int end);
/* The arcs at nodes begin..end, each list ascending, arcbeg[k] the start of node begin+k's
 * list; an arc counts once for each end in the range. arcspace 0 measures: *surplus gets
 * minus the total and 1207 is returned (unreported) when it is positive. */
QVR_API int QVRNETgetnodearcs(QVRCENVptr env, QVRCNETptr net, int *arccnt, int *arcbeg,
                              int *arc, int arcspace, int *surplus, int begin, int end);
/* 1219 when the network has no names; storespace 0 measures as QVRgetcolname does. */
QVR_API int QVRNETgetarcname(QVRCENVptr env, QVRCNETptr net, char **names, char *namestore,
                             int storespace, int *surplus, int begin, int end);
QVR_API int QVRNETgetnodename(QVRCENVptr env, QVRCNETptr net, char **names, char *namestore,
                              int storespace, int *surplus, int begin, int end);
/* *index -1 (status 0) for a name not found; 1219 when the network has no names. */
QVR_API int QVRNETgetarcindex(QVRCENVptr env, QVRCNETptr net, const char *name, int *index);
QVR_API int QVRNETgetnodeindex(QVRCENVptr env, QVRCNETptr net, const char *name, int *index);
/* The buffer gets "" and, when it is large enough, the name; *surplus = bufspace minus the
 * name's length plus one (minus that without a buffer). Never fails for want of space. */
QVR_API int QVRNETgetprobname(QVRCENVptr env, QVRCNETptr net, char *buf, int bufspace,
                              int *surplus);
/* After QVRNETprimopt: the solution status (0 before any result, -1 for a bad handle); the
 * others give 1262 when no run left a tree. Flows x and reduced costs dj are per arc, duals
 * pi and slacks per node; pi and dj belong to the minimisation of the stored costs (the
 * costs times the sense), the objective to the caller's sense. */
QVR_API int QVRNETgetstat(QVRCENVptr env, QVRCNETptr net);
QVR_API int QVRNETsolution(QVRCENVptr env, QVRCNETptr net, int *netstat, double *objval,
                           double *x, double *pi, double *slack, double *dj);
QVR_API int QVRNETsolninfo(QVRCENVptr env, QVRCNETptr net, int *pfeasind, int *dfeasind);
QVR_API int QVRNETgetobjval(QVRCENVptr env, QVRCNETptr net, double *objval);
/* 1004 for a NULL array, 1262 without a tree, 1200 for a range outside the arcs or nodes. */
QVR_API int QVRNETgetx(QVRCENVptr env, QVRCNETptr net, double *x, int begin, int end);
QVR_API int QVRNETgetdj(QVRCENVptr env, QVRCNETptr net, double *dj, int begin, int end);
QVR_API int QVRNETgetpi(QVRCENVptr env, QVRCNETptr net, double *pi, int begin, int end);
QVR_API int QVRNETgetslack(QVRCENVptr env, QVRCNETptr net, double *slack, int begin, int end);
/* The iteration count (of phase 1) of the last run; 0 after error 1217 before any run. */
QVR_API int QVRNETgetitcnt(QVRCENVptr env, QVRCNETptr net);
QVR_API int QVRNETgetphase1cnt(QVRCENVptr env, QVRCNETptr net);
/* A starting basis: arcstat 0 at lower bound, 1 basic, 2 at upper bound, 3 free at zero;
 * nodestat 1 where the node's artificial arc to the root is basic. Repaired to fit the
 * bounds, or replaced by a crash basis when it is no spanning tree, when the run starts. */
QVR_API int QVRNETcopybase(QVRENVptr env, QVRNETptr net, const int *arcstat,
                           const int *nodestat);
/* A fixed arc reads 0; the root node reads 1. */
QVR_API int QVRNETgetbase(QVRCENVptr env, QVRCNETptr net, int *arcstat, int *nodestat);
/* Networks in LPs: the network held in lp's rows goes into net (colmap: each arc's LP column,
   -(r+1) for the slack or range column of row r; rowmap: each node's row, -3 for the dummy
   node; room: colmap the LP's columns plus rows, rowmap its rows plus 1), and a whole
   network into lp. QVRcopynettolp reports nothing of its own: its codes
   come back as they are, a failure of what it calls negated, already printed. */
QVR_API int QVRNETextract(QVRENVptr env, QVRNETptr net, QVRLPptr lp, int *colmap, int *rowmap);
QVR_API int QVRcopynettolp(QVRENVptr env, QVRLPptr lp, QVRNETptr net);
/* Network files. The reader takes the NET keyword format (the file's first character "M",
 * "m" or a backslash) or the DIMACS minimum-cost-flow format ("c" or "p"), compressed when the
 * name ends in .gz; a failed read leaves the network empty, and a network left without a name
 * takes the file's. The writer's format is filetype (at most 3 characters) or the name's
 * extension before any .gz: "min" DIMACS, "net" NET, "mps", "rmp", "rew", "lp" or "sav" the
 * network as an LP with one 'E' row per node (the network must have a name); 1424 for any
 * other. 1422 when the file cannot be opened or written. Basis files keep the arcs as columns
 * and the nodes as rows; writing one needs a basis (1262). */
QVR_API int QVRNETreadcopyprob(QVRENVptr env, QVRNETptr net, const char *filename);
QVR_API int QVRNETwriteprob(QVRENVptr env, QVRNETptr net, const char *filename,
                            const char *filetype);
QVR_API int QVRNETreadcopybase(QVRENVptr env, QVRNETptr net, const char *filename);
QVR_API int QVRNETbasewrite(QVRENVptr env, QVRNETptr net, const char *filename);
/* The network held in lp's rows (in its presolved problem's with PREIND on) written as an LP in
   MPS form with generic names. Reports nothing of its own, as QVRcopynettolp. */
QVR_API int QVRembwrite(QVRENVptr env, QVRLPptr lp, const char *filename);
/* end of network problems */

/* ---- MIP data (mip/) -------------------------------------------------------------------- */
QVR_API int QVRfreeusercuts(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRfreelazyconstraints(QVRENVptr env, QVRLPptr lp);
/* Column types 'C', 'B', 'I', 'S' (semi-continuous) and 'N' (semi-integer). */
QVR_API int QVRchgctype(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                        const char *xctype);
QVR_API int QVRcopyctype(QVRENVptr env, QVRLPptr lp, const char *xctype);
/* Problem types: 0 LP, 1 MILP, 2 relaxed MILP, 3 fixed MILP, 5 QP, 6 zeroed QP, 7 MIQP,
 * 8 fixed MIQP, 10 QCP, 11 MIQCP, 13 fixed MIQCP. */
QVR_API int QVRchgprobtype(QVRENVptr env, QVRLPptr lp, int type);
QVR_API int QVRgetctype(QVRCENVptr env, QVRCLPptr lp, char *xctype, int begin, int end);
QVR_API int QVRgetnumint(QVRCENVptr env, QVRCLPptr lp);
QVR_API int QVRgetnumbin(QVRCENVptr env, QVRCLPptr lp);
QVR_API int QVRgetnumsemicont(QVRCENVptr env, QVRCLPptr lp);
QVR_API int QVRgetnumsemiint(QVRCENVptr env, QVRCLPptr lp);
/* Special ordered sets: sosbeg has one entry per set; members and weights are read from
 * sosbeg[0] on. Getters measure with space 0 (1207 unreported, -surplus needed). */
QVR_API int QVRcopysos(QVRENVptr env, QVRLPptr lp, int numsos, int numsosnz, const char *sostype,
                       const int *sospri, const int *sosbeg, const int *sosind,
                       const double *soswt);
QVR_API int QVRaddsos(QVRENVptr env, QVRLPptr lp, int numsos, int numsosnz, const char *sostype,
                      const int *sospri, const int *sosbeg, const int *sosind,
                      const double *soswt);
QVR_API int QVRdelsetsos(QVRENVptr env, QVRLPptr lp, int *delset);
QVR_API int QVRgetnumsos(QVRCENVptr env, QVRCLPptr lp);
QVR_API int QVRgetsos(QVRCENVptr env, QVRCLPptr lp, int *numsosnz, char *sostype, int *sospri,
                      int *sosbeg, int *sosind, double *soswt, int sosspace, int *surplus,
                      int begin, int end);
/* Extension constraints (ext/): constraints of registered types that a problem holds beside
 * its rows. QVRgetnumlin counts them (0 for a bad handle). QVRdellin deletes the one at
 * 0-based position index together with the rows, columns and sets its linearisation added
 * (1003 without any, 0 for an index outside the list); it prints nothing. QVRdelsetlin deletes
 * those whose delstat is 1 the same way, writing -1 for them and the new position of the
 * others; a problem without MIP data or extension constraints is left as it is. The columns
 * they refer to, and the rows, columns and sets their linearisations added, are deleted only
 * with them: other deletions of these give 1003 with nothing changed. */
/* A disjunctive constraint: of ndisj disjuncts (disjunct d holds rows disjbeg[d] up to the
 * next start, row r the coefficients rowbeg[r] up to the next start, over columns rowind with
 * values rowval, right-hand sides rhs and senses 'L', 'G', 'E'), at least nrequired hold. It is
 * linearised at once: one binary column per disjunct, a row making nrequired of them 1, and
 * for each disjunct row big-M rows from the columns' bounds with M at most mlimit. level is
 * its branching level (-1 unset). nrows or nnz 0 adds nothing. */
QVR_API int QVRadddisjcst(QVRENVptr env, QVRLPptr lp, int ndisj, int nrows, int nnz,
                          const int *disjbeg, const int *rowbeg, const double *rowval,
                          const int *rowind, const double *rhs, const char *sense, int nrequired,
                          int level, double mlimit);
QVR_API int QVRgetnumlin(QVRCENVptr env, QVRCLPptr lp);
QVR_API int QVRdellin(QVRENVptr env, QVRLPptr lp, int index);
QVR_API int QVRdelsetlin(QVRENVptr env, QVRLPptr lp, int *delstat);
/* For the MIP presolve: adds 2 to the presolve protection of every column that an extension
 * constraint of the container asks to keep, where it is below 2. container is a problem's
 * extension-constraint record (0 without one), record its presolve record (1004 without its
 * protection bytes). */
QVR_API int QVRmiplin_pre_protect(void *container, void *record);
/* Branching priority orders (direction 1 up, -1 down, 0 none) and MIP starts. */
QVR_API int QVRcopyorder(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                         const int *priority, const int *direction);
QVR_API int QVRgetorder(QVRCENVptr env, QVRCLPptr lp, int *cnt, int *indices, int *priority,
                        int *direction, int ordspace, int *surplus);
QVR_API int QVRcopymipstart(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                            const double *values);
QVR_API int QVRgetmipstart(QVRCENVptr env, QVRCLPptr lp, int *cnt, int *indices, double *values,
                           int mipstartspace, int *surplus);
/* User cuts and lazy constraints: rows appended to the problem's two pools. The getters
 * return the pool's own arrays, which stay valid until the pool changes (rows added, the pool
 * freed, columns deleted) or the problem is freed. */
QVR_API int QVRaddusercuts(QVRENVptr env, QVRLPptr lp, int rcnt, int nzcnt, const double *rhs,
                           const char *sense, const int *rmatbeg, const int *rmatind,
                           const double *rmatval);
QVR_API int QVRaddlazyconstraints(QVRENVptr env, QVRLPptr lp, int rcnt, int nzcnt,
                                  const double *rhs, const char *sense, const int *rmatbeg,
                                  const int *rmatind, const double *rmatval);
QVR_API int QVREgetusercuts(QVRCENVptr env, QVRCLPptr lp, int *rcnt, int *nzcnt, double **rhs,
                            char **sense, int **rmatbeg, int **rmatind, double **rmatval);
QVR_API int QVREgetlazyconstraints(QVRCENVptr env, QVRCLPptr lp, int *rcnt, int *nzcnt,
                                   double **rhs, char **sense, int **rmatbeg, int **rmatind,
                                   double **rmatval);
/* SOS, priority-order and MIP-start files. QVRsosread allocates its outputs (free them with
 * QVRfree); QVRordread fills caller arrays of ncols entries. */
QVR_API int QVRsosread(QVRENVptr env, const char *filename, int ncols, char **colname,
                       int *numsos_p, int *numsosnz_p, char **sostype_p, int **sospri_p,
                       int **sosbeg_p, int **sosind_p, double **soswt_p);
QVR_API int QVRordread(QVRENVptr env, const char *filename, int ncols, char **colname, int *cnt,
                       int *indices, int *priority, int *direction);
QVR_API int QVRsoswrite(QVRENVptr env, QVRLPptr lp, const char *filename);
QVR_API int QVRordwrite(QVRENVptr env, QVRLPptr lp, const char *filename);
QVR_API int QVRmstwrite(QVRENVptr env, QVRLPptr lp, const char *filename);
QVR_API int QVRreadcopysos(QVRENVptr env, QVRLPptr lp, const char *filename);
QVR_API int QVRreadcopyorder(QVRENVptr env, QVRLPptr lp, const char *filename);
QVR_API int QVRreadcopymipstart(QVRENVptr env, QVRLPptr lp, const char *filename);
/* Tree files: the state of a stopped branch-and-cut run, written from the problem after a MIP
 * optimisation and read back into the same model, so that QVRmipopt with ADVIND 1 continues
 * the search. A name ending in ".gz" is compressed; the reader tries ".tre" appended when the
 * name does not open. */
QVR_API int QVRtreewrite(QVRENVptr env, QVRLPptr lp, const char *filename);
QVR_API int QVRreadcopytree(QVRENVptr env, QVRLPptr lp, const char *filename);
/* Results of the last MIP optimisation, values in the problem's objective sense: the
 * incumbent's column values and objective (3017 without an incumbent), the best bound of the
 * tree, the cutoff, and the run's counters (1217 when no MIP optimisation ran since the last
 * change). A counter is 0 after an error, QVRgetnodeint -1. QVRgetmipslack is with the
 * solution queries, QVRgetmipqconstrslack with the quadratic constraints. */
QVR_API int QVRgetmipx(QVRENVptr env, QVRLPptr lp, double *x, int begin, int end);
QVR_API int QVRgetmipobjval(QVRENVptr env, QVRLPptr lp, double *objval);
QVR_API int QVRgetbestobjval(QVRENVptr env, QVRLPptr lp, double *objval);
QVR_API int QVRgetcutoff(QVRENVptr env, QVRLPptr lp, double *cutoff);
QVR_API int QVRgetmipitcnt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRgetnodecnt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRgetnodeleftcnt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRgetnodeint(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRgetgenclqcnt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRgetclqcnt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRgetcovcnt(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRgetsubstat(QVRENVptr env, QVRLPptr lp);
QVR_API int QVRgetsubmethod(QVRENVptr env, QVRLPptr lp);
/* end of MIP data */

/* ---- Quadratic objective (model/quadratic.cpp, model/qp_query.cpp) --------------------- */
/* Q is given column-wise over the structural columns, both triangles: column j's entries lie
   at qmatbeg[j] .. qmatbeg[j]+qmatcnt[j]-1 of qmatind (rows) and qmatval. */
QVR_API int QVRcopyquad(QVRENVptr env, QVRLPptr lp, const int *qmatbeg, const int *qmatcnt,
                        const int *qmatind, const double *qmatval);
QVR_API int QVRcopyqpsep(QVRENVptr env, QVRLPptr lp, const double *qsepvec);
QVR_API int QVRgetnumqpnz(QVRCENVptr env, QVRCLPptr lp);
QVR_API int QVRgetnumquad(QVRCENVptr env, QVRCLPptr lp);
QVR_API int QVRgetqpcoef(QVRCENVptr env, QVRCLPptr lp, int rownum, int colnum, double *coef);
QVR_API int QVRgetquad(QVRCENVptr env, QVRCLPptr lp, int *nzcnt, int *qmatbeg, int *qmatind,
                       double *qmatval, int qmatspace, int *surplus, int begin, int end);
QVR_API int QVRchgqpcoef(QVRENVptr env, QVRLPptr lp, int i, int j, double newvalue);
/* A unit direction x (one value per structural column) along which the objective's quadratic
   part has the wrong sign for the objective sense: x'Qx < 0 when minimising, > 0 when
   maximising. 5014 when none is found (x then zero). */
QVR_API int QVRqpindefcertificate(QVRENVptr env, QVRLPptr lp, double *x);
/* Q-only files (default extension ".qp"): a NAME line, a QMATRIX (or QUADOBJ: one triangle)
   section of "column row value" lines and ENDATA. QVRqpread resolves the file's names against
   colnames (numcols entries; a NULL entry stands for "x<j+1>") and returns library-allocated
   column-wise arrays over colspace columns; *qmatspace is the extra room wanted on entry and
   the entries qmatind and qmatval hold on return. QVRqpwrite writes lp's Q (times the
   objective sense); QVRreadcopyqp reads a file against lp's column names and installs its Q. */
QVR_API int QVRqpread(QVRENVptr env, const char *filename, int numcols, int colspace,
                      char **colnames, int **qmatbeg, int **qmatcnt, int **qmatind,
                      double **qmatval, int *qmatspace);
QVR_API int QVRqpwrite(QVRENVptr env, QVRLPptr lp, const char *filename);
QVR_API int QVRreadcopyqp(QVRENVptr env, QVRLPptr lp, const char *filename);

/* ---- Quadratic constraints (model/qconstraint*.cpp) ------------------------------------ */
/* One constraint a'x + x'Qx <= rhs (sense 'L') or >= rhs ('G'): linnzcnt linear entries and
   quadnzcnt triples (quadrow[k], quadcol[k], quadval[k]), each standing for
   quadval[k] * x[quadrow[k]] * x[quadcol[k]]. Constraints are numbered from 0 in the order
   added; lname NULL leaves one unnamed. QVRgetqconstr returns a constraint as stored: each
   triple with row >= column, repeated pairs merged, sorted by column then row. */
QVR_API int QVRaddqconstr(QVRENVptr env, QVRLPptr lp, int linnzcnt, int quadnzcnt, double rhs,
                          char sense, const int *linind, const double *linval,
                          const int *quadrow, const int *quadcol, const double *quadval,
                          const char *lname);
QVR_API int QVRdelqconstrs(QVRENVptr env, QVRLPptr lp, int begin, int end);
QVR_API int QVRgetnumqconstrs(QVRCENVptr env, QVRCLPptr lp);
QVR_API int QVRgetqconstrindex(QVRCENVptr env, QVRCLPptr lp, const char *lname, int *index_p);
QVR_API int QVRgetqconstr(QVRCENVptr env, QVRCLPptr lp, int *linnzcnt_p, int *quadnzcnt_p,
                          double *rhs_p, char *sense_p, int *linind, double *linval,
                          int linspace, int *linsurplus_p, int *quadrow, int *quadcol,
                          double *quadval, int quadspace, int *quadsurplus_p, int which);
QVR_API int QVRgetqconstrname(QVRCENVptr env, QVRCLPptr lp, char *buf, int bufspace,
                              int *surplus_p, int which);
/* rhs - (a'x + x'Qx) of constraints begin..end at the stored solution, at the caller's x (all
   constraints), at a MIP's incumbent; QVRgetxqxax gives a'x + x'Qx at the solution (a MIP's
   incumbent). */
QVR_API int QVRgetqconstrslack(QVRENVptr env, QVRLPptr lp, double *slack, int begin, int end);
QVR_API int QVRqconstrslackfromx(QVRENVptr env, QVRLPptr lp, const double *x, double *slack);
QVR_API int QVRgetmipqconstrslack(QVRENVptr env, QVRLPptr lp, double *slack, int begin,
                                  int end);
QVR_API int QVRgetxqxax(QVRENVptr env, QVRLPptr lp, double *xqxax, int begin, int end);

/* ---- Pricing weights, Farkas certificates and rays (linalg/certificates.cpp) ------------ */
/* Weights of rcnt rows (rmatbeg has rcnt + 1 entries; rmatind internal column indices):
 * dpriind 2 steepest edge over the basic columns, 3 the full weight. */
QVR_API int QVRgetweight(QVRENVptr env, QVRLPptr lp, int rcnt, const int *rmatbeg,
                         const int *rmatind, const double *rmatval, double *weight, int dpriind);
/* After the dual simplex proved the problem infeasible: y (m entries) with y_i <= 0 on 'L'
 * rows and y_i >= 0 on 'G' rows, and proof = y^T b minus the largest y^T A x over the bounds
 * (positive for a valid proof). Either pointer may be NULL. */
QVR_API int QVRdualfarkas(QVRENVptr env, QVRLPptr lp, double *y, double *proof);
/* After a run that ended unbounded: z (n entries) a direction along which the objective
 * improves without limit. */
QVR_API int QVRgetray(QVRENVptr env, QVRLPptr lp, double *z);
/* end of pricing weights, Farkas certificates and rays */

/* ---- Node-time MIP callbacks (mip/mcb_*.cpp) -------------------------------------------- */
/* Each callback gets (env, cbdata, wherefrom, cbhandle, ...) and returns 0, or a nonzero
 * value that ends the search (an error code of 1000 or more as it is, any other value as
 * 1006). It stores 0 (proceed), 1 (abort) or 2 (use its own result) through useraction_p.
 * cbdata is valid only inside the call, on the calling thread; with several search threads
 * the callbacks run concurrently and must not wait on other search threads. */
typedef int (*QVRBranchCallbackFn)(QVRENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                   int brtype, int sos, int nodecnt, int bdcnt,
                                   const double *nodeest, const int *nodebeg,
                                   const int *indices, const char *lu, const int *bd,
                                   int *useraction_p);
typedef int (*QVRNodeCallbackFn)(QVRENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                 int *nodeindex, int *useraction_p);
typedef int (*QVRHeuristicCallbackFn)(QVRENVptr env, void *cbdata, int wherefrom,
                                      void *cbhandle, double *objval_p, double *x,
                                      int *checkfeas_p, int *useraction_p);
typedef int (*QVRCutCallbackFn)(QVRENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                int *useraction_p);
typedef int (*QVRSolveCallbackFn)(QVRENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                  int *useraction_p);
typedef int (*QVRIncumbentCallbackFn)(QVRENVptr env, void *cbdata, int wherefrom,
                                      void *cbhandle, double objval, double *x,
                                      int *isfeas_p, int *useraction_p);
/* No cbdata: the node's sequence number and the handle its creator attached (or NULL); the
 * return value is ignored. */
typedef int (*QVRDeleteNodeCallbackFn)(QVRENVptr env, int wherefrom, void *cbhandle,
                                       int seqnum, void *handle);

/* Registration: 0, or 1002 (not reported) for a bad environment; NULL unregisters. A function
 * takes effect at the next optimisation, a handle at once. The getters set both outputs to
 * NULL for a bad environment. */
QVR_API int QVRsetbranchcallbackfunc(QVRENVptr env, QVRBranchCallbackFn fn, void *cbhandle);
QVR_API int QVRsetbranchnosolncallbackfunc(QVRENVptr env, QVRBranchCallbackFn fn,
                                           void *cbhandle);
QVR_API int QVRsetcutcallbackfunc(QVRENVptr env, QVRCutCallbackFn fn, void *cbhandle);
QVR_API int QVRsetnodecallbackfunc(QVRENVptr env, QVRNodeCallbackFn fn, void *cbhandle);
QVR_API int QVRsetheuristiccallbackfunc(QVRENVptr env, QVRHeuristicCallbackFn fn,
                                        void *cbhandle);
QVR_API int QVRsetincumbentcallbackfunc(QVRENVptr env, QVRIncumbentCallbackFn fn,
                                        void *cbhandle);
QVR_API int QVRsetsolvecallbackfunc(QVRENVptr env, QVRSolveCallbackFn fn, void *cbhandle);
QVR_API int QVRsetdeletenodecallbackfunc(QVRENVptr env, QVRDeleteNodeCallbackFn fn,
                                         void *cbhandle);
QVR_API void QVRgetbranchcallbackfunc(QVRCENVptr env, QVRBranchCallbackFn *fn, void **cbhandle);
QVR_API void QVRgetbranchnosolncallbackfunc(QVRCENVptr env, QVRBranchCallbackFn *fn,
                                            void **cbhandle);
QVR_API void QVRgetcutcallbackfunc(QVRCENVptr env, QVRCutCallbackFn *fn, void **cbhandle);
QVR_API void QVRgetnodecallbackfunc(QVRCENVptr env, QVRNodeCallbackFn *fn, void **cbhandle);
QVR_API void QVRgetheuristiccallbackfunc(QVRCENVptr env, QVRHeuristicCallbackFn *fn,
                                         void **cbhandle);
QVR_API void QVRgetincumbentcallbackfunc(QVRCENVptr env, QVRIncumbentCallbackFn *fn,
                                         void **cbhandle);
QVR_API void QVRgetsolvecallbackfunc(QVRCENVptr env, QVRSolveCallbackFn *fn, void **cbhandle);
QVR_API void QVRgetdeletenodecallbackfunc(QVRCENVptr env, QVRDeleteNodeCallbackFn *fn,
                                          void **cbhandle);

/* Items of QVRgetcallbacknodeinfo and QVRgetcallbackseqinfo. */
#define QVR_CALLBACK_INFO_NODE_SIINF        201   /* double */
#define QVR_CALLBACK_INFO_NODE_NIINF        202   /* int */
#define QVR_CALLBACK_INFO_NODE_ESTIMATE     203   /* double */
#define QVR_CALLBACK_INFO_NODE_DEPTH        204   /* int */
#define QVR_CALLBACK_INFO_NODE_OBJVAL       205   /* double */
#define QVR_CALLBACK_INFO_NODE_TYPE         206   /* char */
#define QVR_CALLBACK_INFO_NODE_VAR          207   /* int */
#define QVR_CALLBACK_INFO_NODE_SOS          208   /* int */
#define QVR_CALLBACK_INFO_NODE_SEQNUM       209   /* int */
#define QVR_CALLBACK_INFO_NODE_USERHANDLE   210   /* void * */
#define QVR_CALLBACK_INFO_NODE_NODENUM      211   /* int */
/* Items of QVRgetcallbacksosinfo. */
#define QVR_CALLBACK_INFO_SOS_TYPE          240   /* char */
#define QVR_CALLBACK_INFO_SOS_SIZE          241   /* int */
#define QVR_CALLBACK_INFO_SOS_IS_FEASIBLE   242   /* int */
#define QVR_CALLBACK_INFO_SOS_PRIORITY      243   /* int */
#define QVR_CALLBACK_INFO_SOS_MEMBER_INDEX  244   /* int */
#define QVR_CALLBACK_INFO_SOS_MEMBER_REFVAL 246   /* double */
#define QVR_CALLBACK_INFO_SOS_NUM           247   /* int */

/* Context functions, for use inside a MIP callback with the cbdata and wherefrom it received.
 * They read the presolved problem the search solves (QVR_PARAM_MIPCBREDLP 1) or the original
 * one (0). Ranges begin..end are column ranges of that problem. */
QVR_API int QVRgetcallbacknodelp(QVRENVptr env, void *cbdata, int wherefrom, QVRLPptr *nodelp_p);
QVR_API int QVRgetcallbacknodeinfo(QVRENVptr env, void *cbdata, int wherefrom, int nodeindex,
                                   int whichinfo, void *result_p);
QVR_API int QVRgetcallbackseqinfo(QVRENVptr env, void *cbdata, int wherefrom, int seqid,
                                  int whichinfo, void *result_p);
QVR_API int QVRgetcallbacksosinfo(QVRENVptr env, void *cbdata, int wherefrom, int sosindex,
                                  int member, int whichinfo, void *result_p);
QVR_API int QVRgetcallbacknodex(QVRENVptr env, void *cbdata, int wherefrom, double *x,
                                int begin, int end);
QVR_API int QVRgetcallbacknodeobjval(QVRENVptr env, void *cbdata, int wherefrom,
                                     double *objval_p);
QVR_API int QVRgetcallbackctype(QVRENVptr env, void *cbdata, int wherefrom, char *xctype,
                                int begin, int end);
QVR_API int QVRgetcallbackorder(QVRENVptr env, void *cbdata, int wherefrom, int *priority,
                                int *direction, int begin, int end);
QVR_API int QVRgetcallbackpseudocosts(QVRENVptr env, void *cbdata, int wherefrom,
                                      double *uppc, double *downpc, int begin, int end);
QVR_API int QVRgetcallbackincumbent(QVRENVptr env, void *cbdata, int wherefrom, double *x,
                                    int begin, int end);
QVR_API int QVRgetcallbacknodeintfeas(QVRENVptr env, void *cbdata, int wherefrom, int *feas,
                                      int begin, int end);
QVR_API int QVRgetcallbackgloballb(QVRENVptr env, void *cbdata, int wherefrom, double *lb,
                                   int begin, int end);
QVR_API int QVRgetcallbackglobalub(QVRENVptr env, void *cbdata, int wherefrom, double *ub,
                                   int begin, int end);
QVR_API int QVRgetcallbacknodelb(QVRENVptr env, void *cbdata, int wherefrom, double *lb,
                                 int begin, int end);
QVR_API int QVRgetcallbacknodeub(QVRENVptr env, void *cbdata, int wherefrom, double *ub,
                                 int begin, int end);
QVR_API int QVRgetcallbacklp(QVRENVptr env, void *cbdata, int wherefrom, QVRCLPptr *lp_p);
QVR_API int QVRgetcallbacknodestat(QVRENVptr env, void *cbdata, int wherefrom,
                                   int *nodestat_p);
/* The rows the search attached to proposed child i: space 0 measures (1207 unreported and
 * *surplus_p = -nonzeros). */
QVR_API int QVRgetcallbackbranchconstraints(QVRENVptr env, void *cbdata, int wherefrom,
                                            int which, int *cuts_p, int *nzcnt_p, double *rhs,
                                            char *sense, int *rmatbeg, int *rmatind,
                                            double *rmatval, int rmatsz, int *surplus_p);

/* From the cut callback (wherefrom 106 only): a row valid for the whole problem, or for the
 * subtree of the current node ('L', 'E' or 'G'). */
QVR_API int QVRcutcallbackadd(QVRENVptr env, void *cbdata, int wherefrom, int nzcnt, double rhs,
                              int sense, const int *cutind, const double *cutval);
QVR_API int QVRcutcallbackaddlocal(QVRENVptr env, void *cbdata, int wherefrom, int nzcnt,
                                   double rhs, int sense, const int *cutind,
                                   const double *cutval);
/* From the branch callbacks: one child each call (at most two per call), by bound changes
 * ('L', 'U', 'B' with integer values) and/or rows; *seqnum_p its sequence number, -1 on
 * failure. */
QVR_API int QVRbranchcallbackbranchgeneral(QVRENVptr env, void *cbdata, int wherefrom,
                                           double nodeest, int varcnt, const int *varind,
                                           const char *varlu, const int *varbd, int rcnt,
                                           int nzcnt, const double *rhs, const char *sense,
                                           const int *rmatbeg, const int *rmatind,
                                           const double *rmatval, void *userhandle,
                                           int *seqnum_p);
QVR_API int QVRbranchcallbackbranchbds(QVRENVptr env, void *cbdata, int wherefrom,
                                       double nodeest, int cnt, const int *indices,
                                       const char *lu, const int *bd, void *userhandle,
                                       int *seqnum_p);
QVR_API int QVRbranchcallbackbranchconstraints(QVRENVptr env, void *cbdata, int wherefrom,
                                               double nodeest, int rcnt, int nzcnt,
                                               const double *rhs, const char *sense,
                                               const int *rmatbeg, const int *rmatind,
                                               const double *rmatval, void *userhandle,
                                               int *seqnum_p);
/* end of node-time MIP callbacks */

#ifdef __cplusplus
}
#endif

#endif
