// The LP reader's later sections: bounds statements, integrality and semi-continuity
// declarations and special ordered sets. Each keeps its entries in file order; the core
// applies them when the file is read.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "io/lp_reader.h"
#include "io/mip_files.h"
#include "qovra.h"

namespace {

// SOS reader states.
enum LpSosState : int {
    SOS_BEFORE = 1,     // before any set
    SOS_MEMBER = 2,     // inside a set, expecting a member
    SOS_HEADER = 3,     // after S1 or S2, expecting "::"
    SOS_WEIGHT = 4,     // after ":", expecting a weight
    // The weight is optional: in this state a token other than ":" is taken as the next member or,
    // at the start of a line, as a new set header.
    SOS_COLON = 6,      // after a member name, expecting ":"
};

// The cast keeps a char with its high bit set from becoming a negative index where plain char is
// signed.
inline uint16_t cls(const LpReader *r, char c) { return r->table[static_cast<unsigned char>(c)]; }

// Stores the status for the reader and returns it too, so a parser can fail in one statement;
// nonzero tells the section loops that the line failed.
int fail(LpReader *r, int status) {
    r->status = status;
    return status;
}

// Column of name (cut to 255 characters), or -1 after the unknown-name warning.
int find_column(LpReader *r, const char *name, int len, bool numeric_reserved) {
    char buf[kLpNameMax + 1];
    // A longer name is looked up by its first kLpNameMax characters, so the terminator still fits
    // in buf.
    int n = std::min(len, kLpNameMax);
    std::memcpy(buf, name, static_cast<size_t>(n));
    buf[n] = '\0';
    int j = lpf_index_find(&r->colindex, r->cols, buf, n, lpf_name_key(buf, n));
    if (j >= 0) return j;
    bool reserved = lpf_reserved_name(buf) != 0;
    // Declarations and SOS members ask for this test because a token there may be a stray number;
    // it affects only the warning, not the lookup.
    if (numeric_reserved)
        reserved = reserved || (buf[0] >= '0' && buf[0] <= '9') || buf[0] == '.' ||
                   buf[0] == '+' || buf[0] == '-';
    lpf_warn_unknown(r, buf, reserved);
    return -1;
}

// Only s is folded, so lower must already be in lower case. The length test comes first and keeps
// lower[k] within the word.
bool word_nocase(const char *s, int len, const char *lower) {
    if (static_cast<int>(std::strlen(lower)) != len) return false;
    for (int k = 0; k < len; ++k)
        if (std::tolower(static_cast<unsigned char>(s[k])) != lower[k]) return false;
    return true;
}

}  // namespace

// Takes the word without a sign; parse_value strips one first, so "-inf" arrives here as "inf".
int lpf_infinity_word(const char *s, int len) {
    return word_nocase(s, len, "inf") || word_nocase(s, len, "infinity");
}

namespace {

// A bound value: a number, or INF / INFINITY with an optional sign.
int parse_value(LpReader *r, const char *s, int len, double *value) {
    int k = (len > 0 && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    if (lpf_infinity_word(s + k, len - k)) {
        *value = k && s[0] == '-' ? -kLpInfinity : kLpInfinity;
        return 0;
    }
    return lpf_parse_number(r->env, s, len, r->lineno, value);
}

// Appends an entry and does not look for an earlier one on the same column, so a column can have
// several. The kinds are 'L' lower, 'U' upper and 'B' both.
int add_bound(LpReader *r, int col, char kind, double value) {
    if (r->nbound >= r->bound_cap) {
        int cap = 0;
        int status = lpf_next_capacity(r->bound_cap, 12000, kLpNzLimit, &cap);
        if (status) return fail(r, status);
        size_t n = static_cast<size_t>(cap);
        if (!realloc_array(&r->bound_col, n) || !realloc_array(&r->bound_kind, n) ||
            !realloc_array(&r->bound_val, n))
            return fail(r, QVRERR_NO_MEMORY);
        // Raised only after all three arrays have grown, so a failure part way never leaves
        // bound_cap larger than one of them.
        r->bound_cap = cap;
    }
    r->bound_col[r->nbound] = col;
    r->bound_kind[r->nbound] = kind;
    r->bound_val[r->nbound] = value;
    ++r->nbound;
    return 0;
}

// «x sense a»: 'L' an upper bound, 'G' a lower bound, 'E' both.
int bound_after(LpReader *r, int col, char sense, double a) {
    return add_bound(r, col, sense == 'L' ? 'U' : sense == 'G' ? 'L' : 'B', a);
}
// «a sense x»: 'L' a lower bound, 'G' an upper bound, 'E' both.
int bound_before(LpReader *r, int col, char sense, double a) {
    return add_bound(r, col, sense == 'L' ? 'L' : sense == 'G' ? 'U' : 'B', a);
}

// Without a sense character the result is the length of s, so callers test s[k] to tell the two
// cases apart.
int sense_at(const LpReader *r, const char *s) {
    int k = 0;
    while (s[k] && !(cls(r, s[k]) & LPC_SENSE)) ++k;
    return k;
}

// Accepts "x free", "x sense a", "a sense x" and "a sense x sense b". The text is expected without
// blanks, since names and values are cut out by position and never trimmed. An unknown column
// drops the statement after a warning and still returns 0.
int lpf_parse_bound_line(LpReader *r, const char *s) {
    int k = sense_at(r, s);
    bool value_first = (cls(r, s[0]) & LPC_NUMBER) && !(cls(r, s[0]) & LPC_NAME);
    // INF starts like a name, so the whole text before the first sense must be the infinity word.
    // "inf>=x" is therefore value first, and a column named inf cannot stand to the left of a
    // sense.
    if ((cls(r, s[0]) & LPC_NAME) && s[k] &&
        lpf_infinity_word(s, k))
        value_first = true;
    if (!value_first && (cls(r, s[0]) & LPC_NAME)) {
        int n = 0;
        while (s[n] && !(cls(r, s[n]) & LPC_DELIM)) ++n;
        if (!s[n]) {
            // With the blanks gone "x free" is "xfree": n is 5 and the column name is the first n
            // - 4 = 1 character. The word alone has n = 4 and fails for want of a sense.
            if (n > 4 && word_nocase(s + n - 4, 4, "free")) {
                int col = find_column(r, s, n - 4, false);
                if (col < 0) return 0;
                // A free column becomes two entries, because each entry holds one value and the
                // two infinities differ.
                if (add_bound(r, col, 'L', -kLpInfinity)) return r->status;
                return add_bound(r, col, 'U', kLpInfinity);
            }
            return fail(r, err_print(r->env, Err::NoBoundSense, r->lineno));
        }
        char sense = 0;
        int m = lpf_parse_sense(s + n, &sense);
        if (!m) return fail(r, err_print(r->env, Err::NoBoundSense, r->lineno));
        const char *rest = s + n + m;
        if (!rest[0]) return fail(r, err_print(r->env, Err::NoBoundNumber, r->lineno));
        double a = 0.0;
        // The value is parsed before the column is looked up, so a malformed number fails the line
        // before an unknown-name warning can appear.
        int status = parse_value(r, rest, static_cast<int>(std::strlen(rest)), &a);
        if (status) return fail(r, status);
        int col = find_column(r, s, n, false);
        return col < 0 ? 0 : bound_after(r, col, sense, a);
    }
    if (!value_first) return fail(r, err_print(r->env, Err::NoBoundNumber, r->lineno));
    if (!s[k]) return fail(r, err_print(r->env, Err::BadBoundSense, r->lineno));
    double a = 0.0;
    int status = parse_value(r, s, k, &a);
    if (status) return fail(r, status);
    char sense1 = 0;
    const char *t = s + k + lpf_parse_sense(s + k, &sense1);
    int n = 0;
    while (t[n] && !(cls(r, t[n]) & LPC_DELIM)) ++n;
    if (n == 0) return fail(r, err_print(r->env, Err::NoBoundNumber, r->lineno));
    if (!t[n]) {
        int col = find_column(r, t, n, false);
        return col < 0 ? 0 : bound_before(r, col, sense1, a);
    }
    // For "2<=x<=8" the first pass gave a = 2, sense1 = 'L' and t = "x<=8"; here sense2 = 'L' and
    // b = 8, which adds 'L' 2 and then 'U' 8.
    char sense2 = 0;
    int m = lpf_parse_sense(t + n, &sense2);
    if (!m) return fail(r, err_print(r->env, Err::BadBoundSense, r->lineno));
    const char *rest = t + n + m;
    if (!rest[0]) return fail(r, err_print(r->env, Err::NoBoundNumber, r->lineno));
    double b = 0.0;
    status = parse_value(r, rest, static_cast<int>(std::strlen(rest)), &b);
    if (status) return fail(r, status);
    // This is only a warning and both bounds are still recorded: "2<=x>=8" adds two lower bounds,
    // 2 and then 8.
    if (sense1 != sense2 || sense1 == 'E')
        msg_print(r->env->chan_warning, "Warning, line %d: Possible sense conflict.\n",
                  r->lineno);
    // Nothing has been added up to here, so a bad second value or an unknown column leaves neither
    // half of the range behind.
    int col = find_column(r, t, n, false);
    if (col < 0) return 0;
    if (bound_before(r, col, sense1, a)) return r->status;
    return bound_after(r, col, sense2, b);
}

int lpf_parse_decl_line(LpReader *r, const char *s, char kind) {
    for (int i = 0; s[i];) {
        while (s[i] == ' ') ++i;
        int n = 0;
        while (s[i + n] && s[i + n] != ' ') ++n;
        if (!n) break;
        int col = find_column(r, s + i, n, true);
        // Advance before the test below, or an unknown name would be read again without end.
        i += n;
        if (col < 0) continue;
        if (r->ndecl >= r->decl_cap) {
            int cap = 0;
            // Below 12000 entries the capacity doubles up to kLpNzLimit, e.g. 1000 to 2000, and
            // the comma expression yields status 0; from 12000 on lpf_next_capacity decides.
            // Doubling relies on decl_cap being above zero.
            int status = r->decl_cap >= 12000 ? lpf_next_capacity(r->decl_cap, 12000, kLpNzLimit, &cap)
                         : r->decl_cap >= kLpNzLimit ? Err::ProblemTooLarge
                                                      : (cap = std::min(2 * r->decl_cap, kLpNzLimit), 0);
            if (status) return fail(r, status);
            if (!realloc_array(&r->decl_col, static_cast<size_t>(cap)) ||
                !realloc_array(&r->decl_kind, static_cast<size_t>(cap)))
                return fail(r, QVRERR_NO_MEMORY);
            r->decl_cap = cap;
        }
        r->decl_col[r->ndecl] = col;
        r->decl_kind[r->ndecl] = kind;
        ++r->ndecl;
    }
    return 0;
}

// Whether text[0..n) is a number up to its exponent letter («1.5e», «-2E»), after which a
// sign is the exponent's sign and not the start of another token.
bool number_before_exponent_sign(const char *text, int n) {
    if (n < 2 || (text[n - 1] != 'e' && text[n - 1] != 'E')) return false;
    int k = text[0] == '+' || text[0] == '-' ? 1 : 0;
    bool digit = false;
    // The last character, the exponent letter, is left out. A second letter ends the test, so
    // "1e2e" and names such as "xe" are rejected, and "-e" fails for want of a digit.
    for (; k < n - 1; ++k) {
        if (text[k] >= '0' && text[k] <= '9') digit = true;
        else if (text[k] != '.') return false;
    }
    return digit;
}

// The next SOS token at s[*i]: "::", ":", a sign joined to the number after blanks, or a run
// up to a blank, ':' or a sign that is not an exponent's sign («1e-5» is one token). Returns
// its length (0 at the end); *from is its start. A joined sign and number are copied into buf
// without the blanks.
int sos_token(const char *s, int *i, char *buf) {
    while (s[*i] == ' ') ++*i;
    int at = *i;
    if (!s[at]) return 0;
    int n = 0;
    if (s[at] == ':') {
        // "::" is matched before ":", so a set header's separator is never split into two single
        // colons.
        n = s[at + 1] == ':' ? 2 : 1;
        std::memcpy(buf, s + at, static_cast<size_t>(n));
    } else {
        int k = at;
        if (s[k] == '+' || s[k] == '-') {
            buf[n++] = s[k++];
            while (s[k] == ' ') ++k;
        }
        // The limit leaves room for the terminator in the caller's kLpLineRoom + 1 buffer; what
        // remains of a longer run becomes the next token.
        while (s[k] && s[k] != ' ' && s[k] != ':' && n < kLpLineRoom) {
            if ((s[k] == '+' || s[k] == '-') && !number_before_exponent_sign(buf, n)) break;
            buf[n++] = s[k++];
        }
        // Blanks skipped after a sign make the text consumed longer than the token: "- 3" takes
        // three characters but yields "-3". The position therefore comes from k, not from n.
        at = k;
        *i = at;
        buf[n] = '\0';
        return n;
    }
    *i = at + n;
    buf[n] = '\0';
    return n;
}

// Grows one slot early, at 99 sets for a capacity of 100. sos_beg has one element more than
// sos_type for the end mark that lpf_read_sos writes.
int sos_grow_sets(LpReader *r) {
    if (r->nsos < r->sos_cap - 1) return 0;
    int cap = 2 * r->sos_cap;
    if (!realloc_array(&r->sos_type, static_cast<size_t>(cap)) ||
        !realloc_array(&r->sos_beg, static_cast<size_t>(cap) + 1))
        return QVRERR_NO_MEMORY;
    r->sos_cap = cap;
    return 0;
}

// The weight starts at 0.0 and keeps that value unless a ":" and a number follow the member.
int sos_add_member(LpReader *r, int col) {
    if (r->nsosnz >= r->sosnz_cap) {
        int cap = 2 * r->sosnz_cap;
        if (!realloc_array(&r->sos_ind, static_cast<size_t>(cap)) ||
            !realloc_array(&r->sos_wt, static_cast<size_t>(cap)))
            return QVRERR_NO_MEMORY;
        r->sosnz_cap = cap;
    }
    r->sos_ind[r->nsosnz] = col;
    r->sos_wt[r->nsosnz] = 0.0;
    ++r->nsosnz;
    return 0;
}

// The state lives in the reader, not here, so a set may run over several lines. "S1:: x:1 y:2"
// goes from SOS_BEFORE to SOS_HEADER, SOS_MEMBER, SOS_COLON and SOS_WEIGHT, then back to
// SOS_MEMBER for y.
int lpf_parse_sos_line(LpReader *r, const char *s) {
    char tok[kLpLineRoom + 1];
    int i = 0;
    bool first = true;
    for (int n; (n = sos_token(s, &i, tok)) > 0; first = false) {
        bool header = n == 2 && (tok[0] == 'S' || tok[0] == 's') && (tok[1] == '1' || tok[1] == '2');
        {
            switch (r->sos_state) {
            case SOS_BEFORE:
            case SOS_MEMBER:
            case SOS_COLON:
                if (r->sos_state == SOS_COLON && n == 1 && tok[0] == ':') {
                    r->sos_state = SOS_WEIGHT;
                    break;
                }
                if (r->sos_state == SOS_BEFORE && !header)
                    return fail(r, err_print(r->env, Err::BadSosType, r->lineno, tok[0],
                                             n > 1 ? tok[1] : ' '));
                // S1 or S2 opens a set only as the first token of a line; later in the line it is
                // looked up as a column name.
                if (header && first) {
                    if (int status = sos_grow_sets(r)) return fail(r, status);
                    r->sos_type[r->nsos] = tok[1];
                    // Only the start is stored; a set ends where the next one begins.
                    r->sos_beg[r->nsos] = r->nsosnz;
                    ++r->nsos;
                    r->sos_state = SOS_HEADER;
                    break;
                }
                if (tok[0] == ':')
                    return fail(r, err_print(r->env, Err::ExpectIdent, r->lineno, tok[0]));
                {
                    int col = find_column(r, tok, n, true);
                    // Remembers that no member was added, so that the weight which may follow is
                    // not written over that of the previous member.
                    r->sos_skip = col < 0;
                    if (col >= 0)
                        if (int status = sos_add_member(r, col)) return fail(r, status);
                }
                r->sos_state = SOS_COLON;
                break;
            case SOS_HEADER:
                if (!(n == 2 && tok[0] == ':' && tok[1] == ':'))
                    return fail(r, err_print(r->env, Err::ExpectColon, r->lineno, tok[0]));
                r->sos_state = SOS_MEMBER;
                break;
            case SOS_WEIGHT: {
                // A sign with no number after it reaches here as a token of length 1.
                if (n == 1 && (tok[0] == '+' || tok[0] == '-'))
                    return fail(r, err_print(r->env, Err::BadNumber, r->lineno, tok));
                double w = 0.0;
                // The weight of an unknown member is parsed as well, so a malformed number fails
                // the line even when its value would be dropped.
                int status = lpf_parse_number(r->env, tok, n, r->lineno, &w);
                if (status) return fail(r, status);
                if (!r->sos_skip) r->sos_wt[r->nsosnz - 1] = w;
                r->sos_state = SOS_MEMBER;
                break;
            }
            default:
                return r->status;
            }
        }
    }
    return 0;
}

}  // namespace

// Returns the code that ended the section, or LPS_ERROR when a line fails and lpf_retry_line does
// not take it back. The mark is taken before parsing because the retry needs the state from before
// the line.
int lpf_read_bounds(LpReader *r) {
    for (;;) {
        int code = lpf_next_line(r, LPS_INTEGERS, 0);
        if (code != LPS_LINE) return code;
        LpLineMark m;
        lpf_mark_line(r, &m);
        if (lpf_parse_bound_line(r, r->line) && !lpf_retry_line(r, &m)) return LPS_ERROR;
    }
}

// Code is the section code already read by the caller, so it is handled before another line is
// fetched. The kind holds for the lines that follow until another section code changes it; a code
// not listed here goes back to the caller.
int lpf_read_declarations(LpReader *r, int code) {
    char kind = 'I';
    for (;;) {
        switch (code) {
        case LPS_INTEGERS: kind = 'I'; break;
        case LPS_BINARIES: kind = 'B'; break;
        case LPS_GENERALS: kind = 'G'; break;
        case LPS_SEMI: kind = 'S'; break;
        case LPS_LINE: {
            LpLineMark m;
            lpf_mark_line(r, &m);
            if (lpf_parse_decl_line(r, r->line, kind) && !lpf_retry_line(r, &m))
                return LPS_ERROR;
            break;
        }
        default:
            return code;
        }
        code = lpf_next_line(r, LPS_INTEGERS, 1);
    }
}

int lpf_read_sos(LpReader *r) {
    int ncols = names_count(r->cols);
    // Starts with room for one set per five columns but at least 100, and ten members per set:
    // 1000 columns give 200 sets and 2000 members. The minimum also keeps the later doubling from
    // starting at zero.
    r->sos_cap = std::max(100, static_cast<int>(0.2 * ncols));
    r->sosnz_cap = 10 * r->sos_cap;
    r->sos_type = alloc_array<char>(static_cast<size_t>(r->sos_cap));
    r->sos_beg = alloc_array<int>(static_cast<size_t>(r->sos_cap) + 1);
    r->sos_ind = alloc_array<int>(static_cast<size_t>(r->sosnz_cap));
    r->sos_wt = alloc_array<double>(static_cast<size_t>(r->sosnz_cap));
    if (!r->sos_type || !r->sos_beg || !r->sos_ind || !r->sos_wt) {
        r->status = QVRERR_NO_MEMORY;
        return LPS_ERROR;
    }
    r->sos_state = SOS_BEFORE;
    int code;
    for (;;) {
        code = lpf_next_line(r, LPS_END, 1);
        if (code != LPS_LINE) break;
        LpLineMark m;
        lpf_mark_line(r, &m);
        if (lpf_parse_sos_line(r, r->line)) {
            // The sets and members of the failed line go; interactive input enters it again.
            r->nsos = m.nsos;
            r->nsosnz = m.nsosnz;
            if (!lpf_retry_line(r, &m)) return LPS_ERROR;
        }
    }
    if (code == LPS_ERROR) return code;
    // Closes the last set: sets of 3 and 2 members give 0, 3, 5, so set k covers sos_beg[k] up to
    // but not including sos_beg[k + 1]. It must be written before sos_beg is passed on below.
    r->sos_beg[r->nsos] = r->nsosnz;
    rd_default_sos_weights(r->env, r->nsos, r->sos_beg, r->sos_wt);
    return code;
}
