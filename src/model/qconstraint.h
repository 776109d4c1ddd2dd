// The quadratic-constraint store: the constraints a'x + x'Qx <= rhs or >= rhs that a problem
// carries beside its rows, one QConstraint each in the problem's QConstraintSet, with an
// optional table of their names. The problem's clone, free, type change and column deletions
// reach the set through the routines here; the file readers build sets through qc_append.
//
// Every constraint is held normalised: each triple (row, column, value) stands for
// value * x[row] * x[column] with row >= column; the triples are sorted by column, then by
// row, and no pair repeats (a user triple (i, j) and a user triple (j, i) become one triple
// holding the sum of both values; values that cancel stay as a zero entry); the linear
// indices are unique, the first occurrence of an index keeping its place.
#pragma once
#include <cstddef>

struct CholFactor;
struct Environment;
struct NameTable;
struct Problem;

struct QConstraint {
    int lin_count;            // entries of the linear part
    int quad_count;           // triples of the quadratic part
    double rhs;               // right-hand side
    char sense;               // 'L' (<=) or 'G' (>=); '?' while the MPS reader completes it
    // The record and its five arrays are one block as qc_init (or qc_place) makes it; a
    // linear part given new arrays later owns them apart (inline_parts says which).
    int *lin_ind;             // lin_count column indices, unique
    double *lin_val;          // lin_count coefficients
    int *quad_row;            // quad_count row indices, quad_row[t] >= quad_col[t]
    int *quad_col;            // quad_count column indices, ascending
    double *quad_val;         // quad_count coefficients of x[row] * x[column]
    unsigned char inline_parts; // kQcLinearInline, kQcPlaced
    // The work state of the conic reformulation; dropped whenever the columns change.
    // The expansion is the symmetric Q in positions of col_list: an off-diagonal triple gives
    // two entries of half its value, a diagonal one one entry; it is made (ordered by column,
    // partners ascending) only while a general Q is factored and freed once it is.
    int expand_count;         // entries of the symmetric expansion; 0 when none
    int *expand_partner;      // expand_count: the other position of each entry
    int *expand_col;          // expand_count: the position each entry is grouped under
    double *expand_val;       // expand_count: value of each entry; owns the expansion's
                              // block, which holds the two arrays above behind the values
    int distinct_cols;        // columns that occur in Q; -1 until indexed
    int dimension;            // problem columns when indexed; -1 until then
    double factor_multiplier; // multiplier of the numeric factorisation; 0 until factored
    int *col_list;            // distinct_cols: the distinct columns, ascending; owned
    int *col_map;             // not made: a column's position is found in col_list by binary
                              // search, so that indexing costs in the terms, not the columns
    CholFactor *factor;       // Cholesky factor of this constraint's Q; owned; NULL until built
};

// Owned by its problem; NULL while the problem has never had a quadratic constraint.
struct QConstraintSet {
    int count;                   // constraints held
    int capacity;                // slots of constraints, > count once any is held
    QConstraint **constraints;   // slots 0..count-1 used, the rest NULL; each owned
    NameTable *names;            // one name per constraint, default letter 'q'; NULL until the
                                 // first constraint added with a name; owned
};

constexpr unsigned char kQcLinearInline = 1;   // lin_ind, lin_val in the record's block
constexpr unsigned char kQcPlaced = 2;         // the block belongs to the caller of qc_place

// A record for the given counts with arrays of those lengths (at least 1 each), rhs 0, sense
// 'L', not indexed nor factored: one allocation holding the record and its five arrays.
// 0 or QVRERR_NO_MEMORY (*out untouched).
int qc_init(int lin_count, int quad_count, QConstraint **out);
// The same record laid out at at, qc_place_bytes(lin_count, quad_count) bytes aligned to 16,
// which stay the caller's: qc_free then frees what the record owns apart (factor, expansion,
// new linear arrays) and leaves the block. For many records in one block.
size_t qc_place_bytes(int lin_count, int quad_count);
QConstraint *qc_place(void *at, int lin_count, int quad_count);
// Frees the record with its factor and arrays; *q becomes NULL. NULL is ignored.
void qc_free(QConstraint **q);
// Gives the linear part new arrays of count entries (at least 1) of its own; lin_count
// becomes 0. 0 or QVRERR_NO_MEMORY (both arrays NULL then).
int qc_linear_room(QConstraint *q, int count);

// Frees any set in *set, then stores a new empty one; 0 or QVRERR_NO_MEMORY (*set is NULL).
int qc_set_create(QConstraintSet **set);
// qc_set_create on the problem's slot, when the problem is given a quadratically
// constrained type.
int qc_set_create_in_problem(Problem *lp);
// Frees the constraints, the pointer array, the name table and the set; *set becomes NULL.
// NULL is ignored.
void qc_set_free(QConstraintSet **set);
void qc_set_free_in_problem(Problem *lp);

// Makes room for n constraints: when n >= capacity the capacity becomes (n + 10) * 1.2
// truncated (13, 27, 44, ... for one append at a time). 0, or QVRERR_NO_MEMORY with the set as
// it was.
int qc_set_reserve(QConstraintSet *set, int n);
// Normalises Q and the linear part of q in place (see the top of this file); every index is
// non-negative. 0 or QVRERR_NO_MEMORY, q unchanged then.
int qc_normalize_q(QConstraint *q);
// Appends one constraint, normalised, with the given arrays copied (either part may be empty
// and its arrays NULL then); indices must be non-negative. name NULL leaves the constraint
// unnamed, or gives it a default name when the set has a name table; the first given name
// creates the table and gives the constraints already held default names ("q1", ...).
// 0, QVRERR_NO_MEMORY or a status of the name table; the set is unchanged on failure.
int qc_append(QConstraintSet *set, int lin_count, int quad_count, double rhs, char sense,
              const int *lin_ind, const double *lin_val, const int *quad_row,
              const int *quad_col, const double *quad_val, const char *name);
// Replaces *dst by a copy of src (NULL for a NULL src) with the same names, or none when src
// has none. On failure *dst is NULL and the status returned.
int qc_set_copy(QConstraintSet **dst, const QConstraintSet *src);
// The source problem's set copied into the destination's slot, whose type is then set from
// its data.
int qc_set_clone(Environment *env, Problem *dst, const Problem *src);
// Deletes constraints begin..end with their names; 0 <= begin <= end < count.
void qc_delete_range(QConstraintSet *set, int begin, int end);
// Frees the factor and the expansion of q and marks it not indexed.
void qc_drop_factor(QConstraint *q);
// Frees the symmetric expansion of q alone (expand_count 0).
void qc_free_expansion(QConstraint *q);

// Column deletion, before the problem's own arrays move: in every constraint the factor is
// dropped, the linear entries and the triples on a deleted column go (a triple with either
// column deleted goes whole) and the others take their new numbers, in their order. The range
// form deletes first..last; the set form the columns whose newindex is -1, newindex giving
// the others their new numbers.
void qc_delete_column_range(Problem *lp, int first, int last);
void qc_delete_column_set(Problem *lp, const int *newindex);

// Whether lp is a valid problem whose set has a name table.
bool qc_has_names(const Problem *lp);
// The name of constraint index for messages and files: the set's name; else the environment's
// quadratic-constraint name function's result; else "q" and index + 1 in the environment's
// name buffer (valid until the next call on the environment).
const char *qc_name(Environment *env, const Problem *lp, int index);
// rhs - (a'x + x'Qx) of q at x, summed in extended precision.
void qc_slack(const Problem *lp, const QConstraint *q, const double *x, double *slack);

// ---- The work of the exports, after their handle frames --------------------------------
// Each returns 0 or a code: positive for the export to report, negated when already printed
// or when the export returns it without a message.

// The arguments of an added constraint before the problem is made current: NULL quadratic
// arrays, or NULL linear arrays with linear entries (QVRERR_NULL_POINTER); a negative linear
// count or no quadratic entry (QVRERR_BAD_ARGUMENT); a sense other than 'L' or 'G'
// (Err::SenseNotLOrG).
int qc_check_add_args(int lin_count, int quad_count, char sense, const int *lin_ind,
                      const double *lin_val, const int *quad_row, const int *quad_col,
                      const double *quad_val);
// Appends the constraint to lp, made current: the values are checked under DATACHECK, the
// indices always (a bad one is printed with its position), the set made when lp has none
// and QuadraticConstraintsChanged announced. A failure leaves the set as it was.
int qc_add(Environment *env, Problem *lp, int lin_count, int quad_count, double rhs,
           char sense, const int *lin_ind, const double *lin_val, const int *quad_row,
           const int *quad_col, const double *quad_val, const char *name);
// Deletes constraints begin..end of lp, made current (QVRERR_INDEX_RANGE for a bad range,
// nothing deleted); the set goes with its last constraint. Announces the change.
int qc_delete(Environment *env, Problem *lp, int begin, int end);
// The stored constraint which of lp, made current, with the space and surplus convention of
// QVRgetqconstr: a size query (space 0 with a surplus pointer) gives -QVRERR_NEGATIVE_SURPLUS.
int qc_get(Problem *lp, int *lin_count, int *quad_count, double *rhs, char *sense, int *lin_ind,
           double *lin_val, int lin_space, int *lin_surplus, int *quad_row, int *quad_col,
           double *quad_val, int quad_space, int *quad_surplus, int which);
// The name of constraint which into buf (QVRgetqconstrname).
int qc_get_name(Problem *lp, char *buf, int bufspace, int *surplus, int which);
// The index of the constraint named name (the last of equal names); -Err::NameNotFound.
int qc_get_index(Problem *lp, const char *name, int *index);
// Slacks of constraints begin..end at lp's stored solution; lp made current.
int qc_get_slack(Environment *env, Problem *lp, double *slack, int begin, int end);
// Slacks of every constraint at x.
int qc_slack_from_x(const Problem *lp, const double *x, double *slack);
