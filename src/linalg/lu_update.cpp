// Basis update: remove the leaving U column and U row, append the row eta, insert the spike
// as the new U column and repair the triangular order; plus the pivot stability test and the
// cost model that decides when refactorising is cheaper than updating.
#include "linalg/lu_update.h"

#include <algorithm>
#include <cmath>

#include "env/memory.h"
#include "linalg/lu_solve.h"
#include "linalg/simplex_code.h"

// Replaces one column of U in place. U is kept twice, by columns and by rows: lu_update_core takes
// the old column and row out of both, appends the row eta, stores the spike in the column copy,
// repairs the order and then extends the rows. If the rows run out of space, they are rebuilt from
// the finished column copy. lu_check_pivot_factor fills the row cache and the spike that the
// update consumes, and lu_update_cost_check has to run before the update because it reads the old
// column and row lengths. Slots and positions move through the orders in pairs, so a slot keeps
// its pivot position.
void lu_swap_orders(LuFactor *f, int c, int v) {
    int sc = f->order_to_slot[c], sv = f->order_to_slot[v];
    int pc = f->order_to_pos[c], pv = f->order_to_pos[v];
    f->order_to_slot[c] = sv;
    f->order_to_slot[v] = sc;
    f->order_to_pos[c] = pv;
    f->order_to_pos[v] = pc;
    f->slot_to_order[sv] = c;
    f->slot_to_order[sc] = v;
    f->pos_to_order[pv] = c;
    f->pos_to_order[pc] = v;
}

// Keeps the relative order of the entries that shift, at a cost that grows with v - c. For c = 2,
// v = 5, orders holding A B C D become B C D A. Needs c <= v; equal values change nothing.
void lu_cycle_orders(LuFactor *f, int c, int v) {
    int *o2s = f->order_to_slot, *o2p = f->order_to_pos;
    const int s = o2s[c], p = o2p[c];
    for (int t = c; t < v; ++t) {
        o2s[t] = o2s[t + 1];
        o2p[t] = o2p[t + 1];
        f->slot_to_order[o2s[t]] = t;
        f->pos_to_order[o2p[t]] = t;
    }
    o2s[v] = s;
    o2p[v] = p;
    f->slot_to_order[s] = v;
    f->pos_to_order[p] = v;
}

// Takes U column a and U row p_a out of both copies of U.
static void lu_remove_u_column(LuFactor *f, int a, int p_a) {
    int *ri = f->u_row_ind;
    double *rv = f->u_row_val;
    // Removes slot a from the rows it appears in. The last entry of the row fills the gap, so
    // entries within a row have no fixed order.
    for (int k = f->u_col_beg[a], end = f->u_col_end[a]; k < end; ++k) {
        int q = f->u_col_ind[k];
        int last = f->u_row_end[q] - 1;
        for (int j = f->u_row_beg[q]; j <= last; ++j) {
            if (ri[j] != a) continue;
            ri[j] = ri[last];
            rv[j] = rv[last];
            // -1 marks the place as free, which lets u_row_append extend the row there later.
            ri[last] = -1;
            f->u_row_end[q] = last;
            f->u_row_len[q] -= 1;
            break;
        }
    }
    // Removes position p_a from the columns its row touches. Columns need no free mark, because a
    // new column goes to the end of the column storage.
    for (int j = f->u_row_beg[p_a], end = f->u_row_end[p_a]; j < end; ++j) {
        int s = ri[j];
        int last = f->u_col_end[s] - 1;
        for (int k = f->u_col_beg[s]; k <= last; ++k) {
            if (f->u_col_ind[k] != p_a) continue;
            f->u_col_ind[k] = f->u_col_ind[last];
            f->u_col_val[k] = f->u_col_val[last];
            f->u_col_end[s] = last;
            break;
        }
        ri[j] = -1;
    }
    f->u_row_len[p_a] = 0;
    // The row becomes empty but keeps its start, so it can grow again in its old place. Column a
    // keeps its old bounds until lu_insert_spike resets them.
    f->u_row_end[p_a] = f->u_row_beg[p_a];
}

// Adds entry (slot d, value) to U row q, in place when the next slot is free, else moving
// the row to the free end with room for twice its length. false when the row file is full.
static bool u_row_append(LuFactor *f, int q, int d, double value) {
    int *ri = f->u_row_ind;
    double *rv = f->u_row_val;
    int end = f->u_row_end[q];
    if (end <= f->u_row_used && ri[end] == -1) {
        ri[end] = d;
        rv[end] = value;
        f->u_row_end[q] = end + 1;
        return true;
    }
    const int beg = f->u_row_beg[q];
    // Length including the new entry.
    const int len = end - beg + 1;
    const int start = f->u_row_used + 1;
    // L may lie above l_top in the same arrays, so the row and its reserve have to end at or below
    // it. The sum is 64-bit to avoid int overflow.
    if ((long long)start + 2LL * len > f->l_top) return false;
    for (int j = beg; j < end; ++j) {
        ri[start + j - beg] = ri[j];
        rv[start + j - beg] = rv[j];
        ri[j] = -1;
    }
    ri[start + len - 1] = d;
    rv[start + len - 1] = value;
    f->u_row_beg[q] = start;
    f->u_row_end[q] = start + len;
    // For a row of 3 entries and u_row_used = 99, len is 4: the row takes 100 to 103, and
    // u_row_used becomes 108.
    f->u_row_used = start + 2 * len;
    return true;
}

// Restores the triangular order after U column a (at order c) received the spike's entries,
// v being their largest order above c and u the largest such order whose column is empty.
static void repair_order(LuFactor *f, int c, int v, int u, int spike_len) {
    const int m = f->dim;
    // Slot a's row was emptied, so its pivot may move to a later order without harming the others.
    // For a long spike or a c near the end, moving it to the last order is enough: with m = 1000,
    // c = 900 and 11 spike entries, 100 < 110.
    if (m - c < 10 * spike_len) {
        lu_cycle_orders(f, c, m - 1);
        if (c < f->u_free) f->u_free -= 1;
        return;
    }
    // The spike's entries lie inside the u_free prefix, so slot a is swapped to its end and the
    // prefix shrunk to leave it out.
    if (v < f->u_free) {
        f->u_free -= 1;
        lu_swap_orders(f, c, f->u_free);
        return;
    }
    // An empty column has no entries that must precede it, so it can take the earlier order c.
    if (u > c) {
        lu_swap_orders(f, c, u);
        c = u;
    }
    if (c < f->u_free) {
        f->u_free -= 1;
        lu_swap_orders(f, c, f->u_free);
        c = f->u_free;
    }
    while (v > c) {
        int s = f->order_to_slot[v];
        const int beg = f->u_col_beg[s], end = f->u_col_end[s];
        // Short distance compared with the column's length: shifting the whole range ends the
        // repair.
        if (v - 2 * (end - beg) <= c) {
            lu_cycle_orders(f, c, v);
            return;
        }
        int top = c;
        // Read before the swap, as the swap changes the orders. The column sent down to c now has
        // to get back above its largest entry, so the loop repeats with that smaller v. Example: c
        // = 10, v = 50, 3 entries, 44 > 10, so swap; if the largest entry is at 14 and the column
        // there has 2 entries, 14 - 4 <= 10 and a shift finishes.
        for (int k = beg; k < end; ++k) top = std::max(top, f->pos_to_order[f->u_col_ind[k]]);
        lu_swap_orders(f, c, v);
        v = top;
    }
}

// Stores the spike (without its p_a entry) as U column a, repairs the order and adds the
// entries to the U rows. Returns the new column length, or -1 when the row file ran out.
static int lu_insert_spike(LuFactor *f, int a, int p_a, const PackedVector *spike) {
    const int c = f->pos_to_order[p_a];
    int at = f->u_col_used;
    f->u_col_beg[a] = at;
    int v = c, u = c;
    for (int k = 0; k < spike->length; ++k) {
        int q = spike->indices[k];
        if (q == p_a) continue;
        f->u_col_ind[at] = q;
        f->u_col_val[at++] = spike->values[k];
        // Counted here rather than in u_row_append, so the lengths are complete even if appending
        // stops midway.
        f->u_row_len[q] += 1;
        int t = f->pos_to_order[q];
        if (t > c) {
            v = std::max(v, t);
            int s = f->order_to_slot[t];
            if (f->u_col_end[s] == f->u_col_beg[s]) u = std::max(u, t);
        }
    }
    f->u_col_end[a] = at;
    f->u_col_used = at;
    const int len = at - f->u_col_beg[a];
    // Done before the appends, which can fail; the caller then has a complete column copy and a
    // valid order, and just the rows to rebuild.
    repair_order(f, c, v, u, spike->length);
    for (int k = f->u_col_beg[a]; k < at; ++k)
        if (!u_row_append(f, f->u_col_ind[k], a, f->u_col_val[k])) return -1;
    return len;
}

// Moves L out of the row file into arrays of its own. false when out of memory.
static bool lu_move_l_out(LuFactor *f) {
    // L occupies the entries from here to the end of the row storage, so its offsets drop by this
    // amount in the new arrays.
    const int first = f->l_top + 1;
    const int n = f->row_file_capacity - first;
    f->l_own_ind = alloc_array<int>(n);
    f->l_own_val = alloc_array<double>(n);
    if (!f->l_own_ind || !f->l_own_val) {
        mem_free(&f->l_own_ind);
        mem_free(&f->l_own_val);
        return false;
    }
    f->l_own_capacity = n;
    std::copy(f->u_row_ind + first, f->u_row_ind + first + n, f->l_own_ind);
    std::copy(f->u_row_val + first, f->u_row_val + first + n, f->l_own_val);
    f->l_col_ind = f->l_own_ind;
    f->l_col_val = f->l_own_val;
    for (int p = 0; p < f->dim; ++p) {
        f->l_col_beg[p] -= first;
        f->l_col_end[p] -= first;
    }
    // The whole row storage now belongs to U.
    f->l_top = f->row_file_capacity - 1;
    return true;
}

// Grows the U column file for an update that needs `need` entries. false: refactorise.
static bool grow_u_columns(LuFactor *f, int need, int k, int *spare) {
    const int old_spare = *spare;
    // Shortfall beyond the capacity without spare room, plus 20%. It is then spread over the
    // updates so far and projected to the expected number. With capacity 1200, spare 200, need
    // 1250 and k = 9, e = 301; projected to 100 updates it becomes 3010.
    double e = (double(need) + old_spare - f->u_col_capacity) * 1.2 + 1.0;
    double d = e / (k + 1);
    if (f->etas.auto_interval == 0 && k < f->etas.capacity) e = d * f->etas.capacity;
    else if (f->etas.auto_interval == 1 && k < 100) e = d * 100.0;
    long long want = std::min<long long>((long long)e, f->u_col_spare_max);
    const int new_spare = (int)want;
    long long cap = std::min<long long>((long long)f->u_col_capacity - old_spare + new_spare,
                                        kLuEntryLimit);
    bool ok = need < cap;
    if (ok) {
        ok = realloc_array(&f->u_col_ind, (size_t)cap);
        ok = realloc_array(&f->u_col_val, (size_t)cap) && ok;
    }
    if (!ok) {
        // Limits later requests to the room already there, so the next call with the same need is
        // refused without trying to allocate.
        f->u_col_spare_max = old_spare;
        *spare = old_spare;
        return false;
    }
    *spare = new_spare;
    // Raised only after both arrays have grown.
    f->u_col_capacity = (int)cap;
    return true;
}

int lu_update_core(LuFactor *f, int a, double alpha, int *spare, double *mult) {
    const int k = f->update_count;
    // Counted even when the update is refused below.
    f->update_count = k + 1;
    // The refactor flag is obeyed from the 101st update on; before that, just the eta capacity
    // limits the count.
    if (k >= f->etas.capacity || (k >= 100 && f->etas.refactor_flag)) return 1;
    if (lu_eta_reserve(&f->etas, f->row_cache.length)) return 1;
    const long long need = (long long)f->u_col_used + f->spike.length;
    if (need >= f->u_col_limit) return 1;
    // Last refusal before U changes: the column copy is guaranteed room for the spike from here
    // on.
    if (need >= f->u_col_capacity && !grow_u_columns(f, (int)need, k, spare)) return 1;

    // Taken before the order is repaired, which moves slot a.
    const int t_a = f->slot_to_order[a];
    const int p_a = f->order_to_pos[t_a];
    lu_remove_u_column(f, a, p_a);
    lu_eta_append_row(&f->etas, p_a, alpha, &f->row_cache);
    int len = lu_insert_spike(f, a, p_a, &f->spike);
    if (len < 0) {
        len = f->u_col_end[a] - f->u_col_beg[a];
        bool l_out = f->l_own_ind != nullptr;
        bool rebuilt = false;
        // L still shares the row storage and has entries. Moving it out may free enough space to
        // rebuild the rows without a new allocation.
        if (!l_out && f->l_top + 1 < f->row_file_capacity) {
            if (!lu_move_l_out(f)) return 1;
            if (f->row_file_capacity - f->u_row_used - 1 >= len) {
                if (!f->files_reduced) *mult *= 1.1;
                lu_rebuild_u_rows(f);
                rebuilt = true;
            }
        }
        if (!rebuilt) {
            long long cap = (long long)(1.1 * ((double)f->row_file_capacity + len));
            if (cap >= kLuDenseRefused) cap = kLuEntryLimit;
            else if (!f->files_reduced) *mult *= 1.1;
            // Nothing needs copying: L is elsewhere or empty, and the rows are rebuilt from the
            // columns. Freeing first avoids holding both sizes at once.
            mem_free(&f->u_row_ind);
            mem_free(&f->u_row_val);
            f->u_row_ind = alloc_array<int>((size_t)cap + 1);
            f->u_row_val = alloc_array<double>((size_t)cap);
            if (!f->u_row_ind || !f->u_row_val) {
                mem_free(&f->u_row_ind);
                mem_free(&f->u_row_val);
                f->row_file_capacity = 0;
                f->valid = 0;
                return 1;
            }
            f->row_file_capacity = (int)cap;
            if (!f->l_own_ind) {   // L holds no entry: keep its pointers on the file
                f->l_col_ind = f->u_row_ind;
                f->l_col_val = f->u_row_val;
            }
            f->l_top = (int)cap - 1;
            lu_rebuild_u_rows(f);
        }
    }
    // The repair permutes orders from t_a upward, so earlier orders are unchanged.
    f->min_changed_order = std::min(f->min_changed_order, t_a);
    return 0;
}

int lu_update_cost_check(LuFactor *f, int a, int enter_count, int leave_count, int matrix_coefs,
                         double weight) {
    const int t_a = f->slot_to_order[a];
    const int p_a = f->order_to_pos[t_a];
    // Kept up to date for every interval setting, before the early return.
    f->factor_size += f->row_cache.length - (f->u_col_end[a] - f->u_col_beg[a]) -
                      (f->u_row_end[p_a] - f->u_row_beg[p_a]) + f->spike.length;
    if (f->etas.auto_interval != 1) return 0;
    f->basis_nnz_now += enter_count - leave_count;
    // Estimates the size of a fresh factor by scaling the last one with the basis: factor_nnz 3000
    // and a basis grown from 2000 to 2200 nonzeros give 3300.
    double base = f->basis_nnz > 0 ? (double)f->basis_nnz_now * f->factor_nnz / f->basis_nnz : 0.0;
    double cost = ((base + 0.2 * matrix_coefs) * weight + f->solve_cost) / (f->update_count + 1);
    // The average falls while the fixed cost is spread over more updates, and rises once solves
    // dominate. With a fixed part of 6200, 12400 / 62 = 200 at update_count 61; adding factor_size
    // 263 gives 12663 / 63 = 201, so 1 is returned.
    bool rising = cost > f->avg_cost && f->update_count > 60;
    f->avg_cost = cost;
    if (rising) return 1;
    f->solve_cost += f->factor_size;
    return 0;
}

void lu_check_pivot_factor(LuFactor *f, int a, const PackedVector *entering, double p,
                           int discard, int *status) {
    // Noted before the solves overwrite the cache, so that cleanup drops just what this call
    // computed.
    const bool had_row = f->row_cache.length > 0 && f->row_cache_index == a;
    const bool had_spike = f->spike.length > 0;
    lu_btran_unit_upper(f, a, nullptr);
    if (p <= kLuPivotTiny) {
        *status = SPX_UNSAFE_PIVOT;
    } else {
        double top = 0.0;
        for (int k = 0; k < f->row_cache.length; ++k)
            top = std::max(top, std::fabs(f->row_cache.values[k]));
        // Growth is judged relative to the pivot: a largest entry of 50 passes with p = 1e-6 (5e7)
        // and is refused with p = 1e-7 (5e8). The spike is computed only after this test has
        // passed.
        if (top / p > kLuMaxGrowth) {
            *status = SPX_UNSAFE_PIVOT;
        } else {
            if (!had_spike) lu_ftran_lower_spike(f, entering);
            double s = 0.0;
            for (int k = 0; k < f->spike.length; ++k) s = std::max(s, std::fabs(f->spike.values[k]));
            if (s > kLuMaxGrowth) *status = SPX_UNSAFE_PIVOT;
        }
    }
    // *status is not reset here, so a nonzero value on entry counts as a refusal.
    if (*status) lu_eta_mark_refactor(&f->etas);
    if (*status || discard) {
        if (!had_row) {
            f->row_cache.length = 0;
            f->row_cache_index = -1;
        }
        if (!had_spike) f->spike.length = 0;
    }
}
