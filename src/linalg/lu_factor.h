// The LU factorisation of the simplex basis B (m rows, one basic column per basis slot) and
// the row-eta file of its updates. One record serves the factorisation, the update and all
// the solves:
//
//     B^-1 = U^-1 R_k ... R_1 D^-1 L^-1
//
// L^-1 is a sequence of column etas in pivot (position) order, D the pivots, R_i the row etas
// of the updates since the last factorisation and U a unit upper triangular matrix held by
// columns (per slot) and by rows (per position) in its own triangular order.
//
// Index spaces used by every routine of the factor:
//   row r        0..m-1  a constraint row of B
//   slot d       0..m-1  a basis slot: column d of B
//   position p   0..m-1  pivot sequence of the last factorisation (L column p, U row p)
//   U order t    0..m-1  triangular order of U; the position order after a factorisation,
//                        permuted by every update
//
// The row file (u_row_ind / u_row_val, row_file_capacity entries) holds U at the bottom and
// L at the top. During a factorisation the bottom holds the active rows, each after a header
// slot holding its row index (-1 for an empty row); free slots hold -1 in u_row_ind; L
// columns are written downwards from l_top. After a factorisation the bottom holds the U
// rows in position order without headers, each with room to grow in place when it fits,
// and the top the L columns in ascending position order.
#pragma once
#include <cstddef>
#include <cstdint>

#include "linalg/factor_sizing.h"
#include "linalg/simplex_code.h"
#include "linalg/sparse_vector.h"

// Hard limits of the factor's storage (entry counts).
constexpr int kLuEntryLimit = 262499999;     // row file in an update, U column file, eta file
constexpr int kLuRowGrowLimit = 262499998;   // row file grown by the factorisation
constexpr int kLuColGrowLimit = 524999998;   // column file of the factorisation
constexpr int kLuDenseRefused = 262500000;   // the dense block refuses a row file this large
constexpr int kLuNoTouch = 2100000000;       // first_touch of a position no eta holds

// Ordered work list of the sparse solves: a binary heap in an array, used either
// min-ordered or max-ordered. The parent of entry i > 0 is (i+1)/2 - 1.
struct IntHeap {
    int capacity;   // entries items can hold (m for the factor's heap)
    int length;     // entries held
    int *items;     // capacity ints; owned
};

// The row etas of the basis updates. Eta e sets the value of position eta_pos[e] to the sum
// of eta_val[k] * x[eta_ind[k]] over k in eta_beg[e] .. eta_beg[e+1]-1.
struct LuEtaFile {
    int *eta_pos;        // [capacity+1] position whose value eta e sets
    int *eta_beg;        // [capacity+1] first entry of eta e; eta_beg[count] is the free end
    int *eta_ind;        // [entry_capacity] entry positions
    double *eta_val;     // [entry_capacity] entry values (row entries divided by the pivot)
    int last_len;        // entries offered by the last append
    int last_appended;   // 1: the last append created an eta; 0: its row was the identity
    int count;           // etas held
    int capacity;        // etas eta_pos / eta_beg hold; -1 when not allocated
    int auto_interval;   // 1: refactorisation interval automatic (cost model on); 0: fixed
    int entry_capacity;  // entries allocated
    int entry_limit;     // most entries the file may grow to; lowered when a growth fails
    int mark_size;       // length of first_touch
    int *first_touch;    // [mark_size] per position: first eta with an entry there, or kLuNoTouch
    int refactor_flag;   // set when the pivot test rejected a pivot; caps the updates at 100
};

struct LuFactor {
    int valid;                // 1: a usable factorisation of the current basis
    int dim;                  // m
    void *block;              // one allocation holding u_diag_inv, the six work vectors, the
                              // row_cache and spike buffers and the sixteen int arrays
    double dense_density;     // density of the active matrix above which the dense block takes
                              // over: 0.6; 10.0 (never) after the block was refused
    int files_reduced;        // 1 after the drivers cut the file multipliers to 1.1
    int dense_mode;           // 1: fill reached 0.3 x basis nonzeros; dense sweeps, no row-wise L
    int l_free;               // leading positions whose L column is empty by construction
    int row_singleton_end;    // position after the last row-singleton pivot
    int u_free;               // leading U orders whose U column is empty; lowered by updates
    int min_changed_order;    // lowest U order an update touched since the factorisation
    int basis_nnz;            // nonzeros of B at the last factorisation
    int factor_nnz;           // basis_nnz + net fill of the last factorisation
    double factor_work;       // work count of the last factorisation
    double *u_diag_inv;       // [m] per position: 1 / pivot
    int *l_col_beg;           // [m] per position: first entry of its L column
    int *l_col_end;           // [m] per position: end of its L column
    int *row_to_pos;          // [m] per row: its position (column counts while factoring)
    int *l_col_ind;           // L entries: row index; points into the row file or l_own_ind
    double *l_col_val;        // L entries: value added as x[row] += value * x[pos_to_row[p]]
    int *l_row_beg;           // [m] per position: first entry of its row in the row-wise L
    int *l_row_end;           // [m] per position: end of that row
    int *l_row_ind;           // row-wise L: the positions q whose L column holds the row
    double *l_row_val;        // row-wise L: the same values; absent in dense mode
    int *u_col_beg;           // [m] per slot: first entry of its U column
    int *u_col_end;           // [m] per slot: end of its U column
    int *u_col_count;         // [m] per slot: U column entries at factorisation; scratch later
    int *u_col_ind;           // column-wise U: position (U row) of each off-diagonal entry
    double *u_col_val;        // column-wise U: its value (divided by the row's pivot)
    int *u_row_beg;           // [m] per position: first entry of its U row in the row file
    int *u_row_end;           // [m] per position: end of its U row
    int *u_row_len;           // [m] per position: entries of its U row
    int *u_row_ind;           // row file indices: [row_file_capacity + 1]; U slots, L rows
    double *u_row_val;        // row file values: [row_file_capacity]
    int *pos_to_row;          // [m] per position: its row
    int *order_to_slot;       // [m] per U order: its slot
    int *slot_to_order;       // [m] per slot: its U order
    int *order_to_pos;        // [m] per U order: the position of that U row
    int *pos_to_order;        // [m] per position: its U order
    // Work vectors of the solves. The zeroed ones come in two index spaces: by position (the
    // factor's own order) and "outer", by slot or by row (the basis's index spaces); each
    // solve uses one of each for its right-hand side and the second of each for the second
    // vector of the two-vector solves.
    double *dense_work;       // [m] no invariant: by position in the dense solves; the pivot
                              // row while factoring; the row residuals of the solve check
    double *outer_work;       // [m] by slot or by row; all 0.0 between solves
    double *pos_work;         // [m] by position; all 0.0 between solves
    double *outer_work2;      // [m] by slot or by row, the second vector; all 0.0 between solves
    double *pos_work2;        // [m] by position, the second vector; all 0.0 between solves
    PackedVector row_cache;   // U part of row row_cache_index of B^-1, kept for the update
    int row_cache_index;      // slot whose row is cached; -1 none
    double *factor_scratch;   // [m] the factorisation's own, no invariant: column marks (as
                              // ints) while pivoting; the solution of the solve check
    PackedVector spike;       // entering column after L, scaling and the etas (before U)
    int *pos_mark;            // [m] marks per position, all 0 between solves
    IntHeap heap;             // capacity m; ordered work list of the sparse solves
    int *row_mark;            // [m] marks per row, all 0 between solves
    int update_count;         // updates since the last factorisation
    int early_refactors;      // early refactorisations asked by the simplex drivers
    LuEtaFile etas;           // row etas of the updates
    int *l_own_ind;           // L entries moved out of the row file by an update (owned)
    double *l_own_val;
    int l_own_capacity;       // entries l_own_ind / l_own_val hold; 0 when L is in the row file
    int u_col_spare_max;      // most spare room the U column file may be given
    int u_col_capacity;       // entries u_col_ind / u_col_val hold
    int u_col_limit;          // most entries the U column file may ever hold
    int u_col_used;           // end of the used part of the U column file
    int l_top;                // free slot just below L (L occupies l_top+1 .. capacity-1)
    int u_row_used;           // end of the row file part used by U rows, spare room included
    int row_file_capacity;    // entries of the row file
    int l_row_capacity;       // entries the row-wise L can hold
    double avg_cost;          // last average cost per iteration of the update cost model
    int factor_size;          // current size of the factor minus m
    int solve_cost;           // cumulative solve cost since the last factorisation
    int basis_nnz_now;        // nonzeros of the current basis
    int updates_at_refactor;  // update_count when the last refactorisation began
    int singleton_order;      // 1: column singletons before row singletons; 0: rows first
    // The L columns of the last factorisation's dense block (positions m - dense_k .. m - 1)
    // as a dense array, for the sweeps of FTRAN: column i of the block holds the multipliers
    // of the block's positions after it, k - 1 - i of them (0.0 where L holds no entry),
    // columns one after the other. L itself is never changed by an update, so the copy stays
    // valid until the next factorisation. dense_k 0: nothing kept.
    double *dense_l;
    size_t dense_l_capacity;  // doubles dense_l holds
    int dense_k;
};

// Offset of column i of a kept dense L of order k.
inline size_t lu_dense_l_offset(int k, int i) {
    return (size_t)i * (size_t)k - (size_t)i * (size_t)(i + 1) / 2;
}
// Makes *arr (capacity *capacity) hold at least n doubles, keeping it when it does; contents
// are not kept. false when out of memory (array freed, capacity 0).
bool lu_hold_doubles(double **arr, size_t *capacity, size_t n);

// ---- eta file -------------------------------------------------------------------------
void lu_eta_init(LuEtaFile *file);
int lu_eta_size(LuEtaFile *file, int capacity, int automatic, int positions);
int lu_eta_resize_etas(LuEtaFile *file, int capacity, int automatic);
int lu_eta_resize_entries(LuEtaFile *file, int n);
int lu_eta_resize_marks(LuEtaFile *file, int n);
void lu_eta_free(LuEtaFile *file);
void lu_eta_reset(LuEtaFile *file);
int lu_eta_copy(LuEtaFile *dst, const LuEtaFile *src);
// 0: room for an eta of n entries; 1: refactorise instead.
int lu_eta_reserve(LuEtaFile *file, int n);
// Appends the row eta of an update: x[pos] = sum row[k]/pivot * x[index k].
void lu_eta_append_row(LuEtaFile *file, int pos, double pivot, const PackedVector *row);

// ---- the record -----------------------------------------------------------------------
// Bytes of the block of a factor of m rows.
size_t lu_factor_block_bytes(int m);
// A new set-up record for m rows with its block, heap and eta file (eta capacity and its
// mode, marks for m positions); eta entries are left to the first factorisation.
// 0 or QVRERR_NO_MEMORY (nothing allocated then).
int lu_factor_create(int m, int eta_capacity, int automatic, LuFactor **out);
// Header of a set-up record: not valid, counters cleared, dense_density 0.6, singleton
// order 1, cached vectors empty. Storage untouched.
void lu_factor_init_header(LuFactor *f, int m);
// Empties the factor (not valid, etas reset, counters zero, own L freed); storage kept.
void lu_factor_reset(LuFactor *f);
// Frees the large storage (row file, column-wise U, row-wise L, own L, eta entries) and
// zeroes its capacities; the record stays usable for the next factorisation.
void lu_factor_free_storage(LuFactor *f);
// Frees the record and everything it owns; takes NULL; clears *pp.
void lu_factor_destroy(LuFactor **pp);
// Makes dst, a record of the same dimension, a deep copy of src: the factorisation with its
// update etas, counters, cached vectors and work vectors, so that every solve and update of
// dst gives what the same call on src gives, and later changes to either leave the other
// alone. dst's storage is reused: an array is reallocated only when it holds fewer entries
// than src's, so copying the same source again and again allocates nothing after the first
// copy. A row file larger than src's keeps its size, L moving to its top. An invalid src
// leaves dst reset (not valid). 0, or QVRERR_NO_MEMORY with dst reset and not valid.
int lu_factor_copy(LuFactor *dst, const LuFactor *src);

// Rebuilds the U rows at the bottom of the row file from the column-wise U: rows in
// position order with room 2 x length + 1 each (packed when that passes l_top), each row
// listing its slots in ascending order; u_row_used set.
void lu_rebuild_u_rows(LuFactor *f);

// ---- factorisation --------------------------------------------------------------------
// The columns a factorisation reads: the internal column space of a problem. Columns below
// range_end are matrix columns (entries matbeg[j] .. matend[j]-1); from range_end on, a
// column j is a logical column with one coefficient slack_sign[j - range_end] in row
// slack_row[j - range_end].
struct LuBasisMatrix {
    int rows;                  // m
    int range_end;             // first logical column
    const int *matbeg;         // per matrix column: first entry
    const int *matend;         // per matrix column: end of its entries
    const int *matind;         // row index of each entry
    const double *matval;      // value of each entry
    const int *slack_row;      // per logical column: its row
    const double *slack_sign;  // per logical column: its coefficient (+1.0 or -1.0 for slacks)
};

// Factors the basis of n columns head[0..n-1] of B into f. trial 1 only learns which slots and rows
// pivot (the factor is reset afterwards); row_mask (optional, per row) treats rows with flag 0 as
// pivoted and runs no dense block. Returns a SimplexCode: SPX_OK, SPX_NO_MEMORY, SPX_SINGULAR,
// SPX_DENSE_TOO_LARGE or SPX_ILL_CONDITIONED. The slot and row flags (1 pivoted) stay readable
// afterwards through lu_factor_flags: for n <= m in the spike buffers (until the next solve), for
// n > m in an allocation stored in *out_flags (the caller frees it with mem_free; an earlier
// allocation found there is freed first). Without out_flags the flags of a call with n > m are
// lost. sizes: the room to give U and the etas; its file multipliers are read and grown.
int lu_factor_matrix(LuFactor *f, const LuBasisMatrix *b, const int *head, int n,
                     int **out_flags, int trial, const int *row_mask, double threshold,
                     double tolerance, double *condition, FactorSizing *sizes);

// Slot flags (n ints) and row flags (m ints) of the last factorisation call.
void lu_factor_flags(LuFactor *f, int n, int *out_flags, int **slot_flags, int **row_flags);
