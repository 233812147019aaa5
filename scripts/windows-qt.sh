#!/bin/sh
# windows-qt.sh: prints the folder of a static Qt for 64-bit Windows (MinGW-w64),
# building it first from Debian's own qt6-base source package when the cache
# has none for this source version and these options. Progress goes to stderr
# and to the build log; the last line on stdout is the Qt prefix.
#
# With --cached it only looks: it prints the prefix when the cache has a
# complete build and otherwise exits with 3.
#
#   LAVRON3_CACHE   cache folder (default ~/.cache/lavron3)
#   LAVRON3_QT_JOBS parallel compile jobs (default: the number of cores)
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
cache="${LAVRON3_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lavron3}"
jobs="${LAVRON3_QT_JOBS:-$(nproc)}"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

srcver=$(apt-cache showsrc qt6-base | sed -n 's/^Version: //p' | sort -V | tail -n1)
[ -n "$srcver" ] || { echo "windows-qt: apt knows no qt6-base source package (is there a deb-src entry?)" >&2; exit 1; }
upver=$(echo "$srcver" | sed 's/+.*//; s/-.*//')

# Options that the Windows build needs and that keep the build small. OpenGL
# off in every form (the Windows platform plugin does not compile with only
# FEATURE_opengl off); no tablet events (Debian's source drops wintab.h).
OPTIONS="-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
-DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
-DFEATURE_sql=OFF -DFEATURE_network=ON -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
-DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_icu=OFF \
-DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_dynamicgl=OFF -DFEATURE_opengl_dynamic=OFF \
-DFEATURE_tabletevent=OFF"
compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion 2>/dev/null || echo none)
key=$(printf '%s\n%s\n%s\n' "$srcver" "$OPTIONS" "$compiler" | cat - "$toolchain" | sha256sum | cut -c1-12)
prefix="$cache/qt6-mingw-$upver-$key"

if [ -f "$prefix/.complete" ]; then
  echo "windows-qt: using the cached Qt in $prefix" >&2
  echo "$prefix"
  exit 0
fi
if [ "$1" = "--cached" ]; then
  echo "windows-qt: no complete Qt for MinGW in $prefix" >&2
  exit 3
fi

mkdir -p "$cache"
exec 9>"$cache/qt6-mingw.lock"
if ! flock -n 9; then
  echo "windows-qt: another build of Qt holds $cache/qt6-mingw.lock; waiting for it" >&2
  flock 9
fi
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

work="$cache/qt6-mingw-$upver-$key.build"
log="$work.log"
echo "windows-qt: building Qt $srcver for MinGW into $prefix (log: $log)" >&2
mkdir -p "$work"
start=$(date +%s)
{
  if [ ! -f "$work/src.done" ]; then
    rm -rf "$work/src"; mkdir -p "$work/src"
    (cd "$work/src" && apt-get source --download-only qt6-base="$srcver" && dpkg-source -x qt6-base_*.dsc qtbase)
    touch "$work/src.done"
  fi
  cmake -S "$work/src/qtbase" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$prefix" $OPTIONS
  nice -n 15 cmake --build "$work/build" --parallel "$jobs"
  rm -rf "$prefix"
  cmake --install "$work/build"
} >"$log" 2>&1 || {
  echo "windows-qt: the Qt build failed; the end of $log:" >&2
  tail -n 40 "$log" >&2
  exit 1
}
end=$(date +%s)
printf 'source %s\nkey %s\nseconds %s\ncores %s\n' "$srcver" "$key" $((end - start)) "$jobs" > "$prefix/.complete"
rm -rf "$work"
mv "$log" "$prefix/build.log"
echo "windows-qt: Qt built in $((end - start)) s" >&2
echo "$prefix"
