// Extension constraints: the registry of constraint types with their callback tables.
#pragma once
#include <cstdint>

#include "model/lin_container.h"

struct Environment;

// One registered extension-constraint type. The callbacks arrive with the extension-
// constraint subsystem; type 1 is the built-in disjunctive constraint.
struct LinTypeRecord {
    int32_t type_id;    // 1 for the disjunctive constraint
    const char *name;   // static text
};

// Registers the built-in types in env's type table, growing it; 0 or QVRERR_NO_MEMORY. The table is
// freed with the environment.
int lin_register_builtin_types(Environment *env);
// The registered type of the id, NULL when there is none; the first lookup on an environment
// registers the built-in types (*status QVRERR_NO_MEMORY when that fails).
const LinTypeRecord *lin_type_find(Environment *env, int type_id, int *status);
void lin_type_free(LinTypeRecord **type);

struct Problem;

// The number of extension constraints of a problem (0 without any).
int lin_count(const Problem *lp);
// Total column references of the problem's extension constraints (0 without any).
int lin_count_var_refs(const Problem *lp);
// Gives dst copies of src's extension constraints; 0 at once when src has none, else
// QVRERR_NO_MEMORY when the copy cannot be made (dst keeps what it had).
int lin_container_clone(Problem *dst, const Problem *src);
