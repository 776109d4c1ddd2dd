// The separators of the cut families that this build does not generate yet, with the call
// forms the cut rounds use. Each writes the number of cuts it added to *count and adds none:
// disjunctive cuts (disjunctive_cut.cpp) and Gomory fractional
// cuts (gomory_cut.cpp). The cut rounds call them through their family bits all the same,
// so switching a family on costs nothing and changes nothing until its separator exists.
#pragma once

struct Environment;
struct Problem;
struct MipContext;
struct CutPool;

int cut_sep_disjunctive(Environment *env, Problem *lp, Problem *node_lp, MipContext *ctx,
                        int limit, CutPool *pool, int slot, int *count);
int cut_sep_gomory(Environment *env, Problem *lp, Problem *node_lp, MipContext *ctx, int limit,
                   CutPool *pool, int slot, int *count);
