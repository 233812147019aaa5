#!/bin/sh
# Installs what a fresh Debian 12 machine lacks to build, run and test lavron3.
set -e
PACKAGES="build-essential cmake pkg-config qt6-base-dev qt6-serialport-dev \
  qt6-qpa-plugins libbenchmark-dev clang libclang-rt-14-dev \
  fonts-dejavu-core fonts-liberation2 procps \
  dpkg-dev file lintian desktop-file-utils appstream poppler-utils \
  libinih-dev libsimpleini-dev qt6-translations-l10n \
  libpq-dev postgresql ser2net"
# libinih-dev and libsimpleini-dev: for bench/db's comparison only (the
# program never links them). qt6-translations-l10n: Qt's own texts in
# Russian (loaded at run time; embedded into the Windows build).
# libpq-dev: the team server's client; postgresql: the server the sync
# tests start for themselves (initdb and pg_ctl in a temporary folder).
# ser2net: the serial device server that the network port's tests start
# themselves (its own service, if the system starts it, serves other ports).
cd "$(dirname "$0")/.."
. scripts/lib.sh
lavron3_install $PACKAGES
