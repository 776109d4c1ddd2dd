// Field routines of tree files, the header and the presolve block.
#include "io/tree_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "mip/mip_context.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "presolve/presolve.h"

namespace {

// The version is the last three bytes of the environment's file signature; writer and reader both
// cut it from there, so the signature must be at least this long.
constexpr int kVersionBytes = 3;

// Names of the compared presolve settings in file order: the eleven switches, the four
// tolerances, the make-PSD switch.
constexpr const char *kIntSettingNames[11] = {
    "presolve indicator", "presolve application limit", "type of reductions",
    "prelinear reductions", "aggregator application limit", "dependency indicator",
    "coefficient reduction setting", "effective slack indicator",
    "bound strengthening indicator", "symmetric reduction indicator", "aggregator fill"};
constexpr const char *kDblSettingNames[4] = {"aggregator tolerance", "feasibility tolerance",
                                             "optimality tolerance", "integrality tolerance"};

// A count of 0 returns before fread, so the buffer may then be NULL. After a short read the buffer
// may hold part of the data; callers go by the status alone.
int read_items(FILE *file, int64_t count, size_t size, void *buffer) {
    if (count < 0) return Err::ShortTreFile;
    if (count == 0) return 0;
    return fread(buffer, size, static_cast<size_t>(count), file) == static_cast<size_t>(count)
               ? 0
               : Err::ShortTreFile;
}

// Unlike read_items, a negative count is not an error here but means nothing to write. data may be
// NULL when count is 0, as for a problem without an objective name.
int write_items(FILE *file, int64_t count, size_t size, const void *data) {
    if (count <= 0) return 0;
    return fwrite(data, size, static_cast<size_t>(count), file) == static_cast<size_t>(count)
               ? 0
               : Err::TreWrite;
}

// Reads count items into a block that grows as they arrive, so that a damaged count read
// from a pipe costs no more memory than the items the file holds.
template <class T>
int alloc_read(FILE *file, int64_t count, int64_t limit, T **cell) {
    *cell = nullptr;
    // Checked before any allocation. A caller that passes the same number as count and limit keeps
    // only the test for negative counts.
    if (count < 0 || count > limit) return Err::TreIncompatible;
    if (count == 0) return 0;
    // The first block is at most 1 MiB: 262144 int32 items or 131072 doubles.
    constexpr int64_t kFirst = (int64_t{1} << 20) / static_cast<int64_t>(sizeof(T));
    int64_t room = std::min(count, kFirst), have = 0;
    T *block = alloc_array<T>(static_cast<size_t>(room));
    if (!block) return QVRERR_NO_MEMORY;
    int status = 0;
    while (!status && have < count) {
        if (have == room) {
            // Doubling stops at count, so the final block has no spare room: 300000 int32 items
            // take a block of 262144, then one of 300000.
            room = std::min(count, 2 * room);
            if (!realloc_array(&block, static_cast<size_t>(room))) {
                status = QVRERR_NO_MEMORY;
                break;
            }
        }
        status = read_items(file, room - have, sizeof(T), block + have);
        // This also runs after a failed read, where it does no harm because the status ends the
        // loop.
        have = room;
    }
    if (status) mem_free(&block);
    *cell = block;
    return status;
}

// The settings the presolve block stores for a run on the problem itself are 0; for a run on
// a presolved problem those of its presolve record.
void fill_presolve_block(const Problem *lp, const Problem *work, TrePresolveBlock *b) {
    *b = TrePresolveBlock{};
    const PresolveData *p = lp->presolve;
    // A presolve record may exist although the run worked on lp itself, so the record alone does
    // not decide. The tolerances are left at 0 here; tre_write_header fills them.
    if (work != lp && p) {
        b->presolved = 1;
        // The order is the file's and must match kIntSettingNames and the array in
        // current_settings position by position, since the reader compares and reports by index.
        const int32_t ints[11] = {p->preind,   p->prepass,     p->reduce,      p->prelinear,
                                  p->aggind,   p->depind,      p->coredind,    p->effslackind,
                                  p->bndstrenind, p->symmetry, p->aggfill};
        std::copy(ints, ints + 11, b->ints);
        b->force_reduced = p->force_reduced;
        b->qpmakepsdind = p->qpmakepsdind;
    }
    // Only a presolved run takes its probing level from its context; for the other case
    // tre_write_header stores the current setting.
    if (b->presolved) {
        const MipContext *ctx = work->mip ? work->mip->context : nullptr;
        b->probe = ctx ? ctx->probe : 0;
    }
}

// Current values of the compared settings, the integrality tolerance as given.
void current_settings(const Environment *env, double epint, int32_t *ints, double *dbls,
                      int32_t *psd) {
    // The switches come from both the LP and the MIP settings, interleaved to follow the file
    // order.
    const LpSettings *ls = run_lp(env);
    const MipSettings *ms = run_mip(env);
    const int32_t v[11] = {ls->preind,    ls->prepass,     ls->reduce,
                           ls->prelinear, ls->aggind,      ls->depind,
                           ms->coeredind, ms->effslackind, ms->bndstrenind,
                           ms->symmetry,  ls->aggfill};
    std::copy(v, v + 11, ints);
    dbls[0] = ls->agg_pivot_tol;
    dbls[1] = ls->eprhs;
    dbls[2] = ls->epopt;
    dbls[3] = epint;
    *psd = env->qp_settings->qpmakepsdind;
}

// The three version bytes as printable text: bytes outside the printable range as \xNN.
void printable_version(const unsigned char *v, char *out, size_t size) {
    size_t n = 0;
    for (int i = 0; i < kVersionBytes; ++i) {
        // Each byte takes one character or four, so n advances by what snprintf reports: 0x41 0x00
        // 0x7f becomes A\x00\x7f, nine characters.
        if (v[i] >= 0x20 && v[i] < 0x7f) n += snprintf(out + n, size - n, "%c", v[i]);
        else n += snprintf(out + n, size - n, "\\x%02x", v[i]);
    }
    out[std::min(n, size - 1)] = '\0';
}

// Any value but -1 reads as minimize, including an odd one from a file; the mismatch message
// therefore shows the number as well.
const char *sense_word(int sense) { return sense == -1 ? "maximize" : "minimize"; }

}  // namespace

int tre_read_bytes(FILE *file, int64_t count, void *buffer) {
    return read_items(file, count, 1, buffer);
}
// Counts are in items, not bytes, and values are copied without byte swapping, so the
// little-endian format relies on a little-endian host.
int tre_read_ints(FILE *file, int64_t count, int32_t *buffer) {
    return read_items(file, count, sizeof(int32_t), buffer);
}
int tre_read_doubles(FILE *file, int64_t count, double *buffer) {
    return read_items(file, count, sizeof(double), buffer);
}
int tre_write_bytes(FILE *file, int64_t count, const void *data) {
    return write_items(file, count, 1, data);
}
int tre_write_ints(FILE *file, int64_t count, const int32_t *data) {
    return write_items(file, count, sizeof(int32_t), data);
}
int tre_write_doubles(FILE *file, int64_t count, const double *data) {
    return write_items(file, count, sizeof(double), data);
}

int tre_write_flag(FILE *file, bool present) {
    const int32_t flag = present ? 1 : 0;
    return tre_write_ints(file, 1, &flag);
}

// *flag is meaningful only when 0 is returned; a rejected word is still left in it.
int tre_read_flag(FILE *file, int32_t *flag) {
    int status = tre_read_ints(file, 1, flag);
    if (!status && *flag != 0 && *flag != 1) status = Err::TreIncompatible;
    return status;
}

// NULL with status 0 is a valid result for an empty block, so callers must test the status and not
// the pointer.
int tre_alloc(void **cell, int64_t bytes) {
    *cell = nullptr;
    if (bytes <= 0) return 0;
    *cell = alloc_array<unsigned char>(static_cast<size_t>(bytes));
    return *cell ? 0 : QVRERR_NO_MEMORY;
}

int tre_alloc_read_bytes(FILE *file, int64_t count, int64_t limit, unsigned char **cell) {
    return alloc_read(file, count, limit, cell);
}
int tre_alloc_read_ints(FILE *file, int64_t count, int64_t limit, int32_t **cell) {
    return alloc_read(file, count, limit, cell);
}
int tre_alloc_read_doubles(FILE *file, int64_t count, int64_t limit, double **cell) {
    return alloc_read(file, count, limit, cell);
}

// A reduced problem without a run context does not count: the search then left its state on lp.
// The header and the body writer both rely on this choice, so they describe the same run.
Problem *tre_working_problem(Problem *lp) {
    Problem *red = lp->presolve ? lp->presolve->reduced : nullptr;
    if (red && red->mip && red->mip->context) return red;
    return lp;
}

// The counts describe lp, while the presolve block describes the run on the working problem.
// tre_write_file calls this before sc_reformulate, and the reader checks the header before
// reformulating, so both sides count the same form of lp. write_body later uses *block to decide
// whether a matrix is stored.
int tre_write_header(Environment *env, Problem *lp, FILE *file, TrePresolveBlock *block) {
    const LpData *d = lp->data;
    const char *sig = env->file_signature;
    const size_t sig_len = strlen(sig);
    int status = tre_write_bytes(file, kVersionBytes, sig + sig_len - kVersionBytes);
    // The length includes the NUL, which keeps a missing name (0) apart from an empty one (1);
    // "obj" gives 4.
    const int32_t name_len = d->objname ? static_cast<int32_t>(strlen(d->objname) + 1) : 0;
    if (!status) status = tre_write_ints(file, 1, &name_len);
    if (!status) status = tre_write_bytes(file, name_len, d->objname);
    int32_t k = 0;
    // Without a type array every column counts as continuous, so k is 0 and no column is listed
    // below.
    for (int j = 0; j < d->cols; ++j) k += d->ctype && d->ctype[j] != 'C';
    const int32_t counts[5] = {d->objsen, d->cols, d->rows, lp_get_num_nz(lp), k};
    if (!status) status = tre_write_ints(file, 5, counts);
    // Exactly k numbers are written, in ascending order; the reader depends on both.
    for (int32_t j = 0; !status && j < d->cols; ++j)
        if (d->ctype && d->ctype[j] != 'C') status = tre_write_ints(file, 1, &j);
    if (status) return status;
    TrePresolveBlock &b = *block;
    fill_presolve_block(lp, tre_working_problem(lp), &b);
    if (!b.presolved) b.probe = run_mip(env)->probe;
    // May be NULL; it is dereferenced below only when presolved is 1, which fill_presolve_block
    // sets only if the record exists.
    const PresolveData *p = lp->presolve;
    // The integrality tolerance the run worked with: a smaller EPINT runs as 1e-9, and a
    // reader compares its own setting raised the same way.
    const double run_epint = b.presolved ? std::max(p->epint, kTreEpintRun) : 0.0;
    const double dbls[4] = {b.presolved ? p->agg_pivot_tol : 0.0, b.presolved ? p->eprhs : 0.0,
                            b.presolved ? p->epopt : 0.0, run_epint};
    std::copy(dbls, dbls + 4, b.dbls);
    // Written field by field because the struct may hold padding before its doubles. The block
    // takes 4 + 44 + 4 + 32 + 4 + 4 = 92 bytes, and tre_read_header must read it in the same
    // order.
    status = tre_write_ints(file, 1, &b.presolved);
    if (!status) status = tre_write_ints(file, 11, b.ints);
    if (!status) status = tre_write_ints(file, 1, &b.force_reduced);
    if (!status) status = tre_write_doubles(file, 4, dbls);
    if (!status) status = tre_write_ints(file, 1, &b.qpmakepsdind);
    if (!status) status = tre_write_ints(file, 1, &b.probe);
    return status;
}

// Failures come back in two forms: read errors as plain codes, not yet printed, and printed errors
// as negative codes. On success the file stands just after the presolve block, where restore goes
// on reading.
int tre_read_header(Environment *env, Problem *lp, FILE *file, const char *filename,
                    double epint, TrePresolveBlock *block) {
    const LpData *d = lp->data;
    unsigned char version[kVersionBytes];
    int status = tre_read_bytes(file, kVersionBytes, version);
    if (status) return status;
    const char *sig = env->file_signature;
    const char *current = sig + strlen(sig) - kVersionBytes;
    if (memcmp(version, current, kVersionBytes) != 0) {
        // Room for three bytes of up to four characters each and the NUL, 13 in all.
        char shown[4 * kVersionBytes + 1];
        printable_version(version, shown, sizeof shown);
        return err_print(env, Err::TreVersion, shown, current);
    }
    int32_t name_len = 0;
    if ((status = tre_read_ints(file, 1, &name_len)) != 0) return status;
    // Must come before the name is read, because the name goes into a fixed buffer.
    if (name_len < 0 || name_len > kTreMaxNameBytes)
        return err_print(env, Err::TreIncompatible, filename);
    char name[kTreMaxNameBytes + 1] = {};
    if ((status = tre_read_bytes(file, name_len, name)) != 0) return status;
    // Ends the string for strcmp even when the stored bytes contain no NUL.
    name[kTreMaxNameBytes] = '\0';
    int32_t counts[5];
    if ((status = tre_read_ints(file, 5, counts)) != 0) return status;
    int32_t k_now = 0;
    for (int j = 0; j < d->cols; ++j) k_now += d->ctype && d->ctype[j] != 'C';
    const int nz_now = lp_get_num_nz(lp);
    // Every mismatch is reported; the first one found decides the code.
    int first = 0;
    // err_print returns the negated code, so callers negate it again and first stays positive. If
    // columns and rows both differ, both are printed and the column code is returned.
    auto fail = [&first](int code) { if (!first) first = code; };
    // A missing name matches only a missing name, not a stored empty one.
    const bool names_equal = (name_len == 0 && !d->objname) ||
                             (name_len > 0 && d->objname && strcmp(name, d->objname) == 0);
    if (!names_equal) fail(-err_print(env, Err::TreObjNames, filename));
    if (counts[0] != d->objsen)
        fail(-err_print(env, Err::TreObjSense, filename, sense_word(counts[0]), counts[0],
                        sense_word(d->objsen), d->objsen));
    if (counts[1] != d->cols) fail(-err_print(env, Err::TreCols, filename, counts[1], d->cols));
    if (counts[2] != d->rows) fail(-err_print(env, Err::TreRows, filename, counts[2], d->rows));
    if (counts[3] != nz_now) fail(-err_print(env, Err::TreNonzeros, filename, counts[3], nz_now));
    if (counts[4] != k_now) fail(-err_print(env, Err::TreIntegers, filename, counts[4], k_now));
    // Past this point the stored integer count equals k_now, so the loop below reads exactly the
    // listed columns; k_now above 0 also means that ctype exists.
    if (first) return -first;
    // The listed columns: ascending, inside the problem, and still not continuous.
    int32_t prev = -1;
    for (int32_t i = 0; i < k_now; ++i) {
        int32_t j = 0;
        if ((status = tre_read_ints(file, 1, &j)) != 0) return status;
        // Strict ascent rules out duplicates, and prev starting at -1 rules out negative numbers.
        // With equal counts, k_now distinct columns that are not 'C' must be the problem's whole
        // set. A change between two other types is not noticed.
        if (j <= prev || j >= d->cols) return err_print(env, Err::TreIncompatible, filename);
        prev = j;
        if (d->ctype[j] == 'C') {
            char fallback[24];
            // Columns are numbered from 1 in the message: index 4 without a name shows as C5.
            snprintf(fallback, sizeof fallback, "C%d", j + 1);
            const char *cname = d->colnames && d->colnames[j] ? d->colnames[j] : fallback;
            return err_print(env, Err::TreVarType, filename, cname);
        }
    }
    TrePresolveBlock &b = *block;
    b = TrePresolveBlock{};
    status = tre_read_ints(file, 1, &b.presolved);
    if (!status) status = tre_read_ints(file, 11, b.ints);
    if (!status) status = tre_read_ints(file, 1, &b.force_reduced);
    if (!status) status = tre_read_doubles(file, 4, b.dbls);
    if (!status) status = tre_read_ints(file, 1, &b.qpmakepsdind);
    if (!status) status = tre_read_ints(file, 1, &b.probe);
    if (status) return status;
    if (b.presolved != 0 && b.presolved != 1) return err_print(env, Err::TreIncompatible, filename);
    // The settings of an unpresolved run are stored as 0, so comparing them would report false
    // differences.
    if (!b.presolved) return 0;
    int32_t ints[11], psd = 0;
    double dbls[4];
    current_settings(env, epint, ints, dbls, &psd);
    bool differ = false;
    for (int i = 0; i < 11; ++i)
        if (ints[i] != b.ints[i]) {
            err_print(env, Err::TrePresolve, kIntSettingNames[i], filename);
            differ = true;
        }
    // Exact comparison works because the doubles are stored in binary, without rounding.
    for (int i = 0; i < 4; ++i)
        if (dbls[i] != b.dbls[i]) {
            err_print(env, Err::TrePresolve, kDblSettingNames[i], filename);
            differ = true;
        }
    if (psd != b.qpmakepsdind) {
        err_print(env, Err::TrePresolve, "make PSD indicator", filename);
        differ = true;
    }
    // Negative like the err_print results, since the messages are already out. force_reduced and
    // probe are not compared because restore uses the stored values: one drives the presolve loop,
    // the other tells whether a matrix follows.
    return differ ? -Err::TrePresolve : 0;
}
