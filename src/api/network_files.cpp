// Network file exports: NET and DIMACS files read into and written from a network, the LP
// formats through an LP copy, and network basis files. Each checks the environment
// (QVRERR_NO_ENVIRONMENT) and the network handle (QVRERR_NO_PROBLEM) first and reports a
// failure once.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "io/net_files.h"
#include "network/network.h"

namespace {

template <class Fn> int net_file_call(Environment *env, NetProblem *net, Fn &&fn) {
    int status = net_check_handles(env, net);
    if (!status) status = fn();
    return err_finish(env, status);
}

}  // namespace

extern "C" QVR_API int QVRNETreadcopyprob(QVRENVptr env, QVRNETptr net, const char *filename) {
    return net_file_call(env, net, [&] { return net_read_copy_prob(env, net, filename); });
}

extern "C" QVR_API int QVRNETwriteprob(QVRENVptr env, QVRNETptr net, const char *filename,
                                       const char *filetype) {
    return net_file_call(env, net, [&] { return net_write_prob(env, net, filename, filetype); });
}

extern "C" QVR_API int QVRNETreadcopybase(QVRENVptr env, QVRNETptr net, const char *filename) {
    return net_file_call(env, net, [&] { return net_read_copy_base(env, net, filename); });
}

extern "C" QVR_API int QVRNETbasewrite(QVRENVptr env, QVRNETptr net, const char *filename) {
    return net_file_call(env, net, [&] { return net_base_write(env, net, filename); });
}
