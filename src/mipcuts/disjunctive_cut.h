// Disjunctive cuts from the two optimal bases of a split x_j <= fl or x_j >= fl + 1: the algebra
// of the active-set search over the cut's multipliers and of the monoidal strengthening. The
// separator that solves the two branch LPs and drives the search works on the search's node LP
// and lives with the branch-and-cut (mip/cut_tableau.h).
//
// The cut reads sum_k u_k (x_k - b1_k) >= 0 over the columns nonbasic in the down branch's basis
// B1 (b1_k the bound they sit at), with multipliers u of B1's reduced-cost signs; the same
// function reads sum_k v_k (x_k - b2_k) over the columns nonbasic in the up branch's basis B2
// with multipliers v of B2's signs. The search moves u along directions that keep a set of
// active rows at zero; the rows are held in an upper triangular matrix R of W columns, stored
// row by row (row r at R + r W, its pivot in column r).
#pragma once

// z, for the first k active rows of R: z_k = 1, z_i = 0 for i > k, and z_0..z_{k-1} by back
// substitution so that rows 0..k-1 of R times z give 0.
void dcut_null_direction(int k, int W, const double *R, double *z);

// The ratio test of values that keep the sign of their column's status while they move by t z.
struct DcutRatio {
    double t_up;     // least limit of a positive step (1e75 none, 0.0 at least)
    int i_up;        // its position, -1 none
    double t_down;   // greatest limit of a negative step (-1e75 none, 0.0 at most)
    int i_down;      // its position, -1 none
};
// Over positions d < count with |z_d| >= 1e-10; the status of position d is
// statuses[columns[d]]: 0 keeps values[d] >= 0, 2 keeps it <= 0, 3 (free) stops the scan with
// t_up 0 at d, a basic column (1) takes no part. The first position wins ties.
DcutRatio dcut_ratio_test(int count, const double *z, const int *statuses, const int *columns,
                          const double *values);

// Row k of R from the constraint c (W entries): c less its combination of rows 0..k-1 (w solves
// R[0..k-1]^T w = c[0..k-1] by forward substitution), entries k..W-1 kept.
void dcut_add_row(int k, int W, const double *c, double *R);
// Row k of R becomes the unit vector e_b.
void dcut_unit_row(int k, int W, int b, double *R);
// Swaps columns k and b of R in rows 0..k.
void dcut_swap_columns(int k, int W, int b, double *R);

// Monoidal strengthening of an integer column's coefficient. The column's value a belongs to
// the down side (side 0, a multiplier u of B1) or the up side (side 1, a multiplier v of B2);
// at_lower tells whether the column sits at its lower bound in that side's basis; U and V are
// the multipliers of x_j in the two representations (|U - V| > 1e-5). Returns s: the cut
// sum g x >= beta takes g_k - s for the column and beta - s times its bound (lower when
// at_lower, else upper).
double dcut_monoidal_change(int side, bool at_lower, double a, double U, double V);
