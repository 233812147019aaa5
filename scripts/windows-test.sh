#!/bin/sh
# windows-test.sh <windows-build-dir> <lavron3-panel-sim> [<setup.exe>]: runs the Windows
# build under Wine. A Wine prefix of its own in a temporary folder (never the
# user's ~/.wine), Xvfb as the display, and the Linux panel simulator on a
# pseudo-terminal that the prefix maps to COM1 (dosdevices/com1). Then:
#  1. every test suite of the Windows build (ctest, through Wine), the Win32
#     port and the programmer's window against the simulator among them;
#  2. the built lavron3.exe itself: it must probe the simulated panel and
#     poll it, and write its database beside itself; lavron3-cli.exe ports
#     lists COM12 (mapped to the same panel) and a number bound to it;
#  3. given the installer: a silent install (files, the Start-menu entry
#     «Программатор ЛАВРОН-3», the uninstall entry, README.txt in Russian
#     with a byte order mark) and a silent uninstall that removes them and
#     leaves the per-user data (%LOCALAPPDATA%\lavron3) alone.
# LAVRON3_WIN_SCREENSHOT=<file.png> also saves a picture of its window.
# Exits 0 only when all of it passed; 2 when the harness itself could not be
# set up (no Wine, no Xvfb, no simulator).
#
# Everything is bounded in time: each suite by its ctest time-out (and
# --timeout for any without one), every wait for Wine's server by `timeout`,
# and the prefix's server is killed (wineserver -k) after each step that
# leaves Windows processes behind.
set -e
. "$(dirname "$0")/lib.sh"
build="$(cd "$1" && pwd)"
sim="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
setup=""
[ -n "$3" ] && setup="$(cd "$(dirname "$3")" && pwd)/$(basename "$3")"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
for tool in "$wine" "$wineserver" "$sim"; do
  [ -x "$tool" ] || { echo "windows-test: $tool is missing" >&2; exit 2; }
done
command -v Xvfb >/dev/null || { echo "windows-test: Xvfb is missing" >&2; exit 2; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/lavron3-wine.XXXXXX")
# No Mono, no Gecko, and no winemenubuilder (it would stay behind to make
# desktop menu entries for the prefix's shortcuts).
export WINEPREFIX="$tmp/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
simpid=""; xpid=""; apppid=""
cleanup() {
  set +e
  [ -n "$apppid" ] && kill "$apppid" 2>/dev/null
  [ -n "$simpid" ] && kill "$simpid" 2>/dev/null
  "$wineserver" -k 2>/dev/null
  timeout 10 "$wineserver" -w 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits at most $1 seconds for the prefix's processes to end, then ends
# them (a Windows program, a service or explorer.exe may stay behind).
settle() {
  timeout "$1" "$wineserver" -w || { "$wineserver" -k; timeout 10 "$wineserver" -w; }
  return 0
}


echo "windows-test: Wine prefix in $tmp"
t0=$(date +%s)
timeout 300 "$wine" wineboot --init >"$tmp/wineboot.log" 2>&1 || { cat "$tmp/wineboot.log" >&2; exit 2; }
settle 60
echo "windows-test: prefix ready in $(( $(date +%s) - t0 )) s"

Xvfb -displayfd 3 -br -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xpid=$!
lavron3_wait_until '[ -s "$tmp/display" ]' 100 || { echo "windows-test: Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 2; }
export DISPLAY=":$(cat "$tmp/display")"

mkdir -p "$tmp/sim"
"$sim" --dir "$tmp/sim" --port 1 --key-every 2 --key "01 A2 B3 C4 D5 E6 07" >"$tmp/sim.log" 2>&1 &
simpid=$!
lavron3_wait_until 'grep -q "^ready: " "$tmp/sim.log"' 100 || { echo "windows-test: the simulator did not start" >&2; cat "$tmp/sim.log" >&2; exit 2; }
pts=$(sed -n 's/^ready: .* -> //p' "$tmp/sim.log" | head -n1)
# Wine's mount manager makes dosdevices/comN itself when it starts, from the
# serial devices it finds (com1 -> /dev/ttyS0) unless the registry names the
# device: name the pty there, restart the server, and check the link.
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$pts" /f >/dev/null
# The same panel as COM12 too: a port beyond the field's 1 to 9, as USB
# adapters get them (tst_win_com12 binds it through the port menu).
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM12 /d "$pts" /f >/dev/null
"$wineserver" -k; timeout 30 "$wineserver" -w
timeout 120 "$wine" cmd /c exit >/dev/null 2>&1
if [ "$(readlink "$WINEPREFIX/dosdevices/com1")" != "$pts" ]; then
  echo "windows-test: Wine did not map COM1 to $pts" >&2; ls -l "$WINEPREFIX/dosdevices" >&2; exit 2
fi
if [ "$(readlink "$WINEPREFIX/dosdevices/com12")" != "$pts" ]; then
  echo "windows-test: Wine did not map COM12 to $pts" >&2; ls -l "$WINEPREFIX/dosdevices" >&2; exit 2
fi
echo "windows-test: COM1 and COM12 are the simulated panel on $pts"

# The harness is up; from here every check sets status itself.
set +e

# 1. The suites (Wine runs each test executable: CMAKE_CROSSCOMPILING_EMULATOR).
export LAVRON3_SIM_LOG="Z:$tmp/sim.log"
status=0
# Every suite has its own time-out (cmake/Lavron3.cmake; cmake/WineTest.cmake
# runs it through Wine and prints its Qt Test log); --timeout bounds any
# without one.
t1=$(date +%s)
(cd "$build" && ctest --output-on-failure --parallel 2 --timeout 300) || status=1
echo "windows-test: the suites under Wine took $(( $(date +%s) - t1 )) s"
settle 20

# 2. The programmer itself, as a user starts it: in a folder of its own.
mkdir -p "$tmp/app"
cp "$build/bin/lavron3.exe" "$tmp/app/"
before=$(wc -c <"$tmp/sim.log")
(cd "$tmp/app" && exec "$wine" lavron3.exe) >"$tmp/app.log" 2>&1 &
apppid=$!
since() { tail -c +"$((before + 1))" "$tmp/sim.log"; }
if lavron3_wait_until 'since | grep -q "probe D1 -> 5A" && since | grep -q "key poll A5 ->"' 600 &&
   [ -f "$tmp/app/VavoVedi3_F.dat" ]; then
  echo "windows-test: lavron3.exe probed the panel on COM1, polls it, and keeps its database beside itself"
  if [ -n "$LAVRON3_WIN_SCREENSHOT" ]; then
    sleep 3   # a key or two enrolled, the window settled
    import -window root "$tmp/screen.png" &&
      convert "$tmp/screen.png" -trim +repage "$LAVRON3_WIN_SCREENSHOT" &&
      echo "windows-test: picture of the window in $LAVRON3_WIN_SCREENSHOT"
  fi
else
  echo "windows-test: lavron3.exe did not probe and poll the panel within 60 s" >&2
  since >&2; cat "$tmp/app.log" >&2
  status=1
fi
kill "$apppid" 2>/dev/null || true; apppid=""
settle 20

# 2b. lavron3-cli.exe ports: every port of the system, COM12 among them
# (no number in the field's 1 to 9); once ports\map.txt binds 5 to it, as
# the window's port menu does, COM5 opens COM12.
if [ -f "$build/bin/lavron3-cli.exe" ]; then
  mkdir -p "$tmp/cli"
  cp "$build/bin/lavron3-cli.exe" "$tmp/cli/"
  clidb="Z:$tmp/cli/VavoVedi3_F.dat"
  (cd "$tmp/cli" && timeout 120 "$wine" lavron3-cli.exe ports --db "$clidb") >"$tmp/cli/ports1.txt" 2>&1
  mkdir -p "$tmp/cli/ports" && printf 'COM5=COM12\r\n' >"$tmp/cli/ports/map.txt"
  (cd "$tmp/cli" && timeout 120 "$wine" lavron3-cli.exe ports --db "$clidb") >"$tmp/cli/ports2.txt" 2>&1
  if grep -q "без номера  COM12 " "$tmp/cli/ports1.txt" && grep -q "COM5  COM12 .*\[назначен\]" "$tmp/cli/ports2.txt"; then
    echo "windows-test: lavron3-cli.exe ports lists COM12, and COM5 bound to it"
  else
    echo "windows-test: lavron3-cli.exe ports did not list COM12 as expected" >&2
    cat "$tmp/cli/ports1.txt" "$tmp/cli/ports2.txt" >&2
    status=1
  fi
  settle 20
fi

# 3. The installer.
if [ -n "$setup" ]; then
  c="$WINEPREFIX/drive_c"
  inst="$c/Program Files/lavron3"
  menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Программатор ЛАВРОН-3.lnk"
  data=$(ls -d "$c"/users/*/AppData/Local 2>/dev/null | head -n1)/lavron3
  key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\lavron3'
  installer=0
  fail() { echo "windows-test: installer: $1" >&2; installer=1; status=1; }
  timeout 180 "$wine" "$setup" /S || fail "the silent install failed or did not end within 180 s"
  settle 30
  [ -f "$inst/lavron3.exe" ] && [ -f "$inst/uninstall.exe" ] || fail "no lavron3.exe and uninstall.exe in Program Files"
  [ -f "$menu" ] || fail "no Start-menu entry «Программатор ЛАВРОН-3»"
  [ "$(head -c 3 "$inst/README.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "README.txt has no byte order mark"
  grep -q "lavron3-cli.exe" "$inst/README.txt" && grep -q "lavron3-report.exe" "$inst/README.txt" &&
    grep -q "VavoVedi3_F.journal" "$inst/README.txt" || fail "README.txt does not name the CLI, the report tool and the journal"
  timeout 60 "$wine" reg query "$key" >/dev/null 2>&1 || fail "no uninstall entry"
  mkdir -p "$data" && printf 'kept\r\n' >"$data/VavoVedi3_F.dat"
  # The uninstaller copies itself to a temporary folder and goes on from
  # there: wait for its files to go, then end the prefix's processes.
  timeout 180 "$wine" "C:\\Program Files\\lavron3\\uninstall.exe" /S ||
    fail "the silent uninstall failed or did not end within 180 s"
  lavron3_wait_until '[ ! -e "$inst/uninstall.exe" ]' 600 || true
  settle 30
  [ ! -e "$inst" ] || fail "Program Files\\lavron3 is still there after uninstalling"
  [ ! -e "$menu" ] || fail "the Start-menu entry is still there after uninstalling"
  timeout 60 "$wine" reg query "$key" >/dev/null 2>&1 && fail "the uninstall entry is still there"
  [ "$(cat "$data/VavoVedi3_F.dat" 2>/dev/null)" = "$(printf 'kept\r')" ] || fail "uninstalling touched the per-user data"
  [ $installer -eq 0 ] && echo "windows-test: the installer installs, and uninstalls leaving the per-user data alone"
fi

[ $status -eq 0 ] && echo "windows-test: all passed under Wine"
exit $status
