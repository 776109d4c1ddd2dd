// The context functions of the node-time MIP callbacks: what a callback may read of the search
// through the callback information it was given, in the view its MIPCBREDLP setting chooses.
// Each takes (environment, callback information, where code, ...) and returns 0 or an error
// code, negated when already printed; the caller has checked the environment.
#pragma once

struct Environment;
struct Problem;

int mcb_get_node_lp(Environment *env, void *cbdata, int where, Problem **out);
int mcb_get_node_info(Environment *env, void *cbdata, int where, int index, int item,
                      void *result);
int mcb_get_seq_info(Environment *env, void *cbdata, int where, int seqnum, int item,
                     void *result);
int mcb_get_sos_info(Environment *env, void *cbdata, int where, int set, int member, int item,
                     void *result);
int mcb_get_node_x(Environment *env, void *cbdata, int where, double *x, int begin, int end);
int mcb_get_node_objval(Environment *env, void *cbdata, int where, double *objval);
int mcb_get_ctype(Environment *env, void *cbdata, int where, char *ctype, int begin, int end);
int mcb_get_order(Environment *env, void *cbdata, int where, int *priority, int *direction,
                  int begin, int end);
int mcb_get_pseudocosts(Environment *env, void *cbdata, int where, double *up, double *down,
                        int begin, int end);
int mcb_get_incumbent(Environment *env, void *cbdata, int where, double *x, int begin, int end);
int mcb_get_node_intfeas(Environment *env, void *cbdata, int where, int *feas, int begin,
                         int end);
// Global bounds (upper = 0 lower bounds, 1 upper bounds).
int mcb_get_global_bounds(Environment *env, void *cbdata, int where, int upper, double *out,
                          int begin, int end);
// The node's bounds (upper as above).
int mcb_get_node_bounds(Environment *env, void *cbdata, int where, int upper, double *out,
                        int begin, int end);
int mcb_get_lp(Environment *env, void *cbdata, int where, const Problem **out);
int mcb_get_node_stat(Environment *env, void *cbdata, int where, int *nodestat);
// The rows of proposed child `which`; with space 0 a short space gives QVRERR_NEGATIVE_SURPLUS
// that the caller leaves unreported.
int mcb_get_branch_rows(Environment *env, void *cbdata, int where, int which, int *rows,
                        int *nonzeros, double *rhs, char *sense, int *begins, int *indices,
                        double *values, int space, int *surplus);

// ---- Rows and children of callbacks -----------------------------------------------------

int mcb_cut_callback_add(Environment *env, void *cbdata, int where, int count, double rhs,
                         int sense, const int *indices, const double *values, int local);
// One child of the branch callback; *seqnum its sequence number, -1 on failure.
int mcb_branch_child(Environment *env, void *cbdata, int where, double estimate, int bounds,
                     const int *columns, const char *kinds, const int *values, int rows,
                     int nonzeros, const double *rhs, const char *senses, const int *begins,
                     const int *indices, const double *coefs, void *handle, int *seqnum);
