// Reading a model file of any supported type into a problem, and writing a problem in the
// format that a type string or the file name names.
#pragma once

struct Environment;
struct Problem;

// One character naming a model reader: 'l' LP, 'm' MPS, 'p' set partitioning, 's' SAV,
// '?' unknown (any other value counts as '?').
enum ProblemFileType : char {
    FILE_TYPE_LP = 'l',
    FILE_TYPE_MPS = 'm',
    FILE_TYPE_PAR = 'p',
    FILE_TYPE_SAV = 's',
    FILE_TYPE_UNKNOWN = '?',
};

// The type a type string names (prefix test in any case), '?' when none.
char rd_type_from_string(const char *type);
// The type the name's suffix gives, or 0 when no suffix matches.
char rd_type_from_suffix(const char *name);
// The type the file's first bytes give; 0, or the opener's status (already printed when
// negative), or QVRERR_BAD_FILETYPE for an empty file.
int rd_type_from_content(Environment *env, const char *name, char *type);
// Runs the reader of type and builds lp through the public copy functions. 0, or a positive
// code already reported.
int rd_readcopy_build(Environment *env, int reserved, Problem *lp, const char *filename,
                      char type);
// The extension that chooses a writer: the type string (at most 3 characters), else the last
// suffix of the name, or for a compressed name the one before it. 0 or QVRERR_BAD_FILETYPE.
int rd_write_extension(const char *name, const char *type, char *ext);
// Reads a model file into lp, the reader chosen by filetype, else by the name's suffix, else
// by the content; the problem takes the file's name.
int rd_read_copy_prob(Environment *env, Problem *lp, const char *filename, const char *filetype);
// Writes lp in the format of filetype, else of the name's extension (QVRERR_BAD_FILETYPE for a
// format without a writer).
int rd_write_prob(Environment *env, Problem *lp, const char *filename, const char *filetype);
