// The MPS sections after COLUMNS: RHS, RANGES and BOUNDS. Each section may hold several named
// sets (runs of lines with one set name); the first set is used, later ones are checked and
// dropped. BOUNDS also settles the final types of integer, binary and semi-continuous columns.
#include <cctype>
#include <cmath>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "io/mps_reader.h"

// Fields of a data line before the first comment field (one beginning with '$' after the
// first field), counted up to 5; *numeric tells whether field number `which` (from 1) begins
// like a number.
static int mps_count_fields(const MpsReader *r, int which, int *numeric) {
    // The scan starts after the line's first character, as the readers below do. The bytes are
    // taken as unsigned because they index the character table, and a negative char would point
    // outside it.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(r->line + 1);
    int n = 0;
    *numeric = 0;
    while (n < 5) {
        while (*p && !(r->table[*p] & RD_NAME_CHAR)) ++p;
        // The end test also protects the strchr call below, which would match a terminating zero.
        // A '$' in the very first field is counted as an ordinary field.
        if (!*p || (n > 0 && *p == '$')) break;
        // With fewer than `which` fields this assignment never runs and *numeric stays 0. A name
        // such as "-x" also counts as numeric, since only the first character is looked at.
        if (++n == which) *numeric = (r->table[*p] & RD_DIGIT) || std::strchr("+-.", *p);
        while (r->table[*p] & RD_NAME_CHAR) ++p;
    }
    // A result of 5 means five or more, which is enough for callers that test for 2, 3 or 4.
    return n;
}

// Reads the set name and up to two (row, value) pairs of an RHS or RANGES line; returns the
// number of pairs present. Files in fixed columns may leave the set name blank: a line of two
// or four fields whose second field is a number holds pairs only, and its set name is empty.
static int mps_read_set_line(MpsReader *r) {
    Environment *env = r->env;
    const char *p = r->line + 1;
    int second_numeric = 0;
    int nfields = mps_count_fields(r, 2, &second_numeric);
    // "c1 5" has two fields with a numeric second, so c1 becomes the row and the set name is
    // empty. "RHS c1 5" has three fields and "RHS c1 5 c2 7" has five, so their first field is
    // read as the set name.
    if ((nfields == 2 || nfields == 4) && second_numeric)
        r->tok_set[0] = '\0';
    else
        p = rd_read_name_field(env, p, r->tok_set, r->table, r->line_no, &r->warn_count);
    p = rd_read_name_field(env, p, r->tok_row1, r->table, r->line_no, &r->warn_count);
    p = rd_read_number_field(env, p, r->tok_num1, r->table, r->line_no, &r->warn_count);
    // Emptied first, so that a second pair left from the previous line cannot be mistaken for one
    // on this line.
    r->tok_row2[0] = r->tok_num2[0] = '\0';
    p = rd_read_name_field(env, p, r->tok_row2, r->table, r->line_no, &r->warn_count);
    rd_read_number_field(env, p, r->tok_num2, r->table, r->line_no, &r->warn_count);
    // Half a pair is enough to count: a second row without a number, or the reverse, still reaches
    // the caller's number and row checks instead of being dropped silently.
    return r->tok_row2[0] || r->tok_num2[0] ? 2 : 1;
}

// Starts a set when the line's set name differs from the current one; in rim mode a later set
// closes the previous vector and starts a vector of rim_type. Returns 1 while the line belongs
// to the first set, 0 for a later set, -1 after a failure.
static int mps_enter_set(MpsReader *r, char *current, int *nsets, char *first_name,
                         const char *word, const char *selected_word, int rim_type,
                         int rim_first) {
    // The test on *nsets is needed for blank set names: current starts out empty, so the
    // comparison alone would take the first blank name for a set already open.
    if (*nsets == 0 || std::strcmp(r->tok_set, current) != 0) {
        if (*nsets == 0) {
            std::strcpy(first_name, r->tok_set);
            msg_print(r->env->chan_results, "Selected %-10s name:  %.255s\n", selected_word,
                   first_name);
        } else if (std::strcmp(r->tok_set, first_name) == 0) {
            // Reached for an order such as A, B, A: the first set has ended and its name comes
            // back. Carrying on would treat lines of the selected set as a later one.
            msg_print(r->env->chan_error, err_text_format(r->env, Err::EntryRepeats), r->line_no,
                      word,
                   r->tok_set);
            // Where this code prints the message itself, it stores the error code negated.
            r->status = -Err::EntryRepeats;
            return -1;
        } else if (r->rim_mode) {
            // The vector being closed is named by current, so this must come before current takes
            // the new name below.
            mps_close_rim_vector(r, word, current);
            if (!r->status) mps_add_rim_vector(r, word, r->tok_set, rim_type, rim_first);
            if (r->status) return -1;
        }
        std::strcpy(current, r->tok_set);
        ++*nsets;
    }
    // *nsets only grows, so once a second set has begun no later line of the section can be taken
    // for the first set.
    return *nsets == 1 ? 1 : 0;
}

void mps_read_rhs(MpsReader *r) {
    Environment *env = r->env;
    // A missing RHS section only draws a warning. The current line is not consumed, so the next
    // section's reader can still test it as its own header.
    if (!mps_line_opens(r, "RHS")) {
        msg_print(env->chan_warning, "Warning, line %d:  %s section missing or out of order.\n",
               r->line_no, "RHS");
        return;
    }
    char current[256] = "";
    // rim_first is taken before this section adds any rim vector, so each later set passes on the
    // same value even if r->rim_started changes on the way.
    int nsets = 0, objwarn = 0, rim_first = r->rim_started;
    for (mps_next_line(r); mps_is_data_line(r); mps_next_line(r)) {
        int npairs = mps_read_set_line(r);
        int first = mps_enter_set(r, current, &nsets, r->rhsname, "RHS", "RHS", 2, rim_first);
        if (first < 0) return;
        const char *rows[2] = {r->tok_row1, r->tok_row2};
        const char *nums[2] = {r->tok_num1, r->tok_num2};
        for (int k = 0; k < npairs; ++k) {
            // A '$' here starts a comment, so this pair and a possible second one are skipped, but
            // the line's set name has already been handled.
            if (rows[k][0] == '$') break;
            double v = 0;
            // The number is converted before the row is looked up, so an objective entry that will
            // be ignored still has to pass the conversion.
            if (mps_convert(r, nums[k], &v)) return;
            int row = mps_find_row(r, rows[k]);
            if (row < 0) {
                if (std::strcmp(rows[k], r->objname) == 0) {
                    // Counting goes on past the five printed warnings so that the summary after
                    // the loop is right: 7 such entries print 5 warnings and then report 2 as not
                    // printed.
                    if (++objwarn <= 5)
                        msg_print(env->chan_warning,
                               "Warning, line %d:  OBJ coefficient in %s section ignored.\n",
                               r->line_no, "RHS");
                    continue;
                }
                r->status = rd_report_error(env, Err::NotRowName, rows[k], r->line_no);
                return;
            }
            // In the first set a row given twice keeps its last value. Entries of later sets are
            // parsed and checked as well, but are stored only in rim mode.
            if (first)
                r->rhs[row] = v;
            else if (r->rim_mode)
                mps_add_rim_entry(r, row, v);
            if (r->status) return;
        }
    }
    // mps_enter_set closes a vector only when another set begins, so the last one has to be closed
    // here.
    if (r->rim_mode) mps_close_rim_vector(r, "RHS", current);
    if (objwarn > 5) msg_print(env->chan_warning, "%d OBJ warnings not printed.\n", objwarn - 5);
}

void mps_read_ranges(MpsReader *r) {
    Environment *env = r->env;
    if (!mps_line_opens(r, "RANGES")) {
        // The section is optional: its absence is accepted when the file has ended or the current
        // line opens a section that may follow. Another header is an error, not a warning as for
        // RHS.
        if (r->at_eof || mps_line_opens(r, "BOUNDS") || mps_line_opens(r, "QMATRIX") ||
            mps_line_opens(r, "QCMATRIX") || mps_line_opens(r, "QUADOBJ") ||
            mps_line_opens(r, "SOS") || mps_line_opens(r, "ENDATA"))
            return;
        msg_print(env->chan_error, err_text_format(env, Err::ExpectRimSection), r->line_no);
        r->status = -Err::ExpectRimSection;
        return;
    }
    char current[256] = "";
    int nsets = 0, rim_first = r->rim_started;
    for (mps_next_line(r); mps_is_data_line(r); mps_next_line(r)) {
        int npairs = mps_read_set_line(r);
        int first = mps_enter_set(r, current, &nsets, r->rngname, "RANGES", "range", 3, rim_first);
        if (first < 0) return;
        const char *rows[2] = {r->tok_row1, r->tok_row2};
        const char *nums[2] = {r->tok_num1, r->tok_num2};
        for (int k = 0; k < npairs; ++k) {
            if (rows[k][0] == '$') break;
            double v = 0;
            if (mps_convert(r, nums[k], &v)) return;
            int row = mps_find_row(r, rows[k]);
            if (row < 0) {
                if (std::strcmp(rows[k], r->objname) == 0) {
                    msg_print(env->chan_warning,
                           "Warning, objective coefficient in %s section ignored.\n", "RANGES");
                    continue;
                }
                r->status = rd_report_error(env, Err::NotRowName, rows[k], r->line_no);
                return;
            }
            // Later sets must skip the switch below: the first set has already turned its rows to
            // 'R', and the same row in a second set would be reported as repeated.
            if (!first) {
                if (r->rim_mode) mps_add_rim_entry(r, row, v);
                if (r->status) return;
                continue;
            }
            // A ranged row holds rhs <= activity <= rhs + range value.
            switch (r->sense[row]) {
            // A free row has no side to measure a range from, so its sense stays 'N' and it is not
            // counted in nranged.
            case 'N':
                msg_print(env->chan_warning,
                       "Warning:  %s '%.255s' value for free row '%.255s' ignored.\n", "RANGES",
                       current, rows[k]);
                continue;
            // The sense becomes 'R' only after a range has been stored below, so finding it here
            // means that this set names the row twice.
            case 'R':
                msg_print(env->chan_error, err_text_format(env, Err::VectorRepeatedRow), "RANGES",
                          current, rows[k]);
                r->status = -Err::VectorRepeatedRow;
                return;
            // The sign of the given value is dropped: with rhs 4, a value of 3 or -3 stores 3 and
            // the row runs from 4 to 7.
            case 'G':
                r->rng[row] = std::fabs(v);
                break;
            // Stored negative so that the range reaches down from the rhs: with rhs 10 and value
            // 3, -3 is stored and the row runs from 7 to 10.
            case 'L':
                r->rng[row] = -std::fabs(v);
                break;
            default:
                // For an equality row the sign picks the side: with rhs 5, a value of 2 gives 5 to
                // 7 and -2 gives 3 to 5.
                r->rng[row] = v;
                break;
            }
            // Set after the switch, which needs the original sense; from here on the direction
            // survives only in the sign of rng.
            r->sense[row] = 'R';
            ++r->nranged;
        }
    }
    if (r->rim_mode) mps_close_rim_vector(r, "RANGES", current);
}

// Bound work of one set: flag bits of the bounds given in the set.
enum : unsigned char { MPS_LOWER_GIVEN = 1, MPS_UPPER_GIVEN = 2 };

// Working arrays with one entry per column, allocated once by mps_read_bounds and reset for each
// set. They keep later sets from touching the bounds in r->lb and r->ub.
struct MpsBoundSet {
    double *lo, *up;
    unsigned char *given;
};

static void mps_reset_bound_set(MpsBoundSet *w, int ncols) {
    for (int j = 0; j < ncols; ++j) {
        w->lo[j] = 0.0;
        w->up[j] = kMpsInfinity;
        w->given[j] = 0;
    }
}

// Fractions within 1e-10 of either end count as rounding noise: 2.99999999999 passes as integral,
// while 2.5 and -2.5 both leave 0.5 and do not.
static int mps_non_integral(double v) {
    double f = v - std::floor(v);
    return f > 1e-10 && f < 0.9999999999;
}

// Warnings of a finished set and, for the first set, the columns' bounds and integer types.
static void mps_apply_bound_set(MpsReader *r, MpsBoundSet *w, const char *set, int first,
                                int rim_first) {
    Environment *env = r->env;
    int ncols = r->cols.cnt;
    int nfree = 0, nminus = 0, nfixed = 0, nsemi = 0;
    for (int j = 0; j < ncols; ++j) {
        const char *name = mps_names_get(&r->col_names, j);
        // This catches a column with MI alone. FR raises both flags, so a column declared free on
        // purpose gives no warning.
        if (w->lo[j] < -1e17 && !(w->given[j] & MPS_UPPER_GIVEN)) {
            if (++nfree <= 5)
                msg_print(env->chan_warning, "Warning:  Column '%s' in bound '%s' is Free.\n", name,
                       set);
        } else if (w->up[j] <= 0.0 && !(w->given[j] & MPS_LOWER_GIVEN)) {
            // An upper bound of 0 meets the default lower bound of 0, which leaves the single
            // value 0.
            if (w->up[j] == 0.0) {
                if (++nfixed <= 5)
                    msg_print(env->chan_warning, "Warning:  Column '%s' in bound '%s' is Fixed.\n",
                           name, set);
            } else {
                // UP -5 alone would leave the empty interval from 0 to -5, so the default lower
                // bound gives way. The given flag stays clear because the file did not state this
                // bound.
                w->lo[j] = -kMpsInfinity;
                if (++nminus <= 5)
                    msg_print(env->chan_warning,
                           "Warning:  Lower bound on column '%s' in bound '%s'\n"
                           "          changed to minus infinity.\n",
                           name, set);
            }
        }
    }
    if (nfree > 5) msg_print(env->chan_warning, "%d Column-free warnings not printed.\n", nfree - 5);
    if (nminus > 5)
        msg_print(env->chan_warning, "%d Minus-infinity warnings not printed.\n", nminus - 5);
    if (nfixed > 5)
        msg_print(env->chan_warning, "%d Column-fixed warnings not printed.\n", nfixed - 5);

    for (int j = 0; j < ncols; ++j) {
        // Semi-continuous columns with an upper bound of practically zero keep their lower bound.
        // Columns of type 'N' are not touched by this default.
        if (r->ctype[j] != 'S' || (w->given[j] & MPS_LOWER_GIVEN) || !(std::fabs(w->up[j]) > 1e-10))
            continue;
        w->lo[j] = 1.0;
        if (++nsemi <= 5)
            msg_print(env->chan_warning,
                   "Warning:  Lower bound of 1.0 assumed for semi-continuous column \n"
                   "          '%s' in bound '%s'\n",
                   mps_names_get(&r->col_names, j), set);
    }
    if (nsemi > 5)
        msg_print(env->chan_warning, "%d semi-continuous bound warnings not printed.\n", nsemi - 5);
    // Outside rim mode a later set has only its warnings printed. In rim mode it becomes two
    // vectors, first the lower bounds as type 4, then the upper bounds as type 5, holding just the
    // values that differ from the defaults.
    if (!first) {
        if (!r->rim_mode) return;
        mps_add_rim_vector(r, "BOUNDS", set, 4, rim_first);
        for (int j = 0; j < ncols && !r->status; ++j)
            if (w->lo[j] != 0.0) mps_add_rim_entry(r, j, w->lo[j]);
        if (!r->status) mps_close_rim_vector(r, "BOUNDS", set);
        if (!r->status) mps_add_rim_vector(r, "BOUNDS", set, 5, rim_first);
        for (int j = 0; j < ncols && !r->status; ++j)
            if (w->up[j] < 1e17) mps_add_rim_entry(r, j, w->up[j]);
        if (!r->status) mps_close_rim_vector(r, "BOUNDS", set);
        return;
    }

    for (int j = 0; j < ncols; ++j) {
        r->lb[j] = w->lo[j];
        r->ub[j] = w->up[j];
        char &t = r->ctype[j];
        if (t == 'C' || t == 'S') continue;
        const char *name = mps_names_get(&r->col_names, j);
        // An explicit upper bound decides between general integer and binary: UP 5 makes the
        // column 'I', while UP 1 with a lower bound of 0 makes it 'B'. Type 'N' gets the
        // integrality warning but is never changed.
        if (w->given[j] & MPS_UPPER_GIVEN) {
            if (mps_non_integral(r->ub[j]))
                msg_print(env->chan_warning,
                       "Warning:  Non-integral bound value %g for integer column '%.255s'.\n",
                       r->ub[j], name);
            if (t != 'N') {
                if (std::fabs(r->ub[j] - 1.0) > 1e-10)
                    t = 'I';
                else if (r->lb[j] == 0.0)
                    t = 'B';
            }
        }
        if (w->given[j] & MPS_LOWER_GIVEN) {
            if (mps_non_integral(r->lb[j]))
                msg_print(env->chan_warning,
                       "Warning:  Non-integral bound value %g for integer column '%.255s'.\n",
                       r->lb[j], name);
            // LO 0 without an upper bound also gives 'I', because the upper bound is still
            // infinite. Only the pair 0 and 1 leaves the type as it is.
            if (t != 'N' && (r->lb[j] != 0.0 || std::fabs(r->ub[j] - 1.0) > 1e-10)) t = 'I';
        }
        // A binary column that no bound line mentions still carries the infinite default from the
        // reset, so its upper bound is set here.
        if (t == 'B') r->ub[j] = 1.0;
    }
}

// Stands in for the last step of mps_apply_bound_set when no bound set exists to be applied;
// without it binary columns would keep whatever upper bound they had.
static void mps_binary_upper_bounds(MpsReader *r) {
    for (int j = 0; j < r->cols.cnt; ++j)
        if (r->ctype[j] == 'B') r->ub[j] = 1.0;
}

// Reads the fields of a bound line: type (into type, 3 bytes), set, column and value. Files in
// fixed columns may leave the set name blank: a line of a type that takes a value with three
// fields, the third a number, or of a type without one (FR, MI, PL, BV) with two fields.
static void mps_bound_fields(MpsReader *r, char *type) {
    Environment *env = r->env;
    const char *p = rd_read_code_field(env, r->line + 1, type, r->table, r->line_no,
                                       &r->warn_count);
    int third_numeric = 0;
    // The type code counts as the first field: "UP x1 4" has three fields and a blank set name,
    // "UP BND x1 4" has four. For types without a value, "FR x1" has two and "FR BND x1" three.
    const int nfields = mps_count_fields(r, 3, &third_numeric);
    char t[2] = {static_cast<char>(std::toupper(static_cast<unsigned char>(type[0]))),
                 static_cast<char>(std::toupper(static_cast<unsigned char>(type[1])))};
    const bool valueless = (t[0] == 'F' && t[1] == 'R') || (t[0] == 'M' && t[1] == 'I') ||
                           (t[0] == 'P' && t[1] == 'L') || (t[0] == 'B' && t[1] == 'V');
    if (valueless ? nfields == 2 : nfields == 3 && third_numeric)
        r->tok_set[0] = '\0';
    else
        p = rd_read_name_field(env, p, r->tok_set, r->table, r->line_no, &r->warn_count);
    p = rd_read_name_field(env, p, r->tok_col, r->table, r->line_no, &r->warn_count);
    rd_read_number_field(env, p, r->tok_num1, r->table, r->line_no, &r->warn_count);
}

void mps_read_bounds(MpsReader *r) {
    Environment *env = r->env;
    if (!mps_line_opens(r, "BOUNDS")) {
        if (!(r->at_eof || mps_line_opens(r, "QMATRIX") || mps_line_opens(r, "QCMATRIX") ||
              mps_line_opens(r, "QUADOBJ") || mps_line_opens(r, "SOS") ||
              mps_line_opens(r, "ENDATA"))) {
            msg_print(env->chan_error, err_text_format(env, Err::ExpectQmatrix), r->line_no);
            r->status = -Err::ExpectQmatrix;
        }
        mps_binary_upper_bounds(r);
        return;
    }
    int ncols = r->cols.cnt;
    MpsBoundSet w = {alloc_array<double>(static_cast<size_t>(ncols)),
                     alloc_array<double>(static_cast<size_t>(ncols)),
                     alloc_array<unsigned char>(static_cast<size_t>(ncols))};
    // current and nsets are declared before the first goto, since C++ does not allow a jump to
    // skip their initialisation.
    char current[256] = "";
    int nsets = 0, rim_first = r->rim_started;
    if (!w.lo || !w.up || !w.given) {
        r->status = QVRERR_NO_MEMORY;
        goto done;
    }
    mps_next_line(r);
    // A header without data lines never reaches mps_apply_bound_set, so the binary upper bounds
    // are set here.
    if (!mps_is_data_line(r)) mps_binary_upper_bounds(r);
    for (; mps_is_data_line(r); mps_next_line(r)) {
        char type[3];
        mps_bound_fields(r, type);
        if (nsets == 0 || std::strcmp(r->tok_set, current) != 0) {
            // The finished set must be applied while w and current still describe it; both are
            // overwritten below. This is why BOUNDS does not use mps_enter_set.
            if (nsets > 0) mps_apply_bound_set(r, &w, current, nsets == 1, rim_first);
            if (r->status) goto done;
            if (nsets == 0) {
                std::strcpy(r->bndname, r->tok_set);
                msg_print(env->chan_results, "Selected %-10s name:  %.255s\n", "bound", r->bndname);
            } else if (std::strcmp(r->tok_set, r->bndname) == 0) {
                msg_print(env->chan_error, err_text_format(env, Err::EntryRepeats), r->line_no,
                          "BOUNDS",
                       r->tok_set);
                r->status = -Err::EntryRepeats;
                goto done;
            }
            std::strcpy(current, r->tok_set);
            ++nsets;
            mps_reset_bound_set(&w, ncols);
        }
        if (r->tok_col[0] == '$') continue;
        double v = 0;
        // The value field is parsed whatever the type is; FR, MI, PL and BV then ignore the
        // result.
        r->status = rd_parse_number(env, r->tok_num1, r->table, r->line_no, &v);
        if (r->status) goto done;
        if (!type[0]) {
            msg_print(env->chan_error, err_text_format(env, Err::NoBoundType), r->line_no);
            r->status = -Err::NoBoundType;
            goto done;
        }
        int j = mps_names_find(&r->col_names, r->tok_col);
        if (j < 0) {
            r->status = rd_report_error(env, Err::NotColName, r->tok_col, r->line_no);
            goto done;
        }
        char t0 = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
        char t1 = static_cast<char>(std::toupper(static_cast<unsigned char>(type[1])));
        unsigned char &given = w.given[j];
        // Column types belong to the model, so only the first set may change them. Later sets
        // still go through the same checks for repeated bounds.
        bool first = nsets == 1;
        bool uses_value = true;
        int code = 0;
        char &ct = r->ctype[j];
        if (t0 == 'U' && (t1 == 'P' || t1 == 'I')) {
            if (given & MPS_UPPER_GIVEN) {
                code = Err::RepeatedUpper;
            } else {
                w.up[j] = v;
                given |= MPS_UPPER_GIVEN;
                if (t1 == 'I' && first) ct = 'I';
            }
        } else if (t0 == 'L' && (t1 == 'O' || t1 == 'I')) {
            if (given & MPS_LOWER_GIVEN) {
                code = Err::RepeatedLower;
            } else {
                w.lo[j] = v;
                given |= MPS_LOWER_GIVEN;
                // An integer bound on a semi-continuous column combines the two into 'N'; the SC
                // branch does the same when the column is already 'I' or 'B'.
                if (t1 == 'I' && first) ct = ct == 'S' ? 'N' : 'I';
            }
        } else if (t0 == 'F' && t1 == 'X') {
            if (given) {
                code = Err::FxAfterBound;
            } else {
                w.lo[j] = w.up[j] = v;
                // Both flags are raised, so a later UP or LO for this column in the same set is
                // reported as a repeat.
                given = MPS_LOWER_GIVEN | MPS_UPPER_GIVEN;
            }
        } else if (t0 == 'F' && t1 == 'R') {
            uses_value = false;
            if (given) {
                code = Err::FrAfterBound;
            } else {
                w.lo[j] = -kMpsInfinity;
                w.up[j] = kMpsInfinity;
                given = MPS_LOWER_GIVEN | MPS_UPPER_GIVEN;
            }
        } else if (t0 == 'M' && t1 == 'I') {
            uses_value = false;
            if (given & MPS_LOWER_GIVEN) {
                code = Err::RepeatedLower;
            } else {
                // Only the lower flag is raised, so UP may still follow; if none does, the
                // finished set reports the column as free.
                w.lo[j] = -kMpsInfinity;
                given |= MPS_LOWER_GIVEN;
            }
        } else if (t0 == 'P' && t1 == 'L') {
            uses_value = false;
            if (given & MPS_UPPER_GIVEN) {
                code = Err::RepeatedUpper;
            } else {
                w.up[j] = kMpsInfinity;
                given |= MPS_UPPER_GIVEN;
            }
        } else if (t0 == 'B' && t1 == 'V') {
            uses_value = false;
            if (given) {
                code = Err::BvAfterBound;
            } else {
                w.lo[j] = 0.0;
                w.up[j] = 1.0;
                given = MPS_LOWER_GIVEN | MPS_UPPER_GIVEN;
                if (first) ct = 'B';
            }
        } else if (t0 == 'S' && t1 == 'C') {
            // Only the upper flag matters here: an SC value is an upper bound, and a LO line may
            // come before or after it.
            if (given & MPS_UPPER_GIVEN) {
                code = Err::RepeatedUpper;
            } else {
                w.up[j] = v;
                given |= MPS_UPPER_GIVEN;
                if (first) ct = ct == 'I' || ct == 'B' ? 'N' : 'S';
            }
        } else {
            msg_print(env->chan_error, err_text_format(env, Err::BadBoundType), r->line_no, type);
            r->status = -Err::BadBoundType;
            goto done;
        }
        if (code) {
            r->status = rd_report_error(env, code, r->tok_col, r->line_no);
            goto done;
        }
        // A missing value is only noted here; the bound has already been stored and reading goes
        // on.
        if (uses_value && !r->tok_num1[0]) r->empty_field = 1;
    }
    // The loop applies a set only when the next one starts, so the last set, often the only one,
    // is applied here.
    if (nsets > 0) mps_apply_bound_set(r, &w, current, nsets == 1, rim_first);
    if (r->status) goto done;
    if (nsets > 1)
        msg_print(env->chan_warning, "Warning:  More than one bound set specified. "
                                  "Only the first set is used.\n");
    // mps_read_ranges lets a BOUNDS header pass as a sign that RANGES is absent, so a RANGES
    // section found after the bounds is refused.
    if (mps_line_opens(r, "RANGES")) {
        msg_print(env->chan_error, err_text_format(env, Err::RangesOutOfOrder), r->line_no);
        r->status = -Err::RangesOutOfOrder;
    }
// Success and failure both end here once the arrays have been requested; an early return after
// that point would leak them.
done:
    mem_free(&w.lo);
    mem_free(&w.up);
    mem_free(&w.given);
}
