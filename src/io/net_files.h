// Network files: a NetProblem read from and written to the NET keyword format and the DIMACS
// minimum-cost-flow format, written in the LP formats through an LP copy of the network, and
// its basis kept in the layout of an MPS basis file.
//
// NET format (tokens; line breaks matter only for comments and line numbers):
//   MINIMIZE | MAXIMIZE  NETWORK  [name]
//   then sections in any order, any number of times, until ENDNETWORK:
//   SUPPLY / DEMAND   node : value            (a demand is stored negated)
//   ARCS              arc : from -> to
//   OBJECTIVE         arc : value
//   BOUNDS            [value <=] arc [<= value | >= value | = value | FREE]
// Keywords in any case; INF and INFINITY are 1e20; a backslash starts a comment.
//
// DIMACS format (lines): "c" comments, "p min|max N A", "n id supply", "s min|max",
// then A lines "a from to lower capacity cost" (a negative capacity is no upper bound).
//
// Functions return 0, a positive code not yet printed, or a negated code already printed.
#pragma once
#include <cstdio>

struct Channel;
struct Environment;
struct NetProblem;

// The text of lpf_format_number for |value|, after "-" for a negative value, on channel.
void msg_compact_number(Channel *channel, double value);

// ---- Reading ----

// The reader's state: the file read a line at a time into a buffer that grows with the
// longest line, the position in it, and the word of the last token.
struct NetReader {
    Environment *env;
    NetProblem *net;
    FILE *file;
    char *line;             // the current line with its line end; line_cap bytes
    int line_cap;           // bytes of line, >= line_len + 1
    int line_len;           // characters of the current line (it may hold NUL bytes)
    int pos;                // next character of the line, 0 <= pos <= line_len
    int line_no;            // lines read so far: the number of the current line
    bool at_eof;            // no line is left after the current one
    int status;             // QVRERR_NO_MEMORY once a buffer could not grow, else 0
    char *word;             // the text of the last name, keyword or number; word_cap bytes
    int word_cap;
    int word_len;
    double number;          // the value of the last number token
};

// 0 or QVRERR_NO_MEMORY; net_rd_free takes a reader that init left half built.
int net_rd_init(NetReader *rd, Environment *env, NetProblem *net, FILE *file);
void net_rd_free(NetReader *rd);
// Reads the next line into the buffer; false at the end of the file or when the buffer
// cannot grow (status QVRERR_NO_MEMORY).
bool net_rd_read_line(NetReader *rd);
// The next character, reading lines as needed; -1 at the end of the file.
int net_rd_getc(NetReader *rd);
// Steps back over the character getc returned last; only within the current line.
void net_rd_ungetc(NetReader *rd);

// Resets the network and reads the file into it, choosing the format by its first character
// other than blanks and line ends: "M", "m" or a backslash the NET format, "c" or "p" DIMACS,
// anything else 1531. A failure leaves the network reset. *line receives the last line read.
int net_rd_read_any(Environment *env, NetProblem *net, FILE *file, int *line);
// The format readers, on a reader positioned at the first character of the file's content.
// The NET reader replaces ROWGROWTH and COLGROWTH by min(ROWREADLIM, 10000) and
// min(COLREADLIM, 10000) while it reads and restores them on every path.
int net_rd_read_net_format(NetReader *rd);
int net_rd_read_dimacs(NetReader *rd);

// QVRNETreadcopyprob: reads filename (compressed names through gzip); a network left without a
// name takes the file name after its last "/".
int net_read_copy_prob(Environment *env, NetProblem *net, const char *filename);

// ---- Writing ----

// The network's data as its queries hand them out, for the writers: costs in the caller's
// sense, names from the network's tables (which the writer fills with default names first).
struct NetFileData {
    NetProblem *net;
    int nodes;
    int arcs;
    int objsen;
    double *supply;         // nodes entries
    double *lb;             // arcs entries each
    double *ub;
    double *cost;
    int *from;
    int *to;
};
// 0 or QVRERR_NO_MEMORY; net_wr_release takes what load left half built.
int net_wr_load(Environment *env, NetProblem *net, NetFileData *d);
void net_wr_release(NetFileData *d);

// The network in the NET format (kind 'n') or the DIMACS format (kind 'd') on channel;
// QVRERR_NULL_CHANNEL without one. Default names are made for a NET write and removed after.
int net_wr_problem(Environment *env, NetProblem *net, Channel *channel, char kind);
// NET sections of nodes or arcs begin..end (the network must have names).
void net_wr_supplies(Channel *channel, const NetFileData &d, int begin, int end);
void net_wr_arcs(Channel *channel, const NetFileData &d, int begin, int end);
// The BOUNDS lines of arcs begin..end: an arc with lower bound 0 and no upper bound is left
// out unless it is the network's only arc. With summary, a line after them says that the arcs
// left out have capacities >= 0 ("All" when every one was left out, "All other" when some).
void net_wr_bounds(Channel *channel, const NetFileData &d, int begin, int end, bool summary);
// The DIMACS "n" lines of the nodes with a nonzero supply.
void net_wr_dimacs_nodes(Channel *channel, const NetFileData &d);

// QVRNETwriteprob: the format of filetype, else of the file name's extension: "MIN" DIMACS,
// "NET" NET, "MPS", "RMP", "REW", "LP" or "SAV" an LP copy of the network written by the
// problem writer; QVRERR_BAD_FILETYPE otherwise. A write or close that fails gives
// QVRERR_FAIL_OPEN_WRITE.
int net_write_prob(Environment *env, NetProblem *net, const char *filename,
                   const char *filetype);

// ---- Basis files ----

// QVRNETreadcopybase: the arcs as columns and the nodes as rows of a basis file, loaded as the
// network's starting basis.
int net_read_copy_base(Environment *env, NetProblem *net, const char *filename);
// QVRNETbasewrite: the basis of the last run, or the checked starting basis, as an MPS basis
// file; Err::NoBasis without one, QVRERR_NO_FILENAME for a missing name.
int net_base_write(Environment *env, NetProblem *net, const char *filename);
