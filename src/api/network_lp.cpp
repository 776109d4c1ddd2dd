// Exports between networks and LPs: the extraction of the network an LP holds, the copy of a
// whole network into an LP with its basis, and the file of an LP's embedded network.
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "io/net_emb_write.h"
#include "model/model.h"
#include "network/network.h"

// colmap receives an entry per arc, at most the LP's columns plus rows; rowmap one per node, at
// most the LP's rows plus one (the dummy node).
extern "C" QVR_API int QVRNETextract(QVRENVptr env, QVRNETptr net, QVRLPptr lp, int *colmap,
                                     int *rowmap) {
    int status = net_check_handles(env, net);
    if (!status && !api_lp_valid(env, lp)) status = QVRERR_NULL_POINTER;
    NetExtractMap *map = nullptr;
    if (!status) map = net_x_map_create(env, &status);
    if (!status) status = net_x_extract(env, map, lp, net, true);
    if (!status && lp_start_has_basis(lp))
        status = net_x_lp_basis_to_net(env, map, lp, net, nullptr, nullptr, nullptr, nullptr);
    if (!status && colmap) {
        for (int a = 0; a < map->arc_count; ++a) colmap[a] = a;
        net_x_colmap_get(map, colmap);
    }
    if (!status && rowmap) net_x_rowmap_get(map, rowmap);
    net_x_map_free(&map);
    // Out of memory anywhere, the network is left empty rather than half built.
    if (status == QVRERR_NO_MEMORY) net_reset(net);
    if (api_lp_valid(env, lp)) solve_apply_effects(env, lp);
    return err_finish(env, status);
}

// Reports nothing itself: a failure of a callee is reported here once and returned negated.
extern "C" QVR_API int QVRcopynettolp(QVRENVptr env, QVRLPptr lp, QVRNETptr net) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!api_lp_valid(env, lp) || !lp_is_single(lp)) return QVRERR_NOT_ONE_PROBLEM;
    if (!net_is_valid(net)) return QVRERR_NULL_POINTER;
    solve_apply_effects(env, lp);
    int status = lp_make_current(env, lp);
    NetExtractMap *map = nullptr;
    if (!status) map = net_x_map_create(env, &status);
    if (!status) status = net_copy_to_lp(env, map, net, lp);
    if (!status && net_has_solution(net))
        status = net_x_net_to_lp(env, map, net, lp, nullptr, nullptr, nullptr, nullptr);
    net_x_map_free(&map);
    solve_apply_effects(env, lp);
    if (status > 0) err_report(env, &status);
    return status > 0 ? -status : status;
}

// Reports nothing itself: its own codes come back as they are, a failure of the extraction or
// the writer negated, already reported.
extern "C" QVR_API int QVRembwrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!api_lp_valid(env, lp)) return QVRERR_NO_PROBLEM;
    solve_apply_effects(env, lp);
    const int status = net_emb_write(env, lp, filename);
    solve_apply_effects(env, lp);
    return status;
}
