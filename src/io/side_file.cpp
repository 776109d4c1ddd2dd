/*
 * Provides the shared frame for reading and writing line-based text files that belong to a
 * problem. A reader is opened, checked for its NAME line, advanced line by line while data lines
 * last, then checked for ENDATA and closed. A writer is opened on a problem's column names, fed
 * formatted text and closed with the status so far. Reader and writer structs are cleared on
 * opening, so closing also works after an open that failed partway.
 */
#include "io/side_file.h"

#include <cctype>
#include <cstdarg>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "env/utility.h"
#include "model/model.h"
#include "solve/problem_changes.h"

int side_reader_open(SideReader *r, Environment *env, const char *filename, const char *ext) {
    std::memset(r, 0, sizeof *r);
    r->env = env;
    r->filename = filename;
    rd_init_char_classes(r->table);
    int status = 0;
    r->file = fio_open_read(env, filename, "r", ext, 0, 1, &status);
    if (!r->file) return status ? status : -QVRERR_FAIL_OPEN_READ;
    rd_read_data_line(r->file, r->line, r->table, &r->line_no);
    // On this failure the file stays open, so the caller still has to call side_reader_close.
    if (!fio_prefix_match_nocase("NAME", r->line))
        return err_print(env, Err::NoNameSection, r->line_no);
    return 0;
}

int side_is_data_line(const char *line) {
    // Data lines begin with white space and section headers in the first column; an empty line
    // counts as no data. The cast is needed because isspace is undefined for negative char values.
    return line[0] && std::isspace(static_cast<unsigned char>(line[0]));
}

int side_next_data_line(SideReader *r) {
    rd_read_data_line(r->file, r->line, r->table, &r->line_no);
    return side_is_data_line(r->line);
}

void side_warn(SideReader *r, const char *format, ...) {
    // Counting goes on past the cap, so the summary can tell how many were held back: three above
    // the cap gives "3 warnings not printed."
    if (r->warnings++ >= kRdWarnCap) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    msg_print(r->env->chan_warning, "%s", text);
}

void side_warning_summary(Environment *env, int warnings) {
    if (warnings > kRdWarnCap)
        msg_print(env->chan_warning, "%d warnings not printed.\n", warnings - kRdWarnCap);
}

void side_check_endata(SideReader *r) {
    // This looks at the line last read, so it belongs after the loop that stopped at a non-data
    // line.
    if (!fio_prefix_match_nocase("ENDATA", r->line))
        msg_print(r->env->chan_warning, "Warning: 'ENDATA' missing.\n");
}

void side_reader_close(SideReader *r) {
    if (r->file) fio_close(r->filename, &r->file);
}

const char *side_name_from_column5(SideReader *r, char *name) {
    // A line of four characters or fewer has no column 5. The name is then empty and the result
    // points at the terminator, so parsing can go on from there.
    if (std::strlen(r->line) < 5) {
        name[0] = '\0';
        return r->line + std::strlen(r->line);
    }
    return rd_read_name_field(r->env, r->line + 4, name, r->table, r->line_no, &r->warnings);
}

int side_writer_frame(Environment *env, Problem *lp) {
    int status = solve_problem_make_current(env, lp);
    if (!status && !lp_is_mip(lp)) status = Err::NotMip;
    return status;
}

int side_writer_open(SideWriter *w, Environment *env, Problem *lp, const char *filename,
                     bool buffer_first) {
    std::memset(w, 0, sizeof *w);
    const LpData *d = lp->data;
    w->env = env;
    w->filename = filename;
    w->names = d->colnames;
    w->ncols = d->cols;
    w->width = rd_name_list_width(d->cols, d->colnames);
    if (w->width < 18) w->width = 18;
    if (!d->colnames)
        msg_print(env->chan_warning, "Default variable names x1, x2 ... to be created.\n");
    const bool named = filename && filename[0];
    // buffer_first only decides which error wins: when set, a failed allocation is reported ahead
    // of a missing file name.
    if (!buffer_first && !named) return QVRERR_NO_FILENAME;
    w->buf = alloc_array<char>(static_cast<size_t>(w->width) + 1);
    if (!w->buf) return QVRERR_NO_MEMORY;
    if (!named) return QVRERR_NO_FILENAME;
    w->file = fio_open_write(filename, "w", 1);
    if (!w->file) return err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
    return 0;
}

int side_put(SideWriter *w, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int written = std::vfprintf(w->file, format, args);
    va_end(args);
    return written < 0 ? err_print(w->env, QVRERR_FAIL_OPEN_WRITE, w->filename) : 0;
}

const char *side_padded_name(SideWriter *w, int j) {
    const char *name = names_default_column(w->env, const_cast<const char **>(w->names),
                                            w->ncols, j);
    rd_pad_field(name, w->width, w->buf);
    // The result is the writer's one buffer, overwritten by the next call, so a single side_put
    // cannot take two padded names.
    return w->buf;
}

int side_writer_close(SideWriter *w, int status) {
    if (w->file) {
        int closed = fio_close(w->filename, &w->file);
        // An earlier error takes precedence over a failed close.
        if (closed && !status) status = err_print(w->env, QVRERR_FAIL_OPEN_WRITE, w->filename);
    }
    mem_free(&w->buf);
    return status;
}
