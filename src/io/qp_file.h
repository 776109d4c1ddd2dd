// Q-only files (default extension ".qp"): a NAME line, one QMATRIX or QUADOBJ section with the
// quadratic objective's entries named by column names, and ENDATA. The section is read by the
// MPS reader's quadratic-section routine and written by the MPS writer's, so a Q-only file
// reads and writes like the quadratic objective of an MPS file.
//
// Each returns 0, a positive code not yet reported, or -code already printed.
#pragma once

struct Environment;
struct Problem;

// Reads filename into new column-wise arrays over colspace columns: the file's names are
// resolved against colnames (numcols entries, a NULL array or entry standing for the default
// name "x<j+1>"). On entry *qmatspace is the room wanted behind the entries read; on success it
// is the entries *qmatind and *qmatval hold, and the four arrays are the caller's (library
// allocator). On failure the arrays are NULL and *qmatspace 0. QVRERR_BAD_ARGUMENT for
// numcols > colspace, colspace <= 0, numcols < 0 or a negative room; QVRERR_NULL_POINTER for a
// NULL file name or output.
int qp_file_read(Environment *env, const char *filename, int numcols, int colspace,
                 char **colnames, int **qmatbeg, int **qmatcnt, int **qmatind, double **qmatval,
                 int *qmatspace);

// Writes lp's quadratic objective (lp framed and made current) as a Q-only file named after
// the problem: entries in user units times the objective sense, default names for a problem
// without column names. Err::NotQuadratic without a Q.
int qp_file_write(Environment *env, Problem *lp, const char *filename);

// Reads a Q-only file against lp's column names and installs it as lp's quadratic objective;
// lp has passed the environment and owner checks only.
int rd_readcopy_qp(Environment *env, Problem *lp, const char *filename);
