// The environment's settings blocks: the current values of the parameters by range.
// Every subsystem reads its own block directly by field; the parameter registry
// (env/params.h) describes each field and stores defaults into it. Field names are the
// lower-case mnemonics of the named parameters (mipthreads and barthreads for MIPTHREADS and
// BARTHREADS) and names of their purpose for the hidden ones, whose numbers env/params.h
// names after the field (kHiddenLoadBounds for load_bounds).
// A child environment receives byte copies of its parent's five blocks.
#pragma once
#include <cstdint>
#include <cstdio>

struct Environment;

// LP, network and informational MIP callback: (environment, cbdata, where code, handle);
// a non-zero result asks the calling optimiser to stop.
typedef int (*LpCallbackFn)(Environment *env, void *cbdata, int wherefrom, void *handle);
// The node-time MIP callbacks are stored as untyped function pointers; the branch-and-cut
// code casts each to its own form.
typedef void (*MipCallbackFn)(void);

// The methods LPMETHOD and QPMETHOD choose (for the QP entry point, automatic is the barrier).
enum LpMethod : int {
    LPMETHOD_AUTO = 0,         // by the thread count: dual simplex or concurrent
    LPMETHOD_PRIMAL = 1,       // primal simplex
    LPMETHOD_DUAL = 2,         // dual simplex
    LPMETHOD_NETWORK = 3,      // network part first, then a simplex on the whole problem
    LPMETHOD_BARRIER = 4,
    LPMETHOD_SIFTING = 5,
    LPMETHOD_CONCURRENT = 6,
};

struct LpSettings {
    // log file that QVRsetlogfile attaches to the four channels; must stay first
    FILE *logfile;
    int32_t advind;         // QVR_PARAM_ADVIND
    int32_t simdisplay;     // QVR_PARAM_SIMDISPLAY
    int32_t scrind;         // QVR_PARAM_SCRIND: screen indicator
    int32_t perind;         // QVR_PARAM_PERIND
    int32_t perlim;         // QVR_PARAM_PERLIM
    int32_t ppriind;        // QVR_PARAM_PPRIIND
    int32_t dpriind;        // QVR_PARAM_DPRIIND
    // kHiddenSpxBatchPass: pricing and batch-pass switch of the simplex: the primal simplex and the
    // QP simplex set up their pricing weights in kind 4 when it is 0, the primal batch pass tests
    // whether it is above 1, and the dual simplex runs its batch pivot pass only when it is 3 or
    // more
    int32_t spx_batch_pass;
    int32_t ratio_no_sparsity;  // kHiddenRatioNoSparsity: read by the simplex
    int32_t craind;         // QVR_PARAM_CRAIND
    int32_t iisind;         // QVR_PARAM_IISIND
    int32_t scaind;         // QVR_PARAM_SCAIND
    int32_t precompress;    // QVR_PARAM_PRECOMPRESS
    int32_t preind;         // QVR_PARAM_PREIND
    int32_t prepass;        // QVR_PARAM_PREPASS
    int32_t reduce;         // QVR_PARAM_REDUCE
    int32_t prelinear;      // QVR_PARAM_PRELINEAR
    // kHiddenKnapsack: at 1 the MIP presolve strengthens rows over binaries as knapsacks
    int32_t knapsack_on;
    // kHiddenSingletonPrices: bounds from singleton prices in the MIP presolve (no SOS)
    int32_t singleton_prices_on;
    int32_t load_bounds;    // kHiddenLoadBounds: presolve setting, copied into the presolve record
    // kHiddenRowCancel: switch of a MIP presolve pass repeated at most 10 times
    int32_t row_cancel_on;
    // kHiddenCoefStrengthen: switch of a MIP presolve pass repeated at most 10 times
    int32_t coef_strengthen_on;
    int32_t drop_empty_quad;  // kHiddenDropEmptyQuad: read when presolve builds the reduced problem
    int32_t clique_rows_on;  // kHiddenCliqueRows: switch of the clique-row pass of MIP presolve
    // kHiddenTrackChanges: presolve change lists: kept only when on and the problem has at least 10
    // rows and 10 columns
    int32_t track_changes_on;
    // kHiddenRangedRowPairs: presolve setting, copied into the presolve record
    int32_t ranged_row_pairs_on;
    int32_t agg_all_rows;   // kHiddenAggAllRows: presolve setting, copied into the presolve record
    // kHiddenPresolveRetry: presolve retry: when above 0 and presolve ends with
    // Err::PresolveInfOrUnbd, presolve runs once more with the reduction limit set to the
    // reductions done; the value 2 is also tested by the simplex start, the writing of presolved
    // problems and the mapping of MIP starts
    int32_t presolve_retry;
    double agg_pivot_tol;   // kHiddenAggPivotTol: presolve setting, copied into the presolve record
    // kHiddenAggGrowthLimit: read by the presolve handling of parallel columns
    double agg_growth_limit;
    int32_t aggind;         // QVR_PARAM_AGGIND
    int32_t depind;         // QVR_PARAM_DEPIND
    int32_t predual;        // QVR_PARAM_PREDUAL
    int32_t predisp;        // QVR_PARAM_PREDISP
    // kHiddenPrePoolFraction: presolve setting, handed to the presolve record when it is created
    double pre_pool_fraction;
    int32_t xxxind;         // QVR_PARAM_XXXIND
    // kHiddenLongStepMode: gate of the long-step alternative of the dual ratio test
    int32_t long_step_mode;
    int32_t finalfactor;    // QVR_PARAM_FINALFACTOR
    // kHiddenSpxEarlyAccept: read by the simplex pivots; the MIP search sets it to 2 for its run
    // and restores it, strong branching sets 0 for its dual solves
    int32_t spx_early_accept;
    int32_t netfind;        // QVR_PARAM_NETFIND
    int32_t aggfill;        // QVR_PARAM_AGGFILL
    int32_t reinv;          // QVR_PARAM_REINV
    int32_t itlim;          // QVR_PARAM_ITLIM
    int32_t basinterval;    // QVR_PARAM_BASINTERVAL
    int32_t singlim;        // QVR_PARAM_SINGLIM
    double singtol;         // QVR_PARAM_SINGTOL: the default lies below the minimum
    int32_t pricelim;       // QVR_PARAM_PRICELIM
    double epopt;           // QVR_PARAM_EPOPT
    double eprhs;           // QVR_PARAM_EPRHS
    // kHiddenAdaptiveOptTol: copied into each new problem and saved and restored around simplex
    // runs
    double adaptive_opt_tol;
    // kHiddenAdaptiveFeasTol: copied into each new problem and saved and restored around simplex
    // runs
    double adaptive_feas_tol;
    double epmrk;           // QVR_PARAM_EPMRK
    double epper;           // QVR_PARAM_EPPER
    double tilim;           // QVR_PARAM_TILIM
    double objulim;         // QVR_PARAM_OBJULIM
    double objllim;         // QVR_PARAM_OBJLLIM
    int32_t siftdisplay;    // QVR_PARAM_SIFTDISPLAY
    int32_t siftitlim;      // QVR_PARAM_SIFTITLIM
    int32_t siftalg;        // QVR_PARAM_SIFTALG
    int32_t rowreadlim;     // QVR_PARAM_ROWREADLIM
    int32_t colreadlim;     // QVR_PARAM_COLREADLIM
    int32_t nzreadlim;      // QVR_PARAM_NZREADLIM
    int32_t rowgrowth;      // QVR_PARAM_ROWGROWTH
    int32_t colgrowth;      // QVR_PARAM_COLGROWTH
    int32_t nzgrowth;       // QVR_PARAM_NZGROWTH
    int32_t datacheck;      // QVR_PARAM_DATACHECK
    double rfilemul;        // QVR_PARAM_RFILEMUL
    double cfilemul;        // QVR_PARAM_CFILEMUL
    int32_t clocktype;      // QVR_PARAM_CLOCKTYPE
    int32_t lpmethod;       // QVR_PARAM_LPMETHOD, an LpMethod
    int32_t qpmethod;       // QVR_PARAM_QPMETHOD, an LpMethod
    int32_t reverseind;     // QVR_PARAM_REVERSEIND
    int32_t threads;        // QVR_PARAM_THREADS: default 1; maximum the processor count
    // kHiddenParamEcho: echo switch: the three exported setters print each value set
    int32_t param_echo;
    char workdir[512];      // QVR_PARAM_WORKDIR
    double workmem;         // QVR_PARAM_WORKMEM
    // kHiddenSubmipInfoCallback: when on, the sub-MIP heuristics hand the informational MIP
    // callback on to their sub-problem's environment; never written to or applied from parameter
    // files
    int32_t submip_info_callback;
    int32_t zero_obj_start;  // kHiddenZeroObjStart: read by the primal simplex
    int32_t lp_write_zero_coefs;  // kHiddenLpWriteZeroCoefs: read by the LP-format writer
    int32_t reserved_switch;  // kHiddenReservedSwitch
    void *lp_cb_handle;     // LP callback handle, passed back to lp_cb_fn
    LpCallbackFn lp_cb_fn;  // LP callback function; NULL when none
    int32_t reserved_int;   // kHiddenReservedInt
    double reserved_dbl;    // kHiddenReservedDbl
    // stop-request cell: a non-zero int there asks the running optimiser to stop
    int *stop_cell;
};

struct MipSettings {
    int32_t aggcutlim;                 // QVR_PARAM_AGGCUTLIM
    int32_t lazy_root_lp;              // kHiddenLazyRootLp: read by the MIP root processing
    int32_t bbinterval;                // QVR_PARAM_BBINTERVAL
    int32_t brdir;                     // QVR_PARAM_BRDIR
    // kHiddenDominatedCols: read by the MIP root processing and the serial search, which test it
    // for the value 1
    int32_t dominated_cols_on;
    int32_t covers;                    // QVR_PARAM_COVERS
    int32_t cliques;                   // QVR_PARAM_CLIQUES
    // kHiddenCliqueBudgetFactor: factor read by the clique-table construction from rows
    double clique_budget_factor;
    int32_t cutpass;                   // QVR_PARAM_CUTPASS
    int32_t disjcuts;                  // QVR_PARAM_DISJCUTS
    int32_t divetype;                  // QVR_PARAM_DIVETYPE
    int32_t flowcovers;                // QVR_PARAM_FLOWCOVERS
    int32_t flowpaths;                 // QVR_PARAM_FLOWPATHS
    int32_t fraccand;                  // QVR_PARAM_FRACCAND
    int32_t fraccuts;                  // QVR_PARAM_FRACCUTS
    int32_t fracpass;                  // QVR_PARAM_FRACPASS
    int32_t gubcovers;                 // QVR_PARAM_GUBCOVERS
    int32_t implbd;                    // QVR_PARAM_IMPLBD
    int32_t heurfreq;                  // QVR_PARAM_HEURFREQ
    // kHiddenThreadNoRins: copied into each thread record of the MIP search
    int32_t thread_no_rins;
    // kHiddenSubmipNoIncumbentFreq: frequency of the sub-MIP heuristic run while no incumbent
    // exists
    int32_t submip_no_incumbent_freq;
    // kHiddenLocalBranchPolish: 1 polishes the incumbent by local branching
    int32_t local_branch_polish;
    // kHiddenLocalBranchDistance: local-branching distance at the start of each polish and
    // after each success
    int32_t local_branch_distance;
    int32_t localcovers;               // QVR_PARAM_LOCALCOVERS
    // kHiddenRootSubmipSecond: switch of a sub-MIP heuristic mode; set to 0 inside sub-MIPs
    int32_t root_submip_second;
    int32_t mipdisplay;                // QVR_PARAM_MIPDISPLAY
    int32_t mipinterval;               // QVR_PARAM_MIPINTERVAL
    int32_t mipcbredlp;                // QVR_PARAM_MIPCBREDLP
    int32_t mipemphasis;               // QVR_PARAM_MIPEMPHASIS
    int32_t mipstart;                  // QVR_PARAM_MIPSTART
    int32_t mircuts;                   // QVR_PARAM_MIRCUTS
    int32_t startalg;                  // QVR_PARAM_STARTALG
    int32_t nodefileind;               // QVR_PARAM_NODEFILEIND
    int32_t nodelim;                   // QVR_PARAM_NODELIM
    int32_t preslvnd;                  // QVR_PARAM_PRESLVND
    int32_t nodesel;                   // QVR_PARAM_NODESEL
    int32_t mipordind;                 // QVR_PARAM_MIPORDIND
    int32_t mipordtype;                // QVR_PARAM_MIPORDTYPE
    int32_t probe;                     // QVR_PARAM_PROBE
    // kHiddenSubmipNodeFreq: frequency of the sub-MIP heuristics on the node problem; set to
    // 2100000000 inside sub-MIPs
    int32_t submip_node_freq;
    int32_t rinsheur;                  // QVR_PARAM_RINSHEUR
    int32_t intsollim;                 // QVR_PARAM_INTSOLLIM
    int32_t strongcandlim;             // QVR_PARAM_STRONGCANDLIM
    int32_t strongitlim;               // QVR_PARAM_STRONGITLIM
    int32_t strongthreadlim;           // QVR_PARAM_STRONGTHREADLIM: maximum the processor count
    int32_t subalg;                    // QVR_PARAM_SUBALG
    int32_t submipnodelim;             // QVR_PARAM_SUBMIPNODELIM
    // QVR_PARAM_MIPTHREADS: 0 means the value of THREADS; maximum the processor count
    int32_t mipthreads;
    int32_t varsel;                    // QVR_PARAM_VARSEL
    // kHiddenRootSubmipNoIncumbent: switch of a sub-MIP heuristic mode; set to 0 inside sub-MIPs
    int32_t root_submip_no_incumbent;
    int32_t coeredind;                 // QVR_PARAM_COEREDIND
    // QVR_PARAM_EFFSLACKIND: numbered in the 1001-1087 range, stored here
    int32_t effslackind;
    int32_t bndstrenind;               // QVR_PARAM_BNDSTRENIND
    int32_t symmetry;                  // QVR_PARAM_SYMMETRY
    int32_t relaxpreind;               // QVR_PARAM_RELAXPREIND
    int32_t node_lp_from_scratch;      // kHiddenNodeLpFromScratch: read when node LPs are solved
    double trelim;                     // QVR_PARAM_TRELIM
    double cutlo;                      // QVR_PARAM_CUTLO
    double cutup;                      // QVR_PARAM_CUTUP
    double epagap;                     // QVR_PARAM_EPAGAP
    double epgap;                      // QVR_PARAM_EPGAP
    double epint;                      // QVR_PARAM_EPINT
    double objdif;                     // QVR_PARAM_OBJDIF
    double relobjdif;                  // QVR_PARAM_RELOBJDIF
    double bttol;                      // QVR_PARAM_BTTOL
    double cutsfactor;                 // QVR_PARAM_CUTSFACTOR
    void *info_cb_handle;              // informational MIP callback handle
    LpCallbackFn info_cb_fn;           // informational MIP callback function
    MipCallbackFn branch_cb_fn;        // branch callback function
    MipCallbackFn branch_nosol_cb_fn;  // branch without solution callback function
    MipCallbackFn cut_cb_fn;           // cut callback function
    MipCallbackFn node_cb_fn;          // node callback function
    MipCallbackFn heuristic_cb_fn;     // heuristic callback function
    MipCallbackFn incumbent_cb_fn;     // incumbent callback function
    MipCallbackFn solve_cb_fn;         // solve callback function
    MipCallbackFn delete_node_cb_fn;   // delete node callback function
    void *branch_cb_handle;            // branch callback handle
    void *branch_nosol_cb_handle;      // branch without solution callback handle
    void *cut_cb_handle;               // cut callback handle
    void *node_cb_handle;              // node callback handle
    void *heuristic_cb_handle;         // heuristic callback handle
    void *incumbent_cb_handle;         // incumbent callback handle
    void *solve_cb_handle;             // solve callback handle
    void *delete_node_cb_handle;       // delete node callback handle
};

struct BarrierSettings {
    int32_t barorder;     // QVR_PARAM_BARORDER
    double barepcomp;     // QVR_PARAM_BAREPCOMP
    double barqcpepcomp;  // QVR_PARAM_BARQCPEPCOMP
    double bar_primal_start;  // kHiddenBarPrimalStart: read by the barrier's default starting point
    double bar_dual_start;  // kHiddenBarDualStart: read by the barrier's default starting point
    int32_t baritlim;     // QVR_PARAM_BARITLIM
    int32_t barcolnz;     // QVR_PARAM_BARCOLNZ
    // kHiddenBarDenseMinRows: row threshold of dense-column detection: no column is treated as
    // dense when the rows are fewer
    int32_t bar_dense_min_rows;
    double barobjrng;     // QVR_PARAM_BAROBJRNG
    double bargrowth;     // QVR_PARAM_BARGROWTH
    int32_t bardisplay;   // QVR_PARAM_BARDISPLAY
    int32_t baralg;       // QVR_PARAM_BARALG
    int32_t barmaxcor;    // QVR_PARAM_BARMAXCOR
    // QVR_PARAM_BARTHREADS: 0 means the value of THREADS; maximum the processor count
    int32_t barthreads;
    int32_t barcrossalg;  // QVR_PARAM_BARCROSSALG
    int32_t barstartalg;  // QVR_PARAM_BARSTARTALG
    int32_t bar_kernel;   // kHiddenBarKernel: read by the barrier
    // kHiddenBarStallIterations: iteration threshold of the barrier's termination tests
    int32_t bar_stall_iterations;
    int32_t bar_panel_factor;  // kHiddenBarPanelFactor: read by the barrier's numeric factorisation
    // kHiddenBarOrderThreads: threads of the barrier ordering; maximum the processor count
    int32_t bar_order_threads;
    double bar_factor_mem_mb;  // kHiddenBarFactorMemMb: read by the barrier
    // kHiddenBarStepFraction: step fraction of the barrier; 0 means automatic: 0.995 with a
    // quadratic objective, 0.99995 otherwise
    double bar_step_fraction;
    int32_t barooc;       // QVR_PARAM_BAROOC
};

struct QpSettings {
    int32_t qpnzreadlim;   // QVR_PARAM_QPNZREADLIM
    int32_t qpnzgrowth;    // QVR_PARAM_QPNZGROWTH
    int32_t qpmakepsdind;  // QVR_PARAM_QPMAKEPSDIND
};

struct NetSettings {
    int32_t netitlim;        // QVR_PARAM_NETITLIM
    int32_t netppriind;      // QVR_PARAM_NETPPRIIND
    int32_t netdisplay;      // QVR_PARAM_NETDISPLAY
    double netepopt;         // QVR_PARAM_NETEPOPT
    double neteprhs;         // QVR_PARAM_NETEPRHS
    LpCallbackFn net_cb_fn;  // network callback function
    void *net_cb_handle;     // network callback handle
};
