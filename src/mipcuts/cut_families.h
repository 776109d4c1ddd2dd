// The separators of the cut families that this build does not generate yet, with the call
// forms the cut rounds use. Each writes the number of cuts it added to *count and adds none:
// disjunctive cuts (disjunctive_cut.cpp). The Gomory separator works on the node LP's basis
// and lives with the branch-and-cut (mip/cut_tableau.h). The cut rounds call them through
// their family bits all the same, so switching a family on costs nothing and changes nothing
// until its separator exists.
#pragma once

struct Environment;
struct Problem;
struct MipContext;
struct CutPool;

int cut_sep_disjunctive(Environment *env, Problem *lp, Problem *node_lp, MipContext *ctx,
                        int limit, CutPool *pool, int slot, int *count);
