// The side files of MIP data: special ordered sets (".sos"), branching priority orders
// (".ord") and MIP starts (".mst"). All three share the frame of MPS files: a NAME line, data
// lines that begin with white space, and ENDATA. The SOS grammar is also the SOS section of
// MPS files.
//
// Readers and writers return 0, a positive code not yet reported, or -code already printed.
#pragma once
#include <cstdio>

struct Environment;
struct HashIndex;
struct Problem;

// Growth cap of the SOS arrays while reading, in sets and in members.
constexpr int kSosReadLimit = 524999999;
// Priorities read from files are whole numbers of at most this magnitude.
constexpr double kFilePriorityLimit = 2100000000.0;

// The SOS arrays that the section reader fills and grows: types and priorities (may be NULL,
// then priorities are checked but not kept) hold set_cap entries, begin set_cap + 1; indices
// and weights member_cap entries.
struct SosReadArrays {
    int numsos;
    int numsosnz;
    char *types;
    int *priorities;
    int *begin;
    int *indices;
    double *weights;
    int set_cap;
    int member_cap;
};

// Reads the set and member lines after the current line of file until a line that begins
// with a non-blank, which stays in line (empty at the end of the file). Column names are
// looked up in columns (keys are name texts). Sets and members are appended to a; at the end
// begin[numsos] is the member count, a set count without members becomes 0, the arrays are
// trimmed to their counts and default weights are given. *max_priority is raised to every
// priority written on a set line. On failure both counts are 0 and the arrays are freed.
int rd_read_sos_section(Environment *env, FILE *file, const HashIndex *columns,
                        SosReadArrays *a, bool keep_priorities, int *max_priority,
                        const unsigned char *table, char *line, int *line_no);
// Sets none of whose members has a weight above 1e-13 in magnitude get weights 1, 2, 3, ...
// with a message for the first five such sets. begin has numsos + 1 entries.
void rd_default_sos_weights(Environment *env, int numsos, const int *begin, double *weights);
// Writes the set lines (with the priority when priorities are given and not 0) and member
// lines; names (NULL: default column names) padded to width in buf (width + 1 bytes).
int rd_write_sos_section(Environment *env, FILE *file, const char *filename, int ncols,
                         const char *const *names, int numsos, const char *types,
                         const int *begin, const int *indices, const double *weights,
                         const int *priorities, int width, char *buf);

// The array reader of SOS files: the outputs receive library-allocated arrays of the sizes
// read (at least one element each); on failure the counts are 0 and the arrays NULL.
int rd_sos_read(Environment *env, const char *filename, int ncols, char **colname, int *numsos,
                int *numsosnz, char **types, int **priorities, int **begin, int **indices,
                double **weights);
// Order files into caller arrays of ncols entries; *cnt is the number of entries stored, also
// after a failure. The copy reader checks the magnitude before cutting to whole numbers,
// leaves negative priorities to the installer and skips a MIP-start value after the priority.
int rd_ordread(Environment *env, const char *filename, int ncols, char **colname, int *cnt,
               int *indices, int *priority, int *direction);
int rd_readcopy_order_core(Environment *env, const char *filename, int ncols, char **colname,
                           int *cnt, int *indices, int *priority, int *direction);
// MIP-start files into caller arrays of ncols entries; a missing value reads as 1e20.
int rd_readcopy_mipstart_core(Environment *env, const char *filename, int ncols,
                              char **colname, int *cnt, int *indices, double *values);

// The writers; lp has passed the environment and handle checks.
int rd_sos_write(Environment *env, Problem *lp, const char *filename);
int rd_ord_write(Environment *env, Problem *lp, const char *filename);
int rd_mst_write(Environment *env, Problem *lp, const char *filename);

// Reading a side file into a problem through the MIP data functions; lp has passed the
// environment check only (each applies its own handle checks).
int rd_readcopy_sos(Environment *env, Problem *lp, const char *filename);
int rd_readcopy_order(Environment *env, Problem *lp, const char *filename);
int rd_readcopy_mipstart(Environment *env, Problem *lp, const char *filename);

// The user-cut pool and then the lazy-constraint pool of lp into a SAV file: per pool an
// int32 present flag, row count and entry count, then right-hand sides, senses, row begins,
// column indices and values. 0 or Err::SavWrite (first failed write).
int mip_rowpool_write_sav(const Problem *lp, FILE *file);
