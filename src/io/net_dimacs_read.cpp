// Reading the DIMACS minimum-cost-flow format: comment lines, the problem line with the node
// and arc counts, node supplies and sense lines, then exactly as many arc lines as announced.
//
// The counts of the problem line are checked against what a network can hold before anything
// is built from them; the arcs are gathered in arrays that grow with the arc lines actually
// read, so a problem line that announces far more arcs than the file holds costs no memory.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "io/net_files.h"
#include "network/network.h"

namespace {

// The arcs read so far, one entry per arc line; capacity grows by doubling.
struct ArcLines {
    int *from = nullptr;
    int *to = nullptr;
    double *lb = nullptr;
    double *ub = nullptr;
    double *cost = nullptr;
    int64_t count = 0;
    int64_t cap = 0;
    ~ArcLines() {
        mem_free(&from), mem_free(&to);
        mem_free(&lb), mem_free(&ub), mem_free(&cost);
    }
    // Room for one more arc; false when out of memory (the arrays keep what they hold).
    bool make_room(int64_t announced) {
        if (count < cap) return true;
        const int64_t cap2 = std::min(announced, std::max<int64_t>(1024, 2 * cap));
        const size_t n = static_cast<size_t>(cap2);
        if (!realloc_array(&from, n) || !realloc_array(&to, n) || !realloc_array(&lb, n) ||
            !realloc_array(&ub, n) || !realloc_array(&cost, n))
            return false;
        cap = cap2;
        return true;
    }
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The next line, or NULL at the end of the file.
const char *next_line(NetReader *rd) { return net_rd_read_line(rd) ? rd->line : nullptr; }

// The sense word after the line's letter: 1 for "mi...", -1 for "ma...", 0 for anything else.
// *s moves past the word.
int sense_word(const char **s) {
    const char *p = *s + 1;
    while (is_blank(*p)) ++p;
    int sense = 0;
    if (p[0] == 'm' && p[1] == 'i') sense = 1;
    else if (p[0] == 'm' && p[1] == 'a') sense = -1;
    while (*p && !is_blank(*p) && *p != '\n' && *p != '\r') ++p;
    *s = p;
    return sense;
}

// A whole number in [low, high] at *s; false when there is none or it lies outside.
bool read_count(const char **s, int64_t low, int64_t high, int64_t *value) {
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(*s, &end, 10);
    if (end == *s || errno == ERANGE || v < low || v > high) return false;
    *s = end;
    *value = v;
    return true;
}

// A finite number at *s.
bool read_value(const char **s, double *value) {
    char *end = nullptr;
    const double v = std::strtod(*s, &end);
    if (end == *s || !std::isfinite(v)) return false;
    *s = end;
    *value = v;
    return true;
}

// "n id supply" with id in 1..nodes: the node's supply set.
int node_line(NetReader *rd, const char *s, int64_t nodes) {
    int64_t id = 0;
    double supply = 0.0;
    ++s;
    if (!read_count(&s, 1, nodes, &id) || !read_value(&s, &supply)) return Err::NetworkInconsistent;
    const int node = static_cast<int>(id - 1);
    return net_chg_supply(rd->env, rd->net, 1, &node, &supply);
}

// "a from to lower capacity cost": a negative capacity is no upper bound.
int arc_line(const char *s, int64_t nodes, int64_t announced, ArcLines *arcs) {
    int64_t from = 0, to = 0;
    double lb = 0.0, cap = 0.0, cost = 0.0;
    ++s;
    if (!read_count(&s, 1, nodes, &from) || !read_count(&s, 1, nodes, &to) ||
        !read_value(&s, &lb) || !read_value(&s, &cap) || !read_value(&s, &cost))
        return Err::NetworkInconsistent;
    if (!arcs->make_room(announced)) return QVRERR_NO_MEMORY;
    const int64_t k = arcs->count++;
    arcs->from[k] = static_cast<int>(from - 1);
    arcs->to[k] = static_cast<int>(to - 1);
    arcs->lb[k] = lb;
    arcs->ub[k] = cap < 0.0 ? kNetInfinity : cap;
    arcs->cost[k] = cost;
    return 0;
}

// The end of the file where a line must follow: the buffer's failure or 1538.
int file_end(const NetReader *rd) { return rd->status ? rd->status : Err::NetworkFileEnd; }

}  // namespace

int net_rd_read_dimacs(NetReader *rd) {
    Environment *env = rd->env;
    NetProblem *net = rd->net;
    // The current line, from the first character of the content, is the first line.
    const char *s = rd->line + rd->pos;
    for (;; s = nullptr) {
        if (!s && !(s = next_line(rd))) return file_end(rd);
        if (*s == 'p') break;
        if (*s != 'c') return Err::BadCharacter;
    }
    int sense = sense_word(&s);
    if (!sense) return Err::NotMinCostFlow;
    // Counts beyond what an int32 holds are refused before anything is sized from them.
    int64_t nodes = 0, announced = 0;
    if (!read_count(&s, 1, INT32_MAX, &nodes) || !read_count(&s, 1, INT32_MAX, &announced))
        return Err::NetworkInconsistent;
    int status = net_add_nodes(env, net, static_cast<int>(nodes), nullptr, nullptr);
    if (!status) status = net_chg_objsen(net, sense);
    if (status) return status;

    // Supplies and senses up to the first arc line; any other line is refused, so the arcs
    // announced are never counted without being read.
    int sense_lines = 0;
    for (;;) {
        if (!(s = next_line(rd))) return file_end(rd);
        if (*s == 'a') break;
        if (*s == 'c') continue;
        if (*s == 'n') {
            status = node_line(rd, s, nodes);
        } else if (*s == 's') {
            if (!(sense = sense_word(&s))) return Err::NotMinCostFlow;
            if (sense_lines++ > 0)
                msg_print(env->chan_warning, "Multiple definitions of objective sense\n");
            status = net_chg_objsen(net, sense);
        } else {
            return Err::BadCharacter;
        }
        if (status) return status;
    }

    ArcLines arcs;
    for (;;) {
        if ((status = arc_line(s, nodes, announced, &arcs))) return status;
        if (arcs.count == announced) break;
        do {
            if (!(s = next_line(rd))) return file_end(rd);
        } while (*s == 'c');
        if (*s != 'a') return Err::BadCharacter;
    }
    status = net_add_arcs(env, net, static_cast<int>(arcs.count), arcs.from, arcs.to, arcs.lb,
                          arcs.ub, arcs.cost, nullptr);
    if (status) return status;
    msg_print(env->chan_results, "Nodes %d  Arcs %d\n", net->node_count, net->arc_count);
    return 0;
}
