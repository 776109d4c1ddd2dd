// Writing network files: the NET keyword format and the DIMACS minimum-cost-flow format, both
// printed on a channel whose one destination is the file, and the LP formats through an LP
// copy of the network. Every write and the close are checked: a full disk or a failed gzip
// process gives 1422, never a file cut short with a success.
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "io/lp_format.h"
#include "io/net_files.h"
#include "io/readcopy.h"
#include "model/model.h"
#include "network/network.h"
#include "solve/problem_changes.h"
#include "solve/problem_life.h"

namespace {

// Values within this of each other are one value to the NET writer (a fixed arc, a cost left
// out).
constexpr double kNetWriteZero = 1e-10;

// Names are looked up in the network itself, since NetFileData holds only the vectors; the network
// must therefore have names, given or default, for as long as a NET section is being printed.
const char *node_name(const NetFileData &d, int i) { return names_get(d.net->node_names, i); }
const char *arc_name(const NetFileData &d, int j) { return names_get(d.net->arc_names, j); }

// The default bounds that the BOUNDS section leaves out: lower 0, no upper bound.
bool default_bounds(const NetFileData &d, int j) {
    // The lower bound gets the tolerance, so 5e-11 counts as 0, while the upper bound must reach
    // kNetInfinity in full.
    return std::fabs(d.lb[j]) <= kNetWriteZero && d.ub[j] >= kNetInfinity;
}

}  // namespace

// The sign is printed separately and the formatter sees only the magnitude. A negative zero gets
// no sign, because it is not below 0.
void msg_compact_number(Channel *channel, double value) {
    char text[kLpNumberBytes];
    int status = 0;
    lpf_format_number(text, std::fabs(value), &status);
    msg_print(channel, "%s%s", value < 0 ? "-" : "", text);
}

// Fills d with copies of the network's vectors. The old contents of d are overwritten without
// being freed, so d must not hold loaded arrays on entry. After a failure the arrays allocated so
// far stay in d, and the caller must still pass it to net_wr_release.
int net_wr_load(Environment *env, NetProblem *net, NetFileData *d) {
    *d = NetFileData{};
    d->net = net;
    d->nodes = net->node_count;
    d->arcs = net->arc_count;
    d->objsen = net->objsen;
    const size_t n = static_cast<size_t>(d->nodes), m = static_cast<size_t>(d->arcs);
    d->supply = alloc_array<double>(n);
    d->lb = alloc_array<double>(m);
    d->ub = alloc_array<double>(m);
    d->cost = alloc_array<double>(m);
    d->from = alloc_array<int>(m);
    d->to = alloc_array<int>(m);
    // With no arcs the arrays have length 0, so alloc_array must give a non-null pointer even
    // then, or an empty network would be reported as out of memory.
    if (!d->supply || !d->lb || !d->ub || !d->cost || !d->from || !d->to) return QVRERR_NO_MEMORY;
    int status = 0;
    // The ranges are inclusive, so a count of 0 would ask for 0 to -1; both groups of queries are
    // skipped for an empty network.
    if (d->nodes > 0)
        status = net_get_vector(env, net, NetVector::Supply, "", d->supply, 0, d->nodes - 1);
    if (d->arcs > 0) {
        const int last = d->arcs - 1;
        if (!status) status = net_get_vector(env, net, NetVector::Lower, "", d->lb, 0, last);
        if (!status) status = net_get_vector(env, net, NetVector::Upper, "", d->ub, 0, last);
        if (!status) status = net_get_vector(env, net, NetVector::Cost, "", d->cost, 0, last);
        if (!status) status = net_get_arc_nodes(env, net, d->from, d->to, 0, last);
    }
    return status;
}

// Frees the arrays only; d->net belongs to the caller. net_wr_problem also comes here after a
// failed or skipped load, when some pointers still have their initial values.
void net_wr_release(NetFileData *d) {
    mem_free(&d->supply);
    mem_free(&d->lb), mem_free(&d->ub), mem_free(&d->cost);
    mem_free(&d->from), mem_free(&d->to);
}

// Prints nodes begin to end, both included, so an end below begin prints nothing. Only an exact 0
// is left out: a supply of 1e-12 is still written, unlike a cost of that size in the OBJECTIVE
// section.
void net_wr_supplies(Channel *channel, const NetFileData &d, int begin, int end) {
    for (int i = begin; i <= end; ++i) {
        if (d.supply[i] == 0.0) continue;
        msg_print(channel, "%.255s : ", node_name(d, i));
        msg_compact_number(channel, d.supply[i]);
        msg_put(channel, "\n");
    }
}

void net_wr_arcs(Channel *channel, const NetFileData &d, int begin, int end) {
    for (int j = begin; j <= end; ++j) {
        msg_print(channel, "%.255s : ", arc_name(d, j));
        msg_print(channel, "%.255s -> ", node_name(d, d.from[j]));
        msg_print(channel, "%.255s\n", node_name(d, d.to[j]));
    }
}

// Prints one line per arc from begin to end inclusive. Bounds 0 to 5 give "0 <= a <= 5", a lower
// bound of 2 without an upper one gives "2 <= a", and 3 to 3 gives "a = 3". With summary set, a
// closing sentence accounts for the arcs left out; write_net passes false, as that sentence is not
// part of the file format.
void net_wr_bounds(Channel *channel, const NetFileData &d, int begin, int end, bool summary) {
    int left_out = 0;
    for (int j = begin; j <= end; ++j) {
        const double lb = d.lb[j], ub = d.ub[j];
        // In a network with a single arc the bounds are printed even when they are the defaults,
        // and left_out then stays 0.
        if (default_bounds(d, j) && d.arcs > 1) {
            ++left_out;
            continue;
        }
        // The free case must be tested before the one-sided form below, which would otherwise
        // print it as "-inf <= a".
        if (lb <= -kNetInfinity && ub >= kNetInfinity) {
            msg_print(channel, " %.255s free\n", arc_name(d, j));
        } else if (std::fabs(lb - ub) <= kNetWriteZero) {
            msg_print(channel, " %.255s = ", arc_name(d, j));
            msg_compact_number(channel, lb);
            msg_put(channel, "\n");
        } else {
            msg_put(channel, " ");
            if (lb <= -kNetInfinity) msg_put(channel, "-inf");
            else msg_compact_number(channel, lb);
            msg_print(channel, " <= %.255s", arc_name(d, j));
            if (ub < kNetInfinity) {
                msg_put(channel, " <= ");
                msg_compact_number(channel, ub);
            }
            msg_put(channel, "\n");
        }
    }
    if (!summary || left_out == 0) return;
    // The range holds end - begin + 1 arcs; if that many were skipped, no bound line was printed,
    // and "All other" would refer to nothing.
    if (left_out == end - begin + 1)
        msg_put(channel, "All capacities in the indicated range are >= 0.\n");
    else
        msg_put(channel, "All other capacities in the indicated range are >= 0.\n");
}

// The DIMACS numbers keep 15 significant digits in their 16-character field, as the other
// text formats do: a value read back is the value written.
void net_wr_dimacs_nodes(Channel *channel, const NetFileData &d) {
    for (int i = 0; i < d.nodes; ++i)
        if (d.supply[i] != 0.0) msg_print(channel, "n %d %16.15g\n", i + 1, d.supply[i]);
}

namespace {

// The sections come in a fixed order, with SUPPLY and ARCS ahead of the OBJECTIVE and BOUNDS lines
// that refer to arcs by name. An objsen of -1 means maximize and any other value is written as
// minimize.
void write_net(Channel *ch, const NetFileData &d) {
    const NetProblem *net = d.net;
    msg_put(ch, d.objsen == -1 ? "MAXIMIZE NETWORK" : "MINIMIZE NETWORK");
    if (net->name && *net->name) msg_print(ch, " %.255s", net->name);
    msg_put(ch, "\n");
    msg_put(ch, "SUPPLY\n");
    net_wr_supplies(ch, d, 0, d.nodes - 1);
    msg_put(ch, "ARCS\n");
    net_wr_arcs(ch, d, 0, d.arcs - 1);
    msg_put(ch, "OBJECTIVE\n");
    for (int j = 0; j < d.arcs; ++j) {
        if (std::fabs(d.cost[j]) <= kNetWriteZero) continue;
        msg_print(ch, "%.255s : ", arc_name(d, j));
        msg_compact_number(ch, d.cost[j]);
        msg_put(ch, "\n");
    }
    msg_put(ch, "BOUNDS\n");
    net_wr_bounds(ch, d, 0, d.arcs - 1, false);
    msg_put(ch, "ENDNETWORK\n");
}

// Nodes are identified by number, counted from 1, so no names are needed: an arc from node 0 to
// node 1 becomes "a 1 2" followed by lower bound, upper bound and cost. Every arc gets its full
// line, defaults included. The problem line says "min" in both cases, and maximization is marked
// by the extra "s max" line.
void write_dimacs(Channel *ch, const NetFileData &d) {
    const NetProblem *net = d.net;
    msg_put(ch, "c\n");
    if (net->name && *net->name) msg_print(ch, "c network problem %.255s\n", net->name);
    else msg_put(ch, "c network problem\n");
    msg_put(ch, "c\n");
    msg_print(ch, "p min %d %d\n", d.nodes, d.arcs);
    if (d.objsen == -1) msg_put(ch, "s max\n");
    net_wr_dimacs_nodes(ch, d);
    for (int j = 0; j < d.arcs; ++j)
        msg_print(ch, "a %d %d %16.15g %16.15g %16.15g\n", d.from[j] + 1, d.to[j] + 1, d.lb[j],
                  d.ub[j], d.cost[j]);
}

// The network as an LP problem named after it, written by the problem writer of the type.
int write_as_lp(Environment *env, NetProblem *net, const char *filename, const char *filetype) {
    int status = 0;
    Problem *lp = solve_create_problem(env, &status, net->name);   // 1004 without a name
    if (status) return status;
    status = lp_make_current(env, lp);
    NetExtractMap *map = nullptr;
    if (!status) map = net_x_map_create(env, &status);
    if (!status) status = net_copy_to_lp(env, map, net, lp);
    // A solution is carried over only if the network has one, and only after the copy has put the
    // network into the LP.
    if (!status && net_has_solution(net))
        status = net_x_net_to_lp(env, map, net, lp, nullptr, nullptr, nullptr, nullptr);
    net_x_map_free(&map);
    // From here on the cleanup also runs after a failure; only the write depends on status. The
    // map is no longer needed once the solution has been transferred.
    solve_apply_effects(env, lp);
    if (!status) status = rd_write_prob(env, lp, filename, filetype);
    solve_free_problem(env, &lp);
    return status;
}

}  // namespace

// Kind 'n' selects the NET format and any other value DIMACS. The returned status covers the names
// and the load, not the printing itself; net_write_prob learns of write errors when it closes the
// file.
int net_wr_problem(Environment *env, NetProblem *net, Channel *channel, char kind) {
    if (!channel) return QVRERR_NULL_CHANNEL;
    const bool made_names = kind == 'n' && !net_has_names(net);
    int status = made_names ? net_make_default_names(env, net) : 0;
    NetFileData d{};
    if (!status) status = net_wr_load(env, net, &d);
    if (!status) {
        if (kind == 'n') write_net(channel, d);
        else write_dimacs(channel, d);
    }
    net_wr_release(&d);
    // Default names made for this write are removed again, so the network stays unnamed for its
    // owner. This must come after write_net, which reads them from the network.
    if (made_names) net_clear_names(net);
    return status;
}

int net_write_prob(Environment *env, NetProblem *net, const char *filename,
                   const char *filetype) {
    if (!filename || !*filename) return QVRERR_NO_FILENAME;
    // Room for a three-character extension and its terminator.
    char ext[4];
    int status = rd_write_extension(filename, filetype, ext);
    if (status) return status;
    char kind = 0;
    if (fio_prefix_match_nocase("MIN", ext)) kind = 'd';
    else if (fio_prefix_match_nocase("NET", ext)) kind = 'n';
    // LP types are handed over before any file is opened here, because write_as_lp passes the
    // filename on to the problem writer. An unknown type returns before a file is created.
    if (!kind) {
        for (const char *lp_type : {"MPS", "RMP", "REW", "LP", "SAV"})
            if (fio_prefix_match_nocase(lp_type, ext))
                return write_as_lp(env, net, filename, filetype);
        return QVRERR_BAD_FILETYPE;
    }
    FILE *file = fio_open_write(filename, "w", 1);
    if (!file) return err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
    Channel *channel = nullptr;
    status = msg_add_channel(env, &channel);
    if (!status && !channel) status = QVRERR_NO_MEMORY;
    if (!status) status = msg_add_file_dest(channel, file);
    if (!status) status = net_wr_problem(env, net, channel, kind);
    // The channel has the file as its destination, so it goes first and the file is closed after
    // it. Both steps run whatever the status is.
    msg_del_channel(env, &channel);
    const int closed = fio_close_written(filename, &file);
    // An earlier error is kept; a failed close is reported only when everything before it
    // succeeded.
    if (!status && closed) status = err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
    return status;
}
