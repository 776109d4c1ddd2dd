// The MPS reader core: header, ROWS, the choice of the objective row, COLUMNS with integer and
// SOS markers, finishing the columns, compacting the rows and handing out the arrays. The
// sections RHS, RANGES and BOUNDS are in mps_sections.cpp.
//
// Arrays grow geometrically, so a file reads in time linear in its size apart from the
// per-column sort of coefficients.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "io/mip_files.h"
#include "io/mps_reader.h"
#include "model/model_data.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "qp/qp.h"

// ---- Lines and fields ----------------------------------------------------------------------

void mps_next_line(MpsReader *r) {
    // Once at_eof is set it stays set here, so section loops may call this again past the end
    // without touching the file. The buffer may then still hold old text, which is why
    // mps_line_opens tests at_eof before it looks at the line.
    if (r->at_eof) return;
    if (!rd_read_data_line_sized(r->file, r->line, kMpsLineBuffer, r->table, &r->line_no))
        r->at_eof = 1;
}

// The match is by prefix and ignores case, so "OBJSENSE MAX" opens OBJSENSE. At the end of the
// file no word matches, which lets each section reader report its missing section.
int mps_line_opens(const MpsReader *r, const char *word) {
    return !r->at_eof && fio_prefix_match_nocase(word, r->line);
}

// Converts a value field; an empty field reads 0 and is remembered for the final warning.
int mps_convert(MpsReader *r, const char *text, double *value) {
    // This does not stop the read: the flag leads to one warning, printed after the model has been
    // stored.
    if (!text[0]) r->empty_field = 1;
    int status = rd_parse_number(r->env, text, r->table, r->line_no, value);
    // The status goes both into the reader and back to the caller. A success leaves r->status as
    // it was, so an earlier error is not wiped out.
    if (status) r->status = status;
    return status;
}

// Row number of name (the objective row excluded), or -1.
int mps_find_row(const MpsReader *r, const char *name) {
    // The name table numbers rows as the file lists them, objective included, while sense, rhs and
    // matind use numbers without it. With obj_file_row 2, file row 1 gives 1, file row 2 gives -1
    // and file row 3 gives 2. It relies on obj_file_row, so mps_select_objective must have run.
    int f = mps_names_find(&r->row_names, name);
    if (f < 0 || f == r->obj_file_row) return -1;
    return f < r->obj_file_row ? f : f - 1;
}

// Inverse of mps_find_row: with obj_file_row 2, row 1 is file row 1 and row 2 is file row 3. It
// takes the numbers used before row_map is applied.
const char *mps_row_name(const MpsReader *r, int row) {
    return mps_names_get(&r->row_names, row < r->obj_file_row ? row : row + 1);
}

// The line without its line end, for messages that quote it.
static void mps_line_text(const MpsReader *r, const char *from, char *out, size_t size) {
    size_t n = 0;
    // The last test keeps one byte for the terminator, so a long line is cut to size - 1
    // characters.
    while (from[n] && from[n] != '\n' && from[n] != '\r' && n + 1 < size) {
        out[n] = from[n];
        ++n;
    }
    out[n] = '\0';
    (void)r;
}

// ---- Growth --------------------------------------------------------------------------------

static int mps_initial_cap(int param, int space, int limit, MpsGrowth *g, int step) {
    // The len counter starts at the spare entries the caller wants left over, not at 0, so growth
    // happens early enough to keep them free. With param 1000 and space 10, cap is 1000 and 990
    // items fit before the first resize.
    if (param < 1) param = 1;
    g->cnt = 0;
    g->len = space;
    g->cap = std::max(param, space);
    g->step = step;
    g->limit = limit;
    if (g->cap < 1) g->cap = 1;
    // Nothing is allocated here; the caller passes g->cap to the matching resize function.
    return g->cap > limit ? Err::ProblemTooLarge : 0;
}

// Next capacity: doubling while small, then growth by at least half, so that n items cost
// O(n) copying in all; never beyond the limit.
static int mps_next_cap(const MpsGrowth *g, int *cap) {
    // A table already at its limit cannot take another item, so this is where a problem that is
    // too large gets noticed.
    if (g->cap >= g->limit) return Err::ProblemTooLarge;
    int64_t c = g->cap;
    // With step 4000, a capacity of 1000 becomes 2001, 4000 becomes 8000 and 20000 becomes 30000.
    // The sum is formed in 64 bits so that it cannot overflow before it is cut to the limit.
    int64_t n = c < g->step ? 2 * c + 1 : c + std::max<int64_t>(g->step, c / 2);
    if (n > g->limit) n = g->limit;
    *cap = static_cast<int>(n);
    return 0;
}

// At least one element is requested, so a capacity of 0 still asks for a real block.
template <class T> static bool mps_resize(T **p, int64_t n) {
    return realloc_array(p, static_cast<size_t>(n < 1 ? 1 : n));
}

// The sense array is the one row array that grows while ROWS is read; rhs and rng are allocated in
// mps_select_objective, when the row count is known.
static int mps_resize_rows(MpsReader *r, int cap) {
    if (!mps_resize(&r->sense, cap)) return QVRERR_NO_MEMORY;
    r->rows.cap = cap;
    return 0;
}

// The SOS member arrays follow the column capacity but never drop members: an SOS section
// may name a column in several sets.
static int mps_resize_cols(MpsReader *r, int cap) {
    const int64_t members = std::max<int64_t>(cap, r->nsosnz);
    // matbeg gets one entry more than there are columns, since column j ends at matbeg[j + 1]. The
    // capacity is updated only after all seven arrays have been resized, so a failure partway
    // leaves the old, smaller value in force.
    if (!mps_resize(&r->obj, cap) || !mps_resize(&r->lb, cap) || !mps_resize(&r->ub, cap) ||
        !mps_resize(&r->matbeg, int64_t(cap) + 1) || !mps_resize(&r->ctype, cap) ||
        !mps_resize(&r->sosind, members) || !mps_resize(&r->soswt, members))
        return QVRERR_NO_MEMORY;
    r->cols.cap = cap;
    return 0;
}

// matind and matval are parallel arrays and must share one capacity.
static int mps_resize_nz(MpsReader *r, int cap) {
    if (!mps_resize(&r->matind, cap) || !mps_resize(&r->matval, cap)) return QVRERR_NO_MEMORY;
    r->nz.cap = cap;
    return 0;
}

// As with matbeg, sosbeg has one entry beyond the number of sets.
static int mps_resize_sos(MpsReader *r, int cap) {
    if (!mps_resize(&r->sostype, cap) || !mps_resize(&r->sosbeg, int64_t(cap) + 1))
        return QVRERR_NO_MEMORY;
    r->sos.cap = cap;
    return 0;
}

// Makes room for one more item of kind g; 0, QVRERR_NO_MEMORY or Err::ProblemTooLarge.
static int mps_room(MpsReader *r, MpsGrowth *g, int (*resize)(MpsReader *, int)) {
    // The test uses len, which includes the spare entries, and not cnt. The caller must raise both
    // cnt and len after storing its item, or the next check works with a stale size.
    if (g->len < g->cap) return 0;
    int cap = 0;
    int status = mps_next_cap(g, &cap);
    if (!status) status = resize(r, cap);
    return status;
}

// ---- Header --------------------------------------------------------------------------------

static void mps_warn_section(MpsReader *r) {
    char text[kRdLineBuffer];
    mps_line_text(r, r->line, text, sizeof text);
    msg_print(r->env->chan_warning, "Warning, line %d:  %s section illegal or out of order.\n",
           r->line_no, text);
}

// First field of the current data line into out (256 bytes).
static void mps_first_field(MpsReader *r, char *out) {
    rd_read_name_field(r->env, r->line, out, r->table, r->line_no, &r->warn_count);
}

// Text that follows the first `skip` characters of a line after white space, or NULL when
// nothing but white space follows. For a section line, skip is the length of the section word;
// text glued to the word (no white space between) is not a value.
static const char *mps_value_after_word(const char *line, size_t skip) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(line);
    // Stepping through the skipped characters one by one keeps the pointer inside a line that is
    // shorter than skip.
    for (size_t k = 0; k < skip; ++k)
        if (!p[k]) return nullptr;
    p += skip;
    // With skip 8, "OBJSENSE MAX" yields "MAX" and "OBJSENSEMAX" yields null; with skip 0, "
    // MAX" yields "MAX". The unsigned pointer matters because isspace is undefined for negative
    // character values.
    if (skip && !std::isspace(*p)) return nullptr;
    while (*p && std::isspace(*p)) ++p;
    return *p ? reinterpret_cast<const char *>(p) : nullptr;
}

// Reads NAME and the optional header sections, and stops with the current line on ROWS, at the end
// of the file or after REFROW. It does not check for ROWS itself; mps_read_rows does that.
static void mps_read_header(MpsReader *r) {
    Environment *env = r->env;
    mps_next_line(r);
    if (!mps_line_opens(r, "NAME")) {
        // Errors whose text is printed here are stored negated. Positive codes such as
        // Err::TooManyRows are stored without a message at that point, so the sign has to be kept
        // when adding an error.
        r->status = -Err::NoNameSection;
        msg_print(env->chan_error, err_text_format(env, Err::NoNameSection), r->line_no);
        return;
    }
    // The name starts at the sixth character; a shorter line has none.
    size_t len = std::strlen(r->line);
    // Taking the smaller of 5 and the length keeps the start inside the buffer when the line is
    // shorter than five characters.
    rd_read_name_field(env, r->line + std::min<size_t>(5, len), r->probname, r->table, r->line_no,
                       &r->warn_count);

    // Stages: 0 before OBJSENSE, 1 before OBJNAME, 2 before REFROW; REFROW ends the header.
    int stage = 0;
    int sense_given = 0;
    mps_next_line(r);
    for (;;) {
        if (r->at_eof || mps_line_opens(r, "ROWS")) break;
        // Data lines met at this point belong to no accepted header section, for example those
        // below a section that was just warned about, and are passed over.
        if (mps_is_data_line(r)) {
            mps_next_line(r);
            continue;
        }
        // The stage enforces the order. A second OBJSENSE, or one placed after OBJNAME, finds
        // stage above 0 and falls through to the warning at the end of the loop.
        if (stage == 0 && mps_line_opens(r, "OBJSENSE")) {
            stage = 1;
            // The sense may stand on the section line itself ("OBJSENSE MAX") or on the
            // data line after it.
            const char *word = mps_value_after_word(r->line, 8);
            if (!word) {
                mps_next_line(r);
                // OBJSENSE without a value: the line just read is itself a section line, so the
                // loop looks at it again without reading on. sense_given stays 0 and the default
                // applies.
                if (!mps_is_data_line(r)) continue;
                word = mps_value_after_word(r->line, 0);
                // A blank data line becomes an empty word instead of null, so the comparisons
                // below have a string to work on.
                if (!word) word = r->line + std::strlen(r->line);
            }
            // A prefix is enough, so "MAX" and "MAXIMIZE" are both accepted. Maximizing is stored
            // as -1 and minimizing as 1.
            if (fio_prefix_match_nocase("MAX", word)) {
                r->objsen = -1;
                msg_print(env->chan_results, "Specified objective sense: MAXIMIZE\n");
            } else if (fio_prefix_match_nocase("MIN", word)) {
                r->objsen = 1;
                msg_print(env->chan_results, "Specified objective sense: MINIMIZE\n");
            } else {
                char text[kRdLineBuffer];
                mps_line_text(r, word, text, sizeof text);
                msg_print(env->chan_error, err_text_format(env, Err::BadObjSense), r->line_no,
                          text);
                r->status = -Err::BadObjSense;
                return;
            }
            sense_given = 1;
            mps_next_line(r);
            continue;
        }
        // OBJNAME is accepted with or without an OBJSENSE before it, but only once.
        if (stage <= 1 && mps_line_opens(r, "OBJNAME")) {
            stage = 2;
            // As the sense, the name may follow the section word on its own line.
            if (const char *name = mps_value_after_word(r->line, 7)) {
                rd_read_name_field(env, name, r->objname, r->table, r->line_no, &r->warn_count);
                mps_next_line(r);
                continue;
            }
            mps_next_line(r);
            // No name was given; the section line already in the buffer is handled by the next
            // pass.
            if (!mps_is_data_line(r)) continue;
            mps_first_field(r, r->objname);
            mps_next_line(r);
            continue;
        }
        // REFROW is accepted at any stage, and each path out of this branch leaves the loop. The
        // next line has to be ROWS, or mps_read_rows fails.
        if (mps_line_opens(r, "REFROW")) {
            if (const char *name = mps_value_after_word(r->line, 6)) {
                rd_read_name_field(env, name, r->refrow, r->table, r->line_no, &r->warn_count);
                mps_next_line(r);
                break;
            }
            mps_next_line(r);
            if (mps_is_data_line(r)) {
                mps_first_field(r, r->refrow);
                mps_next_line(r);
            }
            break;
        }
        // An unknown or misplaced section is not an error in the header: its line is quoted in a
        // warning and its data lines are skipped by the test at the top of the loop.
        mps_warn_section(r);
        mps_next_line(r);
    }
    if (!sense_given) {
        r->objsen = 1;
        msg_print(env->chan_results, "Selected objective sense:  MINIMIZE\n");
    }
}

// ---- ROWS and the objective row ------------------------------------------------------------

static void mps_read_rows(MpsReader *r) {
    Environment *env = r->env;
    if (!mps_line_opens(r, "ROWS")) {
        r->status = -Err::NoRowsSection;
        msg_print(env->chan_error, err_text_format(env, Err::NoRowsSection), r->line_no);
        return;
    }
    for (mps_next_line(r); mps_is_data_line(r); mps_next_line(r)) {
        char type = 0;
        const char *next = nullptr;
        // Parsing begins at the second character, past the first position of the data line. next
        // is set to where the row name is to be read.
        if (!rd_read_row_type(r->line + 1, r->table, &type, &next)) {
            r->status = -Err::NoRowSense;
            msg_print(env->chan_error, err_text_format(env, Err::NoRowSense), r->line_no);
            return;
        }
        rd_read_name_field(env, next, r->tok_row1, r->table, r->line_no, &r->warn_count);
        if (!r->tok_row1[0]) {
            r->status = -Err::NoRowName;
            msg_print(env->chan_error, err_text_format(env, Err::NoRowName), r->line_no);
            return;
        }
        // Room is made before the name is added, and sense is written last, so name number i and
        // sense[i] describe the same row. Free rows and the objective are stored like the others
        // at this stage.
        int status = mps_room(r, &r->rows, mps_resize_rows);
        if (!status) status = mps_names_add(&r->row_names, r->tok_row1);
        if (status) {
            r->status = status;
            return;
        }
        r->sense[r->rows.cnt++] = type;
        ++r->rows.len;
    }
}

static void mps_select_objective(MpsReader *r) {
    Environment *env = r->env;
    // The index is built once, after the last row name was added and before the first lookup by
    // name.
    int status = mps_names_build_index(&r->row_names);
    if (status) {
        r->status = status;
        return;
    }
    int obj = -1;
    if (r->objname[0]) {
        int f = mps_names_find(&r->row_names, r->objname);
        // A name from OBJNAME counts only if it belongs to an 'N' row. Otherwise a warning is
        // printed and the first 'N' row of the file is used, just as when no name was given.
        if (f >= 0 && r->sense[f] == 'N') {
            obj = f;
        } else {
            msg_print(env->chan_warning, "Warning:  Specified objective '%.255s' not found.\n",
                   r->objname);
            r->objname[0] = '\0';
        }
    }
    if (obj < 0) {
        for (int i = 0; i < r->rows.cnt && obj < 0; ++i)
            if (r->sense[i] == 'N') obj = i;
        if (obj < 0) {
            r->status = -Err::NoObjRow;
            msg_print(env->chan_error, err_text_format(env, Err::NoObjRow), r->line_no);
            return;
        }
        // The chosen name must be stored, because mps_column_pairs recognizes objective
        // coefficients by comparing text with objname.
        std::strcpy(r->objname, mps_names_get(&r->row_names, obj));
    }
    int repeats = 0;
    for (int i = 0; i < r->rows.cnt; ++i) {
        // Looking up a row's own name returns its own number unless another row has the same name.
        // Up to 20 repeats are named and the rest counted: 25 repeats give 20 messages and a final
        // count of 5.
        if (mps_names_find(&r->row_names, mps_names_get(&r->row_names, i)) == i) continue;
        if (++repeats <= 20)
            msg_print(env->chan_error, err_text_format(env, Err::RowRepeats),
                      mps_names_get(&r->row_names, i));
    }
    if (repeats > 20) msg_print(env->chan_error, err_text_format(env, Err::RowRepeatsNotPrinted),
                                repeats - 20);
    if (repeats) {
        r->status = -Err::RowRepeats;
        return;
    }

    // From here on row numbers leave out the objective. Only sense closes the gap; the name table
    // keeps the objective's entry, which is why mps_find_row and mps_row_name shift by one. For
    // rows N, L, G with objective 0, sense becomes L, G while three names remain.
    r->obj_file_row = obj;
    std::memmove(r->sense + obj, r->sense + obj + 1, static_cast<size_t>(r->rows.cnt - obj - 1));
    --r->rows.cnt;
    --r->rows.len;
    int nfree = 0;
    for (int i = 0; i < r->rows.cnt; ++i) nfree += r->sense[i] == 'N';
    r->nfree = nfree;
    const char *tail = "\n";
    char more[64];
    // In rim mode the free rows are not announced as deleted; mps_read_model passes them to
    // mps_collect_free_rows after COLUMNS.
    if (nfree == 1 && !r->rim_mode) {
        tail = "  [1 free row deleted]\n";
    } else if (nfree > 1 && !r->rim_mode) {
        std::snprintf(more, sizeof more, "  [%d free rows deleted]\n", nfree);
        tail = more;
    }
    msg_print(env->chan_results, "Selected objective  name:  %.255s%s", r->objname, tail);
    if (r->rows.cnt > kMpsMaxItems) {
        r->status = Err::TooManyRows;
        return;
    }
    r->row_map = alloc_array<int>(static_cast<size_t>(r->rows.cnt));
    // Sized by len so that the spare rows are covered too, and zeroed so that a row without an
    // entry has the value 0.
    r->rhs = alloc_zeroed<double>(static_cast<size_t>(std::max(r->rows.len, 1)));
    r->rng = alloc_zeroed<double>(static_cast<size_t>(std::max(r->rows.len, 1)));
    if (!r->row_map || !r->rhs || !r->rng) {
        r->status = QVRERR_NO_MEMORY;
        return;
    }
    // row_map gives each row its final number, or -1 if it leaves: senses L, N, G map to 0, -1, 1.
    // It is not applied yet. matind, rhs and rng keep the unmapped numbers until
    // mps_finish_columns and mps_compact_rows, and mps_extract_qc_rows may still turn more rows to
    // -1.
    for (int i = 0, next = 0; i < r->rows.cnt; ++i) r->row_map[i] = r->sense[i] == 'N' ? -1 : next++;
}

// ---- COLUMNS -------------------------------------------------------------------------------

static int mps_starts_marker(const char *text) { return std::strncmp(text, "'MARKER'", 8) == 0; }

// Appends the (row, value) pairs of the current line to column col.
static void mps_column_pairs(MpsReader *r, int col, int in_sos) {
    const char *rows[2] = {r->tok_row1, r->tok_row2};
    const char *nums[2] = {r->tok_num1, r->tok_num2};
    // Either half of the second pair is enough to make it count, so a name without a number is
    // still processed and reads as 0.
    int npairs = r->tok_row2[0] || r->tok_num2[0] ? 2 : 1;
    for (int k = 0; k < npairs; ++k) {
        // A '$' where a row name is expected starts a comment in MPS files, so the rest of the
        // line is dropped.
        if (rows[k][0] == '$') return;
        double v = 0;
        if (mps_convert(r, nums[k], &v)) return;
        // The objective is matched by text because mps_find_row returns -1 for it. Its value goes
        // to obj and adds no matrix entry; a second value for the same column replaces the first.
        if (std::strcmp(rows[k], r->objname) == 0) {
            r->obj[col] = v;
            continue;
        }
        int row = mps_find_row(r, rows[k]);
        if (row < 0) {
            r->status = rd_report_error(r->env, Err::NotRowName, rows[k], r->line_no);
            return;
        }
        int status = mps_room(r, &r->nz, mps_resize_nz);
        if (status) {
            r->status = status;
            return;
        }
        r->matind[r->nz.cnt] = row;
        r->matval[r->nz.cnt] = v;
        ++r->nz.cnt;
        ++r->nz.len;
        // The column's end is moved with each entry. This works because entries are added only to
        // the newest column, which keeps the entries of a column contiguous.
        r->matbeg[col + 1] = r->nz.cnt;
        // A coefficient in the REFROW row also serves as the weight of the newest set member, the
        // entry at nsosnz - 1. The row keeps it as an ordinary coefficient as well.
        if (in_sos && r->refrow[0] && r->nsosnz > 0 && std::strcmp(rows[k], r->refrow) == 0)
            r->soswt[r->nsosnz - 1] = v;
    }
}

// Handles one marker line and updates the two flags owned by mps_read_columns. The flags decide
// how later columns are created: in_int sets their type and in_sos makes them set members. Opening
// a group twice or closing one that is not open is an error.
static void mps_column_marker(MpsReader *r, const char *sos_text, int *in_int, int *in_sos) {
    Environment *env = r->env;
    const char *kw = r->tok_num1;
    int code = 0;
    if (std::strncmp(kw, "'INTORG'", 8) == 0) {
        if (*in_int) code = Err::IntorgInIntegers;
        *in_int = 1;
    } else if (std::strncmp(kw, "'INTEND'", 8) == 0) {
        if (!*in_int) code = Err::IntendOutsideIntegers;
        *in_int = 0;
    } else if (std::strncmp(kw, "'SOSORG'", 8) == 0) {
        if (*in_sos) {
            code = Err::SosorgInSos;
        } else {
            // Without a type field the set is of type 1; "S2" in that field gives '2', and text
            // other than S1 or S2 ends the read.
            char type = '1';
            if (sos_text[0]) {
                if (sos_text[0] == 'S' && (sos_text[1] == '1' || sos_text[1] == '2')) {
                    type = sos_text[1];
                } else {
                    r->status = -Err::BadSosType;
                    msg_print(env->chan_error, err_text_format(env, Err::BadSosType), r->line_no,
                              sos_text[0],
                           sos_text[1]);
                    return;
                }
            }
            int status = mps_room(r, &r->sos, mps_resize_sos);
            if (status) {
                r->status = status;
                return;
            }
            r->sostype[r->sos.cnt] = type;
            // The set starts at the current member count and no end is stored: a set runs to the
            // start of the next one, and the last one to nsosnz.
            r->sosbeg[r->sos.cnt] = r->nsosnz;
            ++r->sos.cnt;
            ++r->sos.len;
            *in_sos = 1;
        }
    } else if (std::strncmp(kw, "'SOSEND'", 8) == 0) {
        if (!*in_sos) code = Err::SosendOutsideSos;
        *in_sos = 0;
    } else {
        // An unknown keyword changes neither flag, so the group that is open stays open.
        msg_print(env->chan_warning, "Line %d:  Unidentified MARKER found. Ignored.\n", r->line_no);
    }
    if (code) {
        r->status = -code;
        msg_print(env->chan_error, err_text_format(env, code), r->line_no);
    }
}

static void mps_read_columns(MpsReader *r, int colspace, int nzspace) {
    Environment *env = r->env;
    if (!mps_line_opens(r, "COLUMNS")) {
        r->status = -Err::NoColumnsSection;
        msg_print(env->chan_error, err_text_format(env, Err::NoColumnsSection), r->line_no);
        return;
    }
    const LpSettings *s = run_lp(env);
    // The column and nonzero tables start with the caller's spare entries counted in; the set
    // table has none. All three are sized before the first line is read, because the loop writes
    // to them directly.
    int status = mps_initial_cap(s->colreadlim, colspace, kMpsColLimit, &r->cols, 12000);
    if (!status) status = mps_initial_cap(s->nzreadlim, nzspace, kMpsNzLimit, &r->nz, 60000);
    if (!status) status = mps_initial_cap(s->rowreadlim, 0, kMpsRowLimit, &r->sos, 4000);
    if (!status) status = mps_resize_cols(r, r->cols.cap);
    if (!status) status = mps_resize_nz(r, r->nz.cap);
    if (!status) status = mps_resize_sos(r, r->sos.cap);
    if (status) {
        r->status = status;
        return;
    }
    r->sos.len = 0;
    // The loop writes only matbeg[j + 1], so the start of the first column has to be set here.
    r->matbeg[0] = 0;
    int in_int = 0, in_sos = 0;
    char sos_text[3] = {0, 0, 0};
    for (mps_next_line(r); mps_is_data_line(r) && !r->status; mps_next_line(r)) {
        const char *p = rd_read_name_field(env, r->line + 1, r->tok_col, r->table, r->line_no,
                                           &r->warn_count);
        p = rd_read_name_field(env, p, r->tok_row1, r->table, r->line_no, &r->warn_count);
        p = rd_read_number_field(env, p, r->tok_num1, r->table, r->line_no, &r->warn_count);
        // The second pair is read only if text remains, so the tokens of the previous line must be
        // cleared first.
        r->tok_row2[0] = r->tok_num2[0] = '\0';
        const unsigned char *q = reinterpret_cast<const unsigned char *>(p);
        while (*q && std::isspace(*q)) ++q;
        if (*q) {
            p = rd_read_name_field(env, p, r->tok_row2, r->table, r->line_no, &r->warn_count);
            rd_read_number_field(env, p, r->tok_num2, r->table, r->line_no, &r->warn_count);
        }
        sos_text[0] = '\0';
        // A set marker may carry its type in front, as in "S1 M1 'MARKER' 'SOSORG'", which puts
        // each token one field too early. The type is saved and the tokens are shifted so that
        // tok_col is "M1", tok_row1 is 'MARKER' and tok_num1 is 'SOSORG', as on a marker line
        // without a type.
        if (std::strlen(r->tok_col) == 2 && r->tok_col[0] == 'S' && mps_starts_marker(r->tok_num1)) {
            std::memcpy(sos_text, r->tok_col, 3);
            std::strcpy(r->tok_col, r->tok_row1);
            std::strcpy(r->tok_row1, "'MARKER'");
            std::memcpy(r->tok_num1, r->tok_row2, sizeof r->tok_num1 - 1);   // cut to 25
            r->tok_num1[sizeof r->tok_num1 - 1] = '\0';
            r->tok_row2[0] = r->tok_num2[0] = '\0';
        }
        int last = r->cols.cnt - 1;
        // Only the newest column can be continued. If a name comes back after another column has
        // started, a second column is created, and mps_finish_columns reports it as a repeated
        // name.
        if (last >= 0 && std::strcmp(r->tok_col, mps_names_get(&r->col_names, last)) == 0) {
            mps_column_pairs(r, last, in_sos);
            continue;
        }
        if (mps_starts_marker(r->tok_row1)) {
            mps_column_marker(r, sos_text, &in_int, &in_sos);
            continue;
        }
        // The same order as for rows: room, then name, then the arrays, so that the name number
        // equals the column index.
        status = mps_room(r, &r->cols, mps_resize_cols);
        if (!status) status = mps_names_add(&r->col_names, r->tok_col);
        if (status) {
            r->status = status;
            break;
        }
        int j = r->cols.cnt++;
        ++r->cols.len;
        r->obj[j] = 0.0;
        r->lb[j] = 0.0;
        r->ub[j] = kMpsInfinity;
        r->ctype[j] = in_int ? 'B' : 'C';
        // The new column is empty at first: its end equals its start until mps_column_pairs adds
        // entries.
        r->matbeg[j + 1] = r->nz.cnt;
        // No check for room is needed: each column joins at most once here, so nsosnz is at most
        // j, and the member arrays are at least as long as the column capacity. The member must
        // exist before the pairs are read, since a REFROW weight is written to it.
        if (in_sos) {
            r->sosind[r->nsosnz] = j;
            r->soswt[r->nsosnz] = 0.0;
            ++r->nsosnz;
        }
        mps_column_pairs(r, j, in_sos);
    }
    if (r->status) return;
    // Without a reference row the weights are the positions in the set: members stored at 3, 4 and
    // 5 of a set that begins at 3 get weights 1, 2 and 3.
    if (r->sos.cnt > 0 && !r->refrow[0]) {
        for (int s = 0; s < r->sos.cnt; ++s) {
            int end = s + 1 < r->sos.cnt ? r->sosbeg[s + 1] : r->nsosnz;
            for (int k = r->sosbeg[s]; k < end; ++k) r->soswt[k] = k - r->sosbeg[s] + 1;
        }
    }
    // Built after the last column was added; the duplicate check and the quadratic sections look
    // columns up by name.
    status = mps_names_build_index(&r->col_names);
    if (status) r->status = status;
}

// The SOS section: sets appended after those of the COLUMNS markers. Priorities are read
// and checked but the array readers return none, so a file that gives them is warned about.
static void mps_read_sos(MpsReader *r) {
    // The arrays are lent to the section reader through this structure, with the current counts so
    // that new sets are appended after the existing ones.
    SosReadArrays a = {};
    a.numsos = r->sos.cnt;
    a.numsosnz = r->nsosnz;
    a.types = r->sostype;
    a.begin = r->sosbeg;
    a.indices = r->sosind;
    a.weights = r->soswt;
    a.set_cap = r->sos.cap;
    // The same rule as in mps_resize_cols: the member arrays hold the column capacity, or nsosnz
    // entries if that is more.
    a.member_cap = std::max(r->cols.cap, r->nsosnz);
    int max_priority = -1;
    int status = rd_read_sos_section(r->env, r->file, r->col_names.index, &a, false,
                                     &max_priority, r->table, r->line, &r->line_no);
    // The section reader may have moved the arrays, so the pointers are copied back before the
    // status is looked at. On an error the cleanup in mps_read_model then frees the current blocks
    // and not the old ones.
    r->sostype = a.types;
    r->sosbeg = a.begin;
    r->sosind = a.indices;
    r->soswt = a.weights;
    r->sos.cnt = r->sos.len = a.numsos;
    r->sos.cap = a.set_cap;
    r->nsosnz = a.numsosnz;
    // That reader takes lines from the file directly, bypassing mps_next_line, so at_eof has to be
    // derived from the buffer: an empty one means the end.
    r->at_eof = r->line[0] == '\0';
    if (status) {
        r->status = status;
        return;
    }
    if (max_priority >= 0)
        msg_print(r->env->chan_warning, "Warning:  SOS priority values ignored.\n");
}

// ---- Finishing -----------------------------------------------------------------------------

struct MpsEntry {
    // Row and value are sorted as one item so that a coefficient stays with its row.
    int row;
    double val;
};

// Turns the columns as read into their final form: names checked, rows sorted and renumbered,
// counts and spare entries filled in. It must run after RANGES and the quadratic sections, which
// settle nranged and row_map, and before mps_compact_rows.
static void mps_finish_columns(MpsReader *r, int nzspace) {
    Environment *env = r->env;
    int ncols = r->cols.cnt;
    int repeats = 0;
    for (int j = 0; j < ncols; ++j) {
        if (mps_names_find(&r->col_names, mps_names_get(&r->col_names, j)) == j) continue;
        if (++repeats <= 20)
            msg_print(env->chan_error, err_text_format(env, Err::ColRepeats),
                      mps_names_get(&r->col_names, j));
    }
    if (repeats > 20) msg_print(env->chan_error, err_text_format(env, Err::ColRepeatsNotPrinted),
                                repeats - 20);
    // The error is kept back instead of returned, so that repeated rows within columns are
    // reported in the same run.
    int failed = repeats ? -Err::ColRepeats : 0;

    // Each ranged row reserves room for one more column and one more coefficient. The sums are
    // taken in 64 bits and checked before they are narrowed to int.
    int64_t collen = int64_t(r->cols.len) + r->nranged;
    if (ncols > kMpsMaxItems) {
        r->status = Err::TooManyCols;
        return;
    }
    if (int64_t(r->nz.cnt) + r->nranged > kMpsMaxItems || collen > INT32_MAX) {
        r->status = Err::TooManyCoefs;
        return;
    }
    if (collen > r->cols.cap) {
        int status = mps_resize_cols(r, static_cast<int>(collen));
        if (status) {
            r->status = status;
            return;
        }
    }
    r->cols.len = static_cast<int>(collen);

    // Sort each column by row; most files list rows in order, and those columns are left alone.
    int maxlen = 0;
    // One work buffer of the longest column's size serves all columns, and it is allocated only
    // when the first unsorted one is met.
    for (int j = 0; j < ncols; ++j) maxlen = std::max(maxlen, r->matbeg[j + 1] - r->matbeg[j]);
    MpsEntry *work = nullptr;
    for (int j = 0; j < ncols; ++j) {
        int b = r->matbeg[j], e = r->matbeg[j + 1];
        bool sorted = true;
        // Equal neighbours count as sorted; they are caught by the duplicate check below.
        for (int k = b + 1; k < e && sorted; ++k) sorted = r->matind[k - 1] <= r->matind[k];
        if (!sorted) {
            if (!work && !(work = alloc_array<MpsEntry>(static_cast<size_t>(maxlen)))) {
                r->status = QVRERR_NO_MEMORY;
                return;
            }
            for (int k = b; k < e; ++k) work[k - b] = {r->matind[k], r->matval[k]};
            std::sort(work, work + (e - b),
                      [](const MpsEntry &x, const MpsEntry &y) { return x.row < y.row; });
            for (int k = b; k < e; ++k) r->matind[k] = work[k - b].row, r->matval[k] = work[k - b].val;
        }
        // Sorting has put equal rows next to each other, so comparing neighbours finds each
        // repeat. This has to happen before renumbering, because mps_row_name expects the unmapped
        // row number.
        for (int k = b + 1; k < e; ++k) {
            if (r->matind[k - 1] != r->matind[k]) continue;
            msg_print(env->chan_error, err_text_format(env, Err::ColRepeatedRow),
                      mps_names_get(&r->col_names, j),
                   mps_row_name(r, r->matind[k]));
            // The first kind of error is kept, so repeated column names take precedence over
            // repeated rows.
            if (!failed) failed = -Err::ColRepeatedRow;
        }
    }
    mem_free(&work);

    // Removes the entries of rows that leave, in place. The write position at cannot pass the read
    // position k, and each column's old bounds are read before its start is overwritten. With
    // row_map 0, -1, 1, a column with rows 0, 1, 2 keeps two entries, in rows 0 and 1.
    if (r->nfree > 0 || r->nextracted > 0) {
        int at = 0;
        for (int j = 0; j < ncols; ++j) {
            int b = r->matbeg[j], e = r->matbeg[j + 1];
            r->matbeg[j] = at;
            for (int k = b; k < e; ++k) {
                int row = r->row_map[r->matind[k]];
                // Kept rows have increasing final numbers, so skipping the others leaves the
                // column sorted.
                if (row < 0) continue;
                r->matind[at] = row;
                r->matval[at++] = r->matval[k];
            }
        }
        r->matbeg[ncols] = at;
        r->nz.len -= r->nz.cnt - at;
        r->nz.cnt = at;
    } else {
        for (int k = 0; k < r->nz.cnt; ++k) r->matind[k] = r->row_map[r->matind[k]];
    }
    r->matcnt = alloc_array<int>(static_cast<size_t>(std::max(r->cols.len, 1)));
    if (!r->matcnt) {
        r->status = QVRERR_NO_MEMORY;
        return;
    }
    for (int j = 0; j < ncols; ++j) r->matcnt[j] = r->matbeg[j + 1] - r->matbeg[j];
    // Spare columns are given valid empty descriptions: count 0 and a start at the end of the
    // coefficients.
    for (int j = ncols; j < r->cols.len; ++j) {
        r->matcnt[j] = 0;
        r->matbeg[j + 1] = r->nz.cnt;
    }
    // The final length is entries plus spare plus one per ranged row: 100 entries, 20 spare and 3
    // ranged rows give 123. It is at least 1, so the arrays are not freed by mps_trim.
    r->nz.len = std::max(r->nz.cnt + nzspace + r->nranged, 1);
    if (failed) r->status = failed;
}

// Moves the kept rows to their final places; the objective and free rows leave.
static void mps_compact_rows(MpsReader *r) {
    int kept = 0;
    for (int i = 0; i < r->rows.cnt; ++i) {
        int to = r->row_map[i];
        if (to < 0) continue;
        // A row's final number is at most its present one, so moving forward in one pass
        // overwrites no row that is still needed.
        r->sense[to] = r->sense[i];
        r->rhs[to] = r->rhs[i];
        r->rng[to] = r->rng[i];
        ++kept;
    }
    // The len counter now covers kept and spare rows, while rows.cnt deliberately keeps the old
    // count: mps_store_model still walks row_map over all of those rows.
    r->rows.len -= r->rows.cnt - kept;
}

// ---- The read ------------------------------------------------------------------------------

// Shrinks or grows *p to n items; n == 0 frees it.
template <class T> static int mps_trim(T **p, int64_t n) {
    if (n <= 0) {
        mem_free(p);
        return 0;
    }
    return realloc_array(p, static_cast<size_t>(n)) ? 0 : QVRERR_NO_MEMORY;
}

// Frees what the reader still owns, but not the reader itself. Arrays handed to the model were
// exchanged for null, so they are not released a second time.
static void mps_free_reader(MpsReader *r) {
    mem_free(&r->sense);
    mem_free(&r->rhs);
    mem_free(&r->rng);
    mem_free(&r->row_map);
    mem_free(&r->obj);
    mem_free(&r->lb);
    mem_free(&r->ub);
    mem_free(&r->matbeg);
    mem_free(&r->matcnt);
    mem_free(&r->ctype);
    mem_free(&r->matind);
    mem_free(&r->matval);
    mem_free(&r->sostype);
    mem_free(&r->sosbeg);
    mem_free(&r->sosind);
    mem_free(&r->soswt);
    mps_names_free(&r->row_names);
    mps_names_free(&r->col_names);
    mps_free_rim(r);
}

// Trims the finished arrays and hands them to the model m; the reader keeps nothing it hands
// out.
static int mps_store_model(MpsReader *r, const ReadRequest &want, ModelData *m,
                           MpsExtras *extras, QConstraintSet **qcset) {
    // Valid only after mps_compact_rows, when len is the kept rows plus the spare ones.
    int nrows = r->rows.len - want.spare_rows;   // kept rows
    int ncols = r->cols.cnt;
    int rowlen = r->rows.len, collen = r->cols.len, nzlen = r->nz.len;
    int status = 0;
    int *rowmap_out = alloc_array<int>(static_cast<size_t>(std::max(nrows, 1)));
    int *colmap = alloc_array<int>(static_cast<size_t>(std::max(ncols, 1)));
    if (!rowmap_out || !colmap) status = QVRERR_NO_MEMORY;
    if (!status) {
        // Builds the reverse map from final row to file row, which the name table needs because it
        // still holds the objective and the dropped rows. With the objective at file row 0, row 0
        // takes its name from file row 1.
        for (int i = 0; i < r->rows.cnt; ++i)
            if (r->row_map[i] >= 0) rowmap_out[r->row_map[i]] = i < r->obj_file_row ? i : i + 1;
        for (int j = 0; j < ncols; ++j) colmap[j] = j;
        status = mps_names_export(&r->row_names, rowmap_out, nrows, rowlen,
                                  want.spare_rowname_bytes, &m->rowname, &m->rowstore,
                                  &m->rowstore_bytes);
    }
    if (!status)
        status = mps_names_export(&r->col_names, colmap, ncols, collen, want.spare_colname_bytes,
                                  &m->colname, &m->colstore, &m->colstore_bytes);
    const char *texts[5] = {r->probname, r->objname, r->rhsname, r->rngname, r->bndname};
    char **names[5] = {&m->probname, &m->objname, &m->rhsname, &m->rngname, &m->bndname};
    for (int k = 0; k < 5 && !status; ++k)
        if (!(*names[k] = mem_strdup(texts[k]))) status = QVRERR_NO_MEMORY;
    if (!status) status = mps_trim(&r->sense, rowlen);
    if (!status) status = mps_trim(&r->rhs, rowlen);
    // Without ranged rows the array is freed, and the model's rngval becomes null.
    if (!status) status = r->nranged ? mps_trim(&r->rng, rowlen) : mps_trim(&r->rng, 0);
    if (!status) status = mps_trim(&r->obj, collen);
    if (!status) status = mps_trim(&r->lb, collen);
    if (!status) status = mps_trim(&r->ub, collen);
    if (!status) status = mps_trim(&r->matbeg, int64_t(collen) + 1);
    if (!status) status = mps_trim(&r->matcnt, collen);
    if (!status) status = mps_trim(&r->ctype, collen);
    if (!status) status = mps_trim(&r->matind, nzlen);
    if (!status) status = mps_trim(&r->matval, nzlen);
    if (!status && r->sos.cnt > 0) {
        status = mps_trim(&r->sostype, r->sos.cnt);
        // The extra entry of sosbeg is given up here; the end of the last set is known from
        // numsosnz.
        if (!status) status = mps_trim(&r->sosbeg, r->sos.cnt);
        if (!status) status = mps_trim(&r->sosind, r->nsosnz);
        if (!status) status = mps_trim(&r->soswt, r->nsosnz);
    }
    if (!status && r->rim_mode) status = mps_store_rim(r, want.spare_rimname_bytes, extras);
    mem_free(&rowmap_out);
    mem_free(&colmap);
    // Every step that can fail lies above this line. The transfer below is plain assignment, so an
    // array belongs either to the reader or to the model and cleanup frees it once.
    if (status) return status;
    if (rowlen == 0) mem_free(&m->rowname);
    if (collen == 0) mem_free(&m->colname);
    m->cols = ncols;
    m->rows = nrows;
    m->objsen = r->objsen;
    m->obj = std::exchange(r->obj, nullptr);
    m->rhs = std::exchange(r->rhs, nullptr);
    m->sense = std::exchange(r->sense, nullptr);
    m->matbeg = std::exchange(r->matbeg, nullptr);
    m->matcnt = std::exchange(r->matcnt, nullptr);
    m->matind = std::exchange(r->matind, nullptr);
    m->matval = std::exchange(r->matval, nullptr);
    m->lb = std::exchange(r->lb, nullptr);
    m->ub = std::exchange(r->ub, nullptr);
    m->rngval = std::exchange(r->rng, nullptr);
    // The rooms record the allocated lengths, spare entries included, whereas cols and rows count
    // what is in use.
    m->col_room = collen;
    m->row_room = rowlen;
    m->nz_room = nzlen;
    // Types and sets that were not asked for stay with the reader and are freed with it.
    if (want.types) m->ctype = std::exchange(r->ctype, nullptr);
    if (want.sets != SosSection::Unread && r->sos.cnt > 0) {
        m->numsos = r->sos.cnt;
        m->numsosnz = r->nsosnz;
        m->sostype = std::exchange(r->sostype, nullptr);
        m->sosbeg = std::exchange(r->sosbeg, nullptr);
        m->sosind = std::exchange(r->sosind, nullptr);
        m->soswt = std::exchange(r->soswt, nullptr);
    }
    // The caller's pointer is set to null, so its later qc_set_free does not touch the set the
    // model now owns.
    if (want.qconstraints) m->qcset = std::exchange(*qcset, nullptr);
    return 0;
}

// Runs the sections in file order, each step guarded by r->status, so the first error skips the
// rest and falls through to the shared cleanup. The finishing steps follow once the file is
// closed. With SosSection::Skipped the caller must pass extras, because a flag is written to it.
int mps_read_model(Environment *env, const char *filename, const ReadRequest &want,
                   ModelData **out, MpsExtras *extras) {
    *out = nullptr;
    ModelData *m = nullptr;
    int status = model_data_create(&m);
    if (status) return status;
    // Zeroed memory is relied on: null pointers, empty names and zero counters are the starting
    // state of the steps below.
    MpsReader *r = alloc_zeroed<MpsReader>(1);
    if (!r) {
        model_data_free(&m);
        return QVRERR_NO_MEMORY;
    }
    r->env = env;
    r->filename = filename;
    r->objsen = 1;
    r->rim_mode = want.rim;
    rd_init_char_classes(r->table);

    r->file = fio_open_read(env, filename, "r", ".mps", 0, 1, &r->status);
    if (r->file) {
        msg_print(env->chan_log, "\n");
        mps_read_header(r);
    }
    if (!r->status) {
        // The row table has to be sized before mps_read_rows, whose growth checks depend on the
        // step and limit set here.
        r->status = mps_initial_cap(run_lp(env)->rowreadlim, want.spare_rows, kMpsRowLimit,
                                    &r->rows, 4000);
        if (!r->status) r->status = mps_resize_rows(r, r->rows.cap);
    }
    if (!r->status) mps_read_rows(r);
    if (!r->status) mps_select_objective(r);
    if (!r->status) mps_read_columns(r, want.spare_cols, want.spare_nz);
    if (!r->status && r->rim_mode) mps_collect_free_rows(r, want.spare_rim, want.spare_rimnz);
    if (!r->status) mps_read_rhs(r);
    if (!r->status) mps_read_ranges(r);
    if (!r->status) mps_read_bounds(r);
    if (!r->status && mps_line_opens(r, "SOS") && want.sets != SosSection::Unread) {
        // Skipping moves past the section line first and then over its data lines, leaving the
        // next section line in the buffer.
        if (want.sets == SosSection::Skipped) {
            extras->sets_skipped = true;
            do mps_next_line(r);
            while (mps_is_data_line(r));
        } else {
            mps_read_sos(r);
        }
    }
    QConstraintSet *qcset = nullptr;
    // A loop, because each QCMATRIX section describes one constraint and a file may hold many.
    // Each call ends on the first line that is not its data, which is then tested again.
    while (!r->status && want.quadratic &&
           (mps_line_opens(r, "QMATRIX") || mps_line_opens(r, "QCMATRIX") ||
            mps_line_opens(r, "QUADOBJ")))
        r->status = qp_read_q_section(r, want.spare_qnz, m, &qcset);
    if (!r->status && qcset) {
        // Extraction needs the right-hand sides already read, and must come before
        // mps_finish_columns, which drops the entries of the rows it marks. In rim mode the rows
        // stay in the linear part.
        if (!r->rim_mode) mps_extract_qc_rows(r, qcset);
        if (!want.qconstraints || r->rim_mode) {
            msg_print(env->chan_warning, "Warning: quadratic constraints ignored.\n");
            qc_set_free(&qcset);
        }
    }
    if (!r->status && !mps_line_opens(r, "ENDATA"))
        msg_print(env->chan_warning, "Warning, line %d:  'ENDATA' missing.\n", r->line_no);
    // A failed close turns an otherwise successful read into an error.
    if (!r->status) {
        int closed = fio_close(filename, &r->file);
        if (closed) r->status = err_print(env, QVRERR_FAIL_OPEN_READ, filename);
    }
    // The name 'rhs' is given only if no column bears it; otherwise the blank name stays and just
    // a warning is printed.
    if (!r->status && !r->rhsname[0]) {
        if (mps_names_find(&r->col_names, "rhs") < 0) {
            std::strcpy(r->rhsname, "rhs");
            msg_print(env->chan_warning, "Warning:  Blank RHS name changed to 'rhs'.\n");
        } else {
            msg_print(env->chan_warning, "Warning:  Blank RHS name unchanged.  Column with "
                                      "name 'rhs' already exists.\n");
        }
    }
    // The order matters: the columns are renumbered while sense and rhs are still in their old
    // places, then the rows move, then the arrays are trimmed and handed over.
    if (!r->status) mps_finish_columns(r, want.spare_nz);
    if (!r->status && r->rim_mode) mps_finish_rim_vectors(r);
    if (!r->status) mps_compact_rows(r);
    if (!r->status) r->status = mps_store_model(r, want, m, extras, &qcset);
    if (!r->status && r->empty_field)
        msg_print(env->chan_warning, "Warning:  Empty numeric fields read as zeros.\n");

    // Reached with the file still open when an earlier step failed before the regular close.
    if (r->file) fio_close(filename, &r->file);
    if (r->warn_count > kRdWarnCap)
        msg_print(env->chan_warning, "%d truncation warning messages not printed.\n",
               r->warn_count - kRdWarnCap);
    // Copied out because the reader is freed before the function returns.
    status = r->status;
    qc_set_free(&qcset);
    // On failure the partly filled model and the extras are released here, before *out is
    // assigned.
    if (status) {
        model_data_free(&m);
        if (extras) mps_extras_free(extras);
    }
    *out = m;
    mps_free_reader(r);
    mem_free(&r);
    return status;
}
