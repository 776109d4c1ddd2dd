// The callers' side of basis files: writing a problem's basis, and reading a basis file into a
// problem as its starting point. The format itself is in basis_file.h.
#pragma once

struct Environment;
struct Problem;

// Writes the basis of lp's last simplex run, else its stored starting basis; Err::NoBasis with
// neither. lp has passed the query frame. 0 or a status, unreported.
int bas_write_problem(Environment *env, Problem *lp, const char *filename);
// Reads a basis file by lp's names and installs it as lp's start, with the values of a
// superbasic file made consistent with the statuses. lp has passed the query frame.
int bas_readcopy(Environment *env, Problem *lp, const char *filename);
