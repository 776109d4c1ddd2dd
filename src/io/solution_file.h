// Solution reports of a basic LP solution: the driver that computes one report line for the
// objective row, each row and each column, and the binary and text writers that are its
// callbacks.
#pragma once
#include <cstdio>

#include "qovra.h"

struct Environment;
struct Problem;

// Limit values that stand for "no limit" in a report line.
constexpr double kSolNoLower = -1.01e75;
constexpr double kSolNoUpper = 1.01e75;

// The check of the driver and both writers on a problem that passed the handle checks: a
// basic solution held (else Err::NoBasicSoln). Not printed.
int sol_check_solution(const Problem *lp);

// The report driver: the header, then the row and column sections through the callbacks.
int sol_write(Environment *env, Problem *lp, QVRSolHeaderFn header, QVRSolSectionFn rowsection,
              QVRSolSectionFn columnsection, QVRSolRecordFn record, QVRSolSectionFn endsection,
              void *handle);
// The solution file writers; sol_write_file picks one by filetype or the name's extension.
int sol_write_file(Environment *env, Problem *lp, const char *filename, const char *filetype);
int sol_write_binary(Environment *env, Problem *lp, const char *filename);
int sol_write_text(Environment *env, Problem *lp, const char *filename);

// The row walk: the objective line (number 1), then rows 0..m-1 numbered 2..m+1. names holds
// one name per row. *number gets the last number used. 0 or a status (negative when printed).
int sol_row_records(Environment *env, Problem *lp, QVRSolRecordFn record, const double *x,
                    char **names, int *number, void *handle);
// The column walk: column j numbered number + 1 + j, with x its values. 0 or a status.
int sol_column_records(Environment *env, Problem *lp, QVRSolRecordFn record, const double *x,
                       char **names, int number, void *handle);

// "Warning, row names truncated to <width> characters." once when a row name of the problem's
// own is longer than width, and likewise for the columns; default names never warn.
void sol_warn_long_names(Environment *env, const Problem *lp, int width);

// ---- Binary form ------------------------------------------------------------------------

// Bytes of the buffer in which one framed record is built: count, payload, count.
constexpr int kSolRecordBuffer = 400;

// Handle of the binary writer. A record is int32 n, n payload bytes, int32 n (host order).
struct BinSolState {
    Environment *env;    // for messages
    const char *name;    // file name, for messages; not owned
    FILE *file;          // the open file; owned by the writer
    char *buffer;        // kSolRecordBuffer bytes; owned by the writer
    char *payload;       // buffer + 4: first payload byte
    char *cursor;        // next payload byte, payload <= cursor <= buffer + kSolRecordBuffer - 4
    int overflow;        // a put did not fit; the record is refused
};

void sol_record_begin(BinSolState *s);
// Copies at most width characters of text (NULL = empty) and pads with blanks to width.
void sol_put_text(const char *text, int width, BinSolState *s);
void sol_put_int(int value, BinSolState *s);
void sol_put_float(double value, BinSolState *s);   // stored as float32
void sol_put_double(double value, BinSolState *s);
// Frames the payload and writes it. 0, or QVRERR_FAIL_OPEN_WRITE printed (returns
// -QVRERR_FAIL_OPEN_WRITE) when the write fails or a put overflowed the buffer.
int sol_write_record(BinSolState *s);

// ---- Text form --------------------------------------------------------------------------

constexpr int kSolLineBuffer = 1024;

// Handle of the text writer.
struct TxtSolState {
    Environment *env;    // for messages
    const char *name;    // file name, for messages; not owned
    FILE *file;          // the open file or gzip pipe; owned by the writer
    char *line;          // kSolLineBuffer bytes; owned by the writer
};

// Writes text and a line break. 0, or QVRERR_FAIL_OPEN_WRITE (not printed) when the write fails.
int sol_print_line(FILE *file, const char *text);
