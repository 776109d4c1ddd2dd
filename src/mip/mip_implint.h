// Implied-integer columns: continuous columns of a presolved MIP that every solution gives
// integral values, because each row that holds them forces it or because they are members of
// a type-1 set summing to one, are retyped integer ('I') or binary ('B') with rounded bounds.
// Columns found carry the mark 'P' in the column types while the detection runs; none is left
// when implint_detect returns.
#pragma once

struct Environment;
struct Problem;
struct MipContext;
struct SosData;

constexpr char kImplintMark = 'P';

// Finds, rounds and retypes the implied-integer columns of the presolved problem lp, keeping
// the context's global bounds equal to its bounds; columns that the user added to both
// problems after presolve keep their types. When any column was retyped the problem type and
// counts are recounted and the context's row-wise copy rebuilt. 0, QVRERR_NO_MEMORY or the
// rebuild's status.
int implint_detect(Environment *env, Problem *user, Problem *lp, MipContext *ctx);
// Marks the members of every type-1 set with a non-binary member whose members form a
// convexity row. 0 or QVRERR_NO_MEMORY.
int implint_from_sos(Problem *lp, MipContext *ctx, const SosData *sos);
// 1 when some 'E' row with right-hand side 1 holds exactly the count members, each with
// coefficient 1; work holds one int per row, all 0 on entry and again on return.
int implint_sos_row_test(Problem *lp, MipContext *ctx, int count, const int *members,
                         int *work);
// Marks the continuous columns that the equality rows make integral (the only continuous
// entry of a row whose other terms and right-hand side are integral multiples of its
// coefficient, repeated as marks leave rows with one continuous entry), and, when dual
// reductions are allowed and the problem has no quadratic parts, the continuous columns with
// integral bounds that are the only continuous entry of every row holding them, all of them
// inequalities with the same integrality. 0 or QVRERR_NO_MEMORY.
int implint_from_rows(Environment *env, Problem *lp, const int *row_beg, const int *row_end,
                      const int *row_ind, const double *row_val);
