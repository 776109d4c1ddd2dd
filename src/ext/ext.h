// Extension constraints on a problem: the registry of their types in the environment's table,
// and adding, deleting and copying the objects of a problem together with the rows, columns
// and special ordered sets their linearisations add. The records themselves are the model's
// (model/lin_container.h); the type record's layout is the environment's (env/lin_types.h).
#pragma once

#include "env/lin_types.h"
#include "model/lin_container.h"

// ---- Type registry -----------------------------------------------------------------------

// Stores a new type record with the seven given slots (the others empty) at index, growing
// the table to index + 1 slots (new slots NULL) and replacing a record already there. 0,
// QVRERR_BAD_ARGUMENT for a negative index, or QVRERR_NO_MEMORY with the table as it was.
int lin_type_register(Environment *env, int index, decltype(LinTypeRecord::after_add) after_add,
                      decltype(LinTypeRecord::build_data) build_data,
                      decltype(LinTypeRecord::free_data) free_data,
                      decltype(LinTypeRecord::linearise) linearise,
                      decltype(LinTypeRecord::check_infeasible) check_infeasible,
                      decltype(LinTypeRecord::sav_write) sav_write,
                      decltype(LinTypeRecord::sav_read) sav_read);
// Sets the cut, global-bound and fixing slots of the type at index; QVRERR_BAD_ARGUMENT with
// nothing changed when the table has no type there.
int lin_type_set_cut_callback(Environment *env, int index,
                              decltype(LinTypeRecord::separate_cuts) separate_cuts,
                              decltype(LinTypeRecord::global_bounds) global_bounds,
                              decltype(LinTypeRecord::propagate_fixing) propagate_fixing);
// Registers the built-in type 1, the disjunctive constraint, in a new environment's table;
// 0 or QVRERR_NO_MEMORY.
int lin_register_builtin_types(Environment *env);

// ---- Objects on a problem ----------------------------------------------------------------

// Adds a copy of object to the problem (whose container must exist: QVRERR_NULL_POINTER
// otherwise): to the children of the object being linearised when one is, else to the
// container's objects. Gives the problem all-'C' column types and MIP data when it has none.
// With linearise set and a linearise slot the type adds its rows, columns and sets; the
// outermost object records where they begin and how many there are. Then the type's after_add
// and the container's flags. Handle checks first (QVRERR_NO_ENVIRONMENT, QVRERR_NO_PROBLEM,
// QVRERR_NOT_ONE_PROBLEM). A failure takes the copy out again, with what the outermost
// object's linearisation added.
int lin_add_object(Environment *env, Problem *lp, const LinObject *object, int linearise);
// With delete_added set, deletes the columns, rows and sets the object's linearisation added
// (later objects' recorded positions move down with them, and each count becomes 0 once its
// items are gone); then frees the object with its children and clears *object. The caller
// takes it out of its list. A failing deletion's status stops it with the object kept (what
// is left of its items still recorded), so that the caller can delete it again or free it.
int lin_delete_object(Environment *env, Problem *lp, LinObject **object, int delete_added);
// Deletes every object in list order (lin_delete_object), stopping at the first failure, then
// frees the container with the objects left; the first failure's status.
int lin_delete_all(Environment *env, Problem *lp, int delete_added);
// Replaces dst's extension constraints by copies of src's objects, not linearised again (dst
// holds their rows and columns already). Handle checks as lin_add_object. On failure dst's
// extension constraints are all deleted and the failure's status returned.
int lin_container_clone(Environment *env, Problem *dst, const LinContainer *src);
// Deletes the object at 0-based position index of the container with what it added (kept on
// failure); 0 and nothing deleted for an index outside the list, QVRERR_BAD_ARGUMENT without a
// container.
int lin_delete_at(Environment *env, Problem *lp, int index);
// Deletes the objects whose delstat is 1 with what they added (delstat -1), and gives the
// others their new positions. Nothing without MIP data or container. On failure every
// extension constraint is deleted with what it added and the failure's status returned.
int lin_delete_set(Environment *env, Problem *lp, int *delstat);

// ---- The MIP code's and presolve's questions ------------------------------------------------

// Turns the type 'C' of every column referred to by an object of a type above 0 (top-level
// objects and, recursively, their children of a type above 0) into 'c', so that the search
// treats these columns apart; other types stay. 0 (also for a NULL container).
int lin_mark_columns(Environment *env, const LinContainer *container, char *ctype);
// Turns the types of the columns lin_mark_columns visits back to upper case.
void lin_unmark_columns(Environment *env, const LinContainer *container, char *ctype);
// Gives every object (and, recursively, child) whose level is -1 the largest of value[j] over
// the columns j it refers to; it stays -1 without references. Nothing for NULL values. 0.
int lin_compute_levels(Environment *env, LinContainer *container, const int *value);
// The column references of the top-level objects and their direct children; *status 0.
int lin_count_var_refs(Environment *env, const LinContainer *container, int *status);
// Adds 2 to the protection byte (of n) of every column that an object or child refers to with
// the protect flag, where the byte is below 2. 0.
int lin_protect_columns(const LinContainer *container, unsigned char *protect, int n);
