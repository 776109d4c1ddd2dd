// Parameter files: text files holding the parameters that differ from their defaults, one
// "name value" line each after a version header. A file is parsed whole into a
// ParamFileList before anything is applied, so a faulty file changes nothing.
#pragma once
#include <cstdint>

struct Environment;

struct ParamFileList {
    int32_t count;          // entries parsed so far, <= capacity
    int32_t capacity;       // room in the five entry arrays; starts at 10
    int32_t *numbers;       // parameter number of each entry
    int32_t *types;         // ParamType of each entry
    int32_t *int_values;    // value of an integer entry
    double *dbl_values;     // value of a double entry
    char **str_values;      // value of a string entry: points into pool
    char *pool;             // string values with their terminators, one after another
    int32_t pool_capacity;  // bytes of pool; starts at 10
    int32_t pool_used;      // bytes of pool in use, <= pool_capacity
};

// A new list with room for 10 entries and 10 pool bytes; QVRERR_NO_MEMORY when any allocation fails
// (the partial record is still handed back in *out, for the caller to free).
int prm_file_list_new(ParamFileList **out);
// Entry arrays to room for 2 x capacity + 20 entries; capacity changes only when all five grew.
int prm_file_list_grow(ParamFileList *list);
// Pool to bytes_needed + 2 x pool capacity; the string entries follow it. QVRERR_NO_MEMORY leaves
// it as it was.
int prm_file_list_grow_strings(ParamFileList *list, int bytes_needed);
void prm_file_list_free(ParamFileList **list);
// Parses the file (default extension ".prm", compressed names through gzip) into a new list in
// *list (a list already there is freed first). Errors with a line number are printed here and
// returned negated; QVRERR_BAD_PARAM_NAME, QVRERR_BAD_PARAM_NUM, QVRERR_PARAM_TOO_SMALL,
// QVRERR_PARAM_TOO_BIG and QVRERR_NO_MEMORY are returned positive, unprinted. The list stays in
// *list, partial when the status is not 0.
int prm_file_parse(Environment *env, const char *filename, ParamFileList **list);
// Writes the parameters that differ from their defaults to filename (QVRERR_NO_FILENAME without a
// name, QVRERR_FAIL_OPEN_WRITE when the file cannot be written, printed with the name).
int prm_write_file(Environment *env, const char *filename);
// Resets every parameter to its default, then applies the file's values; a file that does
// not parse changes nothing.
int prm_read_file(Environment *env, const char *filename);
