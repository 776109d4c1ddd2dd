#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the example program on a model file
# (by default the small model in tests/fixtures), optionally writing its solution file.
# Usage: scripts/example.sh [--method N] [--basis FILE] [--write FILE] [model file [solution file]]
set -euo pipefail
# File names given relative to the caller's folder keep meaning that folder after the cd below;
# options and the method number pass unchanged.
files=()
prev=
for f in "$@"; do
  case "$f" in
    -*|/*) files+=("$f") ;;
    *) if [ "$prev" = --method ]; then files+=("$f"); else files+=("$PWD/$f"); fi ;;
  esac
  prev=$f
done
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target qovra_run
if [ ${#files[@]} -eq 0 ]; then files=(tests/fixtures/small_lp.mps); fi
./build/qovra_run "${files[@]}"
