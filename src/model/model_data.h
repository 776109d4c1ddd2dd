// One whole model held in owned arrays, as a file reader or the library itself builds it, and
// the step that makes a problem of it.
//
// A reader fills one ModelData; lp_build_model then builds a new problem from it in one step,
// adopting the arrays whose room the problem can use instead of copying them, so a model is
// held once, not once by the reader and once more by the problem. Nothing of an existing
// problem is touched, so a read that fails anywhere leaves the problem it was meant for as it
// was; lp_install_model puts the built model in place.
#pragma once
#include <cstdint>

#include "env/env.h"

struct Environment;
struct Problem;
struct QConstraintSet;
struct UserRowPool;

// Every pointer is owned (library allocator) and NULL when absent; a field handed on to
// someone else is set to NULL. The column arrays hold col_room entries, the row arrays
// row_room and the matrix arrays nz_room, at least the count they describe (the room behind
// it is for growth and, for a problem, its range columns); entries past the counts are
// undefined unless a comment says otherwise.
struct ModelData {
    int cols;                       // structural columns
    int rows;                       // rows
    int objsen;                     // 1 minimise, -1 maximise
    double *obj;                    // col_room objective coefficients
    double *lb, *ub;                // col_room bounds; +-1e20 or beyond is infinite
    int *matbeg, *matcnt;           // col_room: column j's entries lie at matbeg[j] ..
                                    // matbeg[j] + matcnt[j] - 1 of matind and matval
    int *matind;                    // nz_room row indices
    double *matval;                 // nz_room coefficients
    double *rhs;                    // row_room right-hand sides
    char *sense;                    // row_room senses 'L', 'E', 'G', 'R'
    double *rngval;                 // row_room range values of the 'R' rows; NULL for none
    int64_t col_room;               // entries each column array holds (ctype and colname too)
    int64_t row_room;               // entries each row array holds (rowname too)
    int64_t nz_room;                // entries matind and matval hold
    char **colname;                 // col_room pointers into colstore, cols of them set;
                                    // NULL without column names
    char *colstore;                 // the column names' bytes
    char **rowname;                 // row_room pointers into rowstore, rows of them set
    char *rowstore;                 // the row names' bytes
    int colstore_bytes;             // bytes of colstore that a reader reports as its size
    int rowstore_bytes;             // the same for rowstore
    int64_t colstore_room;          // bytes colstore holds when its names lie back to back
                                    // from its start in column order; 0 when they may not
                                    // (then the names are only copied, never adopted)
    int64_t rowstore_room;          // the same for rowstore
    char *probname;                 // problem name; NULL for none
    char *objname;                  // objective row name; NULL for none
    char *rhsname, *rngname, *bndname;   // names of the right-hand-side, range and bound sets
                                    // a file gives; no problem keeps them
    char *ctype;                    // col_room column types 'C', 'B', 'I', 'S', 'N'; NULL for
                                    // a continuous model
    int numsos;                     // special ordered sets
    int numsosnz;                   // their members
    char *sostype;                  // numsos types '1' or '2'
    int *sospri;                    // numsos priorities; NULL when none are given
    int *sosbeg;                    // numsos begins into sosind and soswt
    int *sosind;                    // numsosnz member columns
    double *soswt;                  // numsosnz member weights
    int q_room;                     // entries qind and qval hold; 0 without a quadratic
                                    // objective
    int *qbeg, *qcnt;               // col_room column lists of the quadratic objective Q;
                                    // both NULL when qval holds Q's diagonal, one value per
                                    // column
    int *qind;                      // q_room row indices of Q
    double *qval;                   // q_room values of Q (or its diagonal)
    QConstraintSet *qcset;          // quadratic constraints; NULL for none
    UserRowPool *user_cuts;         // user-cut pool; NULL for none
    UserRowPool *lazy_constraints;  // lazy-constraint pool; NULL for none
    int *cstat, *rstat;             // cols and rows statuses of a basis a file carries; NULL
                                    // for none (a start, not model: lp_build_model leaves it)
};

// A new empty model record (no arrays, objective sense 1); 0 or QVRERR_NO_MEMORY.
int model_data_create(ModelData **out);
// Frees the record and everything it still owns, a half-built one too; takes NULL and sets
// *model to NULL.
void model_data_free(ModelData **model);
// The entries of the quadratic objective's column lists over the first cols columns; 0 without
// column lists.
int64_t model_data_q_entries(const ModelData *model);

// What lp_build_model checks before it builds.
enum class ModelChecks {
    None,     // the arrays are the library's own and known to form a model: nothing is
              // checked, entries of value 0 stay, and the rooms are the capacities
              // (ZeroCapacity for a room of 0, RangeColumnsNoRoom when the range columns
              // do not fit)
    Values,   // a text file's model: the values, senses, names and column spans are checked
              // on every build and the entry lists under DATACHECK, as a model copy does;
              // entries of value 0 are dropped
    Lists,    // a binary file's model: Values with the entry lists always checked
};

// Builds a new problem from *model, which it frees whatever the outcome (*model NULL): the
// LP arrays, names, objective name, column types, special ordered sets, both row pools, the
// quadratic objective and the quadratic constraints, in this order, each through the checks
// and refusals of the model's own copy functions unless checks is None. The problem adopts the
// arrays; unless checks is None, an array whose room is less than the model and its range
// columns need is grown to that need and the growth parameters' room. The problem takes
// probname as its name ("" without one) and is owned by env like any other, which frees it
// when it closes through destroy (lp_free_model_problem when NULL). The basis is not used. 0
// with *out set, or a status not yet reported with *out NULL.
int lp_build_model(Environment *env, ModelData **model, ModelChecks checks, Problem **out,
                   OwnedDestroyFn destroy = nullptr);
