// Error codes and the error reporter. 0 is success, a positive code a failure; inside the
// library -code means the message of code was already printed. The export's single exit
// calls err_report, which prints only what is not yet printed.
#pragma once
#include <cstdint>

struct Environment;

struct ErrorTableEntry {
    int code;           // unique; 0 ends the table
    const char *text;   // printf format
};

extern const ErrorTableEntry kErrorTable[];
extern const int kErrorTableSize;   // entries before the terminator (242)

inline int err_index_slot(int code) { return code % 479; }
inline int err_index_step(int code) { return 477 - code % 477; }
void err_index_build(int32_t *index);
int err_index_find(int code, const int32_t *index);   // table position or -1

// Writes the line of code into env's message buffer and returns it, for use at once as the
// format of QVRmsg on the error channel. An unknown code gives "Unknown error code <code>.\n".
const char *err_text_format(Environment *env, int code);
// The error line of code in buffer (at least 187 bytes); NULL for an unknown code (buffer then
// says so) or a code outside 1..99999. env may be NULL or invalid: the table is searched then.
const char *err_string(const Environment *env, int code, char *buffer);
// Prints the line of code (filled with the arguments its text asks for) on env's error
// channel and returns -code, the "already printed" form.
int err_print(Environment *env, int code, ...);
void err_report(Environment *env, int *status);
// The single exit of an export: reports a nonzero status once and returns it.
inline int err_finish(Environment *env, int status) {
    if (status) err_report(env, &status);
    return status;
}
// 1 when lowest <= begin and end <= count - 1; else prints QVRERR_INDEX_RANGE_LOW and/or
// QVRERR_INDEX_RANGE_HIGH and returns 0.
int err_check_begin_end(Environment *env, const char *function, int begin, int end, int lowest,
                        int count);
