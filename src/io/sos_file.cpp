// SOS files and the SOS section of MPS files: a set line " S1" or " S2" (S in either case)
// with an optional priority from column 5, then member lines with a column name from column 5
// and a weight. Column 4 is never read.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/hash_index.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "io/fields.h"
#include "io/mip_files.h"
#include "io/side_file.h"
#include "model/mip_records.h"
#include "model/model.h"

namespace {

// Next capacity of a growing SOS array: twice plus ten, at most the limit; Err::ProblemTooLarge at
// the limit.
int sos_next_cap(int cap, int *next) {
    if (cap >= kSosReadLimit) return Err::ProblemTooLarge;
    // Computed in long long because doubling an int near the top of its range would overflow. A
    // capacity of 1 becomes 12, then 34; a result past kSosReadLimit is cut to it, and the next
    // call then fails.
    long long n = 2LL * cap + 10;
    *next = static_cast<int>(n > kSosReadLimit ? kSosReadLimit : n);
    return 0;
}

// Grows the per-set arrays together. begin gets one entry more than the others because the section
// reader writes an end offset after the last set. set_cap rises only after every realloc has
// succeeded, so it never claims room that one of the arrays lacks.
int grow_sets(SosReadArrays *a, bool keep_priorities) {
    int cap = 0;
    int status = sos_next_cap(a->set_cap, &cap);
    if (status) return status;
    if (!realloc_array(&a->types, cap) || !realloc_array(&a->begin, static_cast<size_t>(cap) + 1) ||
        (keep_priorities && !realloc_array(&a->priorities, cap)))
        return QVRERR_NO_MEMORY;
    a->set_cap = cap;
    return 0;
}

int grow_members(SosReadArrays *a) {
    int cap = 0;
    int status = sos_next_cap(a->member_cap, &cap);
    if (status) return status;
    if (!realloc_array(&a->indices, cap) || !realloc_array(&a->weights, cap))
        return QVRERR_NO_MEMORY;
    a->member_cap = cap;
    return 0;
}

void free_sos_arrays(SosReadArrays *a) {
    mem_free(&a->types), mem_free(&a->priorities), mem_free(&a->begin);
    mem_free(&a->indices), mem_free(&a->weights);
    a->numsos = a->numsosnz = 0;
}

// The cast matters: isspace is undefined for negative values, which a plain char may hold for
// bytes above 127.
bool is_blank(char c) { return c && std::isspace(static_cast<unsigned char>(c)); }

}  // namespace

// A set counts as unweighted when no weight exceeds 1e-13 in magnitude; its members are then
// numbered from 1 in stored order. With begin[k] = 4 and begin[k + 1] = 7, weights 0, 0, 0 become
// 1, 2, 3. One nonzero weight keeps the whole set as it is, zeros included. A set without members
// also counts as defaulted.
void rd_default_sos_weights(Environment *env, int numsos, const int *begin, double *weights) {
    int defaulted = 0;
    for (int k = 0; k < numsos; ++k) {
        bool weighted = false;
        for (int p = begin[k]; p < begin[k + 1] && !weighted; ++p)
            weighted = std::fabs(weights[p]) > 1e-13;
        if (weighted) continue;
        for (int p = begin[k]; p < begin[k + 1]; ++p) weights[p] = p - begin[k] + 1;
        if (++defaulted <= 5)
            msg_print(env->chan_warning, "Default weights 1, 2,... generated for set number %d.\n",
                      k + 1);
    }
    if (defaulted > 5)
        msg_print(env->chan_warning, "Default weight warnings in excess of 5 not printed.\n");
}

// Appends sets and members until a line that does not start with a blank, which stays in line for
// the caller to interpret. On success the arrays are trimmed to their counts and default weights
// are filled in; on failure all of them are freed and the counts are zero. With columns null no
// name can be resolved, so every member line is skipped.
int rd_read_sos_section(Environment *env, FILE *file, const HashIndex *columns,
                        SosReadArrays *a, bool keep_priorities, int *max_priority,
                        const unsigned char *table, char *line, int *line_no) {
    int status = 0;
    int warnings = 0;
    char name[kRdNameMax + 1], number[kRdNumberMax + 1];
    while (!status) {
        rd_read_data_line(file, line, table, line_no);
        if (!is_blank(line[0])) break;
        const size_t len = std::strlen(line);
        if (len < 3) {
            status = err_print(env, Err::NoSosTypeText, *line_no);
            break;
        }
        // Text in column 2 or 3 marks a set line; a member line has both blank. A name such as x1
        // shifted left to column 2 is therefore taken as a set line and fails the type test.
        if (!is_blank(line[1]) || !is_blank(line[2])) {
            if (std::toupper(static_cast<unsigned char>(line[1])) != 'S' ||
                (line[2] != '1' && line[2] != '2')) {
                status = err_print(env, Err::BadSosType, *line_no, line[1], line[2]);
                break;
            }
            if (a->numsos >= a->set_cap && (status = grow_sets(a, keep_priorities)) != 0) break;
            if (len >= 5)
                rd_read_number_field(env, line + 4, number, table, *line_no, &warnings);
            else
                number[0] = '\0';
            double priority = 0.0;
            if ((status = rd_parse_number(env, number, table, *line_no, &priority)) != 0) break;
            if (priority < 0) {
                status = err_print(env, Err::NegativePriority, a->numsos);
                break;
            }
            // Tested before the cast below, since converting a double outside the int range is
            // undefined.
            if (std::fabs(priority) > kFilePriorityLimit) {
                status = err_print(env, Err::IntegerLimit, *line_no,
                                   static_cast<int>(kFilePriorityLimit));
                break;
            }
            const int whole = static_cast<int>(std::trunc(priority));
            if (keep_priorities) a->priorities[a->numsos] = whole;
            // Only a priority written in the file raises the maximum, so a starting value of -1
            // survives when no set line gives one.
            if (number[0] && whole > *max_priority) *max_priority = whole;
            a->types[a->numsos] = line[2];
            // A set records only where its members start; its end is the start of the next set, or
            // the closing entry written after the loop. Sets with 2, 0 and 3 members give begin 0,
            // 2, 2, 5.
            a->begin[a->numsos] = a->numsosnz;
            ++a->numsos;
            continue;
        }
        const char *rest = line + len;
        if (len >= 5) rest = rd_read_name_field(env, line + 4, name, table, *line_no, &warnings);
        else name[0] = '\0';
        const int j = columns ? hash_find(columns, name) : -1;
        // An unknown name is not an error: the line is dropped before its weight is parsed, and
        // the next member takes the position.
        if (j < 0) {
            if (warnings++ < kRdWarnCap)
                msg_print(env->chan_warning, "Warning, line %d: '%.255s' is not a variable.\n",
                          *line_no, name);
            continue;
        }
        if (a->numsosnz >= a->member_cap && (status = grow_members(a)) != 0) break;
        rd_read_number_field(env, rest, number, table, *line_no, &warnings);
        double weight = 0.0;
        if ((status = rd_parse_number(env, number, table, *line_no, &weight)) != 0) break;
        a->indices[a->numsosnz] = j;
        a->weights[a->numsosnz] = weight;
        ++a->numsosnz;
    }
    // The closing entry must be in place before the default weights are made, since they read
    // begin[numsos] as the end of the last set.
    if (!status) {
        // Sets without members are kept, as the problem keeps them: a file of sets whose
        // columns were all deleted reads back with its sets.
        a->begin[a->numsos] = a->numsosnz;
        const size_t sets = static_cast<size_t>(a->numsos), members = static_cast<size_t>(a->numsosnz);
        if (!realloc_array(&a->types, sets) || !realloc_array(&a->begin, sets + 1) ||
            (keep_priorities && !realloc_array(&a->priorities, sets)) ||
            !realloc_array(&a->indices, members) || !realloc_array(&a->weights, members))
            status = QVRERR_NO_MEMORY;
        else
            a->set_cap = std::max(a->numsos, 1), a->member_cap = std::max(a->numsosnz, 1);
    }
    if (!status) {
        if (warnings > kRdWarnCap)
            msg_print(env->chan_warning, "%d warnings not printed.\n", warnings - kRdWarnCap);
        rd_default_sos_weights(env, a->numsos, a->begin, a->weights);
    } else {
        free_sos_arrays(a);
    }
    return status;
}

// Reads a SOS file into new arrays that the caller owns on success. The outputs are cleared before
// the names and ncols are checked, so any failure past the null-pointer test leaves zero counts
// and null arrays.
int rd_sos_read(Environment *env, const char *filename, int ncols, char **colname, int *numsos,
                int *numsosnz, char **types, int **priorities, int **begin, int **indices,
                double **weights) {
    if (!filename || !numsos || !numsosnz || !types || !priorities || !begin || !indices ||
        !weights)
        return QVRERR_NULL_POINTER;
    *numsos = *numsosnz = 0;
    *types = nullptr, *priorities = nullptr, *begin = nullptr, *indices = nullptr;
    *weights = nullptr;
    if (!colname) return Err::NoNames;
    if (ncols < 0) return QVRERR_BAD_ARGUMENT;
    SosReadArrays a = {};
    a.set_cap = ncols / 2 + 1;
    a.member_cap = std::max(ncols, 1);
    a.types = alloc_array<char>(a.set_cap);
    a.priorities = alloc_array<int>(a.set_cap);
    a.begin = alloc_array<int>(static_cast<size_t>(a.set_cap) + 1);
    a.indices = alloc_array<int>(a.member_cap);
    a.weights = alloc_array<double>(a.member_cap);
    SideReader r;
    HashIndex *index = nullptr;
    int status = a.types && a.priorities && a.begin && a.indices && a.weights ? 0 : QVRERR_NO_MEMORY;
    // The reader is opened only when all arrays exist; otherwise it is zeroed, so that
    // side_reader_close below does not see indeterminate fields.
    if (!status) status = side_reader_open(&r, env, filename, ".sos");
    else std::memset(&r, 0, sizeof r);
    if (!status) index = hash_create(names_hash, names_equal, std::max(ncols, 1), &status);
    for (int j = 0; !status && j < ncols; ++j)
        if (colname[j]) status = hash_insert(index, colname[j], j);
    if (!status) {
        int max_priority = -1;
        status = rd_read_sos_section(env, r.file, index, &a, true, &max_priority, r.table, r.line,
                                     &r.line_no);
        // The section reader left the line that ended it in r.line. A missing ENDATA only causes
        // warnings; the sets read are still returned.
        if (!status && !fio_prefix_match_nocase("ENDATA", r.line)) {
            msg_print(env->chan_warning, "Line %d: Unrecognized section indicator.\n", r.line_no);
            msg_print(env->chan_warning, "Warning: 'ENDATA' missing.\n");
        }
    }
    side_reader_close(&r);
    hash_free(&index);
    if (status) {
        free_sos_arrays(&a);
        return status;
    }
    *numsos = a.numsos;
    *numsosnz = a.numsosnz;
    *types = a.types, *priorities = a.priorities, *begin = a.begin;
    *indices = a.indices, *weights = a.weights;
    return 0;
}

// Significant digits of a member weight's text: those of "%g", or more when six do not read
// back as the same weight, so weights that differ only after their sixth digit stay distinct.
static int sos_weight_digits(double weight) {
    char text[32];
    // 0.1 passes with 6 digits. 1234567 prints as 1.23457e+06 with six and reads back as 1234570,
    // so it gets seven. Seventeen digits are enough for every finite double, so that last case
    // needs no test.
    for (int digits = 6; digits < 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, weight);
        if (std::strtod(text, nullptr) == weight) return digits;
    }
    return 17;
}

int rd_write_sos_section(Environment *env, FILE *file, const char *filename, int ncols,
                         const char *const *names, int numsos, const char *types,
                         const int *begin, const int *indices, const double *weights,
                         const int *priorities, int width, char *buf) {
    SideWriter w = {};
    w.env = env, w.filename = filename, w.file = file, w.names = names, w.ncols = ncols;
    w.width = width, w.buf = buf;
    int status = 0;
    for (int k = 0; k < numsos && !status; ++k) {
        // A zero priority is left out. Any other is right-aligned to end in column 36, inside the
        // area from column 5 where the reader looks.
        if (priorities && priorities[k] != 0)
            status = side_put(&w, " S%c%33d\n", types[k], priorities[k]);
        else
            status = side_put(&w, " S%c\n", types[k]);
        for (int p = begin[k]; p < begin[k + 1] && !status; ++p) {
            // The text's exponent moves into its digits where the readers would refuse it
            // or read it as 0; the field reader takes kRdNumberMax characters.
            char weight[48];
            std::snprintf(weight, sizeof weight, "%.*g", sos_weight_digits(weights[p]), weights[p]);
            if (!rd_fit_exponent(weight, kRdNumberMax + 1)) status = Err::NotExponential;
            // The four leading blanks put the name in column 5 and keep columns 2 and 3 empty,
            // which is how the reader tells a member line from a set line.
            if (!status)
                status = side_put(&w, "    %.255s  %12s\n", side_padded_name(&w, indices[p]), weight);
        }
    }
    return status;
}

// A problem without SOS data is refused before the writer is opened. After side_writer_open is
// called, every path ends in side_writer_close, which receives the status so far; ENDATA is
// written only when all sets were.
int rd_sos_write(Environment *env, Problem *lp, const char *filename) {
    int status = side_writer_frame(env, lp);
    if (status) return status;
    const SosData *s = lp->data->sos;
    if (!s) return Err::NoSos;
    SideWriter w;
    status = side_writer_open(&w, env, lp, filename, true);
    if (!status)
        status = side_put(&w, "NAME          %.255s\n", lp->data->name ? lp->data->name : "");
    if (!status)
        status = rd_write_sos_section(env, w.file, filename, w.ncols, w.names, s->count, s->type,
                                      s->beg, s->ind, s->wt, s->priority, w.width, w.buf);
    if (!status) status = side_put(&w, "ENDATA\n");
    return side_writer_close(&w, status);
}
