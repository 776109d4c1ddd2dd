// Clique cuts: cliques of the clique table violated at the node solution. This build finds none yet.
#include "mipcuts/cut_families.h"

int cut_sep_clique(Environment *, Problem *, Problem *, MipContext *, int, CutPool *, int,
                   int *count) {
    *count = 0;
    return 0;
}
