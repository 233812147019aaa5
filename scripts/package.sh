#!/bin/sh
# Builds the Debian package with CPack: build-pkg/lavron3_<version>_<arch>.deb.
# The programs go to /usr/bin, with a desktop entry, icons, AppStream
# metainfo, man pages, and dependencies found by dpkg-shlibdeps.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
. scripts/lib.sh
sh scripts/deps.sh
umask 022   # the package's folders and files get the usual permissions
dir=build-pkg
lavron3_configure "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DLAVRON3_TESTS=OFF -DLAVRON3_BENCH=OFF
lavron3_build "$dir"
rm -f "$dir"/lavron3_*.deb
(cd "$dir" && cpack -G DEB)
deb=$(ls "$dir"/lavron3_*.deb)
echo "Package: $deb"
