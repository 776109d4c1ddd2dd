// The restart file of a problem: saved by the simplex drivers every BASINTERVAL iterations and
// after running out of memory, loaded by the optimiser workers when XXXIND asks for it. Writer
// and loader build the same name, the stem of the problem name followed by ".xxx", so that a
// problem read from "model.mps" saves and finds "model.xxx".
//
// The name is built in a bounded buffer and the file is opened directly, never through a
// command interpreter; a problem name too long for the buffer skips the save or the load.
#include <cstring>

#include "env/channels.h"
#include "env/default_names.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/model.h"
#include "model/start.h"
#include "model/sub_records.h"
#include "linalg/indexed_list.h"
#include "simplex/basis_file.h"
#include "simplex/run_setup.h"

namespace {

constexpr int kRestartNameSize = 1024;   // bytes of a restart-file name, terminator included
constexpr char kRestartSuffix[] = ".xxx";

}  // namespace

int spx_restart_file_name(const char *problem_name, char *out, int size) {
    const int suffix = static_cast<int>(sizeof kRestartSuffix) - 1;
    if (size <= 0) return -1;
    out[0] = '\0';
    if (!problem_name || size <= suffix) return -1;
    if (spx_basis_file_stem(out, static_cast<size_t>(size - suffix), problem_name)) return -1;
    std::strcat(out, kRestartSuffix);
    return 0;
}

void bas_write_restart(Environment *env, Problem *lp, int kind) {
    char name[kRestartNameSize];
    if (spx_restart_file_name(lp->data->name, name, sizeof name)) return;
    if (kind == RESTART_RECOVERY) {
        if (bas_write_stored(env, lp, name) == 0)
            msg_print(env->chan_results, "Basis recovery file written to '%s'.\n", name);
        return;
    }
    if (bas_write_from_solver(env, lp, name) != 0) return;
    if (lp_soln_has_psuperbasics(lp))
        msg_print(env->chan_results, "Superbasis written to file '%s'.\n", name);
    else
        msg_print(env->chan_results, "Basis written to file '%s'.\n", name);
}

void spx_save_recovery_basis(Environment *env, Problem *lp, bool clear_superbasics) {
    lp_free_simplex_work(lp);
    lp_free_factor(lp);
    if (spx_start_from_previous(env, lp, nullptr) != 0) return;
    if (clear_superbasics) svec_list_clear(&lp->solution->psb_list);
    bas_write_restart(env, lp, RESTART_RECOVERY);
}

int bas_load_restart(Environment *env, Problem *lp, int mode) {
    const LpData *d = lp->data;
    const int n = d->cols, m = d->rows;
    char **colnames = d->colnames, **rownames = d->rownames;
    char **made_cols = nullptr, **made_rows = nullptr;
    char *col_store = nullptr, *row_store = nullptr;
    int *cstat = alloc_array<int>(n > 0 ? n : 1);
    int *rstat = alloc_array<int>(m > 0 ? m : 1);
    double *xcol = nullptr, *xrow = nullptr;
    char name[kRestartNameSize];
    int status = 0;
    if (!cstat || !rstat) status = QVRERR_NO_MEMORY;
    // Unnamed items carry the default names the writer gave them.
    if (!status && !colnames) {
        int counter = 0;
        status = lp_make_default_names(0, n, &made_cols, 0, &col_store, nullptr, 'x', nullptr,
                                       &counter);
        colnames = made_cols;
    }
    if (!status && !rownames) {
        int counter = 0;
        status = lp_make_default_names(0, m, &made_rows, 0, &row_store, nullptr, 'c', nullptr,
                                       &counter);
        rownames = made_rows;
    }
    if (!status && spx_restart_file_name(d->name, name, sizeof name)) status = QVRERR_NO_FILENAME;
    if (!status)
        status = bas_read_core(env, name, n, m, colnames, rownames, cstat, rstat, &xcol, &xrow,
                               d->sense, BAS_READ_STRICT);
    if (!status) {
        if (!xcol)
            status = lp_install_start(env, lp, cstat, rstat, nullptr, nullptr, nullptr, nullptr,
                                      START_CALLER);
        else if (mode == RESTART_LOAD_DUAL)
            status = Err::SuperbasisNotAllowed;
        else
            status = lp_install_start(env, lp, cstat, rstat, xcol, xrow, nullptr, nullptr,
                                      START_CALLER);
    }
    msg_print(env->chan_results, status ? "Load of restart from file failed.\n"
                                        : "Load of restart from file succeeded.\n");
    mem_free(&cstat);
    mem_free(&rstat);
    mem_free(&xcol);
    mem_free(&xrow);
    mem_free(&made_cols);
    mem_free(&made_rows);
    mem_free(&col_store);
    mem_free(&row_store);
    return status;
}

void bas_restart_as_start(Environment *env, Problem *lp, int mode, bool reduced,
                          RunOptions *run) {
    const LpSettings *ps = &run->lp;
    if (!ps->xxxind) return;
    const bool has_values =
        mode == RESTART_LOAD_DUAL ? lp_start_has_dual(lp) : lp_start_has_primal(lp);
    if (!reduced && ps->advind && (lp_start_has_basis(lp) || has_values)) return;
    if (bas_load_restart(env, lp, mode) == 0) run->lp.advind = 1;
}
