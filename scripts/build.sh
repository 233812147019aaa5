#!/bin/sh
# build.sh <build-dir> [cmake options...]: configures (once) and builds.
set -e
dir="$1"; shift
cd "$(dirname "$0")/.."
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
cmake --build "$dir" -j"$(nproc)"
