// The LP expression parser: two state machines whose states survive from line to line, one
// for linear terms, senses and right-hand sides, one for quadratic brackets. Lines arrive with
// their blanks removed, but for one that ends a number: "3 x" arrives as "3 x" and is the
// coefficient 3 and the column x, "x 1" as the column x1, and "3x" is no term at all.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/name_table.h"
#include "io/lp_format.h"
#include "qovra.h"

namespace {

inline uint16_t cls(const LpParser *p, char c) { return p->table[static_cast<unsigned char>(c)]; }
inline bool is_sign(char c) { return c == '+' || c == '-'; }
inline bool lone_sign(const char *s) { return is_sign(s[0]) && !s[1]; }

int fail(LpParser *p, int status) {
    p->status = status;
    p->state = LPP_ERROR;
    return status;
}

// Prints code with the line number and an optional character, and fails.
int fail_at(LpParser *p, int code) { return fail(p, err_print(p->env, code, p->lineno)); }
int fail_char(LpParser *p, int code, char c) {
    return fail(p, err_print(p->env, code, p->lineno, c));
}
int fail_lines(LpParser *p, int code) {
    return fail(p, err_print(p->env, code, p->lineno - 1, p->lineno));
}

// Length of the coefficient at s: a sign, digits and a point, and an exponent letter only
// where an exponent can follow (a digit, a sign or the end of the text), so that "2ex" is 2
// times ex and "+ee" is the column ee. A sign right after the number is taken with it: a
// constant term ("4-y", "++y") then fails to convert, quoting the number and the sign.
int number_run(const LpParser *p, const char *s) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    int n = 0;
    if (is_sign(s[n])) ++n;
    while (digit(s[n]) || s[n] == '.') ++n;
    if ((cls(p, s[n]) & LPC_EXPONENT) && (digit(s[n + 1]) || is_sign(s[n + 1]) || !s[n + 1])) {
        ++n;
        if (is_sign(s[n])) ++n;
        while (digit(s[n])) ++n;
    }
    if (is_sign(s[n])) ++n;
    return n;
}

// Parses a column name at s; returns its length (0 after a failure) and the column in *col.
int parse_name(LpParser *p, const char *s, int *col) {
    if (!s[0] || (cls(p, s[0]) & LPC_DELIM)) {
        fail_char(p, Err::ExpectIdent, s[0]);
        return 0;
    }
    int n = 0;
    while (s[n] && !(cls(p, s[n]) & LPC_DELIM)) ++n;
    char name[kLpNameMax + 1];
    int keep = n > kLpNameMax ? kLpNameMax : n;
    std::memcpy(name, s, static_cast<size_t>(keep));
    name[keep] = '\0';
    if (lpf_reserved_name(name)) {
        fail(p, err_print(p->env, Err::BadIdent, p->lineno, name));
        return 0;
    }
    if (n > kLpNameMax)
        msg_print(p->env->chan_warning, "Warning, line %d: '%s' truncated.\n", p->lineno, name);
    int status = 0;
    lpf_names_room(p->colnames, 12000, 204000);
    *col = lpf_index_find_or_add(p->colindex, p->colnames, name, keep, lpf_name_key(name, keep),
                                 &status);
    if (*col < 0) {
        fail(p, status ? status : QVRERR_NO_MEMORY);
        return 0;
    }
    return n;
}

// Fails with Err::BadIdent for the token at s that begins like a number but runs on into name
// characters ("1DC65", "2e-3x", "3x"), or is a number where a name must stand ("1E5").
int fail_token(LpParser *p, const char *s) {
    if (is_sign(s[0])) ++s;
    int n = number_run(p, s);
    if (n > 0 && is_sign(s[n - 1])) --n;
    while (s[n] && !(cls(p, s[n]) & LPC_DELIM)) ++n;
    char token[kLpNameMax + 1];
    const int keep = n > kLpNameMax ? kLpNameMax : n;
    std::memcpy(token, s, static_cast<size_t>(keep));
    token[keep] = '\0';
    return fail(p, err_print(p->env, Err::BadIdent, p->lineno, token));
}

// Where the column name after the coefficient s[0..n) begins, or -1 after a failure. A number
// ends at a blank (the line reader keeps one there), after which a name must begin; a token
// that begins with a digit or a point is never a name. A name character right after the
// number makes one token that is neither a number nor a name: it is refused, never split
// into a coefficient and a column.
int name_after_number(LpParser *p, const char *s, int n) {
    auto numeric = [&](char c) { return (cls(p, c) & LPC_DIGIT) || c == '.'; };
    if (n == 1 && is_sign(s[0]) && (cls(p, s[1]) & LPC_NAME)) return n;   // "+x": no number
    if (s[n] == ' ') {
        ++n;
        if (cls(p, s[n]) & LPC_NAME) return n;
        if (numeric(s[n])) return fail_token(p, s + n), -1;
        return fail_char(p, Err::ExpectIdent, s[n]), -1;
    }
    if ((cls(p, s[n]) & LPC_NAME) || numeric(s[n])) return fail_token(p, s), -1;
    return fail_char(p, Err::ExpectIdent, s[n]), -1;
}

// Parses a term at s: an optional coefficient and a column. Returns the length used, with
// *col -1 when a coefficient ends the text (then p->coef holds it); -1 on failure.
int parse_term(LpParser *p, const char *s, double *coef, int *col) {
    *col = -1;
    *coef = 1.0;
    int n = 0;
    if (cls(p, s[0]) & LPC_NAME) {
        // a name
    } else if (cls(p, s[0]) & LPC_NUMBER) {
        n = number_run(p, s);
        int status = lpf_parse_number(p->env, s, n, p->lineno, coef);
        if (status) return fail(p, status), -1;
        if (!s[n]) return n;
        n = name_after_number(p, s, n);
        if (n < 0) return -1;
    } else {
        return fail_char(p, Err::ExpectNumber, s[0]), -1;
    }
    int len = parse_name(p, s + n, col);
    if (!len) return -1;
    return n + len;
}

int add_entry(LpParser *p, int col, double coef) {
    if (coef == 0.0) return 0;
    int status = lpf_rowset_add(p->rows, col, coef);
    return status ? fail(p, status) : 0;
}

// Completes the open row with the right-hand side text.
void complete_row(LpParser *p, const char *text, char sign) {
    double rhs = 0.0;
    int status = lpf_parse_number(p->env, text, static_cast<int>(std::strlen(text)), p->lineno,
                                  &rhs);
    if (status) {
        fail(p, status);
        return;
    }
    LpRowSet *r = p->rows;
    r->rhs[r->count] = sign == '-' ? -rhs : rhs;
    ++r->count;
    if (names_count(r->names) < r->count) {
        const char *placeholder = "***********";
        lpf_names_room(r->names, 4000, 68000);
        status = names_add(r->names, 1, &placeholder);
        if (status) {
            fail(p, status);
            return;
        }
    }
    r->begin[r->count] = r->nz;
    p->state = LPP_DONE;
}

// Handles the text from a sense on: Err::RhsSenseInObj in the objective; else the sense, then the
// right-hand side on this line or the next.
void parse_sense_rest(LpParser *p, const char *s) {
    if (p->is_objective) {
        fail_at(p, Err::RhsSenseInObj);
        return;
    }
    char sense = 0;
    int n = lpf_parse_sense(s, &sense);
    p->rows->sense[p->rows->count] = sense;
    s += n;
    if (!s[0]) {
        p->state = LPP_SENSE;
    } else if (lone_sign(s)) {
        p->sign = s[0];
        p->state = LPP_SENSE_SIGN;
    } else {
        complete_row(p, s, '+');
    }
}

void open_bracket(LpParser *p, char sign, int at, int *pos) {
    if (!p->quad_allowed) {
        fail_at(p, Err::QuadInLazy);
        return;
    }
    p->bracket_sign = sign;
    p->qstate = LPQ_OPENED;
    *pos = at;
}

// After a complete term at s[i]: a sign goes on, a sense ends the expression, the end of the
// line leaves state LPP_TERM. Returns 1 when the main loop goes on at s + i.
int after_term(LpParser *p, const char *s, int i) {
    char c = s[i];
    if (!c) {
        p->state = LPP_TERM;
        return 0;
    }
    if (is_sign(c)) {
        if (!s[i + 1]) {
            p->sign = c;
            p->state = LPP_SIGN;
            return 0;
        }
        return 1;
    }
    if (cls(p, c) & LPC_SENSE) return 1;
    fail_char(p, p->is_objective ? Err::ExpectSign : Err::ExpectSignOrSense, c);
    return 0;
}

// The main loop from s[i]: terms joined by signs up to a sense or the end of the line.
void main_loop(LpParser *p, const char *s, int i, int *pos) {
    while (s[i] && !(cls(p, s[i]) & LPC_SENSE)) {
        if (is_sign(s[i]) && s[i + 1] == '[') {
            open_bracket(p, s[i], i + 2, pos);
            return;
        }
        double coef = 1.0;
        int col = -1;
        int n = parse_term(p, s + i, &coef, &col);
        if (n < 0) return;
        if (col < 0) {
            p->coef = coef;
            p->state = LPP_COEF;
            return;
        }
        if (add_entry(p, col, coef)) return;
        i += n;
        if (!after_term(p, s, i)) return;
    }
    if (s[i]) parse_sense_rest(p, s + i);
    else p->state = LPP_TERM;
}

// Column lookups of a large model each wait on a cache miss in the name index. Before a line
// is parsed, the names it holds are picked out by the parser's own rules for names and numbers
// and their home slots are fetched together, so that the misses of the line overlap and the
// lookups of the parse find the index in cache. Below kPrefetchFrom names the index stays in
// cache anyway and the pass is left out.
constexpr int kPrefetchFrom = 1 << 14;

void prefetch_line_names(const LpParser *p, const char *s) {
    if (names_count(p->colnames) < kPrefetchFrom) return;
    for (int i = 0; s[i];) {
        const uint16_t c = cls(p, s[i]);
        if (c & LPC_NAME) {
            int k = i;
            while (s[k] && !(cls(p, s[k]) & LPC_DELIM)) ++k;
            lpf_index_prefetch(p->colindex,
                               lpf_name_key(s + i, k - i > kLpNameMax ? kLpNameMax : k - i));
            i = k;
        } else if (c & LPC_NUMBER) {
            int len = number_run(p, s + i);
            i += len > 0 ? len : 1;
        } else {
            ++i;
        }
    }
}

}  // namespace

int lpf_reserved_name(const char *s) {
    return (s[0] == 'e' || s[0] == 'E') && (!s[1] || (s[1] >= '0' && s[1] <= '9'));
}

int lpf_parse_sense(const char *s, char *sense) {
    if ((s[0] == '=' && s[1] == '<') || (s[0] == '<' && s[1] == '=')) return *sense = 'L', 2;
    if ((s[0] == '=' && s[1] == '>') || (s[0] == '>' && s[1] == '=')) return *sense = 'G', 2;
    if (s[0] == '<') return *sense = 'L', 1;
    if (s[0] == '>') return *sense = 'G', 1;
    if (s[0] == '=') return *sense = 'E', 1;
    return 0;
}

int lpf_parse_number(Environment *env, const char *text, int len, int lineno, double *value) {
    char token[kLpLineRoom + 1];
    int n = len < kLpLineRoom ? len : kLpLineRoom;
    std::memcpy(token, text, static_cast<size_t>(n));
    token[n] = '\0';
    int i = 0;
    double sign = 1.0;
    if (n == 0) return *value = 0.0, 0;
    if (token[0] == '+' || token[0] == '-') {
        sign = token[0] == '-' ? -1.0 : 1.0;
        ++i;
    }
    if (i == n) return *value = sign, 0;
    // The digits gather in long double, as the MPS reader's do, so that the value is rounded
    // to double once: "2.45645" reads as the double nearest to it, and the same text gives
    // the same value from either format.
    long double whole = 0.0L, num = 0.0L, den = 1.0L;
    int digits = 0;
    for (; i < n && token[i] >= '0' && token[i] <= '9'; ++i, ++digits)
        whole = whole * 10.0L + (token[i] - '0');
    if (i < n && token[i] == '.') {
        for (++i; i < n && token[i] >= '0' && token[i] <= '9'; ++i, ++digits) {
            num = num * 10.0L + (token[i] - '0');
            den *= 10.0L;
        }
    }
    long double v = sign * (whole + num / den);
    bool exponent = false;
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        exponent = true;
        if (!digits) return err_print(env, Err::ExponentWithNumber, lineno, token, "started");
        ++i;
        bool minus = false;
        if (i < n && (token[i] == '+' || token[i] == '-')) minus = token[i++] == '-';
        if (i >= n || token[i] < '0' || token[i] > '9')
            return err_print(env, Err::ExponentWithNumber, lineno, token, "ended");
        int e = 0;
        for (; i < n && token[i] >= '0' && token[i] <= '9'; ++i)
            e = e > 100000 ? e : e * 10 + (token[i] - '0');   // saturates past any double
        if (i < n) return err_print(env, Err::BadNumber, lineno, token);
        // Every exponent a double can need is taken, so that a value of any magnitude has a
        // short text (2.2250738585072014e-308, 1.7976931348623157e+308). The power is a
        // product of exact powers of ten (10^27 is exact in long double), rounded once per
        // factor beyond 10^27; past the long double range it is infinite.
        long double p10 = 1.0L;
        int k = e;
        for (; k > 27 && p10 <= LDBL_MAX; k -= 27) p10 *= 1e27L;
        for (; k > 0 && p10 <= LDBL_MAX; --k) p10 *= 10.0L;
        if (v != 0.0L) v = !minus ? v * p10 : p10 <= LDBL_MAX ? v / p10 : 0.0L * v;
    }
    if (i < n) return err_print(env, Err::BadNumber, lineno, token);
    // A value beyond the doubles is no number of the model: its exponent (or its digits) are
    // out of range. Below the smallest double it reads as zero.
    const double d = static_cast<double>(v);
    if (!std::isfinite(d))
        return err_print(env, exponent ? Err::ExponentRange : Err::BadNumber, lineno, token);
    *value = d;
    return 0;
}

void lpf_parse_expression(LpParser *p, const char *s, int *pos) {
    int i = *pos < 0 ? 0 : *pos;
    *pos = -1;
    switch (p->state) {
    case LPP_START:
    case LPP_DONE: {
        p->state = LPP_START;
        int status = lpf_rowset_grow_rows(p->rows);
        if (status) {
            fail(p, status);
            return;
        }
        // A label is the text before the first delimiter when that is ':'. Labels that begin
        // like a number ("002:", "...:") are taken too: such text has no other reading, and
        // rows of MPS models carry such names.
        {
            int n = i;
            while (s[n] && !(cls(p, s[n]) & LPC_DELIM)) ++n;
            if (n > i && s[n] == ':') {
                char label[kLpNameMax + 1];
                int len = n - i > kLpNameMax ? kLpNameMax : n - i;
                std::memcpy(label, s + i, static_cast<size_t>(len));
                label[len] = '\0';
                if (n - i > kLpNameMax)
                    msg_print(p->env->chan_warning, "Warning, line %d: '%s' truncated.\n",
                              p->lineno, label);
                const char *text = label;
                lpf_names_room(p->rows->names, 4000, 68000);
                status = names_add(p->rows->names, 1, &text);
                if (status) {
                    fail(p, status);
                    return;
                }
                i = n + 1;
                p->state = LPP_LABEL;
            }
        }
        if (p->state == LPP_START && s[i] == ':') ++i;
        if (!s[i]) return;
        if (s[i] == '[') {
            open_bracket(p, '+', i + 1, pos);
            return;
        }
        [[fallthrough]];
    }
    case LPP_LABEL:
        if (lone_sign(s + i)) {
            p->sign = s[i];
            p->state = LPP_SIGN;
            return;
        }
        if (!s[i]) return;
        if (s[i] == '[') {
            open_bracket(p, '+', i + 1, pos);
            return;
        }
        main_loop(p, s, i, pos);
        return;
    case LPP_SIGN: {
        char c = s[i];
        if (is_sign(c)) {
            fail_lines(p, Err::AdjacentSigns);
            return;
        }
        if (cls(p, c) & LPC_SENSE) {
            if (p->is_objective) fail_at(p, Err::RhsSenseInObj);
            else fail_lines(p, Err::AdjacentSignSense);
            return;
        }
        if (c == '[') {
            open_bracket(p, p->sign, i + 1, pos);
            return;
        }
        if (cls(p, c) & LPC_QUADOP) {
            fail_lines(p, Err::AdjacentSignQuad);
            return;
        }
        double coef = 1.0;
        int col = -1;
        int n = parse_term(p, s + i, &coef, &col);
        if (n < 0) return;
        if (p->sign == '-') coef = -coef;
        if (col < 0) {
            p->coef = coef;
            p->state = LPP_COEF;
            return;
        }
        if (add_entry(p, col, coef)) return;
        i += n;
        if (after_term(p, s, i)) main_loop(p, s, i, pos);
        return;
    }
    case LPP_COEF: {
        if (!(cls(p, s[i]) & LPC_NAME)) {
            fail_at(p, Err::ExpectIdentFirst);
            return;
        }
        int col = -1;
        int n = parse_name(p, s + i, &col);
        if (!n || add_entry(p, col, p->coef)) return;
        i += n;
        if (after_term(p, s, i)) main_loop(p, s, i, pos);
        return;
    }
    case LPP_TERM:
        if (!is_sign(s[i]) && !(cls(p, s[i]) & LPC_SENSE)) {
            fail_char(p, p->is_objective ? Err::ExpectSign : Err::ExpectSignOrSense, s[i]);
            return;
        }
        if (lone_sign(s + i)) {
            p->sign = s[i];
            p->state = LPP_SIGN;
            return;
        }
        main_loop(p, s, i, pos);
        return;
    case LPP_SENSE:
        if (!(cls(p, s[i]) & LPC_NUMBER)) {
            fail_at(p, Err::ExpectRhs);
            return;
        }
        if (lone_sign(s + i)) {
            p->sign = s[i];
            p->state = LPP_SENSE_SIGN;
            return;
        }
        complete_row(p, s + i, '+');
        return;
    case LPP_SENSE_SIGN:
        if (is_sign(s[i])) {
            fail_lines(p, Err::AdjacentSigns);
            return;
        }
        if (cls(p, s[i]) & LPC_NUMBER) {
            complete_row(p, s + i, p->sign);
            return;
        }
        fail_at(p, Err::ExpectNumberFirst);
        return;
    default:
        return;
    }
}

namespace {

// Appends a finished bracket term with the pending and the bracket's sign applied.
int add_qterm(LpParser *p, int col1, int col2) {
    double c = p->coef;
    if (p->sign == '-') c = -c;
    if (p->bracket_sign == '-') c = -c;
    p->sign = '+';
    if (c == 0.0) return 0;
    int status = lpf_qterms_add(p->qterms, col1, col2, c);
    return status ? fail(p, status) : 0;
}

int qfail(LpParser *p) {
    p->qstate = LPQ_ERROR;
    return -1;
}

// A factor of a bracket term: a column name (Err::ExpectIdentFirst when none starts here). Returns
// its length, or -1 after a failure.
int quad_factor(LpParser *p, const char *s, int *col) {
    int n = 0;
    if (!(cls(p, s[0]) & LPC_NAME)) fail_at(p, Err::ExpectIdentFirst);
    else n = parse_name(p, s, col);
    if (n) return n;
    qfail(p);
    return -1;
}

}  // namespace

void lpf_parse_quadratic(LpParser *p, const char *s, int *pos) {
    int i = *pos < 0 ? 0 : *pos;
    *pos = -1;
    enum Step { TERM_START, FIRST_FACTOR, AFTER_FIRST, EXPONENT, SECOND_FACTOR, AFTER_TERM,
                CLOSED, DIVISOR };
    Step step;
    switch (p->qstate) {
    case LPQ_OPENED:
        p->sign = '+';
        if (lone_sign(s + i)) {
            p->sign = s[i];
            p->qstate = LPQ_SIGN;
            return;
        }
        if (!s[i]) return;
        step = TERM_START;
        break;
    case LPQ_SIGN: {
        char c = s[i];
        if (is_sign(c)) {
            fail_lines(p, Err::AdjacentSigns);
            qfail(p);
            return;
        }
        if (cls(p, c) & LPC_SENSE) {
            if (p->is_objective) fail_at(p, Err::RhsSenseInObj);
            else fail_lines(p, Err::AdjacentSignSense);
            qfail(p);
            return;
        }
        if (cls(p, c) & LPC_QUADOP) {
            fail_lines(p, Err::AdjacentSignQuad);
            qfail(p);
            return;
        }
        step = TERM_START;
        break;
    }
    case LPQ_COEF: step = FIRST_FACTOR; break;
    case LPQ_FACTOR: step = AFTER_FIRST; break;
    case LPQ_POWER: step = EXPONENT; break;
    case LPQ_TIMES: step = SECOND_FACTOR; break;
    case LPQ_TERM: step = AFTER_TERM; break;
    case LPQ_CLOSED: step = CLOSED; break;
    case LPQ_DIVIDE: step = DIVISOR; break;
    default: return;
    }
    for (;;) {
        switch (step) {
        case TERM_START:
            if (cls(p, s[i]) & LPC_NAME) {
                p->coef = 1.0;
                step = FIRST_FACTOR;
                break;
            }
            if (cls(p, s[i]) & LPC_NUMBER) {
                int n = number_run(p, s + i);
                int status = lpf_parse_number(p->env, s + i, n, p->lineno, &p->coef);
                if (status) {
                    fail(p, status);
                    qfail(p);
                    return;
                }
                if (!s[i + n]) {
                    p->qstate = LPQ_COEF;
                    return;
                }
                // Anything but a name, a blank or a further number is left to the first
                // factor, which asks for a name (Err::ExpectIdentFirst).
                const char c = s[i + n];
                if (c == ' ' || (cls(p, c) & (LPC_NAME | LPC_DIGIT)) || c == '.') {
                    n = name_after_number(p, s + i, n);
                    if (n < 0) return void(qfail(p));
                }
                i += n;
                step = FIRST_FACTOR;
                break;
            }
            fail_char(p, Err::ExpectNumber, s[i]);
            qfail(p);
            return;
        case FIRST_FACTOR: {
            int n = quad_factor(p, s + i, &p->first_col);
            if (n < 0) return;
            i += n;
            step = AFTER_FIRST;
            break;
        }
        case AFTER_FIRST:
            if (!s[i]) {
                p->qstate = LPQ_FACTOR;
                return;
            }
            if (s[i] == '^') {
                ++i;
                if (s[i] == '+') ++i;
                if (!s[i]) {
                    p->qstate = LPQ_POWER;
                    return;
                }
                step = EXPONENT;
            } else if (s[i] == '*') {
                ++i;
                if (!s[i]) {
                    p->qstate = LPQ_TIMES;
                    return;
                }
                step = SECOND_FACTOR;
            } else {
                fail_at(p, Err::ExpectPowerOrTimes);
                qfail(p);
                return;
            }
            break;
        case EXPONENT: {
            if (s[i] == '+') ++i;
            int n = 0;
            while ((s[i + n] >= '0' && s[i + n] <= '9') || s[i + n] == '.') ++n;
            double e = 0.0;
            if (!n || lpf_parse_number(p->env, s + i, n, p->lineno, &e)) {
                fail_at(p, Err::ExpectQuadExponent);
                qfail(p);
                return;
            }
            if (e != 2.0) {
                fail_at(p, Err::QuadExponentNotTwo);
                qfail(p);
                return;
            }
            i += n;
            if (add_qterm(p, p->first_col, p->first_col)) return void(qfail(p));
            step = AFTER_TERM;
            break;
        }
        case SECOND_FACTOR: {
            int col = -1;
            int n = quad_factor(p, s + i, &col);
            if (n < 0) return;
            i += n;
            if (add_qterm(p, p->first_col, col)) return void(qfail(p));
            step = AFTER_TERM;
            break;
        }
        case AFTER_TERM:
            if (!s[i]) {
                p->qstate = LPQ_TERM;
                return;
            }
            if (s[i] == ']') {
                ++i;
                step = CLOSED;
                break;
            }
            if (is_sign(s[i])) {
                if (!s[i + 1]) {
                    p->sign = s[i];
                    p->qstate = LPQ_SIGN;
                    return;
                }
                step = TERM_START;
                break;
            }
            fail_char(p, Err::ExpectSign, s[i]);
            qfail(p);
            return;
        case CLOSED:
            if (!p->is_objective) {
                p->qstate = LPQ_OUTSIDE;
                *pos = s[i] ? i : -1;
                return;
            }
            if (!s[i]) {
                p->qstate = LPQ_CLOSED;
                return;
            }
            if (s[i] != '/') {
                msg_print(p->env->chan_warning,
                          "Warning:  Line %d: deprecated format, expecting '] / 2'.\n",
                          p->lineno);
                p->qstate = LPQ_OUTSIDE;
                *pos = i;
                return;
            }
            ++i;
            if (!s[i]) {
                p->qstate = LPQ_DIVIDE;
                return;
            }
            step = DIVISOR;
            break;
        case DIVISOR: {
            // The divisor is a number as a coefficient is one, signed exponent included
            // ("20e-1"); a sign that ends the run starts the next term and is left to it.
            int n = number_run(p, s + i);
            if (n > 1 && is_sign(s[i + n - 1])) --n;
            if (!n || (n == 1 && is_sign(s[i]))) {
                fail_char(p, Err::ExpectNumber, s[i]);
                qfail(p);
                return;
            }
            double d = 0.0;
            int status = lpf_parse_number(p->env, s + i, n, p->lineno, &d);
            if (status) {
                fail(p, status);
                qfail(p);
                return;
            }
            if (std::fabs(d - 2.0) > 1e-10) {
                fail_at(p, Err::QuadDivisor);
                qfail(p);
                return;
            }
            i += n;
            p->qstate = LPQ_OUTSIDE;
            *pos = s[i] ? i : -1;
            return;
        }
        }
    }
}

int lpf_parse_line(LpParser *p, const char *line) {
    prefetch_line_names(p, line);
    int pos = 0;
    if (p->qstate == LPQ_OUTSIDE) lpf_parse_expression(p, line, &pos);
    while (!p->status && pos >= 0 && p->qstate != LPQ_OUTSIDE) {
        lpf_parse_quadratic(p, line, &pos);
        if (p->status || p->qstate != LPQ_OUTSIDE) break;
        // The bracket closed: a complete term as far as the linear part is concerned.
        p->state = LPP_TERM;
        if (pos >= 0) lpf_parse_expression(p, line, &pos);
    }
    return p->status;
}
