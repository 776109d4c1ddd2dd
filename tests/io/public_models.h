// The public benchmark models of one set (netlib, miplib3, ...): the .mps.gz files of its
// folder, sorted; none when the folder is absent.
#pragma once
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../env/data_dir.h"

inline std::vector<std::string> public_models(const char *set) {
    std::vector<std::string> files;
    std::string dir = test_data_dir() + "/" + set;
    if (!std::filesystem::is_directory(dir)) return files;
    for (auto &e : std::filesystem::directory_iterator(dir))
        if (e.path().string().ends_with(".mps.gz")) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}
