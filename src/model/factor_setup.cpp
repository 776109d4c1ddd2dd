// Set-up of a problem's LU factor before a simplex run or a basis installation: the
// refactorisation interval, the room reserved for update etas and spare U entries, and the
// factor record itself.
#include <algorithm>

#include "env/env.h"
#include "env/params.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/lu_factor.h"
#include "model/model.h"

void lp_get_refactor_interval(const Environment *env, int, int *interval, int *automatic) {
    int reinv = run_lp(env)->reinv;
    if (reinv != 0) {
        *interval = reinv - 1;
        *automatic = 0;
        return;
    }
    // Automatic: the eta file holds up to REINV's maximum and the update cost model decides
    // when to refactor. REINV's default (0) as capacity would refactor after every update.
    int def = 0, lo = 0, hi = 0;
    prm_info_int(env, 1031, &def, &lo, &hi);
    *interval = hi;
    *automatic = 1;
}

void lp_size_factor_workspace(const Environment *env, Problem *lp) {
    FactorSizing *s = &lp->factor_sizing;
    const int m = lp->data->rows;
    int interval = 0, automatic = 0;
    lp_get_refactor_interval(env, m, &interval, &automatic);
    int room;
    if (automatic) {
        room = m >= 50 ? 5001 : 100 * m + 1;
    } else {
        double full = (double)m * interval + 1.0;
        int cap = full > kLuEntryLimit ? kLuEntryLimit : (int)full;
        room = m >= 50 ? 50 * interval + 1 : cap;
        room = std::min(room, cap);
    }
    if (s->eta_entry_room < room) s->eta_entry_room = room;
    if (s->u_spare_room < room) s->u_spare_room = room;
}

void lp_factor_limits(const Environment *, Problem *lp) {
    LuFactor *f = lp->factor;
    FactorSizing *s = &lp->factor_sizing;
    double full = (double)lp->data->rows * f->etas.capacity + 1.0;
    f->etas.entry_limit = full > kLuEntryLimit ? kLuEntryLimit : (int)full;
    f->u_col_spare_max = kLuEntryLimit;
    // Compared unsigned, as the rooms are counts.
    s->eta_entry_room = (int)std::min((unsigned)s->eta_entry_room, (unsigned)f->etas.entry_limit);
    s->u_spare_room = (int)std::min((unsigned)s->u_spare_room, (unsigned)kLuEntryLimit);
}

int lp_setup_factor(Environment *env, Problem *lp) {
    const int m = lp->data->rows;
    int interval = 0, automatic = 0;
    lp_get_refactor_interval(env, m, &interval, &automatic);
    lp_size_factor_workspace(env, lp);
    int st = 0;
    LuFactor *f = lp->factor;
    if (lp_has_factor(lp) && run_lp(env)->advind != 0) {
        // The factorisation, its etas and its counters carry over.
        f->early_refactors = 0;
        st = lu_eta_resize_etas(&f->etas, interval, automatic);
        if (!st) {
            lp_factor_limits(env, lp);
            st = lu_eta_resize_entries(&f->etas, lp->factor_sizing.eta_entry_room);
        }
    } else if (f) {
        lp_reset_factor(lp);
        lu_factor_init_header(f, m);
        st = lu_eta_resize_etas(&f->etas, interval, automatic);
        if (!st) {
            lp_factor_limits(env, lp);
            if (f->etas.eta_ind)
                st = lu_eta_resize_entries(&f->etas, lp->factor_sizing.eta_entry_room);
        }
        lu_eta_reset(&f->etas);
    } else {
        st = lu_factor_create(m, interval, automatic, &lp->factor);
        if (!st) {
            lp_factor_limits(env, lp);
            lu_eta_reset(&lp->factor->etas);
        }
    }
    if (st) lp_free_factor(lp);
    lp_sync_simplex_view(lp);
    return st;
}
