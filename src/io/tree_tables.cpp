// Tree files: the clique and implication tables of a saved run. Both are read back through
// their own add functions, so that their occurrence lists and chains are rebuilt.
#include "io/tree_tables.h"

#include <algorithm>

#include "env/error_codes.h"
#include "env/memory.h"
#include "io/tree_file.h"
#include "mipcuts/clique_table.h"
#include "mipcuts/implication_table.h"

// A null table is written as a flag of 0 and nothing else, which tre_read_cliques returns as
// success with a null table. Otherwise sizes and kinds come before the literals, so the reader
// knows each clique's length in advance.
int tre_write_cliques(FILE *file, const CliqueTable *t) {
    int status = tre_write_flag(file, t != nullptr);
    if (status || !t) return status;
    const int32_t head[2] = {t->n, t->count};
    status = tre_write_ints(file, 2, head);
    if (!status) status = tre_write_ints(file, t->count, t->size);
    if (!status) status = tre_write_ints(file, t->count, t->kind);
    // An empty clique keeps its size and kind in the arrays but has no literals in the file; the
    // reader skips it by the same rule.
    for (int c = 0; !status && c < t->count; ++c)
        if (t->size[c] > 0) status = tre_write_ints(file, t->size[c], t->lits[c]);
    return status;
}

// Checks each clique and adds it to a fresh table, which is handed over through out only when
// everything has succeeded. On any error *out stays null and the partial table is freed.
int tre_read_cliques(FILE *file, int32_t cols, const double *lb, const double *ub,
                     CliqueTable **out) {
    *out = nullptr;
    int32_t flag = 0, head[2];
    int status = tre_read_flag(file, &flag);
    if (status || !flag) return status;
    if ((status = tre_read_ints(file, 2, head)) != 0) return status;
    if (head[0] != cols || head[1] < 0) return Err::TreIncompatible;
    int32_t *sizes = nullptr, *kinds = nullptr, *lits = nullptr;
    status = tre_alloc_read_ints(file, head[1], head[1], &sizes);
    if (!status) status = tre_alloc_read_ints(file, head[1], head[1], &kinds);
    CliqueTable *t = nullptr;
    if (!status) status = clique_table_create(&t, cols);
    // A clique holds each column at most once, as itself or as its complement.
    for (int32_t c = 0; !status && c < head[1]; ++c) {
        const int32_t size = sizes[c];
        // The kind is tested before clique_table_add receives it, and the size before it sets the
        // length of the next read.
        if (size < 0 || size > cols || kinds[c] < 0 || kinds[c] >= kCliqueKinds) {
            status = Err::TreIncompatible;
            break;
        }
        // Empty cliques are not added, so later cliques can get a lower index than they had in the
        // saved table.
        if (size == 0) continue;
        status = tre_alloc_read_ints(file, size, cols, &lits);
        for (int32_t k = 0; !status && k < size; ++k)
            if (lits[k] == 0 || clique_lit_col(lits[k]) >= cols) status = Err::TreIncompatible;
        if (!status) status = clique_table_add(t, size, lits, kinds[c], nullptr);
        mem_free(&lits);
    }
    // Runs once after the last clique, with the caller's bounds, so lb and ub must already
    // describe the problem the table belongs to.
    if (!status) status = clique_table_rebuild(t, lb, ub);
    mem_free(&sizes), mem_free(&kinds);
    if (status) {
        clique_table_free(&t);
        return status;
    }
    *out = t;
    return 0;
}

// Writes the entries as parallel arrays of count elements, then vub_partner, which has one element
// per column instead. The reader depends on this order.
int tre_write_implications(FILE *file, const ImplicationTable *t) {
    int status = tre_write_flag(file, t != nullptr);
    if (status || !t) return status;
    const int32_t head[4] = {t->m, t->n, t->count, t->maximum};
    status = tre_write_ints(file, 4, head);
    if (!status) status = tre_write_ints(file, t->count, t->binary);
    if (!status) status = tre_write_ints(file, t->count, t->implied);
    if (!status) status = tre_write_bytes(file, t->count, t->kind);
    if (!status) status = tre_write_ints(file, t->count, t->trigger);
    if (!status) status = tre_write_doubles(file, t->count, t->value);
    if (!status) status = tre_write_ints(file, t->n, t->vub_partner);
    return status;
}

// Reads all arrays and checks them before the table is created, so no entry is added from a file
// that fails a check. The result goes to out only on success.
int tre_read_implications(FILE *file, int32_t rows, int32_t cols, const double *lb,
                          const double *ub, ImplicationTable **out) {
    *out = nullptr;
    int32_t flag = 0, head[4];
    int status = tre_read_flag(file, &flag);
    if (status || !flag) return status;
    if ((status = tre_read_ints(file, 4, head)) != 0) return status;
    const int32_t e = head[2];
    // The table is created with the stored maximum, so that must be at least the number of entries
    // to be added.
    if (head[0] != rows || head[1] != cols || e < 0 || head[3] < e)
        return Err::TreIncompatible;
    int32_t *binary = nullptr, *implied = nullptr, *trigger = nullptr, *partner = nullptr;
    unsigned char *kind = nullptr;
    double *value = nullptr;
    status = tre_alloc_read_ints(file, e, e, &binary);
    if (!status) status = tre_alloc_read_ints(file, e, e, &implied);
    if (!status) status = tre_alloc_read_bytes(file, e, e, &kind);
    if (!status) status = tre_alloc_read_ints(file, e, e, &trigger);
    if (!status) status = tre_alloc_read_doubles(file, e, e, &value);
    if (!status) status = tre_alloc_read_ints(file, cols, cols, &partner);
    // Entries may name columns or rows, so indices run up to cols + rows: with 10 columns and 4
    // rows, 0 to 13 pass. The sum is taken in 64 bits so it cannot overflow.
    const int64_t span = static_cast<int64_t>(cols) + rows;
    for (int32_t i = 0; !status && i < e; ++i)
        if (binary[i] < 0 || binary[i] >= span || implied[i] < 0 || implied[i] >= span ||
            (kind[i] != 'U' && kind[i] != 'L') || (trigger[i] != 0 && trigger[i] != 1))
            status = Err::TreIncompatible;
    // A partner of -1 is accepted as "none"; any other value must be a column.
    for (int32_t j = 0; !status && j < cols; ++j)
        if (partner[j] < -1 || partner[j] >= cols) status = Err::TreIncompatible;
    ImplicationTable *t = nullptr;
    if (!status) status = impl_table_create(&t, rows, cols, head[3]);
    for (int32_t i = 0; !status && i < e; ++i)
        status = impl_table_add(t, lb, ub, binary[i], implied[i], static_cast<char>(kind[i]),
                                value[i], trigger[i]);
    // Copied after the last add, so the stored partners are what the table ends up with, whatever
    // the adds wrote there.
    if (!status && cols > 0) std::copy(partner, partner + cols, t->vub_partner);
    // The table took the entries by value and the partners by copy, so the read arrays are
    // released on success and failure alike.
    mem_free(&binary), mem_free(&implied), mem_free(&kind), mem_free(&trigger);
    mem_free(&value), mem_free(&partner);
    if (status) {
        impl_table_free(&t);
        return status;
    }
    *out = t;
    return 0;
}
