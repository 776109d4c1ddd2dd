// The implication table: a binary z at its trigger value forces a column (or a row's slack)
// to at most or at least a value. Indices below n are columns (range columns of ranged rows
// counted), n + r stands for the slack of row r. The root fills it from the rows, probing adds
// what it finds, the knapsack and flow separators read the variable-upper-bound partners and
// the implied-bound separator turns violated entries into cuts.
//
// Two list families share the two head arrays, singly linked through entry numbers, newest
// first: for a binary column the entries it triggers at 0 (first heads) and at 1 (second
// heads); for a non-binary column or a row slack its 'U' entries (first heads) and its 'L'
// entries (second heads). Writers record as implied only non-binary columns and row slacks,
// and only binaries below n as triggers, so an index heads lists of one family only. Entries
// are never removed.
#pragma once
#include "mipcuts/sep_rows.h"

struct ImplicationTable {
    int count;          // entries stored
    int capacity;       // entries allocated
    int maximum;        // entries allowed at most; an add beyond it is dropped
    int m;              // rows
    int n;              // columns; n + r is row r's slack
    int *vub_partner;   // n: the binary z recorded with x <= ub(x) * z, -1 none
    int *head_first;    // n + m: trigger value 0 / 'U' entries; -1 empty
    int *head_second;   // n + m: trigger value 1 / 'L' entries; -1 empty
    int *next_trigger;  // per entry: next of the same binary and trigger value, -1 ends
    int *next_implied;  // per entry: next of the same implied index and kind, -1 ends
    int *binary;        // per entry: trigger column, or n + r for row r's slack
    int *trigger;       // per entry: 0 or 1, the binary's value that forces the bound
    char *kind;         // per entry: 'U' upper bound or 'L' lower bound
    int *implied;       // per entry: implied column, or n + r for row r's slack
    double *value;      // per entry: the forced bound
};

// Frees the table at *slot, then makes an empty one for m rows and n columns holding at most
// maximum entries (capacity max(n / 10, 10) to begin with) and stores it in *slot. 0, or 1001
// with *slot NULL.
int impl_table_create(ImplicationTable **slot, int m, int n, int maximum);
// Frees every array and the record and clears *table; takes NULL.
void impl_table_free(ImplicationTable **table);
// Enlarges the entry arrays to min(2 x capacity, maximum). 0, or 1001 with the capacity
// unchanged (arrays that could be enlarged are kept).
int impl_table_grow(ImplicationTable *t);
// Records that binary at trigger_value forces implied to at most ('U') or at least ('L')
// value. A full table at its maximum drops the implication and returns 0. A zero upper bound
// triggered by z = 0 on a column in [0, u] (u < 1e10) without a partner makes z its
// variable-upper-bound partner (x <= u * z). lb and ub are the current column bounds. 0 or
// 1001.
int impl_table_add(ImplicationTable *t, const double *lb, const double *ub, int binary,
                   int implied, char kind, double value, int trigger_value);
// The partner array of the table (n ints, -1 none); NULL without a table.
const int *impl_table_vub_partners(const ImplicationTable *t);

// Fills t from the rows: for each 'L', 'G' or 'E' row that starts with binaries (its leading
// entries of type 'B' in the copy's order) and holds other columns too, and each reading of it
// whose least activity over lb and ub is finite (s = +1: the row as <= rhs, s = -1: as >= rhs),
// with w the room left between the right-hand side and that least activity: a leading binary
// z whose coefficient |a_k| exceeds w - 0.9 |a_t| (ub_c - lb_c) for a later non-binary column
// c leaves c the room v = (w - |a_k|) / |a_t| when z takes the value that uses |a_k|: c <=
// lb_c + v ('U') when s a_t > 0, else c >= ub_c - v ('L'), rounded to the integers for a
// non-continuous c (within 1e-5), triggered by z = 1 when s a_k > 0, else z = 0. A 'U' bound
// is recorded only for ub_c < 1e10, an 'L' one only for lb_c > -1e10. Rows of sense 'R' give
// nothing (their right-hand side is one end of a range). 0, or the first status of
// impl_table_add.
int impl_from_rows(const SepRows *rows, const double *lb, const double *ub,
                   ImplicationTable *t);
