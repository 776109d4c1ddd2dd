// Whether a problem's names survive an LP file: the rules by which the LP reader takes names
// apart (its character classes, the reserved exponent forms, the section keywords that open a
// line and the INF words of the bounds), applied to the names the writer would write. A
// caller that must get the same problem back writes generic names (lpf_write_rlp) when
// lpf_names_readable says no.
#include <cstdio>
#include <cstring>

#include "env/error_codes.h"
#include "io/lp_format.h"
#include "env/name_table.h"
#include "model/model.h"
#include "model/problem.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "solve/problem_changes.h"

namespace {

// 1..255 characters, each of which the reader keeps inside a name: valid, no blank, no
// delimiter, no line end.
bool plain_name(const uint16_t *table, const char *name, int *len) {
    const size_t n = std::strlen(name);
    if (n == 0 || n > static_cast<size_t>(kLpNameMax)) return false;
    for (size_t k = 0; k < n; ++k) {
        const uint16_t c = table[static_cast<unsigned char>(name[k])];
        if (!(c & LPC_VALID) || (c & (LPC_BLANK | LPC_DELIM | LPC_END))) return false;
    }
    *len = static_cast<int>(n);
    return true;
}

}  // namespace

int lpf_name_readable(const uint16_t *table, const char *name, int is_column) {
    int len = 0;
    if (!name || !plain_name(table, name, &len)) return 0;
    // A row label is whatever precedes its ':', numbers included.
    if (!is_column) return 1;
    // A column begins a term only where a number cannot, and a declaration or bound line
    // that starts with it must not read as a keyword or an infinite bound.
    if (!(table[static_cast<unsigned char>(name[0])] & LPC_NAME)) return 0;
    if (lpf_reserved_name(name)) return 0;
    if (lpf_section_word(name, len)) return 0;
    return !lpf_infinity_word(name, len);
}

// Adds a column name to the index of the names the file will hold; false when it is there
// already (two columns would read back as one) or cannot be added.
static bool new_column_name(NameTable *seen, const char *name, int *status) {
    const int before = names_count(seen);
    const int at = names_find_or_add(seen, name, status);
    return at == before;
}

int lpf_names_readable(Environment *env, Problem *lp, int *readable) {
    *readable = 0;
    int status = solve_problem_make_current(env, lp);
    if (status) return status;
    uint16_t table[256];
    lpf_init_char_classes(table);
    const LpData *d = lp->data;
    // Without names of its own the writer makes x1, x2, ... and c1, c2, ..., which read back
    // (a range column's "Rg" never begins a default column name).
    const bool colnames = d->colnames != nullptr, rownames = d->rownames != nullptr;
    NameTable *seen = names_create(colnames ? d->cols : 0, 0, 'x', 1, &status);
    if (!seen) return status ? status : QVRERR_NO_MEMORY;
    bool ok = true;
    for (int j = 0; ok && colnames && j < d->cols; ++j)
        ok = lpf_name_readable(table, d->colnames[j], 1) &&
             new_column_name(seen, d->colnames[j], &status);
    char range[kLpNameMax + 1];
    for (int i = 0; ok && rownames && i < d->rows; ++i) {
        const char *name = d->rownames[i];
        ok = lpf_name_readable(table, name, 0);
        if (!ok || d->sense[i] != 'R') continue;
        // The range column "Rg" + the row's name is a column like the others.
        ok = std::strlen(name) <= static_cast<size_t>(kLpNameMax) - 2;
        if (ok) {
            std::snprintf(range, sizeof range, "Rg%s", name);
            ok = lpf_name_readable(table, range, 1) && new_column_name(seen, range, &status);
        }
    }
    // The labels of the quadratic constraints are row labels too.
    const QConstraintSet *qcs = lp->qconstrs;
    for (int k = 0; ok && qcs && qcs->names && k < qcs->count; ++k) {
        const char *name = names_get(qcs->names, k);
        ok = !name || lpf_name_readable(table, name, 0);
    }
    names_free(&seen);
    if (status) return status;
    *readable = ok ? 1 : 0;
    return 0;
}
