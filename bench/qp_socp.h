// The second-order-cone mode of bench_qp: bench_qp --socp ... (usage in qp_socp.cpp).
#pragma once

// argv[1] is "--socp"; returns the program's exit code.
int bench_qp_socp(int argc, char **argv);
