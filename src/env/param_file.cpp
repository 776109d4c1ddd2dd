// Writing and reading parameter files.
//
// Format: the header "QOVRA Parameter File Version <version>", then one line per parameter
// whose value differs from its default, in registry order: the name (or, for a hidden
// parameter, the number) left-justified in 32 columns, a blank and the value. The reader also
// accepts empty lines, "#" comments outside double quotes, leading blanks and any run of
// blanks between name and value. Lines are read in pieces of at most 509 characters; each
// piece counts as a line of its own.
#include "env/param_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "env/params.h"

constexpr int kLineBufferSize = 511;   // line, name and version buffers
constexpr int kLineReadLimit = 510;    // bytes asked of each read: at most 509 characters

int prm_file_list_new(ParamFileList **out) {
    ParamFileList *l = alloc_zeroed<ParamFileList>(1);
    *out = l;
    if (!l) return QVRERR_NO_MEMORY;
    l->numbers = alloc_array<int32_t>(10);
    l->types = alloc_array<int32_t>(10);
    l->int_values = alloc_array<int32_t>(10);
    l->dbl_values = alloc_array<double>(10);
    l->str_values = alloc_array<char *>(10);
    l->pool = alloc_array<char>(10);
    if (!l->numbers || !l->types || !l->int_values || !l->dbl_values || !l->str_values ||
        !l->pool)
        return QVRERR_NO_MEMORY;
    l->capacity = 10;
    l->pool_capacity = 10;
    return 0;
}

void prm_file_list_free(ParamFileList **list) {
    if (!list || !*list) return;
    ParamFileList *l = *list;
    mem_free(&l->numbers);
    mem_free(&l->types);
    mem_free(&l->int_values);
    mem_free(&l->dbl_values);
    mem_free(&l->str_values);
    mem_free(&l->pool);
    mem_free(list);
}

int prm_file_list_grow(ParamFileList *l) {
    int64_t want = 2 * static_cast<int64_t>(l->capacity) + 20;
    if (want > INT_MAX) return QVRERR_NO_MEMORY;
    size_t n = static_cast<size_t>(want);
    // Each array keeps its old contents when its own resize fails, so the list stays usable.
    bool ok = realloc_array(&l->numbers, n);
    ok = realloc_array(&l->types, n) && ok;
    ok = realloc_array(&l->int_values, n) && ok;
    ok = realloc_array(&l->dbl_values, n) && ok;
    ok = realloc_array(&l->str_values, n) && ok;
    if (!ok) return QVRERR_NO_MEMORY;
    l->capacity = static_cast<int32_t>(want);
    return 0;
}

int prm_file_list_grow_strings(ParamFileList *l, int bytes_needed) {
    int64_t want = static_cast<int64_t>(bytes_needed) + 2 * static_cast<int64_t>(l->pool_capacity);
    if (want > INT_MAX) return QVRERR_NO_MEMORY;
    char *fresh = alloc_array<char>(static_cast<size_t>(want));
    if (!fresh) return QVRERR_NO_MEMORY;
    std::memcpy(fresh, l->pool, static_cast<size_t>(l->pool_used));
    for (int i = 0; i < l->count; ++i)
        if (l->types[i] == PARAM_STR) l->str_values[i] = fresh + (l->str_values[i] - l->pool);
    mem_free(&l->pool);
    l->pool = fresh;
    l->pool_capacity = static_cast<int32_t>(want);
    return 0;
}

static bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Ends the line at its newline or at a '#' outside double quotes; the quote state starts as
// inside when the line begins with a quote and flips at every later one. A carriage return
// before the end of a line is dropped as well.
static void cut_line(char *line) {
    bool inside = line[0] == '"';
    size_t i = 0;
    for (; line[i]; ++i) {
        char c = line[i];
        if (c == '\n') break;
        if (c == '"' && i > 0) inside = !inside;
        if (c == '#' && !inside) break;
    }
    bool line_end = line[i] == '\n' || line[i] == '\0';
    line[i] = '\0';
    if (line_end && i > 0 && line[i - 1] == '\r') line[i - 1] = '\0';
}

// Prints a numbered error line of code with the value text cut at its first blank.
static int conversion_error(Environment *env, int line_no, const char *value) {
    char text[kLineBufferSize];
    size_t n = 0;
    while (value[n] && !is_blank(value[n]) && n + 1 < sizeof text) ++n;
    std::memcpy(text, value, n);
    text[n] = '\0';
    msg_print(env->chan_error, err_text_format(env, Err::BadNumber), line_no, text);
    return -Err::BadNumber;
}

static int line_error(Environment *env, int code, int line_no) {
    msg_print(env->chan_error, err_text_format(env, code), line_no);
    return -code;
}

// Integers are read like "%d" but out-of-range values are refused instead of wrapping.
static bool parse_int(const char *text, int *value) {
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

// Doubles are read like "%lf": a magnitude beyond the largest double reads as an infinity,
// which the bounds then judge like any other value.
static bool parse_dbl(const char *text, double *value) {
    char *end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text) return false;
    *value = v;
    return true;
}

// Appends one entry; room is made by the caller.
static int32_t append_entry(ParamFileList *l, int number, int type) {
    int32_t k = l->count++;
    l->numbers[k] = number;
    l->types[k] = type;
    l->int_values[k] = 0;
    l->dbl_values[k] = 0.0;
    l->str_values[k] = nullptr;
    return k;
}

// One parameter line (already cut, not empty).
static int parse_param_line(Environment *env, ParamFileList *l, char *line, int line_no,
                            char *name) {
    const char *p = line;
    while (is_blank(*p)) ++p;
    size_t n = 0;
    while (p[n] && !is_blank(p[n])) ++n;
    if (n == 0) return line_error(env, Err::FewEntriesText, line_no);
    std::memcpy(name, p, n);
    name[n] = '\0';
    const char *value = p + n;
    if (*value) ++value;            // the character that ended the name
    while (is_blank(*value)) ++value;

    int number = -1, type = 0;
    int status = prm_find_by_name(env, name, &number);
    if (!status) status = prm_get_type(env, number, &type);
    if (status) return status;
    if (l->count >= l->capacity && (status = prm_file_list_grow(l))) return status;

    switch (type) {
    case PARAM_INT: {
        int v = 0, old = 0;
        // Validated by a checked set that is undone at once.
        if (!parse_int(value, &v)) return conversion_error(env, line_no, value);
        if (*value && std::strpbrk(value + 1, ".-"))
            msg_print(env->chan_warning,
                   "Warning, line %d: non-integral value specified for integer parameter.\n",
                   line_no);
        int32_t *cell = static_cast<int32_t *>(prm_find_entry(env, number)->storage);
        old = *cell;
        status = prm_set_int_checked(env, number, v);
        *cell = old;
        if (status) return status;
        l->int_values[append_entry(l, number, type)] = v;
        return 0;
    }
    case PARAM_DBL: {
        double v = 0.0, old = 0.0;
        if (!parse_dbl(value, &v)) return conversion_error(env, line_no, value);
        // The old value goes back directly: a checked set could refuse it (a default below
        // its minimum) and leave the file's value in place.
        double *cell = static_cast<double *>(prm_find_entry(env, number)->storage);
        old = *cell;
        status = prm_set_dbl_checked(env, number, v);
        *cell = old;
        if (status) return status;
        l->dbl_values[append_entry(l, number, type)] = v;
        return 0;
    }
    case PARAM_STR: {
        const char *begin = value, *end;
        if (*value == '"') {
            begin = value + 1;
            end = std::strchr(begin, '"');
            if (!end || end == begin) return line_error(env, Err::FewEntriesText, line_no);
        } else {
            end = begin;
            while (*end && !is_blank(*end)) ++end;
            if (end == begin) return line_error(env, Err::FewEntriesText, line_no);
        }
        int len = static_cast<int>(end - begin);
        if (l->pool_used + len + 1 > l->pool_capacity &&
            (status = prm_file_list_grow_strings(l, len + 1)))
            return status;
        char *copy = l->pool + l->pool_used;
        std::memcpy(copy, begin, static_cast<size_t>(len));
        copy[len] = '\0';
        l->pool_used += len + 1;
        l->str_values[append_entry(l, number, type)] = copy;
        return 0;
    }
    default:
        return QVRERR_BAD_PARAM_NUM;
    }
}

int prm_file_parse(Environment *env, const char *filename, ParamFileList **list) {
    prm_file_list_free(list);
    int status = 0;
    char *line = nullptr, *name = nullptr, *version = nullptr;
    FILE *f = fio_open_read(env, filename, "r", ".prm", 0, 1, &status);
    if (!f) return status ? status : err_print(env, QVRERR_FAIL_OPEN_READ, filename);
    line = alloc_array<char>(kLineBufferSize);
    name = alloc_array<char>(kLineBufferSize);
    version = alloc_array<char>(kLineBufferSize);
    status = prm_file_list_new(list);
    if (!line || !name || !version) status = QVRERR_NO_MEMORY;

    bool header_seen = false;
    for (int line_no = 1; !status && std::fgets(line, kLineReadLimit, f); ++line_no) {
        cut_line(line);
        if (!line[0]) continue;
        if (!header_seen) {
            if (std::sscanf(line, "QOVRA Parameter File Version %510s", version) != 1) {
                status = line_error(env, Err::BadTextHeader, line_no);
                break;
            }
            header_seen = true;
            if (std::strcmp(version, env->version) != 0)
                msg_print(env->chan_warning,
                       "Warning:  QOVRA version found in file %s (%s) does not match\n"
                       "          this QOVRA version (%s).\n",
                       filename, version, env->version);
            continue;
        }
        status = parse_param_line(env, *list, line, line_no, name);
    }
    // A stream that fails to read (a directory, a device error) did not reach the end of the
    // file: applying what was read would reset every parameter the file may hold.
    if (!status && std::ferror(f)) status = err_print(env, QVRERR_FAIL_OPEN_READ, filename);
    mem_free(&line);
    mem_free(&name);
    mem_free(&version);
    // A decompression process that failed may have cut the text short: that is no success.
    int close_status = fio_close(filename, &f);
    if (!status && close_status) status = err_print(env, QVRERR_FAIL_OPEN_READ, filename);
    return status;
}

static void write_entry(FILE *f, const ParamEntry *e) {
    char label[16];
    const char *key = e->name;
    if (e->hidden || !key || !*key) {
        std::snprintf(label, sizeof label, "%d", e->number);
        key = label;
    }
    switch (e->type) {
    case PARAM_INT: {
        int32_t v = *static_cast<const int32_t *>(e->storage);
        if (v != e->int_default) std::fprintf(f, "%-32s %-d\n", key, v);
        break;
    }
    case PARAM_DBL: {
        double v = *static_cast<const double *>(e->storage);
        // Ordered comparison: a NaN value is never written.
        if (v < e->dbl_default || v > e->dbl_default) std::fprintf(f, "%-32s %-23.14e\n", key, v);
        break;
    }
    case PARAM_STR: {
        const char *v = static_cast<const char *>(e->storage);
        if (std::strcmp(v, e->str_default) != 0) std::fprintf(f, "%-32s \"%-s\"\n", key, v);
        break;
    }
    default:
        break;
    }
}

int prm_write_file(Environment *env, const char *filename) {
    int status = 0;
    FILE *f = nullptr;
    if (!filename || !*filename) {
        status = QVRERR_NO_FILENAME;
        goto done;
    }
    f = fio_open_write(filename, "w", 1);
    if (!f) {
        status = err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
    } else {
        const ParamRegistry *reg = &env->registry;
        std::fprintf(f, "QOVRA Parameter File Version %s\n", env->version);
        for (int r = 0; r < reg->range_count; ++r)
            for (int k = 0, n = reg->last[r] - reg->first[r] + 1; k < n; ++k)
                if (reg->entries[r][k].number != kParamNeverInFiles)
                    write_entry(f, &reg->entries[r][k]);
    }
    {
        // A stream that cannot be flushed and closed (a full disk, a failed gzip) did not
        // write the file.
        int close_status = fio_close(filename, &f);
        if (!status && close_status) status = err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
    }
done:
    return status;
}

int prm_read_file(Environment *env, const char *filename) {
    ParamFileList *list = nullptr;
    int status = prm_file_parse(env, filename, &list);
    if (!status) {
        prm_reset_defaults(env);
        for (int i = 0; i < list->count && !status; ++i) {
            int number = list->numbers[i];
            if (number == kParamNeverInFiles) continue;
            switch (list->types[i]) {
            case PARAM_INT: status = prm_set_int_checked(env, number, list->int_values[i]); break;
            case PARAM_DBL: status = prm_set_dbl_checked(env, number, list->dbl_values[i]); break;
            case PARAM_STR: status = prm_set_str(env, number, list->str_values[i]); break;
            default: status = QVRERR_BAD_PARAM_NUM; break;
            }
        }
    }
    prm_file_list_free(&list);
    return status;
}
