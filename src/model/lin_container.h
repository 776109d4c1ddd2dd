// The extension constraints a problem holds (field lin of its LpData): the container of
// objects, the tables through which objects refer to columns, rows and sets, the generic list
// they are kept in, and the guards that keep the tables consistent when rows or columns are
// deleted. An object's behaviour is reached only through its type's record in the
// environment's table (env/lin_types.h); the container holds type indexes, never records.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct LinObject;

// ---- Lists ---------------------------------------------------------------------------------

struct LinListNode {
    void *item;                      // NULL for the sentinel
    LinListNode *next;               // NULL after the last node
    LinListNode *prev;               // NULL before the sentinel
};

// A doubly linked list with a cursor, embedded in the record that holds it (so it never
// moves). Walks are rewind, then has-next/next; removing the current item moves the cursor
// back, so the walk goes on with the next item. Items are never owned by the list.
struct LinList {
    LinListNode sentinel;            // head of the list; item NULL
    LinListNode *tail;               // last node; &sentinel when empty
    LinListNode *cursor;             // node of the item last returned; &sentinel after rewind
    int32_t count;                   // items
};

void lin_list_init(LinList *list);
// Frees every node; the list is empty afterwards.
void lin_list_clear(LinList *list);
void lin_list_rewind(LinList *list);
bool lin_list_has_next(const LinList *list);
// Advances the cursor and returns its item (the caller has asked lin_list_has_next).
void *lin_list_next(LinList *list);
int lin_list_count(const LinList *list);
// Appends after the tail; 0 or QVRERR_NO_MEMORY.
int lin_list_append(LinList *list, void *item);
// Removes the cursor's node; the cursor moves to the previous node. QVRERR_NULL_POINTER when
// the cursor is on the sentinel.
int lin_list_remove(LinList *list);
// Removes the first node holding item; 1 when one was removed, else 0. Moves the cursor.
int lin_list_remove_item(LinList *list, const void *item);

// ---- Column entries and references -------------------------------------------------------

struct LinColumnEntry;

// A column that presolve removed, as a linear form over the reduced problem's columns.
struct LinColumnForm {
    int32_t count;                   // terms
    LinColumnEntry **entries;        // count entries of the reduced column table; owned array
    double *values;                  // count coefficients; owned
    double constant;                 // constant term
};

// What objects know of one position of a table (a column, a row or a set).
struct LinColumnEntry {
    int32_t position;                // index in the problem; -1 once replaced by a form
    int32_t mark;                    // -1; 0 while lin_add_var_refs visits it
    LinList references;              // LinVarRef items, one per referring object (ref->object)
    LinList watchers;                // LinObject items watching fixings of the column
    LinColumnForm *form;             // set when presolve removed the column; owned
};

// Flag bytes of a reference.
enum LinRefFlag : int {
    LIN_REF_PLAIN = 0,               // a plain reference
    LIN_REF_PROTECT = 1,             // protect the column from presolve
    LIN_REF_WATCH = 2,               // watch fixings of the column
};

// One reference between an object and an entry. In an object's reference lists it names the
// entry (object NULL); in an entry's reference list it names the object (entry NULL).
struct LinVarRef {
    uint8_t flags[3];                // by LinRefFlag
    LinColumnEntry *entry;           // the entry referred to (object side)
    LinObject *object;               // the referring object (entry side)
};

// Entries by position plus those taken out of the position array.
struct LinIdTable {
    int32_t count;                   // positions in use, <= capacity
    int32_t capacity;                // slots of entries (at least 12)
    LinColumnEntry **entries;        // per position; NULL where nothing referred to it; owned
    int32_t detached_count;          // entries in detached
    int32_t detached_capacity;       // slots of detached (12 at creation)
    LinColumnEntry **detached;       // entries of deleted or presolved-away positions; owned
};

// The three tables of a container.
enum LinTableKind : int { LIN_TABLE_COLUMNS = 0, LIN_TABLE_ROWS = 1, LIN_TABLE_SETS = 2 };

// The entry at position (created when the slot is empty, the table grown as needed);
// QVRERR_BAD_ARGUMENT for a negative position, QVRERR_NO_MEMORY with the table as it was.
int lin_column_entry_get(LinIdTable *table, int position, LinColumnEntry **out);
// The position an entry stands for (-1 when replaced by a presolved form).
inline int lin_entry_position(const LinColumnEntry *entry) { return entry->position; }

// ---- Objects --------------------------------------------------------------------------------

struct LinContainer;

// A view on linear rows kept in a type's own data, so that presolve can rewrite them. The
// pointers point into the type data, which owns what they point to.
struct LinRowBlock {
    LinObject *owner;                // the object whose type data hold the rows
    int32_t rows;                    // rows of the block
    int *nz_count;                   // address of the entry count
    int *row_starts;                 // rows starts
    LinColumnEntry ***entries;       // address of the entry array (column entries)
    double **values;                 // address of the value array
    double *rhs;                     // rows right-hand sides
};

struct LinObject {
    LinContainer *container;         // the container it was made for
    int32_t cols_before;             // column count when its linearisation began
    int32_t cols_added;              // columns its linearisation added
    int32_t rows_before;             // row count when its linearisation began
    int32_t rows_added;              // rows its linearisation added
    int32_t sets_before;             // set count when its linearisation began (0 without MIP data)
    int32_t sets_added;              // special ordered sets its linearisation added
    LinList children;                // LinObject items added during its linearisation; owned
    LinList refs_second;             // LinVarRef items; made empty, released like references
    LinList references;              // LinVarRef items: the columns referred to, each once
    LinList refs_third;              // LinVarRef items; made empty, released like references
    LinList row_blocks;              // LinRowBlock items; owned
    double *lower_values;            // evaluation values of the MIP search; NULL until used
    double *upper_values;            // the same
    int *entry_states;               // per evaluation entry: 0 unknown, -1 computed; or NULL
    int32_t level;                   // branching level; -1 unset
    int32_t type;                    // index into the environment's type table
    void *type_data;                 // built by the type's build_data, freed by its free_data
};

struct LinContainer {
    int32_t has_branching;           // some object's type has branch_score
    int32_t has_cuts;                // some object's type has separate_cuts
    int32_t has_fixing;              // some object's type has propagate_fixing
    LinObject *linearising;          // the outermost object being linearised, else NULL
    LinObject *deleting;             // the object deleting what it added, else NULL: the
                                     // guards let it delete its own items and references
    LinIdTable *tables[3];           // by LinTableKind; owned
    LinList objects;                 // top-level LinObject items in the order added; owned
};

// The problem's container, made when it has none; 0 or QVRERR_NO_MEMORY with nothing made.
int lin_container_ensure(Environment *env, Problem *lp);
// Frees every object (lin_object_free), the tables with their entries and the container;
// clears *container. Rows and columns the objects added stay in the problem. Takes NULL.
void lin_container_free(Environment *env, LinContainer **container);
// Objects of a container (0 for NULL).
int lin_object_count(const LinContainer *container);
// True when some object refers to column j.
bool lin_column_is_referenced(const LinContainer *container, int j);

// A new object in *out for container: the given level and type, counts 0, empty lists; with a
// source record, the type's build_data makes its type data. 0 or the failing status (build's,
// or QVRERR_NO_MEMORY) with nothing made.
int lin_object_create(Environment *env, LinContainer *container, LinObject **out,
                      const void *source, int level, int type);
// A copy of source (and, recursively, its children) for the problem's container, the type
// data rebuilt by build_data from the source's; 0 or the failing status with nothing made.
int lin_object_copy(Environment *env, Problem *lp, const LinObject *source, LinObject **out);
// Detaches object from every entry it refers to, frees its references, row blocks, children
// (recursively), value arrays and type data (through the type's free_data); clears *object.
void lin_object_free(Environment *env, LinObject **object);
// Adds references of object to the count entries (duplicates and entries already in list
// skipped); each is recorded in its entry, flag byte flag_index set to flag_value, and with
// LIN_REF_WATCH the object is added to (value nonzero) or removed from the entry's watchers.
// list is one of the object's three reference lists. 0 or QVRERR_NO_MEMORY.
int lin_add_var_refs(LinObject *object, LinList *list, LinColumnEntry *const *entries,
                     int count, int flag_index, int flag_value);
// Appends a view on rows of the type data; QVRERR_BAD_ARGUMENT when a pointer is NULL,
// QVRERR_NO_MEMORY.
int lin_row_block_add(LinObject *object, int rows, int *nz_count, int *row_starts,
                      LinColumnEntry ***entries, double **values, double *rhs);
// Raises the container's branching, cut and fixing flags for object and its children.
void lin_mark_types(const Environment *env, LinContainer *container, const LinObject *object);
// Recomputes the three flags over all objects and their children.
void lin_container_mark_types(const Environment *env, LinContainer *container);

// ---- Deletion guards -----------------------------------------------------------------------

// A deletion may not remove a position that an object refers to, nor a column, row or set
// that a top-level object's linearisation added, except through that object's own deletion
// (the container's deleting object, whose references and children's references count as its
// own). The guards run before anything of the deletion changes; once they agree, the tables
// follow the deletion and every object's recorded positions of what it added move with the
// items before them.

// QVRERR_BAD_ARGUMENT when positions begin..end of the kind (those whose newindex is negative,
// for the first n) hold something guarded, else 0; changes nothing. 0 without a container.
int lin_refuse_range(const LinContainer *c, LinTableKind kind, int begin, int end);
int lin_refuse_set(const LinContainer *c, LinTableKind kind, const int *newindex, int n);
// Detaches the entries of positions first..last (position -1) and moves the later ones down;
// QVRERR_BAD_ARGUMENT when last < first or first < 0, QVRERR_NO_MEMORY with nothing changed.
int lin_id_delete_range(LinIdTable *table, int first, int last);
// Moves the entry of each position p to newindex[p] (p < n; the map keeps the order of the
// kept positions), detaching those with a negative new index (and any beyond n); count
// becomes one more than the largest position held. 0 or QVRERR_NO_MEMORY with nothing changed.
int lin_id_renumber(LinIdTable *table, const int *newindex, int n);
// The guards: the refusal above, else the table entries of the deleted positions are
// detached, the others renumbered and the objects' recorded positions moved. 0 without a
// container.
int lin_guard_delrows(Environment *env, Problem *lp, LinContainer *c, int begin, int end);
int lin_guard_delsetrows(Environment *env, Problem *lp, LinContainer *c, const int *newindex);
int lin_guard_delcols(Environment *env, Problem *lp, LinContainer *c, int begin, int end);
int lin_guard_delsetcols(Environment *env, Problem *lp, LinContainer *c, const int *newindex);
// The same for special ordered sets, with the caller's delete flags (nonzero deletes the set)
// over the problem's sets; QVRERR_NO_MEMORY with nothing changed.
int lin_guard_delsetsos(Environment *env, Problem *lp, LinContainer *c, const int *flags);
