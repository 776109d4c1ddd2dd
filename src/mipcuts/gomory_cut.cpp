// Gomory fractional cuts from an optimal basis of the node problem. This build finds none yet.
#include "mipcuts/cut_families.h"

int cut_sep_gomory(Environment *, Problem *, Problem *, MipContext *, int, CutPool *, int,
                   int *count) {
    *count = 0;
    return 0;
}
