#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the library.
set -euo pipefail
# libsuitesparse-dev and libmetis-dev: AMD and METIS, the references of the ordering bench.
packages=(cmake g++ ninja-build libgtest-dev googletest gzip libsuitesparse-dev libmetis-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi
