// The extension constraints a problem's data holds, with the guards that keep their row and
// column references consistent when rows or columns are deleted.
#pragma once

struct Environment;
struct Problem;

// The extension constraints of a problem (field lin of its LpData), in one allocation freed
// with the problem: the rows and columns their linearisations use, which deletions must keep.
struct LinContainer {
    int count;          // extension constraints held
    int row_refs;       // rows that belong to linearisations
    int col_refs;       // columns the constraints reference
    int refs[1];        // row_refs row indices, then col_refs column indices
};

// Deletion guards: QVRERR_BAD_ARGUMENT when a deleted row (column) belongs to an extension
// constraint, with nothing changed; otherwise the references are renumbered and 0 returned.
int lin_guard_delrows(Environment *env, Problem *lp, LinContainer *c, int begin, int end);
int lin_guard_delsetrows(Environment *env, Problem *lp, LinContainer *c, const int *newindex);
int lin_guard_delcols(Environment *env, Problem *lp, LinContainer *c, int begin, int end);
int lin_guard_delsetcols(Environment *env, Problem *lp, LinContainer *c, const int *newindex);
