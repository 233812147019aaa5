#!/bin/sh
# Installs what is missing, builds, and starts the programmer.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
sh scripts/deps.sh
sh scripts/build.sh build
exec build/bin/lavron3
