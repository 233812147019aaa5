#!/bin/sh
# build.sh <build-dir> [cmake options...]: configures (the options are applied
# again to a folder configured before) and builds everything.
set -e
dir="$1"; shift
cd "$(dirname "$0")/.."
. scripts/lib.sh
lavron3_configure "$dir" "$@"
lavron3_build "$dir"
