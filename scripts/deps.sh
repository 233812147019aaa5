#!/bin/sh
# Installs what a fresh Debian 12 machine lacks to build, run and test lavron3.
set -e
PACKAGES="build-essential cmake pkg-config qt6-base-dev qt6-serialport-dev \
  qt6-qpa-plugins libbenchmark-dev clang libclang-rt-14-dev \
  fonts-dejavu-core fonts-liberation2 procps \
  dpkg-dev file lintian desktop-file-utils appstream poppler-utils \
  libinih-dev libsimpleini-dev qt6-translations-l10n ser2net"
# libinih-dev and libsimpleini-dev: for bench/db's comparison only (the
# program never links them). qt6-translations-l10n: Qt's own texts in
# Russian (loaded at run time; embedded into the Windows build). ser2net:
# the serial device server that the network port's tests start themselves
# (its own service, if the system starts it, serves other ports).
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
