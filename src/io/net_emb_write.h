// The network embedded in an LP written as an LP file of its own.
#pragma once

struct Environment;
struct Problem;

// Extracts the network of lp (of its presolved copy when it has one, or of a copy presolved
// here when PREIND is on) and writes the network as an LP in MPS form: one 'E' row per node and
// one column per arc, with generic names. Returns its status unreported: its own checks'
// codes positive (QVRERR_NO_ENVIRONMENT, QVRERR_NO_PROBLEM, QVRERR_NOT_FOR_MIP,
// QVRERR_NOT_FOR_QP, QVRERR_NOT_FOR_QCP, Err::NotPresolved when presolve leaves no reduced
// problem), a failure of the extraction or the writer negated after its report.
int net_emb_write(Environment *env, Problem *lp, const char *filename);
