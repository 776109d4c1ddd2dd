// The MPS reader: free and fixed MPS files into the column-wise arrays of a linear program.
// One MpsReader lives on the stack of each read; only the output arrays survive it.
#pragma once
#include <cstdint>
#include <cstdio>

#include "io/fields.h"
#include "io/mps_names.h"
#include "io/read_request.h"

struct Environment;
struct ModelData;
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

// What an MPS read gives beside the model: the rim vectors of rim mode (the free rows, then the
// second and later sets of RHS, RANGES and BOUNDS) and whether an SOS section was passed over.
// The arrays are owned until handed on; mps_extras_free frees what is left.
struct MpsExtras {
    int count;            // rim vectors
    int *rows;            // room entries: a free row's number among the file's rows without
                          // the objective; -1 for a set vector
    int *types;           // room entries: 1 free row, 2 RHS, 3 RANGES, 4 lower and 5 upper
                          // bounds
    int *beg, *cnt;       // room + 1 and room entries: a free row's entries in the model's
                          // matrix arrays behind the structural entries, a set vector's in ind
    int *ind;             // nz_room indices of the set vectors' entries
    double *val;          // nz_room values of the set vectors' entries
    char **names;         // room pointers into store: each vector's name
    char *store;          // store_bytes bytes of names
    int room;             // entries rows, types, cnt and names hold
    int nz_room;          // entries ind and val hold
    int store_bytes;      // bytes of store
    bool sets_skipped;    // an SOS section was met and passed over (SosSection::Skipped)
};
void mps_extras_free(MpsExtras *extras);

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
// Trims the rim arrays and hands them to rim, the names with name_bytes bytes of room; 0 or
// QVRERR_NO_MEMORY.
int mps_store_rim(MpsReader *r, int name_bytes, MpsExtras *rim);
void mps_free_rim(MpsReader *r);

// The sections after COLUMNS; each sets r->status and leaves the next line current.
void mps_read_rhs(MpsReader *r);
void mps_read_ranges(MpsReader *r);
void mps_read_bounds(MpsReader *r);

// Quadratic sections. qp_read_q_section reads the section the current line opens: QMATRIX
// and QUADOBJ into the model's quadratic objective (a later one replaces an earlier one), with
// spare entries of room, QCMATRIX as a constraint appended to *qcset (created when NULL) with
// sense '?' until mps_extract_qc_rows completes it from its row. Returns 0, a positive code or
// -code printed; the next section line is current.
int qp_read_q_section(MpsReader *r, int spare, ModelData *model, QConstraintSet **qcset);
// Gives each constraint of set its row's sense, right-hand side and COLUMNS entries and takes
// those rows out of the linear program (row_map -1). Sets r->status on failure.
void mps_extract_qc_rows(MpsReader *r, QConstraintSet *set);
int qp_grow_triplets(int newcap, int *cap, int **rowind, double **values, int **colind);
int qp_triplets_to_columns(Environment *env, int count, int ncols, int *beg, int *cnt,
                           int *rowind, double *values, int *colind, int *work,
                           const MpsNameList *colnames, const char *label);

// Reads the file into a new model (*out) and, in rim mode, the rim vectors into *extras, an
// empty record; returns 0, a positive code not yet reported, or -code already reported. On
// failure *out is NULL and *extras holds nothing. The request's spare room is not negative.
int mps_read_model(Environment *env, const char *filename, const ReadRequest &want,
                   ModelData **out, MpsExtras *extras);
