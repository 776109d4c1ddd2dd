// The array readers of SAV files: the file's arrays handed to the caller's cells.
#include <utility>

#include "env/env.h"
#include "env/error_codes.h"
#include "io/sav_file.h"
#include "model/model.h"

namespace {

// Calls f(cell, field) for every pointer cell of the set with its SavData field.
template <class F> void each_pointer_cell(const SavCells &c, SavData &d, SavCellSet set, F f) {
    // The cells differ in pointer type, so f has to be generic; a field added to a set needs its
    // line here to be checked, cleared and handed over.
    f(c.obj, d.obj), f(c.rhs, d.rhs), f(c.sense, d.sense), f(c.matbeg, d.matbeg);
    f(c.matcnt, d.matcnt), f(c.matind, d.matind), f(c.matval, d.matval), f(c.lb, d.lb);
    f(c.ub, d.ub), f(c.rngval, d.rngval);
    for (int k = 0; k < 4; ++k) f(c.reserved_a[k], d.reserved_a[k]);
    f(c.reserved_b_int, d.reserved_b_int), f(c.reserved_b_dbl, d.reserved_b_dbl);
    f(c.probname, d.probname), f(c.objname, d.objname), f(c.rhsname, d.rhsname);
    f(c.rngname, d.rngname), f(c.bndname, d.bndname), f(c.colname, d.colname);
    f(c.colstore, d.colstore), f(c.rowname, d.rowname), f(c.rowstore, d.rowstore);
    f(c.thirdname, d.thirdname), f(c.thirdstore, d.thirdstore);
    // Cells outside the chosen set are not visited: they may be NULL and are left untouched.
    if (set != SavCellSet::Lp) {
        f(c.ctype, d.ctype), f(c.sostype, d.sostype), f(c.sospri, d.sospri);
        f(c.sosbeg, d.sosbeg), f(c.sosind, d.sosind), f(c.soswt, d.soswt);
    }
    if (set == SavCellSet::Quadratic) {
        f(c.qmatbeg, d.qmatbeg), f(c.qmatcnt, d.qmatcnt), f(c.qmatind, d.qmatind);
        f(c.qmatval, d.qmatval);
    }
    // The basis cells belong to every set, Lp included.
    f(c.cstat, d.cstat), f(c.rstat, d.rstat);
}

// The same for the count cells.
template <class F> void each_count_cell(const SavCells &c, SavData &d, SavCellSet set, F f) {
    f(c.ncols, d.ncols), f(c.nrows, d.nrows), f(c.nthird, d.nthird), f(c.objsen, d.objsen);
    f(c.colspace, d.colspace), f(c.rowspace, d.rowspace), f(c.nzspace, d.nzspace);
    f(c.count_a, d.count_a), f(c.count_b, d.count_b), f(c.colnamespace, d.colnamespace);
    f(c.rownamespace, d.rownamespace), f(c.thirdnamespace, d.thirdnamespace);
    if (set != SavCellSet::Lp) f(c.numsos, d.numsos), f(c.numsosnz, d.numsosnz);
    if (set == SavCellSet::Quadratic) f(c.qnz, d.qnz);
}

}  // namespace

// Walks the same cell lists three times around the read: to check, to clear and to hand over.
// Using one list for all three keeps a cell from being filled without having been checked.
int sav_read_cells(Environment *env, const char *filename, const SavCells &cells, SavCellSet set) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    SavData d = {};
    bool missing = false;
    // Only looks at the cells, so a NULL among them is found before any other cell is changed.
    each_pointer_cell(cells, d, set, [&](auto *cell, auto &) { missing = missing || !cell; });
    each_count_cell(cells, d, set, [&](int *cell, int &) { missing = missing || !cell; });
    if (missing) return QVRERR_NULL_POINTER;
    // Cleared before the read, so that when it fails the caller finds NULL pointers and zero
    // counts, not stale values.
    each_pointer_cell(cells, d, set, [](auto *cell, auto &) { *cell = nullptr; });
    each_count_cell(cells, d, set, [](int *cell, int &) { *cell = 0; });
    int status = sav_read_core(env, filename, &d);
    if (status) return status;
    // Taking the pointer out and leaving NULL in the field moves ownership to the caller;
    // otherwise sav_data_free below would still find the array in d.
    each_pointer_cell(cells, d, set, [](auto *cell, auto &field) { *cell = std::exchange(field, nullptr); });
    // Counts are plain integers, so a copy is enough.
    each_count_cell(cells, d, set, [](int *cell, int &field) { *cell = field; });
    sav_data_free(&d);   // what the set does not return
    return 0;
}
