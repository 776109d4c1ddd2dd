// Handing a model read by a file reader to the output arguments of the array-reader exports
// (MPS, LP, SAV and set-partitioning files). The caller owns each array it receives; what the
// export does not hand out is freed with the model. A failed read hands out an empty model:
// every array NULL and every count 0.
#pragma once
#include <initializer_list>

struct ModelData;

// Whether every output argument of the list is given (not NULL).
bool api_all_given(std::initializer_list<const void *> outputs);

// The model's counts: columns, rows and objective sense.
void api_give_counts(const ModelData *m, int *ncols, int *nrows, int *objsen);
// The LP arrays in the order every array reader returns them.
void api_give_lp(ModelData *m, double **obj, double **rhs, char **sense, int **matbeg,
                 int **matcnt, int **matind, double **matval, double **lb, double **ub);
// The column and row names: pointer arrays and stores.
void api_give_names(ModelData *m, char ***colname, char **colstore, char ***rowname,
                    char **rowstore);
// The names of the problem, objective and the right-hand-side, range and bound sets.
void api_give_set_names(ModelData *m, char **probname, char **objname, char **rhsname,
                        char **rngname, char **bndname);
// The lengths of the column, row and matrix arrays and the bytes of the two name stores.
void api_give_rooms(const ModelData *m, int *colspace, int *rowspace, int *nzspace,
                    int *colnamespace, int *rownamespace);
// One array: *out takes *field, which the model no longer owns.
template <class T> void api_give(T **out, T **field) {
    *out = *field;
    *field = nullptr;
}
