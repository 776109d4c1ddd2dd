// Names of rows and columns for messages and files when a problem carries none, and the
// small C-runtime services exported for callers in other languages.
#pragma once

#include "qovra.h"

struct Environment;

// The value at or beyond which a parameter bound means no limit.
constexpr double kBigReal = 1e75;

// Name of column index of count: names[index] when a name array is given; else the
// environment's column-name function's result (called with the column-name buffer); else
// "x" followed by index + 1 in the column-name buffer. The empty text for an index outside
// 0..count-1. A buffer result stays valid until the next call on the same environment.
const char *names_default_column(Environment *env, const char **names, int count, int index);
// The same for rows: the row-name function, the row-name buffer and "c".
const char *names_default_row(Environment *env, const char **names, int count, int index);

// Installs the functions that name unnamed columns, rows and quadratic constraints.
void names_set_functions(Environment *env, void *userdata, QVRNameFn column_fn,
                         QVRNameFn row_fn, QVRNameFn qc_fn);
// Sets a process environment variable from "NAME=value"; 0, or -1 for a malformed setting
// or a failure of the runtime.
int util_put_env(const char *setting);
