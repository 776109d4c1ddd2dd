// The frame that the SOS, order and MIP-start files share: a reader that opens the file,
// checks its NAME line, reads data lines and counts its warnings on one capped counter, and
// a writer that names columns at a fixed width and checks every write.
#pragma once
#include <cstdio>

#include "io/fields.h"

struct Environment;
struct Problem;

struct SideReader {
    Environment *env;
    const char *filename;
    FILE *file;                  // NULL when not open
    unsigned char table[256];    // FieldCharClass bits
    char line[kRdLineBuffer];    // current line; "" at the end of the file
    int line_no;                 // lines read, comment lines included
    int warnings;                // warnings of the run, printed while below the cap
};

// Opens filename (default extension ext, compressed names allowed) and reads the first line,
// which must begin with NAME (Err::NoNameSection). 0 or -code printed.
int side_reader_open(SideReader *r, Environment *env, const char *filename, const char *ext);
// Reads the next line; 1 when it is a data line (begins with white space).
int side_next_data_line(SideReader *r);
int side_is_data_line(const char *line);
// Counts a warning and prints it (on the warning channel) while the count is below the cap.
void side_warn(SideReader *r, const char *format, ...) __attribute__((format(printf, 2, 3)));
// "%d warnings not printed.\n" when the cap was passed.
void side_warning_summary(Environment *env, int warnings);
// The ENDATA test at the end of the data.
void side_check_endata(SideReader *r);
void side_reader_close(SideReader *r);
// Name field of a line that starts at column 5 (empty for shorter lines); returns the text
// after it.
const char *side_name_from_column5(SideReader *r, char *name);

struct SideWriter {
    Environment *env;
    const char *filename;
    FILE *file;                  // NULL when not open
    const char *const *names;    // the problem's column names or NULL
    int ncols;
    int width;                   // name field width, at least 18
    char *buf;                   // width + 1 bytes
};

// The writers' frame on a problem whose handle passed: make current, Err::NotMip for a problem that
// is not a MIP. Then side_writer_open after the writer's own data check.
int side_writer_frame(Environment *env, Problem *lp);
// Warns when the problem has no column names, allocates the name buffer (QVRERR_NO_MEMORY) and
// opens the file (QVRERR_NO_FILENAME without a name, QVRERR_FAIL_OPEN_WRITE printed). buffer_first:
// the SOS writer allocates before the name test.
int side_writer_open(SideWriter *w, Environment *env, Problem *lp, const char *filename,
                     bool buffer_first);
// Formats and writes; QVRERR_FAIL_OPEN_WRITE printed on a failed write.
int side_put(SideWriter *w, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Column j's name padded to the width, in the writer's buffer.
const char *side_padded_name(SideWriter *w, int j);
// Closes the file (QVRERR_FAIL_OPEN_WRITE printed when that fails and status is 0) and frees the
// buffer.
int side_writer_close(SideWriter *w, int status);
