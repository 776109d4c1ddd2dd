// The environment's table of extension-constraint types. Each registered type is a record of
// fourteen function slots through which the library reaches the type's behaviour; an empty
// slot (NULL) means the framework skips that step. The table belongs to the environment: it is
// freed when the environment is destroyed, and a child environment is made with its own copy
// of its parent's table. The records are plain memory: freeing one frees nothing else.
#pragma once
#include <cstdint>
#include <cstdio>

struct Environment;
struct Problem;
struct LinObject;
struct LinColumnEntry;
struct CallbackInfo;
struct MipContext;
struct BoundChangeList;

struct LinTypeRecord {
    // 1: frees what build_data made (the type data passed).
    void (*free_data)(void *data);
    // 2: after the object was added (and linearised) to the problem; a status.
    int (*after_add)(Environment *env, Problem *lp, LinObject *object);
    // 3: builds the object's type data from a source record into *data (an existing object's
    // type data serves as the source when objects are copied); a status.
    int (*build_data)(Environment *env, LinObject *object, const void *source, void **data);
    // 4: adds the object's rows, columns and special ordered sets to the problem; a status.
    int (*linearise)(Environment *env, Problem *lp, LinObject *object);
    // 5, 6, 8: the evaluation entries of the MIP search (used only together).
    int (*entry_count)(LinObject *object, int *count);
    int (*entries_to_update)(Problem *lp, LinObject *object, const double *x, double tol,
                             int *list, int *length);
    // 7: a branching score; proposed children are left in the callback information.
    double (*branch_score)(Environment *env, LinObject *object, int kind, CallbackInfo *info,
                           double *second, int *children, int *status);
    int (*evaluate_entries)(Environment *env, Problem *lp, LinObject *object, int count,
                            const int *index, const char *ctype, double tol, double *lower,
                            double *upper, int iteration_limit);
    // 9: positive when x violates the object, with *violation its measure.
    int (*check_infeasible)(Problem *lp, LinObject *object, const double *x, double tol,
                            double *violation);
    // 10: cuts at a node of the search; a status.
    int (*separate_cuts)(Environment *env, LinObject *object, int context_kind,
                         CallbackInfo *info, int limit, int skip);
    // 11: global bound changes derived by the object; a status.
    int (*global_bounds)(Environment *env, Problem *lp, MipContext *context, LinObject *object,
                         BoundChangeList *changes);
    // 12: bound changes following a fixed column; *stop set to end the propagation.
    int (*propagate_fixing)(Environment *env, LinObject *object, CallbackInfo *info,
                            BoundChangeList *changes, LinColumnEntry *fixed, int *stop);
    // 13, 14: the type's record in a binary model file; read stores the object's type data.
    int (*sav_write)(FILE *out, LinObject *object);
    int (*sav_read)(FILE *in, int swap, LinObject *object);
};

// Copies the parent's type table into child (which has none); 0 or QVRERR_NO_MEMORY with the
// child's table left empty.
int env_copy_lin_types(Environment *child, const Environment *parent);
// Frees every record of the table (NULL slots allowed) and the table.
void env_free_lin_types(Environment *env);
