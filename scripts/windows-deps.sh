#!/bin/sh
# Installs what the Windows build needs on a Debian 12 machine: the MinGW-w64
# cross compiler, Wine and Xvfb to run the result, NSIS for the installer, and
# a deb-src entry so that Debian's Qt source package can be fetched.
set -e
cd "$(dirname "$0")/.."
. scripts/lib.sh

# deb-src entries mirroring the binary ones already configured.
if ! grep -rqs '^[[:space:]]*\(Types:.*deb-src\|deb-src \)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "Adding deb-src entries beside the configured deb ones."
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $SUDO tee /etc/apt/sources.list.d/lavron3-deb-src.sources >/dev/null
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      $SUDO tee /etc/apt/sources.list.d/lavron3-deb-src.list >/dev/null
  fi
  LAVRON3_APT_UPDATE=1
fi

PACKAGES="g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 xvfb xauth nsis zip \
  ninja-build cmake dpkg-dev xz-utils qt6-base-dev qt6-base-dev-tools \
  fonts-dejavu-core imagemagick"
lavron3_install $PACKAGES
