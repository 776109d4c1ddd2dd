// Cliques implied by the rows of a MIP.
#include "mipcuts/clique_rows.h"

#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"

namespace {

constexpr double kInf = 1e20;
constexpr double kTol = 1e-9;
constexpr int kKindRow = 0;
constexpr int kKindKnapsack = 2;

}  // namespace

int clique_from_rows(const RowCopy *copy, const char *sense, const double *rhs,
                     const char *ctype, const double *lb, const double *ub, CliqueTable *t) {
    if (!ctype || copy->rows <= 0) return 0;
    int longest = 0;
    for (int i = 0; i < copy->rows; ++i) longest = std::max(longest, copy->end[i] - copy->beg[i]);
    int *lits = alloc_array<int>(static_cast<size_t>(std::max(longest, 1)));
    double *weight = alloc_array<double>(static_cast<size_t>(std::max(longest, 1)));
    if (!lits || !weight) {
        mem_free(&lits), mem_free(&weight);
        return QVRERR_NO_MEMORY;
    }
    int status = 0;
    for (int i = 0; i < copy->rows && !status; ++i) {
        const char c = sense[i];
        for (int side = 0; side < 2 && !status; ++side) {
            if (side == 0 ? (c != 'L' && c != 'E') : (c != 'G' && c != 'E')) continue;
            const double s = side == 0 ? 1.0 : -1.0;
            double room = s * rhs[i];
            int count = 0;
            bool unit = true, only_binaries = true, finite = true;
            for (int q = copy->beg[i]; q < copy->end[i] && finite; ++q) {
                const int j = copy->ind[q];
                const double a = s * copy->val[q];
                if (ctype[j] == 'B' && lb[j] != ub[j]) {
                    // a x with a < 0 reads |a| (1 - x) - |a|.
                    lits[count] = a > 0.0 ? j + 1 : -j - 1;
                    weight[count++] = std::fabs(a);
                    if (a < 0.0) room += -a;
                    if (std::fabs(a) != 1.0) unit = false;
                    continue;
                }
                const double bound = a > 0.0 ? lb[j] : ub[j];
                if (bound <= -kInf || bound >= kInf) finite = false;
                else room -= a * bound;
                if (ctype[j] != 'B' || bound != 0.0) only_binaries = false;
            }
            if (!finite || count < 2 || room < -kTol) continue;
            // Binaries come by decreasing |a|: the pairs of the prefix all exceed the room
            // when its last two do.
            int p = 1;
            while (p < count && weight[p - 1] + weight[p] > room + kTol) ++p;
            if (p < 2) continue;
            int kind = kKindKnapsack;
            if (weight[0] == weight[p - 1]) kind = kKindRow;
            if (c == 'E' && unit && only_binaries && p == count && std::fabs(room - 1.0) <= kTol)
                kind = kCliqueEquality;
            status = clique_table_add(t, p, lits, kind, nullptr);
        }
    }
    mem_free(&lits), mem_free(&weight);
    return status;
}
