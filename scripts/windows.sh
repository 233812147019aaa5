#!/bin/sh
# windows.sh: the programmer for Windows, cross-built here and tested under
# Wine. Installs what is missing (windows-deps.sh), builds static Qt for
# MinGW-w64 once per machine into a cache (windows-qt.sh), cross-builds
# lavron3.exe (and lavron3-cli.exe where the project has it), runs the test
# suites and the end-to-end exchange with the panel simulator under Wine
# (windows-test.sh), and packs dist/lavron3-<version>-win64.zip and the
# installer dist/lavron3-<version>-win64-setup.exe (windows-package.sh).
#
#   LAVRON3_CACHE       cache for Qt (default ~/.cache/lavron3)
#   LAVRON3_WIN_BUILD   the cross-build folder (default build-win64)
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
sh scripts/deps.sh
sh scripts/windows-deps.sh

qt=$(sh scripts/windows-qt.sh | tail -n1)
build="${LAVRON3_WIN_BUILD:-build-win64}"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
launcher=""
command -v ccache >/dev/null 2>&1 && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" \
    -DLAVRON3_BENCH=OFF $launcher
fi
cmake --build "$build" --parallel "$(nproc)"

# The panel simulator runs on Linux; build it where the Linux build lives.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $launcher
fi
cmake --build build --parallel "$(nproc)" --target lavron3-panel-sim

sh scripts/windows-test.sh "$build" build/bin/lavron3-panel-sim
sh scripts/windows-package.sh "$build"
