// Where the tests find the public benchmark models: QOVRA_DATA_DIR when set (CI points it at
// an empty folder to prove every test passes without them), else the folder compiled in.
#pragma once
#include <cstdlib>
#include <string>

inline std::string test_data_dir() {
    const char *dir = std::getenv("QOVRA_DATA_DIR");
    return dir && *dir ? dir : QOVRA_DATA;
}
