#!/bin/sh
# windows-package.sh <windows-build-dir>: packs the Windows build into
#   dist/lavron3-<version>-win64.zip        the programs, unpack and run
#   dist/lavron3-<version>-win64-setup.exe  the NSIS installer
# The programs are statically linked: nothing else needs to be installed.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
cd "$root"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "windows-package: no project version in $build/CMakeCache.txt" >&2; exit 1; }
name="lavron3-$version-win64"
stage="$build/package/$name"
rm -rf "$build/package"
mkdir -p "$stage" dist

for exe in lavron3 lavron3-cli lavron3-report; do
  if [ -f "$build/bin/$exe.exe" ]; then
    x86_64-w64-mingw32-strip -o "$stage/$exe.exe" "$build/bin/$exe.exe"
  fi
done
[ -f "$stage/lavron3.exe" ] || { echo "windows-package: $build/bin/lavron3.exe is missing" >&2; exit 1; }
# Windows line ends for Notepad; the file is UTF-8 with a byte order mark.
sed "s/@VERSION@/$version/; s/\$/\r/" packaging/windows/README.txt >"$stage/README.txt"

rm -f "dist/$name.zip"
(cd "$build/package" && zip -q -r -X "$root/dist/$name.zip" "$name")
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$root/dist/$name-setup.exe" \
  packaging/windows/lavron3.nsi
ls -l "dist/$name.zip" "dist/$name-setup.exe"
