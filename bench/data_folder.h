// Where a bench finds a public model collection: the folder rel (such as
// "../shared/data/netlib") from the working folder, else from the repository the executable
// was built in (it lives in <repository>/<build folder>/).
#pragma once
#include <unistd.h>

#include <string>

inline bool file_exists(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

inline std::string bench_data_folder(const char *rel) {
    if (file_exists(std::string(rel) + "/optimal.tsv")) return rel;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        std::string dir(exe);
        for (int up = 0; up < 2 && dir.rfind('/') != std::string::npos; ++up)
            dir.erase(dir.rfind('/'));
        std::string candidate = dir + "/" + rel;
        if (file_exists(candidate + "/optimal.tsv")) return candidate;
    }
    return rel;
}
