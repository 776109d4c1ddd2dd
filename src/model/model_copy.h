// What copying a whole model into a problem and building a problem from a model record share:
// the checks that decide whether arrays can be a model at all, and the layout of name stores.
#pragma once
#include <cstdint>

struct Environment;

// The arrays of one whole model as the checks read them; every pointer is the caller's.
struct LpArrays {
    int cols, rows, objsen;          // structural columns, rows, objective sense
    const double *obj, *rhs;         // cols and rows entries
    const char *sense;               // rows entries
    const int *beg, *cnt, *ind;      // cols begins and counts into ind and val
    const double *val, *lb, *ub;     // entries; cols bounds each
    const double *rngval;            // rows entries, or NULL
    char *const *colnames;           // cols names, or NULL
    char *const *rownames;           // rows names, or NULL
};

// What decides whether the arrays can be a model at all, whatever DATACHECK is: the objective
// sense, finite numbers, known sense letters and no missing name. 0 or a status.
int lp_check_model_values(Environment *env, const LpArrays &a);
// Every column's span lies inside the matrix arrays, whose extent (*span) is the end of the
// last column; with entries, every row index lies inside the rows and every value is finite.
// 0 or a status.
int lp_check_column_spans(Environment *env, const LpArrays &a, bool entries, int64_t *span);
// Whether the column lists lie in column order without overlapping, so that entries can be
// moved towards the front of their own column in place.
bool lp_columns_in_order(int cols, const int *beg, const int *cnt);

// Bytes the names of one kind take in a store: one NUL each plus their lengths.
int64_t lp_name_bytes(char *const *names, int n);
// Bytes of a store for count names of bytes bytes, with 17 bytes for every spare item of the
// capacity cap, rounded up to a multiple of 4.
int64_t lp_name_store_size(int64_t bytes, int cap, int count);
// A fresh pointer array of cap entries and a store for count names of bytes bytes and the spare
// items of cap (*storecap its size); 0, QVRERR_NO_MEMORY or ProblemTooLarge with nothing
// allocated.
int lp_fresh_names(char ***names, char **store, int *storecap, int cap, int count,
                   int64_t bytes);
// Lays count names one after another from the start of store.
void lp_lay_names(char **names, char *store, char *const *given, int count);
