#!/bin/sh
# windows.sh: the programmer for Windows, cross-built here and tested under
# Wine. Installs what is missing (windows-deps.sh), builds static Qt for
# MinGW-w64 and libpq with OpenSSL once per machine into a cache
# (windows-qt.sh, windows-pq.sh), cross-builds
# lavron3.exe (and lavron3-cli.exe where the project has it), runs the test
# suites and the end-to-end exchange with the panel simulator under Wine
# (windows-test.sh), and packs dist/lavron3-<version>-win64.zip and the
# installer dist/lavron3-<version>-win64-setup.exe (windows-package.sh).
#
# With --cached it goes on only when the Qt and libpq caches are complete
# (CI uses that).
#
#   LAVRON3_CACHE       cache for Qt and libpq (default ~/.cache/lavron3)
#   LAVRON3_WIN_BUILD   the cross-build folder (default build-win64)
#
# Exit status: 0 all built and passed; 1 the Windows build or its tests
# failed; 2 the machine could not be set up for it (packages, Qt's source
# package or build, Wine, Xvfb); 3 with --cached: no complete Qt or libpq
# cache.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
. scripts/lib.sh
if [ "$1" = "--cached" ]; then
  sh scripts/windows-qt.sh --cached >/dev/null || exit 3
  sh scripts/windows-pq.sh --cached >/dev/null || exit 3
fi
sh scripts/deps.sh || exit 2
sh scripts/windows-deps.sh || exit 2

qt=$(sh scripts/windows-qt.sh) || exit 2
qt=$(printf '%s\n' "$qt" | tail -n1)
[ -f "$qt/.complete" ] || exit 2
pq=$(sh scripts/windows-pq.sh) || exit 2
pq=$(printf '%s\n' "$pq" | tail -n1)
[ -f "$pq/.complete" ] || exit 2
build="${LAVRON3_WIN_BUILD:-build-win64}"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)

# The cross-build is configured once: its toolchain is fixed at the start.
# A folder configured with another Qt or libpq (the cache's key changed) is
# made again from nothing.
if [ -f "$build/CMakeCache.txt" ] &&
   ! { grep -qx "CMAKE_TOOLCHAIN_FILE:FILEPATH=$qt/lib/cmake/Qt6/qt.toolchain.cmake" "$build/CMakeCache.txt" &&
       grep -qx "LAVRON3_LIBPQ:FILEPATH=$pq/libpq.cmake" "$build/CMakeCache.txt"; }; then
  echo "windows: $build was configured with another Qt or libpq; configuring it again"
  rm -rf "$build"
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  lavron3_configure "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" \
    -DLAVRON3_LIBPQ="$pq/libpq.cmake" \
    -DLAVRON3_BENCH=OFF || exit 1
fi
lavron3_build "$build" || exit 1

# The panel simulator runs on Linux; build it where the Linux build lives,
# with the Linux lavron3-cli (a second laptop for the team server's test)
# and net_relay (a slow network in front of ser2net).
lavron3_configure build || exit 1
lavron3_build build lavron3-panel-sim lavron3-cli net_relay || exit 1

sh scripts/windows-package.sh "$build" || exit 1
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
# 1 a test failed, 2 the harness could not be set up
sh scripts/windows-test.sh "$build" build/bin/lavron3-panel-sim "dist/lavron3-$version-win64-setup.exe"
echo "windows: all passed; dist/ holds the zip and the installer"
