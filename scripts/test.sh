#!/usr/bin/env bash
# Installs what is missing, builds the library and its tests, and runs every test but the long
# runs over whole public collections (label "long"; `ctest -L long` runs them, as CI does).
# Usage: scripts/test.sh [build folder] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOVRA_TESTS=ON "$@" >/dev/null
cmake --build "$dir"
ctest --test-dir "$dir" -j"$(nproc)" -LE long --output-on-failure
