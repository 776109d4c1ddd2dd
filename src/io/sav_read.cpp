// Reading a SAV file into a model record. The file may come from a host of either byte
// order: the header is tried in the order QVR_PARAM_REVERSEIND names and, when it does not fit,
// once more in the other order.
//
// The reader trusts nothing: every count is bounded (not negative, within the header limits and,
// for a regular file, within the bytes left) before anything is allocated; every begin, index,
// letter and name offset is checked against the sizes it addresses; every counted string and name
// store ends with a NUL. A file that breaks a rule gives Err::SavIncompatible, one that ends early
// Err::ShortSavFile. The quadratic-constraint section gives Err::ShortSavFile for broken data as
// well: its reader has only the statuses of the stream and of memory.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "io/names_sav.h"
#include "io/sav_bytes.h"
#include "io/sav_file.h"
#include "model/growth.h"
#include "model/model_data.h"
#include "model/mip_records.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"

namespace {

// Header values, in file order after the six strings.
enum SavHeadWord {
    H_BASIS, H_RANGES, H_COLNAMES, H_ROWNAMES, H_THIRDNAMES, H_NCOLS, H_NROWS, H_NTHIRD,
    H_OBJSEN, H_G, H_H, H_NZ, H_RA, H_RB, H_LC, H_LR, H_LT, H_WORDS
};

// A header that does not fit this byte order; the caller tries the other one.
constexpr int kHeaderRejected = -1;

struct SavReader {
    FILE *file;
    int swap;          // 1: every int32 and float64 is reversed after reading
    int64_t size;      // bytes of a regular file; -1 for a stream that cannot tell (a pipe)
    int ncols, nrows;  // structural columns and rows, for the index checks
    SavSpare spare;    // entries of unread room behind the column, row and matrix arrays
    int64_t pos;       // bytes read so far; kept here so no read asks the stream for it
};

// Bytes the file still holds, or INT64_MAX when the stream cannot tell.
int64_t bytes_left(const SavReader &r) {
    return r.size < 0 ? INT64_MAX : r.size - r.pos;
}

// Exactly n bytes into buffer; Err::ShortSavFile for a short read.
int read_bytes(SavReader &r, int64_t n, void *buffer) {
    if (n <= 0) return n < 0 ? Err::ShortSavFile : 0;
    const size_t want = static_cast<size_t>(n);
    const size_t got = std::fread(buffer, 1, want, r.file);
    r.pos += static_cast<int64_t>(got);
    return got == want ? 0 : Err::ShortSavFile;
}

// Takes up the stream's position after a part that read the stream itself.
int resync_position(SavReader &r) {
    if (r.size < 0) return 0;
    const off_t at = ftello(r.file);
    if (at < 0) return Err::ShortSavFile;
    r.pos = at;
    return 0;
}

// A new block of n items of width bytes each, read from the file and reversed as needed. The block
// holds at least one item and one zero byte past the n items, and spare items of room behind them
// that are left untouched. n < 0 or beyond the count limit is Err::SavIncompatible; more bytes than
// the file holds or a short read Err::ShortSavFile.
template <class T> int read_array(SavReader &r, int64_t n, T **cell, int64_t spare = 0) {
    *cell = nullptr;
    if (n < 0 || n > INT32_MAX) return Err::SavIncompatible;
    const int64_t bytes = n * static_cast<int64_t>(sizeof(T));
    if (bytes > bytes_left(r)) return Err::ShortSavFile;
    const size_t room = static_cast<size_t>(bytes + spare * static_cast<int64_t>(sizeof(T))) +
                        sizeof(T) + 1;
    T *block = static_cast<T *>(mem_alloc_aligned(room));
    if (!block) return QVRERR_NO_MEMORY;
    mem_advise_large(block, room);
    mem_prefault(block, static_cast<size_t>(bytes));
    std::memset(reinterpret_cast<char *>(block) + bytes, 0, sizeof(T) + 1);
    if (read_bytes(r, bytes, block)) {
        mem_free(&block);
        return Err::ShortSavFile;
    }
    if (r.swap && sizeof(T) == 4) sav_swap4_array(reinterpret_cast<int32_t *>(block), static_cast<int>(n));
    if (r.swap && sizeof(T) == 8) sav_swap8_array(reinterpret_cast<double *>(block), static_cast<int>(n));
    *cell = block;
    return 0;
}

// An array that exists only when n > 0.
template <class T> int read_optional(SavReader &r, int64_t n, T **cell) {
    *cell = nullptr;
    return n == 0 ? 0 : read_array(r, n, cell);
}

int read_words(SavReader &r, int32_t *words, int n) {
    int status = read_bytes(r, 4 * int64_t{n}, words);
    if (!status && r.swap) sav_swap4_array(words, n);
    return status;
}

// A counted string: NULL for length 0; the text always ends with a NUL.
int sav_read_string(SavReader &r, char **cell) {
    *cell = nullptr;
    unsigned char len = 0;
    int status = read_bytes(r, 1, &len);
    if (status || len == 0) return status;
    char *text = alloc_zeroed<char>(static_cast<size_t>(len) + 1);
    if (!text) return QVRERR_NO_MEMORY;
    status = read_bytes(r, len, text);
    if (status) mem_free(&text);
    *cell = text;
    return status;
}

bool all_letters(const char *letters, int64_t n, const char *allowed) {
    for (int64_t k = 0; k < n; ++k)
        if (!letters[k] || !std::strchr(allowed, letters[k])) return false;
    return true;
}

bool all_in(const int *values, int64_t n, int lo, int hi) {
    for (int64_t k = 0; k < n; ++k)
        if (values[k] < lo || values[k] >= hi) return false;
    return true;
}

// Counted lists over n columns inside nz entries, with indices below dim.
bool counted_lists_valid(const int *beg, const int *cnt, const int *ind, int n, int64_t nz,
                         int dim) {
    for (int j = 0; j < n; ++j) {
        if (beg[j] < 0 || cnt[j] < 0 || int64_t{beg[j]} + cnt[j] > nz) return false;
        if (!all_in(ind + beg[j], cnt[j], 0, dim)) return false;
    }
    return true;
}

// Begins of n lists that do not fall and stay within 0 .. nz.
bool begins_valid(const int *beg, int n, int nz) {
    for (int k = 0; k < n; ++k)
        if (beg[k] < 0 || beg[k] > nz || (k > 0 && beg[k] < beg[k - 1])) return false;
    return true;
}

bool flag(int32_t v) { return v == 0 || v == 1; }
bool count_ok(int32_t v) { return v >= 0 && static_cast<uint32_t>(v) <= kSavCountLimit; }

// Strings, header values and the objective. kHeaderRejected when they do not fit.
int read_header(SavReader &r, const char *tag, ModelData *d, char **signature, int32_t *h) {
    // Running out of memory says nothing about the file: it is passed on as it is.
    int status = sav_read_string(r, signature);
    if (status == QVRERR_NO_MEMORY) return status;
    if (status || !*signature || std::strncmp(*signature, tag, 5) != 0) return Err::NotSavFile;
    char **strings[] = {&d->probname, &d->objname, &d->rhsname, &d->rngname, &d->bndname};
    for (char **s : strings) {
        status = sav_read_string(r, s);
        if (status) return status == QVRERR_NO_MEMORY ? status : kHeaderRejected;
    }
    if (read_words(r, h, H_WORDS)) return kHeaderRejected;
    const uint32_t ncols = static_cast<uint32_t>(h[H_NCOLS]), nrows = static_cast<uint32_t>(h[H_NROWS]);
    const uint32_t G = static_cast<uint32_t>(h[H_G]), H = static_cast<uint32_t>(h[H_H]);
    bool ok = flag(h[H_BASIS]) && flag(h[H_RANGES]) && flag(h[H_COLNAMES]) &&
              flag(h[H_ROWNAMES]) && flag(h[H_THIRDNAMES]) && h[H_NCOLS] >= 0 &&
              h[H_NROWS] >= 0 && ncols + nrows <= kSavCountLimit &&
              (h[H_OBJSEN] == 1 || h[H_OBJSEN] == -1) && h[H_G] >= 0 && G + H <= kSavCountLimit &&
              count_ok(h[H_NZ]);
    // The name pointer arrays are sized by G, H and RA: the counts they hold must fit them.
    ok = ok && count_ok(h[H_H]) && ncols <= G && nrows <= H && count_ok(h[H_NTHIRD]) &&
         count_ok(h[H_RA]) && h[H_NTHIRD] <= h[H_RA] && count_ok(h[H_RB]) &&
         h[H_LC] >= 0 && h[H_LR] >= 0 && h[H_LT] >= 0;
    if (!ok) return kHeaderRejected;
    r.ncols = h[H_NCOLS], r.nrows = h[H_NROWS];
    status = read_array(r, h[H_G], &d->obj, r.spare.cols);
    if (status) return status == QVRERR_NO_MEMORY ? status : kHeaderRejected;
    return 0;
}

// n name pointers (of room + 1 entries, those past n NULL, and spare entries of room behind
// them) into a store of bytes bytes closed by a NUL, with store_spare bytes of room behind it.
// The file's int32 offsets are read into the upper half of the pointer array and turned into
// pointers from the front: pointer i covers the offset words 2i and 2i+1, which lie at or below
// word n+i, the offset it is made from, so no offset is overwritten before it is used.
// *packed_room is the store's room in bytes when the names lie back to back from its start in
// order and fill it, else 0.
int read_names(SavReader &r, int present, int n, int room, int bytes, int64_t spare,
               int64_t store_spare, char ***names, char **store, int64_t *packed_room) {
    int status = 0;
    *packed_room = 0;
    if (present) {
        if (n < 0 || room < n) return Err::SavIncompatible;
        if (4 * int64_t{n} > bytes_left(r)) return Err::ShortSavFile;
        *names = alloc_array<char *>(static_cast<size_t>(room + 1 + spare));
        if (!*names) return QVRERR_NO_MEMORY;
        mem_prefault(*names, sizeof(char *) * (static_cast<size_t>(room) + 1));
        status = read_bytes(r, 4 * int64_t{n}, reinterpret_cast<int32_t *>(*names) + n);
    }
    if (!status) status = read_array(r, bytes, store, present ? store_spare : 0);
    if (!status && present) {
        const char *words = reinterpret_cast<const char *>(*names);
        int64_t next = 0;   // where a packed store's next name starts
        bool packed = true;
        for (int i = 0; !status && i < n; ++i) {
            int32_t offset;
            std::memcpy(&offset, words + 4 * (int64_t{n} + i), 4);
            if (r.swap) sav_swap4(&offset);
            if (offset < 0 || offset >= bytes) {
                status = Err::SavIncompatible;
            } else {
                (*names)[i] = *store + offset;
                // The store ends with a NUL at bytes, so every name ends inside the block.
                packed = packed && offset == next;
                if (packed) next = offset + static_cast<int64_t>(std::strlen(*store + offset)) + 1;
            }
        }
        if (!status) std::fill(*names + n, *names + room + 1, nullptr);
        if (!status && packed && next == bytes) *packed_room = bytes + 1 + store_spare;
    }
    if (!present || status) mem_free(store);   // a store without names says nothing
    if (status) mem_free(names);
    return status;
}

int read_body(SavReader &r, ModelData *d, SavExtras *x, const int32_t *h) {
    const int G = h[H_G], H = h[H_H], NZ = h[H_NZ];
    const SavSpare &room = r.spare;
    int status = read_array(r, H, &d->rhs, room.rows);
    if (!status) status = read_array(r, G, &d->lb, room.cols);
    if (!status) status = read_array(r, G, &d->ub, room.cols);
    if (!status) status = read_array(r, NZ, &d->matval, room.nz);
    if (!status) status = read_array(r, H, &d->sense, room.rows);
    if (!status) status = read_array(r, G, &d->matbeg, room.cols);
    if (!status) status = read_array(r, G, &d->matcnt, room.cols);
    if (!status) status = read_array(r, NZ, &d->matind, room.nz);
    if (!status && !all_letters(d->sense, H, "LEGR")) status = Err::SavIncompatible;
    if (!status && !counted_lists_valid(d->matbeg, d->matcnt, d->matind, G, NZ, d->rows))
        status = Err::SavIncompatible;
    if (!status && h[H_RANGES]) status = read_array(r, H, &d->rngval, room.rows);
    for (int k = 0; !status && k < 4; ++k) status = read_optional(r, h[H_RA], &x->reserved_a[k]);
    if (!status) status = read_optional(r, h[H_RB], &x->reserved_b_int);
    if (!status) status = read_optional(r, h[H_RB], &x->reserved_b_dbl);
    // The stores get the room a problem keeps for the names of its range columns and spare
    // items, and 4 bytes for its rounding.
    const int64_t colstore_spare =
        int64_t{kNameBytesPerItem} * (G - d->cols + int64_t{room.cols}) + 4;
    const int64_t rowstore_spare =
        int64_t{kNameBytesPerItem} * (H - d->rows + int64_t{room.rows}) + 4;
    int64_t unused = 0;
    if (!status)
        status = read_names(r, h[H_COLNAMES], d->cols, G, h[H_LC], room.cols,
                            room.names ? colstore_spare : 0, &d->colname, &d->colstore,
                            &d->colstore_room);
    if (!status)
        status = read_names(r, h[H_ROWNAMES], d->rows, H, h[H_LR], room.rows,
                            room.names ? rowstore_spare : 0, &d->rowname, &d->rowstore,
                            &d->rowstore_room);
    if (!status)
        status = read_names(r, h[H_THIRDNAMES], x->nthird, h[H_RA], h[H_LT], 0, 0,
                            &x->thirdname, &x->thirdstore, &unused);
    if (!status && h[H_BASIS]) {
        status = read_array(r, d->cols, &d->cstat);
        if (!status) status = read_array(r, d->rows, &d->rstat);
        if (!status && !(all_in(d->cstat, d->cols, 0, 4) && all_in(d->rstat, d->rows, 0, 4)))
            status = Err::SavIncompatible;
    }
    return status;
}

// Column types and special ordered sets; old_layout for files of the 2.0 signature, whose
// sets are read and dropped with a warning.
int read_mip_section(Environment *env, const char *filename, SavReader &r, ModelData *d, int G,
                     bool old_layout) {
    int32_t head[4] = {};
    int status = read_words(r, head, old_layout ? 3 : 4);
    if (status) return status;
    int32_t ctflag = head[0], priflag = old_layout ? 0 : head[1];
    int32_t numsos = old_layout ? head[1] : head[2], numsosnz = old_layout ? head[2] : head[3];
    if (!flag(ctflag) || !flag(priflag) || !count_ok(numsos) || !count_ok(numsosnz))
        return Err::SavIncompatible;
    // The types get the spare room of the other column arrays.
    if (ctflag) status = read_array(r, G, &d->ctype, r.spare.cols);
    if (!status && d->ctype && !all_letters(d->ctype, d->cols, "BCINS"))
        status = Err::SavIncompatible;
    if (!status) status = read_optional(r, numsos, &d->sostype);
    if (!status && old_layout) {
        int *first = nullptr, *second = nullptr;
        status = read_optional(r, numsos, &first);
        if (!status) status = read_optional(r, numsos, &second);
        mem_free(&first), mem_free(&second);
        mem_free(&d->sostype);
        if (!status && numsos != 0) {
            msg_print(env->chan_warning, "File '%s' has old format SOS definitions.\n", filename);
            msg_print(env->chan_warning, "They will be ignored.\n");
        }
        return status;
    }
    if (!status && priflag) status = read_optional(r, numsos, &d->sospri);
    if (!status) status = read_optional(r, numsos, &d->sosbeg);
    if (!status) status = read_optional(r, numsosnz, &d->sosind);
    if (!status) status = read_optional(r, numsosnz, &d->soswt);
    if (!status && numsos > 0 &&
        !(all_letters(d->sostype, numsos, "12") && begins_valid(d->sosbeg, numsos, numsosnz) &&
          all_in(d->sosind, numsosnz, 0, d->cols)))
        status = Err::SavIncompatible;
    if (!status) d->numsos = numsos, d->numsosnz = numsosnz;
    return status;
}

int read_quadratic_section(SavReader &r, ModelData *d, int G) {
    int32_t head[2];
    int status = read_words(r, head, 2);
    if (status || head[0] <= 0) return status;
    const int qn = head[0];
    if (!count_ok(qn) || !flag(head[1])) return Err::SavIncompatible;
    if (head[1]) {
        status = read_array(r, G, &d->qbeg);
        if (!status) status = read_array(r, G, &d->qcnt);
        if (!status) status = read_array(r, qn, &d->qind);
        if (!status && !counted_lists_valid(d->qbeg, d->qcnt, d->qind, G, qn, d->cols))
            status = Err::SavIncompatible;
    } else if (qn < d->cols) {
        status = Err::SavIncompatible;   // a diagonal holds one value per column
    }
    if (!status) status = read_array(r, qn, &d->qval);
    if (!status) d->q_room = qn;
    return status;
}

// One pool of the cut section into *pool (created when the file has it).
int sav_read_row_set(SavReader &r, UserRowPool **pool) {
    int32_t head[3];
    int status = read_words(r, head, 3);
    if (status || head[0] == 0) return status;
    if (!flag(head[0]) || !count_ok(head[1]) || !count_ok(head[2])) return Err::SavIncompatible;
    status = mip_rowpool_create(pool);
    if (status) return status;
    UserRowPool *p = *pool;
    status = read_array(r, head[1], &p->rhs);
    if (!status) status = read_array(r, head[1], &p->sense);
    if (!status) status = read_array(r, head[1], &p->beg);
    if (!status) status = read_array(r, head[2], &p->ind);
    if (!status) status = read_array(r, head[2], &p->val);
    if (!status && !(all_letters(p->sense, head[1], "LEGR") &&
                     begins_valid(p->beg, head[1], head[2]) &&
                     all_in(p->ind, head[2], 0, r.ncols)))
        status = Err::SavIncompatible;
    if (!status) p->rcnt = head[1], p->nzcnt = head[2];
    return status;
}

// One constraint record, appended to set. Its counts must fit in the bytes the file still holds
// and its sense (the low byte of the sense word) must be 'L' or 'G' before its arrays are
// allocated, and its indices must be columns before it is stored; a record that breaks a rule
// is damaged data: Err::ShortSavFile.
int read_qconstraint(SavReader &r, QConstraintSet *set) {
    int32_t head[2];
    double rhs = 0;
    int32_t sense_word = 0;
    int status = read_words(r, head, 2);
    if (!status) status = read_bytes(r, 8, &rhs);
    if (!status && r.swap) sav_swap8(&rhs);
    if (!status) status = read_words(r, &sense_word, 1);
    if (status) return status;
    const int32_t lin_count = head[0], quad_count = head[1];
    const char sense = static_cast<char>(sense_word & 0xff);
    if (!count_ok(lin_count) || !count_ok(quad_count) ||
        12 * int64_t{lin_count} + 16 * int64_t{quad_count} > bytes_left(r) ||
        (sense != 'L' && sense != 'G'))
        return Err::ShortSavFile;
    int *lin_ind = nullptr, *quad_row = nullptr, *quad_col = nullptr;
    double *lin_val = nullptr, *quad_val = nullptr;
    status = read_array(r, lin_count, &lin_ind);
    if (!status) status = read_array(r, lin_count, &lin_val);
    if (!status) status = read_array(r, quad_count, &quad_row);
    if (!status) status = read_array(r, quad_count, &quad_col);
    if (!status) status = read_array(r, quad_count, &quad_val);
    if (!status && !(all_in(lin_ind, lin_count, 0, r.ncols) &&
                     all_in(quad_row, quad_count, 0, r.ncols) &&
                     all_in(quad_col, quad_count, 0, r.ncols)))
        status = Err::ShortSavFile;
    // The writer wrote the constraint as the store holds it, so appending it (which normalises)
    // gives it back unchanged; a record edited by hand is made to hold the store's order too.
    if (!status)
        status = qc_append(set, lin_count, quad_count, rhs, sense, lin_ind, lin_val, quad_row,
                           quad_col, quad_val, nullptr);
    mem_free(&lin_ind), mem_free(&lin_val), mem_free(&quad_row), mem_free(&quad_col);
    mem_free(&quad_val);
    return status;
}

// The offsets and pool of a name-table block must fit in the bytes the file holds before its
// reader allocates them. The stream is left where it was; a block too short to check is left
// to the reader.
int check_name_block(SavReader &r) {
    if (r.size < 0) return 0;
    const off_t at = ftello(r.file);
    int32_t w[9];
    const bool got = at >= 0 && sav_read_bytes(r.file, sizeof w, w) == 0;
    if (at < 0 || fseeko(r.file, at, SEEK_SET) != 0) return Err::ShortSavFile;
    if (!got) return 0;
    if (r.swap) sav_swap4_array(w, 9);
    const int32_t count = w[4], used = w[5];   // after the present flag and three header words
    if (w[0] == 1 && count >= 0 && used >= 0 &&
        4 * int64_t{count} + used > bytes_left(r) - int64_t{sizeof w})
        return Err::ShortSavFile;
    return 0;
}

// The quadratic-constraint section: a presence word (0: none), the set flag (0: the constraints
// are read and dropped, there being no names), the count, the records and the set's name table.
// Damaged data in the section gives Err::ShortSavFile, as a file cut inside it does.
int qc_sav_read(SavReader &r, QConstraintSet **cell) {
    int32_t present = 0;
    int status = read_words(r, &present, 1);
    if (status || present == 0) return status;
    int32_t head[2];
    status = read_words(r, head, 2);
    if (status) return status;
    const bool named = head[0] != 0;
    const int32_t count = head[1];
    if (!count_ok(count) || 20 * int64_t{count} > bytes_left(r)) return Err::ShortSavFile;
    QConstraintSet *set = nullptr;
    NameTable *names = nullptr;
    status = qc_set_create(&set);
    for (int k = 0; !status && k < count; ++k) status = read_qconstraint(r, set);
    if (!status && named) status = check_name_block(r);
    if (!status && named) status = names_read_sav(r.file, &names, r.swap);
    if (!status && named) status = resync_position(r);
    // The names must be one per constraint, in order.
    if (!status && names && names->count != set->count) status = Err::ShortSavFile;
    if (!status && names) {
        names_free(&set->names);
        set->names = names;
        names = nullptr;
    }
    if (!status && named) {
        *cell = set;
        set = nullptr;
    }
    names_free(&names);
    qc_set_free(&set);
    return status == Err::SavIncompatible ? Err::ShortSavFile : status;
}

// Opens the file and reads the header in one byte order.
int open_and_read_header(Environment *env, const char *filename, SavReader &r, ModelData *d,
                         SavExtras *x, char **signature, int32_t *h) {
    int status = 0;
    r.file = fio_open_read(env, filename, "rb", ".sav", 0, 1, &status);
    if (!r.file) return status ? status : -QVRERR_FAIL_OPEN_READ;
    struct stat st;
    r.size = fstat(fileno(r.file), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
    status = read_header(r, env->file_signature, d, signature, h);
    if (status == Err::NotSavFile) return err_print(env, Err::NotSavFile, filename);
    if (!status) {
        d->cols = h[H_NCOLS], d->rows = h[H_NROWS], x->nthird = h[H_NTHIRD];
        d->objsen = h[H_OBJSEN];
    }
    return status;
}

// The sections after the basis, as the signature announces them.
int read_sections(Environment *env, const char *filename, SavReader &r, ModelData *d, int G,
                  const char *signature) {
    const size_t len = std::strlen(signature);
    const bool mip = len >= 8 && std::strncmp(signature + 5, "MIP", 3) == 0;
    const bool quad = mip && len >= 9 && signature[8] == 'Q';
    const bool cuts = quad && len >= 10 && signature[9] == 'C';
    const bool qcons = cuts && len >= 11 && signature[10] == 'Q';
    const bool old_layout = len >= 3 && std::strcmp(signature + len - 3, "2.0") == 0;
    int status = 0;
    if (mip) status = read_mip_section(env, filename, r, d, G, old_layout);
    if (!status && quad) status = read_quadratic_section(r, d, G);
    if (!status && cuts) status = sav_read_row_set(r, &d->user_cuts);
    if (!status && cuts) status = sav_read_row_set(r, &d->lazy_constraints);
    if (!status && qcons) status = qc_sav_read(r, &d->qcset);
    return status;
}

}  // namespace

void sav_extras_free(SavExtras *x) {
    for (int **p : {&x->reserved_a[0], &x->reserved_a[1], &x->reserved_a[2], &x->reserved_a[3],
                    &x->reserved_b_int})
        mem_free(p);
    mem_free(&x->reserved_b_dbl);
    mem_free(&x->thirdname);
    mem_free(&x->thirdstore);
    *x = SavExtras{};
}

int sav_read_model(Environment *env, const char *filename, SavSpare spare, ModelData **out,
                   SavExtras *x) {
    *out = nullptr;
    *x = SavExtras{};
    spare.cols = std::max(spare.cols, 0), spare.rows = std::max(spare.rows, 0);
    spare.nz = std::max(spare.nz, 0);
    int reverse = run_lp(env)->reverseind != 0;
    SavReader r = {};
    ModelData *d = nullptr;
    char *signature = nullptr;
    int32_t h[H_WORDS] = {};
    int status = kHeaderRejected;
    for (int attempt = 0; attempt < 2 && status == kHeaderRejected; ++attempt) {
        r = SavReader{nullptr, reverse, -1, 0, 0, spare, 0};
        status = model_data_create(&d);
        if (!status) status = open_and_read_header(env, filename, r, d, x, &signature, h);
        if (status == kHeaderRejected) {
            fio_close(filename, &r.file);
            mem_free(&signature);
            model_data_free(&d);
            sav_extras_free(x);
            reverse = !reverse;
        }
    }
    if (status == kHeaderRejected) status = err_print(env, Err::SavIncompatible, filename);
    if (!status) status = read_body(r, d, x, h);
    if (!status) status = read_sections(env, filename, r, d, h[H_G], signature);
    if (!status) {
        x->colspace = std::max(h[H_G], 1);
        x->rowspace = std::max(h[H_H], 1);
        x->nzspace = std::max(h[H_NZ], 1);
        d->col_room = int64_t{h[H_G]} + 1 + spare.cols;
        d->row_room = int64_t{h[H_H]} + 1 + spare.rows;
        d->nz_room = int64_t{h[H_NZ]} + 1 + spare.nz;
        x->count_a = h[H_RA], x->count_b = h[H_RB];
        d->colstore_bytes = h[H_LC], d->rowstore_bytes = h[H_LR], x->thirdnamespace = h[H_LT];
    }
    if (r.file) fio_close(filename, &r.file);
    mem_free(&signature);
    if (status == Err::SavIncompatible) status = err_print(env, Err::SavIncompatible, filename);
    if (status) {
        model_data_free(&d);
        sav_extras_free(x);
    }
    *out = d;
    return status;
}
