// The irreducible infeasible subsystem stored on a problem as a small model in LP-file syntax:
// its rows, written as the LP writer writes them (a ranged row as the one inequality whose
// limit it contributes), a comment with the sum of its equality rows, the bounds of its
// columns, every other column of its rows declared free, and "End". Read back as an LP file,
// the text is an infeasible model.
#pragma once

struct Channel;
struct Environment;
struct Problem;

// Writes the problem's IisRecord (which must exist) on ch. Returns 0, a positive code not yet
// reported (QVRERR_NO_MEMORY, Err::NotExponential for a value without a number text) or
// -code already printed; a failed query stops the text.
int lpf_write_iis(Environment *env, Problem *lp, Channel *ch);
// The same into the file filename (compressed through gzip when the name says so), through a
// channel of its own that is deleted on every path. A file that cannot be opened, a failed
// write or a failed close prints QVRERR_FAIL_OPEN_WRITE; a NULL or empty name is
// QVRERR_NO_FILENAME.
int lpf_write_iis_file(Environment *env, Problem *lp, const char *filename);
