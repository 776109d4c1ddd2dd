// Reading a model file into an existing problem: the reader of the file's type fills one model
// record, a new problem is built from it, and that model takes the problem's place.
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
#include "model/model_data.h"
#include "model/operations.h"
#include "model/problem.h"
#include "model/quadratic.h"
#include "qovra.h"

namespace {

// The room the growth parameters ask a read to leave behind the arrays of its model.
struct Spaces {
    int cols, rows, nz, colnames, rownames, qnz;
};

// The request of a text file's read: that room and every part of the model.
ReadRequest full_request(const Spaces &z) {
    ReadRequest want = {};
    want.spare_cols = z.cols, want.spare_rows = z.rows, want.spare_nz = z.nz;
    want.spare_colname_bytes = z.colnames, want.spare_rowname_bytes = z.rownames;
    want.spare_qnz = z.qnz;
    want.types = want.quadratic = want.qconstraints = want.pools = true;
    want.sets = SosSection::Read;
    return want;
}

int read_mps(Environment *env, const char *filename, const Spaces &z, ModelData **out) {
    MpsExtras extras = {};
    int status = mps_read_model(env, filename, full_request(z), out, &extras);
    mps_extras_free(&extras);
    return status;
}

// A SAV file: its arrays move into the model.
int read_sav(Environment *env, const char *filename, ModelData *m) {
    SavData d = {};
    const LpSettings *s = env->lp_settings;
    const SavSpare spare = {s->colgrowth, s->rowgrowth, s->nzgrowth, true};
    int status = sav_read_core(env, filename, &d, spare);
    if (status) return status;
    m->cols = d.ncols, m->rows = d.nrows, m->objsen = d.objsen;
    m->col_room = d.colroom, m->row_room = d.rowroom, m->nz_room = d.nzroom;
    m->obj = std::exchange(d.obj, nullptr), m->rhs = std::exchange(d.rhs, nullptr);
    m->sense = std::exchange(d.sense, nullptr), m->matbeg = std::exchange(d.matbeg, nullptr);
    m->matcnt = std::exchange(d.matcnt, nullptr), m->matind = std::exchange(d.matind, nullptr);
    m->matval = std::exchange(d.matval, nullptr), m->lb = std::exchange(d.lb, nullptr);
    m->ub = std::exchange(d.ub, nullptr), m->rngval = std::exchange(d.rngval, nullptr);
    m->objname = std::exchange(d.objname, nullptr);
    m->colname = std::exchange(d.colname, nullptr), m->colstore = std::exchange(d.colstore, nullptr);
    m->rowname = std::exchange(d.rowname, nullptr), m->rowstore = std::exchange(d.rowstore, nullptr);
    m->colstore_room = d.colstore_room, m->rowstore_room = d.rowstore_room;
    m->ctype = std::exchange(d.ctype, nullptr);
    m->numsos = d.numsos, m->numsosnz = d.numsosnz;
    m->sostype = std::exchange(d.sostype, nullptr), m->sospri = std::exchange(d.sospri, nullptr);
    m->sosbeg = std::exchange(d.sosbeg, nullptr), m->sosind = std::exchange(d.sosind, nullptr);
    m->soswt = std::exchange(d.soswt, nullptr);
    m->qbeg = std::exchange(d.qmatbeg, nullptr), m->qcnt = std::exchange(d.qmatcnt, nullptr);
    m->qind = std::exchange(d.qmatind, nullptr), m->qval = std::exchange(d.qmatval, nullptr);
    m->q_room = d.qnz;
    m->qcset = std::exchange(d.qcset, nullptr);
    m->user_cuts = std::exchange(d.user_cuts, nullptr);
    m->lazy_constraints = std::exchange(d.lazy_constraints, nullptr);
    m->cstat = std::exchange(d.cstat, nullptr), m->rstat = std::exchange(d.rstat, nullptr);
    sav_data_free(&d);
    return 0;
}

int read_par(Environment *env, const char *filename, ModelData *m) {
    int colspace = 0, rowspace = 0, nzspace = 0;
    ParCells c = {&m->cols, &m->rows, &m->objsen, &m->obj, &m->rhs, &m->sense, &m->matbeg,
                  &m->matcnt, &m->matind, &m->matval, &m->lb, &m->ub, &colspace,
                  &rowspace, &nzspace, &m->ctype};
    int status = par_read_core(env, filename, c);
    m->col_room = colspace, m->row_room = rowspace, m->nz_room = nzspace;
    return status;
}

// A basis the file carries is installed when it fits; it never fails the read.
void install_file_basis(Environment *env, Problem *lp, const int *cstat, const int *rstat) {
    if (!cstat || !rstat) return;
    if (lp_copy_base(env, lp, cstat, rstat)) {
        msg_print(env->chan_warning, "Warning:  File contains basis.  Basis not loaded.\n");
        return;
    }
    msg_print(env->chan_warning, "Warning:  File contains basis.  Basis is loaded.\n");
    if (env->lp_settings->advind == 0)
        msg_print(env->chan_warning, "Warning:  Advanced indicator is not set.\n");
}

// Column types that say nothing keep a text file's problem continuous: without sets, types
// that are all 'C' go with the set arrays.
void drop_continuous_types(ModelData *m) {
    bool continuous = true;
    for (int j = 0; m->ctype && j < m->cols && continuous; ++j) continuous = m->ctype[j] == 'C';
    if (!continuous) return;
    mem_free(&m->ctype), mem_free(&m->sostype), mem_free(&m->sospri), mem_free(&m->sosbeg);
    mem_free(&m->sosind), mem_free(&m->soswt);
    m->numsosnz = 0;
}

}  // namespace

int rd_readcopy_build(Environment *env, int reserved, Problem *lp, const char *filename,
                      char type) {
    (void)reserved;   // the prompt channel of an interactive LP read: none here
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
    const Spaces spare = {s->colgrowth, s->rowgrowth, s->nzgrowth,
                          static_cast<int>(colnamespace), static_cast<int>(rownamespace),
                          type == FILE_TYPE_PAR ? 0 : env->qp_settings->qpnzgrowth};
    ModelData *m = nullptr;
    int status = model_data_create(&m);
    if (!status) {
        switch (type) {
        case FILE_TYPE_MPS:
            model_data_free(&m);
            status = read_mps(env, filename, spare, &m);
            break;
        case FILE_TYPE_LP:
            model_data_free(&m);
            status = lpf_read_model(env, nullptr, filename, full_request(spare), &m);
            break;
        case FILE_TYPE_SAV:
            status = read_sav(env, filename, m);
            break;
        case FILE_TYPE_PAR:
            status = read_par(env, filename, m);
            break;
        default:
            status = QVRERR_BAD_FILETYPE;
            break;
        }
    }
    if (status) {
        model_data_free(&m);
        if (status > 0) err_report(env, &status);   // prints it once
        return status < 0 ? -status : status;
    }
    if (m->numsos == 0 && type != FILE_TYPE_SAV) drop_continuous_types(m);

    // The model is built in a problem of its own, and takes the place of the problem's model
    // in one step once all of it stands: a read that fails at any step, for memory too, leaves
    // the problem exactly as it was. The basis stays with the reader's record until then.
    int *cstat = std::exchange(m->cstat, nullptr), *rstat = std::exchange(m->rstat, nullptr);
    Problem *next = nullptr;
    status = lp_build_model(env, &m,
                            type == FILE_TYPE_SAV || type == FILE_TYPE_PAR ? ModelChecks::Lists
                                                                           : ModelChecks::Values,
                            &next);
    if (!status) {
        lp_install_model(env, lp, &next);
        install_file_basis(env, lp, cstat, rstat);
    }
    mem_free(&cstat);
    mem_free(&rstat);
    return err_finish(env, status);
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
