// The set-partitioning file: a header line with the numbers of rows, columns and nonzeros in
// three 9-character fields, then two lines per column: its cost (characters 1-7) and the
// number k of rows it covers (8-10), then k 4-character fields with those rows, numbered from 1.
// Lines are read into a 510-byte buffer; a line's length counts its line end.
#include "io/par_read.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "io/mps_reader.h"
#include "model/model.h"
#include "model/model_data.h"

namespace {

constexpr int kParLineBuffer = 510;

// The decimal integer of a fixed-width field: leading white space, a sign, digits up to the
// first other character. Values beyond the int range are clamped, never undefined.
long field_value(const char *line, int first, int width) {
    char field[16];
    std::memcpy(field, line + first, static_cast<size_t>(width));
    field[width] = '\0';
    return std::strtol(field, nullptr, 10);
}

int read_columns(Environment *env, FILE *f, char *line, int m, int n, int nz, ModelData &a) {
    int used = 0;
    for (int j = 0; j < n; ++j) {
        const int first = 2 * j + 2;   // line numbers of column j
        if (!std::fgets(line, kParLineBuffer, f))
            return err_print(env, Err::LineCount, first - 1, 2 * n + 1);
        if (std::strlen(line) < 10) return err_print(env, Err::FewEntries, first);
        const long cost = field_value(line, 0, 7), k = field_value(line, 7, 3);
        if (k < 0) return err_print(env, Err::FewEntries, first);
        if (used + k > nz) return Err::TooManyCoefs;
        a.obj[j] = static_cast<double>(cost);
        a.matbeg[j] = used;
        a.matcnt[j] = static_cast<int>(k);
        if (!std::fgets(line, kParLineBuffer, f))
            return err_print(env, Err::LineCount, first, 2 * n + 1);
        if (static_cast<long>(std::strlen(line)) < 4 * k)
            return err_print(env, Err::FewEntries, first + 1);
        for (long t = 0; t < k; ++t) {
            long row = field_value(line, static_cast<int>(4 * t), 4);
            if (row < 1 || row > m) return err_print(env, QVRERR_ROW_INDEX_RANGE, static_cast<int>(row));
            a.matind[used++] = static_cast<int>(row - 1);
        }
    }
    return 0;
}

}  // namespace

int par_read_model(Environment *env, const char *filename, ModelData **out) {
    *out = nullptr;
    int status = 0;
    FILE *f = fio_open_read(env, filename, "r", ".par", 0, 1, &status);
    if (!f) return status ? status : -QVRERR_FAIL_OPEN_READ;
    char line[kParLineBuffer];
    ModelData *a = nullptr;
    long m = 0, n = 0, nz = 0;
    if (!std::fgets(line, kParLineBuffer, f)) status = Err::NoHeader;
    else if (std::strlen(line) < 27) status = Err::ShortHeader;
    if (!status) {
        m = field_value(line, 0, 9), n = field_value(line, 9, 9), nz = field_value(line, 18, 9);
        // Counts no model can hold are refused before anything is allocated.
        if (m < 0 || n < 0 || nz < 0) status = Err::ShortHeader;
        else if (m > kMpsRowLimit || n > kMpsColLimit || nz > kMpsNzLimit)
            status = Err::ProblemTooLarge;
    }
    if (!status) status = model_data_create(&a);
    if (!status) {
        a->rhs = alloc_array<double>(static_cast<size_t>(m));
        a->sense = alloc_array<char>(static_cast<size_t>(m));
        a->obj = alloc_array<double>(static_cast<size_t>(n));
        a->matbeg = alloc_array<int>(static_cast<size_t>(n));
        a->matcnt = alloc_array<int>(static_cast<size_t>(n));
        a->matind = alloc_array<int>(static_cast<size_t>(nz));
        if (!a->rhs || !a->sense || !a->obj || !a->matbeg || !a->matcnt || !a->matind)
            status = QVRERR_NO_MEMORY;
    }
    if (!status) {
        for (long i = 0; i < m; ++i) a->rhs[i] = 1.0, a->sense[i] = 'E';
        status = read_columns(env, f, line, static_cast<int>(m), static_cast<int>(n),
                              static_cast<int>(nz), *a);
    }
    if (!status) {
        a->matval = alloc_array<double>(static_cast<size_t>(nz));
        a->lb = alloc_array<double>(static_cast<size_t>(n));
        a->ub = alloc_array<double>(static_cast<size_t>(n));
        a->ctype = alloc_array<char>(static_cast<size_t>(n));
        if (!a->matval || !a->lb || !a->ub || !a->ctype) status = QVRERR_NO_MEMORY;
    }
    fio_close(filename, &f);
    if (status) {
        model_data_free(&a);
        return status;
    }
    for (long k = 0; k < nz; ++k) a->matval[k] = 1.0;
    for (long j = 0; j < n; ++j) a->lb[j] = 0.0, a->ub[j] = 1.0, a->ctype[j] = 'B';
    a->cols = static_cast<int>(n), a->rows = static_cast<int>(m);
    a->col_room = n, a->row_room = m, a->nz_room = nz;
    *out = a;
    return 0;
}
