// The cut pool of a branch-and-cut search as the callback information reads it: the kinds of
// cutting planes and the counters of cuts applied by kind.
#pragma once

// Kinds of cutting planes; the index of every per-kind counter.
enum CutType : int {
    CUT_COVER = 0,
    CUT_GUB_COVER = 1,
    CUT_FLOW_COVER = 2,
    CUT_CLIQUE = 3,
    CUT_GOMORY = 4,
    CUT_MIR = 5,
    CUT_FLOW_PATH = 6,
    CUT_DISJUNCTIVE = 7,
    CUT_IMPLIED_BOUND = 8,
    CUT_LOCAL_COVER = 9,
    CUT_USER = 10,
    CUT_LAZY = 11,
    CUT_DISCARD = 12,
    CUT_LINEARISED = 13,
    CUT_LOCAL = 14,
};
constexpr int kCutTypes = 15;

struct CutPool {
    int applied[kCutTypes];  // cuts of each CutType applied to node LPs so far
};
