// Network bases in the layout of an MPS basis file: the arcs stand for columns and the nodes
// for rows. A node whose artificial arc to the root is not basic is paired with a basic arc in
// an XL record; an arc at its upper bound is a UL record. The file is read by the basis-file
// reader with the arcs and nodes as columns and rows.
#include <cstdarg>
#include <cstdio>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "io/basis_file.h"
#include "io/net_files.h"
#include "network/network.h"

namespace {

// Default names for the length of one call, when the network has none: removed again at the
// end of the scope whatever happened in between.
class NamesForCall {
  public:
    NamesForCall(Environment *env, NetProblem *net) : net_(net), made_(!net_has_names(net)) {
        status_ = made_ ? net_make_default_names(env, net) : 0;
    }
    ~NamesForCall() {
        if (made_) net_clear_names(net_);
    }
    NamesForCall(const NamesForCall &) = delete;
    NamesForCall &operator=(const NamesForCall &) = delete;
    int status() const { return status_; }

  private:
    NetProblem *net_;
    bool made_;
    int status_ = 0;
};

// The names of a table as the basis-file reader takes them; a table without names gives an
// empty list that is still a list.
char **name_list(NameTable *table) {
    static char *none[1] = {nullptr};
    return names_count(table) > 0 ? table->names : none;
}

__attribute__((format(printf, 2, 3))) void put(FILE *file, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
}

}  // namespace

int net_read_copy_base(Environment *env, NetProblem *net, const char *filename) {
    NamesForCall names(env, net);
    if (names.status()) return names.status();
    const int arcs = net->arc_count, nodes = net->node_count;
    int *arcstat = alloc_array<int>(static_cast<size_t>(arcs));
    int *nodestat = alloc_array<int>(static_cast<size_t>(nodes));
    int status = arcstat && nodestat ? 0 : QVRERR_NO_MEMORY;
    if (!status)
        status = bas_read_core(env, filename, arcs, nodes, name_list(net->arc_names),
                               name_list(net->node_names), arcstat, nodestat, nullptr, nullptr,
                               nullptr, BAS_READ_NORMAL);
    if (!status) status = net_copy_base(env, net, arcstat, nodestat);
    mem_free(&arcstat);
    mem_free(&nodestat);
    return status;
}

int net_base_write(Environment *env, NetProblem *net, const char *filename) {
    // A starting basis is checked and repaired first; one that spans no tree is none.
    if (net->run_state == NET_START_BASIS) net_basis_check(net);
    if (net->run_state == NET_NO_BASIS) return Err::NoBasis;
    if (!filename || !*filename) return QVRERR_NO_FILENAME;
    NamesForCall names(env, net);
    if (names.status()) return names.status();
    FILE *file = fio_open_write(filename, "w", 1);
    if (!file) return err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
    int iterations = 0;
    if (net_get_count(net, false, &iterations)) iterations = 0;
    put(file, "NAME          %s  Iterations %d  Rows %d  Cols %d\n",
        net->name && *net->name ? net->name : "netbasis", iterations, net->node_count, net->arc_count);
    // Each node off the root whose artificial arc is nonbasic takes the next basic arc.
    const NetArc *arcs = net->arcs;
    const NetNode *nodes = net->nodes;
    for (int i = 0, j = 0; i < net->node_count; ++i) {
        if (i == net->root || nodes[i].basis_status == kNetNodeBasic) continue;
        while (j < net->arc_count && arcs[j].status != NET_ARC_IN_TREE) ++j;
        if (j == net->arc_count) break;
        put(file, " XL %-8s  %-8s\n", names_get(net->arc_names, j),
            names_get(net->node_names, i));
        ++j;
    }
    for (int j = 0; j < net->arc_count; ++j)
        if (arcs[j].status == NET_ARC_AT_UPPER) put(file, " UL %-8s\n", names_get(net->arc_names, j));
    put(file, "ENDATA\n");
    if (fio_close_written(filename, &file)) return err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
    return 0;
}
