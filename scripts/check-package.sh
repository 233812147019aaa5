#!/bin/sh
# Checks the package that scripts/package.sh built: its file list, lintian,
# the desktop entry and the AppStream metainfo; then unpacks it into a
# temporary root and starts the unpacked programs offscreen with HOME in a
# temporary folder: the simulator links its port and the programmer creates
# its database in the per-user folder, finds the panel and stays up.
# Every wait is bounded.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
. scripts/lib.sh
deb=$(ls build-pkg/lavron3_*_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "check-package: no package in build-pkg/ (run scripts/package.sh)"; exit 1; }
tmp=$(mktemp -d)
prog=""
sim=""
cleanup() {
  [ -n "$prog" ] && kill "$prog" 2>/dev/null || true
  [ -n "$sim" ] && kill "$sim" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM
fail() { echo "check-package: $*"; exit 1; }

echo "== file list"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort > "$tmp/files"
sort > "$tmp/expected" <<'LIST'
/usr/bin/lavron3
/usr/bin/lavron3-cli
/usr/bin/lavron3-panel-sim
/usr/bin/lavron3-report
/usr/share/applications/lavron3.desktop
/usr/share/doc/lavron3/changelog.gz
/usr/share/doc/lavron3/copyright
/usr/share/icons/hicolor/128x128/apps/lavron3.png
/usr/share/icons/hicolor/16x16/apps/lavron3.png
/usr/share/icons/hicolor/24x24/apps/lavron3.png
/usr/share/icons/hicolor/256x256/apps/lavron3.png
/usr/share/icons/hicolor/32x32/apps/lavron3.png
/usr/share/icons/hicolor/48x48/apps/lavron3.png
/usr/share/icons/hicolor/64x64/apps/lavron3.png
/usr/share/icons/hicolor/scalable/apps/lavron3.svg
/usr/share/man/man1/lavron3-cli.1.gz
/usr/share/man/man1/lavron3-panel-sim.1.gz
/usr/share/man/man1/lavron3-report.1.gz
/usr/share/man/man1/lavron3.1.gz
/usr/share/metainfo/lavron3.metainfo.xml
LIST
diff -u "$tmp/expected" "$tmp/files" || fail "the package's files differ from the list"
version=$(dpkg-deb -f "$deb" Version)
project=$(sed -n 's/^project(lavron3 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$version" = "$project" ] || fail "package version $version is not the project's $project"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6serialport6' || fail "Depends lacks what dpkg-shlibdeps finds"
dpkg-deb -f "$deb" Depends | grep -q 'qt6-translations-l10n' || fail "Depends lacks qt6-translations-l10n (Qt's Russian texts)"

echo "== lintian"
lintian --fail-on error "$deb" || fail "lintian reports errors"

echo "== unpack"
dpkg -x "$deb" "$tmp/root"
desktop-file-validate "$tmp/root/usr/share/applications/lavron3.desktop" || fail "desktop entry"
# One warning stays: the id "lavron3" is not a reverse domain name, because
# the program has no domain of its own; anything else fails.
out=$(appstreamcli validate --no-net "$tmp/root/usr/share/metainfo/lavron3.metainfo.xml" 2>&1 || true)
echo "$out"
if echo "$out" | grep -q '^E:' || echo "$out" | grep '^W:' | grep -vq 'cid-desktopapp-is-not-rdns'; then
  fail "AppStream metainfo"
fi

echo "== start the unpacked programs"
home="$tmp/home"
mkdir -p "$home"
data="$home/.local/share/lavron3"
export HOME="$home" QT_QPA_PLATFORM=offscreen
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
# The simulator takes COM1 in the per-user folder.
"$tmp/root/usr/bin/lavron3-panel-sim" --port 1 < /dev/null > "$tmp/sim.log" 2>&1 &
sim=$!
lavron3_wait_until '[ -L "$data/ports/COM1" ]' 100 ||
  { cat "$tmp/sim.log"; fail "the simulator did not link $data/ports/COM1"; }
"$tmp/root/usr/bin/lavron3" > "$tmp/prog.log" 2>&1 &
prog=$!
lavron3_wait_until '[ -f "$data/VavoVedi3_F.dat" ]' 150 || { cat "$tmp/prog.log"; fail "no database in $data"; }
lavron3_wait_until 'grep -q "probe D1 -> 5A" "$tmp/sim.log"' 150 ||
  { cat "$tmp/sim.log" "$tmp/prog.log"; fail "the programmer did not reach the simulator"; }
sleep 2
kill -0 "$prog" 2>/dev/null || { cat "$tmp/prog.log"; fail "the programmer did not stay up"; }
[ "$(ls "$tmp/root/usr/bin")" = "$(printf 'lavron3\nlavron3-cli\nlavron3-panel-sim\nlavron3-report')" ] || fail "something was written beside the executable"
timeout 30 "$tmp/root/usr/bin/lavron3-report" --help > /dev/null || fail "lavron3-report does not start"
timeout 30 "$tmp/root/usr/bin/lavron3-cli" --help > /dev/null || fail "lavron3-cli does not start"
echo "Database: $(ls "$data")"
echo "Package checked: $deb"
