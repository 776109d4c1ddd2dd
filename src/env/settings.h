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
    int32_t advind;         // 1001 ADVIND
    int32_t simdisplay;     // 1019 SIMDISPLAY
    int32_t scrind;         // 1035 SCRIND: screen indicator
    int32_t perind;         // 1027 PERIND
    int32_t perlim;         // 1028 PERLIM
    int32_t ppriind;        // 1029 PPRIIND
    int32_t dpriind;        // 1009 DPRIIND
    // 1054 hidden: pricing and batch-pass switch of the simplex: the primal simplex and the QP
    // simplex set up their pricing weights in kind 4 when it is 0, the primal batch pass tests
    // whether it is above 1, and the dual simplex runs its batch pivot pass only when it is 3 or
    // more
    int32_t spx_batch_pass;
    int32_t ratio_no_sparsity;  // 1068 hidden: read by the simplex
    int32_t craind;         // 1007 CRAIND
    int32_t iisind;         // 1018 IISIND
    int32_t scaind;         // 1034 SCAIND
    int32_t precompress;    // 1066 PRECOMPRESS
    int32_t preind;         // 1030 PREIND
    int32_t prepass;        // 1052 PREPASS
    int32_t reduce;         // 1057 REDUCE
    int32_t prelinear;      // 1058 PRELINEAR
    int32_t binary_rows_on;  // 1059 hidden: switch of a MIP presolve pass
    // 1069 hidden: switch of a MIP presolve pass for problems without SOS
    int32_t singleton_prices_on;
    int32_t load_bounds;    // 1060 hidden: presolve setting, copied into the presolve record
    int32_t row_cancel_on;  // 1071 hidden: switch of a MIP presolve pass repeated at most 10 times
    // 1070 hidden: switch of a MIP presolve pass repeated at most 10 times
    int32_t coef_strengthen_on;
    int32_t drop_empty_quad;  // 1086 hidden: read when presolve builds the reduced problem
    int32_t clique_rows_on;  // 1072 hidden: switch of the clique-row pass of MIP presolve
    // 1082 hidden: presolve change lists: kept only when on and the problem has at least 10 rows
    // and 10 columns
    int32_t track_changes_on;
    int32_t ranged_row_pairs_on;  // 1079 hidden: presolve setting, copied into the presolve record
    int32_t agg_all_rows;   // 1061 hidden: presolve setting, copied into the presolve record
    // 1083 hidden: presolve retry: when above 0 and presolve ends with 1101, presolve runs once
    // more with the reduction limit set to the reductions done; the value 2 is also tested by the
    // simplex start, the writing of presolved problems and the mapping of MIP starts
    int32_t presolve_retry;
    double agg_pivot_tol;   // 1055 hidden: presolve setting, copied into the presolve record
    double agg_growth_limit;  // 1081 hidden: read by the presolve handling of parallel columns
    int32_t aggind;         // 1003 AGGIND
    int32_t depind;         // 1008 DEPIND
    int32_t predual;        // 1044 PREDUAL
    int32_t predisp;        // 1043 PREDISP
    // 1045 hidden: presolve setting, handed to the presolve record when it is created
    double pre_pool_fraction;
    int32_t xxxind;         // 1041 XXXIND
    // 1051 hidden: gate of the long-step alternative of the dual ratio test
    int32_t long_step_mode;
    int32_t finalfactor;    // 1080 FINALFACTOR
    // 1017 hidden: read by the simplex pivots; the MIP search sets it to 2 for its run and
    // restores it, strong branching sets 0 for its dual solves
    int32_t spx_early_accept;
    int32_t netfind;        // 1022 NETFIND
    int32_t aggfill;        // 1002 AGGFILL
    int32_t reinv;          // 1031 REINV
    int32_t itlim;          // 1020 ITLIM
    int32_t basinterval;    // 1004 BASINTERVAL
    int32_t singlim;        // 1037 SINGLIM
    double singtol;         // 1038 SINGTOL: the default lies below the minimum
    int32_t pricelim;       // 1010 PRICELIM
    double epopt;           // 1014 EPOPT
    double eprhs;           // 1016 EPRHS
    // 1049 hidden: copied into each new problem and saved and restored around simplex runs
    double adaptive_opt_tol;
    // 1050 hidden: copied into each new problem and saved and restored around simplex runs
    double adaptive_feas_tol;
    double epmrk;           // 1013 EPMRK
    double epper;           // 1015 EPPER
    double tilim;           // 1039 TILIM
    double objulim;         // 1026 OBJULIM
    double objllim;         // 1025 OBJLLIM
    int32_t siftdisplay;    // 1076 SIFTDISPLAY
    int32_t siftitlim;      // 1078 SIFTITLIM
    int32_t siftalg;        // 1077 SIFTALG
    int32_t rowreadlim;     // 1021 ROWREADLIM
    int32_t colreadlim;     // 1023 COLREADLIM
    int32_t nzreadlim;      // 1024 NZREADLIM
    int32_t rowgrowth;      // 1046 ROWGROWTH
    int32_t colgrowth;      // 1047 COLGROWTH
    int32_t nzgrowth;       // 1048 NZGROWTH
    int32_t datacheck;      // 1056 DATACHECK
    double rfilemul;        // 1033 RFILEMUL
    double cfilemul;        // 1005 CFILEMUL
    int32_t clocktype;      // 1006 CLOCKTYPE
    int32_t lpmethod;       // 1062 LPMETHOD, an LpMethod
    int32_t qpmethod;       // 1063 QPMETHOD, an LpMethod
    int32_t reverseind;     // 1032 REVERSEIND
    int32_t threads;        // 1067 THREADS: default 1; maximum the processor count
    // 1075 hidden: echo switch: the three exported setters print each value set
    int32_t param_echo;
    char workdir[512];      // 1064 WORKDIR
    double workmem;         // 1065 WORKMEM
    // 1053 hidden: when on, the sub-MIP heuristics hand the informational MIP callback on to their
    // sub-problem's environment; never written to or applied from parameter files
    int32_t submip_info_callback;
    int32_t zero_obj_start;  // 1084 hidden: read by the primal simplex
    int32_t lp_write_zero_coefs;  // 1085 hidden: read by the LP-format writer
    int32_t reserved_switch;  // 1087 hidden
    void *lp_cb_handle;     // LP callback handle, passed back to lp_cb_fn
    LpCallbackFn lp_cb_fn;  // LP callback function; NULL when none
    int32_t reserved_int;   // 1073 hidden
    double reserved_dbl;    // 1074 hidden
    // stop-request cell: a non-zero int there asks the running optimiser to stop
    int *stop_cell;
};

struct MipSettings {
    int32_t aggcutlim;                 // 2054 AGGCUTLIM
    int32_t lazy_root_lp;              // 2057 hidden: read by the MIP root processing
    int32_t bbinterval;                // 2039 BBINTERVAL
    int32_t brdir;                     // 2001 BRDIR
    // 2038 hidden: read by the MIP root processing and the serial search, which test it for the
    // value 1
    int32_t dominated_cols_on;
    int32_t covers;                    // 2005 COVERS
    int32_t cliques;                   // 2003 CLIQUES
    // 2071 hidden: factor read by the clique-table construction from rows
    double clique_budget_factor;
    int32_t cutpass;                   // 2056 CUTPASS
    int32_t disjcuts;                  // 2053 DISJCUTS
    int32_t divetype;                  // 2060 DIVETYPE
    int32_t flowcovers;                // 2040 FLOWCOVERS
    int32_t flowpaths;                 // 2051 FLOWPATHS
    int32_t fraccand;                  // 2048 FRACCAND
    int32_t fraccuts;                  // 2049 FRACCUTS
    int32_t fracpass;                  // 2050 FRACPASS
    int32_t gubcovers;                 // 2044 GUBCOVERS
    int32_t implbd;                    // 2041 IMPLBD
    int32_t heurfreq;                  // 2031 HEURFREQ
    // 2070 hidden: copied into each thread record of the MIP search
    int32_t thread_no_rins;
    // 2068 hidden: frequency of the sub-MIP heuristic run while no incumbent exists
    int32_t submip_no_incumbent_freq;
    int32_t local_branch_polish;       // 2065 hidden: switch of the sub-MIP heuristics at a node
    int32_t local_branch_distance;     // 2069 hidden: node limit of the sub-MIP heuristic runs
    int32_t localcovers;               // 2063 LOCALCOVERS
    // 2067 hidden: switch of a sub-MIP heuristic mode; set to 0 inside sub-MIPs
    int32_t root_submip_second;
    int32_t mipdisplay;                // 2012 MIPDISPLAY
    int32_t mipinterval;               // 2013 MIPINTERVAL
    int32_t mipcbredlp;                // 2055 MIPCBREDLP
    int32_t mipemphasis;               // 2058 MIPEMPHASIS
    int32_t mipstart;                  // 2035 MIPSTART
    int32_t mircuts;                   // 2052 MIRCUTS
    int32_t startalg;                  // 2025 STARTALG
    int32_t nodefileind;               // 2016 NODEFILEIND
    int32_t nodelim;                   // 2017 NODELIM
    int32_t preslvnd;                  // 2037 PRESLVND
    int32_t nodesel;                   // 2018 NODESEL
    int32_t mipordind;                 // 2020 MIPORDIND
    int32_t mipordtype;                // 2032 MIPORDTYPE
    int32_t probe;                     // 2042 PROBE
    // 2064 hidden: frequency of the sub-MIP heuristics on the node problem; set to 2100000000
    // inside sub-MIPs
    int32_t submip_node_freq;
    int32_t rinsheur;                  // 2061 RINSHEUR
    int32_t intsollim;                 // 2015 INTSOLLIM
    int32_t strongcandlim;             // 2045 STRONGCANDLIM
    int32_t strongitlim;               // 2046 STRONGITLIM
    int32_t strongthreadlim;           // 2047 STRONGTHREADLIM: maximum the processor count
    int32_t subalg;                    // 2026 SUBALG
    int32_t submipnodelim;             // 2062 SUBMIPNODELIM
    // 2014 MIPTHREADS: 0 means the value of THREADS; maximum the processor count
    int32_t mipthreads;
    int32_t varsel;                    // 2028 VARSEL
    // 2066 hidden: switch of a sub-MIP heuristic mode; set to 0 inside sub-MIPs
    int32_t root_submip_no_incumbent;
    int32_t coeredind;                 // 2004 COEREDIND
    // 1042 EFFSLACKIND: numbered in the 1001-1087 range, stored here
    int32_t effslackind;
    int32_t bndstrenind;               // 2029 BNDSTRENIND
    int32_t symmetry;                  // 2059 SYMMETRY
    int32_t relaxpreind;               // 2034 RELAXPREIND
    int32_t node_lp_from_scratch;      // 2072 hidden: read when node LPs are solved
    double trelim;                     // 2027 TRELIM
    double cutlo;                      // 2006 CUTLO
    double cutup;                      // 2007 CUTUP
    double epagap;                     // 2008 EPAGAP
    double epgap;                      // 2009 EPGAP
    double epint;                      // 2010 EPINT
    double objdif;                     // 2019 OBJDIF
    double relobjdif;                  // 2022 RELOBJDIF
    double bttol;                      // 2002 BTTOL
    double cutsfactor;                 // 2033 CUTSFACTOR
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
    int32_t barorder;     // 3014 BARORDER
    double barepcomp;     // 3002 BAREPCOMP
    double barqcpepcomp;  // 3020 BARQCPEPCOMP
    double bar_primal_start;  // 3005 hidden: read by the barrier's default starting point
    double bar_dual_start;  // 3001 hidden: read by the barrier's default starting point
    int32_t baritlim;     // 3012 BARITLIM
    int32_t barcolnz;     // 3009 BARCOLNZ
    // 3015 hidden: row threshold of dense-column detection: no column is treated as dense when the
    // rows are fewer
    int32_t bar_dense_min_rows;
    double barobjrng;     // 3004 BAROBJRNG
    double bargrowth;     // 3003 BARGROWTH
    int32_t bardisplay;   // 3010 BARDISPLAY
    int32_t baralg;       // 3007 BARALG
    int32_t barmaxcor;    // 3013 BARMAXCOR
    // 3016 BARTHREADS: 0 means the value of THREADS; maximum the processor count
    int32_t barthreads;
    int32_t barcrossalg;  // 3018 BARCROSSALG
    int32_t barstartalg;  // 3017 BARSTARTALG
    int32_t bar_kernel;   // 3026 hidden: read by the barrier
    // 3023 hidden: iteration threshold of the barrier's termination tests
    int32_t bar_stall_iterations;
    int32_t bar_panel_factor;  // 3024 hidden: read by the barrier's numeric factorisation
    // 3022 hidden: threads of the barrier ordering; maximum the processor count
    int32_t bar_order_threads;
    double bar_factor_mem_mb;  // 3021 hidden: read by the barrier
    // 3025 hidden: step fraction of the barrier; 0 means automatic: 0.995 with a quadratic
    // objective, 0.99995 otherwise
    double bar_step_fraction;
    int32_t barooc;       // 3019 BAROOC
};

struct QpSettings {
    int32_t qpnzreadlim;   // 4001 QPNZREADLIM
    int32_t qpnzgrowth;    // 4002 QPNZGROWTH
    int32_t qpmakepsdind;  // 4010 QPMAKEPSDIND
};

struct NetSettings {
    int32_t netitlim;        // 5001 NETITLIM
    int32_t netppriind;      // 5004 NETPPRIIND
    int32_t netdisplay;      // 5005 NETDISPLAY
    double netepopt;         // 5002 NETEPOPT
    double neteprhs;         // 5003 NETEPRHS
    LpCallbackFn net_cb_fn;  // network callback function
    void *net_cb_handle;     // network callback handle
};
