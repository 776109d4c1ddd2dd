// The stored irreducible infeasible subsystem as a listing: its rows, then its columns, by name
// when the problem has names, else by index, each with the limit it contributes.
#include <algorithm>
#include <cstring>

#include "analysis/iis_finder.h"
#include "env/channels.h"
#include "env/error_codes.h"
#include "model/iis.h"
#include "model/model.h"
#include "model/problem.h"

namespace {

constexpr int kNameMax = 255;   // names are printed at most this long

const char *bound_text(int status) {
    switch (status) {
    case IIS_AT_LOWER: return "lower bound";
    case IIS_FIXED: return "fixed";
    case IIS_AT_UPPER: return "upper bound";
    default: return "free";
    }
}

int longest_name(const char *const *names, const int *members, int count) {
    int width = 0;
    for (int k = 0; k < count; ++k)
        width = std::max(width, static_cast<int>(strnlen(names[members[k]], kNameMax)));
    return width;
}

// Decimal digits of v >= 0.
int digits(int v) {
    int d = 1;
    while (v >= 10) v /= 10, ++d;
    return d;
}

// The members of one list: by name, left-aligned in width, or by index after the word.
void list_members(Channel *ch, const char *const *names, const int *members,
                  const int *status, int count, int width, const char *word) {
    if (count == 0) msg_print(ch, "None.\n");
    for (int k = 0; k < count; ++k) {
        if (names)
            msg_print(ch, "%-*.*s    (%s)\n", width, kNameMax, names[members[k]],
                      bound_text(status[k]));
        else
            msg_print(ch, "%s %d    (%s)\n", word, members[k], bound_text(status[k]));
    }
}

}  // namespace

int iis_display_list(Environment *, Problem *lp, Channel *ch) {
    const IisRecord *r = lp->iis;
    const LpData *d = lp->data;
    const char *suffix = r->status == IIS_COMPLETE ? "" : " (partial)";
    // Named columns line up with named rows; the width counts the columns' part too.
    int col_width = 0;
    if (d->colnames) col_width = longest_name(d->colnames, r->cols, r->col_count);
    else if (r->col_count > 0) col_width = digits(r->cols[r->col_count - 1]) + 1;
    int width = 0;
    if (d->rownames) {
        width = std::min(std::max(longest_name(d->rownames, r->rows, r->row_count), col_width),
                         kNameMax);
        msg_print(ch, "\nNames of rows in the%s IIS:\n", suffix);
    } else {
        msg_print(ch, "\nIndices of rows in the%s IIS:\n", suffix);
    }
    list_members(ch, d->rownames, r->rows, r->row_status, r->row_count, width, "Row");
    if (d->colnames) {
        if (!d->rownames) width = std::min(col_width, kNameMax);
        msg_print(ch, "Names of columns in the%s IIS:\n", suffix);
    } else {
        msg_print(ch, "Indices of columns in the%s IIS:\n", suffix);
    }
    list_members(ch, d->colnames, r->cols, r->col_status, r->col_count, width, "Column");
    return 0;
}
