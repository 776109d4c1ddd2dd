// The MPS reader: free and fixed MPS files into the column-wise arrays of a linear program.
// One MpsReader lives on the stack of each read; only the output arrays survive it.
#pragma once
#include <cstdint>
#include <cstdio>

#include "io/fields.h"
#include "io/mps_names.h"

struct Environment;
struct QConstraintSet;

constexpr double kMpsInfinity = 1e20;
constexpr int kMpsMaxItems = 268435450;        // rows, columns, coefficients, rim vectors
constexpr int kMpsRowLimit = 233333332;        // capacity limits of the growing arrays
constexpr int kMpsColLimit = 233333332;
constexpr int kMpsNzLimit = 262499999;
// Line buffer bytes. The writer pads every name of a data line to the longest name, so a
// single-entry line with two names of 255 characters takes 531; whole lines of up to 1023
// characters are read at once, and a longer one arrives in pieces as before.
constexpr int kMpsLineBuffer = 1024;

// The output cells of one read. Cells that may be NULL say so; the others are required.
struct MpsCells {
    int *ncols, *nrows;
    int *nrim;                    // NULL: rim mode off
    int *objsen;
    double **obj, **rhs;
    char **sense;
    int **matbeg, **matcnt, **matind;
    double **matval, **lb, **ub;
    double **rngval;              // NULL result when no row is ranged
    int **rimrows, **rimtypes, **rimbeg, **rimcnt, **rimind;   // rim mode
    double **rimval;
    char **probname, **objname, **rhsname, **rngname, **bndname;
    char ***colname;
    char **colstore;
    char ***rowname;
    char **rowstore;
    char ***rimname;              // rim mode
    char **rimstore;
    int *colspace, *rowspace, *nzspace;   // in: requested room; out: array lengths
    int *rimspace, *rimnzspace;           // rim mode
    int *colnamespace, *rownamespace;     // bytes
    int *rimnamespace;                    // rim mode
    char **ctype;                 // NULL: column types not returned
    int *numsos, *numsosnz;       // numsos NULL: SOS section not read
    char **sostype;
    int **sosbeg, **sosind;
    double **soswt;
    int **qbeg, **qcnt, **qind;   // quadratic objective
    double **qval;
    int *qspace;                  // NULL: quadratic sections not read
    QConstraintSet **qcset;       // NULL: quadratic constraints not wanted
    int *sos_skipped;             // non-NULL: an SOS section is skipped, not read, and this
                                  // receives 1 when one was met (the caller drops SOSs anyway)
};

// Growth state of one kind of item: cnt items read, len = cnt + requested room (the array
// length), cap allocated slots with len <= cap <= limit.
struct MpsGrowth {
    int cnt;
    int len;
    int cap;
    int step;     // doubling below this capacity, then at least this much (and half) more
    int limit;
};

struct MpsReader {
    Environment *env;
    FILE *file;
    const char *filename;
    char line[kMpsLineBuffer];        // current line
    unsigned char table[256];         // FieldCharClass bits
    int line_no;                      // lines read so far, comments included
    int warn_count;                   // truncations of this read
    int at_eof;                       // 1 once the file is exhausted (line is "")
    int status;                       // 0, a positive code, or -code already printed
    int empty_field;                  // an empty numeric field was read as 0
    int rim_mode;

    char tok_col[256], tok_row1[256], tok_row2[256], tok_set[256];
    char tok_num1[26], tok_num2[26];
    char probname[256], objname[256], rhsname[256], rngname[256], bndname[256], refrow[256];
    int objsen;

    // Rows, file order until the objective is chosen; afterwards the objective row is gone
    // and rows are numbered without it ("row numbers" below).
    MpsGrowth rows;
    char *sense;                      // 'N', 'L', 'G', 'E', later 'R'; rows.cap
    double *rhs, *rng;                // rows.len (at least 1) once the objective is chosen
    int *row_map;                     // row number -> final row, -1 for dropped rows
    int obj_file_row;                 // file position of the objective row
    int nfree, nranged;
    int nextracted;                   // rows that left for quadratic constraints
    MpsNameList row_names;            // file order, objective included

    // Columns.
    MpsGrowth cols;
    double *obj, *lb, *ub;
    int *matbeg;                      // cols.cap + 1; matbeg[cols.cnt] is the end of the last
    char *ctype;
    MpsNameList col_names;

    // Coefficients, row numbers until the rows are compacted.
    MpsGrowth nz;
    int *matind;
    double *matval;
    int *matcnt;

    // Special ordered sets from markers in COLUMNS.
    MpsGrowth sos;
    char *sostype;
    int *sosbeg;
    int nsosnz;
    int *sosind;                      // member arrays follow the column capacity
    double *soswt;

    // Rim vectors (rim mode): free rows (type 1) and the later sets of RHS (2), RANGES (3) and
    // BOUNDS (4 lower, 5 upper bounds).
    MpsGrowth rim;                    // cnt vectors closed, len = requested room + started
    MpsGrowth rimnz;                  // entries of the set vectors in rimind / rimval
    int rim_started;                  // vectors started; the open one is rim_started - 1
    int rim_open;                     // 1 while a set vector takes entries
    int *rimrows, *rimtypes;          // rim.cap
    int *rimbeg;                      // rim.cap + 1; free rows: offset in the matrix arrays
    int *rimcnt;
    int *rimind;                      // rimnz.cap
    double *rimval;
    MpsNameList rim_names;
    int free_nz;                      // entries of the free rows, kept in free_ind / free_val
    int *free_ind;                    // column of each free-row entry, grouped by free row
    double *free_val;
    int free_first;                   // matrix offset of the first free-row entry
};

void mps_next_line(MpsReader *r);
int mps_line_opens(const MpsReader *r, const char *word);
inline int mps_is_data_line(const MpsReader *r) {
    return !r->at_eof && (r->line[0] == ' ' || r->line[0] == '\t' || r->line[0] == '\r' ||
                          r->line[0] == '\n' || r->line[0] == '\v' || r->line[0] == '\f');
}
int mps_convert(MpsReader *r, const char *text, double *value);
int mps_find_row(const MpsReader *r, const char *name);
const char *mps_row_name(const MpsReader *r, int row);

// Rim vectors; each sets r->status on failure.
void mps_collect_free_rows(MpsReader *r, int rimspace, int rimnzspace);
void mps_add_rim_vector(MpsReader *r, const char *word, const char *set, int type, int first);
void mps_add_rim_entry(MpsReader *r, int index, double value);
void mps_close_rim_vector(MpsReader *r, const char *word, const char *set);
// Appends the free-row entries after the nz array length and compacts the set vectors.
void mps_finish_rim_vectors(MpsReader *r);
// Trims and hands out the rim arrays; 0 or 1001.
int mps_store_rim_outputs(MpsReader *r, const MpsCells *c);
void mps_free_rim(MpsReader *r);

// The sections after COLUMNS; each sets r->status and leaves the next line current.
void mps_read_rhs(MpsReader *r);
void mps_read_ranges(MpsReader *r);
void mps_read_bounds(MpsReader *r);

// Quadratic sections. qp_read_q_section reads the section the current line opens: QMATRIX
// and QUADOBJ into the cells' quadratic objective arrays, QCMATRIX as a constraint appended to
// *qcset (created when NULL) with sense '?' until mps_extract_qc_rows completes it from its
// row. Returns 0, a positive code or -code printed; the next section line is current.
int qp_read_q_section(MpsReader *r, const MpsCells *c, QConstraintSet **qcset);
// Gives each constraint of set its row's sense, right-hand side and COLUMNS entries and takes
// those rows out of the linear program (row_map -1). Sets r->status on failure.
void mps_extract_qc_rows(MpsReader *r, QConstraintSet *set);
int qp_grow_triplets(int newcap, int *cap, int **rowind, double **values, int **colind);
int qp_triplets_to_columns(Environment *env, int count, int ncols, int *beg, int *cnt,
                           int *rowind, double *values, int *colind, int *work,
                           const MpsNameList *colnames, const char *label);

// Reads the file into the cells; returns 0, a positive code not yet reported, or -code
// already reported. On failure every array cell is NULL and every count 0.
int mps_read_core(Environment *env, const char *filename, const MpsCells *cells);
// The cells of the array reader's output arguments, in their order; the SOS and
// integer cells stay NULL.
MpsCells mps_cells(int *ncols_p, int *nrows_p, int *nrim_p, int *objsen_p, double **obj_p,
                   double **rhs_p, char **sense_p, int **matbeg_p, int **matcnt_p,
                   int **matind_p, double **matval_p, double **lb_p, double **ub_p,
                   double **rngval_p, int **rimrows_p, int **rimtypes_p, int **rimbeg_p,
                   int **rimcnt_p, int **rimind_p, double **rimval_p, char **probname_p,
                   char **objname_p, char **rhsname_p, char **rngname_p, char **bndname_p,
                   char ***colname_p, char **colnamestore_p, char ***rowname_p,
                   char **rownamestore_p, char ***rimname_p, char **rimnamestore_p,
                   int *colspace_p, int *rowspace_p, int *nzspace_p, int *rimspace_p,
                   int *rimnzspace_p, int *colnamespace_p, int *rownamespace_p,
                   int *rimnamespace_p);
// Reads an LP through mps_read_core into the cells c holds, dropping the integer and SOS
// sections with one warning; the same status convention.
int mps_read_continuous(Environment *env, const char *filename, MpsCells c);
