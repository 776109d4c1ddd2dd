// The optimiser drivers as the MIP search's node LP solve calls them.
#include "mip/node_lp_solve.h"
#include "solve/bar_opt.h"
#include "solve/certificates.h"
#include "solve/problem_life.h"
#include "solve/problem_type.h"
#include "solve/sifting.h"
#include "solve/solve.h"
#include "solve/strong_branch.h"
#include "solve/tableau.h"

// Gathers the optimiser drivers into one constant table of function pointers, through which the
// node LP solve calls them.
const NodeLpEngines *solve_node_lp_engines() {
    // Entries fill the fields by position, so their order must follow the declaration of
    // NodeLpEngines.
    static const NodeLpEngines engines = {
        solve_lp_opt, solve_primal_opt, solve_dual_opt, solve_hyb_net_opt,
        bar_optimize, sift_opt,         conc_setup,
        sb_strong_branch_core,
        tab_get_ray_core,
        tab_btran,              tab_get_bhead,
        solve_free_problem,
        solve_mip_opt,          solve_chg_prob_type,
    };
    // The table has static storage: the pointer outlives the call and must not be freed.
    return &engines;
}
