// Priority-order files: per data line a direction in columns 2 and 3 ("UP", "DN" in either
// case, or blank), a column name from column 5 and a whole-number priority; and MIP-start
// files: per data line a column name and a value. A column named twice keeps the place of its
// first line and the values of its last.
#include <cctype>
#include <cmath>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/sort.h"
#include "io/fields.h"
#include "io/mip_files.h"
#include "io/side_file.h"
#include "model/mip_ops.h"
#include "model/model.h"

namespace {

// Column names sorted for lookup, and per column the position of its entry (-1 none yet).
struct ColumnLookup {
    // The names are borrowed from the caller and must outlive the lookup, while order and slot are
    // owned and freed by the destructor. A copy of this struct would free the same arrays twice,
    // so it is passed on by reference or used in place.
    const char **names = nullptr;
    int count = 0;
    int *order = nullptr;
    int *slot = nullptr;
    ~ColumnLookup() { mem_free(&order), mem_free(&slot); }
    // If one of the two allocations fails, the destructor releases the other, so callers can
    // simply return the error.
    int build(int ncols, char **colname) {
        names = const_cast<const char **>(colname);
        count = ncols;
        order = alloc_array<int>(ncols);
        slot = alloc_array<int>(ncols);
        if (!order || !slot) return QVRERR_NO_MEMORY;
        // The sort permutes column indices rather than the names, so order must start as the
        // identity 0 to ncols - 1.
        for (int j = 0; j < ncols; ++j) order[j] = j, slot[j] = -1;
        rd_sort_name_index(ncols, names, order);
        return 0;
    }
    // Position of column j's entry: a new one appended at *cnt, or, for a column named
    // before, the first one's with the repeated-entry warning.
    int entry(SideReader *r, int j, const char *name, int *cnt, int *indices) {
        // For lines naming columns 4, 7 and 4 again, the calls return 0, 1 and 0: indices holds 4
        // and 7, and *cnt stays at 2. The caller then overwrites the values at position 0. As each
        // column gets at most one position, arrays of ncols entries are large enough.
        if (slot[j] >= 0) {
            side_warn(r, "Warning, line %d: repeated entry for '%.255s'.\n", r->line_no, name);
            return slot[j];
        }
        indices[*cnt] = j;
        return slot[j] = (*cnt)++;
    }
};

// The end of a read: the warning summary and the ENDATA test once the data were reached.
int finish_read(SideReader *r, int status) {
    // The ENDATA test is made only after a successful read, since a read stopped by an error has
    // not got to the end of the data. Neither step changes the status that is returned.
    if (r->file && status != -Err::NoNameSection) {
        side_warning_summary(r->env, r->warnings);
        if (!status) side_check_endata(r);
    }
    side_reader_close(r);
    return status;
}

// Once cnt is known to be non-null it is set to 0, so the later failures leave the caller with an
// empty list. Zero columns are accepted; every name in the file is then unknown.
int check_reader_args(const char *filename, int ncols, char **colname, int *cnt) {
    if (!filename || !cnt) return QVRERR_NULL_POINTER;
    *cnt = 0;
    if (!colname) return Err::NoNames;
    if (ncols < 0) return QVRERR_BAD_ARGUMENT;
    return 0;
}

// Shared body of the two order readers.
int read_order(Environment *env, const char *filename, int ncols, char **colname, int *cnt,
               int *indices, int *priority, int *direction, bool for_copy) {
    // On an error in the middle of the file, *cnt and the arrays keep the entries of the lines
    // before it, so the caller must go by the status and not by the count.
    int status = check_reader_args(filename, ncols, colname, cnt);
    if (!status && (!indices || !priority || !direction)) status = QVRERR_NULL_POINTER;
    if (status) return status;
    ColumnLookup lookup;
    if ((status = lookup.build(ncols, colname)) != 0) return status;
    SideReader r;
    status = side_reader_open(&r, env, filename, ".ord");
    bool start_values_warned = false;
    char name[kRdNameMax + 1], number[kRdNumberMax + 1];
    while (!status && side_next_data_line(&r)) {
        const char *rest = side_name_from_column5(&r, name);
        const int j = rd_find_sorted_name(env, lookup.names, name, lookup.order, lookup.count);
        // An unknown name skips the whole line before its direction and number are looked at, so
        // mistakes in those fields do not end the read.
        if (j < 0) {
            side_warn(&r, "Warning, line %d: '%.255s' is not a variable.\n", r.line_no, name);
            continue;
        }
        int dir = 0;
        // A line that ends at column 2 has no third character to read, hence the test of c2 before
        // r.line[2] is touched. The casts to unsigned char are needed because isspace and toupper
        // are undefined for negative values.
        const char c2 = r.line[1], c3 = c2 ? r.line[2] : '\0';
        const bool blank2 = !c2 || std::isspace(static_cast<unsigned char>(c2));
        const bool blank3 = !c3 || std::isspace(static_cast<unsigned char>(c3));
        // A direction needs both columns filled: "up" gives 1 and "Dn" gives -1, but "U" followed
        // by a blank counts as no direction, and two other letters such as "UX" end the read with
        // an error.
        if (!blank2 && !blank3) {
            const char u2 = static_cast<char>(std::toupper(static_cast<unsigned char>(c2)));
            const char u3 = static_cast<char>(std::toupper(static_cast<unsigned char>(c3)));
            if (u2 == 'U' && u3 == 'P') dir = 1;
            else if (u2 == 'D' && u3 == 'N') dir = -1;
            else {
                status = err_print(env, Err::BadDirectionText, r.line_no, c2, c3);
                break;
            }
        }
        rest = rd_read_number_field(env, rest, number, r.table, r.line_no, &r.warnings);
        double value = 0.0;
        if ((status = rd_parse_number(env, number, r.table, r.line_no, &value)) != 0) break;
        // The two readers differ in their number rules. With for_copy negative priorities are
        // accepted and the limit is tested before truncation, so a fraction above a whole limit is
        // refused. The other branch truncates first: there -0.5 becomes 0 and passes, while -1 is
        // an error.
        if (for_copy) {
            if (std::fabs(value) > kFilePriorityLimit) {
                status = err_print(env, Err::IntegerLimit, r.line_no,
                                   static_cast<int>(kFilePriorityLimit));
                break;
            }
            value = std::trunc(value);
            // A MIP-start value left in the older layout is read and dropped.
            rd_read_number_field(env, rest, number, r.table, r.line_no, &r.warnings);
            // The second number is dropped, yet it must still parse: malformed text here ends the
            // read. The warning is printed once per file, however many lines carry such a value.
            if (number[0]) {
                double ignored = 0.0;
                if ((status = rd_parse_number(env, number, r.table, r.line_no, &ignored)) != 0)
                    break;
                if (!start_values_warned)
                    msg_print(env->chan_warning,
                              "Warning: file contains MIP start values which are ignored.\n");
                start_values_warned = true;
            }
        } else {
            value = std::trunc(value);
            if (value < 0) {
                status = err_print(env, Err::NegativePriority, *cnt);
                break;
            }
            if (std::fabs(value) > kFilePriorityLimit) {
                status = err_print(env, Err::IntegerLimit, r.line_no,
                                   static_cast<int>(kFilePriorityLimit));
                break;
            }
        }
        // The entry is made only after the whole line has been accepted, so a line in error adds
        // nothing. The range tests above also protect the conversion to int below, which is
        // undefined for a double that does not fit.
        const int at = lookup.entry(&r, j, name, cnt, indices);
        priority[at] = static_cast<int>(value);
        direction[at] = dir;
    }
    return finish_read(&r, status);
}

}  // namespace

// Strict variant: a negative priority is an error, and a second number on the line is not looked
// at.
int rd_ordread(Environment *env, const char *filename, int ncols, char **colname, int *cnt,
               int *indices, int *priority, int *direction) {
    return read_order(env, filename, ncols, colname, cnt, indices, priority, direction, false);
}

// Variant with for_copy set: negative priorities within the limit are kept, and an extra number
// after the priority is parsed and ignored.
int rd_readcopy_order_core(Environment *env, const char *filename, int ncols, char **colname,
                           int *cnt, int *indices, int *priority, int *direction) {
    return read_order(env, filename, ncols, colname, cnt, indices, priority, direction, true);
}

// Follows the same path as read_order, but the name field is read from the start of the line and
// there is no direction. The caller's arrays need room for ncols entries.
int rd_readcopy_mipstart_core(Environment *env, const char *filename, int ncols,
                              char **colname, int *cnt, int *indices, double *values) {
    int status = check_reader_args(filename, ncols, colname, cnt);
    if (!status && (!indices || !values)) status = QVRERR_NULL_POINTER;
    if (status) return status;
    ColumnLookup lookup;
    if ((status = lookup.build(ncols, colname)) != 0) return status;
    SideReader r;
    status = side_reader_open(&r, env, filename, ".mst");
    char name[kRdNameMax + 1], number[kRdNumberMax + 1];
    while (!status && side_next_data_line(&r)) {
        const char *rest = rd_read_name_field(env, r.line, name, r.table, r.line_no, &r.warnings);
        const int j = rd_find_sorted_name(env, lookup.names, name, lookup.order, lookup.count);
        if (j < 0) {
            side_warn(&r, "Warning, line %d: '%.255s' is not a variable.\n", r.line_no, name);
            continue;
        }
        rd_read_number_field(env, rest, number, r.table, r.line_no, &r.warnings);
        // rd_mst_write leaves the number empty for magnitudes of 1e19 or more, so such a line
        // comes back as kInfBound.
        double value = kInfBound;   // no value given
        // An empty field never reaches the parser, and the column is still entered in the list.
        // For a repeated column, a later line without a number replaces the earlier value with
        // kInfBound.
        if (number[0] && (status = rd_parse_number(env, number, r.table, r.line_no, &value)) != 0)
            break;
        values[lookup.entry(&r, j, name, cnt, indices)] = value;
    }
    return finish_read(&r, status);
}

// ---- Writers ----------------------------------------------------------------------------

int rd_ord_write(Environment *env, Problem *lp, const char *filename) {
    int status = side_writer_frame(env, lp);
    if (status) return status;
    const PriorityOrder *o = nullptr;
    PriorityOrder *generated = nullptr;
    // The order may be one generated for this call, in which case o can refer to it; generated is
    // therefore freed only after the last line has been written.
    if ((status = mip_order_in_use(env, lp, &o, &generated)) != 0) return status;
    SideWriter w;
    status = side_writer_open(&w, env, lp, filename, false);
    if (!status)
        status = side_put(&w, "NAME          %.255s   Priority Order\n",
                          lp->data->name ? lp->data->name : "");
    for (int k = 0; k < o->count && !status; ++k) {
        // Both arrays are optional: without directions each entry is written as blank, and without
        // priorities as 0.
        const int dir = o->direction ? o->direction[k] : 0;
        const char *text = dir == 1 ? "UP" : dir == -1 ? "DN" : dir == 0 ? "  " : "??";
        // One space, two direction characters and another space put the name in column 5, the
        // layout read_order expects. Blank directions are written as two spaces to keep that
        // position.
        status = side_put(&w, " %s %.255s %12d\n", text, side_padded_name(&w, o->cols[k]),
                          o->priority ? o->priority[k] : 0);
    }
    // The end mark is written only if every line before it succeeded, and side_writer_close is
    // given the status so far.
    if (!status) status = side_put(&w, "ENDATA\n");
    mip_order_free(&generated);
    return side_writer_close(&w, status);
}

int rd_mst_write(Environment *env, Problem *lp, const char *filename) {
    int status = side_writer_frame(env, lp);
    if (status) return status;
    // A missing MIP start is detected before the file is opened, so that failure does not touch an
    // existing file.
    MipStart *s = lp->mip ? lp->mip->start : nullptr;
    if (!s) return Err::NoMipStart;
    SideWriter w;
    status = side_writer_open(&w, env, lp, filename, false);
    if (!status)
        status = side_put(&w, "NAME          %.255s    MIP Start\n",
                          lp->data->name ? lp->data->name : "");
    char text[32];
    // Besides writing, this loop can change the problem: a value such as 1e-14 is set to 0 in the
    // stored start as well as in the file.
    for (int k = 0; k < s->count && !status; ++k) {
        double v = s->values[k];
        // Values that mean "no value" are written as an empty field, so they read back as
        // absent; values below the print precision are written, and kept, as 0.
        if (std::fabs(v) >= 1e19) {
            text[0] = '\0';
        } else {
            if (std::fabs(v) < 1e-13) v = s->values[k] = 0.0;
            // Ten significant digits are kept, so 1/3 is written as 0.3333333333 and reads back
            // slightly different. Below 1e19 the text fits the 20-character field, well within the
            // buffer.
            std::snprintf(text, sizeof text, "%20.10g", v);
        }
        status = side_put(&w, "    %.255s %s\n", side_padded_name(&w, s->cols[k]), text);
    }
    if (!status) status = side_put(&w, "ENDATA\n");
    return side_writer_close(&w, status);
}
