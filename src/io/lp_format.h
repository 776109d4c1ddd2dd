// The LP file format: the line reader with its character classes and keyword classification,
// the expression parser (linear terms, senses, right-hand sides and quadratic brackets), the
// reader core that builds a model record, and the writer with its compact number text.
//
// The reader is one pass over the file: every working array grows geometrically and the
// column names are found through a hash index, so reading costs time linear in the file size.
#pragma once
#include <cstdint>
#include <cstdio>

#include "io/read_request.h"

struct Channel;
struct Environment;
struct ModelData;
struct NameTable;
struct Problem;
struct QConstraintSet;

// ---- Lines and characters ------------------------------------------------------------------

// Flags of the 256-word character-class table.
enum LpCharClass : uint16_t {
    LPC_NAME = 0x1,       // may begin a name
    LPC_SENSE = 0x2,      // sense character
    LPC_NUMBER = 0x4,     // may occur in a number
    LPC_EXPONENT = 0x8,   // exponent letter
    LPC_VALID = 0x10,     // allowed in a line
    LPC_END = 0x20,       // ends the line content
    LPC_DIGIT = 0x40,     // decimal digit
    LPC_SIGN = 0x80,      // plus or minus; a split point for over-long lines
    LPC_BLANK = 0x100,    // blank or control character
    LPC_DELIM = 0x200,    // ends a name
    LPC_QUADOP = 0x400,   // quadratic operator
};

// What a line read found. Input codes choose the keywords tested (see lpf_read_line).
enum LpSectionCode : int {
    LPS_NONE = 0,            // before any section
    LPS_MINIMIZE = 1,
    LPS_MAXIMIZE = 2,
    LPS_BOUNDS = 4,
    LPS_SOS = 5,
    LPS_CONES = 6,
    LPS_END = 16,
    LPS_LINE = 17,           // an ordinary line
    LPS_EOF = 18,
    LPS_ERROR = 19,
    LPS_SUBJECT_TO = 32,
    LPS_USER_CUTS = 33,
    LPS_LAZY = 34,
    LPS_INTEGERS = 65,
    LPS_BINARIES = 66,
    LPS_GENERALS = 67,
    LPS_SEMI = 68,
};
constexpr int kLpsRowFlag = 0x20;    // the row-section codes
constexpr int kLpsDeclFlag = 0x40;   // the declaration codes

constexpr int kLpLineBuffer = 1020;  // current line in 0..509, carried remainder from 510
constexpr int kLpLineRoom = 510;     // bytes of the current line, terminator included
constexpr int kLpNameMax = 255;      // longest name kept
constexpr double kLpInfinity = 1e20;
constexpr int kLpRowLimit = 8203124;       // rows of one row set
constexpr int kLpNzLimit = 262499999;      // entries of a growing array
constexpr int kLpItemLimit = 268435450;    // columns, rows and coefficients handed out

void lpf_init_char_classes(uint16_t *table);
// Reads the next line that is not empty; see the file lp_line.cpp for the rules. Returns an
// LpSectionCode; LPS_ERROR with *status = -Err::NameTooLong (printed) for an over-long line without
// a sign to split at.
int lpf_read_line(Environment *env, int section, FILE *file, char *buffer, int *lineno,
                  const uint16_t *table, int keepblanks, int *status);
// Reads lines until one is not ordinary (or a status is set: then LPS_LINE is returned).
int lpf_skip_to_keyword(Environment *env, int section, FILE *file, char *buffer, int *lineno,
                        const uint16_t *table, int *status);
void lpf_warn_bad_char(Environment *env, int code, int lineno);
// 1 when word[0..len), first on a line, is read as a section keyword in some section or as the
// first of a two-word keyword (SUCH, SUBJECT, USER, LAZY); else 0.
int lpf_section_word(const char *word, int len);
// 1 when s[0..len) is INF or INFINITY in any mix of case: a bound value, never a column.
int lpf_infinity_word(const char *s, int len);

// ---- Column names while they are read ------------------------------------------------------

// The index of the column names of one read (lp_index.cpp): open addressing over 16-byte
// slots, at most half full, positions into the reader's name table.
struct LpNameSlot {
    int32_t pos1;       // position + 1; 0 for an empty slot
    uint32_t hash;      // upper half of the name's hash; the top bits choose the home slot
    uint64_t head;      // the name's first eight bytes, zero-padded
};
struct LpNameIndex {
    LpNameSlot *slots;  // 2^bits slots
    int bits;
};
// What a lookup needs of a name besides its text.
struct LpNameKey {
    uint32_t hash;
    uint64_t head;
};
LpNameKey lpf_name_key(const char *text, int len);
// An empty index sized for n names; 0 or QVRERR_NO_MEMORY.
int lpf_index_create(LpNameIndex *index, int n);
void lpf_index_free(LpNameIndex *index);
// Asks for the home slot of the key ahead of its lookup; changes nothing.
void lpf_index_prefetch(const LpNameIndex *index, LpNameKey key);
// Position of text[0..len) (its key given) among names, or -1.
int lpf_index_find(const LpNameIndex *index, const NameTable *names, const char *text, int len,
                   LpNameKey key);
// The same, appending the name to names when absent (text terminated at len); -1 with
// *status QVRERR_NO_MEMORY or Err::ProblemTooLarge when that fails, the index and names as before.
int lpf_index_find_or_add(LpNameIndex *index, NameTable *names, const char *text, int len,
                          LpNameKey key, int *status);
// Drops names n and above from names and the index.
void lpf_index_truncate(LpNameIndex *index, NameTable *names, int n);

// ---- Rows and quadratic terms while they are read ------------------------------------------

// The rows of one kind (objective and constraints, user cuts or lazy constraints).
struct LpRowSet {
    int count;          // rows completed
    int nz;             // entries; begin[count] == nz after each completed row
    int *begin;         // row_cap + 1: row i holds entries begin[i] .. begin[i+1]-1
    int *ind;           // nz_cap: column of each entry
    double *val;        // nz_cap: coefficient of each entry
    char *sense;        // row_cap: 'L', 'G' or 'E'
    double *rhs;        // row_cap
    NameTable *names;   // one name per row ("***********" for an unlabelled one); no index
    int row_cap;
    int nz_cap;
};
// The capacity after cap: twice plus one below step, then step more; never beyond limit,
// and Err::ProblemTooLarge when cap already is the limit.
int lpf_next_capacity(int cap, int step, int limit, int *out);
// Before a name is added: the table's growth steps rise to half its size, so that a table of
// n names costs O(n) copying.
void lpf_names_room(NameTable *t, int step_names, int step_bytes);
int lpf_rowset_create(LpRowSet *set, int rows, int nonzeros);
void lpf_rowset_clear(LpRowSet *set);
void lpf_rowset_free(LpRowSet *set);
// Room for one more row (and begin entry); 0, QVRERR_NO_MEMORY or Err::ProblemTooLarge.
int lpf_rowset_grow_rows(LpRowSet *set);
// Appends one entry to the open row; 0, QVRERR_NO_MEMORY or Err::ProblemTooLarge.
int lpf_rowset_add(LpRowSet *set, int col, double value);

// The quadratic terms met since the last commit.
struct LpQuadTermList {
    int *col1;          // first factor
    int *col2;          // second factor (the first again for a square)
    double *coef;
    int count;
    int cap;
};
int lpf_qterms_create(LpQuadTermList *list);
int lpf_qterms_add(LpQuadTermList *list, int col1, int col2, double coef);
inline void lpf_qterms_clear(LpQuadTermList *list) { list->count = 0; }
void lpf_qterms_free(LpQuadTermList *list);

// Quadratic coefficients column by column, each column's list sorted by row so that repeated
// terms are summed in place.
struct LpQuadTermStore {
    int *head;          // per covered column: first entry, -1 when empty
    int *next;          // per entry: next entry of its column, -1 at the end
    int *row;           // per entry
    double *val;        // per entry
    int nz;             // entries in use
    int ncols;          // covered columns
    int cap;            // entries allocated
};
int lpf_qstore_add(LpQuadTermStore *store, int col, int row, double value);
// Adds every term of list: c/2 at (i, j) and (j, i) for a product, c at (i, i) for a square.
int lpf_qstore_commit(const LpQuadTermList *list, LpQuadTermStore *store);
void lpf_qstore_clear(LpQuadTermStore *store);
void lpf_qstore_free(LpQuadTermStore *store);
// Column-wise arrays of columns 0..n-1 (rows ascending); columns beyond the covered ones are
// empty. beg and cnt have n entries, ind and val store->nz.
void lpf_qstore_to_columns(int n, const LpQuadTermStore *store, int *beg, int *cnt, int *ind,
                           double *val);

// ---- Expression parser ---------------------------------------------------------------------

// Linear parser states, kept across lines.
enum LpParseState : int {
    LPP_START = 0,        // start of a row or of the objective
    LPP_SIGN = 2,         // a sign ended the previous line (pending sign)
    LPP_COEF = 3,         // a coefficient ended the previous line (pending coefficient)
    LPP_TERM = 4,         // after a complete term
    LPP_SENSE = 5,        // a sense ended the previous line
    LPP_ERROR = 7,
    LPP_SENSE_SIGN = 9,   // a sense and a sign ended the previous line
    LPP_LABEL = 10,       // after a label
    LPP_DONE = 6,         // row complete
};
// Bracket parser states.
enum LpQuadState : int {
    LPQ_OUTSIDE = 0,
    LPQ_OPENED = 1,
    LPQ_SIGN = 2,         // a sign ended the line
    LPQ_COEF = 3,         // a coefficient ended the line
    LPQ_FACTOR = 4,       // a first factor ended the line
    LPQ_TERM = 5,         // a complete term ended the line
    LPQ_POWER = 6,        // "^" ended the line
    LPQ_ERROR = 7,
    LPQ_TIMES = 8,        // "*" ended the line
    LPQ_CLOSED = 9,       // after "]"
    LPQ_DIVIDE = 10,      // after "/" (objective)
};

// Everything the two parsers share while one expression is read.
struct LpParser {
    Environment *env;
    const uint16_t *table;
    NameTable *colnames;      // the columns met so far, in order
    LpNameIndex *colindex;    // their index
    int lineno;
    int is_objective;         // Err::RhsSenseInObj for a sense, Err::ExpectSign after a term
    int quad_allowed;         // 0 in user cuts and lazy constraints (Err::QuadInLazy)
    LpRowSet *rows;           // the row set the terms go to
    LpQuadTermList *qterms;   // the bracket's terms
    int state;                // LpParseState
    int qstate;               // LpQuadState
    double coef;              // pending coefficient
    char sign;                // pending sign, '+' or '-'
    char bracket_sign;        // sign before the open bracket
    int first_col;            // first factor of the open quadratic term
    int status;               // 0 or -code (printed), QVRERR_NO_MEMORY, Err::ProblemTooLarge
};
// Parses line from *pos until it is used up (*pos = -1) or a bracket opens (qstate
// LPQ_OPENED, *pos after "[").
void lpf_parse_expression(LpParser *p, const char *line, int *pos);
// Continues an open bracket from *pos; on leaving it qstate is LPQ_OUTSIDE and *pos is the
// first character after the bracket (after the divisor in the objective), or -1.
void lpf_parse_quadratic(LpParser *p, const char *line, int *pos);
// Runs both parsers over one line; returns p->status.
int lpf_parse_line(LpParser *p, const char *line);
// Converts text[0..len) by the format's number rules; 0 or -code (printed).
int lpf_parse_number(Environment *env, const char *text, int len, int lineno, double *value);
// Length of the sense at text (2 or 1) with its letter, or 0.
int lpf_parse_sense(const char *text, char *sense);
// 1 for the reserved column-name forms "e", "E" and an exponent letter followed by a digit.
int lpf_reserved_name(const char *text);

// ---- Reader core ---------------------------------------------------------------------------

// The settings' read sizes beyond what the reader can hold are refused: 0 or ProblemTooLarge.
int lpf_check_limits(Environment *env);
// Reads an LP file (NULL or empty name: standard input, interactively) into a new model
// (*out), with the room and the parts the request asks for. Returns 0, a positive code not yet
// reported, or -code already printed; on failure *out is NULL. The request's spare room is not
// negative.
int lpf_read_model(Environment *env, Channel *prompt, const char *filename,
                   const ReadRequest &want, ModelData **out);

// ---- Number text and the writer ------------------------------------------------------------

// Bytes of the number text of lpf_format_number, terminator included: the longest text,
// 17 digits, a point and an exponent of three digits, takes 23 characters.
constexpr int kLpNumberBytes = 32;

// The shortest text of a nonnegative value that keeps 15 significant digits; returns its length.
// Exponents of every size are written as they are ("1.5e+41", "2.5e-308"); a value so near the
// largest double that its 15 digits would pass it keeps the digits that read back as itself.
// *status 0, or Err::NotExponential with the text "?" for a value that is not finite. buffer holds
// kLpNumberBytes bytes.
int lpf_format_number(char *buffer, double value, int *status);
// One linear term: sign, coefficient (omitted when within 1e-13 of 1, unless always_number),
// name (at most 255 characters). *first is set afterwards; returns the text length. buffer
// holds kLpNumberBytes + kLpNameMax + 8 bytes.
int lpf_format_term(char *buffer, double coef, const char *name, int *first, int *status,
                    bool always_number = false);

// Writes rows begin..end of lp on ch as the LP writer writes them: the problem's names (else
// "c" and "x" names), labels padded to the longest of these rows' names plus 2 (at most 32),
// lines folded before column 80. QVRERR_INDEX_RANGE for a range outside the rows; a problem
// without rows gets "There are no constraints.\n". 0, a positive code or -code printed.
int lpf_write_rows(Environment *env, Problem *lp, Channel *ch, int begin, int end);
// The same writer held open for a caller that writes rows a range at a time among text of its
// own: the problem's data and names are read once and the row-wise copy built once.
// lpf_with_row_writer opens it on ch, runs body(writer, arg), closes it and returns body's
// status (or the status of opening it, body then not run).
struct LpRowWriter;
using LpRowWriterBody = int (*)(LpRowWriter *rows, void *arg);
int lpf_with_row_writer(Environment *env, Problem *lp, Channel *ch, LpRowWriterBody body,
                        void *arg);
// lpf_write_rows through an open writer; the text has reached the channel when it returns.
int lpf_row_writer_rows(LpRowWriter *rows, int begin, int end);

// Writes lp as an LP file; generic uses default names. 0, a positive code or -code printed.
int lpf_write_core(Environment *env, Problem *lp, const char *filename, int generic);
// Whether a name written into an LP file reads back as itself, by the reader's rules: as a
// column name (in terms, bounds and declarations) when is_column, else as a row label.
// table is the reader's character-class table (lpf_init_char_classes).
int lpf_name_readable(const uint16_t *table, const char *name, int is_column);
// *readable = 1 when the LP file the writer makes with the problem's own names reads back
// with every row, quadratic constraint and column (range columns "Rg" + row name included)
// under its own name:
// each name readable, no two columns under one name. Otherwise only the generic names of
// lpf_write_rlp give the same problem back. 0 or an error code of bringing the problem
// up to date.
int lpf_names_readable(Environment *env, Problem *lp, int *readable);
// The same with the single exit of an export: a nonzero status is reported once (positive).
int lpf_write_lp(Environment *env, Problem *lp, const char *filename);
int lpf_write_rlp(Environment *env, Problem *lp, const char *filename);
