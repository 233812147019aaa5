#!/bin/sh
# Installs what is missing, builds, and runs every test: a normal build, then
# a build with AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz
# targets briefly over their corpus, then the Debian package.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
sh scripts/deps.sh
export QT_QPA_PLATFORM=offscreen

# Both builds treat -Wshadow, -Wconversion and every other warning as errors.
sh scripts/build.sh build -DLAVRON3_WERROR=ON
(cd build && ctest --output-on-failure -j2)

CC=gcc CXX=g++ sh scripts/build.sh build-asan -DLAVRON3_SANITIZE=ON -DLAVRON3_BENCH=OFF -DLAVRON3_WERROR=ON
(cd build-asan && ctest --output-on-failure -j2)

if [ -d fuzz ] && [ -f fuzz/CMakeLists.txt ]; then
  CC=clang CXX=clang++ sh scripts/build.sh build-fuzz -DLAVRON3_FUZZ=ON -DLAVRON3_TESTS=OFF -DLAVRON3_BENCH=OFF
  sh fuzz/run-corpus.sh build-fuzz
fi
# The Debian package: built, checked (file list, lintian, validators) and
# started unpacked, offscreen, with HOME in a temporary folder.
sh scripts/package.sh
sh scripts/check-package.sh

echo "All tests passed."
