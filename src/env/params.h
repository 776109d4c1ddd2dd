// The parameter registry: a description of every parameter number (type, name, default,
// bounds, where its value lives), built once per environment. Values live in the settings
// blocks of env/settings.h. Ranges are registered in the order 1001-1087, 2000-2072,
// 3001-3026, 5001-5005, 4001-4010; every walk over all parameters follows that order.
#pragma once
#include <cstdint>

struct Environment;
struct HashIndex;

enum ParamType : int32_t { PARAM_VACANT = 0, PARAM_INT = 1, PARAM_DBL = 2, PARAM_STR = 3 };

struct ParamEntry {
    int32_t type;              // ParamType; 0 until the number is defined
    const char *name;          // "QVR_PARAM_..."; "" when hidden; NULL when vacant
    int32_t number;
    int32_t int_default, int_min, int_max;   // type 1
    double dbl_default, dbl_min, dbl_max;    // type 2; min == max means "no bound test"
    const char *str_default;   // type 3
    int32_t hidden;            // 1 hidden (no name index entry), 0 named
    void *storage;             // int32_t, double or char[kParamStrSize] inside a settings block
};

constexpr int kParamRanges = 5;
constexpr int kParamStrSize = 512;      // storage of a string parameter, terminator included
constexpr int kParamFirstNumber = 1001; // the exported functions refuse numbers outside
constexpr int kParamLastNumber = 5999;  // [first, last] with QVRERR_BAD_PARAM_NUM

// The hidden parameters: numbered in the ranges of the named ones but absent from the header
// and from the name index. Each is named for the settings field it sets (env/settings.h says
// what reads it).
enum HiddenParam : int {
    kHiddenSpxEarlyAccept = 1017,       // LpSettings::spx_early_accept
    kHiddenPrePoolFraction = 1045,      // LpSettings::pre_pool_fraction
    kHiddenAdaptiveOptTol = 1049,       // LpSettings::adaptive_opt_tol
    kHiddenAdaptiveFeasTol = 1050,      // LpSettings::adaptive_feas_tol
    kHiddenLongStepMode = 1051,         // LpSettings::long_step_mode
    kHiddenSubmipInfoCallback = 1053,   // LpSettings::submip_info_callback
    kHiddenSpxBatchPass = 1054,         // LpSettings::spx_batch_pass
    kHiddenAggPivotTol = 1055,          // LpSettings::agg_pivot_tol
    kHiddenKnapsack = 1059,             // LpSettings::knapsack_on
    kHiddenLoadBounds = 1060,           // LpSettings::load_bounds
    kHiddenAggAllRows = 1061,           // LpSettings::agg_all_rows
    kHiddenRatioNoSparsity = 1068,      // LpSettings::ratio_no_sparsity
    kHiddenSingletonPrices = 1069,      // LpSettings::singleton_prices_on
    kHiddenCoefStrengthen = 1070,       // LpSettings::coef_strengthen_on
    kHiddenRowCancel = 1071,            // LpSettings::row_cancel_on
    kHiddenCliqueRows = 1072,           // LpSettings::clique_rows_on
    kHiddenReservedInt = 1073,          // LpSettings::reserved_int
    kHiddenReservedDbl = 1074,          // LpSettings::reserved_dbl
    kHiddenParamEcho = 1075,            // LpSettings::param_echo
    kHiddenRangedRowPairs = 1079,       // LpSettings::ranged_row_pairs_on
    kHiddenAggGrowthLimit = 1081,       // LpSettings::agg_growth_limit
    kHiddenTrackChanges = 1082,         // LpSettings::track_changes_on
    kHiddenPresolveRetry = 1083,        // LpSettings::presolve_retry
    kHiddenZeroObjStart = 1084,         // LpSettings::zero_obj_start
    kHiddenLpWriteZeroCoefs = 1085,     // LpSettings::lp_write_zero_coefs
    kHiddenDropEmptyQuad = 1086,        // LpSettings::drop_empty_quad
    kHiddenReservedSwitch = 1087,       // LpSettings::reserved_switch
    kHiddenDominatedCols = 2038,        // MipSettings::dominated_cols_on
    kHiddenLazyRootLp = 2057,           // MipSettings::lazy_root_lp
    kHiddenSubmipNodeFreq = 2064,       // MipSettings::submip_node_freq
    kHiddenLocalBranchPolish = 2065,    // MipSettings::local_branch_polish
    kHiddenRootSubmipNoIncumbent = 2066,  // MipSettings::root_submip_no_incumbent
    kHiddenRootSubmipSecond = 2067,     // MipSettings::root_submip_second
    kHiddenSubmipNoIncumbentFreq = 2068,  // MipSettings::submip_no_incumbent_freq
    kHiddenLocalBranchDistance = 2069,  // MipSettings::local_branch_distance
    kHiddenThreadNoRins = 2070,         // MipSettings::thread_no_rins
    kHiddenCliqueBudgetFactor = 2071,   // MipSettings::clique_budget_factor
    kHiddenNodeLpFromScratch = 2072,    // MipSettings::node_lp_from_scratch
    kHiddenBarDualStart = 3001,         // BarrierSettings::bar_dual_start
    kHiddenBarPrimalStart = 3005,       // BarrierSettings::bar_primal_start
    kHiddenBarDenseMinRows = 3015,      // BarrierSettings::bar_dense_min_rows
    kHiddenBarFactorMemMb = 3021,       // BarrierSettings::bar_factor_mem_mb
    kHiddenBarOrderThreads = 3022,      // BarrierSettings::bar_order_threads
    kHiddenBarStallIterations = 3023,   // BarrierSettings::bar_stall_iterations
    kHiddenBarPanelFactor = 3024,       // BarrierSettings::bar_panel_factor
    kHiddenBarStepFraction = 3025,      // BarrierSettings::bar_step_fraction
    kHiddenBarKernel = 3026,            // BarrierSettings::bar_kernel
};
// Never written to or applied from parameter files.
constexpr int kParamNeverInFiles = kHiddenSubmipInfoCallback;

struct ParamRegistry {
    int32_t range_count;               // at most kParamRanges
    int32_t first[kParamRanges];       // first number of each range
    int32_t last[kParamRanges];        // last number of each range
    ParamEntry *entries[kParamRanges]; // entries[r][k] describes number first[r] + k
    HashIndex *name_index;             // over the names of the visible entries
    ParamEntry **visible;              // typed, named entries; the index stores positions here
    int32_t visible_count;
};

int prm_registry_init(Environment *env);
void prm_registry_free(Environment *env);
int prm_init_tables(Environment *env);

int prm_register_range(Environment *env, int first, int last);
// Describe a number of a registered range; no value is stored (the reset to defaults does).
void prm_define_int(Environment *env, int number, const char *name, int def, int min, int max,
                    int hidden, int32_t *storage);
void prm_define_dbl(Environment *env, int number, const char *name, double def, double min,
                    double max, int hidden, double *storage);
void prm_define_str(Environment *env, int number, const char *name, const char *def, int hidden,
                    char *storage);
// Each registers its range, defines its parameters and clears the callback words of its block.
int prm_register_lp(Environment *env);
int prm_register_mip(Environment *env);
int prm_register_barrier(Environment *env);
int prm_register_network(Environment *env);
int qp_register_params(Environment *env);
// Processors of the machine, read once per process; at least 1.
int prm_processor_count();

ParamEntry *prm_find_entry(const Environment *env, int number);
// The status functions below return 0 or a positive code and print nothing.
int prm_get_type(const Environment *env, int number, int *type);
int prm_get_int(const Environment *env, int number, int *value);
int prm_get_dbl(const Environment *env, int number, double *value);
int prm_get_str(const Environment *env, int number, char *buffer);
int prm_set_int_checked(Environment *env, int number, int value);
int prm_set_dbl_checked(Environment *env, int number, double value);
int prm_set_str(Environment *env, int number, const char *text);
int prm_info_int(const Environment *env, int number, int *def, int *min, int *max);
int prm_info_dbl(const Environment *env, int number, double *def, double *min, double *max);
int prm_info_str(const Environment *env, int number, char *buffer);
int prm_get_name(const Environment *env, int number, char *buffer);
int prm_find_by_name(const Environment *env, const char *name, int *number);
void prm_reset_defaults(Environment *env);
unsigned prm_name_hash(const void *name, unsigned buckets);
int prm_build_name_index(Environment *env);

// The parameter calls of the interface: the number checked against the registered ranges
// (QVRERR_BAD_PARAM_NUM), value pointers against NULL (QVRERR_NULL_POINTER), then the prm_*
// access above. The setters echo the new value on the results channel when the parameter echo
// is on. None of them report.
int prm_set_int_param(Environment *env, int whichparam, int newvalue);
int prm_set_dbl_param(Environment *env, int whichparam, double newvalue);
int prm_set_str_param(Environment *env, int whichparam, const char *newvalue);
int prm_get_int_param(const Environment *env, int whichparam, int *value);
int prm_get_dbl_param(const Environment *env, int whichparam, double *value);
int prm_get_str_param(const Environment *env, int whichparam, char *value);
int prm_info_int_param(const Environment *env, int whichparam, int *defvalue, int *minvalue,
                       int *maxvalue);
int prm_info_dbl_param(const Environment *env, int whichparam, double *defvalue,
                       double *minvalue, double *maxvalue);
int prm_info_str_param(const Environment *env, int whichparam, char *defvalue);
// The number of a parameter by name; *whichparam is -1 when name is NULL.
int prm_get_param_num(const Environment *env, const char *name, int *whichparam);
