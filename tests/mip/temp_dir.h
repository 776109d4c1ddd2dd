// A fresh directory under /tmp for the files a test makes, removed at scope exit with what is
// left in it (files and directories one level down).
#pragma once
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

struct TempDir {
    std::string path;   // empty when no directory could be made
    explicit TempDir(const char *stem = "nodefile_test") {
        std::string name = std::string("/tmp/") + stem + "XXXXXX";
        path = mkdtemp(name.data()) ? name : "";
    }
    ~TempDir() {
        for (const std::string &e : entries()) {
            const std::string sub = path + "/" + e;
            for (const std::string &f : list(sub)) unlink((sub + "/" + f).c_str());
            unlink(sub.c_str());
            rmdir(sub.c_str());
        }
        rmdir(path.c_str());
    }
    static std::vector<std::string> list(const std::string &dir) {
        std::vector<std::string> names;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.') names.emplace_back(e->d_name);
            closedir(d);
        }
        return names;
    }
    std::vector<std::string> entries() const { return list(path); }
};
