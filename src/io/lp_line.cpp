// The lexical layer of the LP reader: physical lines into a fixed buffer, over-long lines split
// before a sign, comments, blanks and invalid characters dropped, and the first word of a line
// classified as a section keyword or not.
#include <cctype>
#include <cstring>
#include <initializer_list>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "io/lp_format.h"

void lpf_init_char_classes(uint16_t *t) {
    for (int c = 0; c < 256; ++c) t[c] = 0;
    const uint16_t name = LPC_VALID | LPC_NAME;
    for (int c : {33, 34, 35, 36, 37, 38, 39, 40, 41, 44, 59, 63, 64, 95, 96, 123, 125, 126})
        t[c] = name;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = t[c - 'A' + 'a'] = name;
    for (int c = 128; c <= 254; ++c) t[c] = name;
    t['E'] = t['e'] = LPC_VALID | LPC_EXPONENT | LPC_NUMBER | LPC_NAME;
    for (int c = '0'; c <= '9'; ++c) t[c] = LPC_DIGIT | LPC_VALID | LPC_NUMBER;
    t['.'] = LPC_VALID | LPC_NUMBER;
    t['+'] = t['-'] = LPC_DELIM | LPC_SIGN | LPC_VALID | LPC_NUMBER;
    t['<'] = t['='] = t['>'] = LPC_DELIM | LPC_VALID | LPC_SENSE;
    for (int c : {'*', '/', '[', ']', '^'}) t[c] = LPC_QUADOP | LPC_DELIM | LPC_VALID;
    t[':'] = t['|'] = LPC_DELIM | LPC_VALID;
    t[' '] = LPC_DELIM | LPC_BLANK | LPC_VALID;
    t['\t'] = LPC_BLANK | LPC_VALID;
    for (int c : {0, 10, 12, 13}) t[c] = LPC_DELIM | LPC_BLANK | LPC_END;
    t['\\'] = LPC_DELIM | LPC_END;
    for (int c = 1; c <= 8; ++c) t[c] = LPC_BLANK;
    t[11] = LPC_BLANK;
    for (int c = 14; c <= 31; ++c) t[c] = LPC_BLANK;
    t[127] = LPC_BLANK;
}

void lpf_warn_bad_char(Environment *env, int code, int lineno) {
    msg_print(env->chan_warning, "Warning, line %d: Unexpected character code %d skipped.\n",
              lineno, static_cast<int>(static_cast<signed char>(code)));
}

namespace {

inline uint16_t cls(const uint16_t *t, char c) { return t[static_cast<unsigned char>(c)]; }

// The word is keyword in any mix of case: each character equals the upper-case keyword
// character or its lower-case form.
bool word_is(const char *word, int len, const char *keyword) {
    if (static_cast<int>(std::strlen(keyword)) != len) return false;
    for (int k = 0; k < len; ++k)
        if (word[k] != keyword[k] && word[k] != std::tolower(static_cast<unsigned char>(keyword[k])))
            return false;
    return true;
}

// The word of at least min letters is a prefix of the lower-case keyword.
bool word_prefix(const char *word, int len, int min, const char *keyword) {
    if (len < min || len > static_cast<int>(std::strlen(keyword))) return false;
    for (int k = 0; k < len; ++k)
        if (std::tolower(static_cast<unsigned char>(word[k])) != keyword[k]) return false;
    return true;
}

// Copies one word from in to out (in place: out <= in) up to a blank or a line end, and also
// up to ':' when stop_colon is set; invalid characters inside are dropped with a warning.
// *term receives the character that ended it; returns the position after it (a line end is
// not passed).
const char *copy_word(Environment *env, const uint16_t *t, const char *in, char **out, int lineno,
                      int stop_colon, char *term) {
    for (;;) {
        char c = *in;
        uint16_t f = cls(t, c);
        if (f & LPC_END) {
            *term = c;
            return in;
        }
        if ((f & LPC_BLANK) || (stop_colon && c == ':')) {
            *term = c;
            return in + 1;
        }
        if (!(f & LPC_VALID))
            lpf_warn_bad_char(env, c, lineno);
        else
            *(*out)++ = c;
        ++in;
    }
}

// Skips blanks and invalid characters (with a warning); returns the first other character's
// position.
const char *skip_blanks(Environment *env, const uint16_t *t, const char *in, int lineno) {
    for (;; ++in) {
        uint16_t f = cls(t, *in);
        if (f & LPC_END) return in;
        if (!(f & LPC_VALID))
            lpf_warn_bad_char(env, *in, lineno);
        else if (!(f & LPC_BLANK))
            return in;
    }
}

// The keyword chain entered at the input code. *join is set when the word needs its second
// word (SUCH, USER, LAZY, SUBJECT); the two-word test is then made by the caller.
int classify(int section, const char *w, int len, bool *join) {
    *join = false;
    switch (section) {
    case LPS_NONE:
    case LPS_MINIMIZE:
        if (word_prefix(w, len, 3, "minimize")) return LPS_MINIMIZE;
        [[fallthrough]];
    case LPS_MAXIMIZE:
        if (word_prefix(w, len, 3, "maximize")) return LPS_MAXIMIZE;
        [[fallthrough]];
    case LPS_SUBJECT_TO:
    case LPS_USER_CUTS:
    case LPS_LAZY:
        if ((len == 2 && word_is(w, len, "ST")) || (len == 3 && word_is(w, len, "ST.")) ||
            (len == 3 && word_is(w, len, "S.T")) || (len == 4 && word_is(w, len, "S.T.")))
            return LPS_SUBJECT_TO;
        if ((len == 4 && (word_is(w, len, "SUCH") || word_is(w, len, "USER") ||
                          word_is(w, len, "LAZY"))) ||
            (len == 7 && word_is(w, len, "SUBJECT"))) {
            *join = true;
            return LPS_LINE;
        }
        if (len == 2) return LPS_LINE;
        [[fallthrough]];
    case LPS_BOUNDS:
        if (word_prefix(w, len, 4, "bounds")) return LPS_BOUNDS;
        [[fallthrough]];
    case LPS_INTEGERS:
    case LPS_BINARIES:
    case LPS_GENERALS:
    case LPS_SEMI:
        for (const char *k : {"INT", "INTS", "INTEGER", "INTEGERS"})
            if (word_is(w, len, k)) return LPS_INTEGERS;
        for (const char *k : {"BIN", "BINS", "BINARY", "BINARIES"})
            if (word_is(w, len, k)) return LPS_BINARIES;
        for (const char *k : {"GEN", "GENS", "GENERAL", "GENERALS"})
            if (word_is(w, len, k)) return LPS_GENERALS;
        for (const char *k : {"SEMI", "SEMIS", "SEMI-CONTINUOUS"})
            if (word_is(w, len, k)) return LPS_SEMI;
        [[fallthrough]];
    case LPS_SOS:
        if (word_is(w, len, "SOS")) return LPS_SOS;
        [[fallthrough]];
    case LPS_CONES:
        if (word_is(w, len, "CONES")) return LPS_CONES;
        [[fallthrough]];
    case LPS_END:
        if (word_is(w, len, "END")) return LPS_END;
        return LPS_LINE;
    default:
        return LPS_LINE;
    }
}

int classify_joined(const char *w, int len) {
    if (word_is(w, len, "SUCHTHAT") || word_is(w, len, "SUBJECTTO")) return LPS_SUBJECT_TO;
    if (word_is(w, len, "USERCUTS")) return LPS_USER_CUTS;
    if (word_is(w, len, "LAZYCONSTRAINTS")) return LPS_LAZY;
    return LPS_LINE;
}

// Fetches the next physical line (or the rest of an over-long one) into buf[0..509]; returns 1,
// 0 at the end of the file, or -1 after printing Err::NameTooLong.
int fetch_line(Environment *env, FILE *file, char *buf, int *lineno, const uint16_t *t,
               int *status) {
    char *carry = buf + kLpLineRoom;
    int n = 0;
    if (!carry[0]) ++*lineno;   // a new physical line; a carried remainder continues one
    if (carry[0]) {
        n = static_cast<int>(std::strlen(carry));
        std::memmove(buf, carry, static_cast<size_t>(n) + 1);
        carry[0] = '\0';
    }
    if (!std::fgets(buf + n, kLpLineRoom - n, file)) {
        if (n == 0) {
            buf[0] = '\0';
            return 0;
        }
        buf[n] = '\0';
    }
    int len = static_cast<int>(std::strlen(buf));
    bool complete = (len > 0 && buf[len - 1] == '\n') ||
                    (len >= 3 && word_prefix(buf, 3, 3, "end")) || std::feof(file);
    if (!complete && len == kLpLineRoom - 1) {
        // The room is full: a line of exactly this length has its line end still unread. A
        // carriage return ends the content too, and what follows it on the line is ignored.
        int c = std::fgetc(file);
        if (c == '\r')
            while (c != '\n' && c != EOF) c = std::fgetc(file);
        if (c == '\n' || c == EOF) complete = true;
        else std::ungetc(c, file);
    }
    if (complete) return 1;
    // A comment runs to the end of the physical line: when one starts in the room, the content
    // is complete and the rest of the line is dropped unread, so that no sign inside the
    // comment can split it and have its text read as content.
    if (char *comment = std::strchr(buf, '\\')) {
        for (int c = std::fgetc(file); c != '\n' && c != EOF; c = std::fgetc(file)) {
        }
        *comment = '\0';
        return 1;
    }
    for (int k = len - 1; k >= 1; --k) {
        if (cls(t, buf[k]) & LPC_SIGN) {
            std::memcpy(carry, buf + k, static_cast<size_t>(len - k) + 1);
            buf[k] = '\0';
            return 1;
        }
    }
    *status = err_print(env, Err::NameTooLong, *lineno);
    return -1;
}

// Where blanks are removed from a line, a number must still end at a blank: "10 1DC65" is the
// number 10 and the token 1DC65, not 101 times DC65, and "2 3" is not 23. The tracker follows
// the tokens of the compacted text and keeps one blank between a number and whatever follows
// it after blanks, unless that is a delimiter (a sign, a sense, a colon, a bracket), which ends
// the number anyway. Blanks after a name still join ("x 1" is x1).
struct NumberGap {
    bool number = false;   // the token being copied is a number so far
    bool gap = false;      // blanks followed that number
    bool token_start = true;

    void blank() { gap = gap || number; }
    // Notes c as copied; true when a blank must be copied before it.
    bool put(const uint16_t *t, char c) {
        const uint16_t f = cls(t, c);
        const bool separate = gap && !(f & LPC_DELIM);
        gap = false;
        if (f & LPC_DELIM) {
            number = false;
            token_start = true;
            return false;
        }
        const bool numeric = (f & LPC_DIGIT) || c == '.';
        if (token_start || separate) number = numeric;
        else if (number) number = numeric || (f & LPC_EXPONENT);
        token_start = false;
        return separate;
    }
};

}  // namespace

int lpf_section_word(const char *word, int len) {
    // The chain entered at LPS_NONE tries every keyword of every section.
    bool join = false;
    return classify(LPS_NONE, word, len, &join) != LPS_LINE || join;
}

int lpf_read_line(Environment *env, int section, FILE *file, char *buf, int *lineno,
                  const uint16_t *t, int keepblanks, int *status) {
    const char *in;
    for (;;) {
        int got = fetch_line(env, file, buf, lineno, t, status);
        if (got < 0) return LPS_ERROR;
        if (got == 0) return LPS_EOF;
        in = skip_blanks(env, t, buf, *lineno);
        if (!(cls(t, *in) & LPC_END)) break;
    }
    // The first word moves to the start of the buffer.
    char *out = buf;
    char term = 0;
    in = copy_word(env, t, in, &out, *lineno, 0, &term);
    int len = static_cast<int>(out - buf);
    bool join = false;
    int code = classify(section, buf, len, &join);
    if (join && !(cls(t, term) & LPC_END)) {
        in = skip_blanks(env, t, in, *lineno);
        in = copy_word(env, t, in, &out, *lineno, 1, &term);
        code = classify_joined(buf, static_cast<int>(out - buf));
        if (code == LPS_LINE && term == ':') *out++ = ':';
    }
    if (cls(t, term) & LPC_END) {
        if (code == LPS_LINE) *out = '\0';
        else buf[0] = '\0';
        return code;
    }
    bool opens_rows = code == LPS_MINIMIZE || code == LPS_MAXIMIZE || code == LPS_SUBJECT_TO ||
                      code == LPS_USER_CUTS || code == LPS_LAZY;
    NumberGap gap;
    if (opens_rows) {
        out = buf;
    } else if (keepblanks) {
        *out++ = ' ';
    } else {
        // The first word stays in the line: a number there ends at the blank after it too.
        for (const char *w = buf; w < out; ++w) gap.put(t, *w);
        if (cls(t, term) & LPC_BLANK) gap.blank();
    }
    // Every blank kept by the gap replaces at least one blank dropped before it, so the
    // compacted text never overtakes the text still to be read.
    bool only_spaces = true;
    for (; !(cls(t, *in) & LPC_END); ++in) {
        uint16_t f = cls(t, *in);
        if (!(f & LPC_VALID)) {
            lpf_warn_bad_char(env, *in, *lineno);
        } else if (f & LPC_BLANK) {
            if (keepblanks) *out++ = ' ';
            else gap.blank();
        } else {
            if (!keepblanks && gap.put(t, *in)) *out++ = ' ';
            *out++ = *in;
            only_spaces = false;
        }
    }
    *out = '\0';
    if (code == LPS_LINE || opens_rows) return code;
    if (only_spaces) {
        buf[0] = '\0';
        return code;
    }
    return LPS_LINE;
}

int lpf_skip_to_keyword(Environment *env, int section, FILE *file, char *buf, int *lineno,
                        const uint16_t *t, int *status) {
    int code;
    do code = lpf_read_line(env, section, file, buf, lineno, t, 0, status);
    while (code == LPS_LINE && !*status);
    return code == LPS_ERROR ? LPS_LINE : code;
}
