// The parameter tables: every number with its name (empty when hidden), default, bounds and
// field. Named parameters are given by the header's QVR_PARAM_* macros, hidden ones by their
// HiddenParam constants (env/params.h). Ranges: 1001-1087 general and LP, 2000-2072 MIP
// (QVR_PARAM_EFFSLACKIND is numbered in the first range but stored in MipSettings), 3001-3026
// barrier, 5001-5005 network, 4001-4010 quadratic.
// Equal double bounds (0, 0) mean that the value is not range-checked.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/params.h"
#include "env/settings.h"
#include "qovra.h"

// A named parameter's number and name from the one header macro, so that they cannot part.
#define PRM_NAMED(param) param, #param

// Registers numbers 1001 to 1087 and binds each definition to a field of env->lp_settings. That
// structure must be allocated before the call and stay at the same address afterwards, because the
// file reader and writer reach the values through the stored field pointers.
int prm_register_lp(Environment *env) {
    // The range comes first because the definitions below file their entries under these numbers.
    // If it fails, the function returns before it touches a settings field, and any nonzero result
    // is reported as QVRERR_NO_MEMORY.
    if (prm_register_range(env, 1001, 1087)) return QVRERR_NO_MEMORY;
    LpSettings *s = env->lp_settings;
    // Read once, so the thread bound built from it stays fixed for the life of this registration.
    const int ncpu = prm_processor_count();
    // PRM_NAMED supplies two arguments, the number and the name. The # operator takes its operand
    // unexpanded, so the name is the text "QVR_PARAM_ADVIND" although the first argument becomes a
    // number. After them come the default 1, the bounds 0 and 2, the hidden flag 0 and the field.
    // The field must be an int32_t, since the file code casts the pointer to that type.
    prm_define_int(env, PRM_NAMED(QVR_PARAM_ADVIND), 1, 0, 2, 0, &s->advind);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_SIMDISPLAY), 1, 0, 2, 0, &s->simdisplay);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_SCRIND), 0, 0, 1, 0, &s->scrind);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_PERIND), 0, 0, 1, 0, &s->perind);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_PERLIM), 0, 0, 2100000000, 0, &s->perlim);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_PPRIIND), 0, -1, 4, 0, &s->ppriind);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_DPRIIND), 0, 0, 5, 0, &s->dpriind);
    // A hidden parameter passes an empty name and the flag 1, so write_entry prints its number as
    // the key. With the default 2, a value of 3 is written to a parameter file and a value of 2 is
    // left out.
    prm_define_int(env, kHiddenSpxBatchPass, "", 2, 0, 3, 1, &s->spx_batch_pass);
    prm_define_int(env, kHiddenRatioNoSparsity, "", 0, 0, 1, 1, &s->ratio_no_sparsity);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_CRAIND), 1, -1, 1, 0, &s->craind);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_IISIND), 0, 0, 1, 0, &s->iisind);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_SCAIND), 0, -1, 1, 0, &s->scaind);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_PRECOMPRESS), 0, -1, 1, 0, &s->precompress);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_PREIND), 1, 0, 1, 0, &s->preind);
    // The default -1 is also the minimum. When "-1" comes from a file it raises no non-integral
    // warning, because parse_param_line looks for '.' and '-' only from the second character on.
    prm_define_int(env, PRM_NAMED(QVR_PARAM_PREPASS), -1, -1, 2100000000, 0, &s->prepass);
    // A file value of "3.7" is read as 3, since strtol stops at the point. The point triggers the
    // warning, and 3 then passes the bounds 0 to 3.
    prm_define_int(env, PRM_NAMED(QVR_PARAM_REDUCE), 3, 0, 3, 0, &s->reduce);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_PRELINEAR), 1, 0, 1, 0, &s->prelinear);
    prm_define_int(env, kHiddenKnapsack, "", 0, 0, 1, 1, &s->knapsack_on);
    prm_define_int(env, kHiddenSingletonPrices, "", 0, 0, 1, 1, &s->singleton_prices_on);
    prm_define_int(env, kHiddenLoadBounds, "", 0, 0, 1, 1, &s->load_bounds);
    prm_define_int(env, kHiddenRowCancel, "", 1, 0, 1, 1, &s->row_cancel_on);
    prm_define_int(env, kHiddenCoefStrengthen, "", 1, 0, 1, 1, &s->coef_strengthen_on);
    prm_define_int(env, kHiddenDropEmptyQuad, "", 1, 0, 1, 1, &s->drop_empty_quad);
    prm_define_int(env, kHiddenCliqueRows, "", 1, 0, 1, 1, &s->clique_rows_on);
    prm_define_int(env, kHiddenTrackChanges, "", 1, 0, 1, 1, &s->track_changes_on);
    prm_define_int(env, kHiddenRangedRowPairs, "", 0, 0, 1, 1, &s->ranged_row_pairs_on);
    prm_define_int(env, kHiddenAggAllRows, "", 1, 0, 1, 1, &s->agg_all_rows);
    prm_define_int(env, kHiddenPresolveRetry, "", 0, 0, 2, 1, &s->presolve_retry);
    // Double parameters take the same argument order, but the field must be a double, as the file
    // code reads it through a double pointer. The minimum 1e-10 keeps zero out.
    prm_define_dbl(env, kHiddenAggPivotTol, "", 0.05, 1e-10, 0.99, 1, &s->agg_pivot_tol);
    prm_define_dbl(env, kHiddenAggGrowthLimit, "", 1e9, 10.0, 1e75, 1, &s->agg_growth_limit);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_AGGIND), -1, -1, 2100000000, 0, &s->aggind);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_DEPIND), -1, -1, 3, 0, &s->depind);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_PREDUAL), 0, -1, 1, 0, &s->predual);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_PREDISP), 1, 0, 1, 0, &s->predisp);
    prm_define_dbl(env, kHiddenPrePoolFraction, "", 0.1, 0.001, 1.0, 1, &s->pre_pool_fraction);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_XXXIND), 0, 0, 1, 0, &s->xxxind);
    prm_define_int(env, kHiddenLongStepMode, "", -1, -1, 2, 1, &s->long_step_mode);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_FINALFACTOR), 1, 0, 1, 0, &s->finalfactor);
    prm_define_int(env, kHiddenSpxEarlyAccept, "", 0, 0, 2, 1, &s->spx_early_accept);
    // The bounds start at 1, so 0 is refused here, unlike for the on/off switches around it.
    prm_define_int(env, PRM_NAMED(QVR_PARAM_NETFIND), 2, 1, 3, 0, &s->netfind);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_AGGFILL), 10, 0, 2100000000, 0, &s->aggfill);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_REINV), 0, 0, 10000, 0, &s->reinv);
    // The default equals the maximum, so a file carries this parameter only when the limit was
    // lowered. Two checks apply to a file value: 2147483647 still parses as an int but exceeds the
    // bound 2100000000, while 5000000000 already fails in parse_int.
    prm_define_int(env, PRM_NAMED(QVR_PARAM_ITLIM), 2100000000, 0, 2100000000, 0, &s->itlim);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_BASINTERVAL), 2100000000, 1, 2100000000, 0,
                   &s->basinterval);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_SINGLIM), 10, 0, 2100000000, 0, &s->singlim);
    // The default 1e-13 lies below the minimum 1e-10, so it can be in force but cannot be given
    // through a checked set. This is a case where parse_param_line has to put the old value back
    // directly: a checked set of 1e-13 would be refused.
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_SINGTOL), 1e-13, 1e-10, 0.9, 0, &s->singtol);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_PRICELIM), 0, 0, 2100000000, 0, &s->pricelim);
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_EPOPT), 1e-6, 1e-9, 0.1, 0, &s->epopt);
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_EPRHS), 1e-6, 1e-9, 0.1, 0, &s->eprhs);
    // The lower bound is 1e-10, ten times smaller than the 1e-9 of QVR_PARAM_EPOPT and
    // QVR_PARAM_EPRHS, so 5e-10 is accepted here and refused there.
    prm_define_dbl(env, kHiddenAdaptiveOptTol, "", 1e-6, 1e-10, 0.1, 1, &s->adaptive_opt_tol);
    prm_define_dbl(env, kHiddenAdaptiveFeasTol, "", 1e-6, 1e-10, 0.1, 1, &s->adaptive_feas_tol);
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_EPMRK), 0.01, 0.0001, 0.99999, 0, &s->epmrk);
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_EPPER), 1e-6, 1e-8, 1e75, 0, &s->epper);
    // Here 1e75 is both default and maximum. A file value such as 1e400 reads as an infinity and
    // is then refused, because it lies above the bound.
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_TILIM), 1e75, 0.0, 1e75, 0, &s->tilim);
    // The bounds 0, 0 switch the range check off; they do not confine the value to zero. Both this
    // default of 1e75 and the -1e75 of the next parameter lie outside them, and a value such as -5
    // is accepted.
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_OBJULIM), 1e75, 0.0, 0.0, 0, &s->objulim);
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_OBJLLIM), -1e75, 0.0, 0.0, 0, &s->objllim);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_SIFTDISPLAY), 1, 0, 2, 0, &s->siftdisplay);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_SIFTITLIM), 2100000000, 0, 2100000000, 0,
                   &s->siftitlim);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_SIFTALG), 0, 0, 4, 0, &s->siftalg);
    // This parameter and the five after it share the upper bound 268435450, well under the
    // 2100000000 used for other counts. A value of 300000000 is fine for QVR_PARAM_AGGFILL but
    // refused here.
    prm_define_int(env, PRM_NAMED(QVR_PARAM_ROWREADLIM), 4000, 0, 268435450, 0, &s->rowreadlim);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_COLREADLIM), 12000, 0, 268435450, 0, &s->colreadlim);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_NZREADLIM), 60000, 0, 268435450, 0, &s->nzreadlim);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_ROWGROWTH), 100, 0, 268435450, 0, &s->rowgrowth);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_COLGROWTH), 100, 0, 268435450, 0, &s->colgrowth);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_NZGROWTH), 500, 0, 268435450, 0, &s->nzgrowth);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_DATACHECK), 0, 0, 1, 0, &s->datacheck);
    // The minimum 1.1 keeps the value strictly above 1, so neither 1 nor a fraction can be set
    // through a checked call.
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_RFILEMUL), 3.0, 1.1, 1e75, 0, &s->rfilemul);
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_CFILEMUL), 3.0, 1.1, 1e75, 0, &s->cfilemul);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_CLOCKTYPE), 1, 1, 2, 0, &s->clocktype);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_LPMETHOD), 0, 0, 6, 0, &s->lpmethod);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_QPMETHOD), 0, 0, 6, 0, &s->qpmethod);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_REVERSEIND), 0, 0, 1, 0, &s->reverseind);
    // The upper bound depends on the machine. A file written with 8 threads fails to parse where
    // the processor count is 4, and since prm_read_file resets nothing until parsing succeeds, the
    // other values in that file are not applied either.
    prm_define_int(env, PRM_NAMED(QVR_PARAM_THREADS), 1, 1, ncpu, 0, &s->threads);
    prm_define_int(env, kHiddenParamEcho, "", 0, 0, 1, 1, &s->param_echo);
    // The field is passed without an address operator because write_entry treats the storage
    // pointer as the characters themselves. A string has no numeric bounds, so the hidden flag
    // follows the default directly.
    prm_define_str(env, PRM_NAMED(QVR_PARAM_WORKDIR), ".", 0, s->workdir);
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_WORKMEM), 128.0, 0.0, 1e75, 0, &s->workmem);
    prm_define_int(env, kHiddenSubmipInfoCallback, "", 0, 0, 1, 1, &s->submip_info_callback);
    prm_define_int(env, kHiddenZeroObjStart, "", 0, 0, 1, 1, &s->zero_obj_start);
    prm_define_int(env, kHiddenLpWriteZeroCoefs, "", 0, 0, 1, 1, &s->lp_write_zero_coefs);
    prm_define_int(env, kHiddenReservedSwitch, "", 0, 0, 1, 1, &s->reserved_switch);
    // The bounds are symmetric but narrower than an int: -2147483648 parses and is then refused.
    prm_define_int(env, kHiddenReservedInt, "", 0, -2100000000, 2100000000, 1, &s->reserved_int);
    // These bounds differ, so the value is range-checked, unlike a double registered with 0, 0.
    prm_define_dbl(env, kHiddenReservedDbl, "", 0.0, -1e75, 1e75, 1, &s->reserved_dbl);
    // These pointers have no registry entry, so a parameter file can neither hold nor change them.
    // They are cleared here by hand, and calling this function again would drop whatever had been
    // set.
    s->lp_cb_handle = nullptr;
    s->lp_cb_fn = nullptr;
    s->stop_cell = nullptr;
    return 0;
}

// Does for env->mip_settings what prm_register_lp does for the LP fields, under numbers 2000 to
// 2072. It must run after prm_register_lp, because one of its parameters is numbered in that
// function's range.
int prm_register_mip(Environment *env) {
    if (prm_register_range(env, 2000, 2072)) return QVRERR_NO_MEMORY;
    MipSettings *s = env->mip_settings;
    const int ncpu = prm_processor_count();
    prm_define_int(env, PRM_NAMED(QVR_PARAM_AGGCUTLIM), 3, 0, 2100000000, 0, &s->aggcutlim);
    prm_define_int(env, kHiddenLazyRootLp, "", 0, 0, 1, 1, &s->lazy_root_lp);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_BBINTERVAL), 7, 0, 2100000000, 0, &s->bbinterval);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_BRDIR), 0, -1, 1, 0, &s->brdir);
    prm_define_int(env, kHiddenDominatedCols, "", 1, -1, 1, 1, &s->dominated_cols_on);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_COVERS), 0, -1, 2, 0, &s->covers);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_CLIQUES), 0, -1, 2, 0, &s->cliques);
    prm_define_dbl(env, kHiddenCliqueBudgetFactor, "", 1.0, 0.0, 1e75, 1, &s->clique_budget_factor);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_CUTPASS), 0, -1, 2100000000, 0, &s->cutpass);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_DISJCUTS), 0, -1, 3, 0, &s->disjcuts);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_DIVETYPE), 0, 0, 3, 0, &s->divetype);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_FLOWCOVERS), 0, -1, 2, 0, &s->flowcovers);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_FLOWPATHS), 0, -1, 2, 0, &s->flowpaths);
    // Zero is refused because the minimum is 1, while QVR_PARAM_FRACPASS just below accepts 0 and
    // has it as default.
    prm_define_int(env, PRM_NAMED(QVR_PARAM_FRACCAND), 200, 1, 2100000000, 0, &s->fraccand);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_FRACCUTS), 0, -1, 2, 0, &s->fraccuts);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_FRACPASS), 0, 0, 2100000000, 0, &s->fracpass);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_GUBCOVERS), 0, -1, 2, 0, &s->gubcovers);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_IMPLBD), 0, -1, 2, 0, &s->implbd);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_HEURFREQ), 0, -1, 2100000000, 0, &s->heurfreq);
    prm_define_int(env, kHiddenThreadNoRins, "", 0, 0, 1, 1, &s->thread_no_rins);
    prm_define_int(env, kHiddenSubmipNoIncumbentFreq, "", 0, -1, 2100000000, 1,
                   &s->submip_no_incumbent_freq);
    prm_define_int(env, kHiddenLocalBranchPolish, "", 0, 0, 1, 1, &s->local_branch_polish);
    prm_define_int(env, kHiddenLocalBranchDistance, "", 10, 1, 2100000000, 1,
                   &s->local_branch_distance);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_LOCALCOVERS), -1, -1, 2, 0, &s->localcovers);
    prm_define_int(env, kHiddenRootSubmipSecond, "", 0, 0, 1, 1, &s->root_submip_second);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_MIPDISPLAY), 2, 0, 5, 0, &s->mipdisplay);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_MIPINTERVAL), 100, 1, 2100000000, 0, &s->mipinterval);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_MIPCBREDLP), 1, 0, 1, 0, &s->mipcbredlp);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_MIPEMPHASIS), 0, 0, 4, 0, &s->mipemphasis);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_MIPSTART), 0, 0, 1, 0, &s->mipstart);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_MIRCUTS), 0, -1, 2, 0, &s->mircuts);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_STARTALG), 0, 0, 6, 0, &s->startalg);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_NODEFILEIND), 1, 0, 3, 0, &s->nodefileind);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_NODELIM), 2100000000, 0, 2100000000, 0, &s->nodelim);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_PRESLVND), 0, -1, 1, 0, &s->preslvnd);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_NODESEL), 1, 0, 3, 0, &s->nodesel);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_MIPORDIND), 1, 0, 1, 0, &s->mipordind);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_MIPORDTYPE), 0, 0, 3, 0, &s->mipordtype);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_PROBE), 0, -1, 3, 0, &s->probe);
    prm_define_int(env, kHiddenSubmipNodeFreq, "", -1, -1, 2100000000, 1, &s->submip_node_freq);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_RINSHEUR), 0, -1, 2100000000, 0, &s->rinsheur);
    // The limit must be at least 1, whereas QVR_PARAM_NODELIM above accepts 0.
    prm_define_int(env, PRM_NAMED(QVR_PARAM_INTSOLLIM), 2100000000, 1, 2100000000, 0,
                   &s->intsollim);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_STRONGCANDLIM), 10, 1, 2100000000, 0,
                   &s->strongcandlim);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_STRONGITLIM), 0, 0, 2100000000, 0, &s->strongitlim);
    // The minimum is 1, as for QVR_PARAM_THREADS, and the upper bound again follows the processor
    // count of the running machine.
    prm_define_int(env, PRM_NAMED(QVR_PARAM_STRONGTHREADLIM), 1, 1, ncpu, 0, &s->strongthreadlim);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_SUBALG), 0, 0, 5, 0, &s->subalg);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_SUBMIPNODELIM), 500, 1, 2100000000, 0,
                   &s->submipnodelim);
    // Unlike QVR_PARAM_THREADS, this accepts 0 and defaults to it, so code reading the field must
    // expect a zero.
    prm_define_int(env, PRM_NAMED(QVR_PARAM_MIPTHREADS), 0, 0, ncpu, 0, &s->mipthreads);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_VARSEL), 0, -1, 4, 0, &s->varsel);
    prm_define_int(env, kHiddenRootSubmipNoIncumbent, "", 0, 0, 1, 1, &s->root_submip_no_incumbent);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_COEREDIND), 2, 0, 2, 0, &s->coeredind);
    // The number belongs to the range 1001 to 1087, so the entry sits among the LP parameters and
    // is written with them, while the field lives in MipSettings. Both structures must therefore
    // exist as long as the registry uses them.
    prm_define_int(env, PRM_NAMED(QVR_PARAM_EFFSLACKIND), 0, 0, 2, 0, &s->effslackind);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_BNDSTRENIND), -1, -1, 1, 0, &s->bndstrenind);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_SYMMETRY), 0, 0, 1, 0, &s->symmetry);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_RELAXPREIND), 0, 0, 1, 0, &s->relaxpreind);
    prm_define_int(env, kHiddenNodeLpFromScratch, "", 0, 0, 1, 1, &s->node_lp_from_scratch);
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_TRELIM), 1e75, 0.0, 1e75, 0, &s->trelim);
    // Bounds 0, 0 leave this value and the next one unchecked, so the defaults -1e75 and 1e75 can
    // be replaced by numbers of either sign.
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_CUTLO), -1e75, 0.0, 0.0, 0, &s->cutlo);
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_CUTUP), 1e75, 0.0, 0.0, 0, &s->cutup);
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_EPAGAP), 1e-6, 0.0, 1e20, 0, &s->epagap);
    // The value is limited to 0 through 1, so one percent is given as 0.01 and an entry of 5 is
    // refused.
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_EPGAP), 0.0001, 0.0, 1.0, 0, &s->epgap);
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_EPINT), 1e-5, 0.0, 1.0, 0, &s->epint);
    // Default and both bounds are 0, yet any magnitude is accepted because equal bounds mean no
    // check. QVR_PARAM_RELOBJDIF below has the same default but is held to 0 through 1.
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_OBJDIF), 0.0, 0.0, 0.0, 0, &s->objdif);
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_RELOBJDIF), 0.0, 0.0, 1.0, 0, &s->relobjdif);
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_BTTOL), 0.9999, 0.0, 1.0, 0, &s->bttol);
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_CUTSFACTOR), 4.0, 0.0, 1e75, 0, &s->cutsfactor);
    s->info_cb_handle = nullptr;
    s->info_cb_fn = nullptr;
    // In a chained assignment each member receives the value of the one to its right, so the
    // members of one chain need compatible pointer types. A callback with a different signature
    // needs a statement of its own.
    s->branch_cb_fn = s->branch_nosol_cb_fn = s->cut_cb_fn = s->node_cb_fn = nullptr;
    s->heuristic_cb_fn = s->incumbent_cb_fn = s->solve_cb_fn = s->delete_node_cb_fn = nullptr;
    s->branch_cb_handle = s->branch_nosol_cb_handle = s->cut_cb_handle = nullptr;
    s->node_cb_handle = s->heuristic_cb_handle = s->incumbent_cb_handle = nullptr;
    s->solve_cb_handle = s->delete_node_cb_handle = nullptr;
    return 0;
}

// Registers 3001 to 3026 against env->bar_settings, which must already be allocated. It clears no
// callback pointers, so the definitions are all it sets up.
int prm_register_barrier(Environment *env) {
    if (prm_register_range(env, 3001, 3026)) return QVRERR_NO_MEMORY;
    BarrierSettings *s = env->bar_settings;
    const int ncpu = prm_processor_count();
    prm_define_int(env, PRM_NAMED(QVR_PARAM_BARORDER), 0, 0, 3, 0, &s->barorder);
    // The minimum 1e-12 rules out 0, so the tolerance stays positive when set through a checked
    // call.
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_BAREPCOMP), 1e-8, 1e-12, 1e75, 0, &s->barepcomp);
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_BARQCPEPCOMP), 1e-6, 1e-12, 1e75, 0, &s->barqcpepcomp);
    // Only the default and the minimum coincide at 0. The maximum 1e18 differs from the minimum,
    // so the range check is active and a negative value is refused.
    prm_define_dbl(env, kHiddenBarPrimalStart, "", 0.0, 0.0, 1e18, 1, &s->bar_primal_start);
    prm_define_dbl(env, kHiddenBarDualStart, "", 0.0, 0.0, 1e18, 1, &s->bar_dual_start);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_BARITLIM), 2100000000, 0, 2100000000, 0, &s->baritlim);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_BARCOLNZ), 0, 0, 2100000000, 0, &s->barcolnz);
    prm_define_int(env, kHiddenBarDenseMinRows, "", 100, 1, 2100000000, 1, &s->bar_dense_min_rows);
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_BAROBJRNG), 1e20, 0.0, 1e75, 0, &s->barobjrng);
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_BARGROWTH), 1e12, 1.0, 1e75, 0, &s->bargrowth);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_BARDISPLAY), 1, 0, 2, 0, &s->bardisplay);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_BARALG), 0, 0, 3, 0, &s->baralg);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_BARMAXCOR), -1, -1, 2100000000, 0, &s->barmaxcor);
    // Accepts 0, its default, up to the processor count. kHiddenBarOrderThreads below follows the
    // same rule, so a file that sets either one may be refused on a machine with fewer processors.
    prm_define_int(env, PRM_NAMED(QVR_PARAM_BARTHREADS), 0, 0, ncpu, 0, &s->barthreads);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_BARCROSSALG), 0, -1, 2, 0, &s->barcrossalg);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_BARSTARTALG), 1, 1, 4, 0, &s->barstartalg);
    prm_define_int(env, kHiddenBarKernel, "", 0, -1, 2, 1, &s->bar_kernel);
    prm_define_int(env, kHiddenBarStallIterations, "", 50, 1, 2100000000, 1,
                   &s->bar_stall_iterations);
    prm_define_int(env, kHiddenBarPanelFactor, "", 0, 0, 1, 1, &s->bar_panel_factor);
    prm_define_int(env, kHiddenBarOrderThreads, "", 0, 0, ncpu, 1, &s->bar_order_threads);
    prm_define_dbl(env, kHiddenBarFactorMemMb, "", 1e75, 0.0, 1e75, 1, &s->bar_factor_mem_mb);
    prm_define_dbl(env, kHiddenBarStepFraction, "", 0.0, 0.0, 1.0, 1, &s->bar_step_fraction);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_BAROOC), 0, 0, 1, 0, &s->barooc);
    return 0;
}

// Registers 5001 to 5005 against env->net_settings, with five definitions for the five numbers.
// Another network parameter would need the range widened first.
int prm_register_network(Environment *env) {
    if (prm_register_range(env, 5001, 5005)) return QVRERR_NO_MEMORY;
    NetSettings *s = env->net_settings;
    prm_define_int(env, PRM_NAMED(QVR_PARAM_NETITLIM), 2100000000, 0, 2100000000, 0, &s->netitlim);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_NETPPRIIND), 0, 0, 3, 0, &s->netppriind);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_NETDISPLAY), 2, 0, 2, 0, &s->netdisplay);
    // The minimum 1e-11 is a hundredth of the 1e-9 set for QVR_PARAM_EPOPT, so 1e-10 is valid here
    // but not there.
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_NETEPOPT), 1e-6, 1e-11, 0.1, 0, &s->netepopt);
    prm_define_dbl(env, PRM_NAMED(QVR_PARAM_NETEPRHS), 1e-6, 1e-11, 0.1, 0, &s->neteprhs);
    // The callback and its handle are not parameters, so they are cleared directly and stay
    // outside parameter files.
    s->net_cb_fn = nullptr;
    s->net_cb_handle = nullptr;
    return 0;
}

// Registers 4001 to 4010 against env->qp_settings. The range spans ten numbers and three are
// defined here.
int qp_register_params(Environment *env) {
    if (prm_register_range(env, 4001, 4010)) return QVRERR_NO_MEMORY;
    QpSettings *s = env->qp_settings;
    prm_define_int(env, PRM_NAMED(QVR_PARAM_QPNZREADLIM), 500, 0, 268435450, 0, &s->qpnzreadlim);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_QPNZGROWTH), 200, 0, 268435450, 0, &s->qpnzgrowth);
    prm_define_int(env, PRM_NAMED(QVR_PARAM_QPMAKEPSDIND), 1, 0, 1, 0, &s->qpmakepsdind);
    return 0;
}
