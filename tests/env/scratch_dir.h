// A directory of its own under the system's temporary one, removed with what it holds at
// scope exit: a WORKDIR for tests of the files the library makes and removes there.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

struct ScratchDir {
    std::string path;
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qvrtestXXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    // Files and folders below it, at every depth.
    int entries() const {
        int count = 0;
        for (auto it = std::filesystem::recursive_directory_iterator(path);
             it != std::filesystem::recursive_directory_iterator(); ++it)
            ++count;
        return count;
    }
};
