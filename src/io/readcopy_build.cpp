// Reading a model file into an existing problem: the reader of the file's type fills one model
// record, a new problem is built from it, and that model takes the problem's place.
#include <cstdint>
#include <utility>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "io/lp_format.h"
#include "io/mps_reader.h"
#include "io/par_read.h"
#include "io/readcopy.h"
#include "io/sav_file.h"
#include "model/growth.h"
#include "model/model.h"
#include "model/model_data.h"
#include "model/operations.h"
#include "solve/problem_life.h"
#include "qovra.h"

namespace {

int read_mps(Environment *env, const char *filename, const ReadRequest &want, ModelData **out) {
    MpsExtras extras = {};
    int status = mps_read_model(env, filename, want, out, &extras);
    mps_extras_free(&extras);
    return status;
}

// A SAV file's model, with the growth parameters' room behind its arrays and name stores.
int read_sav(Environment *env, const char *filename, ModelData **out) {
    const LpSettings *s = run_lp(env);
    SavExtras extras = {};
    int status = sav_read_model(env, filename, {s->colgrowth, s->rowgrowth, s->nzgrowth, true},
                                out, &extras);
    sav_extras_free(&extras);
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
    if (run_lp(env)->advind == 0)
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
    const LpSettings *s = run_lp(env);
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
    // A text file's read leaves that room behind its arrays and keeps every part of the model.
    ReadRequest want = {};
    want.spare_cols = s->colgrowth, want.spare_rows = s->rowgrowth, want.spare_nz = s->nzgrowth;
    want.spare_colname_bytes = static_cast<int>(colnamespace);
    want.spare_rowname_bytes = static_cast<int>(rownamespace);
    want.spare_qnz = env->qp_settings->qpnzgrowth;
    want.types = want.quadratic = want.qconstraints = want.pools = true;
    want.sets = SosSection::Read;
    ModelData *m = nullptr;
    int status = 0;
    switch (type) {
    case FILE_TYPE_MPS:
        status = read_mps(env, filename, want, &m);
        break;
    case FILE_TYPE_LP:
        status = lpf_read_model(env, nullptr, filename, want, &m);
        break;
    case FILE_TYPE_SAV:
        status = read_sav(env, filename, &m);
        break;
    case FILE_TYPE_PAR:
        status = par_read_model(env, filename, &m);
        break;
    default:
        status = QVRERR_BAD_FILETYPE;
        break;
    }
    if (status) {
        model_data_free(&m);
        if (status > 0) err_report(env, &status);   // prints it once
        return status < 0 ? -status : status;
    }
    if (m->numsos == 0 && type != FILE_TYPE_SAV) drop_continuous_types(m);

    // The model is built in a problem of its own, and takes the place of the problem's model
    // in one step once all of it stands: a read that fails at any step, for memory too, leaves
    // the problem exactly as it was. The build frees the record, so the basis a file carries is
    // taken out of it first.
    int *cstat = std::exchange(m->cstat, nullptr), *rstat = std::exchange(m->rstat, nullptr);
    Problem *next = nullptr;
    status = lp_build_model(env, &m,
                            type == FILE_TYPE_SAV || type == FILE_TYPE_PAR ? ModelChecks::Lists
                                                                           : ModelChecks::Values,
                            &next);
    if (!status) {
        lp_install_model(env, lp, next);
        solve_free_problem(env, &next);   // the old model, with its MIP search context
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
