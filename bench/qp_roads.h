// The roads mode of bench_qp: bench_qp --roads ... (usage in qp_roads.cpp).
#pragma once

// Returns the program's exit code.
int bench_qp_roads(int argc, char **argv);
