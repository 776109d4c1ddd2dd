// The text solution report: a header block, then a row section and a column section of
// fixed-column lines. Compressed names are written through the gzip pipe.
#include <cstdarg>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "io/solution_file.h"
#include "model/model.h"
#include "model/solution_values.h"

// Writes the report as lines of text, each formatted into one shared buffer and sent out with its
// line break. sol_write_text opens the file and gives the txt_* callbacks to sol_write, which
// calls them in report order with the computed values. The callbacks print through put, which
// reports a failed write, and stop at the first one. Heading and data lines have separate formats
// whose widths must agree, or the columns no longer line up.
int sol_print_line(FILE *file, const char *text) {
    if (std::fputs(text, file) < 0 || std::fputc('\n', file) == EOF) return QVRERR_FAIL_OPEN_WRITE;
    return 0;
}

namespace {

// Formats one line into the state's buffer (cut at its size, never overrun) and writes it.
__attribute__((format(printf, 2, 3))) int put(TxtSolState *s, const char *format, ...) {
    va_list args;
    va_start(args, format);
    // vsnprintf ends the line with a NUL within the buffer, so at most 1023 characters are
    // printed.
    std::vsnprintf(s->line, kSolLineBuffer, format, args);
    va_end(args);
    if (sol_print_line(s->file, s->line)) return err_print(s->env, QVRERR_FAIL_OPEN_WRITE, s->name);
    return 0;
}

// Only the objective is queried, and before the first line, so a failing query prints nothing.
// Labels without a value here, such as RHS and BOUNDS, are still printed with a blank field so
// that the block keeps its shape.
int txt_header(QVRENVptr, QVRLPptr lp, void *handle) {
    TxtSolState *s = static_cast<TxtSolState *>(handle);
    const LpData *d = lp->data;
    double objval = 0.0;
    int status = lp_get_solution_values(lp, nullptr, &objval, nullptr, nullptr, nullptr, nullptr,
                                        0, 0, 0, 0);
    if (status) return status;
    const char *state = "INFEASIBLE SOLN";
    // Primal feasibility decides first; the optimal codes matter only for a feasible solution.
    if (lp_soln_primal_feasible(lp))
        state = (lp->status == SOLSTAT_OPTIMAL || lp->status == SOLSTAT_OPTIMAL_INFEAS)
                    ? "OPTIMAL SOLN"
                    : "NON-OPTIMAL SOLN";
    const char *objname = d->objname ? d->objname : "";
    const int iterations = lp->solution->itcnt + lp->solution->bar_itcnt;
    // Pads the name to 30 characters and cuts it at 255, well inside the line buffer.
    if (!status) status = put(s, " PROBLEM NAME     %-30.255s", d->name ? d->name : "");
    if (!status) status = put(s, " DATA    NAME     %-20.255s", "");
    if (!status) status = put(s, " OBJECTIVE VALUE  %-14.7G", objval);
    if (!status) status = put(s, " STATUS           %-16s ", state);
    if (!status) status = put(s, " ITERATION        %-5d", iterations);
    // An empty text leaves just the line break, which makes a blank line.
    if (!status) status = put(s, "%s", "");
    if (!status)
        status = put(s, " OBJECTIVE        %-20.255s (%3s)", objname, d->objsen == 1 ? "MIN" : "MAX");
    if (!status) status = put(s, " RHS              %-20.255s", "");
    if (!status) status = put(s, " RANGES           %-20.255s", "");
    if (!status) status = put(s, " BOUNDS           %-20.255s", "");
    if (!status) status = put(s, "%s", "");
    return status;
}

int txt_end_section(void *handle) { return put(static_cast<TxtSolState *>(handle), "%s", ""); }

int section_head(TxtSolState *s, const char *title, const char *name_head,
                 const char *second_head, const char *dual_head) {
    int status = put(s, "%s", title);
    if (!status) status = put(s, "%s", "");
    // The heading matches the format in txt_record: 8 characters up to the number, 2 blanks, 16
    // for the name, a blank, 2 for the status, then five columns of 16 (2 blanks and a
    // 14-character title), 109 in all. Titles passed in must keep these lengths.
    if (!status)
        status = put(s, "  %s  %s %s  %s  %s  %s  %s  %s", "NUMBER", name_head, "AT",
                     "...ACTIVITY...", second_head, "..LOWER LIMIT.", "..UPPER LIMIT.", dual_head);
    if (!status) status = put(s, "%s", "");
    return status;
}

int txt_rows(void *handle) {
    return section_head(static_cast<TxtSolState *>(handle), " SECTION 1 - ROWS",
                        "......ROW.......", "SLACK ACTIVITY", ".DUAL ACTIVITY");
}

int txt_columns(void *handle) {
    return section_head(static_cast<TxtSolState *>(handle), " SECTION 2 - COLUMNS",
                        ".....COLUMN.....", "..INPUT COST..", ".REDUCED COST.");
}

int txt_record(void *handle, char marker, int number, const char *name, const char *status,
               double activity, double second, double lower, double upper, double dual) {
    TxtSolState *s = static_cast<TxtSolState *>(handle);
    char lo[32], up[32];
    // Exact comparison works because the driver passes the constant through unchanged. The text is
    // as wide as a printed number, so the columns stay in place.
    if (lower == kSolNoLower) std::strcpy(lo, "            NONE");
    else std::snprintf(lo, sizeof lo, "%16.7G", lower);
    if (upper == kSolNoUpper) std::strcpy(up, "            NONE");
    else std::snprintf(up, sizeof up, "%16.7G", upper);
    // The longest %.7G result, such as -1.234567E+100, has 14 characters, so neighbouring numbers
    // stay at least two blanks apart. A line number above 999999 outgrows its six places and
    // pushes the rest of the line right.
    return put(s, " %c%6d  %-16.16s %2s%16.7G%16.7G%16s%16s%16.7G", marker, number,
               name ? name : "", status ? status : "", activity, second, lo, up, dual);
}

}  // namespace

int sol_write_text(Environment *env, Problem *lp, const char *filename) {
    // Zeroed so that the code at done finds a NULL file when a check or the open fails.
    TxtSolState s{};
    int status = sol_check_solution(lp);
    if (!status && (!filename || !*filename)) status = QVRERR_NO_FILENAME;
    if (status) goto done;
    s.env = env;
    s.name = filename;
    s.file = fio_open_write(filename, "w", 1);
    if (!s.file) {
        status = err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
        goto done;
    }
    s.line = alloc_zeroed<char>(kSolLineBuffer);
    if (!s.line) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    // 16 is where txt_record cuts the name.
    sol_warn_long_names(env, lp, 16);
    status = sol_write(env, lp, txt_header, txt_rows, txt_columns, txt_record, txt_end_section,
                       &s);
done:
    if (s.file) {
        // Flush first so that a full disk shows here; closing a pipe waits for gzip.
        int flush_failed = std::fflush(s.file) != 0;
        // The close runs even after a failed flush, so the file or pipe is not left open.
        int close_status = fio_close(filename, &s.file);
        // Either failure counts, but an error from the report itself is kept, as it came first.
        if ((flush_failed || close_status) && !status)
            status = err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
    }
    mem_free(&s.line);
    return status;
}
