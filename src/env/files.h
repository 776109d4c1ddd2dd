// Opening and closing the files of every reader and writer, with compressed files read and
// written through a child gzip process; the small text routines of the fixed-field readers;
// working directories for node files and out-of-core factors.
//
// A compressed name ends in ".GZ" in any case or in ".Z" with an upper-case Z, and is longer
// than two characters. A stream opened for a compressed name is one end of a pipe to gzip and
// must be closed with fio_close, which waits for the process.
//
// gzip is started directly from an argument vector, never through a command interpreter, so
// no character of a file name can change what runs.
#pragma once
#include <cstdio>
#include <ctime>

struct Environment;

// Longest name tried with a default extension appended, terminator included.
constexpr int kFioNameMax = 512;
// Bytes fio_time_text writes: 24 characters, a line break and a terminator.
constexpr int kFioTimeTextSize = 26;

// Opens name for reading. With a NULL or empty name: *status = QVRERR_NO_FILENAME (not printed).
// With allow_compressed and a compressed name the file is decompressed by gzip through a pipe and
// the default extension is never tried. Otherwise, when name does not open and exact_name is 0,
// name followed by default_ext (at most 7 characters) is tried unless name already ends in it, in
// any case. A file that cannot be opened prints QVRERR_FAIL_OPEN_READ for the name (and again for
// the extended name when one was tried) and sets *status = -QVRERR_FAIL_OPEN_READ; QVRERR_NO_MEMORY
// when out of memory. On success *status = 0. With a NULL status nothing is printed and failures
// only give NULL.
FILE *fio_open_read(Environment *env, const char *name, const char *mode, const char *default_ext,
                    int exact_name, int allow_compressed, int *status);
// Opens name for writing with mode, or, for a compressed name with allow_compressed, creates
// the file and returns a pipe ("wb") into a gzip process that writes it. NULL on failure;
// nothing is printed (callers report QVRERR_FAIL_OPEN_WRITE).
FILE *fio_open_write(const char *name, const char *mode, int allow_compressed);
// Closes *stream (when set) and clears it; a gzip pipe is closed and its process reaped. Returns 0,
// or, without printing, QVRERR_FAIL_OPEN_READ for a read / QVRERR_FAIL_OPEN_WRITE for a write whose
// gzip process failed or whose stream could not be closed cleanly. name is the name the stream was
// opened under; a pipe is recognised by the stream itself.
int fio_close(const char *name, FILE **stream);
// Closes a stream of fio_open_write: 0, or QVRERR_FAIL_OPEN_WRITE (not printed) when a write to it
// failed or it did not flush and close cleanly (a full disk, a failed gzip process).
int fio_close_written(const char *name, FILE **stream);
// fflush and fclose *stream when set; clears it. Returns 0, or QVRERR_FAIL_OPEN_WRITE when either
// failed.
int fio_flush_close(FILE **stream);
int fio_is_compressed_name(const char *name);
// 1 when every character p of the upper-case pattern is matched at the same place in text by
// p or by p in lower case; text may go on after the pattern.
int fio_prefix_match_nocase(const char *pattern, const char *text);
// n blanks and a terminator (only the terminator for n <= 0).
void fio_blank_fill(char *buffer, int n);
int fio_count_leading_space(const char *text);
// Characters before the first white-space character (a carriage return counts) or the end.
int fio_token_length(const char *text);
// The ctime text of t into buffer (kFioTimeTextSize bytes); buffer is returned. A time the
// runtime cannot convert gives the empty text.
char *fio_time_text(time_t t, char *buffer);
// Removes the empty directory name; NULL is a no-op; the result is not examined.
void fio_remove_dir(const char *name);
// Creates a new directory "<directory>/<prefix>XXXXXX" with the X replaced by a unique text,
// readable and writable by the owner only, and writes its name into buffer (size bytes). A NULL
// directory means "." and a NULL prefix "". Returns 0, or prints QVRERR_FAIL_OPEN_WRITE with the
// text of the buffer and returns -QVRERR_FAIL_OPEN_WRITE when the name does not fit or the
// directory cannot be made.
int fio_make_temp_dir(Environment *env, const char *directory, const char *prefix, char *buffer,
                      int size);
// Creates the new file name, readable and writable by the owner only, for reading and writing:
// never an existing file and never through a symbolic link. The descriptor, or -1.
int fio_create_private(const char *name);
// Writes the bytes to a new private file name: 0, -1 when it cannot be created, or 1 when the
// bytes could not all be written (the partial file is then removed).
int fio_write_private(const char *name, const void *bytes, size_t size);
// Reads exactly size bytes from the start of name (never through a symbolic link) into bytes:
// 0, -1 when it cannot be opened, or 1 when it holds fewer bytes.
int fio_read_exact(const char *name, void *bytes, size_t size);
