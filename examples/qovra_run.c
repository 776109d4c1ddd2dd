/* The library's road for one request, from C: open an environment, read a model file into a
 * new problem, solve it (a model with integer columns by the MIP optimiser, one with a
 * quadratic objective or quadratic constraints by the QP optimiser, any other as a linear
 * program), report the solution, optionally write it to a solution file, free the problem and
 * close the environment.
 *
 * Usage: qovra_run [--method N] [--basis FILE] [--write FILE] [model file [solution file]]
 *   --method N     the LP method (QVR_PARAM_LPMETHOD): 0 automatic, 1 primal, 2 dual,
 *                  5 sifting, 6 concurrent; for a quadratic model the QP method
 *                  (QVR_PARAM_QPMETHOD), where 4 is the barrier
 *   --basis FILE   writes the final basis to FILE
 *   --write FILE   writes the model as read to FILE, in the format of its extension (.mps, .lp,
 *                  .sav, each optionally with .gz)
 * The model file may be of any format the library reads. Without one it solves the small model
 * the build names in QOVRA_DEFAULT_MODEL. The solution file's extension (.txt or .bin) picks its
 * format; solution and basis files hold the solution of a linear program, so a MIP or a
 * quadratic model writes neither. For a MIP it prints the status, the objective of the best
 * integer solution, the best bound of the search, the nodes and the iterations. The library
 * prints its own log on the screen. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qovra.h"

#ifndef QOVRA_DEFAULT_MODEL
#define QOVRA_DEFAULT_MODEL "tests/fixtures/small_lp.mps"
#endif

/* Column values printed on the screen; a larger model's values belong in a solution file. */
#define SHOWN_COLUMNS 20

static void print_columns(QVRENVptr env, QVRLPptr lp, QVRCHANNELptr results, const double *x,
                          int ncols) {
    int shown = ncols < SHOWN_COLUMNS ? ncols : SHOWN_COLUMNS;
    for (int j = 0; j < shown; ++j) {
        char *name = NULL;
        char store[256];
        int surplus = 0;
        if (QVRgetcolname(env, lp, &name, store, (int)sizeof store, &surplus, j, j) || !name)
            name = "?";
        /* A value of zero prints as 0, whatever its sign bit. */
        QVRmsg(results, "  %-16s %20.10g\n", name, x[j] == 0.0 ? 0.0 : x[j]);
    }
    if (shown < ncols) QVRmsg(results, "  ... and %d more columns\n", ncols - shown);
}

static int report_solution(QVRENVptr env, QVRLPptr lp, QVRCHANNELptr results) {
    int ncols = QVRgetnumcols(env, lp);
    double *x = (double *)malloc(sizeof(double) * (size_t)(ncols > 0 ? ncols : 1));
    if (!x) return QVRERR_NO_MEMORY;
    int lpstat = 0, method = 0, solntype = 0;
    double objval = 0.0;
    char text[64];
    int status = QVRsolninfo(env, lp, &method, &solntype, NULL, NULL);
    if (!status && !solntype) {
        /* The optimiser ended without a solution to show, only with a status. */
        QVRgetstatstring(env, QVRgetstat(env, lp), text);
        QVRmsg(results, "Solution status: %s\n", text);
    } else if (!status && !(status = QVRsolution(env, lp, &lpstat, &objval, x, NULL, NULL, NULL))) {
        QVRgetstatstring(env, lpstat, text);
        QVRmsg(results, "Solution status: %s\n", text);
        QVRmsg(results, "Iterations:      %d\n", QVRgetitcnt(env, lp));
        /* An unbounded or infeasible end leaves a basis whose values answer nothing. */
        if (lpstat != 2 && lpstat != 3 && lpstat != 4) {
            QVRmsg(results, "Objective value: %.10g\n", objval);
            print_columns(env, lp, results, x, ncols);
        }
    }
    free(x);
    return status;
}

/* Problem types with integer columns: MILP, MIQP and MIQCP. */
static int is_mip_type(int type) { return type == 1 || type == 7 || type == 11; }

/* Continuous problem types with quadratic parts: QP and QCP. */
static int is_quadratic_type(int type) { return type == 5 || type == 10; }

/* The statuses of a MIP run that end with an integer solution at hand. */
static int has_integer_solution(int mipstat) {
    switch (mipstat) {
    case 101: case 102: case 104: case 105: case 107: case 109: case 111: case 113: case 115:
    case 116:
        return 1;
    default:
        return 0;
    }
}

static int report_mip_solution(QVRENVptr env, QVRLPptr lp, QVRCHANNELptr results) {
    int ncols = QVRgetnumcols(env, lp);
    int mipstat = QVRgetstat(env, lp);
    double objval = 0.0, bound = 0.0;
    char text[64];
    int status = 0;
    QVRgetstatstring(env, mipstat, text);
    QVRmsg(results, "Solution status: %s\n", text);
    QVRmsg(results, "Nodes:           %d\n", QVRgetnodecnt(env, lp));
    QVRmsg(results, "Iterations:      %d\n", QVRgetmipitcnt(env, lp));
    /* 1e75 in either sign stands for no bound. */
    if (!(status = QVRgetbestobjval(env, lp, &bound)) && bound > -1e75 && bound < 1e75)
        QVRmsg(results, "Best bound:      %.10g\n", bound);
    if (status || !has_integer_solution(mipstat)) return status;
    double *x = (double *)malloc(sizeof(double) * (size_t)(ncols > 0 ? ncols : 1));
    if (!x) return QVRERR_NO_MEMORY;
    if (!(status = QVRgetmipobjval(env, lp, &objval))) {
        QVRmsg(results, "Objective value: %.10g\n", objval);
        if (ncols > 0 && !(status = QVRgetmipx(env, lp, x, 0, ncols - 1)))
            print_columns(env, lp, results, x, ncols);
    }
    free(x);
    return status;
}

struct RunOptions {
    int method;              /* -1: the library's default */
    const char *basisfile;   /* NULL: no basis file */
    const char *modelout;    /* NULL: the model is not written */
    const char *model;
    const char *solfile;     /* NULL: no solution file */
};

/* 0, or 1 after printing the usage. */
static int parse_run_options(int argc, char **argv, struct RunOptions *o) {
    int files = 0;
    o->method = -1;
    o->basisfile = o->modelout = o->solfile = NULL;
    o->model = QOVRA_DEFAULT_MODEL;
    for (int k = 1; k < argc; ++k) {
        int has_value = k + 1 < argc;
        char *end = NULL;
        if (!strcmp(argv[k], "--method") && has_value) {
            o->method = (int)strtol(argv[++k], &end, 10);
            if (*end || end == argv[k]) goto usage;
        } else if (!strcmp(argv[k], "--basis") && has_value) {
            o->basisfile = argv[++k];
        } else if (!strcmp(argv[k], "--write") && has_value) {
            o->modelout = argv[++k];
        } else if (argv[k][0] == '-' || files == 2) {
            goto usage;
        } else if (files++ == 0) {
            o->model = argv[k];
        } else {
            o->solfile = argv[k];
        }
    }
    return 0;
usage:
    fputs("usage: qovra_run [--method N] [--basis FILE] [--write FILE] "
          "[model file [solution file]]\n", stderr);
    return 1;
}

int main(int argc, char **argv) {
    struct RunOptions opt;
    if (parse_run_options(argc, argv, &opt)) return 2;
    const char *model = opt.model;
    const char *solfile = opt.solfile;
    int status = 0;
    QVRLPptr lp = NULL;
    QVRCHANNELptr results = NULL;

    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) {
        char text[1024];
        if (!QVRgeterrorstring(NULL, status, text)) snprintf(text, sizeof text, "status %d\n", status);
        fputs(text, stderr);
        return 1;
    }
    /* The results, warning and error channels print on the screen from here on; every failure
     * below has already printed its message there. */
    status = QVRsetintparam(env, QVR_PARAM_SCRIND, 1);
    if (status) goto done;
    QVRgetchannels(env, &results, NULL, NULL, NULL);
    QVRmsg(results, "qovra version %s\n", QVRversion(env));

    lp = QVRcreateprob(env, &status, "qovra_run");
    if (!lp) goto done;
    status = QVRreadcopyprob(env, lp, model, NULL);
    if (status) goto done;
    QVRmsg(results, "Model %s: %d rows, %d columns, %d nonzeros\n", model, QVRgetnumrows(env, lp),
           QVRgetnumcols(env, lp), QVRgetnumnz(env, lp));
    if (opt.modelout) {
        status = QVRwriteprob(env, lp, opt.modelout, NULL);
        if (status) goto done;
        QVRmsg(results, "Model written to %s\n", opt.modelout);
    }

    const int type = QVRgetprobtype(env, lp);
    if (opt.method >= 0)
        status = QVRsetintparam(env, is_quadratic_type(type) ? QVR_PARAM_QPMETHOD
                                                             : QVR_PARAM_LPMETHOD,
                                opt.method);
    if (status) goto done;
    if (is_mip_type(type)) {
        status = QVRmipopt(env, lp);
        if (!status) status = report_mip_solution(env, lp, results);
        if (!status && (solfile || opt.basisfile))
            QVRmsg(results, "Solution and basis files hold LP solutions: none written.\n");
        goto done;
    }
    if (is_quadratic_type(type)) {
        QVRmsg(results, "Quadratic %s: solved by QVRqpopt\n",
               type == 5 ? "objective" : "constraints");
        status = QVRqpopt(env, lp);
        if (!status) status = report_solution(env, lp, results);
        if (!status && (solfile || opt.basisfile))
            QVRmsg(results, "Solution and basis files hold LP solutions: none written.\n");
        goto done;
    }
    status = QVRlpopt(env, lp);
    if (status) goto done;
    status = report_solution(env, lp, results);
    if (status) goto done;
    if (solfile) {
        status = QVRwritesol(env, lp, solfile, NULL);
        if (status) goto done;
        QVRmsg(results, "Solution written to %s\n", solfile);
    }
    if (opt.basisfile) {
        status = QVRmbasewrite(env, lp, opt.basisfile);
        if (status) goto done;
        QVRmsg(results, "Basis written to %s\n", opt.basisfile);
    }

done:
    if (lp) QVRfreeprob(env, &lp);
    QVRflushstdchannels(env);
    if (QVRcloseQOVRA(&env) && !status) status = 1;
    return status ? 1 : 0;
}
