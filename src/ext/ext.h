// Extension constraints: the registry of constraint types with their callback tables.
#pragma once
#include <cstdint>

struct Environment;

// One registered extension-constraint type. The callbacks arrive with the extension-
// constraint subsystem; type 1 is the built-in disjunctive constraint.
struct LinTypeRecord {
    int32_t type_id;    // 1 for the disjunctive constraint
    const char *name;   // static text
};

// Registers the built-in types in env's type table, growing it; 0 or 1001.
int lin_register_builtin_types(Environment *env);
void lin_type_free(LinTypeRecord **type);
