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

// Registers the built-in types in env's type table, growing it; 0 or 1001. The table is freed
// with the environment.
int lin_register_builtin_types(Environment *env);
// The registered type of the id, NULL when there is none; the first lookup on an environment
// registers the built-in types (*status 1001 when that fails).
const LinTypeRecord *lin_type_find(Environment *env, int type_id, int *status);
void lin_type_free(LinTypeRecord **type);

struct Problem;

// The extension constraints of a problem (field lin of its LpData), in one allocation freed
// with the problem: the rows and columns their linearisations use, which deletions must keep.
struct LinContainer {
    int count;          // extension constraints held
    int row_refs;       // rows that belong to linearisations
    int col_refs;       // columns the constraints reference
    int refs[1];        // row_refs row indices, then col_refs column indices
};

// Deletion guards: 1003 when a deleted row (column) belongs to an extension constraint, with
// nothing changed; otherwise the references are renumbered and 0 returned.
int lin_guard_delrows(Environment *env, Problem *lp, LinContainer *c, int begin, int end);
int lin_guard_delsetrows(Environment *env, Problem *lp, LinContainer *c, const int *newindex);
int lin_guard_delcols(Environment *env, Problem *lp, LinContainer *c, int begin, int end);
int lin_guard_delsetcols(Environment *env, Problem *lp, LinContainer *c, const int *newindex);
