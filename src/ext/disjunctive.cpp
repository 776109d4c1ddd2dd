// The disjunctive constraint's data: its build from a source record (or from another
// object's data when objects are copied), its references and row view once added, its
// release, the export's body and its record in a binary model file.
#include "ext/disjunctive.h"

#include <cstring>
#include <initializer_list>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "model/mip_records.h"
#include "model/model.h"

namespace {

// Frees the arrays and the record itself.
void data_destroy(DisjunctiveData **data) {
    // A null record is accepted because disj_sav_read comes here with one when data_alloc has
    // failed.
    if (!*data) return;
    // disj_data_free releases the arrays but leaves the record, so the record goes second, once
    // its pointers are no longer needed.
    disj_data_free(*data);
    mem_free(data);
}

// A record with arrays of the given counts (at least one element each); NULL when out of
// memory.
DisjunctiveData *data_alloc(int ndisj, int nrows, int nnz) {
    // Zeroed so that the fields not set here (required, limits, flags) start at 0 until the caller
    // fills them in.
    DisjunctiveData *d = alloc_zeroed<DisjunctiveData>(1);
    if (!d) return nullptr;
    d->disjuncts = ndisj;
    d->rows = nrows;
    d->nonzeros = nnz;
    d->disjunct_starts = alloc_array<int32_t>(static_cast<size_t>(ndisj));
    d->row_starts = alloc_array<int32_t>(static_cast<size_t>(nrows));
    d->values = alloc_array<double>(static_cast<size_t>(nnz));
    d->columns = alloc_zeroed<LinColumnEntry *>(static_cast<size_t>(nnz));
    d->rhs = alloc_array<double>(static_cast<size_t>(nrows));
    d->senses = alloc_array<char>(static_cast<size_t>(nrows));
    // The six results are tested together: one failed allocation gives up the whole record, and
    // callers see only a null return.
    if (!d->disjunct_starts || !d->row_starts || !d->values || !d->columns || !d->rhs ||
        !d->senses)
        data_destroy(&d);
    return d;
}

// Each position's entry in the container's column table; 0 or the table's status.
int resolve_columns(LinContainer *c, const int32_t *positions, int n, LinColumnEntry **out) {
    // Stops at the first failure. Entries resolved before it stay in out, so the caller discards
    // the whole array on a nonzero status.
    for (int k = 0; k < n; ++k) {
        const int status = lin_column_entry_get(c->tables[LIN_TABLE_COLUMNS], positions[k], &out[k]);
        if (status) return status;
    }
    return 0;
}

// 0 when starts[0..n) ascend within [0, limit], else Err::NotAscending.
int check_starts(const int *starts, int n, int limit) {
    // Row and coefficient ranges end where the next start begins, so a descending start would give
    // a range of negative length. Equal starts are allowed and mean an empty range: with starts 0,
    // 2, 2 and limit 3, the first disjunct has rows 0 and 1, the second none and the third row 2.
    for (int k = 0; k < n; ++k)
        if (starts[k] < 0 || starts[k] > limit || (k > 0 && starts[k] < starts[k - 1]))
            return Err::NotAscending;
    return 0;
}

// The big-M builder reserves two rows for 'E' and one for other senses, yet skips a row only for
// 'L' or 'G'. Another letter would get both rows and overrun its arrays, so both ways in, disj_add
// and disj_sav_read, test each sense with this.
bool sense_ok(char s) { return s == 'L' || s == 'G' || s == 'E'; }

}  // namespace

// Makes a deep copy, so the source's arrays stay the caller's and may be freed afterwards. Counts
// and pointers are checked here, but not the order of the starts or the senses, which must already
// hold. The result is stored in data only on success.
int disj_data_create(Environment *, LinObject *object, const void *source, void **data) {
    const DisjunctiveData *src = static_cast<const DisjunctiveData *>(source);
    if (src->disjuncts < 0 || src->rows < 0 || src->nonzeros < 0) return QVRERR_BAD_ARGUMENT;
    if (!src->disjunct_starts || !src->row_starts || !src->values || !src->columns ||
        !src->rhs || !src->senses)
        return QVRERR_NULL_POINTER;
    DisjunctiveData *d = data_alloc(src->disjuncts, src->rows, src->nonzeros);
    if (!d) return QVRERR_NO_MEMORY;
    const int nd = src->disjuncts, nr = src->rows, nz = src->nonzeros;
    std::memcpy(d->disjunct_starts, src->disjunct_starts, sizeof(int32_t) * nd);
    std::memcpy(d->row_starts, src->row_starts, sizeof(int32_t) * nr);
    std::memcpy(d->values, src->values, sizeof(double) * nz);
    std::memcpy(d->rhs, src->rhs, sizeof(double) * nr);
    std::memcpy(d->senses, src->senses, static_cast<size_t>(nr));
    d->formulation = src->formulation;
    d->required = src->required;
    d->m_limit = src->m_limit;
    d->linearise = src->linearise;
    d->cuts = src->cuts;
    // The passes already used are copied too, so a copied object goes on counting from there
    // instead of starting again at 0.
    d->cut_passes = src->cut_passes;
    d->cut_pass_limit = src->cut_pass_limit;
    // The source's entries may belong to another container (a copy into a clone): resolve
    // their positions again in this object's.
    LinIdTable *table = object->container->tables[LIN_TABLE_COLUMNS];
    // Only the array of entry pointers belongs to the record, so a failure halfway frees that
    // array and not the entries it points to.
    for (int k = 0; k < nz; ++k) {
        const int status =
            lin_column_entry_get(table, lin_entry_position(src->columns[k]), &d->columns[k]);
        if (status) {
            data_destroy(&d);
            return status;
        }
    }
    *data = d;
    return 0;
}

// A slot that receives the record as an untyped pointer. The record must not be null, and it
// remains allocated on return.
void disj_data_free(void *data) {
    DisjunctiveData *d = static_cast<DisjunctiveData *>(data);
    mem_free(&d->disjunct_starts);
    mem_free(&d->row_starts);
    mem_free(&d->values);
    mem_free(&d->columns);
    mem_free(&d->rhs);
    mem_free(&d->senses);
}

// Runs on the object's own copy of the data. The references are registered first, and the row
// block is added only if that succeeded. The count, columns and values are handed over by address,
// so the call can replace them; read them from the record again afterwards instead of keeping
// earlier pointers.
int disj_after_add(Environment *, Problem *, LinObject *object) {
    DisjunctiveData *d = static_cast<DisjunctiveData *>(object->type_data);
    int status = lin_add_var_refs(object, &object->references, d->columns, d->nonzeros,
                                  LIN_REF_PLAIN, 1);
    if (!status)
        status = lin_row_block_add(object, d->rows, &d->nonzeros, d->row_starts, &d->columns,
                                   &d->values, d->rhs);
    return status;
}

int disj_add(Environment *env, Problem *lp, int ndisj, int nrows, int nnz, const int *disjbeg,
             const int *rowbeg, const double *rowval, const int *rowind, const double *rhs,
             const char *sense, int nrequired, int level, double mlimit) {
    int status = lp_make_current(env, lp);
    // A row or coefficient count of 0 returns before the arrays are looked at, so they may be null
    // in that case.
    if (status || nrows == 0 || nnz == 0) return status;
    if (ndisj < 0 || nrows < 0 || nnz < 0) return QVRERR_BAD_ARGUMENT;
    if (!disjbeg || !rowbeg || !rowval || !rowind || !rhs || !sense) return QVRERR_NULL_POINTER;
    // The counts and pointers have to be checked before this, since check_starts reads the arrays.
    // Disjunct starts are limited by the number of rows, row starts by the number of coefficients.
    if ((status = check_starts(disjbeg, ndisj, nrows)) || (status = check_starts(rowbeg, nrows, nnz)))
        return status;
    for (int r = 0; r < nrows; ++r)
        if (!sense_ok(sense[r])) return Err::BadSense;
    for (int k = 0; k < nnz; ++k)
        if (rowind[k] < 0 || rowind[k] >= lp->data->cols) return QVRERR_COL_INDEX_RANGE;

    // Linearising adds columns of type 'B', so a problem without a type array is given one first.
    if (!lp->data->ctype && (status = mip_ctype_alloc_continuous(env, lp))) return status;
    if ((status = lin_container_ensure(env, lp))) return status;
    LinColumnEntry **entries = alloc_zeroed<LinColumnEntry *>(static_cast<size_t>(nnz));
    LinObject *temp = nullptr;
    if (!entries) status = QVRERR_NO_MEMORY;
    if (!status) status = resolve_columns(lp->data->lin, rowind, nnz, entries);
    if (!status) {
        // A temporary record that borrows the caller's arrays. Casting away const is sound because
        // disj_data_create only reads its source and copies what it needs.
        DisjunctiveData source{};
        source.disjuncts = ndisj;
        source.rows = nrows;
        source.nonzeros = nnz;
        source.disjunct_starts = const_cast<int32_t *>(disjbeg);
        source.row_starts = const_cast<int32_t *>(rowbeg);
        source.values = const_cast<double *>(rowval);
        source.columns = entries;
        source.rhs = const_cast<double *>(rhs);
        source.senses = const_cast<char *>(sense);
        // This entry point fixes the choices it has no arguments for: big-M form, linearised when
        // added, cuts switched on with no pass used yet.
        source.formulation = 0;
        source.required = nrequired;
        source.m_limit = mlimit;
        source.linearise = 1;
        source.cuts = 1;
        source.cut_passes = 0;
        source.cut_pass_limit = 2;
        status = lin_object_create(env, lp->data->lin, &temp, &source, level, 1);
    }
    if (!status) status = lin_add_object(env, lp, temp, 1);
    if (!status) lp_set_type_from_data(lp);
    // Reached on success and failure alike, so the temporary object and the entry array are
    // released on both paths.
    lin_object_free(env, &temp);
    mem_free(&entries);
    // No half-added constraint survives: all go, with what they added.
    if (status && lp->mip) lin_delete_all(env, lp, 1);
    return status;
}

// ---- The record in a binary model file ---------------------------------------------------

namespace {

int put(FILE *out, const void *p, size_t bytes) {
    // With an element size of 1 the return value is a byte count, so a partial write shows up as a
    // mismatch. An empty array passes without touching the stream.
    return bytes == 0 || std::fwrite(p, 1, bytes, out) == bytes ? 0 : Err::SavWrite;
}
int put_int(FILE *out, int32_t v) { return put(out, &v, sizeof v); }

int get(FILE *in, void *p, size_t bytes) {
    return bytes == 0 || std::fread(p, 1, bytes, in) == bytes ? 0 : Err::ShortSavFile;
}

// Swaps the outer bytes and works inwards: for width 4, bytes 0 and 3 change places, then 1 and 2,
// so 00 00 00 02 becomes 02 00 00 00.
void swap_bytes(void *p, size_t width) {
    unsigned char *b = static_cast<unsigned char *>(p);
    for (size_t i = 0; i < width / 2; ++i) {
        const unsigned char t = b[i];
        b[i] = b[width - 1 - i];
        b[width - 1 - i] = t;
    }
}

// Reads n values of width bytes each, reversing each under swap.
int get_values(FILE *in, void *p, int n, size_t width, int swap) {
    // n must not be negative, as it is converted to an unsigned size; disj_sav_read rejects
    // negative counts before passing them on.
    int status = get(in, p, width * static_cast<size_t>(n));
    if (!status && swap)
        for (int k = 0; k < n; ++k) swap_bytes(static_cast<char *>(p) + width * k, width);
    return status;
}

// Whether the stream holds at least bytes more, when it can tell (a stream that cannot seek
// is taken on trust); keeps a corrupted count from sizing a large allocation.
bool stream_holds(FILE *in, long long bytes) {
    // Measures by seeking to the end and then returning to the old position, so the next read
    // continues where the last one stopped.
    const long here = std::ftell(in);
    if (here < 0 || std::fseek(in, 0, SEEK_END) != 0) return true;
    const long end = std::ftell(in);
    std::fseek(in, here, SEEK_SET);
    return end < 0 || static_cast<long long>(end) - here >= bytes;
}

}  // namespace

// The order and widths of the fields here must match disj_sav_read exactly, because the record
// carries no tags. After the first failure the remaining steps are skipped and its status is
// returned.
int disj_sav_write(FILE *out, LinObject *object) {
    const DisjunctiveData *d = static_cast<const DisjunctiveData *>(object->type_data);
    const int nd = d->disjuncts, nr = d->rows, nz = d->nonzeros;
    int status = 0;
    for (int32_t v : {d->disjuncts, d->rows, d->nonzeros, d->required, d->formulation})
        if (!status) status = put_int(out, v);
    if (!status) status = put(out, d->disjunct_starts, sizeof(int32_t) * nd);
    if (!status) status = put(out, d->row_starts, sizeof(int32_t) * nr);
    if (!status) status = put(out, d->values, sizeof(double) * nz);
    // Entries are pointers that mean nothing in another process, so each column is stored as its
    // 32-bit position.
    for (int k = 0; k < nz && !status; ++k) status = put_int(out, lin_entry_position(d->columns[k]));
    if (!status) status = put(out, d->rhs, sizeof(double) * nr);
    if (!status) status = put(out, d->senses, static_cast<size_t>(nr));
    if (!status) status = put(out, &d->m_limit, sizeof(double));
    for (int32_t v : {d->linearise, d->cuts, d->cut_passes, d->cut_pass_limit})
        if (!status) status = put_int(out, v);
    return status;
}

int disj_sav_read(FILE *in, int swap, LinObject *object) {
    int32_t head[5];   // D, R, N, required, formulation
    int status = get_values(in, head, 5, sizeof(int32_t), swap);
    if (status) return status;
    const int nd = head[0], nr = head[1], nz = head[2];
    if (nd < 0 || nr < 0 || nz < 0) return Err::ShortSavFile;
    // Bytes after the head: 4 per disjunct start; 4 + 8 + 1 per row for start, right-hand side and
    // sense; 8 + 4 per coefficient for value and position; 8 + 16 for the M limit and the four
    // flags. With D = 2, R = 3, N = 4 that is 8 + 39 + 48 + 24 = 119. The sum is taken in 64 bits
    // because large counts would overflow an int. A new field must be added here too.
    const long long rest = 4LL * nd + 13LL * nr + 12LL * nz + 24;
    if (!stream_holds(in, rest)) return Err::ShortSavFile;
    DisjunctiveData *d = data_alloc(nd, nr, nz);
    int32_t *positions = alloc_array<int32_t>(static_cast<size_t>(nz));
    if (!d || !positions) status = QVRERR_NO_MEMORY;
    if (!status) {
        d->required = head[3];
        d->formulation = head[4];
        status = get_values(in, d->disjunct_starts, nd, sizeof(int32_t), swap);
    }
    if (!status) status = get_values(in, d->row_starts, nr, sizeof(int32_t), swap);
    if (!status) status = get_values(in, d->values, nz, sizeof(double), swap);
    if (!status) status = get_values(in, positions, nz, sizeof(int32_t), swap);
    if (!status) status = get_values(in, d->rhs, nr, sizeof(double), swap);
    // Senses are single bytes, so they need no byte reversal.
    if (!status) status = get(in, d->senses, static_cast<size_t>(nr));
    if (!status) status = get_values(in, &d->m_limit, 1, sizeof(double), swap);
    int32_t tail[4];   // linearise, cuts, cut passes done, cut pass limit
    if (!status) status = get_values(in, tail, 4, sizeof(int32_t), swap);
    if (!status) {
        d->linearise = tail[0];
        d->cuts = tail[1];
        d->cut_passes = tail[2];
        d->cut_pass_limit = tail[3];
        // The arrays are checked before anything indexes by them. A wrong order, sense or negative
        // position is reported as a damaged file, not with the codes disj_add uses.
        bool ok = !check_starts(d->disjunct_starts, nd, nr) && !check_starts(d->row_starts, nr, nz);
        for (int r = 0; r < nr && ok; ++r) ok = sense_ok(d->senses[r]);
        for (int k = 0; k < nz && ok; ++k) ok = positions[k] >= 0;
        if (!ok) status = Err::ShortSavFile;
    }
    if (!status) status = resolve_columns(object->container, positions, nz, d->columns);
    mem_free(&positions);
    if (status) {
        data_destroy(&d);
        return status;
    }
    // The object receives the data only once all of it has been read and resolved; on failure its
    // type_data is left as it was.
    object->type_data = d;
    return 0;
}
