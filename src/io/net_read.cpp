// Reading network files: the reader's line buffer and tokens, the NET keyword format, the
// choice between the NET and DIMACS readers, and the read into a network.
//
// The network is built through its own addition and change functions, as a caller would build
// it, so every check and growth rule of those functions holds for a network read from a file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "io/net_files.h"
#include "network/network.h"

// ---- The reader's buffers ----

namespace {

constexpr int kReaderStartBytes = 16;

// Doubles *buf (of *cap bytes) until it holds need bytes; false when it cannot.
bool grow_buffer(char **buf, int *cap, int64_t need) {
    if (need <= *cap) return true;
    int64_t cap2 = *cap;
    while (cap2 < need) cap2 *= 2;
    if (cap2 > INT32_MAX) return false;
    if (!realloc_array(buf, static_cast<size_t>(cap2))) return false;
    *cap = static_cast<int>(cap2);
    return true;
}

}  // namespace

int net_rd_init(NetReader *rd, Environment *env, NetProblem *net, FILE *file) {
    *rd = NetReader{};
    rd->env = env;
    rd->net = net;
    rd->file = file;
    rd->line = alloc_array<char>(kReaderStartBytes);
    rd->word = alloc_array<char>(kReaderStartBytes);
    if (!rd->line || !rd->word) return QVRERR_NO_MEMORY;
    rd->line_cap = rd->word_cap = kReaderStartBytes;
    rd->line[0] = rd->word[0] = '\0';
    return 0;
}

void net_rd_free(NetReader *rd) {
    mem_free(&rd->line);
    mem_free(&rd->word);
    rd->line_cap = rd->word_cap = 0;
}

bool net_rd_read_line(NetReader *rd) {
    rd->line_len = rd->pos = 0;
    if (rd->at_eof || rd->status) return false;
    int c = EOF;
    // The buffer doubles: a file of one long line costs a linear number of copies.
    while ((c = getc_unlocked(rd->file)) != EOF) {
        if (rd->line_len + 2 > rd->line_cap &&
            !grow_buffer(&rd->line, &rd->line_cap, static_cast<int64_t>(rd->line_len) + 2)) {
            rd->status = QVRERR_NO_MEMORY;
            rd->line_len = 0;
            return false;
        }
        rd->line[rd->line_len++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    rd->line[rd->line_len] = '\0';
    if (c == EOF) {
        rd->at_eof = true;
        if (rd->line_len == 0) return false;
    }
    ++rd->line_no;
    return true;
}

int net_rd_getc(NetReader *rd) {
    while (rd->pos >= rd->line_len)
        if (!net_rd_read_line(rd)) return -1;
    return static_cast<unsigned char>(rd->line[rd->pos++]);
}

void net_rd_ungetc(NetReader *rd) {
    if (rd->pos > 0) --rd->pos;
}

// ---- Tokens of the NET format ----

namespace {

enum NetToken : int {
    TOK_EOF = -1,
    TOK_ARCS = 1,
    TOK_SUPPLY = 2,
    TOK_DEMAND = 3,
    TOK_BOUNDS = 4,
    TOK_OBJECTIVE = 5,
    TOK_END = 6,
    TOK_COLON = 7,
    TOK_ARROW = 8,
    TOK_EQUAL = 9,
    TOK_LESS = 10,      // "<" or "<="
    TOK_GREATER = 11,   // ">" or ">="
    TOK_MAX = 12,
    TOK_MIN = 13,
    TOK_NETWORK = 14,
    TOK_FREE = 15,
    TOK_NUMBER = 17,
    TOK_NAME = 18,
    TOK_BAD = 99,
};

// A positive exponent above this is out of range; a negative one beyond it gives 0.
constexpr int kMaxExponent = 37;

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_digit(int c) { return c >= '0' && c <= '9'; }
// A printable character other than a blank and the operator characters.
bool is_name_char(int c) {
    return c > ' ' && c < 127 && !std::strchr("*+-:<=>[]^", c);
}

// Upper-case ASCII comparison of a word with an upper-case keyword.
bool word_is(const char *word, const char *keyword) {
    for (; *keyword; ++word, ++keyword) {
        const char c = *word >= 'a' && *word <= 'z' ? static_cast<char>(*word - 'a' + 'A') : *word;
        if (c != *keyword) return false;
    }
    return *word == '\0';
}

int keyword_token(const char *word) {
    static const struct {
        const char *text;
        int token;
    } kKeywords[] = {
        {"ARCS", TOK_ARCS},         {"SUPPLY", TOK_SUPPLY},   {"DEMAND", TOK_DEMAND},
        {"BOUNDS", TOK_BOUNDS},     {"OBJECTIVE", TOK_OBJECTIVE}, {"ENDNETWORK", TOK_END},
        {"MAX", TOK_MAX},           {"MAXIMIZE", TOK_MAX},    {"MIN", TOK_MIN},
        {"MINIMIZE", TOK_MIN},      {"NETWORK", TOK_NETWORK}, {"FREE", TOK_FREE},
    };
    for (const auto &k : kKeywords)
        if (word_is(word, k.text)) return k.token;
    return TOK_NAME;
}

bool is_infinity_word(const char *word) { return word_is(word, "INF") || word_is(word, "INFINITY"); }

}  // namespace

// The rest of the line is a comment.
static void net_rd_skip_comment(NetReader *rd) { rd->pos = rd->line_len; }

// Skips blanks, line ends and comments; returns the next character, left unread, or -1.
static int net_rd_skip_space(NetReader *rd) {
    for (;;) {
        const int c = net_rd_getc(rd);
        if (c < 0) return c;
        if (is_space(c)) continue;
        if (c == '\\') {
            net_rd_skip_comment(rd);
            continue;
        }
        net_rd_ungetc(rd);
        return c;
    }
}

// Reads a run of name characters into the word.
static void net_rd_word(NetReader *rd) {
    rd->word_len = 0;
    int c;
    while ((c = net_rd_getc(rd)) >= 0 && is_name_char(c)) {
        if (!grow_buffer(&rd->word, &rd->word_cap, static_cast<int64_t>(rd->word_len) + 2)) {
            rd->status = QVRERR_NO_MEMORY;
            break;
        }
        rd->word[rd->word_len++] = static_cast<char>(c);
    }
    if (c >= 0) net_rd_ungetc(rd);
    rd->word[rd->word_len] = '\0';
}

// Reads the number that starts at the current position (a digit or "."): digits, optionally
// "." and digits, optionally an exponent letter D, d, E or e with an optional sign and digits.
// Its text goes into the word. TOK_NUMBER, or TOK_BAD with the status set (1435 or 1434
// printed) for a value out of range, or without it for a "." that has no digits.
static int net_rd_number(NetReader *rd, double sign) {
    const char *s = rd->line;
    const int n = rd->line_len;
    const int start = rd->pos;
    int p = start;
    while (p < n && is_digit(s[p])) ++p;
    bool digits = p > start;
    if (p < n && s[p] == '.') {
        const int f = ++p;
        while (p < n && is_digit(s[p])) ++p;
        digits = digits || p > f;
    }
    bool has_exponent = false, negative_exponent = false;
    int exponent = 0;   // saturates just past the range: its verdict holds for any length
    if (digits && p < n && (s[p] == 'D' || s[p] == 'd' || s[p] == 'E' || s[p] == 'e')) {
        int q = p + 1;
        if (q < n && (s[q] == '+' || s[q] == '-')) negative_exponent = s[q++] == '-';
        if (q < n && is_digit(s[q])) {
            has_exponent = true;
            for (; q < n && is_digit(s[q]); ++q)
                if (exponent <= kMaxExponent) exponent = exponent * 10 + (s[q] - '0');
            p = q;
        }
    }
    rd->pos = p;
    const int len = p - start;
    if (!grow_buffer(&rd->word, &rd->word_cap, static_cast<int64_t>(len) + 1)) {
        rd->status = QVRERR_NO_MEMORY;
        return TOK_BAD;
    }
    std::memcpy(rd->word, s + start, static_cast<size_t>(len));
    rd->word[len] = '\0';
    rd->word_len = len;
    if (!digits) return TOK_BAD;
    if (has_exponent && exponent > kMaxExponent) {
        if (!negative_exponent) {
            rd->status = err_print(rd->env, Err::ExponentRange, rd->line_no, rd->word);
            return TOK_BAD;
        }
        rd->number = 0.0;
        return TOK_NUMBER;
    }
    // strtod reads the exponent letter E only; the word keeps the text as written.
    char *letter = nullptr;
    for (char *w = rd->word; *w; ++w)
        if (*w == 'D' || *w == 'd') letter = w;
    const char kept = letter ? *letter : '\0';
    if (letter) *letter = 'e';
    const double value = std::strtod(rd->word, nullptr);
    if (letter) *letter = kept;
    // Only a mantissa of hundreds of digits gets here beyond the doubles.
    if (!std::isfinite(value)) {
        rd->status = err_print(rd->env, Err::BadNumber, rd->line_no, rd->word);
        return TOK_BAD;
    }
    rd->number = sign * value;
    return TOK_NUMBER;
}

// The number after a sign: digits or "." at once, or INF / INFINITY; TOK_BAD otherwise.
static int signed_number(NetReader *rd, double sign) {
    const int c = net_rd_getc(rd);
    if (c < 0) return TOK_BAD;
    net_rd_ungetc(rd);
    if (is_digit(c) || c == '.') return net_rd_number(rd, sign);
    if (!is_name_char(c)) return TOK_BAD;
    net_rd_word(rd);
    if (rd->status || !is_infinity_word(rd->word)) return TOK_BAD;
    rd->number = sign * kNetInfinity;
    return TOK_NUMBER;
}

// The next token (NetToken); names, keywords and numbers leave their text in the word and a
// number its value in number.
static int net_rd_token(NetReader *rd) {
    const int c = net_rd_skip_space(rd);
    if (c < 0) return rd->status ? TOK_BAD : TOK_EOF;
    if (is_digit(c) || c == '.') return net_rd_number(rd, 1.0);
    if (is_name_char(c)) {
        net_rd_word(rd);
        if (rd->status) return TOK_BAD;
        if (is_infinity_word(rd->word)) {
            rd->number = kNetInfinity;
            return TOK_NUMBER;
        }
        return keyword_token(rd->word);
    }
    net_rd_getc(rd);
    // An operator, with the one character after it that may belong to it.
    auto followed_by = [rd](int want) {
        const int next = net_rd_getc(rd);
        if (next == want) return true;
        if (next >= 0) net_rd_ungetc(rd);
        return false;
    };
    switch (c) {
    case ':': return TOK_COLON;
    case '=': return TOK_EQUAL;
    case '<': followed_by('='); return TOK_LESS;
    case '>': followed_by('='); return TOK_GREATER;
    case '-': return followed_by('>') ? TOK_ARROW : signed_number(rd, -1.0);
    case '+': return signed_number(rd, 1.0);
    default: return TOK_BAD;   // * [ ] ^ and characters that are not printable
    }
}

// ---- The NET format ----

namespace {

// The syntax error of the line being read: the status of a token that failed (already set),
// else 1537 printed with the line number.
int syntax_error(NetReader *rd) {
    if (rd->status) return rd->status;
    return err_print(rd->env, Err::BadCharacter, rd->line_no);
}

// The arc of the name, -1 when the network has no arcs or no arc of that name.
int net_rd_arc_lookup(NetReader *rd, const char *name) {
    int index = -1;
    if (rd->net->arc_count == 0 || net_get_index(rd->net, true, name, &index)) return -1;
    return index;
}

// The node of the name, added with supply 0 when the network has none of that name.
int net_rd_node_lookup_or_add(NetReader *rd, const char *name, int *node) {
    NetProblem *net = rd->net;
    *node = -1;
    if (net->node_count > 0 && net_get_index(net, false, name, node)) *node = -1;
    if (*node >= 0) return 0;
    char *names[1] = {const_cast<char *>(name)};
    const double supply = 0.0;
    const int status = net_add_nodes(rd->env, net, 1, &supply, names);
    if (!status) *node = net->node_count - 1;
    return status;
}

const char *node_name(const NetProblem *net, int i) { return names_get(net->node_names, i); }
const char *arc_name(const NetProblem *net, int i) { return names_get(net->arc_names, i); }

double arc_value(NetReader *rd, NetVector which, int arc) {
    double v = 0.0;
    net_get_vector(rd->env, rd->net, which, "", &v, arc, arc);
    return v;
}

// A copy of the word, for a name that must outlive the tokens read after it.
struct HeldName {
    char *text = nullptr;
    int cap = 0;
    ~HeldName() { mem_free(&text); }
    int hold(const NetReader *rd) {
        if (!text) {
            text = alloc_array<char>(kReaderStartBytes);
            if (!text) return QVRERR_NO_MEMORY;
            cap = kReaderStartBytes;
        }
        if (!grow_buffer(&text, &cap, static_cast<int64_t>(rd->word_len) + 1))
            return QVRERR_NO_MEMORY;
        std::memcpy(text, rd->word, static_cast<size_t>(rd->word_len) + 1);
        return 0;
    }
};

// SUPPLY (sign 1) and DEMAND (sign -1): node : value. *next receives the token that ended the
// section.
int net_rd_supply_section(NetReader *rd, double sign, int *next) {
    for (;;) {
        int tok = net_rd_token(rd);
        if (tok != TOK_NAME) {
            *next = tok;
            return 0;
        }
        int node = -1;
        int status = net_rd_node_lookup_or_add(rd, rd->word, &node);
        if (status) return status;
        if (net_rd_token(rd) != TOK_COLON || net_rd_token(rd) != TOK_NUMBER)
            return syntax_error(rd);
        const double value = sign * rd->number;
        double old = 0.0;
        net_get_vector(rd->env, rd->net, NetVector::Supply, "", &old, node, node);
        if (old != 0.0)
            msg_print(rd->env->chan_warning, "Supply value for node %.255s overridden near line %d.\n",
                      node_name(rd->net, node), rd->line_no);
        status = net_chg_supply(rd->env, rd->net, 1, &node, &value);
        if (status) return status;
    }
}

// ARCS: arc : from -> to.
int net_rd_arcs_section(NetReader *rd, int *next) {
    HeldName held;
    for (;;) {
        int tok = net_rd_token(rd);
        if (tok != TOK_NAME) {
            *next = tok;
            return 0;
        }
        const int arc = net_rd_arc_lookup(rd, rd->word);
        int status = arc < 0 ? held.hold(rd) : 0;
        if (status) return status;
        int from = -1, to = -1;
        if (net_rd_token(rd) != TOK_COLON || net_rd_token(rd) != TOK_NAME) return syntax_error(rd);
        status = net_rd_node_lookup_or_add(rd, rd->word, &from);
        if (status) return status;
        if (net_rd_token(rd) != TOK_ARROW || net_rd_token(rd) != TOK_NAME) return syntax_error(rd);
        status = net_rd_node_lookup_or_add(rd, rd->word, &to);
        if (status) return status;
        if (arc < 0) {
            char *names[1] = {held.text};
            const double lb = 0.0, ub = kNetInfinity, cost = 0.0;
            status = net_add_arcs(rd->env, rd->net, 1, &from, &to, &lb, &ub, &cost, names);
        } else {
            msg_print(rd->env->chan_warning, "Nodes for arc %.255s overridden near line %d.\n",
                      arc_name(rd->net, arc), rd->line_no);
            status = net_chg_arc_nodes(rd->env, rd->net, 1, &arc, &from, &to);
        }
        if (status) return status;
    }
}

// OBJECTIVE: arc : value, the value times the sense stored.
int net_rd_objective_section(NetReader *rd, int *next) {
    for (;;) {
        int tok = net_rd_token(rd);
        if (tok != TOK_NAME) {
            *next = tok;
            return 0;
        }
        const int arc = net_rd_arc_lookup(rd, rd->word);
        if (arc < 0)
            msg_print(rd->env->chan_warning, "Ignoring objective for unknown arc %.255s near line %d.\n",
                      rd->word, rd->line_no);
        if (net_rd_token(rd) != TOK_COLON || net_rd_token(rd) != TOK_NUMBER)
            return syntax_error(rd);
        if (arc < 0) continue;
        const double value = rd->number;
        if (arc_value(rd, NetVector::Cost, arc) != 0.0)
            msg_print(rd->env->chan_warning, "Objective value for arc %.255s overridden near line %d.\n",
                      arc_name(rd->net, arc), rd->line_no);
        const int status = net_chg_obj(rd->env, rd->net, 1, &arc, &value);
        if (status) return status;
    }
}

// BOUNDS: [lower <=] arc, then "<=" upper, ">=" lower, "=" value, FREE or nothing.
int net_rd_bounds_section(NetReader *rd, int *next) {
    int tok = net_rd_token(rd);
    for (;;) {
        bool has_lower = false;
        double lower = 0.0;
        if (tok == TOK_NUMBER) {
            has_lower = true;
            lower = rd->number;
            if (net_rd_token(rd) != TOK_LESS) return syntax_error(rd);
            tok = net_rd_token(rd);
            if (tok != TOK_NAME) return syntax_error(rd);
        }
        if (tok != TOK_NAME) {
            *next = tok;
            return 0;
        }
        const int arc = net_rd_arc_lookup(rd, rd->word);
        const int entry_line = rd->line_no;   // the token after the entry may be on the next
        if (arc < 0)
            msg_print(rd->env->chan_warning, "Ignoring bounds for unknown arc %.255s near line %d.\n",
                      rd->word, entry_line);
        bool set = true;
        double lb = 0.0, ub = kNetInfinity;
        tok = net_rd_token(rd);
        switch (tok) {
        case TOK_LESS:
        case TOK_GREATER:
        case TOK_EQUAL: {
            const int op = tok;
            if (net_rd_token(rd) != TOK_NUMBER) return syntax_error(rd);
            if (op == TOK_LESS) lb = has_lower ? lower : 0.0, ub = rd->number;
            else if (op == TOK_GREATER) lb = rd->number;
            else lb = ub = rd->number;
            tok = net_rd_token(rd);
            break;
        }
        case TOK_FREE:
            lb = -kNetInfinity;
            tok = net_rd_token(rd);
            break;
        default:   // nothing more: tok begins the next entry
            set = has_lower;
            lb = lower;
        }
        if (arc < 0 || !set) continue;
        const double old_lb = arc_value(rd, NetVector::Lower, arc);
        const double old_ub = arc_value(rd, NetVector::Upper, arc);
        if ((old_lb != 0.0 && old_lb != lb) || (old_ub != kNetInfinity && old_ub != ub))
            msg_print(rd->env->chan_warning, "Bounds for arc %.255s overridden near line %d.\n",
                      arc_name(rd->net, arc), entry_line);
        // One bound a call: a repeated index is refused under DATACHECK.
        int status = net_chg_bds(rd->env, rd->net, 1, &arc, "L", &lb);
        if (!status) status = net_chg_bds(rd->env, rd->net, 1, &arc, "U", &ub);
        if (status) return status;
    }
}

// The growth allowances of the read: ROWGROWTH and COLGROWTH give way to the read limits
// (at most 10000) in options installed for the read; the caller's parameters are not written.
class ReadGrowth {
  public:
    explicit ReadGrowth(Environment *env) : options_(capped(env)), scope_(env, &options_) {}
    int32_t rows() const { return options_.lp.rowgrowth; }
    int32_t cols() const { return options_.lp.colgrowth; }

  private:
    static constexpr int32_t kMaxAllowance = 10000;
    static RunOptions capped(const Environment *env) {
        RunOptions o = run_options_current(env);
        o.lp.rowgrowth = std::min(o.lp.rowreadlim, kMaxAllowance);
        o.lp.colgrowth = std::min(o.lp.colreadlim, kMaxAllowance);
        return o;
    }
    RunOptions options_;
    RunScope scope_;
};

// Room for the read limits' nodes, arcs and names before the first entry; sizes in 64 bits.
int presize(Environment *env, NetProblem *net) {
    const LpSettings *s = env->lp_settings;
    int status = net_reserve(net, s->rowreadlim, s->colreadlim);
    const int64_t node_bytes = std::min<int64_t>(8 * static_cast<int64_t>(s->colreadlim), kNamesMaxBytes);
    const int64_t arc_bytes = std::min<int64_t>(8 * static_cast<int64_t>(s->rowreadlim), kNamesMaxBytes);
    if (!status)
        status = names_reserve(net->node_names, std::min(s->colreadlim, kNamesMaxCount),
                               static_cast<int>(node_bytes));
    if (!status)
        status = names_reserve(net->arc_names, std::min(s->rowreadlim, kNamesMaxCount),
                               static_cast<int>(arc_bytes));
    return status;
}

}  // namespace

int net_rd_read_net_format(NetReader *rd) {
    Environment *env = rd->env;
    NetProblem *net = rd->net;
    ReadGrowth growth(env);
    int status = presize(env, net);
    if (status) return status;
    int tok = net_rd_token(rd);
    if (tok != TOK_MIN && tok != TOK_MAX) return syntax_error(rd);
    status = net_chg_objsen(net, tok == TOK_MAX ? -1 : 1);
    if (status) return status;
    if (net_rd_token(rd) != TOK_NETWORK) return syntax_error(rd);
    tok = net_rd_token(rd);
    if (tok == TOK_NAME) {
        if ((status = net_set_name(net, rd->word))) return status;
        tok = net_rd_token(rd);
    }
    while (tok != TOK_END) {
        switch (tok) {
        case TOK_SUPPLY: status = net_rd_supply_section(rd, 1.0, &tok); break;
        case TOK_DEMAND: status = net_rd_supply_section(rd, -1.0, &tok); break;
        case TOK_ARCS: status = net_rd_arcs_section(rd, &tok); break;
        case TOK_OBJECTIVE: status = net_rd_objective_section(rd, &tok); break;
        case TOK_BOUNDS: status = net_rd_bounds_section(rd, &tok); break;
        default: return syntax_error(rd);
        }
        if (status) return status;
    }
    // The arrays keep the capped allowances beyond the counts.
    const int64_t nodes = std::min<int64_t>(int64_t{net->node_count} + growth.rows(), INT32_MAX);
    const int64_t arcs = std::min<int64_t>(int64_t{net->arc_count} + growth.cols(), INT32_MAX);
    return net_reserve(net, static_cast<int>(nodes), static_cast<int>(arcs));
}

int net_rd_read_any(Environment *env, NetProblem *net, FILE *file, int *line) {
    NetReader rd;
    int status = net_rd_init(&rd, env, net, file);
    net_reset(net);
    int c = -1;
    if (!status) {
        do c = net_rd_getc(&rd);
        while (c == ' ' || c == '\t' || c == '\r' || c == '\n');
        status = rd.status;
    }
    if (!status) {
        if (c >= 0) net_rd_ungetc(&rd);
        if (c == 'M' || c == 'm' || c == '\\') status = net_rd_read_net_format(&rd);
        else if (c == 'c' || c == 'p') status = net_rd_read_dimacs(&rd);
        else status = Err::NotMinCostFlow;
    }
    *line = rd.line_no;
    net_rd_free(&rd);
    if (status) net_reset(net);
    return status;
}

int net_read_copy_prob(Environment *env, NetProblem *net, const char *filename) {
    int status = 0;
    FILE *file = fio_open_read(env, filename, "rb", "", 1, 1, &status);
    if (!file) return status ? status : -QVRERR_FAIL_OPEN_READ;
    int line = 0;
    status = net_rd_read_any(env, net, file, &line);
    // A DIMACS syntax error comes back plain: it is printed here with its line.
    if (status == Err::BadCharacter) status = err_print(env, Err::BadCharacter, line);
    // A decompression that failed may have cut the data short of what was read.
    const int closed = fio_close(filename, &file);
    if (!status && closed) {
        net_reset(net);
        status = err_print(env, QVRERR_FAIL_OPEN_READ, filename);
    }
    if (!status && !net->name) {
        const char *slash = std::strrchr(filename, '/');
        status = net_set_name(net, slash ? slash + 1 : filename);
    }
    return status;
}
