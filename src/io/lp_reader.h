// The working record of one LP-file read, shared by the reader core and the section readers.
#pragma once
#include <cstdint>
#include <cstdio>

#include "io/lp_format.h"

struct LpReader {
    Environment *env;
    Channel *prompt;              // interactive prompts; may be NULL
    FILE *file;                   // the open file, or stdin
    const char *filename;         // as given; "<stdin>" in messages when reading stdin
    int interactive;              // 1 when reading standard input: failed lines are re-entered
    char *line;                   // kLpLineBuffer bytes
    uint16_t table[256];          // LpCharClass flags
    int lineno;                   // physical lines read
    int status;                   // 0, a positive code, or -code already printed

    NameTable *cols;              // column names in order of first appearance
    LpNameIndex colindex;         // their index
    LpRowSet rows, cuts, lazy;    // objective then constraints; user cuts; lazy constraints
    LpQuadTermList qterms;        // bracket terms of the current line
    LpQuadTermStore qobj;         // quadratic objective
    LpQuadTermStore qcon;         // the quadratic constraint being read
    QConstraintSet *qcset;        // quadratic constraints read; NULL until the first
    LpParser parser;
    double *obj;                  // objective coefficients of the columns met in the objective
    int obj_count;                // entries of obj

    int *bound_col;               // bounds statements in file order
    char *bound_kind;             // 'L', 'U' or 'B' (both)
    double *bound_val;
    int nbound, bound_cap;

    int *decl_col;                // declarations in file order
    char *decl_kind;              // 'I', 'B', 'G' or 'S'
    int ndecl, decl_cap;

    char *sos_type;               // '1' or '2' per set; sos_cap
    int *sos_beg;                 // sos_cap + 1
    int *sos_ind;                 // members; sosnz_cap
    double *sos_wt;
    int nsos, sos_cap, nsosnz, sosnz_cap;
    int sos_state;                // LpSosState
    int sos_skip;                 // the current member is unknown: it and its weight are skipped

    int objsen;
};

// What a failed line must undo before it is entered again.
struct LpLineMark {
    int ncols;
    int counts[3][3];             // per row set: rows, entries, names
    LpParser parser;
    int nqterms, nbound, ndecl, nsos, nsosnz, sos_state, sos_skip;
};
void lpf_mark_line(const LpReader *r, LpLineMark *m);
// After a failed line: in interactive mode undo it, ask for it again and return 1; else 0.
int lpf_retry_line(LpReader *r, const LpLineMark *m);

// Section readers: each returns the LpSectionCode that ended its section, LPS_ERROR on a
// fatal error (r->status set).
int lpf_read_bounds(LpReader *r);
int lpf_read_declarations(LpReader *r, int code);
int lpf_read_sos(LpReader *r);
// Reads the next line of a section with the given input code and blank rule; interactive
// errors are retried.
int lpf_next_line(LpReader *r, int section, int keepblanks);
// Prints the warning for a name that is not a column: the reserved-form text when
// reserved_form, else "does not exist".
void lpf_warn_unknown(LpReader *r, const char *name, int reserved_form);
