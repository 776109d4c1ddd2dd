// GUB cover cuts: lifted covers of knapsack rows whose items are split by the clique table's generalised upper bounds. This build finds none yet.
#include "mipcuts/cut_families.h"

int cut_gub_setup(Environment *, Problem *, MipContext *, int *count) {
    *count = 0;
    return 0;
}

int cut_sep_gub_cover(Environment *, Problem *, Problem *, MipContext *, int, CutPool *, int,
                      int *count) {
    *count = 0;
    return 0;
}
