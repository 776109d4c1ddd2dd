// The set-partitioning file reader: a fixed-column text file of rows covered by columns, read
// into the arrays of a model whose rows are equalities with right-hand side 1 and whose
// columns are binary with coefficients 1.
#pragma once

struct Environment;
struct ModelData;

// Reads filename (default extension ".par", compressed names allowed) into a new model (*out):
// its arrays hold exactly the file's columns, rows and entries, every column typed 'B'. 0, a
// positive code not yet printed (QVRERR_NO_MEMORY, Err::NoHeader, Err::ShortHeader,
// Err::SavIncompatible), or a negated code already printed (QVRERR_FAIL_OPEN_READ,
// Err::LineCount, Err::FewEntries). On failure *out is NULL.
int par_read_model(Environment *env, const char *filename, ModelData **out);
