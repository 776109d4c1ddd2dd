#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the example program on a model file
# (by default the small model in tests/fixtures), optionally writing its solution file.
# Usage: scripts/example.sh [model file [solution file]]
set -euo pipefail
# File names given relative to the caller's folder keep meaning that folder after the cd below.
files=()
for f in "$@"; do
  case "$f" in
    /*) files+=("$f") ;;
    *) files+=("$PWD/$f") ;;
  esac
done
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target qovra_run
if [ ${#files[@]} -eq 0 ]; then files=(tests/fixtures/small_lp.mps); fi
./build/qovra_run "${files[@]}"
