#!/bin/sh
# Builds the Debian package with CPack: build-pkg/lavron3_<version>_<arch>.deb.
# The programs go to /usr/bin, with a desktop entry, icons, AppStream
# metainfo, man pages, and dependencies found by dpkg-shlibdeps.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
sh scripts/deps.sh
umask 022   # the package's folders and files get the usual permissions
dir=build-pkg
launcher=""
command -v ccache >/dev/null 2>&1 && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DLAVRON3_TESTS=OFF -DLAVRON3_BENCH=OFF $launcher
fi
cmake --build "$dir" -j"$(nproc)"
rm -f "$dir"/lavron3_*.deb
(cd "$dir" && cpack -G DEB)
deb=$(ls "$dir"/lavron3_*.deb)
echo "Package: $deb"
