// The solution-report driver: one line for the objective row, each row and each column of a
// basic solution, in user units, handed to caller callbacks; and the choice between the
// binary and text writers by type string or extension.
#include <cmath>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/memory.h"
#include "io/solution_file.h"
#include "env/default_names.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_values.h"
#include "simplex/spx_columns.h"
#include "solve/problem_changes.h"

namespace {

// Model data of the report in user units: the data are held scaled while scaling is active.
struct UserData {
    const LpData *d;
    // Both factors are set together or both stay NULL, and NULL means the held data are already in
    // user units.
    const double *rs;   // row factors or NULL
    const double *cs;   // column factors or NULL

    explicit UserData(const Problem *lp) : d(lp->data), rs(nullptr), cs(nullptr) {
        if (lp_is_scaled(lp, nullptr)) {
            rs = d->row_scale;
            cs = d->col_scale;
        }
    }
    // Costs are multiplied by the column factor and bounds divided by it, so cost times bound is
    // unchanged. With factor 2, a held cost of 4 and bound of 3 become 8 and 1.5, and both
    // products are 12.
    double rhs(int i) const { return rs ? d->rhs[i] * rs[i] : d->rhs[i]; }
    double obj(int j) const { return cs ? d->obj[j] * cs[j] : d->obj[j]; }
    // Bounds beyond +-1e20 stay as held; a bound of 0 stays 0.
    double lb(int j) const { return cs && d->lb[j] > -kInfBound ? d->lb[j] / cs[j] : d->lb[j]; }
    double ub(int j) const { return cs && d->ub[j] < kInfBound ? d->ub[j] / cs[j] : d->ub[j]; }
};

// Row statuses of the problem's basis: the start's when it holds one, else those of the
// solution's logical columns (basic, or a range column at its upper bound).
void row_statuses(const Problem *lp, int *rstat) {
    const LpData *d = lp->data;
    // The basis of the start takes precedence over the statuses of the solution.
    if (lp_start_has_basis(lp)) {
        std::memcpy(rstat, lp->start->rstat, sizeof(int) * static_cast<size_t>(d->rows));
        return;
    }
    const int *cst = lp->solution->cstat;
    // BS_LOWER is the default for a row that the loop below does not mark, such as one without a
    // logical column.
    for (int i = 0; i < d->rows; ++i) rstat[i] = BS_LOWER;
    for (int j = d->cols; j < d->slack_end; ++j) {
        // Several logical columns may map to the same row. Basic wins in either order: it
        // overwrites BS_UPPER, and the BS_UPPER branch leaves a row that is already basic alone.
        const int i = spx_logical_row(d, j);
        if (cst[j] == BS_BASIC)
            rstat[i] = BS_BASIC;
        else if (j < d->range_end && cst[j] == BS_UPPER && rstat[i] != BS_BASIC)
            rstat[i] = BS_UPPER;
    }
}

// Objective of the current basic solution: basic values and finite bounds of nonbasic
// columns at them, times the costs; used while the solution is still in its phase 1.
double basic_objective(const Problem *lp, const UserData &u, const double *x) {
    const LpData *d = lp->data;
    const int *cst = lp->solution->cstat;
    double v = 0.0;
    for (int j = 0; j < d->cols; ++j) {
        // x is read for basic columns only. A nonbasic column counts at the bound its status
        // names, and adds nothing when that bound is infinite or the status is neither upper nor
        // lower.
        if (cst[j] == BS_BASIC)
            v += x[j] * u.obj(j);
        else if (cst[j] == BS_UPPER && d->ub[j] < kInfBound)
            v += u.ub(j) * u.obj(j);
        else if (cst[j] == BS_LOWER && d->lb[j] > -kInfBound)
            v += u.lb(j) * u.obj(j);
    }
    return v;
}

// A nonbasic row sits at its right-hand side, which is the upper limit of an L row and the lower
// limit of a G row, so the sense alone picks UL or LL. Only the default case, used for ranged
// rows, has two ends and needs the status to tell them apart.
const char *row_status_text(char sense, int rstat) {
    const bool basic = rstat == BS_BASIC;
    switch (sense) {
    case 'L': return basic ? "BS" : "UL";
    case 'G': return basic ? "BS" : "LL";
    case 'E': return basic ? "BS" : "EQ";
    default:
        if (rstat == BS_UPPER) return "UL";
        if (rstat == BS_LOWER) return "LL";
        return "BS";
    }
}

// Default names for a problem without names, with the warning; the caller frees both.
int default_names(Environment *env, int count, char prefix, char ***names, char **store) {
    if (prefix == 'x')
        msg_print(env->chan_warning, "Default variable names x1, x2 ... being created.\n");
    else
        msg_print(env->chan_warning, "Default row names c1, c2 ... being created.\n");
    int counter = 0;
    return lp_make_default_names(0, count, names, 0, store, nullptr, prefix, nullptr, &counter);
}

// A NULL section callback is skipped as a success, so these are optional, unlike the record
// callback that sol_write insists on.
int run_section(QVRSolSectionFn fn, void *handle) { return fn ? fn(handle) : 0; }

}  // namespace

int sol_check_solution(const Problem *lp) {
    return lp_has_basic_solution(lp) ? 0 : Err::NoBasicSoln;
}

// Queries objective, duals and slacks into temporary arrays, then calls record once for the
// objective and once per row. The first nonzero status from record ends the walk. The caller must
// have checked that a basic solution is held, since the solution's statuses are read without a
// test.
int sol_row_records(Environment *env, Problem *lp, QVRSolRecordFn record, const double *x,
                    char **names, int *number, void *handle) {
    const LpData *d = lp->data;
    const UserData u(lp);
    const int m = d->rows;
    const double eprhs = run_lp(env)->eprhs, epopt = run_lp(env)->epopt;
    const bool phase1 = lp_soln_in_phase1(lp) != 0;
    double objval = 0.0;
    double *pi = alloc_array<double>(static_cast<size_t>(m));
    double *slack = alloc_array<double>(static_cast<size_t>(m));
    int *rstat = alloc_array<int>(static_cast<size_t>(m));
    int status = 0;
    if (!pi || !slack || !rstat) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    status = err_finish(env, lp_solution(env, lp, nullptr, &objval, nullptr, pi, slack, nullptr));
    if (status) {
        // The negative sign tells callers that the message has already been printed.
        status = -status;   // reported by the query
        goto done;
    }
    row_statuses(lp, rstat);
    {
        // In phase 1 the queried objective is passed over and the value is summed from costs and
        // column values.
        const double v = phase1 ? basic_objective(lp, u, x) : objval;
        // The objective is treated as a free row with right-hand side 0: its activity is v, its
        // slack 0 - v, and neither limit applies.
        status = record(handle, ' ', 1, d->objname ? d->objname : "", "BS", v, -v, kSolNoLower,
                        kSolNoUpper, 1.0);
    }
    for (int i = 0; i < m && !status; ++i) {
        const char sense = d->sense[i];
        double s = slack[i];
        // The query's slack of a ranged row counts from the right-hand side up to the activity,
        // the reverse of the other senses. Negating it lets one formula serve all rows: right-hand
        // side 10 and slack 3 give s = -3 and activity 10 + 3 = 13. Values within 1e-10 are left
        // alone.
        if (sense == 'R' && std::fabs(s) > 1e-10) s = -s;
        const double r = u.rhs(i);
        const double act = r - s;
        double lo = r, up = r;
        if (sense == 'L') {
            lo = kSolNoLower;
        } else if (sense == 'G') {
            up = kSolNoUpper;
        } else if (sense == 'R') {
            const double g = d->rngval ? d->rngval[i] : 0.0;
            if (g > 0)
                up = r + g;
            else
                lo = r + g;
        }
        const char *st = row_status_text(sense, rstat[i]);
        // Only in phase 1 can ** replace the status. As s is right-hand side minus activity, an L
        // row is violated by a negative s and a G row by a positive one. A ranged row is tested
        // against both limits, and only while basic.
        if (phase1) {
            bool infeasible = false;
            if (sense == 'L') infeasible = s < -eprhs;
            else if (sense == 'G') infeasible = s > eprhs;
            else if (sense == 'E') infeasible = std::fabs(s) > eprhs;
            else infeasible = rstat[i] == BS_BASIC && (act < lo - eprhs || act > up + eprhs);
            if (infeasible) st = "**";
        }
        // The report shows duals with the opposite sign to the query. Negating 0.0 would give
        // -0.0, which prints with a minus sign.
        const double dual = pi[i] == 0.0 ? 0.0 : -pi[i];   // no "-0" in the report
        // A marks a nonbasic row whose dual is zero within the optimality tolerance, a sign that
        // other optimal solutions may exist.
        const char marker = rstat[i] != BS_BASIC && std::fabs(dual) <= epopt ? 'A' : ' ';
        status = record(handle, marker, i + 2, names[i], st, act, s, lo, up, dual);
    }
    *number = m + 1;
done:
    mem_free(&pi);
    mem_free(&slack);
    mem_free(&rstat);
    return status;
}

// Works like the row walk, but x comes from the caller and only the reduced costs are queried
// here.
int sol_column_records(Environment *env, Problem *lp, QVRSolRecordFn record, const double *x,
                       char **names, int number, void *handle) {
    // Indexed by the cstat code, so the order must follow the numbering of those codes. A code
    // outside 0..3 prints as FR.
    static const char *const kStatus[] = {"LL", "BS", "UL", "FR"};
    const LpData *d = lp->data;
    const UserData u(lp);
    const int n = d->cols;
    const double eprhs = run_lp(env)->eprhs, epopt = run_lp(env)->epopt;
    const bool phase1 = lp_soln_in_phase1(lp) != 0;
    const int *cst = lp->solution->cstat;
    double *dj = alloc_array<double>(static_cast<size_t>(n));
    if (!dj) return QVRERR_NO_MEMORY;
    int status =
        err_finish(env, lp_solution(env, lp, nullptr, nullptr, nullptr, nullptr, nullptr, dj));
    if (status) status = -status;   // reported by the query
    for (int j = 0; j < n && !status; ++j) {
        // Infinity is tested on the held bound and replaced by the exact constant, because the
        // text writer finds a missing limit by comparing for equality.
        const double lo = d->lb[j] <= -kInfBound ? kSolNoLower : u.lb(j);
        const double up = d->ub[j] >= kInfBound ? kSolNoUpper : u.ub(j);
        const int cs = cst[j];
        const char *st = cs >= 0 && cs <= 3 ? kStatus[cs] : "FR";
        // A nonbasic column with equal bounds shows EQ instead of LL or UL, while a basic one
        // keeps BS. The phase 1 test that follows looks at basic columns only, so the two cannot
        // both apply.
        if (cs != BS_BASIC && std::fabs(u.ub(j) - u.lb(j)) <= 1e-10) st = "EQ";
        if (cs == BS_BASIC && phase1 && (x[j] < lo - eprhs || x[j] > up + eprhs)) st = "**";
        const char marker = cs != BS_BASIC && std::fabs(dj[j]) <= epopt ? 'A' : ' ';
        // Numbering goes on from the rows: with 3 rows the objective is 1, the rows are 2 to 4,
        // and column 0 gets 5.
        status = record(handle, marker, number + 1 + j, names[j], st, x[j], u.obj(j), lo, up,
                        dj[j]);
    }
    mem_free(&dj);
    return status;
}

// Gathers names and column values first, so that a failure there comes before any callback has
// run. The callbacks then go in a fixed order: header, end mark, row head, row lines, end mark,
// column head, column lines, end mark. Each step runs only while status is 0, so the first failure
// stops the report and is returned.
int sol_write(Environment *env, Problem *lp, QVRSolHeaderFn header, QVRSolSectionFn rowsection,
              QVRSolSectionFn columnsection, QVRSolRecordFn record, QVRSolSectionFn endsection,
              void *handle) {
    char **colnames = nullptr, **rownames = nullptr;
    char *colstore = nullptr, *rowstore = nullptr;
    double *x = nullptr;
    int number = 0;
    int status = sol_check_solution(lp);
    if (!status && !record) status = QVRERR_NULL_POINTER;
    if (status) goto done;
    {
        // The inner block keeps d out of the scope of done, since C++ does not let a goto jump
        // past an initialized variable.
        const LpData *d = lp->data;
        if (lp_has_colnames(lp)) {
            colnames = d->colnames;
        } else {
            status = default_names(env, d->cols, 'x', &colnames, &colstore);
            if (status) goto done;
        }
        if (lp_has_rownames(lp)) {
            rownames = d->rownames;
        } else {
            status = default_names(env, d->rows, 'c', &rownames, &rowstore);
            if (status) goto done;
        }
        x = alloc_array<double>(static_cast<size_t>(d->cols));
        if (!x) {
            status = QVRERR_NO_MEMORY;
            goto done;
        }
        status =
            err_finish(env, lp_solution(env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr));
        if (status) {
            status = -status;
            goto done;
        }
    }
    if (header) status = header(env, lp, handle);
    if (!status) status = run_section(endsection, handle);
    if (!status) status = run_section(rowsection, handle);
    if (!status) status = sol_row_records(env, lp, record, x, rownames, &number, handle);
    if (!status) status = run_section(endsection, handle);
    if (!status) status = run_section(columnsection, handle);
    if (!status) status = sol_column_records(env, lp, record, x, colnames, number, handle);
    if (!status) status = run_section(endsection, handle);
done:
    // The store is filled only by default_names, so it tells temporary names from those the
    // problem owns, which must not be freed here.
    if (colstore) {   // temporary default names
        mem_free(&colnames);
        mem_free(&colstore);
    }
    if (rowstore) {
        mem_free(&rownames);
        mem_free(&rowstore);
    }
    mem_free(&x);
    return status;
}

// An explicit filetype overrides the extension. A compressed text name needs it: out.txt.gz has
// the extension gz, which is neither BIN nor TXT, and is refused without one.
int sol_write_file(Environment *env, Problem *lp, const char *filename, const char *filetype) {
    int status = 0;
    const char *ext = filetype;
    if (!filename) status = QVRERR_NO_FILENAME;
    if (!status && !ext) {
        const char *dot = std::strrchr(filename, '.');
        if (dot) ext = dot + 1;
    }
    // The length limit also refuses longer spellings such as BINARY.
    if (!status && (!ext || std::strlen(ext) > 3)) status = QVRERR_BAD_FILETYPE;
    if (!status) {
        // The writers take a problem through the handle checks of a query, as their exports do.
        const bool binary = fio_prefix_match_nocase("BIN", ext);
        // The type is settled before the problem is checked or made current. lp is passed by
        // address, so the calls after this one use whatever the handle check leaves in it.
        if (!binary && !fio_prefix_match_nocase("TXT", ext)) status = QVRERR_BAD_FILETYPE;
        else status = lp_frame_query(env, &lp);
        if (!status) status = solve_problem_make_current(env, lp);
        if (!status)
            status = binary ? sol_write_binary(env, lp, filename) : sol_write_text(env, lp, filename);
    }
    return status;
}
