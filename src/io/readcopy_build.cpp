// Reading a model file into an existing problem: the reader of the file's type fills arrays,
// and the problem is built from them only through the public copy functions.
#include <cstdint>
#include <cstring>
#include <utility>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/settings.h"
#include "env/channels.h"
#include "io/lp_format.h"
#include "io/mps_reader.h"
#include "io/par_read.h"
#include "io/readcopy.h"
#include "io/sav_file.h"
#include "model/growth.h"
#include "model/mip_ops.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/problem.h"
#include "model/quadratic.h"
#include "qovra.h"
#include "solve/problem_changes.h"

namespace {

// The arrays one reader run hands over; all freed by rd_readcopy_build.
struct ReadBundle {
    int ncols = 0, nrows = 0, objsen = 1;
    int colspace = 0, rowspace = 0, nzspace = 0, colnamespace = 0, rownamespace = 0, qspace = 0;
    ReaderArrays arr = {};                     // rim and matrix arrays; the problem may take them
    char *probname = nullptr, *objname = nullptr, *rhsname = nullptr, *rngname = nullptr,
         *bndname = nullptr;
    char *ctype = nullptr, *sostype = nullptr;
    int numsos = 0, numsosnz = 0;
    int *sospri = nullptr;                     // NULL: the reader gives no SOS priorities
    int *sosbeg = nullptr, *sosind = nullptr;
    double *soswt = nullptr;
    int *qbeg = nullptr, *qcnt = nullptr, *qind = nullptr;
    double *qval = nullptr;
    QConstraintSet *qcset = nullptr;
    LpRowSet *user_cuts = nullptr, *lazy_constraints = nullptr;   // LP-format files
    int qnz = 0;                               // SAV files: Q values, a diagonal when qbeg is NULL
    SavData sav = {};                          // SAV files: cut pools and basis

    ~ReadBundle() {
        mem_free(&arr.obj), mem_free(&arr.rhs), mem_free(&arr.matval), mem_free(&arr.lb);
        mem_free(&arr.ub), mem_free(&arr.rngval), mem_free(&arr.sense), mem_free(&arr.matbeg);
        mem_free(&arr.matcnt), mem_free(&arr.matind), mem_free(&arr.colname);
        mem_free(&arr.rowname), mem_free(&arr.colstore), mem_free(&arr.rowstore);
        mem_free(&probname), mem_free(&objname), mem_free(&rhsname), mem_free(&rngname);
        mem_free(&bndname);
        drop_integer_data();
        mem_free(&qbeg), mem_free(&qcnt), mem_free(&qind), mem_free(&qval);
        qc_set_free(&qcset);
        lpf_rowset_release(&user_cuts), lpf_rowset_release(&lazy_constraints);
        sav_data_free(&sav);
    }
    // Entries of the quadratic objective's column lists; 0 without them.
    int64_t qnonzeros() const {
        int64_t nz = 0;
        for (int j = 0; qspace > 0 && qbeg && qcnt && j < ncols; ++j) nz += qcnt[j];
        return nz;
    }
    void drop_integer_data() {
        mem_free(&ctype), mem_free(&sostype), mem_free(&sospri), mem_free(&sosbeg);
        mem_free(&sosind), mem_free(&soswt);
        numsosnz = 0;
    }
};

// The cells both model readers share, pointed at the bundle.
template <class Cells> void point_cells(Cells &c, ReadBundle *b) {
    c.ncols = &b->ncols, c.nrows = &b->nrows, c.objsen = &b->objsen;
    c.obj = &b->arr.obj, c.rhs = &b->arr.rhs, c.sense = &b->arr.sense;
    c.matbeg = &b->arr.matbeg, c.matcnt = &b->arr.matcnt;
    c.matind = &b->arr.matind, c.matval = &b->arr.matval;
    c.lb = &b->arr.lb, c.ub = &b->arr.ub, c.objname = &b->objname, c.rhsname = &b->rhsname;
    c.colname = &b->arr.colname, c.colstore = &b->arr.colstore;
    c.rowname = &b->arr.rowname, c.rowstore = &b->arr.rowstore;
    c.colspace = &b->colspace, c.rowspace = &b->rowspace, c.nzspace = &b->nzspace;
    c.colnamespace = &b->colnamespace, c.rownamespace = &b->rownamespace;
    c.ctype = &b->ctype;
    c.numsos = &b->numsos, c.numsosnz = &b->numsosnz;
    c.sostype = &b->sostype, c.sosbeg = &b->sosbeg, c.sosind = &b->sosind, c.soswt = &b->soswt;
    c.qbeg = &b->qbeg, c.qcnt = &b->qcnt, c.qind = &b->qind, c.qval = &b->qval;
    c.qspace = &b->qspace;
    c.qcset = &b->qcset;
}

int read_mps(Environment *env, const char *filename, ReadBundle *b) {
    MpsCells c = {};
    point_cells(c, b);
    c.rngval = &b->arr.rngval;
    c.probname = &b->probname, c.rngname = &b->rngname, c.bndname = &b->bndname;
    return mps_read_core(env, filename, &c);
}

int read_lp(Environment *env, int reserved, const char *filename, ReadBundle *b) {
    (void)reserved;   // the prompt channel of an interactive read: none here
    LpReadCells c = {};
    point_cells(c, b);
    c.usercuts = &b->user_cuts, c.lazycons = &b->lazy_constraints;
    return lpf_read_core(env, nullptr, filename, &c);
}

// A SAV file: its arrays move into the bundle; pools and basis stay in b->sav.
int read_sav(Environment *env, const char *filename, ReadBundle *b) {
    SavData &d = b->sav;
    const LpSettings *s = env->lp_settings;
    const SavSpare spare = {s->colgrowth, s->rowgrowth, s->nzgrowth, true};
    int status = sav_read_core(env, filename, &d, spare);
    if (status) return status;
    b->ncols = d.ncols, b->nrows = d.nrows, b->objsen = d.objsen;
    b->colspace = d.colspace, b->rowspace = d.rowspace, b->nzspace = d.nzspace;
    b->colnamespace = d.colnamespace, b->rownamespace = d.rownamespace;
    b->arr.col_room = d.colroom, b->arr.row_room = d.rowroom, b->arr.nz_room = d.nzroom;
    ReaderArrays &a = b->arr;
    a.obj = std::exchange(d.obj, nullptr), a.rhs = std::exchange(d.rhs, nullptr);
    a.sense = std::exchange(d.sense, nullptr), a.matbeg = std::exchange(d.matbeg, nullptr);
    a.matcnt = std::exchange(d.matcnt, nullptr), a.matind = std::exchange(d.matind, nullptr);
    a.matval = std::exchange(d.matval, nullptr), a.lb = std::exchange(d.lb, nullptr);
    a.ub = std::exchange(d.ub, nullptr), a.rngval = std::exchange(d.rngval, nullptr);
    b->objname = std::exchange(d.objname, nullptr);
    a.colname = std::exchange(d.colname, nullptr), a.colstore = std::exchange(d.colstore, nullptr);
    a.rowname = std::exchange(d.rowname, nullptr), a.rowstore = std::exchange(d.rowstore, nullptr);
    a.colstore_room = d.colstore_room, a.rowstore_room = d.rowstore_room;
    b->ctype = std::exchange(d.ctype, nullptr);
    b->numsos = d.numsos, b->numsosnz = d.numsosnz;
    b->sostype = std::exchange(d.sostype, nullptr), b->sospri = std::exchange(d.sospri, nullptr);
    b->sosbeg = std::exchange(d.sosbeg, nullptr), b->sosind = std::exchange(d.sosind, nullptr);
    b->soswt = std::exchange(d.soswt, nullptr);
    b->qbeg = std::exchange(d.qmatbeg, nullptr), b->qcnt = std::exchange(d.qmatcnt, nullptr);
    b->qind = std::exchange(d.qmatind, nullptr), b->qval = std::exchange(d.qmatval, nullptr);
    b->qnz = b->qspace = d.qnz;
    b->qcset = std::exchange(d.qcset, nullptr);
    return 0;
}

int read_par(Environment *env, const char *filename, ReadBundle *b) {
    ReaderArrays &a = b->arr;
    ParCells c = {&b->ncols, &b->nrows, &b->objsen, &a.obj, &a.rhs, &a.sense, &a.matbeg,
                  &a.matcnt, &a.matind, &a.matval, &a.lb, &a.ub, &b->colspace,
                  &b->rowspace, &b->nzspace, &b->ctype};
    return par_read_core(env, filename, c);
}

// A basis the file carries is installed when it fits; it never fails the read.
void install_file_basis(Environment *env, Problem *lp, const ReadBundle &b) {
    if (!b.sav.cstat || !b.sav.rstat) return;
    if (lp_copy_base(env, lp, b.sav.cstat, b.sav.rstat)) {
        msg_print(env->chan_warning, "Warning:  File contains basis.  Basis not loaded.\n");
        return;
    }
    msg_print(env->chan_warning, "Warning:  File contains basis.  Basis is loaded.\n");
    if (env->lp_settings->advind == 0)
        msg_print(env->chan_warning, "Warning:  Advanced indicator is not set.\n");
}

// The model of the bundle built into next, a new problem, through the model's copy functions.
// The binary and set-partitioning readers check counts, begins and indices; the matrix lists
// are also checked for repeated entries, as DATACHECK would, whatever it says. The problem
// takes over the arrays that have the room it needs instead of copying them. 0, or a status
// already reported.
int build_model(Environment *env, Problem *next, ReadBundle &b, char type) {
    const bool check_lists = type == FILE_TYPE_SAV || type == FILE_TYPE_PAR;
    int status = err_finish(env, lp_copy_lp_from_reader(env, next, b.ncols, b.nrows, b.objsen,
                                                        &b.arr, check_lists));
    if (!status) lp_take_obj_name(next, &b.objname);
    if (!status && b.ctype) status = err_finish(env, mip_copy_ctype(env, next, b.ctype));
    if (!status && b.numsos > 0)
        status = err_finish(env, mip_copy_read_sos(env, next, b.numsos, b.numsosnz, b.sostype,
                                                   b.sospri, b.sosbeg, b.sosind, b.soswt));
    const struct {
        RowPoolKind kind;
        const LpRowSet *rows;
    } pools[] = {{RowPoolKind::UserCuts, b.user_cuts},
                 {RowPoolKind::LazyConstraints, b.lazy_constraints}};
    for (const auto &p : pools) {
        if (status || !p.rows || p.rows->count < 1) continue;
        status = err_finish(env, mip_rowpool_append(env, next, p.kind, p.rows->count, p.rows->nz,
                                                    p.rows->rhs, p.rows->sense, p.rows->begin,
                                                    p.rows->ind, p.rows->val));
    }
    const struct {
        RowPoolKind kind;
        const UserRowPool *rows;
    } sav_pools[] = {{RowPoolKind::UserCuts, b.sav.user_cuts},
                     {RowPoolKind::LazyConstraints, b.sav.lazy_constraints}};
    for (const auto &p : sav_pools) {
        if (status || !p.rows || p.rows->rcnt < 1) continue;
        status = err_finish(env, mip_rowpool_append(env, next, p.kind, p.rows->rcnt,
                                                    p.rows->nzcnt, p.rows->rhs, p.rows->sense,
                                                    p.rows->beg, p.rows->ind, p.rows->val));
    }
    if (!status && b.qnonzeros() > 0)
        status = err_finish(env, qp_copy_quad(env, next, b.qbeg, b.qcnt, b.qind, b.qval));
    else if (!status && !b.qbeg && b.qval && b.qnz > 0)
        status = err_finish(env, qp_copy_qpsep(env, next, b.qval));
    // The problem takes the quadratic constraints read; its type follows them.
    if (!status && b.qcset) {
        next->qconstrs = b.qcset;
        b.qcset = nullptr;
        lp_note_change_now(env, next, ChangeCode::QuadraticConstraintsChanged);
        lp_set_type_from_data(next);
    }
    return status;
}

}  // namespace

int rd_readcopy_build(Environment *env, int reserved, Problem *lp, const char *filename,
                      char type) {
    const LpSettings *s = env->lp_settings;
    // The spare room the growth parameters ask for, in 64 bits: room beyond what the reader's
    // arrays and name stores can hold is refused before anything is allocated.
    const int64_t colnamespace = int64_t{kNameBytesPerItem} * s->colgrowth;
    const int64_t rownamespace = int64_t{kNameBytesPerItem} * s->rowgrowth;
    if (s->colgrowth > kMpsColLimit || s->rowgrowth > kMpsRowLimit ||
        s->nzgrowth > kMpsNzLimit || colnamespace > INT32_MAX || rownamespace > INT32_MAX) {
        int status = Err::ProblemTooLarge;
        err_report(env, &status);
        return status;
    }
    ReadBundle b;
    b.colspace = s->colgrowth;
    b.rowspace = s->rowgrowth;
    b.nzspace = s->nzgrowth;
    b.colnamespace = static_cast<int>(colnamespace);
    b.rownamespace = static_cast<int>(rownamespace);
    b.qspace = type == FILE_TYPE_PAR ? 0 : env->qp_settings->qpnzgrowth;

    int status = 0;
    switch (type) {
    case FILE_TYPE_MPS:
        status = read_mps(env, filename, &b);
        break;
    case FILE_TYPE_LP:
        status = read_lp(env, reserved, filename, &b);
        break;
    case FILE_TYPE_SAV:
        status = read_sav(env, filename, &b);
        break;
    case FILE_TYPE_PAR:
        status = read_par(env, filename, &b);
        break;
    default:
        status = QVRERR_BAD_FILETYPE;
        break;
    }
    if (status) {
        if (status > 0) err_report(env, &status);   // prints it once
        return status < 0 ? -status : status;
    }

    // Column types that say nothing keep the problem continuous.
    if (b.numsos == 0 && type != FILE_TYPE_SAV) {
        bool continuous = true;
        for (int j = 0; b.ctype && j < b.ncols && continuous; ++j) continuous = b.ctype[j] == 'C';
        if (continuous) b.drop_integer_data();
    }

    // The model is built in a problem of its own, step by step, and takes the place of the
    // problem's model in one step once all of it stands: a read that fails at any step, for
    // memory too, leaves the problem exactly as it was. Each step's failure is reported at
    // once; the status goes on as a reported one.
    Problem *next = lp_create(env, &status, "");
    status = err_finish(env, status);
    if (!status) status = build_model(env, next, b, type);
    if (status) {
        lp_free_problem(env, &next);
        return status;
    }
    lp_install_model(env, lp, &next);
    install_file_basis(env, lp, b);
    return 0;
}

int rd_read_copy_prob(Environment *env, Problem *lp, const char *filename, const char *filetype) {
    int status = 0;
    char type = 0;
    char *copy = nullptr;
    if (!filename) {
        status = QVRERR_NULL_POINTER;
        goto done;
    }
    if (filetype)
        type = rd_type_from_string(filetype);
    else if (!(type = rd_type_from_suffix(filename)))
        status = rd_type_from_content(env, filename, &type);
    if (status) goto done;
    copy = mem_strdup(filename);
    if (!copy) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    status = rd_readcopy_build(env, 0, lp, filename, type);
    if (status) {
        status = -status;   // already reported
        goto done;
    }
    mem_free(&lp->data->name);
    lp->data->name = copy;
    copy = nullptr;
done:
    mem_free(&copy);
    return status;
}
