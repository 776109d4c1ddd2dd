// bench_qp: here only its second-order-cone mode, bench_qp --socp (usage in qp_socp.cpp).
#include <cstdio>
#include <cstring>

#include "qp_socp.h"

int main(int argc, char **argv) {
    if (argc > 1 && !std::strcmp(argv[1], "--socp")) return bench_qp_socp(argc, argv);
    std::fprintf(stderr, "usage: bench_qp --socp [options]\n");
    return 2;
}
