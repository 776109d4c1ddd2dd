// The toolkit that every line-oriented text format (MPS, basis, vector, SOS, order, MIP start,
// quadratic objective) reads and writes with: a character-class table, a line reader that skips
// comment lines, bounded field readers with a capped truncation warning, the number grammar of
// those files, a sorted-name search that remembers its last hit, Shell sorts and blank padding.
#pragma once
#include <cstdio>

struct Environment;
struct Problem;

// Bits of the 256-entry class table built by rd_init_char_classes.
enum FieldCharClass : unsigned char {
    RD_EXPONENT = 0x01,   // d D e E
    RD_DIGIT = 0x02,      // 0-9
    RD_SKIP_LINE = 0x04,  // '*' and control characters that are not white space
    RD_NAME_CHAR = 0x08,  // 33..126 and 128..255
    RD_ROW_TYPE = 0x10,   // N L G E in either case
};

constexpr int kRdLineBuffer = 510;    // line buffer bytes: at most 509 characters a read
constexpr int kRdCodeMax = 2;         // code field characters (buffer 3 bytes)
constexpr int kRdNameMax = 255;       // name field characters (buffer 256 bytes)
constexpr int kRdNumberMax = 25;      // number field characters (buffer 26 bytes)
constexpr int kRdWarnCap = 20;        // truncation warnings printed per reader run

void rd_init_char_classes(unsigned char *table);

// Reads the next line that is not a comment into buffer (kRdLineBuffer bytes; the line feed
// stays). Every piece read advances *line_count. Returns 1, or 0 at end of file with buffer "".
int rd_read_data_line(FILE *file, char *buffer, const unsigned char *table, int *line_count);

// Field readers: skip white space, copy at most 2, 255 or 25 field characters into out and skip
// the rest of an over-long field with a capped warning. Return the position after the field.
const char *rd_read_code_field(Environment *env, const char *text, char *out,
                               const unsigned char *table, int line, int *warn_count);
const char *rd_read_name_field(Environment *env, const char *text, char *out,
                               const unsigned char *table, int line, int *warn_count);
const char *rd_read_number_field(Environment *env, const char *text, char *out,
                                 const unsigned char *table, int line, int *warn_count);

// Reads a row-type letter after white space: 1 with the letter in upper case in *type and
// *next after it, else 0 with both untouched.
int rd_read_row_type(const char *text, const unsigned char *table, char *type, const char **next);

// Converts a whole number field: 0, or -1434 / -1435 after printing the error.
int rd_parse_number(Environment *env, const char *text, const unsigned char *table, int line,
                    double *value);

// Prints the field-reader error of code (1448, 1449 with the name; 1454-1456, 1458, 1459 with
// the line only; other codes print nothing) and returns -code.
int rd_report_error(Environment *env, int code, const char *name, int line);

// Sorts count int keys ascending, moving one 8-byte payload item with each key.
void rd_sort_int_keys(int count, int *keys, void *payload);

// Writes text cut or blank-padded to exactly width characters into out (width + 1 bytes).
void rd_pad_field(const char *text, int width, char *out);
// Field width of a name list: its longest name, at least 8; without names that of the longest
// default name of count items (a letter and the digits of count), at least 8.
int rd_name_list_width(int count, const char *const *names);
// Widths of the column-name and row-name fields of a problem by the rule above.
void rd_name_widths(const Problem *lp, int *column_width, int *row_width);
