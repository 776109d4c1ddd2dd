// The text toolkit of every line-oriented file format (MPS, LP, basis, vector, SOS, order,
// MIP start, quadratic objective): a character-class table, a line reader that skips comment
// lines, bounded field readers with a capped truncation warning, the number grammar of those
// files, blank padding and name-field widths.
#pragma once
#include <cstdio>

struct Environment;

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
// The same with a buffer of size bytes (size >= 2): a longer line arrives in pieces.
int rd_read_data_line_sized(FILE *file, char *buffer, int size, const unsigned char *table,
                            int *line_count);

// Skips white space and copies at most limit field characters into out (limit + 1 bytes); the
// rest of an over-long field is skipped with a capped warning. Returns the position after it.
const char *rd_read_field(Environment *env, const char *text, char *out, int limit,
                          const unsigned char *table, int line, int *warn_count);
// Field readers: skip white space, copy at most 2, 255 or 25 field characters into out and skip
// the rest of an over-long field with a capped warning. Return the position after the field.
const char *rd_read_code_field(Environment *env, const char *text, char *out,
                               const unsigned char *table, int line, int *warn_count);
const char *rd_read_name_field(Environment *env, const char *text, char *out,
                               const unsigned char *table, int line, int *warn_count);
const char *rd_read_number_field(Environment *env, const char *text, char *out,
                                 const unsigned char *table, int line, int *warn_count);

// Warnings of one reader run share warn_count: each is printed on the warning channel while
// fewer than kRdWarnCap were counted before it, and counted; rd_warn_summary ends the run with
// "%d warnings not printed." when more were counted.
void rd_warn(Environment *env, int *warn_count, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void rd_warn_summary(Environment *env, int warn_count);

// Converts a whole number field: 0, or -Err::BadNumber / -Err::ExponentRange after printing the
// error.
int rd_parse_number(Environment *env, const char *text, const unsigned char *table, int line,
                    double *value);

// The largest decimal exponent magnitude the number readers of the model files take: a larger
// positive exponent is an error there and a larger negative one reads as 0.
constexpr int kRdExponentMax = 37;

// Rewrites a number text as printf's %e, %E or %g give it (optional sign, digits with an
// optional point, optional exponent) whose exponent lies beyond kRdExponentMax, so that it
// reads back: the excess moves into the digits ("1.5e+40" becomes "1500e+37", "2.5E-39"
// becomes "0.025E-37"). Other texts are left as they are. The result keeps to cap - 1
// characters by dropping trailing significant digits; false, text unchanged, when not even
// the leading digit fits.
bool rd_fit_exponent(char *text, int cap);

// Writes text cut or blank-padded to exactly width characters into out (width + 1 bytes).
void rd_pad_field(const char *text, int width, char *out);
// Field width of a name list: its longest name, at least 8; without names that of the longest
// default name of count items (a letter and the digits of count), at least 8.
int rd_name_list_width(int count, const char *const *names);
