// Disjunctive cuts: lift-and-project cuts from the two sides of a fractional binary. This build finds none yet.
#include "mipcuts/cut_families.h"

int cut_sep_disjunctive(Environment *, Problem *, Problem *, MipContext *, int, CutPool *, int,
                        int *count) {
    *count = 0;
    return 0;
}
