// Creating and freeing a whole problem with the records the engines derive from it. The model
// frees only what it owns; the records of the engines (sifting, barrier, MIP search context,
// presolve record, row copy, dual and primal states, QP work record) and the whole problems a
// problem holds (its relaxed or fixed working problem, its node problem, the KKT problem of a
// QP, and the problems detached by changes and engines onto Problem::retired) are freed here,
// each through its own engine's function, before the model frees the rest.
#pragma once

struct Environment;
struct Problem;

// A new empty problem that its environment, when it closes, frees through solve_free_problem;
// or NULL with *status set.
Problem *solve_create_problem(Environment *env, int *status, const char *name);
// Frees *lp with every record it holds and takes it off its environment's list; sets *lp to
// NULL. NULL is accepted.
void solve_free_problem(Environment *env, Problem **lp);
// Frees every record of lp, its model included, but keeps the record itself: the problem is
// left empty and no longer valid.
void solve_empty_problem(Environment *env, Problem *lp);
// Frees the problems waiting on lp's retired list, each with every record it holds.
void solve_free_retired(Problem *lp);
