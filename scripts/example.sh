#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the example program.
# Usage: scripts/example.sh [model file [solution file]]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target qovra_run
./build/qovra_run "$@"
