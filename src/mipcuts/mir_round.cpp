#include "mipcuts/mir_round.h"

#include "mipcuts/sep_workspace.h"

int cut_cmir_round(SeparatorWorkspace *ws, int, double, const int *, const double *,
                   const double *, const double *, const char *, const double *, const int *,
                   double, int *len, double *, int *, double *) {
    *len = 0;
    return cut_ws_reserve(ws, 0, 0, SEP_USE_MIR);
}
