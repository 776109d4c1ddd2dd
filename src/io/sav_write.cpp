// Writing a problem as a SAV file: header strings, header values, the LP body in user units,
// names and basis, then the MIP, quadratic, cut and quadratic-constraint sections.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "io/mip_files.h"
#include "io/names_sav.h"
#include "io/sav_bytes.h"
#include "io/sav_file.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "solve/problem_changes.h"

namespace {

// Longest text a counted string carries; longer texts are cut to it.
constexpr size_t kSavStringMax = 254;

int write_int(FILE *file, int32_t value) { return sav_write_bytes(file, 4, &value); }

// The product is computed in 64 bits but handed on as an int, so n may be at most 536870911 here
// and 268435455 in the double version below. A count of zero writes nothing and succeeds, which
// lets callers pass null arrays for empty parts.
int write_ints(FILE *file, const int *values, int64_t n) {
    return n > 0 ? sav_write_bytes(file, static_cast<int>(4 * n), values) : 0;
}

int write_doubles(FILE *file, const double *values, int64_t n) {
    return n > 0 ? sav_write_bytes(file, static_cast<int>(8 * n), values) : 0;
}

// A counted string: length byte (text length + 1, 0 for NULL), the text and its terminator.
int write_string(FILE *file, const char *text) {
    if (!text) {
        unsigned char zero = 0;
        return sav_write_bytes(file, 1, &zero);
    }
    size_t len = std::min(std::strlen(text), kSavStringMax);
    unsigned char buf[kSavStringMax + 2];
    // The length byte counts the terminator, so "obj" goes out as 4, o, b, j, 0, and an empty text
    // as 1, 0, which keeps it distinct from NULL. The cut at 254 keeps len + 1 within one byte.
    buf[0] = static_cast<unsigned char>(len + 1);
    std::memcpy(buf + 1, text, len);
    buf[len + 1] = 0;
    return sav_write_bytes(file, static_cast<int>(len + 2), buf);
}

int sav_write_strings(Environment *env, FILE *file, const char *probname, const char *objname,
                      const char *rhsname, const char *rngname, const char *bndname) {
    // The signature comes first, then the five texts in fixed order. A null text still takes its
    // one-byte place, so the later ones keep their positions.
    int status = write_string(file, env->file_signature);
    const char *texts[] = {probname, objname, rhsname, rngname, bndname};
    for (const char *t : texts)
        if (!status) status = write_string(file, t);
    return status;
}

// The store bytes in use: one past the terminator that ends furthest in, capped at capacity.
int name_store_length(char *const *names, const char *store, int count, int capacity) {
    if (!names || !store) return 0;
    int64_t end = 0;
    // The names may lie in the store in any order, so the furthest end is searched for. With "x1"
    // at offset 0 and "x22" at offset 3 the ends are 2 and 6, and 7 bytes are in use.
    for (int i = 0; i < count; ++i)
        end = std::max<int64_t>(end, names[i] - store + static_cast<int64_t>(std::strlen(names[i])));
    return static_cast<int>(std::min<int64_t>(end + 1, capacity));
}

// Per name its offset in the store.
int write_name_offsets(FILE *file, char *const *names, const char *store, int count) {
    int32_t *offsets = alloc_array<int32_t>(static_cast<size_t>(count));
    if (!offsets) return QVRERR_NO_MEMORY;
    // Pointers mean nothing once the file is read back, so each name is stored as its distance
    // from the start of the store. Each name must therefore point into that same store.
    for (int i = 0; i < count; ++i) offsets[i] = static_cast<int32_t>(names[i] - store);
    int status = write_ints(file, offsets, count);
    mem_free(&offsets);
    return status;
}

// The LP part of the body as held; with scale factors the values go out in user units.
struct SavBody {
    int ncols, nrows, objsen;
    const double *obj, *rhs, *lb, *ub, *matval, *rngval;
    const char *sense;
    const int *matbeg, *matcnt, *matind;
    char *const *colname, *const *rowname;
    const char *colstore, *rowstore;
    // G and H are the lengths of the column and row arrays, and G may exceed ncols when range
    // columns follow the structural ones. NZ is the extent of the entry arrays, gaps included. Lc
    // and Lr are the byte lengths of the two name stores.
    int G, H, NZ, Lc, Lr;
    const double *col_scale, *row_scale;   // both or neither
    const int *cstat, *rstat;              // both or neither
};

// Header values and body items 1-20.
int sav_write_core(FILE *file, const SavBody &b) {
    // The first four values flag the optional basis, range values, column names and row names.
    // They test the same pointers that decide further down whether each array is written, so
    // header and body must be changed together.
    const int32_t head[17] = {b.cstat ? 1 : 0, b.rngval ? 1 : 0, b.colname ? 1 : 0,
                              b.rowname ? 1 : 0, 0, b.ncols, b.nrows, 0, b.objsen, b.G, b.H,
                              b.NZ, 0, 0, b.Lc, b.Lr, 0};
    int status = sav_write_bytes(file, sizeof head, head);
    if (status) return status;
    const double *c = b.col_scale, *r = b.row_scale;
    double *work = nullptr;
    if (c && r) {
        // One buffer serves each scaled array in turn, so it is sized for the longest of them. It
        // stays null without scaling, and that is how the code below recognises the unscaled case.
        work = alloc_array<double>(static_cast<size_t>(std::max({b.G, b.H, b.NZ})));
        if (!work) return QVRERR_NO_MEMORY;
    }
    // Each array in user units: the inverse of the scaling the model applies in place.
    auto out = [&](const double *held, int n, auto unscale) {
        // The lambda shares status by reference, so after one failed write the remaining calls do
        // nothing and the first error survives.
        if (status || n <= 0) return;
        if (!work) {
            status = write_doubles(file, held, n);
            return;
        }
        for (int k = 0; k < n; ++k) work[k] = unscale(k, held[k]);
        status = write_doubles(file, work, n);
    };
    // Costs are multiplied by the column factor and bounds divided by it, which leaves cost times
    // value unchanged. With a factor of 2, a held cost of 3 and bound of 10 go out as 6 and 5, and
    // the product is 30 either way.
    out(b.obj, b.G, [&](int j, double v) { return v != 0.0 ? v * c[j] : v; });
    out(b.rhs, b.H, [&](int i, double v) { return v != 0.0 ? v * r[i] : v; });
    // An infinite bound is passed through as it is, since dividing it by the factor could turn it
    // into an ordinary finite number.
    out(b.lb, b.G, [&](int j, double v) { return v > -kInfBound ? v / c[j] : v; });
    out(b.ub, b.G, [&](int j, double v) { return v < kInfBound ? v / c[j] : v; });
    // Slots of the entry arrays that no column uses (room left behind columns for later
    // entries) go out as zeros rather than whatever memory they hold; the reader skips them.
    long long used = 0;
    for (int j = 0; j < b.G; ++j) used += b.matcnt[j];
    // NZ reaches to the end of the furthest column, while used counts real entries. Columns
    // starting at 0 and 4 with 2 and 3 entries give NZ 7 and used 5, so slots 2 and 3 are gaps.
    const bool gaps = used < b.NZ;
    int *ind_out = nullptr;
    // A copy is built only when values must be unscaled or gaps blanked; otherwise the held array
    // is written directly. Without gaps the scaling buffer itself takes the values, as every slot
    // up to NZ is then overwritten.
    if (!status && (work || gaps)) {
        double *val_out = work;
        if (gaps) {
            val_out = alloc_zeroed<double>(static_cast<size_t>(b.NZ));
            ind_out = alloc_zeroed<int>(static_cast<size_t>(b.NZ));
            if (!val_out || !ind_out) {
                if (val_out != work) mem_free(&val_out);
                mem_free(&ind_out);
                mem_free(&work);
                return QVRERR_NO_MEMORY;
            }
        }
        // Structural columns' entries unscaled; range columns as held.
        for (int j = 0; j < b.G; ++j)
            for (int k = b.matbeg[j], e = k + b.matcnt[j]; k < e; ++k) {
                val_out[k] = work && j < b.ncols ? b.matval[k] * (c[j] * r[b.matind[k]])
                                                 : b.matval[k];
                if (ind_out) ind_out[k] = b.matind[k];
            }
        status = write_doubles(file, val_out, b.NZ);
        // val_out may be the scaling buffer, which is released separately below, so it is freed
        // here only when it was allocated on its own.
        if (val_out != work) mem_free(&val_out);
    } else if (!status) {
        status = write_doubles(file, b.matval, b.NZ);
    }
    mem_free(&work);
    if (!status && b.H > 0) status = sav_write_bytes(file, b.H, b.sense);
    if (!status) status = write_ints(file, b.matbeg, b.G);
    if (!status) status = write_ints(file, b.matcnt, b.G);
    // The indices use the same slots as the values, so the gaps are zero in both arrays and matbeg
    // stays valid without renumbering.
    if (!status) status = write_ints(file, ind_out ? ind_out : b.matind, b.NZ);
    mem_free(&ind_out);
    if (!status && b.rngval) status = write_doubles(file, b.rngval, b.H);
    if (!status && b.colname) status = write_name_offsets(file, b.colname, b.colstore, b.ncols);
    if (!status && b.Lc > 0) status = sav_write_bytes(file, b.Lc, b.colstore);
    if (!status && b.rowname) status = write_name_offsets(file, b.rowname, b.rowstore, b.nrows);
    if (!status && b.Lr > 0) status = sav_write_bytes(file, b.Lr, b.rowstore);
    // Basis statuses cover the structural columns and the rows only, so their length is ncols and
    // not G.
    if (!status && b.cstat) status = write_ints(file, b.cstat, b.ncols);
    if (!status && b.rstat) status = write_ints(file, b.rstat, b.nrows);
    return status;
}

int sav_write_sos_block(FILE *file, int G, const char *ctype, int numsos, int numsosnz,
                        const char *sostype, const int *sospri, const int *sosbeg,
                        const int *sosind, const double *soswt) {
    // The two flags and two counts go out even when all are zero, so the section has a header in
    // every file. The column types, if present, run over all G columns.
    const int32_t head[4] = {ctype ? 1 : 0, sospri ? 1 : 0, numsos, numsosnz};
    int status = sav_write_bytes(file, sizeof head, head);
    if (!status && ctype) status = sav_write_bytes(file, G, ctype);
    if (!status) status = sav_write_bytes(file, numsos, sostype);
    if (!status && sospri) status = write_ints(file, sospri, numsos);
    if (!status) status = write_ints(file, sosbeg, numsos);
    if (!status) status = write_ints(file, sosind, numsosnz);
    if (!status) status = write_doubles(file, soswt, numsosnz);
    return status;
}

int sav_write_mip_section(const Problem *lp, FILE *file, int G) {
    const LpData *d = lp->data;
    const SosData *s = d->sos;
    // Without any sets the block is still written, because the column types travel in it.
    if (!s || s->count <= 0)
        return sav_write_sos_block(file, G, d->ctype, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
    // The start array has one element beyond the last set, holding the total number of members.
    // Sets of 2 and 3 members have starts 0, 2, 5: the 5 goes into the header and only 0 and 2 are
    // written as starts.
    return sav_write_sos_block(file, G, d->ctype, s->count, s->beg[s->count], s->type,
                               s->priority, s->beg, s->ind, s->wt);
}

}  // namespace

// The two leading integers tell the forms apart: 0, 0 for no Q, G, 0 for a diagonal and the entry
// count with 1 for a general matrix. An entry in row i and column j is multiplied by both column
// factors, since it belongs to a product of two variables.
int qp_sav_write(const Problem *lp, FILE *file, int G, const double *col_scale) {
    const QMatrix *q = lp->qp ? lp->qp->qmatrix : nullptr;
    if (!q) {
        const int32_t none[2] = {0, 0};
        return sav_write_bytes(file, sizeof none, none);
    }
    const double *s = col_scale;
    // A general Q whose entries have all been set to zero holds no entry, and a section with no
    // entries reads as no Q at all: it is written in the separable form, all zeros, which reads
    // back as the zero Q of a quadratic program.
    bool empty = !q->separable;
    // The scan ends at the first column that has an entry. For a separable Q it does not run at
    // all, as empty is already false.
    for (int j = 0; empty && j < lp->data->cols; ++j) empty = q->qcnt[j] == 0;
    if (q->separable || empty) {
        double *diag = alloc_array<double>(static_cast<size_t>(G));
        if (!diag) return QVRERR_NO_MEMORY;
        for (int j = 0; j < G; ++j)
            diag[j] = empty || j >= lp->data->cols ? 0.0
                      : s                           ? q->qdiag[j] * (s[j] * s[j])
                                                    : q->qdiag[j];
        const int32_t head[2] = {G, 0};
        int status = sav_write_bytes(file, sizeof head, head);
        if (!status) status = write_doubles(file, diag, G);
        mem_free(&diag);
        return status;
    }
    // The stored lists may leave room between columns: written packed, in column order. Range
    // columns never take part in Q: their lists are written empty.
    const int n = lp->data->cols;
    int64_t qn = 0;
    for (int j = 0; j < n; ++j) qn += q->qcnt[j];
    int *beg = alloc_array<int>(static_cast<size_t>(G));
    // The counts start at zero because the loop below skips range columns after setting only their
    // start.
    int *cnt = alloc_zeroed<int>(static_cast<size_t>(G));
    int *ind = alloc_array<int>(static_cast<size_t>(qn));
    double *val = alloc_array<double>(static_cast<size_t>(qn));
    int status = beg && cnt && ind && val ? 0 : QVRERR_NO_MEMORY;
    if (!status) {
        int pos = 0;
        for (int j = 0; j < G; ++j) {
            // The start is the packed position and not the stored one. Columns with counts 2, 0, 1
            // stored at 0, 5, 8 get the starts 0, 2, 2, and a range column after them gets 3.
            beg[j] = pos;
            if (j >= n) continue;
            cnt[j] = q->qcnt[j];
            for (int e = q->qbeg[j], end = e + q->qcnt[j]; e < end; ++e, ++pos) {
                ind[pos] = q->qind[e];
                val[pos] = s ? q->qval[e] * (s[j] * s[q->qind[e]]) : q->qval[e];
            }
        }
        const int32_t head[2] = {static_cast<int32_t>(qn), qn > 0 ? 1 : 0};
        status = sav_write_bytes(file, sizeof head, head);
        if (!status && qn > 0) {
            status = write_ints(file, beg, G);
            if (!status) status = write_ints(file, cnt, G);
            if (!status) status = write_ints(file, ind, qn);
            if (!status) status = write_doubles(file, val, qn);
        }
    }
    mem_free(&beg), mem_free(&cnt), mem_free(&ind), mem_free(&val);
    return status;
}

// A problem without a constraint set writes a single 0 and ends there. Otherwise each constraint
// puts its two counts ahead of its arrays, so the lengths are known before the arrays are reached,
// and the names follow the last constraint.
int qc_sav_write(const Problem *lp, FILE *file) {
    const QConstraintSet *set = lp->qconstrs;
    int status = write_int(file, set ? 1 : 0);
    if (status || !set) return status;
    const int32_t head[2] = {1, set->count};
    status = sav_write_bytes(file, sizeof head, head);
    for (int k = 0; !status && k < set->count; ++k) {
        const QConstraint &q = *set->constraints[k];
        status = write_int(file, q.lin_count);
        if (!status) status = write_int(file, q.quad_count);
        if (!status) status = write_doubles(file, &q.rhs, 1);
        // Going through signed char gives the same four-byte value whether or not plain char is
        // signed on the platform.
        if (!status) status = write_int(file, static_cast<int32_t>(static_cast<signed char>(q.sense)));
        if (!status) status = write_ints(file, q.lin_ind, q.lin_count);
        if (!status) status = write_doubles(file, q.lin_val, q.lin_count);
        if (!status) status = write_ints(file, q.quad_row, q.quad_count);
        if (!status) status = write_ints(file, q.quad_col, q.quad_count);
        if (!status) status = write_doubles(file, q.quad_val, q.quad_count);
    }
    if (!status) status = names_write_sav(file, set->names);
    return status;
}

int sav_write_core_problem(Environment *env, Problem *lp, const char *filename) {
    if (!filename || !filename[0]) return QVRERR_NO_FILENAME;
    LpData *d = lp->data;
    const int G = std::max(d->range_end, d->cols), H = d->rows;
    int NZ = 0;
    // This is the furthest slot in use and not the number of entries, because columns may have
    // room behind them.
    for (int j = 0; j < G; ++j) NZ = std::max(NZ, d->matbeg[j] + d->matcnt[j]);
    int *cstat = nullptr, *rstat = nullptr;
    int status = 0;
    // The basis is written only if the problem has one and the advind setting is nonzero. It is
    // fetched before the file is opened, so a failure here returns without touching the output
    // file.
    if (lp_start_has_basis(lp) && run_lp(env)->advind != 0) {
        cstat = alloc_array<int>(static_cast<size_t>(d->cols));
        rstat = alloc_array<int>(static_cast<size_t>(d->rows));
        if (!cstat || !rstat) status = QVRERR_NO_MEMORY;
        if (!status) status = lp_get_base(env, lp, cstat, rstat);
        if (status) {
            mem_free(&cstat), mem_free(&rstat);
            return status;
        }
    }
    FILE *file = fio_open_write(filename, "wb", 1);
    if (!file) {
        mem_free(&cstat), mem_free(&rstat);
        return err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
    }
    // Unscaling needs both factor arrays; if either is missing, both are passed on as null and the
    // values go out as held.
    const bool scaled = d->row_scale && d->col_scale;
    SavBody b = {};
    b.ncols = d->cols, b.nrows = d->rows, b.objsen = d->objsen;
    b.obj = d->obj, b.rhs = d->rhs, b.lb = d->lb, b.ub = d->ub, b.matval = d->matval;
    b.rngval = d->rngval, b.sense = d->sense;
    b.matbeg = d->matbeg, b.matcnt = d->matcnt, b.matind = d->matind;
    b.colname = d->colname_store ? d->colnames : nullptr;   // names live in their store
    b.rowname = d->rowname_store ? d->rownames : nullptr;
    b.colstore = d->colname_store, b.rowstore = d->rowname_store;
    b.G = G, b.H = H, b.NZ = NZ;
    b.Lc = name_store_length(d->colnames, d->colname_store, d->cols, d->colname_store_capacity);
    b.Lr = name_store_length(d->rownames, d->rowname_store, d->rows, d->rowname_store_capacity);
    b.col_scale = scaled ? d->col_scale : nullptr;
    b.row_scale = scaled ? d->row_scale : nullptr;
    b.cstat = cstat, b.rstat = rstat;

    // The sections have no directory, so their order is the format. Each step runs only if the
    // ones before it succeeded.
    status = sav_write_strings(env, file, nullptr, d->objname, nullptr, nullptr, nullptr);
    if (!status) status = sav_write_core(file, b);
    if (!status) status = sav_write_mip_section(lp, file, G);
    if (!status) status = qp_sav_write(lp, file, G, b.col_scale);
    if (!status) status = mip_rowpool_write_sav(lp, file);
    if (!status) status = qc_sav_write(lp, file);
    // A failed flush or close (a full disk, a failed gzip) is a failed write too.
    int closed = fio_close_written(filename, &file);
    if (!status && closed) status = Err::SavWrite;
    mem_free(&cstat), mem_free(&rstat);
    return status;
}

int sav_write_prob(Environment *env, Problem *lp, const char *filename) {
    // The pointer is passed by address, so the later steps work on whatever problem the query
    // leaves in it. Every outcome, success included, goes through err_finish.
    int status = lp_frame_query(env, &lp);
    if (!status) status = solve_problem_make_current(env, lp);
    if (!status) status = sav_write_core_problem(env, lp, filename);
    return err_finish(env, status);
}
