// The binary solution report: framed records (int32 count, payload, the same count) of
// blank-padded texts, int32, float32 and float64 values in host byte order, a header of 21
// described fields and one section of 8 fields each for the rows and the columns.
#include <cstdint>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "io/solution_file.h"
#include "model/model.h"
#include "model/solution_values.h"

// Builds each report record in one 400-byte buffer and writes it between two copies of its byte
// count. After sol_record_begin the sol_put_* calls append at a shared cursor, and
// sol_write_record frames and writes the result; a value that does not fit sets a flag that makes
// the whole record fail. sol_write_binary opens the file, allocates the buffer and hands the bin_*
// callbacks to sol_write, which decides when each runs and supplies the values. The field tables
// written ahead of the data describe what bin_header and bin_record then put, so tables and puts
// must change together.
void sol_record_begin(BinSolState *s) {
    s->payload = s->buffer + 4;
    s->cursor = s->payload;
    s->overflow = 0;
}

// Room for size more payload bytes, leaving the trailing count.
static bool room(BinSolState *s, size_t size) {
    // The last four bytes stay reserved, so a payload holds at most 392 bytes. With 385 used, 7
    // are left: an 8-byte double is refused, while a 4-byte int would still fit. The flag
    // therefore has to last until the next sol_record_begin, or a record with a gap could be
    // written.
    if (static_cast<size_t>(s->buffer + kSolRecordBuffer - 4 - s->cursor) >= size) return true;
    s->overflow = 1;
    return false;
}

void sol_put_text(const char *text, int width, BinSolState *s) {
    if (width <= 0 || !room(s, static_cast<size_t>(width))) return;
    // strnlen stops at width, so a longer text is cut: OBJECTIVE in an 8-byte field becomes
    // OBJECTIV. The field holds no terminator, and its reader has to go by the width.
    size_t n = text ? strnlen(text, static_cast<size_t>(width)) : 0;
    if (n) std::memcpy(s->cursor, text, n);
    std::memset(s->cursor + n, ' ', static_cast<size_t>(width) - n);
    s->cursor += width;
}

void sol_put_int(int value, BinSolState *s) {
    const int32_t v = value;
    if (!room(s, sizeof v)) return;
    std::memcpy(s->cursor, &v, sizeof v);
    s->cursor += sizeof v;
}

void sol_put_float(double value, BinSolState *s) {
    const float v = static_cast<float>(value);
    if (!room(s, sizeof v)) return;
    std::memcpy(s->cursor, &v, sizeof v);
    s->cursor += sizeof v;
}

void sol_put_double(double value, BinSolState *s) {
    if (!room(s, sizeof value)) return;
    std::memcpy(s->cursor, &value, sizeof value);
    s->cursor += sizeof value;
}

// The count is known only after the last put, so it is stored here, before the payload and at the
// cursor behind it. A payload of 64 bytes goes out as 72, with 64 at either end.
int sol_write_record(BinSolState *s) {
    const int32_t n = static_cast<int32_t>(s->cursor - s->payload);
    std::memcpy(s->buffer, &n, sizeof n);
    std::memcpy(s->cursor, &n, sizeof n);
    const size_t total = static_cast<size_t>(n) + 8;
    // The overflow test comes first, so an incomplete record is refused without reaching the file.
    if (s->overflow || std::fwrite(s->buffer, 1, total, s->file) != total)
        return err_print(s->env, QVRERR_FAIL_OPEN_WRITE, s->name);
    return 0;
}

namespace {

struct HeaderField {
    const char *name;
    int type;    // 1 int32, 2 blank-padded text, 3 real (float32 at width 4)
    int width;
};

// Order and widths must match the value puts at the end of bin_header; nothing checks one against
// the other. The widths add up to 80 + 12 + 12 + 16 + 80 = 200 bytes, which fits the 392-byte
// payload.
const HeaderField kHeaderFields[21] = {
    {"DATANAME", 2, 8}, {"PROBNAME", 2, 8}, {"OBJ", 2, 8},      {"RHS", 2, 8},
    {"PARAMROW", 2, 8}, {"CHROW", 2, 8},    {"PARAMCOL", 2, 8}, {"CHCOL", 2, 8},
    {"BOUNDS", 2, 8},   {"RANGES", 2, 8},   {"FUNCTION", 3, 4}, {"PARAMVAL", 3, 4},
    {"PERTURBN", 3, 4}, {"ITERNO", 1, 4},   {"ROWS", 1, 4},     {"COLUMNS", 1, 4},
    {"METHOD", 2, 4},   {"TARGET", 2, 4},   {"STATUS", 2, 4},   {"FLAGS", 2, 4},
    {"TITLE", 2, 80},
};

// The order is that of the puts in bin_record.
const char *const kRowFields[8] = {"ACTIVITY", "SLACK",  "LLIMIT", "ULIMIT",
                                   "DUALACT",  "NUMBER", "STATUS", "NAME"};
// Only the second and fifth names differ from the row names, so bin_record can serve both
// sections.
const char *const kColumnFields[8] = {"ACTIVITY", "ICOST",  "LLIMIT", "ULIMIT",
                                      "RCOST",    "NUMBER", "STATUS", "NAME"};

// A section's title, field-name and field-type records.
int section_head(BinSolState *s, const char *title, const char *const *fields) {
    sol_record_begin(s);
    sol_put_text(title, 8, s);
    sol_put_int(8, s);
    sol_put_int(0, s);
    int status = sol_write_record(s);
    if (status) return status;
    sol_record_begin(s);
    for (int k = 0; k < 8; ++k) sol_put_text(fields[k], 8, s);
    status = sol_write_record(s);
    if (status) return status;
    sol_record_begin(s);
    for (int k = 0; k < 8; ++k) {
        // The first six fields are float64 (type 3 at width 8). NUMBER is one of them, which is
        // why bin_record puts the number as a double.
        sol_put_int(k < 6 ? 3 : 2, s);
        sol_put_int(8, s);
    }
    return sol_write_record(s);
}

// Writes five records: problem name, SOLUTION title with the field count, field names, field types
// with widths, and the values. The objective is queried before the first put, so a failing query
// writes nothing.
int bin_header(QVRENVptr env, QVRLPptr lp, void *handle) {
    BinSolState *s = static_cast<BinSolState *>(handle);
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    double objval = 0.0;
    int status = lp_get_solution_values(lp, nullptr, &objval, nullptr, nullptr, nullptr, nullptr,
                                        0, 0, 0, 0);
    if (status) return status;
    const char *text;
    // Phase 1 outranks the status code; after it only the two optimal codes give OPTM.
    if (lp_soln_in_phase1(lp)) text = "NFES";
    else text = (lp->status == SOLSTAT_OPTIMAL || lp->status == SOLSTAT_OPTIMAL_INFEAS) ? "OPTM" : "NOPT";
    (void)env;

    sol_record_begin(s);
    sol_put_text("NAME", 8, s);
    sol_put_text(d->name, 8, s);
    status = sol_write_record(s);
    if (!status) {
        sol_record_begin(s);
        sol_put_text("SOLUTION", 8, s);
        sol_put_int(21, s);
        sol_put_int(0, s);
        status = sol_write_record(s);
    }
    if (!status) {
        sol_record_begin(s);
        for (const HeaderField &f : kHeaderFields) sol_put_text(f.name, 8, s);
        status = sol_write_record(s);
    }
    if (!status) {
        sol_record_begin(s);
        for (const HeaderField &f : kHeaderFields) {
            sol_put_int(f.type, s);
            sol_put_int(f.width, s);
        }
        status = sol_write_record(s);
    }
    if (status) return status;
    sol_record_begin(s);
    sol_put_text("", 8, s);                // DATANAME
    sol_put_text(d->name, 8, s);           // PROBNAME
    sol_put_text(d->objname, 8, s);        // OBJ
    // Seven blank fields hold the places of unused names; one fewer would shift every value behind
    // them.
    for (int k = 0; k < 7; ++k) sol_put_text("", 8, s);   // RHS .. RANGES
    // float32 keeps about 7 significant digits; the objective line of the row section carries its
    // value as float64.
    sol_put_float(objval, s);              // FUNCTION
    sol_put_float(0.0, s);                 // PARAMVAL
    sol_put_float(0.0, s);                 // PERTURBN
    sol_put_int(sol->itcnt + sol->bar_itcnt, s);
    // The objective line counts as a row: a problem with 3 rows reports 4, matching the records of
    // the row section.
    sol_put_int(d->rows + 1, s);
    sol_put_int(d->cols, s);
    sol_put_text("LP", 4, s);
    sol_put_text(d->objsen == 1 ? "MIN " : "MAX ", 4, s);
    sol_put_text(text, 4, s);
    sol_put_text("NONE", 4, s);
    sol_put_text("", 80, s);               // TITLE
    return sol_write_record(s);
}

int bin_end_section(void *handle) {
    BinSolState *s = static_cast<BinSolState *>(handle);
    sol_record_begin(s);
    // The width of 64 gives the end mark the same payload size as a data record (6 * 8 + 2 * 8).
    sol_put_text("$ENDSEC$", 64, s);
    return sol_write_record(s);
}

int bin_rows(void *handle) {
    return section_head(static_cast<BinSolState *>(handle), "RSECTION", kRowFields);
}

int bin_columns(void *handle) {
    return section_head(static_cast<BinSolState *>(handle), "CSECTION", kColumnFields);
}

// Used for the objective, row and column lines alike. The unnamed char is the driver's marker,
// which this form does not store.
int bin_record(void *handle, char, int number, const char *name, const char *status,
               double activity, double second, double lower, double upper, double dual) {
    BinSolState *s = static_cast<BinSolState *>(handle);
    sol_record_begin(s);
    sol_put_double(activity, s);
    sol_put_double(second, s);
    sol_put_double(lower, s);
    sol_put_double(upper, s);
    sol_put_double(dual, s);
    sol_put_double(number, s);
    sol_put_text(status, 8, s);
    sol_put_text(name, 8, s);
    return sol_write_record(s);
}

// Warns once when a name of the problem's own is longer than the width kept.
void warn_long_names(Environment *env, char **names, int count, const char *what, int width) {
    if (!names) return;
    for (int k = 0; k < count; ++k) {
        // A name of exactly width characters is kept whole and does not warn.
        if (names[k] && std::strlen(names[k]) > static_cast<size_t>(width)) {
            msg_print(env->chan_warning, "Warning, %s names truncated to %d characters.\n", what,
                   width);
            return;
        }
    }
}

}  // namespace

void sol_warn_long_names(Environment *env, const Problem *lp, int width) {
    const LpData *d = lp->data;
    if (lp_has_rownames(lp)) warn_long_names(env, d->rownames, d->rows, "row", width);
    if (lp_has_colnames(lp)) warn_long_names(env, d->colnames, d->cols, "column", width);
}

int sol_write_binary(Environment *env, Problem *lp, const char *filename) {
    // Zeroed so that the code at done can tell from s.file whether there is a file to close,
    // whichever test failed.
    BinSolState s{};
    int status = sol_check_solution(lp);
    if (!status && (!filename || !*filename)) status = QVRERR_NO_FILENAME;
    if (status) goto done;
    s.env = env;
    s.name = filename;
    s.file = fio_open_write(filename, "wb", 0);
    if (!s.file) {
        status = err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
        goto done;
    }
    s.buffer = alloc_zeroed<char>(kSolRecordBuffer);
    if (!s.buffer) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    // 8 is the width that bin_record gives the name field.
    sol_warn_long_names(env, lp, 8);
    status = sol_write(env, lp, bin_header, bin_rows, bin_columns, bin_record, bin_end_section,
                       &s);
    if (!status) {
        sol_record_begin(&s);
        sol_put_text("ENDATA", 16, &s);
        status = sol_write_record(&s);
    }
done:
    if (s.file) {
        // A file whose data did not all reach the disk is a failed write.
        int close_status = fio_flush_close(&s.file);
        // An earlier error keeps its status; a failed close is reported only when all else
        // succeeded.
        if (close_status && !status) status = err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
    }
    mem_free(&s.buffer);
    return status;
}
