/*
 * Works out a model file's format from a type string, the end of its name or its opening bytes,
 * and writes a problem in the format its extension picks. The three detectors don't call one
 * another, so their order is up to the caller. Writing goes from making the problem current,
 * through reducing the type or name to an extension of at most three characters, to the first
 * matching row of a writer table.
 */
#include "io/readcopy.h"

#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "io/lp_format.h"
#include "io/mps_write.h"
#include "io/sav_file.h"
#include "model/model.h"
#include "model/problem.h"
#include "qovra.h"
#include "solve/problem_changes.h"

char rd_type_from_string(const char *type) {
    if (fio_prefix_match_nocase("LP", type)) return FILE_TYPE_LP;
    if (fio_prefix_match_nocase("MPS", type)) return FILE_TYPE_MPS;
    if (fio_prefix_match_nocase("PAR", type)) return FILE_TYPE_PAR;
    if (fio_prefix_match_nocase("SAV", type)) return FILE_TYPE_SAV;
    return FILE_TYPE_UNKNOWN;
}

char rd_type_from_suffix(const char *name) {
    static const struct {
        const char *suffix;
        char type;
    } kSuffixes[] = {
        {".LP", 'l'},      {".MPS", 'm'},    {".PAR", 'p'},     {".QPS", 'm'},
        {".SAV", 's'},     {".LP.GZ", 'l'},  {".LP.Z", 'l'},    {".MPS.GZ", 'm'},
        {".MPS.Z", 'm'},   {".PAR.GZ", 'p'}, {".PAR.Z", 'p'},   {".QPS.GZ", 'm'},
        {".QPS.Z", 'm'},   {".SAV.GZ", 's'}, {".SAV.Z", 's'},
    };
    // The shortest suffix, ".LP", has three characters, so a shorter name can't match.
    size_t n = std::strlen(name);
    if (n < 3) return 0;
    for (const auto &s : kSuffixes) {
        size_t len = std::strlen(s.suffix);
        // The compared tail is exactly as long as the suffix, so a prefix match covers all of it:
        // for "a.lp.gz" the last six characters match ".LP.GZ".
        if (n >= len && fio_prefix_match_nocase(s.suffix, name + n - len)) return s.type;
    }
    return 0;
}

int rd_type_from_content(Environment *env, const char *name, char *type) {
    int status = 0;
    FILE *f = fio_open_read(env, name, "rb", "", 1, 1, &status);
    if (!f) return status ? status : QVRERR_FAIL_OPEN_READ;
    int c = std::fgetc(f);
    if (c == EOF) {
        fio_close(name, &f);
        return QVRERR_BAD_FILETYPE;
    }
    // The sign matters below: bytes from 0x80 up turn negative and so count as SAV through the
    // test b < 32. EOF has to be ruled out first, since 0xFF also becomes -1 here.
    signed char b = static_cast<signed char>(c);
    // A newline is itself below 32, so this test must precede that one. Only ten further bytes
    // beginning with the environment's five signature bytes make the file SAV; a shorter or
    // different start means LP.
    if (b == '\n') {
        char more[10];
        size_t got = std::fread(more, 1, sizeof more, f);
        *type = got < sizeof more || std::memcmp(more, env->file_signature, 5) != 0
                    ? FILE_TYPE_LP
                    : FILE_TYPE_SAV;
    } else if (b < 32) {
        *type = FILE_TYPE_SAV;
    } else if (b == '*' || b == 'N' || b == 'n') {
        *type = FILE_TYPE_MPS;
    } else if (b == '\\' || b == 'M' || b == 'm' || b == ' ') {
        *type = FILE_TYPE_LP;
    } else {
        *type = FILE_TYPE_UNKNOWN;
    }
    fio_close(name, &f);
    return 0;
}

// ext needs room for four characters, three plus the terminator.
int rd_write_extension(const char *name, const char *type, char *ext) {
    if (type) {
        if (std::strlen(type) > 3) return QVRERR_BAD_FILETYPE;
        std::strcpy(ext, type);
        return 0;
    }
    const char *end = name + std::strlen(name);
    const char *dot = std::strrchr(name, '.');
    if (!dot) return QVRERR_BAD_FILETYPE;
    if (fio_is_compressed_name(name)) {
        // For "model.lp.gz" end moves to the dot of ".gz" and the scan back finds the dot before
        // "lp", giving "lp".
        end = dot;
        dot = nullptr;
        for (const char *p = end - 1; p >= name; --p)
            if (*p == '.') {
                dot = p;
                break;
            }
        if (!dot) return QVRERR_BAD_FILETYPE;
    }
    size_t len = static_cast<size_t>(end - dot - 1);
    if (len > 3) return QVRERR_BAD_FILETYPE;
    std::memcpy(ext, dot + 1, len);
    ext[len] = '\0';
    return 0;
}

// Writers by extension; a null writer is a format whose writer is not part of the library yet.
typedef int (*ProblemWriterFn)(Environment *env, Problem *lp, const char *filename);

int rd_write_prob(Environment *env, Problem *lp, const char *filename, const char *filetype) {
    static const struct {
        const char *pattern;
        ProblemWriterFn writer;
    } kWriters[] = {
        {"MPS", mps_write_named}, {"RMP", mps_write_generic}, {"REW", mps_write_generic},
        {"LP", lpf_write_lp}, {"RLP", lpf_write_rlp}, {"SAV", sav_write_prob},
    };
    int status = 0;
    char ext[4];
    status = solve_problem_make_current(env, lp);
    if (status) goto done;
    if (!filename) {
        status = QVRERR_NO_FILENAME;
        goto done;
    }
    status = rd_write_extension(filename, filetype, ext);
    if (status) goto done;
    // Stays the result when no row matches or the matching row has no writer.
    status = QVRERR_BAD_FILETYPE;
    for (const auto &w : kWriters) {
        if (!fio_prefix_match_nocase(w.pattern, ext)) continue;
        // The sign flip turns a writer's positive code into the negative form that marks an error
        // as already printed; 0 stays 0.
        if (w.writer) status = -w.writer(env, lp, filename);   // writers report their own
        break;
    }
done:
    return status;
}
