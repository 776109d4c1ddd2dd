// Tree files: the clique and implication tables of a saved run.
#pragma once
#include <cstdint>
#include <cstdio>

struct CliqueTable;
struct ImplicationTable;

// Cliques: flag; column count; C; C member counts; C origin kinds; each clique's literals.
int tre_write_cliques(FILE *file, const CliqueTable *t);
// *out is the table read for cols columns (NULL when absent), rebuilt over the global bounds
// lb and ub. Err::TreIncompatible for another column count or a literal outside it.
int tre_read_cliques(FILE *file, int32_t cols, const double *lb, const double *ub,
                     CliqueTable **out);
// Implications: flag; rows; columns; E entries; the maximum; E binaries; E implied indices;
// E kinds 'U'/'L'; E trigger values; E bounds; the variable-upper-bound partner per column.
int tre_write_implications(FILE *file, const ImplicationTable *t);
// *out is the table read for the given rows and columns, every index checked against them.
int tre_read_implications(FILE *file, int32_t rows, int32_t cols, const double *lb,
                          const double *ub, ImplicationTable **out);
