// Warm-start norms of a node: a copy of the steepest-edge pricing norms of the basis a node
// LP ended with, kept in the node's attachment so that a child's LP restarts with them.
//
// Serial form: int32 dual count, int32 primal column count, int32 primal row count; then,
// when the dual count is positive, the dual norms (doubles) and the dual heads (int32); then,
// when the primal column count is positive, the primal column norms and the primal row norms
// (doubles). A missing record is three int32 zeros.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct NodeAttachment;

// A part whose count is 0 has no arrays.
struct NodeNorms {
    int32_t *dual_heads;   // basis header the dual norms belong to; dual_count entries; owned
    double *dual_norms;    // dual_count entries; owned
    double *primal_cols;   // primal column norms, primal_col_count entries; owned
    double *primal_rows;   // primal row norms, primal_row_count entries; owned
    int32_t dual_count;
    int32_t primal_col_count;
    int32_t primal_row_count;   // rows of the LP when the norms were saved
};

NodeNorms *node_norms_create();   // all fields zero; NULL when out of memory
// Frees the attachment's norms; they become NULL.
void node_norms_free(NodeAttachment *att);
// Replaces the attachment's norms by those the LP holds: the dual norms and heads when dual
// pricing (DPRIIND) is 2 or 3, the primal column and row norms when primal pricing (PPRIIND)
// is 2. Any failure leaves the attachment without norms.
void node_norms_save(Environment *env, Problem *lp, NodeAttachment *att);
// Installs the attachment's norms into the LP: the dual norms for at most the LP's row count
// of heads; the row norms extended with 1.0 to the LP's rows when it has more (the norms are
// freed and QVRERR_NO_MEMORY returned when they cannot be); then the primal norms. An error of
// a norm installation is reported and returned negated; a dual one installs no primal norms.
int node_norms_restore(Environment *env, Problem *lp, NodeAttachment *att);
// Set one part, reallocating it when its count changes; QVRERR_NO_MEMORY leaves the part as
// it was. A column count of 0 drops the primal part.
int node_norms_set_dual(NodeNorms *norms, int count, const double *values, const int *heads);
int node_norms_set_primal(NodeNorms *norms, int col_count, const double *col_norms,
                          int row_count, const double *row_norms);
// A new record with the parts of source; NULL for NULL or when out of memory.
NodeNorms *node_norms_from_parts(const NodeNorms *source);
// Takes rows first_row..last_row and columns first_col..last_col out of the norms (a last
// index below the first: no range of that kind): the primal column and row norms of the
// range, and the dual entries whose head is a deleted column or the slack of a deleted row;
// the heads after a range are renumbered.
void node_norms_delete_range(NodeNorms *norms, int first_row, int last_row, int first_col,
                             int last_col);
int node_norms_serial_size(const NodeNorms *norms);
unsigned char *node_norms_serialise(const NodeNorms *norms, unsigned char *buffer);
// NULL (*status 0) for a form of three zero counts; NULL with *status QVRERR_NO_MEMORY, or
// Err::TempRead for a form that is damaged or runs past end.
NodeNorms *node_norms_deserialise(const unsigned char **pos, const unsigned char *end,
                                  int *status);
