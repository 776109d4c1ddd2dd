// Handing a read model to the output arguments of the array-reader exports.
#include "api/model_outputs.h"

#include "model/model_data.h"

// Tests each pointer against null without reading through it, so pointers to arrays of different
// types can share one list. The first null ends the loop with false; an empty list gives true.
bool api_all_given(std::initializer_list<const void *> outputs) {
    for (const void *p : outputs)
        if (!p) return false;
    return true;
}

void api_give_counts(const ModelData *m, int *ncols, int *nrows, int *objsen) {
    *ncols = m->cols;
    *nrows = m->rows;
    *objsen = m->objsen;
}

// Each api_give moves one pointer out and nulls the model's field, so a second call on the same
// model hands out nulls. It writes through its output without a test, so all nine must be
// non-null.
void api_give_lp(ModelData *m, double **obj, double **rhs, char **sense, int **matbeg,
                 int **matcnt, int **matind, double **matval, double **lb, double **ub) {
    api_give(obj, &m->obj), api_give(rhs, &m->rhs), api_give(sense, &m->sense);
    api_give(matbeg, &m->matbeg), api_give(matcnt, &m->matcnt), api_give(matind, &m->matind);
    api_give(matval, &m->matval), api_give(lb, &m->lb), api_give(ub, &m->ub);
}

void api_give_names(ModelData *m, char ***colname, char **colstore, char ***rowname,
                    char **rowstore) {
    api_give(colname, &m->colname), api_give(colstore, &m->colstore);
    api_give(rowname, &m->rowname), api_give(rowstore, &m->rowstore);
}

void api_give_set_names(ModelData *m, char **probname, char **objname, char **rhsname,
                        char **rngname, char **bndname) {
    api_give(probname, &m->probname), api_give(objname, &m->objname);
    api_give(rhsname, &m->rhsname), api_give(rngname, &m->rngname);
    api_give(bndname, &m->bndname);
}

// Only reads the model, so it may run before or after the arrays are handed over. The three rooms
// are cast to int and must fit that range.
void api_give_rooms(const ModelData *m, int *colspace, int *rowspace, int *nzspace,
                    int *colnamespace, int *rownamespace) {
    *colspace = static_cast<int>(m->col_room);
    *rowspace = static_cast<int>(m->row_room);
    *nzspace = static_cast<int>(m->nz_room);
    *colnamespace = m->colstore_bytes;
    *rownamespace = m->rowstore_bytes;
}
