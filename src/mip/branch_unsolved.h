// Branching where the variable rules find no fractional candidate: at nodes whose LP ended
// without an optimal solution and at nodes counted integral that still need splitting.
#pragma once

struct Environment;
struct Problem;
struct SosData;
struct MipData;
struct MipThread;
struct LinContainer;
struct BranchRecord;
struct BbNode;

// 1 when set k of sos holds whatever the node LP's values are: of its members whose bounds
// are not both 0, a type '1' set has at most one, a type '2' set at most two and then at
// consecutive positions; else 0.
int br_sos_bounds_satisfied(const Problem *lp, const SosData *sos, int k);
// The position of set k that splits it by the values x: the first member with |x| >= eps, else
// the member with the largest x; for a type '2' set a position on the last member moves one to
// the left.
int br_sos_split_by_value(const Problem *lp, const SosData *sos, int k, const double *x,
                          double eps);
// The node paired with the slot (0 with 3, 1 with 2, 4 with 5) among the six local slots, or
// NULL for another slot or an empty pair slot.
BbNode *br_sibling_node(BbNode *const *local, int slot);

// Branching of a node whose LP ended without an optimal solution (the thread's processed node
// in its local slot): the LP is re-solved from a neighbouring node's basis with no iterations
// allowed, and a variable or a set is split at the point reached. An LP stopped by its
// iteration limit gives no records. 0, MIPSTAT_UNBOUNDED (an unbounded LP whose sets leave
// nothing to split), the node LP's subproblem error, Err::SubMipFailed, or an error of the
// operations.
int br_unsolved_node(Environment *env, MipData *mip, Problem *lp, const char *ctype,
                     const SosData *sos, const LinContainer *lin, int *node_state,
                     BranchRecord **records, int *capacity, int *count);
// A variable split at an unsolved node: with a solution (solution non-zero) and a basis the
// basic column farthest from its rounding, else the column with the smallest domain split in
// the middle. 0 or QVRERR_NO_MEMORY; no records without a non-fixed integer column.
int br_unsolved_variable(Environment *env, MipData *mip, Problem *lp, const char *ctype,
                         int solution, BranchRecord **records, int *capacity, int *count);
// A set split at an unsolved node: the first set violated at the thread's x buffer (with a
// solution), else at the upper bounds. 0 or an error; no records when none is violated.
int br_sos_unsolved_branch(Environment *env, MipData *mip, Problem *lp, const char *ctype,
                           const SosData *sos, int solution, BranchRecord **records,
                           int *capacity, int *count);
// The split of a node without counted infeasibilities: record 0 keeps every integer column at
// the bound it sits on, record 1 gets the local row that excludes that assignment (or a split
// of a general integer column, or of a set not satisfied by its bounds). 0, QVRERR_NO_MEMORY
// or an error of the list and store operations.
int br_integral_node_branch(Environment *env, Problem *lp, MipThread *thread, const char *ctype,
                            const SosData *sos, BranchRecord **records, int *capacity,
                            int *count);
