// Implied-bound cuts: implications of the implication table violated at the node solution. This build finds none yet.
#include "mipcuts/cut_families.h"

int cut_sep_implied_bound(Problem *, MipContext *, int, CutPool *, int, int *count) {
    *count = 0;
    return 0;
}
